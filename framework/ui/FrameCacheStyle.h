#pragma once
// CFrameCacheStyle, the application's style: the platform's own style (Fusion where no
// desktop style is chosen) with the frames that standard controls paint at every repaint kept
// as pictures in QPixmapCache, the way Qt's own styles keep their button and combo pictures.
// A page of many line edits and group boxes repaints by copying pictures instead of
// rasterising antialiased rounded rectangles and nine-piece border pixmaps again.
//
// Cached: the line edit's panel (its base fill and frame), the group box's frame and the
// scroll bar (a picture per state, range, position and size, from its second paint). A
// picture is found again by the element, the option's state, direction, palette, rectangle size,
// line width and font height, the parts of the widget the base style looks at, and the
// device pixel ratio; anything that changes what the base style would draw makes another key.
// Everything else, and any painter that rotates or shears, goes to the base style unchanged.
//
// A group box's parts (frame, title, check box, contents) are measured from its title at each
// paint; the rectangles are kept per option and font.
//
// The texts of labels, buttons, check boxes and group-box titles keep their shaped layout:
// a one-line text is shaped and laid out once per font and text and then drawn the way the
// painter's own text drawing places it, glyphs rasterised onto the target as before. Texts
// with line breaks, tabs, mnemonics, wrapping, justification, outer spaces, right-to-left
// direction or a decorated font go to the base style.
//
// Threads: user-interface thread only (QPixmapCache and painters on widgets belong to it).

#include <QProxyStyle>
#include <QString>

#include <functional>
#include <memory>

class CFrameCacheStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes ownership of base; with none, a new instance of the application's default style.
    explicit CFrameCacheStyle(QStyle* base = nullptr);
    ~CFrameCacheStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;

    // The cache key of element's picture for this option and widget, or an empty string when
    // the element is drawn directly. A tall picture is kept in bands; band is the index of one.
    // For tests.
    static QString FrameCacheKey(PrimitiveElement element, const QStyleOption* option, const QWidget* widget,
                                 qreal devicePixelRatio, int band = 0);

    // The same for a scroll bar, from its slider option; empty for any other option.
    static QString ScrollBarCacheKey(const QStyleOptionComplex* option, qreal devicePixelRatio, int band = 0);

private:
    struct ItemTextLayouts;
    // Draws the picture kept under key (its last two characters are set to each band's index)
    // at rect, drawing it first with draw on bands of few rows when it is not kept. Without
    // keep, the bands are drawn and shown but neither looked up nor kept. With
    // middleMayRepeat, inner bands found to be one row repeated are kept once.
    static void DrawKeptPicture(QString& key, const QRect& rect, qreal ratio, QPainter* painter,
                                const std::function<void(QPainter*)>& draw, bool keep = true,
                                bool middleMayRepeat = false);

    struct GroupBoxRects;
    // Whether drawItemText may draw text with flags from a kept layout on this painter.
    static bool KeepsItemText(const QPainter* painter, int flags, const QString& text);

    std::unique_ptr<ItemTextLayouts> m_itemTexts;   // filled while drawing, hence from const members
    std::unique_ptr<GroupBoxRects> m_groupBoxRects;
    struct ScrollBarsSeen;
    std::unique_ptr<ScrollBarsSeen> m_scrollBarsSeen;   // filled while drawing
};

// Sets a CFrameCacheStyle over the application's current style kind as the application's style
// (once; later calls do nothing) and gives the pixmap cache room for a page's frames.
// Call after the QApplication is made and before the first window is built.
void InstallApplicationStyle();
