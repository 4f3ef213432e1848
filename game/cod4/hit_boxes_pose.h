#pragma once
// Posing a CoD4 player's hit-box model: the anim clocks stepped once per
// level time, the spine aim turned toward the view at most 0.36 degrees a
// millisecond, and the model's bones posed from both by the rig hooks the
// host binds for the level (`HitRigHooksCod4`). `level_hit_posing_cod4`
// binds all of it into the hit tests of a running level. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod4/model_bones.h"
#include "cod4/net/delta.h"
#include "game/anim/anim_step.h"
#include "game/anim/player_anim.h"
#include "game/cod4/hit_boxes.h"
#include "game/corpse.h"
#include "game/script/load.h"
#include "math/vec3.h"
#include "world/skeleton.h"
#include "world/xmodel.h"

namespace brov::game::cod4 {

// The turn limit of the aim, degrees per millisecond.
inline constexpr float AIM_TURN_RATE_COD4 = 0.36f;

// The anim step's view of a player state: the origin truncated toward zero,
// the view, both anims and the entity flags with the aim-down-sight bit.
anim::AnimHostInput anim_host_input_cod4(const brov::cod4::PlayerStateSlots& ps, std::uint32_t client);

// The anim clocks to `level_time` (the legs anim's movement bits first),
// then the body swing, in the CoD4 rules.
void advance_anim_clock_cod4(HitPoseRecordCod4& record, const anim::PlayerAnimScript& script,
                             const anim::AnimHostInput& input, std::int32_t level_time, float elapsed, float blend);

// The aim the pose turns toward: the record's override angles in the CoD4
// arithmetic (extended precision for a nonzero override flag byte) while
// the override marker is 1, else the inputs' view in the CoD2 arithmetic;
// all zero for a move flag 0x4000 or 0x8000 or a client of 64 or more.
world::SpineAim hit_aim_target_cod4(const HitPoseRecordCod4& record, const HitPoseInputsCod4& inputs,
                                    std::uint32_t client);

// One pose step: the aim turned toward the target over `elapsed_ms` (the
// extended-precision turn under a nonzero override flag byte); a record
// without an aim takes the target whole.
void pose_for_anim_flags(HitPoseRecordCod4& record, const HitPoseInputsCod4& inputs, std::int32_t elapsed_ms,
                         std::uint32_t client);

// A model's bone list as the shared pose code reads models: bounds as hit
// boxes, part classes as hit locations.
world::XModelV14 hitbox_xmodel_cod4(std::string_view name, std::span<const brov::cod4::ModelBoneCod4> bones);

// The pose code of a running level: the anim set the level setup found,
// its anim tables for the clocks, the clocks and aims kept per client in
// the level's hit poses, and the level's rig hooks for the models and their
// posed bones.
HitPosingCod4 level_hit_posing_cod4(script::Level& level);

// The level frame's clock update of one client over the level's posing.
void update_level_player_anim_clock_cod4(script::Level& level, std::uint32_t client);

// One body of the frame's list: its entity, generation and origin.
struct FrameBodyCod4 {
    std::uint32_t entity = 0;
    std::uint32_t generation = 0;
    math::Vec3 origin{};
};
struct PosedFrameBodyCod4 {
    std::uint32_t entity = 0;
    std::shared_ptr<const world::Skeleton> model;
    std::vector<world::BoneWorld> bones;
    // The body's facing from the pose's yaw.
    math::Vec3 direction{};
    BodyPoseSnapshotCod4 snapshot;
};

// The state of the corpse `number` (a body-queue entity) as the hit data
// reads it; none for a free body.
std::optional<CorpseHitData> level_corpse_data_cod4(script::Level& level, std::uint32_t number);

// The pose entry of the corpse `number` (a body-queue entity): the cached
// one of its generation (the entity's, else the body's creation time),
// else one built from the pose record of the client its state names
// (`body_pose_snapshot_cod4`); null for a free body or without a model.
BodyPoseSnapshotCod4* corpse_pose_entry_cod4(script::Level& level, std::uint32_t number);

// The corpse pass's pose step of the corpse `number`: with the player anim
// set, its entry's anim clocks are advanced to the level time from the
// corpse's own state (its anims, place and flags) by `dt` seconds, blend
// 0.2, and the entry is marked posed.
void advance_corpse_pose_cod4(script::Level& level, std::uint32_t number, float dt);

// The hit boxes of a corpse whose entry the corpse pass keeps posed, posed
// at the level time by the level's rig hooks (in its bind pose without
// them); none without the anim set, a posed entry or its hit-box model.
std::optional<PosedHitBoxesCod4> pose_corpse_hit_boxes_cod4(script::Level& level, std::uint32_t number);

// Client i's pose record with body i, as many as the shorter of the two
// lists: each pose advanced with the stored pose input as its override and
// posed at the body's origin; a body without a model or hit-box model is
// left out.
std::vector<PosedFrameBodyCod4> pose_all_bodies_cod4(HitBoxHostCod4& host, std::span<const FrameBodyCod4> bodies);

}  // namespace brov::game::cod4
