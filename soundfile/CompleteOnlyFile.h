#pragma once
// A file that appears under its name only once it is complete: it is written as a hidden temporary
// file beside the target and renamed over the target on Commit, so a failed or interrupted render
// never leaves a file that looks complete. Without Commit the temporary file is removed.

#include <span>
#include <string>

namespace tonkarel::soundfile {

class TCompleteOnlyFile {
public:
    // Throws TOutputError naming the target when the temporary file cannot be made.
    explicit TCompleteOnlyFile(std::string target);
    ~TCompleteOnlyFile();
    TCompleteOnlyFile(const TCompleteOnlyFile&) = delete;
    TCompleteOnlyFile& operator=(const TCompleteOnlyFile&) = delete;

    // The temporary file's descriptor, for writing; it stays this object's.
    int Descriptor() const noexcept { return descriptor_; }
    const std::string& Target() const noexcept { return target_; }

    // Writes all the bytes, or throws TOutputError naming the target.
    void WriteAll(std::span<const unsigned char> bytes);

    // Flushes the file to disk and renames it over the target; throws TOutputError, removing it, on failure.
    void Commit();

    // Throws TOutputError: "cannot write 'TARGET': REASON".
    [[noreturn]] void Fail(const std::string& reason) const;

private:
    void Discard() noexcept;

    std::string target_;
    std::string temporaryPath_;
    int descriptor_ = -1;
};

}  // namespace tonkarel::soundfile
