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
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SimGas {
    double concentration = 0;   // display units of the channel
    double sensorError = 0;     // what the sensor adds of its own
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

} // namespace SimSensorModel
