/*
 * Builds the label's caption and its mailto link from plain strings; an ISO date is rearranged on
 * the way, after a check of its shape.
 */
#include "untMain/InfoLabel.h"

#include <QString>
#include <algorithm>

namespace tonkarel::window {

namespace {
// Checks the shape, not the calendar: "2026-99-99" passes and comes out as "99.99.2026".
bool IsIsoDate(std::string_view date) {
    constexpr std::string_view Pattern = "dddd-dd-dd";
    return date.size() == Pattern.size() &&
           std::ranges::equal(date, Pattern, [](char c, char p) { return p == 'd' ? (c >= '0' && c <= '9') : c == p; });
}

std::string GermanDate(std::string_view date) {
    if (!IsIsoDate(date)) return std::string(date);
    std::string german(date.substr(8, 2));
    german.append(".").append(date.substr(5, 2)).append(".").append(date.substr(0, 4));
    return german;
}
}  // namespace

std::string InfoCaption(std::string_view version, std::string_view date, std::string_view contact) {
    std::string caption(version);
    caption.append(" ").append(GermanDate(date)).append(" - ").append(contact);
    return caption;
}

QUrl MailLink(std::string_view contact) {
    std::string text = "mailto:";
    text.append(contact).append("?subject=").append(MailSubject);
    // The default tolerant mode would try to repair a malformed contact instead of leaving the URL
    // invalid.
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

}  // namespace tonkarel::window
