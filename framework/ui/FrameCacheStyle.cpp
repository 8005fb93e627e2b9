#include "framework/ui/FrameCacheStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Room for the group-box and line-edit frames of the largest pages of a few readers (a page's
// group boxes come to a few megabytes) beside the pictures Qt's styles keep themselves.
constexpr int kCacheLimitKb = 32 * 1024;

// Qt's raster engine hands a fill of 96 device rows or more to its thread pool in slices and
// waits for them all. For a copy of a picture the hand-off costs more than it saves, and far
// more when other work keeps the cores busy: tall pictures are copied in bands below that.
constexpr int kBandRows = 64;

// Copies picture (whose device pixel ratio is ratio) with its top left at topLeft, in bands of
// at most kBandRows device rows; the pixels are those of one copy.
void DrawInBands(QPainter* painter, const QPoint& topLeft, const QPixmap& picture, qreal ratio)
{
    const int rows = picture.height();
    if (rows < kBandRows) {
        painter->drawPixmap(topLeft, picture);
        return;
    }
    for (int row = 0; row < rows; row += kBandRows) {
        const int band = std::min(kBandRows, rows - row);
        const QRectF source(0, row, picture.width(), band);
        const QRectF target(QPointF(topLeft) + QPointF(0, row / ratio), QSizeF(picture.width() / ratio, band / ratio));
        painter->drawPixmap(target, picture, source);
    }
}

bool IsFusion(const QStyle* style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// Fusion draws no panel for the line edit of a spin box or an editable combo box (their own
// frame holds it), so the widget's parent decides; such panels are left to it.
bool IsInnerLineEdit(const QWidget* widget)
{
    const QWidget* parent = widget ? widget->parentWidget() : nullptr;
    return qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent);
}

// A group box's frame starts lower under a title or a check box; Fusion asks the widget.
bool IsBareGroupBox(const QWidget* widget)
{
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    return box && !box->isCheckable() && box->title().isEmpty();
}

// A picture drawn at device pixels stays exact only under a whole-pixel translation (and the
// screen's own scale); any other painter draws directly.
bool PainterKeepsPixels(const QPainter* painter)
{
    const QTransform& world = painter->worldTransform();
    if (world.type() > QTransform::TxTranslate || painter->deviceTransform().type() > QTransform::TxScale)
        return false;
    return world.dx() == std::floor(world.dx()) && world.dy() == std::floor(world.dy()) &&
           painter->compositionMode() == QPainter::CompositionMode_SourceOver && painter->opacity() == 1.0;
}

}  // namespace

CFrameCacheStyle::CFrameCacheStyle(QStyle* base)
    : QProxyStyle(base)
{
}

QString CFrameCacheStyle::FrameCacheKey(PrimitiveElement element, const QStyleOption* option, const QWidget* widget,
                                        qreal devicePixelRatio)
{
    if (!option || option->rect.isEmpty())
        return {};
    bool bare = false;
    if (element == PE_PanelLineEdit) {
        if (IsInnerLineEdit(widget))
            return {};
    } else if (element == PE_FrameGroupBox) {
        bare = IsBareGroupBox(widget);
    } else {
        return {};
    }
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (!frame)
        return {};
    // Packed as raw numbers: a page repaints dozens of frames, and formatting a text key
    // for each would cost more than the picture's copy.
    const quint64 palette = option->palette.cacheKey();
    const quint32 fields[] = {
        0x6d764643u,   // a tag of its own, apart from the keys of Qt's styles
        quint32(element),
        quint32(option->state),
        quint32(option->direction),
        quint32(palette),
        quint32(palette >> 32),
        quint32(option->rect.width()),
        quint32(option->rect.height()),
        quint32(frame->lineWidth),
        quint32(frame->midLineWidth),
        quint32(frame->features),
        quint32(option->fontMetrics.height()),
        quint32(bare),
        quint32(qRound(devicePixelRatio * 1000)),
    };
    constexpr qsizetype kChars = qsizetype(sizeof(fields)) / qsizetype(sizeof(QChar));
    return QString(reinterpret_cast<const QChar*>(fields), kChars);
}

void CFrameCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if ((element != PE_PanelLineEdit && element != PE_FrameGroupBox) || !painter || !IsFusion(baseStyle()) ||
        !PainterKeepsPixels(painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QString key = FrameCacheKey(element, option, widget, ratio);
    if (key.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // Drawn at the option's own place, so that the base style sees the same coordinates
        // (and rounds its half-pixel lines the same way) as when it draws on the widget.
        QImage image(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter imagePainter(&image);
            imagePainter.setFont(painter->font());
            imagePainter.translate(-option->rect.topLeft());
            QProxyStyle::drawPrimitive(element, option, &imagePainter, widget);
        }
        picture = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, picture);
    }
    DrawInBands(painter, option->rect.topLeft(), picture, ratio);
}

void InstallApplicationStyle()
{
    if (qobject_cast<CFrameCacheStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new CFrameCacheStyle(QStyleFactory::create(QApplication::style()->name())));
    if (QPixmapCache::cacheLimit() < kCacheLimitKb)
        QPixmapCache::setCacheLimit(kCacheLimitKb);
}
