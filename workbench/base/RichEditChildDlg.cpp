#include "workbench/base/RichEditChildDlg.h"

#include "workbench/base/DialogTemplate.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>

#include <utility>

namespace {

constexpr int kLogPaneTemplate = 166;
constexpr int kRichEditId = 1290;
constexpr int kLogLinesKept = 100000;

}  // namespace

CRichEditChildDlg::CRichEditChildDlg(QWidget* parent)
    : QWidget(parent), m_edit(nullptr)
{
    BuildFromTemplate(kLogPaneTemplate, this, [this](const RESOURCE_DIALOG_ITEM& item, QWidget* pane) -> QWidget* {
        if (item.id != kRichEditId)
            return nullptr;
        // A plain text edit: the panes keep their lines, but not without bound.
        m_edit = new QPlainTextEdit(pane);
        m_edit->setReadOnly(true);
        m_edit->setMaximumBlockCount(kLogLinesKept);
        return m_edit;
    });
    m_layout.Init(this, true);
}

void CRichEditChildDlg::AppendLine(const QString& text, COLORREF colour)
{
    if (!isHidden()) {
        AppendRichText(m_edit, text + QLatin1Char('\n'), colour, false, true);
        return;
    }
    // Older lines would fall off the edit's limit anyway once appended.
    if (m_pending.size() >= kLogLinesKept)
        m_pending.removeFirst();
    m_pending.append(RichTextRun{text + QLatin1Char('\n'), colour, false});
}

void CRichEditChildDlg::FlushLines()
{
    if (m_pending.isEmpty())
        return;
    const QList<RichTextRun> lines = std::exchange(m_pending, {});
    AppendRichText(m_edit, lines, true);
}

bool CRichEditChildDlg::event(QEvent* event)
{
    // Sent when the pane is no longer hidden, also while its window is not shown yet.
    if (event->type() == QEvent::ShowToParent)
        FlushLines();
    return QWidget::event(event);
}

void CRichEditChildDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_layout.OnSize(SizeTypeOf(this), event->size().width(), event->size().height());
    // The layout manager only scales up from the template's size. A window smaller than its
    // design (a laptop's) gives the pane less room than that: the edit, which fills the pane
    // in the template, fills it there too, or its frame, its bar and its last lines would lie
    // beyond the pane, cut off.
    const QRect inside = m_edit->geometry().intersected(rect());
    if (inside != m_edit->geometry())
        m_edit->setGeometry(inside);
}
