#include "nav/job_thread.h"

#include <utility>

#include "nav/cache_key.h"

namespace brov::nav {

world::CollisionWorld copy_collision_world(const world::CollisionWorld& live) { return world::CollisionWorld(live); }

world::CollisionWorld nav_job_world(const LevelNavSource& source) {
    if (!source.collision) return {};
    world::CollisionWorld snapshot = copy_collision_world(*source.collision);
    for (const std::uint64_t entity : source.non_solid_entities) snapshot.set_submodel_enabled(entity, 0);
    return snapshot;
}

std::shared_ptr<const NavGraph> nav_job_main(NavJobContext& job, NavRegistry& registry,
                                             const NavGraphBuilder& build) {
    job.key_and_path = nav_cache_key_and_path(job.input, job.map_identity);
    return build ? load_or_build_nav(registry, job, build) : load_or_build_nav(registry, job);
}

void nav_job_thread_entry(NavJobContext job, std::shared_ptr<NavJobState> state, FallHeights falls,
                          NavRegistry* registry, NavGraphBuilder build, std::shared_ptr<NavJobOutcome> outcome) {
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
    outcome->done.store(true, std::memory_order_release);
    outcome.reset();
}

}  // namespace brov::nav
