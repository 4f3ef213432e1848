#pragma once
// The CoD2 player's hit rig and hit pose: the body model with its attached
// models joined into one skeleton with base rotations and the mask of bones
// that carry hit boxes (built once per model spec and kept for the level),
// and that rig posed for one player at one time from his legs and torso
// animations, the six aim controllers and `tag_origin`, bit for bit as the
// retail server poses it for bullet traces. CoD4's combat builds rigs through
// the same routine from its asset source and blends their anims with
// `hit_pose_anim_blend`, then poses the bones by its own torso chain.
//
// A body model that does not load is the rig's error; an attachment that
// does not load is warned about and left out; an animation of a pose that
// does not load fails that pose. Rigs are used on the main thread; a rig's
// bone-map cache has its own reader-writer lock because rigs and animations
// are shared read-only with other holders.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod2/player/dobj.h"
#include "cod2/xmodel.h"
#include "fs/asset_source.h"
#include "game/anim/anim_clock.h"
#include "game/anim/dobj_anim.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_hit_pose.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/skeleton.h"
#include "world/xanim.h"
#include "world/xanim_load.h"
#include "world/xmodel.h"

namespace brov::game::cod2 {

using brov::cod2::DObjPose;

struct HitRigAttachment {
    std::string model;
    std::optional<std::string> tag;
};

// What a player entity wears.
struct HitRigModelSpec {
    std::string body;  // without "xmodel/"
    std::vector<HitRigAttachment> attachments;  // in attach order
    // Bit n (n taken modulo 32): attachment n takes no bullets.
    std::uint32_t ignore_collision = 0;
};

// Loaded models by (name, ignore collision); an ignore-collision entry has
// every bone's hit box zeroed. Failures are not kept.
struct HitRigModelCache {
    std::map<std::pair<std::string, bool>, std::shared_ptr<const world::XModelV14>, std::less<>> models;
};

// Per part of an animation, whether a skeleton bone takes it and which (the
// anim tree's leaf form).
using AnimBoneMap = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

struct Cod2HitRig;

// The bone maps of the animations posed on one rig, by the animation's
// identity (the entry holds the animation, so the identity stays its own).
class AnimBoneMapCache {
public:
    std::size_t size() const;

private:
    friend std::shared_ptr<const AnimBoneMap> anim_bone_map_cached(const Cod2HitRig& rig,
                                                                   const std::shared_ptr<const world::XAnimV14>& anim);
    struct Entry {
        std::shared_ptr<const world::XAnimV14> anim;
        std::shared_ptr<const AnimBoneMap> map;
    };
    mutable std::shared_mutex mutex_;
    std::map<const world::XAnimV14*, Entry> entries_;
};

struct Cod2HitRig {
    struct Model {
        std::string name;
        std::shared_ptr<const world::XModelV14> model;
    };
    std::vector<Model> models;  // the body first, then each attachment that loaded
    world::Skeleton skeleton;
    std::vector<std::optional<math::Quat>> base_rotations;  // one per skeleton bone
    std::vector<std::uint8_t> hit_box_mask;  // 1 where the bone or a descendant has a box
    std::shared_ptr<AnimBoneMapCache> bone_maps = std::make_shared<AnimBoneMapCache>();
};

// The controller bones in the order of `PlayerPoseState::controllers`.
inline constexpr std::array<std::string_view, 6> HIT_POSE_CONTROLLER_BONES{"pelvis", "back_low", "back_mid",
                                                                           "back_up", "neck", "head"};

// What the combat code keeps per client for a hit pose.
struct PlayerPoseState {
    anim::AnimClock legs;
    anim::AnimClock torso;
    math::Vec3 origin{};
    math::Vec3 angles{};  // pitch, yaw, roll in degrees
    // Pitch, yaw, roll in degrees, for the bones of HIT_POSE_CONTROLLER_BONES.
    std::array<math::Vec3, 6> controllers{};
};

// The level's hit-pose animation set: the player anim tables and the
// animations cached for them, read through `source` on a miss.
struct HitPoseAnims {
    std::shared_ptr<const anim::PlayerAnimScript> script;
    std::shared_ptr<world::XAnimCache> xanims;
    std::shared_ptr<const fs::AssetSource> source;
};

// The set over a copy of the cache's entries as they stand at the call.
HitPoseAnims snapshot_hit_pose_anims(std::shared_ptr<const anim::PlayerAnimScript> script,
                                     const std::shared_ptr<world::XAnimCache>& cache,
                                     std::shared_ptr<const fs::AssetSource> source);

// ---------------------------------------------------------------------------
// Building a rig.

// The shared model of (name, ignore collision): cached, else loaded through
// the model loader with the version 20 format (CoD2) or the asset source's
// own models (CoD4). Load errors are returned, not kept.
Result<std::shared_ptr<const world::XModelV14>> load_hit_rig_model(HitRigModelCache& cache,
                                                                  const fs::AssetSource& source, std::string_view name,
                                                                  bool ignore_collision, bool cod2);

// The parts bones of "xmodel/{name}"; a missing file is "{path} not found".
Result<std::vector<brov::cod2::Cod2PartsBone>> read_model_bone_infos_cod2(const fs::AssetSource& source,
                                                                         std::string_view name);

// The rig of `spec`, or the body model's error. An attachment that does not
// load logs "cod2 player part '{}': {}, drawing without it" at warn level.
Result<Cod2HitRig> cod2_player_hit_pose(const fs::AssetSource& source, HitRigModelCache& cache,
                                        const HitRigModelSpec& spec, bool cod2);

// ---------------------------------------------------------------------------
// Posing.

struct HitPoseLayer {
    float weight = 0.0f;
    std::vector<anim::DObjAnim> steps;
};

// The legs layer, then the torso layer, of the pose state at `time`: each
// clock's steps in ascending anim number (equal numbers keep their order)
// named through the player anim tables, weighted by the torso clock's layer
// weights. Steps that name no anim or whose animation does not load drop.
std::array<HitPoseLayer, 2> hit_pose_anim_layers(const PlayerPoseState& state, const HitPoseAnims& anims,
                                                 std::int32_t time, bool explicit_fractions);

// Each part name of the animation, ASCII-lowered, looked up among the
// skeleton's bone names.
AnimBoneMap map_anim_bones_to_skeleton(const world::XAnimV14& anim, const world::Skeleton& skeleton);
// The rig's map for the animation, built once per animation.
std::shared_ptr<const AnimBoneMap> anim_bone_map_cached(const Cod2HitRig& rig,
                                                        const std::shared_ptr<const world::XAnimV14>& anim);

// The tree evaluated fast, and exactly when the fast pass raised the flag.
anim::AnimTreePose eval_hit_pose_anim_tree(const anim::AnimTreeEvalNode& root, std::size_t bone_count,
                                           std::span<const std::uint8_t> mask);

// The blend tree of the pose state at `time`: a root of weight 1 over the
// legs and the torso layer, each a blend of its steps as leaves (their
// animation, fraction, weight and the rig's bone map); none when an
// animation of the pose does not load.
std::optional<anim::AnimTreeEvalNode> hit_pose_anim_tree(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                         const HitPoseAnims& anims, std::int32_t time);

// The legs and torso layers of the pose state at `time` blended over the
// rig's bones that `mask` keeps (exactly when `always_exact`, else fast with
// the exact pass where the fast one cannot decide); none when an animation
// of the pose does not load.
std::optional<anim::AnimTreePose> hit_pose_anim_blend(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                     const HitPoseAnims& anims, std::int32_t time,
                                                     std::span<const std::uint8_t> mask, bool always_exact);

// Local poses: a driven bone keeps its anim pose; any other takes its base
// rotation (else the identity) and no translation.
std::vector<DObjPose> fill_unanimated_bones(const anim::AnimTreePose& pose, const Cod2HitRig& rig);

// The posed bones of the rig (all zero for a bone not evaluated); only the
// hit-box bones and their ancestors with `hit_box_only`. None when an
// animation of the pose does not load.
std::optional<std::vector<DObjPose>> cod2_hit_bone_boxes(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                         const HitPoseAnims& anims, std::int32_t time,
                                                         bool hit_box_only);

// The exact passes alone: what `cod2_hit_bone_boxes` gives, slower.
std::optional<std::vector<DObjPose>> cod2_hit_bone_boxes_exact(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                               const HitPoseAnims& anims, std::int32_t time,
                                                               bool hit_box_only);

using brov::cod2::angles_to_quat_cod2;

}  // namespace brov::game::cod2
