#pragma once
// The small geometry of the bots' fight, weapon and route code: where to
// aim at a moving target seen a little late, a view turned at a limited
// rate, whether a player-sized box passes straight between two nearby
// points, and whether a point lies within a yaw arc. Pure; the trace reads
// the world only.

#include <array>
#include <cstdint>
#include <optional>

#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::bots {

// One remembered sample of a target.
struct TargetSample {
    math::Vec3 position{};
    math::Vec3 velocity{};
};

// The fight behaviour's memory of a target: five samples, the newest first,
// and the aim offsets (sideways, positive to the left of the line from the
// bot to the target, and vertical).
struct TargetTrack {
    std::array<TargetSample, 5> samples{};
    float lateral_offset = 0.0f;
    float vertical_offset = 0.0f;
};

// The point to aim at `t` seconds late: the samples blended one per 0.025 s
// of `t` (sample 4 alone from 0.1 s on), led by the velocity × `t`, shifted
// by the offsets.
math::Vec3 predict_target_point(const TargetTrack& track, const math::Vec3& bot, float t);

// (pitch, yaw) in degrees, pitch first and positive downward.
using ViewAngles = std::array<float, 2>;

struct ViewTurn {
    ViewAngles angles{};
    bool aligned = false;
};

// An angle difference wrapped into (−180, 180].
float wrap_degrees(float degrees);

// The view turned toward `target` by at most 12 degrees per axis (the new
// angles are not wrapped), aligned when both remaining errors are within
// `tolerance`; without a target the angles stay and it is not aligned.
ViewTurn turn_view_toward(const ViewAngles& angles, const math::Vec3& eye,
                          const std::optional<math::Vec3>& target, float tolerance);

// Whether a player-sized box (its bottom 18 above each point) passes from
// `a` to `b` with `mask`: false without a trace when the points lie more
// than `limit` apart horizontally or more than 40 apart in height.
bool trace_within_distance(const world::CollisionWorld& world, const math::Vec3& a, const math::Vec3& b,
                           float limit, std::uint32_t mask);

// A yaw arc `lo`..`hi` (degrees) around the bearing `yaw` seen from (x, y).
struct YawArc {
    float lo = 0.0f;
    float hi = 0.0f;
    std::array<float, 2> position{};
    float yaw = 0.0f;
};

// Whether the bearing of `point` from the arc's position, less its yaw,
// lies within `lo`..`hi`, both included.
bool bearing_within_arc(const YawArc& arc, const math::Vec3& point);

}  // namespace brov::bots
