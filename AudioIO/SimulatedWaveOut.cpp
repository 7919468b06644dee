// The simulated wave-out device: a record of calls, refusals on demand, done only when asked.

#include "AudioIO/SimulatedWaveOut.h"

#include <algorithm>

namespace tonkarel::audio {

// Stands in for a wave-out driver in memory: no sound is played, and buffers stay queued until
// DeliverDone or Reset returns them. Each wave-out call first goes through Begin, which records it
// and applies the refusal rules; a refused call returns at once and changes no device. Otherwise
// the call does its checks and its work, and Finish puts the final result into the same record.
// Open devices are kept by handle, while the questions about state and DeliverDone look at the one
// opened last. The records and written bytes are shared by all devices.
TSimulatedWaveOut::TSimulatedWaveOut()
    : scope_(*this), devices_{{0, "simulated", "Simulated wave output device", true}} {}

TSimulatedWaveOut::~TSimulatedWaveOut() = default;

std::vector<std::string> TSimulatedWaveOut::Operations() const {
    std::vector<std::string> names;
    names.reserve(calls_.size());
    for (const TCall& call : calls_) names.push_back(call.Operation);
    return names;
}

// Refused and failed calls count too, as Begin records a call before its outcome is known.
std::size_t TSimulatedWaveOut::CountOf(std::string_view operation) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [operation](const TCall& c) { return c.Operation == operation; }));
}

// Joins the accepted buffers in the order written, across all handles and without marking where
// one ends.
std::vector<std::uint8_t> TSimulatedWaveOut::WrittenBytes() const {
    std::vector<std::uint8_t> all;
    for (const auto& bytes : writes_) all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

// Open devices, their queues and the refusal rules, with their counts so far, stay as they are.
void TSimulatedWaveOut::ClearRecord() {
    calls_.clear();
    writes_.clear();
}

// Counting starts at 1, and a `from` of 0 means the same as 1. With from 3 and times 2, the next
// two calls of the operation pass, the third and fourth are refused, and the fifth passes again.
void TSimulatedWaveOut::Refuse(std::string_view operation, MMRESULT result, unsigned from, unsigned times) {
    refusals_.push_back({std::string(operation), result, from > 0 ? from - 1 : 0, times, times == Always});
}

void TSimulatedWaveOut::ClearRefusals() { refusals_.clear(); }

std::size_t TSimulatedWaveOut::DeliverDone(std::size_t count) {
    TOpenDevice* device = Find(latest_);
    if (device == nullptr || device->Paused) return 0;
    // The count is fixed before the first buffer goes back, so a buffer written in answer to a
    // notification waits for a later call.
    const std::size_t delivered = std::min(count, device->Queue.Size());
    for (std::size_t i = 0; i < delivered; ++i) device->Queue.ReturnOldest();
    return delivered;
}

bool TSimulatedWaveOut::IsOpen() const { return FindLatest() != nullptr; }

// False before the first Open as well, so this is not the opposite of IsOpen.
bool TSimulatedWaveOut::IsClosed() const { return latest_closed_; }

bool TSimulatedWaveOut::IsPaused() const {
    const TOpenDevice* device = FindLatest();
    return device != nullptr && device->Paused;
}

// Oldest first. The headers still belong to the caller; only the pointers are copied.
std::vector<WAVEHDR*> TSimulatedWaveOut::Queue() const {
    std::vector<WAVEHDR*> queued;
    if (const TOpenDevice* device = FindLatest()) {
        for (std::size_t i = 0; i < device->Queue.Size(); ++i) queued.push_back(device->Queue.At(i));
    }
    return queued;
}

bool TSimulatedWaveOut::Begin(TCall call) {
    MMRESULT refused = MMSYSERR_NOERROR;
    bool decided = false;
    // Every rule for this operation counts the call, even when an earlier rule decides it.
    for (TRefusal& rule : refusals_) {
        if (rule.Operation != call.Operation || (!rule.Forever && rule.Remaining == 0)) continue;
        // A skipped call uses up none of the rule's refusals.
        if (rule.Skip > 0) {
            --rule.Skip;
            continue;
        }
        // Spent even when an earlier rule has decided. Two rules for the first call, once each,
        // are both used up by it, and only the result of the one added first is seen.
        if (!rule.Forever) --rule.Remaining;
        if (!decided) {
            decided = true;
            refused = rule.Result;
        }
    }
    call.Refused = decided;
    call.Result = refused;
    calls_.push_back(std::move(call));
    // Tells whether a rule matched, not whether its result is an error: a rule with
    // MMSYSERR_NOERROR makes the call report success without doing its work.
    return decided;
}

// Changes the newest record, so Begin must have run for this call and no other call may have been
// recorded since.
MMRESULT TSimulatedWaveOut::Finish(MMRESULT result) {
    calls_.back().Result = result;
    return result;
}

MMRESULT TSimulatedWaveOut::Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                                 DWORD_PTR dwInstance, DWORD fdwOpen) {
    TCall call{.Operation = "waveOutOpen",
               .DeviceId = deviceId,
               .Callback = dwCallback,
               .Instance = dwInstance,
               .Flags = fdwOpen};
    if (format != nullptr) call.Format = *format;
    // Cleared before the refusal rules are asked, so a failed open leaves no old handle with the
    // caller.
    if (device != nullptr) *device = HWAVEOUT{};
    if (Begin(std::move(call))) return calls_.back().Result;
    if (device == nullptr) return Finish(MMSYSERR_INVALPARAM);
    if (const MMRESULT r = CheckOpenFlags(dwCallback, fdwOpen); r != MMSYSERR_NOERROR) return Finish(r);
    const TWaveOutTarget target = ResolveWaveOutTarget(deviceId);
    // Only a plain number is checked against the list: with the single device set up at
    // construction, 0 passes and 1 is a bad id.
    if (target.Kind == TWaveOutTarget::TKind::Number && target.Number >= devices_.size()) {
        return Finish(MMSYSERR_BADDEVICEID);
    }
    if (const MMRESULT r = CheckFormat(format); r != MMSYSERR_NOERROR) return Finish(r);

    const HWAVEOUT handle = NewWaveOutHandle();
    const auto [it, added] = devices_open_.emplace(handle, TOpenDevice{TWaveOutQueue(handle, dwCallback, fdwOpen)});
    // The device is registered and is the latest before the open notification goes out, so whoever
    // receives it finds the device open.
    latest_ = handle;
    latest_closed_ = false;
    calls_.back().Device = handle;
    *device = handle;
    it->second.Queue.NotifyOpen();
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT TSimulatedWaveOut::PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (Begin({.Operation = "waveOutPrepareHeader", .Device = device, .Header = header, .HeaderSize = headerSize})) {
        return calls_.back().Result;
    }
    if (Find(device) == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    return Finish(PrepareWaveHeader(header, headerSize));
}

MMRESULT TSimulatedWaveOut::UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (Begin({.Operation = "waveOutUnprepareHeader", .Device = device, .Header = header, .HeaderSize = headerSize})) {
        return calls_.back().Result;
    }
    if (Find(device) == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    return Finish(UnprepareWaveHeader(header, headerSize));
}

MMRESULT TSimulatedWaveOut::Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (Begin({.Operation = "waveOutWrite",
               .Device = device,
               .Header = header,
               .HeaderSize = headerSize,
               .BufferLength = header != nullptr ? header->dwBufferLength : 0})) {
        return calls_.back().Result;
    }
    TOpenDevice* open = Find(device);
    if (open == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    if (const MMRESULT r = open->Queue.Accept(header, headerSize); r != MMSYSERR_NOERROR) return Finish(r);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header->lpData);
    // A copy, as the caller may refill the buffer once it is returned. Buffers the queue did not
    // accept never get here.
    writes_.emplace_back(bytes, bytes + header->dwBufferLength);
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT TSimulatedWaveOut::Pause(HWAVEOUT device) {
    if (Begin({.Operation = "waveOutPause", .Device = device})) return calls_.back().Result;
    TOpenDevice* open = Find(device);
    if (open == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    open->Paused = true;
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT TSimulatedWaveOut::Restart(HWAVEOUT device) {
    if (Begin({.Operation = "waveOutRestart", .Device = device})) return calls_.back().Result;
    TOpenDevice* open = Find(device);
    if (open == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    open->Paused = false;
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT TSimulatedWaveOut::Reset(HWAVEOUT device) {
    if (Begin({.Operation = "waveOutReset", .Device = device})) return calls_.back().Result;
    TOpenDevice* open = Find(device);
    if (open == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    // Returns the buffers even while paused, unlike DeliverDone.
    open->Queue.ReturnAll();
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT TSimulatedWaveOut::Close(HWAVEOUT device) {
    if (Begin({.Operation = "waveOutClose", .Device = device})) return calls_.back().Result;
    TOpenDevice* open = Find(device);
    if (open == nullptr) return Finish(MMSYSERR_INVALHANDLE);
    // Buffers must come back first, through DeliverDone or Reset; until then the device stays
    // open.
    if (!open->Queue.Empty()) return Finish(WAVERR_STILLPLAYING);
    open->Queue.NotifyClose();
    // Ends the life of the queue and makes `open` invalid, so the close notification has to come
    // before it.
    devices_open_.erase(device);
    // Closing an older handle while a newer one exists does not count as closed here.
    if (device == latest_) latest_closed_ = true;
    return Finish(MMSYSERR_NOERROR);
}

TSimulatedWaveOut::TOpenDevice* TSimulatedWaveOut::Find(HWAVEOUT device) {
    const auto it = devices_open_.find(device);
    return it != devices_open_.end() ? &it->second : nullptr;
}

// Null before the first Open and once the latest device is closed, even if older ones are still
// open.
const TSimulatedWaveOut::TOpenDevice* TSimulatedWaveOut::FindLatest() const {
    const auto it = devices_open_.find(latest_);
    return it != devices_open_.end() ? &it->second : nullptr;
}

}  // namespace tonkarel::audio
