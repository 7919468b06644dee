#include "untMain/InfoLabel.h"

#include <QString>

namespace tonkarel::window {

std::string InfoCaption(std::string_view version, std::string_view date, std::string_view contact) {
    std::string caption = "V";
    caption.append(version).append(" ").append(date).append(" - ").append(contact);
    return caption;
}

QUrl MailLink(std::string_view contact) {
    std::string text = "mailto:";
    text.append(contact).append("?subject=").append(MailSubject);
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

}  // namespace tonkarel::window
