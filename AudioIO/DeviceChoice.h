#pragma once
// From what a person types to the device it means: the one rule for every command that takes a
// device (play, tone, scan, serve; decode's input devices follow it with their own list).
//
//   "3"             the number `tonkarel-cli devices` shows
//   "pulse:NAME"    a sink of the sound server, by its name
//   "Transmitter"   a sink whose description contains this (any case), if exactly one does
//   "alsa:NAME"     an ALSA device by name
//   "soapy:ARGS"    an SDR through SoapySDR, by its arguments ("soapy:driver=hackrf")
//   "plughw:1,0"    any other name: an ALSA device, as given

#include "AudioIO/WaveOut.h"

#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::audio {

// The highest device number taken; the devices a system lists stay far below it.
inline constexpr UINT HighestDeviceNumber = 9999;

struct TDeviceChoice {
    UINT DeviceId = WAVE_MAPPER;
    std::string Name;         // what opens it ("pulse:transmitter", "plughw:1,0"); empty for a number not listed
    std::string Description;  // for messages: "Transmitter (pulse:transmitter)"
    std::string Problem;      // not empty: the argument names no device, and this says why
};

// The device `argument` means among `listed` (numbered as listed). Names are registered for
// opening (RegisterWaveOutDeviceName). A number is taken as given even beyond the list: opening
// it reports that there is no such device. `kind` is what the list holds, for messages ("input").
TDeviceChoice ChooseDevice(std::string_view argument, const std::vector<TWaveOutDeviceInfo>& listed,
                           std::string_view kind = "output");

// The same among the output devices of the current driver.
TDeviceChoice ChooseWaveOutDevice(std::string_view argument);

// What WAVE_MAPPER opens now, for messages: the sound server's default sink, or ALSA's "default".
std::string DefaultWaveOutDescription(const std::vector<TWaveOutDeviceInfo>& listed);

}  // namespace tonkarel::audio
