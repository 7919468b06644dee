#pragma once
// A sound file that libsndfile reads (WAV, FLAC, ...: any rate, the first of any number of
// channels), opened from a descriptor of a file or from a whole file held in memory (what came on
// standard input).

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "soundin/SampleInput.h"

namespace tonkarel::soundin {

class TSoundFileInput final : public TSampleInput {
public:
    // The descriptor is the input's from here on, closed with it (also when opening fails).
    // Returns the input, or nothing with the reason in problem.
    static std::unique_ptr<TSoundFileInput> FromDescriptor(std::string name, int descriptor, std::string& problem);
    static std::unique_ptr<TSoundFileInput> FromMemory(std::string name, std::vector<unsigned char> bytes,
                                                       std::string& problem);
    // Only the two above make one; the key keeps others out.
    struct TKey {
        explicit TKey() = default;
    };
    TSoundFileInput(TKey, std::string name) : Name(std::move(name)) {}
    ~TSoundFileInput() override;
    TSoundFileInput(const TSoundFileInput&) = delete;
    TSoundFileInput& operator=(const TSoundFileInput&) = delete;

    double Rate() const override { return Info.samplerate; }
    TInputBlock Read() override;

    struct TMemory {
        std::vector<unsigned char> Bytes;
        sf_count_t Position = 0;
    };

private:
    bool Opened(SNDFILE* file, std::string& problem);

    std::string Name;
    SF_INFO Info{};
    SNDFILE* File = nullptr;
    std::unique_ptr<TMemory> Memory;
    SF_VIRTUAL_IO MemoryIo{};
    std::vector<float> Frames;
    std::vector<float> FirstChannel;
};

}  // namespace tonkarel::soundin
