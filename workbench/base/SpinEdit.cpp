/*
 * Turns arrow clicks and the buddy's Up and Down keys into one signal, stepped, by way of Step.
 * The number itself is not touched here; the receiver changes the text, for which ClampedSpinText
 * offers one rule.
 */
#include "workbench/base/SpinEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

CSpinEdit::CSpinEdit(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // A held arrow keeps clicking, so the page gets one stepped signal per repeat.
    m_up->setAutoRepeat(true);
    m_down->setAutoRepeat(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this]() { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this]() { Step(-1); });
}

void CSpinEdit::SetBuddy(QLineEdit* edit)
{
    // The old edit must lose the filter, or its arrow keys would still pass through this object. A
    // null edit just detaches.
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = edit;
    if (m_buddy)
        m_buddy->installEventFilter(this);
}

QLineEdit* CSpinEdit::GetBuddy() const
{
    return qobject_cast<QLineEdit*>(m_buddy.data());
}

void CSpinEdit::Step(int delta)
{
    emit stepped(delta);
}

bool CSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy.data() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // The key is consumed, so the edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString ClampedSpinText(const QString& text, int delta)
{
    // strtol saturates where atoi would overflow; the clamp keeps the sum in range.
    const long read = std::clamp<long>(std::strtol(text.toLatin1().constData(), nullptr, 10), -1000, 1000);
    // "254" and up gives 255, and so does a further step; "300" and down also gives 255, since 299
    // is above the limit.
    return QString::number(std::clamp<long>(read + delta, 1, 255));
}
