/*
 * Builds rows from a small set of connections that covers each way a slot can be left out or lose
 * its bot mark, then repeats the call without an administration.
 */
#include "bots/bot_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::bots {
namespace {

engine::ClientConn conn_of(bool in_use, bool bot, engine::ConnState state = engine::ConnState::Active) {
    engine::ClientConn conn;
    conn.in_use = in_use;
    conn.bot = bot;
    conn.state = state;
    return conn;
}

TEST(BotRows, EachLiveConnectionIsARowSettledFromItsSessionAndTheBotMap) {
    // 0: a bot asking for axis, not yet playing; 1: a player on allies;
    // 2: free; 3: dropped; 4: flagged a bot without a record, pinned.
    const std::vector<engine::ClientConn> clients = {conn_of(true, true), conn_of(true, false), conn_of(false, false),
                                                     conn_of(true, true, engine::ConnState::Dropped),
                                                     conn_of(true, true)};
    BotManager admin;
    // Indexing creates the record, and that record is what makes slot 0 count as a bot.
    admin.records[0].requested_team = "axis";
    admin.pinned.insert(4);
    const auto score = [](std::size_t slot) { return static_cast<std::int32_t>(slot * 10); };
    const auto session = [](std::size_t slot) {
        if (slot == 1) return BotRowSession{"allies", "playing"};
        return BotRowSession{"spectator", "spectator"};
    };
    const std::vector<BotRow> rows = list_bot_rows(clients, &admin, score, session);
    // Slot 2 falls out for not being in use and slot 3 for being dropped, which leaves slots 0, 1
    // and 4; a row's index is therefore not its slot.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].slot, 0u);
    EXPECT_TRUE(rows[0].bot);
    // The session text says spectator, so the team comes from the record's request, while
    // `in_play` still follows the session.
    EXPECT_EQ(rows[0].team, BOT_TEAM_AXIS);
    EXPECT_FALSE(rows[0].in_play);
    EXPECT_EQ(rows[1].slot, 1u);
    EXPECT_EQ(rows[1].score, 10);
    EXPECT_FALSE(rows[1].bot);
    EXPECT_EQ(rows[1].team, BOT_TEAM_ALLIES);
    EXPECT_TRUE(rows[1].in_play);
    EXPECT_EQ(rows[2].slot, 4u);
    // The connection's bot flag is not enough without a record, yet the pin is reported on its
    // own.
    EXPECT_FALSE(rows[2].bot);
    EXPECT_TRUE(rows[2].pinned);

    // Without the administration there are no bots and nothing is pinned.
    const std::vector<BotRow> plain =
        list_bot_rows(clients, nullptr, score, [](std::size_t) { return BotRowSession{}; });
    ASSERT_EQ(plain.size(), 3u);
    for (const BotRow& row : plain) {
        EXPECT_FALSE(row.bot);
        EXPECT_FALSE(row.pinned);
        // Slot 0 loses its axis request too, because the record holding it is out of reach without
        // the administration.
        EXPECT_EQ(row.team, BOT_TEAM_AUTO);
    }
}

}  // namespace
}  // namespace brov::bots
