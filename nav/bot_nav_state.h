#pragma once
// The navigation part of the bots' world of one level: the published
// graph, the job that is getting it, the graph queries' answer caches and,
// for CoD4, the gathered source with its brush set. The frame thread alone
// touches it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/vec3.h"
#include "nav/entry.h"
#include "nav/graph.h"
#include "nav/job.h"
#include "nav/level_source.h"

namespace brov::nav {

// One remembered point goal: the objective point and the graph's answer.
struct PointGoal {
    math::Vec3 point{};
    math::Vec3 answer{};
};
using PointGoalCache = std::vector<PointGoal>;

struct BotNavState {
    std::shared_ptr<const NavGraph> nav_graph;
    // None until a job is started; a polled job stays, so a failed build is
    // not started again before the next reset.
    std::optional<NavJob> nav_job;
    // Counts the resets, so a holder of graph-derived state sees a new graph.
    std::uint64_t nav_generation = 0;
    // Its negation is the poll's wait flag. Set from the start: a build takes
    // seconds to minutes, and the frame never waits for one, so bots idle
    // until the job publishes. It survives a reset and a map load.
    bool nav_background = true;
    BoxEntryCache box_entry_cache;
    PointGoalCache point_goal_cache;

    // CoD4: the source gathered for the current script brush set, the level's
    // asset handle it was gathered from (opaque here), that set's brushes
    // label, and whether the brush set is to be looked at again.
    std::shared_ptr<const LevelNavSource> cod4_nav_source;
    std::shared_ptr<const void> cod4_asset_handle;
    std::string cod4_brush_key;
    bool cod4_brush_recheck = false;

    // Whether the next poll is told to wait.
    bool poll_waits() const { return !nav_background; }
};

// Drops the graph and the job (a running job thread is left to end on its
// own; what it finds is discarded), empties both answer caches and counts
// one generation more. The background flag and the CoD4 fields stay.
void reset_bot_nav_state(BotNavState& state);

}  // namespace brov::nav
