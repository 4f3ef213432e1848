/*
 * Works out where a spawning player ends up by running one player move right at the spawn point. A
 * fresh client is built whose delta angles cancel the last command's angles, it is set up for
 * playing or spectating, and one move is run against the collision world if there is one. The yaw,
 * box height, touched entities and prone view clamp are then read from the moved client. The steps
 * share one SpawnMoveCod1 and depend on their order, as each reads what the one before it left
 * there.
 */
#include "game/cod1/spawn_move.h"

#include <cmath>

#include "game/cod1/move_slices.h"
#include "game/cod1/player.h"
#include "game/cod1/pmove_stance.h"
#include "game/host/game_host.h"
#include "game/mover/mover_hooks.h"
#include "net/codec.h"

namespace brov::game::cod1 {

namespace {

// Short angle units keep 16 bits; the move adds and wraps them the same way.
std::int32_t wrap_short_units(std::int64_t units) { return static_cast<std::int32_t>(units & 0xFFFF); }

}  // namespace

// Gives the yaw in degrees from -180 up to but not including 180. A sum worth 270 degrees becomes
// 450, then 90, then -90; one worth -200 becomes -20, then 340, then 160.
float settled_view_yaw(std::int32_t command_yaw, std::int32_t delta_yaw) {
    // Widened to 64 bits first, since two 32-bit angles can overflow when added.
    const std::int64_t sum = std::int64_t{command_yaw} + delta_yaw;
    float yaw = std::fmod(static_cast<float>(sum) / SHORT_UNITS_PER_DEGREE + 180.0f, 360.0f);
    // fmod keeps the sign of its first operand, so a negative remainder has to be brought up by a
    // full turn.
    if (yaw < 0.0f) yaw += 360.0f;
    return yaw - 180.0f;
}

ClientMoveCod1 pmove_client_cod1(const math::Vec3& origin, float yaw,
                                 const std::array<std::int32_t, 3>& angles) {
    ClientMoveCod1 client;
    PlayerMoveState& ps = client.ps;
    const std::int32_t yaw_units = net::trunc_to_i32(yaw * SHORT_UNITS_PER_DEGREE);
    // Each delta is the wanted angle minus the command's, so that command plus delta gives the
    // wanted one. For a yaw of 16384 units and a command of 20000 the delta is -3616, kept as
    // 61920; 20000 + 61920 = 81920 wraps back to 16384. Pitch and roll aim at 0.
    ps.delta_angles = {wrap_short_units(-std::int64_t{angles[0]}),
                       wrap_short_units(std::int64_t{yaw_units} - angles[1]),
                       wrap_short_units(-std::int64_t{angles[2]})};
    // Goes through the truncated units and not the yaw as given, so the view matches what the
    // delta angles can express.
    const float view_yaw = settled_view_yaw(yaw_units, 0);
    ps.viewangles = {0.0f, view_yaw, 0.0f};
    ps.origin = origin;
    ps.yaw_radians = view_yaw * RADIANS_PER_DEGREE;
    client.last_usercmd_angles = angles;
    client.life_state = brov::cod1::LifeState::Spectating;
    client.contents = 0;
    // A spectator who just entered must be able to move before the game
    // applies its settings.
    ps.speed = SPAWN_SPECTATOR_SPEED;
    return client;
}

// Runs no move itself; it replaces the whole client with a fresh one set up for the mode. Only the
// variant is carried over from the old client, so it has to be set before this call.
void simulate_player_move_cod1(SpawnMoveCod1& state, host::SpawnMode mode, const math::Vec3& origin,
                               float yaw, const std::array<std::int32_t, 3>& angles) {
    ClientMoveCod1 fresh = pmove_client_cod1(origin, yaw, angles);
    fresh.ps.variant = state.client.ps.variant;
    const bool playing = mode == host::SpawnMode::Playing;
    fresh.life_state = playing ? brov::cod1::LifeState::Playing : brov::cod1::LifeState::Spectating;
    fresh.contents = playing ? SPAWN_BODY_CONTENTS : 0;
    fresh.ps.speed = playing ? SPAWN_MOVE_SPEED : SPAWN_SPECTATOR_SPEED;
    fresh.ps.gravity = SPAWN_MOVE_GRAVITY;
    state.client = std::move(fresh);
    state.spawned = true;
}

// Has to follow simulate_player_move_cod1, which chooses the life state read here and raises the
// spawned mark cleared here.
void post_move_flags_cod1(SpawnMoveCod1& state) {
    state.playing = state.client.life_state == brov::cod1::LifeState::Playing;
    state.spawned = false;
}

// Without a world no move is run: the origin and delta angles come back as the client was built,
// the command angles are those it was built with, and moved is not set.
SpawnMoveResult run_spawn_move(SpawnMoveCod1& state, const brov::cod1::UserCmdCod1& last_usercmd,
                               std::int32_t level_time, const SpawnMoveWorld& world,
                               const weapon::WeaponTable& weapons) {
    SpawnMoveResult result;
    if (world.world != nullptr) {
        // The move gets a copy stamped with the level's time, so the caller's command stays as it
        // was.
        brov::cod1::UserCmdCod1 command = last_usercmd;
        command.server_time = level_time;
        world::TraceContext context;
        context.world = world.world;
        context.shapes = world.obstacles;
        context.pass_entity = static_cast<std::int32_t>(world.client);
        ClientRecordCod1 record;
        record.state = state.client.life_state;
        Cod1Steps steps;
        PlayerMoveRunnerCod1<Cod1Steps> runner(steps, state.client, weapons);
        result.touched = move_collect_touches_cod1(record, runner, context, command);
        result.command_angles = command.angles;
        result.moved = true;
    } else {
        result.command_angles = state.client.last_usercmd_angles;
    }
    result.origin = state.client.ps.origin;
    result.delta_angles = state.client.ps.delta_angles;
    return result;
}

// The height is read through slide_state on a local copy, which leaves the caller's state alone. A
// small or full-height box is 70 units high whatever the stance; otherwise the stance decides.
float player_box_height(const PlayerMoveState& state) {
    PlayerMoveState copy = state;
    const world::PmoveStateCod1& box = slide_state(copy);
    if (box.small_box || box.full_height) return 70.0f;
    return world::player_maxs_for_stance(box)[2];
}

host::GameHostHooks::SpawnSettle settle_spawn_move(host::GameHost& host, std::uint32_t client,
                                                   const math::Vec3& origin, float yaw, host::SpawnMode mode,
                                                   std::uint8_t variant,
                                                   std::span<const world::EntityShape> obstacles) {
    const host::ClientGameState* record = host.client_record(client);
    // A client without a record is treated as having sent a default command.
    const brov::cod1::UserCmdCod1 last_usercmd = record != nullptr ? record->last_usercmd : brov::cod1::UserCmdCod1{};
    SpawnMoveCod1 move;
    move.client = pmove_client_cod1(origin, yaw, last_usercmd.angles);
    // Set before the next call, which rebuilds the client and takes the variant from this one.
    move.client.ps.variant = variant;
    simulate_player_move_cod1(move, mode, origin, yaw, last_usercmd.angles);
    post_move_flags_cod1(move);
    SpawnMoveWorld against;
    // When the rule is off the world stays null, so run_spawn_move skips the move, while the yaw
    // and box height are still worked out below.
    if (host.rules().spawn_move_in_collision_world) against.world = host.geometry.collision_world;
    against.obstacles = obstacles;
    against.client = client;
    // An empty table that lasts for the whole program, so the reference below stays valid when the
    // host has no weapons loaded.
    static const weapon::WeaponTable NO_WEAPONS;
    const weapon::WeaponTable& weapons = host.assets.weapons ? host.assets.weapons->slots : NO_WEAPONS;
    SpawnMoveResult settled = run_spawn_move(move, last_usercmd, host.level_clock.time, against, weapons);
    host::GameHostHooks::SpawnSettle out;
    // Command plus delta gives back the spawn yaw, in whole angle units, as long as the move has
    // changed neither.
    out.yaw = settled_view_yaw(settled.command_angles[1], settled.delta_angles[1]);
    out.box_height = player_box_height(move.client.ps);
    // The origin is filled in only after a real move; otherwise the field keeps its initial value.
    if (settled.moved) out.origin = settled.origin;
    out.touched = std::move(settled.touched);
    const PlayerMoveState& ps = move.client.ps;
    // The clamp is filled in only for a player left prone by choice of the move, with no forced
    // stance and no vehicle link; in other cases it keeps its defaults.
    if (ps.stance == Stance::Prone && ps.forced_stance == NO_FORCED_STANCE && !ps.vehicle_link) {
        out.clamp.yaw = ps.prone_direction;
        out.clamp.pitch = ps.prone_torso_pitch;
        out.clamp.mode = ps.variant;
    }
    return out;
}

}  // namespace brov::game::cod1

namespace brov::game::mover {

// Forwards to the free function above, so the mover hooks and direct callers get the same result.
host::GameHostHooks::SpawnSettle MoverHostHooks::settle_spawn_move(host::GameHost& host, std::uint32_t client,
                                                                   const math::Vec3& origin, float yaw,
                                                                   host::SpawnMode mode, std::uint8_t variant,
                                                                   std::span<const world::EntityShape> obstacles) {
    return cod1::settle_spawn_move(host, client, origin, yaw, mode, variant, obstacles);
}

}  // namespace brov::game::mover
