/*
 * Finds or makes a picture among a window's children and keeps its image large enough for the
 * controls that draw into it. Prepare goes through Of and then MakeReady; Reserve and MakeReady
 * both ask Fits first, so a picture that already suffices keeps its pixels and its owner. View
 * lends out the image's own memory, so it belongs after the call that may replace the image.
 */
#include "framework/ui/WindowPicture.h"

#include <QScreen>
#include <QWidget>

WindowPicture::WindowPicture(QWidget* window, const char* kind) : QObject(window), m_kind(kind) {}

WindowPicture& WindowPicture::Of(QWidget* window, const char* kind, QPointer<QObject>& kept)
{
    // The kind is not compared here, so one kept must serve one kind. It reads null once the
    // picture is deleted, and the search below runs again.
    if (kept && kept->parent() == window)
        return *static_cast<WindowPicture*>(kept.data());
    WindowPicture* picture = nullptr;
    for (QObject* child : window->children()) {
        auto* candidate = dynamic_cast<WindowPicture*>(child);
        // Compared by characters, not by address: equal names from different places find the same
        // picture.
        if (candidate && candidate->m_kind == kind) {
            picture = candidate;
            break;
        }
    }
    if (!picture)
        picture = new WindowPicture(window, kind);
    kept = picture;
    return *picture;
}

void WindowPicture::Prepare(QWidget* control, const char* kind, QImage::Format format)
{
    QWidget* window = control->window();
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QPointer<QObject> kept;
    Of(window, kind, kept).MakeReady(screen->size() * window->devicePixelRatioF(), format);
}

bool WindowPicture::Fits(QSize size, QImage::Format format) const
{
    size = size.expandedTo(QSize(1, 1));
    return m_image.format() == format && m_image.width() >= size.width() && m_image.height() >= size.height();
}

void WindowPicture::Reserve(QSize size, QImage::Format format)
{
    if (Fits(size, format))
        return;
    // Neither side shrinks: 800 x 600 asked of a 1000 x 400 picture gives 1000 x 600.
    m_image = QImage(size.expandedTo(QSize(1, 1)).expandedTo(m_image.size()), format);
    owner = nullptr;
}

void WindowPicture::MakeReady(QSize size, QImage::Format format)
{
    if (Fits(size, format))
        return;
    Reserve(size, format);
    m_image.fill(Qt::white);
}

QImage WindowPicture::View(QSize size)
{
    size = size.boundedTo(m_image.size());
    // The stride stays the whole picture's, so each row of the view begins under the one above it.
    return QImage(m_image.bits(), size.width(), size.height(), m_image.bytesPerLine(), m_image.format());
}
