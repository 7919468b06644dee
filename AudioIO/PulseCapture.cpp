// Records from a source of the sound server: connect, wait for the stream, then hand over what the
// server sends, a fragment at a time.

#include "AudioIO/PulseCapture.h"

#include "AudioIO/PulseEnded.h"
#include "AudioIO/PulseServer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tonkarel::audio {
namespace {

using TClock = std::chrono::steady_clock;

// A server that accepts the connection but does not set up the stream is treated as not there.
constexpr auto SetUpTimeout = std::chrono::seconds(3);
// The server hands over what it recorded this often, so calls are printed soon after they end.
constexpr pa_usec_t FragmentTime = 50'000;

std::string SourceText(const std::optional<std::string>& source) {
    return source ? "source \"" + *source + "\"" : "default source";
}

class TPulseCapture final : public TCaptureSource {
public:
    ~TPulseCapture() override;
    std::string Open(const std::optional<std::string>& source, double rate);
    double Rate() const override { return rate_; }
    TCaptureBlock Read(std::chrono::milliseconds wait) override;

private:
    // One round of the main loop, blocking until `until` at most; false when the loop broke.
    bool Iterate(TClock::time_point until);
    std::string ServerError() const { return pa_strerror(pa_context_errno(context_)); }
    // Not empty once the connection or the stream has ended, saying how.
    std::string Broken() const;
    // Moves what the server has sent into block_.
    void TakeFragments();

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    double rate_ = 0.0;
    std::vector<float> block_;
};

TPulseCapture::~TPulseCapture() {
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
}

bool TPulseCapture::Iterate(TClock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - TClock::now()).count();
    return pa_mainloop_prepare(loop_, static_cast<int>(std::clamp<long long>(left, 0, 1'000'000))) >= 0 &&
           pa_mainloop_poll(loop_) >= 0 && pa_mainloop_dispatch(loop_) >= 0;
}

std::string TPulseCapture::Open(const std::optional<std::string>& source, double rate) {
    const auto noServer = [](const std::string& why) {
        return "no sound server answers (" + why + "); is one running? " + CaptureListHint;
    };
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return noServer("cannot start a connection");
    context_ = pa_context_new(pa_mainloop_get_api(loop_), PulseClientName);
    if (context_ == nullptr) return noServer("cannot start a connection");
    // A server is used when there is one; none is started for us.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return noServer(ServerError());
    const auto giveUp = TClock::now() + SetUpTimeout;
    pa_context_state_t contextState;
    while ((contextState = pa_context_get_state(context_)) != PA_CONTEXT_READY && !Ended(contextState)) {
        if (TClock::now() > giveUp) return noServer("it does not answer");
        if (!Iterate(giveUp)) return noServer("the connection broke");
    }
    if (contextState != PA_CONTEXT_READY) return noServer(ServerError());

    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = 1;
    if (pa_sample_spec_valid(&format) == 0) {
        return "the sound server cannot record at " + std::to_string(format.rate) + " frames per second";
    }
    stream_ = pa_stream_new(context_, PulseClientName, &format, nullptr);
    if (stream_ == nullptr) return "the sound server cannot record this format (" + ServerError() + ")";
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FragmentTime, &format));
    if (pa_stream_connect_record(stream_, source ? source->c_str() : nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) <
        0) {
        return "the sound server cannot record from its " + SourceText(source) + " (" + ServerError() + ")";
    }
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY && !Ended(streamState)) {
        if (TClock::now() > giveUp) return "the sound server does not start the recording";
        if (!Iterate(giveUp)) return "the connection to the sound server broke";
    }
    if (streamState != PA_STREAM_READY) {
        if (pa_context_errno(context_) == PA_ERR_NOENTITY && source) {
            return "the sound server has no source \"" + *source + "\"; " + CaptureListHint;
        }
        return "the sound server cannot record from its " + SourceText(source) + " (" + ServerError() + ")";
    }
    rate_ = pa_stream_get_sample_spec(stream_)->rate;
    return {};
}

std::string TPulseCapture::Broken() const {
    if (Ended(pa_context_get_state(context_)))
        return "the sound server went away while listening (" + ServerError() + ")";
    if (Ended(pa_stream_get_state(stream_))) return "the sound server ended the recording (" + ServerError() + ")";
    return {};
}

void TPulseCapture::TakeFragments() {
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        const std::size_t frames = bytes / sizeof(float);
        const std::size_t at = block_.size();
        block_.resize(at + frames, 0.0F);
        // A hole (no data, a length) is time the source did not record: silence keeps the clock.
        if (data != nullptr) std::memcpy(block_.data() + at, data, frames * sizeof(float));
        pa_stream_drop(stream_);
    }
}

TCaptureBlock TPulseCapture::Read(std::chrono::milliseconds wait) {
    block_.clear();
    const auto until = TClock::now() + wait;
    for (;;) {
        if (std::string broken = Broken(); !broken.empty()) return {{}, std::move(broken)};
        TakeFragments();
        if (!block_.empty() || TClock::now() >= until) return {block_, {}};
        if (!Iterate(until)) return {{}, "the connection to the sound server broke"};
    }
}

}  // namespace

std::unique_ptr<TCaptureSource> OpenPulseCapture(const std::optional<std::string>& source, double rate,
                                                 std::string& problem) {
    auto capture = std::make_unique<TPulseCapture>();
    problem = capture->Open(source, rate);
    if (!problem.empty()) return nullptr;
    return capture;
}

}  // namespace tonkarel::audio
