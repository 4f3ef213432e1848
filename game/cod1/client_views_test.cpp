#include "game/cod1/client_views.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/level_testing.h"
#include "game/cod1/player_rules.h"
#include "game/rules_profile.h"

namespace brov::game::cod1 {
namespace {

PlayerSlotCod1 slot_named(std::string_view name, std::uint8_t state = CS_ACTIVE) {
    PlayerSlotCod1 slot;
    slot.name = std::string(name);
    slot.state = state;
    return slot;
}

std::unique_ptr<game::level::LevelState> level_of(std::int32_t protocol) {
    return testing::level_state_cod1(game::rules_profile_cod1(protocol));
}

TEST(SyncGameClientRecords, FreeSlotsBotsConnectingAndFollowingPlayers) {
    std::unique_ptr<game::level::LevelState> level = level_of(1);
    game::host::GameHost& host = *level;
    host.clients.records[1].name = "stale";
    host.clients.records[5].name = "beyond";
    host.clients.records[5].state = 0;

    std::vector<std::optional<PlayerSlotCod1>> slots(4);
    slots[0] = slot_named("watcher");
    slots[0]->ping = 42;
    slots[0]->player = new_player_cod1({}, 0.0f, {});
    slots[0]->player->think.following = true;
    slots[0]->player->think.followed_client = 2;
    slots[2] = slot_named("bot");
    slots[2]->is_bot = true;
    slots[2]->ping = PING_NONE_COD1;
    slots[3] = slot_named("joining", CS_CONNECTED);
    sync_game_client_records(slots, 4, host);

    EXPECT_EQ(host.clients.slot_limit, 4u);
    const game::host::ClientGameState& watcher = host.clients.records[0];
    EXPECT_EQ(watcher.state, 1u);
    EXPECT_EQ(watcher.state_value, 2);
    EXPECT_EQ(watcher.ping, 42);
    EXPECT_TRUE(watcher.in_game);
    EXPECT_FALSE(watcher.connecting);
    EXPECT_EQ(watcher.name, "watcher");

    const game::host::ClientGameState& free_slot = host.clients.records[1];
    EXPECT_EQ(free_slot.state, FOLLOWING_FREE_SLOT);
    EXPECT_EQ(free_slot.name, "");

    const game::host::ClientGameState& bot = host.clients.records[2];
    EXPECT_EQ(bot.state, 0u) << "a slot without a player follows nobody";
    EXPECT_EQ(bot.ping, 999);
    EXPECT_TRUE(bot.bot);

    const game::host::ClientGameState& joining = host.clients.records[3];
    EXPECT_TRUE(joining.connecting);
    EXPECT_FALSE(joining.in_game);

    const game::host::ClientGameState& beyond = host.clients.records[5];
    EXPECT_EQ(beyond.state, FOLLOWING_FREE_SLOT);
    EXPECT_EQ(beyond.name, "beyond");
}

TEST(SyncGameClientRecords, ASlotPastTheCountCountsAsFree) {
    std::unique_ptr<game::level::LevelState> level = level_of(6);
    game::host::GameHost& host = *level;
    std::vector<std::optional<PlayerSlotCod1>> slots(3);
    slots[2] = slot_named("late");
    sync_game_client_records(slots, 2, host);
    EXPECT_EQ(host.clients.records[2].state, FOLLOWING_FREE_SLOT);
    EXPECT_EQ(host.clients.records[2].name, "");
    EXPECT_EQ(host.clients.slot_limit, 2u);
}

}  // namespace
}  // namespace brov::game::cod1
