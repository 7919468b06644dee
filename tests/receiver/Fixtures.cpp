/*
 * Makes test signals, runs them through the decoder and compares what comes back. Render turns a
 * plan of groups into float samples and notes the number and start time of each call; Resample and
 * AddNoise alter such samples, while SweepingSines makes sound without any calls in it. DecodeAll
 * feeds samples to a new decoder, and Score matches what it heard against the starts that Render
 * noted. The functions share no state, and those using random numbers take a seed, so a failing
 * run can be repeated.
 */
#include "Fixtures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "receiver/CallDecoder.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"

namespace tonkarel::receiver::test {

TRenderedStream Render(const TGroupPlan& plan, std::uint8_t amplitude, std::uint16_t rate) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.SampleRate = rate;
    state.Amplitude = amplitude;
    TRenderedStream stream;
    for (const std::string& group : plan) {
        if (group.empty()) {
            signal::AppendIdleGroup(state);
        } else {
            // The start is taken before the group is appended, so it is the position of the call's
            // first sample: with 22025 samples before it at that rate, 1.0 s.
            stream.CallStarts.push_back(static_cast<double>(stream.Samples.size() + state.PendingSamples.size()) /
                                        rate);
            stream.Calls.push_back(group);
            signal::AppendCallGroup(state, group);
        }
        // Samples are unsigned bytes around 128, so 0 becomes -1.0, 128 becomes 0.0 and 255 about
        // 0.992.
        for (const std::uint8_t sample : state.PendingSamples.view())
            stream.Samples.push_back((static_cast<float>(sample) - 128.0F) / 128.0F);
        // Without this, the next pass would copy the same samples again. The rest of the state is
        // kept for the next group.
        state.PendingSamples.clear();
    }
    return stream;
}

TGroupPlan RandomPlan(std::size_t calls, std::uint32_t seed, std::size_t maxIdleGroups) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<std::size_t> idle(0, maxIdleGroups);
    TGroupPlan plan{""};
    for (std::size_t call = 0; call < calls; ++call) {
        std::string number;
        // Digits are drawn one by one, so leading zeros survive. The order of the draws is part of
        // what a seed means: changing it changes the plans of the tests.
        for (int position = 0; position < 6; ++position) number += static_cast<char>('0' + digit(random));
        plan.push_back(number);
        for (std::size_t group = idle(random); group > 0; --group) plan.emplace_back();
    }
    plan.emplace_back();
    return plan;
}

std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate) {
    const double ratio = toRate / fromRate;
    // The filter stops below half the lower rate. From 22025 to 8000 the ratio is about 0.363 and
    // the cutoff 0.163, or 3600 Hz, which keeps higher frequencies from folding back into the
    // output.
    const double cutoff = 0.45 * std::min(1.0, ratio);  // in cycles per input sample
    constexpr int HalfTaps = 32;
    constexpr int StepsPerSample = 512;
    // A lower cutoff needs a longer filter: going down to 8000, it reaches about 88 input samples
    // to each side instead of 32.
    const double reach = HalfTaps / std::min(1.0, ratio);
    // The windowed sinc on a fine grid of input-sample offsets, read with linear interpolation.
    const auto gridSize = static_cast<std::size_t>(std::ceil(reach * StepsPerSample)) + 2;
    std::vector<double> kernel(gridSize);
    for (std::size_t g = 0; g < gridSize; ++g) {
        const double t = static_cast<double>(g) / StepsPerSample;
        // At t = 0 the quotient would be 0/0, so its limit is used.
        const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double window = t >= reach ? 0.0
                                         : 0.42 + 0.5 * std::cos(std::numbers::pi * t / reach) +
                                               0.08 * std::cos(2 * std::numbers::pi * t / reach);
        kernel[g] = sinc * window;
    }
    // The kernel is symmetric, so only one half is stored and the sign of t dropped. An offset of
    // 1.001 gives position 512.512, read between entries 512 and 513.
    auto at = [&](double t) {
        const double position = std::abs(t) * StepsPerSample;
        const auto g = static_cast<std::size_t>(position);
        if (g + 1 >= gridSize) return 0.0;
        const double fraction = position - static_cast<double>(g);
        return kernel[g] + fraction * (kernel[g + 1] - kernel[g]);
    };
    const auto count = static_cast<std::size_t>(static_cast<double>(samples.size()) * ratio);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double centre = static_cast<double>(i) / ratio;
        // Near the start, centre - reach is negative, so the bounds are signed and clamped to the
        // samples that exist. The ends are summed from fewer terms.
        const auto first = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre - reach)), 0);
        const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(centre + reach)),
                                                 static_cast<std::int64_t>(samples.size()) - 1);
        double sum = 0.0;
        for (std::int64_t n = first; n <= last; ++n)
            sum += samples[static_cast<std::size_t>(n)] * at(static_cast<double>(n) - centre);
        out[i] = static_cast<float>(sum);
    }
    return out;
}

// The ratio is taken over the whole band and the whole length, idle groups included. At -10 dB the
// noise gets ten times the signal's power. The samples must not be empty or constant, because the
// noise is scaled from their variance.
void AddNoise(std::vector<float>& samples, double snrDb, std::uint32_t seed) {
    double mean = 0.0;
    for (const float x : samples) mean += x;
    mean /= static_cast<double>(samples.size());
    double power = 0.0;
    for (const float x : samples) power += (x - mean) * (x - mean);
    power /= static_cast<double>(samples.size());
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, std::sqrt(power / std::pow(10.0, snrDb / 10)));
    for (float& x : samples) x = static_cast<float>(x + noise(random));
}

std::vector<float> SweepingSines(double seconds, double rate, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    constexpr int Voices = 5;
    struct TVoice {
        double Low, High, Period, Offset, Phase;
    };
    std::vector<TVoice> voices;
    // Each voice moves between a low of 300 to 500 Hz and a high of 1000 to 1400 Hz, taking 0.5 to
    // 8.5 s for one way up and down.
    for (int voice = 0; voice < Voices; ++voice)
        voices.push_back({300 + 200 * uniform(random), 1000 + 400 * uniform(random), 0.5 + 8 * uniform(random),
                          uniform(random), 0.0});
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        double sum = 0.0;
        for (TVoice& voice : voices) {
            // A triangle sweep in the logarithm of the frequency, as a melody's pitch moves.
            const double cycle = std::fmod(t / voice.Period + voice.Offset, 1.0);
            // Rises from 0 to 1 in the first half of the cycle and falls back in the second: 0.25
            // and 0.75 both give 0.5.
            const double position = cycle < 0.5 ? 2 * cycle : 2 - 2 * cycle;
            const double frequency = voice.Low * std::pow(voice.High / voice.Low, position);
            // The phase is summed up step by step because the frequency changes; computing it from
            // t directly would make it jump.
            voice.Phase += 2 * std::numbers::pi * frequency / rate;
            sum += std::sin(voice.Phase);
        }
        out[i] = static_cast<float>(0.9 * sum / Voices);
    }
    return out;
}

std::vector<TDecodedCall> DecodeAll(std::span<const float> samples, double rate, std::size_t blockSize) {
    TCallDecoder decoder(rate);
    std::vector<TDecodedCall> heard;
    // The block size must be above zero, or the loop would not advance. The last block may be
    // shorter: 250 samples in blocks of 100 go in as 100, 100 and 50.
    for (std::size_t at = 0; at < samples.size(); at += blockSize) {
        auto found = decoder.Feed(samples.subspan(at, std::min(blockSize, samples.size() - at)));
        heard.insert(heard.end(), found.begin(), found.end());
    }
    // Finish comes after the last block and hands out what the decoder still held back, so its
    // calls go to the end of the list.
    auto found = decoder.Finish();
    heard.insert(heard.end(), found.begin(), found.end());
    return heard;
}

std::vector<std::string> Numbers(std::span<const TDecodedCall> calls) {
    std::vector<std::string> numbers;
    for (const TDecodedCall& call : calls) numbers.push_back(call.Number);
    return numbers;
}

TScore Score(const TRenderedStream& sent, std::span<const TDecodedCall> heard, double timeScale) {
    constexpr double Tolerance = 0.060;
    TScore score;
    score.Expected = sent.Calls.size();
    std::size_t next = 0;
    for (const TDecodedCall& call : heard) {
        // Brings the receiver's times to the sender's clock: a decoder told 1.02 times the true
        // rate reports times 1.02 times too short.
        const double time = call.StartSeconds * timeScale;
        while (next < sent.Calls.size() && sent.CallStarts[next] < time - Tolerance) ++next;
        // Both lists must be in time order, as next only moves forward. With calls sent at 1.0 and
        // 2.0 and one heard at 2.03, the first is passed over as missed and the second compared.
        if (next < sent.Calls.size() && std::abs(sent.CallStarts[next] - time) <= Tolerance &&
            sent.Calls[next] == call.Number) {
            ++score.Decoded;
            // A sent call counts once; hearing it a second time is scored as wrong.
            ++next;
        } else {
            // Here next stays put, so a later call can still match the one sent.
            ++score.Wrong;
        }
    }
    return score;
}

}  // namespace tonkarel::receiver::test
