/*
 * Applies the world's effects to CoD1 players: movers that push them, teleports, leaving turrets,
 * riding on a linked entity and the gunner animations. A player's position lives both in the
 * player state and in the script entity's "origin", so steps that move a player with the level at
 * hand write the second after the first. Turret exits all go through `leave_turret`, which
 * teleports the player and clears the turret state. Teleport events are either returned to the
 * caller or emitted at once, depending on the entry point.
 */
#include "game/cod1/world.h"

#include <cmath>
#include <limits>

#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/temp_entity/temp_entity.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/frame.h"
#include "game/cod1/think.h"
#include "game/cod1/entity_pass.h"
#include "game/cod1/pusher_steps.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/think_weapons.h"
#include "game/cod1/player_anim_drive.h"
#include "game/vehicle/seat.h"
#include "math/x87.h"

namespace brov::game::cod1 {

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

// Turns degrees into 65536ths of a turn, cutting towards zero: 90 gives 16384. NaN gives 0 and
// values out of range stop at the integer limits, because casting those directly is undefined.
std::int32_t angle_to_short(float degrees) {
    const double x = static_cast<double>(degrees) * 182.04444885253906;
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

game::temp_entity::TempEntityEvent teleport_event(std::int32_t event, std::uint64_t slot, const math::Vec3& at) {
    game::temp_entity::TempEntityEvent e;
    e.event = event;
    e.clientNum = static_cast<std::int32_t>(slot);
    e.origin = at;
    return e;
}

// Writes the player entity's "origin" from the player's.
void write_player_origin(LevelCod1& level, const PlayerCod1& player, std::uint64_t slot) {
    const std::optional<game::entity::EntityHandle> h =
        game::host::live_client_handle(*level.state, static_cast<std::uint32_t>(slot));
    // A client without a live entity has no "origin" to write; the player state keeps its position
    // regardless.
    if (!h) return;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    game::host::set_client_origin(*level.state, scratch.ctx, *h, player.move.ps.origin);
}

// Runs `drive` with the live players and this game's pusher; the players
// it moved have their entities' "origin" written after it.
template <typename Drive>
void with_pushed_players(LevelCod1& level, PlayerSlotsCod1 slots,
                         const game::mover::MoverPushPlan& plan, PushServicesCod1& services, Drive drive) {
    const std::vector<std::pair<std::uint64_t, PlayerCod1*>> live = collect_live_clients(slots);
    std::vector<math::Vec3> before;
    before.reserve(live.size());
    // Positions are remembered by index in `live`, so that list must not change until the loop
    // after `drive`.
    for (const auto& [slot, player] : live) before.push_back(player->move.ps.origin);
    MoverStepsCod1 steps(level, live, services);
    // The plan has to be in place before `drive` starts moving things.
    steps.add_plan(plan);
    drive(steps);
    for (std::size_t i = 0; i < live.size(); ++i) {
        const auto& [slot, player] = live[i];
        // The comparison is exact, so even a tiny push is written, while a player pushed and put
        // back costs no write.
        if (player->move.ps.origin != before[i]) write_player_origin(level, *player, slot);
    }
}

}  // namespace

// Moves the one mover named by the request's plan, pushing the players in its way.
void run_mover_push_step(LevelCod1& level, PlayerSlotsCod1 slots,
                         const MoverPushRequest& request, PushServicesCod1& services) {
    with_pushed_players(level, slots, request.plan, services, [&](MoverStepsCod1& steps) {
        game::script::move_single_mover(level, game::script::MoverMove{request.plan.entity},
                                        level.state->geometry.collision_world, steps);
    });
}

void run_mover_team_step(LevelCod1& level, PlayerSlotsCod1 slots,
                         const MoverTeamRequest& request, PushServicesCod1& services) {
    const game::entity::EntityHandle captain = request.plan.entity;
    std::optional<game::script::MoverMove> captain_move;
    // The captain gets a move of its own just when the plan touched it. Otherwise the team step
    // still runs and is told there is none.
    if (request.plan.touched) captain_move = game::script::MoverMove{captain};
    with_pushed_players(level, slots, request.plan, services, [&](MoverStepsCod1& steps) {
        game::script::move_mover_team(level, captain.number, captain.generation, captain_move,
                                      level.state->geometry.collision_world, steps);
    });
}

std::optional<std::pair<math::Vec3, math::Vec3>> entity_origin_angles(LevelCod1& level,
                                                                      game::entity::EntityHandle handle) {
    // The generation is checked along with the number, so a handle to an entity that has gone does
    // not read a newcomer in the same place.
    if (!level.state->table().alive(handle.number, handle.generation)) return std::nullopt;
    return game::script::read_origin_angles_for_turret(level.vm, *level.state, handle);
}

std::vector<game::temp_entity::TempEntityEvent> teleport_player(PlayerCod1& player, std::uint64_t slot,
                                                                const math::Vec3& spot, const math::Vec3& angles) {
    PlayerMoveState& ps = player.move.ps;
    std::vector<game::temp_entity::TempEntityEvent> events;
    // A dead or non-playing player is moved without the two events. They are made before the
    // origin changes because the first one needs the old position.
    if (player.session() == LifeState::Playing && !player.move.dead) {
        events.push_back(teleport_event(EV_TELEPORT_FROM, slot, ps.origin));
        events.push_back(teleport_event(EV_TELEPORT_TO, slot, spot));
    }
    // The player is put one unit above the spot, while the arrival event above carries the spot
    // itself.
    ps.origin = {spot[0], spot[1], spot[2] + 1.0f};
    // Flipping the bit makes each teleport visible as a change of value, even one to the same
    // place.
    player.teleport_toggle ^= 1;
    player.placed = true;
    // `angles` may refer to the player's own `viewangles`, as it does from `leave_turret`, so it
    // is read here before that field is written below.
    const math::Vec3 a = prone_view_angles(player, angles);
    for (std::size_t i = 0; i < 3; ++i) {
        // The delta is the wanted angle less the last command's, so that command plus delta gives
        // the wanted view. For a yaw of 90 and a command of 4096 it is 16384 - 4096 = 12288. The
        // subtraction is unsigned so that it wraps instead of overflowing.
        ps.delta_angles[i] = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(angle_to_short(a[i]) & 0xffff) -
            static_cast<std::uint32_t>(player.move.last_usercmd_angles[i]));
    }
    ps.viewangles = a;
    ps.yaw_radians = a[1] * DEG_TO_RAD;
    // Pitch is stored negated, unlike the yaw above.
    ps.pitch_radians_neg = a[0] * -DEG_TO_RAD;
    return events;
}

std::vector<game::temp_entity::TempEntityEvent> leave_turret(PlayerCod1& player, std::uint64_t slot,
                                                             const math::Vec3& spot, world::Stance stance) {
    // The stance picks the event by its offset from the standing one. With no stance the player
    // leaves without this event, but the teleport and the clearing below still happen.
    if (stance != world::Stance::None)
        player.move.ps.events.push(EV_LEAVE_TURRET_STAND + world::stance_code(stance), 0);
    // The current view is passed on, so leaving changes the position and keeps the direction,
    // apart from what the prone rule adjusts.
    std::vector<game::temp_entity::TempEntityEvent> events =
        teleport_player(player, slot, spot, player.move.ps.viewangles);
    player.turret_index = NO_TURRET_INDEX;
    // The gunner animation ends with the turret: its instances, both
    // records and the pose's copies of them go, and the mirror forgets the
    // turret.
    player.gunner_anims.clear();
    player.gunner_record.reset();
    player.previous_gunner_record.reset();
    player.pose_anim_slots = {};
    player.turret_mirror = NO_TURRET_INDEX;
    player.view_locked = false;
    player.gun_effect = 0;
    player.view_lock_entity = NO_VIEW_LOCK_ENTITY;
    player.turret_in_use = false;
    return events;
}

// Carries out this client's queued leaves and returns their events. Other ops go back in their old
// order. The entity's "origin" is not written here, since no level is given.
std::vector<game::temp_entity::TempEntityEvent> take_turret_leaves(std::vector<TurretOp>& ops, PlayerCod1& player,
                                                                   std::uint64_t slot) {
    std::vector<TurretOp> taken = std::exchange(ops, {});
    std::vector<game::temp_entity::TempEntityEvent> events;
    for (const TurretOp& op : taken) {
        if (op.kind == TurretOp::Kind::TurretLeave && op.client == slot) {
            for (auto& e : leave_turret(player, slot, op.spot, op.stance)) events.push_back(e);
        } else {
            ops.push_back(op);
        }
    }
    return events;
}

void apply_turret_leaves(LevelCod1& level, PlayerCod1& player, std::uint64_t slot) {
    // The queue is emptied first so that ops to be kept can be pushed back while the loop walks
    // the taken copy.
    std::vector<TurretOp> taken = std::exchange(level.turret_ops, {});
    for (const TurretOp& op : taken) {
        if (op.kind != TurretOp::Kind::TurretLeave || op.client != slot) {
            level.turret_ops.push_back(op);
            continue;
        }
        for (const auto& e : leave_turret(player, slot, op.spot, op.stance)) {
            // Unlike `take_turret_leaves`, the events go out at once, and the entity's "origin"
            // follows the player after each leave.
            game::temp_entity::emit_temp_entity(level.vm.atoms(), level.vm.heap(), e, *level.state);
        }
        write_player_origin(level, player, slot);
    }
}

// Drops the queued leaves of all clients without moving anyone; ops of other kinds stay.
void remove_turret_leaves(std::vector<TurretOp>& ops) {
    std::erase_if(ops, [](const TurretOp& op) { return op.kind == TurretOp::Kind::TurretLeave; });
}

// Seat numbers start at 1. Anything outside 1 to 6, including 0 for no seat, has no tag.
std::optional<std::string_view> vehicle_seat_tag(std::int32_t seat) {
    switch (seat) {
        case 1: return "tag_player";
        case 2: return "tag_secondary_player";
        case 3: return "tag_passenger";
        case 4: return "tag_passenger2";
        case 5: return "tag_passenger3";
        case 6: return "tag_passenger4";
        default: return std::nullopt;
    }
}

math::Vec3 vehicle_seat_position(const math::Vec3& translation, const math::Quat& rotation,
                                 const math::Vec3& tag_position, const math::Quat& tag_rotation,
                                 const math::Vec3& seat_offset) {
    // The tag's position turns with the vehicle alone, but the seat offset turns with vehicle and
    // tag together. With an unturned vehicle at (100, 200, 300), a tag at (0, 0, 50) yawed by 90
    // degrees and an offset of (0, -24, 0), the seat is at (124, 200, 350).
    const math::Vec3 p = math::rotate_by_quat(rotation, tag_position);
    const math::Vec3 o = math::rotate_by_quat(math::quat_mul(rotation, tag_rotation), seat_offset);
    return {translation[0] + p[0] + o[0], translation[1] + p[1] + o[1], translation[2] + p[2] + o[2]};
}

// Returns true when the player was placed by its link, false when it has none or the parent is
// gone.
bool follow_player_link(LevelCod1& level, PlayerCod1& player, std::uint64_t slot) {
    if (!player.entity_link || !player.entity_link->linked) return false;
    EntityLinkCod1& link = *player.entity_link;
    const auto parent = entity_origin_angles(
        level, {static_cast<std::uint32_t>(link.entity), link.generation});
    if (!parent) {
        // Clearing the flag makes later calls return at the first check. The link record itself
        // stays.
        link.linked = false;
        return false;
    }
    const auto& [origin, angles] = *parent;
    const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
    math::Vec3 placed{};
    for (int i = 0; i < 3; ++i) {
        // The offset is measured along the parent's own axes, so the player swings round as the
        // parent turns. With the parent at (100, 0, 0), yaw 90 and an offset of (10, 0, 0), the
        // player lands at (100, 10, 0).
        placed[i] = origin[i] + link.offset[0] * axis[0][i] + link.offset[1] * axis[1][i] + link.offset[2] * axis[2][i];
    }
    player.move.ps.origin = placed;
    // The saved velocity replaces whatever the player's own movement left in the state.
    player.move.ps.velocity = link.saved_velocity;
    write_player_origin(level, player, slot);
    // Linking comes after the origin is set, so the player is linked at the new place.
    link_player_entity_cod1(level, player, slot);
    return true;
}

std::optional<std::pair<std::optional<GunnerAnimRecord>, std::optional<GunnerAnimRecord>>> step_gunner_anims(
    PlayerCod1& player) {
    // Weights advance first, since the active nodes read below depend on them. This happens even
    // when there is no record and the result is empty.
    advance_anim_weights(player.gunner_anims);
    for (std::optional<GunnerAnimRecord>* record : {&player.gunner_record, &player.previous_gunner_record}) {
        if (*record) (*record)->nodes = active_gunner_nodes(player.gunner_anims, (*record)->tree);
    }
    if (!player.gunner_record && !player.previous_gunner_record) return std::nullopt;
    // The pose holds copies, so they must be refreshed after the nodes change or it would show the
    // previous step.
    player.pose_anim_slots = {player.gunner_record, player.previous_gunner_record};
    return std::pair{player.gunner_record, player.previous_gunner_record};
}

void step_gunner_anims_into_hit_poses(LevelCod1& level, PlayerCod1& player, std::size_t slot) {
    const auto records = step_gunner_anims(player);
    // The animation has already advanced by now; a slot without a client record merely publishes
    // nothing.
    if (!records || slot >= level.state->clients.records.size()) return;
    PublishedPlayerCod1& published = published_player(level, slot);
    for (std::optional<HitPoseCod1>* pose : {&published.hit_pose_a, &published.hit_pose_b}) {
        // Fills in poses that exist and creates none, so bullets traced against them meet the
        // gunner as now animated.
        if (*pose) (*pose)->gunner_anims = {records->first, records->second};
    }
}

std::optional<std::vector<game::temp_entity::TempEntityEvent>> detach_turret_user(LevelCod1& level,
                                                                                  PlayerCod1& player,
                                                                                  std::uint64_t slot) {
    game::level::LevelState& state = *level.state;
    for (auto& [turret, record] : state.linking.turrets) {
        // The free check is needed as well as the user check: a freed turret has user 0, which is
        // also the number of the first client.
        if (record.in_use == game::TurretUse::Free || record.user != slot) continue;
        // The use's own state goes with the user: the flash timer, the
        // firing byte and the toggle pair. The aim flags stay; the idle
        // frames clear the frame flag.
        record.in_use = game::TurretUse::Free;
        record.user = 0;
        record.fire_timer = 0;
        record.firing = false;
        record.toggle = {};
        // The stance is read and reset in one go, so the turret's next user does not inherit it.
        const world::Stance stance = std::exchange(record.user_stance, world::Stance::None);
        const math::Vec3 spot = record.user_position;
        std::vector<game::temp_entity::TempEntityEvent> events = leave_turret(player, slot, spot, stance);
        write_player_origin(level, player, slot);
        // Stops at the first turret found. An empty list still means a turret was left, for
        // example by a dead player, while no value means the player was on none.
        return events;
    }
    return std::nullopt;
}

void FrameSpawnStepsCod1::apply_turret_leaves(LevelCod1& level, std::size_t slot) {
    if (slot < slots_.size() && slots_[slot] && slots_[slot]->player) {
        // The namespace is spelled out because the member of the same name hides the free function
        // here.
        cod1::apply_turret_leaves(level, *slots_[slot]->player, slot);
    }
}

std::vector<game::temp_entity::TempEntityEvent> FrameSpawnStepsCod1::detach_turret_user(LevelCod1& level,
                                                                                        PlayerCod1& player,
                                                                                        std::size_t slot) {
    // The caller gets an empty list both when there was no turret and when leaving one made no
    // events.
    return cod1::detach_turret_user(level, player, slot).value_or(std::vector<game::temp_entity::TempEntityEvent>{});
}

void FrameSpawnStepsCod1::vehicle_exit_for(LevelCod1& level, std::size_t slot) {
    // The script context below needs a running level, so without a state there is nothing to
    // leave.
    if (!level.state) return;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    game::vehicle::vehicle_exit_seat(*level.state, scratch.ctx, slot, false, {}, game::vehicle::USE_EXIT_BOX);
}

// The spawn's aim step stores only the aim angles; the touches it may list
// serve the builtin's spawn, not the frame's. A respawned player's aim state
// is fresh, so this stores the view it holds.
void FrameSpawnStepsCod1::refresh_weapon_aim(LevelCod1&, PlayerCod1& player, std::size_t,
                                             const brov::cod1::UserCmdCod1&, std::int32_t now) {
    refresh_weapon_aim_cod1(player, now);
}

void FrameSpawnStepsCod1::run_player_anim_script(LevelCod1& level, PlayerCod1& player, std::size_t,
                                                 std::string_view weapon_name, std::int32_t now) {
    run_player_anim_spawn_cod1(level, player, weapon_name, now);
}

}  // namespace brov::game::cod1
