#include "AudioIO/TCallBackWinOut.h"

#include <algorithm>
#include <iterator>

#include "AudioIO/TAudioOut.h"

namespace tonkarel::audio {

const TCallBackWinOut::TRoute TCallBackWinOut::Routes[] = {
    {MM_WOM_OPEN, false, &TCallBackWinOut::WomOpen},
    {MM_WOM_CLOSE, true, &TCallBackWinOut::WomClose},
    {MM_WOM_DONE, false, &TCallBackWinOut::WomDone},
};

TCallBackWinOut::TCallBackWinOut(TAudioOut& Component, TAudioOut* const* Ref) : OwnerRef(Ref), component_(&Component) {}

void TCallBackWinOut::WndProc(platform::TMessage& Message) {
    const auto route =
        std::find_if(std::begin(Routes), std::end(Routes), [&](const TRoute& r) { return r.Msg == Message.Msg; });
    if (route == std::end(Routes)) return;
    // A handler may release this window (a new Play from OnStop, or the component's end); it
    // stays alive until the handling is over.
    const std::shared_ptr<TCallBackWinOut> keepAlive = weak_from_this().lock();
    if (route->EndsDevice) finished_ = true;
    TAudioOut* const component = OwnerRef != nullptr ? *OwnerRef : nullptr;
    if (component != component_) return;
    (this->*route->Handle)(*component);
}

// The open of an earlier Play's window (one whose Play failed, with a new Play made before the loop
// ran) belongs to a device that is gone: it would start the wrong run, and so would its close. A
// close whose open was reported is reported too, so OnStart and OnStop stay in pairs.
void TCallBackWinOut::WomOpen(TAudioOut& Component) {
    if (Component.Notifier() != this) return;
    openReported_ = true;
    if (Component.OnStart) Component.OnStart(this);
}

void TCallBackWinOut::WomClose(TAudioOut& Component) {
    if (Component.Notifier() != this && !openReported_) return;
    if (Component.OnStop) Component.OnStop(this);
}

void TCallBackWinOut::WomDone(TAudioOut& Component) { Component.BufferDone(*this); }

}  // namespace tonkarel::audio
