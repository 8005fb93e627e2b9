#pragma once
// CMVAlarmsDlg, the thresholds page (page 2, template 902): the alarm thresholds of the four
// gas channels (table 1217), the measuring ranges, the units, the fractional part, automatic
// zero, the vibration intensity, the gas values of the calibration from the device menu
// (table 1259), and the zero and span calibration, the reset of calibrations and, in
// manufacturer mode, the alarm test (a double click on a test cell of table 1217).
//
// The page fills the session's state, posts commands, starts the session's procedures or asks
// the main window for a group operation; it shows what the session holds when commands end.
// Calibration choices live in the profile: MVAlarmsDlg ("CalSel", "CalRef0" … "CalRef3"),
// MVAlarms ("CalibrationWaitTime") and the limits of section "Calibration" (read only).
//
// Every key press that reaches a widget of the page (the tables' in-place editors included)
// passes FilterNumericKey with the comma allowed: letters and the minus sign are swallowed.
// Text that arrives whole (pasted, dropped, an input-method commit) is held to the same
// characters by a validator that every line edit of the page gets before it first takes input.
//
// Threads: user-interface thread only.

#include "workbench/base/MVPage.h"

#include <QChar>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QValidator;
class CGridCtrl;

class CMVAlarmsDlg : public CMVPage {
    Q_OBJECT
public:
    CMVAlarmsDlg();
    ~CMVAlarmsDlg() override;

    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;
    BOOL OnOperationStart(int kind) override;
    BOOL OnOperationEnd(int kind) override;
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // True for the characters a number edit takes: '.', Backspace and the digits, and ','
    // with allowComma. No minus sign.
    static bool FilterNumericKey(QChar character, bool allowComma);

    CGridCtrl* ThresholdsGrid() const { return m_thresholds; }
    CGridCtrl* GasValuesGrid() const { return m_gasValues; }

    // The handlers of the buttons (also reached by clicking them).
    void OnSetThresholds();
    void OnDefaultThresholds();
    void OnSetRanges(bool forAll);
    void OnSetUnits(bool forAll);
    void OnSetDecimals(bool forAll);
    void OnSetAutoZero(bool forAll);
    void StartZeroCalibration(bool forAll);
    void StartSpanCalibration(bool forAll);
    void StartCalibrationReset(bool forAll);

protected:
    void BuildControls() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateSensorControls();
    // The fractional-part and automatic-zero groups and 1258 off where the firmware lacks them.
    void DisableUnsupportedControls();
    // The range fields and the units choice are the manufacturer's.
    void EnableManufacturerControls();
    // The "Макс" edits: the greatest value each range field holds at its channel's scale, or 30
    // for a true oxygen sensor.
    void ShowRangeMaxima();
    // Gives a line edit of the page the numeric validator, once.
    void GuardLineEdit(QObject* watched);
    void FillUnitsCombos();
    void SaveCalibrationSelection();
    bool LoadCalibrationLimits();
    void PullCalibrationMembers();
    bool CommonCalibrationStart(bool zero, bool forAll);
    // With channels chosen, starts the calibration here or on every present detector; else
    // asks for a channel.
    void StartChosenCalibration(int selected, bool forAll);
    void OnGridDblClk(CGridCtrl* grid);
    void OnSetMenuCalibration();
    void RunForAll(int code);
    uint8_t SensorType(uint32_t mask) const;
    bool ShowsChannel(uint32_t mask) const;
    QWidget* Item(int id) const;

    // The whole-text form of FilterNumericKey (comma allowed), shared by the page's line edits;
    // a child of the page.
    QValidator* m_numericText = nullptr;
    CGridCtrl* m_thresholds = nullptr;   // 1217
    CGridCtrl* m_gasValues = nullptr;    // 1259
    // Calibration members (channel order O2, CO, H2S, CH4).
    int m_zero[4] = {};
    int m_span[4] = {};
    int m_reset[4] = {};
    unsigned m_waitTime = 25;
};
