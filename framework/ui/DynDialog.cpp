/*
 * Builds a dialog at run time from a list of item records and moves values between its widgets and
 * the caller's variables. The Add methods only append records and track the extent in dialog
 * units. DoModal then adds the standard buttons if asked to, has CreateControls turn the records
 * into widgets once, loads the bound variables and shows the dialog. Closing through OnOK writes
 * the widgets back to the variables, while OnCancel leaves them as they were. Variables are bound
 * by pointer, so they must stay alive as long as the dialog can exchange data.
 */
#include "framework/ui/DynDialog.h"

#include "framework/ui/Window.h"
#include "platform/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>

namespace {

// Ties a window class name to a control kind. Both lookups scan the rows from the top, so the
// first match wins.
struct KindName {
    WORD kind;
    const char* name;
    bool prefix;   // only that many leading characters are compared
};

// Matching is case-sensitive: "RICHEDIT50W" hits the RICHEDIT prefix row, while "ComboBoxEx32"
// does not hit COMBOBOX and needs its own row.
const KindName kKinds[] = {
    {DYNKIND_BUTTON, "BUTTON", true},
    {DYNKIND_EDIT, "EDIT", true},
    {DYNKIND_STATIC, "STATIC", true},
    {DYNKIND_LISTBOX, "LISTBOX", true},
    {DYNKIND_SCROLLBAR, "SCROLLBAR", true},
    {DYNKIND_COMBOBOX, "COMBOBOX", true},
    {DYNKIND_SPIN, "msctls_updown32", false},
    {DYNKIND_PROGRESS, "msctls_progress32", false},
    {DYNKIND_SLIDER, "msctls_trackbar32", false},
    {DYNKIND_HOTKEY, "msctls_hotkey32", false},
    {DYNKIND_LISTCTRL, "SysListView32", false},
    {DYNKIND_TREECTRL, "SysTreeView32", false},
    {DYNKIND_TABCTRL, "SysTabControl32", false},
    {DYNKIND_ANIMATE, "SysAnimate32", true},
    {DYNKIND_RICHEDIT, "RICHEDIT", true},
    {DYNKIND_DATETIMEPICK, "SysDateTimePick32", false},
    {DYNKIND_MONTHCAL, "SysMonthCal32", false},
    {DYNKIND_IPADDRESS, "SysIPAddress32", false},
    {DYNKIND_COMBOBOXEX, "ComboBoxEx32", true},
};

// Shared by all dialogs of the process, so automatic ids do not repeat from one dialog to the
// next.
std::atomic<int> g_nextId{1024};

enum class ButtonKind { Push, Check, Radio, Group };

// Several button types share one widget class; a type not listed here becomes a push button.
ButtonKind ButtonKindOf(DWORD style)
{
    switch (style & BS_TYPEMASK) {
    case 0x2: case 0x3: case 0x5: case 0x6: return ButtonKind::Check;
    case 0x4: case 0x9: return ButtonKind::Radio;
    case 0x7: return ButtonKind::Group;
    default: return ButtonKind::Push;
    }
}

} // namespace

// A name that matches no row gives DYNKIND_NONE, for which CreateDialogItemWidget makes no widget.
WORD DynKindFromClassName(const QString& className)
{
    for (const KindName& k : kKinds) {
        const QString name = QString::fromLatin1(k.name);
        if (k.prefix ? className.startsWith(name) : className == name)
            return k.kind;
    }
    return DYNKIND_NONE;
}

// For a prefix row this is the bare prefix, which DynKindFromClassName maps back to the same kind.
// An unknown kind gives an empty string.
QString DynClassNameFromKind(WORD kind)
{
    for (const KindName& k : kKinds) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return {};
}

// Returns the value before the increment: 1024 first, then 1025.
int NextAutomaticControlId()
{
    return g_nextId.fetch_add(1);
}

// Mirrors the choices in CreateDialogItemWidget without creating anything. A kind or style test
// changed in one switch has to be changed in the other too, or the reported class no longer
// matches the widget.
const char* DialogItemWidgetClass(WORD kind, DWORD style)
{
    switch (kind) {
    case DYNKIND_BUTTON:
        switch (ButtonKindOf(style)) {
        case ButtonKind::Check: return "QCheckBox";
        case ButtonKind::Radio: return "QRadioButton";
        case ButtonKind::Group: return "QGroupBox";
        default: return "QPushButton";
        }
    case DYNKIND_EDIT: return (style & ES_MULTILINE) ? "QPlainTextEdit" : "QLineEdit";
    case DYNKIND_STATIC: return "QLabel";
    case DYNKIND_LISTBOX: return "QListWidget";
    case DYNKIND_SCROLLBAR: return "QScrollBar";
    case DYNKIND_COMBOBOX: return "QComboBox";
    case DYNKIND_SPIN: return "QSpinBox";
    case DYNKIND_PROGRESS: return "QProgressBar";
    case DYNKIND_SLIDER: return "QSlider";
    case DYNKIND_HOTKEY: return "QKeySequenceEdit";
    case DYNKIND_LISTCTRL: return "QTreeWidget";
    case DYNKIND_TREECTRL: return "QTreeWidget";
    case DYNKIND_TABCTRL: return "QTabBar";
    case DYNKIND_ANIMATE: return "QLabel";
    case DYNKIND_RICHEDIT: return "QTextEdit";
    case DYNKIND_DATETIMEPICK: return (style & 0x9) == 0x9 ? "QTimeEdit" : "QDateEdit";
    case DYNKIND_MONTHCAL: return "QCalendarWidget";
    case DYNKIND_IPADDRESS: return "QLineEdit";
    case DYNKIND_COMBOBOXEX: return "QComboBox";
    default: return nullptr;
    }
}

// Picks the widget class by kind and style, then applies font, id, geometry and state in one
// common tail. The parent owns the result. An unknown kind returns null before the tail, so
// callers must expect null.
QWidget* CreateDialogItemWidget(const DIALOG_ITEM& item, QWidget* parent, const QFont& font)
{
    QWidget* w = nullptr;
    const DWORD style = item.style;
    switch (item.kind) {
    case DYNKIND_BUTTON:
        switch (ButtonKindOf(style)) {
        case ButtonKind::Check: w = new QCheckBox(item.caption, parent); break;
        case ButtonKind::Radio: w = new QRadioButton(item.caption, parent); break;
        case ButtonKind::Group: w = new QGroupBox(item.caption, parent); break;
        default: {
            auto* b = new QPushButton(item.caption, parent);
            // Qt makes push buttons in a dialog auto-default, which would let Enter press
            // whichever one has the focus. Only the button with the default style should react to
            // Enter.
            b->setAutoDefault(false);
            b->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            w = b;
            break;
        }
        }
        break;
    case DYNKIND_EDIT:
        if (style & ES_MULTILINE) {
            auto* e = new QPlainTextEdit(item.caption, parent);
            e->setReadOnly(style & ES_READONLY);
            w = e;
        } else {
            auto* e = new QLineEdit(item.caption, parent);
            e->setReadOnly(style & ES_READONLY);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            w = e;
        }
        break;
    case DYNKIND_STATIC:
    case DYNKIND_ANIMATE: {
        auto* l = NewPlainLabel(item.caption, parent);
        const DWORD align = style & 0x1F;
        // Only the plain left, centred and right types wrap; other static types stay on one line,
        // aligned left.
        l->setWordWrap(align <= SS_RIGHT);
        l->setAlignment(align == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop
                        : align == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                            : Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
    }
    case DYNKIND_LISTBOX: {
        auto* l = new QListWidget(parent);
        // Multiple selection wins when both bits are set; with neither, Qt's single selection
        // stays.
        if (style & LBS_MULTIPLESEL)
            l->setSelectionMode(QAbstractItemView::MultiSelection);
        else if (style & LBS_EXTENDEDSEL)
            l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        w = l;
        break;
    }
    case DYNKIND_SCROLLBAR: w = new QScrollBar((style & 0x1) ? Qt::Vertical : Qt::Horizontal, parent); break;
    case DYNKIND_COMBOBOX:
    case DYNKIND_COMBOBOXEX: {
        auto* c = new QComboBox(parent);
        // The two low bits hold the combo type. Value 0x1 and CBS_DROPDOWN allow typing; the
        // others only offer the list.
        c->setEditable((style & 0x3) == CBS_DROPDOWN || (style & 0x3) == 0x1);
        w = c;
        break;
    }
    case DYNKIND_SPIN: w = new QSpinBox(parent); break;
    case DYNKIND_PROGRESS: w = new QProgressBar(parent); break;
    case DYNKIND_SLIDER: w = new QSlider((style & 0x2) ? Qt::Vertical : Qt::Horizontal, parent); break;
    case DYNKIND_HOTKEY: w = new QKeySequenceEdit(parent); break;
    case DYNKIND_LISTCTRL:
    case DYNKIND_TREECTRL: w = new QTreeWidget(parent); break;
    case DYNKIND_TABCTRL: w = new QTabBar(parent); break;
    case DYNKIND_RICHEDIT: w = new QTextEdit(item.caption, parent); break;
    case DYNKIND_DATETIMEPICK:
        // Both bits of 0x9 must be set for a time field; one of them alone still gives a date
        // field.
        if ((style & 0x9) == 0x9)
            w = new QTimeEdit(parent);
        else
            w = new QDateEdit(parent);
        break;
    case DYNKIND_MONTHCAL: w = new QCalendarWidget(parent); break;
    case DYNKIND_IPADDRESS: {
        auto* e = new QLineEdit(parent);
        // Each of the four groups takes up to three optional digits, and blanks show as
        // underscores.
        e->setInputMask(QStringLiteral("000.000.000.000;_"));
        w = e;
        break;
    }
    default: return nullptr;
    }
    w->setFont(font);
    SetDlgCtrlID(w, item.id);
    // The item rectangle is in dialog units, which depend on the font, so the font passed here
    // must be the one set on the widget.
    w->setGeometry(MapDialogRect(item.rect, font));
    w->setEnabled(!(style & WS_DISABLED));
    // Without the tab stop style the widget keeps the focus policy of its class.
    w->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : w->focusPolicy());
    // An explicit hide also keeps the widget hidden when its parent is shown later.
    w->setVisible(style & WS_VISIBLE);
    return w;
}

// Copies between the widget and the bound variable: to the variable when save is true, to the
// widget otherwise. The type held in data selects the conversion. An item with no widget or a null
// pointer is skipped, and a widget that does not fit the type is left alone.
void CDynDialogItemEx::DoDataExchange(bool save)
{
    QWidget* w = widget;
    if (!w)
        return;
    if (QString* const* text = std::get_if<QString*>(&data)) {
        if (!*text)
            return;
        if (save)
            **text = GetWidgetText(w);
        else
            SetWidgetText(w, **text);
    } else if (int* const* number = std::get_if<int*>(&data)) {
        if (!*number)
            return;
        // A button stores 0 or 1, and loading checks it only for exactly 1, so a variable holding
        // 2 unchecks it.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (save)
                **number = button->isChecked() ? 1 : 0;
            else
                button->setChecked(**number == 1);
        } else if (auto* bar = qobject_cast<QAbstractSlider*>(w)) {
            if (save)
                **number = bar->value();
            else
                bar->setValue(**number);
        }
    } else if (CDateTime* const* when = std::get_if<CDateTime*>(&data)) {
        if (!*when)
            return;
        // Date and time fields both derive from QDateTimeEdit. An invalid variable is not loaded,
        // so the field keeps what it shows.
        if (auto* edit = qobject_cast<QDateTimeEdit*>(w)) {
            if (save) {
                const QDateTime v = edit->dateTime();
                (*when)->SetDateTime(v.date().year(), v.date().month(), v.date().day(), v.time().hour(),
                                     v.time().minute(), v.time().second());
            } else if ((*when)->IsValid()) {
                edit->setDateTime(QDateTime(QDate((*when)->GetYear(), (*when)->GetMonth(), (*when)->GetDay()),
                                            QTime((*when)->GetHour(), (*when)->GetMinute(), (*when)->GetSecond())));
            }
        } else if (auto* calendar = qobject_cast<QCalendarWidget*>(w)) {
            if (save) {
                // A calendar has no time of day, so saving sets it to midnight.
                const QDate d = calendar->selectedDate();
                (*when)->SetDateTime(d.year(), d.month(), d.day(), 0, 0, 0);
            } else if ((*when)->IsValid()) {
                calendar->setSelectedDate(QDate((*when)->GetYear(), (*when)->GetMonth(), (*when)->GetDay()));
            }
        }
    }
}

CDynDialogEx::CDynDialogEx(QWidget* parent)
    : QDialog(parent)
    , m_parentWnd(parent)
{
}

CDynDialogEx::~CDynDialogEx()
{
    // Frees the records, last added first. The widgets are children of the dialog, and Qt deletes
    // them with it.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        delete *it;
    m_items.clear();
}

// Has to be called before CreateControls, which reads the font once. A point size of 0 keeps the
// font's own size.
void CDynDialogEx::SetDialogFont(const QFont& font, WORD pointSize)
{
    m_font = font;
    m_hasFont = true;
    m_pointSize = pointSize;
}

// Extends the dialog's extent to contain r and never shrinks it. With m_x 0 and m_cx 100, a
// control reaching to 120 moves the right edge to 125, 5 units being the margin; one ending at 90
// leaves it at 100.
void CDynDialogEx::GrowFor(const RECT& r)
{
    const int newX = std::min(m_x, int(r.left));
    const int newY = std::min(m_y, int(r.top));
    // The far edges come from the old origin, so they must be computed before m_x and m_y change.
    // If the left moves from 0 to -10 and the right edge stays at 100, the width becomes 110.
    const int right = m_x + m_cx < r.right ? r.right + 5 : m_x + m_cx;
    const int bottom = m_y + m_cy < r.bottom ? r.bottom + 5 : m_y + m_cy;
    m_x = newX;
    m_y = newY;
    m_cx = right - newX;
    m_cy = bottom - newY;
}

// The common end of the Add methods: it stores one record owned by m_items and returns the id in
// use, which the caller needs when it passed 0. No widget is made here.
int CDynDialogEx::AddItem(const QString& className, WORD kind, const QString& caption, DWORD style, DWORD exStyle,
                          const RECT& rect, DynItemData data, int id, bool grow, bool templateItem)
{
    if (id == 0)
        id = NextAutomaticControlId();
    auto* item = new CDynDialogItemEx;
    item->className = className;
    item->item.kind = kind;
    item->item.id = id;
    item->item.caption = caption;
    item->item.style = style;
    item->item.exStyle = exStyle;
    item->item.rect = rect;
    item->data = data;
    item->templateItem = templateItem;
    m_items.append(item);
    if (grow)
        GrowFor(rect);
    return id;
}

// Without a rectangle the control gets the next 12-unit row, and only then does the dialog grow.
// With an explicit rectangle the extent stays as it is, though the row counter still advances.
int CDynDialogEx::AddControl(const QString& className, const QString& caption, DWORD style, DWORD exStyle,
                             const RECT* rect, DynItemData data, int id)
{
    const RECT r = rect ? *rect : RECT{10, m_nextRow, 270, m_nextRow + 12};
    m_nextRow += 12;
    return AddItem(className, DynKindFromClassName(className), caption, style, exStyle, r, data, id, rect == nullptr,
                   false);
}

// Differs from AddControl in a narrower default row, ending at 120 instead of 270, and in growing
// the dialog for explicit rectangles as well.
int CDynDialogEx::AddControlByType(WORD kind, const QString& caption, DWORD style, DWORD exStyle, const RECT* rect,
                                   DynItemData data, int id)
{
    const RECT r = rect ? *rect : RECT{10, m_nextRow, 120, m_nextRow + 12};
    m_nextRow += 12;
    return AddItem(DynClassNameFromKind(kind), kind, caption, style, exStyle, r, data, id, true, false);
}

// Adds a counted template item without a bound variable. The row counter moves only when the
// default position is used, and the dialog grows in both cases.
int CDynDialogEx::AddSubclassedControl(const QString& className, const QString& caption, DWORD style, DWORD exStyle,
                                       const RECT* rect, int id)
{
    const RECT r = rect ? *rect : RECT{10, m_nextRow, 270, m_nextRow + 12};
    if (!rect)
        m_nextRow += 12;
    ++m_templateItemCount;
    return AddItem(className, DynKindFromClassName(className), caption, style, exStyle, r, {}, id, true, true);
}

// The first source available wins: the font set explicitly, the parent's, the active window's,
// then the application's.
QFont CDynDialogEx::ChooseFont() const
{
    if (m_hasFont)
        return m_font;
    if (m_parentWnd)
        return m_parentWnd->font();
    if (QWidget* main = QApplication::activeWindow())
        return main->font();
    return QApplication::font();
}

// Turns the records into widgets and sizes the dialog, in the order the items were added.
void CDynDialogEx::CreateControls()
{
    // Runs once per dialog; a record added after this point gets no widget.
    if (m_created)
        return;
    m_created = true;
    m_font = ChooseFont();
    if (m_pointSize > 0)
        m_font.setPointSize(m_pointSize);
    setFont(m_font);
    setWindowTitle(m_caption);

    // CustomizeWindowHint turns off Qt's default decorations, so the title, system menu and
    // buttons appear only as the styles below ask.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (m_style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (m_style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((m_style & WS_CAPTION) && (m_style & WS_MINIMIZEBOX))
        flags |= Qt::WindowMinimizeButtonHint;
    if (m_exStyle & WS_EX_TOOLWINDOW)
        flags = (flags & ~Qt::Dialog) | Qt::Tool;
    if (m_exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);

    for (CDynDialogItemEx* item : m_items) {
        // An item of no known kind can only be shown if the caller supplied the widget itself.
        if (item->item.kind == DYNKIND_NONE && !std::holds_alternative<QWidget*>(item->data))
            continue;
        QWidget* w = nullptr;
        // A widget supplied by the caller is adopted; a null one falls back to creation by kind.
        if (QWidget* const* object = std::get_if<QWidget*>(&item->data); object && *object) {
            w = *object;
            // Reparenting makes the dialog the owner and hides the widget, so visibility has to be
            // set after it.
            w->setParent(this);
            w->setFont(m_font);
            SetDlgCtrlID(w, item->item.id);
            SetWidgetText(w, item->item.caption);
            w->setGeometry(MapDialogRect(item->item.rect, m_font));
            w->setEnabled(!(item->item.style & WS_DISABLED));
            w->setVisible(item->item.style & WS_VISIBLE);
        } else {
            w = CreateDialogItemWidget(item->item, this, m_font);
        }
        item->widget = w;
        // Only push buttons report clicks this way; check boxes and radio buttons are read through
        // UpdateData.
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int id = item->item.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (id == IDOK)
                    OnOK();
                else if (id == IDCANCEL)
                    OnCancel();
                else
                    OnCommand(id);
            });
        }
    }
    // The extent is in dialog units and is mapped with the same font as the controls, so both
    // scale together.
    const QRect client = MapDialogRect(RECT{0, 0, m_cx, m_cy}, m_font);
    resize(client.size());
}

// Returns 1 at once for a modeless dialog. A modal one blocks until it is closed and returns the
// code given to done, IDOK or IDCANCEL.
int CDynDialogEx::DoModal()
{
    // The check on m_created keeps a second call from adding another pair of buttons.
    if (m_addButtons && !m_created) {
        // With the next row at 40, the buttons start at 46 and end at 60. Adding them grows the
        // dialog, so it must happen before CreateControls sizes it.
        m_nextRow += 6;
        const int y = m_nextRow;
        const RECT ok{10, y, 60, y + 14};
        const RECT cancel{65, y, 115, y + 14};
        AddControlByType(DYNKIND_BUTTON, QStringLiteral("OK"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, &ok, {}, IDOK);
        AddControlByType(DYNKIND_BUTTON, QStringLiteral("Annuleren"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, &cancel,
                         {}, IDCANCEL);
    }
    CreateControls();
    m_destroyed = false;
    // Runs on every call, so showing the dialog again reloads the bound variables.
    OnInitDialog();
    if (m_modeless) {
        setModal(false);
        show();
        return 1;   // created
    }
    // Set before exec, because a change of modality takes effect only while the window is hidden.
    // With a parent and no DS_SYSMODAL, only the parent's window chain is blocked.
    setWindowModality((m_style & DS_SYSMODAL) || !m_parentWnd ? Qt::ApplicationModal : Qt::WindowModal);
    return exec();
}

bool CDynDialogEx::OnInitDialog()
{
    UpdateData(false);
    if (m_parentWnd) {
        // Centres on the parent's top-level window, since the parent may itself be a child. A
        // centre of (500, 400) and a dialog of 300 x 200 give (350, 300), so the size must be
        // final by now.
        const QRect p = m_parentWnd->window()->frameGeometry();
        move(p.center() - QPoint(width() / 2, height() / 2));
    }
    return true;
}

void CDynDialogEx::UpdateData(bool save)
{
    // Goes from the last item to the first. If two items are bound to the same variable, the one
    // added first writes last when saving and its value stays.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        (*it)->DoDataExchange(save);
}

// Only hides the dialog; the object and its widgets stay, and DoModal can show them again.
void CDynDialogEx::DestroyWindow()
{
    m_destroyed = true;
    hide();
}

void CDynDialogEx::OnOK()
{
    // Saving comes before closing, so the variables are up to date when DoModal returns.
    UpdateData(true);
    if (m_modeless)
        DestroyWindow();
    else
        done(IDOK);
}

// Closes without UpdateData, so edits never reach the variables. A modal caller gets IDCANCEL, not
// QDialog's own Rejected value.
void CDynDialogEx::OnCancel()
{
    if (m_modeless)
        DestroyWindow();
    else
        done(IDCANCEL);
}

// Reports a button other than OK and Cancel, first by signal and then as WM_COMMAND to the parent.
// A parent that is gone or is no MessageReceiver gets no message.
void CDynDialogEx::OnCommand(int id)
{
    emit command(id);
    if (auto* receiver = dynamic_cast<MessageReceiver*>(m_parentWnd.data()))
        SendMessage(receiver->GetSafeHwnd(), WM_COMMAND, WPARAM(id), 0);
}

// Qt calls this for Escape and the close button. Going through OnCancel gives them the same result
// as the Cancel button and lets a modeless dialog close through DestroyWindow.
void CDynDialogEx::reject()
{
    OnCancel();
}

// Routes Qt's own accept to OnOK, so the values are saved on this path too.
void CDynDialogEx::accept()
{
    OnOK();
}
