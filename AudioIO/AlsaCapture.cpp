// Reads interleaved frames from an ALSA capture device in whatever sample format it offers and
// keeps the first channel as float.

#include "AudioIO/AlsaCapture.h"

#include "AudioIO/AlsaDiagnostics.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace tonkarel::audio {
namespace {

// Ways a device can deliver samples, in the order asked for, with how each becomes a float.
struct TSampleFormat {
    snd_pcm_format_t Format;
    float (*ToFloat)(const std::byte* sample);
};

template <typename T>
T Load(const std::byte* sample) {
    T value;
    std::memcpy(&value, sample, sizeof value);
    return value;
}

constexpr std::array<TSampleFormat, 4> SampleFormats{{
    {SND_PCM_FORMAT_FLOAT, [](const std::byte* s) { return Load<float>(s); }},
    {SND_PCM_FORMAT_S32, [](const std::byte* s) { return static_cast<float>(Load<std::int32_t>(s) / 2147483648.0); }},
    {SND_PCM_FORMAT_S16, [](const std::byte* s) { return static_cast<float>(Load<std::int16_t>(s)) / 32768.0F; }},
    {SND_PCM_FORMAT_U8,
     [](const std::byte* s) { return (static_cast<float>(Load<std::uint8_t>(s)) - 128.0F) / 128.0F; }},
}};

// Ring and period asked of the device: room for a slow reader, and a wake-up every 50 ms.
constexpr unsigned BufferMicroseconds = 500'000;
constexpr unsigned PeriodMicroseconds = 50'000;

// ALSA's reasons, in words that say what to do; the ones not here keep ALSA's own text.
constexpr std::array<std::pair<int, const char*>, 4> OpenReasons{{
    {ENOENT, "ALSA knows no device of that name"},
    {ENODEV, "the sound card is not there"},
    {EBUSY, "another program is using it"},
    {EACCES, "no permission to open it"},
}};

std::string Reason(int error) {
    const auto known = std::find_if(OpenReasons.begin(), OpenReasons.end(),
                                    [error](const auto& entry) { return -entry.first == error; });
    const std::string said = TakeAlsaMessage();
    if (-ENOENT == error) return std::string(known->second) + "; " + CaptureListHint;
    if (known != OpenReasons.end()) return known->second;
    return said.empty() ? std::string(snd_strerror(error)) : said;
}

class TAlsaCapture final : public TCaptureSource {
public:
    ~TAlsaCapture() override {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
    }
    std::string Open(const std::string& name, double rate);
    double Rate() const override { return rate_; }
    TCaptureBlock Read(std::chrono::milliseconds wait) override;
    std::uint64_t Overruns() const override { return overruns_; }

private:
    snd_pcm_t* pcm_ = nullptr;
    double rate_ = 0.0;
    unsigned channels_ = 1;
    const TSampleFormat* format_ = nullptr;
    std::size_t frameBytes_ = 0;
    std::vector<std::byte> raw_;
    std::vector<float> block_;
    std::uint64_t overruns_ = 0;
};

std::string TAlsaCapture::Open(const std::string& name, double rate) {
    SilenceAlsaErrors();
    TakeAlsaMessage();
    if (const int error = snd_pcm_open(&pcm_, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK); error < 0) {
        pcm_ = nullptr;
        return Reason(error);
    }
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    int error = snd_pcm_hw_params_any(pcm_, params);
    if (error >= 0) error = snd_pcm_hw_params_set_access(pcm_, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error < 0) return "it cannot be read frame by frame (" + Reason(error) + ")";
    for (const TSampleFormat& format : SampleFormats) {
        if (snd_pcm_hw_params_set_format(pcm_, params, format.Format) == 0) {
            format_ = &format;
            break;
        }
    }
    if (format_ == nullptr) return "it offers no sample format the receiver reads (float, 32, 16 or 8 bits)";
    if ((error = snd_pcm_hw_params_set_channels_near(pcm_, params, &channels_)) < 0) {
        return "it offers no channel count (" + Reason(error) + ")";
    }
    unsigned wanted = static_cast<unsigned>(rate);
    int direction = 0;
    snd_pcm_hw_params_set_rate_resample(pcm_, params, 1);
    if ((error = snd_pcm_hw_params_set_rate_near(pcm_, params, &wanted, &direction)) < 0) {
        return "it offers no rate near " + std::to_string(static_cast<unsigned>(rate)) + " (" + Reason(error) + ")";
    }
    unsigned bufferTime = BufferMicroseconds;
    unsigned periodTime = PeriodMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(pcm_, params, &bufferTime, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm_, params, &periodTime, nullptr);
    if ((error = snd_pcm_hw_params(pcm_, params)) < 0) return "it cannot be set up (" + Reason(error) + ")";
    rate_ = wanted;
    frameBytes_ = static_cast<std::size_t>(snd_pcm_format_physical_width(format_->Format) / 8) * channels_;
    // Room for the whole ring: each read takes all there is (some plugins, ALSA's file plugin with
    // an input file among them, fill all the room they report and drop what is not read at once).
    snd_pcm_uframes_t ringFrames = 0;
    if ((error = snd_pcm_hw_params_get_buffer_size(params, &ringFrames)) < 0)
        return "it reports no ring size (" + Reason(error) + ")";
    raw_.resize(std::max<snd_pcm_uframes_t>(1, ringFrames) * frameBytes_);
    if ((error = snd_pcm_prepare(pcm_)) < 0 || (error = snd_pcm_start(pcm_)) < 0) {
        return "it does not start (" + Reason(error) + ")";
    }
    return {};
}

TCaptureBlock TAlsaCapture::Read(std::chrono::milliseconds wait) {
    block_.clear();
    const auto failed = [](int error) {
        return TCaptureBlock{{}, "the input failed while listening (" + Reason(error) + ")"};
    };
    const auto recover = [this](int error) {
        // A reader too slow for the ring (an overrun) loses what the device could not keep, and
        // carries on; the calls in that moment are lost, the later ones are heard.
        if (error == -EPIPE) ++overruns_;
        if (snd_pcm_recover(pcm_, error, 1) < 0) return false;
        return snd_pcm_start(pcm_) >= 0 || snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING;
    };
    int ready = snd_pcm_wait(pcm_, static_cast<int>(wait.count()));
    if (ready < 0) {
        if (!recover(ready)) return failed(ready);
        return {block_, {}};
    }
    if (ready == 0) return {block_, {}};
    const snd_pcm_sframes_t available = snd_pcm_avail_update(pcm_);
    if (available < 0) {
        if (!recover(static_cast<int>(available))) return failed(static_cast<int>(available));
        return {block_, {}};
    }
    const auto frames = std::min(static_cast<snd_pcm_uframes_t>(available), raw_.size() / frameBytes_);
    const snd_pcm_sframes_t got = frames > 0 ? snd_pcm_readi(pcm_, raw_.data(), frames) : 0;
    if (got == -EAGAIN) return {block_, {}};
    if (got < 0) {
        if (!recover(static_cast<int>(got))) return failed(static_cast<int>(got));
        return {block_, {}};
    }
    if (got == 0) {
        // Ready, and yet nothing to read (a file device at the end of its input): do not spin.
        std::this_thread::sleep_for(wait);
        return {block_, {}};
    }
    block_.resize(static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = format_->ToFloat(raw_.data() + i * frameBytes_);
    return {block_, {}};
}

}  // namespace

std::unique_ptr<TCaptureSource> OpenAlsaCapture(const std::string& name, double rate, std::string& problem) {
    auto capture = std::make_unique<TAlsaCapture>();
    problem = capture->Open(name, rate);
    if (!problem.empty()) return nullptr;
    return capture;
}

}  // namespace tonkarel::audio
