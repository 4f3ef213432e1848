/*
 * Converts between Ipv4Endpoint, held in host byte order, and the kernel's sockaddr_in, held in
 * network order, and keeps one descriptor per UdpSocket. choose_bind_address turns the settings
 * into an ip, falling back on resolve_ipv4_host for names, and that ip fits the endpoint
 * UdpSocket::bind takes. A descriptor of -1 marks a moved-from socket, which the destructor leaves
 * alone.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/text.h"

namespace brov::platform {
namespace {

sockaddr_in to_sockaddr(Ipv4Endpoint e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(e.ip);
    sa.sin_port = htons(e.port);
    return sa;
}

}  // namespace

std::string Ipv4Endpoint::ip_text() const {
    return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
}

std::string Ipv4Endpoint::text() const { return fmt::format("{}:{}", ip_text(), port); }

std::optional<Ipv4Endpoint> resolve_ipv4_host(std::string_view text) {
    // Without a colon rfind gives npos and the whole text is the host; "box:28960" gives "box".
    std::string host(text.substr(0, text.rfind(':')));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), "0", &hints, &found) != 0) return std::nullopt;
    std::optional<Ipv4Endpoint> out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in sa;
        std::memcpy(&sa, a->ai_addr, sizeof sa);
        out = Ipv4Endpoint{ntohl(sa.sin_addr.s_addr), 0};
        break;
    }
    freeaddrinfo(found);
    return out;
}

Result<std::uint32_t> choose_bind_address(const std::vector<std::string>& set) {
    auto value = last_set_value(set, "net_ip");
    if (!value) return std::uint32_t{0};
    std::string_view trimmed = trim_white_space(*value);
    if (trimmed.empty() || trimmed == "localhost") return std::uint32_t{0};
    std::string text(trimmed);
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) return std::uint32_t{ntohl(addr.s_addr)};
    // getaddrinfo reads a C string and would look up just the part before an embedded NUL, so such
    // text is not resolved.
    if (text.find('\0') == std::string::npos) {
        if (auto resolved = resolve_ipv4_host(text)) return resolved->ip;
    }
    return make_error("net_ip {:?} is no IPv4 address or host name", trimmed);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        // The old descriptor must be closed before it is overwritten, or it would leak; the self
        // check keeps a self-move from closing the live socket.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

Result<UdpSocket> UdpSocket::bind(Ipv4Endpoint at) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_error(errno);
    // sock owns fd from here, so a failed bind closes it on return; errno is read before that
    // close can change it.
    UdpSocket sock(fd);
    sockaddr_in sa = to_sockaddr(at);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return os_error(errno);
    return sock;
}

Result<UdpSocket> UdpSocket::try_clone() const {
    // The copy has its own descriptor, so either handle can be closed while the other keeps the
    // socket open.
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return os_error(errno);
    return UdpSocket(fd);
}

Result<Ipv4Endpoint> UdpSocket::local_endpoint() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return os_error(errno);
    return Ipv4Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

}  // namespace brov::platform
