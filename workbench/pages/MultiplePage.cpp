/*
 * Runs one group operation for each ticked group of settings, with this page's session as the
 * source. The needs table, the group table and the check boxes are joined by position alone.
 * Activation posts a read for the data the session does not hold yet, each successful answer
 * decides anew which boxes are shown, and the apply button walks the shown and ticked ones in
 * table order. The log period and the device mode chosen on the page are written into the session
 * first, because a group operation is given nothing but its code and that session.
 */
#include "workbench/pages/MultiplePage.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/SpinEdit.h"
#include "workbench/base/TypedValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kSection = QStringLiteral("MVMultipleDlg");
constexpr unsigned kStringNothingChosen = 226;

// What the source session must have read for a box to be offered.
enum class Needs { DeviceInfo, Coefficients, SensorStatus, VoltageRanges, MeasuringRanges, Settings, Thresholds };
// Entry i belongs to entry i of Groups() and to m_boxes[i], so the three must change together. A
// missing entry would still compile: it would be zero, which is DeviceInfo, and its box would
// appear as soon as the device information is read.
constexpr Needs kNeeds[CMVMultipleDlg::GroupCount] = {
    Needs::DeviceInfo, Needs::DeviceInfo, Needs::Coefficients, Needs::Coefficients, Needs::Coefficients,
    Needs::Coefficients, Needs::Coefficients, Needs::SensorStatus, Needs::VoltageRanges, Needs::MeasuringRanges,
    Needs::Settings, Needs::Thresholds};

QString CheckKey(int id)
{
    return QStringLiteral("Check%1").arg(id);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Its order is that of the boxes on the page and of the operations in ApplyToAll;
// positions 0 and 1 also get the period and mode fields in BuildControls.
const std::array<CMVMultipleDlg::Group, CMVMultipleDlg::GroupCount>& CMVMultipleDlg::Groups()
{
    static const std::array<Group, GroupCount> groups = {{
        {1027, "Период записи в лог", GOP_SET_LOG_PERIOD},
        {1308, "Режим прибора", GOP_SET_DEVICE_MODE},
        {1309, "Коэффициенты O2/E-Chem", GOP_SEND_COEF_O2},
        {1310, "Коэффициенты CO", GOP_SEND_COEF_CO},
        {1311, "Коэффициенты H2S", GOP_SEND_COEF_H2S},
        {1312, "Коэффициенты CH4", GOP_SEND_COEF_CH4},
        {1313, "Датчик ускорения", GOP_SEND_ACCEL},
        {1314, "Статус датчиков", GOP_SEND_SENSOR_STATUS},
        {1316, "Диапазон напряжения", GOP_SEND_VOLT_RANGE},
        {1315, "Диапазон измерения", GOP_SEND_GAS_RANGE},
        {1317, "Единицы измерения", GOP_SET_UNITS},
        {1318, "Пороги", GOP_SEND_THRESHOLDS},
    }};
    return groups;
}

CMVMultipleDlg::CMVMultipleDlg() : CMVPage("CMVMultipleDlg", 910, 222) {}

CMVMultipleDlg::~CMVMultipleDlg()
{
    // Only a click sets m_changed, so ticks mirrored from another reader's page are not written
    // from here, and the boxes are sure to exist by then. They are child widgets, which the base
    // class destroys after this body, so they can still be asked.
    if (!m_changed)
        return;
    for (size_t i = 0; i < m_boxes.size(); ++i)
        WriteProfileInt(kSection, CheckKey(Groups()[i].id), m_boxes[i]->isChecked() ? 1 : 0);
}

void CMVMultipleDlg::BuildControls()
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        const Group& group = Groups()[i];
        auto* box = new QCheckBox(QString::fromUtf8(group.caption), this);
        AddTemplateControl(box, group.id);
        // Only a stored 1 ticks the box. setChecked does not emit clicked, so restoring a tick
        // neither marks the page as changed nor reaches the other readers' pages.
        box->setChecked(GetProfileInt(kSection, CheckKey(group.id), 0) == 1);
        box->hide();
        connect(box, &QCheckBox::clicked, this, [this]() { OnTick(); });
        m_boxes[i] = box;
        grid->addWidget(box, row, 0);
        if (i == 0) {
            m_logPeriodLabel = NewPlainLabel(TranslateText(QStringLiteral("с")), this);
            KeepPlaceWhenHidden(m_logPeriodLabel);
            m_logPeriod = new QLineEdit(this);
            AddTemplateControl(m_logPeriod, 1053);
            auto* spin = new CSpinEdit(this);
            AddTemplateControl(spin, 1055);
            spin->SetBuddy(m_logPeriod);
            connect(spin, &CSpinEdit::stepped, this,
                    [this](int delta) { m_logPeriod->setText(ClampedSpinText(m_logPeriod->text(), delta)); });
            m_spin = spin;
            grid->addWidget(m_logPeriod, row, 1);
            grid->addWidget(m_spin, row, 2);
            grid->addWidget(m_logPeriodLabel, row, 3);
        } else if (i == 1) {
            m_mode = new QComboBox(this);
            AddTemplateControl(m_mode, 1059);
            grid->addWidget(m_mode, row, 1, 1, 3);
        }
        ++row;
    }
    for (QWidget* w : {static_cast<QWidget*>(m_logPeriod), m_spin, m_logPeriodLabel, static_cast<QWidget*>(m_mode)})
        w->hide();
    auto* apply = new QPushButton(QStringLiteral("Задать для всех"), this);
    AddTemplateControl(apply, 1319);
    auto* alarmOff = new QPushButton(QStringLiteral("Отключить сигнализацию"), this);
    AddTemplateControl(alarmOff, 1243);
    grid->addWidget(apply, row, 0);
    grid->addWidget(alarmOff, row++, 1, 1, 3);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(4, 1);

    AddComboString(m_mode, QStringLiteral("Stop mode"), 1, true);
    AddComboString(m_mode, QStringLiteral("Transport mode"), 2);

    connect(apply, &QPushButton::clicked, this, [this]() { ApplyToAll(); });
    connect(alarmOff, &QPushButton::clicked, this, [this]() {
        if (m_pMainDlg)
            m_pMainDlg->RunGroupOperation(GOP_ALARM_OFF, m_pDevice);
    });
}

void CMVMultipleDlg::OnTick()
{
    m_changed = true;
    // The complete list of ticked ids is sent, hidden boxes included, not just the one change, so
    // a peer ends with the same ticks whatever it had before. The data lives in this stack frame
    // and can be used only during the call.
    MV_SYNC_DATA data;
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->isChecked())
            data.values.append(Groups()[i].id);
    }
    if (m_pMainDlg)
        m_pMainDlg->SyncSettingToPeers(this, SyncTicks, &data);
}

void CMVMultipleDlg::OnSyncSetting(int code, void* data)
{
    if (code != SyncTicks || !data)
        return;
    // An id missing from the list unticks its box. As setChecked emits no clicked signal, OnTick
    // does not run here and the ticks are not sent round between the pages again.
    const auto* sync = static_cast<const MV_SYNC_DATA*>(data);
    for (size_t i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setChecked(sync->values.contains(Groups()[i].id));
}

bool CMVMultipleDlg::GroupDataRead(int index) const
{
    // The index is used unchecked and must lie in 0 … GroupCount - 1. The voltage ranges are
    // judged by whether the first range is valid, the other needs by a read flag.
    auto lock = m_pDevice->LockState();
    const DetectorState& state = m_pDevice->State();
    switch (kNeeds[index]) {
    case Needs::DeviceInfo: return state.identity.deviceInfoRead;
    case Needs::Coefficients: return state.coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead) != 0;
    case Needs::SensorStatus: return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
    case Needs::VoltageRanges: return state.coefficients.rangeValid(DEVICE_COEFFICIENTS::VoltageRange1);
    case Needs::MeasuringRanges: return state.coefficients.u8(DEVICE_COEFFICIENTS::RangesRead) != 0;
    case Needs::Settings: return state.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
    case Needs::Thresholds: return state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
    }
    return false;
}

void CMVMultipleDlg::UpdateVisibility()
{
    for (int i = 0; i < GroupCount; ++i)
        m_boxes[size_t(i)]->setVisible(GroupDataRead(i));
    // Entry 0 needs the device information, as entry 1 does, so its answer also serves the period
    // and mode fields beside those two boxes.
    const bool info = GroupDataRead(0);
    for (QWidget* w : {static_cast<QWidget*>(m_logPeriod), m_spin, m_logPeriodLabel, static_cast<QWidget*>(m_mode)})
        w->setVisible(info);
}

void CMVMultipleDlg::showEvent(QShowEvent* event)
{
    CMVPage::showEvent(event);
    if (isEnabled() && m_pDevice)
        UpdateVisibility();
}

void CMVMultipleDlg::ApplyToAll()
{
    // The typed period is checked before any operation runs: 1 … 255 s, as its spinner keeps
    // it (a period of 0 would leave the detector writing no log).
    const bool periodChosen = !m_boxes[0]->isHidden() && m_boxes[0]->isChecked();
    // Stays 0 when the period box is hidden or unticked; the loop then passes that box over, so
    // the 0 does not reach the session.
    int64_t period = 0;
    if (periodChosen && !ReadFieldInteger(this, m_logPeriod->text(), 1, 255, period))
        return;
    bool ran = false;
    bool coefficientsSent = false;
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        // isHidden asks about the box itself, while isVisible would also be false whenever the
        // page is not on screen. A hidden box can be ticked, by the profile or by a peer, and is
        // passed over because its data was not read.
        if (m_boxes[i]->isHidden() || !m_boxes[i]->isChecked())
            continue;
        const Group& group = Groups()[i];
        if (group.id == 1027) {
            // The lock ends with this branch, before RunGroupOperation is called, so the operation
            // finds the new value in the session and the state is not kept locked while it runs.
            auto lock = m_pDevice->LockState();
            m_pDevice->State().baseSettings.setU8(DEVICE_BASE_SETTINGS::LogTimeout, uint8_t(period));
        } else if (group.id == 1308) {
            // The item data, 1 or 2, is the mode that gets stored; a negative answer is stored as
            // 0xFF.
            const LPARAM data = GetComboSelectedData(m_mode, true);
            auto lock = m_pDevice->LockState();
            m_pDevice->State().deviceMode = data < 0 ? 0xFF : uint8_t(data);
        }
        if (m_pMainDlg)
            m_pMainDlg->RunGroupOperation(group.operation, m_pDevice);
        ran = true;
        // Relies on the codes from the O2 coefficients to the acceleration sensor forming one run
        // in their enumeration. With CO and CH4 ticked three operations run: two sends, then one
        // common read-back after the loop.
        if (group.operation >= GOP_SEND_COEF_O2 && group.operation <= GOP_SEND_ACCEL)
            coefficientsSent = true;
    }
    if (!ran) {
        AppMessageBox(this, LoadStr(kStringNothingChosen), MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (coefficientsSent && m_pMainDlg)
        m_pMainDlg->RunGroupOperation(GOP_READ_ALL_COEF, m_pDevice);
}

BOOL CMVMultipleDlg::OnCommandDone(CNFC_Command* command)
{
    if (!command || command->result != 1)
        return TRUE;
    switch (command->code) {
    case NfcCmd::GetDeviceInfo: {
        uint8_t period = 0;
        {
            // The inner block frees the lock before UpdateVisibility, which takes it again for
            // each box. The text set afterwards replaces a period that was typed but not yet
            // applied.
            auto lock = m_pDevice->LockState();
            period = m_pDevice->State().baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout);
        }
        m_logPeriod->setText(QString::number(period));
        UpdateVisibility();
        break;
    }
    case NfcCmd::GetAllCoef:
    case NfcCmd::GetAlarms:
    case NfcCmd::GetGasRange:
    case NfcCmd::GetVRange:
    case NfcCmd::GetSensStatus:
    case NfcCmd::GetSettings:
        UpdateVisibility();
        break;
    default:
        break;
    }
    return TRUE;
}

void CMVMultipleDlg::OnActivatePage()
{
    // The seven flags are copied under one lock and the commands are posted after its release. The
    // tests are the same as in GroupDataRead, so a changed test has to be changed in both. Each
    // command posted here has its case in OnCommandDone, which then shows the boxes its answer
    // allows.
    bool info, coefficients, status, voltages, ranges, settings, thresholds;
    {
        auto lock = m_pDevice->LockState();
        const DetectorState& state = m_pDevice->State();
        info = state.identity.deviceInfoRead;
        coefficients = state.coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead) != 0;
        status = state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
        voltages = state.coefficients.rangeValid(DEVICE_COEFFICIENTS::VoltageRange1);
        ranges = state.coefficients.u8(DEVICE_COEFFICIENTS::RangesRead) != 0;
        settings = state.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        thresholds = state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
    }
    if (!info) {
        {
            auto lock = m_pDevice->LockState();
            m_pDevice->State().identity.firmwareVersion = 0;
        }
        m_pDevice->PostCommand(m_detector, NfcCmd::GetDeviceInfo);
    }
    if (!coefficients) {
        {
            auto lock = m_pDevice->LockState();
            m_pDevice->State().suppressFollowUps = true;
        }
        m_pDevice->PostCommand(m_detector, NfcCmd::GetAllCoef);
    }
    if (!status)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
    if (!voltages)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetVRange);
    if (!ranges)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetGasRange);
    if (!settings)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
    if (!thresholds)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetAlarms);
}
