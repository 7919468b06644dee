#pragma once
// The send queue as the buffer fill sees it: the list box's items, oldest at the top, held back
// while the pause box is ticked.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "signal/CallSource.h"

class QCheckBox;
class QListWidget;

namespace tonkarel::window {

// Appends one entry at the bottom of the queue.
void AppendCall(QListWidget& list, std::string_view call);

// Puts calls back at the top of the queue, in their order, ahead of everything still queued.
void ReturnCallsToTop(QListWidget& list, std::span<const std::string> calls);

// The operator's line for calls put back because they were not wholly sent, naming them.
std::string CallsReturnedText(std::span<const std::string> calls);

class TSendQueue final : public signal::TCallSource {
public:
    // `rejected` is told of each entry dropped by the fill, and why.
    using TRejected = std::function<void(std::string_view entry, std::string_view reason)>;
    TSendQueue(QListWidget& list, QCheckBox& pause, TRejected rejected);

    bool QueueHeld() const override;
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view entry, std::string_view reason) override;

private:
    QListWidget& list_;
    QCheckBox& pause_;
    TRejected rejected_;
};

}  // namespace tonkarel::window
