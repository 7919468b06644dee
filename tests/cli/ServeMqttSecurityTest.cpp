// A station on a broker that speaks only TLS and wants a login: a CA and a server certificate
// made here with openssl, a password file made with mosquitto_passwd. The right settings get the
// station in; the password never shows in its log; a wrong one is refused.

#include <chrono>
#include <fstream>
#include <string>

#include "ServeMqttStations.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SetUp builds a small certificate authority, a server certificate signed by it and a password
// file, then starts a mosquitto broker on them. Each test adds a login to the station's settings,
// starts the station and reads its log after SIGTERM. Login must come before StartStation, so that
// the settings are there when the process starts. This password goes into the broker's password
// file and is the one Publish uses, whatever login the station was given.
const std::string Password = "pw-9f3c2a71e6";

class ServeMqttSecured : public ServeMqttStations {
protected:
    void SetUp() override {
        ServeMqttStations::SetUp();
        // Chosen first, because the broker, the station's address and Publish must all use the
        // same port.
        port_ = FreeLoopbackPort();
        certificates_ = Directory("certificates");
        // Runs in the certificate directory, so the bare file names below all land there and later
        // steps find what earlier ones wrote. The lambda returns void, as ASSERT_EQ requires.
        const auto openssl = [this](std::vector<std::string> arguments) {
            TRunOptions options;
            options.WorkingDirectory = certificates_;
            const TProgramRun run = RunProgram("/usr/bin/openssl", arguments, options);
            ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        };
        const std::string ec = "ec", curve = "ec_paramgen_curve:prime256v1";
        // With -x509 the result is a self-signed certificate, the root that clients are told to
        // trust; -nodes leaves the key without a passphrase, so nothing stops to ask for one.
        openssl({"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", "ca.key", "-out", "ca.crt",
                 "-days", "2", "-subj", "/CN=Tonkarel test CA"});
        openssl({"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=127.0.0.1"});
        // Clients connect to an IP address, which is matched against the alternative names. The
        // extension comes from a file because signing a request does not copy its extensions by
        // default.
        std::ofstream(certificates_ / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 "server.crt", "-days", "2", "-extfile", "server.ext"});
        // -c creates the file and -b takes the password from the command line instead of a prompt.
        const TProgramRun passwords = RunProgram(
            "/usr/bin/mosquitto_passwd", {"-c", "-b", (certificates_ / "passwords").string(), "north", Password}, {});
        ASSERT_EQ(passwords.ExitStatus, 0) << passwords.Stderr;
        fs::permissions(certificates_ / "passwords", fs::perms::owner_read | fs::perms::owner_write);
        // One option per line, with full paths, since the broker has a directory apart from the
        // certificates.
        broker_ = std::make_unique<TMosquitto>(Directory("broker"), port_,
                                               "cafile " + (certificates_ / "ca.crt").string() + "\ncertfile " +
                                                   (certificates_ / "server.crt").string() + "\nkeyfile " +
                                                   (certificates_ / "server.key").string() + "\npassword_file " +
                                                   (certificates_ / "passwords").string() + "\n");
    }
    // Appends, so the settings already written stay in force. User and CA are the same for both
    // tests; only the password differs, so a refusal can be put down to it.
    void Login(const std::string& password) {
        std::ofstream(sound_->Home() / ".config" / "tonkarel" / "tonkarel.conf", std::ios::app)
            << "mqttuser = north\nmqttpassword = " << password << "\nmqttca = " << (certificates_ / "ca.crt").string()
            << "\n";
    }
    // At QoS 1 mosquitto_pub waits for the broker's acknowledgement, so true means that the broker
    // took the message, not that a station has it.
    bool Publish(const std::string& topic, const std::string& payload) const {
        return RunProgram(
                   "/usr/bin/mosquitto_pub",
                   {"-h", "127.0.0.1", "-p", std::to_string(port_), "--cafile", (certificates_ / "ca.crt").string(),
                    "-u", "north", "-P", Password, "-q", "1", "-t", topic, "-m", payload},
                   {})
                   .ExitStatus == 0;
    }

    int port_ = 0;
    fs::path certificates_;
    // Outlives the station, which is a local of each test body.
    std::unique_ptr<TMosquitto> broker_;
};

TEST_F(ServeMqttSecured, TheRightLoginOverTlsGetsTheStationIn) {
    ASSERT_TRUE(broker_->Running());
    Login(Password);
    const auto station = StartStation("north", "127.0.0.1:" + std::to_string(port_));
    ASSERT_TRUE(station->Ready()) << station->Program().Wait().Stderr;
    // Its calls come as soon as it has subscribed; until then they wait in its session.
    ASSERT_TRUE(station->Until([&] { return station->Get("/api/status")["broker"] == true; }));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(Publish("tonkarel/north/calls", Payload("900001")));
    EXPECT_TRUE(SentEachOnce(*station, {"900001"}));
    station->Program().Signal(SIGTERM);
    // Only after the exit is the log complete, so the search for the password covers the shutdown
    // too.
    const TProgramRun run = station->Program().Wait();
    EXPECT_NE(run.Stderr.find("MQTT connected as tonkarel-north"), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find(Password), std::string::npos) << "the password is never logged";
}

// The station must become ready even though the broker turns it away: a failed login is logged and
// does not end the process.
TEST_F(ServeMqttSecured, AWrongPasswordIsRefusedAndSaidSo) {
    Login("not-the-password");
    const auto station = StartStation("north", "127.0.0.1:" + std::to_string(port_));
    ASSERT_TRUE(station->Ready());
    // Leaves time for repeated attempts, so the line count below can show whether each one is
    // logged.
    std::this_thread::sleep_for(3s);
    station->Program().Signal(SIGTERM);
    const TProgramRun run = station->Program().Wait();
    EXPECT_NE(run.Stderr.find("MQTT broker refused the connection"), std::string::npos) << run.Stderr;
    // The successful login in the test above logs a line with these words, so their absence shows
    // that no attempt got through.
    EXPECT_EQ(run.Stderr.find("MQTT connected"), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("not-the-password"), std::string::npos) << "the password is never logged";
    EXPECT_LT(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 40)
        << "the refusal is not logged 6 times a second";
}

}  // namespace
}  // namespace tonkarel::cli::test
