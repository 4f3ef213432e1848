/*
 * Finds a graph node from which a given spot can be seen, and decides tick by tick whether a bot
 * steps aside for a teammate. The sight search walks the graph outward from the spot, sorts what
 * it found by distance to the bot and tests lines until one is clear. For giving way, kept
 * answers, route states and stuck counters become the maps of a `GiveWayContext`, which the plan
 * reads; its record goes back out as an answer. Nothing is stored here between calls, so a
 * give-way counts down only if its last record comes in again as `previous`.
 */
#include "bots/hunt.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/internal_error.h"
#include "bots/queries.h"
#include "nav/tactics.h"

namespace brov::bots {

namespace {

float hunt_horizontal_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// A key that orders floats totally (negative NaNs first, positive last).
std::int32_t hunt_total_key(float value) {
    // Flipping the low 31 bits of a negative value reverses the order among negatives, so -2.0
    // gets a smaller key than -1.0. The sort below needs such a key because plain `<` is no strict
    // weak ordering once a NaN is among the values.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// The first edge of `from` to `target` is one a bot may walk.
bool hunt_walkable(const std::vector<nav::NavEdge>& edges, std::uint32_t target) {
    for (const nav::NavEdge& edge : edges) {
        if (edge.target == target) return !edge.flag0 && !edge.flag3;
    }
    return false;
}

// Folds a slot past the end of `entries` and an entry tagged as no client into null, so callers
// need a single test.
const PlanClientEntry* hunt_entry(const GiveWayContext& context, std::uint64_t slot) {
    if (slot >= context.entries.size()) return nullptr;
    const PlanClientEntry& entry = context.entries[slot];
    return entry.tag == PLAN_NO_ENTRY ? nullptr : &entry;
}

// A missing map and a missing slot both read as 0, below the 10 the plan asks for, so a bot
// without a count starts no give-way.
std::uint32_t hunt_yield_count(const GiveWayContext& context, std::uint64_t slot) {
    if (context.yield_counts == nullptr) return 0;
    const auto found = context.yield_counts->find(slot);
    return found == context.yield_counts->end() ? 0 : found->second;
}

std::int32_t hunt_team(const GiveWayContext& context, std::uint64_t slot) {
    return slot < context.teams.size() ? context.teams[slot] : 0;
}

bool hunt_within_96(const math::Vec3& a, const math::Vec3& b) { return squared_distance(a, b) < 96.0f * 96.0f; }

}  // namespace

std::vector<std::uint32_t> vantage_candidates(const nav::NavGraph& graph, const math::Vec3& spot) {
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, spot);
    if (!start) return {};
    std::vector<bool> visited(graph.positions.size(), false);
    visited[*start] = true;
    std::vector<std::uint32_t> order{*start};
    std::vector<std::uint32_t> round{*start};
    const float reach_sq = VANTAGE_REACH * VANTAGE_REACH;
    // Each pass expands one layer: the start is layer 0, and the 14th pass adds nodes 14 edges
    // out.
    for (std::uint32_t r = 0; r < VANTAGE_ROUNDS && !round.empty(); ++r) {
        std::vector<std::uint32_t> next;
        for (std::uint32_t node : round) {
            const std::vector<nav::NavEdge>& edges = brov::at(graph.edges, node);
            for (const nav::NavEdge& edge : edges) {
                const std::uint32_t target = edge.target;
                if (target >= visited.size() || visited[target]) continue;
                // A target out of reach is neither kept nor expanded, so nodes behind it are found
                // only by a way round that stays within reach.
                if (!(hunt_horizontal_sq(graph.positions[target], spot) < reach_sq)) continue;
                // A refused edge leaves the target unmarked, so another node may still reach it
                // over a walkable one.
                if (!hunt_walkable(edges, target)) continue;
                // Marked when queued, not when expanded, so a node that two nodes of one round
                // lead to enters `order` once.
                visited[target] = true;
                next.push_back(target);
                order.push_back(target);
            }
        }
        round = std::move(next);
    }
    const float least_sq = VANTAGE_MIN_DISTANCE * VANTAGE_MIN_DISTANCE;
    // Near nodes go only now, because the walk had to pass through them to get outward.
    std::erase_if(order, [&](std::uint32_t node) { return !(hunt_horizontal_sq(graph.positions[node], spot) >= least_sq); });
    return order;
}

std::optional<math::Vec3> hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& origin,
                                              const math::Vec3& spot, const LineClear& visible) {
    std::vector<std::uint32_t> candidates = vantage_candidates(graph, spot);
    // The sort must be stable: it is what keeps breadth-first order among equally distant
    // candidates.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
        return hunt_total_key(squared_distance(graph.positions[a], origin)) <
               hunt_total_key(squared_distance(graph.positions[b], origin));
    });
    const std::size_t tries = std::min(candidates.size(), VANTAGE_TRIES);
    for (std::size_t i = 0; i < tries; ++i) {
        const math::Vec3& point = graph.positions[candidates[i]];
        if (visible(point, spot)) return point;
    }
    return std::nullopt;
}

bool inside_no_yield_box(const NoYieldBox& box, const math::Vec3& position) {
    // The nearest point of the box's footprint, with height left to the tests below. For a box
    // from x 0 to 100, a position at x -95 clamps to 0 and is 95 away, so it counts as inside.
    // std::clamp needs min not above max on both axes.
    const math::Vec3 clamped{std::clamp(position[0], box.min[0], box.max[0]),
                             std::clamp(position[1], box.min[1], box.max[1]), position[2]};
    return hunt_horizontal_sq(position, clamped) < 96.0f * 96.0f && position[2] > box.min[2] - 70.0f &&
           position[2] < box.max[2] + 70.0f;
}

bool give_way_candidate(const GiveWayContext& context, const nav::FollowerState& route, std::uint64_t mate,
                        std::uint32_t node, const math::Vec3& bot_position, const math::Vec3& mate_position) {
    const std::vector<std::uint32_t>& path = route.path;
    // An index past the route's end is cut to its length, since an iterator beyond `end()` is
    // undefined; nothing then counts as ahead.
    const std::size_t from = std::min<std::size_t>(route.path_index, path.size());
    // A node still ahead settles it at once, whatever the teammate's yields or the boxes say.
    if (std::find(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), node) != path.end()) return true;
    if (std::find(path.begin(), path.end(), node) == path.end()) return false;
    if (hunt_yield_count(context, mate) < 10) return false;
    return std::none_of(context.no_yield_boxes.begin(), context.no_yield_boxes.end(), [&](const NoYieldBox& box) {
        return inside_no_yield_box(box, bot_position) || inside_no_yield_box(box, mate_position);
    });
}

std::vector<math::Vec3> collect_hunt_points(const nav::NavGraph& graph, const nav::FollowerState& route,
                                            const math::Vec3& mate_position) {
    std::vector<math::Vec3> points;
    for (std::size_t i = route.path_index; i < route.path.size(); ++i) {
        const math::Vec3& point = brov::at(graph.positions, route.path[i]);
        // Stops at the first far point rather than skipping it, so a route that leaves and comes
        // back gives only its first stretch.
        if (!(squared_distance(point, mate_position) < 192.0f * 192.0f)) break;
        points.push_back(point);
    }
    return points;
}

std::optional<GiveWayRecord> give_way_plan(const GiveWayContext& context, std::uint64_t slot) {
    const PlanClientEntry* own = hunt_entry(context, slot);
    if (own == nullptr || !own->in_play) return std::nullopt;
    const std::uint32_t own_yields = hunt_yield_count(context, slot);
    if (context.previous != nullptr) {
        const auto kept = context.previous->find(slot);
        if (kept != context.previous->end() && kept->second.ticks_left > 0) {
            const GiveWayRecord& record = kept->second;
            const PlanClientEntry* mate = hunt_entry(context, record.teammate);
            // Measured from where the bot stood at the start, so its own walk to the side point
            // does not end the give-way.
            if (mate != nullptr && mate->in_play && hunt_within_96(mate->position, record.recorded)) {
                // True from 80 down to 61 ticks left. The bot needed 10 yields to start, so
                // without this grace its old count could end the give-way at once.
                const bool early = record.ticks_left > GIVE_WAY_TICKS - 20;
                if (!early && own_yields >= 10 && hunt_yield_count(context, record.teammate) >= 10) {
                    // Leaving here also means no new give-way is sought this tick, unlike when the
                    // teammate has moved off.
                    return std::nullopt;
                }
                GiveWayRecord going_on = record;
                // With 1 tick left the record still goes out, holding 0; the next tick then falls
                // through to a new search.
                going_on.ticks_left -= 1;
                return going_on;
            }
        }
    }
    if (own_yields < 10 || context.graph == nullptr || context.routes == nullptr) return std::nullopt;
    const nav::NavGraph& graph = *context.graph;
    const std::optional<std::uint32_t> node = nav::nearest_node(graph, own->position);
    if (!node) return std::nullopt;
    const std::int32_t team = hunt_team(context, slot);
    const nav::FollowerState* chosen_route = nullptr;
    std::uint64_t chosen = 0;
    math::Vec3 chosen_position{};
    float best_sq = 0.0f;
    for (const auto& [mate, route] : *context.routes) {
        if (mate == slot || hunt_team(context, mate) != team) continue;
        // Presence alone counts, even with 0 ticks left: a teammate that had a give-way last tick
        // is not given way to.
        if (context.previous != nullptr && context.previous->contains(mate)) continue;
        const PlanClientEntry* entry = hunt_entry(context, mate);
        if (entry == nullptr) continue;
        const float d = squared_distance(entry->position, own->position);
        if (!(d < 96.0f * 96.0f)) continue;
        if (!give_way_candidate(context, route, mate, *node, own->position, entry->position)) continue;
        // The map runs by rising slot and the comparison is strict, so the lowest slot wins a tie.
        if (chosen_route == nullptr || d < best_sq) {
            chosen_route = &route;
            chosen = mate;
            chosen_position = entry->position;
            best_sq = d;
        }
    }
    if (chosen_route == nullptr) return std::nullopt;
    std::vector<math::Vec3> points = collect_hunt_points(graph, *chosen_route, chosen_position);
    // Reached when the teammate's next route point is 192 units or more away, or its route is used
    // up.
    if (points.empty()) points.push_back(own->position);
    GiveWayRecord record;
    record.teammate = chosen;
    record.point = nav::hunt_graph_query(graph, own->position, chosen_position, points);
    record.recorded = own->position;
    record.ticks_left = GIVE_WAY_TICKS;
    return record;
}

GiveWayAnswer give_way_answer_of(const GiveWayRecord& record) {
    return GiveWayAnswer{record.point, static_cast<float>(record.ticks_left), record.teammate,
                         record.recorded};
}

std::map<std::uint64_t, GiveWayRecord> give_way_records_of(
    const std::map<std::uint64_t, GiveWayAnswer>& kept) {
    std::map<std::uint64_t, GiveWayRecord> records;
    for (const auto& [slot, answer] : kept) {
        const float value = answer.value;
        std::uint32_t ticks = 0;
        // The range is tested before the cast because converting a NaN or a float outside the
        // integer's range is undefined. NaN fails both comparisons and keeps 0; 0.5 truncates to
        // 0.
        if (value >= static_cast<float>(GIVE_WAY_TICKS)) {
            ticks = GIVE_WAY_TICKS;
        } else if (value > 0.0f) {
            ticks = static_cast<std::uint32_t>(value);
        }
        records.emplace(slot, GiveWayRecord{answer.teammate, answer.point, answer.recorded, ticks});
    }
    return records;
}

std::map<std::uint64_t, nav::FollowerState> routes_of(
    const std::map<std::uint64_t, nav::FollowerState>& route_map, std::span<const CurrentRoute> routed) {
    std::map<std::uint64_t, nav::FollowerState> routes;
    for (const CurrentRoute& route : routed) {
        if (const auto kept = route_map.find(route.slot); kept != route_map.end())
            routes.emplace(route.slot, kept->second);
    }
    return routes;
}

std::map<std::uint64_t, std::uint32_t> yield_counts_of(const std::map<std::uint64_t, StuckCounter>& stuck) {
    std::map<std::uint64_t, std::uint32_t> counts;
    for (const auto& [slot, counter] : stuck) counts.emplace(slot, counter.near_count);
    return counts;
}

}  // namespace brov::bots
