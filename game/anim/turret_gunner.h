#pragma once
// The pose of a gunner on a turret, and his turret anim weights.
//
// The pose picks the gunner's turret anims from the player anim tree by the
// turret's yaw and by the gunner's height against the gun, samples their
// root motion and derives where he stands, which way he faces and how fast
// his anims play, as the retail game does. The weights keep, per player, the current and target
// weight of every turret anim the gunner pose names, moved toward the
// targets of each new pose so that the gunner's anim state changes as
// smoothly and as fast as the retail client's. Pure bookkeeping: nothing
// here fails or logs.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fs/asset_source.h"
#include "game/anim/animtree.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_lookup.h"
#include "game/anim/player_hit_pose.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/xanim_load.h"

namespace brov::game::anim {

// Σ weight·value / Σ weight over the pairs (weight, value) whose weight and
// value are both non-zero; each product is added in double and every
// partial sum rounded to single. 0 when the weight sum is 0.
float weighted_mean(const std::vector<std::pair<float, float>>& pairs);

// One member of a gunner pose's height group, or one passed child: its
// weight and its leaf blend of (record index, weight).
struct GunnerMember {
    float weight = 0.0f;
    WeightedNodes leaves;
};

// A child of the turret anim's record and its own children's records.
struct GunnerFamily {
    std::uint64_t parent = 0;
    std::vector<std::uint64_t> children;
};

// The lists of a gunner pose that the weights read; `tree` (not owned)
// names the tree the pose was computed from and is compared by identity.
struct GunnerPoseLists {
    const AnimTree* tree = nullptr;
    std::vector<GunnerMember> height_group;  // one or two members
    std::vector<GunnerMember> passed;        // weight 1 each
    std::vector<std::uint64_t> walked;       // passed children first, then the group
    std::vector<GunnerFamily> families;
};

// A position and an orientation.
struct Placement {
    math::Vec3 origin{};
    math::Quat q = math::IDENTITY_QUAT;
};

struct TurretGunnerPose {
    math::Quat orientation = math::IDENTITY_QUAT;
    GunnerPoseLists lists;
    std::uint64_t record = 0;  // the turret anim's node
    math::Vec3 position{};
    float rate = 0.0f;
    bool loopsync = false;
};

// The gunner's pose for anim `anim` (toggle bit included) on a turret with
// base placement `base` and gun placement `gun`, the gunner at `origin`;
// `yaw_step` degrees per grandchild, `time` the anim time in seconds. Order
// flag 0 (both games) negates the turret yaw in the selection and walks the
// record's children last to first; 1 keeps the yaw and walks them in order.
// None when the step is not above 0, the anim number is past the table, its
// node is no turret anim of the script, a sampled anim is missing or the
// node has no child.
std::optional<TurretGunnerPose> pose_turret_and_gunner(std::uint8_t order, const PlayerAnimScript& script,
                                                       const XAnimByName& xanims, std::uint32_t anim,
                                                       const Placement& base, const Placement& gun,
                                                       const math::Vec3& origin, float yaw_step, float time);
// The same with the anims of the shared cache.
std::optional<TurretGunnerPose> pose_turret_and_gunner_cod2(std::uint8_t order, const PlayerAnimScript& script,
                                                            world::XAnimCache& cache, const fs::AssetSource& source,
                                                            std::uint32_t anim, const Placement& base,
                                                            const Placement& gun, const math::Vec3& origin,
                                                            float yaw_step, float time);

struct TurretRootMotion {
    math::Vec3 offset{};
    float yaw = 0.0f;  // degrees
};

// The weighted root motion of the records' anims at `time` seconds; none
// when an anim is missing.
std::optional<TurretRootMotion> sample_turret_root_motion(const XAnimByName& xanims, const AnimTree& tree, float time,
                                                          const WeightedNodes& anims);
std::optional<TurretRootMotion> sample_turret_root_motion_cod2(world::XAnimCache& cache,
                                                               const fs::AssetSource& source, const AnimTree& tree,
                                                               float time, const WeightedNodes& anims);

struct GunnerWeight {
    float current = 0.0f;
    float target = 0.0f;
    float factor = 0.0f;
};

// The weights of one tree. An entry exists only while its current or its
// target weight is non-zero.
struct GunnerWeightSet {
    const AnimTree* tree = nullptr;
    std::unordered_map<std::uint64_t, GunnerWeight> weights;
    std::vector<GunnerFamily> families;
};

// Targets below 0.001 count as 0.
inline constexpr float GUNNER_MIN_WEIGHT = 0.001f;

// Sets the target of record `record` to `target` with blend factor
// `factor`. A change too small to blend (factor × distance below 0.001)
// jumps at once; a new blend starts from 0.001 × the target.
void set_gunner_anim_target(GunnerWeightSet& set, std::uint64_t record, float target, float factor);

// Keeps each family whose parent and at least one child carry a current
// weight, freezing those entries (target and factor 0), and removes every
// other entry of the families.
void prune_gunner_families(GunnerWeightSet& set);

// Hands a new pose to the player's weights: the set of the pose's tree
// (appended when new) takes the pose's families and moves every walked
// record and leaf toward its new weight over `blend_ms` milliseconds.
void apply_gunner_anim_weights(std::vector<GunnerWeightSet>& sets, const GunnerPoseLists& pose, float blend_ms);

// Drops the sets whose map is empty, keeping the others in order.
void prune_gunner_weights(std::vector<GunnerWeightSet>& sets);

}  // namespace brov::game::anim
