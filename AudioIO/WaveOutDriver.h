#pragma once
// What stands behind the wave-out API: a driver per sound system (the sound server through
// libpulse, ALSA, the simulated device) as peers behind one interface. The API hands each call,
// arguments untouched, to the current driver; the system driver (AudioIO/SystemWaveOut.h), which
// chooses between the sound server and ALSA, is current unless a TWaveOutDriverScope has
// installed another.

#include "AudioIO/WaveOut.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::audio {

class TWaveOutDriver {
public:
    virtual ~TWaveOutDriver() = default;

    virtual MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                          DWORD_PTR dwInstance, DWORD fdwOpen) = 0;
    virtual MMRESULT PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) = 0;
    virtual MMRESULT UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) = 0;
    virtual MMRESULT Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) = 0;
    virtual MMRESULT Pause(HWAVEOUT device) = 0;
    virtual MMRESULT Restart(HWAVEOUT device) = 0;
    virtual MMRESULT Reset(HWAVEOUT device) = 0;
    virtual MMRESULT Close(HWAVEOUT device) = 0;

    virtual std::vector<TWaveOutDeviceInfo> Devices() = 0;
    virtual std::uint64_t Underruns() const { return 0; }
    virtual MMRESULT Heard(HWAVEOUT, TWaveOutHeard*) { return MMSYSERR_NOTSUPPORTED; }
};

// The driver that the API calls now.
TWaveOutDriver& CurrentWaveOutDriver();

// The ALSA driver alone (the system driver uses it when no sound server answers).
TWaveOutDriver& AlsaWaveOutDriver();

// Makes `driver` current for its lifetime, then restores the one before. Scopes nest; end them in
// reverse order, on the thread that runs the program's logic.
class TWaveOutDriverScope {
public:
    explicit TWaveOutDriverScope(TWaveOutDriver& driver);
    ~TWaveOutDriverScope();
    TWaveOutDriverScope(const TWaveOutDriverScope&) = delete;
    TWaveOutDriverScope& operator=(const TWaveOutDriverScope&) = delete;

private:
    TWaveOutDriver* previous_;
};

// Which device an open asks for, as the drivers see a device id.
struct TWaveOutTarget {
    enum class TKind { Mapper, Number, Name };
    TKind Kind = TKind::Mapper;
    UINT Number = 0;   // TKind::Number
    std::string Name;  // TKind::Name: as registered
};
TWaveOutTarget ResolveWaveOutTarget(UINT deviceId);

// A handle no driver has given out before.
HWAVEOUT NewWaveOutHandle();

// For a driver whose operation fails: what failed, on which device, and the sound system's reason
// (a hint of what to do after it where one helps). It is the result's text for waveOutGetErrorText
// on this thread until the next wave-out operation starts.
void SetWaveOutFailureDetail(MMRESULT result, std::string_view detail);
void ClearWaveOutFailureDetail();
// The detail set for `result` since the last operation started; empty when there is none.
std::string WaveOutFailureDetail(MMRESULT result);

// What to do when no output answers to the name or number given, or none opens.
inline constexpr std::string_view FindAnOutputHint =
    "is a sound server running? `tonkarel-cli devices` lists the outputs";
inline constexpr std::string_view ListOutputsHint = "`tonkarel-cli devices` lists the outputs";

}  // namespace tonkarel::audio
