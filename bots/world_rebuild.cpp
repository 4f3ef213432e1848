/*
 * Replaces what the bots have learned by building a fresh state, carrying over what must outlive
 * the level and moving the result into the caller's state.
 */
#include "bots/world_rebuild.h"

#include <utility>

namespace brov::bots {

void carry_nav_caches(TacticalMemory& fresh, TacticalMemory& old) {
    fresh.graph_identity_set = old.graph_identity_set;
    fresh.graph_identity = old.graph_identity;
    fresh.ranked_candidates = std::move(old.ranked_candidates);
    fresh.collected_candidates = std::move(old.collected_candidates);
    // A moved-from vector has no promised contents, so clearing makes the old caches certainly
    // empty.
    old.ranked_candidates.clear();
    old.collected_candidates.clear();
}

void rebuild_bot_world_on_map_load(BotCommonParts state, bool keep_nav) {
    BotCommonState fresh = new_bot_common_state();
    fresh.driver.route_runs = state.driver.route_runs;
    fresh.driver.route_outcomes = state.driver.route_outcomes;
    if (keep_nav) {
        fresh.nav = std::move(state.nav);
        carry_nav_caches(fresh.tactical, state.tactical);
    } else {
        // Both values go in before the reset, which counts on from the old generation: 11 becomes
        // 12.
        fresh.nav.nav_generation = state.nav.nav_generation;
        fresh.nav.nav_background = state.nav.nav_background;
        nav::reset_bot_nav_state(fresh.nav);
    }
    state.driver = std::move(fresh.driver);
    state.tactical = std::move(fresh.tactical);
    state.nav = std::move(fresh.nav);
}

void install_rebuilt_nav(nav::BotNavState& state, std::shared_ptr<const nav::NavGraph> graph) {
    nav::reset_bot_nav_state(state);
    // The reset drops the held graph, so the new one must be installed after it.
    state.nav_graph = std::move(graph);
}

}  // namespace brov::bots
