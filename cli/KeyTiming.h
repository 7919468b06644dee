#pragma once
// The keying timing of the settings in force, as play and serve use it.

#include "keying/KeyControl.h"
#include "settings/Settings.h"

namespace tonkarel::cli {

keying::TKeyTiming KeyTiming(const settings::TSettings& loaded);

}  // namespace tonkarel::cli
