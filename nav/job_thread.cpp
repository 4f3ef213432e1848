/*
 * Prepares the world copy a job reads and carries the job from its cache key to a stored outcome.
 * The thread entry sets up the thread's state, calls nav_job_main, turns whatever is thrown into
 * an outcome, and raises the done flag last.
 */
#include "nav/job_thread.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "nav/cache_key.h"
#include "nav/parallel.h"

namespace brov::nav {

world::CollisionWorld copy_collision_world(const world::CollisionWorld& live) { return world::CollisionWorld(live); }

world::CollisionWorld nav_job_world(const LevelNavSource& source) {
    if (!source.collision) return {};
    world::CollisionWorld snapshot = copy_collision_world(*source.collision);
    for (const std::uint64_t entity : source.non_solid_entities) snapshot.set_submodel_enabled(entity, 0);
    return snapshot;
}

namespace {

// "BROV_NAV_JOB_HOLD_MS" holds every job that long before it looks for its
// graph, so a process test can watch the frames go on while a graph is being
// got; an abandoned job stops holding. Unset or not a number: no hold.
void hold_job_for_tests() {
    const char* value = std::getenv("BROV_NAV_JOB_HOLD_MS");
    if (value == nullptr) return;
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    // The whole value must be a positive number: "50" holds for 50 ms, while "50ms", "abc" and
    // "-5" do not hold at all.
    if (end == value || *end != '\0' || ms <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        // Checked about every 10 ms, so a long hold does not keep an abandoned job alive.
        parallel_detail::stop_if_abandoned();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::shared_ptr<const NavGraph> nav_job_main(NavJobContext& job, NavRegistry& registry,
                                             const NavGraphBuilder& build) {
    hold_job_for_tests();
    // Must be filled in before the load-or-build call, which receives it through the job.
    job.key_and_path = nav_cache_key_and_path(job.input, job.map_identity);
    return build ? load_or_build_nav(registry, job, build) : load_or_build_nav(registry, job);
}

void nav_job_thread_entry(NavJobContext job, std::shared_ptr<NavJobState> state, FallHeights falls,
                          NavRegistry* registry, NavGraphBuilder build, std::shared_ptr<NavJobOutcome> outcome) {
    // An exception that left a thread's function would end the process.
    try {
        const ScopedNavJobThread marked(true);
        const ScopedNavJobState job_state(state);
        const ScopedFallHeights heights(falls);
        outcome->graph = nav_job_main(job, *registry, build);
    } catch (const NavJobCancelled&) {
        outcome->graph.reset();
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // The release store comes after the graph or error is written, so a reader that sees done
    // through an acquire load also sees the result.
    outcome->done.store(true, std::memory_order_release);
    outcome.reset();
}

}  // namespace brov::nav
