// How far apart two transmitters put the same calls on air: reads a stereo recording (raw signed
// 16-bit little-endian, both stations on one clock, one a channel) and, for every call, finds
// where it starts on the left (the first tone below the idle and repeat tones) and the lag of the
// right channel against the left that matches the call best (cross-correlation over the call and
// the idle group after it, which both stations generate alike).
//
//   tonkarel-simulcast-offsets RECORDING.raw RATE     -> one line a call, then the summary
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct TStereo {
    std::vector<float> Left, Right;
};

TStereo Read(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    TStereo stereo;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto sample = [&](std::size_t offset) {
            const auto low = static_cast<std::uint8_t>(bytes[at + offset]);
            const auto high = static_cast<std::uint8_t>(bytes[at + offset + 1]);
            return static_cast<float>(static_cast<std::int16_t>(low | (high << 8)));
        };
        stereo.Left.push_back(sample(0));
        stereo.Right.push_back(sample(2));
    }
    return stereo;
}

// Zero crossings upward per block: the idle (1153 Hz) and repeat (1063 Hz) tones cross more often
// than any digit tone (at most 980 Hz).
std::vector<int> CrossingsPerBlock(const std::vector<float>& channel, std::size_t block) {
    std::vector<int> counts(channel.size() / block, 0);
    for (std::size_t i = 1; i < counts.size() * block; ++i)
        if (channel[i - 1] < 0 && channel[i] >= 0) ++counts[i / block];
    return counts;
}

double Correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t length,
                   long lag) {
    double sum = 0;
    for (std::size_t i = from; i < from + length; ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j >= 0 && static_cast<std::size_t>(j) < b.size()) sum += static_cast<double>(a[i]) * b[j];
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORDING.raw RATE\n", argv[0]);
        return 2;
    }
    const TStereo stereo = Read(argv[1]);
    const double rate = std::atof(argv[2]);
    const std::size_t block = static_cast<std::size_t>(rate / 100);  // 10 ms
    const std::vector<int> crossings = CrossingsPerBlock(stereo.Left, block);
    const double idleCrossings = 1063.0 / 100;  // fewer than the repeat tone's in 10 ms: a digit
    std::vector<double> offsets;
    for (std::size_t b = 1; b + 60 < crossings.size(); ++b) {
        // A call: a digit tone after a block of idle or repeat tone, and within its 600 ms more
        // digit tones than an idle group's 100 ms of repeat tone could seem to hold (every other
        // tone of a call at least is a digit: a repeat stands only for the digit before it).
        if (!(crossings[b - 1] >= idleCrossings && crossings[b] < idleCrossings - 0.6)) continue;
        int digits = 0;
        for (std::size_t k = b; k < b + 60; ++k) digits += crossings[k] < idleCrossings - 0.6;
        if (digits < 20) continue;
        const std::size_t start = (b - 1) * block;
        const std::size_t length = static_cast<std::size_t>(rate * 1.2);  // the call and most of an idle group
        const long widest = static_cast<long>(rate * 0.03);
        long best = 0;
        double bestValue = -1e300;
        for (long lag = -widest; lag <= widest; ++lag) {
            const double value = Correlation(stereo.Left, stereo.Right, start, length, lag);
            if (value > bestValue) {
                bestValue = value;
                best = lag;
            }
        }
        const double milliseconds = 1000.0 * static_cast<double>(best) / rate;
        offsets.push_back(milliseconds);
        std::printf("call %zu at %.3f s: right - left = %+.3f ms\n", offsets.size(), static_cast<double>(start) / rate,
                    milliseconds);
        b += 100;  // past this call and its idle group
    }
    if (offsets.empty()) {
        std::printf("no calls found\n");
        return 1;
    }
    std::vector<double> sizes;
    for (double offset : offsets) sizes.push_back(std::fabs(offset));
    std::sort(sizes.begin(), sizes.end());
    const double median =
        sizes.size() % 2 ? sizes[sizes.size() / 2] : (sizes[sizes.size() / 2 - 1] + sizes[sizes.size() / 2]) / 2;
    std::printf("calls %zu  |difference| median %.3f ms  p90 %.3f ms  worst %.3f ms  within 2 ms: %zu\n",
                offsets.size(), median, sizes[sizes.size() * 9 / 10], sizes.back(),
                static_cast<std::size_t>(std::count_if(sizes.begin(), sizes.end(), [](double s) { return s <= 2.0; })));
    return 0;
}
