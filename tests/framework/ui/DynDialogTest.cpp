/*
 * Exercises a dialog put together at run time: the ids and the room its controls get, the widgets
 * they become, and the values they exchange with variables. Controls are added first, with
 * rectangles in dialog units; DoModal then shows the dialog, and the tests find the widgets by id
 * through GetDlgItem. When set modeless, DoModal returns with the dialog still open, so a test can
 * work on it and hide it at the end. The modal case has to queue its click before the call.
 */
#include "framework/ui/DynDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(UiDynDialog, ClassNamesMapToKinds)
{
    // Case matters, as "button" gives no kind. A longer name is accepted for BUTTONX but not for
    // msctls_progress32x, so matching the start of a name is not a rule for every class.
    struct Case {
        const char* name;
        WORD kind;
    } cases[] = {
        {"BUTTON", DYNKIND_BUTTON},        {"BUTTONX", DYNKIND_BUTTON},   {"button", DYNKIND_NONE},
        {"EDIT", DYNKIND_EDIT},            {"STATIC", DYNKIND_STATIC},    {"COMBOBOX", DYNKIND_COMBOBOX},
        {"msctls_progress32", DYNKIND_PROGRESS}, {"msctls_progress32x", DYNKIND_NONE},
        {"RICHEDIT20A", DYNKIND_RICHEDIT}, {"ComboBoxEx32", DYNKIND_COMBOBOXEX}, {"SysTabControl32", DYNKIND_TABCTRL},
        {"Unknown", DYNKIND_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DynKindFromClassName(QString::fromLatin1(c.name)), c.kind) << c.name;
}

TEST(UiDynDialog, AutomaticIdsCountUpProcessWide)
{
    CDynDialogEx a;
    CDynDialogEx b;
    // Without an id the control gets the next automatic one. Its value depends on what ran earlier
    // in the process, so only the lower bound is checked, and then that the other dialog continues
    // the same count. An id given by the caller, such as 77 below, is returned as it is.
    const int first = a.AddControl(QStringLiteral("STATIC"), QStringLiteral("x"), WS_CHILD | WS_VISIBLE, 0);
    const int second = b.AddControl(QStringLiteral("STATIC"), QStringLiteral("y"), WS_CHILD | WS_VISIBLE, 0);
    EXPECT_GE(first, 1024);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(a.AddControl(QStringLiteral("STATIC"), QString(), 0, 0, nullptr, {}, 77), 77);
}

TEST(UiDynDialog, GrowthDependsOnHowTheControlWasAdded)
{
    // Left, top, right, bottom. Added by type, the control stretches the template to its far edges
    // plus 5: 100 + 5 = 105 and 50 + 5 = 55. Added by class name, the same rectangle leaves the
    // template empty.
    const RECT r{20, 30, 100, 50};
    struct Case {
        const char* what;
        int mode;   // 0 AddControl with rect, 1 AddControlByType with rect, 2 AddControl default, 3 ByType default
        RECT expected;
        // The row moves on to 22 in all four cases, even where an explicit rectangle placed the
        // control elsewhere.
        int nextRow;
    } cases[] = {
        {"AddControl, explicit", 0, RECT{0, 0, 0, 0}, 22},
        {"AddControlByType, explicit", 1, RECT{0, 0, 105, 55}, 22},
        {"AddControl, default", 2, RECT{0, 0, 275, 27}, 22},
        {"AddControlByType, default", 3, RECT{0, 0, 125, 27}, 22},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, since the template and the row are kept in the object and
        // would carry over.
        CDynDialogEx d;
        switch (c.mode) {
        case 0: d.AddControl(QStringLiteral("STATIC"), QString(), WS_CHILD, 0, &r); break;
        case 1: d.AddControlByType(DYNKIND_STATIC, QString(), WS_CHILD, 0, &r); break;
        case 2: d.AddControl(QStringLiteral("STATIC"), QString(), WS_CHILD, 0); break;
        case 3: d.AddControlByType(DYNKIND_STATIC, QString(), WS_CHILD, 0); break;
        }
        EXPECT_EQ(d.TemplateRect(), c.expected) << c.what;
        EXPECT_EQ(d.NextRow(), c.nextRow) << c.what;
    }
}

TEST(UiDynDialog, AddButtonsPlacesOkAndAnnuleren)
{
    CDynDialogEx d;
    d.SetAddButtons(true);
    d.SetModeless(true);
    d.DoModal();
    auto* ok = qobject_cast<QPushButton*>(GetDlgItem(&d, IDOK));
    auto* cancel = qobject_cast<QPushButton*>(GetDlgItem(&d, IDCANCEL));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Annuleren"));
    // The expected rectangles are in dialog units and become pixels through the dialog's own font.
    // Both buttons are 50 by 14 units, with 5 between them: 60 to 65.
    const QFont font = d.DialogFont();
    EXPECT_EQ(ok->geometry(), MapDialogRect(RECT{10, 16, 60, 30}, font));
    EXPECT_EQ(cancel->geometry(), MapDialogRect(RECT{65, 16, 115, 30}, font));
    d.hide();
}

TEST(UiDynDialog, ControlsStandAtTheirDialogUnitsForTheFont)
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const QSize base = DialogBaseUnits(font);
    CDynDialogEx d;
    d.SetDialogFont(font);
    const RECT text{10, 10, 220, 40};
    const RECT button{80, 50, 150, 65};
    d.AddControl(QStringLiteral("STATIC"), QStringLiteral("Ожидание"), WS_CHILD | WS_VISIBLE, 0, &text, {}, 1000);
    d.AddControl(QStringLiteral("BUTTON"), QStringLiteral("Отмена"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, &button,
                 {}, 1001);
    // The size is given here because controls added by class name with a rectangle do not make the
    // template grow.
    d.SetSize(230, 75);
    d.SetModeless(true);
    d.DoModal();
    auto* label = qobject_cast<QLabel*>(GetDlgItem(&d, 1000));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Ожидание"));
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. The edges are rounded down first and the width is their difference: with a base
    // width of 7, 10 and 220 become 17 and 385, so the width is 368, where scaling 210 directly
    // would give 367.
    const int l = 10 * base.width() / 4, t = 10 * base.height() / 8;
    EXPECT_EQ(label->geometry(), QRect(l, t, 220 * base.width() / 4 - l, 40 * base.height() / 8 - t));
    EXPECT_EQ(GetDlgItem(&d, 1001)->geometry(), MapDialogRect(button, font));
    EXPECT_EQ(d.size(), QSize(230 * base.width() / 4, 75 * base.height() / 8));
    d.hide();
}

TEST(UiDynDialog, EscapeDestroysAModelessDialog)
{
    CDynDialogEx d;
    d.AddControl(QStringLiteral("EDIT"), QStringLiteral("x"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0);
    d.SetModeless(true);
    d.DoModal();
    EXPECT_TRUE(d.HasWindow());
    QTest::keyClick(&d, Qt::Key_Escape);
    // The window is gone, not just hidden, while the C++ object lives on and can still be asked.
    EXPECT_FALSE(d.HasWindow());
    EXPECT_FALSE(d.isVisible());
}

TEST(UiDynDialog, DataExchangeFillsAndReadsVariables)
{
    // The dialog is given the addresses of these variables, so they are declared before it and
    // outlive it.
    QString text = QStringLiteral("начало");
    int checked = 1;
    CDynDialogEx d;
    d.AddControl(QStringLiteral("EDIT"), QString(), WS_CHILD | WS_VISIBLE, 0, nullptr, &text, 500);
    d.AddControl(QStringLiteral("BUTTON"), QStringLiteral("флаг"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, nullptr,
                 &checked, 501);
    d.SetModeless(true);
    d.DoModal();
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(&d, 500));
    auto* check = qobject_cast<QCheckBox*>(GetDlgItem(&d, 501));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("начало"));
    EXPECT_TRUE(check->isChecked());
    edit->setText(QStringLiteral("конец"));
    check->setChecked(false);
    // Copies from the widgets to the variables; the check box comes back as an int, 0 for
    // unchecked.
    d.UpdateData(true);
    EXPECT_EQ(text, QStringLiteral("конец"));
    EXPECT_EQ(checked, 0);
    d.hide();
}

TEST(UiDynDialog, DateTimeControlsExchangeCDateTime)
{
    CDateTime when(2026, 3, 14, 9, 26, 53);
    CDynDialogEx d;
    d.AddControlByType(DYNKIND_DATETIMEPICK, QString(), WS_CHILD | WS_VISIBLE, 0, nullptr, &when, 600);
    d.SetModeless(true);
    d.DoModal();
    auto* edit = qobject_cast<QDateTimeEdit*>(GetDlgItem(&d, 600));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->date(), QDate(2026, 3, 14));
    // Differs from the first date in year, month and day, so each part is seen to come back.
    edit->setDate(QDate(2027, 1, 2));
    d.UpdateData(true);
    EXPECT_EQ(when.GetYear(), 2027);
    EXPECT_EQ(when.GetMonth(), 1);
    EXPECT_EQ(when.GetDay(), 2);
    d.hide();
}

TEST(UiDynDialog, ModalOkEndsWithIdOk)
{
    CDynDialogEx d;
    d.SetAddButtons(true);
    // Queued first because DoModal blocks until the dialog closes; the timer fires in the dialog's
    // event loop, when the button exists.
    QTimer::singleShot(0, [&d] { qobject_cast<QPushButton*>(GetDlgItem(&d, IDOK))->click(); });
    EXPECT_EQ(d.DoModal(), IDOK);
}

TEST(UiDynDialog, OtherCommandsGoToThecommandSignal)
{
    CDynDialogEx d;
    const RECT r{10, 10, 60, 24};
    // 42 is neither IDOK nor IDCANCEL, so the click goes out through the signal and leaves the
    // dialog open.
    d.AddControlByType(DYNKIND_BUTTON, QStringLiteral("Другое"), WS_CHILD | WS_VISIBLE, 0, &r, {}, 42);
    int got = 0;
    QObject::connect(&d, &CDynDialogEx::command, [&got](int id) { got = id; });
    d.SetModeless(true);
    d.DoModal();
    qobject_cast<QPushButton*>(GetDlgItem(&d, 42))->click();
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(d.HasWindow());
    d.hide();
}

TEST(UiDynDialog, ButtonStylesChooseTheWidget)
{
    QWidget parent;
    const QFont f = QApplication::font();
    struct Case {
        DWORD style;
        const char* cls;
    } cases[] = {{BS_PUSHBUTTON, "QPushButton"}, {BS_DEFPUSHBUTTON, "QPushButton"}, {BS_AUTOCHECKBOX, "QCheckBox"},
                 {BS_AUTORADIOBUTTON, "QRadioButton"}, {BS_GROUPBOX, "QGroupBox"}};
    for (const Case& c : cases) {
        DIALOG_ITEM item;
        item.kind = DYNKIND_BUTTON;
        item.style = WS_CHILD | WS_VISIBLE | c.style;
        QWidget* w = CreateDialogItemWidget(item, &parent, f);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.cls);
        // One function makes the widget and the other only names its class, and the two have to
        // agree for each style.
        EXPECT_STREQ(DialogItemWidgetClass(DYNKIND_BUTTON, c.style), c.cls);
    }
}

} // namespace
