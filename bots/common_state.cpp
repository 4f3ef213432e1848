/*
 * Builds an empty common bot state and clears one client slot out of the bot map and the driver's
 * memory, so that a later client in the slot inherits nothing.
 */
#include "bots/common_state.h"

namespace brov::bots {

BotCommonState new_bot_common_state() { return BotCommonState{}; }

void purge_client_records(std::map<std::uint64_t, BotRecord>& bot_map, BotDriverMemory& driver, std::uint64_t slot) {
    for (BotMarker& marker : driver.markers) {
        // Only tag 1 ties a marker to a client slot here; {2, 2} survives a purge of slot 2.
        if (marker.tag == 1 && marker.slot == slot) marker.tag = 0;
    }
    bot_map.erase(slot);
    driver.sight_cache.erase(slot);
    driver.cover_cache.erase(slot);
    driver.hunt_cache.erase(slot);
    driver.spot_memory.erase(slot);
    driver.give_way_memory.erase(slot);
    driver.route_map.erase(slot);
    driver.drive_memory.erase(slot);
    driver.stuck_counters.erase(slot);
    driver.probe_positions.erase(slot);
    driver.probe_results.erase(slot);
    driver.blocked_memory.erase(slot);
}

}  // namespace brov::bots
