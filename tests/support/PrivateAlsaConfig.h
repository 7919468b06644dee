#pragma once
// An ALSA configuration of the test's own, so that a test never reaches the machine's real output.
//
// ALSA_CONFIG_PATH points ALSA at one file written here instead of the system's configuration,
// which on Debian sends `default` to a running sound server (99-pulse.conf) whatever ~/.asoundrc
// says. The file defines `null`, the `file:FILE=...,FORMAT=raw` form over it, `default` as null
// (a test that slips and opens it plays nowhere), and the named devices the test adds.
//
//   TPrivateAlsaConfig alsa(directory);
//   const std::string device = alsa.AddFileDevice("tonkarel_out", directory / "out.raw");
//   alsa.Apply();   // this process and the programs it starts from now on
//   ... open `device` (in process) or pass `--device tonkarel_out` (to tonkarel-cli) ...

#include <filesystem>
#include <string>

namespace tonkarel::test {

class TPrivateAlsaConfig {
public:
    explicit TPrivateAlsaConfig(std::filesystem::path directory);

    // pcm.NAME: raw bytes of whatever is played go to `file`, over null (not paced). Returns NAME.
    std::string AddFileDevice(const std::string& name, const std::filesystem::path& file);
    // pcm.NAME { body }, for devices of another kind (a card that is not there, say).
    std::string AddDevice(const std::string& name, const std::string& body);

    // Writes the file, points ALSA_CONFIG_PATH at it and makes ALSA read it afresh.
    void Apply() const;

    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
    std::string devices_;
};

}  // namespace tonkarel::test
