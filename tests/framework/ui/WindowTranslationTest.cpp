/*
 * Checks that window texts are swapped for their entries in the loaded language table, both by a
 * direct call on a widget and through the translation installed on the application. The fixture
 * writes a small table to a temporary file and loads it into the global g_langPrimary, which the
 * cases share, so it has to be emptied after each one. The first case builds widgets with Russian
 * captions, translates them and compares; the second reads a modal message box from inside its own
 * event loop.
 */
#include "framework/ui/WindowTranslation.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A language table of a few captions, loaded for the case and emptied after it.
class WindowTranslation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("ENG.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A tab parts the source text from its translation and a line break ends the pair. The
        // doubled backslash puts a literal \n into the file, yet the message box case looks the
        // text up with a real line break, so loading has to convert it.
        file.write("Настройки\tSettings\nГаз\tGas\nЗадать\tSet\nВибрация\tVibration\nПороги\tThresholds\n"
                   "Основные\tMain\nКривая\tCurve\nТип точки\tPoint type\nУдалить\tDelete\nОсь\tAxis\n"
                   "Подсказка\tHint\nВнимание!\\nПродолжить?\tWarning!\\nContinue?\nВопрос\tQuestion\n");
        // Closing flushes QFile's buffer; otherwise LoadFile could read an incomplete table.
        file.close();
        ASSERT_TRUE(g_langPrimary.LoadFile(path, 2057));
    }
    // GoogleTest runs this even after a failed assertion, so the global table does not leak into
    // the next case.
    void TearDown() override { g_langPrimary.Clear(); }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(WindowTranslation, EveryCaptionOfTheWindowIsLookedUpAndValuesStay)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Настройки"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = NewPlainLabel(QStringLiteral("Газ"), &dialog);
    label->setToolTip(QStringLiteral("Подсказка"));
    auto* button = new QPushButton(QStringLiteral("Задать"), &dialog);
    auto* group = new QGroupBox(QStringLiteral("Пороги"), &dialog);
    // The parent is the group, not the dialog, so this caption is reached only if the translation
    // descends into nested children.
    auto* box = new QCheckBox(QStringLiteral("Вибрация"), group);
    auto* combo = new QComboBox(&dialog);
    combo->addItems({QStringLiteral("Газ"), QStringLiteral("Метан без перевода")});
    auto* tabs = new QTabBar(&dialog);
    tabs->addTab(QStringLiteral("Основные"));
    auto* tree = new QTreeWidget(&dialog);
    tree->setHeaderLabels({QStringLiteral("Кривая"), QStringLiteral("Тип точки")});
    // The value is itself a key of the table, so finding it unchanged shows that edits are
    // skipped, not that the lookup missed.
    auto* edit = new QLineEdit(QStringLiteral("Газ"), &dialog);
    auto* plain = new QPlainTextEdit(QStringLiteral("Газ"), &dialog);
    for (QWidget* w : std::initializer_list<QWidget*>{label, button, group, combo, tabs, tree, edit, plain})
        layout->addWidget(w);
    // The menu has no parent, so translating the dialog cannot reach it and it needs its own call.
    QMenu menu(QStringLiteral("Ось"));
    menu.addAction(QStringLiteral("Удалить"));

    TranslateWindowTexts(&dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(label->text(), QStringLiteral("Gas"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Hint"));
    EXPECT_EQ(button->text(), QStringLiteral("Set"));
    EXPECT_EQ(group->title(), QStringLiteral("Thresholds"));
    EXPECT_EQ(box->text(), QStringLiteral("Vibration"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Gas"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Метан без перевода"));   // not in the table
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Main"));
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Curve"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Point type"));
    // What the technician types or the detector gave is a value, not a caption.
    EXPECT_EQ(edit->text(), QStringLiteral("Газ"));
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("Газ"));

    TranslateWindowTexts(&menu);
    EXPECT_EQ(menu.title(), QStringLiteral("Axis"));
    EXPECT_EQ(menu.actions().front()->text(), QStringLiteral("Delete"));

    // Without tables every text stays as it is.
    g_langPrimary.Clear();
    QLabel russian(QStringLiteral("Газ"));
    TranslateWindowTexts(&russian);
    EXPECT_EQ(russian.text(), QStringLiteral("Газ"));
}

TEST_F(WindowTranslation, AMessageBoxShowsItsTextAndTitleTranslatedOnceInstalled)
{
    InstallWindowTranslation(QCoreApplication::instance());
    InstallWindowTranslation(QCoreApplication::instance());   // a second time does nothing more
    QString title;
    QStringList labels;
    // ShowMessageDialog blocks until the box closes, so the reading is queued beforehand and runs
    // in the box's event loop. The texts are copied out there, while the box still exists.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>())
            labels.append(label->text());
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            // The button is found by its ID because its caption may be translated; without the
            // click the test would hang.
            if (GetDlgCtrlID(button) == IDOK)
                button->click();
        }
    });
    ShowMessageDialog(nullptr, QStringLiteral("Внимание!\nПродолжить?"), QStringLiteral("Вопрос"),
                      MB_OK | MB_ICONQUESTION | MB_NOSOUND | MB_NORESOURCE);
    EXPECT_EQ(title, QStringLiteral("Question"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Warning!\nContinue?"))) << labels.join(u'|').toStdString();
}
