#pragma once
// The form names the fonts it was drawn with. Where they are not installed, these free fonts of
// similar width stand in, so that the captions still fit their fixed places.

namespace tonkarel::window {

// Registers the stand-ins with the toolkit; calling it again changes nothing.
void InstallFontSubstitutes();

}  // namespace tonkarel::window
