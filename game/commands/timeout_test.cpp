/*
 * Drives the timeout and timein commands against a fake host and checks three things: the replies,
 * the `votes.timeouts` record and what is published in configstrings and `timescale`. The fixture
 * sets the team banks by hand because no level load runs here to fill them. Every call takes its
 * server time as an argument, so charges and recovery ends are plain differences and sums of the
 * numbers passed. State carries over from one call to the next within a test, so the order of the
 * calls matters.
 */
#include "game/commands/timeout.h"

#include <gtest/gtest.h>

#include "game/commands/commands_testing.h"

namespace brov::game::commands {
namespace {

using testing::CommandFixture;

CommandReply timeout_reply(std::uint32_t client, std::string_view text) {
    return CommandReply{ReplyTo::Client, client, std::string(text)};
}

// The configured length of 120000 lies above both 30000 banks, so a timeout started here is
// expected to last as long as the bank, not the cvar.
struct TimeoutTest : ::testing::Test {
    void SetUp() override {
        f.cvar("g_timeoutsAllowed", "2");
        f.cvar("g_timeoutLength", "120000");
        f.cvar("g_timeoutRecovery", "5000");
        f.add_client(0, "^1Axe", "axis");
        f.add_client(1, "Al", "allies");
        f.add_client(2, "Dm", "none");
        f.host->votes.timeouts.bank_axis = 30000;
        f.host->votes.timeouts.bank_allies = 30000;
    }
    CommandFixture f{RULES_COD1_1_5};
};

// The refusals leave the state as it was, so the cases can share one host. In the last case client
// 1 is still dead, yet the answer is that timeouts are off, which pins that check ahead of the
// playing check.
TEST_F(TimeoutTest, RefusalsOfTheCall) {
    f.host->votes.timeouts.bank_axis = 0;
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 0, 0),
              (std::vector{timeout_reply(0, "e \"PATCH_1_5_TIMEOUT_MAXTIMEUSED\x14GAME_AXIS\"")}));
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 2, 0),
              (std::vector{timeout_reply(2, "e \"PATCH_1_5_TIMEOUT_INVALIDGAMETYPE\"")}));
    f.set(1, "sessionstate", "dead");
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 1, 0),
              (std::vector{timeout_reply(1, "e \"PATCH_1_5_TIMEOUT_MUSTBEPLAYING\"")}));
    f.cvar("g_timeoutLength", "0");
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 1, 0),
              (std::vector{timeout_reply(1, "e \"PATCH_1_5_TIMEOUT_NOTENABLED\"")}));
}

TEST_F(TimeoutTest, TimeoutThenTimeinChargesTheCallingTeam) {
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 0, 50000),
              (std::vector{CommandReply{ReplyTo::All, 0,
                                        "e \"PATCH_1_5_TIMEOUT_CALLED_PLAYERNAME\x15"
                                        "Axe\""}}));
    // The smaller of length 120000 and bank 30000.
    EXPECT_EQ(f.host->votes.timeouts.length, 30000);
    EXPECT_EQ(f.host->votes.timeouts.calling_team, 1);
    EXPECT_EQ(f.cs.table[1628], "30000");
    EXPECT_EQ(f.cs.table[1629], "PATCH_1_5_TIMEOUT_CALLED\x14GAME_AXIS\x15");
    EXPECT_EQ(engine::cvar_string_or(f.cvars, "timescale", ""), "0");
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 1, 51000),
              (std::vector{timeout_reply(1, "e \"PATCH_1_5_TIMEOUT_ALREADYINPROGRESS\"")}));

    EXPECT_EQ(timein_command(*f.host, f.ctx, 1, 60000),
              (std::vector{timeout_reply(1, "e \"PATCH_1_5_TIMEIN_WRONGTEAM\"")}));
    EXPECT_EQ(timein_command(*f.host, f.ctx, 0, 60000),
              (std::vector{CommandReply{ReplyTo::All, 0,
                                        "e \"PATCH_1_5_TIMEIN_CALLED_PLAYERNAME\x15"
                                        "Axe\""}}));
    // The axis bank pays for the time used: 30000 - (60000 - 50000) = 20000. The allied bank stays
    // whole.
    EXPECT_EQ(f.host->votes.timeouts.bank_axis, 20000);
    EXPECT_EQ(f.host->votes.timeouts.bank_allies, 30000);
    EXPECT_EQ(f.host->votes.timeouts.length, 0);
    // The recovery runs from the timein: 60000 + 5000 = 65000.
    EXPECT_EQ(f.host->votes.timeouts.recovery_end, 65000);
    EXPECT_EQ(f.cs.table[1628], "5000");
    EXPECT_EQ(f.cs.table[1629], "PATCH_1_5_TIMEOUT_ENDING\x15");
    // The recovery keeps the clock frozen and refuses a new timeout.
    EXPECT_EQ(engine::cvar_string_or(f.cvars, "timescale", ""), "0");
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 1, 61000),
              (std::vector{timeout_reply(1, "e \"PATCH_1_5_TIMEOUT_ALREADYINPROGRESS\"")}));
    // During the recovery `length` is already 0, so there is no timeout left to end, although a
    // new one is still refused.
    EXPECT_EQ(timein_command(*f.host, f.ctx, 0, 61000),
              (std::vector{timeout_reply(0, "e \"PATCH_1_5_TIMEOUT_NONEINPROGRESS\"")}));
}

TEST_F(TimeoutTest, CallsPerTeamAreCounted) {
    f.cvar("g_timeoutsAllowed", "1");
    timeout_command(*f.host, f.ctx, 0, 0);
    // Filled by position in field order: both banks are kept, `called_axis` is 1 and the running
    // timeout is wiped. With one call allowed, the axis count alone must cause the refusal.
    f.host->votes.timeouts = {
        f.host->votes.timeouts.bank_allies, f.host->votes.timeouts.bank_axis, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(timeout_command(*f.host, f.ctx, 0, 0),
              (std::vector{timeout_reply(0, "e \"PATCH_1_5_TIMEOUT_MAXCALLED\x14GAME_AXIS\"")}));
}

TEST(TimeoutConfigstrings, EachGamesIndex) {
    EXPECT_EQ(command_configstrings_for(GameProfile::Cod1_1_5).timeout, 1628u);
    EXPECT_EQ(command_configstrings_for(GameProfile::UnitedOffensive).timeout, 1909u);
    EXPECT_EQ(command_configstrings_for(GameProfile::Cod1_1_1).timeout, 1628u);
    // Here the length of 1000 is below the bank of 5000, so the cvar value is what gets published.
    CommandFixture f(RULES_UO);
    f.cvar("g_timeoutsAllowed", "1");
    f.cvar("g_timeoutLength", "1000");
    f.add_client(0, "A", "allies");
    f.host->votes.timeouts.bank_allies = 5000;
    timeout_command(*f.host, f.ctx, 0, 0);
    EXPECT_EQ(f.cs.table[1909], "1000");
}

}  // namespace
}  // namespace brov::game::commands
