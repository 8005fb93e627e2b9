/*
 * Implements the grid's in-place editors as Qt widgets: a text field, a button that is a check box
 * or a push button, and a drop-down list with an optional edit field. Create must come first, as
 * it links the widget to its grid; SetValue then loads the cell's value and sets the state that
 * IsModified compares with, and Show places and focuses the widget. The text field and the list
 * offer key presses to the grid before using them, and keys that would leave the cell are posted
 * back to it. Button clicks and list events reach the grid as WM_COMMAND messages.
 */
#include "framework/grid/CellEditors.h"

#include "framework/grid/GridCtrl.h"
#include "framework/grid/GridText.h"

#include "platform/QtConvert.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// Builds the lParam of a WM_KEYDOWN: the repeat count in the low 16 bits and bit 30 for a key that
// was already down. An auto-repeated event with count 3 gives 0x40000003; no event counts as one
// fresh press.
LPARAM KeyLParam(const QKeyEvent* event)
{
    if (!event)
        return 1;
    return LPARAM(std::max(1, event->count()) & 0xFFFF) | (event->isAutoRepeat() ? (LPARAM(1) << 30) : 0);
}

bool IsNavigationKey(UINT vk)
{
    // The codes are contiguous: page up, page down, end, home, left, up, right, down (0x21 to
    // 0x28).
    return vk >= VK_PRIOR && vk <= VK_DOWN;
}

} // namespace

// ---- Shared ----

bool CQTXEditorLink::Attach(QWidget* self, CQTXGridHost* parent, DWORD style, UINT id)
{
    // Null when the host is not a CQTXGridCtrl; Attach then fails, and so does the editor's
    // Create.
    m_pGrid = dynamic_cast<CQTXGridCtrl*>(parent);
    m_dwStyle = style;
    m_nId = id;
    if (!m_pGrid)
        return false;
    // The parent also becomes the Qt owner and deletes the widget with itself if that has not
    // happened before.
    self->setParent(m_pGrid->EditorParent());
    // The editor is the grid's own: it takes the focus from the grid or by a click, and Tab
    // never stops at it (it hands Tab to the grid, which lets the focus leave).
    self->setFocusPolicy(Qt::ClickFocus);
    self->setGeometry(0, 0, 0, 0);
    self->hide();
    return true;
}

bool CQTXEditorLink::RouteKey(QWidget* self, QKeyEvent* event, UINT& vk)
{
    if (!m_pGrid)
        return false;
    // True means the grid used the key up. Otherwise the grid may have replaced it in msg, so vk
    // is read back and the caller must go by vk, not by the event.
    GRID_MSG msg{nullptr, WM_KEYDOWN, vk, KeyLParam(event)};
    if (m_pGrid->RouteEditorKey(self, msg, event->modifiers()))
        return true;
    vk = UINT(msg.wParam & 0xFFFF);
    return false;
}

void CQTXEditorLink::Post(UINT vk, const QKeyEvent* event)
{
    // vk need not be the event's own key, as Return is sent on as VK_DOWN; the event supplies only
    // the repeat data.
    if (m_pGrid)
        m_pGrid->PostKeyToGrid(vk, KeyLParam(event));
}

// The focus may sit in a child, such as the edit field of a drop-down list, so hasFocus alone
// would not be enough. The widget is disabled as well as hidden, and Show has to undo both.
void CQTXEditorLink::HideWidget(QWidget* self)
{
    // The keyboard focus goes back to the grid quietly before the window is put away, as the
    // original platform leaves a hidden window's focus to nobody.
    if (m_pGrid && (self->hasFocus() || self->isAncestorOf(QApplication::focusWidget())))
        m_pGrid->TakeFocusFromEditor();
    self->setEnabled(false);
    self->hide();
    self->setGeometry(0, 0, 0, 0);
}

void CQTXEditorLink::SendCommand(UINT code)
{
    // The control's id goes into the low word and the notification code into the high word. lParam
    // is 0, so the receiver can tell editors apart only by id.
    if (m_pGrid)
        SendMessage(m_pGrid->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(WORD(m_nId), WORD(code)), 0);
}

// ---- Text editor ----

CQTXEditCtrl::CQTXEditCtrl()
{
    setFrame(false);
}

void CQTXEditCtrl::SetFont(const LOGFONTA& font, BOOL) { setFont(GridFont(font)); }
void CQTXEditCtrl::SetModified(BOOL modified) { setModified(modified != FALSE); }

BOOL CQTXEditCtrl::Enable(BOOL enable)
{
    setEnabled(enable != FALSE);
    return TRUE;
}

BOOL CQTXEditCtrl::Create(DWORD style, CQTXGridHost* parent, UINT id)
{
    if (!Attach(this, parent, style, id))
        return FALSE;
    // ES_LEFT is 0 and cannot be tested as a bit; without either flag the line edit keeps its
    // default alignment.
    if (style & ES_CENTER)
        setAlignment(Qt::AlignCenter);
    else if (style & ES_RIGHT)
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setReadOnly(style & ES_READONLY);
    return TRUE;
}

BOOL CQTXEditCtrl::Show(int x, int y, int cx, int cy)
{
    // Leaves the cell's border visible: a cell of 100 x 20 at (10, 5) gives an editor of 97 x 17
    // at (12, 7).
    setGeometry(x + 2, y + 2, std::max(0, cx - 3), std::max(0, cy - 3));
    // Hide disabled the widget, and a disabled widget cannot take the focus, so this comes before
    // setFocus.
    setEnabled(true);
    show();
    setFocus(Qt::OtherFocusReason);
    // With everything selected, the first character typed replaces the old content.
    selectAll();
    return TRUE;
}

BOOL CQTXEditCtrl::Hide()
{
    HideWidget(this);
    return TRUE;
}

void CQTXEditCtrl::SetValue(const QString& text, int data)
{
    setModified(false);
    setText(text);   // also clears the modified flag and the undo history
    m_strText = text;
    m_nData = data;
}

void CQTXEditCtrl::GetValue(QString& text, int& data)
{
    text = this->text();
    // The data word is only carried through: typing changes the text, never this number.
    data = m_nData;
}

BOOL CQTXEditCtrl::IsModified() { return isModified(); }

BOOL CQTXEditCtrl::Destroy()
{
    hide();
    return TRUE;
}

// isVisibleTo asks only whether the editor itself was hidden, so it stays active while the grid's
// whole window is out of sight.
BOOL CQTXEditCtrl::IsActive() { return isEnabled() && isVisibleTo(parentWidget()); }
BOOL CQTXEditCtrl::CanCut() { return hasSelectedText() && !isReadOnly(); }
BOOL CQTXEditCtrl::CanCopy() { return hasSelectedText(); }

BOOL CQTXEditCtrl::CanPaste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

BOOL CQTXEditCtrl::CanUndo() { return isUndoAvailable(); }
void CQTXEditCtrl::Cut() { cut(); }
void CQTXEditCtrl::Copy() { copy(); }
void CQTXEditCtrl::Paste() { paste(); }
void CQTXEditCtrl::Undo() { undo(); }
void CQTXEditCtrl::DeleteCtrl() { deleteLater(); }

// Handled in event() because QWidget turns Tab into a focus change before keyPressEvent is called.
bool CQTXEditCtrl::event(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return QLineEdit::event(e);
    auto* key = static_cast<QKeyEvent*>(e);
    UINT vk = VirtualKeyFromQtKey(key->key());
    if (vk == 0)
        return QLineEdit::event(e);
    if (RouteKey(this, key, vk))
        return true;
    switch (vk) {
    case VK_TAB:
        Post(VK_TAB, key);
        return true;
    case VK_RETURN:
        // Return goes to the grid as a Down key.
        Post(VK_DOWN, key);
        return true;
    case VK_ESCAPE:
        // Escape is used up even with nothing to undo, so it does not travel on to the parent
        // widget.
        if (isUndoAvailable())
            undo();
        return true;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
        Post(vk, key);
        return true;
    case VK_HOME:
    case VK_END:
        // With this style Home and End move the caret in the text; without it they go to the grid.
        if (m_dwStyle & QTXES_HOMEEND)
            break;
        Post(vk, key);
        return true;
    case VK_LEFT:
        // Left leaves the cell only from the start of the text. Show selects everything, so the
        // first Left just drops the selection; a later one at position 0 is posted.
        if (text().isEmpty() || (cursorPosition() == 0 && !hasSelectedText())) {
            Post(vk, key);
            return true;
        }
        break;
    case VK_RIGHT:
        // The mirror case: in "abc" the key is posted at position 3, while at position 2 it moves
        // the caret.
        if (text().isEmpty() || (cursorPosition() >= text().size() && !hasSelectedText())) {
            Post(vk, key);
            return true;
        }
        break;
    default:
        break;
    }
    // The base class gets the original event, so a replacement key from the grid that no case
    // above handles has no effect here.
    return QLineEdit::event(e);
}

void CQTXEditCtrl::keyReleaseEvent(QKeyEvent* event)
{
    const UINT vk = VirtualKeyFromQtKey(event->key());
    // Dropped because the presses of these keys can go to the grid; the line edit should not see a
    // release on its own.
    if (vk == VK_TAB || vk == VK_RETURN || IsNavigationKey(vk))
        return;
    QLineEdit::keyReleaseEvent(event);
}

// ---- Check box and push button ----

CQTXButtonCtrl::CQTXButtonCtrl()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(GridSysColor(COLOR_WINDOW)));
    setPalette(p);
    // Qt calls nextCheckState before it emits clicked, so m_nCheck already holds the new state
    // when the grid gets BN_CLICKED. setChecked emits no clicked, so loading a value sends
    // nothing.
    connect(this, &QAbstractButton::clicked, this, [this]() { SendCommand(BN_CLICKED); });
}

bool CQTXButtonCtrl::IsPushButton() const
{
    // The type is a number in the low bits, not a set of flags, so it is masked and compared.
    // BS_PUSHBUTTON is 0: a style without a type is a push button.
    const DWORD type = m_dwStyle & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool CQTXButtonCtrl::IsThreeState() const
{
    const DWORD type = m_dwStyle & BS_TYPEMASK;
    return type == BS_3STATE || type == BS_AUTO3STATE;
}

// In a cell shown at (50, 20) with the widget at (52, 22), a click at (5, 6) becomes the local
// point (4, 5).
void CQTXButtonCtrl::ClickForward(UINT, int x, int y)
{
    // The point is relative to the focus cell; the click counts when it lies on the button.
    const QPoint local = QPoint(x, y) + m_cellOrigin + QPoint(1, 1) - pos();
    if (isVisible() && isEnabled() && rect().contains(local))
        click();
}

void CQTXButtonCtrl::SetFont(const LOGFONTA& font, BOOL) { setFont(GridFont(font)); }

void CQTXButtonCtrl::SetModified(BOOL modified)
{
    // A modification is found by comparing two states, so false makes the current state the
    // reference and true has no effect.
    if (!modified)
        m_nReferenceCheck = m_nCheck;
}

BOOL CQTXButtonCtrl::Enable(BOOL enable)
{
    setEnabled(enable != FALSE);
    return TRUE;
}

BOOL CQTXButtonCtrl::Create(DWORD style, CQTXGridHost* parent, UINT id)
{
    if (!Attach(this, parent, style, id))
        return FALSE;
    setCheckable(!IsPushButton());
    return TRUE;
}

BOOL CQTXButtonCtrl::Show(int x, int y, int cx, int cy)
{
    const bool captioned = !text().isEmpty();
    int width = cx;
    // A captioned button with either low style bit set, check boxes among them, becomes 15 - 3 =
    // 12 pixels wide however wide the cell is.
    if ((m_dwStyle & 3) != 0 && captioned)
        width = 15;
    // Kept for ClickForward, whose points are relative to the cell and not to the widget.
    m_cellOrigin = QPoint(x, y);
    if (captioned) {
        setGeometry(x + 2, y + 2, std::max(0, width - 3), std::max(0, cy - 3));
    } else {
        // Without a caption the widget is at most 13 pixels wide and centred: a cell 60 wide puts
        // it at x + 2 + 22. A cell 10 wide leaves 7 pixels at x + 2.
        const int w = std::max(0, std::min(13, width - 3));
        setGeometry(x + 2 + std::max(0, (width - 16) / 2), y + 2, w, std::max(0, cy - 3));
    }
    setEnabled(true);
    show();
    setFocus(Qt::OtherFocusReason);
    return TRUE;
}

BOOL CQTXButtonCtrl::Hide()
{
    HideWidget(this);
    return TRUE;
}

void CQTXButtonCtrl::SetValue(const QString& text, int data)
{
    m_strText = text;
    m_nData = data;
    setText(text);
    // State 2 is accepted only by the three-state kinds; elsewhere it loads as unchecked, like
    // other unknown numbers.
    if (data == 1)
        m_nCheck = 1;
    else if (data == 2 && IsThreeState())
        m_nCheck = 2;
    else
        m_nCheck = 0;
    // Qt's flag knows two states only, so the indeterminate one lives in m_nCheck alone.
    setChecked(m_nCheck != 0);
    m_nReferenceCheck = m_nCheck;
    // Going from 1 to 2 leaves Qt's flag unchanged and so triggers no repaint by itself.
    update();
}

void CQTXButtonCtrl::GetValue(QString& text, int& data)
{
    text = this->text();
    data = m_nCheck;
}

BOOL CQTXButtonCtrl::IsModified() { return m_nCheck != m_nReferenceCheck; }

BOOL CQTXButtonCtrl::Validate()
{
    // Accepting the state also makes it the reference: IsModified is false afterwards, so a caller
    // interested in the change must ask before this.
    m_nReferenceCheck = m_nCheck;
    return TRUE;
}

BOOL CQTXButtonCtrl::Destroy()
{
    hide();
    return TRUE;
}

BOOL CQTXButtonCtrl::IsActive() { return isEnabled() && isVisibleTo(parentWidget()); }
void CQTXButtonCtrl::DeleteCtrl() { deleteLater(); }

// Qt calls this for each click. The base version would flip a two-state flag; here m_nCheck leads
// and Qt's flag follows.
void CQTXButtonCtrl::nextCheckState()
{
    switch (m_dwStyle & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX: m_nCheck = m_nCheck == 1 ? 0 : 1; break;
    // Cycles 0, 1, 2 and back to 0.
    case BS_AUTO3STATE: m_nCheck = (m_nCheck + 1) % 3; break;
    default: break;   // the plain kinds leave the state to their owner
    }
    setChecked(m_nCheck != 0);
}

bool CQTXButtonCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const UINT vk = VirtualKeyFromQtKey(key->key());
        // Caught before QAbstractButton, which uses arrow keys to move the focus between buttons.
        // Space is not in the list and still clicks.
        if (vk == VK_TAB || vk == VK_RETURN || IsNavigationKey(vk)) {
            // The posted message carries no modifiers, so the grid is told of Shift and Ctrl
            // before it is posted.
            if (m_pGrid)
                m_pGrid->NoteModifiers(key->modifiers());
            Post(vk, key);
            return true;
        }
    }
    return QAbstractButton::event(e);
}

void CQTXButtonCtrl::keyReleaseEvent(QKeyEvent* event)
{
    // Releasing Space is what clicks the button, so the base class runs before the focus goes back
    // to the grid.
    QAbstractButton::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Space && m_pGrid)
        m_pGrid->setFocus(Qt::OtherFocusReason);
}

void CQTXButtonCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(GridSysColor(COLOR_WINDOW)));
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    if (IsPushButton()) {
        if (isDown())
            option.state |= QStyle::State_Sunken;
        else
            option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        return;
    }
    // Draws from m_nCheck because initFrom knows nothing of the check state.
    option.state |= m_nCheck == 1 ? QStyle::State_On : m_nCheck == 2 ? QStyle::State_NoChange : QStyle::State_Off;
    if (isDown())
        option.state |= QStyle::State_Sunken;
    // The box shrinks with a small widget and is centred vertically: 12 x 17 gives a box of 12 at
    // y = 2.
    const int box = std::min({13, width(), height()});
    option.rect = QRect(0, (height() - box) / 2, box, box);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
}

// ---- Drop-down list ----

CQTXComboBoxCtrl::CQTXComboBoxCtrl()
{
    setMaxVisibleItems(6);
    // activated is emitted for a choice by the user, not for setCurrentIndex, so SetValue sends no
    // CBN_SELCHANGE.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        update();
        SendCommand(CBN_SELCHANGE);
    });
}

void CQTXComboBoxCtrl::ClickForward(UINT, int x, int y)
{
    // A click on the cell drops the list down, as a click on the closed list does.
    if (isVisible() && isEnabled() && x >= 0 && x < width() + 2 && y >= 0)
        showPopup();
}

void CQTXComboBoxCtrl::SetFont(const LOGFONTA& font, BOOL) { setFont(GridFont(font)); }

void CQTXComboBoxCtrl::SetModified(BOOL modified)
{
    if (!modified)
        m_strReference = currentText();
}

BOOL CQTXComboBoxCtrl::Enable(BOOL enable)
{
    setEnabled(enable != FALSE);
    return TRUE;
}

BOOL CQTXComboBoxCtrl::Create(DWORD style, CQTXGridHost* parent, UINT id)
{
    if (!Attach(this, parent, style, id))
        return FALSE;
    // The low two bits hold a number, so they are compared as a whole. A CBS_DROPDOWNLIST stays
    // without an edit field, and m_pEdit stays null, which the clipboard methods test for.
    if ((style & 3) == CBS_DROPDOWN || (style & 3) == CBS_SIMPLE) {
        setEditable(true);
        m_pEdit = new CQTXComboEditCtrl(this);
        // Replaces the line edit that setEditable made; the combo box owns the new one.
        setLineEdit(m_pEdit);
    }
    return TRUE;
}

BOOL CQTXComboBoxCtrl::Show(int x, int y, int cx, int cy)
{
    m_nItemHeight = cy - 7;
    // The list opens below the cell as its own popup; the window covers the cell.
    setGeometry(x + 1, y + 1, std::max(0, cx - 1), std::max(0, cy - 1));
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, int(metrics.horizontalAdvance(itemText(i))));
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The popup may be wider than the cell, so that the longest item fits beside a scroll bar.
    // With a widest text of 120, an average character of 7, an edge of 1 and a scroll bar of 16 it
    // is at least 145 wide.
    view()->setMinimumWidth(widest + metrics.averageCharWidth() + 2 * edge + scroll);
    setEnabled(true);
    setFocus(Qt::OtherFocusReason);
    // In a column narrower than 3 pixels the list is not shown.
    if (cx >= 3)
        show();
    return TRUE;
}

BOOL CQTXComboBoxCtrl::Hide()
{
    HideWidget(this);
    return TRUE;
}

void CQTXComboBoxCtrl::SetValue(const QString& text, int data)
{
    // -1 means the value is known by its text only. An editable list takes the text freely, with
    // no item selected; a fixed one selects the matching item, or none.
    if (data == -1) {
        if (isEditable()) {
            setCurrentIndex(-1);
            setEditText(text);
        } else {
            setCurrentIndex(findText(text));
        }
    } else {
        int found = -1;
        // The search runs to the end, so the last of several items with equal data wins. An item
        // without data reads as 0.
        for (int i = 0; i < count(); ++i) {
            if (itemData(i).toInt() == data)
                found = i;
        }
        setCurrentIndex(found);
        if (found < 0 && isEditable())
            setEditText(QString());
    }
    m_strText = text;
    m_nData = data;
    // Taken from what the list now shows, not from the argument, so a text missing from a fixed
    // list does not count as a change.
    m_strReference = currentText();
    update();
}

void CQTXComboBoxCtrl::GetValue(QString& text, int& data)
{
    text = currentText();
    data = currentIndex() >= 0 ? itemData(currentIndex()).toInt() : -1;
}

BOOL CQTXComboBoxCtrl::IsModified()
{
    const QString current = currentIndex() >= 0 ? itemText(currentIndex()) : currentText();
    return current != m_strReference;
}

BOOL CQTXComboBoxCtrl::Destroy()
{
    hide();
    return TRUE;
}

BOOL CQTXComboBoxCtrl::IsActive() { return isEnabled() && isVisibleTo(parentWidget()); }
BOOL CQTXComboBoxCtrl::CanCut() { return m_pEdit && m_pEdit->hasSelectedText(); }
// A list without an edit field has no selection; Copy then takes the whole current text.
BOOL CQTXComboBoxCtrl::CanCopy() { return m_pEdit ? m_pEdit->hasSelectedText() : !currentText().isEmpty(); }

BOOL CQTXComboBoxCtrl::CanPaste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return m_pEdit && data && data->hasText();
}

BOOL CQTXComboBoxCtrl::CanUndo() { return m_pEdit && m_pEdit->isUndoAvailable(); }

void CQTXComboBoxCtrl::Cut()
{
    if (m_pEdit)
        m_pEdit->cut();
}

void CQTXComboBoxCtrl::Copy()
{
    if (m_pEdit)
        m_pEdit->copy();
    else if (!currentText().isEmpty())
        QApplication::clipboard()->setText(currentText());
}

void CQTXComboBoxCtrl::Paste()
{
    if (m_pEdit)
        m_pEdit->paste();
}

void CQTXComboBoxCtrl::Undo()
{
    if (m_pEdit)
        m_pEdit->undo();
}

void CQTXComboBoxCtrl::DeleteCtrl() { deleteLater(); }

void CQTXComboBoxCtrl::hidePopup()
{
    QComboBox::hidePopup();
    update();
    // Sent for a cancelled list as well, so it does not mean that the choice changed;
    // CBN_SELCHANGE reports that.
    SendCommand(CBN_CLOSEUP);
}

// Shared by the list's own key handler and the one of its edit field. True means the key is used
// up; false leaves it to the Qt base class of the caller.
bool CQTXComboBoxCtrl::HandleNavigationKey(UINT vk, const QKeyEvent* event, bool fromEdit)
{
    const bool shift = event && (event->modifiers() & Qt::ShiftModifier);
    switch (vk) {
    case VK_TAB:
        Post(VK_TAB, event);
        return true;
    case VK_RETURN:
        Post(VK_DOWN, event);
        return true;
    case VK_ESCAPE:
        return true;
    case VK_UP:
    case VK_DOWN:
        // With Shift held, Up and Down stay with Qt, so they can step through the items without
        // leaving the cell.
        if (shift)
            return false;
        Post(vk, event);
        return true;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
        Post(vk, event);
        return true;
    case VK_LEFT:
    case VK_RIGHT:
        // While the edit field has text, Left and Right leave the cell only from its ends: in
        // "abc" Right is kept at position 2 and posted at 3. A selection plays no part here.
        if (fromEdit && m_pEdit && !m_pEdit->text().isEmpty()) {
            const int pos = m_pEdit->cursorPosition();
            if (vk == VK_LEFT ? pos > 0 : pos < m_pEdit->text().size())
                return false;
        }
        Post(vk, event);
        return true;
    default:
        return false;
    }
}

bool CQTXComboBoxCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        UINT vk = VirtualKeyFromQtKey(key->key());
        if (vk != 0) {
            if (RouteKey(this, key, vk))
                return true;
            // Works on vk as RouteKey left it, so a key replaced by the grid is followed.
            if (HandleNavigationKey(vk, key, false))
                return true;
        }
    }
    return QComboBox::event(e);
}

void CQTXComboBoxCtrl::keyReleaseEvent(QKeyEvent* event)
{
    const UINT vk = VirtualKeyFromQtKey(event->key());
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Covers page up to left, then right. Up and Down are treated apart below, because with Shift
    // their presses went to Qt and their releases must follow.
    if (vk == VK_TAB || vk == VK_RETURN || (vk >= VK_PRIOR && vk <= VK_LEFT) || vk == VK_RIGHT)
        return;
    if ((vk == VK_UP || vk == VK_DOWN) && !shift)
        return;
    QComboBox::keyReleaseEvent(event);
}

// Draws the closed list by hand: an optional focus frame, the selected item's text and an arrow
// button.
void CQTXComboBoxCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const RECT client{0, 0, width(), height()};
    if (const GRID_FOCUS_STYLE* focus = GetFocusStyle(); focus && focus->visible) {
        painter.setPen(ToQColor(focus->colour2));
        // drawRect puts its right and bottom lines one pixel beyond the given size, hence the - 1.
        painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    }
    RECT inner = client;
    inner.DeflateRect(1, 1);
    if (inner.Width() < 3 || inner.Height() < 3)
        return;
    const bool focused = hasFocus();
    painter.fillRect(ToQRect(inner), ToQColor(GridSysColor(focused ? COLOR_HIGHLIGHT : COLOR_WINDOW)));
    painter.setPen(ToQColor(GridSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)));
    // The arrow button is a square as wide as the inner height. A widget of 100 x 21 has its text
    // from 2 to 80 and its button from 80 to 99.
    const int button = inner.Height();
    RECT textRect{inner.left + 1, inner.top, inner.right - button, inner.bottom};
    const QString text = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
    DrawTextW32(painter, text, textRect, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(inner.right - button, inner.top, button, button);
    painter.fillRect(option.rect, ToQColor(GridSysColor(COLOR_BTNFACE)));
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}

// ---- Edit field of a drop-down list ----

CQTXComboEditCtrl::CQTXComboEditCtrl(CQTXComboBoxCtrl* combo)
    : QLineEdit(combo)
    , m_pCombo(combo)
{
    setObjectName(QStringLiteral("1001"));
}

bool CQTXComboEditCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const UINT vk = VirtualKeyFromQtKey(key->key());
        if (vk != 0 && m_pCombo->Grid()) {
            // The edit field has no grid link of its own and asks through the combo box. Routing
            // gets a plain repeat count of 1; a key posted later takes its real count from the
            // event.
            GRID_MSG msg{nullptr, WM_KEYDOWN, vk, 1};
            if (m_pCombo->Grid()->RouteEditorKey(this, msg, key->modifiers()))
                return true;
            // The key is read back from msg, since the grid may have replaced it; true turns on
            // the caret test for Left and Right.
            if (m_pCombo->HandleNavigationKey(UINT(msg.wParam & 0xFFFF), key, true))
                return true;
        }
    }
    return QLineEdit::event(e);
}
