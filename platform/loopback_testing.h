#pragma once
// Loopback sockets for tests that read what the server sent a client.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "platform/socket_address.h"
#include "platform/udp_socket.h"

namespace brov::platform::testing {

// The text of the datagram waiting on `socket`, within `wait_ms`; none when
// nothing came.
inline std::optional<std::string> datagram_on(const UdpSocket& socket, int wait_ms) {
    pollfd ready{socket.fd(), POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) != 1) return std::nullopt;
    char buffer[2048];
    const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

inline UdpSocket loopback_socket() {
    auto socket = UdpSocket::bind({0x7f000001, 0});
    EXPECT_TRUE(socket.has_value());
    return std::move(socket).value();
}

inline SocketAddress address_of(const UdpSocket& socket) { return SocketAddress::from(*socket.local_endpoint()); }

}  // namespace brov::platform::testing
