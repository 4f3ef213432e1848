#pragma once
// The heart of a navigation job: the shared graph for a job input, taken in
// order of preference from the registry's finished graphs, from the cache
// file, or from a fresh build, which is then saved. Equal jobs that meet
// here wait on the registry's condition variable for the one that works, and
// every job that ends, however it ends, takes its input off the in-progress
// list and wakes the waiters, so no waiter hangs on a job that failed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "nav/cache_key.h"
#include "nav/graph.h"
#include "nav/job_input.h"
#include "nav/level_source.h"
#include "nav/phases.h"
#include "nav/registry.h"
#include "world/collision/world.h"

namespace brov::nav {

inline constexpr std::string_view NAV_CACHE_LOG_TARGET = "brov_server::nav::cache";

// What a graph build is handed: the job's world copy and the level's lists.
struct NavBuildArgs {
    const world::CollisionWorld& world;
    const LevelNavSource& lists;
    const MantleSource* mantle_source = nullptr;
    bool lip = true;
};

// The build a job runs; the real one unless a test hands its own.
using NavGraphBuilder = std::function<NavGraph(const NavBuildArgs&)>;

// `build_nav_graph` over the arguments.
NavGraph build_nav_graph_from(const NavBuildArgs& args);

// Everything a job hands load-or-build, each part held shared so that a
// detached job thread keeps what it reads alive.
struct NavJobContext {
    NavJobInput input;
    std::optional<NavCacheKeyAndPath> key_and_path;
    std::shared_ptr<const world::CollisionWorld> snapshot;
    // The lists of the level's source; its world pointers are not read.
    std::shared_ptr<const LevelNavSource> lists;
    std::uint64_t map_identity = 0;
    std::shared_ptr<const MantleSource> mantle_source;
    bool lip = true;
    std::uint8_t move_flavour = 0;
    std::shared_ptr<const MoveProbe> move_hook;
};

// Runs on the job thread with the job's fall heights installed; may block
// on the registry's condition variable. Only a job without a mantle source
// and without a move hook (a CoD1/UO job) builds under a walk memo. An
// internal error or the quiet unwind of an abandoned job passes through,
// after the input has left the in-progress list.
std::shared_ptr<const NavGraph> load_or_build_nav(NavRegistry& registry, const NavJobContext& job,
                                                  const NavGraphBuilder& build = build_nav_graph_from);

}  // namespace brov::nav
