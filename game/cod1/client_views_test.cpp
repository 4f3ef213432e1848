#include "game/cod1/client_views.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "game/cod1/frame_testing.h"
#include "game/cod1/level_testing.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/rules_profile.h"
#include "game/script/clients.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod1 {
namespace {

testing::TestSlotCod1 slot_named(std::string_view name, engine::ConnState state = CS_ACTIVE) {
    testing::TestSlotCod1 slot;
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

    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    slots[0] = slot_named("watcher");
    slots[0]->ping = 42;
    slots[0]->player = new_player_cod1({}, 0.0f, {});
    slots[0]->player->think.following = true;
    slots[0]->player->think.followed_client = 2;
    slots[2] = slot_named("bot");
    slots[2]->bot = true;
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
    std::vector<std::optional<testing::TestSlotCod1>> slots(3);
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
void expect_records_as_promised(const std::vector<std::optional<testing::TestSlotCod1>>& slots, std::size_t count,
                                const std::vector<game::host::ClientGameState>& before,
                                const game::host::GameHost& host) {
    ASSERT_EQ(host.clients.slot_limit, count);
    ASSERT_EQ(host.clients.records.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        const game::host::ClientGameState& got = host.clients.records[i];
        const game::host::ClientGameState& was = before[i];
        const bool counted = i < count;
        const testing::TestSlotCod1* slot = counted && i < slots.size() && slots[i] ? &*slots[i] : nullptr;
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
        ASSERT_EQ(got.bot, slot->bot);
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
    std::vector<std::optional<testing::TestSlotCod1>> slots(20);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const std::size_t i = random() % slots.size();
        switch (random() % 8) {
            case 0:
                slots[i].reset();
                break;
            case 1:
                slots[i] =
                    slot_named(names[random() % names.size()], static_cast<engine::ConnState>(random() % 4 + 1));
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
                slots[i]->bot = random() % 5 == 0;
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
    std::vector<std::optional<testing::TestSlotCod1>> slots(1);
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

// What a sync writes of one record.
using SyncedFacts = std::tuple<std::uint32_t, std::int32_t, std::int32_t, bool, bool, bool, std::string>;

SyncedFacts synced_facts(const game::host::ClientGameState& r) {
    return {r.state, r.state_value, r.ping, r.connecting, r.in_game, r.bot, r.name};
}

// Every record of `got` carries the synced facts of the same record of
// `want`, and the slot limits are the same.
void expect_same_synced_facts(const game::host::GameHost& want, const game::host::GameHost& got) {
    ASSERT_EQ(got.clients.slot_limit, want.clients.slot_limit);
    ASSERT_EQ(got.clients.records.size(), want.clients.records.size());
    for (std::size_t i = 0; i < want.clients.records.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(synced_facts(got.clients.records[i]), synced_facts(want.clients.records[i]));
    }
}

std::size_t skipping_syncs = 0;
void count_skipping_sync(ConstPlayerSlotsCod1, std::size_t, game::host::GameHost&) { ++skipping_syncs; }

// Watches the skipping syncs for one test.
class SkippingSyncCount {
  public:
    SkippingSyncCount() {
        skipping_syncs = 0;
        set_skipping_sync_check_cod1(&count_skipping_sync);
    }
    ~SkippingSyncCount() { set_skipping_sync_check_cod1(nullptr); }
    SkippingSyncCount(const SkippingSyncCount&) = delete;
    SkippingSyncCount& operator=(const SkippingSyncCount&) = delete;
    std::size_t count() const { return skipping_syncs; }
};

// Over seeded steps that connect and drop clients, flag bots, rename them,
// change their pings and connection states, let them enter and leave the
// world and follow others, each marked as the contract asks, while others
// reset records behind the syncs' backs, sync with another count or stop
// and start the tracking, a tracked host carries after every sync the same
// records as a twin synced by the whole walk each time.
TEST(ClientRecordSync, SeededMarkedChangesLeaveTheRecordsAsTheWholeWalk) {
    const std::vector<std::string> names{"", "a", "b", "p1", "p2", "Player", "a much longer name than fits in place"};
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        SkippingSyncCount skipped;
        std::unique_ptr<game::level::LevelState> plain = level_of(1);
        std::unique_ptr<game::level::LevelState> tracked = level_of(1);
        ClientRecordSyncCod1 sync;
        sync.start();
        std::mt19937 random(seed);
        std::vector<std::optional<testing::TestSlotCod1>> slots(24);
        std::size_t count = slots.size();
        std::size_t copies_checked = 0;
        for (int step = 0; step < 4000; ++step) {
            SCOPED_TRACE(step);
            const std::size_t i = random() % slots.size();
            const std::string& name = names[random() % names.size()];
            bool marks = true;
            switch (random() % 14) {
                case 0:
                    slots[i] = slot_named(name, static_cast<engine::ConnState>(random() % 3 + 1));
                    slots[i]->ping = static_cast<std::uint32_t>(random() % 1000);
                    break;
                case 1:
                    slots[i].reset();
                    break;
                case 2:
                    if (slots[i]) slots[i]->bot = !slots[i]->bot;
                    break;
                case 3:
                    if (slots[i]) slots[i]->name = name;
                    break;
                case 4:
                    if (slots[i]) slots[i]->ping = static_cast<std::uint32_t>(random() % 1000);
                    break;
                case 5:
                    if (slots[i]) slots[i]->state = static_cast<engine::ConnState>(random() % 3 + 1);
                    break;
                case 6:
                    if (slots[i] && slots[i]->player) {
                        slots[i]->player.reset();
                    } else if (slots[i]) {
                        slots[i]->player = new_player_cod1({}, 0.0f, {});
                    }
                    break;
                case 7:
                case 8:
                    if (slots[i] && slots[i]->player) {
                        slots[i]->player->think.following = random() % 2 == 0;
                        slots[i]->player->think.followed_client = static_cast<std::uint32_t>(random() % 64);
                    }
                    break;
                case 9: {
                    // A record reset as a spawned client entity resets it,
                    // the same on both hosts.
                    const std::size_t r = random() % plain->clients.records.size();
                    for (game::level::LevelState* host : {plain.get(), tracked.get()}) {
                        game::host::ClientGameState fresh;
                        fresh.state = host->clients.records[r].state;
                        fresh.state_value = host->clients.records[r].state_value;
                        fresh.name = name;
                        host->clients.records[r] = fresh;
                        ++host->clients.connection_fact_writes;
                    }
                    marks = false;
                    break;
                }
                case 10: {
                    // Somebody else's whole walk with another count.
                    const std::size_t other = random() % 30;
                    sync_game_client_records(slots, other, *plain);
                    sync_game_client_records(slots, other, *tracked);
                    marks = false;
                    break;
                }
                case 11:
                    if (random() % 4 == 0) {
                        sync.stop();
                    } else {
                        sync.start();
                    }
                    marks = false;
                    break;
                case 12:
                    count = random() % 3 == 0 ? random() % 30 : slots.size();
                    marks = false;
                    break;
                default:
                    // A mark of a slot that did not change, or past the records.
                    sync.mark(random() % 2 == 0 ? i : 64 + random() % 8);
                    marks = false;
                    break;
            }
            if (marks) sync.mark(i);
            if (random() % 3 != 0) continue;
            sync_game_client_records(slots, count, *plain);
            sync.sync(slots, count, *tracked);
            expect_same_synced_facts(*plain, *tracked);
            if (::testing::Test::HasFatalFailure()) return;
            ++copies_checked;
        }
        EXPECT_GT(copies_checked, 1000u);
        EXPECT_GT(skipped.count(), copies_checked / 4) << "the skipping path ran too rarely to be tested";
    }
}

// A change no one marked shows that the sync skips the slot, until one of
// the things that makes it walk the whole table again.
TEST(ClientRecordSync, AnUnmarkedChangeWaitsForTheWholeWalk) {
    struct Case {
        const char* what;
        std::function<void(ClientRecordSyncCod1&, std::vector<std::optional<testing::TestSlotCod1>>&, std::size_t&,
                           game::level::LevelState&)>
            force;
    };
    const std::vector<Case> cases{
        {"tracking started again",
         [](ClientRecordSyncCod1& sync, auto&, std::size_t&, game::level::LevelState&) { sync.start(); }},
        {"tracking stopped",
         [](ClientRecordSyncCod1& sync, auto&, std::size_t&, game::level::LevelState&) { sync.stop(); }},
        {"another slot count", [](ClientRecordSyncCod1&, auto&, std::size_t& count,
                                  game::level::LevelState&) { count = 3; }},
        {"a longer slot table", [](ClientRecordSyncCod1&, auto& slots, std::size_t&,
                                   game::level::LevelState&) { slots.resize(5); }},
        {"a record written by someone else",
         [](ClientRecordSyncCod1&, auto&, std::size_t&, game::level::LevelState& host) {
             ++host.clients.connection_fact_writes;
         }},
        {"somebody else's whole walk",
         [](ClientRecordSyncCod1&, auto& slots, std::size_t&, game::level::LevelState& host) {
             sync_game_client_records(slots, 0, host);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<game::level::LevelState> host = level_of(1);
        std::vector<std::optional<testing::TestSlotCod1>> slots(4);
        slots[0] = slot_named("before");
        slots[1] = slot_named("other");
        std::size_t count = 4;
        ClientRecordSyncCod1 sync;
        sync.start();
        sync.sync(slots, count, *host);
        slots[0]->name = "after";
        slots[1]->ping = 7;
        sync.mark(1);
        sync.sync(slots, count, *host);
        EXPECT_EQ(host->clients.records[0].name, "before");
        EXPECT_EQ(host->clients.records[1].ping, 7);
        c.force(sync, slots, count, *host);
        sync.sync(slots, count, *host);
        EXPECT_EQ(host->clients.records[0].name, "after");
    }
    // A host the tracking has not synced yet is walked whole.
    std::unique_ptr<game::level::LevelState> first = level_of(1);
    std::unique_ptr<game::level::LevelState> second = level_of(1);
    std::vector<std::optional<testing::TestSlotCod1>> slots(2);
    slots[0] = slot_named("one");
    ClientRecordSyncCod1 sync;
    sync.start();
    sync.sync(slots, 2, *first);
    sync.sync(slots, 2, *second);
    EXPECT_EQ(second->clients.records[0].name, "one");
}

// A client entity spawned for a slot resets the slot's record; the next
// tracked sync copies the slot's facts into it again, as the whole walk
// would, though no slot was marked.
TEST(ClientRecordSync, ARecordResetBySpawningTheClientEntityIsCopiedAgain) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    std::vector<std::optional<testing::TestSlotCod1>> slots(3);
    slots[1] = slot_named("bot1");
    slots[1]->bot = true;
    slots[1]->ping = 48;
    slots[1]->player = new_player_cod1({}, 0.0f, {});
    ClientRecordSyncCod1 sync;
    sync.start();
    sync.sync(slots, slots.size(), *level->state);
    {
        game::script::ThrowawayCtx scratch(level->vm);
        ASSERT_TRUE(game::script::spawn_client_entity(*level, scratch.ctx, 1, "bot1").has_value());
    }
    const game::host::ClientGameState& record = level->state->clients.records[1];
    ASSERT_EQ(record.ping, 0) << "the spawn resets the record";
    sync.sync(slots, slots.size(), *level->state);
    EXPECT_EQ(record.ping, 48);
    EXPECT_TRUE(record.bot);
    EXPECT_TRUE(record.in_game);
}

}  // namespace
}  // namespace brov::game::cod1
