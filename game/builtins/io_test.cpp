/*
 * Drives the builtins, mostly by script name through a `BuiltinFixture` built for one rules
 * profile, then checks what they leave in the level: queued player commands, the game log,
 * configstrings, console commands or an error text. Where a profile changes the result, the test
 * loops over profiles with a fresh fixture for each. Within one fixture the state builds up, so
 * command counts and file numbers depend on the calls before them.
 */
#include "game/builtins/io.h"

#include <gtest/gtest.h>

#include "engine/configstrings.h"
#include "fs/mount_testing.h"
#include "game/builtins/builtins_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::BuiltinFixture;

// One failing call of a builtin: its arguments and the error text.
struct ErrorCase {
    const char* what;
    std::vector<Value> args;
    // Compared for equality, so a reworded message in a builtin fails its row here.
    const char* error;
};

// The two calls end in different places: println in the server log, logprint in the level's game
// log, which therefore holds one entry after both.
TEST(IoBuiltins, PrintlnAndLogprint) {
    BuiltinFixture f(RULES_COD1_1_1);
    brov::testing::LogCapture log("io_println.log");
    f.level->level_clock.time = 250;
    // An undefined value has no text, so its debug form is used, and joining without a separator
    // gives "Undefined5".
    ASSERT_TRUE(f.call("println", {Value(), Value::integer(5)}));
    ASSERT_TRUE(f.call("logprint", {f.str("x\n")}));
    ASSERT_EQ(f.level->outgoing.game_log.size(), 1u);
    EXPECT_EQ(f.level->outgoing.game_log[0].text, "x\n");
    EXPECT_EQ(f.level->outgoing.game_log[0].time, 250);
    EXPECT_NE(log.text().find("script: Undefined5"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::builtins::io"), std::string::npos);
}

TEST(IoBuiltins, FormatScriptArgsMarkers) {
    struct Case {
        const char* what;
        // 0 picks RULES_COD1_1_1 and any other value RULES_COD2; the two differ in where the
        // markers go.
        int mode;
        std::vector<const char*> keys_then;  // "L:" prefix = localized
        // The literals are split after a marker because a hex escape takes in as many hex digits
        // as follow: "\x15" "5" is two characters, while "\x155" would be a single escape.
        std::string expected;
    };
    // Mode 0 leaves a first literal unmarked but gives an empty message a lone 0x15; mode 1 is the
    // reverse. With two keys both modes put 0x14 before the second, and mode 0 also ends on 0x15.
    const std::vector<Case> cases = {
        {"key then 5, mode 0", 0, {"L:KEY", "5"}, "KEY\x15" "5"},
        {"key then 5, mode 1", 1, {"L:KEY", "5"}, "KEY\x15" "5"},
        {"two keys, mode 0", 0, {"L:A", "L:B"}, "A\x14" "B\x15"},
        {"two keys, mode 1", 1, {"L:A", "L:B"}, "A\x14" "B"},
        {"abc, mode 0", 0, {"abc"}, "abc"},
        {"abc, mode 1", 1, {"abc"}, "\x15" "abc"},
        {"nothing, mode 0", 0, {}, "\x15"},
        {"nothing, mode 1", 1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltinFixture f(c.mode == 0 ? RULES_COD1_1_1 : RULES_COD2);
        std::vector<Value> args;
        for (std::string_view a : c.keys_then) {
            args.push_back(a.substr(0, 2) == "L:" ? Value::localized(f.atom(a.substr(2))) : f.str(a));
        }
        EXPECT_EQ(format_script_args(*f.level, f.ctx, args), c.expected);
    }
    BuiltinFixture f(RULES_COD2);
    // The player's name cell is overwritten with a number, so no name can be read from it. The
    // player then adds nothing, not even "^7", and "x" is marked as the first piece.
    const entity::EntityHandle p = f.client(1);
    (*f.level->table().get(p.number, p.generation)->client_cells)[entity::CLIENT_NAME] = Value::integer(3);
    const std::vector<Value> args{Value::entity(p.ent_id()), f.str("x")};
    EXPECT_EQ(format_script_args(*f.level, f.ctx, args), "\x15x");
}

TEST(IoBuiltins, AnnouncementsReachLivePlayersInSlotOrder) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_COD4}) {
        BuiltinFixture f(*profile);
        // Created as 3 and then 1, so the order 1, 3 expected below cannot come from the order of
        // joining.
        f.client(3);
        f.client(1);
        // An empty message is still sent. Its text follows the profile: nothing between the quotes
        // for RULES_COD4, a lone 0x15 for RULES_COD1_1_1.
        ASSERT_TRUE(f.call("announcement", {}));
        ASSERT_EQ(f.level->outgoing.commands.size(), 2u);
        EXPECT_EQ(f.level->outgoing.commands[0].slot, 1);
        EXPECT_EQ(f.level->outgoing.commands[1].slot, 3);
        EXPECT_EQ(f.level->outgoing.commands[0].text,
                  profile == &RULES_COD4 ? "c \"\" 2" : "c \"\x15\" 2");
    }
    BuiltinFixture f(RULES_COD2);
    const entity::EntityHandle p = f.client(0);
    // Double quotes inside the message become single ones, because the message is itself a quoted
    // argument of the "f" command and a double quote would end it early.
    ASSERT_TRUE(f.call("iprintln", {f.str("say \"hi\"")}, gsc::Receiver::entity(p.ent_id())));
    EXPECT_EQ(f.level->outgoing.commands.back().text, "f \"\x15say 'hi'\"");
    // Started after the successful call, so the log text checked below belongs to the refused one.
    brov::testing::LogCapture log("io_iprintln.log");
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    const gsc::VmResult<Value> r = f.call("iprintln", {f.str("x")}, gsc::Receiver::entity(plain.ent_id()));
    EXPECT_EQ(r.error().text(), "that entity is not a player");
    EXPECT_NE(log.text().find("script: iprintln"), std::string::npos);
}

TEST(IoBuiltins, Clientannouncement) {
    BuiltinFixture f(RULES_COD2);
    f.client(0);
    const entity::EntityHandle p = f.client(2);
    ASSERT_TRUE(f.call("clientannouncement", {Value::entity(p.ent_id()), f.str("go")}));
    ASSERT_EQ(f.level->outgoing.commands.size(), 1u);
    EXPECT_EQ(f.level->outgoing.commands[0].slot, 2);
    EXPECT_EQ(f.level->outgoing.commands[0].text, "c \"\x15go\" 2");

    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    // A lone string is told that it is not an entity, so the player is checked before a missing
    // message is noticed; in this table just the empty call gets the text about both arguments.
    const ErrorCase cases[] = {
        {"no arguments", {}, "clientAnnouncement needs a player and a message"},
        {"a number for the player", {Value::integer(2), f.str("go")}, "not an entity"},
        {"a string for the player", {f.str("go")}, "not an entity"},
        {"not a player", {Value::entity(plain.ent_id()), f.str("go")}, "that entity is not a player"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.error_of("clientannouncement", c.args), c.error);
    }
    EXPECT_EQ(f.level->outgoing.commands.size(), 1u);
}

TEST(IoBuiltins, AmbientplayArgumentErrors) {
    BuiltinFixture f(RULES_UO);
    // The row with two bad arguments fixes the order of the checks: the fade is read first, so its
    // error hides the one for the alias. A negative fade is refused even when as small as -0.01.
    const ErrorCase cases[] = {
        {"no arguments", {}, "USAGE: ambientPlay(alias_name, <fadetime>);"},
        {"three arguments", {f.str("amb"), Value::integer(1), Value::integer(1)},
         "USAGE: ambientPlay(alias_name, <fadetime>);"},
        {"a string fade", {f.str("amb"), f.str("1")}, "ambientPlay: fade time is a number"},
        {"a number alias", {Value::integer(1)}, "ambientPlay needs an alias"},
        {"the fade checked before the alias", {Value::integer(1), f.str("1")}, "ambientPlay: fade time is a number"},
        {"a negative float fade", {f.str("amb"), Value::number(-0.01f)}, "ambientPlay: fade time must be >= 0"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.error_of("ambientplay", c.args), c.error);
    }
    EXPECT_EQ(f.level->configstrings().table.at(3), "");
    f.level->level_clock.time = 40;
    // The stamp is the level time plus the fade in milliseconds: 40 + 2 * 1000 = 2040.
    ASSERT_TRUE(f.call("ambientplay", {f.str("amb"), Value::integer(2)}));
    EXPECT_EQ(f.level->configstrings().table.at(3), "n\\amb\\t\\2040");
}

TEST(IoBuiltins, Ambientplay) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_COD4}) {
        BuiltinFixture f(*profile);
        f.level->level_clock.time = 100;
        // A fade of 0.0004 s is 0.4 ms, which becomes 0 whole milliseconds, so the stamp stays at
        // the level time of 100.
        ASSERT_TRUE(f.call("ambientplay", {f.str("amb"), Value::number(0.0004f)}));
        EXPECT_EQ(f.level->configstrings().table.at(profile == &RULES_COD4 ? 821 : 3), "n\\amb\\t\\100");
        EXPECT_EQ(f.call("ambientplay", {f.str("")}).error().text(),
                  "ambientPlay: alias name cannot be the empty string... use stop or fade version");
        EXPECT_EQ(f.call("ambientplay", {f.str("amb"), Value::integer(-1)}).error().text(),
                  "ambientPlay: fade time must be >= 0");
    }
}

// CoD4's exponential fog takes distances instead (its own row); these are
// the density form of the earlier games.
TEST(IoBuiltins, FogChecksEachArgumentBeforeSettingAnything) {
    // `use_layout` is not called here, so the level keeps its starting layout; the last check
    // therefore reads slot 9 and not the 12 of the next test.
    BuiltinFixture f(RULES_COD2);
    auto n = [](float v) { return Value::number(v); };
    auto cull = [&](std::vector<Value> args) {
        return builtin_setcullfog(*f.level, f.ctx, gsc::Receiver{}, args);
    };
    // Each row spoils one thing. The density limits are exclusive, so 0 and 1 both fail, while the
    // colour range includes its ends. The integer 0 reaches the range check, which shows that
    // integers pass as numbers.
    const std::vector<ErrorCase> exp_cases = {
        {"four arguments", {n(0.5f), n(0), n(0), n(0)}, "setExpFog takes five arguments"},
        {"a string", {n(0.5f), n(0), f.str("0"), n(0), n(0)}, "setExpFog needs numbers"},
        {"density 1", {n(1.0f), n(0), n(0), n(0), n(0)}, "setExpFog: distance must be greater than 0 and less than 1"},
        {"density 0", {Value::integer(0), n(0), n(0), n(0), n(0)},
         "setExpFog: distance must be greater than 0 and less than 1"},
        {"green 2", {n(0.5f), n(0), n(0), n(2), n(0)}, "red/green/blue color components must be in the range [0, 1]"},
        {"time -1", {n(0.5f), n(0), n(0), n(0), n(-1)}, "transition time must be >= 0 seconds"},
    };
    for (const ErrorCase& c : exp_cases) {
        EXPECT_EQ(f.error_of("setexpfog", c.args), c.error) << c.what;
    }
    EXPECT_EQ(cull({n(0), n(1000), n(0.5f), n(0.5f), n(0.5f)}).error().text(), "setCullFog takes six arguments");
    EXPECT_EQ(cull({n(0), n(1000), n(0.5f), n(0.5f), n(0.5f), n(-1)}).error().text(),
              "transition time must be >= 0 seconds");
    EXPECT_EQ(cull({n(0), f.str("1000"), n(0.5f), n(0.5f), n(0.5f), n(1)}).error().text(), "setCullFog needs numbers");
    EXPECT_EQ(f.level->configstrings().table.at(9), "");
}

// The game's own configstring layout in place of the placeholder a level
// state starts with, as the level load installs it.
void use_layout(BuiltinFixture& f, const engine::ConfigStringLayout& layout) {
    // Only the address is stored, so the layout has to outlive its use by the fixture.
    f.level->server.layout = &layout;
    // Table and layout change together, as an index from the new layout must have an entry to
    // write to.
    f.level->own.configstrings.table.resize(layout.table_length);
}

TEST(IoBuiltins, FogWritesSixValuesAndTheTimeInMilliseconds) {
    BuiltinFixture f(RULES_COD2);
    use_layout(f, engine::cs_layout_cod2());
    auto n = [](float v) { return Value::number(v); };
    ASSERT_TRUE(f.call("setexpfog", {n(0.25f), n(1), Value::integer(0), n(0.5f), n(2.5f)}));
    // Reads as 0, 1, the density, the three colours and the time: 2.5 s * 1000 = 2500. The leading
    // 0 and 1 are not arguments of the call.
    EXPECT_EQ(f.level->configstrings().table.at(12), "0 1 0.25 1 0 0.5 2500");
    // 0.0025 s is exactly 2.5 ms once multiplied in single precision: the
    // tie goes to the even 2.
    ASSERT_TRUE(f.call("setexpfog", {n(0.25f), n(1), n(0), n(0), n(0.0025f)}));
    EXPECT_EQ(f.level->configstrings().table.at(12), "0 1 0.25 1 0 0 2");
    // The first two arguments replace the leading 0 and 1, and a constant 1 stands in the
    // density's place, so both builtins write seven values.
    ASSERT_TRUE(builtin_setcullfog(*f.level, f.ctx, gsc::Receiver{},
                                   std::vector<Value>{Value::integer(500), Value::integer(2000), n(0.5f), n(0.5f),
                                                      n(0.5f), n(0)}));
    EXPECT_EQ(f.level->configstrings().table.at(12), "500 2000 1 0.5 0.5 0.5 0");
    // Every game writes its layout's fog configstring, the one the level
    // load clears to "0".
    struct FogAt {
        const RulesProfile* profile;
        const engine::ConfigStringLayout* layout;
        std::uint64_t index;
    };
    for (const FogAt& at : {FogAt{&RULES_COD1_1_1, &engine::cs_layout_cod11(), 12},
                            FogAt{&RULES_COD1_1_5, &engine::cs_layout_cod11(), 12},
                            FogAt{&RULES_UO, &engine::cs_layout_uo(), 13},
                            FogAt{&RULES_COD2, &engine::cs_layout_cod2(), 12}}) {
        SCOPED_TRACE(at.index);
        BuiltinFixture g(*at.profile);
        use_layout(g, *at.layout);
        ASSERT_TRUE(g.call("setcullfog", {Value::integer(500), Value::integer(2000), n(0.5f), n(0.5f), n(0.5f), n(1)}));
        EXPECT_EQ(g.level->configstrings().table.at(at.index), "500 2000 1 0.5 0.5 0.5 1000");
        // Written over the text of the call before, which shows that both fogs share the slot.
        ASSERT_TRUE(g.call("setexpfog", {n(0.5f), n(0), n(0), n(0), n(0)}));
        EXPECT_EQ(g.level->configstrings().table.at(at.index), "0 1 0.5 0 0 0 0");
    }
}

TEST(IoBuiltins, Iprintlnbold) {
    for (const RulesProfile* profile : {&RULES_UO, &RULES_COD2}) {
        BuiltinFixture f(*profile);
        // No player: nothing is queued and the call succeeds.
        ASSERT_TRUE(f.call("iprintlnbold", {f.str("x")}));
        EXPECT_TRUE(f.level->outgoing.commands.empty());
        f.client(4);
        const entity::EntityHandle p = f.client(2);
        ASSERT_TRUE(f.call("iprintlnbold", {f.str("a \"b\"")}));
        ASSERT_EQ(f.level->outgoing.commands.size(), 2u);
        EXPECT_EQ(f.level->outgoing.commands[0].slot, 2);
        EXPECT_EQ(f.level->outgoing.commands[1].slot, 4);
        // The marker of a leading literal depends on the profile: RULES_COD2 adds 0x15, RULES_UO
        // nothing.
        const std::string mark = profile == &RULES_COD2 ? "\x15" : "";
        EXPECT_EQ(f.level->outgoing.commands[0].text, "g \"" + mark + "a 'b'\"");
        ASSERT_TRUE(f.call("iprintlnbold", {f.str("one")}, gsc::Receiver::entity(p.ent_id())));
        ASSERT_EQ(f.level->outgoing.commands.size(), 3u);
        EXPECT_EQ(f.level->outgoing.commands[2].slot, 2);
        const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
        EXPECT_EQ(f.call("iprintlnbold", {f.str("x")}, gsc::Receiver::entity(plain.ent_id())).error().text(),
                  "that entity is not a player");
        EXPECT_EQ(f.level->outgoing.commands.size(), 3u);
    }
}

TEST(IoBuiltins, AllclientsprintAndClientprint) {
    BuiltinFixture f(RULES_COD2);
    f.client(0);
    const entity::EntityHandle p = f.client(3);
    ASSERT_TRUE(f.call("allclientsprint", {f.str("all \"of\" you")}));
    ASSERT_EQ(f.level->outgoing.commands.size(), 2u);
    EXPECT_EQ(f.level->outgoing.commands[1].slot, 3);
    EXPECT_EQ(f.level->outgoing.commands[1].text, "f \"\x15" "all 'of' you\"");
    // The first argument only chooses the receiver; the message starts at the second, so no player
    // name appears in it.
    ASSERT_TRUE(f.call("clientprint", {Value::entity(p.ent_id()), f.str("you")}));
    ASSERT_EQ(f.level->outgoing.commands.size(), 3u);
    EXPECT_EQ(f.level->outgoing.commands[2].slot, 3);
    EXPECT_EQ(f.level->outgoing.commands[2].text, "f \"\x15you\"");
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    const ErrorCase cases[] = {
        {"no arguments", {}, "clientPrint needs a player and a message"},
        {"a number for the player", {Value::integer(3), f.str("x")}, "not an entity"},
        {"not a player", {Value::entity(plain.ent_id()), f.str("x")}, "that entity is not a player"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.error_of("clientprint", c.args), c.error);
    }
    EXPECT_EQ(f.level->outgoing.commands.size(), 3u);
}

TEST(IoBuiltins, AmbientstopFadesTheAmbientOut) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_COD2}) {
        BuiltinFixture f(*profile);
        f.level->level_clock.time = 300;
        ASSERT_TRUE(f.call("ambientplay", {f.str("amb")}));
        ASSERT_TRUE(f.call("ambientstop", {Value::number(1.5f)}));
        // Two backslashes in a row mean that the alias value is empty. The stamp is 300 + 1.5 *
        // 1000 = 1800.
        EXPECT_EQ(f.level->configstrings().table.at(3), "n\\\\t\\1800");
        // Without an argument the fade is 0, and the stamp is the level time itself.
        ASSERT_TRUE(f.call("ambientstop", {}));
        EXPECT_EQ(f.level->configstrings().table.at(3), "n\\\\t\\300");
        const ErrorCase cases[] = {
            {"two arguments", {Value::integer(1), Value::integer(1)}, "USAGE: ambientStop(<fadetime>);"},
            {"a string fade", {f.str("1")}, "ambientStop: fade time is a number"},
            {"a negative fade", {Value::integer(-1)}, "ambientStop: fade time must be >= 0"},
        };
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(f.error_of("ambientstop", c.args), c.error);
        }
        EXPECT_EQ(f.level->configstrings().table.at(3), "n\\\\t\\300");
    }
}

TEST(IoBuiltins, ScriptFilesReadGameDataLineByLine) {
    BuiltinFixture f(RULES_COD2);
    // Without mounted files nothing opens.
    EXPECT_EQ(f.call("openfile", {f.str("scriptdata/maps.csv"), f.str("read")})->as_int(), -1);
    brov::testing::TempDir dir;
    // Three lines, each with its own edge: one ending in a carriage return and line feed, an empty
    // one, and a last one with no line end.
    ASSERT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", {{"scriptdata/maps.csv", "mp_a,Carentan\r\n\nlast"}}));
    Result<std::unique_ptr<fs::FileSet>> mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().joined();
    // The level gets a bare pointer, so `mounted` must stay alive while files are opened and read.
    f.level->assets.file_set = mounted->get();
    // A backslash in the name finds the entry stored with a forward slash.
    const gsc::VmResult<Value> opened = f.call("openfile", {f.str("scriptdata\\maps.csv"), f.str("read")});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->as_int(), 0);
    const Value file = *opened;
    EXPECT_EQ(f.call("freadln", {file})->as_int(), 2);
    EXPECT_EQ(f.text_of(*f.call("fgetarg", {file, Value::integer(1)})), "Carentan");
    // Fields count from 0, so index 2 is one past the end of a two-field line.
    EXPECT_EQ(f.call("fgetarg", {file, Value::integer(2)}).error().text(),
              "fgetarg: field 2 is not on the line, which has 2");
    // An empty line has one empty field, which keeps it apart from the -1 of the end of the file.
    EXPECT_EQ(f.call("freadln", {file})->as_int(), 1);
    EXPECT_EQ(f.text_of(*f.call("fgetarg", {file, Value::integer(0)})), "");
    EXPECT_EQ(f.call("freadln", {file})->as_int(), 1);
    EXPECT_EQ(f.text_of(*f.call("fgetarg", {file, Value::integer(0)})), "last");
    EXPECT_EQ(f.call("freadln", {file})->as_int(), -1);
    EXPECT_EQ(f.call("fprintln", {file, f.str("x")}).error().text(), "fprintln: file 0 is not open for writing");
    EXPECT_EQ(f.call("closefile", {file})->as_int(), 1);
    EXPECT_EQ(f.call("closefile", {file})->as_int(), 0);
    EXPECT_EQ(f.error_of("freadln", {file}), "freadln takes the number of an open file");

    // A missing file, a write and a full table give -1; no number is used.
    EXPECT_EQ(f.call("openfile", {f.str("missing.csv"), f.str("read")})->as_int(), -1);
    EXPECT_EQ(f.call("openfile", {f.str("scriptdata/maps.csv"), f.str("write")})->as_int(), -1);
    EXPECT_EQ(f.call("openfile", {f.str("scriptdata/maps.csv"), f.str("append")})->as_int(), -1);
    // Numbers start again at 0: the closed one is free and the three failed opens took none. Ten
    // files fill the numbers 0 to 9.
    for (std::int32_t n = 0; n < 10; ++n) {
        EXPECT_EQ(f.call("openfile", {f.str("scriptdata/maps.csv"), f.str("read")})->as_int(), n);
    }
    EXPECT_EQ(f.call("openfile", {f.str("scriptdata/maps.csv"), f.str("read")})->as_int(), -1);

    // The mode is matched by exact case. The absolute path is refused with an error even for
    // "write", which for a valid name merely gives -1, so the name is checked first.
    const ErrorCase cases[] = {
        {"one argument", {f.str("a")}, "USAGE: openfile(<filename>, <mode>)"},
        {"a number mode", {f.str("a"), Value::integer(1)}, "USAGE: openfile(<filename>, <mode>)"},
        {"another mode", {f.str("a"), f.str("READ")}, "openfile: mode must be read, write or append"},
        {"a parent path", {f.str("../server.cfg"), f.str("read")}, "openfile: the file name must be a relative path"},
        {"an absolute path", {f.str("/etc/passwd"), f.str("write")},
         "openfile: the file name must be a relative path"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.error_of("openfile", c.args), c.error);
    }
    // The number 11 lies outside 0 to 9 and gets the usage text. The string "0" in the next check
    // is not converted to a number, although file 0 is open by now.
    EXPECT_EQ(f.error_of("fgetarg", {Value::integer(11), Value::integer(0)}), "USAGE: fgetarg(<filenum>, <field>)");
    EXPECT_EQ(f.error_of("closefile", {f.str("0")}), "USAGE: closefile(<filenum>)");
    EXPECT_EQ(f.error_of("fprintln", {}), "USAGE: fprintln(<filenum>, <text>)");
}

TEST(IoBuiltins, ExecQueuesOneConsoleCommand) {
    BuiltinFixture f(RULES_UO);
    ASSERT_TRUE(f.call("exec", {f.str("kick \"some one\"")}));
    ASSERT_EQ(f.level->console_commands().size(), 1u);
    // The quotes arrive unchanged, unlike in the print commands, because the text is a command
    // line and not an argument inside one.
    EXPECT_EQ(f.level->console_commands().back(), "kick \"some one\"");
    // The whole text is refused and not cut at the separator, so "kick a" is not queued either.
    const ErrorCase cases[] = {
        {"no argument", {}, "USAGE: exec(<command>);"},
        {"a number", {Value::integer(1)}, "USAGE: exec(<command>);"},
        {"two commands", {f.str("kick a; quit")}, "exec: the command cannot hold ';' or a line break"},
        {"a line break", {f.str("kick a\nquit")}, "exec: the command cannot hold ';' or a line break"},
        {"a carriage return", {f.str("kick a\rquit")}, "exec: the command cannot hold ';' or a line break"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.error_of("exec", c.args), c.error);
    }
    EXPECT_EQ(f.level->console_commands().size(), 1u);
}

}  // namespace
}  // namespace brov::game::builtins
