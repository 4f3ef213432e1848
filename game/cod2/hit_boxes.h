#pragma once
// The per-client cache of posed hit boxes behind the CoD2 bullet trace: a
// rig per player model (built once per level; a model that cannot be rigged
// is warned about once and then never boxed), the body posed at most once
// per frame, only the bones that carry boxes unless all bones are asked
// for, and the pose input each frame stores for the client. The rig build,
// the pose and the bone evaluation are the poser's. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "game/anim/anim_step.h"
#include "game/cod2/combat.h"
#include "game/cod2/combat_host.h"
#include "game/cod2/hitrig.h"

namespace brov::game::cod2 {

// The bodies of a level's hit poses, one per slot: the legs and torso
// clocks and body swing the animate step advances each frame, and the pose
// last made from them for the hit boxes; and the models the rigs were built
// from.
struct Cod2BodyPoses {
    std::vector<anim::PlayerAnimRecord> anims = std::vector<anim::PlayerAnimRecord>(COD2_POSE_SLOTS);
    std::vector<PlayerPoseState> poses = std::vector<PlayerPoseState>(COD2_POSE_SLOTS);
    HitRigModelCache models;
};

// The animate step's advance of the client's body from its stored input:
// the legs anim's movement types refreshed, then both clocks stepped and the
// body swung at `level_time` over `frame_msec`. Nothing for a slot beyond
// the bodies.
void animate_body_pose(Cod2BodyPoses& bodies, const anim::PlayerAnimScript& script, std::size_t client,
                       const HitPoseInput& input, std::int32_t level_time, std::int32_t frame_msec);

// The client's pose for `input` from its body: the clocks as the animate
// step left them, and the aim of the swung body toward the input's view with
// its lean and (prone) tilt on `tag_origin` and the six controller bones.
// Nothing for a slot beyond the bodies.
void pose_body_for_input(Cod2BodyPoses& bodies, std::size_t client, const HitPoseInput& input);

// What posing reads of the level.
class Cod2HitPoser {
public:
    virtual ~Cod2HitPoser() = default;
    // Whether rigs can be built at all (the level's asset source).
    virtual bool has_rig_source() const = 0;
    // The model of the client's entity; none without one.
    virtual std::optional<std::string> entity_model(std::uint64_t client) = 0;
    virtual Result<std::shared_ptr<const Cod2HitRig>> build_hit_rig_cod2(std::string_view model) = 0;
    // Whether the level has its hit-pose animation set.
    virtual bool has_hit_pose_anims() const = 0;
    // Poses the slot's body anew from the input.
    virtual void pose_for_anim_flags(Cod2HitPoseState& slot, const HitPoseInput& input, std::int32_t frame_msec) = 0;
    // The posed bones; none when an animation does not load.
    virtual std::optional<std::vector<brov::cod2::DObjPose>> cod2_hit_bone_boxes(Cod2HitPoseState& slot,
                                                                                 const Cod2HitRig& rig,
                                                                                 const HitPoseInput& input,
                                                                                 bool all_bones) = 0;
};

struct PosedBody {
    std::shared_ptr<const PosedHitBoxes> boxes;
    HitPoseInput input;
};

// The boxes of `client` for `input`, from the slot's cache while it holds
// this frame's boxes of the same rig (an all-bones request upgrading a
// hit-box-only cache); none without a model, a rig, the animation set or
// when the bones cannot be evaluated (the cache then stays as it was).
std::optional<PosedBody> pose_hit_boxes(Cod2HitRigMap& rigs, Cod2HitPoser& poser, Cod2HitPoseState& slot,
                                        std::uint64_t client, const HitPoseInput& input, bool all_bones,
                                        std::uint32_t frame_counter, std::int32_t frame_msec);

// The input of a player state at `origin`.
HitPoseInput hit_pose_input(const Cod2PlayerState& ps, const math::Vec3& origin, std::uint32_t client);

// Stores the client's input (its origin truncated toward zero) and marks it
// stored; nothing for a slot without a player or a level without the
// animation set.
void store_hit_pose_input(StoredHitPoseInput& slot, const Cod2ClientRecord* record, std::uint32_t client,
                          bool has_anims);

}  // namespace brov::game::cod2
