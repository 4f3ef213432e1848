#include "game/cod4/hit_boxes_pose.h"

#include <cmath>
#include <string>
#include <utility>

#include "cod4/sources.h"
#include "game/anim/player_pose.h"
#include "game/cod1/hit_pose.h"
#include "game/cod4/anim.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::PlayerStateSlots;

constexpr std::size_t HP_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t HP_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t HP_LEGS_ANIM = ps_slot_cod4("legsAnim");
constexpr std::size_t HP_TORSO_ANIM = ps_slot_cod4("torsoAnim");
constexpr std::size_t HP_VIEW_PITCH = ps_slot_cod4("viewangles[0]");
constexpr std::size_t HP_VIEW_YAW = ps_slot_cod4("viewangles[1]");
// The CoD4 selector of the body swing.
constexpr std::uint32_t SWING_COD4 = 0;
// Move flags that stand the spine straight.
constexpr std::uint32_t MOVE_FLAGS_NO_AIM = 0xC000;

std::uint32_t pose_flags_of(const PlayerStateSlots& ps) { return ps[HP_E_FLAGS] | ((ps[HP_PM_FLAGS] & 0x10u) << 14); }

math::Quat unit_or_identity(const std::array<float, 4>& q) {
    const double n2 = static_cast<double>(q[0]) * q[0] + static_cast<double>(q[1]) * q[1] +
                      static_cast<double>(q[2]) * q[2] + static_cast<double>(q[3]) * q[3];
    if (!(n2 > 0.0)) return math::IDENTITY_QUAT;
    const double inv = 1.0 / std::sqrt(n2);
    return {static_cast<float>(q[0] * inv), static_cast<float>(q[1] * inv), static_cast<float>(q[2] * inv),
            static_cast<float>(q[3] * inv)};
}

const PlayerStateSlots* level_player_state(script::Level& level, std::uint32_t client) {
    const HostState& cod4 = cod4_host_state(*level.state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return nullptr;
    return &cod4.client_records[client].player->ps;
}

// The level's rigs, built at the first call when the level setup found a
// player anim set; the failure is the caller's to log.
Result<std::shared_ptr<HitRigsCod4>> level_rigs(script::Level& level) {
    HostState& cod4 = cod4_host_state(*level.state);
    if (cod4.hit_poses.rigs) return cod4.hit_poses.rigs;
    auto set = std::dynamic_pointer_cast<const PlayerAnimSetCod4>(cod4.motion.player_anim_source);
    if (!set) return make_error("the level found no player anim set");
    cod4.hit_poses.rigs = BROV_TRY(hit_rigs_cod4(std::move(set)));
    return cod4.hit_poses.rigs;
}

}  // namespace

anim::AnimHostInput anim_host_input_cod4(const PlayerStateSlots& ps, std::uint32_t client) {
    const math::Vec3 origin = player_state_origin_cod4(ps);
    anim::AnimHostInput input;
    input.x = std::trunc(origin[0]);
    input.y = std::trunc(origin[1]);
    input.z = std::trunc(origin[2]);
    input.view = {slot_float(ps, HP_VIEW_PITCH), slot_float(ps, HP_VIEW_YAW), 0.0f};
    input.legs_anim = ps[HP_LEGS_ANIM];
    input.torso_anim = ps[HP_TORSO_ANIM];
    input.entity_flags = pose_flags_of(ps);
    input.seed = static_cast<std::int32_t>(client);
    input.swing_selector = SWING_COD4;
    return input;
}

void advance_anim_clock_cod4(HitPoseRecordCod4& record, const anim::PlayerAnimScript& script,
                             const anim::AnimHostInput& input, std::int32_t level_time, std::int32_t elapsed,
                             float blend) {
    record.anim.game = anim::PlayerAnimGame::Cod4;
    (void)anim::refresh_pose_anim_time(record.anim, script, input);
    anim::update_player_anim_state(record.anim, script, input, level_time, level_time, static_cast<float>(elapsed),
                                   blend);
}

world::SpineAim hit_aim_target_cod4(const HitPoseRecordCod4& record, const HitPoseInputsCod4& inputs,
                                    std::uint32_t client) {
    const std::uint32_t move_flags = anim::move_flags_from_entity_flags(inputs.flags);
    if (client >= HIT_POSE_CLIENTS_COD4 || (move_flags & MOVE_FLAGS_NO_AIM) != 0) return world::SpineAim{};
    const anim::BodyTilt tilt{inputs.lean, 0.0f, inputs.torso_pitch, inputs.waist_pitch};
    if (record.override_marker == 1) {
        const anim::AimGame game{3, static_cast<std::uint8_t>(record.override_flags != 0 ? 1 : 0), {}};
        const anim::AimView view{{record.override_angles[0], record.override_angles[1], record.override_angles[2]},
                                 move_flags};
        return anim::compute_player_aim_pose(game, record.anim.swing, view, tilt);
    }
    const anim::AimView view{{inputs.pitch, inputs.yaw, inputs.roll}, move_flags};
    return anim::compute_player_aim_pose(anim::AimGame{2, 0, {}}, record.anim.swing, view, tilt);
}

void pose_for_anim_flags(HitPoseRecordCod4& record, const HitPoseInputsCod4& inputs, std::int32_t elapsed_ms,
                         std::uint32_t client) {
    const world::SpineAim target = hit_aim_target_cod4(record, inputs, client);
    if (!record.aim) {
        record.aim = target;
        return;
    }
    const bool extended = record.override_marker == 1 && record.override_flags != 0;
    record.aim = extended ? cod1::clamp_turn_towards_x87(*record.aim, target, elapsed_ms)
                          : cod1::clamp_turn_towards(*record.aim, target, elapsed_ms);
}

world::XModelV14 hitbox_xmodel_cod4(std::string_view name, std::span<const brov::cod4::ModelBoneCod4> bones) {
    world::XModelV14 model;
    model.name = std::string(name);
    model.bones.reserve(bones.size());
    for (const brov::cod4::ModelBoneCod4& b : bones) {
        world::ModelBone bone;
        bone.world_rotation = b.world_rotation;
        bone.local_rotation = b.local_rotation;
        bone.name = b.name;
        bone.parent = b.parent;
        bone.world_translation = b.world_translation;
        bone.local_translation = b.local_translation;
        bone.mins = b.bounds_min;
        bone.maxs = b.bounds_max;
        bone.hit_location = b.part_class;
        model.bones.push_back(std::move(bone));
    }
    return model;
}

std::optional<std::vector<world::BoneWorld>> posed_hit_bones_cod4(const cod2::Cod2HitRig& rig,
                                                                  const HitPoseRecordCod4& record,
                                                                  const cod2::HitPoseAnims& anims, std::int32_t time) {
    cod2::PlayerPoseState state;
    state.legs = record.anim.legs;
    state.torso = record.anim.torso;
    const world::SpineAim aim = record.aim.value_or(world::SpineAim{});
    state.origin = aim.origin;
    state.angles = aim.angles[0];
    for (std::size_t i = 0; i < state.controllers.size(); ++i) state.controllers[i] = aim.angles[i + 1];
    std::optional<std::vector<world::DObjPose>> poses = cod2::cod2_hit_bone_boxes(state, rig, anims, time, true);
    if (!poses) return std::nullopt;
    std::vector<world::BoneWorld> bones;
    bones.reserve(poses->size());
    for (const world::DObjPose& p : *poses) bones.push_back(world::BoneWorld{p.t, unit_or_identity(p.q)});
    return bones;
}

Result<std::shared_ptr<HitRigsCod4>> hit_rigs_cod4(std::shared_ptr<const PlayerAnimSetCod4> set) {
    if (!set) return make_error("no player anim set");
    anim::PlayerAnimHandle handle = BROV_TRY(anim::install_player_anim_script(*set));
    auto rigs = std::make_shared<HitRigsCod4>();
    brov::cod4::Cod4ZoneSource::RawFileMap raw(set->raw_files.begin(), set->raw_files.end());
    HashedNameMap<std::shared_ptr<const world::XAnimV14>> clips;
    for (const auto& [name, clip] : set->clips) clips.insert_or_assign(name, clip);
    HashedNameMap<std::shared_ptr<const world::XModelV14>> models;
    for (const auto& [name, bones] : set->models) {
        models.insert_or_assign(name, std::make_shared<const world::XModelV14>(hitbox_xmodel_cod4(name, bones)));
    }
    rigs->anims.script = handle.script;
    rigs->anims.xanims = handle.cache;
    rigs->anims.source =
        std::make_shared<const brov::cod4::Cod4ZoneSource>(std::move(raw), std::move(clips), std::move(models));
    rigs->script = std::move(handle.script);
    rigs->set = std::move(set);
    return rigs;
}

Result<std::shared_ptr<const world::Skeleton>> build_hit_rig_cod4(HitRigsCod4& rigs, std::string_view model) {
    if (!rigs.anims.source) return make_error("no player anim set");
    cod2::Cod2HitRig built =
        BROV_TRY(cod2::cod2_player_hit_pose(*rigs.anims.source, rigs.models, {std::string(model), {}, 0}, false));
    auto rig = std::make_shared<const cod2::Cod2HitRig>(std::move(built));
    std::shared_ptr<const world::Skeleton> skeleton(rig, &rig->skeleton);
    rigs.rigs.insert_or_assign(skeleton.get(), std::move(rig));
    return skeleton;
}

HitPosingCod4 level_hit_posing_cod4(script::Level& level) {
    HitPosingCod4 posing;
    posing.load_player_anims = [&level]() -> Result<std::shared_ptr<const PlayerAnimSetCod4>> {
        const std::shared_ptr<HitRigsCod4> rigs = BROV_TRY(level_rigs(level));
        return rigs->set;
    };
    posing.build_hitbox_model = [&level](std::string_view model) -> Result<std::shared_ptr<const world::Skeleton>> {
        const std::shared_ptr<HitRigsCod4> rigs = BROV_TRY(level_rigs(level));
        return build_hit_rig_cod4(*rigs, model);
    };
    posing.has_anim_tree = [&level] {
        const std::shared_ptr<HitRigsCod4>& rigs = cod4_host_state(*level.state).hit_poses.rigs;
        return rigs && rigs->script;
    };
    posing.advance_anim_clock = [&level](std::uint32_t client, std::int32_t time, std::int32_t elapsed, float blend) {
        HitPosesCod4& poses = cod4_host_state(*level.state).hit_poses;
        const PlayerStateSlots* ps = level_player_state(level, client);
        if (ps == nullptr || client >= poses.records.size() || !poses.rigs || !poses.rigs->script) return;
        advance_anim_clock_cod4(poses.records[client], *poses.rigs->script, anim_host_input_cod4(*ps, client), time,
                                elapsed, blend);
    };
    posing.advance_pose = [](std::uint32_t client, const HitPoseInputsCod4& inputs, HitPoseRecordCod4& record) {
        pose_for_anim_flags(record, inputs, inputs.elapsed, client);
    };
    posing.posed_bones = [&level](std::uint32_t client, const world::Skeleton& model,
                                  const math::Vec3&) -> std::vector<world::BoneWorld> {
        HitPosesCod4& poses = cod4_host_state(*level.state).hit_poses;
        if (!poses.rigs || client >= poses.records.size()) return {};
        const auto rig = poses.rigs->rigs.find(&model);
        if (rig == poses.rigs->rigs.end()) return {};
        return posed_hit_bones_cod4(*rig->second, poses.records[client], poses.rigs->anims,
                                    level.state->level_clock.time)
            .value_or(std::vector<world::BoneWorld>{});
    };
    return posing;
}

void update_level_player_anim_clock_cod4(script::Level& level, std::uint32_t client) {
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    update_player_anim_clock_cod4(host, client);
}

std::vector<PosedFrameBodyCod4> pose_all_bodies_cod4(HitBoxHostCod4& host, std::span<const FrameBodyCod4> bodies) {
    std::vector<PosedFrameBodyCod4> out;
    HitPosesCod4& poses = host.hit_poses();
    const std::size_t count = std::min(poses.records.size(), bodies.size());
    if (count == 0 || !ensure_player_anims_cod4(host)) return out;
    const std::int32_t now = host.level_time();
    for (std::size_t i = 0; i < count; ++i) {
        const auto client = static_cast<std::uint32_t>(i);
        const FrameBodyCod4& body = bodies[i];
        const std::optional<std::string> model_name = host.entity_model(body.entity);
        if (!model_name) continue;
        std::shared_ptr<const world::Skeleton> model = ensure_hitbox_model_cod4(host, *model_name);
        if (!model) continue;
        HitPoseRecordCod4& record = poses.records[i];
        const PlayerPoseInputCod4& stored = poses.inputs[i];
        HitPoseInputsCod4 inputs;
        inputs.origin = body.origin;
        if (stored.valid) {
            inputs.pitch = stored.pitch;
            inputs.yaw = stored.yaw;
            inputs.roll = stored.roll;
            inputs.lean = stored.lean;
        }
        inputs.elapsed = now - host.previous_level_time();
        host.advance_pose(client, inputs, record);
        PosedFrameBodyCod4 posed;
        posed.entity = body.entity;
        const float yaw = inputs.yaw * static_cast<float>(M_PI / 180.0);
        posed.direction = {std::cos(yaw), std::sin(yaw), 0.0f};
        posed.bones = host.posed_bones(client, *model, body.origin);
        posed.snapshot = BodyPoseSnapshotCod4{body.generation, *model_name, record};
        poses.snapshots.insert_or_assign(body.entity, posed.snapshot);
        posed.model = std::move(model);
        out.push_back(std::move(posed));
    }
    return out;
}

}  // namespace brov::game::cod4
