// The IQ receiver's figures: calls heard in order and wrong calls against the carrier-to-noise ratio
// (noise in 25 kHz, one channel), for AM and FM, through the faults of an SDR receiver: 20 kHz off
// the band's centre, a neighbouring channel's carrier 25 kHz away as strong as the wanted one, a
// 30 ppm clock error, cu8 samples as rtl_sdr writes them.
//   tonkarel-iq-cnr-trials [CALLS-PER-CELL]      (default 40)

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IqRecording.h"
#include "iq/Demodulator.h"
#include "receiver/CallDecoder.h"

namespace {

using namespace tonkarel;

constexpr double Rate = 220250;

std::vector<std::string> RandomCalls(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < count; ++i) calls.push_back(std::to_string(1000000 + random() % 1000000).substr(1));
    return calls;
}

std::vector<std::string> Heard(const std::string& cu8, iq::TModulationKind kind) {
    iq::TIqDemodulator demodulator(Rate, {kind, std::nullopt});
    receiver::TCallDecoder decoder(demodulator.AudioRate());
    std::vector<std::string> calls;
    std::vector<iq::TIqSample> samples;
    std::vector<float> audio;
    const auto hear = [&] {
        for (const auto& call : decoder.Feed(audio)) calls.push_back(call.Number);
        audio.clear();
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cu8.data());
    for (std::size_t start = 0; start < cu8.size(); start += 65536) {
        samples.clear();
        iq::DecodeIq(iq::TIqFormat::Cu8, {bytes + start, std::min<std::size_t>(65536, cu8.size() - start)}, samples);
        demodulator.Feed(samples, audio);
        hear();
    }
    demodulator.Finish(audio);
    hear();
    for (const auto& call : decoder.Finish()) calls.push_back(call.Number);
    return calls;
}

// Sent calls heard in order (a heard call matches the next sent one it equals), and the rest heard.
std::pair<std::size_t, std::size_t> Score(const std::vector<std::string>& sent, const std::vector<std::string>& heard) {
    std::size_t next = 0, right = 0;
    for (const std::string& call : heard) {
        std::size_t at = next;
        while (at < sent.size() && sent[at] != call) ++at;
        if (at < sent.size()) {
            ++right;
            next = at + 1;
        }
    }
    return {right, heard.size() - right};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t calls = 40;
    if (argc > 1) {
        const std::string_view text = argv[1];
        if (std::from_chars(text.data(), text.data() + text.size(), calls).ptr != text.data() + text.size() ||
            calls == 0) {
            std::fprintf(stderr, "usage: tonkarel-iq-cnr-trials [CALLS-PER-CELL]\n");
            return 2;
        }
    }
    std::printf("CNR (dB, noise in 25 kHz)   AM heard  wrong    FM heard  wrong   (of %zu calls each)\n", calls);
    const std::vector<double> cnrs{-18, -16, -14, -12, -10, -8, -6, -4, -2, 0, 4, 10, 20};
    for (double cnr : cnrs) {
        std::printf("%6.0f                    ", cnr);
        for (iq::TModulationKind kind : {iq::TModulationKind::Am, iq::TModulationKind::Fm}) {
            const auto sent = RandomCalls(calls, static_cast<std::uint32_t>(cnr + 100) + 7);
            iq::TIqRenderSettings settings;
            settings.Rate = static_cast<std::uint32_t>(Rate);
            settings.Modulation.Kind = kind;
            settings.Modulation.IfHz = 20000;
            const auto wanted = iq::test::RenderedIq(sent, settings);
            settings.Modulation.IfHz = 45000;
            const auto neighbour = iq::test::RenderedIq(RandomCalls(calls, 99), settings);
            iq::test::TReception reception;
            reception.ClockErrorPpm = 30;
            reception.NoiseCnrDb = cnr;
            reception.CarrierPower = kind == iq::TModulationKind::Am ? 1.0 / (1.92 * 1.92) : 1.0;
            reception.Seed = static_cast<std::uint32_t>(cnr * 10 + 1000) + 1;
            const auto received = iq::test::Received(wanted, neighbour, Rate, reception);
            // Scaled so that the noise as well as both carriers fit the bytes, as a receiver's gain would be set.
            const float gain = static_cast<float>(0.4 / std::sqrt(1.0 + std::pow(10.0, -cnr / 10.0) * Rate / 25000.0));
            const auto [right, wrong] = Score(sent, Heard(iq::test::AsCu8(received, gain), kind));
            std::printf("  %4zu  %5zu    ", right, wrong);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
