// The receiver's trials: random calls rendered by the generator, resampled, with white noise at a
// full-band SNR, decoded in blocks. Prints one row per SNR: calls decoded in order and wrong calls at
// each rate; then what real air adds (a second transmitter, steady tones, echo, reverb, clock error
// past the tolerance, speech, fading), each beside a third-party receiver's figure on the same
// conditions where one was measured; then the false-call runs and the speed.
//   tonkarel-decode-trials [CALLS-PER-CELL] [SECTION...]   (sections: noise air false speed; default all)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Interference.h"
#include "receiver/CallDecoder.h"

using namespace tonkarel::receiver;
using namespace tonkarel::receiver::test;

namespace {

// This thread's processor time: the speed on one core, whatever else the machine is doing.
double ThreadSeconds() {
    // Only the difference between two readings is meaningful. Work done on other threads would not
    // show up in it.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct TCell {
    TScore Score;
};

// Takes the clean stream through resampling, noise, decoding and scoring. The noise comes after
// resampling, so it is made at the rate the decoder receives. The clean stream stays untouched,
// because Score compares against it.
TScore Trial(const TRenderedStream& clean, double rate, double snrDb, std::uint32_t seed, double clockFactor = 1.0) {
    std::vector<float> samples = rate == 22025 ? clean.Samples : Resample(clean.Samples, 22025, rate);
    AddNoise(samples, snrDb, seed);
    // The clock error lies in the rate the decoder is told, not in the samples. With a factor of
    // 1.02 a tone of 1000 Hz is taken for 1020 Hz, and each length seems shorter by the same
    // factor. Score gets the factor too.
    const auto heard = DecodeAll(samples, rate * clockFactor);
    return Score(clean, heard, clockFactor);
}

// One condition of real air: what it does to the rendered samples at a rate, and the third-party
// receiver's figure for it (fixed reference numbers, measured on the same kind of recordings).
struct TCondition {
    std::string Name;
    // Printed as it stands and never compared; "-" marks a condition with no figure.
    std::string Peer;
    // Changes the samples in place, after resampling, so the rate is that of the samples it gets.
    std::function<void(std::vector<float>&, double rate, std::uint32_t seed)> Apply;
    double ClockFactor = 1.0;
};

// Builds the rows of the air section in printing order. The lambdas are called after this function
// has returned, so they capture their loop values by copy.
std::vector<TCondition> Conditions() {
    std::vector<TCondition> conditions;
    for (const auto& [db, peer] : {std::pair{-6.0, "100%"}, std::pair{-10.0, "100%"}, std::pair{-15.0, "100%"}})
        conditions.push_back({"2nd transmitter idle " + std::to_string(static_cast<int>(db)) + " dB", peer,
                              [db](std::vector<float>& samples, double rate, std::uint32_t seed) {
                                  const auto other = SecondTransmitter(samples.size(), rate, false, seed);
                                  // The offset varies with the seed, from 3137 to 7136, so the two
                                  // transmitters do not line up the same way in each cell.
                                  AddDelayed(samples, other, 3137 + seed % 4000, db);
                              }});
    for (const auto& [db, peer] : {std::pair{-6.0, "100%"}, std::pair{-10.0, "100%"}, std::pair{-15.0, "-"}})
        conditions.push_back({"2nd transmitter calls " + std::to_string(static_cast<int>(db)) + " dB", peer,
                              [db](std::vector<float>& samples, double rate, std::uint32_t seed) {
                                  // The air section passes its plan's seed plus 1000, so a cell
                                  // planned with seed s draws the second transmitter from s + 1007
                                  // and not from the wanted calls' own seed.
                                  const auto other = SecondTransmitter(samples.size(), rate, true, seed + 7);
                                  AddDelayed(samples, other, 5011 + seed % 4000, db);
                              }});
    const auto frequencies = tonkarel::receiver::ToneFrequencies();
    for (std::size_t tone = 0; tone < frequencies.size(); ++tone) {
        const double hertz = frequencies[tone];
        // The peer has a figure for two of the tones only; the other rows show "-".
        const bool measured = tone == 4 || tone == tonkarel::receiver::IdleTone;
        conditions.push_back({std::string("steady tone -10 dB on ") + tonkarel::receiver::ToneName(tone) + " (" +
                                  std::to_string(static_cast<int>(hertz)) + " Hz)",
                              measured ? "100%" : "-",
                              [hertz](std::vector<float>& samples, double rate, std::uint32_t) {
                                  AddSteadyTone(samples, rate, hertz, -10);
                              }});
    }
    conditions.push_back(
        {"steady tone -10 dB 1.8 % above 0", "100%", [](std::vector<float>& samples, double rate, std::uint32_t) {
             // Puts the steady tone at 997.64 Hz, beside a signalling tone rather than on it.
             AddSteadyTone(samples, rate, 980 * 1.018, -10);
         }});
    for (const auto& [ms, db, peer] : {std::tuple{20, -6.0, "-"}, std::tuple{30, -6.0, "100%"},
                                       std::tuple{40, -6.0, "-"}, std::tuple{40, -3.0, "100%"}})
        conditions.push_back({"echo " + std::to_string(ms) + " ms " + std::to_string(static_cast<int>(db)) + " dB",
                              peer, [ms, db](std::vector<float>& samples, double rate, std::uint32_t) {
                                  // The 1000.0 keeps the division in floating point; 20 ms becomes
                                  // 0.02 s, where an integer division would give 0.
                                  AddEcho(samples, rate, ms / 1000.0, db);
                              }});
    conditions.push_back(
        {"reverb (reverberance 50 %)", "100%",
         [](std::vector<float>& samples, double rate, std::uint32_t) { AddReverb(samples, rate, 0.5); }});
    // These factors reach the decoder through ClockFactor, the last member; Apply itself adds just
    // the noise. Cutting the number to five characters turns "1.034000" into "1.034".
    for (const double factor : {0.97, 1.03, 1.034})
        conditions.push_back(
            {"clock x " + std::to_string(factor).substr(0, 5) + ", noise -6 dB", "0 wrong",
             [](std::vector<float>& samples, double, std::uint32_t seed) { AddNoise(samples, -6, seed); }, factor});
    conditions.push_back(
        {"speech-like sound at 0 dB", "11.2% wrong", [](std::vector<float>& samples, double rate, std::uint32_t seed) {
             // The extra second makes the speech outlast the samples, so the mixing loop below can
             // index it by the samples' own count.
             const auto speech = SpeechLike(static_cast<double>(samples.size()) / rate + 1, rate, seed);
             // Power goes with the square of amplitude, hence the root: if the signal has four
             // times the speech's power, the speech is doubled and the two are equal, which is 0
             // dB.
             const double gain = std::sqrt(PowerOf(samples) / PowerOf(speech));
             for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += static_cast<float>(gain * speech[i]);
         }});
    conditions.push_back({"fading 20 dB 0.5 Hz, noise 6 dB below peaks", "-",
                          [](std::vector<float>& samples, double rate, std::uint32_t seed) {
                              // Measured before the fading, so the noise is set against the
                              // unfaded level: 10 to the power 0.6 is about 3.98, or 6 dB. Adding
                              // the noise after Fade keeps it steady while the signal sinks.
                              const double peak = PowerOf(samples);
                              Fade(samples, rate, 20, 0.5);
                              AddNoiseOfPower(samples, peak / std::pow(10.0, 0.6), seed);
                          }});
    return conditions;
}

}  // namespace

int main(int argc, char** argv) {
    // Output is flushed at each line end, so finished rows appear during a long run even through a
    // pipe. It has to come before the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::size_t calls = 300;
    std::vector<std::string> sections;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool help = argument == "--help" || argument == "-h";
        const bool known = argument == "noise" || argument == "air" || argument == "false" || argument == "speed";
        char* end = nullptr;
        // Parsed for each word but used only when the word is no section name. An empty word
        // yields 0 and "12x" stops at the x, so both lead to the usage text.
        const std::size_t number = std::strtoul(argument.c_str(), &end, 10);
        if (known) {
            // Section names may come in any order and number, but the count is accepted only as
            // the first argument: "500 noise" works, "noise 500" prints the usage and exits with
            // 2.
            sections.push_back(argument);
        } else if (help || i > 1 || *end != '\0' || number == 0) {
            std::fprintf(help ? stdout : stderr,
                         "usage: tonkarel-decode-trials [CALLS-PER-CELL] [noise|air|false|speed ...]   (default 300, "
                         "all)\n");
            return help ? 0 : 2;
        } else {
            calls = number;
        }
    }
    // With no section named, each one runs.
    auto runs = [&](const char* section) {
        return sections.empty() || std::find(sections.begin(), sections.end(), section) != sections.end();
    };
    const std::vector<double> rates{22025, 8000, 48000};
    const std::vector<double> snrs{6, 0, -3, -6, -9, -12, -13, -14, -15, -16, -18, -20, -24};

    // Each cell of the noise and air sections takes the next seed, so its calls depend on what ran
    // before. Air alone starts at 1; after the noise section it starts at 45, past 39 table cells
    // and 5 clock rows. A new row therefore changes the calls of those after it.
    std::uint32_t seed = 1;
    // Sums the wrong calls of the noise, clock and air rows; the false-call section prints its own
    // counts.
    std::size_t totalWrong = 0;
    if (runs("noise")) {
        std::printf("%zu random calls per cell, 0 to 2 idle groups after each; decoded in order / wrong\n", calls);
        std::printf("%8s", "SNR dB");
        for (double rate : rates) std::printf("  %18.0f Hz", rate);
        std::printf("\n");
        for (double snr : snrs) {
            std::printf("%8.0f", snr);
            for (double rate : rates) {
                const auto clean = Render(RandomPlan(calls, seed));
                const TScore score = Trial(clean, rate, snr, seed + 1000);
                seed += 1;
                totalWrong += score.Wrong;
                // The factor 100.0 comes first so that the division is not an integer one: 285 of
                // 300 prints 95.0%.
                std::printf("  %5zu/%zu %5.1f%% %3zuw", score.Decoded, score.Expected,
                            100.0 * score.Decoded / score.Expected, score.Wrong);
            }
            std::printf("\n");
        }

        std::printf("\nclock error (every tone and length scaled), 22025 Hz, SNR -12 dB\n");
        // The sample rate and SNR stay fixed, so no resampling takes part and the clock factor is
        // the condition that changes from row to row.
        for (double factor : {0.98, 0.99, 1.0, 1.01, 1.02}) {
            const auto clean = Render(RandomPlan(calls, seed));
            const TScore score = Trial(clean, 22025, -12, seed + 1000, factor);
            seed += 1;
            totalWrong += score.Wrong;
            std::printf("  tones x %.2f: %zu/%zu %5.1f%% %zu wrong\n", factor, score.Decoded, score.Expected,
                        100.0 * score.Decoded / score.Expected, score.Wrong);
        }
    }
    if (runs("air")) {
        std::printf(
            "\nreal air, %zu random calls per cell: decoded in order / wrong; the third-party receiver's "
            "figure where measured\n",
            calls);
        std::printf("%-46s %12s", "condition", "peer");
        for (double rate : rates) std::printf("  %18.0f Hz", rate);
        std::printf("\n");
        // The vector returned by Conditions lives until the loop ends, so the reference to each
        // condition stays valid.
        for (const TCondition& condition : Conditions()) {
            std::printf("%-46s %12s", condition.Name.c_str(), condition.Peer.c_str());
            for (double rate : rates) {
                const auto clean = Render(RandomPlan(calls, seed));
                std::vector<float> samples = rate == 22025 ? clean.Samples : Resample(clean.Samples, 22025, rate);
                // Stands where Trial adds its noise: the condition supplies all the disturbance,
                // so a row has noise only if its Apply adds some.
                condition.Apply(samples, rate, seed + 1000);
                seed += 1;
                const auto heard = DecodeAll(samples, rate * condition.ClockFactor);
                const TScore score = Score(clean, heard, condition.ClockFactor);
                totalWrong += score.Wrong;
                std::printf("  %5zu/%zu %5.1f%% %3zuw", score.Decoded, score.Expected,
                            100.0 * score.Decoded / score.Expected, score.Wrong);
            }
            std::printf("\n");
        }
    }
    if (runs("false")) {
        std::printf("\nfalse calls per hour (from 20 minutes at each rate); the third-party receiver's figure\n");
        for (double rate : rates) {
            // Twenty minutes; the counts are scaled by 3600 / 1200, so 2 decoded calls print as 6
            // per hour. None of these inputs holds a planned call, so whatever is decoded counts
            // as false. Their seeds are fixed, and the calls-per-cell argument has no effect here.
            constexpr double Seconds = 1200;
            const auto tones = RandomTones(Seconds, rate, 440, 1200, 41);
            const auto speech = SpeechLike(Seconds, rate, 43);
            std::printf(
                "  %6.0f Hz: random tones 440-1200 Hz in 100 ms steps %.0f (peer 4-10), speech-like sound %.0f\n", rate,
                DecodeAll(tones, rate).size() * 3600 / Seconds, DecodeAll(speech, rate).size() * 3600 / Seconds);
        }

        std::printf("\nfalse calls in 5 minutes of\n");
        const double minutes5 = 300;
        for (double rate : rates) {
            std::vector<float> silence(static_cast<std::size_t>(minutes5 * rate), 0.0F);
            std::vector<float> white(static_cast<std::size_t>(minutes5 * rate));
            {
                // Created anew for each rate, so the noise sequence starts the same at all three,
                // and the higher rates just draw further into it.
                std::mt19937_64 random(11);
                std::normal_distribution<double> gauss(0.0, 0.3);
                for (float& x : white) x = static_cast<float>(gauss(random));
            }
            const auto music = SweepingSines(minutes5, rate, 5);
            std::printf("  %6.0f Hz: silence %zu, white noise %zu, sweeping sines %zu\n", rate,
                        DecodeAll(silence, rate).size(), DecodeAll(white, rate).size(), DecodeAll(music, rate).size());
        }
    }
    if (runs("speed")) {
        std::printf("\nspeed, one core (processor time of the decoding thread), 700 calls with noise at -12 dB\n");
        for (double rate : rates) {
            // The plan is fixed at 700 calls and seed 99, so timings can be compared between runs
            // whatever count or sections were given. Rendering, resampling and noise are done
            // before the clock is read.
            const auto clean = Render(RandomPlan(700, 99));
            std::vector<float> samples = rate == 22025 ? clean.Samples : Resample(clean.Samples, 22025, rate);
            AddNoise(samples, -12, 3);
            // The best of three runs: the others are the machine's doing, not the receiver's.
            double took = 1e9;
            // Hides the outer calls within this block: here it is the number decoded, not the
            // number per cell.
            std::size_t calls = 0;
            for (int run = 0; run < 3; ++run) {
                const double start = ThreadSeconds();
                calls = DecodeAll(samples, rate).size();
                took = std::min(took, ThreadSeconds() - start);
            }
            const double seconds = static_cast<double>(samples.size()) / rate;
            // Signal length over processor time: 600 s decoded in 0.5 s prints as 1200 x real
            // time.
            std::printf("  %6.0f Hz: %.0f s of signal in %.3f s: %.0f x real time (%zu calls)\n", rate, seconds, took,
                        seconds / took, calls);
        }
    }
    std::printf("\nwrong calls in all runs: %zu\n", totalWrong);
    // Wrong calls do not affect the exit status, so a script has to read the printed total.
    return 0;
}
