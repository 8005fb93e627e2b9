/*
 * Checks the owner-drawn dialog, button, combo box and menu, and the filling of a plain combo box
 * from a string list. Rules that are pure arithmetic or text are called directly with values; what
 * is visible is checked by drawing into an image and looking for colours in its pixels. Cases
 * whose colours hang on the screen's depth force it through DepthOverride before they make a
 * widget, and its destructor undoes this for the cases that follow.
 */
#include "framework/ui/ComboBoxAdaptor.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/OwnerDrawn.h"
#include "framework/ui/Window.h"

#include "platform/QtConvert.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Restores the screen's depth after a case forced another.
struct DepthOverride {
    // The override is not tied to a widget, so the object must be declared before the widgets it
    // is to affect and live as long as they are used. Zero, set by the destructor, ends the
    // override.
    explicit DepthOverride(int bits) { SetDisplayBitsPerPixelOverride(bits); }
    ~DepthOverride() { SetDisplayBitsPerPixelOverride(0); }
};

TEST(UiOwnerDrawn, ShadeColor)
{
    // A positive factor moves each channel towards 255 by that share of the distance, a negative
    // one towards 0, and fractions are cut off. For 0.5, 100 becomes 100 + 155 × 0.5 = 177.5, so
    // 177; for -0.1, 51 becomes 45.9, so 45.
    struct Case {
        COLORREF in;
        double factor;
        COLORREF out;
    } cases[] = {
        {RGB(100, 200, 50), 1.0, RGB(255, 255, 255)},
        {RGB(100, 200, 50), 0.0, RGB(100, 200, 50)},
        {RGB(100, 200, 50), 0.5, RGB(177, 227, 152)},
        {RGB(100, 200, 50), -0.5, RGB(50, 100, 25)},
        {RGB(100, 200, 51), -0.1, RGB(90, 180, 45)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadeColor(c.in, c.factor), c.out) << c.factor;
}

TEST(UiOwnerDrawn, ColoursDependOnTheDisplayDepth)
{
    {
        DepthOverride deep(32);
        CMyDialog dialog(nullptr, true);
        EXPECT_TRUE(dialog.IsColoured());
        EXPECT_EQ(dialog.TextColor(), COLORREF(0xFF0000));
        // A COLORREF holds red in its lowest byte, so 0xE0E0E1 is red 0xE1 with green and blue
        // 0xE0. The palette check below goes through ToQColor because QColor orders the channels
        // the other way.
        EXPECT_EQ(dialog.BackgroundColor(), COLORREF(0xE0E0E1));
        EXPECT_EQ(dialog.palette().color(QPalette::Window), ToQColor(0xE0E0E1));
        CMyButton button;
        EXPECT_EQ(button.m_clrFace, COLORREF(0xEAE2D9));
        EXPECT_EQ(button.m_clrText, COLORREF(0xFF0000));
        EXPECT_EQ(ToQColor(button.m_clrText), QColor(0, 0, 255)) << "0xFF0000 is blue";
    }
    {
        // At 16 bits the dialog and the button fall back to system colours. The block above has
        // ended by now, so its override is gone before this one is set.
        DepthOverride shallow(16);
        CMyDialog dialog(nullptr, true);
        EXPECT_FALSE(dialog.IsColoured());
        EXPECT_EQ(dialog.TextColor(), COLORREF(0));
        EXPECT_EQ(dialog.BackgroundColor(), GetSysColorRef(SysColor::ButtonFace));
        CMyButton button;
        EXPECT_EQ(button.m_clrFace, GetSysColorRef(SysColor::ButtonFace));
        EXPECT_EQ(button.m_clrText, GetSysColorRef(SysColor::ButtonText));
        EXPECT_FALSE(button.m_bColourMode);
    }
}

TEST(UiOwnerDrawn, ShadeFactorChangesTheBackground)
{
    DepthOverride deep(32);
    CMyDialog dialog(nullptr, true);
    dialog.SetShadeFactor(0.5);
    EXPECT_EQ(dialog.BackgroundColor(), ShadeColor(GetSysColorRef(SysColor::ButtonFace), 0.5));
}

TEST(UiOwnerDrawn, EnterAndEscapeLeaveTheDialogOpenTheCloseBoxCancels)
{
    CNonEscapableDialog dialog;
    // -1 stands for "not finished": it changes if the dialog emits finished, so the keys are shown
    // neither to hide the dialog nor to end it with a result.
    int code = -1;
    QObject::connect(&dialog, &QDialog::finished, [&code](int c) { code = c; });
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(code, -1);
    dialog.close();
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(UiOwnerDrawn, CheckBoxButtonTogglesAndShowsItsState)
{
    DepthOverride deep(32);
    CMyButton button(QStringLiteral("Флаг"));
    button.m_nKind = CMyButton::CheckBox;
    button.resize(120, 20);
    button.show();
    EXPECT_EQ(CMyButton::NextCheckState(1), 0);
    EXPECT_EQ(CMyButton::NextCheckState(0), 1);
    // A state other than 0 and 1 counts as unchecked, so 7 goes to 1 and not to 0.
    EXPECT_EQ(CMyButton::NextCheckState(7), 1);
    // The image from before the first click is kept, so that after the second click the box area
    // can be compared with it pixel for pixel. The 16 × 16 copy leaves the caption out of the
    // comparison.
    const QImage off = button.grab().toImage();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.m_nCheckState, 1);
    const QImage on = button.grab().toImage();
    EXPECT_NE(off.copy(1, 1, 16, 16), on.copy(1, 1, 16, 16)) << "the checked box looks different";
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.m_nCheckState, 0);
    EXPECT_EQ(button.grab().toImage().copy(1, 1, 16, 16), off.copy(1, 1, 16, 16));
}

TEST(UiOwnerDrawn, DisabledButtonTextIsGrey)
{
    DepthOverride deep(32);
    QWidget parent;
    auto* button = new CMyButton(QStringLiteral("ЖЖЖЖ"), &parent);
    QFont f = QApplication::font();
    f.setPixelSize(16);
    button->setFont(f);
    button->resize(120, 40);
    // Counts exact matches, so the blended pixels at the edges of letters are not counted. The
    // broad letters at 16 pixels are there to give strokes with some pixels in the pure text
    // colour.
    auto count = [](const QImage& img, const QColor& c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    };
    const QColor blue(0, 0, 255);
    EXPECT_GT(count(button->grab().toImage(), blue), 0);
    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    EXPECT_EQ(count(disabled, blue), 0);
    EXPECT_GT(count(disabled, GetSysColor(SysColor::GrayText)), 0);
}

TEST(UiOwnerDrawn, ComboLettersAndSecondaryText)
{
    // Latin letters, digits and spaces stay out of the red set, and so do ё and Ё, which lie
    // outside the unbroken Unicode run from А to я.
    const QString mixed = QStringLiteral("CO2 Метан ёЁ");
    QString red;
    for (QChar c : mixed)
        if (IsRedComboLetter(c))
            red += c;
    EXPECT_EQ(red, QStringLiteral("Метан"));
    // fits: right-aligned 2 pixels from the edge; too long: right after the main text
    EXPECT_EQ(SecondaryTextLeft(50, 200, 30), 168);
    // The left edge is the larger of 50 + 1 and 200 - 2 - width. Width 147 gives 51 both ways, 148
    // would give 50 and is held at 51, and 146 gives 52.
    EXPECT_EQ(SecondaryTextLeft(50, 200, 147), 51);
    EXPECT_EQ(SecondaryTextLeft(50, 200, 148), 51);
    EXPECT_EQ(SecondaryTextLeft(50, 200, 146), 52);
    // The sign is the reverse of a usual comparison: the text that comes first in the alphabet
    // counts as the greater.
    EXPECT_EQ(CMyComboBox::CompareItemText(QStringLiteral("a"), QStringLiteral("b")), 1);
    EXPECT_EQ(CMyComboBox::CompareItemText(QStringLiteral("b"), QStringLiteral("a")), -1);
    EXPECT_EQ(CMyComboBox::CompareItemText(QStringLiteral("a"), QStringLiteral("a")), 0);
}

TEST(UiOwnerDrawn, ComboItemHeightAndRedLetters)
{
    CMyComboBox combo;
    combo.addItem(QStringLiteral("ЖЖ WW"));
    combo.addItem(QString());
    const int textHeight = QFontMetrics(combo.m_font).height();
    // With no height set, an entry takes two text lines; a height set in m_nItemHeight replaces
    // the measured one, as the next check shows.
    EXPECT_EQ(combo.MeasureItemHeight(0), 2 * textHeight);
    combo.m_nItemHeight = 18;
    EXPECT_EQ(combo.MeasureItemHeight(0), 18);

    combo.m_nDrawFlags = MCB_CHAR_COLORS;
    combo.m_font.setPixelSize(20);
    QImage image(200, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        combo.DrawItem(p, image.rect(), 0, false, true);
    }
    // The drawn text starts one pixel in, so this is where the two Cyrillic letters end. Red is
    // expected to the left of it, and black without red from there on. The colour limits below
    // leave room for smoothed edges.
    const int split = 1 + QFontMetrics(combo.m_font).horizontalAdvance(QStringLiteral("ЖЖ"));
    bool redInCyrillic = false, redInLatin = false, blackInLatin = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool red = c.red() > 200 && c.green() < 80;
            const bool black = c.red() < 60 && c.green() < 60 && c.blue() < 60;
            if (x < split)
                redInCyrillic |= red;
            else {
                redInLatin |= red;
                blackInLatin |= black;
            }
        }
    EXPECT_TRUE(redInCyrillic);
    EXPECT_FALSE(redInLatin);
    EXPECT_TRUE(blackInLatin);
}

TEST(UiOwnerDrawn, MenuTakesItsTextsFromTheIdList)
{
    CMyMenu menu;
    menu.Names().Add(100, QStringLiteral("Копировать"));
    QAction* known = menu.AppendItem(100);
    QAction* unknown = menu.AppendItem(101);
    EXPECT_EQ(known->text(), QStringLiteral("Копировать"));
    EXPECT_EQ(unknown->text(), QStringLiteral("error"));
    // Without an owner the call returns 0 at once instead of waiting for a choice, so no timer is
    // needed here.
    EXPECT_EQ(menu.TrackPopupMenu(0, 10, 10, nullptr), 0);
    EXPECT_FALSE(menu.isVisible()) << "no owner: nothing shown";

    QWidget owner;
    // TrackPopupMenu does not return until the menu is done, so the key press has to be scheduled
    // beforehand and is delivered while the menu is open.
    QTimer::singleShot(50, &menu, [&menu, known] {
        menu.setActiveAction(known);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    UINT chosen = 0;
    QObject::connect(&menu, &CMyMenu::commandChosen, [&chosen](UINT id) { chosen = id; });
    EXPECT_EQ(menu.TrackPopupMenu(CMyMenu::TPM_RETURNCMD, 10, 10, &owner), 100);
    EXPECT_EQ(chosen, 0u) << "a returned command is not sent";
}

TEST(UiComboBoxAdaptor, FillsFromAStringList)
{
    RM_STRINGLIST list;
    list.Add(5, QStringLiteral("Пропан"));
    list.Add(3, QStringLiteral("метан"));
    list.Add(9, QStringLiteral("Бутан"));
    QComboBox combo;
    // The third argument is an id, not a position: id 3 was added second, so index 1 is selected.
    FillComboBox(list, &combo, 3);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(GetComboSelectedData(&combo), 3);
    FillComboBox(list, &combo, 77);
    EXPECT_EQ(combo.currentIndex(), 0) << "an unknown id selects the first entry";
    FillComboBox(list, &combo, RM_STRINGLIST::NoId);
    EXPECT_EQ(combo.currentIndex(), -1) << "no id: nothing selected after the reset";

    QComboBox sorted;
    FillComboBox(list, &sorted, 5, true, true);
    // Letter case does not decide the order: by character code the lower-case "метан" would come
    // after "Пропан".
    EXPECT_EQ(sorted.itemText(0), QStringLiteral("Бутан"));
    EXPECT_EQ(sorted.itemText(1), QStringLiteral("метан"));
    EXPECT_EQ(sorted.itemText(2), QStringLiteral("Пропан"));
    EXPECT_EQ(GetComboSelectedData(&sorted), 5) << "the data follows its entry";
    FillComboBox(list, &sorted, 12345, true, true);
    // The fallback to the first entry is applied after sorting: it picks "Бутан", though "Пропан"
    // was added first.
    EXPECT_EQ(sorted.currentText(), QStringLiteral("Бутан"));
}

} // namespace
