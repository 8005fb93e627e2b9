/*
 * Checks when a tip appears for text too long for its combo box or list row, and where it is
 * placed. The width and position rules are tested first as plain functions, then through real
 * widgets. Mouse moves and the timer tick are fed in by direct calls to OnMouseMove and OnTimer,
 * so the tests need no real pointer movement except where the mouse leaves the combo.
 */
#include "framework/ui/TipCombo.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(UiTipDecisions, Thresholds)
{
    struct Case {
        int text, area;
        bool combo, list, listData;
    } cases[] = {
        {94, 100, false, false, true},
        {95, 100, true, false, true},    // one pixel wider than area - 6
        {97, 100, true, false, true},
        {98, 100, true, true, true},     // one pixel wider than item - 3
        {10, 100, false, false, true},
    };
    // For an area of 100 the combo limit is 94 and the list limit 97, and a width equal to the
    // limit still fits. Data text gets its tip at whatever width.
    for (const Case& c : cases) {
        EXPECT_EQ(ComboNeedsTip(c.text, c.area), c.combo) << c.text;
        EXPECT_EQ(ListItemNeedsTip(c.text, c.area, false), c.list) << c.text;
        EXPECT_EQ(ListItemNeedsTip(c.text, c.area, true), c.listData) << c.text;
    }
    EXPECT_EQ(ComboTipPosition(QPoint(100, 50)), QPoint(101, 53));
}

TEST(UiTipCombo, ClippedTextShowsATipOverTheTextArea)
{
    QWidget window;
    auto* combo = new CXTipComboBox(&window);
    combo->setGeometry(10, 10, 120, 24);
    combo->addItem(QStringLiteral("Очень длинное название газа, которое не помещается"));
    combo->addItem(QStringLiteral("CO"));
    window.show();
    combo->setCurrentIndex(0);
    const QPoint inside = combo->TextAreaRect().center();
    combo->OnMouseMove(inside);
    ASSERT_NE(combo->Tip(), nullptr);
    EXPECT_TRUE(combo->Tip()->isVisible());
    EXPECT_EQ(combo->Tip()->text(), combo->currentText());
    EXPECT_EQ(combo->Tip()->pos(), combo->mapToGlobal(combo->TextAreaRect().topLeft()) + QPoint(1, 3));

    // The same position again changes nothing; a fitting text hides the tip.
    combo->Tip()->hide();
    // The tip was hidden by hand, so its staying hidden proves that a repeated point is ignored.
    // That is why the later calls shift the point by a pixel.
    combo->OnMouseMove(inside);
    EXPECT_FALSE(combo->Tip()->isVisible());
    combo->setCurrentIndex(1);
    combo->OnMouseMove(inside + QPoint(1, 0));
    EXPECT_FALSE(combo->Tip()->isVisible());

    // The mouse gone: the next tick hides the tip.
    combo->setCurrentIndex(0);
    combo->OnMouseMove(inside + QPoint(2, 0));
    EXPECT_TRUE(combo->Tip()->isVisible());
    QCursor::setPos(window.mapToGlobal(QPoint(300, 300)));
    combo->OnTimer();
    // Some platforms do not let a program move the cursor; the check is made only if it really
    // left the text area.
    if (!combo->TextAreaRect().contains(combo->mapFromGlobal(QCursor::pos()))) {
        EXPECT_FALSE(combo->Tip()->isVisible());
    }
}

TEST(UiTipCombo, ListItemTipsOnlyForClippedItems)
{
    QListWidget list;
    list.resize(120, 100);
    list.addItem(QStringLiteral("CH4"));
    list.addItem(QStringLiteral("Очень длинное название газа, которое не помещается"));
    list.show();
    // Declared after the list it attaches to, so it is destroyed first.
    CXTipListBox tips;
    tips.SubclassWindow(&list);
    QRect shortItem = list.visualItemRect(list.item(0));
    QRect longItem = list.visualItemRect(list.item(1));
    // Ends both rectangles at the viewport's edge, so that the centre of an overlong row is still
    // a visible point.
    shortItem.setRight(list.viewport()->rect().right());
    longItem.setRight(list.viewport()->rect().right());
    tips.OnMouseMove(shortItem.center());
    EXPECT_FALSE(tips.Tip()->isVisible());
    tips.OnMouseMove(longItem.center());
    EXPECT_TRUE(tips.Tip()->isVisible());
    EXPECT_EQ(tips.Tip()->pos(), list.viewport()->mapToGlobal(longItem.topLeft())) << "at the item's left edge";
    EXPECT_EQ(tips.Tip()->text(), list.item(1)->text());

    tips.m_bDataText = true;
    list.item(0)->setData(CXTipListBox::TipTextRole, QStringLiteral("Метан"));
    // "CH4" fits and had no tip before; now the role's text is shown all the same.
    tips.OnMouseMove(shortItem.center() + QPoint(1, 0));
    EXPECT_TRUE(tips.Tip()->isVisible()) << "data text: always, at the right edge";
    EXPECT_EQ(tips.Tip()->text(), QStringLiteral("Метан"));
    // Left plus width is one pixel past right(): a row from 0 with width 100 ends at 99 and the
    // tip starts at 100.
    EXPECT_EQ(tips.Tip()->pos().x(), list.viewport()->mapToGlobal(shortItem.topLeft()).x() + shortItem.width());
}

TEST(UiTipCombo, DropDownListGetsTheEmbeddedTips)
{
    QWidget window;
    auto* combo = new CXTipComboBox(&window);
    combo->m_bDataTextForList = true;
    combo->addItem(QStringLiteral("a"));
    window.show();
    // The list's tips are attached by showPopup, which also hands them the data text flag set on
    // the combo above.
    EXPECT_FALSE(combo->ListTips().IsAttached());
    combo->showPopup();
    EXPECT_TRUE(combo->ListTips().IsAttached());
    EXPECT_TRUE(combo->ListTips().m_bDataText);
    combo->hidePopup();
}

} // namespace
