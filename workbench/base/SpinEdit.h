#pragma once
// CSpinEdit, the arrows beside a number edit (its buddy). The arrows keep no position of their
// own: each press reports one step to the page (+1 up, -1 down, also for the Up and Down keys
// in the buddy), and the page applies its own rule to the buddy's text.
//
// Threads: user-interface thread only.

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

class CSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit CSpinEdit(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* edit);
    QLineEdit* GetBuddy() const;
    // Presses an arrow (what a click does).
    void Step(int delta);

signals:
    void stepped(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
    // Held as a QObject: the filter still sees events while the edit is being destroyed.
    QPointer<QObject> m_buddy;
};

// The rule of the pages whose spinners hold one-byte periods: the buddy's text read as atoi,
// one step added, clamped to 1 … 255 ("%u"). An empty text counts as 0, so up gives 1.
QString ClampedSpinText(const QString& text, int delta);
