#pragma once
// The framework's message box. Every message the application shows goes through
// ShowMessageDialog, which builds the box from an item list (icon, text, buttons, check box),
// runs it modally and returns the pressed button. Beyond the platform's box it offers
// translatable captions, up to four custom buttons, Yes-to-all and No-to-all, a "do not ask
// again" check box, a countdown that presses the default button, buttons disabled for the
// first seconds, Help and Report buttons, colours, a fixed position and Ctrl+C to copy the
// box's texts.
//
// Threads: user-interface thread only. Nothing else may open a box; other threads report to
// the interface thread, which shows it.

#include "framework/ui/DynDialog.h"
#include "framework/ui/Window.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// Type bits.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_CONTINUEABORT = 0x7;
constexpr UINT MB_SKIPSKIPALLCANCEL = 0x8;
constexpr UINT MB_IGNOREIGNOREALLCANCEL = 0x9;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFBUTTON4 = 0x300;
constexpr UINT MB_DEFBUTTON5 = 0x400;
constexpr UINT MB_DEFBUTTON6 = 0x500;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_HELP = 0x4000;
constexpr UINT MB_DONOTASKAGAIN = 0x01000000;
constexpr UINT MB_DONOTTELLAGAIN = 0x02000000;
constexpr UINT MB_DONOTSHOWAGAIN = 0x04000000;
constexpr UINT MB_YESTOALL = 0x08000000;
constexpr UINT MB_NOTOALL = 0x10000000;
constexpr UINT MB_NORESOURCE = 0x20000000;
constexpr UINT MB_NOSOUND = 0x40000000;

// Button ids beyond the standard results (Window.h).
constexpr int IDSKIP = 14;
constexpr int IDSKIPALL = 15;
constexpr int IDIGNOREALL = 16;
constexpr int IDYESTOALL = 19;
constexpr int IDNOTOALL = 20;
constexpr int IDCUSTOM1 = 23;
constexpr int IDCUSTOM2 = 24;
constexpr int IDCUSTOM3 = 25;
constexpr int IDCUSTOM4 = 26;
constexpr int IDHELP = 300;
constexpr int IDREPORT = 301;
constexpr int IDC_MSGBOX_ICON = 1000;
constexpr int IDC_MSGBOX_TEXT = 1001;
constexpr int IDC_MSGBOX_CHECKBOX = 5555;

// Result bits: the check box was checked (bit 24, 25 or 26 by its kind), the countdown pressed
// the default button (bit 31; the int result is then negative).
constexpr UINT MB_RESULT_CHECKED_ASK = 0x01000000;
constexpr UINT MB_RESULT_CHECKED_TELL = 0x02000000;
constexpr UINT MB_RESULT_CHECKED_SHOW = 0x04000000;
constexpr UINT MB_RESULT_TIMEOUT = 0x80000000;

// Options.
constexpr UINT MBO_RIGHTALIGN = 0x1;
constexpr UINT MBO_NEWLOOK = 0x2;
constexpr UINT MBO_NARROW = 0x4;

// The 19 caption slots, in the order of the caption buffers.
enum MsgBoxCaption : int {
    MBC_ABORT = 0,
    MBC_CANCEL,
    MBC_CONTINUE,
    MBC_DONOTASKAGAIN,
    MBC_DONOTTELLAGAIN,
    MBC_DONOTSHOWAGAIN,
    MBC_HELP,
    MBC_IGNORE,
    MBC_IGNOREALL,
    MBC_NO,
    MBC_NOTOALL,
    MBC_OK,
    MBC_REPORT,
    MBC_RETRY,
    MBC_SKIP,
    MBC_SKIPALL,
    MBC_TRYAGAIN,
    MBC_YES,
    MBC_YESTOALL,
    MBC_COUNT
};

// Built-in caption, string resource id and button id of a caption slot (button id 0 for the
// three check-box captions).
QString MessageBoxBuiltInCaption(int slot);
UINT MessageBoxCaptionStringId(int slot);
int MessageBoxCaptionButtonId(int slot);

// Loads a string resource; an empty result means "not there". Stands for a strings module.
using MsgBoxStringLoader = QString (*)(UINT id);
// Called with the message text and the report user data when Report is pressed.
using MsgBoxReportCallback = void (*)(const QString& text, DWORD userData);

// The caller's parameter block. A new block holds the defaults that ShowMessageDialog also
// takes when it is given none.
struct MSGBOX_PARAMS {
    DWORD dwHelpId = 0;                 // help context id for Help (0: by partial key)
    int nTimeoutSeconds = 0;            // countdown (0 none); 1000 or more become 10
    int nDisabledSeconds = 0;           // buttons disabled at first (0 none); 1000 or more become 10
    int x = 0;                          // position on the screen; x and y both 0 centre on the owner
    int y = 0;
    DWORD dwOptions = 0;                // MBO_* bits
    MsgBoxStringLoader stringLoader = nullptr;   // strings source; null: the program's table
    QIcon icon;                         // the caller's icon (null: the icon of the type bits)
    UINT nIconId = 0;                   // or an icon by id: one of the MB_ICON* values
    UINT nCustomButtonsId = 0;          // custom buttons text by string id
    QString strCustomButtons;           // up to four captions separated by "\n"
    UINT nReportButtonCaptionId = 0;    // Report caption by string id
    QString strReportButtonCaption;     // Report caption
    QString strCarriedText;             // carried into the box, not shown
    DWORD dwCarried[2] = {0, 0};        // carried, not used
    DWORD dwReportUserData = 0;
    MsgBoxReportCallback lpReportFunc = nullptr;   // set: the Report button is shown
    COLORREF crText = COLORREF(-1);     // message text colour (-1: the system's)
    COLORREF crBackground = COLORREF(-1);   // message area colour (-1: none)
    int bUseUserDefinedButtonCaptions = 0;
    std::array<QString, MBC_COUNT> szUserDefinedButtonCaptions;   // empty keeps the built-in one
};

// The program's string source for captions and resource-id texts: LoadStr (the string table
// through the active language) unless another loader is set here.
void SetMessageDialogStringLoader(MsgBoxStringLoader loader);
MsgBoxStringLoader GetMessageDialogStringLoader();

// Connects the application's message hook (ShowAppMessage) to this box: an OK box with the
// kind's icon, titled with the application name. Messages from other threads are shown on the
// user-interface thread.
void InstallMessageDialogAsAppHandler();

// Shows the box. owner null: the active window. Returns the id of the pressed button with the
// result bits above; Esc and the close box give IDCANCEL when a Cancel button exists, IDOK
// when OK is the only button, and are ignored otherwise. MB_SYSTEMMODAL together with
// MB_ICONERROR shows the platform's own box instead.
int ShowMessageDialog(QWidget* owner, const QString& text, const QString& caption, UINT type,
                      const MSGBOX_PARAMS* params = nullptr);
// Text and caption given as string resource ids (loaded from the strings source).
int ShowMessageDialog(QWidget* owner, UINT textId, UINT captionId, UINT type,
                      const MSGBOX_PARAMS* params = nullptr);

// The Ctrl+C text: hyphen lines, title, text and the button captions without "&", each followed
// by three blanks; CRLF line ends; title up to 1000, text up to 4000 and each caption up to 199
// characters, the whole at most 8191.
QString BuildMessageDialogClipboardText(const QString& title, const QString& text, const QStringList& captions);

// One control of the box: an item-table entry (kind DYNKIND_BUTTON or DYNKIND_STATIC, style,
// rectangle in dialog units of the message font, id, caption).
struct CXDialogItem : DIALOG_ITEM {
    virtual ~CXDialogItem() = default;
};

// One shown box: builds its controls from the type bits and parameters, runs modally.
class CXDialogTemplate : public QDialog {
    Q_OBJECT
public:
    CXDialogTemplate(QWidget* owner, const QString& text, const QString& caption, UINT type,
                     const MSGBOX_PARAMS& params);
    ~CXDialogTemplate() override;

    // Runs the box modally and returns the result described at ShowMessageDialog.
    int Display();

    // What the box holds (for the application and the tests).
    QList<int> ButtonIds() const;
    QString ButtonText(int id) const;       // the caption as shown now
    QString Caption(int slot) const;        // the caption of a slot after loading
    int DefaultButtonId() const { return m_defaultId; }
    bool HasCancel() const { return (m_flags & kFlagCancel) != 0; }
    int CheckBoxKind() const { return m_flags & 7; }
    const QList<CXDialogItem>& Items() const { return m_items; }
    QString MessageText() const { return m_text; }
    QString ClipboardText() const;

    // The two one-second ticks: the countdown and the disabled seconds.
    void OnCountdownTick();
    void OnDisabledTick();
    // Ends the box as the button with that id does (Help and Report keep it open).
    void PressButton(int id);

signals:
    void helpRequested(DWORD helpId);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kFlagCancel = 8;
    static constexpr int kFlagOkOnly = 16;

    void LoadCaptions(UINT type, const MSGBOX_PARAMS& params);
    void AddItem(const CXDialogItem& item);
    void AddButton(int id, const QString& caption, const RECT& rect, bool isDefault);
    void AddCheckBox(const QString& caption, const RECT& rect);
    void BuildWidgets();
    void StopCountdown();
    void SetButtonsEnabled(bool enabled);
    bool CopyMessageDialogToClipboard(QKeyEvent* event);

    QPointer<QWidget> m_owner;
    QString m_text;
    QString m_caption;
    UINT m_type = 0;
    MSGBOX_PARAMS m_params;
    std::array<QString, MBC_COUNT> m_captions;
    QStringList m_customButtons;
    QIcon m_icon;
    QFont m_font;
    QList<CXDialogItem> m_items;
    QList<QPushButton*> m_buttons;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QTimer* m_countdownTimer = nullptr;
    QTimer* m_disabledTimer = nullptr;
    int m_defaultId = IDOK;
    QString m_defaultCaption;
    int m_flags = 0;
    int m_countdown = 0;
    bool m_countingDown = false;
    int m_disabled = 0;
    bool m_ended = false;
    int m_result = IDCANCEL;
    QRect m_messageArea;
};
