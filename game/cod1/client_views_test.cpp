#include "game/cod1/client_views.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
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

// Checks every record against what the sync promises for `slots` and
// `count`, given the records as they stood before it: a record whose slot is
// free or past the count reads 2 and keeps all else but its name, which is
// cleared below the count; any other record follows its slot, and keeps its
// followed client where the slot holds no player.
void expect_records_as_promised(const std::vector<std::optional<PlayerSlotCod1>>& slots, std::size_t count,
                                const std::vector<game::host::ClientGameState>& before,
                                const game::host::GameHost& host) {
    ASSERT_EQ(host.clients.slot_limit, count);
    ASSERT_EQ(host.clients.records.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        const game::host::ClientGameState& got = host.clients.records[i];
        const game::host::ClientGameState& was = before[i];
        const bool counted = i < count;
        const PlayerSlotCod1* slot = counted && i < slots.size() && slots[i] ? &*slots[i] : nullptr;
        if (slot == nullptr) {
            ASSERT_EQ(got.state, FOLLOWING_FREE_SLOT);
            ASSERT_EQ(got.state_value, was.state_value);
            ASSERT_EQ(got.ping, was.ping);
            ASSERT_EQ(got.connecting, was.connecting);
            ASSERT_EQ(got.in_game, was.in_game);
            ASSERT_EQ(got.bot, was.bot);
            ASSERT_EQ(got.name, counted ? std::string() : was.name);
            continue;
        }
        const bool following = slot->player && slot->player->think.following;
        ASSERT_EQ(got.state, following ? 1u : 0u);
        ASSERT_EQ(got.state_value, slot->player
                                       ? static_cast<std::int32_t>(slot->player->think.followed_client)
                                       : was.state_value);
        ASSERT_EQ(got.ping, static_cast<std::int32_t>(slot->ping));
        ASSERT_EQ(got.connecting, slot->state == CS_CONNECTED);
        ASSERT_EQ(got.in_game, slot->state == CS_ACTIVE);
        ASSERT_EQ(got.bot, slot->is_bot);
        ASSERT_EQ(got.name, slot->name);
    }
}

// Over seeded steps that rename players (to names of the same length among
// them), free and fill slots, change the count, and scribble on the
// records' names between syncs, the sync leaves every record as it
// promises, as writing every field afresh would.
TEST(SyncGameClientRecords, SeededSyncsLeaveTheRecordsAsAPlainCopyOfEveryField) {
    std::unique_ptr<game::level::LevelState> synced = level_of(1);
    const std::vector<std::string> names{"",
                                         "a",
                                         "b",
                                         "p1",
                                         "p2",
                                         "q1",
                                         "player",
                                         "playes",
                                         "Player",
                                         "a much longer name than fits in place",
                                         "a much longer name than fits in placf"};
    std::mt19937 random(372);
    std::vector<std::optional<PlayerSlotCod1>> slots(20);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const std::size_t i = random() % slots.size();
        switch (random() % 8) {
            case 0:
                slots[i].reset();
                break;
            case 1:
                slots[i] =
                    slot_named(names[random() % names.size()], static_cast<std::uint8_t>(random() % 4));
                if (random() % 2 == 0) slots[i]->player = new_player_cod1({}, 0.0f, {});
                break;
            case 2: {
                // Text written into a record's name behind the sync's back.
                const std::string& text = names[random() % names.size()];
                const std::size_t r = random() % synced->clients.records.size();
                synced->clients.records[r].name = text;
                break;
            }
            default:
                if (!slots[i]) break;
                slots[i]->name = names[random() % names.size()];
                slots[i]->ping = static_cast<std::uint32_t>(random() % 1000);
                slots[i]->is_bot = random() % 5 == 0;
                if (slots[i]->player) {
                    slots[i]->player->think.following = random() % 2 == 0;
                    slots[i]->player->think.followed_client = static_cast<std::uint32_t>(random() % 64);
                }
                break;
        }
        const std::size_t count = random() % 4 == 0 ? random() % 24 : slots.size();
        const std::vector<game::host::ClientGameState> before = synced->clients.records;
        sync_game_client_records(slots, count, *synced);
        expect_records_as_promised(slots, count, before, *synced);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Names the same length as the record's, differing in one place only
// (first, middle, last character, past the short-string room, at a zero
// byte), and the same name again, each land in the record as the slot's.
TEST(SyncGameClientRecords, NamesDifferingInOneCharacterAreCopied) {
    std::unique_ptr<game::level::LevelState> level = level_of(1);
    game::host::GameHost& host = *level;
    const std::string zero("ab\0d", 4);
    const std::string zero_changed("ab\0e", 4);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"abcd", "xbcd"},
        {"abcd", "abxd"},
        {"abcd", "abcx"},
        {"a name past sixteen chars", "a name past sixteen chaxs"},
        {zero, zero_changed},
        {"same", "same"},
        {"", ""},
    };
    std::vector<std::optional<PlayerSlotCod1>> slots(1);
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(after);
        slots[0] = slot_named(before);
        sync_game_client_records(slots, 1, host);
        ASSERT_EQ(host.clients.records[0].name, before);
        slots[0]->name = after;
        sync_game_client_records(slots, 1, host);
        EXPECT_EQ(host.clients.records[0].name, after);
    }
}

}  // namespace
}  // namespace brov::game::cod1
