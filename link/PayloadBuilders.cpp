/*
 * Lays out the data bytes of detector requests from a DetectorState or plain arguments. Numbers
 * are written low byte first at fixed offsets, and block fields are copied byte for byte in the
 * order they are stored. The functions keep no state and take no lock, so a caller that passes
 * shared state has to guard it during the call. The returned arrays own their bytes and stay valid
 * after that guard is released.
 */
#include "link/PayloadBuilders.h"

#include "link/CommandCatalogue.h"
#include "link/TagMailbox.h"

#include "framework/core/CodePage.h"

#include <algorithm>
#include <cstdlib>

namespace PayloadBuilders {

namespace {

// The array must already reach past at + 1, since nothing is resized here. 0x1234 is stored as 34
// 12.
void PutU16(QByteArray& bytes, int at, uint16_t value)
{
    bytes[at] = char(uint8_t(value));
    bytes[at + 1] = char(uint8_t(value >> 8));
}

// Shifts by 0, 8, 16 and 24 bits, so 0x01020304 is stored as 04 03 02 01 whatever the byte order
// of the host.
void PutU32(QByteArray& bytes, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

// Makes a deep copy, so the result does not depend on the block afterwards. The range is not
// checked: offset + length must stay within N.
template <size_t N>
QByteArray Slice(const ByteBlock<N>& block, size_t offset, size_t length)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()) + offset, qsizetype(length));
}

template <size_t N>
void CopyFrom(QByteArray& bytes, int at, const ByteBlock<N>& block, size_t offset, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        bytes[at + int(i)] = char(block.u8(offset + i));
}

// Writes two 16-bit values per record in one of two layouts. With four records and the flag false,
// record 1 takes bytes 4 to 7, first value then second. With the flag true, the first values fill
// bytes 0 to 7 and the second values 8 to 15, so record 1 lands at 2 and 10.
QByteArray Pairs(const DetectorState& state, std::initializer_list<int> records, bool firstAllThenSecond)
{
    const int count = int(records.size());
    QByteArray bytes(count * 4, '\0');
    int i = 0;
    for (int record : records) {
        const uint16_t first = state.coefficients.rangeFirst(record);
        const uint16_t second = state.coefficients.rangeSecond(record);
        PutU16(bytes, firstAllThenSecond ? 2 * i : 4 * i, first);
        PutU16(bytes, firstAllThenSecond ? 2 * (i + count) : 4 * i + 2, second);
        ++i;
    }
    return bytes;
}

// Two text characters at a time as a base-16 number (as strtol reads them: leading hex digits,
// 0 when none).
QByteArray KeyBytes(const RADIO_SETTINGS& radio, size_t offset)
{
    QByteArray text(reinterpret_cast<const char*>(radio.data()) + offset, qsizetype(RADIO_SETTINGS::KeyTextLength));
    // Cuts at the first NUL, so leftovers behind a shorter key are not read as digits; a text
    // filling the whole field has no NUL and is kept whole.
    text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 16; ++i) {
        // The two-character copy makes strtol stop after one byte's worth of digits. Past the end
        // of the text the pair is empty and gives 0, so "1A2" becomes 1A 02 followed by fourteen
        // zero bytes.
        const QByteArray pair = text.mid(2 * i, 2);
        bytes[i] = char(uint8_t(std::strtol(pair.constData(), nullptr, 16)));
    }
    return bytes;
}

} // namespace

QByteArray SetTime(uint32_t time, uint8_t autoDst)
{
    QByteArray bytes(5, '\0');
    PutU32(bytes, 0, time);
    bytes[4] = char(autoDst);
    return bytes;
}

// Each code has its own start and length in the coefficient block. A code not listed gives an
// empty array, not an error.
QByteArray CoefficientSet(const DetectorState& state, uint32_t code)
{
    switch (code) {
    case NfcCmd::SendCoefO2: return Slice(state.coefficients, DEVICE_COEFFICIENTS::O2Set, 76);
    case NfcCmd::SendCoefCO: return Slice(state.coefficients, DEVICE_COEFFICIENTS::CoSet, 56);
    case NfcCmd::SendCoefH2S: return Slice(state.coefficients, DEVICE_COEFFICIENTS::H2sSet, 56);
    case NfcCmd::SendCH4Coef: return Slice(state.coefficients, DEVICE_COEFFICIENTS::MipexPressureThreshold, 28);
    case NfcCmd::SendSensAccel: return Slice(state.coefficients, DEVICE_COEFFICIENTS::Accel, 16);
    default: return {};
    }
}

// The record order fixes the position of each gas in the 16 bytes, so it must not be rearranged.
QByteArray SetGasRange(const DetectorState& state)
{
    return Pairs(state, {DEVICE_COEFFICIENTS::RangeO2, DEVICE_COEFFICIENTS::RangeCo, DEVICE_COEFFICIENTS::RangeH2s,
                         DEVICE_COEFFICIENTS::RangeCh4}, false);
}

QByteArray SetSensVRange(const DetectorState& state)
{
    return Pairs(state, {DEVICE_COEFFICIENTS::VoltageRange1, DEVICE_COEFFICIENTS::VoltageRange2,
                         DEVICE_COEFFICIENTS::VoltageRange3}, false);
}

// Differs from SetGasRange in both ways: CH4 comes first, and all first values precede all second
// values.
QByteArray SetAlarmSignalling(const DetectorState& state)
{
    return Pairs(state, {DEVICE_COEFFICIENTS::ThresholdsCh4, DEVICE_COEFFICIENTS::ThresholdsO2,
                         DEVICE_COEFFICIENTS::ThresholdsCo, DEVICE_COEFFICIENTS::ThresholdsH2s}, true);
}

QByteArray SetSensStatus(const DetectorState& state)
{
    return Slice(state.coefficients, DEVICE_COEFFICIENTS::SensorTypes, 4);
}

// The offsets stay the same for every firmware; a field the firmware does not support is left zero
// instead of being closed up.
QByteArray SetSettingsByte(const DetectorState& state)
{
    const uint32_t v = state.identity.firmwareVersion;
    const DEVICE_SETTINGS& s = state.settings;
    // Bytes from 57 up exist only with feature 9, so the later writes for features 10, 11, 14 and
    // 16 rely on those features coming together with 9.
    QByteArray bytes(IsFeatureSupported(9, v) ? 78 : 57, '\0');
    CopyFrom(bytes, 0, s, DEVICE_SETTINGS::PwmWords, 22);
    // Both branches fill exactly bytes 22 to 28, with different fields, so the layout from 29 on
    // is common to old and new firmware.
    if (state.identity.oldFirmware) {
        CopyFrom(bytes, 22, s, DEVICE_SETTINGS::Flash_Write_Time, 2);
        CopyFrom(bytes, 24, s, DEVICE_SETTINGS::Task_Latency, 2);
        CopyFrom(bytes, 26, s, DEVICE_SETTINGS::StopTime, 2);
        bytes[28] = char(s.u8(DEVICE_SETTINGS::OldByte83));
    } else {
        CopyFrom(bytes, 22, s, DEVICE_SETTINGS::CoefH2SppmToMg, 2);
        CopyFrom(bytes, 24, s, DEVICE_SETTINGS::CoefCOppmToMg, 2);
        bytes[26] = char(s.u8(DEVICE_SETTINGS::NFCTimeOutDetectSeconds));
        bytes[27] = char(s.u8(DEVICE_SETTINGS::NFCTimeOutWaitMinutes));
        bytes[28] = char(s.u8(DEVICE_SETTINGS::BattLow));
    }
    bytes[29] = char(s.u8(DEVICE_SETTINGS::Log_State));
    bytes[30] = char(s.u8(DEVICE_SETTINGS::Pressure_State));
    bytes[31] = char(s.u8(DEVICE_SETTINGS::Life_Time_Week));
    CopyFrom(bytes, 32, s, DEVICE_SETTINGS::Life_Time_Prescaller, 4);
    CopyFrom(bytes, 36, s, DEVICE_SETTINGS::CoefVolToLEL, 2);
    bytes[38] = char(s.u8(DEVICE_SETTINGS::LogTimeOut));
    bytes[39] = char(s.u8(DEVICE_SETTINGS::LogAlarmTimeOut));
    // Old firmware gets the array at full length, with everything from byte 40 on left zero.
    if (state.identity.oldFirmware)
        return bytes;
    bytes[40] = char(s.u8(DEVICE_SETTINGS::SensorsUnits));
    CopyFrom(bytes, 41, s, DEVICE_SETTINGS::Word84, 2);
    bytes[43] = char(s.u8(DEVICE_SETTINGS::O2Chem));
    CopyFrom(bytes, 44, s, DEVICE_SETTINGS::CoefCHEMppmToMg, 2);
    if (IsFeatureSupported(0, v))
        bytes[46] = char(s.u8(DEVICE_SETTINGS::SensorsPrecisions));
    if (IsFeatureSupported(3, v))
        bytes[47] = char(s.u8(DEVICE_SETTINGS::SkipSelfTest));
    if (IsFeatureSupported(4, v))
        bytes[48] = char(s.u8(DEVICE_SETTINGS::SensorsAutoZero));
    if (IsFeatureSupported(5, v))
        bytes[49] = char(s.u8(DEVICE_SETTINGS::AltScreenTime));
    if (IsFeatureSupported(8, v)) {
        CopyFrom(bytes, 50, s, DEVICE_SETTINGS::RssiLow, 2);
        bytes[52] = char(s.u8(DEVICE_SETTINGS::SnrLow));
        bytes[53] = char(s.u8(DEVICE_SETTINGS::AlarmType));
        CopyFrom(bytes, 54, s, DEVICE_SETTINGS::LostSec, 2);
        bytes[56] = char(s.u8(DEVICE_SETTINGS::LostPackets));
    }
    if (IsFeatureSupported(9, v))
        CopyFrom(bytes, 57, s, DEVICE_SETTINGS::SimValues, 8);
    if (IsFeatureSupported(10, v))
        bytes[65] = char(s.u8(DEVICE_SETTINGS::ScreenPosition));
    if (IsFeatureSupported(11, v))
        CopyFrom(bytes, 66, s, DEVICE_SETTINGS::ScalePoints, 8);
    if (IsFeatureSupported(14, v))
        bytes[74] = char(s.u8(DEVICE_SETTINGS::Options));
    if (IsFeatureSupported(16, v))
        bytes[75] = char(s.u8(DEVICE_SETTINGS::WeekToScale));
    return bytes;
}

QByteArray SetRadio(const DetectorState& state)
{
    const RADIO_SETTINGS& r = state.radio;
    const bool longer = IsFeatureSupported(2, state.identity.firmwareVersion);
    QByteArray bytes(longer ? 34 : 24, '\0');
    // A disabled channel is sent as frequency 0, while its power and scatter values still go out
    // below.
    auto frequency = [&r](int channel) {
        const size_t at = RADIO_SETTINGS::ChannelOffset(channel);
        return r.u8(at + RADIO_SETTINGS::ChannelEnabled) != 0 ? r.u32(at + RADIO_SETTINGS::ChannelFreq) : 0u;
    };
    const size_t c1 = RADIO_SETTINGS::ChannelOffset(0);
    const size_t c2 = RADIO_SETTINGS::ChannelOffset(1);
    const size_t c3 = RADIO_SETTINGS::ChannelOffset(2);
    PutU32(bytes, 0, frequency(0));
    bytes[4] = char(r.u8(c1 + RADIO_SETTINGS::ChannelPower));
    bytes[5] = char(r.u8(RADIO_SETTINGS::Bandwidth));
    bytes[6] = char(r.u8(c1 + RADIO_SETTINGS::ChannelScatter));
    // The stored coding rate counts from 0 and the sent one from 1, so a stored 0 goes out as 1.
    bytes[7] = char(uint8_t(r.u8(RADIO_SETTINGS::CodingRate) + 1));
    PutU32(bytes, 8, r.u32(RADIO_SETTINGS::Address));
    PutU16(bytes, 12, r.u16(RADIO_SETTINGS::Period));
    // Channels 1 and 2 share a byte here and in the next one, the former in the high four bits, so
    // values must fit 0 to 15. Scatter values 7 and 12 give 0x7C.
    bytes[14] = char(uint8_t((r.u8(c2 + RADIO_SETTINGS::ChannelScatter) << 4) | (r.u8(c3 + RADIO_SETTINGS::ChannelScatter) & 0x0F)));
    bytes[15] = char(uint8_t((r.u8(c2 + RADIO_SETTINGS::ChannelPower) << 4) | (r.u8(c3 + RADIO_SETTINGS::ChannelPower) & 0x0F)));
    PutU32(bytes, 16, frequency(1));
    PutU32(bytes, 20, frequency(2));
    if (longer)
        CopyFrom(bytes, 24, r, RADIO_SETTINGS::Rx1Delay, 10);
    return bytes;
}

// Always 32 bytes, 16 for each key with NwkSKey first, because KeyBytes pads short texts with
// zeros.
QByteArray SetLoraKey(const DetectorState& state)
{
    return KeyBytes(state.radio, RADIO_SETTINGS::NwkSKey) + KeyBytes(state.radio, RADIO_SETTINGS::AppSKey);
}

QByteArray SetLoraOTAA(const DetectorState& state)
{
    return Slice(state.radio, RADIO_SETTINGS::Otaa, RADIO_SETTINGS::OtaaSize);
}

// Any destination other than 1 or 2 falls back to the MIPEX command.
uint32_t TerminalCode(uint8_t destination)
{
    switch (destination) {
    case 1: return NfcCmd::SendUARTCommand;
    case 2: return NfcCmd::SendSPICommand;
    default: return NfcCmd::SendMIPEXCommand;
    }
}

// The total is capped at 255 because the length travels in one byte, and one byte of the request
// is set aside for it. If the mailbox allows at least 256 bytes, a two-byte end leaves 253 for the
// text.
int TerminalTextLimit(int endBytes, bool withCrc)
{
    return std::min(255, TagMailbox::MaxRequestData(withCrc) - 1) - endBytes;
}

// An empty result has two meanings, told apart by tooLong: false for nothing to send, true for a
// text over the limit. The flag is reset first, so a value left by the caller cannot mislead.
std::optional<QByteArray> TerminalRequest(const DetectorState& state, bool withCrc, bool* tooLong)
{
    if (tooLong != nullptr)
        *tooLong = false;
    const QString text = state.terminalText.trimmed();
    if (text.isEmpty() || text == QStringLiteral("@"))
        return std::nullopt;
    const QByteArray end = EncodeCp1251(state.terminalEnd);
    const QByteArray body = EncodeCp1251(text) + end;
    if (body.size() - end.size() > TerminalTextLimit(int(end.size()), withCrc)) {
        if (tooLong != nullptr)
            *tooLong = true;
        return std::nullopt;
    }
    // The length byte counts the text and the end together: F with an end of CR LF gives 03 46 0D
    // 0A.
    return QByteArray(1, char(uint8_t(body.size()))) + body;
}

} // namespace PayloadBuilders
