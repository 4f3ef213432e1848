#pragma once
// The navigation job's own world and its thread. The job works on a deep
// copy of the host's collision world, so the frame thread keeps moving doors
// and entities while the job reads a state that never changes under it; the
// thread hands its one result to the job handle through the join record.

#include <atomic>
#include <exception>
#include <memory>

#include "nav/graph.h"
#include "nav/level_source.h"
#include "nav/load_or_build.h"
#include "nav/parallel.h"
#include "nav/probe_params.h"
#include "nav/registry.h"
#include "world/collision/world.h"

namespace brov::nav {

// What the job thread leaves for the poll, written once before `done` is
// set: the graph (none after an abandoned build), or the build's error.
struct NavJobOutcome {
    std::atomic<bool> done{false};
    std::shared_ptr<const NavGraph> graph;
    std::exception_ptr error;
};

// A complete, independent copy: every list element by element, the three
// lists of moving things each under its read lock (held together, so a copy
// never mixes two placements of one mover). Only the attached clip world,
// which nothing writes after the load, is shared.
world::CollisionWorld copy_collision_world(const world::CollisionWorld& live);

// The job's world: a copy of the source's collision world (an empty world
// without one) with the solid flag of each of the source's non-solid
// entities cleared, in list order; a number past the flag list is ignored.
world::CollisionWorld nav_job_world(const LevelNavSource& source);

// The job thread's start: marks the thread as a navigation job's, joins the
// job's cancel state and runs `nav_job_main` under the spawner's falls;
// then stores the outcome once and lets go of it. An internal error of the
// build leaves no graph, only the error, for the poll to raise again.
void nav_job_thread_entry(NavJobContext job, std::shared_ptr<NavJobState> state, FallHeights falls,
                          NavRegistry* registry, NavGraphBuilder build, std::shared_ptr<NavJobOutcome> outcome);

// Load-or-build on the current thread: the cache key and path of the job's
// input, then the registry's graph, the cache file or a build.
std::shared_ptr<const NavGraph> nav_job_main(NavJobContext& job, NavRegistry& registry,
                                             const NavGraphBuilder& build);

}  // namespace brov::nav
