#pragma once
// Segment traces against the hit boxes of a posed skeleton: which bone the
// segment meets first under the hit-location priorities, at what fraction,
// through which box face.
//
// Only bones with a box and a priority of at least 2 take part; a higher
// priority beats a nearer hit, equal priorities are decided by distance and
// the first of equally near boxes stays. A segment that starts inside a box
// and leaves it does not hit it; one that starts and ends inside a box stops
// the trace at once. Every trace first sets `state` to no hit and touches no
// other field unless a bone is hit.
//
// `trace_bones` is the exact form on the quantised pose's frames;
// `trace_bone_boxes` the single-precision one on a world pose.

#include <array>
#include <cstdint>
#include <span>

#include "math/vec3.h"
#include "world/bone_transforms.h"
#include "world/skeleton.h"

namespace brov::world {

// Priority by hit location 0 to 18; a location of 19 or more counts 0.
using HitPriorities = std::array<std::uint8_t, 19>;

// The bullet and entity box traces': every location from 1 to 17 alike.
inline constexpr HitPriorities FLAT_HIT_PRIORITIES{1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0};
// The script host's graded trace: head first, limbs last.
inline constexpr HitPriorities GRADED_HIT_PRIORITIES{1, 9, 9, 9, 8, 7, 6, 6, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 0};

// How a bone trace ended: a hit, a segment that starts and ends inside a
// box, or no hit.
enum class BoneTraceState : std::uint8_t { Hit = 0, Inside = 1, NoHit = 2 };

struct BoneTraceResult {
    std::uint64_t bone = 0;  // skeleton index
    float fraction = 0.0f;
    math::Vec3 normal{};  // model space
    std::uint8_t hit_location = 0;
    BoneTraceState state = BoneTraceState::NoHit;
};

// The exact trace. With a quantised array, mode 0 takes the first routine's
// frames and rounds every step to single; any other mode takes the second
// routine's frames and keeps doubles. Without one, the frames are the bases
// of the single-precision world pose. Later bones are clipped to the best
// fraction, so a farther box never replaces a hit.
void trace_bones(BoneTraceResult& result, const Skeleton& skeleton, const BonePose& pose,
                 const math::Vec3& start, const math::Vec3& end, const HitPriorities& priorities,
                 float max_fraction, std::uint8_t mode);

// The single-precision trace on a world pose (one record per bone; a bone
// beyond it is an internal error). With `prefer_priority` a higher-priority
// box anywhere up to `max_fraction` replaces a nearer hit.
void trace_bone_boxes(BoneTraceResult& result, std::span<const SkeletonBone> bones,
                      std::span<const BoneWorld> world, const math::Vec3& start, const math::Vec3& end,
                      const HitPriorities& priorities, float max_fraction, bool prefer_priority);
void trace_bone_boxes_b(BoneTraceResult& result, std::span<const SkeletonBone> bones,
                        std::span<const BoneWorld> world, const math::Vec3& start, const math::Vec3& end,
                        const HitPriorities& priorities, float max_fraction);

// A point in a basis's frame: the difference in double, each row's dot
// product d.z·r.z + (d.y·r.y + d.x·r.x) in double, rounded once.
math::Vec3 bone_trace_local_exact(const math::Vec3& point, const BoneBasis& basis);

}  // namespace brov::world
