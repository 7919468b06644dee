#pragma once
// Setting up an ALSA playback stream for the wave-out driver: the format, and a ring and period
// chosen for few wake-ups.

#include "AudioIO/WaveOut.h"

#include <alsa/asoundlib.h>

#include <string>

namespace tonkarel::audio {

// "8-bit mono at 22025 frames per second", for the texts of failures.
std::string FormatText(const WAVEFORMATEX& format);

struct TConfigured {
    MMRESULT Result;
    int AlsaError;
};

// Sets the stream's format, ring and period; returns the ring's frames and whether the device can
// pause. On failure the result and ALSA's error say what it refused.
TConfigured Configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t& ringFrames, bool& canPause);

}  // namespace tonkarel::audio
