#pragma once
// Streams for the receiver's tests and benchmark: rendered by the generator, resampled, with noise,
// a clock error or other sound added, all from fixed seeds so every run hears the same thing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "receiver/DecodedCall.h"

namespace tonkarel::receiver::test {

// One group of the stream: a call number, or an empty string for an idle group.
using TGroupPlan = std::vector<std::string>;

struct TRenderedStream {
    std::vector<float> Samples;      // full scale at -1 and 1
    std::vector<double> CallStarts;  // seconds, one per call of the plan
    std::vector<std::string> Calls;
};

TRenderedStream Render(const TGroupPlan& plan, std::uint8_t amplitude = 100, std::uint16_t rate = 22025);

// A plan of random calls, each followed by 0 to maxIdleGroups idle groups, between idle groups.
TGroupPlan RandomPlan(std::size_t calls, std::uint32_t seed, std::size_t maxIdleGroups = 2);

// Band-limited resampling (windowed sinc).
std::vector<float> Resample(std::span<const float> samples, double fromRate, double toRate);

// White Gaussian noise at the given ratio of the samples' power to the noise power of the whole band.
void AddNoise(std::vector<float>& samples, double snrDb, std::uint32_t seed);

// Several sines sweeping up and down through the tones' band at different speeds.
std::vector<float> SweepingSines(double seconds, double rate, std::uint32_t seed);

// Feeds the samples through a decoder in blocks of the given size and finishes it.
std::vector<TDecodedCall> DecodeAll(std::span<const float> samples, double rate, std::size_t blockSize = 4096);

// The numbers of the calls heard, in order.
std::vector<std::string> Numbers(std::span<const TDecodedCall> calls);

struct TScore {
    std::size_t Expected = 0;
    std::size_t Decoded = 0;  // expected calls heard, at their time, in order
    std::size_t Wrong = 0;    // calls heard that were not sent there
};

// Matches what was heard against what was sent; a call counts when its number matches and its time
// is within 60 ms of the sent call's start.
TScore Score(const TRenderedStream& sent, std::span<const TDecodedCall> heard, double timeScale = 1.0);

}  // namespace tonkarel::receiver::test
