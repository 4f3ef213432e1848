#pragma once
// The searches of a bot's plan: the vantage point from which to look for an
// enemy lost from sight, and giving way to a teammate whose route runs
// through the bot. Pure over what they are given, so the plans of many bots
// run at once on the "bot plans" workers.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bots/frame.h"
#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/graph.h"

namespace brov::bots {

// The vantage search's bounds: breadth-first rounds, reach around the
// spot, least distance of a candidate from the spot, lines tried.
inline constexpr std::uint32_t VANTAGE_ROUNDS = 14;
inline constexpr float VANTAGE_REACH = 480.0f;
inline constexpr float VANTAGE_MIN_DISTANCE = 160.0f;
inline constexpr std::size_t VANTAGE_TRIES = 12;

// The nodes around `spot` worth looking from, in breadth-first order from
// the node nearest the spot: those reached within 14 rounds over edges
// that are neither jumps nor damaging drops (the first edge to a target
// decides), staying within 480 units of the spot horizontally, and lying
// 160 units or more from it horizontally. Empty without a node near the
// spot.
std::vector<std::uint32_t> vantage_candidates(const nav::NavGraph& graph, const math::Vec3& spot);

// The candidate nearest `origin` (squared 3D distance; breadth-first order
// among equals) of the 12 nearest from which `visible(candidate, spot)`
// holds; none when none of them does.
std::optional<math::Vec3> hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& origin,
                                              const math::Vec3& spot, const LineClear& visible);

// A client as the give-way plan sees it: where it stands and whether it is
// in play; `tag` 2 is no client.
inline constexpr std::uint8_t PLAN_NO_ENTRY = 2;
struct PlanClientEntry {
    math::Vec3 position{};
    bool in_play = false;
    std::uint8_t tag = PLAN_NO_ENTRY;
    bool operator==(const PlanClientEntry&) const = default;
};

// A box where bots never give way to each other.
struct NoYieldBox {
    math::Vec3 min{};
    math::Vec3 max{};
    bool operator==(const NoYieldBox&) const = default;
};

// A give-way under way: the teammate given way to, the side point to stand
// at, where the bot stood when it started, and the ticks left.
inline constexpr std::uint32_t GIVE_WAY_TICKS = 80;
struct GiveWayRecord {
    std::uint64_t teammate = 0;
    math::Vec3 point{};
    math::Vec3 recorded{};
    std::uint32_t ticks_left = GIVE_WAY_TICKS;
    bool operator==(const GiveWayRecord&) const = default;
};

// What the give-way plan reads of the tick, all by client slot.
struct GiveWayContext {
    const nav::NavGraph* graph = nullptr;
    std::span<const PlanClientEntry> entries;
    const std::map<std::uint64_t, nav::FollowerState>* routes = nullptr;
    const std::map<std::uint64_t, std::uint32_t>* yield_counts = nullptr;
    const std::map<std::uint64_t, GiveWayRecord>* previous = nullptr;
    std::span<const std::int32_t> teams;
    std::span<const NoYieldBox> no_yield_boxes;
};

// Whether `position` counts as inside `box`: under 96 units from it
// horizontally and strictly within 70 units of its height span.
bool inside_no_yield_box(const NoYieldBox& box, const math::Vec3& position);

// Whether the teammate of `slot` with route `route` at `mate_position`
// runs through the bot at `bot_position`, whose nearest node is `node`.
bool give_way_candidate(const GiveWayContext& context, const nav::FollowerState& route, std::uint64_t mate,
                        std::uint32_t node, const math::Vec3& bot_position, const math::Vec3& mate_position);

// The teammate's leading route points within 192 units of it.
std::vector<math::Vec3> collect_hunt_points(const nav::NavGraph& graph, const nav::FollowerState& route,
                                            const math::Vec3& mate_position);

// The give-way of the bot in `slot` this tick: the previous one going on,
// a new one, or none.
std::optional<GiveWayRecord> give_way_plan(const GiveWayContext& context, std::uint64_t slot);

// The give-way as the bots' frame keeps it from frame to frame: the side
// point, the ticks left as the value, the teammate and the recorded
// position.
GiveWayAnswer give_way_answer_of(const GiveWayRecord& record);

// The frame's kept answers as last tick's give-way records; a value below
// 0 or not a number reads as no ticks left, one past the give-way's span
// as the whole span.
std::map<std::uint64_t, GiveWayRecord> give_way_records_of(
    const std::map<std::uint64_t, GiveWayAnswer>& kept);

// The route states of the bots the frame lists with a route (`routed`,
// by slot), taken from the driver's route map; slots without a state are
// left out.
std::map<std::uint64_t, nav::FollowerState> routes_of(
    const std::map<std::uint64_t, nav::FollowerState>& route_map, std::span<const CurrentRoute> routed);

// The yield counts of the bots: the frames each has stood within reach of
// its near stuck anchor.
std::map<std::uint64_t, std::uint32_t> yield_counts_of(const std::map<std::uint64_t, StuckCounter>& stuck);

}  // namespace brov::bots
