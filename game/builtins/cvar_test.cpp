/*
 * Runs the level's cvar, level-end, vote, map and time builtins against a level built for one
 * rules profile, and checks both the returned value or error text and the state left behind. Each
 * test makes its own BuiltinFixture, calls builtins by lower-case name, and then looks at the cvar
 * table, configstrings, console queue or game log. Tables of cases repeat a call under several
 * profiles where the games differ. Failed calls are followed by checks that nothing was stored, so
 * the order of validation before change is tested too. Within one test the order of calls matters,
 * since a level accepts a single end request.
 */
#include "game/builtins/cvar.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/builtins/builtins_testing.h"
#include "game/commands/commands_testing.h"
#include "testing/log_capture.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::BuiltinFixture;

// Numbers are read from the front of the text and the rest is dropped: "12abc" gives 12 and "1e3x"
// gives 1000. A missing cvar is no error; it reads as empty text or as 0, while a name that is not
// a string is refused.
TEST(CvarBuiltins, ReadsFindNamesIgnoringCaseAndParseLeniently) {
    BuiltinFixture f(RULES_COD1_1_1);
    engine::set_cvar(f.level->cvars(), "sv_hostname", "box");
    engine::set_cvar(f.level->cvars(), "n", "12abc");
    engine::set_cvar(f.level->cvars(), "x", "1e3x");
    EXPECT_EQ(f.text_of(*f.call("getcvar", {f.str("SV_HOSTNAME")})), "box");
    EXPECT_EQ(f.text_of(*f.call("getcvar", {f.str("nothing")})), "");
    EXPECT_EQ(f.call("getcvarint", {f.str("nothing")})->as_int(), 0);
    EXPECT_EQ(f.call("getcvarint", {f.str("n")})->as_int(), 12);
    EXPECT_EQ(f.call("getcvarfloat", {f.str("x")})->as_float(), 1000.0f);
    EXPECT_EQ(f.call("getcvar", {Value::integer(1)}).error().text(), "getCvar takes a cvar name");
}

TEST(CvarBuiltins, SetcvarRefusals) {
    BuiltinFixture f(RULES_COD1_1_1);
    brov::testing::LogCapture log("setcvar_refusals.log");
    // The size taken here shows that refused writes to names not yet in the table create no entry,
    // which a check of the value alone could miss.
    const std::size_t before = f.level->cvars().size();
    EXPECT_TRUE(f.call("setcvar", {f.str("fs_game"), f.str("mods/x")})->is_undefined());
    EXPECT_TRUE(f.call("setcvar", {f.str("FS_HOMEPATH"), f.str("/tmp")})->is_undefined());
    EXPECT_EQ(f.level->cvars().size(), before);
    EXPECT_NE(log.text().find("setCvar: FS_HOMEPATH is write protected"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::builtins::cvar"), std::string::npos);
    // A refusal by name is quiet for the script, giving undefined and a log line, but a missing or
    // wrongly typed argument is an error.
    EXPECT_EQ(f.call("setcvar", {f.str("a")}).error().text(), "setCvar takes a name and a value");
    EXPECT_EQ(f.call("setcvar", {Value::integer(1), f.str("a")}).error().text(), "setCvar takes a name and a value");
    engine::register_cvar(f.level->cvars(), "locked", "1");
    // With CVAR_INIT set, the write is dropped without an error and the cvar keeps "1".
    cvar_find_mut(f.level->cvars(), "locked")->flags |= engine::CVAR_INIT;
    EXPECT_TRUE(f.call("setcvar", {f.str("locked"), f.str("2")})->is_undefined());
    EXPECT_EQ(cvar_find(f.level->cvars(), "locked")->value, "1");
}

TEST(CvarBuiltins, TeamColoursAndTheArchiveArgumentByGame) {
    struct Case {
        const char* what;
        const RulesProfile& profile;
        const char* colour;
        const char* third_error;  // null: ignored
    };
    const Case cases[] = {
        {"1.1", RULES_COD1_1_1, "2 -1", nullptr},
        {"1.5", RULES_COD1_1_5, "2 -1", "cannot cast a string to bool"},
        {"UO", RULES_UO, "2 -1", "cannot cast a string to bool"},
        {"CoD2", RULES_COD2, "1 0 0 0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltinFixture f(c.profile);
        // Under CoD2 the colour is stored as four components within 0 to 1, so "2 -1" becomes "1 0
        // 0 0": 2 is cut to 1, -1 raised to 0 and the two absent ones filled with 0. The other
        // profiles keep the text as given.
        ASSERT_TRUE(f.call("setcvar", {f.str("g_TeamColor_Axis"), f.str("2 -1")}));
        EXPECT_EQ(cvar_find(f.level->cvars(), "g_teamcolor_axis")->value, c.colour);
        // A string cannot serve as the archive flag where the game reads a third argument. The
        // error has to come before the write, so the cvar "third" must not exist afterwards.
        const gsc::VmResult<Value> r = f.call("setcvar", {f.str("third"), f.str("v"), f.str("x")});
        if (c.third_error) {
            EXPECT_EQ(r.error().text(), c.third_error);
            EXPECT_EQ(cvar_find(f.level->cvars(), "third"), nullptr);
        } else {
            EXPECT_TRUE(r);
            EXPECT_EQ(cvar_find(f.level->cvars(), "third")->value, "v");
        }
    }
    BuiltinFixture f(RULES_COD1_1_5);
    // Under 1.5 a true third argument archives the cvar and nothing more; the script serverinfo
    // flag stays clear. The integer value 5 is stored as the text "5".
    ASSERT_TRUE(f.call("setcvar", {f.str("kept"), Value::integer(5), Value::integer(1)}));
    EXPECT_EQ(cvar_find(f.level->cvars(), "kept")->value, "5");
    EXPECT_TRUE(cvar_find(f.level->cvars(), "kept")->flags & engine::CVAR_ARCHIVE);
    EXPECT_FALSE(cvar_find(f.level->cvars(), "kept")->flags & engine::CVAR_SCRIPT_SERVERINFO);
}

// The second argument is only a default: an absent cvar is created with it, while the existing "y"
// keeps "old".
TEST(CvarBuiltins, MakecvarserverinfoRegistersAndFlags) {
    BuiltinFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.call("makecvarserverinfo", {f.str("x"), f.str("1")}));
    EXPECT_EQ(cvar_find(f.level->cvars(), "x")->value, "1");
    // The bit is written out as 0x2000, so a change to the flag's number fails here even if all
    // the code agrees on it.
    EXPECT_EQ(cvar_find(f.level->cvars(), "x")->flags & 0x2000u, 0x2000u);
    engine::register_cvar(f.level->cvars(), "y", "old");
    ASSERT_TRUE(f.call("makecvarserverinfo", {f.str("y"), f.str("new")}));
    EXPECT_EQ(cvar_find(f.level->cvars(), "y")->value, "old");
}

TEST(CvarBuiltins, ArgumentErrors) {
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        const char* error;
    };
    BuiltinFixture f(RULES_COD1_1_1);
    // All cases share one fixture, and the check that "x" is absent after each one shows that no
    // earlier refusal had registered it either.
    const Case cases[] = {
        {"getcvar", {}, "getCvar takes a cvar name"},
        {"getcvarint", {Value::integer(1)}, "getCvarInt takes a cvar name"},
        {"getcvarint", {}, "getCvarInt takes a cvar name"},
        {"getcvarfloat", {Value::number(1.0f)}, "getCvarFloat takes a cvar name"},
        {"getcvarfloat", {}, "getCvarFloat takes a cvar name"},
        {"makecvarserverinfo", {f.str("x")}, "makeCvarServerInfo takes a name and a default value"},
        {"makecvarserverinfo", {Value::integer(1), f.str("1")}, "makeCvarServerInfo takes a name and a default value"},
        {"makecvarserverinfo", {f.str("x"), Value()}, "makeCvarServerInfo takes a renderable default"},
        {"setcvar", {f.str("x"), Value()}, "setCvar takes a renderable value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        EXPECT_EQ(f.error_of(c.builtin, c.args), c.error);
        EXPECT_EQ(cvar_find(f.level->cvars(), "x"), nullptr);
    }
}

TEST(CvarBuiltins, SetcvarRendersALocalizedValueAsAMessage) {
    struct Case {
        const char* what;
        const RulesProfile& profile;
        const char* stored;
    };
    // Only the text differs by game: 1.1 ends the key with the byte 0x15, CoD2 stores the bare
    // key.
    const Case cases[] = {
        {"1.1", RULES_COD1_1_1, "KEY\x15"},
        {"CoD2", RULES_COD2, "KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltinFixture f(c.profile);
        ASSERT_TRUE(f.call("setcvar", {f.str("msg"), Value::localized(f.atom("KEY"))}));
        EXPECT_EQ(cvar_find(f.level->cvars(), "msg")->value, c.stored);
    }
}

// The order of the calls is part of the test: a badly typed call must leave no request behind, the
// next one must be accepted, and after that a further one is refused.
TEST(CvarBuiltins, LevelEndRequests) {
    BuiltinFixture f(RULES_COD1_1_1);
    const entity::EntityHandle p = f.client(0);
    f.level->scores.teams = {3, 4};
    f.level->level_clock.time = 900;
    EXPECT_EQ(f.call("gettime", {})->as_int(), 900);
    ASSERT_TRUE(f.level->set_field(f.ctx, p.number, p.generation, f.atom("score"), Value::integer(8)));
    EXPECT_EQ(f.call("exitlevel", {f.str("x")}).error().text(), "map_restart/exitLevel wants a number");
    // The argument counts as a whole number, so 0.5 becomes 0 and nothing persists. That is why
    // the team scores and the client's score are cleared below.
    ASSERT_TRUE(f.call("exitlevel", {Value::number(0.5f)}));
    EXPECT_EQ(f.level->level_end.request, level::LevelEndRequest::ExitLevel);
    EXPECT_FALSE(f.level->level_end.persist);
    EXPECT_EQ(f.level->console_commands().back(), "map_rotate");
    EXPECT_EQ(f.level->scores.teams, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(f.level->get_field(f.ctx, p.number, p.generation, f.atom("score")).as_int(), 0);
    ASSERT_EQ(f.level->outgoing.game_log.size(), 1u);
    EXPECT_EQ(f.level->outgoing.game_log[0].text, "ExitLevel: executed\n");
    EXPECT_EQ(f.level->outgoing.game_log[0].time, 900);
    // The error names the request already made, not the one being attempted.
    EXPECT_EQ(f.call("map_restart", {}).error().text(), "exitlevel already called");

    // With persist set the scores stay at 3 and 4. A restart writes no game log line, and its
    // console command depends on the profile.
    for (const RulesProfile* profile : {&RULES_UO, &RULES_COD2}) {
        BuiltinFixture g(*profile);
        g.level->scores.teams = {3, 4};
        ASSERT_TRUE(g.call("map_restart", {Value::integer(1)}));
        EXPECT_EQ(g.level->console_commands().back(), profile == &RULES_UO ? "map_restart" : "fast_restart");
        EXPECT_TRUE(g.level->level_end.persist);
        EXPECT_EQ(g.level->scores.teams, (std::array<std::int32_t, 2>{3, 4}));
        EXPECT_TRUE(g.level->outgoing.game_log.empty());
        EXPECT_EQ(g.call("exitlevel", {}).error().text(), "map_restart already called");
    }
}

TEST(CvarBuiltins, NameModeAndArchive) {
    BuiltinFixture f(RULES_COD1_1_1);
    // Mode names must match in case, unlike cvar names.
    EXPECT_EQ(f.call("setclientnamemode", {f.str("AUTO_CHANGE")}).error().text(), "setClientNameMode: unknown mode");
    ASSERT_TRUE(f.call("setclientnamemode", {f.str("manual_change")}));
    EXPECT_EQ(f.level->clients.name_mode, host::ClientNameMode::ManualChange);
    ASSERT_TRUE(f.call("setarchive", {Value::integer(1)}));
    EXPECT_TRUE(f.level->clients.archive_states);
    EXPECT_EQ(f.call("setarchive", {f.str("x")}).error().text(), "setarchive takes a bool");
    // The whole name has to match, so a longer name that merely starts with fs_game is not
    // protected.
    EXPECT_TRUE(is_fs_cvar_name("FS_BasePath"));
    EXPECT_FALSE(is_fs_cvar_name("fs_gamex"));
}

// Each game's clients read the vote texts and the timeout at the places its
// own configstring layout gives them.
TEST(CvarBuiltins, AGamesHostKeepsItsVotesWhereItsClientsReadThem) {
    struct Case {
        const RulesProfile* rules;
        std::uint64_t vote;
        std::uint64_t timeout;
    };
    // UO is the one profile here with a different timeout index, 1909. The vote index is 16 for
    // UO, 13 for CoD4 and 15 for the rest.
    for (const Case& c : {Case{&RULES_COD1_1_1, 15, 1628}, Case{&RULES_COD1_1_5, 15, 1628}, Case{&RULES_UO, 16, 1909},
                          Case{&RULES_COD2, 15, 1628}, Case{&RULES_COD4, 13, 1628}}) {
        SCOPED_TRACE(static_cast<int>(c.rules->profile));
        BuiltinFixture f(*c.rules);
        EXPECT_EQ(f.level->command_configstrings.vote, c.vote);
        EXPECT_EQ(f.level->command_configstrings.timeout, c.timeout);
    }
}

// Runs each TEST_P below once for CoD2 and once for CoD4.
class CvarBuiltinsOfGame : public ::testing::TestWithParam<const RulesProfile*> {};
INSTANTIATE_TEST_SUITE_P(Cod2AndCod4, CvarBuiltinsOfGame, ::testing::Values(&RULES_COD2, &RULES_COD4));

// The four vote strings sit side by side from the vote index: time at 0, text at 1, yes count at
// 2, no count at 3. Under CoD2, where the index is 15, the text lands in 16. A count of 2.7 is cut
// to "2", and a negative count is kept.
TEST_P(CvarBuiltinsOfGame, ScriptVotesWriteTheVoteConfigstrings) {
    BuiltinFixture f(*GetParam());
    const std::uint64_t vote = f.level->command_configstrings.vote;
    struct Case {
        const char* name;
        Value arg;
        std::uint64_t offset;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"setvotestring", Value::localized(f.atom("GAME_VOTE_MAP")), 1, "GAME_VOTE_MAP"},
        {"setvotetime", Value::integer(31000), 0, "31000"},
        {"setvoteyescount", Value::number(2.7f), 2, "2"},
        {"setvotenocount", Value::integer(-1), 3, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f.call(c.name, {c.arg}));
        EXPECT_EQ(f.level->configstrings().table.at(vote + c.offset), c.text);
    }
    EXPECT_EQ(f.error_of("setvotestring", {Value::integer(1)}), "setVoteString takes a string");
    EXPECT_EQ(f.error_of("setvotetime", {f.str("1")}), "setVoteTime takes a time");
    EXPECT_EQ(f.error_of("setvoteyescount", {}), "setVoteYesCount takes a count");
    EXPECT_EQ(f.error_of("setvotenocount", {Value()}), "setVoteNoCount takes a count");
}

TEST_P(CvarBuiltinsOfGame, MapsAndGametypesOfTheGameData) {
    BuiltinFixture f(*GetParam());
    commands::testing::FakeFiles files;
    // The malformed names are put in the data on purpose: a lookup would find them, so only the
    // check of the name itself can refuse them.
    files.maps = {"mp_town", "mp_bad;quit", "../mp_town"};
    files.texts["maps/mp/gametypes/tdm.gsc"] = "main() {}";
    // CoD4 takes its gametypes from the list, CoD2 from the scripts.
    files.texts["maps/mp/gametypes/_gametypes.txt"] = "dm tdm";
    // The level holds a pointer to this local object, so it has to be set before the first lookup.
    f.level->server.files = &files;
    EXPECT_EQ(f.call("mapexists", {f.str("mp_town")})->as_int(), 1);
    EXPECT_EQ(f.call("mapexists", {f.str("mp_dusk")})->as_int(), 0);
    // A name the console would split is no map, whatever the data holds.
    EXPECT_EQ(f.call("mapexists", {f.str("mp_bad;quit")})->as_int(), 0);
    // Nor is a path out of the data's folders.
    EXPECT_EQ(f.call("mapexists", {f.str("../mp_town")})->as_int(), 0);
    EXPECT_EQ(f.call("isvalidgametype", {f.str("tdm")})->as_int(), 1);
    EXPECT_EQ(f.call("isvalidgametype", {f.str("ctf")})->as_int(), 0);
    EXPECT_EQ(f.error_of("mapexists", {Value::integer(1)}), "mapExists takes a map name");
    EXPECT_EQ(f.error_of("isvalidgametype", {}), "isValidGameType takes a gametype name");
    EXPECT_EQ(f.error_of("map", {}), "map takes a map name");
    for (const char* bad : {"mp_dusk", "mp_bad;quit", "mp_town\nquit", "mp town", "", "../mp_town"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(f.error_of("map", {f.str(bad)}), fmt::format("map '{}' is not on the server", bad));
    }
    // None of the refused names may have left a request, or the valid call below would fail as a
    // second one.
    EXPECT_FALSE(f.level->level_end.requested);
    // A map change is recorded as an ExitLevel request with its own console line, so the second
    // attempt is refused in exitlevel's name.
    ASSERT_TRUE(f.call("map", {f.str("mp_town"), Value::integer(1)}));
    EXPECT_EQ(f.level->level_end.request, level::LevelEndRequest::ExitLevel);
    EXPECT_TRUE(f.level->level_end.persist);
    EXPECT_EQ(f.level->console_commands().back(), "map mp_town");
    EXPECT_EQ(f.error_of("map", {f.str("mp_town")}), "exitlevel already called");
}

// The start time stays apart from the running clock, 4000 against 4500. The yaw comes from
// configstring 11: 0 while that is unset, 92.5 from "92.5x", and an argument passed to the call is
// ignored.
TEST(CvarBuiltins, StartTimeAndNorth) {
    BuiltinFixture f(RULES_COD2);
    f.level->level_start.start_time = 4000;
    f.level->level_clock.time = 4500;
    EXPECT_EQ(f.call("getstarttime", {})->as_int(), 4000);
    EXPECT_EQ(f.call("getnorthyaw", {Value::integer(9)})->as_float(), 0.0f);
    engine::set_configstring(f.level->configstrings(), 11, "92.5x");
    EXPECT_EQ(f.call("getnorthyaw", {})->as_float(), 92.5f);
}

}  // namespace
}  // namespace brov::game::builtins
