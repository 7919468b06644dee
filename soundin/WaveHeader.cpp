/*
 * Finds where the samples of a WAV stream begin by walking its chunks from the start of the bytes
 * seen so far. ReadWaveHeader keeps nothing between calls, so a caller told NeedMore asks again
 * with a longer prefix. A "fmt " chunk goes through FormatOf to fill the layout, and the walk ends
 * at "data".
 */
#include "soundin/WaveHeader.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tonkarel::soundin {
namespace {

constexpr std::size_t RiffHeaderBytes = 12;
constexpr std::size_t ChunkHeaderBytes = 8;
constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t FloatTag = 3;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;

std::uint32_t Le32(const unsigned char* p) {
    // The top byte is widened before its shift, as 0x80 or more moved up 24 bits does not fit an
    // int. The bytes 44 AC 00 00 read as 0xAC44, or 44100.
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
bool Named(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The sample format of a "fmt " chunk's body, or false when it is one this does not convert.
bool FormatOf(std::span<const unsigned char> body, TRawLayout& layout) {
    if (body.size() < 16) return false;
    std::uint16_t tag = Le16(body.data());
    const std::uint16_t channels = Le16(body.data() + 2);
    const std::uint32_t rate = Le32(body.data() + 4);
    const std::uint16_t bits = Le16(body.data() + 14);
    // The extensible form keeps the real tag in the first two bytes of its subformat, at offset
    // 24.
    if (tag == ExtensibleTag && body.size() >= 26) tag = Le16(body.data() + 24);
    if (channels == 0 || rate == 0) return false;
    struct TKnown {
        std::uint16_t Tag, Bits;
        TSampleFormat Format;
    };
    constexpr std::array<TKnown, 5> known{{{PcmTag, 8, TSampleFormat::U8},
                                           {PcmTag, 16, TSampleFormat::S16},
                                           {PcmTag, 24, TSampleFormat::S24},
                                           {PcmTag, 32, TSampleFormat::S32},
                                           {FloatTag, 32, TSampleFormat::F32}}};
    for (const TKnown& k : known)
        if (k.Tag == tag && k.Bits == bits) {
            layout = {k.Format, channels, static_cast<double>(rate)};
            return true;
        }
    return false;
}

}  // namespace

bool BeginsAsWave(std::span<const unsigned char> start) {
    return start.size() >= RiffHeaderBytes && Named(start.data(), "RIFF") && Named(start.data() + 8, "WAVE");
}

TWaveHeader ReadWaveHeader(std::span<const unsigned char> start) {
    TWaveHeader header;
    if (start.size() < RiffHeaderBytes) return header;
    // Tested before BeginsAsWave, which does not accept RF64 and would have it reported as broken.
    if (Named(start.data(), "RF64")) {
        header.State = TWaveHeader::TState::NotStreamed;
        return header;
    }
    if (!BeginsAsWave(start)) {
        header.State = TWaveHeader::TState::Broken;
        header.Problem = "not a WAV file";
        return header;
    }
    bool formatKnown = false;
    std::size_t at = RiffHeaderBytes;
    // A plain file goes like this: "fmt " at 12 with size 16 has its body at 20, so the next chunk
    // is at 36; "data" there gives DataOffset 44. If a skipped chunk reaches past the bytes seen,
    // the loop ends with NeedMore.
    while (at + ChunkHeaderBytes <= start.size()) {
        const unsigned char* chunk = start.data() + at;
        const std::size_t size = Le32(chunk + 4);
        const std::size_t body = at + ChunkHeaderBytes;
        // The size of "data" plays no part: the samples begin right after the chunk's header.
        if (Named(chunk, "data")) {
            if (!formatKnown) {
                header.State = TWaveHeader::TState::Broken;
                header.Problem = "its samples come before their format";
                return header;
            }
            header.State = TWaveHeader::TState::Samples;
            header.DataOffset = body;
            return header;
        }
        if (Named(chunk, "fmt ")) {
            // A format chunk that has only partly arrived is not judged yet; State is still
            // NeedMore.
            if (body + size > start.size()) return header;
            if (!FormatOf(start.subspan(body, size), header.Layout)) {
                header.State = TWaveHeader::TState::NotStreamed;
                return header;
            }
            formatKnown = true;
        }
        // Chunks are padded to an even length.
        at = body + size + (size % 2);
    }
    return header;
}

}  // namespace tonkarel::soundin
