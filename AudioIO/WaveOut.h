#pragma once
// The wave-out API: open an output device for a PCM format, hand it buffers described by headers,
// and learn through window messages when each buffer has been played.
//
// Every operation returns MMSYSERR_NOERROR (0) or an error code; waveOutGetErrorText turns a code
// into text. Notifications (MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE) are posted to the window given
// at open and wait in the message queue: they are never delivered inside the call that caused them.
// Buffers are played and returned strictly in the order written.
//
// The operations run on the current driver (see AudioIO/WaveOutDriver.h): the sound server when
// one answers, else ALSA, unless a test has installed another one, such as the simulated device.

#include "platform/WindowMessages.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::audio {

using platform::HWND;
using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;

// An open output device. Handles are never reused, so a stale handle is refused, not mistaken.
enum class HWAVEOUT : std::uintptr_t {};  // HWAVEOUT{} (0) names no device

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;         // unspecified failure
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;   // no such device
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;    // driver not enabled
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;     // device busy
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;   // not an open device
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;      // no driver
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;         // out of memory
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;  // operation not supported
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;     // unknown error code
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;    // unknown flag
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;   // bad argument
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;   // handle in use by another thread
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;      // format not supported
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;   // buffers still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;     // header not prepared
inline constexpr MMRESULT WAVERR_SYNC = 35;           // synchronous device

// Device ids: 0 .. waveOutGetNumDevs()-1, WAVE_MAPPER for the system's choice (the sound server's
// default sink, else ALSA's "default"), or an id from RegisterWaveOutDeviceName.
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveOutOpen flags.
inline constexpr DWORD CALLBACK_NULL = 0x00000;    // no notifications
inline constexpr DWORD CALLBACK_WINDOW = 0x10000;  // dwCallback is an HWND
inline constexpr DWORD CALLBACK_TYPEMASK = 0x70000;
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x1;  // not supported: refused
inline constexpr DWORD WAVE_ALLOWSYNC = 0x2;     // accepted; every device here is asynchronous

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// WAVEHDR::dwFlags.
inline constexpr DWORD WHDR_DONE = 0x01;       // the device has finished with the buffer
inline constexpr DWORD WHDR_PREPARED = 0x02;   // waveOutPrepareHeader succeeded
inline constexpr DWORD WHDR_BEGINLOOP = 0x04;  // loops are not supported: played once
inline constexpr DWORD WHDR_ENDLOOP = 0x08;
inline constexpr DWORD WHDR_INQUEUE = 0x10;  // written and not yet returned

// Notifications: wParam is the device handle; for MM_WOM_DONE lParam is the WAVEHDR* as integer.
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;

// Room for the longest text of waveOutGetErrorText, terminating zero included.
inline constexpr UINT MAXERRORLENGTH = 256;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag = 0;       // WAVE_FORMAT_PCM
    WORD nChannels = 0;        // 1 or 2
    DWORD nSamplesPerSec = 0;  // frames per second
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;     // bytes per frame: nChannels * wBitsPerSample / 8
    WORD wBitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    WORD cbSize = 0;          // no extra format bytes
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is byte-packed");

// Describes one buffer. The device reads dwBufferLength bytes from lpData (whole frames; a trailing
// partial frame is not played) between waveOutWrite and the buffer's MM_WOM_DONE; the caller must
// leave the header and the bytes alone until then. Pass sizeof(WAVEHDR) as the size argument.
struct WAVEHDR {
    char* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    DWORD_PTR dwUser = 0;
    DWORD dwFlags = 0;
    DWORD dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    DWORD_PTR reserved = 0;
};

// Opens a device for the format. dwCallback is the HWND for CALLBACK_WINDOW (it must be a live
// target); MM_WOM_OPEN is posted to it on success. On failure *device is HWAVEOUT{}.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);

// Makes a header usable for writing (sets WHDR_PREPARED) / releases it again. Unpreparing a header
// that is still queued is refused with WAVERR_STILLPLAYING.
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);

// Queues a prepared buffer: clears WHDR_DONE, sets WHDR_INQUEUE. When it has been played the device
// clears WHDR_INQUEUE, sets WHDR_DONE and posts MM_WOM_DONE. An unprepared header is refused
// with WAVERR_UNPREPARED, one already queued with WAVERR_STILLPLAYING.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);

// Holds playback at its position (also before the first write) / resumes it. Repeating either
// is harmless.
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);

// Stops playback and returns every queued buffer, in order, each marked done with its MM_WOM_DONE.
// The pause state stays as it was.
MMRESULT waveOutReset(HWAVEOUT device);

// Closes the device and posts MM_WOM_CLOSE; refused with WAVERR_STILLPLAYING while buffers are
// queued. The handle is invalid afterwards.
MMRESULT waveOutClose(HWAVEOUT device);

// Clear English text for a result, cut to fit `size` bytes including the terminating zero.
// Right after a failed operation on this thread, the text of that result also carries what the
// sound system said about it. MMSYSERR_BADERRNUM for an unknown code (the text still names it).
MMRESULT waveOutGetErrorText(MMRESULT result, char* text, UINT size);

// The same text as a string.
std::string WaveOutErrorText(MMRESULT result);

// Number of numbered output devices of the current driver.
UINT waveOutGetNumDevs();

// One output device, for listing: its id, the sound system's name for it and a description.
struct TWaveOutDeviceInfo {
    UINT Id = 0;
    std::string Name;         // what opens it: "pulse:SINK", "plughw:CARD=PCH,DEV=0"
    std::string Description;  // one line
    bool IsDefault = false;   // the device WAVE_MAPPER opens
};

// The numbered output devices of the current driver, Id 0 first.
std::vector<TWaveOutDeviceInfo> ListWaveOutDevices();

// A device id that opens the device of this name: "pulse:SINK" for a sink of the sound server,
// "alsa:NAME" or any other name for an ALSA device (such as "plughw:1,0"). The same name always gives the same id; ids
// from here lie outside the numbered range and are never WAVE_MAPPER.
UINT RegisterWaveOutDeviceName(std::string_view name);

// Where playing is now: the bytes heard since the device opened (the one leaving the sound system
// at this moment, its latency counted), and the system clock's time of that reading. Calls are
// put on air at an instant from it. MMSYSERR_NOTSUPPORTED when the driver cannot tell.
struct TWaveOutHeard {
    std::uint64_t Bytes = 0;
    std::chrono::system_clock::time_point At;
};
MMRESULT waveOutGetHeard(HWAVEOUT device, TWaveOutHeard* heard);

// Times a device of the current driver ran dry before the next buffer reached it and recovered
// (since the process started). Running out at the end of the sound is not counted.
std::uint64_t WaveOutUnderruns();

}  // namespace tonkarel::audio
