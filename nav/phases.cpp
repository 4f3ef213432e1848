/*
 * Answers the graph build's questions about single nodes, node pairs and ladder boxes by walking a
 * probe body and tracing the world. Most walks go through the small request helpers at the top,
 * which settle whether the height counts at arrival and whether both probe flags are raised. The
 * graph is only read here, and each finding goes back by value for the caller to apply. Results
 * also depend on settings of the calling thread, such as the fall heights, so those must be in
 * place before a call.
 */
#include "nav/phases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "nav/memo_backends.h"
#include "nav/walk.h"
#include "world/collision/query.h"

namespace brov::nav {

namespace {
constexpr std::uint32_t PHASES_LADDER_SURFACE = 0x8;
// How far below a spot other floor keeps it off the ladder.
constexpr float PHASES_LADDER_FLOOR_DEPTH = 18.0f;
constexpr float PHASES_HEIGHT_PICK_RANGE = 40.0f;

// The unit of (dx, dy), or (0, 0) when its length gives no usable
// reciprocal.
std::array<float, 2> phases_unit(float dx, float dy) {
    const float inverse = 1.0f / std::sqrt(dx * dx + dy * dy);
    // Two equal points give 1/0, infinity, and a length that overflows gives 0; both end as (0,
    // 0), as does NaN. Callers then get side offsets of zero instead of NaN coordinates.
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return {0.0f, 0.0f};
    return {dx * inverse, dy * inverse};
}

// A memo walk from `start` without initial motion that must also end
// within 8 units of the target height.
WalkResult phases_walk(const world::CollisionWorld& world, const math::Vec3& start, float x, float y, float z,
                       WalkStyle style) {
    WalkRequest request;
    request.start = start;
    request.target_x = x;
    request.target_y = y;
    request.target_z = z;
    // This mode makes the target height count; the plane walk below leaves both the mode and the
    // height at their defaults.
    request.arrival_mode = 1;
    request.style = style;
    return memo_walk(world, request);
}

// A memo walk with both probe flags raised for it alone.
WalkResult phases_flagged_walk(const world::CollisionWorld& world, const math::Vec3& start, float x, float y,
                               float z) {
    // The flags are thread settings, not part of the request, so they must be up while the memo is
    // asked. The scoped objects put the old values back on return, and later walks on this thread
    // are not affected.
    const ScopedStallJump stall(true);
    const ScopedFreeJump free(true);
    return phases_walk(world, start, x, y, z, WalkStyle::Walk);
}

// A memo walk that only has to arrive in the plane.
WalkResult phases_plane_walk(const world::CollisionWorld& world, const math::Vec3& start, float x, float y,
                             WalkStyle style) {
    WalkRequest request;
    request.start = start;
    request.target_x = x;
    request.target_y = y;
    request.style = style;
    return memo_walk(world, request);
}

// Whether (x, y) lies within 15 units of the box's x-y rectangle.
bool phases_near_box(const LadderBox& box, float x, float y) {
    // Each axis gives 0 inside the rectangle and the distance to the nearer side outside it. For a
    // box from 0 to 10 on both axes, the point (22, 19) is 12 and 9 away: 144 + 81 = 225, exactly
    // the limit, which still counts.
    const float dx = std::max({box.mins[0] - x, 0.0f, x - box.maxs[0]});
    const float dy = std::max({box.mins[1] - y, 0.0f, y - box.maxs[1]});
    return dx * dx + dy * dy <= 15.0f * 15.0f;
}

// The drop test's shifted starts: true as soon as one walk drops.
bool phases_shifted_starts_drop(const world::CollisionWorld& world, const math::Vec3& pa, const math::Vec3& pb,
                                WalkStyle style) {
    const std::array<math::Vec3, 4> starts{{
        {pa[0] + 4.0f, pa[1], pa[2]},
        {pa[0] - 4.0f, pa[1], pa[2]},
        {pa[0], pa[1] + 4.0f, pa[2]},
        {pa[0], pa[1] - 4.0f, pa[2]},
    }};
    for (const math::Vec3& shifted : starts) {
        // A shifted point may hang over or sit inside uneven floor, so the walk starts from the
        // spot the probe finds there; if it finds none, the shifted point itself is used.
        const SpotAnswer floor = memo_spot_probe(world, shifted, 0.0f);
        const math::Vec3 start = floor.found ? floor.spot : shifted;
        // Only a drop counts. A shifted start that is blocked or fails in another way says nothing
        // here, and the next one is tried.
        if (phases_walk(world, start, pb[0], pb[1], pb[2], style).status == WalkStatus::Dropped) return true;
    }
    return false;
}
}  // namespace

// The top follows the stance a newly initialised probe state has, so the box agrees with the body
// a walk from this point would begin with.
ProbeBox fresh_probe_box(const math::Vec3& point) {
    ProbeState state;
    init_probe_state(state, point, 0.0f);
    return {{-15.0f, -15.0f, 0.0f}, stance_box(state.body).maxs};
}

std::vector<WalkBox> ladder_walk_boxes(const NavGraph& graph) {
    std::vector<WalkBox> boxes;
    boxes.reserve(graph.ladder_boxes.size());
    for (const LadderBox& box : graph.ladder_boxes) boxes.push_back({box.mins, box.maxs});
    return boxes;
}

// Two tests must agree. For a point at height 100, the body's box is swept from 101 to 99 and must
// touch a ladder surface; then a thin line at its centre runs from 101 to 82 and must hit nothing
// or a ladder again. The line finds ordinary floor close under a body whose box merely catches a
// ladder.
bool stands_on_ladder_surface(const world::CollisionWorld& world, const math::Vec3& point) {
    const auto [mins, maxs] = fresh_probe_box(point);
    const math::Vec3 above{point[0], point[1], point[2] + 1.0f};
    const world::TraceResult rest =
        world::trace_box_player_solid(world, above, {point[0], point[1], point[2] - 1.0f}, mins, maxs);
    if (rest.fraction >= 1.0f || (rest.surface_flags & PHASES_LADDER_SURFACE) == 0) return false;
    const world::TraceResult below = world::trace_line_world(
        world, above, {point[0], point[1], point[2] - PHASES_LADDER_FLOOR_DEPTH}, world::PLAYER_SOLID_MASK, 0);
    return below.fraction >= 1.0f || (below.surface_flags & PHASES_LADDER_SURFACE) != 0;
}

std::vector<math::Vec3> mantle_landings(const world::CollisionWorld& world, const MantleSource& source,
                                        const math::Vec3& point) {
    std::vector<math::Vec3> ends;
    // Tries the headings 0, 45 and so on to 315 degrees. Headings without a landing are skipped
    // and equal landings are kept, so the list holds 0 to 8 entries in heading order.
    for (int k = 0; k < 8; ++k)
        if (const auto end = source.mantle_end(world, point, static_cast<float>(k) * 45.0f)) ends.push_back(*end);
    return ends;
}

bool floorless_test(const world::CollisionWorld& world, float depth, const math::Vec3& point) {
    // Starting 1 unit up lets a floor exactly at the point's height stop the line, so such a point
    // is not floorless.
    const math::Vec3 start{point[0], point[1], point[2] + 1.0f};
    const math::Vec3 end{point[0], point[1], point[2] - depth};
    return world::trace_line_world(world, start, end, world::PLAYER_SOLID_MASK, 0).fraction >= 1.0f;
}

std::vector<BoxCrossing> box_crossings(std::span<const WalkBox> boxes) {
    std::vector<BoxCrossing> out;
    out.reserve(boxes.size() * 2);
    for (const WalkBox& box : boxes) {
        // The crossing runs over the box's shorter side: a box 10 wide in x and 40 in y gets +x
        // and then -x. A square box is crossed along y. Each box yields two neighbouring entries,
        // the positive direction first.
        const bool longer_in_y = box.maxs[1] - box.mins[1] > box.maxs[0] - box.mins[0];
        const math::Vec3 positive = longer_in_y ? math::Vec3{1, 0, 0} : math::Vec3{0, 1, 0};
        out.push_back({box, positive});
        out.push_back({box, {-positive[0], -positive[1], 0.0f}});
    }
    return out;
}

std::optional<std::uint32_t> pick_node_by_height(const NavGraph& graph, std::span<const std::uint32_t> nodes,
                                                 float z) {
    std::optional<std::uint32_t> kept;
    float kept_difference = 0.0f;
    for (const std::uint32_t node : nodes) {
        const float difference = std::fabs(at(graph.positions, node)[2] - z);
        // A node exactly 40 units off is already out, and the negated form also rejects a NaN
        // difference.
        if (!(difference < PHASES_HEIGHT_PICK_RANGE)) continue;
        // The strict comparison keeps the earlier of two equally near nodes: for z = 100, nodes at
        // 90 and 110 in that order give the one at 90. The result therefore depends on the order
        // of the list.
        if (!kept || difference < kept_difference) {
            kept = node;
            kept_difference = difference;
        }
    }
    return kept;
}

std::optional<BoxLink> box_link_item(const world::CollisionWorld& world, const BoxLinkProbe& probe,
                                     const BoxLinkItem& item) {
    std::optional<BoxLink> link = probe.find_box_link(world, item);
    if (!link) return std::nullopt;
    // The exits are rebuilt here whatever the search left in them, so a link whose top is not on a
    // ladder surface goes back with none.
    link->exits.clear();
    if (stands_on_ladder_surface(world, link->top))
        link->exits = probe.box_top_exits(world, item.direction, link->top);
    return link;
}

// Looks for a point near b that a flagged walk from a can reach, and takes the first that works.
// With a at (0, 0) and b at (100, 0) it tries (100, 0), (100, 8), (100, -8) and then the point of
// b's lattice cell. Height b is required each time, and a default result means that none was
// reached.
JumpGoal jump_goal_search(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a,
                          std::uint32_t b) {
    const math::Vec3& pa = at(graph.positions, a);
    const math::Vec3& pb = at(graph.positions, b);
    const auto u = phases_unit(pb[0] - pa[0], pb[1] - pa[1]);
    const float sx = -u[1] * 8.0f;
    const float sy = u[0] * 8.0f;
    const NavCell cell = cell_of_point(graph, pb);
    const std::array<std::array<float, 2>, 4> goals{{
        {pb[0], pb[1]},
        {pb[0] + sx, pb[1] + sy},
        {pb[0] - sx, pb[1] - sy},
        {static_cast<float>(cell.cx) * graph.spacing, static_cast<float>(cell.cy) * graph.spacing},
    }};
    for (const auto& goal : goals) {
        if (phases_flagged_walk(world, pa, goal[0], goal[1], pb[2]).status != WalkStatus::Arrived) continue;
        // The leading 0 marks b's own position and 1 a point beside it. The coordinates are
        // compared, not the index, because a zero direction or a node on its lattice point makes
        // other entries equal to b.
        if (goal[0] == pb[0] && goal[1] == pb[1]) return {0, goal[0], goal[1]};
        return {1, goal[0], goal[1]};
    }
    return {};
}

// Walks with the thread's probe flags as they stand, unlike the goal search above. The direct goal
// comes first, so the side goals, 8 units left and right of b, matter only when it fails. None is
// returned when no tried walk arrived.
WalkJump pair_walk_test(const world::CollisionWorld& world, const NavGraph& graph, bool sideways,
                        std::uint32_t a, std::uint32_t b) {
    const math::Vec3& pa = at(graph.positions, a);
    const math::Vec3& pb = at(graph.positions, b);
    const auto u = phases_unit(pb[0] - pa[0], pb[1] - pa[1]);
    const float sx = -u[1] * 8.0f;
    const float sy = u[0] * 8.0f;
    const std::array<std::array<float, 2>, 3> goals{{{pb[0], pb[1]}, {pb[0] + sx, pb[1] + sy}, {pb[0] - sx, pb[1] - sy}}};
    const std::size_t tried = sideways ? goals.size() : 1;
    for (std::size_t i = 0; i < tried; ++i) {
        const WalkResult walk = phases_walk(world, pa, goals[i][0], goals[i][1], pb[2], WalkStyle::Walk);
        if (walk.status == WalkStatus::Arrived) return walk_jump_of(walk.jumped);
    }
    return WalkJump::None;
}

bool jump_up_test(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    const math::Vec3& pb = at(graph.positions, b);
    return phases_walk(world, at(graph.positions, a), pb[0], pb[1], pb[2], WalkStyle::JumpGaps).status ==
           WalkStatus::Arrived;
}

// True means that at least one of the three shifted starts fails to arrive, false that all of them
// get there; mind the sense when using the result.
bool start_robustness_test(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a,
                           std::uint32_t b) {
    const math::Vec3& pa = at(graph.positions, a);
    const math::Vec3& pb = at(graph.positions, b);
    std::array<float, 2> goal{pb[0], pb[1]};
    // An edge may steer to a waypoint beside b, and the walks must aim where the edge does. Only
    // the first edge to b is looked at; without one, or without a waypoint, b itself is the goal.
    for (const NavEdge& edge : at(graph.edges, a)) {
        if (edge.target != b) continue;
        if (edge.waypoint) goal = *edge.waypoint;
        break;
    }
    const auto u = phases_unit(goal[0] - pa[0], goal[1] - pa[1]);
    // For a walk along +x these are 2 units left, 2 units right and 4 units back of a, all at a's
    // height and not moved to the floor.
    const std::array<math::Vec3, 3> starts{{
        {pa[0] - 2.0f * u[1], pa[1] + 2.0f * u[0], pa[2]},
        {pa[0] + 2.0f * u[1], pa[1] - 2.0f * u[0], pa[2]},
        {pa[0] - 4.0f * u[0], pa[1] - 4.0f * u[1], pa[2]},
    }};
    for (const math::Vec3& start : starts)
        if (phases_flagged_walk(world, start, goal[0], goal[1], pb[2]).status != WalkStatus::Arrived) return true;
    return false;
}

// Splits by how far b lies below a. With a at height 200, a b at 161 or higher needs the flag
// probe and then a drop from a shifted start. A lower b is walked in three styles, except that one
// beyond the thread's greatest fall height, with a away from every ladder box, is true without any
// walk.
bool drop_edge_test(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    const math::Vec3& pa = at(graph.positions, a);
    const math::Vec3& pb = at(graph.positions, b);
    if (pb[2] >= pa[2] - 39.0f) {
        if (!memo_flag_probe(world, pb)) return false;
        return phases_shifted_starts_drop(world, pa, pb, WalkStyle::Walk);
    }
    if (pb[2] < pa[2] - thread_fall_heights().fall_max_height) {
        const bool near_ladder = std::any_of(graph.ladder_boxes.begin(), graph.ladder_boxes.end(),
                                             [&](const LadderBox& box) { return phases_near_box(box, pa[0], pa[1]); });
        if (!near_ladder) return true;
    }
    // The first style that arrives decides alone: its shifted starts give the answer and later
    // styles are not tried. If no style arrives, the answer is true.
    for (const WalkStyle style : {WalkStyle::Walk, WalkStyle::Backpedal, WalkStyle::BackpedalCreep}) {
        if (phases_walk(world, pa, pb[0], pb[1], pb[2], style).status == WalkStatus::Arrived)
            return phases_shifted_starts_drop(world, pa, pb, style);
    }
    return true;
}

// Finds where a walk towards (x, y) really ends, then walks again to that exact end with its
// height required, so a landing is returned only if it can be reached as a target. If the plain
// walk fails at any step, the same pair of walks is tried with a crouch jump. An empty result
// means that neither worked.
JoinLanding join_candidate_walk(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t n, float x,
                                float y) {
    const math::Vec3& p = at(graph.positions, n);
    const WalkResult w1 = phases_plane_walk(world, p, x, y, WalkStyle::Walk);
    if (w1.status == WalkStatus::Arrived && !stands_on_ladder_surface(world, w1.end)) {
        const WalkResult w2 = phases_walk(world, p, w1.end[0], w1.end[1], w1.end[2], WalkStyle::Walk);
        if (w2.status == WalkStatus::Arrived) return {w1.end, walk_jump_of(w2.jumped), false};
    }
    const WalkResult w3 = phases_plane_walk(world, p, x, y, WalkStyle::CrouchJump);
    if (w3.status != WalkStatus::Arrived || stands_on_ladder_surface(world, w3.end)) return {};
    const ProbeBox box = fresh_probe_box(w3.end);
    // A trace with equal ends only asks whether the box overlaps something solid. It rejects
    // landings where a body in its starting stance would not fit, even though the walk could end
    // there.
    if (world::trace_box_player_solid(world, w3.end, w3.end, box.mins, box.maxs).startsolid != 0) return {};
    const WalkResult w4 = phases_walk(world, p, w3.end[0], w3.end[1], w3.end[2], WalkStyle::CrouchJump);
    if (w4.status != WalkStatus::Arrived) return {};
    return {w3.end, walk_jump_of(w4.jumped), w4.jumped};
}

// The second field tells that the first walk failed and the crouch jump was tried, whether or not
// that helped. A retry that arrives without jumping still counts as None.
JoinPair join_pair_walk(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    const math::Vec3& pa = at(graph.positions, a);
    const math::Vec3& pb = at(graph.positions, b);
    WalkBetween between;
    memo_walk_between(between, world, ladder_walk_boxes(graph), pa, pb[0], pb[1], 1, pb[2]);
    if (between.jumped != WalkJump::None) return {between.jumped, false};
    const WalkResult retry = phases_walk(world, pa, pb[0], pb[1], pb[2], WalkStyle::CrouchJump);
    const bool jumped_there = retry.status == WalkStatus::Arrived && retry.jumped;
    return {jumped_there ? WalkJump::Jumped : WalkJump::None, true};
}

// Works in two stages: traces look for a stretch between a and b with no floor within the depth,
// and only if there is one are walks simulated. The answer is true when a walk dips by more than 1
// unit but no more than the depth, and still reaches b after a jump.
bool gap_fall_test(const world::CollisionWorld& world, const NavGraph& graph, float depth, const math::Vec3& mins,
                   const math::Vec3& maxs, std::uint32_t a, std::uint32_t b) {
    const math::Vec3& pa = at(graph.positions, a);
    const math::Vec3& pb = at(graph.positions, b);
    const float dx = pb[0] - pa[0];
    const float dy = pb[1] - pa[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const auto u = phases_unit(dx, dy);
    const std::array<float, 2> p{-u[1] * 4.0f, u[0] * 4.0f};
    // Samples lie at most 8 units apart: a length of 100 gives 12.5, rounded up to 13 steps of
    // about 7.7 units.
    const float count = std::ceil(length * 0.125f);
    // A zero-length pair samples only its far end.
    const std::uint32_t samples = count > 0.0f ? static_cast<std::uint32_t>(std::min(count, 1e6f)) : 0;
    const auto gap_at = [&](float t, float ox, float oy) {
        const math::Vec3 q{pa[0] + dx * t + ox, pa[1] + dy * t + oy, pa[2] + (pb[2] - pa[2]) * t};
        const world::TraceResult down = world::trace_box(world, {q[0], q[1], q[2] + 1.0f},
                                                         {q[0], q[1], q[2] - (depth + 1.0f)}, mins, maxs,
                                                         world::PLAYER_SOLID_MASK);
        // A box that begins inside something solid is not taken for a gap, whatever its fraction
        // says.
        return down.startsolid == 0 && down.fraction == 1.0f;
    };
    bool gap = false;
    for (const float side : {0.0f, 1.0f, -1.0f}) {
        for (std::uint32_t k = 0; k <= samples && !gap; ++k) {
            // Setting the last sample to 1 hits b exactly and avoids 0/0 when there are no steps.
            const float t = k == samples ? 1.0f : static_cast<float>(k) / static_cast<float>(samples);
            gap = gap_at(t, side * p[0], side * p[1]);
        }
        if (gap) break;
    }
    if (!gap) return false;
    const std::array<math::Vec3, 4> starts{{
        pa,
        {pa[0] + p[0], pa[1] + p[1], pa[2]},
        {pa[0] - p[0], pa[1] - p[1], pa[2]},
        {pa[0] - 4.0f * u[0], pa[1] - 4.0f * u[1], pa[2]},
    }};
    for (const math::Vec3& start : starts) {
        const SpotAnswer floor = memo_spot_probe(world, start, 0.0f);
        // Passes over a start with no floor, or whose floor differs from a's height by more than
        // the depth, since a walk from there would not tell about this pair.
        if (!floor.found || std::fabs(floor.spot[2] - pa[2]) > depth) continue;
        WalkRequest request;
        request.start = floor.spot;
        request.target_x = pb[0];
        request.target_y = pb[1];
        request.target_z = pb[2];
        request.arrival_mode = 1;
        WalkResult walk;
        WalkTrail trail;
        {
            const ScopedStallJump stall(true);
            const ScopedFreeJump free(true);
            // Simulated directly instead of through the memo, because the decision below needs the
            // trail's largest drop. The block ends the raised flags before the next start's floor
            // is probed.
            simulate_walk_move(walk, world, request, trail);
        }
        if (trail.largest_drop > 1.0f && trail.largest_drop <= depth && walk.status == WalkStatus::Arrived &&
            walk.jumped)
            return true;
    }
    return false;
}

std::array<WalkBetween, 4> lattice_neighbour_spots(const world::CollisionWorld& world, const NavGraph& graph,
                                                   const NeighbourCellProbe& probe, std::uint32_t node,
                                                   const CellOffsets& offsets) {
    const NavCell cell = cell_of_point(graph, at(graph.positions, node));
    const auto shifted = [](std::int32_t c, std::int32_t d) {
        // Added in 64 bits and clamped, so a cell index at the 32-bit limit stays there instead of
        // overflowing.
        const std::int64_t sum = static_cast<std::int64_t>(c) + d;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    };
    std::array<WalkBetween, 4> out;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Entry i answers offset i, and callers can rely on that pairing.
        out[i] = probe.walk_to_neighbour_cell(world, graph, node, shifted(cell.cx, offsets[i][0]),
                                              shifted(cell.cy, offsets[i][1]));
        // A landing on a ladder surface is turned into a failed walk; its end point stays filled
        // in, so the jump field has to be read first.
        if (out[i].jumped != WalkJump::None && stands_on_ladder_surface(world, out[i].end))
            out[i].jumped = WalkJump::None;
    }
    return out;
}

// Walks from the link's starting node to its near node at that node's height, as the pair walk
// above does but with no crouch-jump retry.
WalkBetween pending_link_walk(const world::CollisionWorld& world, const NavGraph& graph, const PendingLink& link) {
    const math::Vec3& near = at(graph.positions, link.near);
    WalkBetween between;
    memo_walk_between(between, world, ladder_walk_boxes(graph), at(graph.positions, link.from), near[0],
                      near[1], 1, near[2]);
    return between;
}

}  // namespace brov::nav
