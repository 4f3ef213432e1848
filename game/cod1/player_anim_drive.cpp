/*
 * Feeds a player's last move into the animation script and copies the result to the snapshot
 * fields. A think first turns the move's landing and legs request into pending entries on
 * `think.anim`, then builds an input snapshot, the weapon context and the event list, runs the
 * script over that same record, and publishes last. The spawn path skips the move's requests and
 * runs with an empty usercmd and no events. Both paths return before touching the player when the
 * level has no anim script or no state.
 */
#include "game/cod1/player_anim_drive.h"

#include <cmath>
#include <string_view>

#include "game/host/game_host.h"
#include "game/cod1/pmove.h"
#include "game/cod1/frame_queues.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {

namespace {

// A seat or vehicle link counts by being present, but an `entity_link` must also have its `linked`
// flag set.
bool linked_for_anim(const PlayerCod1& p) {
    return p.move.entity_linked || p.move.script_linked || p.move.seat.has_value() ||
           (p.entity_link && p.entity_link->linked) || p.vehicle_link.has_value();
}

// Gives an empty view when there is no weapon data or no definition at `index`. The view owns no
// text, so the definition must outlive its use.
std::string_view weapon_class_of(const LevelCod1& level, std::uint32_t index) {
    if (level.weapon_data) {
        if (const game::weapon::WeaponDef* def = weapon_def_at(*level.weapon_data, index))
            return def->weaponClass;
    }
    return {};
}

AnimWeaponName weapon_of(const LevelCod1& level, std::uint32_t index) {
    return {spawn_weapon_name_cod1(level, index), weapon_class_of(level, index)};
}

}  // namespace

PlayerAnimInputCod1 player_anim_input_cod1(const PlayerCod1& p) {
    const PlayerMoveState& ps = p.move.ps;
    PlayerAnimInputCod1 in;
    in.session = p.session();
    in.linked = linked_for_anim(p);
    if (p.vehicle_link) in.vehicle = AnimVehicleSeat{p.vehicle_link->seat_kind, p.vehicle_link->vehicle_type,
                                                     p.vehicle_link->motion};
    in.turret = p.turret_index;
    // Standing on any entity counts as ground, not just the world: the test is against the one
    // "none" number.
    in.on_ground = ps.ground_entity_num != world::ENTITY_NUM_NONE;
    in.ads = ps.ads_effective;
    in.on_ladder = ps.on_ladder;
    in.crouch_flag = ps.ducked;
    in.backward_flag = ps.moving_backward;
    in.weaponstate = ps.weaponstate;
    in.leanf = ps.leanf;
    in.view_height_lerp_target = ps.view_height_lerp_target;
    in.view_height_lerp_down = ps.view_height_lerp_down;
    in.stance = ps.stance;
    in.variant = ps.variant;
    in.view_height_target = ps.view_height_target;
    // The move's walking pace, as its footsteps take it.
    in.walking = ps.ads_effective || (ps.variant != 0 && ps.leanf != 0.0f);
    // Height is left out, so a falling player has no extra speed here: velocity (3, 4, -500) gives
    // 5.
    in.horizontal_speed = std::sqrt(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]);
    in.vertical_velocity = ps.velocity[2];
    in.crouch_transition = ps.view_height_lerp;
    return in;
}

void take_move_legs_request(PlayerCod1& player) {
    PlayerAnimRecordCod1& anim = player.think.anim;
    // The move stamps each hard landing with its usercmd's time; a time not
    // taken yet is a new landing.
    const std::int32_t landing = player.move.landing_time;
    // 0 means no landing. Time 1234 is taken once and skipped while it stays 1234; a later 1300 is
    // taken again.
    if (landing != 0 && landing != anim.land_time) {
        anim.land_pending = true;
        anim.land_time = landing;
    }
    if (!player.move.legs_anim) return;
    const LegsAnimRequest r = *player.move.legs_anim;
    // Emptying the request makes it one-shot; otherwise the next think would queue the same jump
    // again.
    player.move.legs_anim.reset();
    anim.jump_pending = r.kind;
    anim.jump_time = r.time;
    anim.jump_backward = r.backward;
    // This is the movetype from before the coming update, because the script has not run yet when
    // the request is taken.
    anim.jump_movetype = anim.movetype;
}

std::vector<AnimEventCod1> anim_events_of(std::span<const ThinkEventCod1> events) {
    std::vector<AnimEventCod1> out;
    out.reserve(events.size());
    for (const ThinkEventCod1& e : events) out.push_back(AnimEventCod1{e.event.event, e.event.parm, e.time, e.movetype});
    return out;
}

void publish_player_anims(PlayerCod1& player) {
    const PlayerAnimState& s = player.think.anim.state;
    const auto publish = [](PlayerAnimCod1& out, const PlayerAnimPart& part) {
        out.number = static_cast<std::int32_t>(part.anim);
        out.toggle = part.toggle;
        // Clients are sent the shown timer, which can differ from the lock that guards the part.
        out.timer_running = part.shown_set;
        out.timer_end = part.shown_end;
    };
    publish(player.legs_anim, s.legs);
    publish(player.torso_anim, s.torso);
}

void run_player_anim_think_cod1(LevelCod1& level, PlayerCod1& player, const ThinkAccumulatorCod1& acc) {
    // Returning before the requests are taken leaves them waiting on the move.
    if (!level.player_anims || !level.state) return;
    take_move_legs_request(player);
    const AnimWeaponName weapon = weapon_of(level, player.move.ps.weapon);
    std::optional<AnimWeaponName> combat;
    // Set only when the weapon changed during the think; it then replaces the current weapon in
    // the "combat" lookup.
    if (acc.weapon_differs) combat = weapon_of(level, acc.weapon_before);
    const PlayerAnimContext context{*level.player_anims, weapon, combat};
    const AnimUsercmd cmd{acc.usercmd.forward_move, acc.usercmd.right_move, acc.usercmd.buttons};
    const std::vector<AnimEventCod1> events = anim_events_of(acc.events);
    run_player_anim_script_cod1(player.think.anim, player_anim_input_cod1(player), context, cmd,
                                level.state->level_clock.time, acc.usercmd.server_time, events, *level.state->randoms.game);
    publish_player_anims(player);
}

}  // namespace brov::game::cod1

namespace brov::game::cod1 {

void run_player_anim_spawn_cod1(LevelCod1& level, PlayerCod1& player, std::string_view weapon_name, std::int32_t now) {
    if (!level.player_anims || !level.state) return;
    const PlayerAnimContext context{*level.player_anims,
                                    AnimWeaponName{weapon_name, weapon_class_of(level, player.move.ps.weapon)},
                                    std::nullopt};
    run_player_anim_script_cod1(player.think.anim, player_anim_input_cod1(player), context, AnimUsercmd{}, now, now, {},
                                *level.state->randoms.game);
    publish_player_anims(player);
}

}  // namespace brov::game::cod1
