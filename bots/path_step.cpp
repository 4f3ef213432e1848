/*
 * Works out which graph nodes a bot's route should avoid while standing teammates block its way.
 * `path_avoid_step` unpacks the call and the survey for `follow_path_step`, which counts blocked
 * calls in a row in the bot's `PathStepMemory`, builds a node list once there are enough, and
 * hands that list out until its countdown ends. The memory must therefore persist between calls.
 * The two functions at the end turn a route into nearby points and line segments.
 */
#include "bots/path_step.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <memory>

#include "base/internal_error.h"

namespace brov::bots {

namespace {

constexpr std::uint32_t PATH_BLOCKED_CALLS = 20;
// Counted in calls, including the one that builds the list, since the countdown is set to 200 and
// lowered in the same call.
constexpr std::uint32_t PATH_AVOID_CALLS = 200;
constexpr float PATH_NEAR = 48.0f;
constexpr float PATH_NEAR_HEIGHT = 64.0f;

const StuckCounter* path_stuck_of(std::span<const std::pair<std::uint64_t, StuckCounter>> stuck,
                                  std::uint64_t slot) {
    for (const auto& [s, counter] : stuck) {
        if (s == slot) return &counter;
    }
    return nullptr;
}

// A slot past the table has no team, so such a body never matches the bot's team and is skipped as
// a blocker.
std::optional<std::uint32_t> path_team_of(std::span<const std::uint32_t> teams, std::uint64_t slot) {
    if (slot >= teams.size()) return std::nullopt;
    return teams[slot];
}

float path_flat_length(float x, float y) { return std::sqrt(x * x + y * y); }

const math::Vec3& path_node(const nav::NavGraph& graph, std::uint32_t node) {
    if (node >= graph.positions.size()) internal_error("a route node outside the graph");
    return graph.positions[node];
}

// Flat nearness is an upright cylinder, the other a sphere. A teammate 30 units across and 40 up
// is near in the cylinder but not in the sphere, at a distance of 50.
bool path_near(const PathStepOptions& options, const math::Vec3& rel) {
    if (options.flat_nearness) {
        return path_flat_length(rel[0], rel[1]) < PATH_NEAR && std::fabs(rel[2]) < PATH_NEAR_HEIGHT;
    }
    return std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]) < PATH_NEAR;
}

}  // namespace

PathStepOptions path_step_options(const bots::AvoidStepSwitches& switches) {
    return PathStepOptions{switches[0] != 0, switches[1] != 0, switches[2] != 0};
}

nav::SharedNodeList follow_path_step(PathStepMemory& memory, std::span<const std::uint32_t> route,
                                     std::uint64_t cursor, const nav::NavGraph& graph, std::uint64_t slot,
                                     const std::optional<PlayerView>& view, bool hold,
                                     const PathStepOptions& options, std::span<const std::uint32_t> teams,
                                     std::span<const nav::BotPeerMotion> bodies,
                                     std::span<const std::pair<std::uint64_t, StuckCounter>> stuck) {
    const std::optional<std::uint32_t> own = path_team_of(teams, slot);
    // For a bot on neither team 1 nor team 2 the blockers stay empty, so it never counts as
    // blocked.
    const bool team_known = own && (*own == 1 || *own == 2);
    std::vector<math::Vec3> blockers;
    if (team_known) {
        for (const nav::BotPeerMotion& body : bodies) {
            if (body.client == slot || path_team_of(teams, body.client) != own) continue;
            const StuckCounter* counter = path_stuck_of(stuck, body.client);
            const math::Vec3& v = body.velocity;
            // The stuck counter decides when there is one; speed is only the fallback.
            const bool still = counter != nullptr
                                   ? counter->near_count > 9
                                   : std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) < 10.0f;
            if (still) blockers.push_back(body.position);
        }
    }
    bool blocked = false;
    // The cursor check also guards the `route[cursor]` read below. A call that fails these
    // conditions counts as not blocked and resets the count.
    bool tested = !hold && view && (view->on_ground || (options.check_off_ground && !view->move_flag)) &&
                  !blockers.empty() && cursor < route.size();
    if (tested) {
        const StuckCounter* counter = path_stuck_of(stuck, slot);
        // The bot itself must be held up too, or passing close to a standing teammate would count
        // as blocked.
        tested = counter != nullptr ? counter->far_count > 9
                                    : path_flat_length(view->velocity[0], view->velocity[1]) < 60.0f;
    }
    if (tested) {
        const math::Vec3& bot = view->origin;
        const math::Vec3& next = path_node(graph, route[cursor]);
        const float dx = next[0] - bot[0];
        const float dy = next[1] - bot[1];
        const float d_length = path_flat_length(dx, dy);
        blocked = std::any_of(blockers.begin(), blockers.end(), [&](const math::Vec3& b) {
            const math::Vec3 rel{b[0] - bot[0], b[1] - bot[1], b[2] - bot[2]};
            if (!path_near(options, rel)) return false;
            // True when the teammate lies within 60 degrees of the way to the next node, seen from
            // above. With the node 100 ahead and the teammate 40 ahead and 30 aside, 4000 > 0.5 *
            // 50 * 100 = 2500, so it blocks. One exactly on the bot gives 0 > 0 and does not.
            return rel[0] * dx + rel[1] * dy > 0.5f * path_flat_length(rel[0], rel[1]) * d_length;
        });
    }
    if (!blocked) {
        // One unblocked call restarts the count, but a list already handed out runs on to the end
        // of its countdown.
        memory.blocked_count = 0;
    } else if (++memory.blocked_count >= PATH_BLOCKED_CALLS) {
        std::vector<std::uint32_t> avoid;
        for (const math::Vec3& b : blockers) {
            if (const auto node = nav::nearest_node(graph, b)) avoid.push_back(*node);
            if (options.add_nodes_around) {
                const std::vector<std::uint32_t> around = nav::nodes_within_radius(graph, b, 30.0f, 18.0f);
                avoid.insert(avoid.end(), around.begin(), around.end());
            }
        }
        // `std::unique` drops only adjacent duplicates, so the sort must come first; neighbouring
        // blockers can yield the same node.
        std::sort(avoid.begin(), avoid.end());
        avoid.erase(std::unique(avoid.begin(), avoid.end()), avoid.end());
        // A new list is made rather than the old one changed, so holders of the earlier pointer
        // keep their contents.
        memory.avoid = std::make_shared<const std::vector<std::uint32_t>>(std::move(avoid));
        memory.blocked_count = 0;
        memory.avoid_countdown = PATH_AVOID_CALLS;
        // Starts at node 1 at the earliest and never past the end: a one-node route with cursor 0
        // keeps an empty rest.
        const std::size_t from = std::min<std::size_t>(std::max<std::uint64_t>(cursor, 1), route.size());
        memory.kept_route =
            std::make_shared<const std::vector<std::uint32_t>>(route.begin() + from, route.end());
    }
    if (memory.avoid_countdown > 0) {
        --memory.avoid_countdown;
        return memory.avoid;
    }
    return nav::shared_empty_node_list();
}

nav::SharedNodeList path_avoid_step(const bots::AvoidStepCall& call) {
    // The pointer form of `any_cast` gives null on a wrong type instead of throwing, so both
    // failures end in the same internal error.
    const auto* survey =
        call.step_state != nullptr ? std::any_cast<PathStepSurvey>(call.step_state) : nullptr;
    if (survey == nullptr) internal_error("the path step has no survey state");
    const auto found = survey->views.find(call.client);
    const std::optional<PlayerView> view =
        found != survey->views.end() ? std::optional<PlayerView>(found->second) : std::nullopt;
    return follow_path_step(call.state.path_step, call.state.path, call.state.path_index, call.graph,
                            call.client, view, call.no_bot_checks != 0, path_step_options(call.switches),
                            call.team_of_client, call.bots_off_ladders, survey->stuck);
}

std::vector<math::Vec3> route_points_near(std::span<const std::uint32_t> nodes, const nav::NavGraph& graph,
                                          const math::Vec3& point) {
    std::vector<math::Vec3> points;
    for (const std::uint32_t node : nodes) {
        const math::Vec3& p = path_node(graph, node);
        const float dx = p[0] - point[0];
        const float dy = p[1] - point[1];
        const float dz = p[2] - point[2];
        // Stops at the first node 192 or more units away, so a route that leaves and comes back
        // adds nothing from its return.
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < 192.0f)) break;
        points.push_back(p);
    }
    return points;
}

std::vector<std::pair<math::Vec3, math::Vec3>> route_segments(std::span<const math::Vec3> points) {
    std::vector<std::pair<math::Vec3, math::Vec3>> segments;
    // Starting at 1 gives one segment fewer than points, and none for an empty or single-point
    // list.
    for (std::size_t i = 1; i < points.size(); ++i) segments.emplace_back(points[i - 1], points[i]);
    return segments;
}

}  // namespace brov::bots
