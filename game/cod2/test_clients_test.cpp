/*
 * Runs the test client queue against a level fixture. One test follows two requests through to
 * their records, names and returned entries; the other asks for a slot that does not exist.
 */
#include "game/cod2/test_clients.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace brov::game::cod2 {
namespace {

TEST(Cod2TestClients, AQueuedTestClientIsANamedSpectatorForTheHostToConnect) {
    level::testing::LevelFixture f(RULES_COD2);
    // Starts empty, so the call itself has to make room for slots 2 and 3.
    std::vector<std::optional<Cod2ClientRecord>> records;
    // Slot, counter and name differ between the two, so a swapped field or a changed order would
    // show in the returned list.
    f.level->test_clients.pending = {{2, 7, "bot7"}, {3, 8, "bot8"}};
    // Read before the call, to show below that these two fields are left alone.
    const std::uint32_t state_before = f.level->clients.records[2].state;
    const bool in_game_before = f.level->clients.records[2].in_game;
    const std::vector<Cod2AddedTestClient> added = cod2_run_test_clients(*f.level, records, 4000);
    EXPECT_EQ(added, (std::vector<Cod2AddedTestClient>{{2, 7, "bot7"}, {3, 8, "bot8"}}));
    EXPECT_TRUE(f.level->test_clients.pending.empty());
    ASSERT_GT(records.size(), 3u);
    ASSERT_TRUE(records[2]);
    const Cod2PlayerState& ps = records[2]->ps;
    EXPECT_EQ(ps.pm_type, PM_SPECTATOR);
    EXPECT_EQ(ps.pm_flags, PMF_SPECTATOR);
    EXPECT_EQ(ps.speed, 400);
    EXPECT_EQ(ps.commandTime, 4000);
    EXPECT_EQ(records[2]->last_cmd.server_time, 4000);
    EXPECT_EQ(ps.clientNum, 2);
    EXPECT_EQ(ps.origin, (std::array<float, 3>{}));
    EXPECT_EQ(ps.viewlocked_entNum, 1023);
    EXPECT_EQ(ps.cursorHintString, -1);
    EXPECT_EQ(records[2]->follow_mode, FOLLOW_NONE);
    EXPECT_EQ(f.level->clients.records[2].name, "bot7");
    // The connection bytes wait for the client's begin.
    EXPECT_EQ(f.level->clients.records[2].state, state_before);
    EXPECT_EQ(f.level->clients.records[2].in_game, in_game_before);
    // The first call took the queue, so a second one at a later time adds nobody.
    EXPECT_TRUE(cod2_run_test_clients(*f.level, records, 4050).empty());
}

TEST(Cod2TestClients, ASlotPastTheGameStatesIsAnInternalError) {
    level::testing::LevelFixture f(RULES_COD2);
    std::vector<std::optional<Cod2ClientRecord>> records;
    // Slots count from 0, so the number of game states is itself the first slot out of range.
    f.level->test_clients.pending = {{static_cast<std::uint32_t>(f.level->clients.records.size()), 0, "far"}};
    EXPECT_THROW(cod2_run_test_clients(*f.level, records, 0), InternalError);
}

}  // namespace
}  // namespace brov::game::cod2
