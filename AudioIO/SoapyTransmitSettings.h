#pragma once
// What a SoapySDR output is opened with, as its device name carries it:
//   soapy:ARGS[|frequency=HZ][|gain=DB][|iq-rate=R][|modulation=am|fm][|depth=M][|deviation=HZ]
//        [|offset=HZ][|if=HZ]
// ARGS are SoapySDR's own ("driver=hackrf,serial=..."); the rest is how the tones go on the air. The
// frequency is the channel's; the band's centre lies the intermediate frequency below it. Without a
// gain the device's lowest is used.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "iq/Modulation.h"

namespace tonkarel::audio {

inline constexpr std::string_view SoapyNamePrefix = "soapy:";

struct TSoapyTransmitSettings {
    std::string DeviceArgs;
    double ChannelHz = 87.340e6;
    std::optional<double> GainDb;  // nothing: the lowest the device has
    double IqRate = 2202500;
    iq::TModulation Modulation;
    std::optional<double> CarrierOffsetHz;  // receiving: the carrier from the tuned centre, when known
};

// The settings the name gives, or why it cannot be read.
std::variant<TSoapyTransmitSettings, std::string> SoapyTransmitSettingsFor(std::string_view name);

// The name for the settings, as SoapyTransmitSettingsFor reads it.
std::string SoapyDeviceName(const TSoapyTransmitSettings& settings);

}  // namespace tonkarel::audio
