/*
 * Looks a PCM name up in ALSA's configuration tree without opening a device, and answers true
 * where the tree cannot settle it.
 */
#include "AudioIO/AlsaPcmNames.h"

#include <alsa/asoundlib.h>

#include <string>

#include "AudioIO/AlsaDiagnostics.h"

namespace tonkarel::audio {

bool AlsaDefinesPcm(std::string_view name) {
    SilenceAlsaErrors();
    const std::string base(name.substr(0, name.find(':')));
    // The search takes a dot as a step down the tree, so dotted names pass unchecked.
    if (base.empty() || base.find('.') != std::string::npos) return true;
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr) return true;
    snd_config_t* node = nullptr;
    const bool found = snd_config_search(top, ("pcm." + base).c_str(), &node) == 0;
    snd_config_unref(top);
    TakeAlsaMessage();
    return found;
}

}  // namespace tonkarel::audio
