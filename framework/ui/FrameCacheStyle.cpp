#include "framework/ui/FrameCacheStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCache>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSet>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QTransform>
#include <QVarLengthArray>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Room for the group-box and line-edit frames of the largest pages of a few readers (a page's
// group boxes come to a few megabytes) beside the pictures Qt's styles keep themselves.
constexpr int kCacheLimitKb = 32 * 1024;

// Qt's raster engine hands a fill of 96 device rows or more to its thread pool in slices and
// waits for them all. For a copy of a picture the hand-off costs more than it saves, and far
// more when other work keeps the cores busy: a tall picture is kept as bands below that, each
// a picture of its own (a copy of part of a picture takes the engine's slow path).
constexpr int kBandRows = 64;

// Item-text layouts kept: the captions of every page of a few readers.
constexpr int kItemTextLayouts = 4000;
// Group-box rectangles kept before the store starts anew.
constexpr int kGroupBoxRects = 4000;
// Keys of scroll bars drawn once, kept before the store starts anew.
constexpr int kScrollBarsSeen = 512;

// The device rows of each band of a picture rows high at ratio: bands of whole logical rows,
// or one band where the ratio is not whole.
int BandRows(int rows, qreal ratio)
{
    const int whole = qRound(ratio);
    if (whole < 1 || whole != ratio)
        return rows;
    return std::max(whole, kBandRows / whole * whole);
}

// A cache key of raw numbers: a page repaints dozens of frames, and formatting a text key
// for each would cost more than the picture's copy.
template <size_t N>
QString PackedKey(const quint32 (&fields)[N])
{
    return QString(reinterpret_cast<const QChar*>(fields), qsizetype(N * sizeof(quint32) / sizeof(QChar)));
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

// Whether Fusion's group-box frame changes with the widget's state. It is one border picture
// whatever the state in the versions seen; found out once by drawing it both ways, so that a
// page shown disabled or in an inactive window finds the pictures it already has.
bool GroupBoxFrameFollowsState()
{
    static const bool follows = []() {
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
        if (!fusion)
            return true;
        auto draw = [&](QStyle::State state) {
            QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QStyleOptionFrame frame;
            frame.rect = image.rect();
            frame.state = state;
            frame.palette = QApplication::palette();
            QPainter painter(&image);
            fusion->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, nullptr);
            painter.end();
            return image;
        };
        return draw(QStyle::State_Enabled | QStyle::State_Active) != draw(QStyle::State_None);
    }();
    return follows;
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

// Every row of the picture is its first row.
bool RowsAllEqual(const QImage& image)
{
    const qsizetype bytes = qsizetype(image.width()) * image.depth() / 8;
    for (int y = 1; y < image.height(); ++y) {
        if (std::memcmp(image.constScanLine(y), image.constScanLine(0), size_t(bytes)) != 0)
            return false;
    }
    return true;
}

}  // namespace

namespace {

struct ItemTextLayout {
    QFont font;         // as the painter had it
    QTextLayout layout;
    qreal width = 0;    // the line's natural width
    qreal height = 0;   // ascent plus descent, unrounded
};

}  // namespace

// Keyed by the text and the device's resolution; with the font kept beside the layout (the
// font fixes the shaping too, and comparing fonts costs less than spelling out their keys).
struct CFrameCacheStyle::ItemTextLayouts {
    QCache<QString, ItemTextLayout> kept{kItemTextLayouts};
};

// The keys of the scroll bars drawn once: Seen tells whether a key was drawn before (and
// remembers it). A few hundred, forgotten all at once when full.
struct CFrameCacheStyle::ScrollBarsSeen {
    QSet<QString> keys;
    bool Seen(const QString& key)
    {
        if (keys.contains(key))
            return true;
        if (keys.size() >= kScrollBarsSeen)
            keys.clear();
        keys.insert(key);
        return false;
    }
};

// Keyed by the sub-control and the option's numbers and title; the font metrics they were
// measured with are kept beside and compared.
struct CFrameCacheStyle::GroupBoxRects {
    struct Measured {
        QFontMetrics metrics;
        QRect rect;
    };
    QHash<QString, Measured> kept;
};

CFrameCacheStyle::CFrameCacheStyle(QStyle* base)
    : QProxyStyle(base)
    , m_itemTexts(std::make_unique<ItemTextLayouts>())
    , m_groupBoxRects(std::make_unique<GroupBoxRects>())
    , m_scrollBarsSeen(std::make_unique<ScrollBarsSeen>())
{
}

CFrameCacheStyle::~CFrameCacheStyle() = default;

bool CFrameCacheStyle::KeepsItemText(const QPainter* painter, int flags, const QString& text)
{
    // Tab expansion (a label's default) changes nothing in a text without tabs; a forced left
    // to right direction (a label's) is the one drawn here.
    constexpr int kOwnLayout = Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextJustificationForced | Qt::AlignJustify |
                               Qt::TextDontPrint | Qt::TextForceRightToLeft | Qt::TextLongestVariant;
    // A painter of a widget draws left to right; one of an image leaves the direction to the
    // text, which for the texts kept here is left to right as well.
    if (text.isEmpty() || (flags & kOwnLayout) ||
        (painter->layoutDirection() == Qt::RightToLeft && !(flags & Qt::TextForceLeftToRight)))
        return false;
    if (text.front().isSpace() || text.back().isSpace())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == u'&' || u == 0x9c || u == QChar::LineSeparator ||
            u == QChar::ParagraphSeparator || c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            return false;
    }
    const QFont& font = painter->font();
    return !font.underline() && !font.strikeOut() && !font.overline();
}

void CFrameCacheStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                                    const QString& text, QPalette::ColorRole textRole) const
{
    if (!painter || !IsFusion(baseStyle()) || !KeepsItemText(painter, flags, text)) {
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
        return;
    }
    const QPaintDevice* device = painter->device();
    const QString key = text + QChar(0) + QChar(char16_t(device ? device->logicalDpiY() : 0));
    ItemTextLayout* kept = m_itemTexts->kept.object(key);
    if (!kept || kept->font != painter->font()) {
        kept = new ItemTextLayout;
        kept->font = painter->font();
        kept->layout.setText(text);
        kept->layout.setFont(device ? QFont(painter->font(), device) : painter->font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        kept->layout.setTextOption(option);
        kept->layout.setCacheEnabled(true);
        kept->layout.beginLayout();
        QTextLine line = kept->layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(0x01000000);   // no wrapping, as for an unwrapped text
            line.setPosition(QPointF(0, 0));
            kept->width = line.naturalTextWidth();
            kept->height = line.ascent() + line.descent();
        }
        kept->layout.endLayout();
        m_itemTexts->kept.insert(key, kept);
    }
    const QTextLine line = kept->layout.lineAt(0);
    if (!line.isValid())
        return;

    // Placed as the painter places an unwrapped line in a rectangle: the vertical offset from
    // the unrounded line height, the horizontal one from the line's advance; clipped to the
    // rectangle only when the text overflows it.
    const QRectF r(rect);
    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = r.height() - kept->height;
    else if (flags & Qt::AlignVCenter)
        yoff = (r.height() - kept->height) / 2;
    qreal boundsX = 0;
    qreal xoff = 0;
    const qreal advance = line.horizontalAdvance();
    if (flags & Qt::AlignRight) {
        boundsX = r.width() - kept->width;
        xoff = r.width() - advance;
    } else if (flags & Qt::AlignHCenter) {
        boundsX = (r.width() - kept->width) / 2;
        xoff = (r.width() - advance) / 2;
    }
    const QPen savedPen = painter->pen();
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(pal.brush(textRole), savedPen.widthF()));
    const bool clip = !(flags & Qt::TextDontClip) && !r.contains(QRectF(r.x() + boundsX, r.y() + yoff, kept->width, kept->height));
    if (clip) {
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
    }
    line.draw(painter, QPointF(r.x() + xoff, r.y() + yoff));
    if (clip)
        painter->restore();
    painter->setPen(savedPen);
}

QString CFrameCacheStyle::FrameCacheKey(PrimitiveElement element, const QStyleOption* option, const QWidget* widget,
                                        qreal devicePixelRatio, int band)
{
    if (!option || option->rect.isEmpty())
        return {};
    bool bare = false;
    bool stateMatters = true;
    if (element == PE_PanelLineEdit) {
        if (IsInnerLineEdit(widget))
            return {};
    } else if (element == PE_FrameGroupBox) {
        bare = IsBareGroupBox(widget);
        stateMatters = GroupBoxFrameFollowsState();
    } else {
        return {};
    }
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (!frame)
        return {};
    const quint64 palette = option->palette.cacheKey();
    const quint32 fields[] = {
        0x6d764643u,   // a tag of its own, apart from the keys of Qt's styles
        quint32(element),
        quint32(stateMatters ? option->state : QStyle::State_None),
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
        quint32(band),
    };
    return PackedKey(fields);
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
    QString key = FrameCacheKey(element, option, widget, ratio);
    if (key.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    DrawKeptPicture(key, option->rect, ratio, painter, [&](QPainter* bandPainter) {
        QProxyStyle::drawPrimitive(element, option, bandPainter, widget);
    }, true, element == PE_FrameGroupBox);
}

QString CFrameCacheStyle::ScrollBarCacheKey(const QStyleOptionComplex* option, qreal devicePixelRatio, int band)
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar || bar->rect.isEmpty())
        return {};
    const quint64 palette = option->palette.cacheKey();
    const quint32 fields[] = {
        0x6d764653u,   // apart from the frames' keys
        quint32(bar->state),
        quint32(bar->direction),
        quint32(palette),
        quint32(palette >> 32),
        quint32(bar->rect.width()),
        quint32(bar->rect.height()),
        quint32(bar->subControls),
        quint32(bar->activeSubControls),
        quint32(bar->orientation),
        quint32(bar->minimum),
        quint32(bar->maximum),
        quint32(bar->sliderPosition),
        quint32(bar->sliderValue),
        quint32(bar->singleStep),
        quint32(bar->pageStep),
        quint32(bar->upsideDown),
        quint32(qRound(devicePixelRatio * 1000)),
        quint32(band),
    };
    return PackedKey(fields);
}

void CFrameCacheStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const
{
    // Fusion draws a scroll bar's groove and handle with long lines, whose pixels the engine
    // fills a few hundred at a time: each such fill goes to its thread pool and back. Kept only
    // for a bar that paints itself: Fusion's handle reaches a pixel past the option's rectangle,
    // which the bar's own painter clips and a picture of the rectangle's size does too.
    if (control != CC_ScrollBar || !painter || !widget || !option || option->rect != widget->rect() ||
        !IsFusion(baseStyle()) || !PainterKeepsPixels(painter) ||
        baseStyle()->styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QString key = ScrollBarCacheKey(option, ratio);
    if (key.isEmpty()) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A bar is kept from its second paint alike: a table that grows or scrolls changes its
    // bars at every paint, and keeping each of those pictures would push out the ones that
    // are seen again (a page's frames, a bar drawn disabled and enabled again). Its first
    // paint is drawn in bands all the same, and not kept.
    QPixmap kept;
    const bool keep = QPixmapCache::find(key, &kept) || m_scrollBarsSeen->Seen(key);
    DrawKeptPicture(key, option->rect, ratio, painter, [&](QPainter* bandPainter) {
        QProxyStyle::drawComplexControl(control, option, bandPainter, widget);
    }, keep);
}

void CFrameCacheStyle::DrawKeptPicture(QString& key, const QRect& rect, qreal ratio, QPainter* painter,
                                       const std::function<void(QPainter*)>& draw, bool keep, bool middleMayRepeat)
{
    const int rows = qRound(rect.height() * ratio);
    const int bandRows = BandRows(rows, ratio);
    const int bandCount = (rows + bandRows - 1) / bandRows;
    // A frame drawn from a border picture (a group box's) has one row between its top and
    // bottom edges, repeated: its inner bands are one picture, kept under an index of its own.
    // The first band and the last two are its own (the bottom edge fits in them), the ones
    // between show the repeated picture.
    constexpr int kRepeatedBand = 0xffff;
    const bool mayRepeat = keep && middleMayRepeat && bandCount >= 5;
    auto pictureAt = [&](bool repeated, int i) { return repeated && i >= 1 && i <= bandCount - 3 ? kRepeatedBand : i; };
    // The band's index is the key's last two characters.
    auto setBand = [&key](int i) {
        key[key.size() - 2] = QChar(char16_t(i & 0xffff));
        key[key.size() - 1] = QChar(char16_t(i >> 16));
    };
    QVarLengthArray<QPixmap, 8> bands(bandCount);
    auto findKept = [&](bool repeated) {
        for (int i = 0; i < bandCount; ++i) {
            const int picture = pictureAt(repeated, i);
            if (picture == kRepeatedBand && i > 1) {
                bands[i] = bands[1];
                continue;
            }
            setBand(picture);
            if (!QPixmapCache::find(key, &bands[i]))
                return false;
        }
        return true;
    };
    const bool kept = keep && ((mayRepeat && findKept(true)) || findKept(false));
    if (!kept) {
        // Drawn at the option's own place, so that the base style sees the same coordinates
        // (and rounds its half-pixel lines the same way) as when it draws on the widget. Each
        // band is drawn on its own picture, moved up by whole logical rows: drawing on one
        // tall picture would hand the engine's fills to its thread pool as well.
        const int columns = qRound(rect.width() * ratio);
        auto drawBand = [&](int i) {
            const int top = i * bandRows;
            QImage band(columns, std::min(bandRows, rows - top), QImage::Format_ARGB32_Premultiplied);
            band.setDevicePixelRatio(ratio);
            band.fill(Qt::transparent);
            QPainter bandPainter(&band);
            bandPainter.setFont(painter->font());
            bandPainter.translate(-rect.topLeft() - QPoint(0, qRound(top / ratio)));
            // The picture's edges clip anyway; a clip of the painter's own spares the
            // engine's fills of a long item a slow path.
            bandPainter.setClipRect(rect);
            draw(&bandPainter);
            bandPainter.end();
            return band;
        };
        // Whether the frame repeats its middle row is seen on it: the second band is one row
        // over and over, and the last of the inner bands is the same picture.
        QImage second;
        bool repeated = false;
        if (mayRepeat) {
            second = drawBand(1);
            repeated = RowsAllEqual(second) && drawBand(bandCount - 3) == second;
        }
        for (int i = 0; i < bandCount; ++i) {
            const int picture = pictureAt(repeated, i);
            if (picture == kRepeatedBand && i > 1) {
                bands[i] = bands[1];
                continue;
            }
            bands[i] = QPixmap::fromImage(i == 1 && !second.isNull() ? std::move(second) : drawBand(i));
            if (keep) {
                setBand(picture);
                QPixmapCache::insert(key, bands[i]);
            }
        }
    }
    for (int i = 0; i < bandCount; ++i)
        painter->drawPixmap(rect.topLeft() + QPoint(0, qRound(i * bandRows / ratio)), bands[i]);
}

QRect CFrameCacheStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                       const QWidget* widget) const
{
    const auto* box = control == CC_GroupBox ? qstyleoption_cast<const QStyleOptionGroupBox*>(option) : nullptr;
    if (!box || !IsFusion(baseStyle()))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const quint32 fields[] = {
        quint32(subControl),
        quint32(option->rect.x()),
        quint32(option->rect.y()),
        quint32(option->rect.width()),
        quint32(option->rect.height()),
        quint32(option->subControls),
        quint32(option->state),
        quint32(option->direction),
        quint32(box->textAlignment),
        quint32(box->features),
        quint32(box->lineWidth),
        quint32(box->midLineWidth),
    };
    const QString key = PackedKey(fields) + box->text;
    auto found = m_groupBoxRects->kept.constFind(key);
    if (found != m_groupBoxRects->kept.constEnd() && found->metrics == option->fontMetrics)
        return found->rect;
    const QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    if (m_groupBoxRects->kept.size() >= kGroupBoxRects)
        m_groupBoxRects->kept.clear();
    m_groupBoxRects->kept.insert(key, {option->fontMetrics, rect});
    return rect;
}

void InstallApplicationStyle()
{
    if (qobject_cast<CFrameCacheStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new CFrameCacheStyle(QStyleFactory::create(QApplication::style()->name())));
    if (QPixmapCache::cacheLimit() < kCacheLimitKb)
        QPixmapCache::setCacheLimit(kCacheLimitKb);
}
