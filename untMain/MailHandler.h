#pragma once
// Whether the desktop has a program for mailto: links. Opening the link cannot tell: the desktop
// services start xdg-open and report success at once, and xdg-open then finds nothing to take
// the link and says so only on standard error.

#include <string>

namespace tonkarel::window {

enum class TMailProgram {
    Named,    // the desktop names a program for mailto: links
    None,     // it names none
    Unknown,  // it could not be asked (no xdg-mime, or no answer in time)
};

// Asks `xdg-mime query default x-scheme-handler/mailto`.
TMailProgram AskForMailProgram();

// The command asked, for the operator's message.
inline const std::string MailProgramQuery = "xdg-mime query default x-scheme-handler/mailto";

}  // namespace tonkarel::window
