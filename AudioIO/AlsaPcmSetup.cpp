// The format, ring and period of an ALSA playback stream.

#include "AudioIO/AlsaPcmSetup.h"

#include <algorithm>
#include <functional>

namespace tonkarel::audio {
namespace {

// How much sound ALSA's ring holds ahead of what is heard. Big enough that the writer can sleep
// a whole wave buffer between wake-ups with plenty to spare; below what a ring of wave buffers
// still holds when the oldest has played and is refilled (three of four 186 ms buffers at the
// usual 8-bit rate), so the ring can be kept full and nothing waits for more than is queued.
constexpr unsigned RingMicroseconds = 500'000;
// Periods per ring: fewer means fewer interrupts (or sound-server requests) per second.
constexpr unsigned PeriodsPerRing = 3;
}  // namespace

std::string FormatText(const WAVEFORMATEX& format) {
    return std::to_string(format.wBitsPerSample) + "-bit " + (format.nChannels == 2 ? "stereo" : "mono") + " at " +
           std::to_string(format.nSamplesPerSec) + " frames per second";
}

// The stream's format, ring and period, chosen here rather than by snd_pcm_set_params (which makes
// the period a quarter of the ring) so that there are three periods, the fewest the pulse plugin
// allows.
TConfigured Configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t& ringFrames, bool& canPause) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    const snd_pcm_format_t sampleFormat = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // A device that cannot take the format refuses it here; resampling is allowed, so the plug
    // layer or the sound server converts what the card lacks.
    const std::function<int()> formatSteps[] = {
        [&] { return snd_pcm_hw_params_any(pcm, hw); },
        [&] { return snd_pcm_hw_params_set_rate_resample(pcm, hw, 1); },
        [&] { return snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED); },
        [&] { return snd_pcm_hw_params_set_format(pcm, hw, sampleFormat); },
        [&] { return snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels); },
        [&] { return snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0); },
    };
    for (const auto& step : formatSteps) {
        if (const int err = step(); err < 0) return {WAVERR_BADFORMAT, err};
    }
    unsigned ringTime = RingMicroseconds;
    if (const int err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &ringTime, nullptr); err < 0) {
        return {MMSYSERR_ERROR, err};
    }
    snd_pcm_uframes_t ring = 0;
    if (const int err = snd_pcm_hw_params_get_buffer_size(hw, &ring); err < 0) return {MMSYSERR_ERROR, err};
    snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(ring / PeriodsPerRing, 1);
    if (const int err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr); err < 0) {
        return {MMSYSERR_ERROR, err};
    }
    if (const int err = snd_pcm_hw_params(pcm, hw); err < 0) return {MMSYSERR_ERROR, err};
    // What the device settled on.
    if (const int err = snd_pcm_hw_params_get_buffer_size(hw, &ring); err < 0) return {MMSYSERR_ERROR, err};
    canPause = snd_pcm_hw_params_can_pause(hw) == 1;

    // The writer starts the stream itself once it has written what it has; ALSA starts it on
    // its own only when the ring is full. The writer decides how much to write and when, so a
    // write takes whatever room there is rather than refusing less than a period.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    const std::function<int()> swSteps[] = {
        [&] { return snd_pcm_sw_params_current(pcm, sw); },
        [&] { return snd_pcm_sw_params_set_start_threshold(pcm, sw, ring); },
        [&] { return snd_pcm_sw_params_set_avail_min(pcm, sw, 1); },
        [&] { return snd_pcm_sw_params(pcm, sw); },
    };
    for (const auto& step : swSteps) {
        if (const int err = step(); err < 0) return {MMSYSERR_ERROR, err};
    }
    ringFrames = ring;
    return {MMSYSERR_NOERROR, 0};
}

}  // namespace tonkarel::audio
