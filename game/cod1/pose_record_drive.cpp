/*
 * Gathers a player's state into the pose input, rebuilds the player's record in place from it,
 * then adds what the rebuild leaves to its caller: the torso values, the model key and the entity
 * events. The order matters, because the model key is chosen from the torso anim the rebuild has
 * just written. The clocks stand inside the record between frames, so a player's clocks and record
 * have to stay together.
 */
#include "game/cod1/pose_record_drive.h"

#include <cmath>

#include "game/cod1/player_state_fields.h"
#include "game/cod1/sim_ops.h"

namespace brov::game::cod1 {

PoseInputCod1 pose_input_cod1(const PlayerCod1& player, std::int32_t frame_value) {
    const PlayerMoveState& ps = player.move.ps;
    PoseInputCod1 in;
    in.anim = &player.think.anim.state;
    in.ads = ps.ads_held;
    in.eflags = player_eflags_cod1(player);
    in.playing = player.session() == LifeState::Playing;
    in.dead = player.move.dead;
    in.movetype = player.think.anim.movetype;
    in.leanf = ps.leanf;
    in.variant = ps.variant;
    in.seed = frame_value;
    in.origin = {std::trunc(ps.origin[0]), std::trunc(ps.origin[1]), std::trunc(ps.origin[2])};
    in.view_pitch = ps.viewangles[0];
    in.view_yaw = ps.viewangles[1];
    if (player.vehicle_link) {
        in.in_vehicle = true;
        in.vehicle_type = player.vehicle_link->vehicle_type;
        in.seat = player.vehicle_link->seat;
        // Weapon 0 counts as empty hands, which in the jeep's seat 3 gives the seat's pose instead
        // of the gunner's.
        in.has_weapon = ps.weapon != 0;
    }
    return in;
}

void refresh_player_pose_cod1(PlayerCod1& player, const PoseTimingCod1& timing,
                              const game::anim::PlayerAnimScript* script) {
    PoseRecordCod1& record = player.pose ? *player.pose : player.pose.emplace();
    build_player_pose_record_in_place_cod1(record, player.think.pose_clocks,
                                           pose_input_cod1(player, timing.frame_value), player.spawn_pose_pending,
                                           timing.level_time, script);
    // Lerped at the command time, while the rebuild above ran at the level time.
    const TorsoLerp torso = player_torso_lerp_cod1(player, timing.command_time);
    record.torso_height = torso.height;
    record.torso_pitch = torso.torso_pitch;
    record.waist_pitch = torso.waist_pitch;
    // The torso values changed the record after its rebuild, so a copy made under the earlier
    // stamp must not pass as equal. The clocks name their record by its stamp and need the new
    // one, or the next read of them is an internal error.
    record.values_stamp = next_pose_stamp_cod1();
    restamp_pose_clocks(player.think.pose_clocks, record);
    // No model request waits here: the game's requests were applied when
    // the player was synced from the game.
    player.model_key = update_model_config(player.model_config, player.model_config.model, model_weapon_cod1(player),
                                           static_cast<std::int32_t>(record.torso_anim));
    record.model_key = player.model_key;
    sync_player_entity_events_cod1(player.think.event_sync, player.move.ps.events, player.entity_events,
                                   player.entity_event_parm);
}

}  // namespace brov::game::cod1
