#pragma once
// The team deal: once per frame, after the host's objective deal, the
// driver looks at each team as a whole. It deals the attackers' roles,
// keeps each defending team's watched bomb zone, builds the goal rows, the
// bots' exposure at their objectives, the post groups, the approach points
// and the posts, keeps where players went out of play, chases seen carriers
// of the team's own flag and hands the plans the route edges near the
// team's sightings and flag posts. Shared by every game; it writes into the
// frame's views and the tactical memory only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bots/common_state.h"
#include "bots/ctf.h"
#include "bots/goal_row.h"
#include "bots/plan_input.h"
#include "bots/posts/posts_common.h"
#include "bots/posts_plan.h"
#include "bots/record.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// Steps of preferred zones: forgets both zones on a new level serial,
// finds each defending team's zone nearest to where its bots see enemies
// (kept 10 s after it was last found), and writes it into the defenders'
// views whose record switches allow it.
void deal_preferred_zones(TeamDealMemory& memory, std::span<BotViewRow> views,
                          const std::map<std::uint64_t, BotRecord>& bots, std::span<const std::int32_t> team_table,
                          std::uint8_t level_serial, std::int32_t now);

// The goal rows of the views whose bot has a record and an objective area,
// in view order.
std::vector<ObjectiveGoalRow> build_goal_rows(std::span<const BotViewRow> views,
                                              const std::map<std::uint64_t, BotRecord>& bots);

// One avoid list per goal row that asks for one, from the bot's position.
std::vector<std::pair<std::uint64_t, AvoidList>> collect_avoid_lists(std::span<const ObjectiveGoalRow> rows,
                                                                     std::span<const BotViewRow> views,
                                                                     const ScriptBrushTracker& tracker);

// Whether the bot of `slot` measures its exposure at level time `now`:
// every fifth 50 ms frame, staggered by slot.
bool exposure_due(std::int32_t now, std::uint64_t slot);

// The share of `sight_points` seen from the eye (`origin` raised by
// `view_height`) or, failing that, from two thirds of its height; none
// without sight points.
std::optional<float> measure_exposure(std::span<const math::Vec3> sight_points, const math::Vec3& origin,
                                      float view_height, const posts::LineClear& line_clear);

// The places where a remembered player of the last deal, still on the same
// team, is no longer in play, in slot order.
std::vector<KeyedPoint> team_events(const std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>>& last_players,
                                    std::span<const std::int32_t> team_table, std::span<const TeamMember> players);

// Drops the events older than 120 s (kept while at most 119999 ms old) and
// appends `events` at `now`.
void update_recent_events(std::vector<RecentEvent>& recent, std::span<const KeyedPoint> events, std::int32_t now);

// Each team's first capture-the-flag view showing the enemy flag at home
// gives its flag input; other teams keep theirs.
void update_flag_inputs(std::array<FlagInput, 2>& flags, std::span<const BotViewRow> views,
                        std::span<const std::int32_t> team_table);

// Removes lapsed post assignments and posts, and the assignments of bots
// without a goal row.
void purge_post_memory(PostMemory& memory, std::span<const ObjectiveGoalRow> rows, std::int32_t now);

// The rows' post groups and approach groups by team and key, in row order:
// rows of mode 1, 2 or 3 join the post groups, rows of mode 1 or 3 the
// approach groups too.
struct DealGroups {
    std::vector<PostGroup> posts;
    std::vector<std::uint8_t> post_modes;
    std::vector<PostGroup> approaches;
    std::vector<bool> near_radius;
};
DealGroups group_goal_rows(std::span<const ObjectiveGoalRow> rows, std::span<const BotViewRow> views,
                           std::span<const std::int32_t> team_table);

// The guard posts of a group's objective: its area posts, the approach
// posts its post mode asks for, its approach points, and the sight points
// of a goal row's objective that exposure is measured against; the driver
// answers them from its guard-post state. A missing callback gives nothing.
struct DealPostSource {
    std::function<std::vector<math::Vec3>(const ObjectiveGoalRow&)> sight_points;
    std::function<std::shared_ptr<const posts::AreaPosts>(const PostGroup&)> area_posts;
    std::function<std::shared_ptr<const posts::PostList>(const PostGroup&, std::uint8_t mode)> candidates;
    std::function<std::vector<math::Vec3>(const PostGroup&)> approach_points;
};

// The guard-post area of an objective key (the goal row's kind and seven
// floats) with its point: a circle is a `Ring`, a zone a `Box` about its
// walk point, a radio zone a `Cylinder` of its inner radius, as high as its
// capture radius either way, searched from its second point.
posts::PostArea post_area_of(const posts::ObjectiveKey& key, const math::Vec3& point);

// Whether the bot's avoid list holds the node nearest to `position`: the
// chooser's veto. False without a list or a node.
bool post_in_avoid_list(std::span<const std::pair<std::uint64_t, AvoidList>> avoid_lists,
                        const nav::NavGraph& graph, std::uint64_t slot, const math::Vec3& position);

// The post sources over the guard-post state for the graph of `identity`
// (the state is emptied when it names another), tracing through `world`:
// area posts for every group, approach posts with the standard routes for
// post mode 1 and the tight ones for mode 3, the area's approach points and
// approach eyes. Each approach list found is also recorded in the tactical
// memory's collected candidates (at most 64, the oldest dropped first).
// Without a world or a graph the sources give nothing.
DealPostSource guard_post_source(posts::GuardPostState& state, TacticalMemory& tactical,
                                 std::shared_ptr<const nav::NavGraph> graph, std::uint64_t identity,
                                 const world::CollisionWorld* world);

// What one deal reads.
struct TeamDealInput {
    std::span<BotViewRow> views;
    const std::map<std::uint64_t, BotRecord>* bots = nullptr;
    std::span<const std::int32_t> team_table;
    std::span<const NoiseEvent> noise_events;
    std::span<const TeamMember> players;
    std::int32_t now = 0;
    std::uint8_t level_serial = 0;
    const nav::NavGraph* graph = nullptr;
    // None without a collision world.
    std::optional<posts::LineClear> line_clear;
    const ScriptBrushTracker* brushes = nullptr;
};

// What the deal hands on: each goal row's avoid list and the per-team
// route edges for the plans.
struct TeamDealOutput {
    std::vector<std::pair<std::uint64_t, AvoidList>> avoid_lists;
    std::vector<TeamEdges> route_edges;
};

// The whole deal after the host's objective deal. Without a graph only
// roles, preferred zones and team sightings run.
TeamDealOutput team_deal(const TeamDealInput& input, TacticalMemory& tactical,
                         std::map<std::uint64_t, posts::GuardPostMemory>& post_records, const DealPostSource& source);

// What a host hands the driver's deal step: its tactical memory, its
// guard-post state (the chooser's records live there), its script-brush
// tracker (null: no avoid lists) and its post sources.
struct TeamDealParts {
    TacticalMemory* tactical = nullptr;
    posts::GuardPostState* guard_posts = nullptr;
    const ScriptBrushTracker* brushes = nullptr;
    DealPostSource source;
};

// Forgets a leaving client's entries: its player of the last deal, its
// exposure, its post and spread assignments and its guard-post record.
void purge_team_deal_slot(TacticalMemory& tactical,
                          std::map<std::uint64_t, posts::GuardPostMemory>& post_records, std::uint64_t slot);

// `team_deal` with the line test a point trace through `world` that
// reaches its end (none without a world); nothing without a tactical
// memory or a guard-post state.
TeamDealOutput deal_teams(TeamDealInput input, const world::CollisionWorld* world, TeamDealParts& parts);

}  // namespace brov::bots
