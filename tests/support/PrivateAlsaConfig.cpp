#include "support/PrivateAlsaConfig.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tonkarel::test {
namespace {

// What every private configuration holds. `default` is null so that nothing a test forgets to
// name can reach a card or a server.
constexpr const char* BaseConfiguration = R"(pcm.null { type null hint { show on description "Discards all samples" } }
pcm.!default { type null }
pcm.file {
    @args [ FILE FORMAT ]
    @args.FILE { type string }
    @args.FORMAT { type string default raw }
    type file
    slave.pcm "null"
    file $FILE
    format $FORMAT
}
)";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TPrivateAlsaConfig::TPrivateAlsaConfig(std::filesystem::path directory) : file_(std::move(directory) / "alsa.conf") {}

std::string TPrivateAlsaConfig::AddFileDevice(const std::string& name, const std::filesystem::path& file) {
    return AddDevice(name, "type file slave.pcm \"null\" file " + Quoted(file.string()) + " format \"raw\"");
}

std::string TPrivateAlsaConfig::AddDevice(const std::string& name, const std::string& body) {
    devices_ += "pcm." + name + " { " + body + " }\n";
    return name;
}

void TPrivateAlsaConfig::Apply() const {
    std::ofstream out(file_);
    out << BaseConfiguration << devices_;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file_.string());
    ::setenv("ALSA_CONFIG_PATH", file_.c_str(), 1);
    snd_config_update_free_global();  // read the configuration afresh at the next open
}

}  // namespace tonkarel::test
