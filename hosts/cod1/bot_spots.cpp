/*
 * Tests lines of fire against teammates' boxes and the world, and computes a grenade's launch
 * velocity. The functions keep no state and work from their arguments alone. Reusing a spot runs
 * its plain comparisons first, then the box tests, and traces through the world only if all of
 * those pass.
 */
#include "hosts/cod1/bot_spots.h"

#include <algorithm>
#include <cmath>

#include "math/unit_vec.h"
#include "world/collision/query.h"

namespace brov::hosts::cod1 {

namespace {

constexpr float SHOT_PAD = 8.0f;
constexpr std::int32_t SPOT_MEMORY_MS = 3000;
constexpr float SPOT_MIN_MOVE = 16.0f;

}  // namespace

bool segment_crosses_box(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins, const math::Vec3& maxs,
                         float pad) {
    // The stretch of the segment inside all slabs so far, as fractions of its length. From x 0 to
    // 100, a box from 40 to 60 with pad 8 leaves 0.32 to 0.68.
    float enter = 0.0f;
    float exit = 1.0f;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const float lo = mins[axis] - pad;
        const float hi = maxs[axis] + pad;
        const float d = to[axis] - from[axis];
        // Dividing by a movement this small would give huge or undefined fractions.
        if (std::fabs(d) < 0.000001f) {
            if (from[axis] < lo || from[axis] > hi) return false;
            continue;
        }
        float t0 = (lo - from[axis]) / d;
        float t1 = (hi - from[axis]) / d;
        // Moving toward lower coordinates meets the high plane first.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
        // Equal values pass, so a segment that only touches a corner counts as crossing.
        if (enter > exit) return false;
    }
    return true;
}

bool line_of_fire_blocked(std::span<const PlayerBox> teammates, const std::optional<std::uint32_t>& own_vehicle,
                          const math::Vec3& eye, const math::Vec3& target) {
    return std::any_of(teammates.begin(), teammates.end(), [&](const PlayerBox& box) {
        // The test for an own vehicle must come first: two players on foot both hold an empty
        // vehicle, which would compare equal and let the bot fire through teammates.
        if (own_vehicle && box.vehicle == own_vehicle) return false;
        return segment_crosses_box(eye, target, box.mins, box.maxs, SHOT_PAD);
    });
}

std::optional<math::Vec3> reuse_clear_shot_spot(const std::optional<bots::SpotMemoryEntry>& remembered,
                                                std::int32_t now, const math::Vec3& origin,
                                                const math::Vec3& eye_offset, std::span<const PlayerBox> teammates,
                                                const std::optional<std::uint32_t>& own_vehicle,
                                                const math::Vec3& target, const world::CollisionWorld& world) {
    if (!remembered || !remembered->present) return std::nullopt;
    // Widening to 64 bits keeps the subtraction from overflowing. An age of exactly 3000 is too
    // old.
    if (!(std::int64_t{now} - remembered->time < SPOT_MEMORY_MS)) return std::nullopt;
    const math::Vec3& spot = remembered->point;
    // Height is ignored, and the negated form also rejects a distance that is not a number.
    if (!(std::hypot(spot[0] - origin[0], spot[1] - origin[1]) > SPOT_MIN_MOVE)) return std::nullopt;
    const math::Vec3 eye{spot[0] + eye_offset[0], spot[1] + eye_offset[1], spot[2] + eye_offset[2]};
    if (line_of_fire_blocked(teammates, own_vehicle, eye, target)) return std::nullopt;
    if (!(world::trace_point_world(world, eye, target).fraction >= 1.0f)) return std::nullopt;
    return spot;
}

math::Vec3 grenade_launch_velocity(std::uint8_t mode, const math::Vec3& throw_velocity,
                                   const math::Vec3& thrower_velocity) {
    const math::Vec3 truncated{std::trunc(throw_velocity[0]), std::trunc(throw_velocity[1]),
                               std::trunc(throw_velocity[2])};
    if (thrower_velocity == math::Vec3{0.0f, 0.0f, 0.0f}) return truncated;
    math::Vec3 direction{};
    if (mode != 0) {
        // The direction comes from the throw before truncation.
        direction = math::unit_vec3_and_len(throw_velocity, true).unit;
    } else {
        const double length = std::sqrt(double{throw_velocity[0]} * throw_velocity[0] +
                                        double{throw_velocity[1]} * throw_velocity[1] +
                                        double{throw_velocity[2]} * throw_velocity[2]);
        if (length == 0.0) return truncated;
        for (std::size_t i = 0; i < 3; ++i) direction[i] = static_cast<float>(throw_velocity[i] / length);
    }
    // A throw of {100.7, 0, 0} by a thrower moving at {50, 30, 0} gives {150, 0, 0}: the sideways
    // 30 is dropped. Moving backward makes this negative and slows the grenade.
    const float along = thrower_velocity[0] * direction[0] + thrower_velocity[1] * direction[1] +
                        thrower_velocity[2] * direction[2];
    return {truncated[0] + along * direction[0], truncated[1] + along * direction[1],
            truncated[2] + along * direction[2]};
}

}  // namespace brov::hosts::cod1
