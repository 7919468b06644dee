// The private server the sound-server tests rely on: it starts with its null sink, carries what is
// played to the sink's monitor byte for byte, and goes away when killed.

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

TEST(PrivatePulseServer, CarriesWhatIsPlayedToTheMonitorAndGoesAwayWhenKilled) {
    TPrivatePulseServer server({TNullSink{}, TNullSink{"speakers", "Desk speakers"}});
    ASSERT_TRUE(server.Running()) << server.Problem();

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

    const auto found = std::search(bytes.begin(), bytes.end(), played.begin(), played.end());
    EXPECT_NE(found, bytes.end()) << "the monitor did not carry the samples byte for byte (" << bytes.size()
                                  << " bytes heard)";

    server.Kill();
    EXPECT_FALSE(server.Running());
    const std::string probe = "PULSE_SERVER='" + server.Address() + "' pactl info >/dev/null 2>&1";
    EXPECT_NE(std::system(probe.c_str()), 0) << "the server still answers";
    ASSERT_TRUE(server.Restart()) << server.Problem();
    EXPECT_EQ(std::system(probe.c_str()), 0) << "the restarted server does not answer";
}

}  // namespace
}  // namespace tonkarel::test
