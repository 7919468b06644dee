#pragma once
// The version-and-contact label and its mail link.

#include <QUrl>
#include <string>
#include <string_view>

namespace tonkarel::window {

inline constexpr std::string_view MailSubject = "Tonkarel";

// "<version> <date> - <contact>", an ISO date ("2026-12-18") written the German way ("18.12.2026"),
// any other date as given.
std::string InfoCaption(std::string_view version, std::string_view date, std::string_view contact);

// "mailto:<contact>?subject=Tonkarel", parsed strictly; invalid when the contact makes it no URL.
QUrl MailLink(std::string_view contact);

}  // namespace tonkarel::window
