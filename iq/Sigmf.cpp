/*
 * Writes and reads the JSON that describes a recording. Writing takes the datatype name from the
 * format table and puts the centre frequency into a single capture starting at sample 0. Reading
 * maps that name back to a format, insists on the datatype and a positive rate, and returns a text
 * instead of a recording at the first thing it cannot use. Description and frequency are optional
 * when reading.
 */
#include "iq/Sigmf.h"

#include <nlohmann/json.hpp>

namespace tonkarel::iq {
namespace {

constexpr std::string_view DataSuffix = ".sigmf-data";
constexpr std::string_view MetaSuffix = ".sigmf-meta";

}  // namespace

std::string SigmfMetaPathFor(std::string_view dataPath) {
    // "take.sigmf-data" becomes "take.sigmf-meta", whereas "take.cu8" keeps its full name and
    // becomes "take.cu8.sigmf-meta".
    if (dataPath.ends_with(DataSuffix))
        return std::string(dataPath.substr(0, dataPath.size() - DataSuffix.size())) + std::string(MetaSuffix);
    return std::string(dataPath) + std::string(MetaSuffix);
}

std::string SigmfMetadata(const TIqRecording& recording, std::string_view dataFileName) {
    // ordered_json keeps the keys in the order written here; the plain json type would sort them.
    nlohmann::ordered_json global{
        {"core:datatype", InfoFor(recording.Format).SigmfType},
        {"core:sample_rate", recording.SampleRate},
        {"core:version", "1.0.0"},
        {"core:recorder", "tonkarel-cli"},
    };
    if (!recording.Description.empty()) global["core:description"] = recording.Description;
    // A data file not named NAME.sigmf-data is named, as SigMF allows for such recordings.
    if (!std::string_view(dataFileName).ends_with(DataSuffix)) global["core:dataset"] = dataFileName;
    const nlohmann::ordered_json metadata{
        {"global", global},
        {"captures",
         nlohmann::ordered_json::array({{{"core:sample_start", 0}, {"core:frequency", recording.CentreFrequencyHz}}})},
        {"annotations", nlohmann::ordered_json::array()},
    };
    return metadata.dump(2) + "\n";
}

std::variant<TIqRecording, std::string> ParseSigmfMetadata(std::string_view text) {
    // The false turns off parse exceptions, so malformed text comes back as a discarded value,
    // tested next.
    const nlohmann::json metadata = nlohmann::json::parse(text, nullptr, false);
    if (metadata.is_discarded() || !metadata.is_object()) return std::string("not JSON metadata");
    const auto global = metadata.find("global");
    if (global == metadata.end() || !global->is_object()) return std::string("no \"global\" object");
    TIqRecording recording;
    const auto datatype = global->find("core:datatype");
    if (datatype == global->end() || !datatype->is_string()) return std::string("no core:datatype");
    const auto format = IqFormatForSigmfType(datatype->get<std::string>());
    // The datatype decides how many bytes make a sample, so an unknown one is an error rather than
    // a fall back to the struct's default.
    if (!format) return "core:datatype " + datatype->get<std::string>() + " is not one of cu8, ci8, ci16_le or cf32_le";
    recording.Format = *format;
    const auto rate = global->find("core:sample_rate");
    // Whole numbers and fractions both count as numbers here. The type is tested first because
    // get<double> throws on a string.
    if (rate == global->end() || !rate->is_number() || !(rate->get<double>() > 0.0))
        return std::string("no core:sample_rate above 0");
    recording.SampleRate = rate->get<double>();
    const auto description = global->find("core:description");
    // A description of another type is passed over, leaving the text empty, since the samples can
    // be read without it.
    if (description != global->end() && description->is_string())
        recording.Description = description->get<std::string>();
    const auto captures = metadata.find("captures");
    // front() must not be called on an empty array, hence the order of these tests. Later captures
    // are not looked at, and a missing frequency leaves the 0 from TIqRecording.
    if (captures != metadata.end() && captures->is_array() && !captures->empty() && captures->front().is_object()) {
        const auto frequency = captures->front().find("core:frequency");
        if (frequency != captures->front().end() && frequency->is_number())
            recording.CentreFrequencyHz = frequency->get<double>();
    }
    return recording;
}

}  // namespace tonkarel::iq
