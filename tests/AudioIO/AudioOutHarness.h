#pragma once
// A TAudioOut on the simulated device, set up as the operator window sets it up (BufferSize 4098,
// FrameRate 22025, Quantization 8, in that order), with a fill handler that numbers its buffers
// and a trace that interleaves device calls, fills and events in the order they happened.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/TAudioOut.h"
#include "platform/WindowMessages.h"

namespace tonkarel::audio::testing {

struct TAudioOutHarness {
    TSimulatedWaveOut Sim;
    std::unique_ptr<TAudioOut> Audio;
    TAudioOut* AudMain = nullptr;  // the caller's reference, as the window's field

    std::vector<std::string> Trace;
    int Fills = 0;  // calls of the fill handler
    // Decides each fill by its number (1 = the first); accepts all by default.
    std::function<bool(int Fill)> Accept = [](int) { return true; };

    TAudioOutHarness() {
        Audio = std::make_unique<TAudioOut>(nullptr);
        AudMain = Audio.get();
        Audio->SetBufferSize(4098);
        Audio->SetFrameRate(22025);
        Audio->SetQuantization(8);
        Audio->OnStart = [this](platform::TObject*) { Note("OnStart"); };
        Audio->OnStop = [this](platform::TObject*) { Note("OnStop"); };
        Audio->OnFillBuffer = [this](std::uint8_t* buffer, std::int32_t& size) {
            Note("fill");
            ++Fills;
            for (std::int32_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(Fills + i);
            return Accept(Fills);
        };
    }

    ~TAudioOutHarness() {
        Audio.reset();
        platform::DispatchPendingMessages();
    }

    bool Play() {
        const bool played = Audio->Play(&AudMain);
        Sync();
        return played;
    }

    // Lets the message loop run.
    void Pump() {
        platform::DispatchPendingMessages();
        Sync();
    }

    // The device plays `count` buffers, and the loop runs.
    std::size_t Deliver(std::size_t count = 1) {
        const std::size_t delivered = Sim.DeliverDone(count);
        Pump();
        return delivered;
    }

    // Plays until the device holds nothing; returns the buffers it played.
    std::size_t Drain(std::size_t limit = 64) {
        std::size_t played = 0;
        while (played < limit && !Sim.Queue().empty()) played += Deliver();
        return played;
    }

    void Note(const std::string& what) {
        Sync();
        Trace.push_back(what);
    }

    // Moves the device calls made since the last look into the trace.
    void Sync() {
        for (; seen_ < Sim.Calls().size(); ++seen_) Trace.push_back(Sim.Calls()[seen_].Operation);
    }

    std::vector<std::string> TakeTrace() {
        Sync();
        return std::exchange(Trace, {});
    }

    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        for (const std::string& t : Trace) {
            if (t == "OnStart" || t == "OnStop") events.push_back(t);
        }
        return events;
    }

    std::size_t Count(const std::string& what) const {
        std::size_t n = 0;
        for (const std::string& t : Trace) n += (t == what);
        return n;
    }

private:
    std::size_t seen_ = 0;
};

// "name" repeated n times, for expected traces.
inline std::vector<std::string> Times(int n, const std::string& name) {
    return std::vector<std::string>(static_cast<std::size_t>(n), name);
}

inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace tonkarel::audio::testing
