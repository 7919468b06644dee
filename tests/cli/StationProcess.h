#pragma once
// One `tonkarel-cli serve` process for the end-to-end tests, with a database and settings of its
// own, and the HTTP calls the tests make to it.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPort.h"
#include "RunProgram.h"

namespace tonkarel::cli::test {

// The token every test station has in its settings file.
inline const std::string Token = "5e7a1c0ffee5e7a1c0ffee5e7a1c0ffee5e7a1c0ffee5e7a1c0ffee5e7a1c0f";

// One running station with a database and settings of its own.
class TStationProcess {
    using json = nlohmann::json;
    using fs_path = std::filesystem::path;

public:
    // On a free port unless one is given.
    TStationProcess(const std::filesystem::path& directory, std::vector<std::string> extra = {}, int port = 0)
        : directory_(directory), port_(port ? port : FreeLoopbackPort()) {
        std::vector<std::string> arguments{"serve", "--listen", "127.0.0.1:" + std::to_string(port_), "--db",
                                           (directory / "station.db").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        TRunOptions options;
        options.WorkingDirectory = directory;
        program_ = std::make_unique<TRunningProgram>(TONKAREL_CLI_PATH, arguments, options);
    }

    // Waits for the first answer; false when the station ended or did not answer in time.
    bool Ready() {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < until;) {
            if (program_->HasEnded()) return false;
            if (Get("/api/status").is_object()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    json Get(const std::string& path) { return Send("GET", path, ""); }
    json Post(const std::string& path, const std::string& body) { return Send("POST", path, body); }
    json Put(const std::string& path, const std::string& body) { return Send("PUT", path, body); }

    // The entries of the history by id.
    std::map<std::int64_t, json> History() {
        std::map<std::int64_t, json> entries;
        const json history = Get("/api/history?limit=1000");
        if (history.contains("entries"))
            for (const json& entry : history["entries"]) entries[entry["id"].get<std::int64_t>()] = entry;
        return entries;
    }

    // Polls until the condition holds; false after the timeout.
    bool Until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    TRunningProgram& Program() { return *program_; }
    int Port() const { return port_; }

private:
    json Send(const std::string& method, const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(1, 0);
        const httplib::Headers headers{{"Authorization", "Bearer " + Token}};
        auto result = method == "GET"   ? client.Get(path, headers)
                      : method == "PUT" ? client.Put(path, headers, body, "application/json")
                                        : client.Post(path, headers, body, "application/json");
        if (!result || result->body.empty()) return nullptr;
        json answer = json::parse(result->body, nullptr, false);
        answer["http_status"] = result->status;
        return answer;
    }

    std::filesystem::path directory_;
    int port_;
    std::unique_ptr<TRunningProgram> program_;
};

// Writes the settings file of HOME with the test token.
inline void WriteStationSettings(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / ".config" / "tonkarel");
    std::ofstream(home / ".config" / "tonkarel" / "tonkarel.conf") << "token = " << Token << "\n";
}

}  // namespace tonkarel::cli::test
