#pragma once
// SIGTERM, SIGHUP and SIGINT close the window as its close button does: the buffers at the device
// play out, the key comes up, the program ends; a second one closes at once, as a second close
// request does. The signal handler only writes the signal's number to a socket, which the
// window's thread reads in Qt's event loop. One at a time; gone, the signals' defaults are back.

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <memory>

namespace tonkarel::window {

class TCloseSignals final : public QObject {
public:
    explicit TCloseSignals(QWidget& window);
    ~TCloseSignals() override;
    TCloseSignals(const TCloseSignals&) = delete;
    TCloseSignals& operator=(const TCloseSignals&) = delete;

private:
    void Take();

    QWidget& window_;
    int sockets_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tonkarel::window
