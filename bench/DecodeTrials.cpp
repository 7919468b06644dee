// The receiver's trials: random calls rendered by the generator, resampled, with white noise at a
// full-band SNR, decoded in blocks. Prints one row per SNR: calls decoded in order and wrong calls at
// each rate; then the false-call runs (noise, silence, sweeping sines) and the clock-error runs.
//   tonkarel-decode-trials [CALLS-PER-CELL]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "receiver/CallDecoder.h"

using namespace tonkarel::receiver;
using namespace tonkarel::receiver::test;

namespace {

// This thread's processor time: the speed on one core, whatever else the machine is doing.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct TCell {
    TScore Score;
};

TScore Trial(const TRenderedStream& clean, double rate, double snrDb, std::uint32_t seed, double clockFactor = 1.0) {
    std::vector<float> samples = rate == 22025 ? clean.Samples : Resample(clean.Samples, 22025, rate);
    AddNoise(samples, snrDb, seed);
    const auto heard = DecodeAll(samples, rate * clockFactor);
    return Score(clean, heard, clockFactor);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::size_t calls = 300;
    if (argc > 1) {
        const std::string argument = argv[1];
        const bool help = argument == "--help" || argument == "-h";
        char* end = nullptr;
        calls = std::strtoul(argument.c_str(), &end, 10);
        if (help || argc > 2 || *end != '\0' || calls == 0) {
            std::fprintf(help ? stdout : stderr, "usage: tonkarel-decode-trials [CALLS-PER-CELL]   (default 300)\n");
            return help ? 0 : 2;
        }
    }
    const std::vector<double> rates{22025, 8000, 48000};
    const std::vector<double> snrs{6, 0, -3, -6, -9, -12, -13, -14, -15, -16, -18, -20, -24};

    std::printf("%zu random calls per cell, 0 to 2 idle groups after each; decoded in order / wrong\n", calls);
    std::printf("%8s", "SNR dB");
    for (double rate : rates) std::printf("  %18.0f Hz", rate);
    std::printf("\n");
    std::uint32_t seed = 1;
    std::size_t totalWrong = 0;
    for (double snr : snrs) {
        std::printf("%8.0f", snr);
        for (double rate : rates) {
            const auto clean = Render(RandomPlan(calls, seed));
            const TScore score = Trial(clean, rate, snr, seed + 1000);
            seed += 1;
            totalWrong += score.Wrong;
            std::printf("  %5zu/%zu %5.1f%% %3zuw", score.Decoded, score.Expected,
                        100.0 * score.Decoded / score.Expected, score.Wrong);
        }
        std::printf("\n");
    }

    std::printf("\nclock error (every tone and length scaled), 22025 Hz, SNR -12 dB\n");
    for (double factor : {0.98, 0.99, 1.0, 1.01, 1.02}) {
        const auto clean = Render(RandomPlan(calls, seed));
        const TScore score = Trial(clean, 22025, -12, seed + 1000, factor);
        seed += 1;
        totalWrong += score.Wrong;
        std::printf("  tones x %.2f: %zu/%zu %5.1f%% %zu wrong\n", factor, score.Decoded, score.Expected,
                    100.0 * score.Decoded / score.Expected, score.Wrong);
    }

    std::printf("\nfalse calls in 5 minutes of\n");
    const double minutes5 = 300;
    for (double rate : rates) {
        std::vector<float> silence(static_cast<std::size_t>(minutes5 * rate), 0.0F);
        std::vector<float> white(static_cast<std::size_t>(minutes5 * rate));
        {
            std::mt19937_64 random(11);
            std::normal_distribution<double> gauss(0.0, 0.3);
            for (float& x : white) x = static_cast<float>(gauss(random));
        }
        const auto music = SweepingSines(minutes5, rate, 5);
        std::printf("  %6.0f Hz: silence %zu, white noise %zu, sweeping sines %zu\n", rate,
                    DecodeAll(silence, rate).size(), DecodeAll(white, rate).size(), DecodeAll(music, rate).size());
    }

    std::printf("\nspeed, one core (processor time of the decoding thread), 700 calls with noise at -12 dB\n");
    for (double rate : rates) {
        const auto clean = Render(RandomPlan(700, 99));
        std::vector<float> samples = rate == 22025 ? clean.Samples : Resample(clean.Samples, 22025, rate);
        AddNoise(samples, -12, 3);
        // The best of three runs: the others are the machine's doing, not the receiver's.
        double took = 1e9;
        std::size_t calls = 0;
        for (int run = 0; run < 3; ++run) {
            const double start = ThreadSeconds();
            calls = DecodeAll(samples, rate).size();
            took = std::min(took, ThreadSeconds() - start);
        }
        const double seconds = static_cast<double>(samples.size()) / rate;
        std::printf("  %6.0f Hz: %.0f s of signal in %.3f s: %.0f x real time (%zu calls)\n", rate, seconds, took,
                    seconds / took, calls);
    }
    std::printf("\nwrong calls in all runs: %zu\n", totalWrong);
    return 0;
}
