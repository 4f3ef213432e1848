/*
 * Keeps the animation and aim state behind the hit boxes of CoD4 players and corpses, and turns it
 * into posed bones. For a live player, the hooks bound to a level work on that client's record in
 * the host state's hit poses. The clock step moves the animation, the pose step turns the spine
 * aim, and the bone hook reads both. A corpse has its own copy of a record in the snapshot table,
 * keyed by entity number, and its clock must have advanced once before it yields boxes. The frame
 * pass over bodies works from the client records and replaces the snapshots. Hosts are built for
 * one call, since the lasting state is in the level.
 */
#include "game/cod4/hit_boxes_pose.h"

#include <cmath>
#include <string>
#include <utility>

#include "game/anim/player_pose.h"
#include "game/combat/hit_pose.h"
#include "game/cod4/anim.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_wire.h"
#include "game/corpse.h"
#include "game/host/level_state.h"
#include "game/wire/wire_protocol.h"
#include "world/bone_transforms.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::PlayerStateSlots;

// The slot indexes are looked up by field name while compiling. Slots hold raw integers, so the
// view angles have to be read through `slot_float`.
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

// Bit 4 shifted by 14 lands on bit 18, so 0x10 in `pm_flags` becomes 0x40000. It is ORed in, so a
// bit 18 already set in `eFlags` stays set when the `pm_flags` bit is clear.
std::uint32_t pose_flags_of(const PlayerStateSlots& ps) { return ps[HP_E_FLAGS] | ((ps[HP_PM_FLAGS] & 0x10u) << 14); }

// Null for a client past the records or a slot without a player. The pointer is borrowed from the
// client record and must not be kept beyond it.
const PlayerStateSlots* level_player_state(script::Level& level, std::uint32_t client) {
    const HostState& cod4 = cod4_host_state(*level.state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return nullptr;
    return &cod4.client_records[client].player->ps;
}

}  // namespace

anim::AnimHostInput anim_host_input_cod4(const PlayerStateSlots& ps, std::uint32_t client) {
    const math::Vec3 origin = player_state_origin_cod4(ps);
    anim::AnimHostInput input;
    // Truncation goes toward zero, so 12.7 gives 12 and -12.7 gives -12, where a floor would give
    // -13.
    input.x = std::trunc(origin[0]);
    input.y = std::trunc(origin[1]);
    input.z = std::trunc(origin[2]);
    // The roll is fixed at 0 and the player's own is not read; a corpse passes all of its angles.
    input.view = {slot_float(ps, HP_VIEW_PITCH), slot_float(ps, HP_VIEW_YAW), 0.0f};
    input.legs_anim = ps[HP_LEGS_ANIM];
    input.torso_anim = ps[HP_TORSO_ANIM];
    input.entity_flags = pose_flags_of(ps);
    input.seed = static_cast<std::int32_t>(client);
    input.swing_selector = SWING_COD4;
    return input;
}

// Moves only the `anim` part of the record; the spine aim is left to `pose_for_anim_flags`. Live
// players and corpses both go through this function, with either a client's record or a snapshot's
// copy.
void advance_anim_clock_cod4(HitPoseRecordCod4& record, const anim::PlayerAnimScript& script,
                             const anim::AnimHostInput& input, std::int32_t level_time, float elapsed, float blend) {
    record.anim.game = anim::PlayerAnimGame::Cod4;
    (void)anim::refresh_pose_anim_time(record.anim, script, input);
    anim::update_player_anim_state(record.anim, script, input, level_time, level_time, elapsed, blend);
}

// Computes the aim the spine should reach, without storing it. The body swing comes from the
// record, so the anim clock should have run before this for the aim to follow the current swing.
world::SpineAim hit_aim_target_cod4(const HitPoseRecordCod4& record, const HitPoseInputsCod4& inputs,
                                    std::uint32_t client) {
    const std::uint32_t move_flags = anim::move_flags_from_entity_flags(inputs.flags);
    // Either bit of 0xC000 is enough to give the default, straight aim, and so is a client number
    // outside the pose table. This comes before the override, so an override cannot bend the spine
    // in those states.
    if (client >= HIT_POSE_CLIENTS_COD4 || (move_flags & MOVE_FLAGS_NO_AIM) != 0) return world::SpineAim{};
    const anim::BodyTilt tilt{inputs.lean, 0.0f, inputs.torso_pitch, inputs.waist_pitch};
    // An override replaces the view angles only; the tilt and the move flags still come from
    // `inputs`.
    if (record.override_marker) {
        const anim::AimGame game{3, record.override_flags, {}};
        const anim::AimView view{{record.override_angles[0], record.override_angles[1], record.override_angles[2]},
                                 move_flags};
        return anim::compute_player_aim_pose(game, record.anim.swing, view, tilt);
    }
    const anim::AimView view{{inputs.pitch, inputs.yaw, inputs.roll}, move_flags};
    return anim::compute_player_aim_pose(anim::AimGame{2, false, {}}, record.anim.swing, view, tilt);
}

// The first call for a record takes the target at once, as there is no earlier aim to turn from.
// Later calls turn the stored aim toward the target by what `elapsed_ms` allows, so calling twice
// for one frame turns it twice.
void pose_for_anim_flags(HitPoseRecordCod4& record, const HitPoseInputsCod4& inputs, std::int32_t elapsed_ms,
                         std::uint32_t client) {
    const world::SpineAim target = hit_aim_target_cod4(record, inputs, client);
    if (!record.aim) {
        record.aim = target;
        return;
    }
    // Both the marker and its flag are needed for the x87 variant; an override with the flag clear
    // turns like an ordinary player.
    const bool extended = record.override_marker && record.override_flags;
    record.aim = extended ? combat::clamp_turn_towards_x87(*record.aim, target, elapsed_ms)
                          : combat::clamp_turn_towards(*record.aim, target, elapsed_ms);
}

// Bones are copied one for one in their given order, because `parent` is carried over unchanged
// and would point at the wrong bone if any were dropped or moved. The part class becomes the hit
// location that a trace reports.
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

// The hooks hold the level by reference, so the level must outlive the returned value and every
// host built with it.
HitPosingCod4 level_hit_posing_cod4(script::Level& level) {
    HitPosingCod4 posing;
    posing.load_player_anims = [&level]() -> Result<std::shared_ptr<const PlayerAnimSetCod4>> {
        auto set = std::dynamic_pointer_cast<const PlayerAnimSetCod4>(
            cod4_host_state(*level.state).motion.player_anim_source);
        // The cast gives null both when no source is set and when the source is of another type,
        // so both end in this error.
        if (!set) return make_error("the level found no player anim set");
        return set;
    };
    posing.build_hitbox_model = [&level](std::string_view model) -> Result<std::shared_ptr<const world::Skeleton>> {
        const HitRigHooksCod4& hooks = cod4_host_state(*level.state).hit_poses.rig_hooks;
        if (!hooks.build) return make_error("the level builds no hit-box models");
        return hooks.build(model);
    };
    posing.has_anim_tree = [&level] { return ensure_player_anims_cod4(cod4_host_state(*level.state)) != nullptr; };
    posing.advance_anim_clock = [&level](std::uint32_t client, std::int32_t time, std::int32_t elapsed, float blend) {
        HostState& cod4 = cod4_host_state(*level.state);
        const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(cod4);
        const PlayerStateSlots* ps = level_player_state(level, client);
        // Without a player state, tables or a record the clock stays where it was, and no error is
        // reported.
        if (ps == nullptr || tables == nullptr || client >= cod4.hit_poses.records.size()) return;
        advance_anim_clock_cod4(cod4.hit_poses.records[client], *tables, anim_host_input_cod4(*ps, client), time,
                                elapsed, blend);
    };
    // Needs no level, as it touches only the record handed in. The elapsed time travels inside
    // `inputs`.
    posing.advance_pose = [](std::uint32_t client, const HitPoseInputsCod4& inputs, HitPoseRecordCod4& record) {
        pose_for_anim_flags(record, inputs, inputs.elapsed, client);
    };
    // Without the host's posing the models stand in their bind pose.
    if (cod4_host_state(*level.state).hit_poses.rig_hooks.pose) {
        // The origin is ignored because the bones stay in model space. A pose hook that fails
        // gives an empty list, not the bind pose. Whether the hook exists is decided once, when
        // the hooks are bound, while `build` is looked up at each call.
        posing.posed_bones = [&level](std::uint32_t client, const world::Skeleton& model,
                                      const math::Vec3&) -> std::vector<world::BoneWorld> {
            HitPosesCod4& poses = cod4_host_state(*level.state).hit_poses;
            if (client >= poses.records.size()) return {};
            return poses.rig_hooks.pose(model, poses.records[client], level.state->level_clock.time)
                .value_or(std::vector<world::BoneWorld>{});
        };
    }
    return posing;
}

// The host can be thrown away after the call, since the clock it advances is in the level's pose
// records.
void update_level_player_anim_clock_cod4(script::Level& level, std::uint32_t client) {
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    update_player_anim_clock_cod4(host, client);
}

// Body numbers start at `FIRST_BODY_NUMBER`, so that number plus 2 is slot 2. Lower numbers must
// be turned away before the unsigned subtraction, which would wrap to a huge slot.
std::optional<CorpseHitData> level_corpse_data_cod4(script::Level& level, std::uint32_t number) {
    if (number < bodies::FIRST_BODY_NUMBER) return std::nullopt;
    const std::size_t slot = number - bodies::FIRST_BODY_NUMBER;
    const bodies::BodyQueue& queue = level.state->body_queue;
    const CorpseMotions& motions = cod4_host_state(*level.state).corpses;
    if (slot >= queue.records.size() || slot >= motions.size() || !queue.records[slot]) return std::nullopt;
    return corpse_hit_data(*queue.records[slot], motions[slot], wire::cod2_wire_protocol().entity);
}

// Finds or makes the corpse's snapshot and returns a pointer into the level's table, which the
// caller does not own. A changed generation gets a new snapshot, so a corpse reusing the slot does
// not inherit the last one's pose.
BodyPoseSnapshotCod4* corpse_pose_entry_cod4(script::Level& level, std::uint32_t number) {
    const std::optional<CorpseHitData> data = level_corpse_data_cod4(level, number);
    if (!data) return nullptr;
    // A body holds no entity of the table; its creation time tells one
    // corpse of its slot from the next.
    const std::optional<entity::EntityHandle> handle = level.state->table().entity_handle_at(number);
    // Dereferencing the record relies on the corpse data above having been found, which proves the
    // slot is in range and filled.
    const bodies::BodyRecord& body = *level.state->body_queue.records[number - bodies::FIRST_BODY_NUMBER];
    const std::uint32_t generation = handle ? handle->generation : static_cast<std::uint32_t>(body.created_at);
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    if (!body_pose_snapshot_cod4(host, number, generation, static_cast<std::uint32_t>(data->client_num))) {
        return nullptr;
    }
    return &cod4_host_state(*level.state).hit_poses.snapshots.at(number);
}

void advance_corpse_pose_cod4(script::Level& level, std::uint32_t number, float dt) {
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(cod4_host_state(*level.state));
    if (tables == nullptr) return;
    BodyPoseSnapshotCod4* entry = corpse_pose_entry_cod4(level, number);
    if (entry == nullptr) return;
    // Read without a check because a non-null entry means the same lookup has just succeeded.
    const CorpseHitData data = *level_corpse_data_cod4(level, number);
    anim::AnimHostInput input;
    input.x = std::trunc(data.origin[0]);
    input.y = std::trunc(data.origin[1]);
    input.z = std::trunc(data.origin[2]);
    input.view = data.angles;
    input.legs_anim = static_cast<std::uint32_t>(data.legs_anim);
    input.torso_anim = static_cast<std::uint32_t>(data.torso_anim);
    input.entity_flags = static_cast<std::uint32_t>(data.eflags);
    input.seed = data.client_num;
    input.swing_selector = SWING_COD4;
    advance_anim_clock_cod4(entry->record, *tables, input, level.state->level_clock.time, dt, ANIM_CLOCK_BLEND_COD4);
    // `pose_corpse_hit_boxes_cod4` returns none until this is set, so a fresh snapshot is not
    // traced before its clock has run.
    entry->posed = true;
}

std::optional<PosedHitBoxesCod4> pose_corpse_hit_boxes_cod4(script::Level& level, std::uint32_t number) {
    HostState& cod4 = cod4_host_state(*level.state);
    if (ensure_player_anims_cod4(cod4) == nullptr) return std::nullopt;
    BodyPoseSnapshotCod4* entry = corpse_pose_entry_cod4(level, number);
    if (entry == nullptr || !entry->posed) return std::nullopt;
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    std::shared_ptr<const world::Skeleton> model = ensure_hitbox_model_cod4(host, entry->model);
    if (!model) return std::nullopt;
    PosedHitBoxesCod4 posed;
    const HitRigHooksCod4& hooks = cod4.hit_poses.rig_hooks;
    if (hooks.pose) {
        std::optional<std::vector<world::BoneWorld>> bones =
            hooks.pose(*model, entry->record, level.state->level_clock.time);
        // A failed pose hook means no boxes at all; the bind pose is used only when no hook is
        // installed.
        if (!bones) return std::nullopt;
        posed.bones = std::move(*bones);
    } else {
        posed.bones = world::bone_tag_transforms(world::bind_pose(*model, false, 1), *model);
    }
    // The model is moved last, since both branches above still read it.
    posed.model = std::move(model);
    posed.upper_body = entry->record.upper_body;
    return posed;
}

// The index in `bodies` is the client number, and the shorter of the two lists sets the count.
// Bodies without a model are skipped, so a result must be matched by its `entity` and not by its
// position.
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
        // Without a valid stored input the angles stay 0 and the body faces along +x. Animations
        // and flags keep their defaults in either case.
        if (stored.valid) {
            inputs.pitch = stored.pitch;
            inputs.yaw = stored.yaw;
            inputs.roll = stored.roll;
            inputs.lean = stored.lean;
        }
        // Level times of 1000 and 1050 give 50, the time the aim may turn in this pass.
        inputs.elapsed = now - host.previous_level_time();
        host.advance_pose(client, inputs, record);
        PosedFrameBodyCod4 posed;
        posed.entity = body.entity;
        const float yaw = inputs.yaw * static_cast<float>(M_PI / 180.0);
        // Yaw alone sets the heading: 0 degrees gives (1, 0, 0) and 90 degrees gives about (0, 1,
        // 0).
        posed.direction = {std::cos(yaw), std::sin(yaw), 0.0f};
        posed.bones = host.posed_bones(client, *model, body.origin);
        // The record is copied after the pose step, so the snapshot holds this frame's aim and
        // later changes to the client's record do not reach it. It replaces an older entry for the
        // entity whatever its generation.
        posed.snapshot = BodyPoseSnapshotCod4{body.generation, *model_name, record};
        poses.snapshots.insert_or_assign(body.entity, posed.snapshot);
        posed.model = std::move(model);
        out.push_back(std::move(posed));
    }
    return out;
}

}  // namespace brov::game::cod4
