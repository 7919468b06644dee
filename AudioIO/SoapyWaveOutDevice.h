#pragma once
// One open SoapySDR transmitter behind a wave-out handle.
//
// A writer thread of its own takes the written buffers in order, brings their 8-bit samples up to
// the IQ rate (iq/AudioUpsampler.h), puts them on the carrier (iq/Modulation.h) and writes them to
// the device's transmit stream, which blocks as hardware does once its own buffers are full. The
// first samples after a start, a pause or a dry spell are written with a time stamp a little ahead
// of the device's clock; from then on each buffer's last sample has a known time on that clock,
// and the buffer is reported done (MM_WOM_DONE) once the device's clock has passed it: by the
// device's own time stamps where it keeps a clock, else by the system's steady clock.
//
// Pause stops the writing (what the device holds still goes out), restart carries on with a fresh
// time stamp; reset returns every queued buffer; close with buffers queued is refused. Locks: the
// driver's table lock only to find a device, then this device's lock_, then the message queue's.
// The device is called only by the writer thread, outside lock_, and by Close after the writer
// has stopped.

#include "AudioIO/SoapyTransmitSettings.h"
#include "AudioIO/WaveOutDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iq/AudioUpsampler.h"
#include "iq/Modulation.h"

namespace SoapySDR {
class Device;
class Stream;
}  // namespace SoapySDR

namespace tonkarel::audio {

class TSoapyWaveOutDevice {
public:
    // Opens the device for the (already checked) format. On failure returns the result, leaves
    // `device` empty and sets the failure detail.
    static MMRESULT Open(std::unique_ptr<TSoapyWaveOutDevice>& device, HWAVEOUT handle,
                         const TSoapyTransmitSettings& settings, const WAVEFORMATEX& format, DWORD_PTR dwCallback,
                         DWORD fdwOpen, std::atomic<std::uint64_t>& underruns);

    ~TSoapyWaveOutDevice();  // stops at once, without notifications
    TSoapyWaveOutDevice(const TSoapyWaveOutDevice&) = delete;
    TSoapyWaveOutDevice& operator=(const TSoapyWaveOutDevice&) = delete;

    MMRESULT PrepareHeader(WAVEHDR* header, UINT headerSize) { return PrepareWaveHeader(header, headerSize); }
    MMRESULT UnprepareHeader(WAVEHDR* header, UINT headerSize) { return UnprepareWaveHeader(header, headerSize); }
    MMRESULT Write(WAVEHDR* header, UINT headerSize);
    MMRESULT Pause();
    MMRESULT Restart();
    MMRESULT Reset();
    MMRESULT Close();

private:
    TSoapyWaveOutDevice(SoapySDR::Device* sdr, SoapySDR::Stream* stream, const TSoapyTransmitSettings& settings,
                        const WAVEFORMATEX& format, HWAVEOUT handle, DWORD_PTR dwCallback, DWORD fdwOpen,
                        std::atomic<std::uint64_t>& underruns);

    // Writer thread.
    void Run();
    long long Now() const;  // the device's clock in nanoseconds
    // Writes the samples, the first at startNs on the device's clock when they do not follow on.
    bool Send(const std::vector<std::uint8_t>& samples, long long startNs);
    void RetireHeard(std::unique_lock<std::mutex>& lock);
    void Fail(const std::string& what);
    void StopWriter();

    SoapySDR::Device* sdr_;
    SoapySDR::Stream* stream_;
    const std::string name_;
    const double iqRate_;
    const std::uint32_t multiple_;
    const unsigned frameBytes_;
    const bool hardwareTime_;
    const std::chrono::steady_clock::time_point openedAt_;
    std::atomic<std::uint64_t>& underruns_;

    // The writer's own: the samples on their way.
    iq::TAudioUpsampler upsampler_;
    iq::TIqModulator modulator_;
    std::vector<float> tone_;
    std::vector<std::complex<float>> iq_;
    bool timed_ = false;        // the next write needs no time stamp: it follows on
    long long nextTimeNs_ = 0;  // the device time of the next sample written

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable reset_;
    TWaveOutQueue queue_;
    std::deque<long long> heardAt_;  // device time of the end of each buffer sent, oldest first
    bool pauseWanted_ = false;
    bool resetWanted_ = false;
    bool stop_ = false;
    bool closed_ = false;
    bool failed_ = false;
    std::string failure_;
    std::thread writer_;
};

}  // namespace tonkarel::audio
