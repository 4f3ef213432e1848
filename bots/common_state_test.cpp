/*
 * Fills the per-slot tables for two slots, purges one and checks that the other keeps its entries,
 * then purges a slot that never had a bot record.
 */
#include "bots/common_state.h"

#include <gtest/gtest.h>

namespace brov::bots {
namespace {

TEST(BotCommonState, PurgeForgetsEverySlotTableAndKeepsTheMarkerList) {
    BotCommonState state = new_bot_common_state();
    state.bot_map[2].name = "two";
    state.bot_map[3].name = "three";
    for (std::uint64_t slot : {2u, 3u}) {
        state.driver.sight_cache[slot] = {};
        state.driver.cover_cache[slot] = {};
        state.driver.hunt_cache[slot] = {};
        state.driver.spot_memory[slot] = {};
        state.driver.give_way_memory[slot] = {};
        state.driver.route_map[slot] = {};
        state.driver.drive_memory[slot] = {};
        state.driver.stuck_counters[slot] = {};
        state.driver.probe_positions[slot] = {};
    }
    // The list mixes the cases: {2, 2} has the purged number under another tag and must stay, {1,
    // 3} belongs to the other slot, and {1, 2} occurs twice to show that the purge goes on after
    // its first match.
    state.driver.markers = {{1, 2}, {1, 3}, {2, 2}, {1, 2}};
    purge_client_records(state, 2);
    EXPECT_EQ(state.driver.markers, (std::vector<BotMarker>{{0, 2}, {1, 3}, {2, 2}, {0, 2}}));
    EXPECT_FALSE(state.bot_map.contains(2));
    EXPECT_EQ(state.bot_map.at(3).name, "three");
    const BotDriverMemory& d = state.driver;
    // Each table started with two entries, so a size of 1 means exactly one was dropped.
    for (std::size_t size : {d.sight_cache.size(), d.cover_cache.size(), d.hunt_cache.size(), d.spot_memory.size(),
                             d.give_way_memory.size(), d.route_map.size(), d.drive_memory.size(),
                             d.stuck_counters.size(), d.probe_positions.size()}) {
        EXPECT_EQ(size, 1u);
    }
    // A human's slot: no record to drop, his entries still go.
    state.driver.sight_cache[5] = {};
    state.driver.markers.push_back({1, 5});
    purge_client_records(state, 5);
    EXPECT_FALSE(state.driver.sight_cache.contains(5));
    EXPECT_EQ(state.driver.markers.back(), (BotMarker{0, 5}));
    // Slot 3's record is still the only one, since erasing an absent key changes nothing.
    EXPECT_EQ(state.bot_map.size(), 1u);
}

}  // namespace
}  // namespace brov::bots
