#pragma once
// Tells the MQTT link's thread that the host's network changed (a link or an address came or
// went), so that it tries its broker at once instead of finishing its pause. A rtnetlink socket
// subscribed to link and address changes; without one (no netlink, say in a sandbox) the link
// only has its pause.

namespace tonkarel::station {

class TNetworkWatch {
public:
    TNetworkWatch();
    ~TNetworkWatch();
    TNetworkWatch(const TNetworkWatch&) = delete;
    TNetworkWatch& operator=(const TNetworkWatch&) = delete;

    // The descriptor to poll for reading, or -1 when there is none.
    int Descriptor() const { return socket_; }
    // Reads what has arrived; true when it told of a change.
    bool TakeChanges();

private:
    int socket_ = -1;
};

}  // namespace tonkarel::station
