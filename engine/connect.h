#pragma once
// Admission: the CoD2 getchallenge with its ban checks, the CoD2 and CoD4
// connects (protocol, reconnect limit, challenge, bans, ping limits, slot
// choice, game password), and the per-address slot limit
// `br_maxClientsPerIP`. Every refusal is an "error" reply or silence. The
// connects run the ban tests again right after the challenge step, so a
// client banned or kicked after its getchallenge cannot come back with the
// challenge it holds. Log target "brov_server::engine::conn". Main thread.

#include <optional>
#include <string>
#include <string_view>

#include "engine/clients.h"  // CONN_TARGET
#include "engine/records.h"

namespace brov::engine {

inline constexpr std::string_view COD4_OOB_TARGET = "brov_server::cod4::oob";

// The CoD2 answer to "getchallenge": a banned sender (permanent ban list,
// then the kick bans under `sv_kickBanTime`) gets "error\n\x15You are {}
// banned from this server" and loses every challenge of its IP; then the
// slot limit; then "challengeResponse {}".
void cod2_reject_banned(ServerHost& host, const platform::SocketAddress& from);

// "permanently" or "temporarily" when the CoD2 sender is banned, else none.
std::optional<std::string_view> cod2_ban_kind(const ServerHost& host, const platform::SocketAddress& from);

// The CoD4 ban test of a GUID and of the sender's address key (the decimal
// number of an off-LAN IPv4 address other than 0.0.0.0); none when free.
std::optional<std::string_view> cod4_ban_kind(const ServerHost& host, const platform::SocketAddress& from,
                                              std::string_view guid);

// Handles one connect of CoD2 or CoD4; `userinfo` is argument 1 of the
// command, `arrival` the datagram's (CoD2 keeps it with the client). After
// the protocol check, a sender that holds no challenge and shares no IP with
// a client meets `connect_gate` and reads nothing more of the userinfo.
template <GameKind G>
void connect(ServerHost& host, const platform::SocketAddress& from, std::string_view userinfo,
             platform::Instant arrival = {});

// True (the refusal logged and queued) when the sender's IP already holds
// `br_maxClientsPerIP` slots; LAN addresses are never limited, and at
// getchallenge an exact address already held is a reconnect and passes.
bool slots_per_address_cod2(ServerHost& host, const platform::SocketAddress& from, bool getchallenge);
bool slots_per_address_cod4(ServerHost& host, const platform::SocketAddress& from, bool getchallenge);

// The second key of CoD4 bans beside the GUID: the decimal text of an IPv4
// address read as a big-endian signed 32-bit number; none for IPv6,
// 0.0.0.0 and a LAN address.
std::optional<std::string> cod4_address_key(const platform::SocketAddress& from);

// The "name" value cut to 15 characters; empty when absent.
std::string userinfo_name(std::string_view userinfo);
// The "name" value without leading spaces, cut to 15 characters;
// "UnnamedPlayer" when that leaves nothing.
std::string clean_player_name(std::string_view userinfo);

// Logs at warn when `sv_privateClients` reserves slots that an empty
// `sv_privatePassword` opens to everyone; the CoD2 set-up calls it after
// the `--set` options.
void warn_open_private_slots(const CvarStore& cvars);

}  // namespace brov::engine
