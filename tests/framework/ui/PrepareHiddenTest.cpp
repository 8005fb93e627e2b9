// A page prepared for its first show while hidden (PrepareHiddenWidget) is polished and laid
// out there and then, and shows every control where a page laid out at its show has it: also
// when a text changed in between, and with controls hidden on their own.

#include "framework/ui/Window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The bare window of a page, hidden.
QWidget* NewPage(QWidget* window)
{
    auto* page = new QWidget(window);
    page->setGeometry(10, 10, 700, 500);
    page->hide();
    return page;
}

// Its controls, of the kind the workbench has: group boxes of captions and edits in grids, a
// combo box of texts of several lengths, buttons, a check box, and one control hidden on its own.
void BuildPage(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    for (int g = 0; g < 3; ++g) {
        auto* group = new QGroupBox(QStringLiteral("Коэффициенты %1").arg(g + 1), page);
        auto* grid = new QGridLayout(group);
        for (int i = 0; i < 6; ++i) {
            grid->addWidget(NewPlainLabel(QStringLiteral("CoefT%1%2").arg(i).arg(QString(g * 3, u'x')), group), i, 0);
            grid->addWidget(new QLineEdit(group), i, 1);
        }
        auto* combo = new QComboBox(group);
        combo->addItems({QStringLiteral("CO"), QStringLiteral("H2S, сероводород"), QStringLiteral("O2")});
        grid->addWidget(combo, 6, 0);
        auto* hidden = new QPushButton(QStringLiteral("Скрытая"), group);
        hidden->hide();
        grid->addWidget(hidden, 6, 1);
        grid->addWidget(new QCheckBox(QStringLiteral("MIPEX"), group), 7, 0);
        grid->addWidget(new QPushButton(QStringLiteral("По умолчанию"), group), 7, 1);
        outer->addWidget(group);
    }
}

QList<QRect> Geometries(const QWidget* page)
{
    QList<QRect> rects;
    for (const QWidget* w : page->findChildren<QWidget*>())
        rects.append(w->geometry());
    return rects;
}

class PrepareHiddenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(720, 520);
        prepared = NewPage(&window);
        plain = NewPage(&window);
        window.show();
        QCoreApplication::processEvents();
        // Built after the window's first show, as the workbench builds its pages.
        BuildPage(prepared);
        BuildPage(plain);
    }

    // Shows the page alone, handles what the show posted, and hides it again.
    static void ShowOnce(QWidget* page)
    {
        page->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        page->hide();
    }

    QWidget window;
    QWidget* prepared = nullptr;
    QWidget* plain = nullptr;
};

TEST_F(PrepareHiddenTest, APreparedPageIsPolishedAndPlacedWhileHidden)
{
    // The window's show polished the pages' bare windows before their controls were made:
    // those are not polished yet.
    ASSERT_FALSE(prepared->findChildren<QLineEdit*>().front()->testAttribute(Qt::WA_WState_Polished));
    const QList<QRect> before = Geometries(prepared);
    PrepareHiddenWidget(prepared);
    EXPECT_FALSE(prepared->isVisible());
    EXPECT_TRUE(prepared->testAttribute(Qt::WA_WState_Polished));
    for (const QWidget* w : prepared->findChildren<QWidget*>())
        EXPECT_TRUE(w->testAttribute(Qt::WA_WState_Polished)) << w->metaObject()->className();
    // Every control moved from where it was made to its place, the inner ones too.
    const QList<QRect> placed = Geometries(prepared);
    ASSERT_EQ(placed.size(), before.size());
    int moved = 0;
    for (int i = 0; i < placed.size(); ++i)
        moved += placed[i] != before[i] ? 1 : 0;
    EXPECT_EQ(moved, placed.size() - 3);   // the hidden buttons stay where they were made

    // The show keeps them where they are, and they are where a page laid out at its show has them.
    ShowOnce(prepared);
    ShowOnce(plain);
    EXPECT_EQ(Geometries(prepared), placed);
    EXPECT_EQ(Geometries(prepared), Geometries(plain));
}

TEST_F(PrepareHiddenTest, ATextChangedAfterThePreparationIsMeasuredAtTheShow)
{
    PrepareHiddenWidget(prepared);
    const QString longer = QStringLiteral("Порог срабатывания, длинная подпись");
    for (QWidget* page : {prepared, plain}) {
        page->findChildren<QLabel*>().front()->setText(longer);
        page->findChildren<QComboBox*>().front()->addItem(longer);
        page->findChildren<QPushButton*>()[1]->show();
    }
    ShowOnce(prepared);
    ShowOnce(plain);
    EXPECT_EQ(Geometries(prepared), Geometries(plain));
    const QLabel* label = prepared->findChildren<QLabel*>().front();
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(longer));
}

TEST_F(PrepareHiddenTest, AVisibleWidgetAndTheWindowsInsideAPageAreLeftAsTheyAre)
{
    plain->show();
    QCoreApplication::processEvents();
    auto* late = new QLineEdit(plain);
    late->setGeometry(1, 2, 3, 4);
    PrepareHiddenWidget(plain);
    EXPECT_FALSE(late->testAttribute(Qt::WA_WState_Polished));
    EXPECT_EQ(late->geometry(), QRect(1, 2, 3, 4));

    auto* dialog = new QWidget(prepared, Qt::Dialog);
    auto* inner = new QLineEdit(dialog);
    new QVBoxLayout(dialog);
    dialog->layout()->addWidget(inner);
    PrepareHiddenWidget(prepared);
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_WState_Polished));
    EXPECT_FALSE(inner->testAttribute(Qt::WA_WState_Polished));
    EXPECT_TRUE(prepared->findChildren<QLabel*>().front()->testAttribute(Qt::WA_WState_Polished));
}

}  // namespace
