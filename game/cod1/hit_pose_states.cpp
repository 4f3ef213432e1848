#include "game/cod1/hit_pose_states.h"

#include "game/anim/player_pose.h"
#include "game/hitrig.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_slot.h"
#include "game/host/game_host.h"

namespace brov::game::cod1 {

namespace {

constexpr std::uint32_t MOUNT_GUNNER_FLAG = 0x20;

game::anim::BodyTilt body_tilt(const PoseRecordCod1& record) {
    return game::anim::BodyTilt{record.leanf, record.torso_height, record.torso_pitch, record.waist_pitch};
}

// A vehicle-seat anim set as the blend cached for the anim that drives it:
// one group of its keys at their weights as of the set's last update, the
// keys that weigh nothing left out.
std::optional<game::cod1::CachedBlend> cached_blend_of(const std::optional<VehicleAnimSetCod1>& set) {
    if (!set) return std::nullopt;
    game::anim::AimGroup group{1.0f, {}};
    for (const VehicleAnimWeightCod1& w : set->weights) {
        const float weight = vehicle_anim_weight(*set, w.key, set->time);
        if (weight != 0.0f) group.members.emplace_back(static_cast<std::uint32_t>(w.key), weight);
    }
    return game::cod1::CachedBlend{static_cast<std::uint32_t>(set->anim), {std::move(group)}};
}

}  // namespace

HitPoseAnimsCod1 hit_pose_anims_cod1(LevelCod1& level) {
    HitPoseAnimsCod1 out;
    out.script = level.player_anims;
    if (level.state && level.state->assets.source) {
        game::host::GameHost* host = level.state.get();
        out.xanims = [host](std::string_view name) {
            return game::hit_rig_clip(host->assets.hit_rigs, *host->assets.source, name);
        };
    }
    return out;
}

game::cod1::HitPoseState hit_pose_state_cod1(const PlayerCod1& player, const HitPoseAnimsCod1& anims) {
    game::cod1::HitPoseState state;
    const PlayerMoveState& ps = player.move.ps;
    state.yaw = ps.viewangles[1];
    if (!player.pose) return state;
    const PoseRecordCod1& record = *player.pose;
    state.elapsed_ms = record.frame_step;
    if (anims.script && anims.xanims) {
        game::cod1::HitAnimSource source;
        source.legs_clock = record.legs_clock;
        source.torso_clock = record.torso_clock;
        source.script = anims.script;
        source.xanims = anims.xanims;
        source.cached_blends = {cached_blend_of(record.vehicle_anims.current),
                                cached_blend_of(record.vehicle_anims.fading)};
        state.anims = std::move(source);
    }
    const game::anim::AimView view{ps.viewangles, record.flags_word};
    const game::anim::BodyTilt tilt = body_tilt(record);
    // In a vehicle the seat's view stands for the aim; the seat turns with
    // the view, so the view is the mount's angles too.
    state.aim.mounted = record.vehicle_block_kind != VehicleBlockKind::NoVehicle;
    // The jeep's gunner turns the mounted aim's lean rule.
    const std::uint32_t mount_flags =
        record.vehicle_pose_kind == VehiclePoseKind::JeepGunner ? MOUNT_GUNNER_FLAG : 0;
    state.aim.mounted_aim = [view, tilt, mount_flags] {
        return game::anim::mounted_player_aim(view.angles, mount_flags, game::anim::MountView{view.angles, false},
                                              tilt);
    };
    const game::anim::SwingState swing = record.pose_clock;
    state.aim.aim_pose = [swing, view, tilt](std::uint8_t kind) {
        return game::anim::compute_player_aim_pose(game::anim::AimGame{kind, false, {}}, swing, view, tilt);
    };
    return state;
}

void set_hit_pose_states_cod1(game::cod1::HitRigPoser& poser, LevelCod1& level, ConstPlayerSlotsCod1 slots) {
    const HitPoseAnimsCod1 anims = hit_pose_anims_cod1(level);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i] || !slots[i]->player) continue;
        poser.set_state(static_cast<std::uint32_t>(i), hit_pose_state_cod1(*slots[i]->player, anims));
    }
}

}  // namespace brov::game::cod1
