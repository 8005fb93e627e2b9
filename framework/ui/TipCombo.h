#pragma once
// Combo and list boxes that show the full text of an item too wide for the control in a tip
// laid exactly over the clipped text. CXTipListBox attaches to any list view (a list box, or a
// combo box's drop-down list); CXTipComboBox shows the tip for its own closed text and attaches
// an embedded CXTipListBox to its drop-down list when the list is first shown. A tip disappears
// at the next 80 ms tick once the mouse has left the text.
//
// With the data-text flag an item's tip is not its text but the text in its TipTextRole, and it
// is placed at the item's right edge.
//
// Threads: user-interface thread only.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>



// The decisions, as free functions.
// The closed combo box shows a tip when its text is wider than its text area less 6 pixels.
bool ComboNeedsTip(int textWidth, int textAreaWidth);
// A list item shows a tip when its text is wider than its rectangle less 3 pixels (always with
// the data-text flag).
bool ListItemNeedsTip(int textWidth, int itemWidth, bool dataText);
// Where the closed combo box's tip goes: its text area's top-left moved 1 right and 3 down.
QPoint ComboTipPosition(const QPoint& textAreaTopLeft);

// The tip window: a frameless label that takes no input (a double-click falls through to the
// item beneath it).
class CXTipWindow : public QLabel {
    Q_OBJECT
public:
    explicit CXTipWindow(QWidget* owner);
    void ShowTip(const QString& text, const QPoint& globalTopLeft, const QColor& text_, const QColor& background);
    void HideTip() { hide(); }
};

class CXTipListBox : public QObject {
    Q_OBJECT
public:
    static constexpr int TipTextRole = Qt::UserRole + 1;

    explicit CXTipListBox(QObject* parent = nullptr);
    ~CXTipListBox() override;

    // Attaches to a list view (its viewport's mouse moves); Detach lets it go.
    void SubclassWindow(QAbstractItemView* view);
    void UnsubclassWindow();
    bool IsAttached() const { return m_view != nullptr; }

    bool m_bDataText = false;

    CXTipWindow* Tip() const { return m_tip; }
    // Handles a mouse move at a point of the viewport (what the view's mouse moves call).
    void OnMouseMove(const QPoint& viewportPos);
    void OnTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractItemView> m_view;
    QPointer<CXTipWindow> m_tip;
    QTimer m_timer;
    QPoint m_last{-1, -1};
};

class CXTipComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CXTipComboBox(QWidget* parent = nullptr);
    ~CXTipComboBox() override;

    bool m_bDataTextForList = false;   // copied into the embedded list box when it is attached
    bool m_bOwnTip = true;

    // The area of the closed text: the client rectangle less the drop-down button.
    QRect TextAreaRect() const;
    CXTipWindow* Tip() const { return m_tip; }
    CXTipListBox& ListTips() { return m_listBox; }
    bool IsPopupShown() const { return m_dropped; }

    void OnMouseMove(const QPoint& pos);
    void OnTimer();

    void showPopup() override;
    void hidePopup() override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CXTipListBox m_listBox;
    QPointer<CXTipWindow> m_tip;
    QTimer m_timer;
    QPoint m_last{-1, -1};
    bool m_dropped = false;
};
