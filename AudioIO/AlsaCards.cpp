// Walks the sound cards and their playback or capture devices through each card's control interface.

#include "AudioIO/AlsaCards.h"

#include "AudioIO/AlsaDiagnostics.h"

#include <alsa/asoundlib.h>

namespace tonkarel::audio {

namespace {

// Both directions share this walk. A card whose control does not open, or a device without the
// wanted stream, is skipped, so trouble shortens the list instead of being reported.
std::vector<TAlsaCardOutput> ListAlsaCardDevices(snd_pcm_stream_t stream) {
    SilenceAlsaErrors();
    std::vector<TAlsaCardOutput> outputs;
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_pcm_info_t* pcmInfo = nullptr;
    snd_ctl_card_info_alloca(&cardInfo);
    snd_pcm_info_alloca(&pcmInfo);
    // -1 asks ALSA for the first card, and ALSA sets it back to -1 after the last, which ends the
    // loop; devices below are walked likewise.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* control = nullptr;
        if (snd_ctl_open(&control, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        if (snd_ctl_card_info(control, cardInfo) == 0) {
            int device = -1;
            while (snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
                snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, stream);
                if (snd_ctl_pcm_info(control, pcmInfo) < 0) continue;  // the other direction only
                // The texts are copied into the entry's strings, since the next query overwrites
                // both info structures.
                outputs.push_back({snd_ctl_card_info_get_id(cardInfo), snd_ctl_card_info_get_longname(cardInfo), device,
                                   snd_pcm_info_get_name(pcmInfo)});
            }
        }
        snd_ctl_close(control);
    }
    // Drops what ALSA said about skipped cards, so that a later failure on this thread is not
    // explained by it.
    TakeAlsaMessage();
    return outputs;
}

}  // namespace

std::vector<TAlsaCardOutput> ListAlsaCardOutputs() { return ListAlsaCardDevices(SND_PCM_STREAM_PLAYBACK); }

std::vector<TAlsaCardOutput> ListAlsaCardInputs() { return ListAlsaCardDevices(SND_PCM_STREAM_CAPTURE); }

// The card goes by its id, not its index, so the name holds even if the cards are numbered
// differently next time.
std::string AlsaOutputName(const TAlsaCardOutput& output) {
    return "plughw:CARD=" + output.CardId + ",DEV=" + std::to_string(output.Device);
}

std::string AlsaOutputDescription(const TAlsaCardOutput& output) {
    return output.DeviceName.empty() ? output.CardName : output.CardName + ", " + output.DeviceName;
}

}  // namespace tonkarel::audio
