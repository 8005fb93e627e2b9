#include "link/DeviceBlocks.h"

void DEVICE_BASE_SETTINGS::SetDefaults()
{
    clear();
    setU8(VibroPower, 1);
}

void DEVICE_COEFFICIENTS::Init()
{
    fill(InitKeeps, Size - InitKeeps, 0);
}

void RADIO_SETTINGS::SetDefaults()
{
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const size_t at = ChannelOffset(channel);
        setU32(at + ChannelFreq, 867700000u);
        setU8(at + ChannelScatter, 12);
        setU16(at + ChannelPower, 2);   // power choice 2 and the enabled byte 0, as one word
        fill(at + 7, 32, 0);
    }
    setU16(Rx1Delay, 1000);
    setU16(Rx2Delay, 2000);
    setU8(ReceiveWindow, 0);
    fill(Reserved1, 32, 0);
    const uint8_t otaaHead[4] = {0x00, 0x00, 0x05, 0x00};   // join mode, options, 5 joins
    write(Otaa, otaaHead, sizeof otaaHead);
    setU16(Otaa + OtaaJoinDelay1, 1000);
    setU16(Otaa + OtaaJoinDelay2, 2000);
    fill(Reserved2, 32, 0);
    setU32(Address, 0);
    setU32(Period, 60);   // the period word and the bandwidth and coding-rate bytes
    fill(RadioRead, Size - RadioRead, 0);
}
