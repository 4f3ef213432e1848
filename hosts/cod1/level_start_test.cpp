/*
 * Checks the level start steps by themselves, with a recording level side that shows which hooks
 * ran and in what order. recorded_server() gives a server record and access to that side, which
 * answers from fields the test fills in, such as game_record or pass, and notes calls as short
 * words in `calls`. Applying a protocol leaves a note of its own, so tests that look at later
 * calls clear the list after it. The baseline tests feed entity states in through
 * test_entity_states and compare the words that come out, row by row or as a whole.
 */
#include "hosts/cod1/level_start.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "hosts/cod1/server_state_testing.h"
#include "net/cod1_netfields.h"
#include "net/codec.h"

namespace brov::hosts::cod1 {
namespace {

using testing::empty_level_world;
using testing::recorded_server;
using testing::RecordedServer;

using Calls = std::vector<std::string>;

// The lookup result is dereferenced unchecked, so `number` must be a known protocol; the tests
// pass 1, 6 and 22. It refers to the one stored profile, which lets a test compare its address
// with protocol.profile.
const brov::cod1::Cod1Protocol& profile_of(std::int32_t number) {
    return *brov::cod1::cs_layout_for_protocol(static_cast<std::uint32_t>(number));
}

TEST(ApplyCod1Protocol, TakesTheProfileAndItsMaster) {
    struct Case {
        std::int32_t protocol;
        std::string_view patch;
        std::string_view master;
        std::uint16_t port;
    };
    // Only the United Offensive profile brings its own master and port; the other two fall back to
    // the defaults.
    for (const Case& c : {Case{1, "1.1", brov::cod1::DEFAULT_MASTER_SERVER, 20510},
                          Case{6, "1.5", brov::cod1::DEFAULT_MASTER_SERVER, 20510},
                          Case{22, "1.51", brov::cod1::cod1_protocol_uo().own_master->host, 20610}}) {
        SCOPED_TRACE(c.protocol);
        RecordedServer r = recorded_server();
        // The stock store holds "sv_master1"; without it the profile names
        // the master.
        ASSERT_TRUE(r.server.cvars.erase("sv_master1"));
        // A name that no profile uses, so a match below proves that the entry was written.
        r.server.engine.masters.names[0] = "elsewhere";
        apply_cod1_protocol(r.server, profile_of(c.protocol));
        EXPECT_EQ(r.server.protocol.profile, &profile_of(c.protocol));
        EXPECT_EQ(r.server.protocol.number, c.protocol);
        EXPECT_EQ(r.server.protocol.patch, c.patch);
        EXPECT_EQ(r.server.engine.masters.names[0], c.master);
        EXPECT_EQ(r.server.engine.masters.master_port, c.port);
    }
}

TEST(ApplyCod1Protocol, LeavesTheMastersToSvMaster1) {
    RecordedServer r = recorded_server();
    engine::set_cvar(r.server.cvars, "SV_MASTER1", "master.example");
    r.server.engine.masters.names[0] = "master.example";
    apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_uo());
    EXPECT_EQ(r.server.engine.masters.names[0], "master.example");
    // The cvar keeps the name in entry 0 but does not hold back the profile's port.
    EXPECT_EQ(r.server.engine.masters.master_port, 20610);
}

TEST(ApplyCod1Protocol, FlagsEveryMasterOnlyWhenThePortChanges) {
    // A mixed pattern shows that the flags are left exactly alone, neither all set nor all
    // cleared.
    const std::array<bool, 5> some{true, false, false, true, false};
    const std::array<bool, 5> all{true, true, true, true, true};

    RecordedServer uo = recorded_server();
    uo.server.engine.masters.changed = {};
    // Entry 0 already names the UO master, so the flags below come from the port moving from 20510
    // to 20610 and not from a new name.
    uo.server.engine.masters.names[0] = brov::cod1::cod1_protocol_uo().own_master->host;
    apply_cod1_protocol(uo.server, brov::cod1::cod1_protocol_uo());
    EXPECT_EQ(uo.server.engine.masters.changed, all);

    RecordedServer same = recorded_server();
    same.server.engine.masters.changed = some;
    // The 1.5 profile has no port of its own and gets 20510, which the record already has, so the
    // fill is skipped.
    apply_cod1_protocol(same.server, brov::cod1::cod1_protocol_1_5());
    EXPECT_EQ(same.server.engine.masters.changed, some);
}

TEST(ApplyCod1Protocol, SetsTheVersionModeOfAHeldLevelWorld) {
    struct Case {
        std::int32_t protocol;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{1, 0}, Case{6, 1}, Case{22, 1}}) {
        SCOPED_TRACE(c.protocol);
        RecordedServer r = recorded_server();
        level_bots_start_cod1(r.server, empty_level_world());
        // No protocol maps to 7, so the expected mode can only come from apply_cod1_protocol and
        // not from the level start above.
        r.server.game_world.level_world->collision.set_collision_variant(7);
        apply_cod1_protocol(r.server, profile_of(c.protocol));
        EXPECT_EQ(r.server.game_world.level_world->collision.variant(), c.mode);
    }
}

TEST(ApplyCod1Protocol, RebuildsTheStockConfigstringsForTheProfile) {
    RecordedServer r = recorded_server();
    // Handed out by the recording side as its stance defaults; the pairs should turn up in
    // configstring 1 as "\name\value" text.
    r.side->stance = InfoPairs{{"bg_stanceTest", "12"}};
    apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_uo());
    // Applying a profile asks the level side for the stance defaults and records nothing else.
    EXPECT_EQ(r.side->calls, Calls{"stance"});
    EXPECT_EQ(r.server.configstrings.table.size(), engine::cs_layout_uo().table_length);
    EXPECT_EQ(r.server.configstrings.table[1365], "CGAME_USEMG42");
    EXPECT_NE(r.server.configstrings.table[1].find("\\bg_stanceTest\\12"), std::string::npos);
    EXPECT_EQ(r.server.configstrings_copy.table, r.server.configstrings.table);
}

TEST(LevelBotsStartCod1, InstallsTheWorldAndResetsTheBots) {
    for (std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        RecordedServer r = recorded_server();
        apply_cod1_protocol(r.server, profile_of(protocol));
        // Drops the "stance" entry left by apply_cod1_protocol, so that only the level start's own
        // call remains.
        r.side->calls.clear();
        // Stands for a brush change still waiting when the level ends; the reset must drop it,
        // while built_revision must survive.
        r.server.bots.level.script_brushes.pending = PendingBrushChange{3, 4};
        r.server.bots.level.script_brushes.built_revision = 5;

        std::unique_ptr<game::level::LevelWorld> world = empty_level_world();
        // Remembers the address before ownership moves, to check that this very world is
        // installed.
        const game::level::LevelWorld* built = world.get();
        level_bots_start_cod1(r.server, std::move(world));
        EXPECT_EQ(r.server.game_world.level_world.get(), built);
        EXPECT_EQ(r.server.game_world.level_world->collision.variant(), collision_version_mode(protocol));
        EXPECT_EQ(r.side->calls, Calls{"rebuild bots"});
        EXPECT_FALSE(r.server.bots.level.script_brushes.pending.has_value());
        // The next load job sets it.
        EXPECT_EQ(r.server.bots.level.script_brushes.built_revision, 5u);
    }
}

TEST(LevelBotsStartCod1, ForgetsTheObjectiveMemoriesButTheRetrievalStarts) {
    RecordedServer r = recorded_server();
    bots::cod1::ObjectiveMemoryCod1& memory = r.server.bots.objectives;
    memory.base_health = {{{1, 2, 3}, 100.0f, 0}};
    memory.retrieval_starts = {{{4, 5, 6}, 7}};
    // The 7 is the entry's seen_at. It is checked again below to show that the entry came through
    // the level start unaltered, while the other three memories are filled only to be found empty.
    memory.walk_points.store(1, {0, 0, 0}, {8, 8, 8}, {4, 4, 0});
    memory.breach_stands = {{{1, 2, 3}, {{9, 9, 9}}}};
    level_bots_start_cod1(r.server, empty_level_world());
    EXPECT_TRUE(memory.base_health.empty());
    EXPECT_TRUE(memory.breach_stands.empty());
    EXPECT_EQ(memory.walk_points.size(), 0u);
    ASSERT_EQ(memory.retrieval_starts.size(), 1u);
    EXPECT_EQ(memory.retrieval_starts[0].seen_at, 7);
}

TEST(LevelBotsStartCod1, RefusesAMissingWorld) {
    RecordedServer r = recorded_server();
    // The null check comes before anything else in the function, so the throw happens before the
    // record is changed.
    EXPECT_THROW(level_bots_start_cod1(r.server, nullptr), InternalError);
}

TEST(SetGametypeOverlayCod1, ReplacesAnEarlierOverlay) {
    RecordedServer r = recorded_server();
    set_gametype_overlay_cod1(r.server, "maps/mp/gametypes/first", "one");
    set_gametype_overlay_cod1(r.server, "maps/mp/gametypes/probe", "two");
    ASSERT_TRUE(r.server.level_starts.gametype_overlay);
    EXPECT_EQ(r.server.level_starts.gametype_overlay->first, "maps/mp/gametypes/probe");
    EXPECT_EQ(r.server.level_starts.gametype_overlay->second, "two");
    // The recording side reports no game record by default, so storing two overlays must not call
    // it.
    EXPECT_TRUE(r.side->calls.empty());

    // With a game record the same call also makes the level side forget its previous level start.
    r.side->game_record = true;
    set_gametype_overlay_cod1(r.server, "maps/mp/gametypes/third", "three");
    EXPECT_EQ(r.side->calls, Calls{"forget"});
}

TEST(RunMapExecConfigs, RunsTheUoGametypeAndMapConfig) {
    struct Case {
        std::string start_gametype;
        bool game_record;
        // What the side's game_gametype() answers; nullopt means that it has none.
        std::optional<std::string> running;
        std::string config;
    };
    // The rows take each way to a gametype: a running one that wins and is cut to 15 characters, a
    // start gametype cut the same way, an empty and an absent running one that both fall back to
    // the start gametype, and a running "sd" that is ignored because there is no game record.
    const Case cases[] = {
        {"dm", true, "CaptureTheFlagXY", "mp_arnhem_capturetheflagx.cfg"},
        {"CaptureTheFlagXY", false, std::nullopt, "mp_arnhem_capturetheflagx.cfg"},
        {"TDM", true, "", "mp_arnhem_tdm.cfg"},
        {"TDM", true, std::nullopt, "mp_arnhem_tdm.cfg"},
        {"bas", false, "sd", "mp_arnhem_bas.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // The map name is given in mixed case to show that it is lower-cased too.
        RecordedServer r = recorded_server("MP_Arnhem", c.start_gametype);
        apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_uo());
        r.side->calls.clear();
        r.side->game_record = c.game_record;
        r.side->gametype = c.running;
        run_map_exec_configs(r.server, "MP_Arnhem");
        EXPECT_EQ(r.side->calls, Calls{"exec " + c.config});
        EXPECT_EQ(r.server.level_starts.uo_map_config, c.config);
    }
}

TEST(RunMapExecConfigs, RunsNothingForCod11AndCod15) {
    for (std::int32_t protocol : {1, 6}) {
        SCOPED_TRACE(protocol);
        RecordedServer r = recorded_server("MP_Arnhem", "CaptureTheFlagXY");
        apply_cod1_protocol(r.server, profile_of(protocol));
        r.side->calls.clear();
        run_map_exec_configs(r.server, "MP_Arnhem");
        EXPECT_TRUE(r.side->calls.empty());
        // The name is not even stored, so an empty uo_map_config tells that no config was run.
        EXPECT_EQ(r.server.level_starts.uo_map_config, "");
    }
}

TEST(StartLevelStepsCod1, StopsAtAFailedLevelStart) {
    RecordedServer r = recorded_server("MP_Arnhem");
    apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_uo());
    r.side->calls.clear();
    // The error the recording side returns from its level start; it must come back with its text
    // unchanged.
    r.side->start_error = Error("the scripts did not compile");
    // With a test entity present, the baselines would not be empty if create_baselines_cod1 had
    // run after the failure.
    r.server.snapshots.test_entity_states[32] = {1, 2};
    Status result = start_level_steps_cod1(r.server, nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(fmt::format("{:#}", result.error()), "the scripts did not compile");
    // The config runs before the level start and so has run even though the start fails. The "dm"
    // is the gametype recorded_server uses when none is given.
    EXPECT_EQ(r.side->calls, (Calls{"exec mp_arnhem_dm.cfg", "start"}));
    EXPECT_TRUE(r.server.snapshots.baselines.empty());
}

TEST(StartLevelStepsCod1, RefreshesSettlesAndBuildsTheBaselinesInOrder) {
    RecordedServer r = recorded_server();
    r.side->game_record = true;
    // One entity, number 5, for the pass to report; it is the single baseline counted below.
    r.side->pass = {{5, {1, 2, 3}}};
    Status result = start_level_steps_cod1(r.server, nullptr);
    ASSERT_TRUE(result.has_value());
    // There is no "exec" entry because the record is not on protocol 22. The "pass" entry comes
    // last, after the settle frames.
    EXPECT_EQ(r.side->calls, (Calls{"start", "refresh", "settle", "pass"}));
    EXPECT_FALSE(r.server.no_level);
    EXPECT_EQ(r.server.snapshots.baselines.size(), 1u);
}

TEST(StartLevelStepsCod1, TakesTheFileSet) {
    RecordedServer r = recorded_server();
    auto files = std::make_shared<fs::FileSet>();
    ASSERT_TRUE(start_level_steps_cod1(r.server, files).has_value());
    // Compares the pointers: the record shares the caller's set and does not hold a copy.
    EXPECT_EQ(r.server.files, files);
}

TEST(CreateBaselinesCod1, HoldsOnlyTheTestEntitiesWithoutAGameRecord) {
    RecordedServer none = recorded_server();
    // An old baseline that must vanish, since the table is replaced and not added to.
    none.server.snapshots.baselines[3] = {9};
    create_baselines_cod1(none.server);
    EXPECT_TRUE(none.server.snapshots.baselines.empty());
    EXPECT_TRUE(none.side->calls.empty());

    RecordedServer tests = recorded_server();
    tests.server.snapshots.test_entity_states[32] = {1, 2};
    tests.server.snapshots.test_entity_states[33] = {3};
    create_baselines_cod1(tests.server);
    EXPECT_EQ(tests.server.snapshots.baselines, tests.server.snapshots.test_entity_states);
    // The profile adjustment goes through the side too but is not noted in `calls`, so an empty
    // list means that the entity-state pass did not run.
    EXPECT_TRUE(tests.side->calls.empty());
}

TEST(CreateBaselinesCod1, AddsTheTestEntitiesToTheEntityStatePass) {
    RecordedServer r = recorded_server();
    r.side->game_record = true;
    r.side->pass = {{0, {1}}, {40, {2}}};
    r.server.snapshots.test_entity_states[32] = {3};
    create_baselines_cod1(r.server);
    // Both sources are merged by entity number, so 32 lands between the passed 0 and 40.
    EXPECT_EQ(r.server.snapshots.baselines, (BaselinesCod1{{0, {1}}, {32, {3}}, {40, {2}}}));
}

// A state of the protocol's entity table with the named rows set.
EntityWordsCod1 state_with(const net::NetFieldTable& rows, std::uint32_t eflags, std::array<std::uint32_t, 4> events) {
    // The other rows get the filler 0x55, so comparing whole states also shows that the rows
    // without a value map are left alone.
    EntityWordsCod1 words(rows.size(), 0x55u);
    // Rows are found by name because a row's place depends on the protocol's table. The result is
    // dereferenced unchecked, so the table must have the row.
    words[*net::find_row(rows, "eFlags")] = eflags;
    for (std::size_t i = 0; i < 4; ++i) words[*net::find_row(rows, fmt::format("events[{}]", i))] = events[i];
    return words;
}

TEST(CreateBaselinesCod1, AppliesTheProfileValueMaps) {
    struct Case {
        std::int32_t protocol;
        std::uint32_t eflags;
        std::array<std::uint32_t, 4> events;
    };
    // UO drops eFlags bit 7, moving the bits above it one place down, and
    // renumbers the events; 1.1 and 1.5 write them as they are.
    const std::uint32_t eflags = 0x181;
    // For UO, 173 becomes 178, 140 becomes 142, 0x1005 becomes 5 and 202 stays as it is.
    const std::array<std::uint32_t, 4> events{173, 140, 0x1005, 202};
    for (const Case& c : {Case{1, eflags, events}, Case{6, eflags, events}, Case{22, 0x81, {178, 142, 5, 202}}}) {
        SCOPED_TRACE(c.protocol);
        const net::NetFieldTable& rows = net::cod1_netfield_set(static_cast<std::uint32_t>(c.protocol))->entity;
        RecordedServer r = recorded_server();
        apply_cod1_protocol(r.server, profile_of(c.protocol));
        // The input is the same for every protocol; only the expected words differ.
        r.server.snapshots.test_entity_states[32] = state_with(rows, eflags, events);
        create_baselines_cod1(r.server);
        EXPECT_EQ(r.server.snapshots.baselines.at(32), state_with(rows, c.eflags, c.events));
    }
}

// A client deltas an entity's first snapshot against its baseline, so both
// carry its flags and events in the same wire numbering, whichever flag bits
// around bit 7 it has.
TEST(CreateBaselinesCod1, AUnitedOffensiveBaselineCarriesTheFlagsItsSnapshotsSend) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(22);
    const net::NetFieldTable& rows = net::cod1_netfield_set(22)->entity;
    // The values have bit 7 alone, with a bit below it, missing with bit 8 set, next to bit 8,
    // with the top bit, and with all bits set. By the rule above, 0x100 and 0x180 both become
    // 0x80.
    for (const std::uint32_t eflags : {0x80u, 0x81u, 0x100u, 0x180u, 0x80000080u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(eflags);
        const EntityWordsCod1 built = state_with(rows, eflags, {173, 140, 7, 202});
        RecordedServer r = recorded_server();
        apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_uo());
        r.server.snapshots.test_entity_states[32] = built;
        create_baselines_cod1(r.server);
        const EntityWordsCod1& baseline = r.server.snapshots.baselines.at(32);
        // The expected words come from the snapshot encoding itself and not from constants, so the
        // test fails if the two ways of mapping values drift apart.
        const game::wire::NetfieldValues snapshot = *game::wire::share_u32_list(built, protocol).second;
        // Compares just the flags and the events, the rows whose values are renumbered.
        for (const char* name : {"eFlags", "events[0]", "events[1]", "events[2]", "events[3]"}) {
            SCOPED_TRACE(name);
            const std::size_t row = *net::find_row(rows, name);
            EXPECT_EQ(baseline.at(row), snapshot.at(row));
        }
    }
}

TEST(CreateBaselinesCod1, LeavesRowsAShortStateDoesNotReach) {
    RecordedServer r = recorded_server();
    apply_cod1_protocol(r.server, brov::cod1::cod1_protocol_uo());
    // A single word, far too short to reach the mapped rows. As eFlags, 0x80 would lose its only
    // bit, so getting it back shows that it was not taken for them and that the state was not
    // lengthened.
    r.server.snapshots.test_entity_states[32] = {0x80};
    create_baselines_cod1(r.server);
    EXPECT_EQ(r.server.snapshots.baselines.at(32), EntityWordsCod1{0x80});
}

}  // namespace
}  // namespace brov::hosts::cod1
