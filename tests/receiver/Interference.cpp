/*
 * Mixes disturbances into float samples and makes the sounds to mix in. The Add functions and Fade
 * work in place, keep the vector's length and don't clip, so a sum may pass full scale; they also
 * build on each other, since an echo or a fade added later acts on whatever was mixed in before
 * it. SecondTransmitter, SpeechLike and RandomTones return new vectors, which AddDelayed can lay
 * over a stream at a chosen level. Random sources seed their own engine from the argument, so
 * equal arguments repeat the same sound.
 */
#include "Interference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "Fixtures.h"
#include "signal/SignalState.h"

namespace tonkarel::receiver::test {
namespace {

constexpr double TwoPi = 2 * std::numbers::pi;

// Decibels to an amplitude factor, hence 20 and not the 10 used for power: -20 dB gives 0.1, -6 dB
// about 0.5.
double Gain(double db) { return std::pow(10.0, db / 20); }

// A resonator at a frequency and bandwidth (two-pole), for the formants.
struct TResonator {
    // A1 and A2 weigh the last two outputs, Y1 and Y2.
    double A1 = 0, A2 = 0, Gain = 0, Y1 = 0, Y2 = 0;
    // Puts the pole pair at radius r and the angle of the frequency; a positive bandwidth keeps r
    // below 1, so the ringing dies away. A bandwidth of 80 Hz at 22025 gives r of about 0.989. Y1
    // and Y2 are left alone, so retuning in mid-sound does not restart the filter.
    void Set(double frequency, double bandwidth, double rate) {
        const double r = std::exp(-std::numbers::pi * bandwidth / rate);
        A1 = 2 * r * std::cos(TwoPi * frequency / rate);
        A2 = -r * r;
        Gain = 1 - r;
    }
    double Step(double x) {
        const double y = Gain * x + A1 * Y1 + A2 * Y2;
        Y2 = Y1;
        Y1 = y;
        return y;
    }
};

}  // namespace

// Needs at least one sample, since both sums are divided by the size.
double PowerOf(std::span<const float> samples) {
    double mean = 0.0;
    for (const float x : samples) mean += x;
    mean /= static_cast<double>(samples.size());
    double power = 0.0;
    for (const float x : samples) power += (x - mean) * (x - mean);
    return power / static_cast<double>(samples.size());
}

// Sample 0 takes other[offset]. With 10 samples in other and an offset of 7, samples 0 to 2 take
// other[7] to other[9] and sample 3 takes other[0]. An empty other would make the modulo divide by
// zero.
void AddDelayed(std::vector<float>& samples, std::span<const float> other, std::size_t offset, double gainDb) {
    const double gain = Gain(gainDb);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += static_cast<float>(gain * other[(i + offset) % other.size()]);
}

std::vector<float> SecondTransmitter(std::size_t samples, double rate, bool calls, std::uint32_t seed) {
    // Counts 0.8 s to a group, with 2 more to cover the rounding down: 220250 samples at 22025 are
    // 10 s, so 12 + 2 = 14 groups.
    const auto groups = static_cast<std::size_t>(static_cast<double>(samples) / rate / 0.8) + 2;
    TGroupPlan plan = calls ? RandomPlan(groups / 2 + 1, seed, 1) : TGroupPlan(groups, "");
    const TRenderedStream stream = Render(plan);
    std::vector<float> out = rate == 22025 ? stream.Samples : Resample(stream.Samples, 22025, rate);
    // Only ever lengthens: a short stream is filled up with silence, a longer one stays whole.
    out.resize(std::max(out.size(), samples));
    return out;
}

void AddSteadyTone(std::vector<float>& samples, double rate, double frequency, double gainDb) {
    // Dividing by 128 brings the generator's 8-bit level to the float scale of -1 to 1.
    const double amplitude = Gain(gainDb) * signal::DefaultAmplitude / 128.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += static_cast<float>(amplitude * std::sin(TwoPi * frequency * static_cast<double>(i) / rate + 0.3));
}

void AddEcho(std::vector<float>& samples, double rate, double delaySeconds, double gainDb) {
    const auto delay = static_cast<std::size_t>(std::lround(delaySeconds * rate));
    const double gain = Gain(gainDb);
    // Runs from the end so that samples[i - delay] is still without echo; forwards, the echo would
    // echo itself. The test sees i before it is lowered: with 10 samples and a delay of 3, i goes
    // from 9 to 3.
    for (std::size_t i = samples.size(); i-- > delay;) samples[i] += static_cast<float>(gain * samples[i - delay]);
}

void AddReverb(std::vector<float>& samples, double rate, double reverberance) {
    // Comb delays of a small room; the feedback sets how long the tail rings (about 0.3 s to 1.2 s).
    constexpr std::array<double, 4> CombSeconds{0.0297, 0.0371, 0.0411, 0.0437};
    constexpr std::array<double, 2> AllPassSeconds{0.005, 0.0017};
    const double ringSeconds = 0.3 + 0.9 * reverberance;
    std::vector<double> wet(samples.size(), 0.0);
    for (const double seconds : CombSeconds) {
        const auto delay = static_cast<std::size_t>(seconds * rate);
        // Makes the ringing fall by 60 dB in ringSeconds. For 0.0297 s and a ring of 0.3 s the
        // factor is about 0.505 a pass, and some 10 passes bring it to 0.001.
        const double feedback = std::pow(10.0, -3 * seconds / ringSeconds);
        std::vector<double> line(samples.size(), 0.0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            line[i] = samples[i] + (i >= delay ? feedback * line[i - delay] : 0.0);
            wet[i] += line[i] / CombSeconds.size();
        }
    }
    for (const double seconds : AllPassSeconds) {
        const auto delay = static_cast<std::size_t>(seconds * rate);
        constexpr double G = 0.7;
        std::vector<double> out(wet.size(), 0.0);
        for (std::size_t i = 0; i < wet.size(); ++i) {
            const double back = i >= delay ? wet[i - delay] : 0.0;
            const double fed = i >= delay ? out[i - delay] : 0.0;
            // The same G on both paths passes all frequencies equally, so this only spreads the
            // comb echoes in time.
            out[i] = -G * wet[i] + back + G * fed;
        }
        wet = std::move(out);
    }
    // The tail at the dry sound's level.
    double dryPower = 0, wetPower = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        dryPower += samples[i] * samples[i];
        wetPower += wet[i] * wet[i];
    }
    // The root turns a ratio of powers into a factor for amplitudes; silent input gives 0 instead
    // of a division by zero.
    const double scale = wetPower > 0 ? std::sqrt(dryPower / wetPower) : 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(samples[i] + scale * wet[i]);
}

void Fade(std::vector<float>& samples, double rate, double depthDb, double hertz) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Starts at 0 dB and is deepest after half a period: 20 dB at 0.5 Hz gives 0 dB at 0 s,
        // -10 dB at 0.5 s and -20 dB at 1 s.
        const double db = -depthDb * (0.5 - 0.5 * std::cos(TwoPi * hertz * t));
        samples[i] = static_cast<float>(samples[i] * Gain(db));
    }
}

void AddNoiseOfPower(std::vector<float>& samples, double power, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    // With a mean of 0 the power is the variance, and the distribution wants its root.
    std::normal_distribution<double> noise(0.0, std::sqrt(power));
    for (float& x : samples) x = static_cast<float>(x + noise(random));
}

std::vector<float> SpeechLike(double seconds, double rate, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(count, 0.0F);
    std::array<TResonator, 3> formants;
    double pitch = 120, phase = 0;
    std::size_t i = 0;
    while (i < count) {
        // A syllable of 100-300 ms, sometimes followed by a pause; pitch and formants move within it.
        const auto length = static_cast<std::size_t>((0.1 + 0.2 * uniform(random)) * rate);
        // The order of the draws is part of the result: adding or moving one changes the sound
        // that each seed gives.
        const double pitchFrom = 90 + 160 * uniform(random), pitchTo = 90 + 160 * uniform(random);
        const std::array<double, 3> from{300 + 500 * uniform(random), 900 + 1300 * uniform(random),
                                         2300 + 700 * uniform(random)};
        const std::array<double, 3> to{300 + 500 * uniform(random), 900 + 1300 * uniform(random),
                                       2300 + 700 * uniform(random)};
        for (std::size_t k = 0; k < length && i < count; ++k, ++i) {
            const double x = static_cast<double>(k) / static_cast<double>(length);
            // Retuning every 64 samples saves computing exp and cos for each one; k = 0 is
            // included, so the formants are set before their first Step.
            if (k % 64 == 0)
                for (std::size_t f = 0; f < formants.size(); ++f)
                    formants[f].Set(from[f] + (to[f] - from[f]) * x, 80 + 40 * static_cast<double>(f), rate);
            pitch = pitchFrom + (pitchTo - pitchFrom) * x;
            phase += pitch / rate;
            const double pulse = phase >= 1 ? 1.0 : 0.0;
            // Keeps the remainder instead of going back to 0, so the pulses hold the pitch on
            // average though each falls on a whole sample.
            if (phase >= 1) phase -= 1;
            // Zero at the syllable's start and close to it at its end, so syllables and pauses
            // join without a click.
            const double envelope = std::sin(std::numbers::pi * x);
            double y = 0;
            for (TResonator& formant : formants) y += formant.Step(pulse);
            out[i] = static_cast<float>(envelope * y);
        }
        // A pause only moves i on, as out is already zero there; it may pass count, which ends the
        // loop.
        if (uniform(random) < 0.3) i += static_cast<std::size_t>((0.05 + 0.3 * uniform(random)) * rate);
    }
    const double power = PowerOf(out);
    const double scale = power > 0 ? 0.3 / std::sqrt(power) : 0.0;
    for (float& x : out) x = static_cast<float>(x * scale);
    return out;
}

std::vector<float> RandomTones(double seconds, double rate, double low, double high, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> frequency(low, high);
    const auto count = static_cast<std::size_t>(seconds * rate);
    const auto step = static_cast<std::size_t>(0.1 * rate);
    std::vector<float> out(count);
    double phase = 0, hertz = frequency(random);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % step == 0) hertz = frequency(random);
        // Adding up the phase, rather than computing it from i, keeps the sine unbroken when hertz
        // jumps.
        phase += TwoPi * hertz / rate;
        out[i] = static_cast<float>(0.7 * std::sin(phase));
    }
    return out;
}

}  // namespace tonkarel::receiver::test
