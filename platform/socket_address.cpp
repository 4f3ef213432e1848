/*
 * Converts between the socket API's address structures and a small value holding family, address
 * bytes and port. Address bytes stay in network order, while the port is kept in host order and
 * swapped only in the two sockaddr conversions. An IPv4 address built here leaves the last 12
 * bytes zero, so the defaulted equality can compare the whole array.
 */
#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <cstring>

namespace brov::platform {

SocketAddress SocketAddress::v4(std::uint32_t ip_host_order, std::uint16_t port) {
    SocketAddress a;
    a.family = Family::V4;
    // Shifting puts the highest byte first whatever the machine's byte order: 0x7F000001 gives
    // 127, 0, 0, 1.
    a.ip[0] = static_cast<std::uint8_t>(ip_host_order >> 24);
    a.ip[1] = static_cast<std::uint8_t>(ip_host_order >> 16);
    a.ip[2] = static_cast<std::uint8_t>(ip_host_order >> 8);
    a.ip[3] = static_cast<std::uint8_t>(ip_host_order);
    a.port = port;
    return a;
}

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr_storage& sa, socklen_t len) {
    SocketAddress a;
    if (sa.ss_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in in;
        // Copied out, since reading through a cast pointer would break the aliasing rules.
        std::memcpy(&in, &sa, sizeof in);
        a.family = Family::V4;
        std::memcpy(a.ip.data(), &in.sin_addr, 4);
        a.port = ntohs(in.sin_port);
        return a;
    }
    if (sa.ss_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6;
        std::memcpy(&in6, &sa, sizeof in6);
        a.family = Family::V6;
        // The scope id is not kept, so link-local addresses that differ only in scope compare
        // equal.
        std::memcpy(a.ip.data(), &in6.sin6_addr, 16);
        a.port = ntohs(in6.sin6_port);
        return a;
    }
    return std::nullopt;
}

socklen_t SocketAddress::to_sockaddr(sockaddr_storage& out) const {
    // Also clears the storage past the family's structure, so no stale bytes remain there.
    std::memset(&out, 0, sizeof out);
    if (family == Family::V4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_addr, ip.data(), 4);
        in.sin_port = htons(port);
        std::memcpy(&out, &in, sizeof in);
        return sizeof in;
    }
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, ip.data(), 16);
    in6.sin6_port = htons(port);
    std::memcpy(&out, &in6, sizeof in6);
    return sizeof in6;
}

bool SocketAddress::same_ip(const SocketAddress& other) const {
    if (family != other.family) return false;
    // Each family's length written out, so that the compiler compares the
    // bytes in place: every connected datagram asks this of its sender.
    if (family == Family::V4) return std::memcmp(ip.data(), other.ip.data(), 4) == 0;
    return std::memcmp(ip.data(), other.ip.data(), 16) == 0;
}

std::string SocketAddress::text() const {
    if (family == Family::V4) return fmt::format("{}.{}.{}.{}:{}", ip[0], ip[1], ip[2], ip[3], port);
    // INET6_ADDRSTRLEN includes the closing null.
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, ip.data(), buf, sizeof buf);
    return fmt::format("[{}]:{}", buf, port);
}

}  // namespace brov::platform
