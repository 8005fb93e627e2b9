// The device-log, live-measurement and restore tables of the workbench grid: cell texts by
// column id, the log's column choice, millivolts, and the restore list's check boxes.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "workbench/base/WorkbenchGrid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Checks which text, frame and editor the workbench grid gives for log, live-measurement and
// restore rows. The log and measurement tests pass a hand-made record or sample, with a column id,
// to static functions of CGridCtrl and compare the returned text, so they need no window. The
// restore tests show a real grid over a list owned by the fixture: cell state is read from that
// list, and a committed check box is written back into it.
struct LogCase {
    const char* name;
    UINT id;
    DEVICE_LOG_RECORD record;
    bool feature1;
    const char* expected;
};

// The two radio values travel in unsigned fields, so callers cast negatives: uint16_t(-87) is
// stored as 65449 and must come out of the cell as -87.
DEVICE_LOG_RECORD LogRecord(uint32_t time, double o2, double ch4, double adc, uint16_t rssi, uint8_t snr, double battery)
{
    DEVICE_LOG_RECORD r;
    r.deviceTime = time;
    r.o2 = o2;
    r.ch4 = ch4;
    r.further[0] = adc;
    r.feature7Word = rssi;
    r.feature7Byte = snr;
    r.feature1Value = battery;
    return r;
}

class LogCellTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogCellTest, ShowsTheRecordField)
{
    // The detector's clock is its own wall clock counted as UTC: no zone may shift it.
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes up the changed TZ here. Berlin is two hours ahead of UTC in June, so a
    // conversion through local time would show 14:34:56 instead of the expected 12:34:56.
    tzset();
    const LogCase& c = GetParam();
    EXPECT_EQ(CGridCtrl::LogCellText(c.id, 4, c.record, c.feature1), QString::fromUtf8(c.expected));
}

// The battery is held in hundredths (365 gives 3.65), while O2 and CH4 are already in display
// units. The values -1000 and -100 mark a missing reading and become a dash. The first field also
// serves as the test name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cells, LogCellTest,
    ::testing::Values(
        LogCase{"RowNumberFromOne", 50, {}, true, "5"},
        LogCase{"TimeWithoutZoneShift", 51, LogRecord(1717245296, 0, 0, 0, 0, 0, 0), true, "01.06.24 12:34:56"},
        LogCase{"TimeZeroIsEmpty", 51, LogRecord(0, 0, 0, 0, 0, 0, 0), true, ""},
        LogCase{"ErasedTimeIsEmpty", 51, LogRecord(0xFFFFFFFF, 0, 0, 0, 0, 0, 0), true, ""},
        LogCase{"O2General", 54, LogRecord(0, 20.9, 0, 0, 0, 0, 0), true, "20.9"},
        LogCase{"Ch4ThreeDecimals", 57, LogRecord(0, 0, 1.5, 0, 0, 0, 0), true, "1.500"},
        LogCase{"FullScaleAdcIs2500mV", 59, LogRecord(0, 0, 0, 4095, 0, 0, 0), true, "2500"},
        LogCase{"AdcCount", 58, LogRecord(0, 0, 0, 4095, 0, 0, 0), true, "4095"},
        LogCase{"Battery", 65, LogRecord(0, 0, 0, 0, 0, 0, 365), true, "3.65"},
        LogCase{"BatteryWithoutFeature1", 65, LogRecord(0, 0, 0, 0, 0, 0, 365), false, ""},
        LogCase{"RssiNoneIsDash", 66, LogRecord(0, 0, 0, 0, uint16_t(-1000), 0, 0), true, "-"},
        LogCase{"Rssi", 66, LogRecord(0, 0, 0, 0, uint16_t(-87), 0, 0), true, "-87"},
        LogCase{"SnrNoneIsDash", 67, LogRecord(0, 0, 0, 0, 0, uint8_t(-100), 0), true, "-"},
        LogCase{"Snr", 67, LogRecord(0, 0, 0, 0, 0, uint8_t(-7), 0), true, "-7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogColumns, TheStoreFormChoosesTheLastId)
{
    struct Case {
        bool compact;
        int formatClass;
        bool feature1;
        UINT last;
    };
    // A compact record ends at 57 whatever the other two arguments are. Otherwise classes 0 and 1
    // end at 63, class 2 at 64 and class 3 at 67, and in the cases without feature 1 the last id
    // is one lower: 66 for class 3, 62 for class 1.
    const Case cases[] = {{true, 3, true, 57}, {true, 0, false, 57}, {false, 3, true, 67}, {false, 2, true, 64},
                          {false, 1, true, 63}, {false, 0, true, 63}, {false, 3, false, 66}, {false, 1, false, 62}};
    for (const Case& c : cases)
        EXPECT_EQ(CGridCtrl::LastLogColumnId(c.compact, c.formatClass, c.feature1), c.last)
            << c.compact << " " << c.formatClass << " " << c.feature1;
}

TEST(Millivolts, CountsAreCutToSixteenBits)
{
    EXPECT_DOUBLE_EQ(CGridCtrl::AdcMillivolts(4095), 2500.0);
    EXPECT_DOUBLE_EQ(CGridCtrl::AdcMillivolts(4095.9), 2500.0);
    // 65536 + 4095 is 69631, whose low sixteen bits are 4095 again, so the result wraps instead of
    // growing or being clamped.
    EXPECT_DOUBLE_EQ(CGridCtrl::AdcMillivolts(65536 + 4095), 2500.0);
    EXPECT_DOUBLE_EQ(CGridCtrl::AdcMillivolts(0), 0.0);
}

// Fields hold scaled integers, with signed setters for the temperatures. The time is left unset,
// which the empty text of column 71 relies on.
SENSORS_DATA Sample()
{
    SENSORS_DATA s;
    s.wire.setU16(SENSORS_DATA::O2, 209);
    s.wire.setU16(SENSORS_DATA::Co, 125);
    s.wire.setU16(SENSORS_DATA::H2s, 33);
    s.wire.setU32(SENSORS_DATA::Ch4, 150);
    s.wire.setI16(SENSORS_DATA::Temperature, -1234);
    s.wire.setU16(SENSORS_DATA::Adc, 4095);
    s.wire.setU16(SENSORS_DATA::Battery, 365);
    s.wire.setU32(SENSORS_DATA::Pressure, 101325);
    s.wire.setI16(SENSORS_DATA::CpuTemperature, -5);
    return s;
}

TEST(MeasurementCells, ShowTheSampleScaled)
{
    setenv("TZ", "UTC", 1);
    tzset();
    SENSORS_DATA sample = Sample();
    struct Case {
        UINT id;
        uint8_t coType;
        const char* expected;
    };
    // The divisor depends on the field: O2 209 is in tenths, CH4 150 and temperature -1234 in
    // hundredths. For column 74 the CO type decides: the same 125 reads 12.5 with type 2 and 125
    // with type 3.
    const Case cases[] = {{70, 2, "3"},      {71, 2, ""},       {72, 2, "-12.3"}, {73, 2, "20.9"},   {74, 2, "12.5"},
                          {74, 3, "125"},    {75, 2, "3.3"},    {76, 2, "1.500"}, {77, 2, "4095"},   {78, 2, "2500"},
                          {83, 2, "3.65"},   {84, 2, "101325"}, {85, 2, "-5"}};
    for (const Case& c : cases)
        EXPECT_EQ(CGridCtrl::MeasurementCellText(c.id, 2, sample, c.coType), QString::fromLatin1(c.expected)) << c.id;
    sample.time = CDateTime(2025, 6, 1, 8, 9, 10);
    EXPECT_EQ(CGridCtrl::MeasurementCellText(71, 0, sample, 2), QStringLiteral("08:09:10"));
}

class RestoreGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(300, 200);
        grid.show();
        // Set before the columns, because their setup looks up stored widths under this id, such
        // as the key Grid7_1.
        grid.m_nGridId = 7;
        items = {{RESTORE_TYPE::HeadingPart, QStringLiteral("Настройки"), FALSE},
                 {3, QStringLiteral("Пороги"), FALSE},
                 {4, QStringLiteral("Коэффициенты"), TRUE}};
        // The grid gets the address, not a copy, so later commits show up in items.
        grid.SetupRestoreColumns(&items);
    }

    TemporaryDataFolder folder;
    RESTORE_TYPE_ARRAY items;   // outlives the grid that reads it
    CGridCtrl grid;
};

TEST_F(RestoreGridTest, HeadingsAreOrangeWithoutACheckBox)
{
    ASSERT_EQ(grid.GetColumnCount(-1), 2);
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetColumnId(0), 100);
    EXPECT_EQ(grid.GetColumnWidth(0, -1), 20);
    // Addresses are compared: a heading must use the grid's own orange format object, not merely
    // one that looks alike.
    EXPECT_EQ(&grid.GetCellFormat(1, 0), &grid.m_fmtOrangeText);
    EXPECT_NE(&grid.GetCellFormat(1, 1), &grid.m_fmtOrangeText);
    EXPECT_EQ(grid.GetColumnInfo(0, 0).frameType, 0u);
    EXPECT_EQ(grid.GetCellCtrl(0, 0), nullptr);
    const GRID_COLUMN_INFO unchecked = grid.GetColumnInfo(0, 1);
    EXPECT_EQ(unchecked.frameType, UINT(DFC_BUTTON));
    EXPECT_EQ(unchecked.frameState, UINT(DFCS_FLAT));
    EXPECT_EQ(grid.GetColumnInfo(0, 2).frameState, UINT(DFCS_FLAT | DFCS_CHECKED));
    QString text;
    int data = -1;
    grid.GetCellText(1, 2, text, data);
    EXPECT_EQ(text, QStringLiteral("Коэффициенты"));
    grid.GetCellText(0, 2, text, data);
    // The check box column delivers its state as the number, here the TRUE of the third item.
    EXPECT_EQ(data, 1);
}

TEST_F(RestoreGridTest, TheCheckBoxEditorStoresTheSelectedFlag)
{
    CQTXCellCtrl* editor = grid.GetCellCtrl(0, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(grid.GetCellCtrl(0, 2), editor);   // one shared editor
    // Since the rows share the editor, its value has to be set just before each commit; the row
    // passed to OnCellChanged decides which item receives it.
    editor->SetValue(QString(), 1);
    EXPECT_TRUE(grid.OnCellChanged(0, 1));
    EXPECT_EQ(items[1].selected, TRUE);
    editor->SetValue(QString(), 0);
    EXPECT_TRUE(grid.OnCellChanged(0, 2));
    EXPECT_EQ(items[2].selected, FALSE);
    // A row beyond the list is refused.
    BOOL accept = TRUE;
    // Three items make rows 0 to 2 valid. The call still returns TRUE for row 3, and the refusal
    // comes back only through accept.
    EXPECT_TRUE(grid.TablesCommit(0, 3, 1, accept));
    EXPECT_FALSE(accept);
}

}  // namespace
