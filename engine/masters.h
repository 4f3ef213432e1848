#pragma once
// Master-server heartbeats. Up to five masters, named by `sv_master1` to
// `sv_master5`, are resolved once after their name changes and sent a
// heartbeat every 180 s, a status reply every 600 s, and "flatline" at
// shutdown; nothing goes out unless `dedicated` is 2. One gate, shared by all
// sends, holds every master IP to one packet a second. Log records are info
// with the target "brov_server::master". Main thread only; the resolver may
// block, and runs only after a name changed.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "engine/challenges.h"
#include "engine/game.h"
#include "platform/socket_address.h"

namespace brov::engine {

inline constexpr std::string_view MASTER_TARGET = "brov_server::master";
inline constexpr std::size_t MASTER_SLOTS = 5;

// The default master host of each game (a setting; replaced by `sv_master1`).
inline constexpr std::string_view DEFAULT_MASTER_COD1 = "codmaster.activision.com";
inline constexpr std::string_view DEFAULT_MASTER_COD2 = "cod2master.activision.com";
inline constexpr std::string_view DEFAULT_MASTER_COD4 = "cod4master.activision.com";

inline constexpr std::int32_t HEARTBEAT_INTERVAL_MS = 180000;
inline constexpr std::int32_t MASTER_STATUS_INTERVAL_MS = 600000;
// The next heartbeat time that makes the next step send at once.
inline constexpr std::int32_t HEARTBEAT_NOW = -9999999;
inline constexpr std::int32_t HEARTBEAT_FLATLINE = -9999;

// Host text to address (any port; the caller replaces it), or none.
using MasterResolver = std::function<std::optional<platform::SocketAddress>(std::string_view host)>;

// The platform's resolver: the first IPv4 address of the host text (a
// trailing ":port" is ignored).
MasterResolver platform_master_resolver();

using MasterGate = std::unordered_map<IpKey, std::uint64_t, IpKeyHash>;

struct MasterList {
    std::array<std::string, MASTER_SLOTS> names{};
    std::array<std::optional<platform::SocketAddress>, MASTER_SLOTS> addresses{};
    MasterGate gate;
    std::int32_t next_heartbeat_time = 0;
    std::int32_t next_status_time = 0;
    std::uint16_t master_port = 20510;
    std::array<bool, MASTER_SLOTS> changed{true, true, true, true, true};
    std::array<bool, MASTER_SLOTS> status_due{};
    // The cvar store revision the names and `dedicated` were read at by the
    // heartbeat step, 0 once a name has changed since: the step runs every
    // frame and the cvars seldom change, so an equal revision reads nothing.
    std::uint64_t read_revision = 0;
    std::int32_t dedicated = 0;
};

// The list of a game: `default_host` in slot 0, port 20510, every changed
// flag set.
MasterList default_master_list(std::string_view default_host);

// Replaces the name of slot `index` (0 to 4; above is an internal error) and
// sets its changed flag (and forgets the read revision), unless the text
// equals the stored name.
void set_master_name(MasterList& list, std::size_t index, std::string_view text);

// Slot 0 from `sv_master1` (or `default_host` when it is absent or empty),
// slots 1 to 4 from `sv_master2` to `sv_master5` (empty when absent).
void read_master_cvars(MasterList& list, std::string_view default_host, const CvarStore& cvars);

// Allows a packet to `ip` at `now` ms unless one went less than 1000 ms ago,
// and records `now` when it allows.
bool master_send_gate(MasterGate& gate, const platform::SocketAddress& ip, std::uint64_t now);

// The heartbeat sweep: with `dedicated` 2 and `time` at or past the next
// heartbeat time, moves that time 180 s on (saturating) and gives each named
// slot, resolved when changed, the packet FF FF FF FF "heartbeat {word}\n",
// subject to the gate. Otherwise no packets and no change.
std::vector<OutgoingPacket> send_heartbeats(MasterList& list, std::int32_t dedicated, std::int32_t time,
                                            std::string_view word, const MasterResolver& resolver);

// The status sweep: the masters owed a status reply now (every 600 s all
// five become due; one held by the gate stays due). Nothing with another
// `dedicated`.
std::vector<platform::SocketAddress> send_status_to_master(MasterList& list, std::int32_t dedicated, std::int32_t time);

struct GameCompleteStatus {
    std::string text;
    std::vector<platform::SocketAddress> targets;
};

// The CoD1 console's push of the status to the masters.
GameCompleteStatus send_game_complete_status(MasterList& list, std::int32_t dedicated, std::int32_t time,
                                             const MasterResolver& resolver);

// The CoD2 `dedicated` value: a whole signed decimal ("+" or "-" and digits
// only, in range); anything else, absent included, is 0.
std::int32_t parse_dedicated_cod2(const CvarStore& cvars);

struct ServerHost;

// The CoD2 heartbeat step at the server time: the master cvars, then the
// heartbeat sweep with "COD-2" and, unless `flatline`, the status sweep with
// a getstatus reply (challenge `last_command_arg`) to each target. With
// `flatline` the next heartbeat time becomes -9999 and the word "flatline".
void master_heartbeat_cod2(ServerHost& host, bool flatline);

// The CoD4 heartbeat step: the master cvars, `dedicated` read leniently,
// the heartbeat sweep with "COD-4" at the server time.
void heartbeat_cod4(ServerHost& host);

}  // namespace brov::engine
