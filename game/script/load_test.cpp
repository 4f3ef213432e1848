/*
 * Drives the script side of a level load from compile to bootstrap and checks what comes out: the
 * printed script lines, the finished level, or the exact error text. Most tests fill a fixture
 * with script texts held in memory and a small generated map, run a load, and assert success
 * before looking inside the outcome. Reuse tests then hand pieces of the first level to a second
 * load and tell reuse from rebuilding by pointer identity and by the list of scripts read. The
 * tests at the end call the key list parser and the random seeding directly as well as through a
 * load, so a failure there can be placed on either side.
 */
#include "game/script/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/hash.h"
#include "fs/mount_testing.h"
#include "game/commands/vote.h"
#include "game/host/level_state.h"
#include "game/script/load_testing.h"
#include "game/script/script_passes.h"
#include "gsc/load.h"
#include "platform/tick_profile.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::script {
namespace {

using testing::load_error_of;
using testing::LoadFixture;
using testing::script_lines;
using testing::script_lines_since;

// The log capture has to exist before the load, because the mains print while the load is still
// running. The printed order is the evidence that the gametype main starts first, then the map
// main, then the start callback. The mains run on the level, while the callback runs with an
// undefined self.
TEST(LevelLoad, RunsBothMainsThenStartGameTypeInOrder) {
    LoadFixture f;
    brov::testing::LogCapture log("level_load_order.log");
    LevelLoadOutcome r = f.load();
    // A failed load holds an error and no level, so this must stop the test before the outcome is
    // dereferenced. The streamed text then shows why the load failed.
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"dm main self level", "t1 main self level", "startgametype self undefined"}));
    EXPECT_FALSE(r->state->level_start.precache_window_open);
    EXPECT_EQ(r->map_path, "maps/mp/t1");
    EXPECT_EQ(r->gametype_path, "maps/mp/gametypes/dm");
    EXPECT_EQ(r->vm.script_time(), 0u) << "the scheduler counts from the level's start";
    EXPECT_FALSE(r->developer);
}

// A wait in the gametype main parks that thread and lets the bootstrap go on, so "dm after wait"
// is missing from the lines printed by the load itself.
TEST(LevelLoad, AWaitingGametypeMainSleepsAndTheMapMainStillStarts) {
    LoadFixture f;
    f.scripts["maps/mp/gametypes/dm.gsc"] = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    println("dm before wait");
    wait 1;
    println("dm after wait");
}
)";
    brov::testing::LogCapture log("level_load_wait.log");
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"dm before wait", "t1 main self level", "startgametype self undefined"}));
    // The one thread left is the sleeping gametype main. A frame 1100 ms later passes its one
    // second wait, and its last line arrives.
    EXPECT_EQ(r->vm.threads().size(), 1u);
    (void)r->vm.run_frame(*r->state, r->vm.script_time() + 1100);
    EXPECT_EQ(script_lines(log.text()).back(), "dm after wait");
}

// The wait must be measured from the level's start and not from zero on the server's clock. If the
// two were mixed up, the thread would wake at the wrong step below.
TEST(LevelLoad, AWaitBegunInTheLoadEndsOnTheLevelsOwnClock) {
    // The fixture's level starts long after the server did, as one after a
    // map change does.
    LoadFixture f;
    f.scripts["maps/mp/gametypes/dm.gsc"] = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    wait 1;
    println("dm after wait");
}
)";
    brov::testing::LogCapture log("level_load_wait_clock.log");
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    const auto start = static_cast<std::int32_t>(f.inputs().start_time);
    std::int32_t frame_time = start;
    // This is the reading position in the log. The first call moves it past what the load printed,
    // so the steps below see new lines alone and the first can expect an empty list.
    std::size_t seen = 0;
    (void)script_lines_since(log.text(), seen);
    struct Step {
        std::int32_t after_start;
        std::vector<std::string> printed;
    };
    // The two steps bracket the 1000 ms wait: 900 ms after the start nothing may print, and at
    // 1100 ms the thread has woken. Times are passed as the start time plus the offset, since the
    // passes run on server time.
    for (const Step& s : {Step{900, {}}, Step{1100, {"dm after wait"}}}) {
        SCOPED_TRACE(s.after_start);
        run_script_passes(*r, frame_time, start + s.after_start, false);
        EXPECT_EQ(script_lines_since(log.text(), seen), s.printed);
    }
}

// What the `mark` builtin of the bootstrap tests saw: the init flag at each
// call.
std::vector<bool> init_flags_seen;

// Records the flag as it stands at the moment of the call, which makes the script's own position
// in the bootstrap observable. The test has to clear the shared vector before each row.
gsc::VmResult<gsc::Value> builtin_mark(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const gsc::Value>) {
    init_flags_seen.push_back(host.level_start.precache_window_open);
    return gsc::Value();
}

// In the first row the gametype main, the map main and the start callback each call mark while the
// flag is set, giving three trues. In the second row the gametype main has marked once before the
// missing map main ends the bootstrap, and the flag stays set.
TEST(LevelBootstrap, TheInitFlagHoldsUpToTheFirstWaitAndStaysSetOnAFailure) {
    const host::BuiltinEntry entries[] = {{"mark", builtin_mark, true, false}};
    const host::BuiltinSet set(GameKind::Cod1, entries);
    const struct {
        const char* what;
        const char* t1;
        std::vector<bool> seen_at_load;
        // Doubles as the sign of failure: the flag is left set exactly in the row where the
        // bootstrap fails, so the check on the returned status is its negation.
        bool flag_after;
    } rows[] = {
        {"all three start", "main() { mark(); }\n", {true, true, true}, false},
        {"the map has no main", "other() {}\n", {true}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        init_flags_seen.clear();
        Level level{.state = level::new_level_state(RULES_COD1_1_1, {}, &set),
                    .vm = gsc::vm::create_vm(),
                    .map_path = "maps/mp/t1",
                    .gametype_path = "maps/mp/gametypes/dm"};
        // The keys have no ".gsc", as the loader asks for bare script paths. The gametype's call
        // to the empty s() is what pulls the callback file into the loaded set; without that
        // reference the start callback would not be found.
        const std::map<std::string, std::string> files = {
            {"maps/mp/gametypes/dm", "main() { maps\\mp\\gametypes\\_callbacksetup::s(); mark(); wait 0.05; mark(); }\n"},
            {"maps/mp/gametypes/_callbacksetup", "s() {}\nCodeCallback_StartGameType() { mark(); }\n"},
            {"maps/mp/t1", row.t1},
        };
        // Returning nullopt is how a reader says that a script does not exist.
        gsc::ScriptLoader loader(
            [&](std::string_view path) -> std::optional<std::string> {
                auto it = files.find(std::string(path));
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            gsc::ScriptDialect::Cod1);
        ASSERT_TRUE(gsc::load_script_set(level.vm, loader, level.gametype_path));
        ASSERT_TRUE(gsc::load_script_set(level.vm, loader, level.map_path));
        // Starts the flag from false, so that a true seen by mark must have been set by the
        // bootstrap and not left over from creating the state.
        level.state->level_start.precache_window_open = false;
        const Status booted = bootstrap_level(level);
        EXPECT_EQ(booted.has_value(), !row.flag_after);
        EXPECT_EQ(init_flags_seen, row.seen_at_load);
        EXPECT_EQ(level.state->level_start.precache_window_open, row.flag_after);
        // The frame at 200 ms wakes the gametype main from its 0.05 second wait. Its second mark
        // then adds a false, which shows that the flag is down once the first wait is over.
        if (booted) {
            (void)level.vm.run_frame(*level.state, 200);
            EXPECT_EQ(init_flags_seen, (std::vector<bool>{true, true, true, false}));
        }
    }
}

// A served level's votes check maps in its mounted archives, and a moved
// level still reads them.
TEST(LevelLoad, TheLevelsVotesFindMapsInItsFileSet) {
    LoadFixture f;
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    Level level = std::move(*r);
    const std::variant<commands::BuiltVote, std::string> found = commands::build_vote(*level.state, "map", "t1", "");
    ASSERT_TRUE(std::holds_alternative<commands::BuiltVote>(found));
    EXPECT_EQ(std::get<commands::BuiltVote>(found).vote_string, "map t1");
    const std::variant<commands::BuiltVote, std::string> missing =
        commands::build_vote(*level.state, "map", "mp_elsewhere", "");
    // The variant holds a message instead of a vote when the vote is refused. The search is for a
    // part of the text, so the rest of the wording may change.
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_NE(std::get<std::string>(missing).find("the server doesn't have that map"), std::string::npos);
}

// Pins what a default 1.1 load leaves behind, including things that must be absent: no "\winner\0"
// configstring and no read of the struct script. The CoD2 test further down has to supply that
// script.
TEST(LevelLoad, TheCodeProfileOfCod1) {
    LoadFixture f;
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    const engine::ConfigStrings& cs = r->state->own.configstrings;
    EXPECT_EQ(cs.table.at(12), "0");
    EXPECT_EQ(std::count(cs.table.begin(), cs.table.end(), "\\winner\\0"), 0);
    EXPECT_EQ(std::count(f.reads.begin(), f.reads.end(), "codescripts/struct"), 0);
    const gsc::vm::VmSettings& s = r->vm.settings();
    EXPECT_TRUE(s.switch_range_check);
    EXPECT_EQ(s.switch_key_min, -8257536);
    // Holds because the developer cvar is not on here. The developer test below turns it on and
    // expects the opposite.
    EXPECT_TRUE(s.options.errors_run_on);
    EXPECT_EQ(s.options.switch_key_mode, gsc::vm::SwitchKeyMode::SkipSwitch);
    EXPECT_FALSE(s.options.single_precision_compare);
}

// Two map entities share a "teamname" and a third has none: every CoD1 family
// load groups the pair behind its lower number before any script runs.
TEST(LevelLoad, MapEntitiesSharingATeamnameAreGroupedAfterSpawning) {
    tools::Bsp59Map map = tools::scene_box_room();
    // The blocks are appended, so the room's worldspawn stays first, as spawning requires. The
    // entity without a teamname sits between the two that share one, which makes the pair's
    // numbers differ by two.
    map.record.entity_string +=
        "{\n\"classname\" \"script_origin\"\n\"teamname\" \"lift\"\n\"origin\" \"16 0 8\"\n}\n"
        "{\n\"classname\" \"script_origin\"\n\"origin\" \"24 0 8\"\n}\n"
        "{\n\"classname\" \"script_origin\"\n\"teamname\" \"lift\"\n\"origin\" \"32 0 8\"\n}\n";
    const struct {
        const char* what;
        const RulesProfile* profile;
    } rows[] = {
        {"1.1", &RULES_COD1_1_1},
        {"1.5", &RULES_COD1_1_5},
        {"UO", &RULES_UO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LoadFixture f(map);
        LevelLoadOutcome r = f.load("t1", "dm", {}, *row.profile);
        ASSERT_TRUE(r) << load_error_of(r);
        EXPECT_EQ(r->state->teams.count, 1u);
        EXPECT_EQ(r->state->teams.entity_count, 2u);
        entity::EntityTable& table = r->state->table();
        // Filled in ascending entity number, so the first element is the lower number and
        // therefore the expected master.
        std::vector<std::uint32_t> grouped;
        for (std::uint32_t n = entity::FIRST_ORDINARY; n < table.next_fresh(); ++n) {
            // A number in the range may have no entity, hence the null test before the team field
            // is read.
            const entity::GameEntity* e = table.entity_at_number(n);
            if (e && e->team_master) grouped.push_back(n);
        }
        // Must stop the test on any other size, because the next lines index both elements and
        // dereference the entities found there.
        ASSERT_EQ(grouped.size(), 2u);
        const entity::GameEntity& master = *table.entity_at_number(grouped[0]);
        const entity::GameEntity& member = *table.entity_at_number(grouped[1]);
        // The master names itself as master and chains to the member. The member names the master,
        // is marked as slave and ends the chain with nullopt.
        EXPECT_EQ(master.team_master, grouped[0]);
        EXPECT_FALSE(master.team_slave);
        EXPECT_EQ(master.team_chain, grouped[1]);
        EXPECT_EQ(member.team_master, grouped[0]);
        EXPECT_TRUE(member.team_slave);
        EXPECT_EQ(member.team_chain, std::nullopt);
        // The entity between them has no teamname and stays out.
        EXPECT_EQ(grouped[1] - grouped[0], 2u);
    }
}

TEST(LevelLoad, TheVmSettingsOfEachCod1FamilyProfile) {
    // The 1.5 row stands apart: it alone drops the range check, leaves a struct index undefined
    // and falls back to the last valid switch key. Single precision compares are shared by 1.5 and
    // UO but not by 1.1.
    const struct {
        const RulesProfile* profile;
        bool range_check;
        bool struct_index_undefined, single_precision_compare;
        gsc::vm::SwitchKeyMode switch_key_mode;
    } rows[] = {
        {&RULES_COD1_1_1, true, false, false, gsc::vm::SwitchKeyMode::SkipSwitch},
        {&RULES_COD1_1_5, false, true, true, gsc::vm::SwitchKeyMode::LastValidKey},
        {&RULES_UO, true, false, true, gsc::vm::SwitchKeyMode::SkipSwitch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile - rows[0].profile);
        LoadFixture f;
        LevelLoadOutcome r = f.load("t1", "dm", {}, *row.profile);
        ASSERT_TRUE(r) << load_error_of(r);
        const gsc::vm::VmSettings& s = r->vm.settings();
        EXPECT_EQ(s.switch_range_check, row.range_check);
        EXPECT_EQ(s.options.struct_index_undefined, row.struct_index_undefined);
        EXPECT_EQ(s.options.single_precision_compare, row.single_precision_compare);
        EXPECT_EQ(s.options.switch_key_mode, row.switch_key_mode);
        // These last three expectations have no column in the table because they hold for all
        // three profiles.
        EXPECT_FALSE(s.options.waittill_wake_in_wait_order);
        EXPECT_FALSE(s.options.frame_rounded_waits);
        EXPECT_EQ(r->vm.atoms().vector_text_numbers, 0);
    }
}

// The whole trimmed text has to be a number: "1x" reads as off, and so does 99999999999, which
// does not fit in 32 bits. Any nonzero value that does parse is on, so "-5" counts as on.
TEST(LevelLoad, DeveloperReadsAsAStrictIntegerAfterTrimming) {
    const struct {
        std::optional<std::string> value;
        bool on;
    } rows[] = {
        {"0", false}, {"-0", false}, {"1x", false}, {"99999999999", false}, {"", false}, {std::nullopt, false},
        {"1", true},  {"+1", true},  {"-5", true},  {" 1 ", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("(absent)"));
        CvarStore cvars;
        // A row without a value leaves the store empty, which tests an absent cvar apart from one
        // holding an empty string.
        if (row.value) cvars.insert_or_assign("developer", Cvar{*row.value});
        EXPECT_EQ(developer_mode(cvar_find(cvars, "developer")), row.on);
    }
    // The table above checks the reading function alone. This part shows that the load applies it:
    // the level is marked as developer and script errors no longer run on.
    LoadFixture f;
    CvarStore cvars;
    cvars.insert_or_assign("developer", Cvar{"1"});
    LevelLoadOutcome r = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", f.inputs(cvars), {});
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_TRUE(r->developer);
    EXPECT_FALSE(r->vm.settings().options.errors_run_on);
}

// Unlike the developer cvar, a bad value does not count as an error or as unset: "abc" and an
// absent cvar both give 0. "-1" is kept, and compares as 4294967295 once cast to unsigned 32 bits.
// Both sides receive the same bank.
TEST(LevelLoad, TimeoutBanksReadLeniently) {
    const struct {
        std::optional<std::string> value;
        std::uint32_t bank;
    } rows[] = {{"abc", 0}, {std::nullopt, 0}, {"-1", 4294967295u}, {"3", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("(absent)"));
        LoadFixture f;
        CvarStore cvars;
        if (row.value) cvars.insert_or_assign("g_timeoutBank", Cvar{*row.value});
        LevelLoadOutcome r = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", f.inputs(cvars), {});
        ASSERT_TRUE(r) << load_error_of(r);
        EXPECT_EQ(static_cast<std::uint32_t>(r->state->votes.timeouts.bank_allies), row.bank);
        EXPECT_EQ(static_cast<std::uint32_t>(r->state->votes.timeouts.bank_axis), row.bank);
    }
}

// The message carries two paths: the script the load asked for, then the one that could not be
// found. They are equal here because the missing file is the requested one itself. The keys to
// remove have ".gsc", while the paths in the message do not.
TEST(LevelLoad, ScriptErrorsNameThePathThatFailed) {
    const struct {
        const char* what;
        const char* remove;
        const char* expected;
    } rows[] = {
        {"gametype missing", "maps/mp/gametypes/dm.gsc", "loading maps/mp/gametypes/dm: maps/mp/gametypes/dm: script not found"},
        {"map script missing", "maps/mp/t1.gsc", "loading maps/mp/t1: maps/mp/t1: script not found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LoadFixture f;
        f.scripts.erase(row.remove);
        EXPECT_EQ(load_error_of(f.load()), row.expected);
    }
}

// The map script compiles, so the fault shows up when the bootstrap looks for its main, after the
// gametype main has already printed. The start callback is not reached, which is why a single line
// is expected.
TEST(LevelLoad, AMapScriptWithoutMainFailsAfterTheGametypeMainRan) {
    LoadFixture f;
    f.scripts["maps/mp/t1.gsc"] = "other() {}\n";
    brov::testing::LogCapture log("level_load_no_main.log");
    EXPECT_EQ(load_error_of(f.load()), "maps/mp/t1.gsc defines no main()");
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"dm main self level"}));
}

// The callback file comes into the set through the gametype's call to it. An empty main makes no
// such reference, so the lookup of the start callback fails even though the fixture still holds
// the file.
TEST(LevelLoad, WithoutTheCallbackFileThereIsNoStartGameType) {
    LoadFixture f;
    f.scripts["maps/mp/gametypes/dm.gsc"] = "main() {}\n";
    EXPECT_EQ(load_error_of(f.load()),
              "maps/mp/gametypes/_callbacksetup.gsc defines no CodeCallback_StartGameType()");
}

TEST(LevelLoad, AnUnreadableMapGivesTheReadersError) {
    LoadFixture f;
    // Scripts are loaded before the map is opened, so with both missing the script is the one
    // named. Adding the script lets the same load get as far as the map and fail there.
    EXPECT_EQ(load_error_of(f.load("nomap")), "loading maps/mp/nomap: maps/mp/nomap: script not found");
    f.scripts["maps/mp/nomap.gsc"] = std::string(testing::T1_GSC);
    EXPECT_EQ(load_error_of(f.load("nomap")), "map nomap not found in the mounted paks");
}

TEST(LevelLoad, ASpawnFailureNamesTheMap) {
    tools::Bsp59Map map = tools::scene_box_room();
    // The entity text must open with a worldspawn block. This one opens with a spawn point, and
    // the spawn error comes back prefixed with the map's name.
    map.record.entity_string = "{\n\"classname\" \"info_player_start\"\n}\n";
    LoadFixture f(map);
    EXPECT_EQ(load_error_of(f.load()), "spawning t1's entities: first entity block is not worldspawn");
}

TEST(LevelLoad, TheWorldspawnIsAppliedBeforeTheScriptsRun) {
    tools::Bsp59Map map = tools::scene_box_room();
    // The gravity key sets the g_gravity cvar. The map main can print 600 only if the entities
    // were spawned before the scripts ran.
    map.record.entity_string = "{\n\"classname\" \"worldspawn\"\n\"gravity\" \"600\"\n}\n";
    LoadFixture f(map);
    f.scripts["maps/mp/t1.gsc"] = "main() { println(\"gravity \", getcvar(\"g_gravity\")); }\n";
    brov::testing::LogCapture log("level_load_worldspawn.log");
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    const std::vector<std::string> lines = script_lines(log.text());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "gravity 600"), lines.end());
}

// Each unknown call names the places that make it, so an admin finds the
// line to mend.
TEST(LevelLoad, UnknownBuiltinsFailSortedAndWithoutRepeats) {
    // Functions are listed before methods and names are sorted within each group, so 'zzz' comes
    // last though it is written first. Call sites are sorted by path and repeated lines collapse:
    // foo(); foo(); on one line gives a single maps/mp/t1.gsc:1. The argument count does not split
    // a name, as foo() and foo(1) share one entry. The x() function is never called, yet its foo
    // counts, since the check covers all compiled code.
    const struct {
        const char* what;
        const char* t1;
        const char* dm_extra;
        const char* expected;
    } rows[] = {
        {"an unknown function, twice", "main() { foo(); foo(); }\n", "x() { foo(); }\n",
         "script compile error in maps/mp/t1 or maps/mp/gametypes/dm: unknown (builtin) function 'foo' "
         "(maps/mp/gametypes/dm.gsc:7, maps/mp/t1.gsc:1)"},
        {"functions before methods", "main() { level zzz(); aaa(); level getstance(); }\n", "",
         "script compile error in maps/mp/t1 or maps/mp/gametypes/dm: unknown (builtin) function 'aaa' "
         "(maps/mp/t1.gsc:1), method 'getstance' (maps/mp/t1.gsc:1), method 'zzz' (maps/mp/t1.gsc:1)"},
        {"one call on each of two lines", "main()\n{\n\tfoo();\n}\n\nother()\n{\n\tfoo(1);\n}\n", "",
         "script compile error in maps/mp/t1 or maps/mp/gametypes/dm: unknown (builtin) function 'foo' "
         "(maps/mp/t1.gsc:3, maps/mp/t1.gsc:8)"},
        {"a method-only builtin called as a function", "main() { giveweapon(\"x\"); }\n", "",
         "script compile error in maps/mp/t1 or maps/mp/gametypes/dm: unknown (builtin) function "
         "'giveweapon' "
         "(maps/mp/t1.gsc:1)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LoadFixture f;
        f.scripts["maps/mp/t1.gsc"] = row.t1;
        // The extra text follows the stock gametype script and so becomes its seventh line, which
        // is the dm.gsc:7 in the first expected message. A change to the number of lines in the
        // stock script would break that row.
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(testing::DM_GSC) + row.dm_extra;
        EXPECT_EQ(load_error_of(f.load()), row.expected);
    }
}

TEST(LevelLoad, BuiltinNamesMatchWithoutRegardToLetterCase) {
    LoadFixture f;
    f.scripts["maps/mp/t1.gsc"] = "main() { PrintLn(\"shout \", GetCvar(\"g_gravity\")); level GetStance(); }\n";
    brov::testing::LogCapture log("level_load_builtin_case.log");
    LevelLoadOutcome r = f.load();
    // The only complaint is the method named as the script wrote it; the
    // functions in capitals resolve and run.
    EXPECT_EQ(
        load_error_of(r),
        "script compile error in maps/mp/t1 or maps/mp/gametypes/dm: unknown (builtin) method 'GetStance' "
        "(maps/mp/t1.gsc:1)");
    // A second fixture, without the unknown method, proves that the capitalised functions really
    // run. Its script prints "shout" with nothing after it, so the exact match cannot come from
    // the first script, which adds the gravity value to its line.
    LoadFixture g;
    g.scripts["maps/mp/t1.gsc"] = "main() { x = GetCvar(\"g_gravity\"); PrintLn(\"shout\"); }\n";
    ASSERT_TRUE(g.load());
    const std::vector<std::string> lines = script_lines(log.text());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "shout"), lines.end()) << log.text();
}

// Two names the 1.1 set lists that nothing gives a behaviour for: no rule
// says what a grenade with its bounce turned off does, nor which hint names
// exist. Each has its handler, so the load names none, and the call reached
// fails naming the builtin and the game.
TEST(LevelLoad, ListedNamesWithoutABehaviourLoadAndFailNamingTheGameWhenReached) {
    LoadFixture f;
    // The second function is never called. It is there so that both names have to resolve during
    // the load, while the main reaches just one of them at run time.
    f.scripts["maps/mp/t1.gsc"] = R"(main()
{
    println("before");
    self enablegrenadebounce();
    println("after");
}
other() { self setcursorhint("HINT_ACTIVATE"); self enablegrenadebounce(); }
)";
    brov::testing::LogCapture log("level_load_unimplemented.log");
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_EQ(log.text().find("builtins the host does not implement"), std::string::npos) << log.text();
    // The error raised by the call lands in the VM's log and does not fail the load. The log must
    // be known to be non-empty before its front is read.
    ASSERT_FALSE(r->vm.error_log().empty());
    EXPECT_EQ(r->vm.error_log().front().error.kind(), gsc::VmErrorKind::Custom);
    EXPECT_EQ(r->vm.error_log().front().error.text(), "enablegrenadebounce is not served on CoD 1.1");
}

TEST(LevelLoad, ARestartReusesTheWholeCompile) {
    LoadFixture f;
    // The branch on 0 is never taken, so objective_add is compiled and checked without being
    // called.
    f.scripts["maps/mp/t1.gsc"] = "main() { if (0) objective_add(1); println(\"t1 first text\"); }\n";
    LevelLoadOutcome first = f.load();
    ASSERT_TRUE(first) << load_error_of(first);
    // Clears what the first load read, so that an empty list after the second proves that no
    // script was opened. Changing the map script on the next line makes the reuse visible in the
    // output as well.
    f.reads.clear();
    f.scripts["maps/mp/t1.gsc"] = "main() { println(\"t1 second text\"); }\n";
    brov::testing::LogCapture log("level_load_restart.log");
    LevelLoadOutcome again = f.load("t1", "dm", LoadFixture::carry_of(*first));
    ASSERT_TRUE(again) << load_error_of(again);
    EXPECT_TRUE(f.reads.empty());
    // Compares pointers: the second level must share the very same cache object, not an equal
    // copy.
    EXPECT_EQ(again->compile_cache, first->compile_cache);
    // No check ran again, and the first text still runs: the file was never read.
    EXPECT_EQ(log.text().find("builtins the host does not implement"), std::string::npos);
    const std::vector<std::string> lines = script_lines(log.text());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "t1 first text"), lines.end());
}

// The compile cache has two layers, a gametype part inside a whole-level part. On a map change the
// gametype part must be the same object while the whole is a new one.
TEST(LevelLoad, AMapChangeInTheSameGametypeCompilesOnlyTheMapScript) {
    LoadFixture f;
    LevelLoadOutcome first = f.load();
    ASSERT_TRUE(first) << load_error_of(first);
    f.scripts["maps/mp/t2.gsc"] = "main() { println(\"t2 main\"); }\n";
    // The same room under a second name.
    auto mounted = tools::mount_bsp59_map(f.dir.path(), "pak1.pk3", "maps/mp/t2.bsp", tools::scene_box_room());
    ASSERT_TRUE(mounted) << mounted.error().joined();
    f.files = std::move(*mounted);
    // The count below has to cover the second load alone.
    f.reads.clear();
    LevelLoadOutcome second = f.load("t2", "dm", LoadFixture::carry_of(*first));
    ASSERT_TRUE(second) << load_error_of(second);
    EXPECT_EQ(second->compile_cache->gametype, first->compile_cache->gametype);
    // The gametype's files are read again to compare, then only the map script
    // is new.
    EXPECT_EQ(std::count(f.reads.begin(), f.reads.end(), "maps/mp/t2"), 1);
    EXPECT_NE(second->compile_cache, first->compile_cache);
}

TEST(LevelLoad, AChangedOrNewlyPresentGametypeFileRecompilesEverything) {
    for (const bool appeared : {false, true}) {
        SCOPED_TRACE(appeared ? "a file it looked for appeared" : "one byte changed");
        LoadFixture f;
        LevelLoadOutcome first = f.load();
        ASSERT_TRUE(first) << load_error_of(first);
        LevelCarry carry = LoadFixture::carry_of(*first);
        // Drops the whole-level cache. With it in place the load would take the restart path,
        // which reads no scripts, and would never compare the gametype's files.
        carry.level_cache.reset();
        if (appeared) {
            // The gametype load looked for a file the reader did not have.
            auto looked = std::make_shared<GametypeCompileCache>(*first->compile_cache->gametype);
            looked->loader.parse_cache.emplace("maps/mp/gametypes/dm_extra", nullptr);
            carry.gametype_cache = looked;
            f.scripts["maps/mp/gametypes/dm_extra.gsc"] = "x() {}\n";
        } else {
            // One added space leaves the meaning of the script unchanged, so the comparison has to
            // be on the text itself.
            f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] += " ";
        }
        // The carry is moved into the load, so the pointer is saved first. Holding it also keeps
        // the old cache alive, so a new cache cannot be given the same address and pass for the
        // old one.
        const SharedGametypeCompileCache carried = carry.gametype_cache;
        LevelLoadOutcome second = f.load("t1", "dm", std::move(carry));
        ASSERT_TRUE(second) << load_error_of(second);
        EXPECT_NE(second->compile_cache->gametype, carried);
        // The list was not cleared, so it covers both loads: one read in the first, then one to
        // compare and one to recompile in the second.
        EXPECT_EQ(std::count(f.reads.begin(), f.reads.end(), "maps/mp/gametypes/_callbacksetup"), 3);
    }
}

// The counterpart of the case above: a null entry whose file is still missing agrees with the
// reader, so the carried gametype cache is kept.
TEST(LevelLoad, AnUnchangedLookedForFileStillAbsentKeepsTheGametype) {
    LoadFixture f;
    LevelLoadOutcome first = f.load();
    ASSERT_TRUE(first) << load_error_of(first);
    auto looked = std::make_shared<GametypeCompileCache>(*first->compile_cache->gametype);
    looked->loader.parse_cache.emplace("maps/mp/gametypes/dm_extra", nullptr);
    // Built from nothing and given a gametype cache alone, so there is no whole-level cache to
    // shortcut the comparison.
    LevelCarry carry;
    carry.gametype_cache = looked;
    LevelLoadOutcome second = f.load("t1", "dm", std::move(carry));
    ASSERT_TRUE(second) << load_error_of(second);
    EXPECT_EQ(second->compile_cache->gametype, looked);
}

TEST(LevelLoad, GametypeNamesAreComparedExactly) {
    LoadFixture f;
    // Both names get the same text, so the letter case of the name is the one difference that can
    // keep the caches from being shared.
    f.scripts["maps/mp/gametypes/TDM.gsc"] = std::string(testing::DM_GSC);
    f.scripts["maps/mp/gametypes/tdm.gsc"] = std::string(testing::DM_GSC);
    LevelLoadOutcome first = f.load("t1", "tdm");
    ASSERT_TRUE(first) << load_error_of(first);
    LevelLoadOutcome second = f.load("t1", "TDM", LoadFixture::carry_of(*first));
    ASSERT_TRUE(second) << load_error_of(second);
    EXPECT_NE(second->compile_cache, first->compile_cache);
    EXPECT_NE(second->compile_cache->gametype, first->compile_cache->gametype);
}

// The rows fail at different stages: finding scripts, checking builtins, reading the map and
// running the bootstrap. Whatever the stage, the error must return the cvars and configstrings as
// they were passed in, or the caller would lose them with the failed level.
TEST(LevelLoad, AFailedLoadHandsBackTheCvarsAndConfigstrings) {
    const struct {
        const char* what;
        std::function<void(LoadFixture&)> break_it;
        std::string map;
    } rows[] = {
        {"gametype missing", [](LoadFixture& f) { f.scripts.erase("maps/mp/gametypes/dm.gsc"); }, "t1"},
        {"map script missing", [](LoadFixture& f) { f.scripts.erase("maps/mp/t1.gsc"); }, "t1"},
        {"unknown builtin", [](LoadFixture& f) { f.scripts["maps/mp/t1.gsc"] = "main() { foo(); }\n"; }, "t1"},
        {"unreadable map", [](LoadFixture& f) { f.scripts["maps/mp/nomap.gsc"] = "main() {}\n"; }, "nomap"},
        {"no map main", [](LoadFixture& f) { f.scripts["maps/mp/t1.gsc"] = "x() {}\n"; }, "t1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LoadFixture f;
        // Has to run before the inputs are taken from the fixture, so that the load sees the
        // damaged scripts.
        row.break_it(f);
        CvarStore cvars;
        cvars.insert_or_assign("sv_hostname", Cvar{"box"});
        cvars.insert_or_assign("developer", Cvar{"0"});
        std::vector<std::string> cs(30);
        cs[0] = "\\sv_hostname\\box";
        // A completed load leaves "0" in this slot, as the 1.1 profile test shows. Getting "7"
        // back means the error returns the original strings and not those of the half-built level.
        cs[12] = "7";
        LevelLoadOutcome r =
            load_level_scripts_cod1(RULES_COD1_1_1, row.map, "dm", f.inputs(cvars, cs), {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().configstrings, cs);
        // Checking the size catches cvars that the load added before it failed, which the two
        // lookups below would miss.
        ASSERT_EQ(r.error().cvars.size(), cvars.size());
        EXPECT_EQ(cvar_find(r.error().cvars, "sv_hostname")->value, "box");
        EXPECT_EQ(cvar_find(r.error().cvars, "developer")->value, "0");
    }
}

TEST(LevelMap, ModelBoxesGrowByOneUnit) {
    const ModelBox b = pad_model_box({0, 0, 0}, {8, 8, 8});
    EXPECT_EQ(b, (ModelBox{{-1, -1, -1}, {9, 9, 9}}));
}

// With no model there is no world box to take, so the tree falls back to a box of 65536 units each
// way. The expected tree is built from that box directly and compared by its world bounds and node
// count.
TEST(LevelMap, AMapWithoutModelsGetsTheWideTreeBox) {
    world::BspFileV59 map;
    const area::AreaTree tree = build_area_tree_with_boxes(map, {});
    const area::AreaTree expected = area::build_level_area_tree({-65536, -65536, -65536}, {65536, 65536, 65536});
    EXPECT_EQ(tree.world, expected.world);
    EXPECT_EQ(tree.nodes.size(), expected.nodes.size());
}

// The boxes carry a hash of the entity text they were made from, and the load accepts them when it
// matches the hash of its own map's text. With the matching hash the area tree gets one static;
// with 1234 it gets none.
TEST(LevelMap, TheCollisionWorldsPropBoxesCountOnlyForTheSameEntityText) {
    LoadFixture f;
    const tools::Bsp59Map room = tools::scene_box_room();
    const auto world_of = [&](std::uint64_t hash) {
        auto w = std::make_shared<level::LevelWorld>([] { return world::CollisionWorld(); });
        w->static_props = level::LevelStaticProps{{world::PropBox{{10, 10, 0}, {20, 20, 10}}}, hash};
        return w;
    };
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same);
        LevelLoadInputs in = f.inputs();
        in.world = world_of(same ? hash_str_default(room.record.entity_string) : 1234);
        LevelLoadOutcome r = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", std::move(in), {});
        ASSERT_TRUE(r) << load_error_of(r);
        EXPECT_EQ(r->state->geometry.area_tree.statics.size(), same ? 1u : 0u);
    }
}

// The text is kept word for word and there is one box and one trigger record per map model. The
// stored boxes are already padded, so the lower x bound of model 0 is one unit below the map's.
TEST(LevelMap, TheMapDataHoldsTheTextGrownBoxesAndTriggers) {
    LoadFixture f;
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    const tools::Bsp59Map room = tools::scene_box_room();
    ASSERT_TRUE(r->map_data);
    EXPECT_EQ(r->map_data->entity_text, room.record.entity_string);
    ASSERT_EQ(r->map_data->model_boxes.size(), room.record.models.size());
    EXPECT_EQ(r->map_data->model_boxes[0].mins[0], room.record.models[0].mins[0] - 1.0f);
    EXPECT_EQ(r->map_data->trigger_records.size(), room.record.models.size());
}

// The area tree and the map data are one unit for reuse. With both carried the load never opens
// the map; with the tree alone it reads the map and builds new map data.
TEST(LevelMap, CarriedWorldPiecesAreReusedOnlyTogether) {
    LoadFixture f;
    LevelLoadOutcome first = f.load();
    ASSERT_TRUE(first) << load_error_of(first);
    {
        // Both carried: no map file is needed.
        LevelCarry carry;
        carry.world.area_tree = first->state->geometry.area_tree;
        carry.world.map_data = first->map_data;
        LevelLoadInputs in = f.inputs();
        // Without a file set any attempt to read the map would fail, so a successful load proves
        // that the carried pieces were enough.
        in.files = nullptr;
        LevelLoadOutcome r = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", std::move(in),
                                                     std::move(carry));
        ASSERT_TRUE(r) << load_error_of(r);
        EXPECT_EQ(r->map_data, first->map_data);
    }
    {
        // A tree without map data: the map is read again.
        LevelCarry carry;
        carry.world.area_tree = first->state->geometry.area_tree;
        LevelLoadOutcome r = f.load("t1", "dm", std::move(carry));
        ASSERT_TRUE(r) << load_error_of(r);
        // The first level is still alive and holds its map data, so a different pointer means a
        // newly built object.
        EXPECT_NE(r->map_data, first->map_data);
    }
}

TEST(LevelLoad, ProfileSpansAreBookedWhileCollecting) {
    LoadFixture f;
    // Collection must be started before the load and the totals taken after it, since spans are
    // booked while collecting.
    platform::tick_profile_begin();
    LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << load_error_of(r);
    const platform::SpanTotals spans = platform::tick_profile_take();
    // Names are copied into strings so that the search compares text and not pointers. Neither the
    // order of the spans nor extra ones matter.
    std::vector<std::string> names;
    for (const platform::SpanTotal& s : spans) names.emplace_back(s.name);
    for (const char* expected : {"load/compile", "load/spawn", "load/bootstrap"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
}

}  // namespace
}  // namespace brov::game::script

namespace brov::game::script {
namespace {

TEST(RadiantKeys, LinesAsTheKeyListReadsThem) {
    struct Case {
        std::string_view text;
        RadiantKeyKinds expected;
    };
    // The expected kinds are 0 for int, 2 for float, 3 for string and 5 for vector. The type word
    // must match in lower case, so "String x" gives nothing, while the key's name is lowered. A
    // comment is cut off before the words are split, which turns "ke//y" into "ke". Words after
    // the name are ignored, a type without a name adds nothing, and a later line for the same key
    // replaces the earlier one.
    const Case cases[] = {
        {"vector origin // c", {{"origin", 5}}},
        {"String x", {}},
        {"string Targetname", {{"targetname", 3}}},
        {"int", {}},
        {"", {}},
        {"// x", {}},
        {"int wait\nfloat wait\n", {{"wait", 2}}},
        {"int count\r\nfloat speed\r\n", {{"count", 0}, {"speed", 2}}},
        // A "\r" that does not end a line is white space of the line.
        {"int\ra", {{"a", 0}}},
        {"float  delay  extra words //comment\n\n  vector   angles", {{"delay", 2}, {"angles", 5}}},
        {"int ke//y", {{"ke", 0}}},
        // Invalid UTF-8 is kept as U+FFFD; only ASCII letters are lowered.
        {"string N\xff\xc3\x89", {{"n\xef\xbf\xbd\xc3\x89", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new map for each case, since parsing adds to whatever the map already holds.
        RadiantKeyKinds kinds;
        parse_radiant_keys(kinds, c.text);
        EXPECT_EQ(kinds, c.expected);
    }
}

// A key that is parsed again takes the new kind, here 0 becoming 5, and keys that the text does
// not mention stay as they were.
TEST(RadiantKeys, ParsingAddsToWhatTheMapHolds) {
    RadiantKeyKinds kinds{{"origin", 0}, {"kept", 3}};
    parse_radiant_keys(kinds, "vector origin");
    EXPECT_EQ(kinds, (RadiantKeyKinds{{"origin", 5}, {"kept", 3}}));
}

// The list is looked up as radiant/keys.txt within the mounted archives. An archive without it
// gives an empty map and no error.
TEST(RadiantKeys, ReadsTheInstallsFileAndGivesAnEmptyMapWithoutOne) {
    brov::testing::TempDir dir;
    const std::filesystem::path main = dir.path() / "main";
    ASSERT_TRUE(tools::write_zip(main / "pak0.pk3", {{"radiant/keys.txt", "int Count\nvector origin\n"}}));
    auto files = fs::testing::mount_pk3_fixture(main, std::nullopt, false);
    ASSERT_TRUE(files) << files.error().joined();
    EXPECT_EQ(read_radiant_keys(**files), (RadiantKeyKinds{{"count", 0}, {"origin", 5}}));

    brov::testing::TempDir empty;
    ASSERT_TRUE(tools::write_zip(empty.path() / "main" / "pak0.pk3", {{"other.txt", "int x"}}));
    auto none = fs::testing::mount_pk3_fixture(empty.path() / "main", std::nullopt, false);
    ASSERT_TRUE(none) << none.error().joined();
    EXPECT_TRUE(read_radiant_keys(**none).empty());
}

TEST(RadiantKeys, OnlyTheGamesThatReadTheListGetAMapAndTheLoadGoesOnWithoutTheFile) {
    LoadFixture f;
    LevelLoadOutcome cod1 = f.load();
    ASSERT_TRUE(cod1) << load_error_of(cod1);
    // Unset here, which differs from the set but nearly empty map that the second load gets.
    EXPECT_FALSE(cod1->state->spawning.custom_keys);

    LoadFixture g;
    // A CoD2 load also needs this script, so the fixture supplies it with two empty functions. The
    // key list file is left out on purpose, and the load still has to succeed.
    g.scripts["codescripts/struct.gsc"] = "InitStructs() {}\nCreateStruct() {}\n";
    LevelLoadOutcome cod2 = g.load("t1", "dm", {}, RULES_COD2);
    ASSERT_TRUE(cod2) << load_error_of(cod2);
    ASSERT_TRUE(cod2->state->spawning.custom_keys);
    // Only the bomb zones' mode keys, which CoD2 keeps whatever the list.
    EXPECT_EQ(*cod2->state->spawning.custom_keys,
              (RadiantKeyKinds{{"script_bombmode_dual", 0}, {"script_bombmode_original", 0}, {"script_bombmode_single", 0}}));
}

// Draws that tell two generators apart.
std::vector<std::uint32_t> draws(math::GameRandom& g, int n = 4) {
    // Drawing advances the caller's generator, so two generators can be compared fairly only from
    // their starting states.
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(g.next_int());
    return out;
}

// Gives a state that has been through no load, so the seeding function is the only thing that
// changes its generators.
std::unique_ptr<level::LevelState> fresh_state(const RulesProfile& profile = RULES_COD1_1_1) {
    return level::new_level_state(profile, {});
}

TEST(LevelRandomSeeding, ACarriedXorshiftCellWithAnEvenValueGetsTheOddStateAbove) {
    auto state = fresh_state();
    LevelCarry carry;
    carry.seed = 77;
    // The cell's starting value of 5 must leave no trace. The cell object is kept and shared with
    // the state, but its contents are reseeded from the carried 1000, which becomes 1001 because
    // the state has to be odd.
    auto cell = std::make_shared<math::GameRandom>(math::GameRandom::xorshift(5));
    carry.random = CarriedRandom{cell, 1000};
    seed_level_randoms(*state, carry);
    EXPECT_EQ(state->randoms.game, cell);
    math::GameRandom expected = math::GameRandom::xorshift(1001);
    EXPECT_EQ(draws(*state->randoms.game), draws(expected));
}

TEST(LevelRandomSeeding, ACarriedLaggedCellTakesTheRingOfTheValuesLow32Bits) {
    auto state = fresh_state();
    LevelCarry carry;
    carry.seed = 1;
    auto cell = std::make_shared<math::GameRandom>(math::GameRandom::lagged(9));
    // The 3 in the upper half must be dropped, leaving 12345 as the seed. The cast comes before
    // the shift because shifting a 32-bit value by 32 is undefined.
    const std::uint64_t reseed = (std::uint64_t{3} << 32) | 12345u;
    carry.random = CarriedRandom{cell, reseed};
    seed_level_randoms(*state, carry);
    // Reseeding keeps the kind of generator that was carried and does not turn it into a xorshift
    // one.
    EXPECT_FALSE(state->randoms.game->is_xorshift());
    math::GameRandom expected = math::GameRandom::lagged(12345u);
    EXPECT_EQ(draws(*state->randoms.game), draws(expected));
}

TEST(LevelRandomSeeding, ASeedWithoutACellMakesOneSharedXorshiftCell) {
    auto state = fresh_state();
    LevelCarry carry;
    // Zero is the edge case: a xorshift generator with a zero state would yield zeros for ever, so
    // the seed is raised to 1. The script random takes the seed as it is and stays 0.
    carry.seed = 0;
    seed_level_randoms(*state, carry);
    math::GameRandom expected = math::GameRandom::xorshift(1);
    ASSERT_EQ(state->randoms.game, state->randoms.projectile);
    // A draw through one advances the other.
    const std::uint32_t first = state->randoms.projectile->next_int();
    EXPECT_EQ(first, expected.next_int());
    // The game generator must give the second value of the sequence, because the draw through the
    // projectile one used up the first.
    EXPECT_EQ(state->randoms.game->next_int(), expected.next_int());
    EXPECT_EQ(state->randoms.script, 0u);
}

// An empty carry leaves the state as it was created: two separate generators and the script random
// unchanged.
TEST(LevelRandomSeeding, WithoutASeedTheTwoGeneratorsStaySeparate) {
    auto state = fresh_state();
    const std::uint32_t script_random = state->randoms.script;
    seed_level_randoms(*state, LevelCarry{});
    ASSERT_NE(state->randoms.game, state->randoms.projectile);
    // A default generator starts where the state's game generator does. Their first draws still
    // agree after a projectile draw, so that draw did not move the game generator.
    math::GameRandom twin;
    (void)state->randoms.projectile->next_int();
    EXPECT_EQ(state->randoms.game->next_int(), twin.next_int());
    EXPECT_EQ(state->randoms.script, script_random);
}

TEST(LevelRandomSeeding, TheLoadSeedsFromItsCarry) {
    LoadFixture f;
    LevelCarry carry;
    // This is 2^32 + 5. The script random keeps the low 32 bits, which gives the 5 expected below.
    carry.seed = 4294967301ull;
    LevelLoadOutcome r = f.load("t1", "dm", std::move(carry));
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_EQ(r->state->randoms.script, 5u);
    EXPECT_EQ(r->state->randoms.game, r->state->randoms.projectile);
}

}  // namespace
}  // namespace brov::game::script
