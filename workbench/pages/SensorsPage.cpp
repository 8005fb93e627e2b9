/*
 * Shows the sensor coefficients, MIPEX coefficients, voltage ranges, sensor types and conversion
 * factors of one detector and sends the user's changes back. Data comes in through the device's
 * shared state: a command's reply is in the state by the time OnCommandDone runs, which copies the
 * state under its lock and fills the controls. Going out, a send method first reads its fields,
 * then writes them into the state under the lock, and only then starts the send, which works from
 * the state. With the send-to-all box ticked, most sends become a group operation of the main
 * window instead. Text typed into a field stays in that field until its group is sent, and a reply
 * for the group overwrites it.
 */
#include "workbench/pages/SensorsPage.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ComboBoxAdaptor.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/GridPlacement.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "link/PayloadBuilders.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/TypedValue.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cfloat>
#include <optional>

namespace {

// Indexed by channel, like kDefaultType below. The same bits go to GetGasName for the group titles
// and the grid's row names, so a changed mask must be changed there too.
constexpr uint32_t kChannelMask[4] = {8, 1, 2, 4};           // O2, CO, H2S, MIPEX
// Type selected while the detector reports none (0) for the channel, or one that its list does not
// hold.
constexpr uint32_t kDefaultType[4] = {1, 2, 1, 1};
// Sync code under which pages tell each other the state of the send-to-all box; OnAllClicked sends
// it and OnSyncSetting ignores other codes.
constexpr int kSyncSendToAll = 10;

// The order is the order of the floats in the coefficient block: name i labels the value at
// set.offset + 4 * i. CoefD0, at index 5, is therefore read from and written to offset + 20.
// Moving a name here would relabel a value, not move it.
const QStringList kO2Names = {"InitOfs", "InitAmp", "TarOfs", "TarAmp", "dT", "CoefD0", "CoefD1",
                              "CoefD2", "CoefD3", "CoefT0", "CoefT1", "CoefT2", "CoefT3", "dPRS",
                              "CoefB0", "CoefB1", "CoefB2", "CoefB3", "CoefB4"};
const QStringList kGasNames = {"InitOfs", "InitAmp", "TarOfs", "TarAmp", "dT", "CoefD0", "CoefD1",
                               "CoefT0", "CoefT1", "CoefT2", "CoefT3", "CoefB0", "CoefB1", "CoefB2"};

// Appends zeros up to the wanted count, so a table of defaults needs only its leading values; a
// list already long enough comes back unchanged. The CO set gives 7 values for 14 fields, which
// leaves CoefT0 to CoefB2 at 0.
QList<double> Padded(QList<double> values, int count)
{
    while (values.size() < count)
        values.append(0.0);
    return values;
}

}  // namespace

CMVSensorsDlg::CMVSensorsDlg() : CMVPage("CMVSensorsDlg", 901, 147) {}

// ---- Controls ------------------------------------------------------------------------------------

QGroupBox* CMVSensorsDlg::BuildSet(SetIndex index, const QString& title, int groupId, int firstEdit,
                                   const QStringList& names, int sendId, int defaultId)
{
    // Builds one group of float fields for m_sets[index] and fills set.edits in the order of the
    // names. ShowDefaults, OnSendSet and OnCommandDone all pair an edit with its value by that
    // position.
    auto* group = new QGroupBox(title, this);
    AddTemplateControl(group, groupId);
    auto* grid = new QGridLayout(group);
    CoefficientSet& set = m_sets[index];
    // Rounded up, so the left half takes the odd field: 19 names give 10 rows, with fields 0 to 9
    // on the left and 10 to 18 on the right. Field 10 starts again at row 10 % 10 = 0, and the
    // buttons take the row after the last.
    const int rows = (int(names.size()) + 1) / 2;
    for (int i = 0; i < names.size(); ++i) {
        auto* label = NewPlainLabel(names[i], group);
        // Labels and edits take alternating ids, the label one below its edit. With firstEdit 1066
        // the pairs run from 1065/1066 to 1101/1102, right below the next set's first label, 1103;
        // one more name would make the ids collide.
        AddTemplateControl(label, firstEdit + 2 * i - 1);
        auto* edit = new QLineEdit(group);
        AddTemplateControl(edit, firstEdit + 2 * i);
        set.edits.append(edit);
        const int column = i < rows ? 0 : 2;
        grid->addWidget(label, i % rows, column);
        grid->addWidget(edit, i % rows, column + 1);
    }
    auto* send = new QPushButton(QStringLiteral("Задать"), group);
    AddTemplateControl(send, sendId);
    auto* defaults = new QPushButton(QStringLiteral("По умолчанию"), group);
    AddTemplateControl(defaults, defaultId);
    grid->addWidget(send, rows, 0, 1, 2);
    grid->addWidget(defaults, rows, 2, 1, 2);
    connect(send, &QPushButton::clicked, this, [this, index]() { OnSendSet(index); });
    if (index == SetAccel) {
        // The system has no defaults for the accelerometer thresholds.
        defaults->setEnabled(false);
    } else {
        connect(defaults, &QPushButton::clicked, this, [this, index]() { ShowDefaults(m_sets[index]); });
    }
    return group;
}

QGroupBox* CMVSensorsDlg::BuildMipex()
{
    m_groupMipex = new QGroupBox(QStringLiteral("Коэффициенты MIPEX"), this);
    AddTemplateControl(m_groupMipex, 1380);
    auto* grid = new QGridLayout(m_groupMipex);
    auto* label = NewPlainLabel(QStringLiteral("Порог, Pa"), m_groupMipex);
    AddTemplateControl(label, 1179);
    m_mipexThreshold = new QLineEdit(m_groupMipex);
    AddTemplateControl(m_mipexThreshold, 1180);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_mipexThreshold, 0, 1);
    // The six factors sit below the threshold, with label ids 1181 + 2k and edit ids 1182 + 2k.
    // The last edit gets 1192, just below the send button's 1193.
    for (int k = 0; k < 6; ++k) {
        auto* l = NewPlainLabel(QStringLiteral("K%1").arg(k + 1), m_groupMipex);
        AddTemplateControl(l, 1181 + 2 * k);
        auto* e = new QLineEdit(m_groupMipex);
        AddTemplateControl(e, 1182 + 2 * k);
        m_mipexK.append(e);
        grid->addWidget(l, 1 + k, 0);
        grid->addWidget(e, 1 + k, 1);
    }
    auto* send = new QPushButton(QStringLiteral("Задать"), m_groupMipex);
    AddTemplateControl(send, 1193);
    auto* defaults = new QPushButton(QStringLiteral("По умолчанию"), m_groupMipex);
    AddTemplateControl(defaults, 1194);
    grid->addWidget(send, 7, 0);
    grid->addWidget(defaults, 7, 1);
    connect(send, &QPushButton::clicked, this, [this]() { OnSendMipex(); });
    connect(defaults, &QPushButton::clicked, this, [this]() { ShowMipexDefaults(); });
    return m_groupMipex;
}

QGroupBox* CMVSensorsDlg::BuildVoltage()
{
    auto* group = new QGroupBox(QStringLiteral("Дипазон напряжений"), this);
    AddTemplateControl(group);
    auto* layout = new QVBoxLayout(group);
    m_vrange = new CGridCtrl(group);
    SetDlgCtrlID(m_vrange, 1216);
    m_vrange->m_bIndexColumn = FALSE;
    m_vrange->m_Captions = {LoadStr(157), QStringLiteral("ADC Min"), QStringLiteral("ADC Max")};
    // Nine cells, row by row: the gas name, then the lower and the upper bound. The bounds of row
    // r are cells 3r + 1 and 3r + 2, which the reply and OnSendVoltage rely on; the names in cells
    // 0, 3 and 6 are replaced once the sensor status is read.
    m_vrange->m_Cells = {TranslateText(QStringLiteral("О2/Chem")), QString(), QString(), QStringLiteral("CO"), QString(), QString(),
                         QStringLiteral("H2S"), QString(), QString()};
    m_vrange->setMinimumHeight(90);
    layout->addWidget(m_vrange);
    auto* buttons = new QHBoxLayout;
    auto* get = new QPushButton(QStringLiteral("Получить"), group);
    AddTemplateControl(get, 1215);
    auto* send = new QPushButton(QStringLiteral("Задать"), group);
    AddTemplateControl(send, 1214);
    buttons->addWidget(get);
    buttons->addWidget(send);
    layout->addLayout(buttons);
    connect(get, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetVRange); });
    connect(send, &QPushButton::clicked, this, [this]() { OnSendVoltage(); });
    return group;
}

QGroupBox* CMVSensorsDlg::BuildStatus()
{
    auto* group = new QGroupBox(QStringLiteral("Статус датчиков"), this);
    AddTemplateControl(group);
    auto* grid = new QGridLayout(group);
    const int boxIds[4] = {1027, 1028, 1029, 1376};
    const int typeIds[4] = {1383, 1386, 1392, 1382};
    const char* captions[4] = {"O2", "CO", "H2S", "MIPEX"};
    for (int c = 0; c < ChannelCount; ++c) {
        m_box[c] = new QCheckBox(QString::fromLatin1(captions[c]), group);
        AddTemplateControl(m_box[c], boxIds[c]);
        m_types[c] = new QComboBox(group);
        AddTemplateControl(m_types[c], typeIds[c]);
        m_positions[c] = new QComboBox(group);
        AddTemplateControl(m_positions[c], 1388 + c);
        // The user sees 1 to 4 while the item data is 0 to 3, the form in which a position is
        // packed into two bits. The lists stay hidden until ShowFeatureControls finds a firmware
        // that has screen positions.
        for (int p = 0; p < 4; ++p)
            AddComboString(m_positions[c], QString::number(p + 1), p, p == 0);
        m_positions[c]->hide();
        grid->addWidget(m_box[c], c, 0);
        grid->addWidget(m_types[c], c, 1);
        grid->addWidget(m_positions[c], c, 2);
        const Channel channel = Channel(c);
        // The clicked signal comes from the user only, not from setChecked, so code that ticks a
        // box must call EnableTypeList itself, as OnCommandDone does.
        connect(m_box[c], &QCheckBox::clicked, this, [this, channel]() {
            EnableTypeList(channel);
            if (channel == ChCo)
                EnableTypeList(ChH2s);
        });
    }
    // The activated signal also comes from the user's choice only; after a reply has selected the
    // types, OnCommandDone applies the rule with a call of its own.
    connect(m_types[ChCo], &QComboBox::activated, this, [this](int) { ApplyCoH2sRule(); });
    auto* buttons = new QHBoxLayout;
    auto* get = new QPushButton(QStringLiteral("Получить"), group);
    AddTemplateControl(get, 1178);
    auto* send = new QPushButton(QStringLiteral("Задать"), group);
    AddTemplateControl(send, 1177);
    buttons->addWidget(get);
    buttons->addWidget(send);
    grid->addLayout(buttons, ChannelCount, 0, 1, 3);
    // The group needs both replies: the sensor status sets the boxes and types, the settings bring
    // the screen positions.
    connect(get, &QPushButton::clicked, this, [this]() {
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
    });
    connect(send, &QPushButton::clicked, this, [this]() { OnSendStatus(); });
    return group;
}

QGroupBox* CMVSensorsDlg::BuildConversion()
{
    auto* group = new QGroupBox(QStringLiteral("Коэффициенты"), this);
    AddTemplateControl(group);
    auto* grid = new QGridLayout(group);
    const char* captions[4] = {"Об.д. в НКПР", "CO млн-1 в мг/м3", "H2S млн-1 в мг/м3", "CHEM млн-1 в мг/м3"};
    // The row order (LEL, CO, H2S, CHEM) is fixed by index: the settings reply fills
    // m_conversion[0] to [3] and OnSendConversion stores them in this same order.
    for (int i = 0; i < 4; ++i) {
        auto* label = NewPlainLabel(QString::fromUtf8(captions[i]), group);
        AddTemplateControl(label);
        m_conversion[i] = new QLineEdit(group);
        AddTemplateControl(m_conversion[i], 1321 + i);
        grid->addWidget(label, i, 0);
        grid->addWidget(m_conversion[i], i, 1);
    }
    m_setConversion = new QPushButton(QStringLiteral("Задать"), group);
    AddTemplateControl(m_setConversion, 1217);
    grid->addWidget(m_setConversion, 4, 0, 1, 2);
    connect(m_setConversion, &QPushButton::clicked, this, [this]() { OnSendConversion(); });
    return group;
}

void CMVSensorsDlg::BuildControls()
{
    // Offsets and defaults are set before any group is built or shown. The accelerometer set gets
    // an offset only; its empty defaults make ShowDefaults do nothing for it.
    m_sets[SetO2].offset = DEVICE_COEFFICIENTS::O2Set;
    m_sets[SetO2].defaults = Padded({0, 1.0147, 0, 1, 0, -1.3, 0.0129, -7.8e-07}, 19);
    m_sets[SetCo].offset = DEVICE_COEFFICIENTS::CoSet;
    m_sets[SetCo].defaults = Padded({-3, 1.036, 0, 1, 0, -180, 0.358}, 14);
    m_sets[SetH2s].offset = DEVICE_COEFFICIENTS::H2sSet;
    m_sets[SetH2s].defaults = Padded({0, 0.92, 0, 1, 0, -85.1, 0.1674}, 14);
    m_sets[SetAccel].offset = DEVICE_COEFFICIENTS::Accel;

    auto* top = new QGridLayout(this);
    m_groupO2 = BuildSet(SetO2, QStringLiteral("Коэффициенты O2/E-Chem"), 1384, 1066, kO2Names, 1159, 1160);
    m_groupCo = BuildSet(SetCo, QStringLiteral("Коэффициенты CO"), 1385, 1104, kGasNames, 1161, 1162);
    m_groupH2s = BuildSet(SetH2s, QStringLiteral("Коэффициенты H2S"), 1393, 1132, kGasNames, 1163, 1164);
    QGroupBox* accel = BuildSet(SetAccel, QStringLiteral("Датчик ускорения"), 0, 1166,
                                {QStringLiteral("O2/Chem"), QStringLiteral("CO"), QStringLiteral("H2S"), QStringLiteral("MIPEX")},
                                1173, 1174);
    // Four columns of groups; on a page too narrow for them, the fourth column's groups stand
    // in a row below the other three.
    auto* placement = new CGridPlacement(this, top);
    // Each item has two places, the first for the wide arrangement and the second for the narrow
    // one, given as row, column and optional spans. MIPEX, the accelerometer and the conversion
    // factors move from column 3 to row 3, and the bottom bar from row 3 to row 4.
    placement->Add(m_groupO2, {0, 0, 3, 1}, {0, 0, 3, 1});
    placement->Add(m_groupCo, {0, 1, 2, 1}, {0, 1, 2, 1});
    placement->Add(m_groupH2s, {0, 2, 2, 1}, {0, 2, 2, 1});
    placement->Add(BuildMipex(), {0, 3}, {3, 0});
    placement->Add(accel, {1, 3}, {3, 1});
    placement->Add(BuildVoltage(), {2, 1}, {2, 1});
    placement->Add(BuildStatus(), {2, 2}, {2, 2});
    placement->Add(BuildConversion(), {2, 3}, {3, 2});

    auto* bottom = new QHBoxLayout;
    auto* getAll = new QPushButton(QStringLiteral("Получить все коэффициенты"), this);
    AddTemplateControl(getAll, 1195);
    m_pressure = new QCheckBox(QStringLiteral("Зависимость от давления"), this);
    AddTemplateControl(m_pressure, 1387);
    m_pressure->setEnabled(false);
    m_all = new QCheckBox(QStringLiteral("Задавать всем"), this);
    AddTemplateControl(m_all, 1307);
    bottom->addWidget(getAll);
    bottom->addWidget(m_pressure);
    bottom->addWidget(m_all);
    bottom->addStretch(1);
    placement->Add(bottom, {3, 0, 1, 4}, {4, 0, 1, 3});
    // The spare height goes to the first row below the bottom bar, which is row 4 in the wide
    // arrangement and row 5 in the narrow one. The other row's stretch is set to 0 each time, as
    // row 4 holds the bar itself when narrow.
    placement->SetRowStretch(4, 1, 0);
    placement->SetRowStretch(5, 0, 1);

    connect(getAll, &QPushButton::clicked, this, [this]() { m_pDevice->GetAllCoef(m_detector); });
    connect(m_pressure, &QCheckBox::clicked, this, [this]() { OnPressure(); });
    connect(m_all, &QCheckBox::clicked, this, [this]() { OnAllClicked(); });

    m_vrange->Refresh();
    // The fields start with defaults, which are only on the screen: the device state is not
    // touched until the user sends them or a reply replaces them.
    for (int s = SetO2; s < SetAccel; ++s)
        ShowDefaults(m_sets[s]);
    ShowMipexDefaults();
    // The boxes are still clear here, so all the type lists start disabled, with their default
    // type selected.
    for (int c = 0; c < ChannelCount; ++c) {
        FillTypeList(Channel(c), kDefaultType[c]);
        EnableTypeList(Channel(c));
    }
}

// ---- Small helpers -------------------------------------------------------------------------------

bool CMVSensorsDlg::SendToAll() const
{
    // Also says that m_pMainDlg is not null; callers start a group operation on it without a check
    // of their own.
    return m_all->isChecked() && m_pMainDlg;
}

// Reads the fields in order and stops at the first that ReadFieldValue refuses. The list then
// holds only the values before it, so on false the caller must drop it and return before changing
// the state. The limits keep the conversion from double to float within range.
bool CMVSensorsDlg::ReadFloats(const QList<QLineEdit*>& edits, QList<float>& values)
{
    values.clear();
    for (QLineEdit* edit : edits) {
        double value = 0;
        if (!ReadFieldValue(this, edit->text(), -FLT_MAX, FLT_MAX, value))
            return false;
        values.append(float(value));
    }
    return true;
}

// Writes to the edits only and sends nothing. The value passes through float first, so a default
// is shown with the precision that a value read back would have.
void CMVSensorsDlg::ShowDefaults(const CoefficientSet& set)
{
    for (int i = 0; i < set.edits.size() && i < set.defaults.size(); ++i)
        set.edits[i]->setText(FloatToText(float(set.defaults[i])));
}

void CMVSensorsDlg::ShowMipexDefaults()
{
    m_mipexThreshold->setText(QStringLiteral("0"));
    for (int k = 0; k < m_mipexK.size(); ++k)
        m_mipexK[k]->setText(k == 0 ? QStringLiteral("1") : QStringLiteral("0"));
}

void CMVSensorsDlg::FillTypeList(Channel channel, uint32_t type)
{
    // Refills the channel's list with the gases its mask admits and asks for the given type to be
    // selected; whatever was selected before is replaced.
    RM_STRINGLIST list;
    m_pDevice->FillGasList(kChannelMask[channel], list, false);
    FillComboBox(list, m_types[channel], type);
}

// The list follows the box alone and keeps its selection while disabled, so unticking and ticking
// a box again brings back the same type.
void CMVSensorsDlg::EnableTypeList(Channel channel)
{
    m_types[channel]->setEnabled(m_box[channel]->isChecked());
}

// Packs four positions of 0 to 3 into a byte, two bits per channel with channel 0 lowest.
// Positions {1, 0, 3, 2} give 1 + 0 + 48 + 128 = 177 (0xB1). Two channels on one position return
// false and leave packed unchanged. ShowFeatureControls does the reverse.
bool CMVSensorsDlg::PackScreenPositions(const int (&positions)[4], uint8_t& packed)
{
    uint8_t byte = 0;
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < k; ++j) {
            if (positions[j] == positions[k])
                return false;
        }
        byte |= uint8_t((positions[k] & 3) << (2 * k));
    }
    packed = byte;
    return true;
}

// Keeps the H2S channel in step with the CO type. With both boxes ticked, CO types 1 and 3 leave
// H2S on and another type unticks it: choosing CO type 2 turns H2S off. With either box clear no
// box changes. In both cases type 3 selects the first H2S entry if the list has no selection.
void CMVSensorsDlg::ApplyCoH2sRule()
{
    const LPARAM type = GetComboSelectedData(m_types[ChCo], true);
    QComboBox* h2s = m_types[ChH2s];
    const bool selectFirst = type == 3 && h2s->currentIndex() < 0 && h2s->count() > 0;
    if (!m_box[ChCo]->isChecked() || !m_box[ChH2s]->isChecked()) {
        if (selectFirst)
            h2s->setCurrentIndex(0);
    } else if (type == 3) {
        if (selectFirst)
            h2s->setCurrentIndex(0);
    } else if (type != 1) {
        m_box[ChH2s]->setChecked(false);
    }
    // The rule may just have unticked the box in code, which emits no clicked signal, so the list
    // is brought in line here.
    EnableTypeList(ChH2s);
}

// ---- Page interface --------------------------------------------------------------------------------

void CMVSensorsDlg::OnActivatePage()
{
    // Asks only for what has not been read yet. Once both flags are set, showing the page again
    // requests nothing, and unsent edits survive a change of page. The flags are copied so that
    // the lock is free again before any command is posted.
    bool settingsRead;
    bool coefficientsRead;
    {
        auto lock = m_pDevice->LockState();
        settingsRead = m_pDevice->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        coefficientsRead = m_pDevice->State().coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead) != 0;
    }
    if (!settingsRead)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
    if (!coefficientsRead)
        m_pDevice->GetAllCoef(m_detector);   // clears the follow-up suppression first
}

void CMVSensorsDlg::OnSyncSetting(int code, void* data)
{
    if (code != kSyncSendToAll || !data)
        return;
    // setChecked does not emit clicked, so OnAllClicked does not run: the receiving page neither
    // asks its question nor sends the setting on again.
    m_all->setChecked(static_cast<const MV_SYNC_DATA*>(data)->value != 0);
}

void CMVSensorsDlg::showEvent(QShowEvent* event)
{
    CMVPage::showEvent(event);
    // The conversion factors are part of the settings block, so their button stays disabled while
    // that block has not been read; the reply to GetSettings enables it.
    if (isEnabled() && m_pDevice) {
        auto lock = m_pDevice->LockState();
        if (m_pDevice->State().settings.u8(DEVICE_SETTINGS::SettingsRead) == 0)
            m_setConversion->setEnabled(false);
    }
}

void CMVSensorsDlg::resizeEvent(QResizeEvent* event)
{
    CMVPage::resizeEvent(event);
    // A resize can come before BuildControls has made the grid.
    if (m_vrange)
        m_vrange->Refresh();
}

// Takes the reply of a finished command to the controls. A command that did not end with result 1
// changes nothing on the page, so the old values stay visible.
BOOL CMVSensorsDlg::OnCommandDone(CNFC_Command* command)
{
    if (!command || command->result != 1)
        return TRUE;
    // The state is copied whole under the lock: the controls then show values of one moment, and
    // the lock is not held while widgets are updated.
    DetectorState state;
    {
        auto lock = m_pDevice->LockState();
        state = m_pDevice->State();
    }
    const DEVICE_COEFFICIENTS& coefficients = state.coefficients;
    switch (command->code) {
    case NfcCmd::GetAllCoef:
        for (const CoefficientSet& set : m_sets) {
            for (int i = 0; i < set.edits.size(); ++i)
                set.edits[i]->setText(FloatToText(coefficients.f32(set.offset + 4 * size_t(i))));
        }
        m_mipexThreshold->setText(QString::number(coefficients.u32(DEVICE_COEFFICIENTS::MipexPressureThreshold)));
        for (int k = 0; k < m_mipexK.size(); ++k)
            m_mipexK[k]->setText(FloatToText(coefficients.f32(DEVICE_COEFFICIENTS::MipexK + 4 * size_t(k))));
        break;
    case NfcCmd::GetVRange:
        for (int r = 0; r < 3; ++r) {
            const int range = DEVICE_COEFFICIENTS::VoltageRange1 + r;
            m_vrange->m_Cells[3 * r + 1] = QString::number(coefficients.rangeFirst(range));
            m_vrange->m_Cells[3 * r + 2] = QString::number(coefficients.rangeSecond(range));
        }
        m_vrange->Refresh();
        break;
    // Type 0 means that the channel is off. Its box is cleared, but its list still gets the
    // default type, so the user who ticks the box finds a valid choice.
    case NfcCmd::GetSensStatus: {
        for (int c = 0; c < ChannelCount; ++c) {
            const uint8_t type = coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + size_t(c));
            m_box[c]->setChecked(type != 0);
            if (!SelectComboItemByData(m_types[c], type != 0 ? type : kDefaultType[c]))
                SelectComboItemByData(m_types[c], kDefaultType[c]);
            EnableTypeList(Channel(c));
        }
        // Runs after the loop because the rule looks at the boxes and types of both CO and H2S,
        // which must all be set by then.
        ApplyCoH2sRule();
        const QString coefficientsText = LoadStr(216);
        m_groupMipex->setTitle(QStringLiteral("%1 %2").arg(coefficientsText, m_pDevice->GetGasName(4)));
        m_groupO2->setTitle(QStringLiteral("%1 %2").arg(coefficientsText, m_pDevice->GetGasName(8)));
        m_groupCo->setTitle(QStringLiteral("%1 %2").arg(coefficientsText, m_pDevice->GetGasName(1)));
        m_groupH2s->setTitle(QStringLiteral("%1 %2").arg(coefficientsText, m_pDevice->GetGasName(2)));
        m_vrange->m_Cells[0] = m_pDevice->GetGasName(8);
        m_vrange->m_Cells[3] = m_pDevice->GetGasName(1);
        m_vrange->m_Cells[6] = m_pDevice->GetGasName(2);
        m_vrange->Refresh();
        break;
    }
    case NfcCmd::GetSettings: {
        const DEVICE_SETTINGS& settings = state.settings;
        // The stored types go in as they are; unlike in the sensor status reply, 0 is not replaced
        // by the default type.
        FillTypeList(ChCo, coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + ChCo));
        FillTypeList(ChH2s, coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + ChH2s));
        EnableTypeList(ChO2);
        m_conversion[0]->setText(QString::number(settings.u16(DEVICE_SETTINGS::CoefVolToLEL)));
        m_conversion[1]->setText(QString::number(settings.u16(DEVICE_SETTINGS::CoefCOppmToMg)));
        m_conversion[2]->setText(QString::number(settings.u16(DEVICE_SETTINGS::CoefH2SppmToMg)));
        m_conversion[3]->setText(QString::number(settings.u16(DEVICE_SETTINGS::CoefCHEMppmToMg)));
        m_setConversion->setEnabled(true);
        m_pressure->setChecked((settings.u8(DEVICE_SETTINGS::Options) & 1) != 0);
        ShowFeatureControls(state);
        break;
    }
    case NfcCmd::GetDeviceInfo:
        // The firmware version is known again: a settings read answered while it was being
        // read again showed the controls of an unknown firmware.
        if (state.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0)
            ShowFeatureControls(state);
        break;
    default:
        break;
    }
    return TRUE;
}

// Shows the controls that depend on the firmware: feature 14 enables the pressure box, feature 17
// shows the position lists. Positions are unpacked two bits per channel: 177 gives 177 & 3 = 1,
// then 44 & 3 = 0, 11 & 3 = 3 and 2 & 3 = 2. Without feature 17 the lists are hidden and their
// selection is left alone.
void CMVSensorsDlg::ShowFeatureControls(const DetectorState& state)
{
    const uint32_t version = state.identity.firmwareVersion;
    m_pressure->setEnabled(IsFeatureSupported(14, version));
    const bool positions = IsFeatureSupported(17, version);
    const uint8_t packed = state.settings.u8(DEVICE_SETTINGS::ScreenPosition);
    for (int c = 0; c < ChannelCount; ++c) {
        m_positions[c]->setVisible(positions);
        if (positions)
            SelectComboItemByData(m_positions[c], (packed >> (2 * c)) & 3);
    }
}

// ---- Sending -----------------------------------------------------------------------------------------

void CMVSensorsDlg::OnSendSet(SetIndex index)
{
    // All fields are read before the state is touched, so one bad field leaves the whole set as it
    // was.
    const CoefficientSet& set = m_sets[index];
    QList<float> values;
    if (!ReadFloats(set.edits, values))
        return;
    {
        auto lock = m_pDevice->LockState();
        for (int i = 0; i < values.size(); ++i)
            m_pDevice->State().coefficients.setF32(set.offset + 4 * size_t(i), values[i]);
    }
    // Indexed by SetIndex, so the entries must keep the order O2, CO, H2S, accelerometer.
    static constexpr int kOperation[SetCount] = {GOP_SEND_COEF_O2, GOP_SEND_COEF_CO, GOP_SEND_COEF_H2S, GOP_SEND_ACCEL};
    if (SendToAll()) {
        m_pMainDlg->RunGroupOperation(kOperation[index], m_pDevice);
        return;
    }
    switch (index) {
    case SetO2: m_pDevice->SendCoefO2(m_detector); break;
    case SetCo: m_pDevice->SendCoefCO(m_detector); break;
    case SetH2s: m_pDevice->SendCoefH2S(m_detector); break;
    default: {
        QByteArray request;
        {
            // The accelerometer request is built here from the values just stored. Building needs
            // the lock; posting happens after it is released.
            auto lock = m_pDevice->LockState();
            request = PayloadBuilders::CoefficientSet(m_pDevice->State(), NfcCmd::SendSensAccel);
        }
        m_pDevice->PostCommand(m_detector, NfcCmd::SendSensAccel, request);
        break;
    }
    }
}

void CMVSensorsDlg::OnSendMipex()
{
    {
        auto lock = m_pDevice->LockState();
        if (m_pDevice->State().coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead) == 0)
            return;   // nothing to start from before the coefficients were read
    }
    // The threshold is an unsigned 32-bit value. It is read into 64 bits so that entries above
    // 2147483647, up to 4294967295, stay positive until the cast.
    int64_t threshold = 0;
    if (!ReadFieldInteger(this, m_mipexThreshold->text(), 0, 0xFFFFFFFFll, threshold))
        return;
    QList<float> k;
    if (!ReadFloats(m_mipexK, k))
        return;
    {
        auto lock = m_pDevice->LockState();
        DEVICE_COEFFICIENTS& coefficients = m_pDevice->State().coefficients;
        coefficients.setU32(DEVICE_COEFFICIENTS::MipexPressureThreshold, uint32_t(threshold));
        for (int i = 0; i < k.size(); ++i)
            coefficients.setF32(DEVICE_COEFFICIENTS::MipexK + 4 * size_t(i), k[i]);
    }
    if (SendToAll())
        m_pMainDlg->RunGroupOperation(GOP_SEND_COEF_CH4, m_pDevice);
    else
        m_pDevice->SendCH4Coef(m_detector);
}

void CMVSensorsDlg::OnSendVoltage()
{
    // The loop below reads m_Cells, so an edit still open in a cell is ended first; otherwise its
    // text could be missed.
    m_vrange->EndEdit(TRUE);
    // Bounds are collected here and stored only when all six were accepted. Row r and bound b come
    // from cell 3r + 1 + b, so the H2S maximum is cell 3 * 2 + 1 + 1 = 8, the last one.
    uint16_t bounds[3][2] = {};
    for (int r = 0; r < 3; ++r) {
        for (int b = 0; b < 2; ++b) {
            int64_t value = 0;
            if (!ReadFieldInteger(this, m_vrange->m_Cells.value(3 * r + 1 + b), 0, 0xFFFF, value))
                return;
            bounds[r][b] = uint16_t(value);
        }
    }
    {
        auto lock = m_pDevice->LockState();
        DEVICE_COEFFICIENTS& coefficients = m_pDevice->State().coefficients;
        for (int r = 0; r < 3; ++r) {
            const size_t record = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::VoltageRange1 + r);
            coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeFirst, bounds[r][0]);
            coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeSecond, bounds[r][1]);
        }
    }
    if (SendToAll())
        m_pMainDlg->RunGroupOperation(GOP_SEND_VOLT_RANGE, m_pDevice);
    else
        m_pDevice->SetSensVRange(m_detector);
}

// Sends the screen positions first, if there are any to change, and then the sensor types.
// Positions travel in the settings block and types in a command of their own, so one click can
// start two sends.
void CMVSensorsDlg::OnSendStatus()
{
    bool settingsRead;
    uint8_t stored;
    {
        auto lock = m_pDevice->LockState();
        settingsRead = m_pDevice->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        stored = m_pDevice->State().settings.u8(DEVICE_SETTINGS::ScreenPosition);
    }
    // Before the settings are read the hidden lists still hold their initial entry, position 1 for
    // all channels, which PackScreenPositions would refuse as duplicates. The positions are
    // skipped then and the types are sent alone.
    if (settingsRead && IsFeatureSupported(17, m_pDevice->GetFirmwareVersion())) {
        int positions[4];
        for (int c = 0; c < ChannelCount; ++c)
            positions[c] = int(GetComboSelectedData(m_positions[c], true));
        uint8_t packed = 0;
        if (!PackScreenPositions(positions, packed)) {
            AppMessageBox(this, LoadStr(307), MB_OK | MB_ICONERROR);
            // Leaves before anything was stored, so a duplicate position holds back the sensor
            // types as well.
            return;
        }
        // Unchanged positions cause no settings write; the byte is compared with the one taken
        // from the state at the start.
        if (packed != stored) {
            {
                auto lock = m_pDevice->LockState();
                m_pDevice->State().settings.setU8(DEVICE_SETTINGS::ScreenPosition, packed);
            }
            if (SendToAll()) {
                m_pMainDlg->RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, m_pDevice, CPageHost::GroupCopy::ScreenPosition);
            } else {
                m_pDevice->SendSettings(m_detector);
                m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
            }
        }
    }
    {
        auto lock = m_pDevice->LockState();
        for (int c = 0; c < ChannelCount; ++c) {
            // A cleared box stores 0 whatever its disabled list shows, matching how the sensor
            // status reply is read.
            const LPARAM type = m_box[c]->isChecked() ? GetComboSelectedData(m_types[c], true) : 0;
            m_pDevice->State().coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + size_t(c), uint8_t(type));
        }
    }
    if (SendToAll()) {
        m_pMainDlg->RunGroupOperation(GOP_SEND_SENSOR_STATUS, m_pDevice);
        return;
    }
    // SetSensStatus may wait for the settings (pumping): a reader removed meanwhile stays
    // alive until the wait has returned.
    std::optional<CPageHost::WaitScope> scope;
    if (m_pMainDlg)
        scope.emplace(m_pMainDlg);
    // The types are read back only after a successful send; the reply then sets the boxes and
    // lists to what the detector holds.
    if (m_pDevice->SetSensStatus(m_detector))
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
}

void CMVSensorsDlg::OnSendConversion()
{
    // The four factors are 16-bit fields. They are checked against 0 to 65535 and stored together
    // once all are valid, so the casts below lose nothing.
    int64_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!ReadFieldInteger(this, m_conversion[i]->text(), 0, 0xFFFF, values[i]))
            return;
    }
    {
        auto lock = m_pDevice->LockState();
        DEVICE_SETTINGS& settings = m_pDevice->State().settings;
        settings.setU16(DEVICE_SETTINGS::CoefVolToLEL, uint16_t(values[0]));
        settings.setU16(DEVICE_SETTINGS::CoefCOppmToMg, uint16_t(values[1]));
        settings.setU16(DEVICE_SETTINGS::CoefH2SppmToMg, uint16_t(values[2]));
        settings.setU16(DEVICE_SETTINGS::CoefCHEMppmToMg, uint16_t(values[3]));
    }
    if (SendToAll())
        m_pMainDlg->RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, m_pDevice);
    else
        m_pDevice->SendSettings(m_detector);
    EnableTypeList(ChO2);
}

// Sends at once on a click, and to this detector alone: the send-to-all box is not consulted.
// Reading the settings back makes the box show what the detector took.
void CMVSensorsDlg::OnPressure()
{
    if (!IsFeatureSupported(14, m_pDevice->GetFirmwareVersion()))
        return;
    {
        auto lock = m_pDevice->LockState();
        DEVICE_SETTINGS& settings = m_pDevice->State().settings;
        const uint8_t options = settings.u8(DEVICE_SETTINGS::Options);
        // Only bit 0 is changed and the other options are kept: 6 becomes 7 when the box is
        // ticked, and 7 becomes 6 when it is cleared.
        settings.setU8(DEVICE_SETTINGS::Options, m_pressure->isChecked() ? options | 1 : options & ~1);
    }
    m_pDevice->SendSettings(m_detector);
    m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
}

// Only turning the option on needs a confirmation; turning it off goes straight to the peers.
void CMVSensorsDlg::OnAllClicked()
{
    if (m_all->isChecked()) {
        // The reader can be removed while the question is open, so ReaderThere is asked after the
        // answer, and a missing reader counts as a refusal. The box is then cleared again without
        // telling the peers, whose boxes have not changed.
        if (AppMessageBox(this, LoadStr(221), MB_YESNO | MB_ICONQUESTION) != IDYES || !ReaderThere()) {
            m_all->setChecked(false);
            return;
        }
    }
    if (!m_pMainDlg)
        return;
    MV_SYNC_DATA data;
    data.value = m_all->isChecked() ? 1 : 0;
    m_pMainDlg->SyncSettingToPeers(this, kSyncSendToAll, &data);
}
