/*
 * Ties the CoD4 bot tables to their bots and their level. The key check leads a level change: it
 * rebuilds the shared bot world, restarts the life of each bot record and then swaps in fresh
 * tables, so a new level starts without the old one's entities and times. A purge clears a single
 * slot instead, and the blocker trace reads the collision shapes gathered for the tick.
 */
#include "bots/cod4/state.h"

#include <memory>
#include <string>
#include <utility>

#include "bots/record.h"
#include "bots/world_rebuild.h"
#include "game/cod4/bullet_hits.h"

namespace brov::bots::cod4 {

Cod4BotHostState new_cod4_bot_tables() { return Cod4BotHostState{}; }

BotHostStateCod4 new_bot_host_state_cod4(bool shoot) {
    return new_bot_host_state(new_cod4_bot_tables(), shoot);
}

void purge_bot_client_cod4(Cod4BotHostState& part, std::uint64_t slot) {
    // Erasing a slot that a table does not hold does nothing, so a bot that filled only some of
    // the tables can be purged too.
    part.bot_classes.erase(slot);
    part.client_views.erase(slot);
    part.pending_server_commands.erase(slot);
    part.weapon_lists.erase(slot);
    part.crouch_hold.erase(slot);
    part.crouch_event_seen.erase(slot);
    part.route_edge_notes.erase(slot);
    part.route_edge_done.erase(slot);
    part.frag_hold.erase(slot);
    part.pending_weapon_switch.erase(slot);
    part.fire_event_seen.erase(slot);
    part.attacker_trackers.erase(slot);
    purge_gun_bot_cod4(part, slot);
}

void reset_bot_tables_cod4(Cod4BotHostState& tables, bool same_map) {
    // Built on the heap: GCC 12 at -O2 takes the optional members of a large
    // local for uninitialised and fails the release build.
    const auto kept = std::make_unique<Cod4BotHostState>();
    Cod4BotHostState& fresh = *kept;
    // Whatever is not carried over by name here falls back to its default, so a new field that
    // must outlive a level has to be added to this list.
    fresh.objectives = tables.objectives;
    fresh.turrets = tables.turrets;
    fresh.throwback_enabled = tables.throwback_enabled;
    fresh.level_key = std::move(tables.level_key);
    fresh.bot_classes = std::move(tables.bot_classes);
    fresh.probe_memo = std::move(tables.probe_memo);
    if (same_map) {
        fresh.collision_handles = std::move(tables.collision_handles);
        fresh.nav_signature = std::move(tables.nav_signature);
    }
    tables = std::move(fresh);
}

void track_level_change_cod4(BotHostStateCod4& state, std::uint32_t server_id, std::string_view map_name) {
    Cod4BotHostState& part = state.game;
    Cod4LevelKey key{server_id, std::string(map_name)};
    if (part.level_key && *part.level_key == key) return;
    const bool had_key = part.level_key.has_value();
    // From {17, "mp_crash"} to {18, "mp_crash"} this is true, a restart; to {19, "mp_strike"} it
    // is false.
    const bool same_map =
        had_key && part.level_key->map_name == key.map_name && part.level_key->server_id != server_id;
    // Stored before the reset below, which takes the key over from these same tables.
    part.level_key = std::move(key);
    if (!had_key) return;
    rebuild_bot_world_on_map_load(common_parts(state), same_map);
    for (auto& [slot, record] : state.admin.records) reset_bot_life(record);
    reset_bot_tables_cod4(part, same_map);
}

BlockerTrace bot_blocker_trace_cod4(const Cod4BotHostState& part) {
    // The closure holds `part` by reference, so it must not outlive the state it was made from.
    return [&part](const SightBlocker& blocker, const math::Vec3& from, const math::Vec3& to) {
        // A blocker without a stored shape counts as not hit.
        const auto shape = part.blocker_shapes.find(blocker.entity);
        return shape != part.blocker_shapes.end() &&
               game::cod4::trace_entities_cod4(shape->second, from, to, 1.0f, SIGHT_BLOCKER_MASK).has_value();
    };
}

}  // namespace brov::bots::cod4
