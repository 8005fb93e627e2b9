#pragma once
// How the simulated detector's electrochemical channels turn gas into the values of a GetData
// sample, from the coefficient sets it holds.
//
// Each channel (O2 or the electrochemical sensor in its slot, CO, H2S) sees the concentration
// c of its gas plus the sensor's own error, and shows
//     displayed = max(0, ((c + InitOfs) x InitAmp + TarOfs) x TarAmp)
// with the first four floats of its coefficient set (InitOfs, InitAmp, TarOfs, TarAmp). The
// sample carries displayed x divisor, rounded, as uint16 (O2 at byte 0 and H2S at 4 with
// divisor 10; CO at 2 with divisor 10, or 1 for a CO sensor of type 3), and ADC counts of
// 1000 + 10 x c at bytes 16, 18, 20. Other sample bytes are kept from the base sample.
//
// A detector in the air (SimCleanAir): each channel's sensor reads its gas with a
// sensitivity and an error of its own and a little noise; the board's other readings
// (temperature, battery, pressure, processor temperature) drift slowly and carry noise too,
// and fill the rest of the sample: CH4 x 100 at 8 (int32, 0 in clean air), pressure in Pa at 12
// (int32), battery x 100 at 24, temperature x 100 at 26 (int16), processor temperature at 30.
//
// The functions are pure (any thread); a SimCleanAir belongs to one caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

struct SimGas {
    double concentration = 0;   // display units of the channel
    double sensorError = 0;     // what the sensor adds of its own
    double sensitivity = 1.0;   // what the sensor reads of one unit of its gas
};

// Everything a sample carries besides the three electrochemical channels.
struct SimBoardReading {
    double ch4 = 0;              // display units (x 100 in the sample)
    double temperature = 22.0;   // °C
    double battery = 3.90;       // V
    double pressure = 101300;    // Pa
    double cpuTemperature = 27;  // °C
};

struct SimAirReading {
    std::array<SimGas, 3> gases{};   // O2 (%vol), CO (ppm), H2S (ppm)
    SimBoardReading board;
};

namespace SimSensorModel {

constexpr size_t SetOffsets[3] = {0, 76, 132};   // O2, CO, H2S in the 232-byte coefficient image
constexpr size_t SampleOffsets[3] = {0, 2, 4};
constexpr size_t AdcOffsets[3] = {16, 18, 20};

// The displayed value of one channel with the set at `set` of the coefficient image.
double Displayed(const std::vector<uint8_t>& coefficients, size_t set, const SimGas& gas);

// The sample for gases of O2, CO and H2S; coType3 selects divisor 1 for CO.
std::array<uint8_t, 32> Sample(const std::vector<uint8_t>& coefficients, const std::array<SimGas, 3>& gases,
                               bool coType3, const std::array<uint8_t, 32>& base);
// The sample of a whole reading: the three channels as Sample makes them over the board's readings.
std::array<uint8_t, 32> Sample(const std::vector<uint8_t>& coefficients, const SimAirReading& reading, bool coType3);

} // namespace SimSensorModel

// Clean air around a detector, as its sensors see it: O2 20.9 %vol, no CO, H2S or CH4, 22 °C
// drifting by a few tenths over minutes, a battery of 3.9 V falling slowly, 101.3 kPa. The
// sensors have aged a little since the factory calibration whose coefficients FactorySets
// gives (the factory set the CO and H2S offsets a little below zero, as detectors do so that
// clean air reads a steady 0): in clean air O2 reads about 20.9 and CO and H2S 0, and a zero
// and a span calibration under test gas move the coefficients. The noise comes from a
// generator seeded by the caller, so a seed repeats its readings.
class SimCleanAir {
public:
    explicit SimCleanAir(uint32_t seed) : m_random(seed) {}

    // The reading `seconds` after the detector was laid in the air; each call draws new noise.
    // testGas[i] >= 0 replaces channel i's gas by a test gas of that concentration.
    SimAirReading readingAt(double seconds, const std::array<double, 3>& testGas = {-1, -1, -1});

    static constexpr std::array<double, 3> Concentrations = {20.9, 0.0, 0.0};
    static constexpr std::array<double, 3> SensorErrors = {0.3, 1.2, 0.4};
    static constexpr std::array<double, 3> Sensitivities = {1.0, 0.96, 0.95};
    // The four leading floats (InitOfs, InitAmp, TarOfs, TarAmp) of the O2, CO and H2S sets
    // that the factory gave these sensors when they were new.
    static constexpr std::array<std::array<float, 4>, 3> FactorySets = {{
        {0.0f, 1.0f, -0.3f, 1.0f},
        {0.0f, 1.0f, -1.5f, 1.0f},
        {0.0f, 1.0f, -0.5f, 1.0f},
    }};
    // The sensor types (O2 slot first, then CO, H2S, CH4): O2, the combined CO-H2S sensor
    // (type 1 in the CO slot; its H2S half is the H2S channel, which a firmware that knows the
    // catalogue of electrochemical gases reports as its H2S entry 0x32, and an older one as 1)
    // and methane.
    static constexpr std::array<uint8_t, 4> SensorTypes = {1, 1, 0x32, 1};
    static constexpr uint8_t H2sHalfBeforeCatalogue = 1;

private:
    std::mt19937 m_random;
};
