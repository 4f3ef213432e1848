/*
 * Checks the upkeep's target count and its planned actions against small hand-built rosters. Each
 * case compares the whole plan, so the order of the actions matters as much as their content. The
 * rosters mix humans and bots because humans weigh in the team balance but are not kicked or
 * moved.
 */
#include "bots/upkeep.h"

#include <gtest/gtest.h>

namespace brov::bots {
namespace {

// The defaults describe an idle, unpinned player with score 0, so a test spells out just what it
// depends on.
BotRow row(std::uint64_t slot, std::uint8_t team, bool bot, std::int32_t score = 0, bool in_play = false,
           bool pinned = false) {
    BotRow r;
    r.slot = slot;
    r.team = team;
    r.bot = bot;
    r.score = score;
    r.in_play = in_play;
    r.pinned = pinned;
    return r;
}

using UpkeepKind = UpkeepAction::Kind;

TEST(BotUpkeep, TargetFollowsMinPlayersLessTeamHumansKeepingOneSlotOpen) {
    const std::vector<BotRow> rows = {row(0, BOT_TEAM_ALLIES, false), row(1, BOT_TEAM_AXIS, false),
                                      row(2, BOT_TEAM_AUTO, false)};
    // The spectator does not count.
    EXPECT_EQ(humans_on_teams(rows), 2u);
    // The capacity caps the wanted 4 bots at 7, 4 and 3 in these three calls, so only the last is
    // cut.
    EXPECT_EQ(upkeep_target(6, 2, 0, 8), 4u);
    EXPECT_EQ(upkeep_target(6, 2, 0, 5), 4u);
    EXPECT_EQ(upkeep_target(6, 2, 0, 4), 3u);
    // The manual 3 is cut to the full capacity of 2, past the slot otherwise kept open.
    EXPECT_EQ(upkeep_target(0, 2, 3, 2), 2u);
    // More humans than the minimum and a capacity of 0 must both give 0 without wrapping.
    EXPECT_EQ(upkeep_target(1, 2, 0, 0), 0u);
    EXPECT_EQ(plan_bot_upkeep(rows, 4, true, true).size(), 4u);
}

TEST(BotUpkeep, BalancedAddsGoToTheSmallerTeam) {
    const std::vector<BotRow> rows = {row(0, BOT_TEAM_ALLIES, false), row(1, BOT_TEAM_ALLIES, false),
                                      row(2, BOT_TEAM_ALLIES, false)};
    // Axis is still behind after the first add, at 1 against 3, so it gets the second as well.
    EXPECT_EQ(plan_bot_upkeep(rows, 2, true, true),
              (std::vector<UpkeepAction>{{UpkeepKind::Add, BOT_TEAM_AXIS, 0}, {UpkeepKind::Add, BOT_TEAM_AXIS, 0}}));
    // Without balance the adds alternate by their number.
    const std::vector<BotRow> one_bot = {row(4, BOT_TEAM_AXIS, true)};
    // One bot exists, so numbering starts at 1: odd goes to axis, then 2 goes to allies.
    EXPECT_EQ(plan_bot_upkeep(one_bot, 3, false, true),
              (std::vector<UpkeepAction>{{UpkeepKind::Add, BOT_TEAM_AXIS, 0}, {UpkeepKind::Add, BOT_TEAM_ALLIES, 0}}));
    EXPECT_EQ(plan_bot_upkeep({}, 4, true, false),
              (std::vector<UpkeepAction>{{UpkeepKind::Add, BOT_TEAM_ALLIES, 0},
                                         {UpkeepKind::Add, BOT_TEAM_AXIS, 0},
                                         {UpkeepKind::Add, BOT_TEAM_ALLIES, 0},
                                         {UpkeepKind::Add, BOT_TEAM_AXIS, 0}}));
}

TEST(BotUpkeep, KicksTakeTheLowestScoreThenTheHighestSlot) {
    const std::vector<BotRow> rows = {row(1, BOT_TEAM_ALLIES, true, 5), row(2, BOT_TEAM_AXIS, true, 0),
                                      row(3, BOT_TEAM_ALLIES, true, 0), row(4, BOT_TEAM_AUTO, false)};
    // Three bots against a target of 1 means two kicks; slots 2 and 3 tie at score 0.
    EXPECT_EQ(plan_bot_upkeep(rows, 1, false, false),
              (std::vector<UpkeepAction>{{UpkeepKind::Kick, BOT_TEAM_ALLIES, 3}, {UpkeepKind::Kick, BOT_TEAM_AXIS, 2}}));
    // With balance the larger team loses first.
    EXPECT_EQ(plan_bot_upkeep(rows, 2, true, true), (std::vector<UpkeepAction>{{UpkeepKind::Kick, BOT_TEAM_ALLIES, 3}}));
}

TEST(BotUpkeep, BalanceMovesOnlyIdleUnpinnedBotsOneAtATime) {
    // Slot 1 is in play and slot 2 pinned. The five bots equal the target of 5, so only the
    // balance branch can act.
    std::vector<BotRow> rows = {row(0, BOT_TEAM_ALLIES, false), row(1, BOT_TEAM_ALLIES, true, 0, true),
                                row(2, BOT_TEAM_ALLIES, true, 0, false, true), row(3, BOT_TEAM_ALLIES, true, 1),
                                row(4, BOT_TEAM_ALLIES, true, 2), row(5, BOT_TEAM_AXIS, true), row(6, BOT_TEAM_AXIS, false)};
    // 5 against 2: slots 3 and 4 are free to move; one move makes 4 against
    // 3, which is close enough.
    EXPECT_EQ(plan_bot_upkeep(rows, 5, true, true), (std::vector<UpkeepAction>{{UpkeepKind::Move, BOT_TEAM_AXIS, 3}}));
    rows[3].in_play = true;
    rows[4].in_play = true;
    // The gap is still 3, but no allied bot may move, so the plan ends empty.
    EXPECT_TRUE(plan_bot_upkeep(rows, 5, true, true).empty());
    EXPECT_TRUE(plan_bot_upkeep(rows, 5, false, true).empty());
}

}  // namespace
}  // namespace brov::bots
