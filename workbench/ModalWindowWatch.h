#pragma once
// ModalWindowWatch counts each modal window and popup of the program as a pumping wait of the
// main window while it shows: the frame that opened it (a page's question, name dialog or
// chooser, a context menu, a chart's dialog) goes on when it returns, and may still use its
// page then, so a reader removed meanwhile is deleted only after that, as one removed during
// a wait for its session. The window given, which the application runs modally, is not
// counted. A minimised window stays counted (its hide is spontaneous); one deleted while it
// shows stops counting then. The watch ends no wait when it goes: its owner deletes it before
// anything of its own goes, so that a window closed from then on counts for nothing.
//
// Threads: user-interface thread only (an application event filter).

#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <functional>

class QWidget;

class ModalWindowWatch : public QObject {
public:
    // begin: a modal window or popup shows; end: it hid or went.
    ModalWindowWatch(QWidget* window, std::function<void()> begin, std::function<void()> end);
    ~ModalWindowWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Uncount(QObject* widget);

    QWidget* m_window;
    std::function<void()> m_begin;
    std::function<void()> m_end;
    QHash<QObject*, QMetaObject::Connection> m_counted;   // shown, not hidden or deleted yet
};
