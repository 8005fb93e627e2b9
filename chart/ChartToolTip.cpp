/*
 * Shows one floating tip at once or after a delay. Show stores the text, place and owner, Activate
 * puts them on the label, called directly or by the timer, and Hide cancels both.
 */
#include "chart/ChartToolTip.h"

#include <QApplication>
#include <QLabel>

ChartToolTip& ChartToolTip::Instance()
{
    static ChartToolTip* s_tip = nullptr;
    if (!s_tip) {
        s_tip = new ChartToolTip;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete s_tip;
            s_tip = nullptr;
        });
    }
    return *s_tip;
}

ChartToolTip::ChartToolTip()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ChartToolTip::Activate);
}

ChartToolTip::~ChartToolTip()
{
    // The label has no parent widget, so nothing else deletes it.
    delete m_label.data();
}

void ChartToolTip::Show(QWidget* owner, const QString& rawText, const QPoint& globalPos, int delay)
{
    QString text = rawText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The return comes before the position is stored, so an unchanged tip does not move with the
    // pointer.
    if (IsVisible() && m_label->text() == text && m_owner == owner)
        return;
    m_owner = owner;
    if (!m_label) {
        m_label = new QLabel(nullptr, Qt::ToolTip | Qt::WindowStaysOnTopHint);
        m_label->setTextFormat(Qt::PlainText);   // curve names come from language files too
        m_label->setMaximumWidth(1000);
        m_label->setWordWrap(false);
        m_label->setAttribute(Qt::WA_ShowWithoutActivating);
        m_label->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; color: black; border: 1px solid black; "
                                              "padding: 1px; }"));
    }
    m_pending = text;
    m_pendingPos = globalPos;
    // Tips with no delay stay immediate under the override.
    if (m_delayOverride >= 0 && delay > 0)
        delay = m_delayOverride;
    if (delay <= 0) {
        m_timer.stop();
        Activate();
        return;
    }
    // The old tip disappears during the wait, and start restarts a running timer, so the last
    // request wins.
    m_label->hide();
    m_timer.start(delay);
}

void ChartToolTip::Activate()
{
    // An owner destroyed during the delay leaves a null QPointer, and no tip appears.
    if (!m_label || !m_owner)
        return;
    m_label->setText(m_pending);
    m_label->adjustSize();
    m_label->move(m_pendingPos);
    m_label->show();
}

void ChartToolTip::Hide()
{
    m_timer.stop();
    if (m_label)
        m_label->hide();
}

bool ChartToolTip::IsVisible() const
{
    return m_label && m_label->isVisible();
}

QString ChartToolTip::Text() const
{
    return m_label ? m_label->text() : QString();
}
