#pragma once
// What real air adds to a call, for the receiver's tests and benchmark: a second transmitter, a
// steady tone, echo and reverb, fading, speech-like sound and random tones; each from a fixed seed.

#include <cstdint>
#include <span>
#include <vector>

namespace tonkarel::receiver::test {

// The power of the samples (their mean removed).
double PowerOf(std::span<const float> samples);

// Adds other, starting offset samples in (and wrapping around), at gainDb relative to its own level.
void AddDelayed(std::vector<float>& samples, std::span<const float> other, std::size_t offset, double gainDb);

// A second transmitter sending only its idle pattern, or random calls between idle, at its own
// timing: as many samples as asked for, at the rate, from the generator at full level (amplitude 100).
std::vector<float> SecondTransmitter(std::size_t samples, double rate, bool calls, std::uint32_t seed);

// A steady sine of the frequency, at gainDb relative to a tone of the generator's default level.
void AddSteadyTone(std::vector<float>& samples, double rate, double frequency, double gainDb);

// One echo: the samples again, delaySeconds later, gainDb down.
void AddEcho(std::vector<float>& samples, double rate, double delaySeconds, double gainDb);

// A room's reverberation (parallel combs and series all-passes), reverberance from 0 to 1, mixed
// with the dry sound at equal level.
void AddReverb(std::vector<float>& samples, double rate, double reverberance);

// A slow fade: the level moves between 0 dB and -depthDb, sinusoidally in decibels, at hertz.
void Fade(std::vector<float>& samples, double rate, double depthDb, double hertz);

// White Gaussian noise of the given power.
void AddNoiseOfPower(std::vector<float>& samples, double power, std::uint32_t seed);

// Speech-like sound: voiced syllables (a pulse train on a wandering pitch through three moving
// formants) with pauses, at full level around 0.3 RMS.
std::vector<float> SpeechLike(double seconds, double rate, std::uint32_t seed);

// Single tones of random frequencies from low to high hertz, one every 100 ms, phase-continuous.
std::vector<float> RandomTones(double seconds, double rate, double low, double high, std::uint32_t seed);

}  // namespace tonkarel::receiver::test
