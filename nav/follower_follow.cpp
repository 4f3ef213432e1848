/*
 * Moves a bot one frame along the route held in the follower state and produces the point to steer
 * at. follow_route runs its stages in a fixed order: a ladder catch-up, the arrival loop that
 * advances path_index, an optional corner cut, then either the route's end or a run of bail-out
 * tests and a progress counter. The stages hand results on through the state, chiefly path,
 * path_index, special_edge and skip_origin, so a stage that resets the route must also end the
 * frame. Without a collision world the walk checks are skipped and arrival is judged by geometry
 * alone.
 */
#include "nav/follower_follow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "nav/follower_checks.h"
#include "nav/follower_reprove.h"
#include "nav/follower_support.h"
#include "nav/memo_backends.h"
#include "nav/probe.h"

namespace brov::nav {
namespace {

// A height difference above this is handled as a climb or a drop; one between FOLLOW_STEP and this
// is still walked, but checked at speed.
constexpr float FOLLOW_TALL = 39.0f;
constexpr float FOLLOW_STEP = 18.0f;
constexpr float FOLLOW_NEAR = 24.0f;
constexpr float FOLLOW_HOLD_NEAR = 12.0f;
constexpr float FOLLOW_CLIMB_NEAR = 8.0f;
constexpr float FOLLOW_DROP_CHECK_SPEED = 100.0f;
constexpr float FOLLOW_STEP_DOWN_SPEED = 190.0f;
constexpr float FOLLOW_STUCK_SPEED = 20.0f;
constexpr float FOLLOW_HIGH_ABOVE = 48.0f;
// A refused cut sets the holdoff to 4. The next four frames only count it down, so the fifth is
// the first that may try again.
constexpr std::uint32_t FOLLOW_SKIP_HOLDOFF = 4;
constexpr std::uint32_t FOLLOW_STALL_LIMIT = 40;
constexpr float FOLLOW_INFINITY = std::numeric_limits<float>::infinity();

// The 2D length of the bot's velocity.
float follow_speed(const FollowFrame& f) { return horizontal_distance(f.motion.velocity, math::Vec3{}); }

// Direction counts: a mark on (3, 4) does not match the return edge (4, 3). An empty pair matches
// nothing.
bool follow_is(const std::optional<EdgeNodes>& pair, std::uint32_t a, std::uint32_t b) {
    return pair && pair->first == a && pair->second == b;
}

// With infinity as the best, the next finite measure counts as progress, so a new waypoint starts
// with a full stall allowance.
void follow_restart_progress(FollowerState& s) {
    s.progress_best = FOLLOW_INFINITY;
    s.progress_stall = 0;
}

// A remembered yes/no about the edge (a, b); `compute` runs on a miss.
template <typename Compute>
bool follow_cached(EdgePairCache& cache, std::uint32_t a, std::uint32_t b, Compute&& compute) {
    // Each cache holds one pair, so asking about another edge overwrites the answer, and a
    // repeated question about the same edge costs no walk. The empty marker is tested as well as
    // the pair, since a fresh cache could hold matching node numbers.
    if (cache.from == a && cache.to == b && cache.answer != PAIR_CACHE_EMPTY) return cache.answer != 0;
    const bool answer = compute();
    cache = {a, b, static_cast<std::uint8_t>(answer ? 1 : 0)};
    return answer;
}

bool follow_reaches(const WalkResult& walk) { return walk.status == WalkStatus::Arrived; }

// Simulates from where the bot really is and how fast it really moves, unlike the proofs that
// start at rest on a node. It dereferences the world, so callers must have checked it for null.
WalkResult follow_simulate(const FollowFrame& f, const math::Vec3& target, WalkStyle style, WalkTrail& trail) {
    math::Vec3 velocity = f.motion.velocity;
    if (f.motion.on_ladder) velocity[2] = 0.0f;
    WalkRequest request;
    request.start = f.origin;
    request.initial_motion = velocity;
    request.speed_scale = f.state.move_speed_scale;
    request.target_x = target[0];
    request.target_y = target[1];
    request.arrival_mode = 1;
    request.target_z = target[2];
    request.style = style;
    WalkResult result;
    simulate_walk_move(result, *f.world, request, trail);
    return result;
}

// The velocity a re-proof starts from: no vertical part in the air or on a
// ladder.
math::Vec3 follow_reprove_velocity(const FollowFrame& f) {
    math::Vec3 v = f.motion.velocity;
    if (f.motion.on_ladder || !f.motion.on_ground) v[2] = 0.0f;
    return v;
}

// Whether the big drop ahead (c, n) should be walked with care from the node.
bool follow_big_drop(const FollowFrame& f, std::uint32_t c, std::uint32_t n) {
    FollowerState& s = f.state;
    const math::Vec3& pc = at(f.graph.positions, c);
    const math::Vec3& pn = at(f.graph.positions, n);
    // A drop of exactly 39 or less needs no care and leaves the cache untouched.
    if (pn[2] >= pc[2] - FOLLOW_TALL) return false;
    const world::CollisionWorld& w = *f.world;
    return follow_cached(s.drop_check_cache, c, n, [&] {
        // The walks are ordered so that the first telling result ends the work. If the drop can
        // simply be walked from the node, no care is needed.
        if (drop_walk_cached(s, w, c, n, pc, pn)) return false;
        const math::Vec3 rest{0.0f, 0.0f, 0.0f};
        // If even creeping down from rest fails, a careful start gains nothing, so the answer is
        // no and the later checks decide about the edge.
        if (!follow_reaches(reprove_edge_walk(w, pc, rest, pn[0], pn[1], pn[2], WalkStyle::BackpedalCreep)))
            return false;
        // Creeping works from here on. When both the quicker backpedal and the sidestep fail, only
        // the careful way is left.
        if (!follow_reaches(reprove_edge_walk(w, pc, std::nullopt, pn[0], pn[1], pn[2], WalkStyle::Backpedal)) &&
            !sidestep_walk_check(w, pc, pn[0], pn[1], pn[2]))
            return true;
        // One of the quicker ways works, so care is still asked for only if the creep fails once
        // it no longer starts from rest.
        return !follow_reaches(reprove_edge_walk(w, pc, std::nullopt, pn[0], pn[1], pn[2], WalkStyle::BackpedalCreep));
    });
}

// A: a bot on a ladder at the route's start already part-way up a climb.
void follow_catch_up_on_ladder(const FollowFrame& f) {
    FollowerState& s = f.state;
    const std::vector<std::uint32_t> here = nodes_by_cell_lists(f.graph, f.origin);
    for (std::size_t k = 0; k + 1 < s.path.size(); ++k) {
        // The scan goes on only while the route's nodes are among those listed for the bot's own
        // place. The first node is exempt, so the first edge is examined in any case.
        if (k >= 1 && std::find(here.begin(), here.end(), s.path[k]) == here.end()) break;
        const math::Vec3& a = at(f.graph.positions, s.path[k]);
        const math::Vec3& b = at(f.graph.positions, s.path[k + 1]);
        if (!(std::fabs(b[2] - a[2]) > FOLLOW_TALL)) continue;
        // The horizontal test uses the lower end whichever way the edge runs, so climbs up and
        // down are both caught.
        const math::Vec3& lower = a[2] <= b[2] ? a : b;
        const float lo = std::min(a[2], b[2]);
        const float hi = std::max(a[2], b[2]);
        // The range excludes the top. On an edge from z 0 to z 100 a bot at 40 moves on to the far
        // node, while one at 100 is left to the arrival loop.
        if (f.origin[2] >= lo && f.origin[2] < hi && horizontal_distance(f.origin, lower) <= f.graph.spacing) {
            s.path_index = k + 1;
            follow_restart_progress(s);
            return;
        }
    }
}

// Leave stops the loop but lets the frame go on steering at the current waypoint; NoMove ends the
// frame with no move because the route was reset.
enum class LoopEnd : std::uint8_t { Leave, NoMove };

// The checks of the edge ahead (c, n) before the bot starts along it: true
// to advance, else how the arrival loop ends.
std::optional<LoopEnd> follow_edge_checks(const FollowFrame& f, std::uint32_t c, std::uint32_t n, bool hold,
                                          float d) {
    FollowerState& s = f.state;
    const math::Vec3& w = at(f.graph.positions, c);
    const math::Vec3& pn = at(f.graph.positions, n);
    const NavEdge* ahead = find_nav_edge(f.graph, c, n);
    const bool blocked = edge_in_blocks(s.blocked_edges, c, n);
    const bool special = follow_is(s.special_edge, c, n);
    const bool ahead_flag0 = ahead != nullptr && ahead->flag0;
    const float speed = follow_speed(f);
    // Positive when the next node is lower, so climbs skip the drop tests below.
    const float fall = w[2] - pn[2];
    // A first failure marks the edge to be started from a standstill; a
    // second blocks it.
    const auto mark_or_block = [&]() -> LoopEnd {
        if (special) {
            block_edge(s, c, n);
            reset_route(s);
            return LoopEnd::NoMove;
        }
        s.special_edge = EdgeNodes{c, n};
        return LoopEnd::Leave;
    };
    // An edge that is held but not marked, such as one with flag1, skips these walks. A marked
    // edge runs them again from its standstill, and a blocked one is handled further down.
    if ((!hold && !blocked) || (special && !blocked)) {
        // A step down of 18 to 39 is simulated only when the bot may overshoot it. With a fall of
        // 30, a speed of 200 runs the walk; 150 does not, unless the speed scale is above 1 and
        // the bot is stalled.
        if (fall > FOLLOW_STEP && fall <= FOLLOW_TALL && f.motion.on_ground && !ahead_flag0 &&
            (speed > FOLLOW_STEP_DOWN_SPEED || (s.move_speed_scale > 1.0f && f.motion.stalled))) {
            WalkTrail trail;
            if (follow_simulate(f, pn, WalkStyle::Walk, trail).status == WalkStatus::Dropped) return mark_or_block();
        }
        // Marking without any walk forces a standstill first. On the next arrival the mark makes
        // this test fail, so the edge goes on to the real checks instead of looping here.
        if (s.flag4_drop_check && ahead != nullptr && ahead->flag4 && fall > FOLLOW_TALL && f.motion.on_ground &&
            !special) {
            s.special_edge = EdgeNodes{c, n};
            return LoopEnd::Leave;
        }
        // The remembered walk from the node is asked first; only when it fails is the bot's own
        // position worth a simulation.
        if (f.motion.on_ground && fall > FOLLOW_TALL && !ahead_flag0 &&
            !drop_walk_cached(s, *f.world, c, n, w, pn)) {
            WalkTrail trail;
            if (follow_simulate(f, pn, WalkStyle::BackpedalCreep, trail).status != WalkStatus::Arrived)
                return mark_or_block();
        }
        if (!reprove_edge(s, f.world, f.origin, follow_reprove_velocity(f), f.motion.on_ladder, f.graph)) {
            // A failure is held against the edge only when the bot is less than 8 above the
            // waypoint and within 12 of it, or the edge is marked. At 20 units out the bot just
            // keeps walking closer and is tested again.
            if (!(f.origin[2] < w[2] + 8.0f && (d < FOLLOW_HOLD_NEAR || special))) return LoopEnd::Leave;
            // A descent of more than 18 that proves from rest at the node fails only because of
            // the bot's present motion or place, so it is marked instead of blocked.
            if (!special && pn[2] < w[2] - FOLLOW_STEP &&
                reprove_edge(s, f.world, w, math::Vec3{0.0f, 0.0f, 0.0f}, false, f.graph)) {
                s.special_edge = EdgeNodes{c, n};
                return LoopEnd::Leave;
            }
            block_edge(s, c, n);
            reset_route(s);
            return LoopEnd::NoMove;
        }
    }
    // A blocked edge still on the route gets one proof from where the bot stands. Failing it marks
    // the edge, and a marked one passes this test without a walk.
    if (blocked && !special &&
        !reprove_edge(s, f.world, f.origin, follow_reprove_velocity(f), f.motion.on_ladder, f.graph)) {
        s.special_edge = EdgeNodes{c, n};
        return LoopEnd::Leave;
    }
    return std::nullopt;
}

// B: the arrival loop; false when the frame ends with no move.
bool follow_arrivals(const FollowFrame& f) {
    FollowerState& s = f.state;
    const NavGraph& g = f.graph;
    const float oz = f.origin[2];
    const float speed = follow_speed(f);
    // Several nodes can be reached in one frame, each judged against the same origin and speed.
    while (s.path_index < s.path.size()) {
        const std::uint64_t i = s.path_index;
        const std::uint32_t c = s.path[i];
        const math::Vec3& w = at(g.positions, c);
        const bool has_next = i + 1 < s.path.size();
        const std::uint32_t n = has_next ? s.path[i + 1] : 0;
        const NavEdge* ahead = has_next ? find_nav_edge(g, c, n) : nullptr;
        const NavEdge* current = i > 0 ? find_nav_edge(g, s.path[i - 1], c) : nullptr;
        const float zn = has_next ? at(g.positions, n)[2] : 0.0f;

        // The band is how far above the waypoint still counts as level. The order of the cases
        // matters: flag0 or a special start gives 16 even when the next node is lower.
        float r = 48.0f;
        if ((i > 0 && current != nullptr && current->flag0) || (i == 0 && s.start_route_code != 0)) {
            r = 16.0f;
        } else if (has_next && zn < w[2] - FOLLOW_STEP) {
            r = 8.0f;
        }

        bool hold = false;
        if (has_next) {
            // Holding means the waypoint counts as reached only from a standstill close to it. A
            // flag or an earlier mark decides without any walk.
            hold = (ahead != nullptr && ahead->flag1) || follow_is(s.special_edge, c, n);
            if (!hold && f.world != nullptr && speed > FOLLOW_DROP_CHECK_SPEED && f.motion.on_ground &&
                !f.motion.on_ladder) {
                if (follow_big_drop(f, c, n)) {
                    s.reprove_request = EdgeNodes{c, n};
                    hold = true;
                } else if (w[2] - FOLLOW_STEP < oz) {
                    const math::Vec3& pn = at(g.positions, n);
                    // A flag0 edge dropping more than 39 is tried as a walk through its own
                    // waypoint. If that arrives, the edge is marked so that it starts from rest.
                    if (ahead != nullptr && ahead->flag0 && !ahead->flag1 && zn < w[2] - FOLLOW_TALL) {
                        const bool walks = follow_cached(s.flag0_walk_cache, c, n, [&] {
                            WalkResult walk;
                            follower_walk_test(walk, *f.world, w, pn, ahead->waypoint, zn);
                            return follow_reaches(walk);
                        });
                        if (walks) {
                            s.special_edge = EdgeNodes{c, n};
                            hold = true;
                        }
                    } else if ((pn[0] - w[0]) * f.motion.velocity[0] + (pn[1] - w[1]) * f.motion.velocity[1] < 0.0f) {
                        const float fall = s.lethal_drop_override.value_or(g.fall_heights.fall_max_height);
                        const NavEdge* back = find_nav_edge(g, n, c);
                        // A fall of at least the limit with a return edge free of flag0 and flag4
                        // is left unheld, and no proof is run for it.
                        const bool lethal_return =
                            zn <= w[2] - fall && back != nullptr && !back->flag0 && !back->flag4;
                        if (!lethal_return) {
                            const bool proves = follow_cached(s.reprove_cache, c, n, [&] {
                                const bool plain = ahead == nullptr || (!ahead->flag0 && !ahead->flag1 && !ahead->flag4);
                                return zn < w[2] - FOLLOW_TALL && plain &&
                                       reprove_edge(s, f.world, w, math::Vec3{0.0f, 0.0f, 0.0f}, false, g);
                            });
                            if (proves) {
                                s.special_edge = EdgeNodes{c, n};
                                hold = true;
                            }
                        }
                    }
                }
            }
        }

        // Both bounds are exclusive. With a band of 48 the waypoint is level from just above 18
        // below it to just under 48 above; with a band of 8 it is 8 either way.
        const bool below = oz <= w[2] - std::min(r, FOLLOW_STEP);
        const bool above = oz >= w[2] + (f.motion.on_ladder ? FOLLOW_STEP : r);
        const bool level = !below && !above;
        bool on_level = false;
        if (f.motion.on_ladder && !f.motion.on_ground && level) {
            // A bot still on the ladder has not finished a climb of more than 39, even at the
            // right height; it must stand on the ground first.
            const bool climbing = i > 0 && w[2] > at(g.positions, s.path[i - 1])[2] + FOLLOW_TALL;
            // The value 16 doubles as a sign of the flag0 or special start case here and below, so
            // changing the band means changing these comparisons too.
            on_level = !climbing && r != 16.0f && oz <= w[2] + FOLLOW_STEP && (oz >= w[2] || i > 0);
        } else {
            on_level = level && f.motion.on_ground;
        }
        const float d = horizontal_distance(f.origin, w);
        bool near = false;
        bool passed = false;
        if (hold) {
            near = d < FOLLOW_HOLD_NEAR && f.motion.stalled;
        } else if (has_next && zn > w[2] + FOLLOW_TALL) {
            // Before a climb the bot must be within 8 of the node, but 24 is enough where a ladder
            // face is found, since the steering point then moves to the face.
            near = ladder_face_point(g.ladder_boxes, w) ? d < FOLLOW_NEAR : d < FOLLOW_CLIMB_NEAR;
        } else {
            near = d < FOLLOW_NEAR;
            // A waypoint also counts when the bot is already nearer the next node than the
            // waypoint is. With nodes at 0 and 128, a bot at 30 has 98 left and passes, provided
            // there is floor on the way.
            if (r != 16.0f && has_next && !(ahead != nullptr && ahead->flag0) && zn >= w[2] - FOLLOW_TALL) {
                const math::Vec3& pn = at(g.positions, n);
                passed = horizontal_distance(w, pn) > horizontal_distance(f.origin, pn) &&
                         (f.world == nullptr || walk_floor_check(*f.world, f.origin, pn));
            }
        }
        const bool reached = on_level && (near || passed);
        // An edge with flag1 is tried as a jump from the bot's exact spot, which is why this waits
        // until it is level and near. A failed jump blocks the edge and ends the frame.
        if (has_next && ahead != nullptr && ahead->flag1 && on_level && near && f.world != nullptr) {
            const math::Vec3& pn = at(g.positions, n);
            if (!follow_reaches(reprove_edge_walk(*f.world, f.origin, std::nullopt, pn[0], pn[1], pn[2],
                                                  WalkStyle::JumpGaps))) {
                block_edge(s, c, n);
                reset_route(s);
                return false;
            }
        }
        if (!reached) return true;
        if (has_next && f.world != nullptr) {
            if (const std::optional<LoopEnd> end = follow_edge_checks(f, c, n, hold, d)) {
                return *end == LoopEnd::Leave;
            }
        }
        // The set must stay sorted for the binary search. Reaching a node outside it drops the
        // whole set.
        if (s.dead_end_nodes && !std::binary_search(s.dead_end_nodes->begin(), s.dead_end_nodes->end(), c)) {
            s.dead_end_nodes.reset();
        }
        // The mark and the cut's starting index belong to the waypoint just left, so they must not
        // outlive it.
        s.special_edge.reset();
        s.skip_origin.reset();
        s.path_index += 1;
        follow_restart_progress(s);
    }
    return true;
}

// C: cutting the corner at the waypoint, one node a frame.
void follow_cut_corner(const FollowFrame& f) {
    FollowerState& s = f.state;
    const NavGraph& g = f.graph;
    const world::CollisionWorld& world = *f.world;
    const std::uint64_t i = s.path_index;
    // After a cut, the floor to the new waypoint is checked again each time. If it is lost, the
    // route steps back to the nearest skipped node that can still be walked to.
    if (s.skip_origin && !walk_floor_check(world, f.origin, at(g.positions, s.path[i]))) {
        bool found = false;
        // With the cut begun at 1 and the index now 3, only node 2 is tested. The starting node
        // itself is taken without a test as the last resort.
        for (std::uint64_t k = i; k-- > *s.skip_origin + 1;) {
            if (walk_floor_check(world, f.origin, at(g.positions, s.path[k]))) {
                s.path_index = k;
                found = true;
                break;
            }
        }
        if (!found) {
            s.path_index = *s.skip_origin;
            s.skip_origin.reset();
        }
        follow_restart_progress(s);
        s.skip_holdoff = FOLLOW_SKIP_HOLDOFF;
        return;
    }
    if (s.skip_holdoff > 0) {
        --s.skip_holdoff;
        return;
    }
    // A cut needs a previous node and a next one, and a marked edge must be started at its own
    // waypoint.
    if (i == 0 || i + 1 >= s.path.size() || s.special_edge) return;
    // The edges around the corner are checked before the geometry, so an unsuitable one ends the
    // attempt without a walk and without a holdoff.
    for (const std::uint64_t k : {i - 1, i, i + 1}) {
        if (!path_index_next(s.path, s.blocked_edges, g, k)) return;
    }
    const math::Vec3& w = at(g.positions, s.path[i]);
    const math::Vec3& x = at(g.positions, s.path[i + 1]);
    if (!(horizontal_distance(f.origin, x) <= 3.0f * g.spacing && std::fabs(x[2] - f.origin[2]) <= FOLLOW_STEP)) return;
    const float ex = x[0] - f.origin[0];
    const float ey = x[1] - f.origin[1];
    // The floor of 1 prevents a division by zero when the bot stands on the next node.
    const float len2 = std::max(ex * ex + ey * ey, 1.0f);
    const float t = std::clamp(((w[0] - f.origin[0]) * ex + (w[1] - f.origin[1]) * ey) / len2, 0.0f, 1.0f);
    const float off_x = w[0] - (f.origin[0] + ex * t);
    const float off_y = w[1] - (f.origin[1] + ey * t);
    // The waypoint must lie within three quarters of a spacing of the straight line to the next
    // node: 36 units at a spacing of 48.
    if (!(std::sqrt(off_x * off_x + off_y * off_y) <= 0.75f * g.spacing)) return;
    bool cuts = walk_floor_check(world, f.origin, x);
    if (cuts) {
        WalkTrail trail;
        const WalkResult walk = follow_simulate(f, x, WalkStyle::Walk, trail);
        // Arriving is not enough: the trail must have no points and no drop above 18.
        cuts = walk_succeeded(walk) && trail.points.empty() && trail.largest_drop <= FOLLOW_STEP;
    }
    if (!cuts) {
        s.skip_holdoff = FOLLOW_SKIP_HOLDOFF;
        return;
    }
    // Only the first of several cuts sets the start, so stepping back can undo the whole chain.
    if (!s.skip_origin) s.skip_origin = i;
    s.path_index += 1;
    follow_restart_progress(s);
}

// F: the route is used up.
void follow_route_end(FollowerMove& out, const FollowFrame& f) {
    FollowerState& s = f.state;
    s.path.clear();
    s.special_edge.reset();
    s.skip_origin.reset();
    s.remembered_flag0_edge.reset();
    s.final_approach = false;
    if (f.goal.kind != 2 || !s.goal_node) {
        s.goal_node.reset();
        return;
    }
    // Having used up the route, the bot may still not be able to walk to the goal point. The
    // recheck then names another node, and with the path empty and no move given, a new route is
    // needed.
    const NodeRecheck recheck = node_recheck_walk(true, *s.goal_node, f.graph, f.world, f.origin, f.goal.point);
    if (recheck.new_route) {
        s.goal_node = recheck.node;
        return;
    }
    s.final_approach = true;
    s.final_approach_origin = f.origin;
    out = {1, goal_steer_point(s.goal_node, f.graph, f.goal.point)};
}

// Gives up the route with a fresh start next time.
void follow_give_up(FollowerState& s) {
    reset_route(s);
    s.replan_fresh = true;
}

}  // namespace

void follow_route(FollowerMove& out, const FollowFrame& f) {
    // Cleared first so that every early return below leaves no move.
    out = {};
    FollowerState& s = f.state;
    const NavGraph& g = f.graph;
    if (f.motion.on_ladder && s.path_index == 0) follow_catch_up_on_ladder(f);
    if (!follow_arrivals(f)) return;
    if (!f.just_landed && f.world != nullptr && f.motion.on_ground && !f.motion.on_ladder && !s.final_approach &&
        s.path_index < s.path.size()) {
        follow_cut_corner(f);
    }
    if (s.path_index >= s.path.size()) {
        follow_route_end(out, f);
        return;
    }

    // The index is read again here because the arrival loop and the cut may both have moved it.
    const std::uint64_t i = s.path_index;
    const std::uint32_t c = s.path[i];
    const math::Vec3& w = at(g.positions, c);
    const float oz = f.origin[2];
    const float d = horizontal_distance(f.origin, w);
    const float h = w[2] - oz;
    const bool has_prev = i > 0;
    const std::uint32_t p = has_prev ? s.path[i - 1] : 0;
    const math::Vec3 pp = has_prev ? at(g.positions, p) : math::Vec3{};
    const bool climbs = current_edge_climbs(s, g);
    const NavEdge* current = has_prev ? find_nav_edge(g, p, c) : nullptr;
    const bool current_flag0 = current != nullptr && current->flag0;
    const float speed = follow_speed(f);
    const bool standing = f.motion.on_ground && !f.motion.on_ladder;

    const float far = 4.0f * g.spacing + (s.wide_arrival ? 24.0f : 0.0f);
    // Too far from the waypoint, the route is dropped but the goal node is carried over the reset.
    // The edge is blocked only if the waypoint also lies more than 48 above and the edge is no
    // climb.
    if (d > far && !(s.flag4_in_range && current_edge_flag4(s, g))) {
        if (has_prev && !climbs && h > FOLLOW_HIGH_ABOVE) {
            block_edge(s, p, c);
            s.replan_fresh = true;
        }
        const std::optional<std::uint32_t> kept = s.goal_node;
        reset_route(s);
        s.goal_node = kept;
        return;
    }
    if (f.motion.on_ground && has_prev && !climbs && h > FOLLOW_HIGH_ABOVE) {
        block_edge(s, p, c);
        follow_give_up(s);
        return;
    }
    // The bot has landed more than 18 below both ends of a nearly level edge, so it fell off along
    // the way. Ends at 0 and a landing at -20 block the edge.
    if (f.just_landed && has_prev && !current_flag0 && std::fabs(pp[2] - w[2]) < FOLLOW_STEP &&
        oz < std::min(pp[2], w[2]) - FOLLOW_STEP) {
        block_edge(s, p, c);
        follow_give_up(s);
        return;
    }
    // Stopped on a ledge partway down a drop, such as at 50 between nodes at 100 and 0. The route
    // is given up without blocking the edge.
    if (d < FOLLOW_NEAR && standing && has_prev && oz - w[2] > FOLLOW_TALL && pp[2] > oz + FOLLOW_TALL) {
        follow_give_up(s);
        return;
    }
    // A bot standing almost still at the height of the previous node has not gone over the drop,
    // although the walk from that node works. Only a failed walk from its own place blocks the
    // edge.
    if (f.world != nullptr && standing && d > FOLLOW_NEAR && has_prev && oz - w[2] > FOLLOW_TALL &&
        speed < FOLLOW_STUCK_SPEED && std::fabs(oz - pp[2]) < FOLLOW_STEP && !current_flag0 &&
        !edge_in_blocks(s.blocked_edges, p, c) && drop_walk_cached(s, *f.world, p, c, pp, w)) {
        if (!walk_succeeded(reprove_edge_walk(*f.world, f.origin, f.motion.velocity, w[0], w[1], w[2], WalkStyle::Walk))) {
            block_edge(s, p, c);
            reset_route(s);
            return;
        }
    }
    if (standing && i == 0 &&
        ((!s.start_planned && h > FOLLOW_STEP) || (s.start_route_code != 0 && oz - s.plan_z > FOLLOW_STEP))) {
        follow_give_up(s);
        return;
    }

    const float m = std::fabs(h) + d;
    // Only a gain of more than one unit counts, but small gains add up because the best is left
    // alone: from 100, readings of 99.5 and 99 stall and 98.5 resets the count.
    if (s.progress_best - 1.0f > m) {
        s.progress_best = m;
        s.progress_stall = 0;
    } else {
        s.progress_stall += 1;
        if (s.progress_stall > FOLLOW_STALL_LIMIT) {
            s.replan_fresh = true;
            s.fail_count += 1;
            // With no previous node there is no edge to blame, so a failure at the start sets a
            // cooldown instead.
            if (has_prev) {
                block_edge(s, p, c);
            } else {
                s.cooldown = FOLLOWER_COOLDOWN_FRAMES;
            }
            reset_route(s);
            return;
        }
    }
    math::Vec3 point = w;
    // While still more than 18 below on a climb, the bot is steered at the ladder's face by the
    // previous node; the height stays that of the waypoint.
    if (oz < w[2] - FOLLOW_STEP && climbs) {
        if (const std::optional<std::array<float, 2>> face = ladder_face_point(g.ladder_boxes, pp)) {
            point[0] = (*face)[0];
            point[1] = (*face)[1];
        }
    }
    out = {1, point};
}

}  // namespace brov::nav
