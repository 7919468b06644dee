/*
 * Decides which text the entry field takes. Input that already fits passes as it is; otherwise the
 * validator compares it with the field's previous text to find the inserted part, trims that and
 * checks the whole again. The previous text comes from the field's textChanged signal, so a
 * refused input leaves it as it was.
 */
#include "untMain/EntryFilter.h"

#include <QLineEdit>
#include <algorithm>

#include "signal/CallNumber.h"

namespace tonkarel::window {

namespace {
bool IsEntryText(const QString& text) {
    return text.size() <= static_cast<qsizetype>(signal::CallNumberLength) &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
}  // namespace

bool IsEntryKey(char key) noexcept { return (key >= '0' && key <= '9') || key == KeyBackspace; }

TCallNumberValidator::TCallNumberValidator(QLineEdit& field) : before_(field.text()) {
    connect(&field, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
}

QValidator::State TCallNumberValidator::validate(QString& input, int& pos) const {
    // Empty text passes too, so the field can be cleared.
    if (IsEntryText(input)) return Acceptable;
    // The field inserts at the cursor and leaves it behind what it inserted: what follows the
    // cursor is the old text's end, and what precedes the insertion is the old text's start.
    const qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
    const qsizetype tail = input.size() - end;
    if (tail > before_.size() || input.right(tail) != before_.right(tail)) return Invalid;
    qsizetype start = 0;
    // Capped so that head and tail never claim the same old character twice.
    const qsizetype headRoom = std::min(end, before_.size() - tail);
    while (start < headRoom && input[start] == before_[start]) ++start;
    const QString inserted = input.mid(start, end - start);
    const QString trimmed = WithoutBlankEnds(inserted);
    // Nothing was trimmed, so blank ends are not what made the text unfit.
    if (trimmed.size() == inserted.size()) return Invalid;
    // With "12" in the field, pasting " 34 " after the 1 gives "1 34 2" and pos 5: tail is 1,
    // start is 1, the result is "1342" and the cursor lands at 3.
    const QString mended = input.left(start) + trimmed + input.right(tail);
    if (!IsEntryText(mended)) return Invalid;
    input = mended;
    pos = static_cast<int>(start + trimmed.size());
    return Acceptable;
}

std::unique_ptr<QValidator> MakeCallNumberValidator(QLineEdit& field) {
    return std::make_unique<TCallNumberValidator>(field);
}

QString WithoutBlankEnds(const QString& inserted) {
    qsizetype first = 0;
    qsizetype last = inserted.size();
    while (first < last && inserted[first].isSpace()) ++first;
    while (last > first && inserted[last - 1].isSpace()) --last;
    return inserted.mid(first, last - first);
}

}  // namespace tonkarel::window
