// The radio page against a simulated detector: what it shows after the reads, what the detector
// holds after each "Задать", the texts it refuses, the battery-life estimate, the frequency
// steps, the join status and its timer, P2P mode, old firmware and the keys kept out of the log.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/ui/ControlHelpers.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "workbench/pages/RadioPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace pagestest;

namespace {

class RadioPageTest : public ::testing::Test {
protected:
    // A window over one simulated dock whose detector holds the sample radio settings with
    // the OTAA flags given; the page has been activated and its reads have arrived.
    void Open(uint8_t otaaOptions = 0x01, uint8_t joinMode = 1, uint32_t version = 119)
    {
        readers = std::make_unique<SimulatedReaders>(1);
        SimDetectorState state = SimDetectorState::Sample();
        state.otaa.options = otaaOptions;
        state.otaa.joinMode = joinMode;
        readers->detectors[0]->setState(state);
        readers->detectors[0]->setIdentity(readers->detectors[0]->identity().atVersion(version));
        // A read that a test asks for is sent however soon it follows the same read of the
        // page's own: with an idle repeat window it would be dropped when the machine is quick
        // and sent when it is slow.
        DetectorTimings timings = ScaledTimings(20);
        timings.repeatWindowMs = 0;
        window = MakeWindow(*readers, timings);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        // The window's own radio reads end first: a read a test asks for while the same one is
        // queued is dropped as a repeat.
        ASSERT_TRUE(FirstReadsOver(*window));
        session = window->Reader(0).pDevice;
        page = dynamic_cast<CMVRadioDlg*>(window->Reader(0).Page(MVP_RADIO));
        ASSERT_NE(page, nullptr);
        page->OnActivatePage();
        ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::GetRadio); }));
        Idle();
    }

    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }

    QLineEdit* Edit(int id) { return Control<QLineEdit>(page, id); }
    QComboBox* Combo(int id) { return Control<QComboBox>(page, id); }
    QAbstractButton* Button(int id) { return Control<QAbstractButton>(page, id); }
    void Click(int id)
    {
        Button(id)->click();
        Idle();
    }

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVRadioDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

QString HexRun(int first, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1").arg(first + i, 2, 16, QLatin1Char('0'));
    return text;
}

TEST_F(RadioPageTest, ShowsTheDetectorsSettingsKeysAndOtaaBlock)
{
    Open();
    EXPECT_EQ(Edit(1252)->text(), "26011bda");
    EXPECT_EQ(Edit(1254)->text(), "60");
    EXPECT_TRUE(Control<QCheckBox>(page, 1027)->isChecked());
    EXPECT_EQ(Edit(1243)->text(), "868100000");
    EXPECT_EQ(GetComboSelectedData(Combo(1244), true), 7);
    EXPECT_EQ(GetComboSelectedData(Combo(1262), true), 1);
    EXPECT_EQ(Edit(1246)->text(), "868300000");
    EXPECT_EQ(GetComboSelectedData(Combo(1247), true), 8);
    EXPECT_FALSE(Control<QCheckBox>(page, 1029)->isChecked());
    EXPECT_EQ(Combo(1063)->currentText(), "250");
    EXPECT_EQ(Combo(1064)->currentText(), "4/6");   // the detector's 2 is shown as its second rate
    EXPECT_EQ(Edit(1266)->text(), "1000");
    EXPECT_EQ(Edit(1267)->text(), "2000");
    EXPECT_EQ(Edit(1277)->text(), "869525000");
    EXPECT_EQ(GetComboSelectedData(Combo(1065), true), 3);
    EXPECT_EQ(GetComboSelectedData(Combo(1278), true), 12);
    // The session keys follow the radio read; the OTAA block too.
    EXPECT_EQ(Edit(1259)->text(), HexRun(0xA0, 16));
    EXPECT_EQ(Edit(1258)->text(), HexRun(0x10, 16));
    EXPECT_EQ(Edit(1268)->text(), HexRun(0x80, 8));
    EXPECT_EQ(Edit(1269)->text(), HexRun(0x70, 8));
    EXPECT_EQ(Edit(1270)->text(), HexRun(0xC0, 16));
    EXPECT_EQ(Edit(1271)->text(), "5000");
    EXPECT_EQ(Edit(1272)->text(), "6000");
    EXPECT_EQ(Edit(1273)->text(), "5");
    EXPECT_EQ(Edit(1276)->text(), "Joined");
    EXPECT_TRUE(Control<QCheckBox>(page, 1295)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(page, 1294)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(page, 1337)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(page, 1360)->isChecked());
    // Two channels counted into the estimate.
    EXPECT_TRUE(Edit(1245)->text().endsWith("days)"));
    EXPECT_EQ(Edit(1251)->text(), "0");
}

TEST_F(RadioPageTest, SetStoresTheControlsInTheDetector)
{
    Open();
    Edit(1252)->setText("00abcdef");
    Edit(1254)->setText("0");                              // stored as 1 s
    Control<QCheckBox>(page, 1028)->setChecked(true);
    Edit(1246)->setText("0");                              // checked with 0: stored as off
    Control<QCheckBox>(page, 1029)->setChecked(false);
    Edit(1249)->setText("868900000");                      // unchecked: frequency 0
    SelectComboItemByData(Combo(1244), 10);
    SelectComboItemByData(Combo(1262), 5);
    SelectComboItemByData(Combo(1063), 2);
    SelectComboItemByData(Combo(1064), 3);
    Edit(1266)->setText("1500");
    Edit(1277)->setText("869000000");
    Click(1253);
    ASSERT_TRUE(readers->Received(0, NfcCmd::SetRadio));
    const SimRadio radio = readers->detectors[0]->state().radio;
    EXPECT_EQ(radio.address, 0x00ABCDEFu);
    EXPECT_EQ(radio.period, 1);
    EXPECT_EQ(radio.channels[0].frequency, 868100000u);
    EXPECT_EQ(radio.channels[0].spreading, 10);
    EXPECT_EQ(radio.channels[0].power, 5);
    EXPECT_EQ(radio.channels[1].frequency, 0u);
    EXPECT_EQ(radio.channels[2].frequency, 0u);
    EXPECT_EQ(radio.bandwidth, 2);
    EXPECT_EQ(radio.codingRate, 4);
    EXPECT_EQ(radio.rx1Delay, 1500);
    EXPECT_EQ(radio.rx2Frequency, 869000000u);
    EXPECT_TRUE(folder.asked.isEmpty());
}

TEST_F(RadioPageTest, TheReceiveFieldsAreStoredWithoutTheirFeatureToo)
{
    Open(0x01, 1, 85);   // a firmware without the RX settings: their controls are hidden
    ASSERT_TRUE(GetDlgItem(page, 1266)->isHidden());
    Edit(1266)->setText("1500");
    Edit(1267)->setText("2500");
    Edit(1277)->setText("869000000");
    SelectComboItemByData(Combo(1065), 3);
    SelectComboItemByData(Combo(1278), 9);
    Click(1253);
    ASSERT_TRUE(readers->Received(0, NfcCmd::SetRadio));
    EXPECT_TRUE(folder.asked.isEmpty());
    auto lock = session->LockState();
    const RADIO_SETTINGS& radio = session->State().radio;
    EXPECT_EQ(radio.u16(RADIO_SETTINGS::Rx1Delay), 1500);
    EXPECT_EQ(radio.u16(RADIO_SETTINGS::Rx2Delay), 2500);
    EXPECT_EQ(radio.u32(RADIO_SETTINGS::Rx2Frequency), 869000000u);
    EXPECT_EQ(radio.u8(RADIO_SETTINGS::ReceiveWindow), 3);
    EXPECT_EQ(radio.u8(RADIO_SETTINGS::Rx2Sf), 9);
}

TEST_F(RadioPageTest, KeysAndOtaaReachTheDetector)
{
    Open(0x00);   // ABP: the key controls are enabled
    EXPECT_FALSE(GetDlgItem(page, 1268)->isEnabled());
    Edit(1258)->setText(HexRun(0x31, 16));
    Edit(1259)->setText(HexRun(0x51, 16).toUpper());
    Click(1260);
    SimRadio radio = readers->detectors[0]->state().radio;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(radio.networkSessionKey[size_t(i)], 0x31 + i);
        EXPECT_EQ(radio.applicationSessionKey[size_t(i)], 0x51 + i);
    }
    // OTAA: its controls are enabled once the block says so.
    Control<QCheckBox>(page, 1295)->click();
    Idle();
    ASSERT_TRUE(GetDlgItem(page, 1274)->isEnabled());
    EXPECT_EQ(readers->detectors[0]->state().otaa.options & 0x01, 0x01);
    Edit(1268)->setText("0123456789abcdef");
    Edit(1269)->setText("fedcba9876543210");
    Edit(1270)->setText(HexRun(0x01, 16));
    Edit(1271)->setText("4000");
    Edit(1273)->setText("7");
    Click(1274);
    const SimOtaa otaa = readers->detectors[0]->state().otaa;
    EXPECT_EQ(otaa.devEui, (std::array<uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(otaa.joinEui[0], 0xFE);
    EXPECT_EQ(otaa.appKey[15], 0x10);
    EXPECT_EQ(otaa.joinDelay1, 4000);
    EXPECT_EQ(otaa.joins, 7);
    // The OTAA block is read back and shown.
    EXPECT_EQ(Edit(1268)->text(), "0123456789abcdef");
    EXPECT_TRUE(folder.asked.isEmpty());
}

// A new detector's tab bar may ask for the radio block before the detector's first information
// has come: the block is then taken before its firmware is known. Once the information comes
// the block is read again at its length, and its keys, receive settings and OTAA block follow,
// as when the information came first.
TEST_F(RadioPageTest, ARadioBlockReadBeforeTheFirmwareIsKnownIsReadAgainWithAllThatFollowsIt)
{
    Open();
    {
        auto lock = session->LockState();
        session->State().identity.firmwareVersion = 0;
        session->State().radio = RADIO_SETTINGS{};
    }
    for (int id : {1258, 1259, 1266, 1268, 1270})
        Edit(id)->clear();
    session->PostCommand(session->GetDetector(), NfcCmd::GetRadio);
    session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo);
    Idle();
    EXPECT_EQ(Edit(1258)->text(), HexRun(0x10, 16));
    EXPECT_EQ(Edit(1259)->text(), HexRun(0xA0, 16));
    EXPECT_EQ(Edit(1266)->text(), "1000");
    EXPECT_EQ(Edit(1268)->text(), HexRun(0x80, 8));
    EXPECT_EQ(Edit(1270)->text(), HexRun(0xC0, 16));
}

struct RefusedCase {
    const char* name;
    int edit;
    const char* text;
    int button;
    uint16_t code;
    const char* message;   // the start of the text shown
    uint8_t otaaOptions = 0x01;   // 0: ABP, whose key controls are enabled
};

class RadioRefusedTest : public RadioPageTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RadioRefusedTest, NothingIsSent)
{
    const RefusedCase& c = GetParam();
    Open(c.otaaOptions);
    const int before = readers->CountReceived(0, c.code);
    Edit(c.edit)->setText(QString::fromLatin1(c.text));
    Click(c.button);
    EXPECT_EQ(readers->CountReceived(0, c.code), before);
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_TRUE(folder.asked[0].startsWith(QString::fromUtf8(c.message))) << folder.asked[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RadioRefusedTest,
    ::testing::Values(
        RefusedCase{"ShortKey", 1258, "0011", 1260, NfcCmd::SetLoraKey, "Ключи должны быть 32 байта длиной", 0x00},
        RefusedCase{"KeyNotHex", 1259, "zz112233445566778899aabbccddeeff", 1260, NfcCmd::SetLoraKey,
                    "Ключи и идентификаторы задаются шестнадцатеричными цифрами", 0x00},
        RefusedCase{"ShortDevEui", 1268, "0123", 1274, NfcCmd::SetLoraOTAA, "Ключи должны быть 32 байта длиной"},
        RefusedCase{"JoinEuiNotHex", 1269, "01234567g9abcdef", 1274, NfcCmd::SetLoraOTAA,
                    "Ключи и идентификаторы задаются шестнадцатеричными цифрами"},
        RefusedCase{"JoinsNoNumber", 1273, "five", 1274, NfcCmd::SetLoraOTAA, "Недопустимое значение five"},
        RefusedCase{"AddressNotHex", 1252, "12xy", 1253, NfcCmd::SetRadio,
                    "Ключи и идентификаторы задаются шестнадцатеричными цифрами"},
        RefusedCase{"PeriodTooLarge", 1254, "70000", 1253, NfcCmd::SetRadio, "Недопустимое значение 70000"},
        RefusedCase{"FrequencyNoNumber", 1243, "868,1 MHz", 1253, NfcCmd::SetRadio, "Недопустимое значение"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EstimateCase {
    const char* name;
    bool checked;
    int sf;
    int power;
    const char* period;
    const char* channel;
    const char* mean;
};

class RadioEstimateTest : public RadioPageTest, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(RadioEstimateTest, ChannelAndMean)
{
    const EstimateCase& c = GetParam();
    Open();
    Control<QCheckBox>(page, 1028)->setChecked(false);
    Control<QCheckBox>(page, 1029)->setChecked(false);
    Control<QCheckBox>(page, 1027)->setChecked(c.checked);
    Edit(1243)->setText("868100000");
    SelectComboItemByData(Combo(1244), c.sf);
    SelectComboItemByData(Combo(1262), c.power);
    Edit(1254)->setText(QString::fromLatin1(c.period));
    Edit(1254)->textEdited(Edit(1254)->text());
    EXPECT_EQ(Edit(1245)->text(), QString::fromLatin1(c.channel));
    EXPECT_EQ(Edit(1257)->text(), QString::fromLatin1(c.mean));
}

INSTANTIATE_TEST_SUITE_P(
    Channels, RadioEstimateTest,
    ::testing::Values(EstimateCase{"Sf9At4dBm", true, 9, 6, "60", "2.23 years (812 days)", "2.23 years"},
                      EstimateCase{"Sf12At16dBm", true, 12, 0, "60", "0.51 years (187 days)", "0.51 years"},
                      EstimateCase{"Unchecked", false, 9, 6, "60", "0", "0"},
                      EstimateCase{"PeriodZero", true, 9, 6, "0", "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RadioFrequencyStep, TableOfTexts)
{
    struct Case {
        const char* text;
        int delta;
        const char* expected;
    };
    const Case cases[] = {
        {"", 1, "868500000"},          {"0", -1, "868500000"},         {"868500000", 1, "868600000"},
        {"868500000", -1, "868400000"}, {"927500000", 1, "927500000"}, {"863000000", -1, "863000000"},
        {"863100000", -1, "863000000"}, {"927400000", 1, "927500000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMVRadioDlg::SteppedFrequencyText(QString::fromLatin1(c.text), c.delta), QString::fromLatin1(c.expected))
            << c.text << " " << c.delta;
    }
}

TEST_F(RadioPageTest, NotJoinedStopsTheLinkInformationTimer)
{
    // OTAA with acknowledgement, joined: the link information is asked for after the RX2 delay.
    Open(0x03, 1);
    EXPECT_TRUE(Control<QRadioButton>(page, 1338)->isChecked());
    EXPECT_EQ(page->TimerInterval(1), 2000);
    // The detector has lost its join: the next OTAA read shows it and the timer stops.
    SimDetectorState state = readers->detectors[0]->state();
    state.otaa.joinMode = 0;
    readers->detectors[0]->setState(state);
    Click(1275);
    EXPECT_EQ(Edit(1276)->text(), "Not joined");
    EXPECT_EQ(page->TimerInterval(1), -1);
    EXPECT_TRUE(Control<QPlainTextEdit>(page, 1339)->toPlainText().isEmpty());
}

TEST_F(RadioPageTest, LinkInformationShowsTheCounters)
{
    Open();
    session->PostCommand(session->GetDetector(), NfcCmd::GetLORAInfo);
    Idle();
    // The simulated detector's last packet: RSSI -87 dBm (a signed word), SNR 7 dB, 1532 frames
    // up and 41 down.
    const QString text = Control<QPlainTextEdit>(page, 1339)->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("\nRSSI=-87\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nSNR=7\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nCountUp=1532\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nCountDown=41")));
    EXPECT_EQ(page->TimerInterval(1), 61000);
}

TEST_F(RadioPageTest, P2pModeHidesTheLoraWanControls)
{
    Open(0x05, 1);   // OTAA flag and P2P
    EXPECT_TRUE(Control<QRadioButton>(page, 1361)->isChecked());
    for (int id : {1028, 1246, 1029, 1258, 1259, 1260, 1268, 1294, 1295, 1277, 1266})
        EXPECT_TRUE(GetDlgItem(page, id)->isHidden()) << id;
    EXPECT_FALSE(GetDlgItem(page, 1027)->isEnabled());
    EXPECT_FALSE(GetDlgItem(page, 1063)->isEnabled());
    EXPECT_TRUE(GetDlgItem(page, 1252)->isEnabled());
    // Back to WAN: the block is sent with bit 2 clear and the controls return.
    Click(1360);
    EXPECT_EQ(readers->detectors[0]->state().otaa.options & 0x04, 0);
    EXPECT_FALSE(GetDlgItem(page, 1246)->isHidden());
    EXPECT_TRUE(GetDlgItem(page, 1063)->isEnabled());
}

// A group command that reads the device information again (its firmware version is asked
// anew) leaves every reader's radio page as its work mode has it: in P2P mode the OTAA and
// receive-window groups, the keys, channels 2 and 3 and the ABP/OTAA boxes stay hidden on the
// reader the command came from as on the others.
class RadioP2pAfterGroupTest : public ::testing::TestWithParam<int> {};

TEST_P(RadioP2pAfterGroupTest, EveryReaderKeepsItsP2pPage)
{
    TemporaryDataFolder folder;
    SimulatedReaders readers(2);
    for (const auto& detector : readers.detectors) {
        SimDetectorState state = SimDetectorState::Sample();
        state.otaa.options = 0x05;   // OTAA flag and P2P
        state.otaa.joinMode = 1;
        detector->setState(state);
    }
    DetectorTimings timings = ScaledTimings(20);
    timings.repeatWindowMs = 0;
    auto window = MakeWindow(readers, timings);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    const std::initializer_list<int> hidden = {1294, 1295, 1293, 1268, 1292, 1266, 1302, 1277, 1246, 1258};
    std::vector<CMVRadioDlg*> pages;
    for (int r = 0; r < 2; ++r) {
        ASSERT_TRUE(ShowReaderTab(*window, r, MVP_RADIO, true)) << r;
        ASSERT_TRUE(WaitForRest(*window));
        pages.push_back(dynamic_cast<CMVRadioDlg*>(window->Reader(r).Page(MVP_RADIO)));
        ASSERT_NE(pages.back(), nullptr);
        ASSERT_TRUE(Control<QRadioButton>(pages.back(), 1361)->isChecked()) << r;
    }
    const int infoReads = readers.CountReceived(0, NfcCmd::GetDeviceInfo);
    window->RunGroupOperation(GetParam(), window->Reader(0).pDevice);
    ASSERT_TRUE(WaitUntil([&]() { return readers.CountReceived(0, NfcCmd::GetDeviceInfo) > infoReads; }));
    ASSERT_TRUE(WaitForRest(*window));
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(Control<QRadioButton>(pages[size_t(r)], 1361)->isChecked());
        for (int id : hidden)
            EXPECT_TRUE(GetDlgItem(pages[size_t(r)], id)->isHidden()) << id;
        EXPECT_FALSE(GetDlgItem(pages[size_t(r)], 1063)->isEnabled());
        EXPECT_TRUE(GetDlgItem(pages[size_t(r)], 1252)->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, RadioP2pAfterGroupTest,
                         ::testing::Values(GOP_SET_LOG_PERIOD, GOP_ALARM_OFF, GOP_REFRESH_INFO),
                         [](const auto& info) {
                             return info.param == GOP_SET_LOG_PERIOD ? std::string("LogPeriod")
                                    : info.param == GOP_ALARM_OFF   ? std::string("AlarmOff")
                                                                    : std::string("RefreshInfo");
                         });

// What P2P mode hides leaves no blank behind on screen: the bandwidth row follows channel 1 as
// channel 2 does in WAN mode, and the link information follows the WAN/P2P switch as that
// follows the channel group; back in WAN mode everything is where it was.
TEST_F(RadioPageTest, P2pModeClosesUpOverWhatItHides)
{
    Open(0x01, 1);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_RADIO, false));
    Idle();
    QWidget* modes = GetDlgItem(page, 1360)->parentWidget()->parentWidget();
    auto rect = [&](QWidget* w) {
        page->layout()->activate();
        return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
    };
    auto item = [&](int id) { return rect(GetDlgItem(page, id)); };
    const int rowGap = item(1246).top() - item(1243).bottom();
    const int groupGap = rect(modes).top() - item(1359).bottom();
    const QRect wanBandwidth = item(1063);
    const QRect wanInfo = item(1339);
    ASSERT_GT(item(1063).top(), item(1249).bottom());

    Click(1361);
    ASSERT_TRUE(GetDlgItem(page, 1246)->isHidden());
    ASSERT_TRUE(GetDlgItem(page, 1362)->isHidden());
    EXPECT_LE(item(1063).top() - item(1243).bottom(), rowGap);
    EXPECT_LE(item(1339).top() - rect(modes).bottom(), groupGap);
    EXPECT_GT(item(1339).height(), wanInfo.height());

    Click(1360);
    ASSERT_FALSE(GetDlgItem(page, 1246)->isHidden());
    EXPECT_EQ(item(1063), wanBandwidth);
    EXPECT_EQ(item(1339), wanInfo);
}

TEST_F(RadioPageTest, OldFirmwareNeitherReadsKeysNorShowsOtaa)
{
    Open(0x01, 1, 19);
    EXPECT_FALSE(readers->Received(0, NfcCmd::GetLoraKey));
    Click(1261);
    EXPECT_FALSE(readers->Received(0, NfcCmd::GetLoraKey));
    EXPECT_FALSE(readers->Received(0, NfcCmd::GetLoraOTAA));
    EXPECT_TRUE(GetDlgItem(page, 1293)->isHidden());
    EXPECT_TRUE(GetDlgItem(page, 1292)->isHidden());
}

TEST_F(RadioPageTest, JoinSwitchesWaitForTheOtaaBlock)
{
    // Before the OTAA block was read, a switch would send zeros for the detector's identifiers.
    Open();
    {
        auto lock = session->LockState();
        session->State().radio.setU8(RADIO_SETTINGS::OtaaRead, 0);
    }
    const int before = readers->CountReceived(0, NfcCmd::SetLoraOTAA);
    emit Control<QCheckBox>(page, 1294)->clicked(true);
    emit Control<QRadioButton>(page, 1338)->clicked(true);
    emit Control<QRadioButton>(page, 1361)->clicked(true);
    Idle();
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetLoraOTAA), before);
    EXPECT_EQ(readers->detectors[0]->state().otaa.devEui[0], 0x80);
}

TEST_F(RadioPageTest, KeysNeverReachTheLogPane)
{
    Open(0x00);
    const QString key = HexRun(0x41, 16);
    Edit(1258)->setText(key);
    Edit(1259)->setText(key);
    Click(1260);
    session->PostCommand(session->GetDetector(), NfcCmd::GetLoraKey);
    Idle();
    const QString log = window->Reader(0).logPane->m_edit->toPlainText();
    EXPECT_FALSE(log.contains(key, Qt::CaseInsensitive));
    EXPECT_FALSE(log.contains(HexRun(0xA0, 16), Qt::CaseInsensitive));
    EXPECT_FALSE(log.contains(HexRun(0xC0, 16), Qt::CaseInsensitive));
}

}  // namespace
