#include "iq/Demodulator.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "iq/CarrierSearch.h"
#include "iq/LowPass.h"

namespace tonkarel::iq {
namespace {

constexpr double ChannelAudioRate = 32000.0;
// The channel filter passes FM's whole signal (deviation and highest tone, with a carrier found a
// little off) and stops before half the lowered rate, from where samples would fold back.
constexpr double PassHz = 9000.0;
constexpr double StopHz = 16000.0;
// The carrier is looked for in the first quarter second.
constexpr double SearchSeconds = 0.25;
// The level follows over about a fifth of a second: slower than the tones, faster than fading.
constexpr double LevelSeconds = 0.2;

// The channel filter, its gain 1 at zero; an odd number of taps, so that it delays by whole samples.
std::vector<float> ChannelTaps(double rate) {
    const std::size_t length = BlackmanLength(rate, StopHz - PassHz) | 1U;
    const std::vector<double> taps = BlackmanLowPass(length, (PassHz + StopHz) / 2.0 / rate);
    return std::vector<float>(taps.begin(), taps.end());
}

}  // namespace

std::optional<std::string> TIqDemodulator::RateProblem(double iqRate) {
    if (!(iqRate >= LowestIqRate && iqRate <= HighestIqRate))
        return "IQ rate " + std::to_string(static_cast<long long>(iqRate)) + ": must lie from " +
               std::to_string(static_cast<long>(LowestIqRate)) + " to " +
               std::to_string(static_cast<long long>(HighestIqRate)) + " samples per second";
    return std::nullopt;
}

TIqDemodulator::TIqDemodulator(double iqRate, TDemodulation demodulation)
    : iqRate_(iqRate),
      demodulation_(demodulation),
      decimation_(1),
      searchSamples_(static_cast<std::size_t>(iqRate * SearchSeconds)) {
    if (auto problem = RateProblem(iqRate)) throw std::invalid_argument(*problem);
    decimation_ = std::max<std::size_t>(1, static_cast<std::size_t>(iqRate / ChannelAudioRate));
    taps_ = ChannelTaps(iqRate);
    if (demodulation.CarrierOffsetHz) {
        if (!(std::abs(*demodulation.CarrierOffsetHz) < iqRate / 2.0))
            throw std::invalid_argument("the carrier's offset lies outside the band of +-" +
                                        std::to_string(static_cast<long long>(iqRate / 2.0)) + " Hz");
        Start(*demodulation.CarrierOffsetHz);
    }
}

void TIqDemodulator::Start(double carrierHz) {
    carrier_ = carrierHz;
    mixerStep_ = std::polar(1.0, -2.0 * std::numbers::pi * carrierHz / iqRate_);
    // The filter starts on a history of silence, so its first output is due once it holds a whole window.
    historyI_.assign(taps_.size() - 1, 0.0F);
    historyQ_.assign(taps_.size() - 1, 0.0F);
    dueAt_ = taps_.size() - 1;
}

void TIqDemodulator::Feed(std::span<const TIqSample> samples, std::vector<float>& audio) {
    if (carrier_) {
        Demodulate(samples, audio);
        return;
    }
    held_.insert(held_.end(), samples.begin(), samples.end());
    if (held_.size() >= searchSamples_) Finish(audio);
}

void TIqDemodulator::Finish(std::vector<float>& audio) {
    if (carrier_ || held_.empty()) {
        held_.clear();
        return;
    }
    // Too short to find a carrier: it is taken to be at the centre.
    Start(FindCarrier(held_, iqRate_, demodulation_.Kind).value_or(0.0));
    std::vector<TIqSample> held;
    held.swap(held_);
    Demodulate(held, audio);
}

void TIqDemodulator::Demodulate(std::span<const TIqSample> samples, std::vector<float>& audio) {
    for (const TIqSample& sample : samples) {
        const std::complex<double> mixed = std::complex<double>(sample) * mixer_;
        mixer_ *= mixerStep_;
        if (++sinceRenormalised_ == 1024) {
            mixer_ /= std::abs(mixer_);
            sinceRenormalised_ = 0;
        }
        historyI_.push_back(static_cast<float>(mixed.real()));
        historyQ_.push_back(static_cast<float>(mixed.imag()));
    }
    const std::size_t length = taps_.size();
    while (dueAt_ < historyI_.size()) {
        const std::size_t first = dueAt_ + 1 - length;
        float i = 0.0F, q = 0.0F;
        for (std::size_t k = 0; k < length; ++k) {
            i += taps_[k] * historyI_[first + k];
            q += taps_[k] * historyQ_[first + k];
        }
        Detect({i, q}, audio);
        dueAt_ += decimation_;
    }
    // Only the last window's worth is needed again.
    const std::size_t keepFrom = dueAt_ + 1 - length;
    if (keepFrom > 0 && keepFrom <= historyI_.size()) {
        historyI_.erase(historyI_.begin(), historyI_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
        historyQ_.erase(historyQ_.begin(), historyQ_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
        dueAt_ -= keepFrom;
    }
}

void TIqDemodulator::Detect(std::complex<float> channel, std::vector<float>& audio) {
    const double follow = 1.0 / (LevelSeconds * AudioRate());
    if (demodulation_.Kind == TModulationKind::Am) {
        const double envelope = std::abs(channel);
        if (!levelSet_) level_ = envelope, levelSet_ = envelope > 0.0;
        level_ += (envelope - level_) * follow;
        audio.push_back(level_ > 0.0 ? static_cast<float>(envelope / level_ - 1.0) : 0.0F);
        return;
    }
    const double turn = std::arg(channel * std::conj(previous_));
    previous_ = channel;
    const double frequency = turn * AudioRate() / (2.0 * std::numbers::pi);
    level_ += (frequency - level_) * follow;
    audio.push_back(static_cast<float>((frequency - level_) / DefaultDeviationHz));
}

}  // namespace tonkarel::iq
