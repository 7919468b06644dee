// The signal generator's speed on one core: samples per second, and how many times real time
// that is at the default rate.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "signal/BufferFill.h"
#include "signal/CallSource.h"
#include "signal/SignalState.h"
#include "signal/StreamRender.h"

namespace {

using namespace tonkarel::signal;

constexpr std::size_t DeviceBufferSize = 4098;
constexpr std::size_t RenderCalls = 1000;

TSignalState MakeState() {
    TSignalState state;
    state.ToneTable = EurosignalToneTable;
    state.SampleRate = DefaultSampleRate;
    state.Amplitude = DefaultAmplitude;
    return state;
}

std::vector<std::string> Calls(std::size_t count) {
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string((i * 7919 + 12345) % 1000000);
        calls.push_back(std::string(6 - digits.size(), '0') + digits);
    }
    return calls;
}

// A queue that never runs dry, so every top-up takes a call as in busy operation.
class TEndlessCalls final : public TCallSource {
public:
    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override {
        Next = (Next + 1) % Queue.size();
        return Queue[Next];
    }
    void CallRejected(std::string_view, std::string_view) override {}

private:
    std::vector<std::string> Queue = Calls(64);
    std::size_t Next = 0;
};

class TDiscard final : public TSampleSink {
public:
    void Write(std::span<const Sample> samples) override {
        benchmark::DoNotOptimize(samples.data());
        Samples += samples.size();
    }
    std::size_t Samples = 0;
};

void Report(benchmark::State& run, std::size_t samples) {
    run.SetItemsProcessed(static_cast<std::int64_t>(samples));
    run.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(samples) / DefaultSampleRate, benchmark::Counter::kIsRate);
}

// The window's fill: one device buffer per call, calls queued all the time.
void FillLoop(benchmark::State& run) {
    auto state = MakeState();
    TEndlessCalls calls;
    std::array<Sample, DeviceBufferSize> buffer{};
    for (auto _ : run) {
        FillBuffer(state, calls, buffer);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    Report(run, run.iterations() * DeviceBufferSize);
}
BENCHMARK(FillLoop);

// The render command's work for 1,000 calls with an idle group either side, output discarded.
void LongRender(benchmark::State& run) {
    auto state = MakeState();
    const auto calls = Calls(RenderCalls);
    std::size_t samples = 0;
    for (auto _ : run) {
        TDiscard sink;
        RenderStream(state, TRenderPlan{1, calls, 1}, sink);
        samples += sink.Samples;
    }
    Report(run, samples);
}
BENCHMARK(LongRender)->Unit(benchmark::kMillisecond);

}  // namespace
