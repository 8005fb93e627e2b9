// The sensors page against simulated detectors: reading all coefficients end to end (also
// through CRC faults, and failing when answers never come), each set's "Задать" byte for byte,
// typed numbers under both decimal separators and refused texts, gas positions, the CO/H2S
// rule, single against group routing per button and the "Задавать всем" question.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "link/CommandCatalogue.h"
#include "sim/SimDetectorBoard.h"
#include "tests/framework/core/TestLocale.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/SensorsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <cstring>

using namespace pagestest;

namespace {

// The copy goes through memcpy because an offset into a byte vector need not be aligned for a
// float and a pointer cast would break the aliasing rules. The bytes are taken in the host's
// order. Nothing checks the bounds, so offset + 4 must not exceed image.size().
float FloatAt(const std::vector<uint8_t>& image, size_t offset)
{
    float value;
    std::memcpy(&value, image.data() + offset, 4);
    return value;
}

// Assembles the number from its lowest byte upwards, whatever the host's byte order: CD 8B 01 00
// gives 0x00018BCD, which is 101325. Each byte is widened to uint32_t before its shift, because a
// promoted int could overflow when a byte of 0x80 or more moves up by 24 bits.
uint32_t U32At(const std::vector<uint8_t>& image, size_t offset)
{
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}

// Tests work on two sides: they press controls on the first reader's page and then compare what
// the simulated reader counted and what the detector holds. Commands travel asynchronously, so a
// click is followed by a wait for its command or by Idle() before anything is compared.
class SensorsPageTest : public ::testing::Test {
protected:
    // The ASSERT macros of GoogleTest need a function returning void, so the results are left in
    // members. The page and session pointers are fetched last, once the window has settled with
    // the requested number of readers.
    void Open(int docks = 1)
    {
        readers = std::make_unique<SimulatedReaders>(docks);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, docks); }));
        // A first read that ends late would fill the lists anew under a test.
        ASSERT_TRUE(FirstReadsOver(*window));
        page = window->Reader(0).Page(MVP_SENSORS);
        session = window->Reader(0).pDevice;
    }

    // Every reader's reads are over, not only this one's (a group run reaches them all).
    void Idle(CNFC_Device* = nullptr) { ASSERT_TRUE(WaitForRest(*window)); }

    // Gives the detector coefficients that "%g" shows exactly: the set's floats, a threshold of
    // 101325 Pa and K1 … K6.
    void GiveDetectorKnownCoefficients()
    {
        // Layout of the 232 bytes: 19 floats for O2 at 0, 14 for CO at 76, 14 for H2S at 132, 4
        // for SendSensAccel at 188, a 32-bit integer threshold at 204 and 6 floats from 208. The
        // loop fills the 51 floats below the threshold with quarters from -3 to 9.5, which a
        // binary float holds exactly.
        QByteArray image(232, '\0');
        for (int i = 0; i < 204 / 4; ++i) {
            const float value = 0.25f * float(i) - 3.0f;
            std::memcpy(image.data() + 4 * i, &value, 4);
        }
        const uint32_t threshold = 101325;
        std::memcpy(image.data() + 204, &threshold, 4);
        for (int k = 0; k < 6; ++k) {
            const float value = 1.5f + float(k);
            std::memcpy(image.data() + 208 + 4 * k, &value, 4);
        }
        // The five blocks must cover the image without a gap or an overlap: 76 + 56 + 56 + 16 + 28
        // = 232. If one length changes, the offsets after it and the tables of edits below change
        // too.
        session->PostCommand(session->GetDetector(), NfcCmd::SendCoefO2, image.mid(0, 76));
        session->PostCommand(session->GetDetector(), NfcCmd::SendCoefCO, image.mid(76, 56));
        session->PostCommand(session->GetDetector(), NfcCmd::SendCoefH2S, image.mid(132, 56));
        session->PostCommand(session->GetDetector(), NfcCmd::SendSensAccel, image.mid(188, 16));
        session->PostCommand(session->GetDetector(), NfcCmd::SendCH4Coef, image.mid(204, 28));
        Idle();
        // Proves that the five writes arrived before a test builds on them. Otherwise a lost block
        // would show up later as a wrong edit on the page.
        ASSERT_EQ(readers->detectors[0]->coefficients(), std::vector<uint8_t>(image.begin(), image.end()));
    }

    // "Получить все коэффициенты" and its follow-up reads.
    void ReadAll()
    {
        // The command may have been received earlier in the same test, so a rise of the count is
        // awaited rather than its mere presence. Seeing this follow-up read does not mean the
        // chain is finished, hence the Idle() after it.
        const int before = readers->CountReceived(0, NfcCmd::GetGasRange);
        Control<QPushButton>(page, 1195)->click();
        ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::GetGasRange) > before; }));
        Idle();
    }

    // Members are destroyed in reverse order: the window, which was built on the readers, goes
    // first, then the readers, then the data folder. Keep this order when adding a member.
    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMirvaneBaseDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

// The edits of the coefficient sets with their offsets in the detector's image.
struct EditRange {
    int firstEdit;
    int count;
    size_t offset;
};
// For example, the third set starts at edit 1132 and byte 132, so its last edit is 1132 + 2 * 13 =
// 1158 at byte 132 + 52 = 184. The gap between 204 and 208 is the threshold in edit 1180, an
// integer that is checked apart from the floats.
const EditRange kFloatEdits[] = {{1066, 19, 0}, {1104, 14, 76}, {1132, 14, 132}, {1166, 4, 188}, {1182, 6, 208}};

TEST_F(SensorsPageTest, ReadingAllCoefficientsFillsEveryControlThroughTheFollowUpReads)
{
    Open();
    GiveDetectorKnownCoefficients();
    ReadAll();

    // Expected texts come from the detector's own image, so a set shown in the wrong edits or read
    // from a shifted offset fails with the number of the control.
    const std::vector<uint8_t> image = readers->detectors[0]->coefficients();
    for (const EditRange& range : kFloatEdits) {
        for (int i = 0; i < range.count; ++i) {
            const int id = range.firstEdit + 2 * i;
            EXPECT_EQ(Control<QLineEdit>(page, id)->text(), FloatToText(FloatAt(image, range.offset + 4 * size_t(i))))
                << id;
        }
    }
    EXPECT_EQ(Control<QLineEdit>(page, 1180)->text(), "101325");
    // A literal check beside the computed ones: float 5 is 0.25 * 5 - 3 = -1.75. It would catch an
    // error that FloatToText made alike on both sides of the loop's comparison.
    EXPECT_EQ(Control<QLineEdit>(page, 1066 + 2 * 5)->text(), "-1.75");

    // Sensor status: the simulated detector reports the types 2, 1, 1, 1.
    DetectorState state;
    {
        // The session's state is shared, so it is copied under its lock and the lock is released
        // at the end of the block. The comparisons below then work on one consistent snapshot and
        // do not hold up the session.
        auto lock = session->LockState();
        state = session->State();
    }
    const int boxes[4] = {1027, 1028, 1029, 1376};
    for (int id : boxes)
        EXPECT_TRUE(Control<QCheckBox>(page, id)->isChecked()) << id;
    EXPECT_EQ(GetComboSelectedData(Control<QComboBox>(page, 1383), true), 2);
    EXPECT_EQ(GetComboSelectedData(Control<QComboBox>(page, 1386), true), 1);
    EXPECT_EQ(Control<QGroupBox>(page, 1385)->title(), LoadStr(216) + ' ' + session->GetGasName(1));

    // The voltage grid, the conversion edits and (feature 17) the position lists.
    const CGridCtrl* grid = static_cast<CMVSensorsDlg*>(page)->VoltageGrid();
    // The grid keeps its cells in one flat list with three per row: the gas name, the first range
    // value and the second. Row 1 thus has its name in cell 3 and its values in cells 4 and 5.
    for (int r = 0; r < 3; ++r) {
        const int range = DEVICE_COEFFICIENTS::VoltageRange1 + r;
        EXPECT_EQ(grid->m_Cells[3 * r + 1], QString::number(state.coefficients.rangeFirst(range)));
        EXPECT_EQ(grid->m_Cells[3 * r + 2], QString::number(state.coefficients.rangeSecond(range)));
    }
    EXPECT_EQ(grid->m_Cells[0], session->GetGasName(8));
    EXPECT_EQ(Control<QLineEdit>(page, 1321)->text(), QString::number(state.settings.u16(DEVICE_SETTINGS::CoefVolToLEL)));
    EXPECT_EQ(Control<QLineEdit>(page, 1324)->text(),
              QString::number(state.settings.u16(DEVICE_SETTINGS::CoefCHEMppmToMg)));
    EXPECT_TRUE(Control<QWidget>(page, 1217)->isEnabled());
    // Four positions share one byte, two bits to a channel with channel 0 lowest. A byte of 0xE4
    // would select 0, 1, 2 and 3 in the four lists.
    const uint8_t packed = state.settings.u8(DEVICE_SETTINGS::ScreenPosition);
    for (int c = 0; c < 4; ++c) {
        QComboBox* positions = Control<QComboBox>(page, 1388 + c);
        EXPECT_FALSE(positions->isHidden());
        EXPECT_EQ(GetComboSelectedData(positions, true), (packed >> (2 * c)) & 3);
    }
    EXPECT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == "1001"; }));
}

TEST_F(SensorsPageTest, CorruptedAnswersAreRetriedAndTheValuesStillArrive)
{
    Open();
    GiveDetectorKnownCoefficients();
    // The fault is set after the known coefficients were written, so it disturbs only the read
    // under test. The values expected afterwards are the detector's own, for edit 1104 the float
    // 0.25 * 19 - 3 = 1.75.
    SimDetectorFaults faults;
    faults.corruptCrc = true;
    faults.answers = 2;
    readers->detectors[0]->setFaults(faults);
    ReadAll();
    EXPECT_EQ(Control<QLineEdit>(page, 1104)->text(), FloatToText(FloatAt(readers->detectors[0]->coefficients(), 76)));
    EXPECT_EQ(Control<QLineEdit>(page, 1180)->text(), "101325");
}

TEST_F(SensorsPageTest, AnswersThatNeverComeFailTheReadAndLeaveTheEditsAlone)
{
    Open();
    // The text is remembered before the fault is switched on. The literal comparison at the end
    // shows that a real number stood in the edit, so the test cannot pass by comparing two empty
    // texts.
    const QString before = Control<QLineEdit>(page, 1068)->text();
    SimDetectorFaults faults;
    faults.neverReady = true;
    readers->detectors[0]->setFaults(faults);
    Control<QPushButton>(page, 1195)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::GetAllCoef); }));
    Idle();
    EXPECT_EQ(Control<QLineEdit>(page, 1068)->text(), before);
    EXPECT_EQ(before, "1.0147");
    // An unchanged edit alone could also mean that nothing was tried. The message in the reader's
    // log pane shows that the failure was reported.
    EXPECT_TRUE(window->Reader(0).logPane->m_edit->toPlainText().contains(LoadStr(140)));
}

// One row names a set's send button, one edit of that set, the byte offset where its float belongs
// in the whole image, and the command that has to carry it.
struct SetCase {
    const char* name;
    int sendButton;
    int edit;
    size_t offset;
    uint16_t code;
};

class SensorsSetTest : public SensorsPageTest, public ::testing::WithParamInterface<SetCase> {};

// The expected image is the detector's own with four bytes replaced, and all 232 bytes are
// compared. Pressing the button sends the texts of the set back as numbers, so the known
// coefficients are needed: with values that the text rounds, untouched floats would come back
// slightly different.
TEST_P(SensorsSetTest, OneChangedValueReachesItsOffsetAndNothingElseChanges)
{
    const SetCase& c = GetParam();
    Open();
    GiveDetectorKnownCoefficients();
    ReadAll();
    std::vector<uint8_t> expected = readers->detectors[0]->coefficients();
    // 42.125 is 42 + 1/8, exact both as a float and as the text typed below, so comparing bytes is
    // fair.
    const float changed = 42.125f;
    std::memcpy(expected.data() + c.offset, &changed, 4);
    Control<QLineEdit>(page, c.edit)->setText("42.125");
    const int before = readers->CountReceived(0, c.code);
    Control<QPushButton>(page, c.sendButton)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, c.code) > before; }));
    Idle();
    EXPECT_EQ(readers->detectors[0]->coefficients(), expected);
}

// The cases pick first, middle and last places of the sets, where a miscounted block shows. The
// sixth case, for example, is edit 1182 + 2 * 2 = 1186 and byte 208 + 2 * 4 = 216, which also
// proves that the four threshold bytes in front are allowed for.
INSTANTIATE_TEST_SUITE_P(Sets, SensorsSetTest,
                         ::testing::Values(SetCase{"O2TarAmp", 1159, 1066 + 2 * 3, 12, NfcCmd::SendCoefO2},
                                           SetCase{"O2LastB4", 1159, 1102, 72, NfcCmd::SendCoefO2},
                                           SetCase{"CoCoefD1", 1161, 1104 + 2 * 6, 76 + 24, NfcCmd::SendCoefCO},
                                           SetCase{"H2sLastB2", 1163, 1158, 132 + 52, NfcCmd::SendCoefH2S},
                                           SetCase{"AccelH2s", 1173, 1170, 188 + 8, NfcCmd::SendSensAccel},
                                           SetCase{"MipexK3", 1193, 1186, 208 + 8, NfcCmd::SendCH4Coef}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorsPageTest, MipexThresholdIsSentOnlyAfterTheCoefficientsWereRead)
{
    Open();
    // Before the coefficients are read the press is ignored silently: no command goes out and no
    // message is shown. Idle() gives a wrongly sent command the time to arrive before its absence
    // is checked.
    Control<QLineEdit>(page, 1180)->setText("90000");
    Control<QPushButton>(page, 1193)->click();
    Idle();
    EXPECT_FALSE(readers->Received(0, NfcCmd::SendCH4Coef));
    EXPECT_TRUE(folder.asked.isEmpty());
    ReadAll();
    // The text has to be typed again because the read has just filled this edit from the detector.
    // 90000 is above 65535, so a threshold cut to 16 bits would arrive as 24464.
    Control<QLineEdit>(page, 1180)->setText("90000");
    Control<QPushButton>(page, 1193)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::SendCH4Coef); }));
    Idle();
    EXPECT_EQ(U32At(readers->detectors[0]->coefficients(), 204), 90000u);
}

struct LocaleCase {
    const char* locale;
    const char* text;
};

class SensorsLocaleTest : public SensorsPageTest, public ::testing::WithParamInterface<LocaleCase> {};

// The typed text becomes a number while the click is handled, so the locale needs to be switched
// only around the click. The stored float can be compared exactly because 1.5 has an exact binary
// form.
TEST_P(SensorsLocaleTest, EitherDecimalSeparatorReadsTheSameNumber)
{
    const LocaleCase& c = GetParam();
    Open();
    Idle();
    Control<QLineEdit>(page, 1104)->setText(QString::fromLatin1(c.text));
    {
        ScopedCLocale locale(c.locale);
        ASSERT_TRUE(locale.ok()) << "the test script generates " << c.locale;
        Control<QPushButton>(page, 1161)->click();
    }
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::SendCoefCO); }));
    Idle();
    EXPECT_EQ(FloatAt(readers->detectors[0]->coefficients(), 76), 1.5f);
}

INSTANTIATE_TEST_SUITE_P(Separators, SensorsLocaleTest,
                         ::testing::Values(LocaleCase{kCommaLocale, "1,5"}, LocaleCase{kCommaLocale, "1.5"},
                                           LocaleCase{"C", "1,5"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, so the locale and the text cannot be
                             // used directly. The three cases become CommaComma, CommaPoint and
                             // CComma.
                             return std::string(info.param.locale[0] == 'C' ? "C" : "Comma") +
                                    (std::strchr(info.param.text, ',') ? "Comma" : "Point");
                         });

struct RefusalCase {
    const char* name;
    int edit;
    const char* text;
    int button;
    uint16_t code;
};

class SensorsRefusalTest : public SensorsPageTest, public ::testing::WithParamInterface<RefusalCase> {};

// One bad edit has to stop its whole set, so both the command count and the detector's image must
// stay as they were, and exactly one message has to quote the refused text. ReadAll() comes first
// so that a missing read cannot be the reason for the refusal.
TEST_P(SensorsRefusalTest, ATextThatIsNoNumberRefusesItsWholeSet)
{
    const RefusalCase& c = GetParam();
    Open();
    ReadAll();
    const std::vector<uint8_t> image = readers->detectors[0]->coefficients();
    const int before = readers->CountReceived(0, c.code);
    Control<QLineEdit>(page, c.edit)->setText(QString::fromLatin1(c.text));
    Control<QPushButton>(page, c.button)->click();
    Idle();
    EXPECT_EQ(readers->CountReceived(0, c.code), before);
    EXPECT_EQ(readers->detectors[0]->coefficients(), image);
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_TRUE(folder.asked[0].contains(QString::fromLatin1(c.text)));
}

// Besides letters and an empty edit, two texts are numbers but do not fit their field: the
// threshold is a whole number, so 1.5 is refused, and the conversion value has 16 bits, so 70000
// is above its maximum of 65535.
INSTANTIATE_TEST_SUITE_P(Texts, SensorsRefusalTest,
                         ::testing::Values(RefusalCase{"CoGain", 1106, "abc", 1161, NfcCmd::SendCoefCO},
                                           RefusalCase{"O2Empty", 1070, "", 1159, NfcCmd::SendCoefO2},
                                           RefusalCase{"MipexThresholdFraction", 1180, "1.5", 1193, NfcCmd::SendCH4Coef},
                                           RefusalCase{"ConversionBeyond16Bits", 1322, "70000", 1217,
                                                       NfcCmd::SetSettingsByte}),
                         [](const auto& info) { return std::string(info.param.name); });

// One button sends the positions with SetSettingsByte and the sensor types with SetSensStatus.
// Both counts are watched because a refusal that stopped only the first would leave the detector
// half changed.
TEST_F(SensorsPageTest, RepeatedGasPositionsSendNeitherPositionsNorTypes)
{
    Open();
    ReadAll();
    const int settingsBefore = readers->CountReceived(0, NfcCmd::SetSettingsByte);
    const int typesBefore = readers->CountReceived(0, NfcCmd::SetSensStatus);
    const int chosen[4] = {0, 1, 1, 3};   // positions 1, 2, 2, 4
    for (int k = 0; k < 4; ++k)
        Control<QComboBox>(page, 1388 + k)->setCurrentIndex(chosen[k]);
    Control<QPushButton>(page, 1177)->click();
    Idle();
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_EQ(folder.asked[0], LoadStr(307));
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetSettingsByte), settingsBefore);
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetSensStatus), typesBefore);
}

// The packing is a static function, so it is tested without a window. A channel's position is
// shifted left by twice its number, and a position used twice is refused.
TEST(ScreenPositionTest, PackingPutsChannelKAtBitsTwoK)
{
    struct Case {
        int positions[4];
        bool accepted;
        uint8_t packed;
    };
    // {1, 0, 3, 2} packs to 1 + (0 << 2) + (3 << 4) + (2 << 6) = 177, which is 0xB1. The row {0,
    // 1, 2, 0} repeats a position in the first and last channels, so comparing only neighbours
    // would not be enough.
    const Case cases[] = {
        {{0, 1, 2, 3}, true, 0xE4}, {{3, 2, 1, 0}, true, 0x1B}, {{1, 0, 3, 2}, true, 0xB1},
        {{0, 1, 1, 3}, false, 0}, {{2, 2, 2, 2}, false, 0}, {{0, 1, 2, 0}, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t packed = 0;
        EXPECT_EQ(CMVSensorsDlg::PackScreenPositions(c.positions, packed), c.accepted);
        // The packed byte is compared only for accepted positions; for refused ones the test makes
        // no demand on the output.
        if (c.accepted) {
            EXPECT_EQ(packed, c.packed);
        }
    }
}

// The first group of fields sets up the page and the CO type to choose, the fields ending in After
// describe the H2S controls once the choice was handled.
struct RuleCase {
    const char* name;
    uint32_t coType;
    bool coChecked, h2sChecked;
    int h2sIndex;            // the H2S list's selection before (-1 none)
    bool h2sCheckedAfter;
    bool h2sSelectedAfter;   // the H2S list has a selection afterwards
    int h2sIndexAfter;       // ... at this index (when >= 0)
};

class CoH2sRuleTest : public SensorsPageTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(CoH2sRuleTest, TheCoTypeDecidesTheH2sControls)
{
    const RuleCase& c = GetParam();
    Open();
    QComboBox* co = Control<QComboBox>(page, 1386);
    QComboBox* h2s = Control<QComboBox>(page, 1392);
    QCheckBox* coBox = Control<QCheckBox>(page, 1028);
    QCheckBox* h2sBox = Control<QCheckBox>(page, 1029);
    coBox->setChecked(c.coChecked);
    h2sBox->setChecked(c.h2sChecked);
    h2s->setCurrentIndex(c.h2sIndex);
    ASSERT_TRUE(SelectComboItemByData(co, c.coType));
    // Changing a combo box from code does not emit activated(), which Qt keeps for a choice by the
    // user. The test emits it by hand so that the page's handler runs.
    emit co->activated(co->currentIndex());
    EXPECT_EQ(h2sBox->isChecked(), c.h2sCheckedAfter);
    EXPECT_EQ(h2s->currentIndex() >= 0, c.h2sSelectedAfter);
    if (c.h2sIndexAfter >= 0) {
        EXPECT_EQ(h2s->currentIndex(), c.h2sIndexAfter);
    }
    // Whether the list can be used follows the H2S box and not the selection: a list may keep its
    // selection and still be disabled.
    EXPECT_EQ(h2s->isEnabled(), c.h2sCheckedAfter);
}

// Type 3 gives an empty H2S list its first entry but keeps an existing choice, even with the CO
// box off. Type 2 unchecks H2S only while CO is checked, and the list keeps its index. Type 1
// changes nothing. No row checks an H2S box that was off.
INSTANTIATE_TEST_SUITE_P(
    CoTypes, CoH2sRuleTest,
    ::testing::Values(RuleCase{"Type3BothGetsAnH2sChoice", 3, true, true, -1, true, true, 0},
                      RuleCase{"Type3BothKeepsTheH2sChoice", 3, true, true, 2, true, true, 2},
                      RuleCase{"Type2BothUnchecksH2s", 2, true, true, 1, false, true, 1},
                      RuleCase{"Type1BothChangesNothing", 1, true, true, -1, true, false, -1},
                      RuleCase{"Type3CoOffGetsAnH2sChoice", 3, false, true, -1, true, true, 0},
                      RuleCase{"Type2CoOffLeavesH2s", 2, false, true, -1, true, false, -1},
                      RuleCase{"Type3H2sOffStaysOff", 3, true, false, -1, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoutingCase {
    const char* name;
    int button;
    uint16_t code;
    bool all;
};

class SensorsRoutingTest : public SensorsPageTest, public ::testing::WithParamInterface<RoutingCase> {};

// The second reader is the witness: its count may rise only when the box is checked. Idle() waits
// for both readers, so a command on its way to the second one would be counted before the
// comparison.
TEST_P(SensorsRoutingTest, SendToAllRunsTheGroupOperationElseOnlyThisDetector)
{
    const RoutingCase& c = GetParam();
    Open(2);
    ReadAll();
    // setChecked() does not emit clicked(), unlike the click() with which the question about all
    // readers is tested further down.
    Control<QCheckBox>(page, 1307)->setChecked(c.all);
    const int otherBefore = readers->CountReceived(1, c.code);
    const int ownBefore = readers->CountReceived(0, c.code);
    if (c.button == 1177) {
        // A status change the detector does not hold yet: the MIPEX sensor off; and distinct
        // positions (the simulated detector's stored byte repeats some).
        Control<QCheckBox>(page, 1376)->setChecked(false);
        for (int k = 0; k < 4; ++k)
            Control<QComboBox>(page, 1388 + k)->setCurrentIndex(k);
    }
    Control<QPushButton>(page, c.button)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, c.code) > ownBefore; }));
    Idle();
    EXPECT_EQ(readers->CountReceived(1, c.code) > otherBefore, c.all);
    if (c.all) {
        EXPECT_TRUE(WaitUntil([&]() { return window->GroupOperations().PendingReports().isEmpty(); }));
        // Two lines and a summary per run; the status button with new positions runs two (the
        // positions, then the types), whose answers interleave and still count each to its own.
        const int runs = c.button == 1177 ? 2 : 1;
        // With two detectors a run writes two lines and one summary, so three lines are expected,
        // and six for the status button with its two runs.
        EXPECT_EQ(InfoLines(*window).size(), 3 * runs) << InfoLines(*window).join('\n').toStdString();
        // A summary's time is followed by its name, a detector line's by a serial number.
        EXPECT_EQ(InfoLines(*window).filter(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d +[^\\d ]"))).size(), runs);
    }
}

// Doubles each button into one case for a single detector and one for the group, 16 in all, so a
// new button needs one row. The false in the table is only a start value that the inner loop
// overwrites.
std::vector<RoutingCase> RoutingCases()
{
    const RoutingCase buttons[] = {
        {"O2", 1159, NfcCmd::SendCoefO2, false},      {"Co", 1161, NfcCmd::SendCoefCO, false},
        {"H2s", 1163, NfcCmd::SendCoefH2S, false},    {"Accel", 1173, NfcCmd::SendSensAccel, false},
        {"Mipex", 1193, NfcCmd::SendCH4Coef, false},  {"Voltage", 1214, NfcCmd::SetSensVRange, false},
        {"Status", 1177, NfcCmd::SetSensStatus, false}, {"Conversion", 1217, NfcCmd::SetSettingsByte, false},
    };
    std::vector<RoutingCase> cases;
    // The loop variable is a copy on purpose, since the table is const and the flag is changed
    // before each push_back.
    for (RoutingCase c : buttons) {
        for (bool all : {false, true}) {
            c.all = all;
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Buttons, SensorsRoutingTest, ::testing::ValuesIn(RoutingCases()),
                         [](const auto& info) { return std::string(info.param.name) + (info.param.all ? "ToAll" : "ToOne"); });

struct AskCase {
    const char* name;
    int answer;
    bool checkedEverywhere;
};

class SendToAllQuestionTest : public SensorsPageTest, public ::testing::WithParamInterface<AskCase> {};

// Three readers are opened so that the box is checked on two pages besides the clicked one. The
// answer has to be queued before the click because the question is asked while the click is
// handled.
TEST_P(SendToAllQuestionTest, TheAnswerDecidesTheBoxOnEveryReader)
{
    const AskCase& c = GetParam();
    Open(3);
    folder.answers = {c.answer};
    Control<QCheckBox>(page, 1307)->click();
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_EQ(folder.asked[0], LoadStr(221));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Control<QCheckBox>(window->Reader(i).Page(MVP_SENSORS), 1307)->isChecked(), c.checkedEverywhere) << i;
    // Unchecking asks nothing and reaches every reader too.
    if (c.checkedEverywhere) {
        Control<QCheckBox>(page, 1307)->click();
        EXPECT_EQ(folder.asked.size(), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(Control<QCheckBox>(window->Reader(i).Page(MVP_SENSORS), 1307)->isChecked()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SendToAllQuestionTest,
                         ::testing::Values(AskCase{"Yes", IDYES, true}, AskCase{"No", IDNO, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(SensorsPageTest, TheProgramsCombinedCoH2sSensorIsNamedAndSentBackAsTheDetectorHoldsIt)
{
    Open();
    // The detector as the program's simulated docks carry it: O2, the combined CO-H2S sensor
    // and methane.
    readers->docks[0]->tag()->setFirmware(SimDetectorBoard::ProgramDetector(readers->detectors[0], 1));
    // The simulated detector was exchanged after Open(), so the page is filled again before its
    // texts mean anything for the new one.
    ReadAll();
    EXPECT_EQ(Control<QComboBox>(page, 1386)->currentText(), QStringLiteral("CO-H2S"));
    EXPECT_TRUE(Control<QCheckBox>(page, 1029)->isChecked());
    EXPECT_EQ(Control<QComboBox>(page, 1392)->currentText(), QStringLiteral("H2S (Сероводород)"));
    EXPECT_EQ(Control<QGroupBox>(page, 1393)->title(), LoadStr(216) + QStringLiteral(" H2S"));
    // Cell 6 is the name column of the third grid row, as each row takes three cells.
    EXPECT_EQ(static_cast<CMVSensorsDlg*>(page)->VoltageGrid()->m_Cells[6], QStringLiteral("H2S"));

    // "Задать" gives the detector back the types it holds (positions made distinct first, as
    // the page refuses repeated ones).
    for (int k = 0; k < 4; ++k)
        Control<QComboBox>(page, 1388 + k)->setCurrentIndex(k);
    const int before = readers->CountReceived(0, NfcCmd::SetSensStatus);
    Control<QPushButton>(page, 1177)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::SetSensStatus) > before; }));
    Idle();
    // The payload is compared byte for byte: 0x32 has to go out whole and not be replaced by a
    // plain type when the H2S list shows a separate sensor. The detector's own types are then
    // checked as well, so the round trip changes nothing.
    EXPECT_EQ(LastData(*readers, 0, NfcCmd::SetSensStatus), (std::vector<uint8_t>{1, 1, 0x32, 1}));
    EXPECT_EQ(readers->detectors[0]->state().sensorTypes, SimCleanAir::SensorTypes);
    EXPECT_EQ(Control<QComboBox>(page, 1392)->currentText(), QStringLiteral("H2S (Сероводород)"));
}
