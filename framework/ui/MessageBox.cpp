/*
 * Builds, shows and answers message boxes. ShowMessageDialog resolves the owner and title, copies
 * and adjusts the parameter block, then runs a stack-allocated CXDialogTemplate; one branch for
 * system-modal errors uses QMessageBox instead. The dialog's constructor loads captions and lays
 * out an item table, from which the widgets are made, and the timers start only when the box is
 * shown. Clicks, Esc, the close box and the countdown each lead to a stored result and done(),
 * with m_ended blocking a second answer. Caption texts come from a per-call loader, a program-wide
 * one or LoadStr.
 */
#include "framework/ui/MessageBox.h"

#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "platform/QtConvert.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

// One row per MsgBoxCaption value, found by using that value as the index. A new caption therefore
// needs the same position in the enum and in the table; otherwise texts, string ids and button ids
// shift against each other.
struct CaptionSlot {
    UINT stringId;
    const char* builtIn;   // UTF-8
    int buttonId;
};

// In the order of the caption buffers.
const CaptionSlot kCaptionSlots[MBC_COUNT] = {
    {9005, "&Прервать", IDABORT},
    {9002, "Отмена", IDCANCEL},
    {9009, "&Продолжить", IDCONTINUE},
    {9010, "Больше не спрашивать", 0},
    {9011, "Больше не напоминать", 0},
    {9012, "Не показывать больше это сообщение", 0},
    {9006, "&Help", IDHELP},
    {9003, "&Пропустить", IDIGNORE},
    {9017, "Пропустить все", IDIGNOREALL},
    {9008, "&Нет", IDNO},
    {9014, "Нет все", IDNOTOALL},
    {9001, "OK", IDOK},
    {9016, "Re&port", IDREPORT},
    {9004, "&Повтор", IDRETRY},
    {9018, "&Пропустить", IDSKIP},
    {9019, "Пропустить все", IDSKIPALL},
    {9015, "Повтор", IDTRYAGAIN},
    {9007, "&Да", IDYES},
    {9013, "Да все", IDYESTOALL},
};

// Longest caption kept, in characters; LoadCaptions cuts slot and custom captions to it.
constexpr int kMaxCaption = 99;
// This and the next two sizes are pixels; BuildWidgets converts them to dialog units before using
// them in the item table.
constexpr int kMargin = 10;
constexpr int kButtonGap = 6;
constexpr int kIconSize = 32;

// Program-wide loader, used when a call brings none of its own; null leaves the lookup to LoadStr.
std::atomic<MsgBoxStringLoader> g_stringLoader{nullptr};

// Picks the string source in a fixed order: the loader passed in, then the program-wide one, then
// LoadStr.
QString LoadFrom(MsgBoxStringLoader loader, UINT id)
{
    if (!loader)
        loader = g_stringLoader.load();
    return loader ? loader(id) : LoadStr(id);
}

// Gives the style's icon for the icon bits, ignoring the other type bits. No icon bits, or an
// unknown combination, gives a null icon, which BuildWidgets takes as "no icon" and then reserves
// no room for one.
QIcon IconForType(UINT iconBits)
{
    QStyle* style = QApplication::style();
    switch (iconBits & MB_ICONMASK) {
    case MB_ICONHAND: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case MB_ICONQUESTION: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case MB_ICONEXCLAMATION: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case MB_ICONINFORMATION: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return QIcon();
    }
}

// Removes mnemonic marks so that captions can be measured and copied as they appear. "&Help"
// becomes "Help", "A && B" becomes "A & B", and a single "&" at the end is dropped.
QString WithoutAmpersands(QString s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&')) {
                // A doubled mark stands for one visible "&"; the extra step keeps its second half
                // from being read as a new mark.
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

// The platform's own box for system-modal errors.
int ShowSystemMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::NoButton, owner);
    // Without this, QMessageBox guesses the format and could render a message that contains tags
    // as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    struct Pair {
        QMessageBox::StandardButton button;
        int id;
    };
    // Maps Qt's buttons to the framework's ids. The same list sets the buttons and translates the
    // answer, so the two cannot drift apart. Type sets without a case here, such as
    // MB_CONTINUEABORT, get a single OK.
    QList<Pair> pairs;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: pairs = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        pairs = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        pairs = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: pairs = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: pairs = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: pairs = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Pair& p : pairs)
        buttons |= p.button;
    box.setStandardButtons(buttons);
    const int pressed = box.exec();
    for (const Pair& p : pairs) {
        if (p.button == pressed)
            return p.id;
    }
    // Reached when the value from exec() matches no listed button. Cancel is preferred, then the
    // id of a lone button; a Yes/No box gives IDCANCEL although it has no such button.
    for (const Pair& p : pairs) {
        if (p.id == IDCANCEL)
            return IDCANCEL;
    }
    return pairs.size() == 1 ? pairs.front().id : IDCANCEL;
}

} // namespace

QString MessageBoxBuiltInCaption(int slot)
{
    // An index outside the table gives a null string instead of reading past the array.
    if (slot < 0 || slot >= MBC_COUNT)
        return {};
    return QString::fromUtf8(kCaptionSlots[slot].builtIn);
}

UINT MessageBoxCaptionStringId(int slot)
{
    return slot >= 0 && slot < MBC_COUNT ? kCaptionSlots[slot].stringId : 0;
}

int MessageBoxCaptionButtonId(int slot)
{
    return slot >= 0 && slot < MBC_COUNT ? kCaptionSlots[slot].buttonId : 0;
}

void SetMessageDialogStringLoader(MsgBoxStringLoader loader)
{
    g_stringLoader.store(loader);
}

MsgBoxStringLoader GetMessageDialogStringLoader()
{
    return g_stringLoader.load();
}

// Works on pieces cut to their limits and then cuts the whole. With the longest title and text,
// the fixed part takes 4 * 29 + 1002 + 4002 + 2 = 5122 characters, which leaves 3069, or fifteen
// captions of 199 characters plus three blanks.
QString BuildMessageDialogClipboardText(const QString& title, const QString& text, const QStringList& captions)
{
    const QString hyphens(27, QLatin1Char('-'));
    const QString eol = QStringLiteral("\r\n");
    QString out;
    out += hyphens + eol;
    out += title.left(1000) + eol;
    out += hyphens + eol;
    out += text.left(4000) + eol;
    out += hyphens + eol;
    for (const QString& c : captions)
        out += WithoutAmpersands(c).left(199) + QStringLiteral("   ");
    out += eol;
    out += hyphens + eol;
    return out.left(8191);
}

// The order in the body matters. BuildWidgets measures with m_font, places the loaded captions,
// and reads m_countdown for button widths and m_disabled for the close box, so all of them must be
// set before it runs. The seconds are taken as given; ShowMessageDialog limits them beforehand.
CXDialogTemplate::CXDialogTemplate(QWidget* owner, const QString& text, const QString& caption, UINT type,
                                   const MSGBOX_PARAMS& params)
    : QDialog(owner)
    , m_owner(owner)
    , m_text(text.left(65535))
    , m_caption(caption.left(65535))
    , m_type(type)
    , m_params(params)
{
    m_font = QApplication::font();
    setFont(m_font);
    m_countdown = m_params.nTimeoutSeconds;
    m_countingDown = m_countdown > 0;
    m_disabled = m_params.nDisabledSeconds;
    LoadCaptions(type, m_params);
    BuildWidgets();
}

CXDialogTemplate::~CXDialogTemplate() = default;

// Fills the caption slots in layers: the built-in texts first, then either the caller's captions
// or the string resources, never both. Empty entries leave the layer below in place, so each slot
// keeps a usable text.
void CXDialogTemplate::LoadCaptions(UINT type, const MSGBOX_PARAMS& params)
{
    for (int i = 0; i < MBC_COUNT; ++i)
        m_captions[i] = MessageBoxBuiltInCaption(i);
    // Choosing user-defined captions switches off the resource lookup for the slots, even for
    // entries the caller left empty; those stay built-in.
    if (params.bUseUserDefinedButtonCaptions) {
        for (int i = 0; i < MBC_COUNT; ++i) {
            if (!params.szUserDefinedButtonCaptions[i].isEmpty())
                m_captions[i] = params.szUserDefinedButtonCaptions[i];
        }
    } else if (!(type & MB_NORESOURCE)) {
        for (int i = 0; i < MBC_COUNT; ++i) {
            const QString loaded = LoadFrom(params.stringLoader, kCaptionSlots[i].stringId);
            if (!loaded.isEmpty())
                m_captions[i] = loaded;
        }
    }
    // The Report caption is applied last and so wins over the slot layers. A direct text goes
    // before a string id, and the id is looked up even with MB_NORESOURCE, which only governs the
    // slot table.
    QString report = params.strReportButtonCaption;
    if (report.isEmpty() && params.nReportButtonCaptionId)
        report = LoadFrom(params.stringLoader, params.nReportButtonCaptionId);
    if (!report.isEmpty())
        m_captions[MBC_REPORT] = report;
    for (QString& c : m_captions)
        c.truncate(kMaxCaption);

    QString custom = params.strCustomButtons;
    if (custom.isEmpty() && params.nCustomButtonsId)
        custom = LoadFrom(params.stringLoader, params.nCustomButtonsId);
    if (!custom.isEmpty()) {
        // Empty lines are skipped, so "A\n\nB" gives two buttons. A text of line breaks alone
        // gives none, and BuildWidgets then falls back to the buttons of the type bits.
        m_customButtons = custom.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Only four ids, IDCUSTOM1 to IDCUSTOM4, exist for custom buttons; further captions are
        // dropped from the end.
        while (m_customButtons.size() > 4)
            m_customButtons.removeLast();
        for (QString& c : m_customButtons)
            c.truncate(kMaxCaption);
    }
}

// Entries past twenty are dropped silently. The fullest box BuildWidgets makes stays below that:
// icon, text, five Yes/No/Cancel buttons, Help, Report and a check box are ten. Anything that adds
// controls has to keep this limit in mind.
void CXDialogTemplate::AddItem(const CXDialogItem& item)
{
    if (m_items.size() < 20)
        m_items.append(item);
}

void CXDialogTemplate::AddButton(int id, const QString& caption, const RECT& rect, bool isDefault)
{
    CXDialogItem item;
    item.kind = DYNKIND_BUTTON;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    item.id = id;
    item.caption = caption;
    item.rect = rect;
    AddItem(item);
}

void CXDialogTemplate::AddCheckBox(const QString& caption, const RECT& rect)
{
    CXDialogItem item;
    item.kind = DYNKIND_BUTTON;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    item.id = IDC_MSGBOX_CHECKBOX;
    item.caption = caption;
    item.rect = rect;
    AddItem(item);
}

// Runs once, from the constructor. It chooses the buttons, measures text and captions, writes the
// item table in dialog units, turns the table into widgets, and finally sets window flags,
// colours, timers and event filters. Later steps rely on earlier ones, above all on m_flags and
// m_defaultId.
void CXDialogTemplate::BuildWidgets()
{
    const UINT options = m_params.dwOptions;
    const bool newLook = (options & MBO_NEWLOOK) != 0;
    const bool rightAligned = newLook || (options & MBO_RIGHTALIGN);
    const QFontMetrics fm(m_font);

    // The box is laid out as an item table in dialog units of the message font; pixel
    // measurements (texts, the icon) are rounded up to whole units.
    const QSize base = DialogBaseUnits(m_font);
    // Four horizontal units make one base width and eight vertical units one base height. Rounding
    // up keeps a control from being smaller than its content: with a base width of 8, 9 pixels are
    // 4.5 units and become (36 + 7) / 8 = 5.
    auto duX = [&base](int px) { return (px * 4 + base.width() - 1) / base.width(); };
    auto duY = [&base](int px) { return (px * 8 + base.height() - 1) / base.height(); };
    const int marginX = duX(kMargin);
    const int marginY = duY(kMargin);
    const int gapX = duX(kButtonGap);
    const int minWidth = 38 + (newLook ? 6 : 0);
    const int buttonHeight = 12 + (newLook ? 1 : 0);
    const int checkHeight = std::max(10, duY(fm.height() + 4));
    // The countdown appends " = n" to the default caption after the layout is fixed, so the room
    // is reserved now. Every button gets it, not just the default one.
    const int countdownAllowance = m_countdown > 0 ? 13 : 0;
    // Measures the caption without its mnemonic marks, which take no width on screen, and adds 20
    // pixels of padding before applying the minimum width.
    auto widthOf = [&](const QString& caption) {
        return std::max(minWidth, duX(fm.horizontalAdvance(WithoutAmpersands(caption)) + 20)) + countdownAllowance;
    };

    // The buttons in their row order.
    struct Btn {
        int id;
        QString caption;
    };
    QList<Btn> row;
    auto slotBtn = [&](int slot) { row.append({kCaptionSlots[slot].buttonId, m_captions[slot]}); };
    // Custom captions replace the whole button set of the type bits. Their ids follow the caption
    // order, so the third one returns IDCUSTOM1 + 2 = 25.
    if (!m_customButtons.isEmpty()) {
        for (int i = 0; i < m_customButtons.size(); ++i)
            row.append({IDCUSTOM1 + i, m_customButtons[i]});
    } else {
        const UINT set = m_type & MB_TYPEMASK;
        switch (set) {
        case MB_OKCANCEL: slotBtn(MBC_OK); slotBtn(MBC_CANCEL); break;
        case MB_ABORTRETRYIGNORE: slotBtn(MBC_ABORT); slotBtn(MBC_RETRY); slotBtn(MBC_IGNORE); break;
        case MB_YESNOCANCEL:
        case MB_YESNO:
            slotBtn(MBC_YES);
            if (m_type & MB_YESTOALL)
                slotBtn(MBC_YESTOALL);
            slotBtn(MBC_NO);
            if (m_type & MB_NOTOALL)
                slotBtn(MBC_NOTOALL);
            if (set == MB_YESNOCANCEL)
                slotBtn(MBC_CANCEL);
            break;
        case MB_RETRYCANCEL: slotBtn(MBC_RETRY); slotBtn(MBC_CANCEL); break;
        case MB_CANCELTRYCONTINUE: slotBtn(MBC_CANCEL); slotBtn(MBC_TRYAGAIN); slotBtn(MBC_CONTINUE); break;
        case MB_CONTINUEABORT: slotBtn(MBC_CONTINUE); slotBtn(MBC_ABORT); break;
        case MB_SKIPSKIPALLCANCEL: slotBtn(MBC_SKIP); slotBtn(MBC_SKIPALL); slotBtn(MBC_CANCEL); break;
        case MB_IGNOREIGNOREALLCANCEL: slotBtn(MBC_IGNORE); slotBtn(MBC_IGNOREALL); slotBtn(MBC_CANCEL); break;
        default: slotBtn(MBC_OK); break;
        }
    }
    // Decides how Esc and the close box answer. This must come before Help and Report are added:
    // an OK box with a Help button still has OK as its only answer, but its row would no longer
    // have size 1.
    for (const Btn& b : row) {
        if (b.id == IDCANCEL)
            m_flags |= kFlagCancel;
    }
    if (row.size() == 1 && row.front().id == IDOK)
        m_flags |= kFlagOkOnly;
    if (m_type & MB_HELP)
        slotBtn(MBC_HELP);
    if (m_params.lpReportFunc)
        slotBtn(MBC_REPORT);

    // The default button is a zero-based position in the finished row, Help and Report included.
    // MB_DEFBUTTON3 is 0x200, so the shift gives 2, the third button. A position beyond the row
    // falls back to the first button; the row is never empty here.
    int defIndex = int((m_type & MB_DEFMASK) >> 8);
    if (defIndex > 5 || defIndex >= row.size())
        defIndex = 0;
    m_defaultId = row[defIndex].id;
    m_defaultCaption = row[defIndex].caption;

    // Only one check box is shown; if several bits are set, the first test wins. Its kind goes
    // into the low three bits of m_flags as 1, 2 or 4, which shifted left by 24 become the
    // MB_RESULT_CHECKED_* bits.
    int checkSlot = -1;
    if (m_type & MB_DONOTASKAGAIN) {
        checkSlot = MBC_DONOTASKAGAIN;
        m_flags |= 1;
    } else if (m_type & MB_DONOTTELLAGAIN) {
        checkSlot = MBC_DONOTTELLAGAIN;
        m_flags |= 2;
    } else if (m_type & MB_DONOTSHOWAGAIN) {
        checkSlot = MBC_DONOTSHOWAGAIN;
        m_flags |= 4;
    }

    // Icon and text.
    if (!m_params.icon.isNull())
        m_icon = m_params.icon;
    else if (m_params.nIconId)
        m_icon = IconForType(m_params.nIconId);
    else
        m_icon = IconForType(m_type);
    const bool hasIcon = !m_icon.isNull();

    // Fallback width for when there is no primary screen to ask.
    int screenWidth = 1024;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screenWidth = screen->availableGeometry().width();
    // The later rules override the earlier ones. On a screen 1920 pixels wide the limit is 1040,
    // 950 with the new look, or 640 with MBO_NARROW, which wins over both; an icon then takes 48
    // off.
    int maxTextWidth = screenWidth / 2 + 80;
    if (newLook)
        maxTextWidth = screenWidth / 2 - 10;
    if (options & MBO_NARROW)
        maxTextWidth = screenWidth / 3;
    if (hasIcon)
        maxTextWidth -= kIconSize + 16;
    maxTextWidth = std::max(maxTextWidth, 50);
    // The very tall rectangle leaves only the width as a limit, so the result holds the full
    // height of the wrapped text.
    const QRect textBounds = fm.boundingRect(QRect(0, 0, maxTextWidth, 100000),
                                             Qt::TextWordWrap | Qt::TextExpandTabs, m_text);

    const int iconW = duX(kIconSize);
    const int iconH = duY(kIconSize);
    const int textLeft = marginX + (hasIcon ? iconW + duX(16) : 0);
    const int textW = duX(textBounds.width() + 2);
    const int textH = duY(textBounds.height());
    int contentBottom = marginY + textH;
    if (hasIcon) {
        CXDialogItem item;
        item.kind = DYNKIND_STATIC;
        item.style = WS_CHILD | WS_VISIBLE;
        item.id = IDC_MSGBOX_ICON;
        item.rect = RECT{marginX, marginY, marginX + iconW, marginY + iconH};
        AddItem(item);
        contentBottom = std::max(contentBottom, marginY + iconH);
    }
    {
        CXDialogItem item;
        item.kind = DYNKIND_STATIC;
        // SS_NOPREFIX marks the message as literal text, in which "&" is an ordinary character and
        // not a mnemonic mark.
        item.style = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
        item.id = IDC_MSGBOX_TEXT;
        item.caption = m_text;
        item.rect = RECT{textLeft, marginY, textLeft + textW, marginY + textH};
        AddItem(item);
    }

    // Button row, then the check box.
    int rowWidth = 0;
    QList<int> widths;
    for (const Btn& b : row) {
        widths.append(widthOf(b.caption));
        rowWidth += widths.back();
    }
    rowWidth += gapX * (int(row.size()) - 1);
    QString checkCaption;
    int checkWidth = 0;
    if (checkSlot >= 0) {
        checkCaption = m_captions[checkSlot];
        checkWidth = duX(fm.horizontalAdvance(WithoutAmpersands(checkCaption)) + 30);
    }
    // The widest of text, button row and check box sets the width, with 160 pixels as the minimum.
    // The check box counts here although it is placed after the row.
    const int clientWidth = std::max({textLeft + textW + marginX, rowWidth + 2 * marginX, checkWidth + 2 * marginX,
                                      duX(160)});
    const int rowTop = contentBottom + marginY + (newLook ? marginY / 2 : 0);
    // With a client width of 200, a margin of 5 and a row of 80 units, the row starts at 115 when
    // right-aligned and at 60 when centred.
    int x = rightAligned ? clientWidth - marginX - rowWidth : (clientWidth - rowWidth) / 2;
    for (int i = 0; i < row.size(); ++i) {
        AddButton(row[i].id, row[i].caption, RECT{x, rowTop, x + widths[i], rowTop + buttonHeight},
                  row[i].id == m_defaultId);
        x += widths[i] + gapX;
    }
    int bottom = rowTop + buttonHeight + marginY;
    if (checkSlot >= 0) {
        const int top = rowTop + buttonHeight + marginY / 2;
        AddCheckBox(checkCaption, RECT{marginX, top, clientWidth - marginX, top + checkHeight});
        bottom = top + checkHeight + marginY;
    }
    // Kept in pixels for paintEvent, which colours this part apart from the button strip. It ends
    // half a margin above the buttons.
    m_messageArea = MapDialogRect(RECT{0, 0, clientWidth, rowTop - marginY / 2}, m_font);

    // The widgets of the table.
    for (const CXDialogItem& item : m_items) {
        QWidget* w = CreateDialogItemWidget(item, this, m_font);
        if (!w)
            continue;
        switch (item.id) {
        case IDC_MSGBOX_ICON:
            m_iconLabel = qobject_cast<QLabel*>(w);
            m_iconLabel->setPixmap(m_icon.pixmap(kIconSize, kIconSize));
            m_iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
        case IDC_MSGBOX_TEXT: m_textLabel = qobject_cast<QLabel*>(w); break;
        case IDC_MSGBOX_CHECKBOX:
            m_checkBox = qobject_cast<QCheckBox*>(w);
            m_checkBox->setChecked(false);
            break;
        default:
            if (auto* button = qobject_cast<QPushButton*>(w)) {
                const int id = item.id;
                // The countdown is stopped before the press because Help and Report leave the box
                // open, and it must not answer by itself afterwards. The id is captured by value
                // since item is gone once the loop moves on.
                connect(button, &QPushButton::clicked, this, [this, id] {
                    StopCountdown();
                    PressButton(id);
                });
                m_buttons.append(button);
            }
            break;
        }
    }
    setFixedSize(MapDialogRect(RECT{0, 0, clientWidth, bottom}, m_font).size());
    setWindowTitle(m_caption);

    // CustomizeWindowHint turns off the default title bar controls, so the close box has to be
    // asked for. It is requested only if closing has a meaning, through Cancel or a lone OK, and
    // no disabled seconds are running.
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if ((m_flags & (kFlagCancel | kFlagOkOnly)) && m_disabled <= 0)
        flags |= Qt::WindowCloseButtonHint;
    if (m_type & MB_SYSTEMMODAL)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);

    if (m_params.crText != COLORREF(-1) && m_textLabel) {
        QPalette pal = m_textLabel->palette();
        pal.setColor(QPalette::WindowText, ToQColor(m_params.crText));
        m_textLabel->setPalette(pal);
    }

    // The timers are only prepared here; showEvent starts them, so time spent before the box
    // appears does not count.
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(1000);
    connect(m_countdownTimer, &QTimer::timeout, this, &CXDialogTemplate::OnCountdownTick);
    m_disabledTimer = new QTimer(this);
    m_disabledTimer->setInterval(1000);
    connect(m_disabledTimer, &QTimer::timeout, this, &CXDialogTemplate::OnDisabledTick);

    // A mouse press goes to the child under the pointer first, so the filter has to sit on the
    // children as well as on the box. This must follow the widget creation, because findChildren
    // returns only those that already exist.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    if (m_disabled > 0)
        SetButtonsEnabled(false);
}

QList<int> CXDialogTemplate::ButtonIds() const
{
    QList<int> ids;
    for (const QPushButton* b : m_buttons)
        ids.append(GetDlgCtrlID(b));
    return ids;
}

QString CXDialogTemplate::ButtonText(int id) const
{
    for (const QPushButton* b : m_buttons) {
        if (GetDlgCtrlID(b) == id)
            return b->text();
    }
    return {};
}

QString CXDialogTemplate::Caption(int slot) const
{
    return slot >= 0 && slot < MBC_COUNT ? m_captions[slot] : QString();
}

// Uses the title and captions as shown at this moment, so a running count in either is copied too.
// The message comes from m_text, not from the label.
QString CXDialogTemplate::ClipboardText() const
{
    QStringList captions;
    for (const QPushButton* b : m_buttons)
        captions.append(b->text());
    return BuildMessageDialogClipboardText(windowTitle(), m_text, captions);
}

// Affects the push buttons only; the check box can still be changed while they are disabled.
void CXDialogTemplate::SetButtonsEnabled(bool enabled)
{
    for (QPushButton* b : m_buttons)
        b->setEnabled(enabled);
}

void CXDialogTemplate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A position of 0, 0 means "not given". The box is then centred on the owner's top-level
    // window: for a centre of (500, 400) and a size of 300 by 200 it moves to (350, 300). Without
    // an owner the placement is left to Qt.
    if (m_params.x != 0 || m_params.y != 0) {
        move(m_params.x, m_params.y);
    } else if (m_owner) {
        const QRect o = m_owner->window()->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
    for (QPushButton* b : m_buttons) {
        if (GetDlgCtrlID(b) == m_defaultId)
            b->setFocus();
    }
    // Starting an active timer again would begin its second anew, so a repeated show leaves a
    // running one alone.
    if (m_countdown > 0 && !m_countdownTimer->isActive())
        m_countdownTimer->start();
    if (m_disabled > 0 && !m_disabledTimer->isActive())
        m_disabledTimer->start();
    raise();
    activateWindow();
}

// Shows the current number first and lowers it afterwards. With a timeout of 3, the ticks show "=
// 3", "= 2" and "= 1", and the fourth ends the box with the default button's id.
void CXDialogTemplate::OnCountdownTick()
{
    if (m_ended || !m_countingDown)
        return;
    if (m_countdown > 0) {
        for (QPushButton* b : m_buttons) {
            if (GetDlgCtrlID(b) == m_defaultId)
                b->setText(QStringLiteral("%1 = %2").arg(m_defaultCaption, QString::number(m_countdown)));
        }
        --m_countdown;
        return;
    }
    m_countdownTimer->stop();
    m_countingDown = false;
    const int id = m_defaultId;
    // Sets the result here because PressButton would not add the timeout bit. That bit is the sign
    // bit of an int, so callers get a negative value and must mask it off to compare the id.
    m_result = int(UINT(id) | MB_RESULT_TIMEOUT);
    if (m_checkBox && m_checkBox->isChecked())
        m_result = int(UINT(m_result) | (UINT(m_flags & 7) << 24));
    m_ended = true;
    done(m_result);
}

// Counts in the window title the way the countdown does on the button: with 2 seconds, two ticks
// show 2 and 1, and the third enables the buttons and restores the title.
void CXDialogTemplate::OnDisabledTick()
{
    if (m_ended)
        return;
    if (m_disabled > 0) {
        setWindowTitle(QStringLiteral("%1 %2").arg(m_caption, QString::number(m_disabled)));
        --m_disabled;
        return;
    }
    m_disabledTimer->stop();
    SetButtonsEnabled(true);
    setWindowTitle(m_caption);
    if ((m_flags & (kFlagCancel | kFlagOkOnly)) && !(windowFlags() & Qt::WindowCloseButtonHint)) {
        const bool wasVisible = isVisible();
        setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);
        if (wasVisible)
            show();
    }
}

// Ends the countdown for good and puts the plain default caption back. Clearing m_countdown, even
// when nothing is running, also keeps a later showEvent from starting the timer.
void CXDialogTemplate::StopCountdown()
{
    if (m_countingDown) {
        m_countingDown = false;
        m_countdownTimer->stop();
        for (QPushButton* b : m_buttons) {
            if (GetDlgCtrlID(b) == m_defaultId)
                b->setText(m_defaultCaption);
        }
    }
    m_countdown = 0;
}

// Does nothing once the box has ended. Help and Report return before m_ended is set, which is what
// keeps the box open for them.
void CXDialogTemplate::PressButton(int id)
{
    if (m_ended)
        return;
    if (id == IDHELP) {
        emit helpRequested(m_params.dwHelpId);
        // The help file is expected beside the program under the same name. completeBaseName
        // removes only the last suffix, so "app.v2.exe" leads to "app.v2.hlp". If there is no such
        // file, only the signal is sent.
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        const QString help = exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".hlp");
        if (QFileInfo::exists(help))
            QDesktopServices::openUrl(QUrl::fromLocalFile(help));
        return;
    }
    if (id == IDREPORT) {
        if (m_params.lpReportFunc)
            m_params.lpReportFunc(m_text, m_params.dwReportUserData);
        return;
    }
    // The id stays in the low bits and the check box kind goes to bits 24 to 26: IDSKIP with a
    // ticked "do not show again" box gives 0x0400000E.
    UINT result = UINT(id);
    if (m_checkBox && m_checkBox->isChecked())
        result |= UINT(m_flags & 7) << 24;
    m_result = int(result);
    // Set before done(), so that events arriving while the box closes are not taken as another
    // answer.
    m_ended = true;
    done(m_result);
}

// Replaces QDialog's version without calling it, so a box with neither Cancel nor a lone OK simply
// stays open. The answer goes through PressButton, which adds the check box bits as for a click.
void CXDialogTemplate::reject()
{
    // Esc and the close box: Cancel when there is one, OK when it is the only button.
    if (m_ended || m_disabled > 0)
        return;
    if (m_flags & kFlagCancel) {
        StopCountdown();
        PressButton(IDCANCEL);
    } else if (m_flags & kFlagOkOnly) {
        StopCountdown();
        PressButton(IDOK);
    }
}

void CXDialogTemplate::closeEvent(QCloseEvent* event)
{
    // reject() may decline, so m_ended is tested again afterwards; ignoring the event keeps the
    // window open until there is an answer.
    if (!m_ended)
        reject();
    if (m_ended)
        event->accept();
    else
        event->ignore();
}

// Returns true for Ctrl+C even if no clipboard is available, so the key goes no further. Other
// modifiers held along with Ctrl do not matter.
bool CXDialogTemplate::CopyMessageDialogToClipboard(QKeyEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || event->key() != Qt::Key_C)
        return false;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ClipboardText());
    return true;
}

void CXDialogTemplate::keyPressEvent(QKeyEvent* event)
{
    if (CopyMessageDialogToClipboard(event))
        return;
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A mouse press anywhere in the box counts as the user being present and stops the countdown. The
// event is only observed and continues to its target.
bool CXDialogTemplate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        StopCountdown();
    return QDialog::eventFilter(watched, event);
}

void CXDialogTemplate::paintEvent(QPaintEvent* event)
{
    const bool newLook = (m_params.dwOptions & MBO_NEWLOOK) != 0;
    if (newLook || m_params.crBackground != COLORREF(-1)) {
        QPainter p(this);
        // The whole box is filled first and the message area painted over it, so the order
        // matters. An explicit background colour takes this path even without the new look.
        p.fillRect(rect(), GetSysColor(SysColor::ButtonFace));
        const QColor area = m_params.crBackground != COLORREF(-1) ? ToQColor(m_params.crBackground)
                                                                  : GetSysColor(SysColor::Window);
        p.fillRect(m_messageArea, area);
        return;
    }
    QDialog::paintEvent(event);
}

// Blocks until the box ends. With an owner only that window's hierarchy is blocked, otherwise the
// whole application. The answer is read from m_result, which starts as IDCANCEL in case the loop
// ends without a button.
int CXDialogTemplate::Display()
{
    setWindowModality(m_owner ? Qt::WindowModal : Qt::ApplicationModal);
    m_ended = false;
    exec();
    return m_result;
}

int ShowMessageDialog(QWidget* owner, const QString& text, const QString& caption, UINT type,
                      const MSGBOX_PARAMS* params)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (!owner) {
        // An open modal dialog is preferred as owner, so a box raised from it appears above that
        // dialog and not behind it.
        owner = QApplication::activeModalWidget();
        if (!owner)
            owner = QApplication::activeWindow();
    }
    // Only a null caption gets the default title; an empty but non-null one is kept as an empty
    // title.
    const QString title = caption.isNull() ? QStringLiteral("Error") : caption;
    // This path returns before the parameter block is read, so custom captions, the check box, the
    // countdown and the message beep do not apply to it.
    if ((type & MB_SYSTEMMODAL) && (type & MB_ICONERROR))
        return ShowSystemMessageBox(owner, text, title, type);

    // Works on a copy, so the caller's block stays unchanged and can be used again.
    MSGBOX_PARAMS p = params ? *params : MSGBOX_PARAMS{};
    // Negative seconds become 0, 999 stays 999, and 1000 or more become 10.
    auto clampSeconds = [](int s) { return s >= 1000 ? 10 : std::max(s, 0); };
    p.nTimeoutSeconds = clampSeconds(p.nTimeoutSeconds);
    p.nDisabledSeconds = clampSeconds(p.nDisabledSeconds);
    // Boxes shown through this function always have the new look, and with it a right-aligned
    // button row.
    p.dwOptions |= MBO_NEWLOOK;

    CXDialogTemplate box(owner, text, title, type, p);
    if (!(type & MB_NOSOUND))
        QApplication::beep();
    return box.Display();
}

int ShowMessageDialog(QWidget* owner, UINT textId, UINT captionId, UINT type, const MSGBOX_PARAMS* params)
{
    const MsgBoxStringLoader loader = params ? params->stringLoader : nullptr;
    const QString text = LoadFrom(loader, textId);
    // A caption id of 0 passes on a null string, which the other overload replaces with its
    // default title.
    const QString caption = captionId ? LoadFrom(loader, captionId) : QString();
    return ShowMessageDialog(owner, text, caption, type, params);
}

void InstallMessageDialogAsAppHandler()
{
    SetAppMessageHandler([](const QString& text, AppMessageKind kind) {
        const UINT icon = kind == AppMessageKind::Error     ? MB_ICONERROR
                          : kind == AppMessageKind::Warning ? MB_ICONWARNING
                                                            : MB_ICONINFORMATION;
        // Holds copies of the text and icon bits, because in the queued case it runs after the
        // handler has returned.
        auto show = [text, icon] { ShowMessageDialog(nullptr, text, g_strAppName, MB_OK | icon); };
        QCoreApplication* app = QCoreApplication::instance();
        // Before the application object exists, or after it is gone, the message is dropped.
        if (!app)
            return;
        // On the interface thread the caller waits for the box. Other threads queue it and
        // continue at once, without learning the answer.
        if (QThread::currentThread() == app->thread())
            show();
        else
            QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    });
}
