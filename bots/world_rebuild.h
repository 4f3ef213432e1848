#pragma once
// The cut a level start makes in the bots' world: bots keep their slots and
// records while what they learned of the previous level goes, and the
// navigation graph goes with the map unless the caller keeps it (the same
// map loaded again). Also the swap of a rebuilt graph. Main thread only.

#include <memory>

#include "bots/common_state.h"
#include "nav/bot_nav_state.h"
#include "nav/graph.h"

namespace brov::bots {

// Rebuilds the state in place from a fresh one. Kept always: the bot map
// (untouched), the driver's two route counters, the navigation generation
// and the background flag. With `keep_nav` the whole navigation state and
// the tactical memory's graph identity and post-candidate caches stay too;
// without it the navigation state is reset, one generation more. Every
// other table and memory starts empty.
void rebuild_bot_world_on_map_load(BotCommonParts state, bool keep_nav);
inline void rebuild_bot_world_on_map_load(BotCommonState& state, bool keep_nav) {
    rebuild_bot_world_on_map_load(common_parts(state), keep_nav);
}

// Moves the old memory's graph identity and both post-candidate caches into
// the new one, releasing what the new one held.
void carry_nav_caches(TacticalMemory& fresh, TacticalMemory& old);

// Drops the current graph and its load job, empties the graph-derived
// caches, counts one generation more and installs `graph`.
void install_rebuilt_nav(nav::BotNavState& state, std::shared_ptr<const nav::NavGraph> graph);

}  // namespace brov::bots
