/*
 * Checks a message box from its option flags to its result code: which buttons it builds, where
 * its controls stand, where captions come from and when it may close. Most tests build the box
 * directly, show it without blocking and record its finished signal through Watch. Countdown and
 * disabled ticks are called by hand, so no test waits for real seconds. Tests of the blocking
 * entry points first queue a zero timer, which finds the active modal box and presses a button
 * from inside its event loop.
 */
#include "framework/ui/MessageBox.h"

#include "framework/core/AppServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Common parameters with the new look on. Tests that expect the built-in captions also pass
// MB_NORESOURCE, which keeps the string loader out.
MSGBOX_PARAMS Builtin()
{
    MSGBOX_PARAMS p;
    p.dwOptions = MBO_NEWLOOK;
    return p;
}

// Tells a box that has not finished from one that finished with code 0.
struct Finished {
    bool done = false;
    int code = 0;
};

// The slot keeps a reference to f, so f must exist for as long as the box can still finish.
void Watch(CXDialogTemplate& box, Finished& f)
{
    QObject::connect(&box, &QDialog::finished, [&f](int code) {
        f.done = true;
        f.code = code;
    });
}

// The ids are listed in the order in which the buttons stand in the row, and the default is given
// by its id, not by its position.
struct ButtonSetCase {
    UINT type;
    QList<int> ids;
    int defaultId;
};

class UiMessageBoxButtons : public ::testing::TestWithParam<ButtonSetCase> {};

TEST_P(UiMessageBoxButtons, ButtonsInOrderAndDefault)
{
    const ButtonSetCase& c = GetParam();
    CXDialogTemplate box(nullptr, QStringLiteral("Текст"), QStringLiteral("Заголовок"), c.type | MB_NORESOURCE, Builtin());
    EXPECT_EQ(box.ButtonIds(), c.ids);
    EXPECT_EQ(box.DefaultButtonId(), c.defaultId);
}

// MB_DEFBUTTON flags count the finished row, including buttons added by other flags. In Yes, Yes
// to all, No, No to all, Cancel the fourth is No to all, whereas plain Yes and No have no fourth
// and fall back to Yes. A Help button goes to the end and does not change the default.
INSTANTIATE_TEST_SUITE_P(
    Sets, UiMessageBoxButtons,
    ::testing::Values(ButtonSetCase{MB_OK, {IDOK}, IDOK}, ButtonSetCase{MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
                      ButtonSetCase{MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
                      ButtonSetCase{MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
                      ButtonSetCase{MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
                      ButtonSetCase{MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
                      ButtonSetCase{MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
                      ButtonSetCase{MB_CONTINUEABORT, {IDCONTINUE, IDABORT}, IDCONTINUE},
                      ButtonSetCase{MB_SKIPSKIPALLCANCEL, {IDSKIP, IDSKIPALL, IDCANCEL}, IDSKIP},
                      ButtonSetCase{MB_IGNOREIGNOREALLCANCEL, {IDIGNORE, IDIGNOREALL, IDCANCEL}, IDIGNORE},
                      ButtonSetCase{0xA, {IDOK}, IDOK},
                      // a default beyond the buttons present becomes the first
                      ButtonSetCase{MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, IDYES},
                      ButtonSetCase{MB_YESNOCANCEL | MB_YESTOALL | MB_NOTOALL | MB_DEFBUTTON4,
                                    {IDYES, IDYESTOALL, IDNO, IDNOTOALL, IDCANCEL}, IDNOTOALL},
                      ButtonSetCase{MB_OK | MB_HELP, {IDOK, IDHELP}, IDOK}));

// The item table holds rectangles in dialog units. Mapping them with the box's own font must give
// the exact pixel geometry of each control, so the table and the widgets cannot drift apart.
TEST(UiMessageBox, ControlsStandAtTheirItemTableRectangles)
{
    CXDialogTemplate box(nullptr, QStringLiteral("Сохранить изменения?"), QStringLiteral("c"),
                         MB_YESNO | MB_ICONQUESTION | MB_DONOTASKAGAIN | MB_NORESOURCE, Builtin());
    const QFont font = box.font();
    QList<int> ids;
    for (const CXDialogItem& item : box.Items()) {
        ids.append(item.id);
        QWidget* w = GetDlgItem(&box, item.id);
        ASSERT_NE(w, nullptr) << item.id;
        EXPECT_EQ(w->geometry(), MapDialogRect(item.rect, font)) << item.id;
    }
    // Icon, text, buttons in row order, then the check box; the indexes 2, 3 and 4 used below rest
    // on this order.
    EXPECT_EQ(ids, (QList<int>{IDC_MSGBOX_ICON, IDC_MSGBOX_TEXT, IDYES, IDNO, IDC_MSGBOX_CHECKBOX}));
    // Buttons are at least 38 + 6 dialog units wide and 13 high (new look), in one row.
    const CXDialogItem& yes = box.Items()[2];
    const CXDialogItem& no = box.Items()[3];
    EXPECT_GE(yes.rect.right - yes.rect.left, 44);
    EXPECT_EQ(yes.rect.bottom - yes.rect.top, 13);
    EXPECT_EQ(yes.rect.top, no.rect.top);
    EXPECT_LT(yes.rect.right, no.rect.left);
    EXPECT_GT(box.Items()[4].rect.top, yes.rect.bottom) << "the check box below the buttons";
}

TEST(UiMessageBox, BuiltInCaptionsOfTheYesNoCancelSet)
{
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_YESNOCANCEL | MB_NORESOURCE, Builtin());
    EXPECT_EQ(box.ButtonText(IDYES), QStringLiteral("&Да"));
    EXPECT_EQ(box.ButtonText(IDNO), QStringLiteral("&Нет"));
    EXPECT_EQ(box.ButtonText(IDCANCEL), QStringLiteral("Отмена"));
}

// The result counts only when closes is true; otherwise it is a filler 0.
struct EscCase {
    UINT type;
    bool closes;
    int result;
};

class UiMessageBoxEscape : public ::testing::TestWithParam<EscCase> {};

// Escape and the close box must behave alike, so each case runs once with each on a new box. A box
// with Cancel returns IDCANCEL and a lone OK returns IDOK. Yes/No and Abort/Retry/Ignore have no
// neutral answer, so the box stays open and visible.
TEST_P(UiMessageBoxEscape, EscapeAndCloseFollowTheButtons)
{
    const EscCase& c = GetParam();
    for (bool useClose : {false, true}) {
        CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), c.type | MB_NORESOURCE, Builtin());
        Finished f;
        Watch(box, f);
        box.show();
        if (useClose)
            box.close();
        else
            QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_EQ(f.done, c.closes) << "close box: " << useClose;
        if (c.closes)
            EXPECT_EQ(f.code, c.result);
        else
            EXPECT_TRUE(box.isVisible());
        // A box that refused to close is still showing. Hiding it does not emit finished.
        box.hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, UiMessageBoxEscape,
                         ::testing::Values(EscCase{MB_OK, true, IDOK}, EscCase{MB_OKCANCEL, true, IDCANCEL},
                                           EscCase{MB_YESNOCANCEL, true, IDCANCEL}, EscCase{MB_YESNO, false, 0},
                                           EscCase{MB_ABORTRETRYIGNORE, false, 0}));

TEST(UiMessageBox, CheckedBoxSetsItsKindBit)
{
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_OK | MB_DONOTASKAGAIN | MB_NORESOURCE,
                         Builtin());
    Finished f;
    Watch(box, f);
    box.show();
    auto* check = qobject_cast<QCheckBox*>(GetDlgItem(&box, IDC_MSGBOX_CHECKBOX));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Больше не спрашивать"));
    EXPECT_FALSE(check->isChecked());
    check->setChecked(true);
    auto* ok = qobject_cast<QPushButton*>(GetDlgItem(&box, IDOK));
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_TRUE(f.done);
    // The result combines the button id in the low bits (IDOK is 1) with the bit of the ticked
    // check box, 0x01000000. Callers have to separate the two before comparing with a button id.
    EXPECT_EQ(UINT(f.code), 0x01000001u);
}

// Two check box flags are given but the box has one check box, so its kind and its caption must
// both come from the same flag.
TEST(UiMessageBox, FirstCheckBoxBitWins)
{
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"),
                         MB_OK | MB_DONOTTELLAGAIN | MB_DONOTSHOWAGAIN | MB_NORESOURCE, Builtin());
    EXPECT_EQ(box.CheckBoxKind(), 2);
    auto* check = qobject_cast<QCheckBox*>(GetDlgItem(&box, IDC_MSGBOX_CHECKBOX));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Больше не напоминать"));
}

// The first tick shows the full number and does not count down yet. Five seconds therefore take
// six ticks: captions 5 to 1, then the press.
TEST(UiMessageBox, CountdownPressesTheDefaultButton)
{
    MSGBOX_PARAMS p = Builtin();
    p.nTimeoutSeconds = 5;
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_YESNO | MB_DEFBUTTON2 | MB_NORESOURCE, p);
    Finished f;
    Watch(box, f);
    box.show();
    for (int n = 5; n >= 1; --n) {
        box.OnCountdownTick();
        EXPECT_EQ(box.ButtonText(IDNO), QStringLiteral("&Нет = %1").arg(n));
        EXPECT_FALSE(f.done);
    }
    box.OnCountdownTick();
    ASSERT_TRUE(f.done);
    // The timeout bit is added to the default button's id, so a caller can tell an expired box
    // from a real click on No.
    EXPECT_EQ(UINT(f.code), UINT(IDNO) | MB_RESULT_TIMEOUT);
}

TEST(UiMessageBox, ClickStopsTheCountdownAndRestoresTheCaption)
{
    MSGBOX_PARAMS p = Builtin();
    p.nTimeoutSeconds = 3;
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_OKCANCEL | MB_NORESOURCE, p);
    Finished f;
    Watch(box, f);
    box.show();
    box.OnCountdownTick();
    EXPECT_EQ(box.ButtonText(IDOK), QStringLiteral("OK = 3"));
    // The click lands on the message text, not on a button: it stops the countdown without
    // answering the box.
    QTest::mouseClick(GetDlgItem(&box, IDC_MSGBOX_TEXT), Qt::LeftButton);
    EXPECT_EQ(box.ButtonText(IDOK), QStringLiteral("OK"));
    // After the caption showed 3, three more ticks would have pressed OK; five prove that the
    // countdown has really stopped.
    for (int i = 0; i < 5; ++i)
        box.OnCountdownTick();
    EXPECT_FALSE(f.done);
}

// While the seconds run, the buttons are disabled and Escape does nothing. With two seconds the
// title shows 2, then 1, and the third tick restores the title and enables the buttons. Escape
// then gives IDCANCEL as usual.
TEST(UiMessageBox, DisabledSecondsKeepButtonsAndEscapeOff)
{
    MSGBOX_PARAMS p = Builtin();
    p.nDisabledSeconds = 2;
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("Заголовок"), MB_OKCANCEL | MB_NORESOURCE, p);
    Finished f;
    Watch(box, f);
    box.show();
    EXPECT_FALSE(GetDlgItem(&box, IDOK)->isEnabled());
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(f.done);
    box.OnDisabledTick();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Заголовок 2"));
    box.OnDisabledTick();
    box.OnDisabledTick();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Заголовок"));
    EXPECT_TRUE(GetDlgItem(&box, IDOK)->isEnabled());
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(f.done);
    EXPECT_EQ(f.code, IDCANCEL);
}

// Captions are split at line breaks and replace the MB_OK set. The fifth is dropped, and without a
// Cancel button HasCancel is false.
TEST(UiMessageBox, CustomButtonsKeepFourCaptions)
{
    MSGBOX_PARAMS p = Builtin();
    p.strCustomButtons = QStringLiteral("Один\nДва\nТри\nЧетыре\nПять");
    CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_OK | MB_NORESOURCE, p);
    EXPECT_EQ(box.ButtonIds(), (QList<int>{IDCUSTOM1, IDCUSTOM2, IDCUSTOM3, IDCUSTOM4}));
    EXPECT_EQ(box.ButtonText(IDCUSTOM4), QStringLiteral("Четыре"));
    EXPECT_FALSE(box.HasCancel());
}

// Stands in for the string table. It knows just the captions for Yes and No; the empty result for
// other ids makes the box fall back to its built-in caption.
QString TestStrings(UINT id)
{
    switch (id) {
    case 9007: return QStringLiteral("&Yes");
    case 9008: return QStringLiteral("&No");
    default: return {};
    }
}

// The three blocks share p, so the string loader stays set throughout. They show the order of
// choice: user-defined captions switch the loader off, MB_NORESOURCE does the same, and a caption
// that is not supplied comes from the built-in set.
TEST(UiMessageBox, CaptionsComeFromBuffersOrStringsOrStayBuiltIn)
{
    MSGBOX_PARAMS p = Builtin();
    p.stringLoader = &TestStrings;
    {
        CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_YESNOCANCEL, p);
        EXPECT_EQ(box.ButtonText(IDYES), QStringLiteral("&Yes"));
        EXPECT_EQ(box.ButtonText(IDNO), QStringLiteral("&No"));
        EXPECT_EQ(box.ButtonText(IDCANCEL), QStringLiteral("Отмена"));   // no string: built-in
    }
    {
        CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_YESNOCANCEL | MB_NORESOURCE, p);
        EXPECT_EQ(box.ButtonText(IDYES), QStringLiteral("&Да"));
    }
    {
        p.bUseUserDefinedButtonCaptions = 1;
        p.szUserDefinedButtonCaptions[MBC_YES] = QStringLiteral("Ja");
        // Longer than a caption may be: 150 characters are cut to 99.
        p.szUserDefinedButtonCaptions[MBC_CANCEL] = QString(150, QLatin1Char('x'));
        CXDialogTemplate box(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_YESNOCANCEL, p);
        EXPECT_EQ(box.ButtonText(IDYES), QStringLiteral("Ja"));
        EXPECT_EQ(box.ButtonText(IDNO), QStringLiteral("&Нет"));   // buffers replace the strings
        EXPECT_EQ(box.ButtonText(IDCANCEL).size(), 99);
    }
}

// Title, text and button row stand between lines of 27 hyphens with CRLF ends. Captions lose their
// ampersand and are each followed by three spaces, the last one too. Ctrl+C in an open box must
// put exactly the same text on the clipboard.
TEST(UiMessageBox, ClipboardTextListsTitleTextAndCaptions)
{
    const QString hy(27, QLatin1Char('-'));
    const QString expected = hy + "\r\nВопрос\r\n" + hy + "\r\nСохранить?\r\n" + hy + "\r\nДа   Нет   \r\n" + hy + "\r\n";
    EXPECT_EQ(BuildMessageDialogClipboardText(QStringLiteral("Вопрос"), QStringLiteral("Сохранить?"),
                                              {QStringLiteral("&Да"), QStringLiteral("&Нет")}),
              expected);

    CXDialogTemplate box(nullptr, QStringLiteral("Сохранить?"), QStringLiteral("Вопрос"), MB_YESNO | MB_NORESOURCE,
                         Builtin());
    box.show();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

// Each part uses its own letter, so the length of a run shows where that part was cut: the title
// at 1000 or less, the message at exactly 4000. The whole text stays within 8191 characters.
TEST(UiMessageBox, ClipboardTextIsCapped)
{
    const QString text = BuildMessageDialogClipboardText(QString(2000, 'T'), QString(9000, 'x'), {QString(300, 'c')});
    EXPECT_LE(text.size(), 8191);
    EXPECT_FALSE(text.contains(QString(1001, 'T')));
    EXPECT_TRUE(text.contains(QString(4000, 'x')));
    EXPECT_FALSE(text.contains(QString(4001, 'x')));
}

TEST(UiMessageBox, ShowMessageDialogRunsModallyAndReturnsThePressedButton)
{
    int result = 0;
    // Queued before the call because ShowMessageDialog blocks until the box closes; the timer
    // fires in the box's own event loop.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<CXDialogTemplate*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        qobject_cast<QPushButton*>(GetDlgItem(box, IDNO))->click();
    });
    result = ShowMessageDialog(nullptr, QStringLiteral("Текст"), QStringLiteral("Заголовок"),
                               MB_YESNO | MB_ICONQUESTION | MB_NOSOUND | MB_NORESOURCE);
    EXPECT_EQ(result, IDNO);
}

// An error that is also system modal is shown in a QMessageBox instead of the framework's dialog.
// Its Ok button must still come back as IDOK, so callers see no difference.
TEST(UiMessageBox, SystemModalErrorUsesThePlatformBox)
{
    bool sawPlatformBox = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        sawPlatformBox = box != nullptr;
        if (box)
            box->button(QMessageBox::Ok)->click();
    });
    const int result = ShowMessageDialog(nullptr, QStringLiteral("Ошибка"), QStringLiteral("c"),
                                         MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_NOSOUND);
    EXPECT_TRUE(sawPlatformBox);
    EXPECT_EQ(result, IDOK);
}

TEST(UiMessageBox, ApplicationMessagesGoToTheFrameworkBox)
{
    InstallMessageDialogAsAppHandler();
    QString shown;
    QList<int> ids;
    bool hasIcon = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CXDialogTemplate*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Everything is copied out before the button is pressed, since the box closes then and
        // cannot be asked after ShowAppMessage returns.
        shown = box->MessageText();
        ids = box->ButtonIds();
        hasIcon = GetDlgItem(box, IDC_MSGBOX_ICON) != nullptr;
        box->PressButton(IDOK);
    });
    ShowAppMessage(QStringLiteral("Нельзя запускать программу с сетевого ресурса"), AppMessageKind::Error);
    // The handler is global; clearing it keeps later tests from opening a modal box on an
    // application message.
    SetAppMessageHandler({});
    EXPECT_EQ(shown, QStringLiteral("Нельзя запускать программу с сетевого ресурса"));
    EXPECT_EQ(ids, QList<int>{IDOK});
    EXPECT_TRUE(hasIcon);
}

TEST(UiMessageBox, ReportCallsBackAndStaysOpen)
{
    // The callback captures nothing, so it hands its values to the test through static variables.
    static QString reported;
    static DWORD reportedData = 0;
    MSGBOX_PARAMS p = Builtin();
    p.lpReportFunc = [](const QString& text, DWORD data) {
        reported = text;
        reportedData = data;
    };
    p.dwReportUserData = 77;
    CXDialogTemplate box(nullptr, QStringLiteral("сообщение"), QStringLiteral("c"), MB_OK | MB_NORESOURCE, p);
    Finished f;
    Watch(box, f);
    box.show();
    // Setting a report function is enough to add the Report button; the type asks for MB_OK only.
    ASSERT_TRUE(box.ButtonIds().contains(IDREPORT));
    qobject_cast<QPushButton*>(GetDlgItem(&box, IDREPORT))->click();
    // Unlike the other buttons clicked here, Report runs its callback with the message text and
    // the user data and leaves the box open for an answer.
    EXPECT_FALSE(f.done);
    EXPECT_EQ(reported, QStringLiteral("сообщение"));
    EXPECT_EQ(reportedData, 77u);
}

} // namespace
