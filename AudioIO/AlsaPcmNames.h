#pragma once
// Whether ALSA's configuration (its own files and the user's ~/.asoundrc) defines a PCM of a
// name, so that a name can be told from a typing error before anything is opened.

#include <string_view>

namespace tonkarel::audio {

// True when ALSA defines the PCM `name` stands for ("plughw:1,0" is plughw's, "default" its own),
// or when its configuration cannot be read (ALSA is then left to say what it makes of the name).
bool AlsaDefinesPcm(std::string_view name);

}  // namespace tonkarel::audio
