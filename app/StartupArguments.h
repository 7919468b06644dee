#pragma once
// What the window program's command line asks for, decided before Qt needs a display: our own
// --help and --version, Qt's standard options passed on, anything else refused.

#include <span>
#include <string>
#include <string_view>

namespace tonkarel::app {

enum class TStartupAction {
    Run,     // open the window; the arguments go on to Qt
    Print,   // print Text on standard output and exit 0
    Refuse,  // print Text (one line) on standard error and exit 2
};

struct TStartupRequest {
    TStartupAction Action = TStartupAction::Run;
    std::string Text;
};

// `arguments` without the program's name.
TStartupRequest ReadStartupArguments(std::span<const std::string_view> arguments);

// Whether Qt can find a display: a platform or display chosen by option, a platform by environment, or an X or Wayland
// session. Without one Qt would abort; we say why in a line instead.
bool HasDisplay(std::span<const std::string_view> arguments, std::string_view platformVariable,
                std::string_view x11Display, std::string_view waylandDisplay);

inline constexpr std::string_view NoDisplayText =
    "tonkarel needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set (run it on the desktop, "
    "or choose a Qt platform with -platform)";

}  // namespace tonkarel::app
