/*
 * Compares the measured width of a text with the room it has and, when it is clipped, lays a label
 * over it. The list box and the combo box run the same cycle: OnMouseMove shows the tip and starts
 * the timer, and OnTimer polls the cursor until it has left, then stops the timer and hides the
 * tip. The combo box gets its moves from its own event handlers, the list box through an event
 * filter on the view's viewport. The combo box attaches its embedded list box to the drop-down's
 * view in showPopup.
 */
#include "framework/ui/TipCombo.h"

#include "framework/ui/Window.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>
#include <QWheelEvent>

namespace {

constexpr int kTipTickMs = 80;

} // namespace

bool ComboNeedsTip(int textWidth, int textAreaWidth)
{
    // In an area 100 pixels wide a text of 95 gets a tip and one of 94 does not.
    return textWidth > textAreaWidth - 6;
}

bool ListItemNeedsTip(int textWidth, int itemWidth, bool dataText)
{
    return dataText || textWidth > itemWidth - 3;
}

QPoint ComboTipPosition(const QPoint& textAreaTopLeft)
{
    return textAreaTopLeft + QPoint(1, 3);
}

CXTipWindow::CXTipWindow(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    // The tip comes up while the user works in the control, so showing it must not take the
    // activation away from that window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
}

void CXTipWindow::ShowTip(const QString& text, const QPoint& globalTopLeft, const QColor& textColor,
                          const QColor& background)
{
    QPalette pal = palette();
    // A label draws its text in the WindowText role, and the automatic background fill uses
    // Window.
    pal.setColor(QPalette::WindowText, textColor);
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
    // The tip is a window, and windows do not inherit their parent's font. Without the copy its
    // text could be wider or narrower than the text it covers.
    if (parentWidget())
        setFont(parentWidget()->font());
    setText(text);
    // The size comes from the text and the font, so both have to be set before this.
    adjustSize();
    move(globalTopLeft);
    show();
}

// ---- CXTipListBox -----------------------------------------------------------------------------

CXTipListBox::CXTipListBox(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kTipTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CXTipListBox::OnTimer);
}

CXTipListBox::~CXTipListBox()
{
    UnsubclassWindow();
}

void CXTipListBox::SubclassWindow(QAbstractItemView* view)
{
    // Detaching first leaves no filter on a previous view and no second tip; a null view therefore
    // just detaches.
    UnsubclassWindow();
    m_view = view;
    if (!view)
        return;
    // Without tracking, Qt sends mouse moves only while a button is held.
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    // The view owns the tip. If the view dies first, the tip goes with it and both QPointers read
    // null, which UnsubclassWindow allows for.
    m_tip = new CXTipWindow(view);
}

void CXTipListBox::UnsubclassWindow()
{
    m_timer.stop();
    if (m_view)
        m_view->viewport()->removeEventFilter(this);
    delete m_tip.data();
    m_view = nullptr;
}

bool CXTipListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (m_view && watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseMove)
            OnMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            OnTimer();
    }
    // The base filter returns false, so the view still handles the events watched here.
    return QObject::eventFilter(watched, event);
}

void CXTipListBox::OnMouseMove(const QPoint& pos)
{
    if (!m_view || !m_tip)
        return;
    if (pos == m_last)
        return;
    m_last = pos;
    QWidget* viewport = m_view->viewport();
    // While a button is held, Qt goes on sending moves from outside the viewport.
    if (!viewport->rect().contains(pos)) {
        m_tip->HideTip();
        return;
    }
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid())
        return;
    QString text;
    if (m_bDataText)
        text = index.data(TipTextRole).toString();
    else
        text = index.data(Qt::DisplayRole).toString();
    // A list box's item spans the list's client width (a view's rectangle may be as wide as
    // its text).
    QRect r = m_view->visualRect(index);
    // Must come before the move to global coordinates, since the right edge used is the viewport's
    // own.
    r.setRight(viewport->rect().right());
    r.moveTopLeft(viewport->mapToGlobal(r.topLeft()));
    // Leaves a rectangle of width 0 whose left edge is just past the item's right edge, which is
    // where the tip then starts. The width no longer matters: with this flag ListItemNeedsTip is
    // true for whatever width it gets.
    if (m_bDataText)
        r.setLeft(r.right() + 1);
    const int width = QFontMetrics(m_view->font()).horizontalAdvance(text);
    if (!text.isEmpty() && ListItemNeedsTip(width, r.width(), m_bDataText)) {
        m_tip->ShowTip(text, r.topLeft(), GetSysColor(SysColor::HighlightText), GetSysColor(SysColor::Highlight));
        m_timer.start();
    } else {
        m_tip->HideTip();
    }
}

void CXTipListBox::OnTimer()
{
    // The cursor's position is read directly, because moves stop arriving once the mouse is over
    // another window. The whole viewport counts here, not just the item; a move to another item is
    // dealt with by OnMouseMove.
    if (m_view && m_view->isVisible() && m_view->viewport()->rect().contains(m_view->viewport()->mapFromGlobal(QCursor::pos())))
        return;
    m_timer.stop();
    if (m_tip)
        m_tip->HideTip();
}

// ---- CXTipComboBox ----------------------------------------------------------------------------

CXTipComboBox::CXTipComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setMouseTracking(true);
    if (m_bOwnTip)
        m_tip = new CXTipWindow(this);
    m_timer.setInterval(kTipTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CXTipComboBox::OnTimer);
}

CXTipComboBox::~CXTipComboBox()
{
    m_listBox.UnsubclassWindow();
}

QRect CXTipComboBox::TextAreaRect() const
{
    // The scroll bar's width stands in for the drop-down button's, plus 2 pixels. A control 120
    // wide with a scroll bar of 16 leaves 102, so its text gets a tip from 97 pixels on.
    const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return rect().adjusted(0, 0, -(thumb + 2), 0);
}

void CXTipComboBox::OnMouseMove(const QPoint& pos)
{
    if (pos == m_last)
        return;
    m_last = pos;
    if (!m_tip)
        return;
    const QRect area = TextAreaRect();
    if (area.contains(pos)) {
        const QString text = currentText();
        const int width = QFontMetrics(font()).horizontalAdvance(text);
        if (!text.isEmpty() && ComboNeedsTip(width, area.width())) {
            const bool focused = hasFocus();
            m_tip->ShowTip(text, ComboTipPosition(mapToGlobal(area.topLeft())),
                           GetSysColor(focused ? SysColor::HighlightText : SysColor::WindowText),
                           GetSysColor(focused ? SysColor::Highlight : SysColor::Window));
            m_timer.start();
            return;
        }
    }
    m_tip->HideTip();
}

void CXTipComboBox::OnTimer()
{
    if (TextAreaRect().contains(mapFromGlobal(QCursor::pos())) && isVisible())
        return;
    m_timer.stop();
    if (m_tip)
        m_tip->HideTip();
}

void CXTipComboBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Has to be tested before OnMouseMove, which stores the position in m_last.
    if (pos == m_last)
        return;   // the same position again: ignored entirely
    OnMouseMove(pos);
    QComboBox::mouseMoveEvent(event);
}

void CXTipComboBox::wheelEvent(QWheelEvent* event)
{
    // The wheel can change the current item, and the tip would go on showing the old text. It
    // comes back only when the mouse moves to another point.
    if (m_tip)
        m_tip->HideTip();
    QComboBox::wheelEvent(event);
}

void CXTipComboBox::mousePressEvent(QMouseEvent* event)
{
    if (m_tip)
        m_tip->HideTip();
    QComboBox::mousePressEvent(event);
}

void CXTipComboBox::showPopup()
{
    // The flag is copied only when attaching, so m_bDataTextForList has to be set before the list
    // is first shown. A view destroyed since then reads as not attached, and the present one is
    // taken up here.
    if (!m_listBox.IsAttached()) {
        m_listBox.m_bDataText = m_bDataTextForList;
        m_listBox.SubclassWindow(view());
    }
    m_dropped = true;
    QComboBox::showPopup();
}

void CXTipComboBox::hidePopup()
{
    m_dropped = false;
    QComboBox::hidePopup();
}
