/*
 * Makes up the readings of a detector's sensors and encodes them as the 32-byte sample.
 * SimCleanAir::readingAt draws a reading; the Sample overload for a whole reading writes the
 * board's values into an empty base and hands it to the other overload, which lays the three gas
 * channels over it. Calibration enters only through Displayed, so new coefficients move the
 * displayed values but leave the ADC counts alone.
 */
#include "sim/SimSensorModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    // A coefficient image too short for the float reads as 0; with a whole set missing, both
    // factors are 0 and the channel shows 0.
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

void PutU32(std::array<uint8_t, 32>& sample, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        sample[at + i] = uint8_t(value >> (8 * i));
}

int32_t Round32(double value)
{
    return int32_t(std::lround(std::clamp(value, -2147483648.0, 2147483647.0)));
}

int16_t Round16(double value)
{
    return int16_t(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

double SensorReading(const SimGas& gas)
{
    return gas.sensitivity * gas.concentration + gas.sensorError;
}

uint16_t Clamp16(double value)
{
    // Written as a negation so that NaN also ends as 0 and does not reach lround.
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
    const double c = SensorReading(gas);
    // With the factory O2 set and no noise, c = 20.9 + 0.3 = 21.2 and the result is 21.2 - 0.3 =
    // 20.9, sent as 209. CO in clean air gives 1.2 - 1.5 = -0.3, which is shown as 0.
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
        // Uses the sensor's raw reading, before any coefficient: 21.2 gives 1212 counts.
        PutU16(sample, AdcOffsets[i], Clamp16(1000.0 + 10.0 * SensorReading(gases[i])));
    }
    return sample;
}

std::array<uint8_t, 32> SimSensorModel::Sample(const std::vector<uint8_t>& coefficients, const SimAirReading& reading,
                                               bool coType3)
{
    std::array<uint8_t, 32> base{};
    const SimBoardReading& b = reading.board;
    // Methane is stored twice: clamped to 0..65535 at byte 6, and as a signed 32-bit value at byte
    // 8, where a negative reading survives. A reading of 2.5 gives 250 in both.
    const int32_t ch4 = Round32(b.ch4 * 100.0);
    PutU16(base, 6, uint16_t(std::clamp(ch4, 0, 65535)));
    PutU32(base, 8, uint32_t(ch4));
    PutU32(base, 12, uint32_t(Round32(b.pressure)));
    PutU16(base, 24, Clamp16(b.battery * 100.0));
    // Goes through int16 so that a temperature below zero is stored in two's complement: -5.25 °C
    // becomes -525, or 0xFDF3.
    PutU16(base, 26, uint16_t(Round16(b.temperature * 100.0)));
    PutU16(base, 30, uint16_t(Round16(b.cpuTemperature)));
    return Sample(coefficients, reading.gases, coType3, base);
}

SimAirReading SimCleanAir::readingAt(double seconds, const std::array<double, 3>& testGas)
{
    constexpr double kTwoPi = 6.283185307179586;
    // Local to the call, so nothing the distribution holds back carries over to the next one. The
    // draws follow a fixed order (three gases, temperature, battery, pressure); adding or moving
    // one changes the readings that a seed gives.
    std::normal_distribution<double> noise(0.0, 1.0);
    constexpr std::array<double, 3> kGasNoise = {0.02, 0.1, 0.03};
    SimAirReading r;
    for (size_t i = 0; i < 3; ++i) {
        SimGas& gas = r.gases[i];
        // Zero is a valid test gas, so only a negative value means none. The test gas still passes
        // through the aged sensor: 100 ppm CO reads 0.96 x 100 + 1.2 = 97.2 before noise.
        gas.concentration = testGas[i] >= 0 ? testGas[i] : Concentrations[i];
        gas.sensitivity = Sensitivities[i];
        gas.sensorError = SensorErrors[i] + kGasNoise[i] * noise(m_random);
    }
    SimBoardReading& b = r.board;
    b.temperature = 22.0 + 0.4 * std::sin(kTwoPi * seconds / 900.0) + 0.02 * noise(m_random);
    b.battery = 3.90 - 2e-6 * seconds + 0.002 * noise(m_random);   // about 7 mV an hour
    b.pressure = 101300.0 + 30.0 * std::sin(kTwoPi * seconds / 1200.0) + 5.0 * noise(m_random);
    b.cpuTemperature = 27.0 + 0.5 * std::sin(kTwoPi * seconds / 900.0);
    return r;
}
