/*
 * Clears graph, job and answer caches together, so no cached answer outlives its graph.
 */
#include "nav/bot_nav_state.h"

namespace brov::nav {

void reset_bot_nav_state(BotNavState& state) {
    state.nav_graph.reset();
    state.nav_job.reset();
    state.box_entry_cache.clear();
    state.point_goal_cache.clear();
    ++state.nav_generation;
}

}  // namespace brov::nav
