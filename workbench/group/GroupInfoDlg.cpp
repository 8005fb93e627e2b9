/*
 * Builds the dialog from its template and writes each line as a chain of coloured fragments
 * appended to one read-only rich edit. The per-detector methods begin with AppendLineStart and
 * then add their own parts, while the summary writes its own start because it has no serial
 * number. Only the last fragment of a line passes true as the final argument, so the appends
 * within a method must keep their order.
 */
#include "workbench/group/GroupInfoDlg.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"
#include "workbench/base/DialogTemplate.h"

#include <QPalette>
#include <QTextEdit>
#include <QTime>

namespace {

constexpr int kGroupInfoTemplate = 162;
constexpr int kRichEditId = 1290;

QLatin1String Gap(CGroupInfoDlg::LineKind kind)
{
    return kind == CGroupInfoDlg::LineKind::Command ? QLatin1String("    ") : QLatin1String("   ");
}

// Looked up in the palette at each call, so later lines follow a palette change.
COLORREF GreyText()
{
    return FromQColor(QPalette().color(QPalette::Disabled, QPalette::Text));
}

QString TimeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

CGroupInfoDlg::CGroupInfoDlg(QWidget* parent)
    : QDialog(parent)
{
    const RESOURCE_DIALOG* dialog = ResourceDialog(kGroupInfoTemplate);
    setWindowTitle(QString::fromUtf8(dialog->caption));
    BuildFromTemplate(kGroupInfoTemplate, this);
    // The cast gives null if the control is not a QTextEdit, and every append writes through
    // m_edit.
    m_edit = qobject_cast<QTextEdit*>(GetDlgItem(this, kRichEditId));
    Q_ASSERT(m_edit);
    m_edit->setReadOnly(true);
}

void CGroupInfoDlg::AppendLineStart(LineKind kind, uint32_t serial)
{
    AppendRichText(m_edit, TimeText() + Gap(kind), GreyText(), false, false);
    AppendRichText(m_edit, QString::number(serial), Black, true, false);
}

void CGroupInfoDlg::AppendCommandLine(uint32_t serial, const QString& name, bool success, const QString& why)
{
    AppendLineStart(LineKind::Command, serial);
    AppendRichText(m_edit, QStringLiteral(" - %1 - ").arg(name), Black, false, false);
    if (!why.isEmpty())
        AppendRichText(m_edit, QStringLiteral("%1 - ").arg(why), Red, false, false);
    AppendRichText(m_edit, LoadStr(success ? 160 : 140) + QStringLiteral("\r\n"), success ? Green : Red, false, true);
}

void CGroupInfoDlg::AppendProcedureLine(uint32_t serial, const QString& why, COLORREF whyColour, const QString& text,
                                        COLORREF colour)
{
    AppendLineStart(LineKind::Procedure, serial);
    // With a reason the serial is followed by " - why  - text", without one by " - text".
    if (!why.isEmpty())
        AppendRichText(m_edit, QStringLiteral(" - %1 ").arg(why), whyColour, false, false);
    AppendRichText(m_edit, QStringLiteral(" - %1\r\n").arg(text), colour, false, true);
}

void CGroupInfoDlg::AppendLeftOutLine(LineKind kind, uint32_t serial, const QString& text)
{
    AppendLineStart(kind, serial);
    AppendRichText(m_edit, QStringLiteral(" - %1\r\n").arg(text), Black, false, true);
}

void CGroupInfoDlg::AppendSummaryLine(LineKind kind, const QString& text)
{
    // Detector lines already end in a break, so this leading one leaves the blank line.
    AppendRichText(m_edit, QStringLiteral("\r\n") + TimeText() + Gap(kind), GreyText(), false, false);
    AppendRichText(m_edit, text, Blue, false, true);
}
