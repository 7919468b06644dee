// A SoapySDR device module of the tests' own: a transmitter named FAKE that takes the transmit
// stream as hardware would and writes down what it was given. Its clock is the system's wall clock
// in nanoseconds (so a test can set its readings beside a program's); a timed write starts its
// burst at the time given, and each write returns only once its first sample is due within the
// device's 100 ms of buffer, as a real device's does once its buffers are full.
//
// Receiving, it hands over the samples of a file (play=PATH, cf32) at the rate set, as they would
// arrive, then silence; PATH.played appears once the whole file has been handed over.
//
// Arguments: driver=FAKE, record=PATH, play=PATH. The samples go to PATH (cf32, as received, one burst after the
// other), one line per write to PATH.log ("TIME_NS COUNT FLAGS": the time the write's first sample
// goes on the air), and the settings at close to PATH.settings ("rate R", "frequency HZ", "gain DB").

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <algorithm>
#include <chrono>
#include <complex>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr long long BufferNs = 100'000'000;

long long WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class TFakeTransmitter final : public SoapySDR::Device {
public:
    explicit TFakeTransmitter(const SoapySDR::Kwargs& args) {
        const auto record = args.find("record");
        if (record != args.end()) {
            path_ = record->second;
            samples_.open(path_, std::ios::binary | std::ios::trunc);
            log_.open(path_ + ".log", std::ios::trunc);
        }
        if (const auto play = args.find("play"); play != args.end()) {
            playPath_ = play->second;
            play_.open(playPath_, std::ios::binary);
        }
    }
    ~TFakeTransmitter() override {
        if (path_.empty()) return;
        std::ofstream settings(path_ + ".settings", std::ios::trunc);
        settings << "rate " << rate_ << "\nfrequency " << frequency_ << "\ngain " << gain_ << "\n";
    }

    std::string getDriverKey() const override { return "FAKE"; }
    std::string getHardwareKey() const override { return "Fake transmitter"; }
    size_t getNumChannels(const int) const override { return 1; }

    void setSampleRate(const int, const size_t, const double rate) override { rate_ = rate; }
    double getSampleRate(const int, const size_t) const override { return rate_; }
    void setFrequency(const int, const size_t, const double frequency, const SoapySDR::Kwargs&) override {
        frequency_ = frequency;
    }
    double getFrequency(const int, const size_t) const override { return frequency_; }
    void setGain(const int, const size_t, const double gain) override { gain_ = gain; }
    double getGain(const int, const size_t) const override { return gain_; }
    SoapySDR::Range getGainRange(const int, const size_t) const override { return SoapySDR::Range(0.0, 47.0); }

    bool hasHardwareTime(const std::string&) const override { return true; }
    long long getHardwareTime(const std::string&) const override { return WallNs(); }

    SoapySDR::Stream* setupStream(const int direction, const std::string& format, const std::vector<size_t>&,
                                  const SoapySDR::Kwargs&) override {
        if (format != SOAPY_SDR_CF32) throw std::runtime_error("the fake takes CF32 streams only");
        return reinterpret_cast<SoapySDR::Stream*>(direction == SOAPY_SDR_TX ? &transmit_ : &receive_);
    }
    void closeStream(SoapySDR::Stream*) override {}
    size_t getStreamMTU(SoapySDR::Stream*) const override { return 65536; }
    int activateStream(SoapySDR::Stream* stream, const int, const long long, const size_t) override {
        if (stream == reinterpret_cast<SoapySDR::Stream*>(&receive_)) receivingSince_ = WallNs();
        return 0;
    }

    // Receiving: the samples of the play file, as fast as the rate gives them; silence after its end.
    int readStream(SoapySDR::Stream*, void* const* buffs, const size_t numElems, int& flags, long long& timeNs,
                   const long timeoutUs) override {
        flags = 0;
        const auto due = static_cast<long long>(static_cast<double>(WallNs() - receivingSince_) * rate_ / 1e9);
        const long long ready = std::min<long long>(due - delivered_, static_cast<long long>(numElems));
        if (ready <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<long>(timeoutUs, 10000)));
            return SOAPY_SDR_TIMEOUT;
        }
        auto* out = static_cast<std::complex<float>*>(buffs[0]);
        std::fill(out, out + ready, std::complex<float>{});
        if (play_) {
            play_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(ready * sizeof(*out)));
            if (!play_) std::ofstream(playPath_ + ".played");  // the whole file has been handed over
        }
        timeNs = receivingSince_ + static_cast<long long>(static_cast<double>(delivered_) * 1e9 / rate_);
        delivered_ += ready;
        return static_cast<int>(ready);
    }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override { return 0; }

    int writeStream(SoapySDR::Stream*, const void* const* buffs, const size_t numElems, int& flags,
                    const long long timeNs, const long) override {
        std::lock_guard lock(lock_);
        const size_t count = std::min<size_t>(numElems, 65536);
        // A timed write starts a burst; one that follows on goes out right after the last sample,
        // or at once when it comes too late for that.
        long long startNs = (flags & SOAPY_SDR_HAS_TIME) != 0 ? timeNs : nextNs_;
        if (startNs < WallNs()) startNs = std::max(startNs, WallNs());
        if (log_) log_ << startNs << " " << count << " " << flags << "\n" << std::flush;
        if (count > 0 && samples_)
            samples_.write(static_cast<const char*>(buffs[0]),
                           static_cast<std::streamsize>(count * sizeof(std::complex<float>)));
        nextNs_ = startNs + static_cast<long long>(static_cast<double>(count) * 1e9 / rate_);
        // Hardware takes no more than its buffer holds: the caller waits until the samples are due.
        const long long wait = startNs - BufferNs - WallNs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        return static_cast<int>(count);
    }

private:
    std::mutex lock_;
    std::string path_;
    std::ofstream samples_;
    std::ofstream log_;
    double rate_ = 1e6;
    double frequency_ = 0.0;
    double gain_ = 0.0;
    long long nextNs_ = 0;
    int transmit_ = 0, receive_ = 0;  // what the streams' handles point at
    std::string playPath_;
    std::ifstream play_;
    long long receivingSince_ = 0;
    long long delivered_ = 0;
};

SoapySDR::KwargsList FindFake(const SoapySDR::Kwargs& args) {
    const auto driver = args.find("driver");
    if (driver != args.end() && driver->second != "FAKE") return {};
    SoapySDR::Kwargs found{{"driver", "FAKE"}, {"label", "Fake transmitter"}};
    for (const char* key : {"record", "play"})
        if (const auto value = args.find(key); value != args.end()) found[key] = value->second;
    return {found};
}

SoapySDR::Device* MakeFake(const SoapySDR::Kwargs& args) { return new TFakeTransmitter(args); }

const SoapySDR::Registry RegisterFake("FAKE", &FindFake, &MakeFake, SOAPY_SDR_ABI_VERSION);

}  // namespace
