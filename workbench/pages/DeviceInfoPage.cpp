/*
 * Shows a detector's identity, clock and settings, and sends what the technician changes. Clicks
 * lead to handlers that post a command, some after first updating the session's copy of the state;
 * answers come back through OnCommandDone, which copies that state under its lock and fills the
 * fields from the copy. Two controls send the whole settings block, so the page asks for that
 * block on activation if it has not been read. The firmware version and manufacturer mode decide
 * which controls are offered.
 */
#include "workbench/pages/DeviceInfoPage.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/SpinEdit.h"
#include "workbench/base/TypedValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

namespace {

QByteArray ByteRequest(uint8_t value)
{
    return QByteArray(1, char(value));
}

}  // namespace

CMVMainDlg::CMVMainDlg() : CMVPage("CMVMainDlg", 150, 144) {}

// ---- Controls --------------------------------------------------------------------------------------

void CMVMainDlg::BuildControls()
{
    // The last widget of each grid row advances row, so the order of these blocks is the order on
    // the page. A new field needs exactly one row++ on its last widget, or it overlaps its
    // neighbour or leaves a gap.
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto label = [&](const QString& text, int id = 0) {
        auto* l = NewPlainLabel(text, this);
        AddTemplateControl(l, id);
        return l;
    };
    auto readOnly = [&](int id) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        AddTemplateControl(e, id);
        return e;
    };
    auto edit = [&](int id) {
        auto* e = new QLineEdit(this);
        AddTemplateControl(e, id);
        return e;
    };
    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        return b;
    };
    auto box = [&](const QString& text, int id) {
        auto* c = new QCheckBox(text, this);
        AddTemplateControl(c, id);
        return c;
    };
    // The spin control only reports a step; the text of its field is changed here. The field
    // pointer is captured by value because the parameter is gone by the time the signal fires.
    auto spin = [&](QLineEdit* buddy, int id) {
        auto* s = new CSpinEdit(this);
        AddTemplateControl(s, id);
        s->SetBuddy(buddy);
        connect(s, &CSpinEdit::stepped, this, [buddy](int delta) { buddy->setText(ClampedSpinText(buddy->text(), delta)); });
        return s;
    };

    grid->addWidget(label(QStringLiteral("Версия прошивки")), row, 0);
    grid->addWidget(m_firmware = readOnly(1043), row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Id платы сенсора")), row, 0);
    grid->addWidget(m_sensorBoard = readOnly(1044), row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Id ЦПУ")), row, 0);
    grid->addWidget(m_cpu = readOnly(1045), row++, 1, 1, 2);

    QPushButton* refresh = button(QStringLiteral("Обновить информацию о приборе"), 1046);
    QPushButton* blink = button(QStringLiteral("Световой сигнал"), 1047);
    QPushButton* beep = button(QStringLiteral("Звуковой сигнал"), 1048);
    QPushButton* reboot = button(QStringLiteral("Перезагрузить прибор"), 1049);
    QPushButton* battery = button(QStringLiteral("Заменить батарею"), 1050);
    grid->addWidget(refresh, row, 0);
    grid->addWidget(blink, row, 1);
    grid->addWidget(beep, row++, 2);
    grid->addWidget(reboot, row, 0);
    grid->addWidget(battery, row++, 1);

    grid->addWidget(label(QStringLiteral("Серийный номер")), row, 0);
    grid->addWidget(m_serial = edit(1051), row, 1);
    grid->addWidget(m_setSerial = button(QStringLiteral("Задать"), 1052), row++, 2);

    grid->addWidget(label(QStringLiteral("Период записи в лог в рабочем режиме, с")), row, 0);
    m_logPeriod = edit(1053);
    grid->addWidget(m_logPeriod, row, 1);
    grid->addWidget(spin(m_logPeriod, 1055), row, 2);
    QPushButton* setLog = button(QStringLiteral("Задать"), 1054);
    grid->addWidget(setLog, row++, 3);

    grid->addWidget(label(QStringLiteral("Период записи в лог в состоянии тревоги, с")), row, 0);
    m_alarmPeriod = edit(1067);
    grid->addWidget(m_alarmPeriod, row, 1);
    grid->addWidget(spin(m_alarmPeriod, 1069), row, 2);
    grid->addWidget(m_setAlarmPeriod = button(QStringLiteral("Задать"), 1068), row++, 3);

    grid->addWidget(m_weeksLabel = label(QStringLiteral("Время до калибровки, нед"), 1388), row, 0);
    m_weeks = edit(1070);
    grid->addWidget(m_weeks, row, 1);
    grid->addWidget(m_weeksSpin = spin(m_weeks, 1072), row, 2);
    grid->addWidget(m_setWeeks = button(QStringLiteral("Задать"), 1071), row++, 3);
    // Hidden until UpdateControlVisibility finds both manufacturer mode and feature 16. The casts
    // give the braced list one element type, which the loop needs.
    for (QWidget* w : {m_weeksLabel, static_cast<QWidget*>(m_weeks), static_cast<QWidget*>(m_weeksSpin),
                       static_cast<QWidget*>(m_setWeeks)})
        w->hide();

    grid->addWidget(m_beep = box(QStringLiteral("Звук.сигналы"), 1027), row, 0);
    grid->addWidget(m_vibro = box(QStringLiteral("Вибрация"), 1056), row, 1);
    grid->addWidget(m_alarm = box(QStringLiteral("Сигнализация"), 1057), row++, 2);

    grid->addWidget(label(QStringLiteral("Режим прибора")), row, 0);
    m_mode = new QComboBox(this);
    AddTemplateControl(m_mode, 1059);
    grid->addWidget(m_mode, row, 1);
    QPushButton* setMode = button(QStringLiteral("Задать"), 1058);
    grid->addWidget(setMode, row++, 2);

    auto* nfc = new QGroupBox(QStringLiteral("Энергосбережение NFC"), this);
    AddTemplateControl(nfc);
    auto* nfcLayout = new QHBoxLayout(nfc);
    QPushButton* nfcOn = button(QStringLiteral("Включить"), 1060);
    QPushButton* nfcOff = button(QStringLiteral("Выключить"), 1061);
    nfcLayout->addWidget(nfcOn);
    nfcLayout->addWidget(nfcOff);
    grid->addWidget(nfc, row++, 0, 1, 3);

    m_time = new QTimeEdit(this);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    AddTemplateControl(m_time, 1062);
    m_date = new QDateEdit(this);
    m_date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    AddTemplateControl(m_date, 1063);
    grid->addWidget(m_time, row, 0);
    grid->addWidget(m_date, row, 1);
    m_autoDst = box(QStringLiteral("Автопереход на летнее время"), 1064);
    // Never shown: it only carries the detector's switch into the time it sets, so it keeps
    // no place in the layout (unlaid, it would lie over the first fields if shown).
    m_autoDst->hide();
    KeepPlaceWhenHidden(m_autoDst, false);
    QPushButton* setTime = button(QStringLiteral("Задать"), 1065);
    QPushButton* setPcTime = button(QStringLiteral("Задать как на компьютере"), 1066);
    grid->addWidget(setTime, row, 2);
    grid->addWidget(setPcTime, row++, 3);
    grid->addWidget(m_skipSelfTest = box(QStringLiteral("Пропускать тест сигнализации при включении"), 1028), row++, 0, 1, 3);
    // By now row is one past the last row used, and column 4 holds no widget. Giving the spare
    // room to both keeps the controls packed at the top left when the page grows.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(4, 1);

    // The data of an entry, 1 or 2, is the byte that OnSetDeviceMode sends, so the texts can
    // change freely but the numbers cannot.
    AddComboString(m_mode, QStringLiteral("Stop mode"), 1, true);
    AddComboString(m_mode, QStringLiteral("Transport mode"), 2);
    // The fields start with the computer's time and keep it until a GetDeviceInfo answer brings
    // the detector's.
    const QDateTime now = QDateTime::currentDateTime();
    m_time->setTime(now.time());
    m_date->setDate(now.date());

    connect(refresh, &QPushButton::clicked, this, [this]() { OnRefresh(); });
    connect(blink, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::Blink); });
    connect(beep, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::Beep); });
    connect(reboot, &QPushButton::clicked, this, [this]() {
        m_pDevice->PostCommand(m_detector, NfcCmd::Reboot, QByteArray(reinterpret_cast<const char*>(RebootGuard), sizeof RebootGuard));
    });
    connect(battery, &QPushButton::clicked, this, [this]() { OnReplaceBattery(); });
    connect(m_setSerial, &QPushButton::clicked, this, [this]() { OnSetSerial(); });
    connect(setLog, &QPushButton::clicked, this, [this]() { OnSetLogPeriod(); });
    connect(m_setAlarmPeriod, &QPushButton::clicked, this, [this]() { OnSetAlarmLogPeriod(); });
    connect(m_setWeeks, &QPushButton::clicked, this, [this]() { OnSetWeeks(); });
    // These boxes use clicked, which setChecked does not emit. When OnCommandDone fills them from
    // an answer, no command goes back to the detector; with toggled, every changed value read
    // would be sent again.
    connect(m_beep, &QCheckBox::clicked, this, [this]() { OnSwitch(m_beep, NfcCmd::SwitchBeep); });
    connect(m_vibro, &QCheckBox::clicked, this, [this]() { OnSwitch(m_vibro, NfcCmd::SwitchVibro); });
    connect(m_alarm, &QCheckBox::clicked, this, [this]() { OnSwitch(m_alarm, NfcCmd::SwitchAlarm); });
    connect(setMode, &QPushButton::clicked, this, [this]() { OnSetDeviceMode(); });
    // The button that turns power saving on sends 0 and the one that turns it off sends 1, the
    // same inverted sense as in OnSwitch.
    connect(nfcOn, &QPushButton::clicked, this, [this]() { PostByte(NfcCmd::NFCPowerDown, 0); });
    connect(nfcOff, &QPushButton::clicked, this, [this]() { PostByte(NfcCmd::NFCPowerDown, 1); });
    connect(setTime, &QPushButton::clicked, this, [this]() { SendTime(QDateTime(m_date->date(), m_time->time())); });
    connect(setPcTime, &QPushButton::clicked, this, [this]() { SendTime(QDateTime::currentDateTime()); });
    connect(m_skipSelfTest, &QCheckBox::clicked, this, [this]() { OnSkipSelfTest(); });
}

// ---- Session state ------------------------------------------------------------------------------------

bool CMVMainDlg::SettingsRead() const
{
    // Takes the session's lock itself, so it is called here only where the lock is not already
    // held. The answer is a snapshot that may change once the lock is released.
    auto lock = m_pDevice->LockState();
    return m_pDevice->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
}

bool CMVMainDlg::Feature(int number) const
{
    return IsFeatureSupported(number, m_pDevice->GetFirmwareVersion());
}

void CMVMainDlg::UpdateControlVisibility()
{
    // Manufacturer mode alone shows the button that sets the serial number, while the field beside
    // it stays visible to everyone. The weeks row also needs feature 16 of the firmware.
    const bool manufacturer = m_pDevice->GetManufacturerMode();
    const bool weeks = manufacturer && Feature(16);
    for (QWidget* w : {m_weeksLabel, static_cast<QWidget*>(m_weeks), static_cast<QWidget*>(m_weeksSpin),
                       static_cast<QWidget*>(m_setWeeks)})
        w->setVisible(weeks);
    m_setSerial->setVisible(manufacturer);
    // Undoes the greying done in showEvent. The alarm period depends on no firmware feature,
    // whereas the self-test switch is enabled only with feature 3.
    m_setAlarmPeriod->setEnabled(true);
    m_skipSelfTest->setEnabled(Feature(3));
}

void CMVMainDlg::showEvent(QShowEvent* event)
{
    CMVPage::showEvent(event);
    // Both send the whole settings block, which is not known yet.
    if (isEnabled() && m_pDevice && !SettingsRead()) {
        // The greying lasts until UpdateControlVisibility runs again, as it does after a settings
        // answer.
        m_setAlarmPeriod->setEnabled(false);
        m_skipSelfTest->setEnabled(false);
    }
}

void CMVMainDlg::OnActivatePage()
{
    // The read is only posted here. Its answer arrives later in OnCommandDone, so the visibility
    // update below does not wait for it.
    if (!SettingsRead())
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
    UpdateControlVisibility();
}

// ---- Decoded answers -------------------------------------------------------------------------------------

BOOL CMVMainDlg::OnCommandDone(CNFC_Command* command)
{
    // Only result 1 counts as success. After any other result the fields keep what they showed
    // before, and the return value is TRUE on every path.
    if (!command || command->result != 1)
        return TRUE;
    if (command->code == NfcCmd::GetDeviceInfo) {
        // Both records are copied under one lock, so the fields below come from the same moment
        // and the lock is not held while widgets are updated.
        DeviceIdentity identity;
        DEVICE_BASE_SETTINGS base;
        {
            auto lock = m_pDevice->LockState();
            identity = m_pDevice->State().identity;
            base = m_pDevice->State().baseSettings;
        }
        m_firmware->setText(identity.firmwareVersionText);
        m_sensorBoard->setText(identity.hardwareVersionText);
        m_cpu->setText(identity.deviceId);
        m_alarm->setChecked(base.u8(DEVICE_BASE_SETTINGS::Alarm) != 0);
        m_beep->setChecked(base.u8(DEVICE_BASE_SETTINGS::Beep) != 0);
        m_vibro->setChecked(base.u8(DEVICE_BASE_SETTINGS::Vibro) != 0);
        m_autoDst->setChecked(base.u8(DEVICE_BASE_SETTINGS::AutoDst) != 0);
        m_serial->setText(QString::number(identity.serialNumber));
        // The working-mode log period is shown from the base settings, which come with the device
        // information. The alarm period comes from the settings block, so only the other branch
        // fills it.
        m_logPeriod->setText(QString::number(base.u8(DEVICE_BASE_SETTINGS::LogTimeout)));
        ShowDeviceTime(identity.deviceTime);
        // The firmware version is known again: what it allows may have been greyed while it
        // was being read again (a settings read answered meanwhile). Unread settings keep
        // their controls as they are, for the settings read to decide.
        if (SettingsRead())
            UpdateControlVisibility();
        // The reader's row follows from a fresh turn of the event loop (the page may be gone
        // by then; the call goes with it).
        QTimer::singleShot(0, this, [this]() {
            if (m_pMainDlg)
                m_pMainDlg->RefreshReaderRow(m_pDevice);
        });
    } else if (command->code == NfcCmd::GetSettings) {
        DEVICE_SETTINGS settings;
        {
            auto lock = m_pDevice->LockState();
            settings = m_pDevice->State().settings;
        }
        // A settings answer replaces whatever was typed in these fields but not yet sent.
        m_alarmPeriod->setText(QString::number(settings.u8(DEVICE_SETTINGS::LogAlarmTimeOut)));
        m_skipSelfTest->setChecked(settings.u8(DEVICE_SETTINGS::SkipSelfTest) != 0);
        m_weeks->setText(QString::number(settings.u8(DEVICE_SETTINGS::WeekToScale)));
        UpdateControlVisibility();
    }
    return TRUE;
}

// ---- Device time -----------------------------------------------------------------------------------------

uint32_t CMVMainDlg::DeviceTimeOf(const QDateTime& local)
{
    // The detector's time is the local wall clock counted as if it were UTC, so the computer's
    // zone does not enter the number. For example, 01:00:00 on 1 January 1970 gives 3600 in any
    // zone.
    return uint32_t(QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch());
}

QDateTime CMVMainDlg::ShownTimeOf(uint32_t deviceTime)
{
    // These two values are not shown as dates; the computer's current time is shown instead.
    if (deviceTime == 0 || deviceTime == 0xFFFFFFFFu)
        return QDateTime::currentDateTime();
    // The reverse of DeviceTimeOf: the value is split as UTC, and its date and time are then taken
    // unchanged as local ones, so 3600 shows as 01:00:00 again. Converting it straight to local
    // time would shift the display by the zone offset.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(deviceTime, Qt::UTC);
    return QDateTime(utc.date(), utc.time());
}

void CMVMainDlg::ShowDeviceTime(uint32_t deviceTime)
{
    const QDateTime shown = ShownTimeOf(deviceTime);
    m_time->setTime(shown.time());
    m_date->setDate(shown.date());
}

void CMVMainDlg::SendTime(const QDateTime& local)
{
    // The hidden box holds the switch as the last GetDeviceInfo answer reported it, so setting the
    // clock sends that state back with the time.
    m_pDevice->SetTime(m_detector, DeviceTimeOf(local), m_autoDst->isChecked() ? 1 : 0);
}

// ---- Commands ---------------------------------------------------------------------------------------------

bool CMVMainDlg::ReadByte(QLineEdit* edit, uint8_t& value)
{
    // The limits of 0 to 255 make the cast to a byte lossless. On false, value is left untouched
    // and the calling handler returns without sending anything.
    int64_t read = 0;
    if (!ReadFieldInteger(this, edit->text(), 0, 255, read))
        return false;
    value = uint8_t(read);
    return true;
}

void CMVMainDlg::PostByte(uint32_t code, uint8_t value)
{
    m_pDevice->PostCommand(m_detector, code, ByteRequest(value));
}

// Qt emits clicked after the box has changed, so isChecked is already the state wanted: ticking
// the box sends 0 and clearing it sends 1.
void CMVMainDlg::OnSwitch(QCheckBox* box, uint32_t code)
{
    // The detector takes 1 as "switch off".
    PostByte(code, box->isChecked() ? 0 : 1);
}

void CMVMainDlg::OnRefresh()
{
    {
        auto lock = m_pDevice->LockState();
        // Cleared before the read is posted. In the other order the answer could arrive first, and
        // the clearing would then wipe out the fresh version.
        m_pDevice->State().identity.firmwareVersion = 0;
    }
    m_pDevice->PostCommand(m_detector, NfcCmd::GetDeviceInfo);
    m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
}

void CMVMainDlg::OnReplaceBattery()
{
    // The reader may go away while the question is open, so ReaderThere is asked after the answer
    // and not before it.
    if (AppMessageBox(this, LoadStr(146), MB_YESNO | MB_ICONQUESTION) == IDYES && ReaderThere())
        m_pDevice->PostCommand(m_detector, NfcCmd::ReplaceBattery);
}

void CMVMainDlg::OnSetSerial()
{
    // Read as 64 bits because the upper limit, 0xFFFFFFFF, does not fit a signed 32-bit integer.
    int64_t serial = 0;
    if (!ReadFieldInteger(this, m_serial->text(), 0, 0xFFFFFFFFll, serial))
        return;
    QByteArray request(4, '\0');
    // The lowest byte goes first: serial number 258, which is 0x0102, is sent as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        request[i] = char(uint32_t(serial) >> (8 * i));
    m_pDevice->PostCommand(m_detector, NfcCmd::SetSerialNumber, request);
}

void CMVMainDlg::OnSetLogPeriod()
{
    uint8_t period = 0;
    if (!ReadByte(m_logPeriod, period))
        return;
    {
        auto lock = m_pDevice->LockState();
        // The session's settings block is kept in step although this command sends only the one
        // byte. OnSetAlarmLogPeriod and OnSkipSelfTest send the block whole, and a stale value in
        // it would put the old period back.
        m_pDevice->State().settings.setU8(DEVICE_SETTINGS::LogTimeOut, period);
    }
    PostByte(NfcCmd::SetLogTimeOut, period);
}

void CMVMainDlg::OnSetAlarmLogPeriod()
{
    uint8_t period = 0;
    if (!ReadByte(m_alarmPeriod, period))
        return;
    {
        auto lock = m_pDevice->LockState();
        // The alarm period travels inside the whole settings block, so it is stored there first
        // and SendSettings follows. The lock is released in between.
        m_pDevice->State().settings.setU8(DEVICE_SETTINGS::LogAlarmTimeOut, period);
    }
    m_pDevice->SendSettings(m_detector);
}

void CMVMainDlg::OnSetWeeks()
{
    uint8_t weeks = 0;
    if (!ReadByte(m_weeks, weeks))
        return;
    // The read is posted after the change, so that its answer shows the number of weeks the
    // detector then holds.
    PostByte(NfcCmd::SetScaleTime, weeks);
    m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
}

void CMVMainDlg::OnSetDeviceMode()
{
    const LPARAM data = GetComboSelectedData(m_mode, true);
    // The entries give 1 or 2; a negative result becomes 0xFF, and that byte is both stored and
    // sent.
    const uint8_t mode = data < 0 ? 0xFF : uint8_t(data);
    {
        auto lock = m_pDevice->LockState();
        // The session's mode changes when the request is made, without waiting for the detector's
        // answer.
        m_pDevice->State().deviceMode = mode;
    }
    PostByte(NfcCmd::SetDevMode, mode);
}

void CMVMainDlg::OnSkipSelfTest()
{
    {
        auto lock = m_pDevice->LockState();
        // Not inverted, unlike the switches in OnSwitch: 1 means that the test is skipped. As with
        // the alarm period, the whole block is sent afterwards.
        m_pDevice->State().settings.setU8(DEVICE_SETTINGS::SkipSelfTest, m_skipSelfTest->isChecked() ? 1 : 0);
    }
    m_pDevice->SendSettings(m_detector);
}
