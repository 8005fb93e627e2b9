#pragma once
// WindowPicture: the picture that the controls of one kind in one window (its grids, its
// charts) draw into before their pixels reach the screen, one per window and kind rather than
// one per control. A new picture of a screen's size pays a page fault for each page of its
// memory at its first paint; the window shows one page at a time, so its controls take turns
// in one picture whose memory was touched before, and a page's first visit finds it ready.
//
// The picture holds the pixels of the control that drew into it last (its owner, which the
// controls set and compare), each at its own origin; a control that finds another owner draws
// what it shows anew. A picture as large as the largest control of its kind serves every
// smaller one: View gives a control's part as an image of the control's size over the
// picture's memory, drawn exactly as an image of its own.
//
// Lifetime: a child of the window, deleted with it; a picture that grows is made anew, which
// ends every view of it and its owner. Threads: the user-interface thread only.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

class WindowPicture : public QObject {
public:
    // The window's picture of this kind (a name the caller chooses); kept is the caller's
    // reference to it, looked up again only when the caller went into another window.
    static WindowPicture& Of(QWidget* window, const char* kind, QPointer<QObject>& kept);
    // The picture of control's window of the same kind, at least the screen's size in its
    // pixels and filled, so that its memory is touched before a first paint needs it; for a
    // turn of the event loop while the program is idle.
    static void Prepare(QWidget* control, const char* kind, QImage::Format format);

    // At least size pixels of format; a larger or other one is made anew, with no owner.
    void Reserve(QSize size, QImage::Format format);
    // Whether the picture has at least size pixels of format now.
    bool Fits(QSize size, QImage::Format format) const;
    // Reserve, and a picture made anew filled, so that its memory is touched here (in a turn of
    // its own) rather than by the paint that draws into it first.
    void MakeReady(QSize size, QImage::Format format);
    // The whole picture, for drawing clipped to a control's part (after Reserve).
    QImage& Image() { return m_image; }
    // The top left size pixels (within what Reserve gave) as an image of that size over the
    // picture's memory; valid until the picture is made anew or goes.
    QImage View(QSize size);

    const void* owner = nullptr;   // the control whose pixels the picture holds; null for none

private:
    WindowPicture(QWidget* window, const char* kind);
    QByteArray m_kind;
    QImage m_image;
};
