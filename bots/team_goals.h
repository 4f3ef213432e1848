#pragma once
// The CoD2 objective games' goals of every bot, each tick: which objective
// is its own and which the enemy's, where on the graph each is reached, the
// order the team's bots share the work in, the teammate to stay with, and
// who is nearest the contested area. The host's game-type step reads the
// objective state from the level; this module reads the graph only through
// the point queries and caches their answers in the bots' navigation state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bots/self_view.h"
#include "math/vec3.h"
#include "nav/bot_nav_state.h"
#include "nav/level_source.h"

namespace brov::bots {

struct OptionalGoalBox {
    bool present = false;
    nav::NavBox box;
};

struct ObjectiveRecord {
    ObjectiveHolder holder;
    nav::NavBox main;
    OptionalGoalBox first;
    OptionalGoalBox second;
    std::uint32_t team = 0;
};

struct ObjectivePoint {
    math::Vec3 point{};
    std::uint32_t team = 0;
    float radius = 0.0f;
};

// Sub-kind 0: objective goals; 2: a point goal; any other: none.
struct ObjectiveListState {
    std::uint32_t sub_kind = 0;
    std::vector<ObjectiveRecord> objectives;
    std::uint64_t copied_value = 0;
    std::optional<ObjectivePoint> point;
};

struct ObjectiveArea {
    math::Vec3 point{};
    nav::NavBox box;
};

struct TeamObjectivesState {
    // "axis" is team 1, "allies" team 2, any other name none.
    std::string first_team;
    std::string second_team;
    std::vector<nav::NavBox> boxes;
    std::optional<ObjectiveArea> area;
};

using Cod2ObjectiveState = std::variant<std::monostate, ObjectiveListState, TeamObjectivesState>;

// One bot of this tick: its client number and the view just built.
struct BotTickEntry {
    std::uint64_t client = 0;
    BotSelfView view;
};

struct TeamGoalsInput {
    const Cod2ObjectiveState& objectives;
    // By client number; 1 and 2 are the playing teams.
    std::span<const std::uint32_t> teams;
    std::uint32_t seed = 0;
    // By client number, the origin of each client in play (empty: free).
    std::span<const std::optional<math::Vec3>> client_origins;
    // By client number, the state byte of the bot record (empty: no record).
    std::span<const std::optional<std::uint8_t>> bot_states;
};

// Writes each bot's goal into its entry's view and appends to the state's
// caches. Clients past the team list are skipped.
void cod2_team_objective_goals(nav::BotNavState& nav, const TeamGoalsInput& input,
                               std::span<BotTickEntry> entries);

// The point goal's answer: from the cache on an exact match, else with a
// graph the main-component node near the point (radius − 32, half height
// 56, the point itself without one), which is then cached; without a graph
// the point itself and nothing cached.
math::Vec3 point_goal_answer(nav::BotNavState& nav, const ObjectivePoint& point);

// A bot's place for the team passes.
struct BotInBox {
    std::uint64_t client = 0;
    math::Vec3 position{};
    bool in_box = false;
};
struct BotNearArea {
    std::uint64_t client = 0;
    std::uint32_t team = 0;
    float distance_squared = 0.0f;
    bool alive = false;
};

// Whether a moving bot at `position` stands in the box (8-unit inset on x
// and y, its feet at most the top, its head at least the floor), or within
// 16 units of the answer across and 32 up or down (both strict).
bool bot_in_goal_box(const math::Vec3& position, const GoalBox& box);

// The client numbers of the entries whose team is `key`, in list order.
std::vector<std::uint64_t> collect_vehicle_entries(std::span<const BotNearArea> entries, std::uint32_t key);

// Of the flagged entries of other clients, the nearest to `position` that
// is closer than 1500 units (squared distance below 2250000); the earlier
// on equal distances.
std::optional<BotInBox> vehicle_pairs_within_1500(std::span<const BotInBox> entries, std::uint64_t client,
                                                  const math::Vec3& position);

}  // namespace brov::bots
