/*
 * Turns raw IQ bytes into complex samples and measures them: tone audio recovered from the
 * envelope or from the phase, and power over frequency. ReadIqBytes comes first, and its samples
 * go either to one of the two detectors or to PowerSpectrum, whose result OccupiedBandwidthHz and
 * StrongestOutsideDb then read. The functions share no state. The spectrum is scaled so that a bin
 * compares directly with a carrier's squared magnitude.
 */
#include "IqPhysics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace tonkarel::cli::test {
namespace {

// Works in place, and the size must be a power of two because every pass doubles the block length.
// Nothing is scaled here; PowerSpectrum divides afterwards.
void Fft(std::vector<TComplex>& data) {
    const std::size_t n = data.size();
    // j counts along with i but with its bits reversed: for n = 8, i = 1, 2, 3 give j = 4, 2, 6.
    // Swapping only when i < j exchanges each pair once instead of swapping it back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const TComplex step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            TComplex turn = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k, turn *= step) {
                const TComplex odd = data[start + k + length / 2] * turn;
                data[start + k + length / 2] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

}  // namespace

std::vector<TComplex> ReadIqBytes(std::string_view bytes, std::string_view format) {
    std::vector<TComplex> iq;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (format == "cu8") {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            iq.emplace_back((b[i] - 127.5) / 127.5, (b[i + 1] - 127.5) / 127.5);
    } else if (format == "cs8") {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            iq.emplace_back(static_cast<std::int8_t>(b[i]) / 127.0, static_cast<std::int8_t>(b[i + 1]) / 127.0);
    } else if (format == "cs16") {
        // The cast to 16 bits brings back the sign: bytes FF FF make 65535, which becomes -1.
        const auto word = [b](std::size_t at) { return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8)); };
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) iq.emplace_back(word(i) / 32767.0, word(i + 2) / 32767.0);
    } else if (format == "cf32") {
        for (std::size_t i = 0; i + 7 < bytes.size(); i += 8) {
            float pair[2];
            std::memcpy(pair, b + i, sizeof pair);
            iq.emplace_back(pair[0], pair[1]);
        }
    } else {
        throw std::invalid_argument("no such format");
    }
    return iq;
}

std::vector<float> EnvelopeDetect(const std::vector<TComplex>& iq, double depth, int multiple) {
    std::vector<float> audio;
    for (std::size_t start = 0; start + multiple <= iq.size(); start += multiple) {
        double sum = 0.0;
        for (int i = 0; i < multiple; ++i) sum += std::abs(iq[start + i]);
        // Undoes an envelope of (1 + depth * tone) / (1 + depth). At depth 0.8 a mean magnitude of
        // 1 gives (1.8 - 1) / 0.8 = 1, and 0.2 / 1.8 gives -1.
        audio.push_back(static_cast<float>((sum / multiple * (1.0 + depth) - 1.0) / depth));
    }
    return audio;
}

std::vector<float> PhaseDifferenceDetect(const std::vector<TComplex>& iq, double rate, double carrierHz,
                                         double deviationHz, int multiple) {
    std::vector<float> audio;
    // Starts at 1 because each phase step needs the sample before it.
    for (std::size_t start = 1; start + multiple <= iq.size(); start += multiple) {
        double turned = 0.0;
        // Multiplying by the conjugate leaves just the turn between neighbours, within half a
        // circle either way, so the phase needs no unwrapping.
        for (int i = 0; i < multiple; ++i) turned += std::arg(iq[start + i] * std::conj(iq[start + i - 1]));
        const double frequency = turned / multiple * rate / (2.0 * std::numbers::pi);
        audio.push_back(static_cast<float>((frequency - carrierHz) / deviationHz));
    }
    return audio;
}

TSpectrum PowerSpectrum(const std::vector<TComplex>& iq, double rate, std::size_t size) {
    std::vector<double> window(size);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size));
        windowSum += window[i];
    }
    TSpectrum spectrum;
    spectrum.BinHz = rate / static_cast<double>(size);
    spectrum.LowestHz = -rate / 2.0;
    spectrum.Power.assign(size, 0.0);
    std::size_t blocks = 0;
    std::vector<TComplex> block(size);
    // Blocks overlap by half, so samples that the window fades out in one block count near the
    // middle of the next.
    for (std::size_t start = 0; start + size <= iq.size(); start += size / 2, ++blocks) {
        for (std::size_t i = 0; i < size; ++i) block[i] = iq[start + i] * window[i];
        Fft(block);
        // Bin 0 of the result is the centre; it is moved to the middle so the bins run from -rate/2 up.
        for (std::size_t i = 0; i < size; ++i) spectrum.Power[(i + size / 2) % size] += std::norm(block[i]);
    }
    // A carrier of magnitude A centred on a bin sums to A * windowSum there, so dividing by the
    // square leaves A^2.
    for (double& power : spectrum.Power) power /= static_cast<double>(blocks) * windowSum * windowSum;
    return spectrum;
}

// Walks inwards from both ends while the power passed stays under the tail. Powers 0.001, 0.499,
// 0.499, 0.001 with a tail of 0.005 leave the two middle bins.
double OccupiedBandwidthHz(const TSpectrum& spectrum, double fraction) {
    double total = 0.0;
    for (double power : spectrum.Power) total += power;
    const double tail = total * (1.0 - fraction) / 2.0;
    double below = 0.0;
    std::size_t low = 0;
    while (below + spectrum.Power[low] < tail) below += spectrum.Power[low++];
    double above = 0.0;
    std::size_t high = spectrum.Power.size() - 1;
    while (above + spectrum.Power[high] < tail) above += spectrum.Power[high--];
    return static_cast<double>(high - low + 1) * spectrum.BinHz;
}

double StrongestOutsideDb(const TSpectrum& spectrum, double centreHz, double awayHz, double referencePower) {
    double strongest = 0.0;
    for (std::size_t i = 0; i < spectrum.Power.size(); ++i) {
        const double frequency = spectrum.LowestHz + static_cast<double>(i) * spectrum.BinHz;
        if (std::abs(frequency - centreHz) > awayHz) strongest = std::max(strongest, spectrum.Power[i]);
    }
    // The floor keeps the logarithm finite when no bin lies outside or all of them are zero.
    return 10.0 * std::log10(std::max(strongest, 1e-30) / referencePower);
}

}  // namespace tonkarel::cli::test
