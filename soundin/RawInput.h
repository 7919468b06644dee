#pragma once
// Raw samples from a descriptor (standard input, or a file opened for it): frames of one format and
// channel count at a rate given, the first channel taken. A pipe may hand over part of a frame; the
// rest is kept for the next read.

#include <cstddef>
#include <string>
#include <vector>

#include "soundin/SampleFormat.h"
#include "soundin/SampleInput.h"

namespace tonkarel::soundin {

struct TRawLayout {
    TSampleFormat Format = TSampleFormat::U8;
    std::size_t Channels = 1;
    double Rate = 0.0;
};

class TRawInput final : public TSampleInput {
public:
    // name is how failures name the input. ahead holds bytes of the stream already read from the
    // descriptor (a header's look at its start): they come first. An owned descriptor is closed with
    // the input.
    TRawInput(std::string name, int descriptor, bool owned, TRawLayout layout, std::vector<unsigned char> ahead = {});
    ~TRawInput() override;
    TRawInput(const TRawInput&) = delete;
    TRawInput& operator=(const TRawInput&) = delete;

    double Rate() const override { return Layout.Rate; }
    TInputBlock Read() override;

private:
    std::string Name;
    int Descriptor;
    bool Owned;
    TRawLayout Layout;
    std::size_t FrameBytes;
    std::vector<unsigned char> Bytes;
    std::size_t Held = 0;  // bytes at the front of Bytes not yet converted
    std::vector<float> Samples;
    bool Ended = false;
};

}  // namespace tonkarel::soundin
