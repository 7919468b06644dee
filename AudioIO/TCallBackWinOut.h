#pragma once
// TCallBackWinOut: the hidden window that receives a wave-out device's notifications for one
// TAudioOut. It reaches its component only through OwnerRef, the location of the caller's
// reference to it: when that reference is empty or names another component, a notification is
// dropped.

#include <memory>

#include "platform/Component.h"
#include "platform/WindowMessages.h"

namespace tonkarel::audio {

class TAudioOut;

class TCallBackWinOut : public platform::TWinControl,
                        public platform::TObject,
                        public std::enable_shared_from_this<TCallBackWinOut> {
public:
    TCallBackWinOut(TAudioOut& Component, TAudioOut* const* Ref);

    TAudioOut* const* OwnerRef;

    void WndProc(platform::TMessage& Message) override;

    // True once no notification can come any more: its device reported the close, or it never
    // opened. Only then may the component release it.
    bool Finished() const { return finished_; }
    void MarkFinished() { finished_ = true; }

private:
    struct TRoute {
        platform::UINT Msg;
        bool EndsDevice;
        void (TCallBackWinOut::*Handle)(TAudioOut& Component);
    };
    static const TRoute Routes[];

    void WomOpen(TAudioOut& Component);
    void WomClose(TAudioOut& Component);
    void WomDone(TAudioOut& Component);

    TAudioOut* component_;
    bool finished_ = false;
    bool openReported_ = false;  // OnStart was raised for this window's device
};

}  // namespace tonkarel::audio
