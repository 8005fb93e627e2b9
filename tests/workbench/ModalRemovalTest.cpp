// A dock unplugged while a page of its reader shows a modal dialog or question: the dialog is
// answered as the technician answers it, on the screen (no hook stands in for it). The page and
// its dialog stay until the answer; the answer does nothing for the reader that left; the
// reader's set is deleted once the page's call has returned; the other reader goes on.

#include "PagesTestSupport.h"

#include "chart/ChartDialogs.h"
#include "framework/core/Profile.h"
#include "framework/ui/ControlHelpers.h"
#include "workbench/Shortcuts.h"
#include "workbench/pages/LogPage.h"
#include "workbench/pages/SavePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>

using namespace pagestest;

namespace {

enum class Kind { NameDialog, Question, Chooser, Menu };

struct ModalRow {
    const char* name;
    Kind kind;
    bool accept;   // OK, "Да", a folder chosen, the menu's first item; otherwise Cancel, "Нет", none
};

std::ostream& operator<<(std::ostream& out, const ModalRow& row)
{
    return out << row.name;
}

const ModalRow kRows[] = {
    {"NameDialogOk", Kind::NameDialog, true},
    {"NameDialogCancel", Kind::NameDialog, false},
    {"QuestionYes", Kind::Question, true},
    {"QuestionNo", Kind::Question, false},
    {"ChooserOk", Kind::Chooser, true},
    {"ChooserCancel", Kind::Chooser, false},
    {"MenuAdd", Kind::Menu, true},
    {"MenuClosed", Kind::Menu, false},
};

// The page that opens the row's dialog, and how it opens it.
int PageOf(Kind kind)
{
    switch (kind) {
    case Kind::NameDialog: return MVP_SAVE;
    case Kind::Question: return MVP_SENSORS;
    case Kind::Chooser: return MVP_LOG;
    case Kind::Menu: return MVP_MAIN;
    }
    return MVP_MAIN;
}

bool IsRowsDialog(Kind kind, QWidget* modal)
{
    switch (kind) {
    case Kind::NameDialog: return qobject_cast<CInputNameDlg*>(modal) != nullptr;
    case Kind::Question: return modal->findChild<QPushButton*>() && !qobject_cast<QFileDialog*>(modal) &&
                                !qobject_cast<CInputNameDlg*>(modal);
    case Kind::Chooser: return qobject_cast<QFileDialog*>(modal) != nullptr;
    case Kind::Menu: return qobject_cast<QMenu*>(modal) != nullptr;
    }
    return false;
}

bool PressButton(QWidget* box, int id)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (GetDlgCtrlID(button) == id) {
            button->click();
            return true;
        }
    }
    return false;
}

// Two docks, each with its detector found and its first reads over.
class RemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own boxes, name dialog and choosers, shown offscreen.
        SetAppDialogHooks({});
        SetChartDialogHooks({});
        readers = std::make_unique<SimulatedReaders>(2);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
        ASSERT_TRUE(FirstReadsOver(*window));
    }
    void TearDown() override { window.reset(); }

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    QStringList others;   // titles of modal windows other than the one awaited
};

class ModalRemovalTest : public RemovalTest, public ::testing::WithParamInterface<ModalRow> {
protected:
    // Runs open() (the page's call, which shows the dialog and returns once it is answered);
    // meanwhile the first dock is unplugged and, once the window has taken its reader out and
    // handled all it posted, the dialog is answered. Any other modal window met is recorded
    // and cancelled.
    void RunWithUnplug(const ModalRow& row, QWidget* page, const std::function<void()>& open)
    {
        QPointer<QWidget> watched(page);
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&]() {
            QWidget* modal = QApplication::activePopupWidget();
            if (!modal)
                modal = QApplication::activeModalWidget();
            if (!modal || modal == window.get() || !modal->windowHandle())
                return;
            if (answered || (dialog && modal != dialog) || !IsRowsDialog(row.kind, modal)) {
                others << modal->windowTitle();
                if (auto* other = qobject_cast<QDialog*>(modal))
                    other->reject();
                return;
            }
            if (!dialog) {
                dialog = modal;
                readers->station->unplug(readers->docks[0]);
                return;
            }
            // The reader is out of the window, and what its removal posted (the deletion of
            // its set among it) has been handled, under the open dialog.
            if (window->ReaderCount() != 1 || PendingMessages() != 0)
                return;
            pageLiveAtAnswer = !watched.isNull();
            dialogShownAtAnswer = !dialog.isNull() && dialog->isVisible();
            // Taking input: the technician can answer it.
            dialogEnabledAtAnswer = !dialog.isNull() && dialog->isEnabled();
            deletionsPendingAtAnswer = window->RemovedSetsPending();
            answered = true;
            Answer(row, dialog);
        });
        look.start();
        open();
        look.stop();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(pageLiveAtAnswer);
        EXPECT_TRUE(dialogShownAtAnswer);
        EXPECT_TRUE(dialogEnabledAtAnswer);
        EXPECT_EQ(deletionsPendingAtAnswer, 1);
        EXPECT_TRUE(others.isEmpty()) << others.join(QStringLiteral(", ")).toStdString();
        // Once the call has returned, the removal completes.
        EXPECT_TRUE(WaitUntil([&]() { return window->RemovedSetsPending() == 0; }));
        EXPECT_TRUE(watched.isNull());
        ASSERT_EQ(window->ReaderCount(), 1);
        EXPECT_TRUE(CMirvaneMainDlg::IsPresent(window->Reader(0)));
    }

    void Answer(const ModalRow& row, QWidget* modal)
    {
        // A dialog that takes no input cannot be answered: it goes (and the test fails above),
        // rather than waiting for ever.
        if (!modal->isEnabled()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
            return;
        }
        switch (row.kind) {
        case Kind::NameDialog: {
            auto* input = static_cast<CInputNameDlg*>(modal);
            if (row.accept) {
                input->NameEdit()->setText(QStringLiteral("gone"));
                input->OnOK();
            } else {
                input->OnCancel();
            }
            return;
        }
        case Kind::Question:
            EXPECT_TRUE(PressButton(modal, row.accept ? IDYES : IDNO));
            return;
        case Kind::Menu: {
            auto* menu = static_cast<QMenu*>(modal);
            if (row.accept) {
                menu->setActiveAction(menu->actions().value(0));
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &press);
            } else {
                menu->close();
            }
            return;
        }
        case Kind::Chooser: {
            auto* chooser = static_cast<QFileDialog*>(modal);
            if (row.accept) {
                chooser->setDirectory(chosenFolder);
                static_cast<QDialog*>(chooser)->accept();
            } else {
                chooser->reject();
            }
            return;
        }
        }
    }

    QString chosenFolder;
    QPointer<QWidget> dialog;
    bool answered = false;
    bool pageLiveAtAnswer = false;
    bool dialogShownAtAnswer = false;
    bool dialogEnabledAtAnswer = false;
    int deletionsPendingAtAnswer = -1;
};

TEST_P(ModalRemovalTest, TheAnsweredDialogOfAReaderThatLeftDoesNothingAndItsSetGoesAfterIt)
{
    const ModalRow& row = GetParam();
    const int kind = PageOf(row.kind);
    ASSERT_TRUE(ShowReaderTab(*window, 0, kind, false));
    ASSERT_TRUE(WaitForRest(*window));
    CMirvaneBaseDlg* page = window->Reader(0).Page(kind);
    switch (row.kind) {
    case Kind::NameDialog: {
        auto* save = static_cast<CMVSaveDlg*>(page);
        RunWithUnplug(row, page, [&]() { save->SaveSnapshot(0); });
        // Nothing was read for the snapshot, nothing written, nothing said about it.
        EXPECT_TRUE(QDir(g_strDataFolder + QStringLiteral("/save")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        break;
    }
    case Kind::Question: {
        // "Задавать всем" asks first; its "Да" would tick the other reader's box too.
        auto* box = Control<QCheckBox>(page, 1307);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled());
        auto* otherBox = Control<QCheckBox>(window->Reader(1).Page(MVP_SENSORS), 1307);
        ASSERT_NE(otherBox, nullptr);
        ASSERT_FALSE(otherBox->isChecked());
        RunWithUnplug(row, page, [&]() { box->click(); });
        EXPECT_FALSE(otherBox->isChecked());
        break;
    }
    case Kind::Menu: {
        // A button's shortcut menu; its first item would open the shortcut dialog.
        QPushButton* button = page->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        const qsizetype keys = g_userHotkeys.size();
        bool ran = false;
        RunWithUnplug(row, page, [&]() { ran = RunHotkeyMenu(*page, button); });
        EXPECT_TRUE(ran);
        EXPECT_EQ(g_userHotkeys.size(), keys);
        break;
    }
    case Kind::Chooser: {
        chosenFolder = folder.dir.path() + QStringLiteral("/chosen");
        ASSERT_TRUE(QDir().mkpath(chosenFolder));
        const QString before = GetProfileString(QStringLiteral("MVLog"), QStringLiteral("SaveFolder"), QStringLiteral("-"));
        auto* log = static_cast<CMVLogDlg*>(page);
        RunWithUnplug(row, page, [&]() { log->ChooseSaveFolder(true); });
        // The folder is neither kept nor handed to the other reader's page.
        EXPECT_EQ(GetProfileString(QStringLiteral("MVLog"), QStringLiteral("SaveFolder"), QStringLiteral("-")).toStdString(),
                  before.toStdString());
        break;
    }
    }
    ASSERT_TRUE(WaitForRest(*window));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModalRemovalTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ModalRow>& info) { return std::string(info.param.name); });

// A dock unplugged as a save begins, while the page lists its folder (it had not listed it
// yet): the listing's wait keeps the page, the save then asks no name for the reader that left,
// and the set goes after the save has returned.
TEST_F(RemovalTest, AReaderRemovedWhileTheSaveListsTheFolderFirstKeepsThePageAndIsAskedNothing)
{
    auto* page = static_cast<CMVSaveDlg*>(window->Reader(0).Page(MVP_SAVE));
    ASSERT_FALSE(page->isVisible());   // never shown: it has not listed its folder
    QPointer<QWidget> watched(page);
    bool saving = true;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&]() {
        if (saving && watched.isNull()) {
            // The listing's wait would wait for ever for the worker of a page that is gone.
            ADD_FAILURE() << "the page was deleted under its running save";
            std::fflush(stdout);
            std::_Exit(1);
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == window.get() || !modal->windowHandle())
            return;
        others << modal->windowTitle();
        if (auto* other = qobject_cast<QDialog*>(modal))
            other->reject();
    });
    look.start();
    // The removal is on its way to the window when the save begins: the listing's wait
    // handles it.
    readers->station->unplug(readers->docks[0]);
    ASSERT_TRUE(WaitWithoutEvents([]() { return PendingMessages() > 0; }));
    page->SaveSnapshot(0);
    saving = false;
    EXPECT_TRUE(others.isEmpty()) << others.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1 && window->RemovedSetsPending() == 0; }));
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(QDir(g_strDataFolder + QStringLiteral("/save")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
