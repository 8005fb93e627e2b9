#include "framework/ui/FrameCacheStyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// The largest difference of one channel between two pictures of one size.
int MaxChannelDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return worst;
}

class FrameCacheStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPixmapCache::clear();
        direct.reset(QStyleFactory::create(QStringLiteral("fusion")));
        cached = std::make_unique<CFrameCacheStyle>(QStyleFactory::create(QStringLiteral("fusion")));
    }
    void TearDown() override { QPixmapCache::clear(); }

    // A line edit's panel as the style draws it at (3, 2) of a picture of the window colour.
    QImage Panel(const QStyle& style, const QStyleOptionFrame& option, const QWidget* widget) const
    {
        QImage image(option.rect.size() + QSize(6, 4), QImage::Format_ARGB32_Premultiplied);
        image.fill(option.palette.color(QPalette::Window));
        QPainter painter(&image);
        QStyleOptionFrame at = option;
        at.rect.moveTo(3, 2);
        style.drawPrimitive(QStyle::PE_PanelLineEdit, &at, &painter, widget);
        return image;
    }
    // A style set on a widget does not pass to its children: each gets it.
    static void SetStyle(QWidget& widget, QStyle* style)
    {
        widget.setStyle(style);
        for (QWidget* child : widget.findChildren<QWidget*>())
            child->setStyle(style);
    }
    static QImage Rendered(QWidget& widget, QStyle* style)
    {
        SetStyle(widget, style);
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(widget.palette().color(QPalette::Window));
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    std::unique_ptr<QStyle> direct;
    std::unique_ptr<CFrameCacheStyle> cached;
};

// Each change that alters the panel draws a picture of its own: a later draw is never served
// the picture of the case before it, and each equals the base style's own drawing within one
// level of a channel (a premultiplied copy rounds antialiased edges).
TEST_F(FrameCacheStyleTest, LineEditPanelFollowsStateSizePaletteAndRatio)
{
    QLineEdit edit;
    edit.resize(120, 22);
    QStyleOptionFrame base;
    base.initFrom(&edit);
    base.rect = QRect(0, 0, 120, 22);
    base.lineWidth = 1;
    base.state |= QStyle::State_Sunken;

    struct Case {
        const char* name;
        std::function<void(QStyleOptionFrame&)> change;
    } cases[] = {
        {"enabled", [](QStyleOptionFrame&) {}},
        {"disabled", [](QStyleOptionFrame& o) {
             o.state &= ~QStyle::State_Enabled;
             o.palette.setCurrentColorGroup(QPalette::Disabled);
         }},
        {"focused", [](QStyleOptionFrame& o) { o.state |= QStyle::State_HasFocus; }},
        {"red base", [](QStyleOptionFrame& o) { o.palette.setColor(QPalette::Base, Qt::red); }},
        {"wider", [](QStyleOptionFrame& o) { o.rect.setWidth(160); }},
        {"no frame", [](QStyleOptionFrame& o) { o.lineWidth = 0; }},
    };
    for (const Case& c : cases) {
        QStyleOptionFrame option = base;
        c.change(option);
        const QImage want = Panel(*direct, option, &edit);
        EXPECT_LE(MaxChannelDifference(Panel(*cached, option, &edit), want), 1) << c.name << ", first draw";
        EXPECT_LE(MaxChannelDifference(Panel(*cached, option, &edit), want), 1) << c.name << ", from the cache";
        QPixmap kept;
        EXPECT_TRUE(QPixmapCache::find(CFrameCacheStyle::FrameCacheKey(QStyle::PE_PanelLineEdit, &option, &edit, 1.0), &kept))
            << c.name;
    }
    // The cases' pictures differ from each other, so a stale picture would have been seen.
    EXPECT_GT(MaxChannelDifference(Panel(*direct, base, &edit), [&]() {
                  QStyleOptionFrame focused = base;
                  focused.state |= QStyle::State_HasFocus;
                  return Panel(*direct, focused, &edit);
              }()), 1);

    // A screen of twice the density keeps a picture of its own.
    EXPECT_NE(CFrameCacheStyle::FrameCacheKey(QStyle::PE_PanelLineEdit, &base, &edit, 1.0),
              CFrameCacheStyle::FrameCacheKey(QStyle::PE_PanelLineEdit, &base, &edit, 2.0));
}

// Whole widgets drawn through the cache look as the base style draws them, group boxes with
// and without a title or a check box (the frame starts at another height) and line edits.
TEST_F(FrameCacheStyleTest, WidgetsLookAsTheBaseStyleDrawsThem)
{
    QWidget window;
    window.resize(400, 300);
    auto* titled = new QGroupBox(QStringLiteral("Коэффициенты CO"), &window);
    titled->setGeometry(0, 0, 200, 140);
    auto* bare = new QGroupBox(&window);
    bare->setGeometry(200, 0, 200, 140);
    auto* checkable = new QGroupBox(QStringLiteral("Статус датчиков"), &window);
    checkable->setCheckable(true);
    checkable->setGeometry(0, 140, 200, 140);
    auto* edit = new QLineEdit(QStringLiteral("1.0147"), titled);
    edit->setGeometry(10, 40, 100, 22);
    auto* disabled = new QLineEdit(QStringLiteral("-7.8e-07"), bare);
    disabled->setGeometry(10, 40, 100, 22);
    disabled->setEnabled(false);

    const QImage want = Rendered(window, direct.get());
    EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), want), 1) << "first paint";
    EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), want), 1) << "from the cache";

    // The same boxes with their title or check box gone: their frames start higher, at the
    // same size and palette as before.
    titled->setTitle(QString());
    checkable->setCheckable(false);
    checkable->setTitle(QString());
    const QImage wantBare = Rendered(window, direct.get());
    EXPECT_GT(MaxChannelDifference(wantBare, want), 1);
    EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), wantBare), 1) << "untitled";
    SetStyle(window, nullptr);   // the styles end before the widgets
}

// Fusion draws a group box's frame alike whatever its state: a box shown disabled (a page
// while a procedure runs) is served the picture of its enabled frame, drawn in bands of a
// tall box, and looks as the base style draws it disabled; the line edit's panel does follow
// the state.
TEST_F(FrameCacheStyleTest, DisabledGroupBoxReusesItsFramePicture)
{
    QWidget window;
    window.resize(300, 420);
    auto* box = new QGroupBox(QStringLiteral("Датчики газа"), &window);
    box->setGeometry(5, 5, 283, 405);
    auto* edit = new QLineEdit(QStringLiteral("20.9"), box);
    edit->setGeometry(10, 40, 100, 22);
    auto frameOf = [&]() {
        QStyleOptionGroupBox groupBox;
        groupBox.initFrom(box);
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(groupBox);
        frame.features = QStyleOptionFrame::None;
        return frame;
    };
    const QStyleOptionFrame enabledFrame = frameOf();

    const QImage wantEnabled = Rendered(window, direct.get());
    EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), wantEnabled), 1) << "enabled";
    window.setEnabled(false);
    const QStyleOptionFrame disabledFrame = frameOf();
    ASSERT_FALSE(disabledFrame.state & QStyle::State_Enabled);

    // The premise: the base style's frames are the same.
    auto frameImage = [&](const QStyleOptionFrame& option) {
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        direct->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &painter, box);
        return image;
    };
    ASSERT_EQ(MaxChannelDifference(frameImage(enabledFrame), frameImage(disabledFrame)), 0);
    EXPECT_EQ(CFrameCacheStyle::FrameCacheKey(QStyle::PE_FrameGroupBox, &enabledFrame, box, 1.0),
              CFrameCacheStyle::FrameCacheKey(QStyle::PE_FrameGroupBox, &disabledFrame, box, 1.0));

    const QImage wantDisabled = Rendered(window, direct.get());
    EXPECT_GT(MaxChannelDifference(wantDisabled, wantEnabled), 1);   // the title and the edit change
    EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), wantDisabled), 1) << "disabled";
    SetStyle(window, nullptr);
}

// A tall group box's frame repeats one row between its edges: its inner bands are kept as one
// picture, and the box looks as the base style draws it at every height around the bands'
// edges. A title so tall that the frame's top edge reaches into the second band is kept band
// by band, and looks right too.
TEST_F(FrameCacheStyleTest, TallGroupBoxesKeepTheirRepeatedMiddleOnce)
{
    struct Case {
        int height;
        int titlePixels;   // 0: the application's font
        bool repeats;
    } cases[] = {
        {250, 0, false},   // four bands: the first, one inner, the last two
        {300, 0, true}, {320, 0, true}, {321, 0, true}, {384, 0, true}, {651, 0, true}, {700, 0, true},
        {651, 90, false},
    };
    struct Box : QGroupBox {
        using QGroupBox::QGroupBox;
        QStyleOptionGroupBox Option() const
        {
            QStyleOptionGroupBox option;
            initStyleOption(&option);
            return option;
        }
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(300, c.height + 10);
        auto* box = new Box(QStringLiteral("Коэффициенты H2S"), &window);
        if (c.titlePixels > 0) {
            QFont font = box->font();
            font.setPixelSize(c.titlePixels);
            box->setFont(font);
        }
        box->setGeometry(5, 5, 283, c.height);
        auto* edit = new QLineEdit(QStringLiteral("21.75"), box);
        edit->setGeometry(10, c.height - 40, 100, 22);
        QPixmapCache::clear();
        const QImage want = Rendered(window, direct.get());
        EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), want), 1) << c.height << ", first paint";
        EXPECT_LE(MaxChannelDifference(Rendered(window, cached.get()), want), 1) << c.height << ", from the cache";

        // The frame's option as the base style makes it from the box's own.
        const QStyleOptionGroupBox groupBox = box->Option();
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(groupBox);
        frame.features = groupBox.features;
        frame.lineWidth = groupBox.lineWidth;
        frame.midLineWidth = groupBox.midLineWidth;
        frame.rect = direct->subControlRect(QStyle::CC_GroupBox, &groupBox, QStyle::SC_GroupBoxFrame, box);
        const QString key = CFrameCacheStyle::FrameCacheKey(QStyle::PE_FrameGroupBox, &frame, box, 1.0, 0);
        QPixmap kept;
        ASSERT_TRUE(QPixmapCache::find(key, &kept)) << c.height << ": no frame kept";
        auto keptBand = [&](int band) {
            QString bandKey = key;
            bandKey[bandKey.size() - 2] = QChar(char16_t(band & 0xffff));
            bandKey[bandKey.size() - 1] = QChar(char16_t(band >> 16));
            QPixmap picture;
            return QPixmapCache::find(bandKey, &picture);
        };
        EXPECT_EQ(keptBand(0xffff), c.repeats) << c.height;
        EXPECT_EQ(keptBand(2), !c.repeats) << c.height;
        SetStyle(window, nullptr);
    }
}

// Scroll bars drawn through the cache look as the base style draws them, tall ones (kept in
// bands) and wide ones, in each state a table's bar goes through: each change of position,
// range, state, pressed part or size is a picture of its own, never the one before it, kept
// from its second paint (a growing table's bar changes at every paint).
TEST_F(FrameCacheStyleTest, ScrollBarsLookAsTheBaseStyleDrawsThem)
{
    struct Case {
        const char* name;
        std::function<void(QScrollBar&)> change;
    } cases[] = {
        {"as made", [](QScrollBar&) {}},
        {"moved", [](QScrollBar& bar) { bar.setValue(700); }},
        {"longer range", [](QScrollBar& bar) { bar.setMaximum(5000); }},
        {"disabled", [](QScrollBar& bar) { bar.setEnabled(false); }},
        {"enabled again", [](QScrollBar& bar) { bar.setEnabled(true); }},
        {"resized", [](QScrollBar& bar) {
             bar.resize(bar.orientation() == Qt::Vertical ? QSize(14, 400) : QSize(700, 14));
         }},
        {"at the start", [](QScrollBar& bar) { bar.setValue(0); }},
        {"nothing to scroll", [](QScrollBar& bar) { bar.setRange(0, 0); }},
    };
    // The option the bar paints itself with, for its picture's key.
    struct Bar : QScrollBar {
        using QScrollBar::QScrollBar;
        QStyleOptionSlider Option() const
        {
            QStyleOptionSlider option;
            initStyleOption(&option);
            return option;
        }
    };
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        Bar bar(orientation);
        bar.setRange(0, 1000);
        bar.setPageStep(100);
        bar.setValue(300);
        bar.resize(orientation == Qt::Vertical ? QSize(14, 719) : QSize(1280, 14));
        QImage before;
        for (const Case& c : cases) {
            c.change(bar);
            const QImage want = Rendered(bar, direct.get());
            EXPECT_LE(MaxChannelDifference(Rendered(bar, cached.get()), want), 1) << c.name << ", first draw";
            EXPECT_LE(MaxChannelDifference(Rendered(bar, cached.get()), want), 1) << c.name << ", second draw";
            EXPECT_LE(MaxChannelDifference(Rendered(bar, cached.get()), want), 1) << c.name << ", from the cache";
            if (!before.isNull() && before.size() == want.size()) {
                EXPECT_GT(MaxChannelDifference(before, want), 1) << c.name << " looks as the case before it";
            }
            before = want;
        }
        SetStyle(bar, nullptr);

        // Kept from the second paint on, drawn directly at the first.
        const QStyleOptionSlider option = bar.Option();
        const QString key = CFrameCacheStyle::ScrollBarCacheKey(&option, 1.0);
        auto paint = [&]() {
            QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            cached->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
        };
        QPixmapCache::clear();
        QPixmap kept;
        paint();
        EXPECT_FALSE(QPixmapCache::find(key, &kept)) << "kept at its first paint";
        paint();
        EXPECT_TRUE(QPixmapCache::find(key, &kept)) << "not kept at its second paint";
    }

    // A pressed arrow has a picture of its own, as has a denser screen.
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 14, 300);
    option.orientation = Qt::Vertical;
    option.maximum = 100;
    option.pageStep = 10;
    option.subControls = QStyle::SC_All;
    option.state = QStyle::State_Enabled;
    QStyleOptionSlider pressed = option;
    pressed.activeSubControls = QStyle::SC_ScrollBarAddLine;
    pressed.state |= QStyle::State_Sunken;
    EXPECT_NE(CFrameCacheStyle::ScrollBarCacheKey(&option, 1.0), CFrameCacheStyle::ScrollBarCacheKey(&pressed, 1.0));
    EXPECT_NE(CFrameCacheStyle::ScrollBarCacheKey(&option, 1.0), CFrameCacheStyle::ScrollBarCacheKey(&option, 2.0));
    QStyleOptionComplex notABar;
    notABar.rect = option.rect;
    EXPECT_TRUE(CFrameCacheStyle::ScrollBarCacheKey(&notABar, 1.0).isEmpty());

    // Drawn for no bar of its own (the handle reaches a pixel past the rectangle, which no
    // bar's painter clips here), it is drawn directly, pixel for pixel.
    auto drawn = [&](const QStyle& style, const QStyleOptionSlider& o) {
        QImage image(20, 310, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(3, 5);
        style.drawComplexControl(QStyle::CC_ScrollBar, &o, &painter, nullptr);
        return image;
    };
    EXPECT_EQ(MaxChannelDifference(drawn(*cached, pressed), drawn(*direct, pressed)), 0);
    EXPECT_EQ(MaxChannelDifference(drawn(*cached, option), drawn(*direct, option)), 0);
    QPixmap kept;
    EXPECT_FALSE(QPixmapCache::find(CFrameCacheStyle::ScrollBarCacheKey(&option, 1.0), &kept));
}

// The frame of a spin box's or combo box's inner line edit is drawn by its owner: such panels,
// other elements and a painter that scales are drawn directly.
TEST_F(FrameCacheStyleTest, DrawsDirectlyWhatItCannotKeep)
{
    QStyleOptionFrame option;
    option.rect = QRect(0, 0, 50, 20);
    option.lineWidth = 1;
    EXPECT_TRUE(CFrameCacheStyle::FrameCacheKey(QStyle::PE_FrameFocusRect, &option, nullptr, 1.0).isEmpty());
    EXPECT_FALSE(CFrameCacheStyle::FrameCacheKey(QStyle::PE_PanelLineEdit, &option, nullptr, 1.0).isEmpty());
    QStyleOption plain;
    plain.rect = option.rect;
    EXPECT_TRUE(CFrameCacheStyle::FrameCacheKey(QStyle::PE_PanelLineEdit, &plain, nullptr, 1.0).isEmpty());

    QLineEdit edit;
    option.initFrom(&edit);
    option.rect = QRect(0, 0, 50, 20);
    option.lineWidth = 1;
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QImage want = image;
    {
        QPainter painter(&image);
        painter.scale(2, 2);
        cached->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &edit);
        QPainter wantPainter(&want);
        wantPainter.scale(2, 2);
        direct->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &wantPainter, &edit);
    }
    EXPECT_EQ(MaxChannelDifference(image, want), 0);
    QPixmap kept;
    EXPECT_FALSE(QPixmapCache::find(CFrameCacheStyle::FrameCacheKey(QStyle::PE_PanelLineEdit, &option, &edit, 1.0), &kept));
}

// A caption drawn from its kept layout is the caption the base style draws, pixel for pixel,
// for each alignment, a rectangle too small for it (clipped), a disabled control and each
// colour role; texts it cannot keep (mnemonic, line break, outer space) go to the base style.
TEST_F(FrameCacheStyleTest, ItemTextsLookAsTheBaseStyleDrawsThem)
{
    const QString texts[] = {QStringLiteral("Коэффициенты CO-H2S"), QStringLiteral("InitOfs"), QStringLiteral("-7.8e-07"),
                             QStringLiteral("Получить все коэффициенты"), QStringLiteral("&Задать"),
                             QStringLiteral("две\nстроки"), QStringLiteral(" Порог "), QStringLiteral("Порог\t1")};
    const int flags[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignRight | Qt::AlignVCenter,
                         Qt::AlignLeft | Qt::AlignTop, Qt::AlignHCenter | Qt::AlignBottom,
                         Qt::AlignCenter | Qt::TextShowMnemonic, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute | Qt::TextExpandTabs | Qt::TextForceLeftToRight};
    const QRect rects[] = {QRect(3, 2, 230, 25), QRect(4, 3, 31, 21), QRect(2, 5, 200, 9)};
    const QPalette::ColorRole roles[] = {QPalette::WindowText, QPalette::ButtonText, QPalette::NoRole};
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::ButtonText, QColor(20, 90, 160));
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.1);   // a size of no integral pixel height

    Qt::LayoutDirection direction = Qt::LeftToRight;
    auto draw = [&](const QStyle& style, const QString& text, int flag, const QRect& rect, bool enabled,
                    QPalette::ColorRole role) {
        QImage image(240, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(236, 236, 236));
        QPainter painter(&image);
        painter.setLayoutDirection(direction);
        painter.setFont(font);
        painter.setPen(Qt::darkRed);
        style.drawItemText(&painter, rect, flag, palette, enabled, text, role);
        return image;
    };
    int compared = 0;
    for (const Qt::LayoutDirection painterDirection : {Qt::LeftToRight, Qt::RightToLeft}) {
    direction = painterDirection;
    for (const QString& text : texts) {
        for (const int flag : flags) {
            for (const QRect& rect : rects) {
                for (const bool enabled : {true, false}) {
                    for (const QPalette::ColorRole role : roles) {
                        const QImage want = draw(*direct, text, flag, rect, enabled, role);
                        for (int pass = 0; pass < 2; ++pass) {
                            EXPECT_EQ(MaxChannelDifference(draw(*cached, text, flag, rect, enabled, role), want), 0)
                                << text.toStdString() << " flags " << flag << " rect " << rect.width() << "x"
                                << rect.height() << (enabled ? "" : " disabled") << " role " << role << " direction " << direction
                                << " pass " << pass;
                        }
                        ++compared;
                    }
                }
            }
        }
    }
    }
    EXPECT_EQ(compared, 2 * 8 * 8 * 3 * 2 * 3);

    // One caption in turn in another font: each time the layout of the font drawn with.
    direction = Qt::LeftToRight;
    const QFont plain = font;
    QFont bold = font;
    bold.setBold(true);
    for (const QFont& each : {plain, bold, plain}) {
        font = each;
        const QImage want = draw(*direct, texts[0], Qt::AlignCenter, rects[0], true, QPalette::WindowText);
        EXPECT_EQ(MaxChannelDifference(draw(*cached, texts[0], Qt::AlignCenter, rects[0], true, QPalette::WindowText), want), 0)
            << (each.bold() ? "bold" : "plain");
    }
}

// A group box's parts measured once are those the base style measures, and a title, a check
// box, an alignment, a size or a font of their own are measured anew.
TEST_F(FrameCacheStyleTest, GroupBoxPartsAreTheBaseStylesMeasures)
{
    QGroupBox box;
    QFont big = box.font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    struct Case {
        const char* name;
        QString title;
        bool checkable;
        int alignment;
        QSize size;
        bool bigFont;
    } cases[] = {
        {"titled", QStringLiteral("Коэффициенты CO"), false, Qt::AlignLeft, QSize(200, 140), false},
        {"other title", QStringLiteral("Диапазон измерения"), false, Qt::AlignLeft, QSize(200, 140), false},
        {"checkable", QStringLiteral("Коэффициенты CO"), true, Qt::AlignLeft, QSize(200, 140), false},
        {"centred", QStringLiteral("Коэффициенты CO"), false, Qt::AlignHCenter, QSize(200, 140), false},
        {"narrow", QStringLiteral("Коэффициенты CO"), false, Qt::AlignLeft, QSize(60, 140), false},
        {"untitled", QString(), false, Qt::AlignLeft, QSize(200, 140), false},
        {"big font", QStringLiteral("Коэффициенты CO"), false, Qt::AlignLeft, QSize(200, 140), true},
    };
    const QStyle::SubControl parts[] = {QStyle::SC_GroupBoxFrame, QStyle::SC_GroupBoxLabel, QStyle::SC_GroupBoxCheckBox,
                                        QStyle::SC_GroupBoxContents};
    for (const Case& c : cases) {
        QStyleOptionGroupBox option;
        option.initFrom(&box);
        option.rect = QRect(QPoint(5, 7), c.size);
        option.text = c.title;
        option.textAlignment = Qt::Alignment(c.alignment);
        option.subControls = QStyle::SC_GroupBoxFrame | (c.title.isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel) |
                             (c.checkable ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
        if (c.bigFont)
            option.fontMetrics = QFontMetrics(big);
        for (const QStyle::SubControl part : parts) {
            const QRect want = direct->subControlRect(QStyle::CC_GroupBox, &option, part, &box);
            for (int pass = 0; pass < 2; ++pass)
                EXPECT_EQ(cached->subControlRect(QStyle::CC_GroupBox, &option, part, &box), want) << c.name << " part " << part;
        }
    }
}

TEST(FrameCacheStyleInstall, SetsTheStyleOnceOverTheSameKind)
{
    const QString kind = QApplication::style()->name();
    InstallApplicationStyle();
    QPointer<QStyle> installed = QApplication::style();
    ASSERT_NE(qobject_cast<CFrameCacheStyle*>(installed.data()), nullptr);
    EXPECT_EQ(static_cast<CFrameCacheStyle*>(installed.data())->baseStyle()->name().toLower(), kind.toLower());
    InstallApplicationStyle();
    EXPECT_EQ(QApplication::style(), installed.data());
    EXPECT_GE(QPixmapCache::cacheLimit(), 32 * 1024);
    QApplication::setStyle(QStyleFactory::create(kind));
}

}  // namespace
