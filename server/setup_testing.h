#pragma once
// What the set-up tests share: a socket for a set-up to take over.

#include <gtest/gtest.h>

#include "platform/udp_socket.h"

namespace brov::server::testing {

// A UDP socket bound to a free port of 127.0.0.1.
inline platform::UdpSocket loopback_socket() {
    auto bound = platform::UdpSocket::bind({0x7f000001, 0});
    if (!bound) ADD_FAILURE() << bound.error().joined();
    return std::move(bound).value();
}

}  // namespace brov::server::testing
