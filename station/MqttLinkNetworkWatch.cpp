/*
 * Listens on a netlink socket for link and address changes. A failed socket or bind leaves the
 * descriptor at -1, which the other methods accept.
 */
#include "station/MqttLinkNetworkWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace tonkarel::station {

TNetworkWatch::TNetworkWatch() {
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_ < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

TNetworkWatch::~TNetworkWatch() {
    if (socket_ >= 0) ::close(socket_);
}

bool TNetworkWatch::TakeChanges() {
    if (socket_ < 0) return false;
    bool changed = false;
    // The messages are not decoded: any data counts as a change. The socket is non-blocking, so
    // recv fails once it is drained and the loop ends.
    std::array<char, 8192> buffer;
    while (::recv(socket_, buffer.data(), buffer.size(), 0) > 0) changed = true;
    return changed;
}

}  // namespace tonkarel::station
