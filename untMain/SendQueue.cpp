/*
 * Makes the list box itself the send queue, with no second copy of the entries: the fill takes
 * calls from the top, new ones go to the bottom. Since these functions touch widgets, they belong
 * on the GUI thread.
 */
#include "untMain/SendQueue.h"

#include <QCheckBox>
#include <QListWidget>
#include <memory>
#include <utility>

#include "signal/CallNumber.h"

namespace tonkarel::window {

void AppendCall(QListWidget& list, std::string_view call) {
    // The size is passed along because a string_view need not end in a null character.
    list.addItem(QString::fromUtf8(call.data(), static_cast<qsizetype>(call.size())));
}

void ReturnCallsToTop(QListWidget& list, std::span<const std::string> calls) {
    int row = 0;
    // The rising row keeps the order: A and B put back before C give A, B, C, where inserting at
    // row 0 would give B, A, C.
    for (const std::string& call : calls) list.insertItem(row++, QString::fromStdString(call));
}

std::string CallsReturnedText(std::span<const std::string> calls) {
    std::string names;
    for (const std::string& call : calls) names += (names.empty() ? "" : ", ") + call;
    const std::string count = std::to_string(calls.size());
    return calls.size() == 1
               ? count + " Ruf wurde nicht vollständig gesendet und steht wieder im Sendepuffer: " + names
               : count + " Rufe wurden nicht vollständig gesendet und stehen wieder im Sendepuffer: " + names;
}

TSendQueue::TSendQueue(QListWidget& list, QCheckBox& pause, TRejected rejected)
    : list_(list), pause_(pause), rejected_(std::move(rejected)) {}

bool TSendQueue::QueueHeld() const { return pause_.isChecked(); }

// The entry leaves the list at once; a call not wholly sent comes back through ReturnCallsToTop.
std::optional<std::string> TSendQueue::TakeFirstCall() {
    if (list_.count() == 0) return std::nullopt;
    // The list gives up the item; we own it from here.
    const std::unique_ptr<QListWidgetItem> item(list_.takeItem(0));
    return item->text().toStdString();
}

void TSendQueue::CallRejected(std::string_view entry, std::string_view reason) {
    // Calling an empty std::function would throw.
    if (!rejected_) return;
    rejected_(entry, reason);
}

}  // namespace tonkarel::window
