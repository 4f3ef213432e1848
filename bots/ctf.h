#pragma once
// Capture-the-flag tactics of the team deal: the route edges each team's
// plans should favour (near where the team last saw enemies and near the
// posts cached around the enemy flag), and the chase of a seen carrier of a
// team's own flag by its two nearest free bots. Shared by every game.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bots/common_state.h"
#include "bots/goal_row.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "bots/team_memory.h"
#include "math/vec3.h"
#include "nav/graph.h"

namespace brov::bots {

// One navigation edge by its two nodes, the smaller first.
using EdgePair = std::pair<std::uint32_t, std::uint32_t>;

struct TeamEdges {
    std::uint32_t team = 0;
    std::vector<EdgePair> edges;
    bool operator==(const TeamEdges&) const = default;
};

// The candidate points of every cache record for a single point (kind 1.0)
// lying exactly at `q`, in record order, then candidate order.
std::vector<math::Vec3> cached_post_points(std::span<const PostCandidateEntry> cache, const math::Vec3& q);

// Per team (1, then 2), the edges leaving the nodes in a 600 × 200 box
// around each of its sightings and a 300 × 200 box around each cached post
// of its flag, sorted without repeats; a team with no edge has no entry.
std::vector<TeamEdges> ctf_route_edges(const nav::NavGraph& graph, std::span<const TeamSighting> sightings,
                                       std::span<const PostCandidateEntry> cache,
                                       const std::array<FlagInput, 2>& flags);

// (squared distance to `p`, slot), in view order, of team `team`'s bots in
// play with a team-play goal row and a capture-the-flag view that carry no
// flag, or carry one alone.
std::vector<std::pair<float, std::uint64_t>> collect_idle_bots(std::span<const BotViewRow> views,
                                                               std::span<const ObjectiveGoalRow> rows,
                                                               std::span<const std::int32_t> team_table,
                                                               std::int32_t team, const math::Vec3& p);

// Per team whose own flag is carried: renews its sighting from a teammate
// who sees the carrier, and while the sighting is younger than 5000 ms
// marks the sighted point as `meet_mark` of the two nearest idle bots. A
// team whose first capture-the-flag view shows its flag not carried loses
// its sighting.
void chase_flag_carrier(std::array<CarrierSighting, 2>& sightings, std::span<BotViewRow> views,
                        std::span<const ObjectiveGoalRow> rows, std::span<const std::int32_t> team_table,
                        std::int32_t now);

}  // namespace brov::bots
