#pragma once
// The settling move of a script spawn on the CoD1 family: a fresh player
// move record standing where the script asks, rebuilt for the life it
// starts (playing or spectating), and one move of the last 100 ms before the
// level time with the client's last usercmd, as a think would run it. So the
// spawned player lands where its first think would put it, and the spawn
// learns what that move touched.
//
// Main thread only; the collision world is only read.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "game/cod1/pmove_core.h"
#include "game/host_hooks/game_host_hooks.h"
#include "game/weapon/weapon_table.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {

inline constexpr float SPAWN_MOVE_SPEED = 190.0f;
inline constexpr float SPAWN_SPECTATOR_SPEED = 400.0f;
inline constexpr float SPAWN_MOVE_GRAVITY = 800.0f;
inline constexpr std::uint32_t SPAWN_BODY_CONTENTS = 0x2000000u;

// The move record of a spawn and the two flags the spawn sets after it.
struct SpawnMoveCod1 {
    ClientMoveCod1 client;
    bool playing = false;
    bool spawned = false;
};

// A fresh move record at `origin` whose view yaw, given the command angles
// `angles`, is `yaw` degrees: the delta angles take the command's angles
// out, the yaw is kept in 16-bit units (yaw x 182.04445, truncated; NaN
// gives 0). The record spectates, has no contents and flies at 400.
ClientMoveCod1 pmove_client_cod1(const math::Vec3& origin, float yaw,
                                 const std::array<std::int32_t, 3>& angles);

// Rebuilds `state` at `origin` for `mode`: playing (body contents, the
// walking speed), any other mode spectating (no contents, the flying
// speed). The protocol variant of the record is kept.
void simulate_player_move_cod1(SpawnMoveCod1& state, host::SpawnMode mode, const math::Vec3& origin,
                               float yaw, const std::array<std::int32_t, 3>& angles);
// The flags after the rebuild: playing while the mode is 0, and the spawned
// flag cleared (a fresh record is never dead, so nothing settles it).
void post_move_flags_cod1(SpawnMoveCod1& state);

// What the settling move collides with: the world and the bodies of the
// other players (a move that starts inside a body walks out of it and
// touches it). Without a world the move is not run.
struct SpawnMoveWorld {
    const world::CollisionWorld* world = nullptr;
    std::span<const world::EntityShape> obstacles;
    // The moving client; its own obstacle is passed through.
    std::uint32_t client = 0;
};

struct SpawnMoveResult {
    math::Vec3 origin{};
    std::array<std::int32_t, 3> command_angles{};
    std::array<std::int32_t, 3> delta_angles{};
    // The entities the move touched, in the order of their first touch;
    // empty for a spectator or without a world.
    std::vector<std::uint32_t> touched;
    bool moved = false;
};

// Runs the 100 ms before `level_time` with a copy of `last_usercmd` ending
// at `level_time`. Without a world the record stays as it was and the
// result carries its origin and angles.
SpawnMoveResult run_spawn_move(SpawnMoveCod1& state, const brov::cod1::UserCmdCod1& last_usercmd,
                               std::int32_t level_time, const SpawnMoveWorld& world,
                               const weapon::WeaponTable& weapons);

// The view yaw in degrees of a pair of 16-bit angles (the command's and the
// record's delta), in [-180, 180).
float settled_view_yaw(std::int32_t command_yaw, std::int32_t delta_yaw);

// The height of the player's box for the record's stance and transition:
// 70 standing or with the small or full-height box, 50 crouched, 30 prone,
// by the variant's rules.
float player_box_height(const PlayerMoveState& state);

// The settling move of a script spawn on any game's host (the default of
// `GameHostHooks::settle_spawn_move`): a fresh record for `mode` from the
// client's last usercmd, run against the level's world (none on CoD4) and
// `obstacles` with the level's weapons.
host::GameHostHooks::SpawnSettle settle_spawn_move(host::GameHost& host, std::uint32_t client,
                                                   const math::Vec3& origin, float yaw, host::SpawnMode mode,
                                                   std::uint8_t variant,
                                                   std::span<const world::EntityShape> obstacles);

}  // namespace brov::game::cod1
