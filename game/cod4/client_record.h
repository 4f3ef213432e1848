#pragma once
// The CoD4 game side of a client slot over its life: the set-up when a
// client connects or a level is loaded again, the default stats block, the
// reset when it is to begin again, the log identity text, and the release.
// The script callbacks of connect and begin are queued as client events,
// which the level's script phase delivers; a release runs the queued ones
// first. Also here: the routine that places a client and turns its view.
// Main thread only.

#include <cstdint>
#include <span>
#include <string_view>

#include "cod4/net/usercmd.h"
#include "game/cod4/host_state.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Where a client is put: origin and angles (pitch, yaw, roll in degrees).
struct SpawnPointCod4 {
    math::Vec3 origin{};
    math::Vec3 angles{};
};

// A zero block with the 54 default stats (bytes below stat 2000, u32 from
// 2000 to 3497 at 4 × (i − 1499)), sealed with its CRC-32.
StatsBlock default_stats_block_cod4();

// An angle in [-180, 180): x / 360 less its nearest whole number, times 360,
// in the single and double steps the client computes it in.
float normalize_angle_cod4(float degrees);

// Puts the player at `origin` looking along `angles`, with `delta_angles`
// set so that the usercmd's own angles (when given) give that view.
void set_client_view_angles_cod4(std::span<std::uint32_t> slots, const math::Vec3& origin,
                                 const math::Vec3& angles, const brov::cod4::Cod4UserCmd* usercmd);

// Sets up the client's game side for the level: the name (the GUID
// cleared until `store_client_guid_cod4` gives it), a fresh weapon
// record and the default stats, a queued connect entry, the spawn flags
// (1, 0), and a new player state at `spawn` (`pm_type` 4). A client number
// past the records is an internal error.
void init_game_client_cod4(script::Level& level, std::uint32_t client, std::string_view name,
                           const SpawnPointCod4& spawn);

// The client begins again: a slot in use gets the spawn flags (0, 1) and
// its game record's in-game flag, and a held player state `pm_type` 4; a
// begin entry is queued in every case.
void reset_client_for_spawn_cod4(script::Level& level, std::uint32_t client);

// Replaces the client's log identity text.
void store_client_userinfo_cod4(script::Level& level, std::uint32_t client, std::string_view bytes);

// Keeps the GUID the client connected with, which `getguid` reads.
void store_client_guid_cod4(script::Level& level, std::uint32_t client, std::string_view guid);

// Runs the queued client callbacks, then frees the slot and lets go of its
// player state.
void free_client_slot_cod4(script::Level& level, std::uint32_t client);

}  // namespace brov::game::cod4
