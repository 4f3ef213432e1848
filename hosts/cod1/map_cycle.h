#pragma once
// The two ways a running CoD1/UO server replaces its level without losing
// its clients: the restart in place (`SV_MapRestart_f`), after which the
// clients re-enter the new level on the gamestate they hold, told by the
// restart command, the changed configstrings and configstring 1; and the
// change to another map (`change_level_cod1`), after which every client is
// back to waiting for a new gamestate.
//
// Both tear the old level down before the new one starts. What fails
// before the teardown is refused and leaves the server as it was; a level
// start that fails after it is fatal, since the server then has no level
// and its clients hold a gamestate of a level that is gone. What the level
// start does is the record's `Cod1LevelSide`'s. Main thread only. Log
// targets "brov_server::server::map_cycle" and
// "brov_server::server::console_cmds".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "engine/records.h"
#include "engine/rotation.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/info.h"
#include "platform/receive.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;
struct ClientSlotCod1;

inline constexpr std::string_view MAP_CYCLE_TARGET = "brov_server::server::map_cycle";

// Restarts the running level in place. Without a level it logs "Server is
// not running." and is done; without a file set it is refused with "no paks
// are mounted". A second restart within the same server time does nothing.
// A gametype or client count that cannot change in place turns it into
// `change_level_cod1` on the current map, logged as "{} variable change --
// restarting.".
LevelChangeResult SV_MapRestart_f(ServerStateCod1& server);

// Loads `map_name` (a name under maps/mp/) and moves the server and its
// clients to it. Refused, with nothing changed, without a file set or when
// the map does not load.
LevelChangeResult change_level_cod1(ServerStateCod1& server, std::string_view map_name);

// Under protocols 6 and 22 with a level, a "timescale" that reads as at
// most 2^-150 (zero or negative) becomes "1".
void fix_stopped_timescale_cod1(ServerStateCod1& server);

// Puts "g_gametype" back to the gametype the running level was started with
// when the configured one (the `--set g_gametype=` override, else the start
// gametype) differs from it: the level's cvar (while a level runs) and the
// serverinfo. Nothing without a level start record.
void restore_level_gametype_cod1(ServerStateCod1& server);

// The addresses of the slots in use whose state is not `CS_CONNECTED`, in
// slot order: the clients that already hold a gamestate.
std::vector<platform::SocketAddress> collect_loading_addresses(
    const std::vector<std::optional<ClientSlotCod1>>& slots, std::span<const engine::ClientConn> clients);

// The configstrings a restart sends: the queued changes of index 2 and up
// whose text differs from `sent` (each written into `sent`), then every
// index from 2 up to the table's size whose text differs from `sent` or lies
// beyond it, in index order. Indexes 0 and 1 are never listed.
std::vector<std::pair<std::size_t, std::string>> restart_configstring_changes(
    std::vector<std::string>& sent, const std::vector<engine::ConfigStringChange>& queued,
    const std::vector<std::string>& table);

// The server id byte after a restart (low 4 bits one higher, wrapping at
// 16) and after a level change (high 4 bits one higher, 15 wrapping to 1).
std::uint8_t server_id_after_restart(std::uint8_t id);
std::uint8_t server_id_after_level_change(std::uint8_t id);

// The per-level key of a level change: the second draw XOR the first draw's
// low 16 bits shifted up by 16, XOR the game time.
std::uint32_t level_key_cod1(std::uint32_t first_draw, std::uint32_t second_draw, std::int32_t game_time);

// The map rotation. `sv_mapRotation` is a list of keywords ("gametype dm
// map mp_harbor ..."); `sv_mapRotationCurrent` holds what of it is still
// to play, so the position survives level changes and can be moved by
// setting that cvar.

using engine::RotationAction;
using engine::RotationAdvance;

struct MapRotationState {
    std::string current;
    std::vector<std::string> warnings;
    std::vector<RotationAction> actions;
};

// The map cycle's state. The server id byte is the record's
// `info.serverinfo_id`: its low 4 bits count restarts, its high 4 bits level
// changes. The snapshot server bit (0 or 4) goes into every snapshot's
// flags; the restart mark is the server time the last restart or level
// change finished at.
struct MapCycleStateCod1 {
    std::uint8_t snapshot_server_bit = 0;
    std::optional<std::int32_t> restart_mark;
    // The gametype as the server was started with it and the `--set`
    // overrides of the command line, which a restart compares against.
    std::string start_gametype;
    InfoPairs set_overrides;
    MapRotationState rotation;
};

// One step on the state's remainder: its actions and warnings appended to
// the state. The map with whether an "exec" action was found, or none after
// an error; and the gametype the step named.
struct RotationStep {
    std::optional<std::pair<std::string, bool>> map;
    std::optional<std::string> gametype;
};
RotationStep map_rotation_step_cod1(MapRotationState& state, std::string_view rotation, bool uo);

// The console's "map_rotate": the next step of the rotation applied (the
// gametype, the entry's actions) and its map command, or "map_restart"
// after an error, put at the front of the command buffer. Always true.
bool map_rotate_cod1(ServerStateCod1& server, platform::Instant now);

}  // namespace brov::hosts::cod1
