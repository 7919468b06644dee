/*
 * Opens a sound through libsndfile, from a descriptor or from bytes in memory, and hands out its
 * first channel block by block. For memory, a set of callbacks stands in for a file and shares one
 * TMemory, whose Position moves with seeks and reads. Both factories end in Opened, which must
 * succeed before Read, since it sizes the buffers that Read fills.
 */
#include "soundin/SoundFileInput.h"

#include <algorithm>
#include <cstring>

namespace tonkarel::soundin {
namespace {

using TMemory = TSoundFileInput::TMemory;

TMemory& MemoryOf(void* data) { return *static_cast<TMemory*>(data); }

sf_count_t MemoryLength(void* data) { return static_cast<sf_count_t>(MemoryOf(data).Bytes.size()); }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* data) {
    TMemory& memory = MemoryOf(data);
    const sf_count_t length = static_cast<sf_count_t>(memory.Bytes.size());
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.Position : length;
    // Keeps Position within 0 to length, which MemoryRead relies on when it subtracts: with 100
    // bytes, a seek to 120 stops at 100 and the next read yields 0.
    memory.Position = std::clamp<sf_count_t>(base + offset, 0, length);
    return memory.Position;
}

sf_count_t MemoryRead(void* to, sf_count_t count, void* data) {
    TMemory& memory = MemoryOf(data);
    const sf_count_t length = static_cast<sf_count_t>(memory.Bytes.size());
    const sf_count_t taken = std::clamp<sf_count_t>(count, 0, length - memory.Position);
    std::memcpy(to, memory.Bytes.data() + memory.Position, static_cast<std::size_t>(taken));
    memory.Position += taken;
    return taken;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemoryTell(void* data) { return MemoryOf(data).Position; }

}  // namespace

std::unique_ptr<TSoundFileInput> TSoundFileInput::FromDescriptor(std::string name, int descriptor,
                                                                 std::string& problem) {
    auto input = std::make_unique<TSoundFileInput>(TKey{}, std::move(name));
    // SF_TRUE hands the descriptor to libsndfile, which closes it along with the file.
    if (!input->Opened(sf_open_fd(descriptor, SFM_READ, &input->Info, SF_TRUE), problem)) return nullptr;
    return input;
}

std::unique_ptr<TSoundFileInput> TSoundFileInput::FromMemory(std::string name, std::vector<unsigned char> bytes,
                                                             std::string& problem) {
    auto input = std::make_unique<TSoundFileInput>(TKey{}, std::move(name));
    input->Memory = std::make_unique<TMemory>();
    input->Memory->Bytes = std::move(bytes);
    input->MemoryIo = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    // libsndfile keeps the TMemory pointer for its callbacks, so the bytes must live until
    // sf_close; the destructor closes the file before the members go.
    if (!input->Opened(sf_open_virtual(&input->MemoryIo, SFM_READ, &input->Info, input->Memory.get()), problem))
        return nullptr;
    return input;
}

bool TSoundFileInput::Opened(SNDFILE* file, std::string& problem) {
    File = file;
    if (File == nullptr) {
        // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open.
        problem = "cannot read " + Name + ": " + sf_strerror(nullptr);
        return false;
    }
    if (Info.channels < 1) {
        problem = "cannot read " + Name + ": it holds no channel";
        return false;
    }
    Frames.resize(InputBlockFrames * static_cast<std::size_t>(Info.channels));
    if (Info.channels > 1) FirstChannel.resize(InputBlockFrames);
    return true;
}

TSoundFileInput::~TSoundFileInput() {
    if (File != nullptr) sf_close(File);
}

TInputBlock TSoundFileInput::Read() {
    const sf_count_t frames = sf_readf_float(File, Frames.data(), static_cast<sf_count_t>(InputBlockFrames));
    // Zero frames can mean the end or an error, and sf_error tells them apart.
    if (frames <= 0) {
        if (sf_error(File) != SF_ERR_NO_ERROR) return {{}, "cannot read " + Name + ": " + sf_strerror(File)};
        return {};
    }
    const auto channels = static_cast<std::size_t>(Info.channels);
    if (channels == 1) return {{Frames.data(), static_cast<std::size_t>(frames)}, {}};
    // Frames is interleaved, so in stereo the first channel is at 0, 2, 4 and so on. The returned
    // span points into this object's buffer, which the next Read overwrites.
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(frames); ++frame)
        FirstChannel[frame] = Frames[frame * channels];
    return {{FirstChannel.data(), static_cast<std::size_t>(frames)}, {}};
}

}  // namespace tonkarel::soundin
