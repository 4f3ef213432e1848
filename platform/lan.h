#pragma once
// The machine's own IPv4 addresses: loopback, then every IPv4 address that
// the machine's host name resolves to, in resolution order, without
// duplicates. Built once per process on first use and read-only afterwards.
//
// The host name comes from the environment variable "COMPUTERNAME" and, where
// that is not set, from gethostname(). Nothing here fails: no name or a failed
// resolution leaves the list as [127.0.0.1].

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket_address.h"

namespace brov::platform {

// Four bytes in network order: {127, 0, 0, 1}.
using Ipv4Address = std::array<std::uint8_t, 4>;

// The ordered list; the first entry is always 127.0.0.1.
using LocalAddresses = std::vector<Ipv4Address>;

// One answer of the name resolution; only IPv4 answers are kept.
struct ResolvedAddress {
    bool ipv4 = false;
    Ipv4Address address{};  // meaningful when `ipv4`
};

// Gives the machine's host name, or none.
using HostNameProvider = std::function<std::optional<std::string>()>;
// Resolves a host name; empty when it does not resolve.
using HostResolver = std::function<std::vector<ResolvedAddress>(const std::string& name)>;

// "COMPUTERNAME" when set and not empty (none when it is not valid UTF-8),
// else gethostname(), else none.
std::optional<std::string> platform_host_name();
// getaddrinfo with port 0: the answers in the order it gives them.
std::vector<ResolvedAddress> platform_resolve(const std::string& name);

// The IPv4 answers for the provider's host name, in order; empty without a
// name or when it does not resolve.
std::vector<Ipv4Address> resolve_own_addresses(const HostNameProvider& host_name, const HostResolver& resolve);
std::vector<Ipv4Address> resolve_own_addresses();

// Builds the list from the given provider and resolver and logs
// "local addresses: [127.0.0.1, ...]" at debug level.
LocalAddresses build_local_addresses(const HostNameProvider& host_name, const HostResolver& resolve);

// The process-wide list, built on the first call with the platform's provider
// and resolver; concurrent first callers wait for the one that builds it.
const LocalAddresses& local_addresses();

// Whether `address` is on the host's own network, judged by the old address
// classes: IPv6 only as ::1; IPv4 127.0.0.1 always, else against `local` (an
// empty list is never LAN). A class A address (first byte below 128) matches a
// listed address with the same first byte; class B (128 to 191) the same
// first two bytes, or, inside 172.16.0.0/12, any listed address inside it;
// class C (192 up) the same first three bytes, or, inside 192.168.0.0/16, any
// listed address inside it.
bool is_lan_address_classful(const SocketAddress& address, const LocalAddresses& local);
// The same against the process's `local_addresses()`.
bool is_local_network_address(const SocketAddress& address);

// "a.b.c.d".
std::string format_ipv4(const Ipv4Address& address);
// "[127.0.0.1, 192.168.1.5]".
std::string format_address_list(const LocalAddresses& addresses);

}  // namespace brov::platform
