#pragma once
// Dialogs built from item tables at run time. A CDynDialogEx collects controls (kind, id,
// caption, style, rectangle in dialog units) and, when run, creates one widget per item at
// its rectangle converted with the dialog font's base units. The same item record
// (DIALOG_ITEM) describes the resource dialogs of the application, so that a table in
// resources/ and a table built in code produce the same widgets.
//
// Threads: user-interface thread only. The automatic control id counter is process-wide and
// safe to use from any thread.

#include "framework/core/DateTime.h"
#include "framework/ui/Window.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <variant>

// Control kinds of item tables.
enum DynItemKind : WORD {
    DYNKIND_NONE = 0,
    DYNKIND_BUTTON = 128,
    DYNKIND_EDIT = 129,
    DYNKIND_STATIC = 130,
    DYNKIND_LISTBOX = 131,
    DYNKIND_SCROLLBAR = 132,
    DYNKIND_COMBOBOX = 133,
    DYNKIND_SPIN = 134,
    DYNKIND_PROGRESS = 135,
    DYNKIND_SLIDER = 136,
    DYNKIND_HOTKEY = 137,
    DYNKIND_LISTCTRL = 138,
    DYNKIND_TREECTRL = 139,
    DYNKIND_TABCTRL = 140,
    DYNKIND_ANIMATE = 141,
    DYNKIND_RICHEDIT = 142,
    DYNKIND_DATETIMEPICK = 143,
    DYNKIND_MONTHCAL = 144,
    DYNKIND_IPADDRESS = 145,
    DYNKIND_COMBOBOXEX = 146,
};

// The kind of a window class name ("BUTTON", "EDIT", ...): case-sensitive; for BUTTON, EDIT,
// STATIC, LISTBOX, SCROLLBAR, COMBOBOX, RICHEDIT, SysAnimate32 and ComboBoxEx32 only that many
// leading characters are compared. DYNKIND_NONE for an unknown name.
WORD DynKindFromClassName(const QString& className);
QString DynClassNameFromKind(WORD kind);

// The next automatic control id: one process-wide counter starting at 1024.
int NextAutomaticControlId();

// One control of an item table.
struct DIALOG_ITEM {
    WORD kind = DYNKIND_NONE;
    int id = 0;
    QString caption;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    RECT rect;   // dialog units
};

// Creates the widget of an item as a child of parent, with its id, caption, style bits
// (visible, disabled) and its rectangle converted with the font. nullptr for DYNKIND_NONE.
QWidget* CreateDialogItemWidget(const DIALOG_ITEM& item, QWidget* parent, const QFont& font);
// The widget class a kind and style produce (a push button, check box or radio button for
// BUTTON by the style bits), for callers that create their own control object.
const char* DialogItemWidgetClass(WORD kind, DWORD style);

// The variable or control object an item exchanges data with.
// - a text (EDIT, STATIC): the widget's text;
// - an int (BUTTON check box or radio: checked state; SCROLLBAR, SLIDER: position);
// - a date-time (DATETIMEPICK, MONTHCAL): the control's date and time;
// - a control object: a widget the caller made (a subclass, say), which becomes the control.
using DynItemData = std::variant<std::monostate, QString*, int*, CDateTime*, QWidget*>;

class CDynDialogItemEx {
public:
    CDynDialogItemEx() = default;
    virtual ~CDynDialogItemEx() = default;

    DIALOG_ITEM item;
    QString className;
    DynItemData data;
    bool templateItem = false;   // added as subclassed: the caller takes the control over by id
    QPointer<QWidget> widget;    // the control once the dialog has created it

    // Exchanges the item's data: save = true reads the control into the variable.
    void DoDataExchange(bool save);
};

class CDynDialogEx : public QDialog {
    Q_OBJECT
public:
    explicit CDynDialogEx(QWidget* parent = nullptr);
    ~CDynDialogEx() override;

    virtual QWidget* GetParentWnd() const { return m_parentWnd; }
    // Adds a control by class name. Without a rectangle it goes to (10, next row, 270,
    // next row + 12) and grows the dialog; an explicit rectangle leaves the dialog's size as it
    // is. The next row advances by 12 either way. Id 0 takes an automatic id. Returns the id.
    virtual int AddControl(const QString& className, const QString& caption, DWORD style, DWORD exStyle,
                           const RECT* rect = nullptr, DynItemData data = {}, int id = 0);
    // Adds a control by kind: default rectangle (10, next row, 120, next row + 12); the dialog
    // always grows to hold the rectangle used.
    virtual int AddControlByType(WORD kind, const QString& caption, DWORD style, DWORD exStyle,
                                 const RECT* rect = nullptr, DynItemData data = {}, int id = 0);
    // Adds a template item without data that the caller takes over by id after creation.
    virtual int AddSubclassedControl(const QString& className, const QString& caption, DWORD style, DWORD exStyle,
                                     const RECT* rect = nullptr, int id = 0);
    virtual void ShowHelp() {}

    // Modal: runs the dialog and returns IDOK, IDCANCEL or the code given to done(). Modeless:
    // creates and shows it and returns TRUE.
    virtual int DoModal();

    void AddStyle(DWORD bits) { m_style |= bits; }
    void AddStyleEx(DWORD bits) { m_exStyle |= bits; }
    void SetModeless(bool modeless) { m_modeless = modeless; }
    void SetAddButtons(bool add) { m_addButtons = add; }
    void SetWindowTitle(const QString& caption) { m_caption = caption; }
    void SetDialogFont(const QFont& font, WORD pointSize = 0);
    void SetPosition(int x, int y) { m_x = x; m_y = y; }
    void SetSize(int cx, int cy) { m_cx = cx; m_cy = cy; }

    // The template header in dialog units.
    DWORD Style() const { return m_style; }
    DWORD ExStyle() const { return m_exStyle; }
    RECT TemplateRect() const { return RECT{m_x, m_y, m_x + m_cx, m_y + m_cy}; }
    int TemplateItemCount() const { return m_templateItemCount; }
    int NextRow() const { return m_nextRow; }
    const QList<CDynDialogItemEx*>& Items() const { return m_items; }
    QFont DialogFont() const { return m_font; }
    bool IsModeless() const { return m_modeless; }
    // True while a modeless dialog's window stands (created and not yet destroyed).
    bool HasWindow() const { return m_created && !m_destroyed; }

    // Exchanges every item's data, from the last item to the first.
    void UpdateData(bool save);
    // A modeless dialog's end: hides it and lets its controls go; the object stays.
    virtual void DestroyWindow();

signals:
    // A command of a control other than OK and Cancel, sent on to the parent.
    void command(int id);

protected:
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnCommand(int id);
    // The dialog's initialisation after its controls exist (data exchange in). TRUE: focus
    // left to the first control.
    virtual bool OnInitDialog();

    void reject() override;
    void accept() override;

private:
    int AddItem(const QString& className, WORD kind, const QString& caption, DWORD style, DWORD exStyle,
                const RECT& rect, DynItemData data, int id, bool grow, bool templateItem);
    void GrowFor(const RECT& rect);
    void CreateControls();
    QFont ChooseFont() const;

    QPointer<QWidget> m_parentWnd;
    QString m_caption;
    QFont m_font;
    bool m_hasFont = false;
    WORD m_pointSize = 0;
    int m_nextRow = 10;
    bool m_addButtons = false;
    bool m_modeless = false;
    DWORD m_style = 0x10C80040;   // WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT
    DWORD m_exStyle = WS_EX_DLGMODALFRAME;
    int m_templateItemCount = 0;
    int m_x = 0;
    int m_y = 0;
    int m_cx = 0;
    int m_cy = 0;
    QList<CDynDialogItemEx*> m_items;
    bool m_created = false;
    bool m_destroyed = false;
};
