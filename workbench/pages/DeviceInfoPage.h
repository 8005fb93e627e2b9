#pragma once
// CMVMainDlg, the device-information page (page 0, template 150): the detector's versions and
// identifiers, serial number, switches, log periods and clock, and the single commands that
// change them. Every command goes to the page's own session; the page keeps no detector data
// and no profile keys.
//
// Typed numbers (serial number, log periods, weeks to calibration) go through the typed-value
// rule: a text that is no number of the field's range is refused with a message and nothing is
// sent. The detector's clock keeps its convention: local wall-clock fields counted as if UTC.
//
// Threads: user-interface thread only.

#include "workbench/base/MVPage.h"

#include <QDateTime>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class CSpinEdit;

class CMVMainDlg : public CMVPage {
    Q_OBJECT
public:
    CMVMainDlg();

    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;

    // Local wall-clock fields as the detector counts them (seconds since 1970 as if UTC), and
    // back; a device time of 0 or 0xFFFFFFFF shows the computer's current time.
    static uint32_t DeviceTimeOf(const QDateTime& local);
    static QDateTime ShownTimeOf(uint32_t deviceTime);

protected:
    void BuildControls() override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateControlVisibility();
    bool SettingsRead() const;
    bool Feature(int number) const;
    // Reads a one-byte field typed into the edit; false (after the message) when it is none.
    bool ReadByte(QLineEdit* edit, uint8_t& value);
    void PostByte(uint32_t code, uint8_t value);
    void OnSwitch(QCheckBox* box, uint32_t code);
    void OnSetSerial();
    void OnSetLogPeriod();
    void OnSetAlarmLogPeriod();
    void OnSetWeeks();
    void OnSetDeviceMode();
    void OnSkipSelfTest();
    void OnReplaceBattery();
    void OnRefresh();
    void SendTime(const QDateTime& local);
    void ShowDeviceTime(uint32_t deviceTime);

    QLineEdit* m_firmware = nullptr;      // 1043
    QLineEdit* m_sensorBoard = nullptr;   // 1044
    QLineEdit* m_cpu = nullptr;           // 1045
    QLineEdit* m_serial = nullptr;        // 1051
    QPushButton* m_setSerial = nullptr;   // 1052
    QLineEdit* m_logPeriod = nullptr;     // 1053
    QLineEdit* m_alarmPeriod = nullptr;   // 1067
    QPushButton* m_setAlarmPeriod = nullptr;   // 1068
    QLineEdit* m_weeks = nullptr;         // 1070
    QWidget* m_weeksLabel = nullptr;      // 1388
    CSpinEdit* m_weeksSpin = nullptr;     // 1072
    QPushButton* m_setWeeks = nullptr;    // 1071
    QCheckBox* m_beep = nullptr;          // 1027
    QCheckBox* m_vibro = nullptr;         // 1056
    QCheckBox* m_alarm = nullptr;         // 1057
    QComboBox* m_mode = nullptr;          // 1059
    QTimeEdit* m_time = nullptr;          // 1062
    QDateEdit* m_date = nullptr;          // 1063
    QCheckBox* m_autoDst = nullptr;       // 1064
    QCheckBox* m_skipSelfTest = nullptr;  // 1028
};
