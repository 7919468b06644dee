#pragma once
// The entry field's rules: which typed characters it takes, and the validator that keeps
// anything else out however the text arrives (typed, pasted, dropped).

#include <QString>
#include <QValidator>
#include <memory>

class QLineEdit;

namespace tonkarel::window {

inline constexpr char KeyBackspace = 8;
inline constexpr char KeyReturn = 13;
inline constexpr char KeyDiscarded = 0;

// Digits and backspace reach the field; every other typed character is discarded.
bool IsEntryKey(char key) noexcept;

// Accepts zero to six decimal digits and nothing else. It is the field's only length limit: a
// field limited to six characters cuts a longer paste to six before any check sees it, which
// pages someone else; with the validator alone such a paste is refused whole.
// Text pasted or dropped in may carry blanks and line endings at its ends (a number copied
// with its line): those are dropped first, and the rest is taken or refused whole.
class TCallNumberValidator final : public QValidator {
public:
    // `field` is the one field it checks: it follows the field's text to tell what was inserted.
    // It must not outlive the field.
    explicit TCallNumberValidator(QLineEdit& field);
    State validate(QString& input, int& pos) const override;

private:
    QString before_;  // the field's text before the change being checked
};

std::unique_ptr<QValidator> MakeCallNumberValidator(QLineEdit& field);

// `inserted` without the blanks and line endings at either end; the ones inside stay.
QString WithoutBlankEnds(const QString& inserted);

}  // namespace tonkarel::window
