#pragma once
// The server's one UDP socket (IPv4), its address type, and the choice of the
// address it binds from `--set net_ip=`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brov::platform {

// An IPv4 socket address; `ip` in host byte order (127.0.0.1 is 0x7f000001).
struct Ipv4Endpoint {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
    // "a.b.c.d" and "a.b.c.d:port".
    std::string ip_text() const;
    std::string text() const;
};

// The host-name lookup the engine is built with: the text is cut at its last
// ":" (what comes before is the host), the system resolver is asked for the
// host with port 0, and the first IPv4 result (with port 0) is returned; none
// when the lookup fails or yields no IPv4 address.
std::optional<Ipv4Endpoint> resolve_ipv4_host(std::string_view text);

// The address to bind from the `--set` entries: the last `net_ip` entry
// (name ignoring ASCII case) decides; its value trimmed of white space is
// empty or "localhost" (any interface, 0.0.0.0), a dotted-decimal address, or
// a host name. Fails with "net_ip {} is no IPv4 address or host name".
// Without an entry: any interface.
Result<std::uint32_t> choose_bind_address(const std::vector<std::string>& set);

// A bound UDP socket; closed when destroyed.
class UdpSocket {
public:
    // Binds to `at`; the system's error is the failure's message.
    static Result<UdpSocket> bind(Ipv4Endpoint at);

    UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    // A second handle on the same socket (for the receive thread).
    Result<UdpSocket> try_clone() const;
    // The address the socket is bound to (the port the system chose for 0).
    Result<Ipv4Endpoint> local_endpoint() const;
    int fd() const { return fd_; }

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace brov::platform
