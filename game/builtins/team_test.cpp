/*
 * Drives the team builtins by name on a fixture that already has one player, client 0, and checks
 * both what the script gets back and what the host holds afterwards. Refusals come first, with a
 * check that they changed nothing. The later tests follow a score to its array, configstring and
 * scoreboard text, the winner through successive calls, and the living-player count over a small
 * set of clients with differing teams and states.
 */
#include "game/builtins/team.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/builtins/client_testing.h"
#include "game/commands/scoreboard.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::PlayerFixture;

// One refused call: the builtin's name, its arguments and the exact error text expected.
struct TeamCase {
    const char* name;
    std::vector<Value> args;
    const char* error;
};

TEST(TeamBuiltins, TeamScoreArgumentErrors) {
    PlayerFixture f(RULES_COD1_1_1);
    // The names are matched with exact case, so "Axis" and "Allies" are refused. "none" is refused
    // for a score but would be accepted by setWinningTeam, whose error text lists it.
    const std::vector<TeamCase> cases = {
        {"getteamscore", {}, "a team score takes a team string"},
        {"getteamscore", {Value::integer(1)}, "a team score takes a team string"},
        {"getteamscore", {f.str("Axis")}, "illegal team string: must be allies, or axis"},
        {"getteamscore", {f.str("none")}, "illegal team string: must be allies, or axis"},
        {"setteamscore", {f.str("allies")}, "setTeamScore takes a number"},
        {"setteamscore", {f.str("allies"), f.str("3")}, "setTeamScore takes a number"},
        {"setteamscore", {f.str("spectator"), Value::integer(3)}, "illegal team string: must be allies, or axis"},
        {"setteamscore", {Value::localized(f.atom("axis")), Value::integer(3)}, "a team score takes a team string"},
        {"setwinningplayer", {}, "setWinningPlayer takes a player"},
        {"setwinningplayer", {Value::integer(0)}, "setWinningPlayer takes a player"},
        {"setwinningteam", {}, "setWinningTeam takes a team string"},
        {"setwinningteam", {f.str("Allies")}, "illegal team string: must be allies, axis, or none"},
        {"getteamplayersalive", {}, "getTeamPlayersAlive takes a team string"},
        {"getteamplayersalive", {f.str("spectator")}, "illegal team string: must be allies, or axis"},
    };
    for (const TeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.error_of(c.name, c.args), c.error);
    }
    // Several cases above name a valid team and fail on the number alone. Zero scores and a
    // lowered flag show that nothing is written before the last argument is checked.
    EXPECT_EQ(f.level->scores.teams, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_FALSE(f.level->scores.changed);
    EXPECT_FALSE(f.level->scores.winning_player);
}

TEST(TeamBuiltins, SetteamscoreStoresPublishesAndReadsBack) {
    PlayerFixture f(RULES_UO);
    ASSERT_TRUE(f.call("setteamscore", {f.str("allies"), Value::number(7.9f)}));
    ASSERT_TRUE(f.call("setteamscore", {f.str("axis"), Value::number(-2.5f)}));
    // The axis score comes first in the array although the allies were set first: -2.5 became -2
    // and 7.9 became 7, both cut toward zero.
    EXPECT_EQ(f.level->scores.teams, (std::array<std::int32_t, 2>{-2, 7}));
    EXPECT_TRUE(f.level->scores.changed);
    EXPECT_EQ(f.level->configstrings().table[AXIS_TEAM_SCORE_CONFIGSTRING], "-2");
    EXPECT_EQ(f.level->configstrings().table[ALLIES_TEAM_SCORE_CONFIGSTRING], "7");
    EXPECT_EQ(*f.call("getteamscore", {f.str("allies")}), Value::integer(7));
    EXPECT_EQ(*f.call("getteamscore", {f.str("axis")}), Value::integer(-2));

    // A float past the 32-bit range saturates, NaN gives 0.
    ASSERT_TRUE(f.call("setteamscore", {f.str("axis"), Value::number(3.0e9f)}));
    // 3.0e9 lies above 2147483647, the largest 32-bit integer, and is held there instead of
    // wrapping to a negative score.
    EXPECT_EQ(*f.call("getteamscore", {f.str("axis")}), Value::integer(2147483647));
    ASSERT_TRUE(f.call("setteamscore", {f.str("axis"), Value::number(std::numeric_limits<float>::quiet_NaN())}));
    EXPECT_EQ(f.level->configstrings().table[AXIS_TEAM_SCORE_CONFIGSTRING], "0");
}

TEST(TeamBuiltins, TheScoreboardShowsTheScoresAScriptSet) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.call("setteamscore", {f.str("axis"), Value::integer(12)}));
    ASSERT_TRUE(f.call("setteamscore", {f.str("allies"), Value::integer(-4)}));
    // The axis score, 12, stands before the allies score, -4, in the same order as the score
    // array.
    EXPECT_TRUE(commands::scoreboard_rows(*f.level, f.ctx).starts_with("b 1 12 -4 0 "));
}

TEST(TeamBuiltins, TheWinnerIsTheLastNamed) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.call("setwinningplayer", {Value::entity(f.player.ent_id())}));
    // The fixture's player has number 0, which is a real winner and differs from the empty value
    // seen before any call.
    EXPECT_EQ(f.level->scores.winning_player, 0u);
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    // The crate is a live entity, so it passes the handle lookup and fails on the player test. The
    // earlier winner must survive the refusal.
    EXPECT_EQ(f.error_of("setwinningplayer", {Value::entity(crate.ent_id())}), "that entity is not a player");
    EXPECT_EQ(f.level->scores.winning_player, 0u);

    ASSERT_TRUE(f.call("setwinningteam", {f.str("allies")}));
    EXPECT_EQ(f.level->scores.winning_team, 2);
    ASSERT_TRUE(f.call("setwinningteam", {f.str("none")}));
    // Naming "none" stores code 0 and so takes back the allies' win.
    EXPECT_EQ(f.level->scores.winning_team, 0);
}

TEST(TeamBuiltins, GetteamplayersaliveCountsThePlayingLivePlayersOfTheTeam) {
    PlayerFixture f(RULES_COD1_1_1);
    // Puts client c into the game with the given team and session state. Client 0 exists from the
    // fixture; other numbers are created here. The record and the two script fields are set
    // because the count reads both places.
    const auto join = [&](std::uint32_t c, std::string_view team, std::string_view state) {
        const entity::EntityHandle h = c == 0 ? f.player : f.client(c);
        f.level->clients.records[c].state = 0;
        f.level->clients.records[c].in_game = true;
        f.level->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("sessionteam"), f.str(team));
        f.level->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("sessionstate"), f.str(state));
    };
    join(0, "allies", "playing");
    join(1, "allies", "playing");
    join(2, "allies", "dead");
    join(3, "axis", "playing");
    join(4, "allies", "playing");
    // Client 4 keeps the session state "playing", so the dead flag alone must keep it out.
    f.level->clients.records[4].dead = true;
    // Clients 0 and 1 count. Client 2 falls out by its session state, client 3 by its team and
    // client 4 by its dead flag.
    EXPECT_EQ(*f.call("getteamplayersalive", {f.str("allies")}), Value::integer(2));
    EXPECT_EQ(*f.call("getteamplayersalive", {f.str("axis")}), Value::integer(1));
}

}  // namespace
}  // namespace brov::game::builtins
