#pragma once
// Where decode's samples come from: a sound file that libsndfile reads (any rate, the first of any
// number of channels), or raw unsigned 8-bit samples from a file or standard input at a rate given.
// Each read hands back the next block, full scale at -1 and 1; an empty block is the end.
// Failures throw TCommandError naming the input.

#include <sndfile.h>

#include <span>
#include <string>
#include <vector>

namespace tonkarel::cli {

class TSampleInput {
public:
    virtual ~TSampleInput() = default;
    virtual double Rate() const = 0;
    virtual std::span<const float> Read() = 0;
};

class TSoundFileInput final : public TSampleInput {
public:
    explicit TSoundFileInput(std::string path);
    ~TSoundFileInput() override;
    TSoundFileInput(const TSoundFileInput&) = delete;
    TSoundFileInput& operator=(const TSoundFileInput&) = delete;

    double Rate() const override { return Info.samplerate; }
    std::span<const float> Read() override;

private:
    std::string Path;
    SF_INFO Info{};
    SNDFILE* File = nullptr;
    std::vector<float> Frames;
    std::vector<float> FirstChannel;
};

// Raw unsigned 8-bit mono samples from a descriptor (standard input, or a file it opens).
class TRawInput final : public TSampleInput {
public:
    TRawInput(std::string name, int descriptor, double rate, bool owned);
    ~TRawInput() override;
    TRawInput(const TRawInput&) = delete;
    TRawInput& operator=(const TRawInput&) = delete;

    double Rate() const override { return SampleRate; }
    std::span<const float> Read() override;

private:
    std::string Name;
    int Descriptor;
    double SampleRate;
    bool Owned;
    std::vector<unsigned char> Bytes;
    std::vector<float> Samples;
};

}  // namespace tonkarel::cli
