// The private servers the sound-server tests rely on, each of the three kinds: it starts with its
// null sinks, the first the default, carries what is played to the sink's monitor byte for byte,
// goes away when killed and comes back with its sinks when restarted.

#include "support/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tonkarel::test {
namespace {

class PrivatePulseServer : public ::testing::TestWithParam<TSoundServerKind> {};

TEST_P(PrivatePulseServer, CarriesWhatIsPlayedToTheMonitorAndGoesAwayWhenKilled) {
    TPrivatePulseServer server({TNullSink{}, TNullSink{"speakers", "Desk speakers"}}, GetParam());
    ASSERT_TRUE(server.Running()) << server.Problem();
    EXPECT_EQ(server.PactlOutput({"get-default-sink"}), "transmitter\n");
    const std::string sinks = server.PactlOutput({"list", "sinks"});
    EXPECT_NE(sinks.find("Description: Desk speakers"), std::string::npos) << sinks;

    std::vector<std::uint8_t> played(22025 / 2);
    for (std::size_t i = 0; i < played.size(); ++i) played[i] = static_cast<std::uint8_t>((i * 37 + i / 100) & 0xFF);
    const auto file = server.Directory() / "played.raw";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(played.data()), static_cast<std::streamsize>(played.size()));

    TMonitorRecording heard = server.Record();
    ASSERT_TRUE(heard.Running());
    const std::string command = "PULSE_SERVER='" + server.Address() +
                                "' pacat --device=transmitter --format=u8 --rate=22025 --channels=1 --raw '" +
                                file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> bytes = heard.Stop();

    // A sink that rewinds loses the start of a stream on its monitor (the sound it had rendered
    // ahead is on the monitor already when the stream is mixed in): all from there on is whole.
    const std::size_t monitorStart = GetParam() == TSoundServerKind::PulseAudio ? 22025 * 40 / 1000 : 0;
    const auto found = std::search(bytes.begin(), bytes.end(), played.begin() + monitorStart, played.end());
    EXPECT_NE(found, bytes.end()) << "the monitor did not carry the samples byte for byte (" << bytes.size()
                                  << " bytes heard)";

    server.Kill();
    EXPECT_FALSE(server.Running());
    const std::string probe = "PULSE_SERVER='" + server.Address() + "' pactl info >/dev/null 2>&1";
    EXPECT_NE(std::system(probe.c_str()), 0) << "the server still answers";
    ASSERT_TRUE(server.Restart()) << server.Problem();
    EXPECT_EQ(std::system(probe.c_str()), 0) << "the restarted server does not answer";
    EXPECT_EQ(server.PactlOutput({"get-default-sink"}), "transmitter\n");
    EXPECT_TRUE(server.RemoveSink("speakers"));
    EXPECT_EQ(server.PactlOutput({"list", "sinks"}).find("speakers"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachKind, PrivatePulseServer,
                         ::testing::Values(TSoundServerKind::PulseAudio, TSoundServerKind::PulseAudioNoRewinds,
                                           TSoundServerKind::PipeWire),
                         [](const auto& info) {
                             std::string name = SoundServerKindName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace tonkarel::test
