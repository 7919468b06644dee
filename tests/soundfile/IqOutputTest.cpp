// IQ recordings as render writes them: the samples and their SigMF metadata appear together, and only
// once the stream is complete.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "iq/IqRender.h"
#include "soundfile/OutputError.h"
#include "soundfile/RenderOutput.h"

namespace tonkarel::soundfile::test {
namespace {

using cli::test::TScratchDirectory;

// Renders call lists through WriteIqStream into a scratch directory and judges the outcome by what
// is on disk afterwards: the directory's entries, the sample file's size and the parsed metadata.
// One test lets the render finish, one stops it from its callback while an earlier recording holds
// the same name, and one aims at a directory that does not exist. This helper reads a whole file
// as bytes; one that cannot be opened reads as an empty string.
std::string Content(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(IqOutput, TheRecordingAndItsMetadataAppearTogether) {
    TScratchDirectory directory;
    const std::vector<std::string> calls{"123456"};
    iq::TIqRenderSettings settings;
    settings.Format = iq::TIqFormat::Cs8;
    settings.Modulation.IfHz = 20000;
    const std::string target = (directory.Path() / "calls.cs8").string();
    WriteIqStream({1, calls, 1}, settings, 87.32e6, target, {});
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"calls.cs8", "calls.cs8.sigmf-meta"}));
    EXPECT_EQ(std::filesystem::file_size(target), iq::RenderedIqLength({1, calls, 1}, settings) * 2);
    const auto metadata = nlohmann::json::parse(Content(target + ".sigmf-meta"));
    EXPECT_EQ(metadata["global"]["core:datatype"], "ci8");
    EXPECT_EQ(metadata["global"]["core:sample_rate"], 220250);
    EXPECT_EQ(metadata["global"]["core:dataset"], "calls.cs8");
    EXPECT_EQ(metadata["captures"][0]["core:frequency"], 87.32e6);
    // The signal lies IfHz above the centre frequency: 87.32 MHz + 20 kHz = 87.34 MHz, written
    // with four decimals.
    EXPECT_NE(metadata["global"]["core:description"].get<std::string>().find("87.3400 MHz"), std::string::npos)
        << metadata.dump();
}

TEST(IqOutput, AGivenUpRenderLeavesNeitherFile) {
    TScratchDirectory directory;
    const std::vector<std::string> calls{"123456", "654321", "111111"};
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the render starts.
    std::ofstream(directory.Path() / "calls.cf32") << "earlier";
    int pieces = 0;
    const auto giveUpAtTheSecondPiece = [&pieces] {
        if (++pieces == 2) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(
        WriteIqStream({1, calls, 1}, {}, 87.34e6, (directory.Path() / "calls.cf32").string(), giveUpAtTheSecondPiece),
        std::runtime_error);
    // Comparing the whole listing also rules out a leftover temporary file.
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{"calls.cf32"});
    EXPECT_EQ(Content(directory.Path() / "calls.cf32"), "earlier");
}

TEST(IqOutput, AFolderThatCannotTakeTheFileIsNamed) {
    TScratchDirectory directory;
    const std::vector<std::string> calls{"123456"};
    try {
        WriteIqStream({0, calls, 0}, {}, 87.34e6, (directory.Path() / "missing" / "calls.cs16").string(), {});
        FAIL() << "written into a folder that does not exist";
    } catch (const TOutputError& error) {
        // The closing quote in the searched text shows that the quoted path runs through to the
        // file name.
        EXPECT_NE(std::string(error.what()).find("calls.cs16'"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tonkarel::soundfile::test
