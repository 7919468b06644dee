#pragma once
// The outputs of the machine's sound cards as ALSA names them for opening with conversion
// ("plughw:CARD=PCH,DEV=0"), with the card's long name: what a person recognises, unlike the
// plugins (rate converters, mixers, the pulse bridge) that ALSA's name hints list beside them.

#include <string>
#include <vector>

namespace tonkarel::audio {

struct TAlsaCardOutput {
    std::string CardId;    // "PCH"
    std::string CardName;  // long name: "HDA Intel PCH at 0xf7f00000 irq 33"
    int Device = 0;
    std::string DeviceName;  // "ALC892 Analog"
};

std::vector<TAlsaCardOutput> ListAlsaCardOutputs();

// The cards' capture devices (microphone, line in), named and described as the outputs are.
std::vector<TAlsaCardOutput> ListAlsaCardInputs();

// "plughw:CARD=PCH,DEV=0"
std::string AlsaOutputName(const TAlsaCardOutput& output);
// "HDA Intel PCH at 0xf7f00000 irq 33, ALC892 Analog"
std::string AlsaOutputDescription(const TAlsaCardOutput& output);

}  // namespace tonkarel::audio
