/*
 * Shows the detector's work counters as a two-column table and lets the user fetch or reset them.
 * The buttons and the first activation only post commands; the table is filled in OnCommandDone,
 * after a GetWorkStat has succeeded and the session state holds its answer. Counters turns the raw
 * answer bytes into numbers and CounterNames supplies the label at the same index, so both must
 * keep one order.
 */
#include "workbench/pages/WorkStatPage.h"

#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds the value from its lowest byte up, so neither the host's byte order nor alignment
// matters: bytes 10 27 00 00 (hex) give 10000.
uint32_t U32At(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

CMVWorkStatDlg::CMVWorkStatDlg() : CMVPage("CMVWorkStatDlg", 905, 153) {}

const std::array<const char*, CMVWorkStatDlg::CounterCount>& CMVWorkStatDlg::CounterNames()
{
    static const std::array<const char*, CounterCount> names = {
        "AlarmTime",        "ScrLEDTime",       "WorkTime",        "StopTime",       "SleepTime",
        "RunTime",          "StandByTime",      "TurnOffTime",     "WorkFrozen20Time", "WorkFrozen10Time",
        "WorkFrozen0Time",  "WorkHeat10Time",   "WorkHeat20Time",  "WorkHeat30Time", "WorkHeat40Time",
        "WorkHeatTime",     "CRC16"};
    return names;
}

std::array<uint32_t, CMVWorkStatDlg::CounterCount> CMVWorkStatDlg::Counters(const DetectorState& state)
{
    // Sixteen counters fill the first 64 answer bytes; the seventeenth opens the rest.
    std::array<uint32_t, CounterCount> counters{};
    // Counter i starts at byte 4 * i, so the last one here (i = 15) takes bytes 60 to 63.
    for (int i = 0; i < 16; ++i)
        counters[size_t(i)] = U32At(state.workStat.data() + 4 * i);
    counters[16] = U32At(state.workStatMore.data());
    return counters;
}

void CMVWorkStatDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto* read = new QPushButton(QStringLiteral("Получить"), this);
    auto* reset = new QPushButton(QStringLiteral("Сбросить"), this);
    AddTemplateControl(read, 1267);
    AddTemplateControl(reset, 1266);
    buttons->addWidget(read);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    m_table = new CGridCtrl(this);
    AddTemplateControl(m_table, 1268);
    m_table->m_bIndexColumn = FALSE;
    m_table->m_bEditable = TRUE;
    m_table->m_Captions = {LoadStr(154), LoadStr(155)};
    m_table->Refresh();
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(read, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetWorkStat); });
    // The end of WorkStat leaves the table alone; the numbers shown change when a GetWorkStat
    // succeeds.
    connect(reset, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::WorkStat); });
}

// A resize may come before BuildControls has created the table, hence the null check.
void CMVWorkStatDlg::resizeEvent(QResizeEvent* event)
{
    CMVPage::resizeEvent(event);
    // The two columns share the new width.
    if (m_table)
        m_table->Refresh();
}

void CMVWorkStatDlg::OnActivatePage()
{
    // The mark is copied in an inner block so that the lock is released before PostCommand runs.
    bool read;
    {
        auto lock = m_pDevice->LockState();
        read = m_pDevice->State().workStatRead;
    }
    if (!read)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetWorkStat);
}

BOOL CMVWorkStatDlg::OnCommandDone(CNFC_Command* command)
{
    if (!command || command->result != 1 || command->code != NfcCmd::GetWorkStat)
        return TRUE;
    std::array<uint32_t, CounterCount> counters;
    {
        auto lock = m_pDevice->LockState();
        counters = Counters(m_pDevice->State());
    }
    // Without this, each read would add another 17 rows below the old ones. Cells go in as name,
    // value, name, value to fill the two columns.
    m_table->m_Cells.clear();
    for (int i = 0; i < CounterCount; ++i) {
        m_table->m_Cells.append(QString::fromLatin1(CounterNames()[size_t(i)]));
        m_table->m_Cells.append(QString::number(counters[size_t(i)]));
    }
    m_table->Refresh();
    return TRUE;
}
