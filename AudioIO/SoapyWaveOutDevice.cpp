/*
 * Plays queued wave-out buffers on an SDR from a writer thread of its own. Write, Pause, Restart
 * and Reset only change state under lock_ and the thread acts on it: Run copies the next unsent
 * buffer, and Send makes IQ samples of it and writes them with lock_ released. heardAt_ holds the
 * end time of each buffer sent but not yet returned, in queue order, so its size is also the index
 * of the next buffer to send. A buffer goes back to the caller when the clock passes its end time,
 * not when it is written.
 */
#include "AudioIO/SoapyWaveOutDevice.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <cmath>

#include "AudioIO/WaveOutDriver.h"

namespace tonkarel::audio {
namespace {

// The first samples after a start go out this far ahead of the device's clock.
constexpr long long LeadNs = 50'000'000;
constexpr long WriteTimeoutUs = 1'000'000;

std::string Named(const TSoapyTransmitSettings& settings) { return "SDR 'soapy:" + settings.DeviceArgs + "'"; }

}  // namespace

// Settings and format are checked before the hardware is touched. At an IQ rate of 2202500 a
// stream of 22025 Hz fits, 100 IQ samples to each of its own, while 22050 Hz gives about 99.89 and
// is refused.
MMRESULT TSoapyWaveOutDevice::Open(std::unique_ptr<TSoapyWaveOutDevice>& device, HWAVEOUT handle,
                                   const TSoapyTransmitSettings& settings, const WAVEFORMATEX& format,
                                   DWORD_PTR dwCallback, DWORD fdwOpen, std::atomic<std::uint64_t>& underruns) {
    const double multiple = settings.IqRate / format.nSamplesPerSec;
    if (format.nChannels != 1 || format.wBitsPerSample != 8 || multiple < 1.0 || multiple != std::floor(multiple)) {
        SetWaveOutFailureDetail(WAVERR_BADFORMAT, Named(settings) +
                                                      " sends 8-bit mono at an IQ rate that is a whole "
                                                      "multiple of the stream's rate");
        return WAVERR_BADFORMAT;
    }
    SoapySDR::Device* sdr = nullptr;
    try {
        sdr = SoapySDR::Device::make(settings.DeviceArgs);
    } catch (const std::exception& error) {
        // SoapySDR says "no match" when no module knows the arguments.
        const std::string reason = std::string(error.what()).ends_with("no match")
                                       ? std::string("SoapySDR finds no such device")
                                       : std::string(error.what());
        SetWaveOutFailureDetail(MMSYSERR_BADDEVICEID, "cannot open " + Named(settings) + ": " + reason +
                                                          "; `tonkarel-cli devices` lists the SDRs that can transmit");
        return MMSYSERR_BADDEVICEID;
    }
    SoapySDR::Stream* stream = nullptr;
    try {
        if (sdr->getNumChannels(SOAPY_SDR_TX) == 0) throw std::runtime_error("it cannot transmit");
        sdr->setSampleRate(SOAPY_SDR_TX, 0, settings.IqRate);
        sdr->setFrequency(SOAPY_SDR_TX, 0, settings.ChannelHz - settings.Modulation.IfHz);
        // The lowest gain unless asked: the safe start on a bench.
        sdr->setGain(SOAPY_SDR_TX, 0, settings.GainDb.value_or(sdr->getGainRange(SOAPY_SDR_TX, 0).minimum()));
        stream = sdr->setupStream(SOAPY_SDR_TX, SOAPY_SDR_CF32);
        if (stream == nullptr || sdr->activateStream(stream) != 0)
            throw std::runtime_error("its stream does not start");
    } catch (const std::exception& error) {
        // Until the device object exists nothing else owns these two, so they are released here,
        // the stream first.
        if (stream != nullptr) sdr->closeStream(stream);
        SoapySDR::Device::unmake(sdr);
        SetWaveOutFailureDetail(MMSYSERR_ERROR, "cannot transmit on " + Named(settings) + ": " + error.what());
        return MMSYSERR_ERROR;
    }
    device.reset(new TSoapyWaveOutDevice(sdr, stream, settings, format, handle, dwCallback, fdwOpen, underruns));
    // The open notification goes out before the thread starts, so it precedes those for returned
    // buffers.
    device->queue_.NotifyOpen();
    device->writer_ = std::thread([raw = device.get()] { raw->Run(); });
    return MMSYSERR_NOERROR;
}

TSoapyWaveOutDevice::TSoapyWaveOutDevice(SoapySDR::Device* sdr, SoapySDR::Stream* stream,
                                         const TSoapyTransmitSettings& settings, const WAVEFORMATEX& format,
                                         HWAVEOUT handle, DWORD_PTR dwCallback, DWORD fdwOpen,
                                         std::atomic<std::uint64_t>& underruns)
    : sdr_(sdr),
      stream_(stream),
      name_(Named(settings)),
      iqRate_(settings.IqRate),
      multiple_(static_cast<std::uint32_t>(settings.IqRate / format.nSamplesPerSec)),
      frameBytes_(format.nBlockAlign),
      hardwareTime_(sdr->hasHardwareTime()),
      openedAt_(std::chrono::steady_clock::now()),
      underruns_(underruns),
      upsampler_(format.nSamplesPerSec, multiple_),
      modulator_(settings.Modulation, settings.IqRate),
      queue_(handle, dwCallback, fdwOpen) {}

// The writer uses the stream, so it is joined before anything is released. After a successful
// Close sdr_ is null and only the stopping is repeated, which does nothing more.
TSoapyWaveOutDevice::~TSoapyWaveOutDevice() {
    StopWriter();
    if (sdr_ != nullptr) {
        sdr_->deactivateStream(stream_);
        sdr_->closeStream(stream_);
        SoapySDR::Device::unmake(sdr_);
    }
}

// Nanoseconds on the clock that start times and heardAt_ are measured by: the device's own if it
// has one, otherwise the time since opening. Values are comparable only within one device.
long long TSoapyWaveOutDevice::Now() const {
    if (hardwareTime_) return sdr_->getHardwareTime();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - openedAt_).count();
}

// After a failure on the writer thread the stored text is reported again on each write, since the
// thread itself has no caller to tell.
MMRESULT TSoapyWaveOutDevice::Write(WAVEHDR* header, UINT headerSize) {
    std::lock_guard lock(lock_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (failed_) {
        SetWaveOutFailureDetail(MMSYSERR_ERROR, failure_);
        return MMSYSERR_ERROR;
    }
    const MMRESULT result = queue_.Accept(header, headerSize);
    wake_.notify_one();
    return result;
}

// Stops further buffers from being sent. Those already sent play on and are returned as they are
// heard.
MMRESULT TSoapyWaveOutDevice::Pause() {
    std::lock_guard lock(lock_);
    pauseWanted_ = true;
    return MMSYSERR_NOERROR;
}

MMRESULT TSoapyWaveOutDevice::Restart() {
    std::lock_guard lock(lock_);
    pauseWanted_ = false;
    wake_.notify_one();
    return MMSYSERR_NOERROR;
}

// Waits until the writer has returned all buffers, so none is in use when the call returns. The
// test of stop_ keeps it from waiting for a thread that is ending.
MMRESULT TSoapyWaveOutDevice::Reset() {
    std::unique_lock lock(lock_);
    resetWanted_ = true;
    wake_.notify_one();
    reset_.wait(lock, [this] { return !resetWanted_ || stop_; });
    return MMSYSERR_NOERROR;
}

MMRESULT TSoapyWaveOutDevice::Close() {
    {
        std::lock_guard lock(lock_);
        if (closed_) return MMSYSERR_INVALHANDLE;
        // A buffer stays queued until it is heard, so closing is refused while the last one is
        // still playing, even though all its samples are written.
        if (!queue_.Empty()) return WAVERR_STILLPLAYING;
        closed_ = true;
    }
    // Called without lock_: the writer needs the lock to see stop_, and joining it while holding
    // the lock would never end.
    StopWriter();
    // The burst ends: a transmitter that keys by its samples lets go.
    int flags = SOAPY_SDR_END_BURST;
    const void* none[] = {iq_.data()};
    sdr_->writeStream(stream_, none, 0, flags, 0, WriteTimeoutUs);
    sdr_->deactivateStream(stream_);
    sdr_->closeStream(stream_);
    SoapySDR::Device::unmake(sdr_);
    // Tells the destructor that the device is already released.
    sdr_ = nullptr;
    queue_.NotifyClose();
    return MMSYSERR_NOERROR;
}

void TSoapyWaveOutDevice::StopWriter() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    reset_.notify_all();
    if (writer_.joinable()) writer_.join();
}

// The caller holds lock_. heardAt_ is cleared along with the queue so that the two stay in step.
// The writer thread lives on to answer Reset, but sends nothing more.
void TSoapyWaveOutDevice::Fail(const std::string& what) {
    failed_ = true;
    failure_ = name_ + " stopped: " + what;
    heardAt_.clear();
    queue_.ReturnAll();
}

// The lock parameter is there to show that the caller holds lock_. End times rise along the queue,
// so the first one still ahead ends the search.
void TSoapyWaveOutDevice::RetireHeard(std::unique_lock<std::mutex>&) {
    const long long now = Now();
    while (!heardAt_.empty() && heardAt_.front() <= now) {
        heardAt_.pop_front();
        queue_.ReturnOldest();
    }
}

// Runs on the writer thread without lock_, so that callers are not held up while the SDR takes the
// samples. It returns false after it has recorded a failure.
bool TSoapyWaveOutDevice::Send(const std::vector<std::uint8_t>& samples, long long startNs) {
    // The stream's level is its loudest sample: every tone reaches it in every buffer.
    std::uint8_t level = 1;
    // Samples are unsigned around 128: for 128, 160 and 96 the level is 32. Starting from 1 keeps
    // the level above zero for a silent buffer.
    for (const std::uint8_t sample : samples)
        level = std::max<std::uint8_t>(level, static_cast<std::uint8_t>(std::abs(sample - 128)));
    tone_.clear();
    upsampler_.Upsample(samples, level, tone_);
    iq_.clear();
    modulator_.Modulate(tone_, iq_);
    std::size_t done = 0;
    while (done < iq_.size()) {
        const void* buffers[] = {iq_.data() + done};
        // Only the first write of a run carries a start time; what follows continues straight
        // after it. timed_ is touched by the writer thread alone and needs no lock.
        int flags = timed_ ? 0 : SOAPY_SDR_HAS_TIME;
        const int written =
            sdr_->writeStream(stream_, buffers, iq_.size() - done, flags, timed_ ? 0 : startNs, WriteTimeoutUs);
        if (written == SOAPY_SDR_TIMEOUT) continue;
        if (written < 0) {
            std::unique_lock lock(lock_);
            Fail(SoapySDR::errToStr(written));
            return false;
        }
        timed_ = true;
        // The device may take only part of the samples; the next turn goes on from there.
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void TSoapyWaveOutDevice::Run() {
    std::unique_lock lock(lock_);
    std::vector<std::uint8_t> samples;
    while (!stop_) {
        // Handled before anything else in the turn, so no further buffer is sent once a reset is
        // seen. Clearing timed_ makes the next buffer start a newly timed run.
        if (resetWanted_) {
            heardAt_.clear();
            queue_.ReturnAll();
            timed_ = false;
            resetWanted_ = false;
            reset_.notify_all();
            continue;
        }
        RetireHeard(lock);
        // heardAt_ being shorter than the queue means that an unsent buffer is waiting.
        const bool ready = !failed_ && !pauseWanted_ && heardAt_.size() < queue_.Size();
        if (!ready) {
            // Until the oldest buffer sent is heard, or something changes.
            if (heardAt_.empty()) {
                // Nothing is playing, so only a call from outside can bring work. The loop tests
                // everything again, so a spurious wake-up does no harm.
                wake_.wait(lock);
            } else {
                const auto wait = std::chrono::nanoseconds(std::max<long long>(heardAt_.front() - Now(), 0));
                // The end time may be on the SDR's clock, so the wait is cut into pieces of at
                // most 50 ms and the clock is read again. With 120 ms to go it sleeps 50.2 ms; the
                // extra 0.2 ms helps the last sleep end past the due time.
                wake_.wait_for(lock, std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(50)) +
                                         std::chrono::microseconds(200));
            }
            if (pauseWanted_) timed_ = false;
            continue;
        }
        const WAVEHDR* header = queue_.At(heardAt_.size());
        // Copied while lock_ is held, because Send works without it. A trailing partial frame is
        // dropped.
        samples.assign(header->lpData, header->lpData + header->dwBufferLength / frameBytes_ * frameBytes_);
        const long long now = Now();
        // After a dry spell (or at the start) the samples follow a little ahead of the clock.
        if (!timed_ || nextTimeNs_ < now) {
            // Counts only when a run was under way and everything sent has been heard; the first
            // buffer after opening or a reset is not an underrun.
            if (timed_ && heardAt_.empty()) underruns_.fetch_add(1);
            timed_ = false;
            nextTimeNs_ = now + LeadNs;
        }
        const long long startNs = nextTimeNs_;
        const auto iqSamples = static_cast<long long>(samples.size()) * multiple_;
        // The end of this buffer is the start of the next. 4405 samples at a multiple of 100 are
        // 440500 IQ samples, which last 200000000 ns at 2202500.
        nextTimeNs_ += static_cast<long long>(std::llround(static_cast<double>(iqSamples) * 1e9 / iqRate_));
        // Entered before sending, so the buffer already counts as sent when the lock is released.
        // If Send fails, Fail clears the entry.
        heardAt_.push_back(nextTimeNs_);
        lock.unlock();
        const bool sent = Send(samples, startNs);
        lock.lock();
        if (!sent) continue;
    }
}

}  // namespace tonkarel::audio
