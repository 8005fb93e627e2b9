#include "sim/SimSensorModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at + 4 > bytes.size())
        return 0.0f;
    const uint32_t raw = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16
        | uint32_t(bytes[at + 3]) << 24;
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

void PutU16(std::array<uint8_t, 32>& sample, size_t at, uint16_t value)
{
    sample[at] = uint8_t(value);
    sample[at + 1] = uint8_t(value >> 8);
}

uint16_t Clamp16(double value)
{
    if (!(value > 0))
        return 0;
    return value >= 65535.0 ? uint16_t(65535) : uint16_t(std::lround(value));
}

} // namespace

double SimSensorModel::Displayed(const std::vector<uint8_t>& coefficients, size_t set, const SimGas& gas)
{
    const double initOfs = FloatAt(coefficients, set);
    const double initAmp = FloatAt(coefficients, set + 4);
    const double tarOfs = FloatAt(coefficients, set + 8);
    const double tarAmp = FloatAt(coefficients, set + 12);
    const double c = gas.concentration + gas.sensorError;
    return std::max(0.0, ((c + initOfs) * initAmp + tarOfs) * tarAmp);
}

std::array<uint8_t, 32> SimSensorModel::Sample(const std::vector<uint8_t>& coefficients,
                                               const std::array<SimGas, 3>& gases, bool coType3,
                                               const std::array<uint8_t, 32>& base)
{
    std::array<uint8_t, 32> sample = base;
    for (size_t i = 0; i < 3; ++i) {
        const double divisor = i == 1 && coType3 ? 1.0 : 10.0;
        PutU16(sample, SampleOffsets[i], Clamp16(Displayed(coefficients, SetOffsets[i], gases[i]) * divisor));
        PutU16(sample, AdcOffsets[i], Clamp16(1000.0 + 10.0 * (gases[i].concentration + gases[i].sensorError)));
    }
    return sample;
}
