/*
 * Turns what a user typed into one device, or into a text saying why none was found. The argument
 * is tried as a number, then as a listed name, a prefixed name, part of a description, and last as
 * an ALSA name; the first rule that fits decides. Names are registered to obtain a device number,
 * whereas a typed number is returned as it is. Failures carry WAVE_MAPPER together with a message,
 * so a caller has to look at the message before using the number.
 */
#include "AudioIO/DeviceChoice.h"

#include "AudioIO/AlsaPcmNames.h"
#include "AudioIO/PulseWaveOut.h"

#include <algorithm>
#include <cctype>

namespace tonkarel::audio {
namespace {

// Folds byte by byte. The lambda takes unsigned char because tolower is undefined for negative
// values, which bytes above 127 would be where char is signed.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::string Described(const TWaveOutDeviceInfo& device) {
    return device.Description.empty() ? device.Name : device.Description + " (" + device.Name + ")";
}

TDeviceChoice Chosen(const TWaveOutDeviceInfo& device) {
    return {RegisterWaveOutDeviceName(device.Name), device.Name, Described(device), {}};
}

// Goes by the prefix alone, so the sources from ListCaptureDevices, which carry it too, count as
// well.
bool IsSink(const TWaveOutDeviceInfo& device) { return device.Name.starts_with(PulseNamePrefix); }

}  // namespace

TDeviceChoice ChooseDevice(std::string_view argument, const std::vector<TWaveOutDeviceInfo>& listed,
                           std::string_view kind) {
    const std::string what(kind);
    if (argument.empty()) return {WAVE_MAPPER, {}, {}, "an empty device name names no device"};
    // Digits alone are always a number; a device whose name is all digits needs its prefix to be
    // reached.
    if (std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const auto digits = argument.find_first_not_of('0');
        // Leading zeros don't count: "00012" has two significant digits and goes on, "12345" has
        // five and stops here. This keeps long input from stoul, which throws when the value
        // overflows. An argument of zeros only finds no digit and means 0.
        if (digits != std::string_view::npos && argument.size() - digits > 4)
            return {WAVE_MAPPER, {}, {}, "no " + what + " has number " + std::string(argument)};
        const UINT number = static_cast<UINT>(std::stoul(std::string(argument)));
        if (number > HighestDeviceNumber)
            return {WAVE_MAPPER, {}, {}, "no " + what + " has number " + std::string(argument)};
        if (number < listed.size()) return {number, listed[number].Name, Described(listed[number]), {}};
        // A number past the end of the list is no error here: with three devices listed, "7"
        // yields 7 with an empty name.
        return {number, {}, what + " number " + std::string(argument), {}};
    }
    // A name as listed ("pulse:NAME", "plughw:CARD=PCH,DEV=0"), or a sink's name without "pulse:".
    for (const TWaveOutDeviceInfo& device : listed) {
        if (device.Name == argument) return Chosen(device);
        if (IsSink(device) && device.Name.substr(PulseNamePrefix.size()) == argument) return Chosen(device);
    }
    const std::string name(argument);
    // A prefixed name that isn't listed is accepted unchecked, before the description search and
    // the typing-error test can refuse it.
    if (name.starts_with(PulseNamePrefix) || name.starts_with("alsa:") || name.starts_with("soapy:")) {
        return {RegisterWaveOutDeviceName(name), name, name, {}};
    }
    // A part of a sink's description, such as "Transmitter".
    const std::string wanted = Lower(argument);
    std::vector<const TWaveOutDeviceInfo*> matches;
    for (const TWaveOutDeviceInfo& device : listed) {
        // Case is ignored here, unlike in the name comparison above: "trans" finds "Transmitter".
        if (IsSink(device) && Lower(device.Description).find(wanted) != std::string::npos) matches.push_back(&device);
    }
    // Only a single match is taken; with several, the message lists their numbers for the user to
    // choose from.
    if (matches.size() == 1) return Chosen(*matches.front());
    if (matches.size() > 1) {
        std::string which;
        for (const TWaveOutDeviceInfo* device : matches) {
            which += (which.empty() ? "" : ", ") + std::to_string(device->Id) + " " + device->Description;
        }
        return {WAVE_MAPPER,
                {},
                {},
                "\"" + name + "\" is part of the description of several " + what + "s (" + which +
                    "); give more of it, or the number"};
    }
    // With a sound server answering, a plain word that neither a sink nor ALSA knows is a typing
    // error, not a device: say what there is. A name with arguments ("plughw:1,0") is ALSA's.
    if (std::any_of(listed.begin(), listed.end(), IsSink) && name.find(':') == std::string::npos &&
        !AlsaDefinesPcm(name)) {
        std::string outputs;
        for (const TWaveOutDeviceInfo& device : listed)
            outputs += (outputs.empty() ? "" : ", ") + std::to_string(device.Id) + " " +
                       (device.Description.empty() ? device.Name : device.Description);
        return {WAVE_MAPPER, {}, {}, "no " + what + " matches \"" + name + "\" (" + what + "s: " + outputs + ")"};
    }
    // Any other name is ALSA's.
    return {RegisterWaveOutDeviceName(name), name, "ALSA device \"" + name + "\"", {}};
}

TDeviceChoice ChooseWaveOutDevice(std::string_view argument) { return ChooseDevice(argument, ListWaveOutDevices()); }

std::string DefaultWaveOutDescription(const std::vector<TWaveOutDeviceInfo>& listed) {
    const auto marked = std::find_if(listed.begin(), listed.end(), [](const auto& d) { return d.IsDefault; });
    if (marked != listed.end()) return "the sound server's default output, " + Described(*marked);
    return "ALSA's \"default\" device";
}

}  // namespace tonkarel::audio
