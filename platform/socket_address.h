#pragma once
// The address of a datagram's sender or destination: IPv4 or IPv6, with its
// port. The server binds IPv4, but the client match and the texts cover both.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/udp_socket.h"

namespace brov::platform {

struct SocketAddress {
    enum class Family : std::uint8_t { V4, V6 };
    Family family = Family::V4;
    // IPv4: the first 4 bytes in network order; IPv6: all 16.
    std::array<std::uint8_t, 16> ip{};
    std::uint16_t port = 0;

    bool operator==(const SocketAddress&) const = default;

    static SocketAddress v4(std::uint32_t ip_host_order, std::uint16_t port);
    static SocketAddress from(Ipv4Endpoint e) { return v4(e.ip, e.port); }
    // None for a family other than IPv4 and IPv6, or a too short length.
    static std::optional<SocketAddress> from_sockaddr(const sockaddr_storage& sa, socklen_t len);
    // The system's form and its length.
    socklen_t to_sockaddr(sockaddr_storage& out) const;

    // Same family and same address bytes; ports are not compared.
    bool same_ip(const SocketAddress& other) const;

    // "a.b.c.d:port", or "[v6]:port".
    std::string text() const;
};

}  // namespace brov::platform
