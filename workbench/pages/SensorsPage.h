#pragma once
// CMVSensorsDlg, the sensors page (page 1, template 901; manufacturer mode only): the
// coefficient sets of the O2/E-Chem, CO, H2S and MIPEX sensors and the accelerometer
// thresholds, the ADC voltage ranges, the sensor status with the gas positions on the screen,
// the four unit-conversion coefficients and the pressure dependence. "Получить все
// коэффициенты" reads the coefficient block; the session's follow-up reads fill the rest.
//
// Every "Задать" first stores the page's values in the session's blocks, then sends them to
// this detector or, with "Задавать всем", runs the matching group operation over all present
// detectors. Typed numbers go through the typed-value rule: one edit that holds no number of
// its field's range refuses its whole set (after the message) and nothing is stored or sent.
//
// Threads: user-interface thread only.

#include "workbench/base/MVPage.h"

#include <QList>

class QCheckBox;
struct DetectorState;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class CGridCtrl;

class CMVSensorsDlg : public CMVPage {
    Q_OBJECT
public:
    CMVSensorsDlg();

    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;
    void OnSyncSetting(int code, void* data) override;

    // The settings byte of the gas positions: the value of channel k (O2, CO, H2S, MIPEX) at
    // bits 2k and 2k + 1; false when two channels share a position.
    static bool PackScreenPositions(const int (&positions)[4], uint8_t& packed);

    // The voltage grid (1216), for tests and the report.
    CGridCtrl* VoltageGrid() const { return m_vrange; }

protected:
    void BuildControls() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One coefficient set of the page: its edits and where its values lie in the block.
    struct CoefficientSet {
        QList<QLineEdit*> edits;
        size_t offset = 0;
        QList<double> defaults;
    };
    enum SetIndex { SetO2, SetCo, SetH2s, SetAccel, SetCount };
    enum Channel { ChO2, ChCo, ChH2s, ChMipex, ChannelCount };

    QGroupBox* BuildSet(SetIndex index, const QString& title, int groupId, int firstEdit, const QStringList& names,
                        int sendId, int defaultId);
    QGroupBox* BuildMipex();
    QGroupBox* BuildVoltage();
    QGroupBox* BuildStatus();
    QGroupBox* BuildConversion();

    bool SendToAll() const;
    bool ReadFloats(const QList<QLineEdit*>& edits, QList<float>& values);
    void ShowDefaults(const CoefficientSet& set);
    void ShowMipexDefaults();
    // What the firmware version allows: the pressure dependence and the gas positions.
    void ShowFeatureControls(const DetectorState& state);
    void OnSendSet(SetIndex index);
    void OnSendMipex();
    void OnSendVoltage();
    void OnSendStatus();
    void OnSendConversion();
    void OnPressure();
    void OnAllClicked();
    void ApplyCoH2sRule();
    void FillTypeList(Channel channel, uint32_t type);
    void EnableTypeList(Channel channel);

    CoefficientSet m_sets[SetCount];
    QLineEdit* m_mipexThreshold = nullptr;   // 1180
    QList<QLineEdit*> m_mipexK;              // 1182 … 1192
    QGroupBox* m_groupO2 = nullptr;          // 1384
    QGroupBox* m_groupCo = nullptr;          // 1385
    QGroupBox* m_groupH2s = nullptr;         // 1393
    QGroupBox* m_groupMipex = nullptr;       // 1380
    CGridCtrl* m_vrange = nullptr;           // 1216
    QCheckBox* m_box[ChannelCount] = {};     // 1027, 1028, 1029, 1376
    QComboBox* m_types[ChannelCount] = {};   // 1383, 1386, 1392, 1382
    QComboBox* m_positions[ChannelCount] = {};   // 1388 … 1391
    QLineEdit* m_conversion[4] = {};         // 1321 … 1324
    QPushButton* m_setConversion = nullptr;  // 1217
    QCheckBox* m_pressure = nullptr;         // 1387
    QCheckBox* m_all = nullptr;              // 1307
};
