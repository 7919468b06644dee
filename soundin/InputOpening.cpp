/*
 * Decides how an input is to be read and hands back either a reader or a problem text. A path is
 * opened and read as raw samples or through libsndfile, depending on its extension. Standard input
 * has no name to go by, so its first 12 bytes are read and judged: raw samples and plain WAV are
 * streamed, a redirected sound file is read from its start, and the rest is gathered in memory.
 * Bytes taken for the look are passed on to the reader, since a pipe cannot give them twice.
 */
#include "soundin/InputOpening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "signal/CallNumber.h"
#include "soundin/SoundFileInput.h"
#include "soundin/WaveHeader.h"

namespace tonkarel::soundin {
namespace {

constexpr std::string_view StandardInputPath = "-";
constexpr std::string_view StandardInputName = "standard input";
// A WAV header longer than this (chunks of notes before the samples) is read with the whole file.
constexpr std::size_t LongestStreamedHeader = 1 << 20;
constexpr std::size_t LookBytes = 4096;

// What an opening failure means to a user, in our words.
std::string OpenFailureText(int error) {
    // ENOTDIR comes from a path that goes through a file, as calls.wav/x does; to the user nothing
    // is there either.
    constexpr std::array<std::pair<int, const char*>, 5> texts{{{ENOENT, "no such file"},
                                                                {ENOTDIR, "no such file"},
                                                                {EACCES, "permission denied"},
                                                                {ELOOP, "too many symbolic links"},
                                                                {ENAMETOOLONG, "the name is too long"}}};
    for (const auto& [code, text] : texts)
        if (code == error) return text;
    return std::strerror(error);
}

// Reads more of the descriptor onto the end of bytes: at most `most`. Returns false on a failure,
// with its text in problem; reading nothing is the end.
bool ReadMore(int descriptor, std::vector<unsigned char>& bytes, std::size_t most, std::size_t& got,
              std::string& problem) {
    const std::size_t before = bytes.size();
    // The buffer grows by the full amount first, so read has room behind the old bytes, and is cut
    // back to what arrived. With 12 bytes held, most 4096 and 100 read, it goes to 4108 and then
    // to 112. On a failure it returns to its old length.
    bytes.resize(before + most);
    ssize_t count = 0;
    do count = ::read(descriptor, bytes.data() + before, most);
    while (count < 0 && errno == EINTR);
    if (count < 0) {
        problem = std::strerror(errno);
        bytes.resize(before);
        return false;
    }
    got = static_cast<std::size_t>(count);
    bytes.resize(before + got);
    return true;
}

// Input stays empty, which is how the caller tells a failure from an opened input.
TInputOpening Failed(std::string name, std::string problem) {
    TInputOpening opening;
    opening.Name = std::move(name);
    opening.Problem = "cannot read " + opening.Name + ": " + problem;
    return opening;
}

// Wraps what a TSoundFileInput factory returned. Its problem text is used as it is, without the
// "cannot read" that Failed puts in front.
TInputOpening SoundFileFrom(std::unique_ptr<TSoundFileInput> input, std::string name, std::string problem) {
    TInputOpening opening;
    opening.Name = std::move(name);
    if (!input) {
        opening.Problem = std::move(problem);
        return opening;
    }
    opening.Input = std::move(input);
    return opening;
}

// A whole file that came on standard input, for libsndfile to read from memory.
TInputOpening WholeStandardInput(std::vector<unsigned char> bytes) {
    const std::string name(StandardInputName);
    std::string problem;
    for (;;) {
        std::size_t got = 0;
        // bytes already holds the start of the file, and each read of up to 65536 bytes goes
        // behind it until the stream ends.
        if (!ReadMore(STDIN_FILENO, bytes, 1 << 16, got, problem)) return Failed(name, problem);
        if (got == 0) break;
    }
    auto input = TSoundFileInput::FromMemory(name, std::move(bytes), problem);
    return SoundFileFrom(std::move(input), name, problem);
}

TInputOpening StandardInput(const TRawLayout& raw) {
    const std::string name(StandardInputName);
    std::vector<unsigned char> ahead;
    std::string problem;
    // Enough of the start to tell a header from samples.
    while (ahead.size() < 12) {
        std::size_t got = 0;
        // Asks for just the missing bytes, because a pipe may hand over fewer than wanted: after 5
        // bytes the next read asks for 7. A stream that ends sooner is judged by what it gave.
        if (!ReadMore(STDIN_FILENO, ahead, 12 - ahead.size(), got, problem)) return Failed(name, problem);
        if (got == 0) break;
    }
    const std::span<const unsigned char> start(ahead);
    const bool flac = start.size() >= 4 && std::memcmp(start.data(), "fLaC", 4) == 0;
    const bool rf64 = start.size() >= 4 && std::memcmp(start.data(), "RF64", 4) == 0;
    // Raw samples are settled before the seek below, so a redirected raw file goes on from where
    // it stood, with ahead in front.
    if (!flac && !rf64 && !BeginsAsWave(start)) {
        TInputOpening opening;
        opening.Name = name;
        opening.RawSamples = true;
        opening.Input = std::make_unique<TRawInput>(name, STDIN_FILENO, false, raw, std::move(ahead));
        return opening;
    }
    // A file redirected to standard input is read from its start as any file is.
    if (::lseek(STDIN_FILENO, 0, SEEK_SET) == 0) {
        // The reader gets a duplicate rather than standard input's own descriptor. Both share one
        // file position, which the seek has just set to the start.
        const int descriptor = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) return Failed(name, std::strerror(errno));
        auto input = TSoundFileInput::FromDescriptor(name, descriptor, problem);
        return SoundFileFrom(std::move(input), name, problem);
    }
    // On a pipe, FLAC and RF64 are not streamed but gathered whole for libsndfile.
    if (!BeginsAsWave(start)) return WholeStandardInput(std::move(ahead));
    for (;;) {
        // The header is read again from its first byte each time round, with up to LookBytes more
        // to go on.
        const TWaveHeader header = ReadWaveHeader(ahead);
        if (header.State == TWaveHeader::TState::Samples) {
            TInputOpening opening;
            opening.Name = name;
            // Drops the header, so that the reader's first byte is the first sample's. Format,
            // channels and rate come from the header here, not from the request.
            ahead.erase(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(header.DataOffset));
            opening.Input = std::make_unique<TRawInput>(name, STDIN_FILENO, false, header.Layout, std::move(ahead));
            return opening;
        }
        if (header.State == TWaveHeader::TState::Broken) return Failed(name, header.Problem);
        // The size is tested after the header, so a header completed by the last look is still
        // streamed. With full reads the first size past the limit is 12 + 256 * 4096 = 1048588
        // bytes.
        if (header.State == TWaveHeader::TState::NotStreamed || ahead.size() > LongestStreamedHeader)
            return WholeStandardInput(std::move(ahead));
        std::size_t got = 0;
        if (!ReadMore(STDIN_FILENO, ahead, LookBytes, got, problem)) return Failed(name, problem);
        if (got == 0) return Failed(name, "the WAV file ends before its samples begin");
    }
}

}  // namespace

bool IsStandardInput(const std::string& path) { return path.empty() || path == StandardInputPath; }

// The case counts, and something must stand before the extension: a.raw is raw, while A.RAW and a
// bare .raw are not.
bool IsRawPath(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".raw") == 0; }

TInputOpening OpenSampleInput(const TInputRequest& request) {
    if (IsStandardInput(request.Path)) return StandardInput(request.Raw);
    const std::string name = signal::QuotedEntry(request.Path);
    const int descriptor = ::open(request.Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return Failed(name, OpenFailureText(errno));
    struct stat status {};
    // Opening a folder for reading succeeds, so it has to be found out here. If fstat itself
    // fails, the input is tried as a file.
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return Failed(name, "it is a folder, not a file");
    }
    if (IsRawPath(request.Path)) {
        TInputOpening opening;
        opening.Name = name;
        opening.RawSamples = true;
        // The descriptor was opened here, so the reader owns it and closes it; for standard input
        // that flag is false.
        opening.Input = std::make_unique<TRawInput>(name, descriptor, true, request.Raw);
        return opening;
    }
    std::string problem;
    auto input = TSoundFileInput::FromDescriptor(name, descriptor, problem);
    return SoundFileFrom(std::move(input), name, problem);
}

}  // namespace tonkarel::soundin
