/*
 * Turns the machine's host name into a list of its own IPv4 addresses and judges from that list
 * whether a peer is on the same network. The name provider and the resolver come in as functions,
 * so the list can be built from any source; the process-wide list binds the platform's pair.
 * Answers pass an IPv4 filter first and lose their duplicates after it, and the network test only
 * reads the result.
 */
#include "platform/lan.h"

#include "base/log.h"
#include "base/text.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace brov::platform {

namespace {

constexpr const char* LAN_LOG_TARGET = "brov_common::net::lan";
constexpr Ipv4Address LOOPBACK{127, 0, 0, 1};

}  // namespace

std::optional<std::string> platform_host_name() {
    if (const char* name = std::getenv("COMPUTERNAME"); name != nullptr && *name != '\0') {
        // A name that is not valid text is no name.
        if (utf8_lossy(name) != name) return std::nullopt;
        return std::string(name);
    }
    // Zero-filled, with the last byte held back from gethostname, so the name ends in a null even
    // when it is cut short.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
    return std::string(buffer);
}

std::vector<ResolvedAddress> platform_resolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    std::vector<ResolvedAddress> out;
    if (getaddrinfo(name.c_str(), "0", &hints, &results) != 0) return out;
    for (const addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
        ResolvedAddress answer;
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin;
            std::memcpy(&sin, ai->ai_addr, sizeof sin);
            answer.ipv4 = true;
            std::memcpy(answer.address.data(), &sin.sin_addr.s_addr, 4);  // already network order
        }
        // Answers of other families are added too, with `ipv4` false; the caller filters them.
        out.push_back(answer);
    }
    freeaddrinfo(results);
    return out;
}

std::vector<Ipv4Address> resolve_own_addresses(const HostNameProvider& host_name, const HostResolver& resolve) {
    std::vector<Ipv4Address> out;
    const std::optional<std::string> name = host_name();
    if (!name || name->empty()) return out;
    for (const ResolvedAddress& answer : resolve(*name)) {
        if (answer.ipv4) out.push_back(answer.address);
    }
    return out;
}

std::vector<Ipv4Address> resolve_own_addresses() { return resolve_own_addresses(platform_host_name, platform_resolve); }

LocalAddresses build_local_addresses(const HostNameProvider& host_name, const HostResolver& resolve) {
    LocalAddresses list{LOOPBACK};
    for (const Ipv4Address& address : resolve_own_addresses(host_name, resolve)) {
        if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
    }
    log::debug(LAN_LOG_TARGET, "local addresses: {}", format_address_list(list));
    return list;
}

const LocalAddresses& local_addresses() {
    static std::once_flag once;
    static LocalAddresses list;
    // Nothing writes the list after this call, so callers may read it from many threads without a
    // lock.
    std::call_once(once, [] { list = build_local_addresses(platform_host_name, platform_resolve); });
    return list;
}

std::string format_ipv4(const Ipv4Address& a) { return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]); }

std::string format_address_list(const LocalAddresses& addresses) {
    std::string out = "[";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) out += ", ";
        out += format_ipv4(addresses[i]);
    }
    out += "]";
    return out;
}

namespace {

// The mask keeps the high four bits, so second bytes 16 to 31 pass: 20 & 0xF0 is 16, while 32 &
// 0xF0 is 32.
bool in_172_16(const std::uint8_t* ip) { return ip[0] == 172 && (ip[1] & 0xF0) == 16; }
bool in_192_168(const std::uint8_t* ip) { return ip[0] == 192 && ip[1] == 168; }

}  // namespace

bool is_lan_address_classful(const SocketAddress& address, const LocalAddresses& local) {
    const std::uint8_t* ip = address.ip.data();
    if (address.family == SocketAddress::Family::V6) {
        static constexpr std::array<std::uint8_t, 16> LOOPBACK6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return address.ip == LOOPBACK6;
    }
    if (ip[0] == 127 && ip[1] == 0 && ip[2] == 0 && ip[3] == 1) return true;
    for (const Ipv4Address& own : local) {
        if (ip[0] < 128) {
            if (own[0] == ip[0]) return true;
        } else if (ip[0] < 192) {
            if (own[0] == ip[0] && own[1] == ip[1]) return true;
            if (in_172_16(ip) && in_172_16(own.data())) return true;
        } else {
            if (own[0] == ip[0] && own[1] == ip[1] && own[2] == ip[2]) return true;
            if (in_192_168(ip) && in_192_168(own.data())) return true;
        }
    }
    return false;
}

// The first call in the process may build the list and so wait for name resolution.
bool is_local_network_address(const SocketAddress& address) {
    return is_lan_address_classful(address, local_addresses());
}

}  // namespace brov::platform
