#pragma once
// The gunner animation state a CoD1/UO player carries while it uses a
// turret: the blend weights of its animation instances, stepped once a
// frame toward their goals, and the records of the current and the fading
// tree that the pose code reads. Also the gunner's pose on the gun: where
// the turret anims his anim names put him for the gun's aim, and how his
// anim state takes that pose. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "game/anim/anim_clock.h"
#include "game/anim/turret_gunner.h"
#include "game/turret.h"
#include "math/vec3.h"

namespace brov::game::cod1 {

// One blend weight: its value, where it heads and the seconds left.
struct GunnerAnimWeight {
    float weight = 0.0f;
    float goal = 0.0f;
    float time_left = 0.0f;
    friend bool operator==(const GunnerAnimWeight&, const GunnerAnimWeight&) = default;
};

// One animation instance of a gunner: its blend nodes and their weights.
struct GunnerAnimInstance {
    const game::anim::AnimTree* tree = nullptr;
    std::vector<game::anim::GunnerFamily> nodes;
    std::map<std::uint64_t, GunnerAnimWeight> weights;
};

// A parent blend node that is on, with its weight and the weights of those
// of its children that have one.
struct GunnerActiveNode {
    std::uint64_t parent = 0;
    float weight = 0.0f;
    std::vector<std::pair<std::uint64_t, float>> children;
    friend bool operator==(const GunnerActiveNode&, const GunnerActiveNode&) = default;
};

// The active blend nodes of one tree, compared by the tree's identity.
struct GunnerAnimRecord {
    const game::anim::AnimTree* tree = nullptr;
    std::vector<GunnerActiveNode> nodes;
    friend bool operator==(const GunnerAnimRecord&, const GunnerAnimRecord&) = default;
};

// The gunner animation step's time step, in seconds.
inline constexpr float GUNNER_ANIM_STEP = 0.05f;

// Advances every instance's weights by one step; instances left without
// weights are dropped, the others keep their order.
void advance_anim_weights(std::vector<GunnerAnimInstance>& instances);

// The active nodes of `tree`'s instance: every parent whose weight is not 0
// and that has children with weights; empty when no instance is of `tree`.
std::vector<GunnerActiveNode> active_gunner_nodes(const std::vector<GunnerAnimInstance>& instances,
                                                  const game::anim::AnimTree* tree);

// The blend time of a gunner pose's anims, in ms.
inline constexpr float GUNNER_POSE_BLEND_MS = 50.0f;

// The pose of the gunner whose anim is `anim` (toggle bit included), at
// `origin`, on the turret at `turret_origin` and `turret_angles` whose
// record gives the gun's aim, its tags and its yaw step: the player tag
// turned about the aim pivot by the aim is the base placement, the turret's
// origin and angles the gun placement, and `anim_weight` the anim time the
// root motions are sampled at. None when the record has no tags or the
// pose has none (no turret anim, a missing anim, a yaw step not above 0).
std::optional<game::anim::TurretGunnerPose> turret_gunner_pose_cod1(const game::anim::PlayerAnimScript& script,
                                                                    const game::anim::XAnimByName& xanims,
                                                                    const game::TurretRecord& record,
                                                                    const math::Vec3& turret_origin,
                                                                    const math::Vec3& turret_angles,
                                                                    std::uint32_t anim, float anim_weight,
                                                                    const math::Vec3& origin);

// The weight at `t` of the live slot of `clock` that plays `anim` (bit
// 0x200 ignored); 0 when none does.
float anim_weight_at(const game::anim::AnimClock& clock, std::uint32_t anim, std::int32_t t);

// When `clock` plays `anim` (bit 0x200 ignored): its main weight heads from
// its value at `t` to `target` from `t` rounded down to the clock's 50 ms
// steps, stepped when `flag` is set. Any other anim leaves it alone.
void set_anim_clock_target(game::anim::AnimClock& clock, std::uint32_t anim, float target, bool flag,
                           std::int32_t t);

// The gunner's anim state takes `pose`: the weights of the pose's tree move
// to the pose's targets over `GUNNER_POSE_BLEND_MS`, the pose's tree becomes
// the current record's (the one before it fading), and both records take
// their trees' active nodes.
void take_gunner_pose(std::vector<GunnerAnimInstance>& instances, std::optional<GunnerAnimRecord>& current,
                      std::optional<GunnerAnimRecord>& previous, const game::anim::TurretGunnerPose& pose);

}  // namespace brov::game::cod1
