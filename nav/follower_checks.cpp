/*
 * Answers small yes-or-no and where-to questions from collision traces, simulated walks and the
 * graph. The floor check puts downward traces along a line that has already passed the straight
 * check. The sidestep check builds two sideways velocities and sends both through
 * reprove_edge_walk, which packs its arguments into a request for the memo. The ladder and goal
 * functions are plain geometry and lookups. Comparisons are often written negated so that a NaN
 * falls on the intended side.
 */
#include "nav/follower_checks.h"

#include <cmath>

#include "base/internal_error.h"
#include "nav/memo_backends.h"
#include "nav/probe.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

constexpr float CHECKS_FLOOR_STEP = 16.0f;
constexpr float CHECKS_FLOOR_REACH = 18.0f;
constexpr float CHECKS_FLOOR_MIN_NORMAL_Z = 0.7f;
// Used for two limits: how far the point may be from the face, and how far below the box's bottom
// it may be.
constexpr float CHECKS_LADDER_REACH = 48.0f;
constexpr float CHECKS_SIDESTEP_SPEED = 150.0f;

// ceil(v) made unsigned by saturation: negative or NaN give 0.
std::uint32_t checks_saturate_ceil(float v) {
    const float c = std::ceil(v);
    // The negated test also catches NaN. Together with the upper bound of 2^32 it keeps the cast
    // below within range, outside of which its result would be undefined.
    if (!(c > 0.0f)) return 0;
    if (c >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(c);
}

float checks_lerp(float from, float to, float t) { return to * t + from * (1.0f - t); }

bool checks_floor_under(const world::CollisionWorld& world, const math::Vec3& sample) {
    const world::TraceResult trace =
        world::trace_line_world(world, {sample[0], sample[1], sample[2] + CHECKS_FLOOR_REACH},
                                {sample[0], sample[1], sample[2] - CHECKS_FLOOR_REACH}, world::PLAYER_SOLID_MASK, 0);
    // A trace that starts inside a solid proves no floor, and a fraction of 1 means that nothing
    // was hit. A normal z of exactly 0.7 passes.
    return trace.startsolid == 0 && trace.fraction < 1.0f && !(trace.normal[2] < CHECKS_FLOOR_MIN_NORMAL_Z);
}

}  // namespace

std::array<float, 2> unit_direction_2d(float x, float y) {
    const float length = std::sqrt(x * x + y * y);
    // The inverse serves only as a test. Length 0 makes it infinite, an overflowed length makes it
    // 0 and NaN stays NaN; all three give (0, 0).
    const float inverse = 1.0f / length;
    if (!(std::isfinite(inverse) && inverse > 0.0f)) return {0.0f, 0.0f};
    return {x / length, y / length};
}

bool walk_floor_check(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    if (!walk_straight_check(world, from, to)) return false;
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const std::uint32_t k = checks_saturate_ceil(std::sqrt(dx * dx + dy * dy) / CHECKS_FLOOR_STEP);
    // Only inner points are sampled, not the two ends. A 40-unit line gives k = 3 and samples at
    // 1/3 and 2/3; a line of 16 units or less gives none and rests on the straight check alone.
    for (std::uint32_t i = 1; i < k; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(k);
        const math::Vec3 sample{checks_lerp(from[0], to[0], t), checks_lerp(from[1], to[1], t),
                                checks_lerp(from[2], to[2], t)};
        if (!checks_floor_under(world, sample)) return false;
    }
    return true;
}

std::optional<std::array<float, 2>> ladder_face_point(std::span<const LadderBox> boxes, const math::Vec3& point) {
    std::optional<std::array<float, 2>> best;
    float best_gap = 0.0f;
    for (const LadderBox& box : boxes) {
        if (!(point[2] > box.mins[2] - CHECKS_LADDER_REACH && point[2] < box.maxs[2])) continue;
        // Equal extents count as long in x, so a square box has only its two y faces.
        const int long_axis = (box.maxs[0] - box.mins[0]) >= (box.maxs[1] - box.mins[1]) ? 0 : 1;
        const int short_axis = 1 - long_axis;
        const float along = point[long_axis];
        if (!(box.mins[long_axis] <= along && along <= box.maxs[long_axis])) continue;
        const float across = point[short_axis];
        float face = 0.0f;
        if (across > box.maxs[short_axis]) {
            face = box.maxs[short_axis];
        } else if (across < box.mins[short_axis]) {
            face = box.mins[short_axis];
        } else {
            // A point inside the box's thickness, or exactly on a face, is in front of neither
            // face.
            continue;
        }
        const float gap = std::fabs(across - face);
        if (!(gap < CHECKS_LADDER_REACH)) continue;
        // Only a strictly smaller gap replaces the best, which leaves a tie with the earlier box.
        if (best && !(gap < best_gap)) continue;
        std::array<float, 2> candidate{};
        // The point keeps its own position along the face and is moved only across it. For a box
        // from x 0 to 8 and y -32 to 32, the point (55, 5) has a gap of 47 and gives (8, 5).
        candidate[static_cast<std::size_t>(long_axis)] = along;
        candidate[static_cast<std::size_t>(short_axis)] = face;
        best = candidate;
        best_gap = gap;
    }
    return best;
}

bool sidestep_walk_check(const world::CollisionWorld& world, const math::Vec3& from, float tx, float ty, float tz) {
    // A direction that cannot be formed is (0, 0), which makes the left
    // start (-0, 0) and the right one (0, -0).
    const std::array<float, 2> d = unit_direction_2d(tx - from[0], ty - from[1]);
    // The left velocity is the direction turned a quarter counterclockwise: (1, 0) becomes (-0,
    // 150). The right one is its exact negation, signed zeros included.
    const float left_x = -d[1] * CHECKS_SIDESTEP_SPEED;
    const float left_y = d[0] * CHECKS_SIDESTEP_SPEED;
    for (const math::Vec3& velocity : {math::Vec3{left_x, left_y, 0.0f}, math::Vec3{-left_x, -left_y, 0.0f}}) {
        const WalkResult walk = reprove_edge_walk(world, from, velocity, tx, ty, tz, WalkStyle::BackpedalCreep);
        if (walk.status != WalkStatus::Arrived) return false;
    }
    return true;
}

WalkResult reprove_edge_walk(const world::CollisionWorld& world, const math::Vec3& from,
                             const std::optional<math::Vec3>& start_velocity, float tx, float ty,
                             std::optional<float> tz, WalkStyle style) {
    WalkRequest request;
    request.start = from;
    request.initial_motion = start_velocity;
    request.target_x = tx;
    request.target_y = ty;
    request.arrival_mode = tz ? 1 : 0;
    // Without a target z the request carries 0 here together with arrival mode 0, so the mode
    // tells the two cases apart.
    request.target_z = tz.value_or(0.0f);
    request.style = style;
    return memo_walk(world, request);
}

math::Vec3 goal_steer_point(std::optional<std::uint32_t> goal_node, const NavGraph& graph,
                            const math::Vec3& goal_point) {
    if (!goal_node) return goal_point;
    const std::optional<std::uint32_t> nearest = nearest_node(graph, goal_point);
    // All three conditions are needed: with no nearest node, with the goal node itself nearest, or
    // with a nearest node that has floor, the goal point stands.
    if (nearest && *nearest != *goal_node && graph.floorless_nodes.contains(*nearest))
        return at(graph.positions, *goal_node);
    return goal_point;
}

}  // namespace brov::nav
