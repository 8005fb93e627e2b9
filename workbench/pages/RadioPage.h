#pragma once
// CMVRadioDlg, the radio page (page 8, template 904): the detector's LoRa settings. Three
// transmit channels (frequency, spreading factor, power), bandwidth, coding rate, address and
// period; the two ABP session keys; the OTAA block (identifiers, application key, join timing,
// join status); the receive windows; the acknowledgement and WAN/P2P switches. It estimates the
// battery life of the chosen channels, asks for a rejoin, sends a test packet and shows the
// link information (RSSI, SNR, frame counters), refreshed on a timer.
//
// The page keeps no radio data between commands: it shows the session's RADIO_SETTINGS after
// each read and writes its controls into that block before each set. Typed numbers go through
// the typed-value rule (nothing is stored or sent for a text that is no number of the field's
// range); the address, keys and identifiers must be hexadecimal texts of their length.
//
// The session keys, the application key and the identifiers are secrets: they are shown only
// in their own edits and never written to a log line, tooltip or message.
//
// Timers: 0 reads the OTAA block after a rejoin; 1 asks for the link information (first after
// the RX2 delay following an OTAA read, then every period + 1 s). Both are single shots that
// live with the page.
//
// Threads: user-interface thread only.

#include "link/DeviceBlocks.h"
#include "workbench/base/MVPage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTimer;

class CMVRadioDlg : public CMVPage {
    Q_OBJECT
public:
    CMVRadioDlg();

    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;
    BOOL OnOperationStart(int kind) override;
    BOOL OnOperationEnd(int kind) override;

    // The estimated battery life in years of one channel sending every periodSeconds with the
    // spreading factor and power index (combo data; -1 when nothing is chosen). Negative when
    // the model gives no life.
    static double BatteryLifeYears(int periodSeconds, int spreadingFactor, int powerIndex);
    // The frequency text after one spinner step (+1 up, -1 down, 100 kHz each): a text below 1
    // becomes "868500000"; a step that would leave 863000000 … 927500000 Hz keeps the text.
    static QString SteppedFrequencyText(const QString& text, int delta);

    // The interval of timer 0 or 1 in milliseconds; -1 while it does not run.
    int TimerInterval(int timer) const;

protected:
    void BuildControls() override;
    void showEvent(QShowEvent* event) override;

private:
    struct Channel {
        QCheckBox* enabled = nullptr;
        QLineEdit* frequency = nullptr;
        QComboBox* spreading = nullptr;
        QComboBox* power = nullptr;
        QLineEdit* estimate = nullptr;
    };

    bool Feature(int number) const;
    RADIO_SETTINGS Radio() const;
    template <typename Change>
    void ChangeRadio(Change change);
    bool OtaaMode() const;
    // The firmware has P2P mode and the block chooses it.
    bool P2pMode(const RADIO_SETTINGS& radio) const;

    void SetDefaults();
    void ApplyRadio();
    void ApplyKeys();
    void ApplyOtaa();
    void EstimateBatteryLife();
    void UpdateEnabling();
    void OnJoinMode(bool otaaClicked);
    void OnAcknowledgement();
    void OnWanP2p();
    void StepDelay(QLineEdit* edit, int delta, int step, int minimum, int maximum);

    void ShowRadio();
    void ShowKeys();
    void ShowOtaa();
    void ShowFeatureGroups();
    // Shows the groups the firmware's features and the block's work mode (WAN or P2P) have;
    // P2P mode also keeps the bandwidth and coding rate fixed and the address open.
    void ShowModeGroups(const RADIO_SETTINGS& radio);
    void ShowLinkInfo();

    void ShowIds(std::initializer_list<int> ids, bool shown);
    void EnableIds(std::initializer_list<int> ids, bool enabled);
    int ComboData(QComboBox* combo) const;

    std::array<Channel, 3> m_channels;
    QComboBox* m_bandwidth = nullptr;      // 1063
    QComboBox* m_codingRate = nullptr;     // 1064
    QLineEdit* m_address = nullptr;        // 1252
    QLineEdit* m_period = nullptr;         // 1254
    QLineEdit* m_mean = nullptr;           // 1257
    QLineEdit* m_appSKey = nullptr;        // 1259
    QLineEdit* m_nwkSKey = nullptr;        // 1258
    QCheckBox* m_abp = nullptr;            // 1294
    QCheckBox* m_otaa = nullptr;           // 1295
    QLineEdit* m_status = nullptr;         // 1276
    QLineEdit* m_devEui = nullptr;         // 1268
    QLineEdit* m_joinEui = nullptr;        // 1269
    QLineEdit* m_appKey = nullptr;         // 1270
    QLineEdit* m_joinDelay1 = nullptr;     // 1271
    QLineEdit* m_joinDelay2 = nullptr;     // 1272
    QLineEdit* m_joins = nullptr;          // 1273
    QLineEdit* m_rx1Delay = nullptr;       // 1266
    QLineEdit* m_rx2Delay = nullptr;       // 1267
    QComboBox* m_receiveWindow = nullptr;  // 1065
    QLineEdit* m_rx2Frequency = nullptr;   // 1277
    QComboBox* m_rx2Spreading = nullptr;   // 1278
    QRadioButton* m_ackOff = nullptr;      // 1337
    QRadioButton* m_ackOn = nullptr;       // 1338
    QRadioButton* m_wan = nullptr;         // 1360
    QRadioButton* m_p2p = nullptr;         // 1361
    QGroupBox* m_channelGroup = nullptr;   // 1359
    QPlainTextEdit* m_info = nullptr;      // 1339
    QTimer* m_timers[2] = {nullptr, nullptr};
    // The OTAA block was read when the running procedure began: a procedure that reconnects
    // forgets every read mark, and the page reads the block again at its end.
    bool m_otaaReadAtStart = false;
    // The OTAA re-read after a procedure did not reach the detector (it was away when the
    // procedure ended): the next visit of the page reads the block.
    bool m_otaaReadOwed = false;
};
