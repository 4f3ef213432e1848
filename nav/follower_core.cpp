/*
 * Advances one bot's route by a frame, with `FollowerState` carrying all progress from call to
 * call. `follow_path_core` first ages timers and blocks, then settles the goal, discards a route
 * that no longer holds, and plans when the path is empty. Planning chooses a start node, opens a
 * search and feeds it a slice of the shared budget, so one search can span several frames. A found
 * route is installed and handed to `follow_route` in the same frame; a failed search is reopened
 * with looser restrictions until the ladder ends in a cool-down. An empty `path` is the signal to
 * plan, which is why the reset helpers clear it.
 */
#include "nav/follower_core.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "math/game_random.h"
#include "nav/finish.h"
#include "nav/follower_checks.h"
#include "nav/follower_follow.h"
#include "nav/memo_backends.h"
#include "nav/probe.h"

namespace brov::nav {
namespace {

// Height step in both directions: the threshold for a climbing edge, for a drop worth watching,
// and for the margins of a bad landing.
constexpr float CORE_EDGE_DROP = 39.0f;
constexpr float CORE_GOAL_FIT_RADIUS = 128.0f;
constexpr float CORE_GOAL_FIT_HEIGHT = 39.0f;
constexpr float CORE_START_HEIGHT = 18.0f;
constexpr float CORE_LANDING_REACH = 24.0f;
constexpr float CORE_FINAL_FALL = 48.0f;
constexpr float CORE_GIVE_WAY_REACH = 30.0f;
// Largest reached set that is remembered as a dead end. With 64 or more nodes reached, the search
// is retried without the avoid list instead.
constexpr std::size_t CORE_DEAD_END_LIMIT = 63;
constexpr std::uint32_t CORE_RECENT_FRAMES = 20;
// The near value is tried first when the goal node is avoided, the far one when that finds no
// replacement.
constexpr std::int32_t CORE_REPLACE_NEAR = 6;
constexpr std::int32_t CORE_REPLACE_FAR = 13;

float core_z(const NavGraph& graph, std::uint32_t node) { return at(graph.positions, node)[2]; }

float core_dist3(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Compares contents, not pointers, and a null list equals an empty one, so a rebuilt but identical
// avoid list does not count as a change.
bool core_same_list(const SharedNodeList& a, const SharedNodeList& b) {
    const std::vector<std::uint32_t>& x = a ? *a : *shared_empty_node_list();
    const std::vector<std::uint32_t>& y = b ? *b : *shared_empty_node_list();
    return x == y;
}

bool core_list_empty(const SharedNodeList& list) { return !list || list->empty(); }

// Only the route itself: the goal node and the search stay.
void core_drop_route(FollowerState& state) {
    // `path_index` and the progress fields keep stale values here; `core_accept_route` sets them
    // again before the next route is followed.
    state.path.clear();
    state.special_edge.reset();
    state.skip_origin.reset();
}

// The expiry frame is left behind, so a search already running keeps a block even after it has
// lapsed in the state.
std::vector<NodePair> core_pairs_of(const std::vector<BlockedEdge>& blocks) {
    std::vector<NodePair> pairs;
    pairs.reserve(blocks.size());
    for (const BlockedEdge& b : blocks) pairs.push_back({b.from, b.to});
    return pairs;
}

// The same request from the same start to the same goal with other
// restrictions; penalties, jitter and extra cost are kept.
PathRequest core_retry_request(const NavGraph& graph, const PathRequest& failed,
                               std::vector<NodePair> blocked, SharedNodeList avoid, SharedNodeList give_way,
                               bool flag3_always) {
    return init_path_search(graph, failed.start, failed.goal, std::move(blocked),
                            RouteBends{failed.penalised_pairs, failed.penalty_factor, failed.jitter_seed,
                                       failed.flag0_extra_cost, flag3_always, std::move(avoid),
                                       std::move(give_way)});
}

// The nodes the search reached, ascending.
std::vector<std::uint32_t> core_reached_nodes(const PathRequest& request) {
    // Sorted because `core_accept_route` looks nodes up in the remembered list by binary search.
    std::vector<std::uint32_t> reached = request.reached;
    std::sort(reached.begin(), reached.end());
    return reached;
}

// Bundle of references for a single call; it must not outlive the arguments of `follow_path_core`.
// `kind` is the normalised goal kind, so test it rather than `goal.kind`.
struct CoreFrame {
    FollowerState& state;
    const NavGraph& graph;
    const world::CollisionWorld* world;
    const FollowerGoal& goal;
    std::uint32_t kind;
    const math::Vec3& origin;
    const BotMotion& motion;
    std::uint64_t& rng_state;
};

// Whether goal node `g` still stands for the goal point, `usable` being the
// point's usable node.
bool core_goal_fits(const CoreFrame& f, std::uint32_t g, std::optional<std::uint32_t> usable) {
    const math::Vec3& gp = at(f.graph.positions, g);
    const float to_point = core_dist3(gp, f.goal.point);
    // Near the point, a missing usable node is accepted, but a present one must be on about the
    // same level. A goal node 100 units from the point fails if the usable node lies 50 units
    // higher, since 50 exceeds 39. Farther than 128 units out, the usable node must exist and be
    // close to `g` in both distance and height.
    if (to_point <= CORE_GOAL_FIT_RADIUS) {
        return !usable || std::fabs(gp[2] - core_z(f.graph, *usable)) <= CORE_GOAL_FIT_HEIGHT;
    }
    return usable && core_dist3(gp, at(f.graph.positions, *usable)) <= CORE_GOAL_FIT_RADIUS &&
           std::fabs(gp[2] - core_z(f.graph, *usable)) <= CORE_GOAL_FIT_HEIGHT;
}

// Kind 2: keeps or re-targets the goal node; true when the final approach
// gave the frame's move.
bool core_point_goal(FollowerMove& out, const CoreFrame& f) {
    FollowerState& s = f.state;
    const std::optional<std::uint32_t> usable = nearest_usable_node(f.graph, f.goal.point);
    if (s.goal_node && core_goal_fits(f, *s.goal_node, usable)) {
        if (!s.final_approach) return false;
        // The direct approach lasts while the bot has not sunk more than 48 units below where it
        // began and the recheck asks for no new route.
        if (f.origin[2] >= s.final_approach_origin[2] - CORE_FINAL_FALL &&
            !node_recheck_walk(true, *s.goal_node, f.graph, f.world, f.origin, f.goal.point).new_route) {
            out = {1, goal_steer_point(s.goal_node, f.graph, f.goal.point)};
            return true;
        }
        // Clears the final approach and the path, so returning false lets planning start in this
        // same frame.
        reset_route(s);
        s.goal_node = usable;
        return false;
    }
    // The old saved route is taken out before the current one is stored in its place. A goal
    // flipping between two places can thus swap the two routes back and forth without a new
    // search.
    std::optional<RecentPath> recent = std::move(s.recent_path);
    s.recent_path.reset();
    const bool restorable =
        recent && s.tick - recent->frame <= CORE_RECENT_FRAMES && core_goal_fits(f, recent->goal_node, usable);
    // Must come before `reset_route`, which empties the path and the goal node being saved.
    if (s.goal_node && !s.path.empty() && !s.final_approach) {
        s.recent_path = RecentPath{s.path, s.path_index, *s.goal_node, s.progress_best, s.progress_stall, s.tick};
    }
    reset_route(s);
    if (restorable) {
        s.goal_node = recent->goal_node;
        s.path = std::move(recent->path);
        s.path_index = recent->path_index;
        s.progress_best = recent->progress_best;
        s.progress_stall = recent->progress_stall;
    } else {
        // May be empty. The set-up then finds no goal node for kind 2 and starts a cool-down.
        s.goal_node = usable;
    }
    return false;
}

// The start node of a new search; none gives no move.
std::optional<std::uint32_t> core_start_node(const CoreFrame& f, const StartNodeTest& start_test) {
    FollowerState& s = f.state;
    if (f.motion.on_ladder) {
        const std::optional<std::uint32_t> snapped = snap_point_to_graph(f.graph, f.origin);
        if (!snapped) return std::nullopt;
        s.start_planned = true;
        s.start_route_code = 0;
        s.start_on_route = 0;
        return snapped;
    }
    if (f.world == nullptr) {
        const std::optional<std::uint32_t> nearest = nearest_node(f.graph, f.origin);
        if (!nearest) return std::nullopt;
        s.start_planned = false;
        s.start_route_code = 0;
        s.start_on_route = 0;
        return nearest;
    }
    // One-shot flag, consumed here. It skips the nearest-node shortcut below, so a replan after a
    // bad landing or an avoided node goes through the full start plan. The ladder and no-world
    // branches leave it set.
    const bool fresh = s.replan_fresh;
    s.replan_fresh = false;
    if (!fresh) {
        const std::optional<std::uint32_t> nearest = nearest_node(f.graph, f.origin);
        if (!nearest) return std::nullopt;
        // The nearest node is good enough when it is within 18 units of the bot's height, not
        // avoided and reachable by a straight walk.
        if (std::fabs(core_z(f.graph, *nearest) - f.origin[2]) <= CORE_START_HEIGHT &&
            !node_unusable(s, f.world, f.origin, f.graph, *nearest)) {
            s.start_planned = false;
            s.start_route_code = 0;
            s.start_on_route = 0;
            return nearest;
        }
    }
    const RoutePlan plan = plan_follow_route(f.graph, *f.world, f.origin, start_test);
    if (plan.code == RoutePlanCode::NoCandidate) return std::nullopt;
    // `BestCandidate` is stored as 0, the same value the shortcuts write; other codes are kept as
    // they are.
    s.start_route_code = plan.code == RoutePlanCode::BestCandidate ? 0 : static_cast<std::uint8_t>(plan.code);
    s.plan_z = f.origin[2];
    s.start_planned = true;
    s.start_on_route =
        plan.code == RoutePlanCode::BestCandidate && (f.motion.on_ground || f.motion.on_ladder) ? 1u : 0u;
    return plan.node;
}

bool core_goal_reachable(const CoreFrame& f, std::uint32_t start) {
    FollowerState& s = f.state;
    // For a point goal the check may answer with a different node, which then replaces the goal
    // node. `goal_node` must be set before the call.
    if (f.kind == 2) {
        const auto [reaches, node] = node_reaches(f.graph, start, *s.goal_node);
        if (reaches) s.goal_node = node;
        return reaches;
    }
    return component_reaches(f.graph, start, *s.goal_node);
}

// Sets up a search; false gives no move.
bool core_set_up_search(const CoreFrame& f, const StartNodeTest& start_test) {
    FollowerState& s = f.state;
    const std::optional<std::uint32_t> start = core_start_node(f, start_test);
    // No cool-down on this exit, so the start is looked for again on the next frame.
    if (!start) return false;
    s.plan_origin = f.origin;
    bool reachable = false;
    if (s.goal_node) {
        reachable = core_goal_reachable(f, *start);
    } else {
        std::optional<std::uint32_t> picked;
        // Roaming and fleeing choose their own goal node from the start node, drawing on the bot's
        // random state. Kind 2 got its node earlier, in `core_point_goal`.
        if (f.kind == 1) {
            picked = pick_far_goal_node(f.graph, *start, f.origin, [&f] {
                return static_cast<std::int32_t>(math::bot_rng_next(f.rng_state));
            });
        } else if (f.kind == 3) {
            picked = pick_node_away_from(f.graph, *start, f.origin, f.goal.point,
                                         [&f] { return math::bot_rng_next(f.rng_state); });
        }
        if (picked) {
            s.goal_node = picked;
            reachable = core_goal_reachable(f, *start);
        }
    }
    if (!s.goal_node || !reachable) {
        reset_route(s);
        // The next 20 calls count this down and return without a move, so an unreachable goal does
        // not cost a set-up each frame.
        s.cooldown = FOLLOWER_COOLDOWN_FRAMES;
        return false;
    }
    // A hit proves the list is not null, which the dereferences below rely on. If neither pass
    // finds a replacement, the avoided node stays the goal.
    if (node_in_list(s.avoid_nodes, *s.goal_node)) {
        std::optional<std::uint32_t> replacement =
            replacement_node_near(f.graph, *s.goal_node, *s.avoid_nodes, *start, CORE_REPLACE_NEAR);
        if (!replacement) {
            replacement = replacement_node_near(f.graph, *s.goal_node, *s.avoid_nodes, *start, CORE_REPLACE_FAR);
        }
        if (replacement) s.goal_node = replacement;
    }
    // Remembered for `core_no_path`, which may drop the ordinary blocks once if this search fails.
    s.search_used_blocks = !s.blocked_edges.empty();
    s.search = init_path_search(f.graph, *start, *s.goal_node, core_pairs_of(s.blocked_edges),
                                RouteBends{s.penalised_pairs, s.penalty_factor, s.jitter_seed, s.flag0_extra_cost,
                                           false, s.avoid_nodes ? s.avoid_nodes : shared_empty_node_list(),
                                           s.give_way_nodes ? s.give_way_nodes : shared_empty_node_list()});
    return true;
}

bool core_route_near_give_way(const CoreFrame& f, const PathRequest& request, const std::vector<std::uint32_t>& route) {
    const FollowerState& s = f.state;
    if (core_list_empty(s.give_way_nodes)) return false;
    // The state has give-way nodes but the search ran without them, so the route counts as near
    // with no distance measured.
    if (core_list_empty(request.give_way_nodes)) return true;
    if (route.empty()) return false;
    const math::Vec3& first = at(f.graph.positions, route[0]);
    for (const math::Vec3& point : s.give_way_points) {
        // Just the first two legs matter here: from the bot to the first node, and from there to
        // the second.
        if (horizontal_segment_distance(point, f.origin, first) < CORE_GIVE_WAY_REACH) return true;
        if (route.size() >= 2 &&
            horizontal_segment_distance(point, first, at(f.graph.positions, route[1])) < CORE_GIVE_WAY_REACH)
            return true;
    }
    return false;
}

// Takes the route the search found; true when it is followed this frame.
void core_accept_route(const CoreFrame& f, PathRequest request, std::vector<std::uint32_t> route) {
    FollowerState& s = f.state;
    // Marks a route found with the avoid list lifted. Without the mark, `follow_path_core` would
    // drop it for crossing an avoided node and plan again.
    s.route_ignores_avoid = !core_list_empty(s.avoid_nodes) && core_list_empty(request.avoid_nodes);
    s.route_near_give_way = core_route_near_give_way(f, request, route);
    // The dead-end memory survives while new routes still begin inside the remembered set; an
    // empty route or one starting elsewhere clears it.
    if (s.dead_end_nodes &&
        (route.empty() || !std::binary_search(s.dead_end_nodes->begin(), s.dead_end_nodes->end(), route[0]))) {
        s.dead_end_nodes.reset();
    }
    s.path = std::move(route);
    s.path_index = 0;
    s.progress_best = std::numeric_limits<float>::infinity();
    s.progress_stall = 0;
    if (const std::optional<RecentPath> resumed = recent_path_resume(s.recent_path, s.tick, s.path)) {
        // The new route begins with the edge the bot was already on, so it heads for the second
        // node and keeps its progress counters instead of starting them over.
        s.path_index = 1;
        s.progress_best = resumed->progress_best;
        s.progress_stall = resumed->progress_stall;
    }
}

// The retry ladder after a search found nothing.
void core_no_path(const CoreFrame& f, PathRequest failed) {
    FollowerState& s = f.state;
    const SharedNodeList empty = shared_empty_node_list();
    // First rung: give-way nodes are lifted while blocks and the avoid list stay. Each rung just
    // stores a new search, which runs from the next planning frame on.
    if (!core_list_empty(failed.give_way_nodes)) {
        s.search = core_retry_request(f.graph, failed, failed.blocked_pairs, failed.avoid_nodes, empty,
                                      failed.flag3_always);
        return;
    }
    if (s.search_used_blocks) {
        // Cleared so this rung is taken once per set-up. Hard blocks still hold, which keeps an
        // edge that was blocked twice out of the retry.
        s.search_used_blocks = false;
        s.search = core_retry_request(f.graph, failed, core_pairs_of(s.hard_blocked_edges),
                                      failed.avoid_nodes, empty, true);
        return;
    }
    const bool avoided = !core_list_empty(failed.avoid_nodes);
    std::vector<std::uint32_t> reached = core_reached_nodes(failed);
    // Last rung: a large reached area earns a try without the avoid list. That retry carries an
    // empty list, so `avoided` is false if it fails too and the ladder ends.
    if (avoided && reached.size() > CORE_DEAD_END_LIMIT) {
        s.search =
            core_retry_request(f.graph, failed, core_pairs_of(s.hard_blocked_edges), empty, empty, true);
        return;
    }
    if (avoided) {
        s.dead_end_nodes = std::move(reached);
        // The list the dead end was found under; when the avoid list later differs from it,
        // `follow_path_core` forgets the dead end.
        s.dead_end_avoid = s.avoid_nodes ? s.avoid_nodes : empty;
    }
    reset_route(s);
    s.cooldown = FOLLOWER_COOLDOWN_FRAMES;
}

// Planning with an empty route; true when a route was found and is to be
// followed this frame.
bool core_plan(const CoreFrame& f, std::uint32_t& budget, const StartNodeTest& start_test) {
    FollowerState& s = f.state;
    if (s.planning_disabled) return false;
    // Refreshed on each planning frame, so it tells whether the bot was on a ladder when the route
    // was finished, not when the search began.
    s.planned_on_ladder = f.motion.on_ladder;
    if (budget == 0) return false;
    if (!s.search && !core_set_up_search(f, start_test)) return false;
    const std::uint32_t slice = std::min(budget, FOLLOWER_SEARCH_SLICE);
    std::uint32_t left = slice;
    PathResult result = astar_search(*s.search, f.graph, left);
    // Charges at least one expansion, so even a search that ends at once uses up shared budget.
    // With a budget of 5000 and 500 left of a 2000 slice, 1500 are charged and 3500 remain.
    const std::uint32_t used = std::max<std::uint32_t>(slice - left, 1);
    budget = budget > used ? budget - used : 0;
    switch (result.outcome) {
    case PathOutcome::BudgetExhausted:
        // The search stays in the state and continues on a later frame from the same start and
        // goal.
        return false;
    case PathOutcome::Path: {
        PathRequest request = std::move(*s.search);
        s.search.reset();
        core_accept_route(f, std::move(request), std::move(result.path));
        return true;
    }
    case PathOutcome::NoPath: {
        // Moved out and reset first, because `core_no_path` may put a new search into the same
        // field.
        PathRequest failed = std::move(*s.search);
        s.search.reset();
        core_no_path(f, std::move(failed));
        return false;
    }
    }
    return false;
}

}  // namespace

const NavEdge* find_nav_edge(const NavGraph& graph, std::uint32_t from, std::uint32_t to) {
    for (const NavEdge& edge : at(graph.edges, from)) {
        if (edge.target == to) return &edge;
    }
    return nullptr;
}

// Direction counts: a block on (a, b) does not match (b, a). Expiry is not looked at; lapsed
// entries are removed at the start of the frame.
bool edge_in_blocks(const std::vector<BlockedEdge>& list, std::uint32_t from, std::uint32_t to) {
    return std::any_of(list.begin(), list.end(),
                       [&](const BlockedEdge& b) { return b.from == from && b.to == to; });
}

bool node_in_list(const SharedNodeList& list, std::uint32_t node) {
    return list && std::binary_search(list->begin(), list->end(), node);
}

float horizontal_segment_distance(const math::Vec3& p, const math::Vec3& a, const math::Vec3& b) {
    const float ex = b[0] - a[0];
    const float ey = b[1] - a[1];
    // The floor avoids dividing by zero when a and b share x and y; t is then 0 and the result is
    // the distance to a. For p (5, 3), a (0, 0) and b (10, 0), t is 0.5 and the distance 3.
    const float len2 = std::max(ex * ex + ey * ey, 0.000001f);
    const float t = std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / len2, 0.0f, 1.0f);
    const float dx = p[0] - (a[0] + ex * t);
    const float dy = p[1] - (a[1] + ey * t);
    return std::sqrt(dx * dx + dy * dy);
}

// Blocks, cool-down, dead-end memory and the saved recent route are left alone. A caller that
// wants to keep the goal node must copy it first.
void reset_route(FollowerState& state) {
    state.goal_node.reset();
    state.search.reset();
    state.path.clear();
    state.remembered_flag0_edge.reset();
    state.special_edge.reset();
    state.skip_origin.reset();
    state.final_approach = false;
}

void block_edge(FollowerState& state, std::uint32_t a, std::uint32_t b) {
    // A block set at tick 100 gets 300 and is removed at the start of tick 300.
    const std::uint32_t until = state.tick + FOLLOWER_BLOCK_FRAMES;
    if (state.recent_path) {
        const std::vector<std::uint32_t>& p = state.recent_path->path;
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            // A saved route over this edge is forgotten, or a returning goal would restore it and
            // lead the bot back onto the blocked edge. The loop must stop here, as `p` refers into
            // the route just destroyed.
            if (p[k] == a && p[k + 1] == b) {
                state.recent_path.reset();
                break;
            }
        }
    }
    // Tested before the push below; the other way round, a first block would already count as a
    // second one.
    if (edge_in_blocks(state.blocked_edges, a, b)) state.hard_blocked_edges.push_back({a, b, until});
    state.blocked_edges.push_back({a, b, until});
}

std::optional<RecentPath> recent_path_resume(const std::optional<RecentPath>& recent, std::uint32_t tick,
                                             const std::vector<std::uint32_t>& new_route) {
    // At index 0 no edge was under way, so there is nothing to continue.
    if (!recent || tick - recent->frame > CORE_RECENT_FRAMES || recent->path_index == 0) return std::nullopt;
    const std::uint64_t i = recent->path_index;
    const std::vector<std::uint32_t>& old = recent->path;
    if (new_route.size() < 2 && i >= old.size()) return recent;
    // The new route must open with the old current edge. With old route 4, 7, 9 at index 2, a new
    // route 7, 9, 12 matches; one opening 7, 8 does not.
    if (i < old.size() && new_route.size() >= 2 && new_route[0] == old[i - 1] && new_route[1] == old[i]) return recent;
    return std::nullopt;
}

bool node_unusable(const FollowerState& state, const world::CollisionWorld* world, const math::Vec3& point,
                   const NavGraph& graph, std::uint32_t node) {
    if (node_in_list(state.avoid_nodes, node)) return true;
    return world != nullptr && !walk_straight_check(*world, point, at(graph.positions, node));
}

bool current_edge_climbs(const FollowerState& state, const NavGraph& graph) {
    const std::uint64_t i = state.path_index;
    // Index 0 still heads for the first node and an index past the end has finished the route, so
    // neither has a current edge.
    if (i == 0 || i >= state.path.size()) return false;
    return core_z(graph, state.path[i]) > core_z(graph, state.path[i - 1]) + CORE_EDGE_DROP;
}

bool current_edge_flag4(const FollowerState& state, const NavGraph& graph) {
    const std::uint64_t i = state.path_index;
    if (i == 0 || i >= state.path.size()) return false;
    const NavEdge* edge = find_nav_edge(graph, state.path[i - 1], state.path[i]);
    return edge != nullptr && edge->flag4;
}

bool drop_walk_cached(FollowerState& state, const world::CollisionWorld& world, std::uint32_t a, std::uint32_t b,
                      const math::Vec3& from, const math::Vec3& to) {
    EdgePairCache& cache = state.drop_walk_cache;
    // Keyed by the node ids alone: other points for the same edge get the remembered answer until
    // a different edge takes the single slot.
    if (cache.from == a && cache.to == b && cache.answer != PAIR_CACHE_EMPTY) return cache.answer != 0;
    const WalkResult walk = reprove_edge_walk(world, from, std::nullopt, to[0], to[1], to[2], WalkStyle::Walk);
    const bool ok = walk.status == WalkStatus::Arrived && !walk.jumped;
    cache = {a, b, static_cast<std::uint8_t>(ok ? 1 : 0)};
    return ok;
}

void follow_path_core(FollowerMove& out, FollowerState& state, const NavGraph& graph,
                      const world::CollisionWorld* world, const FollowerGoal& goal, const math::Vec3& origin,
                      const BotMotion& motion, std::uint32_t& budget, std::uint64_t& rng_state,
                      const StartNodeTest& start_test) {
    // Cleared up front, so each early return below means no move.
    out = {};
    FollowerState& s = state;
    s.tick += 1;
    s.reprove_request.reset();
    // Reads last frame's `was_airborne`, so it must come before that field is overwritten. A bot
    // on a ladder does not count as airborne.
    const bool just_landed = motion.on_ground && s.was_airborne;
    const bool airborne = !motion.on_ground && !motion.on_ladder;
    s.was_airborne = airborne;

    const auto expired = [&s](const BlockedEdge& b) { return b.until <= s.tick; };
    std::erase_if(s.blocked_edges, expired);
    std::erase_if(s.hard_blocked_edges, expired);
    if (s.dead_end_nodes && !core_same_list(s.avoid_nodes, s.dead_end_avoid)) s.dead_end_nodes.reset();
    if (s.tick >= s.give_way_until && !core_list_empty(s.give_way_nodes)) {
        s.give_way_nodes = shared_empty_node_list();
        s.route_near_give_way = false;
        s.give_way_points.clear();
    }
    // Placed after the expiry steps, so blocks and give-way lists keep ageing during a cool-down.
    if (s.cooldown > 0) {
        --s.cooldown;
        return;
    }

    std::optional<EdgeNodes> bad_landing;
    if (airborne) {
        // Remembers the first drop edge seen in the air and keeps it until the bot is no longer
        // airborne, even if the path index moves on.
        if (s.path_index > 0 && s.path_index < s.path.size() && !s.drop_watch) {
            const std::uint32_t a = s.path[s.path_index - 1];
            const std::uint32_t b = s.path[s.path_index];
            if (core_z(graph, a) - core_z(graph, b) > CORE_EDGE_DROP) s.drop_watch = EdgeNodes{a, b};
        }
    } else {
        const std::optional<EdgeNodes> watched = s.drop_watch;
        s.drop_watch.reset();
        if (watched && just_landed) {
            const math::Vec3& pa = at(graph.positions, watched->first);
            const math::Vec3& pb = at(graph.positions, watched->second);
            // Catches a landing on something between the two nodes and almost above the lower one.
            // With nodes at heights 200 and 0, touching down at 100 within 24 units of the lower
            // node qualifies, since 100 lies between 39 and 161.
            if (origin[2] > pb[2] + CORE_EDGE_DROP && origin[2] < pa[2] - CORE_EDGE_DROP &&
                horizontal_distance(origin, pb) < CORE_LANDING_REACH) {
                bad_landing = watched;
            }
        }
    }

    const std::uint32_t kind = goal.kind <= 3 ? goal.kind : 0;
    if (!s.goal_kind_seen || *s.goal_kind_seen != kind) {
        s.goal_kind_seen = kind;
        s.final_approach = false;
        // Without an anchor, the flee check below resets the route, so a switch to kind 3 chooses
        // a new goal node.
        s.flee_anchor.reset();
    }
    const CoreFrame f{s, graph, world, goal, kind, origin, motion, rng_state};
    if (kind == 0) {
        reset_route(s);
        s.dead_end_nodes.reset();
        return;
    }
    if (kind == 2 && core_point_goal(out, f)) return;
    // The anchor moves only when the route is reset, so slow drift of the point adds up until it
    // passes 128 units.
    if (kind == 3 && (!s.flee_anchor || core_dist3(*s.flee_anchor, goal.point) > CORE_GOAL_FIT_RADIUS)) {
        reset_route(s);
        s.flee_anchor = goal.point;
    }

    if (bad_landing) {
        // Called twice on purpose: the second call finds the first block and adds a hard one, so
        // the retry that drops ordinary blocks still shuns this drop.
        block_edge(s, bad_landing->first, bad_landing->second);
        block_edge(s, bad_landing->first, bad_landing->second);
        reset_route(s);
        s.replan_fresh = true;
        return;
    }
    if (!s.path.empty() && !s.route_ignores_avoid) {
        // Checks the nodes still ahead except the last, because an avoided goal node is allowed
        // when no replacement was found. The goal is kept and planning follows in this frame.
        for (std::uint64_t k = std::max<std::uint64_t>(s.path_index, 1); k + 1 < s.path.size(); ++k) {
            if (node_in_list(s.avoid_nodes, s.path[k])) {
                core_drop_route(s);
                s.replan_fresh = true;
                break;
            }
        }
    }
    // The bot got onto a ladder before reaching the first node of a route planned off it. Unless
    // that node is among those at the bot's position, the route is planned again from the ladder
    // to the same goal.
    if (!s.path.empty() && s.path_index == 0 && motion.on_ladder && !motion.on_ground && !s.planned_on_ladder) {
        const std::vector<std::uint32_t> here = nodes_by_cell_lists(graph, origin);
        if (std::find(here.begin(), here.end(), s.path[0]) == here.end()) {
            const std::optional<std::uint32_t> kept = s.goal_node;
            reset_route(s);
            s.goal_node = kept;
        }
    }
    // A route found this frame falls through and is followed at once; otherwise the frame ends
    // without a move.
    if (s.path.empty() && !core_plan(f, budget, start_test)) return;
    follow_route(out, FollowFrame{s, graph, world, goal, origin, motion, just_landed});
}

}  // namespace brov::nav
