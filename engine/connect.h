#pragma once
// Admission: the CoD1 and CoD2 getchallenges with their ban checks, the
// CoD1, CoD2 and CoD4 connects (protocol, reconnect limit, challenge, bans,
// ping limits, slot choice, game password), and the per-address slot limit
// `br_maxClientsPerIP`. Every refusal is an "error" reply or silence. The
// CoD2 and CoD4 connects run the ban tests again right after the challenge
// step, so a client banned or kicked after its getchallenge cannot come back
// with the challenge it holds. Log target "brov_server::engine::conn"
// (CoD1: "brov_server::server::connectionless"). Main thread.
//
// CoD1 keeps its client slots in a table of its own, where a dropped
// client's record waits as a zombie beside the free and live ones; its
// getchallenge and connect ask that table through `Cod1Door`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/clients.h"  // CONN_TARGET
#include "engine/records.h"

namespace brov::engine {

inline constexpr std::string_view COD4_OOB_TARGET = "brov_server::cod4::oob";
inline constexpr std::string_view COD1_OOB_TARGET = "brov_server::server::connectionless";

// What the CoD1 getchallenge and connect ask of the CoD1 server record. The
// clients named here are live records and zombies that are not bots.
class Cod1Door {
public:
    virtual ~Cod1Door() = default;
    virtual EngineState& engine() = 0;
    // The protocol the server runs (1, 6 or 22) and the patch a refusal of
    // another protocol names.
    virtual std::int32_t protocol() const = 0;
    virtual std::string_view patch() const = 0;
    // The server time, which moves 50 ms a frame, and the game time, which a
    // timescale slows; challenges are issued on the first, kick bans and the
    // challenge mix read the second.
    virtual std::int32_t server_time() const = 0;
    virtual std::int32_t game_time() const = 0;
    // The cvar as the server reads it (the level's while one runs), else
    // `fallback`.
    virtual std::string cvar(std::string_view name, std::string_view fallback) const = 0;
    // Queues the out-of-band reply `text` to `to`.
    virtual void reply(const platform::SocketAddress& to, std::string_view text) = 0;
    // Prints a line on the server console (and into a running rcon capture).
    virtual void console_line(std::string_view line) = 0;
    // Whether a client has the sender's IP.
    virtual bool ip_has_client(const platform::SocketAddress& from) const = 0;
    // Whether a client with the sender's IP and its qport or port connected
    // less than 3 whole seconds before `arrival`.
    virtual bool reconnect_too_soon(const platform::SocketAddress& from, std::uint16_t qport,
                                    platform::Instant arrival) const = 0;
    // The first live client (else zombie) with the sender's IP and its
    // qport or port.
    virtual std::optional<std::size_t> live_client(const platform::SocketAddress& from, std::uint16_t qport) const = 0;
    virtual std::optional<std::size_t> zombie_client(const platform::SocketAddress& from,
                                                     std::uint16_t qport) const = 0;
    // The challenge and the last packet's arrival of the live client `slot`.
    virtual std::int32_t live_challenge(std::size_t slot) const = 0;
    virtual platform::Instant live_last_packet(std::size_t slot) const = 0;
    // Whether the sender's IP holds `br_maxClientsPerIP` slots; at
    // getchallenge the same address and port asking again never does.
    virtual bool address_over_limit(const platform::SocketAddress& from, bool getchallenge) const = 0;
    // The slot the connect takes: the live match, the zombie match, else the
    // first free index past the private slots; none when full.
    virtual std::optional<std::size_t> choose_slot(std::optional<std::size_t> live, std::optional<std::size_t> zombie,
                                                   std::string_view userinfo) const = 0;
    // Whether the userinfo passes the game password.
    virtual bool game_password_ok(std::string_view userinfo) const = 0;
    // Fills `slot` with the new client, after the game's release of a live
    // client it replaces (`reconnect`), and queues the game's connect of it.
    // `userinfo` already carries its "ip"; `name` is the connect's own.
    virtual void take_slot(std::size_t slot, bool reconnect, const platform::SocketAddress& from, std::uint16_t qport,
                           std::int32_t challenge, std::string userinfo, std::string_view name,
                           platform::Instant arrival) = 0;
    // The live records (bots included) and the table's size.
    virtual std::size_t slots_in_use() const = 0;
    virtual std::size_t slot_count() const = 0;
};

// The CoD1 answer to "getchallenge": a permanently banned sender loses its
// challenge and gets "error\nEXE_ERR_BAD_CDKEY" under protocol 1, else the
// console line and "error\n\x15You are permanently banned from this
// server"; then the kick bans under `sv_kickBanTime` (300 s) in game time;
// then the slot limit; then "challengeResponse {}".
void getchallenge_cod1(Cod1Door& door, const platform::SocketAddress& from);

// Handles one CoD1 connect datagram (marker included): the packet's form is
// checked, then the connect gate, and only then the userinfo decompressed;
// then the protocol, the challenge and qport, the reconnect hold, the
// challenge, the ping limits, a live client's foreign challenge, the slot
// limit, the slot, the game password; the slot is taken and
// "connectResponse" sent.
void connect_cod1(Cod1Door& door, const platform::SocketAddress& from, std::span<const std::uint8_t> datagram,
                  platform::Instant arrival);

// The CoD1 GUID of a sender: `ipv4_guid_number`, 0 (never banned) for IPv6
// and for an address on the host's own network.
std::int32_t cod1_guid(const platform::SocketAddress& address);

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
