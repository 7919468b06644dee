// The playback engine's cost per buffer cycle on the simulated device: the device returns a
// buffer, the loop dispatches its done notification, the engine refills the buffer and writes it
// again. The component runs as the operator window sets it up (four buffers of 4,098 bytes, 8-bit
// mono, 22,025 frames per second); at that rate a cycle comes every 186 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/TAudioOut.h"
#include "platform/WindowMessages.h"

namespace {

using namespace tonkarel;

// How often the simulated device's record of calls and bytes is cleared, outside the timing.
constexpr std::int64_t RecordLimit = 4096;

void RunCycles(benchmark::State& state, audio::TBufferEvent fill) {
    audio::TSimulatedWaveOut sim;
    auto audMain = std::make_unique<audio::TAudioOut>(nullptr);
    audio::TAudioOut* ref = audMain.get();
    audMain->SetBufferSize(4098);
    audMain->SetFrameRate(22025);
    audMain->SetQuantization(8);
    audMain->OnFillBuffer = std::move(fill);
    if (!audMain->Play(&ref)) {
        state.SkipWithError(audMain->LastError().c_str());
        return;
    }
    platform::DispatchPendingMessages();

    std::int64_t sinceClear = 0;
    for (auto _ : state) {
        sim.DeliverDone(1);
        platform::DispatchOneMessage();
        if (++sinceClear == RecordLimit) {
            state.PauseTiming();
            sim.ClearRecord();
            sinceClear = 0;
            state.ResumeTiming();
        }
    }
    if (audMain->Outstanding() != 4) state.SkipWithError("the ring ran short");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * audMain->BufferSize());
    audMain->AbortPlay();
    platform::DispatchPendingMessages();
}

// The engine alone: the fill handler accepts the buffer as it is.
void BM_BufferCycle(benchmark::State& state) {
    RunCycles(state, [](std::uint8_t*, std::int32_t&) { return true; });
}
BENCHMARK(BM_BufferCycle);

// With a fill handler that writes every byte, as a real one does.
void BM_BufferCycleWithFill(benchmark::State& state) {
    RunCycles(state, [](std::uint8_t* buffer, std::int32_t& size) {
        std::memset(buffer, 0x80, static_cast<std::size_t>(size));
        return true;
    });
}
BENCHMARK(BM_BufferCycleWithFill);

}  // namespace
