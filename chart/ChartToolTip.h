#pragma once
// The one tracking tooltip of all charts: a small tool-tip window made on first use and
// deleted when the application quits (no widget may exist before the application object or
// outlive it). A delayed tip waits on a single-shot timer; tests may shorten its interval.
// Showing never grabs the mouse.
//
// Threads: the user-interface thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

class ChartToolTip : public QObject {
    Q_OBJECT
public:
    static ChartToolTip& Instance();

    // The text (CR LF become line breaks) at a global position, at once (delay 0) or after
    // delay ms; the same text already shown changes nothing.
    void Show(QWidget* owner, const QString& text, const QPoint& globalPos, int delay);
    void Hide();
    bool IsVisible() const;
    QString Text() const;
    QWidget* Owner() const { return m_owner; }
    // Tests: every delay becomes ms (-1 restores the real delays).
    void SetDelayOverride(int ms) { m_delayOverride = ms; }
    const QTimer& DelayTimer() const { return m_timer; }

private:
    ChartToolTip();
    ~ChartToolTip() override;
    void Activate();

    QPointer<QLabel> m_label;
    QPointer<QWidget> m_owner;
    QTimer m_timer;
    QString m_pending;
    QPoint m_pendingPos;
    int m_delayOverride = -1;
};
