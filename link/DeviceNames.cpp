/*
 * Turns a detector's coefficients, settings and samples into the texts and divisors shown for a
 * channel. A one-bit mask picks the channel, and the sensor type byte stored for it then decides
 * the gas name and, on some channels, the units or the divisor. The Fill functions empty the
 * caller's list before adding pairs of id and text; GetUnitsText and GetGasName build such a list
 * only to look up one entry. Nothing is kept between calls.
 */
#include "link/DeviceNames.h"

#include "link/CommandCatalogue.h"

#include "framework/core/LanguageTable.h"

#include <ctime>

namespace DeviceNames {

namespace {

// The type bytes lie in the order O2, CO, H2S, CH4, so the offset does not follow the mask's bits:
// mask 8 reads byte 0, mask 4 reads byte 3. Any other mask gives 0, an id that no gas table here
// holds.
uint8_t SensorType(const DetectorState& state, uint32_t mask)
{
    switch (mask) {
    case 8: return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 0);
    case 1: return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 1);
    case 2: return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 2);
    case 4: return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 3);
    default: return 0;
    }
}

struct Gas {
    uint32_t id;
    const char* formula;   // null: the text is the string alone
    unsigned name;         // string number; 0 for none
    unsigned shortName;    // string number of the short text; 0: the formula
};

QString GasText(const Gas& gas, bool shortNames)
{
    // An entry without a formula lives on its strings alone: id 11 of the methane slot loads 280
    // when short and 274 when full.
    if (gas.formula == nullptr)
        return LoadStr(shortNames && gas.shortName != 0 ? gas.shortName : gas.name);
    const QString formula = QString::fromLatin1(gas.formula);
    if (shortNames || gas.name == 0)
        return formula;
    return QStringLiteral("%1 (%2)").arg(formula, LoadStr(gas.name));
}

constexpr Gas kMethaneSlot[] = {
    {1, "CH4", 286, 0}, {2, "C3H8", 287, 0}, {3, "CO2", 288, 0}, {4, "C2H6", 289, 0},
    {5, "C4H10", 290, 0}, {6, "C5H12", 291, 0}, {7, "C3H6", 292, 0}, {8, "CH3OH", 293, 0},
    {9, "C6H6", 294, 0}, {10, "C7H16", 295, 0}, {11, nullptr, 274, 280}, {12, nullptr, 275, 281},
    {13, nullptr, 276, 282}, {14, nullptr, 277, 283}, {15, nullptr, 278, 284}, {16, nullptr, 279, 285},
};

constexpr Gas kFourthSlot[] = {
    {1, "O2", 296, 0}, {2, "CO", 297, 0}, {3, "H2S", 298, 0}, {4, "Cl2", 299, 0}, {5, "NH3", 300, 0},
    {6, "SO2", 301, 0}, {7, "NO2", 302, 0}, {8, "H2", 303, 0}, {9, "CH3SH", 306, 0}, {10, "CH3OH", 293, 0},
};

// The candidates of the electrochemical CO and H2S channels; index 2 is built at run time.
constexpr Gas kElectrochemical[] = {
    {1, "CO-H2S", 0, 0}, {2, "CO", 297, 0}, {3, nullptr, 0, 0}, {0x12, "O2", 296, 0},
    {0x22, "CO", 297, 0}, {0x32, "H2S", 298, 0}, {0x42, "Cl2", 299, 0}, {0x52, "NH3", 300, 0},
    {0x62, "SO2", 301, 0}, {0x72, "NO2", 302, 0}, {0x82, "H2", 303, 0}, {0x92, "CH3SH", 306, 0},
    {0xA2, "CH3OH", 293, 0}, {0xB2, "CO (DT)", 0, 0}, {0xC2, "H2S (DT)", 0, 0},
};

} // namespace

bool IsValidDeviceTime(uint32_t time)
{
    if (time == 0 || time == 0xFFFFFFFFu)
        return false;
    const std::time_t t = std::time_t(time);
    std::tm fields{};
    // gmtime_r fills the caller's own structure, where gmtime would share one buffer between
    // threads.
    if (gmtime_r(&t, &fields) == nullptr)
        return false;
    // tm_year counts from 1900. The first time accepted is 978307200, the start of 2001 in UTC.
    return fields.tm_year + 1900 >= 2001;
}

bool HasFeature(const DeviceIdentity& identity, int feature)
{
    if (!IsFeatureSupported(feature, identity.firmwareVersion))
        return false;
    return feature != 12 || (identity.firmwareFlags & 0x04) != 0;
}

QString GetAlarmStateText(const DetectorState& state, uint32_t mask, const SENSORS_DATA& sample)
{
    int record;
    uint32_t value;
    switch (mask) {
    case 8: record = DEVICE_COEFFICIENTS::ThresholdsO2; value = sample.wire.u16(SENSORS_DATA::O2); break;
    case 1: record = DEVICE_COEFFICIENTS::ThresholdsCo; value = sample.wire.u16(SENSORS_DATA::Co); break;
    case 2: record = DEVICE_COEFFICIENTS::ThresholdsH2s; value = sample.wire.u16(SENSORS_DATA::H2s); break;
    case 4: record = DEVICE_COEFFICIENTS::ThresholdsCh4; value = sample.wire.u32(SENSORS_DATA::Ch4); break;
    default: return QStringLiteral("Normal");
    }
    // Thresholds and sample are compared as stored; GetScale is not applied to either.
    const uint32_t threshold1 = state.coefficients.rangeFirst(record);
    const uint32_t threshold2 = state.coefficients.rangeSecond(record);
    // For O2 the thresholds bound a normal band: with 190 and 230, a value of 180 is ALARM1, 240
    // is ALARM2, and 190 itself is Normal.
    if (mask == 8) {
        if (value < threshold1)
            return QStringLiteral("ALARM1");
        if (value > threshold2)
            return QStringLiteral("ALARM2");
        return QStringLiteral("Normal");
    }
    // The second threshold is tested first, because a value above both must give ALARM2: with 20
    // and 100, 150 would otherwise stop at ALARM1.
    if (value > threshold2)
        return QStringLiteral("ALARM2");
    if (value > threshold1)
        return QStringLiteral("ALARM1");
    return QStringLiteral("Normal");
}

void FillUnitsList(const DetectorState& state, uint32_t mask, RM_STRINGLIST& list)
{
    list.RemoveAll();
    if (mask == 4) {
        if (SensorType(state, 4) == 3) {
            list.Add(0, QStringLiteral("%VOL"));
        } else {
            list.Add(0, QStringLiteral("VOL"));
            list.Add(1, QStringLiteral("LEL"));
        }
        return;
    }
    // O2 has a single unit while O2Chem is 0; otherwise it shares the ppm and mg/m3 pair below
    // with CO and H2S.
    if (mask == 8 && state.settings.u8(DEVICE_SETTINGS::O2Chem) == 0) {
        list.Add(0, QStringLiteral("%VOL"));
        return;
    }
    list.Add(0, QStringLiteral("ppm"));
    list.Add(1, QStringLiteral("mg/m3"));
}

int GetUnitsIndex(const DetectorState& state, uint32_t mask)
{
    const uint8_t units = state.settings.u8(DEVICE_SETTINGS::SensorsUnits);
    switch (mask) {
    case 1: return units & 0x01 ? 1 : 0;
    case 2: return units & 0x02 ? 1 : 0;
    // FillUnitsList offers type 3 only entry 0, so the units bit is ignored for it.
    case 4: return SensorType(state, 4) == 3 ? 0 : (units & 0x04 ? 1 : 0);
    case 8: return units & 0x08 ? 1 : 0;
    default: return -1;
    }
}

QString GetUnitsText(const DetectorState& state, uint32_t mask)
{
    RM_STRINGLIST list;
    FillUnitsList(state, mask, list);
    const int index = GetUnitsIndex(state, mask);
    // An unknown mask still gets the ppm list from FillUnitsList; the negative index is what makes
    // its text empty.
    return index < 0 ? QString() : list.GetName(uint32_t(index));
}

void FillGasList(const DetectorState& state, uint32_t mask, RM_STRINGLIST& list, bool shortNames)
{
    list.RemoveAll();
    switch (mask) {
    case 4:
        for (const Gas& gas : kMethaneSlot)
            list.Add(gas.id, GasText(gas, shortNames));
        return;
    case 8:
        for (const Gas& gas : kFourthSlot)
            list.Add(gas.id, GasText(gas, shortNames));
        return;
    case 1:
    case 2: {
        const bool full = IsFeatureSupported(15, state.identity.firmwareVersion);
        // The counts cut the shared table short. Without feature 15, CO gets ids 1 to 3 and H2S
        // gets an empty list; with it, CO stops before the two DT entries and H2S reaches them.
        const int count = mask == 1 ? (full ? 13 : 3) : (full ? 15 : 1);
        for (int i = 0; i < count; ++i) {
            if (mask == 2 && (i == 0 || i == 2))
                continue;
            const Gas& gas = kElectrochemical[i];
            // This entry is named after the gas in the methane slot, in its short form whatever
            // shortNames says. The nested call uses mask 4, which never comes back to this branch,
            // so the recursion ends there.
            if (i == 2)
                list.Add(gas.id, QStringLiteral("%1 %2").arg(GetGasName(state, 4), LoadStr(304)));
            else
                list.Add(gas.id, GasText(gas, shortNames));
        }
        return;
    }
    default:
        return;
    }
}

QString GetGasName(const DetectorState& state, uint32_t mask)
{
    if (mask != 1 && mask != 2 && mask != 4 && mask != 8)
        return {};
    RM_STRINGLIST list;
    FillGasList(state, mask, list, true);
    // FillGasList skips id 1 for H2S, so it is added here; the fallback below needs it.
    if (mask == 2)
        list.Add(1, QStringLiteral("H2S"));
    const uint8_t type = SensorType(state, mask);
    // A type missing from the list falls back to id 1: type 0 reads as CH4 for mask 4 and as O2
    // for mask 8.
    return list.HasId(type) ? list.GetName(type) : list.GetName(1);
}

float GetScale(const DetectorState& state, uint32_t mask)
{
    if (mask == 4)
        return 100.0f;
    // Type 3 is the CO entry named after the methane slot's gas; its raw values are shown
    // undivided, while a raw 250 of another CO type shows as 25.
    if (mask == 1 && SensorType(state, 1) == 3)
        return 1.0f;
    return 10.0f;
}

} // namespace DeviceNames
