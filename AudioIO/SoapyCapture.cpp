/*
 * Turns an SDR's receive stream into demodulated audio. OpenSoapyCapture reads the settings from
 * the name, checks the rate, opens and tunes the device, starts the stream and hands both to a
 * TSoapyCapture, which owns them from then on. Read pulls a short run of IQ samples and feeds them
 * to the demodulator, whose output it returns. A failed opening releases what it had acquired and
 * leaves the reason in `problem`.
 */
#include "AudioIO/SoapyCapture.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <variant>
#include <vector>

#include "AudioIO/SoapyTransmitSettings.h"
#include "iq/Demodulator.h"

namespace tonkarel::audio {
namespace {

constexpr double DefaultCaptureRate = 1024000;

class TSoapyCapture final : public TCaptureSource {
public:
    // The IQ buffer holds a fiftieth of a second, 20480 samples at 1024000, and that is the most
    // one Read takes.
    TSoapyCapture(SoapySDR::Device* sdr, SoapySDR::Stream* stream, double iqRate, iq::TDemodulation demodulation)
        : sdr_(sdr), stream_(stream), demodulator_(iqRate, demodulation), iq_(static_cast<std::size_t>(iqRate / 50)) {}
    // The stream belongs to the device, so it is stopped and closed before unmake gives the device
    // up.
    ~TSoapyCapture() override {
        sdr_->deactivateStream(stream_);
        sdr_->closeStream(stream_);
        SoapySDR::Device::unmake(sdr_);
    }
    TSoapyCapture(const TSoapyCapture&) = delete;
    TSoapyCapture& operator=(const TSoapyCapture&) = delete;

    double Rate() const override { return demodulator_.AudioRate(); }

    // A timeout and an overflow both give an empty block without an error text, so the caller can
    // read again; the overflow is counted as well. Other negative codes come back as text.
    TCaptureBlock Read(std::chrono::milliseconds wait) override {
        audio_.clear();
        void* buffers[] = {iq_.data()};
        int flags = 0;
        long long timeNs = 0;
        const int got = sdr_->readStream(stream_, buffers, iq_.size(), flags, timeNs,
                                         static_cast<long>(std::chrono::microseconds(wait).count()));
        if (got == SOAPY_SDR_TIMEOUT) return {};
        if (got == SOAPY_SDR_OVERFLOW) {
            ++overruns_;
            return {};
        }
        if (got < 0) return {{}, std::string("SoapySDR: ") + SoapySDR::errToStr(got)};
        // readStream may deliver fewer samples than asked for; what lies beyond `got` is left over
        // from earlier reads and must not be fed.
        demodulator_.Feed(std::span(iq_).first(static_cast<std::size_t>(got)), audio_);
        return {audio_, {}};
    }

    std::uint64_t Overruns() const override { return overruns_; }

private:
    SoapySDR::Device* sdr_;
    SoapySDR::Stream* stream_;
    iq::TIqDemodulator demodulator_;
    std::vector<iq::TIqSample> iq_;
    std::vector<float> audio_;
    std::uint64_t overruns_ = 0;
};

}  // namespace

std::unique_ptr<TCaptureSource> OpenSoapyCapture(const std::string& name, std::string& problem) {
    std::string named = name;
    // Without this the parser would fall back on the transmitter's default of 2202500.
    // "soapy:driver=rtlsdr" becomes "soapy:driver=rtlsdr|iq-rate=1024000".
    if (named.find("|iq-rate=") == std::string::npos)
        named += "|iq-rate=" + std::to_string(static_cast<long>(DefaultCaptureRate));
    const auto parsed = SoapyTransmitSettingsFor(named);
    if (const auto* text = std::get_if<std::string>(&parsed)) {
        problem = *text;
        return nullptr;
    }
    const auto& settings = std::get<TSoapyTransmitSettings>(parsed);
    if (auto rateProblem = iq::TIqDemodulator::RateProblem(settings.IqRate)) {
        problem = *rateProblem;
        return nullptr;
    }
    SoapySDR::Device* sdr = nullptr;
    try {
        sdr = SoapySDR::Device::make(settings.DeviceArgs);
    } catch (const std::exception& error) {
        problem = std::string(error.what()).ends_with("no match") ? "SoapySDR finds no such device" : error.what();
        return nullptr;
    }
    SoapySDR::Stream* stream = nullptr;
    try {
        if (sdr->getNumChannels(SOAPY_SDR_RX) == 0) throw std::runtime_error("it cannot receive");
        sdr->setSampleRate(SOAPY_SDR_RX, 0, settings.IqRate);
        // The channel then lies IfHz above the tuned centre: a channel at 87340000 with an
        // intermediate frequency of 50000 tunes to 87290000.
        sdr->setFrequency(SOAPY_SDR_RX, 0, settings.ChannelHz - settings.Modulation.IfHz);
        if (settings.GainDb) sdr->setGain(SOAPY_SDR_RX, 0, *settings.GainDb);
        stream = sdr->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
        if (stream == nullptr || sdr->activateStream(stream) != 0)
            throw std::runtime_error("its stream does not start");
        return std::make_unique<TSoapyCapture>(sdr, stream, settings.IqRate,
                                               iq::TDemodulation{settings.Modulation.Kind, settings.CarrierOffsetHz});
    } catch (const std::exception& error) {
        // The stream is still null when the failure came before setupStream.
        if (stream != nullptr) sdr->closeStream(stream);
        SoapySDR::Device::unmake(sdr);
        problem = error.what();
        return nullptr;
    }
}

}  // namespace tonkarel::audio
