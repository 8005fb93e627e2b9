#include "link/AnswerDecoders.h"

namespace AnswerDecoders {

namespace {

uint8_t DataByte(const QByteArray& answer, size_t d)
{
    return uint8_t(answer[qsizetype(DataOffset + d)]);
}

uint32_t DataU32(const QByteArray& answer, size_t d)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(DataByte(answer, d + i)) << (8 * i);
    return value;
}

bool Holds(const QByteArray& answer, size_t dataBytes)
{
    return size_t(answer.size()) >= DataOffset + dataBytes;
}

} // namespace

uint32_t FirmwareVersionNumber(uint8_t major, uint8_t minor)
{
    return major > 1 ? uint32_t(major) * 100 + minor - 100 : minor;
}

bool DecodeDeviceInfo(const QByteArray& answer, DeviceIdentity& identity, DEVICE_BASE_SETTINGS& base,
                      bool& otherDetector)
{
    otherDetector = false;
    if (!Holds(answer, 18))
        return false;
    const bool extended = DataByte(answer, 16) == 0x40 && DataByte(answer, 17) == 0xE2;
    const size_t shift = extended ? 4 : 0;
    if (!Holds(answer, 38 + shift))
        return false;

    const bool wasRead = identity.deviceInfoRead;
    const uint32_t oldSerial = identity.serialNumber;
    DeviceIdentity id = identity;
    id.deviceInfoRead = true;
    id.deviceId.clear();
    for (size_t i = 0; i < 12; ++i)
        id.deviceId += QString::asprintf("%02x", DataByte(answer, i));
    id.serialNumber = DataU32(answer, 12);
    if (!extended)
        id.hardwareLetter = char(DataByte(answer, 16));
    id.firmwareMinor = DataByte(answer, 20 + shift);
    id.firmwareMajor = DataByte(answer, 21 + shift);
    id.hardwareMinor = DataByte(answer, 22 + shift);
    id.hardwareMajor = DataByte(answer, 23 + shift);
    id.firmwareVersion = FirmwareVersionNumber(id.firmwareMajor, id.firmwareMinor);
    QString suffix;
    if (id.firmwareVersion >= 97) {
        id.firmwareFlags = DataByte(answer, 19);
        suffix = QStringLiteral(" ");
        suffix += (id.firmwareFlags & 0x01) ? 'L' : 'N';
        suffix += (id.firmwareFlags & 0x02) ? 'T' : 'R';
        suffix += (id.firmwareFlags & 0x10) ? 'Q' : (id.firmwareFlags & 0x20) ? 'I' : 'G';
    } else {
        id.firmwareFlags = 0;
    }
    id.firmwareVersionText = QString::asprintf("%u.%02u", unsigned(id.firmwareMajor), unsigned(id.firmwareMinor))
        + suffix;
    id.hardwareVersionText = QString::asprintf("%u.%02u", unsigned(id.hardwareMajor), unsigned(id.hardwareMinor));
    id.oldFirmware = id.firmwareVersion < 27;
    id.deviceTime = DataU32(answer, 24 + shift);

    base.setU8(DEVICE_BASE_SETTINGS::Beep, DataByte(answer, 28 + shift) == 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::Vibro, DataByte(answer, 29 + shift) == 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::Alarm, DataByte(answer, 30 + shift) == 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::AutoDst, DataByte(answer, 36 + shift) != 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::LogTimeout, DataByte(answer, 37 + shift));
    identity = id;
    otherDetector = wasRead && id.serialNumber != oldSerial;
    return true;
}

} // namespace AnswerDecoders
