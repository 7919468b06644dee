/*
 * Checks the JSON metadata that goes with an IQ recording, in both directions. SigmfMetadata
 * writes a TIqRecording as text, and ParseSigmfMetadata gives back either a recording or a string
 * naming the problem, so each test first asks which of the two it holds. The fixed field names and
 * values are checked apart from the round trip, which would not notice a name changed in writer
 * and reader alike.
 */
#include "iq/Sigmf.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace tonkarel::iq {
namespace {

TEST(Sigmf, MetadataReadsBackAsWritten) {
    for (TIqFormat format : {TIqFormat::Cu8, TIqFormat::Cs8, TIqFormat::Cs16, TIqFormat::Cf32}) {
        const TIqRecording written{format, 2202500, 87.34e6, "Eurosignal, AM"};
        const auto read = ParseSigmfMetadata(SigmfMetadata(written, "calls.iq"));
        // The message is only built when the assertion fails, so std::get<std::string> does not
        // throw on a good result.
        ASSERT_TRUE(std::holds_alternative<TIqRecording>(read)) << std::get<std::string>(read);
        const auto& recording = std::get<TIqRecording>(read);
        EXPECT_EQ(recording.Format, format);
        EXPECT_EQ(recording.SampleRate, 2202500);
        EXPECT_EQ(recording.CentreFrequencyHz, 87.34e6);
        EXPECT_EQ(recording.Description, "Eurosignal, AM");
    }
}

TEST(Sigmf, TheFieldsSigmfToolsLookFor) {
    // Parsed by the JSON library rather than by ParseSigmfMetadata, so the writer is judged
    // without help from its own reader.
    const auto metadata = nlohmann::json::parse(SigmfMetadata({TIqFormat::Cs16, 220250, 87.3325e6, ""}, "x.cs16"));
    EXPECT_EQ(metadata["global"]["core:datatype"], "ci16_le");
    EXPECT_EQ(metadata["global"]["core:sample_rate"], 220250);
    EXPECT_EQ(metadata["global"]["core:version"], "1.0.0");
    EXPECT_EQ(metadata["global"]["core:dataset"], "x.cs16");
    EXPECT_EQ(metadata["captures"][0]["core:sample_start"], 0);
    EXPECT_EQ(metadata["captures"][0]["core:frequency"], 87.3325e6);
    EXPECT_TRUE(metadata["annotations"].is_array());
    // A recording named as SigMF names them needs no dataset field.
    EXPECT_FALSE(nlohmann::json::parse(SigmfMetadata({}, "x.sigmf-data"))["global"].contains("core:dataset"));
}

TEST(Sigmf, MetaFileBesideTheRecording) {
    // An ordinary name keeps its extension and gets the suffix added; only .sigmf-data is
    // replaced.
    EXPECT_EQ(SigmfMetaPathFor("x.cs8"), "x.cs8.sigmf-meta");
    EXPECT_EQ(SigmfMetaPathFor("dir/calls.sigmf-data"), "dir/calls.sigmf-meta");
}

TEST(Sigmf, MetadataWeCannotUseIsNamed) {
    // The second string need only occur somewhere in the message. A valid JSON array is reported
    // like broken text, because an object is required, and a negative sample rate is reported like
    // a missing one.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"{", "not JSON"},
        {"[]", "not JSON"},
        {R"({"captures":[]})", "no \"global\""},
        {R"({"global":{"core:sample_rate":1}})", "no core:datatype"},
        {R"({"global":{"core:datatype":"ri16_le","core:sample_rate":1}})", "ri16_le is not one of"},
        {R"({"global":{"core:datatype":"cu8"}})", "no core:sample_rate"},
        {R"({"global":{"core:datatype":"cu8","core:sample_rate":-5}})", "no core:sample_rate"},
    };
    for (const auto& [text, problem] : rows) {
        const auto read = ParseSigmfMetadata(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << text;
        EXPECT_NE(std::get<std::string>(read).find(problem), std::string::npos) << std::get<std::string>(read);
    }
    // Captures are optional: without them the recording is still usable and its centre frequency
    // reads as 0.
    const auto noCapture = ParseSigmfMetadata(R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6}})");
    ASSERT_TRUE(std::holds_alternative<TIqRecording>(noCapture));
    EXPECT_EQ(std::get<TIqRecording>(noCapture).CentreFrequencyHz, 0.0);
}

}  // namespace
}  // namespace tonkarel::iq
