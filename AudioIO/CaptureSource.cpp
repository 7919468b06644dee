// Which backend listens for a name, and the inputs of both listed together.

#include "AudioIO/CaptureSource.h"

#include "AudioIO/AlsaCapture.h"
#include "AudioIO/AlsaCards.h"
#include "AudioIO/AlsaWaveOut.h"
#include "AudioIO/PulseCapture.h"
#include "AudioIO/PulseServer.h"
#include "AudioIO/PulseWaveOut.h"
#include "AudioIO/SoapyCapture.h"
#include "AudioIO/SoapyTransmitSettings.h"

#include <algorithm>
#include <optional>

namespace tonkarel::audio {
namespace {

constexpr const char* AlsaDefaultDescription = "ALSA's \"default\" device";

// With both parts given, "Monitor of Transmitter" and "pulse:transmitter.monitor" become "Monitor
// of Transmitter (pulse:transmitter.monitor)"; without a description the name stands alone, so no
// empty text precedes the brackets.
std::string Described(const std::string& description, const std::string& name) {
    return description.empty() ? name : description + " (" + name + ")";
}

}  // namespace

std::vector<TWaveOutDeviceInfo> ListCaptureDevices() {
    std::vector<TWaveOutDeviceInfo> devices;
    for (const TPulseSource& source : QueryPulseServer().Sources) {
        devices.push_back({0, std::string(PulseNamePrefix) + source.Name, source.Description, source.IsDefault});
    }
    for (const TAlsaCardOutput& input : ListAlsaCardInputs()) {
        devices.push_back({0, AlsaOutputName(input), AlsaOutputDescription(input), false});
    }
    // Numbers are given only once both lists are joined, so that Id equals the position: after two
    // server sources the first card gets 2. ChooseDevice looks a typed number up by position, so
    // sorting or filtering after this loop would break the match.
    for (std::size_t i = 0; i < devices.size(); ++i) devices[i].Id = static_cast<UINT>(i);
    return devices;
}

// The name's prefix picks the backend. On failure Source stays empty and the backend's reason ends
// up in Problem.
TCaptureOpening OpenCaptureSource(const std::string& name, double rate, std::string description) {
    TCaptureOpening opening;
    std::string problem;
    if (name.empty()) {
        const TPulseServerState server = QueryPulseServer();
        if (server.Reachable) {
            // The marked source serves only the description. The open below passes no name and
            // leaves the choice to the server, so a list without a marked source still opens.
            const auto marked = std::find_if(server.Sources.begin(), server.Sources.end(),
                                             [](const TPulseSource& source) { return source.IsDefault; });
            opening.Description = "the sound server's default input";
            if (marked != server.Sources.end()) {
                opening.Description +=
                    ", " + Described(marked->Description, std::string(PulseNamePrefix) + marked->Name);
            }
            opening.Source = OpenPulseCapture(std::nullopt, rate, problem);
        } else {
            opening.Description = AlsaDefaultDescription;
            opening.Source = OpenAlsaCapture("default", rate, problem);
            // Both attempts failed here, so the message keeps ALSA's reason and adds the server's.
            if (!opening.Source) problem += "; no sound server answers either (" + server.Problem + ")";
        }
    } else if (name.starts_with(PulseNamePrefix)) {
        opening.Description = description.empty() ? name : description;
        opening.Source = OpenPulseCapture(name.substr(PulseNamePrefix.size()), rate, problem);
    } else if (name.starts_with(SoapyNamePrefix)) {
        opening.Description = description.empty() ? name : description;
        // Unlike the other two backends, this one gets the name with its prefix still on, and no
        // rate.
        opening.Source = OpenSoapyCapture(name, problem);
    } else {
        // "alsa:default" becomes "default", while "plughw:1,0" has no such prefix and passes
        // unchanged.
        const std::string alsaName = name.starts_with(AlsaNamePrefix) ? name.substr(AlsaNamePrefix.size()) : name;
        opening.Description = description.empty() ? "ALSA device \"" + alsaName + "\"" : description;
        opening.Source = OpenAlsaCapture(alsaName, rate, problem);
    }
    // Every branch sets Description before this point, because the message is built from it.
    if (!opening.Source) opening.Problem = "cannot listen on " + opening.Description + ": " + problem;
    return opening;
}

}  // namespace tonkarel::audio
