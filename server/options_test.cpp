/*
 * Checks the command-line parser and the start-up checks that read its result. Two helpers split
 * the parser's two outcomes, parsed options or an ended run, so a test names the one it expects.
 * The checks for game options and for positions are fed by a real parse, because they need to know
 * what was typed and where; the count, `--set` and protocol checks take hand-made values. Refusals
 * of these checks are compared by their whole text, so a reworded message must be changed here
 * too.
 */
#include "server/options.h"

#include <gtest/gtest.h>

namespace brov::server {
namespace {

// An unexpected end of the run is recorded with its status and text, and an empty record comes
// back so that the test goes on. Past that branch the variant holds the parsed options, so
// `std::get` finds its alternative.
ParsedCommandLine parse_ok(std::vector<std::string> args) {
    auto r = parse_command_line(args, "/default/dir");
    if (auto* e = std::get_if<CommandLineExit>(&r)) {
        ADD_FAILURE() << "parser ended with " << e->status << ": " << e->err;
        return {};
    }
    return std::get<ParsedCommandLine>(std::move(r));
}

// The mirror of `parse_ok`. The fallback result has status 0, so a test that expects 2 also fails
// on its status check.
CommandLineExit parse_exit(std::vector<std::string> args) {
    auto r = parse_command_line(args, "/default/dir");
    if (auto* e = std::get_if<CommandLineExit>(&r)) return *e;
    ADD_FAILURE() << "parser did not end the run";
    return {};
}

TEST(ParseCommandLine, DefaultsAndValues) {
    auto p = parse_ok({"mp_harbor"});
    EXPECT_EQ(p.args.map, "mp_harbor");
    EXPECT_EQ(p.args.game_dir, "/default/dir");
    EXPECT_EQ(p.args.mod_dir, "main");
    EXPECT_FALSE(p.args.game);
    EXPECT_EQ(p.args.port, 28960);
    EXPECT_EQ(p.args.hostname, "brov");
    EXPECT_EQ(p.args.max_clients, 8u);
    EXPECT_FALSE(p.args.gametype);
    EXPECT_FALSE(p.args.client_log);
    // The map is not an option and does not count as given, so the list is empty although an
    // argument was passed.
    EXPECT_TRUE(p.given.empty());

    // Options may stand on both sides of the map, and `--set` takes its value as the next argument
    // or after its first `=`: `--set=d=` yields `d=`. Port 0 is accepted.
    auto q = parse_ok({"--game", "COD2", "--port", "0", "mp_x", "--set", "a=b=c", "--set=d=", "--vanilla",
                       "--client-log", "/tmp/x", "--max-clients", "64", "--gametype", "tdm"});
    EXPECT_EQ(q.args.game, GameKind::Cod2);
    EXPECT_EQ(q.args.port, 0);
    EXPECT_EQ(q.args.max_clients, 64u);
    EXPECT_EQ(q.args.set, (std::vector<std::string>{"a=b=c", "d="}));
    EXPECT_TRUE(q.args.vanilla);
    EXPECT_EQ(q.args.client_log, std::filesystem::path("/tmp/x"));
    EXPECT_EQ(q.args.gametype, "tdm");
    EXPECT_TRUE(q.was_given("game"));
    EXPECT_TRUE(q.was_given("vanilla"));
    EXPECT_FALSE(q.was_given("mod-dir"));
}

TEST(ParseCommandLine, UsageErrorsExitTwo) {
    // No map at all, then 0 and 65 clients, while 64 is accepted above, and port 65536, one more
    // than 16 bits can hold.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"mp_x", "--max-clients", "0"},
        {"mp_x", "--max-clients", "65"},
        {"mp_x", "--port", "65536"},
        {"mp_x", "--no-such-option"},
        {"mp_x", "--bots", "many"},
        {"mp_x", "--game", "foo"},
    };
    for (const auto& args : cases) {
        // `back()` on an empty list is undefined, so the case without arguments gets a label of
        // its own.
        SCOPED_TRACE(args.empty() ? "(none)" : args.back());
        auto e = parse_exit(args);
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(e.err.find("Usage: brov-server"), std::string::npos) << e.err;
    }
}

TEST(ParseCommandLine, MistypedOptionGetsATip) {
    auto e = parse_exit({"mp_x", "--max-client", "4"});
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("'--max-clients'"), std::string::npos) << e.err;
    EXPECT_EQ(similar_option("--zzzzzzzz"), std::nullopt);
    EXPECT_EQ(similar_option("--nocache=x"), std::nullopt);
    // The value behind `=` takes no part in the tip: `--nav-cach=x` yields the bare option name.
    EXPECT_EQ(similar_option("--nav-cach=x"), "--nav-cache");
}

TEST(ParseCommandLine, HelpAndVersionExitZero) {
    auto help = parse_exit({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("28960"), std::string::npos);
    EXPECT_NE(help.out.find("64]=8"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("/default/dir"), std::string::npos);
    auto version = parse_exit({"--version"});
    EXPECT_EQ(version.status, 0);
    // `rfind` with position 0 matches only at the start, so this is a prefix check; the rest of
    // the version text is left open.
    EXPECT_EQ(version.out.rfind("brov-server 0.1.0-", 0), 0u) << version.out;
}

TEST(ParseGameOption, NamesAndRefusals) {
    EXPECT_EQ(*parse_game_option("cod1"), GameKind::Cod1);
    EXPECT_EQ(*parse_game_option("COD2"), GameKind::Cod2);
    EXPECT_EQ(*parse_game_option("Cod4"), GameKind::Cod4);
    EXPECT_EQ(parse_game_option("UO").error().message(),
              "unknown game \"UO\": United Offensive is cod1 with --mod-dir uo");
    EXPECT_EQ(parse_game_option("CodUO").error().message(),
              "unknown game \"CodUO\": United Offensive is cod1 with --mod-dir uo");
    EXPECT_EQ(parse_game_option("foo").error().message(), "unknown game \"foo\": cod1, cod2 or cod4");
    EXPECT_EQ(parse_game_option("a\"b").error().message(), "unknown game \"a\\\"b\": cod1, cod2 or cod4");
}

TEST(CheckGameOptions, RefusesOptionsOfAnotherGame) {
    struct Case {
        std::vector<std::string> args;
        GameKind game;
        const char* error;  // empty: passes
    };
    // `--mod-dir main` passes for Cod4 with the default value typed out, yet `--test-entities 0`
    // is refused for Cod2 although 0 is its default: that option counts by presence. With two
    // foreign options only one is named, `--client-log` ahead of `--mod-dir`.
    const Case cases[] = {
        {{"m", "--mod-dir", "uo"}, GameKind::Cod4, "--mod-dir is Cod1 and Cod2 only; this is Cod4"},
        {{"m", "--mod-dir", "main"}, GameKind::Cod4, ""},
        {{"m", "--mod-dir", "uo"}, GameKind::Cod1, ""},
        {{"m", "--test-entities", "0"}, GameKind::Cod2, "--test-entities is Cod1 only; this is Cod2"},
        {{"m", "--test-entities", "0"}, GameKind::Cod1, ""},
        {{"m", "--vanilla", "--client-log", "x"}, GameKind::Cod2, "--vanilla is Cod1 only; this is Cod2"},
        {{"m", "--client-log", "x", "--mod-dir", "uo"}, GameKind::Cod4, "--client-log is Cod1 only; this is Cod4"},
        {{"m", "--gametype-script", "x.gsc"}, GameKind::Cod4, "--gametype-script is Cod1 and Cod2 only; this is Cod4"},
        {{"m", "--script-dir", "s"}, GameKind::Cod1, "--script-dir is Cod4 only; this is Cod1"},
        {{"m", "--script-dir", "s"}, GameKind::Cod4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Status s = check_game_options(parse_ok(c.args), c.game);
        // An empty expected text means the check must pass. `ASSERT_FALSE` stops the test before
        // `error()` is read from a success.
        if (*c.error) {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().message(), c.error);
        } else {
            EXPECT_TRUE(s);
        }
    }
}

TEST(CheckSetEntries, NeedsAnEqualsSign) {
    EXPECT_TRUE(check_set_entries({"sv_fps=", "a=b"}));
    Status s = check_set_entries({"a=1", "sv_fps", "b"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "--set takes NAME=VALUE, got \"sv_fps\"");
}

TEST(CheckCounts, BotsAndTestEntities) {
    struct Case {
        std::uint32_t bots, test_entities, max_clients;
        const char* error;
    };
    // Limits are tried on both sides: 8 bots in 8 slots pass, 9 do not; 32 test entities with 32
    // clients pass, while 33 entities or 33 clients do not. Without test entities the client limit
    // of 32 does not apply, so 64 passes.
    const Case cases[] = {
        {9, 0, 8, "--bots 9 exceeds --max-clients 8; each bot takes a real slot"},
        {8, 0, 8, ""},
        {0, 33, 4, "--test-entities 33 exceeds 32, the most that fits below the map's entities"},
        {0, 1, 33, "--test-entities needs --max-clients 32 or fewer: its entities start at 32"},
        {0, 32, 32, ""},
        {0, 0, 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Args a;
        a.bots = c.bots;
        a.test_entities = c.test_entities;
        a.max_clients = c.max_clients;
        Status s = check_counts(a);
        if (*c.error) {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().message(), c.error);
        } else {
            EXPECT_TRUE(s);
        }
    }
}

TEST(ProtocolOverride, LastEntryDecides) {
    struct Case {
        std::vector<std::string> set;
        int number;  // 0: none, -1: refused
        const char* shown;
    };
    // Spaces around the number and a leading plus are accepted, yet the refusal shows the value
    // untrimmed, as in ` 7 `. 4294967297 is 2^32 + 1, which would wrap to the valid protocol 1 in
    // 32 bits, so it must be refused and not truncated. With 7 and then 6, the earlier bad value
    // does no harm.
    const Case cases[] = {
        {{}, 0, ""},
        {{"sv_fps=20"}, 0, ""},
        {{"PROTOCOL=6"}, 6, ""},
        {{"protocol= 22 "}, 22, ""},
        {{"protocol=+1"}, 1, ""},
        {{"protocol=7", "protocol=6"}, 6, ""},
        {{"protocol=6", "protocol=7"}, -1, "7"},
        {{"protocol=-1"}, -1, "-1"},
        {{"protocol="}, -1, ""},
        {{"protocol=+"}, -1, "+"},
        {{"protocol=0"}, -1, "0"},
        {{"protocol=4294967297"}, -1, "4294967297"},
        {{"protocol=6x"}, -1, "6x"},
        {{"protocol= 7 "}, -1, " 7 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.empty() ? "(none)" : c.set.back());
        auto r = protocol_override(c.set);
        if (c.number == -1) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(),
                      fmt::format("--set protocol={}: brov speaks 1 (1.1), 6 (1.5) and 22 (UO 1.51)", c.shown));
        } else if (c.number == 0) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, nullptr);
        } else {
            ASSERT_TRUE(r);
            ASSERT_NE(*r, nullptr);
            EXPECT_EQ((*r)->number, c.number);
        }
    }
}

TEST(SetAfterMap, FollowsCommandLinePositions) {
    auto p = parse_ok({"--set", "a=1", "mp_harbor", "--set", "b=2"});
    EXPECT_EQ(set_after_map(p), (std::vector<bool>{false, true}));
    // The map comes last here, and the 1 after `--port` is that option's value, not the map, so
    // both entries count as standing before it.
    auto q = parse_ok({"--port", "1", "--set=x=1", "--set", "y=2", "--vanilla", "mp_x"});
    EXPECT_EQ(set_after_map(q), (std::vector<bool>{false, false}));
    auto r = parse_ok({"mp_x", "--set", "x=1"});
    EXPECT_EQ(set_after_map(r), (std::vector<bool>{true}));
}

}  // namespace
}  // namespace brov::server
