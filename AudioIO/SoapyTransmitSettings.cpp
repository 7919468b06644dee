/*
 * Converts between a "soapy:" device name and the settings it carries. SoapyTransmitSettingsFor
 * cuts the name at each bar, the first piece being SoapySDR's own arguments and the rest key=value
 * items laid over the defaults; it stops at the first item it cannot read and returns the reason
 * instead. The modulation is checked once all items are in. SoapyDeviceName writes a name in the
 * same syntax.
 */
#include "AudioIO/SoapyTransmitSettings.h"

#include <charconv>
#include <cmath>

namespace tonkarel::audio {
namespace {

// The whole text must be one finite number: "3dB" fails because parsing stops before the end, and
// "inf" and "nan", which from_chars accepts, fail the isfinite test.
std::optional<double> Number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// to_chars gives the shortest text that from_chars reads back as the same double, whatever the
// locale.
std::string Text(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::variant<TSoapyTransmitSettings, std::string> SoapyTransmitSettingsFor(std::string_view name) {
    if (!name.starts_with(SoapyNamePrefix)) return std::string("not a SoapySDR device name");
    name.remove_prefix(SoapyNamePrefix.size());
    TSoapyTransmitSettings settings;
    const std::size_t bar = name.find('|');
    settings.DeviceArgs = std::string(name.substr(0, bar));
    // With no bar left the rest becomes empty, which ends the loop; a bar at the very end is
    // therefore harmless.
    name = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
    while (!name.empty()) {
        const std::size_t next = name.find('|');
        const std::string_view item = name.substr(0, next);
        name = next == std::string_view::npos ? std::string_view{} : name.substr(next + 1);
        // Only the first equals sign splits the item. An item without one has an empty value,
        // which Number refuses.
        const std::size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
        // The one setting with a word for a value, so it is handled before the number is parsed.
        if (key == "modulation") {
            const auto kind = iq::ModulationKindForName(value);
            if (!kind) return "modulation " + std::string(value) + ": must be am or fm";
            settings.Modulation.Kind = *kind;
            continue;
        }
        // This comes before the key is looked at, so an unknown key with a text value is reported
        // as not a number. When a key is repeated, the last one counts.
        const std::optional<double> number = Number(value);
        if (!number) return std::string(key) + " " + std::string(value) + ": not a number";
        if (key == "frequency")
            settings.ChannelHz = *number;
        else if (key == "gain")
            settings.GainDb = *number;
        else if (key == "iq-rate")
            settings.IqRate = *number;
        else if (key == "depth")
            settings.Modulation.Depth = *number;
        else if (key == "deviation")
            settings.Modulation.DeviationHz = *number;
        else if (key == "offset")
            settings.Modulation.OffsetHz = *number;
        else if (key == "if")
            settings.Modulation.IfHz = *number;
        else if (key == "carrier")
            settings.CarrierOffsetHz = *number;
        else
            return "unknown setting " + std::string(key);
    }
    // The check needs the modulation and the IQ rate together, and the items may come in either
    // order.
    if (auto problem = iq::ModulationProblem(settings.Modulation, settings.IqRate)) return *problem;
    return settings;
}

std::string SoapyDeviceName(const TSoapyTransmitSettings& settings) {
    std::string name = std::string(SoapyNamePrefix) + settings.DeviceArgs + "|frequency=" + Text(settings.ChannelHz) +
                       "|iq-rate=" + Text(settings.IqRate) +
                       "|modulation=" + (settings.Modulation.Kind == iq::TModulationKind::Am ? "am" : "fm") +
                       "|depth=" + Text(settings.Modulation.Depth) +
                       "|deviation=" + Text(settings.Modulation.DeviationHz) +
                       "|offset=" + Text(settings.Modulation.OffsetHz) + "|if=" + Text(settings.Modulation.IfHz);
    // Left out when unset, so that reading the name back leaves the gain to the device's lowest.
    if (settings.GainDb) name += "|gain=" + Text(*settings.GainDb);
    return name;
}

}  // namespace tonkarel::audio
