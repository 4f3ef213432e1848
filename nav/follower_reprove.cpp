/*
 * Decides whether the bot can still follow its next edge by walking that edge again in simulation
 * from where the bot is. `reprove_edge` lets some edges stand unwalked, then splits by height: a
 * drop of more than 39 units takes a plain walk to the target node, other edges a walk in the
 * edge's own style. For a moving bot with a deep fall near the target, walks from 2 units to
 * either side can also refuse the edge. `FollowerState` carries the last edge's answers between
 * calls, so its caches must stay with the bot whose route it holds.
 */
#include "nav/follower_reprove.h"

#include <cmath>

#include "base/internal_error.h"
#include "math/math.h"
#include "nav/follower_checks.h"
#include "nav/memo_backends.h"
#include "nav/probe_params.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

// Compared strictly wherever it is used, so a height difference of exactly 39 still counts as
// level and a fall of exactly 39 as no fall.
constexpr float REPROVE_DROP = 39.0f;
constexpr float REPROVE_STEP = 18.0f;
constexpr float REPROVE_BELOW = 8.0f;
constexpr float REPROVE_COAST_REACH = 12.0f;
constexpr int REPROVE_COAST_MOVES = 16;
constexpr float REPROVE_LEDGE_RISE = 48.0f;
constexpr float REPROVE_SIDE = 2.0f;

math::Vec3 reprove_offset(const math::Vec3& origin, const std::array<float, 2>& side, float sign) {
    return {origin[0] + sign * side[0], origin[1] + sign * side[1], origin[2]};
}

WalkResult reprove_simulate(const world::CollisionWorld& world, const math::Vec3& start, const math::Vec3& velocity,
                            float speed_scale, float tx, float ty, float tz, WalkStyle style, WalkTrail& trail) {
    WalkRequest request;
    request.start = start;
    // Always set, even to a zero velocity, which is how a request from the bot differs from one
    // that starts at rest without any motion.
    request.initial_motion = velocity;
    request.speed_scale = speed_scale;
    request.target_x = tx;
    request.target_y = ty;
    request.arrival_mode = 1;
    request.target_z = tz;
    request.style = style;
    WalkResult result;
    simulate_walk_move(result, world, request, trail);
    return result;
}

}  // namespace

std::array<float, 2> edge_waypoint_xy(const NavGraph& graph, std::uint32_t from, std::uint32_t to) {
    // Only `from` is checked against the edge lists. `to` has to be a node of the graph, because
    // its position is read when the edge is absent or has no waypoint.
    const NavEdge* edge = from < graph.edges.size() ? find_nav_edge(graph, from, to) : nullptr;
    if (edge != nullptr && edge->waypoint) return *edge->waypoint;
    const math::Vec3& target = at(graph.positions, to);
    return {target[0], target[1]};
}

bool coast_fall_check(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& velocity) {
    ProbeState probe;
    init_probe_state(probe, point, 0.0f);
    // Vertical speed is dropped so that a bot already falling or rising is judged by where its
    // sideways motion takes it.
    probe.body.velocity = {velocity[0], velocity[1], 0.0f};
    MoveContext context;
    const MoveIntent idle{};
    // The probe carries its state from move to move, so speed lost or gained in one shows in the
    // next. The height is compared with the starting point after each move, and the first one past
    // the limit ends the loop.
    for (int step = 0; step < REPROVE_COAST_MOVES; ++step) {
        run_pmove_probe(context, world, probe, idle);
        if (probe.body.origin[2] < point[2] - REPROVE_DROP) return true;
    }
    return false;
}

bool deep_drop_near(const world::CollisionWorld& world, const math::Vec3& point) {
    const float depth = thread_fall_heights().fall_min_height;
    // Looking outward from 48 units up lets the line pass over low obstacles and small rises
    // around the point.
    const math::Vec3 raised{point[0], point[1], point[2] + REPROVE_LEDGE_RISE};
    for (int k = 0; k < 8; ++k) {
        const float angle = static_cast<float>(k * 45) * 0.0174532924f;
        const float c = math::cosf(angle);
        const float s = math::sinf(angle);
        for (const float r : {32.0f, 48.0f, 64.0f, 80.0f, 96.0f}) {
            const math::Vec3 out{point[0] + r * c, point[1] + r * s, raised[2]};
            // Something solid stands between the point and this spot, so a fall beyond it does not
            // count as reachable.
            if (world::trace_line_world(world, raised, out, world::PLAYER_SOLID_MASK, 0).fraction < 1.0f) continue;
            // The line starts at the raised height but ends `depth` below the point itself, so it
            // is 48 units longer than the fall height. Only a line that hits nothing at all counts
            // as deep.
            const math::Vec3 down{out[0], out[1], point[2] - depth};
            if (world::trace_line_world(world, out, down, world::PLAYER_SOLID_MASK, 0).fraction >= 1.0f) return true;
        }
    }
    return false;
}

bool deep_drop_near_cached(FollowerState& state, const world::CollisionWorld& world, std::uint32_t from,
                           std::uint32_t to, const math::Vec3& point) {
    EdgePairCache& cache = state.deep_drop_cache;
    // Neither the point nor the world is part of the key, so callers must pass a point that
    // depends on the edge alone, as `reprove_edge` does with the target node. A changed world does
    // not refresh the answer until another edge has taken the slot.
    if (cache.from == from && cache.to == to && cache.answer != PAIR_CACHE_EMPTY) return cache.answer != 0;
    const bool deep = deep_drop_near(world, point);
    cache = {from, to, static_cast<std::uint8_t>(deep ? 1 : 0)};
    return deep;
}

bool side_walk_falls(const SideWalkContext& context, const math::Vec3& start) {
    WalkTrail trail;
    const WalkResult walk = reprove_simulate(context.world, start, context.velocity, 1.0f, context.target_x,
                                             context.target_y, context.target_z, context.style, trail);
    // A walk that merely gets stuck is not held against the edge; the caller needs both a bad
    // outcome and a real fall. Jumping is bad only where `flag0` does not call for it.
    const bool bad = walk.status != WalkStatus::Arrived || (!context.flag0 && walk.jumped);
    return bad && trail.largest_drop > REPROVE_DROP;
}

WalkResult reduced_speed_walk(const world::CollisionWorld& world, float speed_scale, const math::Vec3& origin,
                              const math::Vec3& velocity, const math::Vec3& target) {
    WalkTrail trail;
    return reprove_simulate(world, origin, velocity, speed_scale, target[0], target[1], target[2], WalkStyle::Walk,
                            trail);
}

bool reprove_edge(FollowerState& state, const world::CollisionWorld* world, const math::Vec3& origin,
                  const math::Vec3& velocity, bool below_skip, const NavGraph& graph) {
    const std::uint64_t i = state.path_index;
    if (i + 1 >= state.path.size() || world == nullptr) return true;
    const std::uint32_t from = state.path[i];
    const std::uint32_t to = state.path[i + 1];
    const math::Vec3& f = at(graph.positions, from);
    const math::Vec3& t = at(graph.positions, to);
    const NavEdge* edge = find_nav_edge(graph, from, to);
    const bool jump = edge != nullptr && edge->flag0;
    // Cleared ahead of the exits below, so that once an edge is being judged the note is either
    // empty or set by this very call.
    state.reprove_flag0_note.reset();
    if (edge != nullptr && edge->flag4) return true;
    const WalkStyle style = edge_walk_style(edge);
    if (below_skip && f[2] - REPROVE_BELOW > origin[2]) return true;

    const std::array<float, 2> side = unit_direction_2d(velocity[0], velocity[1]);
    const bool has_side = side[0] != 0.0f || side[1] != 0.0f;
    // The direction of motion turned a quarter to the left and scaled: velocity (100, 0) gives the
    // unit vector (1, 0) and the offset (0, 2). Adding it steps left, subtracting it steps right.
    const std::array<float, 2> offset{-side[1] * REPROVE_SIDE, side[0] * REPROVE_SIDE};

    if (t[2] < f[2] - REPROVE_DROP) {
        // When even the walk from the start node does not succeed, a failed walk from the bot
        // would say nothing about the bot's position, so the edge stands.
        if (!drop_walk_cached(state, *world, from, to, f, t)) return true;
        if (!walk_succeeded(reprove_edge_walk(*world, origin, velocity, t[0], t[1], t[2], WalkStyle::Walk)))
            return false;
        if (!has_side) return true;
        const float dx = origin[0] - f[0];
        const float dy = origin[1] - f[1];
        // Close to the start node, a bot whose own momentum already carries it over the edge is
        // going down anyway, and the side walks are skipped.
        if (std::sqrt(dx * dx + dy * dy) < REPROVE_COAST_REACH && coast_fall_check(*world, origin, velocity))
            return true;
        if (!deep_drop_near_cached(state, *world, from, to, t)) return true;
        for (const float sign : {1.0f, -1.0f}) {
            const WalkResult walk = reprove_edge_walk(*world, reprove_offset(origin, offset, sign), velocity, t[0],
                                                      t[1], t[2], WalkStyle::Walk);
            if (!walk_succeeded(walk)) return false;
        }
        return true;
    }
    // Larger drops have returned above, so only climbs of more than 39 units leave here, unwalked.
    if (std::fabs(t[2] - f[2]) > REPROVE_DROP) return true;

    // A bot slowed by its weapon that has just come up a climb may not make
    // the next edge at its own speed.
    for (const std::uint64_t k : {std::uint64_t{2}, std::uint64_t{1}}) {
        if (k > i) continue;
        const float lower = at(graph.positions, state.path[i - k])[2];
        const float upper = at(graph.positions, state.path[i - k + 1])[2];
        if (!(upper > lower + REPROVE_DROP)) continue;
        // Only a walk that ends as `Dropped` refuses the edge here; other poor outcomes are left
        // to the full-speed walk below.
        if (state.move_speed_scale < 1.0f &&
            reduced_speed_walk(*world, state.move_speed_scale, origin, velocity, t).status == WalkStatus::Dropped)
            return false;
        break;
    }
    // An edge with `flag0` is walked to its take-off point rather than to the node, while the
    // height asked for stays the node's.
    const std::array<float, 2> target = jump ? edge_waypoint_xy(graph, from, to) : std::array<float, 2>{t[0], t[1]};
    WalkTrail trail;
    const WalkResult main = reprove_simulate(*world, origin, velocity, 1.0f, target[0], target[1], t[2], style, trail);
    if (main.status != WalkStatus::Arrived) return false;
    if (!jump && main.jumped) return false;
    if (jump && !main.jumped) state.reprove_flag0_note = EdgeNodes{from, to};
    // The side walks are kept for nearly level edges on which the main walk lost some height. A
    // target 30 units down, for instance, is past the 18 unit step and stands on the main walk
    // alone.
    if (t[2] < f[2] - REPROVE_STEP || jump || trail.largest_drop <= 0.0f || !has_side) return true;
    if (!deep_drop_near_cached(state, *world, from, to, t)) return true;
    const SideWalkContext context{*world, velocity, target[0], target[1], t[2], style, jump};
    if (side_walk_falls(context, reprove_offset(origin, offset, 1.0f))) return false;
    return !side_walk_falls(context, reprove_offset(origin, offset, -1.0f));
}

}  // namespace brov::nav
