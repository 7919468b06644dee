#pragma once
// The entry field's rules: which typed characters it takes, and the validator that keeps
// anything else out however the text arrives (typed, pasted, dropped).

#include <memory>

class QValidator;

namespace tonkarel::window {

inline constexpr char KeyBackspace = 8;
inline constexpr char KeyReturn = 13;
inline constexpr char KeyDiscarded = 0;

// Digits and backspace reach the field; every other typed character is discarded.
bool IsEntryKey(char key) noexcept;

// Accepts zero to six decimal digits and nothing else. It is the field's only length limit: a
// field limited to six characters cuts a longer paste to six before any check sees it, which
// pages someone else; with the validator alone such a paste is refused whole.
std::unique_ptr<QValidator> MakeCallNumberValidator();

}  // namespace tonkarel::window
