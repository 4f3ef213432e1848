/*
 * Checks how scoreboard rows are read, ordered, cut and sent on a CoD2 fixture, then the stable
 * merge sort on plain numbers, which needs no host. `player` writes score and deaths as text
 * fields, the way the reader gets them, and hands back the record so that a test can set the ping
 * or the waiting state directly.
 */
#include "game/commands/scoreboard.h"

#include <gtest/gtest.h>

#include "game/commands/commands_testing.h"
#include "game/stable_merge_sort.h"

namespace brov::game::commands {
namespace {

using testing::CommandFixture;

struct ScoreboardTest : ::testing::Test {
    host::ClientGameState& player(std::uint32_t c, std::string_view score, std::string_view deaths,
                                  std::string_view team = "axis") {
        host::ClientGameState& r = f.add_client(c, "p", team);
        f.set(c, "score", score);
        f.set(c, "deaths", deaths);
        r.ping = 50;
        return r;
    }
    CommandFixture f{RULES_COD2};
};

TEST_F(ScoreboardTest, OneRow) {
    player(2, "5", "1");
    // Reads as one row, axis 0, allies 0, then client 2, score 5, ping 50, deaths 1, icon 0: ping
    // stands before deaths.
    EXPECT_EQ(scoreboard_rows(*f.host, f.ctx), "b 1 0 0 2 5 50 1 0");
    f.host->scores.teams = {7, -3};
    EXPECT_EQ(scoreboard_for_client(f.atoms, f.heap, *f.host), "b 1 7 -3 2 5 50 1 0");
}

TEST_F(ScoreboardTest, OrderOfRows) {
    player(0, "3", "2");
    player(1, "3", "1");
    player(2, "99", "0", "spectator");
    player(3, "3", "1");
    player(4, "10", "0").ping_flag = true;
    player(5, "-4", "0").ping = 1500;
    player(6, "1", "0", "spectator");
    std::vector<ScoreboardRow> rows = read_scoreboard_rows(*f.host, f.ctx);
    sort_scoreboard_rows(rows);
    std::vector<std::uint32_t> order;
    for (const ScoreboardRow& r : rows) order.push_back(r.client);
    // 1 and 3 tie on score 3 with one death and keep their order, 0 follows with two deaths, then
    // 5 with -4. Spectator 2 comes after them despite 99, and flagged 4 is last despite 10.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 0, 5, 2, 6, 4}));
    EXPECT_EQ(rows[3].ping, 999);
    EXPECT_EQ(rows[3].score, -4);
    EXPECT_EQ(rows[6].ping, -1);
}

TEST_F(ScoreboardTest, UnreadableNumbersAndStatusIcons) {
    const brov::cod1::CsRange icons = f.layout.range(engine::ConfigStringKind::StatusIcon);
    f.cs.table[icons.first] = "hud_a";
    f.cs.table[icons.first + 1] = "hud_b";
    f.cs.table[icons.first + 2] = "hud_c";
    player(0, "12abc", "1.5");
    f.set(0, "statusicon", "hud_c");
    player(1, "", "x");
    f.set(1, "statusicon", "hud_z");
    const std::vector<ScoreboardRow> rows = read_scoreboard_rows(*f.host, f.ctx);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].score, 0);
    EXPECT_EQ(rows[0].deaths, 0);
    EXPECT_EQ(rows[0].status_icon, 3u);
    EXPECT_EQ(rows[1].status_icon, 0u);
}

TEST_F(ScoreboardTest, CutAt1024BytesCountsTheRowsWritten) {
    // Each row " c -1000000000 999 -1000000000 0" is 32 or 33 bytes.
    std::size_t bytes = 0;
    std::size_t fit = 0;
    for (std::uint32_t c = 0; c < 64; ++c) {
        player(c, "-1000000000", "-1000000000").ping = 999;
        const std::size_t row = 31 + std::to_string(c).size();
        // `fit == c` ends the count at the first row that does not fit, as the formatter does. Ten
        // rows of 32 bytes and 21 of 33 make 1013; one more would make 1046, so 31 rows fit.
        if (bytes + row <= SCOREBOARD_ROW_BYTES && fit == c) {
            bytes += row;
            ++fit;
        }
    }
    // Equal scores and deaths keep the rows in client order, which the byte count above relies on.
    const std::string text = scoreboard_rows(*f.host, f.ctx);
    EXPECT_EQ(text.substr(0, text.find(' ', 2)), "b " + std::to_string(fit));
    EXPECT_EQ(text.size(), ("b " + std::to_string(fit) + " 0 0").size() + bytes);
    EXPECT_LT(fit, 64u);
}

TEST_F(ScoreboardTest, SpectatorsWaitingOnTheOperationGetIt) {
    host::ClientGameState& spec = player(1, "1", "0", "spectator");
    f.set(1, "sessionstate", "spectator");
    spec.state = 1;
    spec.state_value = 4;
    // Waits on operation 5, so the call for 4 sends it nothing, yet it still has a row in the
    // board sent to client 1, whose text starts with `b 2`.
    host::ClientGameState& other = player(2, "1", "0", "spectator");
    f.set(2, "sessionstate", "spectator");
    other.state = 1;
    other.state_value = 5;
    scoreboard_to_spectators(*f.host, f.ctx, 4);
    ASSERT_EQ(f.host->outgoing.commands.size(), 1u);
    EXPECT_EQ(f.host->outgoing.commands[0].slot, 1);
    EXPECT_TRUE(f.host->outgoing.commands[0].one_client);
    EXPECT_EQ(f.host->outgoing.commands[0].text.substr(0, 4), "b 2 ");
}

TEST(StableMergeSort, ScoresLessThanOneApartKeepTheirOrder) {
    const auto by_score = [](float a, float b) { return compare_scores(a, b); };
    std::vector<float> close = {10.2f, 10.9f, 10.5f};
    stable_merge_sort(close, by_score);
    EXPECT_EQ(close, (std::vector<float>{10.2f, 10.9f, 10.5f}));
    std::vector<float> apart = {12.0f, 10.5f};
    stable_merge_sort(apart, by_score);
    EXPECT_EQ(apart, (std::vector<float>{10.5f, 12.0f}));
    // A NaN compares as equal, and the difference 6e9, past the 32-bit range, comes out as the
    // largest int32.
    EXPECT_EQ(compare_scores(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
    EXPECT_EQ(compare_scores(3e9f, -3e9f), 2147483647);
}

TEST(StableMergeSort, AnInconsistentComparisonKeepsTheElements) {
    std::vector<int> items;
    for (int i = 0; i < 37; ++i) items.push_back((i * 17) % 11);
    std::vector<int> sorted_in = items;
    std::sort(sorted_in.begin(), sorted_in.end());
    int calls = 0;
    // Returns 0, 1 and -1 in turn whatever the two items are, so no order is right. Both lists are
    // sorted before comparing, to show that no element was lost or repeated.
    stable_merge_sort(items, [&](int, int) { return (++calls % 3) - 1; });
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, sorted_in);
}

}  // namespace
}  // namespace brov::game::commands
