/*
 * Checks how the bots' view of a game type is read from a running demo level, and how it is dealt
 * out to the single bots. Most tests build a level, write entities and script state into it, set
 * the game type, then read: the answer comes back partly as a variant of flags, bomb state, radios
 * or nothing, and partly as hooks in the bots' own state (turrets, deathmatch mark, time). Some
 * tests call the flag, bomb or turret reader directly. The last three go through the bot host,
 * whose input step must run before the deal that fills the rows.
 */
#include "bots/cod2/gametype.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bots/cod2/driver_testing.h"
#include "bots/cod2/gametype_testing.h"
#include "bots/objective.h"
#include "bots/objective_views.h"
#include "bots/sd_action.h"
#include "engine/cvars.h"
#include "game/fields/write.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/script/context.h"
#include "game/trigger/trigger.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/bots/world.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/cod2_demo_turret.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

using bots::cod2::BotHostCod2;
using bots::cod2::testing::bot_rows;
using bots::cod2::testing::floor_zone;
using bots::cod2::testing::Cod2BotAdapterTesting;
using bots::cod2::Cod2CtfFlags;
using bots::cod2::Cod2FlagRecord;
using bots::cod2::Cod2GametypeGame;
using bots::cod2::Cod2HqRadios;
using bots::cod2::Cod2ObjectiveBox;
using bots::cod2::Cod2ObjectiveState;
using bots::cod2::Cod2SdState;
using bots::cod2::collect_bot_turrets_cod2;
using bots::cod2::ctf_state_cod2;
using bots::cod2::level_bot_turrets_cod2;
using bots::cod2::read_gametype_cod2;
using bots::cod2::sd_state_cod2;
using game::entity::EntityHandle;
using gsc::Value;
using math::Vec3;

// The demo level (whose one turret stands at the demo turret's place) with
// objective entities made by hand and the scripts' state written into the
// VM's heap and the entities' script fields.
struct GametypeLevel : testing::Cod2DemoLevel {
    explicit GametypeLevel(std::vector<tools::ZipEntry> files = {}) : Cod2DemoLevel(std::move(files)) {
        // A constructor cannot use ASSERT, so a failed start is only recorded here. Each test
        // repeats the check with ASSERT_TRUE, which stops it before it uses a level that never
        // started.
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
    }

    game::level::LevelState& state() { return *rules->level.state; }

    // Makes an entity that the readers can find by its targetname and links it as a trigger. The
    // box is given relative to the origin: with the default box, an entity at (200, 0, 0) covers
    // 192..208 on x, -8..8 on y and 0..16 on z.
    EntityHandle thing(std::string_view targetname, const Vec3& origin, const Vec3& mins = {-8, -8, 0},
                       const Vec3& maxs = {8, 8, 16}) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        const EntityHandle h = *state().table().spawn_entity(scratch.ctx);
        text(h, "targetname", targetname);
        field(h, "origin", Value::vector(origin));
        game::trigger::insert_trigger(state().triggers, h, game::trigger::TriggerShape{0, 0, mins, maxs},
                                      game::trigger::TriggerKind::Multiple, false, 500);
        return h;
    }
    void field(EntityHandle h, std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        // The write passes when it reports nothing back; a field that refuses the value fails the
        // test with the field's name.
        EXPECT_FALSE(game::fields::write_script_field(state(), scratch.ctx, h.number, h.generation,
                                                      game::script::intern(scratch.ctx, name), v))
            << name;
    }
    void text(EntityHandle h, std::string_view name, std::string_view value) {
        field(h, name, string(value));
    }
    Value string(std::string_view value) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        return Value::string(scratch.ctx.intern_exact(value));
    }
    // Writes to the script's level struct, where the tests put the running state of a round:
    // bombmode, bombplanted and the radio array.
    void level_field(std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        scratch.ctx.struct_set(rules->level.vm.level(), game::script::intern(scratch.ctx, name), v);
    }
    // Writes to the script's game array under a string key. The attackers and defenders are kept
    // here and not in the level struct, so the two helpers cannot stand in for each other.
    void game_entry(std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        scratch.ctx.array_set(rules->level.vm.game(),
                              gsc::ArrayKey::str_key(game::script::intern(scratch.ctx, name)), v);
    }
    // Changes only the cvar. The level is not restarted, and the next read sees the new name, so
    // one level can go through several game types.
    void gametype(std::string_view name) { engine::set_cvar(rules->cvars, "g_gametype", std::string(name)); }

    // A flag at its base: `origin` is also its home.
    EntityHandle flag(std::string_view targetname, std::string_view team, const Vec3& origin) {
        // The box is 32 wide and 48 high: a flag at (100, 0, 0) covers 84..116 on x, -16..16 on y
        // and 0..48 on z. The box checks below rest on these numbers.
        const EntityHandle h = thing(targetname, origin, {-16, -16, 0}, {16, 16, 48});
        text(h, "team", team);
        // Kept apart from the origin, so that a test can move the flag and leave its home where it
        // was.
        field(h, "home_origin", Value::vector(origin));
        field(h, "atbase", Value::integer(1));
        return h;
    }

    // Takes a new view of the level for each read, so writes made since the last one are seen.
    // Besides the returned variant, the read fills the hooks in `bots`.
    Cod2ObjectiveState read() {
        const game::cod2::Cod2GameView view = rules->game_view();
        Cod2GametypeGame game{view, &rules->cvars, view.level_time};
        return read_gametype_cod2(bots, game);
    }

    // Lives as long as the level, so the hooks of one read are still there when the next begins. A
    // read therefore has to clear the turret list itself when it has none to give.
    bots::cod2::Cod2BotHostState bots;
};

bool no_objectives(const Cod2ObjectiveState& state) { return std::holds_alternative<std::monostate>(state); }

TEST(Cod2GametypeTurrets, TheLevelsTurretIsARowWithItsArcOriginAndYaw) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    ASSERT_EQ(level.state().linking.turrets.size(), 1u);
    // The turret table is keyed by entity handle, with the turret's record as the value.
    const EntityHandle handle = level.state().linking.turrets.begin()->first;

    const std::vector<bots::cod2::BotTurret> rows = level_bot_turrets_cod2(level.rules->game_view());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entity, handle);
    EXPECT_FALSE(rows[0].user.has_value());
    // The arc is not turned by the yaw: the turret faces 90 degrees and its limits still read -60
    // and 60.
    EXPECT_EQ(rows[0].arc[0], -60.0f);
    EXPECT_EQ(rows[0].arc[1], 60.0f);
    EXPECT_EQ(rows[0].origin[0], tools::COD2_DEMO_TURRET_X);
    EXPECT_EQ(rows[0].origin[1], tools::COD2_DEMO_TURRET_Y);
    EXPECT_EQ(rows[0].yaw, 90.0f);

    // A handle that names no turret is skipped; the turret keeps its place.
    const EntityHandle other = level.thing("crate", {0, 0, 0});
    // The wrong handle stands both before and after the right one: it must neither end the walk
    // nor leave an empty row behind.
    const std::vector<EntityHandle> handles = {other, handle, other};
    const std::vector<bots::cod2::BotTurret> listed =
        collect_bot_turrets_cod2(handles, level.rules->game_view());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].entity, handle);

    // Someone on it is named by client slot.
    game::TurretRecord& record = level.state().linking.turrets.begin()->second;
    // The record is a reference into the level's own table, so the next view sees these two
    // writes. The use mark has to be set as well, since a free turret's row names no user.
    record.in_use = game::TurretUse::InUse;
    record.user = 3;
    const std::vector<bots::cod2::BotTurret> used = level_bot_turrets_cod2(level.rules->game_view());
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].user, std::optional<std::uint64_t>(3));
}

TEST(Cod2GametypeRead, TheGametypeNameIsComparedExactlyAndWithoutObjectivesTheTurretsAreListed) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    level.flag("allied_flag", "allies", {100, 0, 0});
    level.flag("axis_flag", "axis", {-100, 0, 0});
    struct Case {
        std::string_view gametype;
        bool objectives;
        bool dm;
    };
    // A different case or a trailing space makes another name, for "dm" as well as for "ctf". The
    // matching "ctf" comes last, so its read also has to empty the turret list that the reads
    // before it filled.
    for (const Case& c : {Case{"CTF", false, false}, Case{"ctf ", false, false}, Case{"dm", false, true},
                          Case{"DM", false, false}, Case{"", false, false}, Case{"ctf", true, false}}) {
        SCOPED_TRACE(std::string(c.gametype));
        level.gametype(c.gametype);
        const Cod2ObjectiveState state = level.read();
        EXPECT_EQ(!no_objectives(state), c.objectives);
        // Objectives and turrets exclude each other here: the one turret is listed just when the
        // read gives no objectives.
        EXPECT_EQ(level.bots.hooks.turrets.size(), c.objectives ? 0u : 1u);
        EXPECT_EQ(level.bots.hooks.gametype_is_dm, c.dm);
        EXPECT_EQ(level.bots.hooks.level_time, level.state().level_clock.time);
    }

    // Turrets off: never listed.
    level.bots.turrets_enabled = false;
    // The "ctf" read above left the list empty, so the check needs a game type that would list the
    // turret again if turrets were on.
    level.gametype("dm");
    level.read();
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

TEST(Cod2GametypeRead, AMissingGametypeCvarGivesNoObjectivesAndTheTurretsAndNoLevelNeither) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    const game::cod2::Cod2GameView view = level.rules->game_view();
    // The time is handed in and differs from the level's clock, so the 1234 checked below can only
    // come from this struct.
    Cod2GametypeGame game{view, nullptr, 1234};
    EXPECT_TRUE(no_objectives(read_gametype_cod2(level.bots, game)));
    EXPECT_EQ(level.bots.hooks.turrets.size(), 1u);
    EXPECT_FALSE(level.bots.hooks.gametype_is_dm);
    EXPECT_EQ(level.bots.hooks.level_time, 1234);

    // Without a level there is nothing to read: the game type and the time
    // still count.
    level.gametype("dm");
    // The list still holds the turret of the read above, so a read without a level has to clear it
    // and not just leave it alone.
    Cod2GametypeGame no_level{std::nullopt, &level.rules->cvars, 2345};
    EXPECT_TRUE(no_objectives(read_gametype_cod2(level.bots, no_level)));
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
    EXPECT_TRUE(level.bots.hooks.gametype_is_dm);
    EXPECT_EQ(level.bots.hooks.level_time, 2345);
}

TEST(Cod2GametypeCtf, FlagsAtBaseComeAlliedFirstWithTheirBoxesAndTeams) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    level.flag("allied_flag", "allies", {100, 0, 0});
    level.flag("axis_flag", "axis", {-100, 0, 0});
    level.gametype("ctf");
    const Cod2ObjectiveState state = level.read();
    // The pointer is null when the variant holds another kind, and otherwise points into `state`.
    // That is why the result is kept in a local and the ASSERT comes before the first use.
    const auto* flags = std::get_if<Cod2CtfFlags>(&state);
    ASSERT_NE(flags, nullptr);
    const Cod2FlagRecord& allied = (*flags)[0];
    const Cod2FlagRecord& axis = (*flags)[1];
    // Teams are numbers here: 2 for allies and 1 for axis.
    EXPECT_EQ(allied.team, 2);
    EXPECT_EQ(axis.team, 1);
    EXPECT_TRUE(allied.at_home);
    EXPECT_FALSE(allied.dropped);
    EXPECT_FALSE(allied.carried);
    EXPECT_EQ(allied.home, (Cod2ObjectiveBox{{84, -16, 0}, {116, 16, 48}}));
    // Each record also carries the other flag's home box, so a bot on either side finds both bases
    // in one record.
    EXPECT_EQ(allied.enemy_home, (Cod2ObjectiveBox{{-116, -16, 0}, {-84, 16, 48}}));
    EXPECT_EQ(axis.enemy_home, allied.home);
}

TEST(Cod2GametypeCtf, EveryTeamButAxisIsTeamTwo) {
    // "Axis" is in the list because the comparison heeds case, and the empty string because a team
    // that is present but blank still counts.
    for (const std::string_view team : {"allies", "", "Axis", "spectator"}) {
        SCOPED_TRACE(std::string(team));
        GametypeLevel level;
        ASSERT_TRUE(level.started);
        // The allied flag is given the axis team on purpose: the place in the pair follows the
        // targetname, while the team number follows the field.
        level.flag("allied_flag", "axis", {100, 0, 0});
        level.flag("axis_flag", team, {-100, 0, 0});
        const std::optional<Cod2CtfFlags> flags = ctf_state_cod2(level.rules->level, {});
        ASSERT_TRUE(flags);
        EXPECT_EQ((*flags)[0].team, 1);
        EXPECT_EQ((*flags)[1].team, 2);
    }
}

TEST(Cod2GametypeCtf, ACarriedFlagIsNeitherHomeNorDroppedAndNamesItsCarrier) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    // Clients must be connected before the carrier is looked up, as client 1 has no live handle
    // otherwise.
    level.connect_all(2);
    const EntityHandle allied = level.flag("allied_flag", "allies", {100, 0, 0});
    const EntityHandle axis = level.flag("axis_flag", "axis", {-100, 0, 0});
    // The axis flag is carried by client 1 and hidden under the map; the
    // allied flag lies dropped away from its base.
    level.field(axis, "origin", Value::vector({-100, 0, -6000}));
    // One flag gets an integer zero and the other, below, a float zero; both have to read as away
    // from base.
    level.field(axis, "atbase", Value::integer(0));
    const std::optional<EntityHandle> carrier = game::host::live_client_handle(level.state(), 1);
    ASSERT_TRUE(carrier);
    // This field on the client is what makes the flag carried: it holds the flag's entity. Without
    // it, a flag that is off its base would count as dropped.
    level.field(*carrier, "flag", Value::entity(axis.ent_id()));
    // The dropped box follows the present origin: (40, 40, 0) with the flag's box gives 24..56 on
    // x and y and 0..48 on z. The home box still comes from home_origin, so it stays around (100,
    // 0, 0).
    level.field(allied, "origin", Value::vector({40, 40, 0}));
    level.field(allied, "atbase", Value::number(0.0f));

    level.gametype("ctf");
    const Cod2ObjectiveState state = level.read();
    const auto* flags = std::get_if<Cod2CtfFlags>(&state);
    ASSERT_NE(flags, nullptr);
    const Cod2FlagRecord& carried = (*flags)[1];
    EXPECT_TRUE(carried.carried);
    EXPECT_EQ(carried.carrier, 1u);
    EXPECT_FALSE(carried.at_home);
    // Being carried goes before being dropped, though this flag too is off its base and its origin
    // lies far from home.
    EXPECT_FALSE(carried.dropped);
    // Its home box stays at its base for the other side.
    EXPECT_EQ((*flags)[0].enemy_home, (Cod2ObjectiveBox{{-116, -16, 0}, {-84, 16, 48}}));

    const Cod2FlagRecord& dropped = (*flags)[0];
    EXPECT_FALSE(dropped.carried);
    EXPECT_FALSE(dropped.at_home);
    EXPECT_TRUE(dropped.dropped);
    EXPECT_EQ(dropped.dropped_box, (Cod2ObjectiveBox{{24, 24, 0}, {56, 56, 48}}));
    EXPECT_EQ(carried.enemy_home, (Cod2ObjectiveBox{{84, -16, 0}, {116, 16, 48}}));
}

TEST(Cod2GametypeCtf, AMissingFlagOrAFlagWithoutAStringTeamOrAVectorHomeGivesNoObjectives) {
    // An entity's "origin" is always a vector, so only "team" and
    // "home_origin" can be missing or of the wrong kind.
    enum class Fault { NoAlliedFlag, NoAxisFlag, TeamNotString, NoTeam, HomeNotVector, NoHome };
    // Each pass breaks one thing only and starts from a new level, so a fault cannot be hidden by
    // what an earlier pass wrote.
    for (const Fault fault : {Fault::NoAlliedFlag, Fault::NoAxisFlag, Fault::TeamNotString, Fault::NoTeam,
                              Fault::HomeNotVector, Fault::NoHome}) {
        SCOPED_TRACE(static_cast<int>(fault));
        GametypeLevel level;
        ASSERT_TRUE(level.started);
        if (fault != Fault::NoAlliedFlag) level.flag("allied_flag", "allies", {100, 0, 0});
        if (fault != Fault::NoAxisFlag) {
            // Built by hand and not with flag(), which would write the very fields that some of
            // the cases have to leave out.
            const EntityHandle axis = level.thing("axis_flag", {-100, 0, 0});
            level.field(axis, "atbase", Value::integer(1));
            if (fault == Fault::TeamNotString) level.field(axis, "team", Value::integer(1));
            // Three outcomes for the team: an integer, nothing at all, or the proper string. The
            // home below is handled the same way.
            if (fault != Fault::TeamNotString && fault != Fault::NoTeam) level.text(axis, "team", "axis");
            // Text that looks like a vector is still a string, and it is not parsed into one.
            if (fault == Fault::HomeNotVector) level.text(axis, "home_origin", "-100 0 0");
            if (fault != Fault::HomeNotVector && fault != Fault::NoHome)
                level.field(axis, "home_origin", Value::vector({-100, 0, 0}));
        }
        level.gametype("ctf");
        // One bad flag spoils the pair: the good allied flag is not returned alone.
        EXPECT_TRUE(no_objectives(level.read()));
        // The readers found nothing, so the turrets are listed.
        EXPECT_EQ(level.bots.hooks.turrets.size(), 1u);
    }
}

TEST(Cod2GametypeSd, ZonesComeInUpperCasedLabelOrderAndHiddenOnesAreLeftOut) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    // Made before zone A, yet expected after it: the labels set the order, not the order of
    // spawning.
    const EntityHandle b = level.thing("bombzone", {200, 0, 0});
    level.text(b, "script_label", "b");
    level.field(b, "script_bombmode_original", Value::integer(1));
    const EntityHandle a = level.thing("bombzone", {-200, 0, 0});
    level.text(a, "script_label", "A");
    level.field(a, "script_bombmode_original", Value::integer(1));
    // Lowered out of play by the script.
    const EntityHandle gone = level.thing("bombzone", {0, 0, -5016});
    level.text(gone, "script_label", "C");
    // It has the selected mode's mark like A and B, so only its height can keep it out of the
    // list.
    level.field(gone, "script_bombmode_original", Value::integer(1));
    // Not in the selected mode.
    const EntityHandle single = level.thing("bombzone", {0, 300, 0});
    // No bombmode is written in this test, which selects the original mode; a zone marked only for
    // single is then left out.
    level.field(single, "script_bombmode_single", Value::integer(1));
    level.game_entry("attackers", level.string("allies"));
    level.game_entry("defenders", level.string("axis"));

    level.gametype("sd");
    const Cod2ObjectiveState state = level.read();
    const auto* sd = std::get_if<Cod2SdState>(&state);
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(sd->attackers, "allies");
    EXPECT_EQ(sd->defenders, "axis");
    ASSERT_EQ(sd->bomb_zones.size(), 2u);
    // A's box comes from its origin at x -200 and the default box, so it covers -208..-192. B at x
    // 200 follows with 192..208.
    EXPECT_EQ(sd->bomb_zones[0], (Cod2ObjectiveBox{{-208, -8, 0}, {-192, 8, 16}}));
    EXPECT_EQ(sd->bomb_zones[1], (Cod2ObjectiveBox{{192, -8, 0}, {208, 8, 16}}));
    EXPECT_FALSE(sd->planted);
    // Search and destroy has objectives even when it finds no zone.
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

// A level whose map spawns its bomb zone: a trigger_radius of radius 48 and
// height 72 at (-128, 64, 8), its box -48..48 on x and y and 0..72 on z
// about it. The bomb mode mark is no key the map's spawning keeps, so the
// test sets it as the gametype script would.
TEST(Cod2GametypeSd, AMapsBombZoneIsItsTriggersBox) {
    tools::D3dbspFile file = tools::scene_cod2_demo_room();
    // The entity is appended to the room's entity text, so what the room already holds is spawned
    // too.
    file.map.entity_string +=
        "{\n\"classname\" \"trigger_radius\"\n\"targetname\" \"bombzone\"\n\"radius\" \"48\"\n"
        "\"height\" \"72\"\n\"origin\" \"-128 64 8\"\n}\n";
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(file);
    GametypeLevel level({{"maps/mp/mp_demo.d3dbsp", std::string(bytes.begin(), bytes.end())}});
    ASSERT_TRUE(level.started);
    std::vector<EntityHandle> zones;
    {
        gsc::vm::ThrowawayCtx scratch(level.rules->level.vm);
        // The map itself spawned the zone, so the test has no handle to it yet and looks it up by
        // targetname, as the single match.
        zones = game::host::entities_with_targetname(level.state(), scratch.ctx, "bombzone");
    }
    ASSERT_EQ(zones.size(), 1u);
    level.field(zones[0], "script_bombmode_original", Value::integer(1));
    level.gametype("sd");
    const Cod2ObjectiveState state = level.read();
    const auto* sd = std::get_if<Cod2SdState>(&state);
    ASSERT_NE(sd, nullptr);
    ASSERT_EQ(sd->bomb_zones.size(), 1u);
    // The origin (-128, 64, 8) plus the trigger's box: x runs from -128 - 48 = -176 to -80, y from
    // 64 - 48 = 16 to 112, and z from 8 to 8 + 72 = 80.
    EXPECT_EQ(sd->bomb_zones[0], (Cod2ObjectiveBox{{-176, 16, 8}, {-80, 112, 80}}));
}

// The demo install has no radiant/keys.txt: the map's own mode key still
// reaches the zone, and the bots find it with nothing set by hand.
TEST(Cod2GametypeSd, AMapsModeKeyMarksItsZoneWithoutAKeyList) {
    tools::D3dbspFile file = tools::scene_cod2_demo_room();
    // The same trigger as in the test above with a label and the mode key added. As no field is
    // written by hand afterwards, finding the zone shows that the key came through spawning.
    file.map.entity_string +=
        "{\n\"classname\" \"trigger_radius\"\n\"targetname\" \"bombzone\"\n\"radius\" \"48\"\n"
        "\"height\" \"72\"\n\"origin\" \"-128 64 8\"\n\"script_label\" \"a\"\n"
        "\"script_bombmode_original\" \"1\"\n}\n";
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(file);
    GametypeLevel level({{"maps/mp/mp_demo.d3dbsp", std::string(bytes.begin(), bytes.end())}});
    ASSERT_TRUE(level.started);
    level.gametype("sd");
    const Cod2ObjectiveState state = level.read();
    const auto* sd = std::get_if<Cod2SdState>(&state);
    ASSERT_NE(sd, nullptr);
    ASSERT_EQ(sd->bomb_zones.size(), 1u);
    EXPECT_EQ(sd->bomb_zones[0], (Cod2ObjectiveBox{{-176, 16, 8}, {-80, 112, 80}}));
}

TEST(Cod2GametypeSd, TheBombModeSelectsTheZonesField) {
    struct Case {
        // No value means that bombmode is never written, which is not the same as writing a zero,
        // though both select the original zone.
        std::optional<Value> mode;
        std::size_t zones;
    };
    // One zone each for single, dual and original.
    for (const Case& c : {Case{Value::integer(1), 1}, Case{Value::integer(2), 1}, Case{Value::integer(0), 1},
                          Case{std::nullopt, 1}, Case{Value::number(1.0f), 1}}) {
        GametypeLevel level;
        ASSERT_TRUE(level.started);
        // The three zones differ in y (0, 100 and 200), so the y of the one zone found tells which
        // mode field was used.
        const EntityHandle single = level.thing("bombzone", {0, 0, 0});
        level.field(single, "script_bombmode_single", Value::integer(1));
        const EntityHandle dual = level.thing("bombzone", {0, 100, 0});
        level.field(dual, "script_bombmode_dual", Value::integer(1));
        const EntityHandle original = level.thing("bombzone", {0, 200, 0});
        level.field(original, "script_bombmode_original", Value::integer(1));
        if (c.mode) level.level_field("bombmode", *c.mode);
        const Cod2SdState sd = sd_state_cod2(level.rules->level);
        ASSERT_EQ(sd.bomb_zones.size(), c.zones);
        float expected_y = 200.0f;
        // Only an integer counts as a mode. The float 1.0 is not taken as mode 1 and falls back to
        // the original zone at y 200.
        if (c.mode && c.mode->kind() == gsc::ValueKind::Int && c.mode->as_int() == 1) expected_y = 0.0f;
        if (c.mode && c.mode->kind() == gsc::ValueKind::Int && c.mode->as_int() == 2) expected_y = 100.0f;
        // The box starts 8 below the origin on y, so the original zone is expected at 200 - 8 =
        // 192.
        EXPECT_EQ(sd.bomb_zones[0].first[1], expected_y - 8.0f);
    }
}

TEST(Cod2GametypeSd, APlantNeedsANonZeroBombPlantedAndABombTrigger) {
    struct Case {
        Value planted;
        bool trigger;
        bool expect;
    };
    // The 0.5 case shows that the value is not cut down to an integer first, which would make it
    // zero. The case without a trigger shows that the script's mark alone is not enough, since
    // there is then no place to give for the bomb.
    for (const Case& c : {Case{Value::number(0.0f), true, false}, Case{Value::integer(0), true, false},
                          Case{Value::integer(1), false, false}, Case{Value::integer(1), true, true},
                          Case{Value::number(0.5f), true, true}}) {
        GametypeLevel level;
        ASSERT_TRUE(level.started);
        level.level_field("bombplanted", c.planted);
        if (c.trigger) level.thing("bombtrigger", {10, 20, 30}, {-4, -4, -4}, {4, 4, 4});
        const Cod2SdState sd = sd_state_cod2(level.rules->level);
        EXPECT_EQ(sd.planted, c.expect);
        if (!c.expect) continue;
        EXPECT_EQ(sd.bomb_origin, (Vec3{10, 20, 30}));
        // The trigger's box of -4..4 around (10, 20, 30), in world coordinates.
        EXPECT_EQ(sd.bomb_box, (Cod2ObjectiveBox{{6, 16, 26}, {14, 24, 34}}));
    }
}

TEST(Cod2GametypeSd, NothingWrittenGivesTheEmptyBombState) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    level.gametype("sd");
    const Cod2ObjectiveState state = level.read();
    const auto* sd = std::get_if<Cod2SdState>(&state);
    ASSERT_NE(sd, nullptr);
    // Search and destroy answers with its own kind of state even when all of it is empty, unlike
    // capture the flag, where missing flags give no objectives. The turret list therefore stays
    // empty too.
    EXPECT_EQ(*sd, Cod2SdState{});
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

TEST(Cod2GametypeHq, TheRadiosAreTheObjectivesAndNoRadioGivesTheTurrets) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    level.gametype("hq");
    // The level has no radio yet, so this game type falls back to the turrets.
    EXPECT_TRUE(no_objectives(level.read()));
    EXPECT_EQ(level.bots.hooks.turrets.size(), 1u);

    gsc::vm::ThrowawayCtx scratch(level.rules->level.vm);
    const EntityHandle radio = level.thing("hqradio", {300, 0, 0});
    level.text(radio, "team", "axis");
    // Written as an integer and expected back as the float 120.
    level.field(radio, "radius", Value::integer(120));
    const gsc::ArrayId radios = scratch.ctx.new_array();
    // The script's radio list is an array with integer keys whose values are entities. It becomes
    // visible to the reader once it is stored in the level's radio field below.
    scratch.ctx.array_set(radios, gsc::ArrayKey::int_key(0), Value::entity(radio.ent_id()));
    level.level_field("radio", Value::array(radios));

    const Cod2ObjectiveState state = level.read();
    const auto* found = std::get_if<Cod2HqRadios>(&state);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].origin, (Vec3{300, 0, 0}));
    EXPECT_EQ((*found)[0].team, 1u);
    EXPECT_EQ((*found)[0].radius, 120.0f);
    // The first read listed the turret, so finding the radio has to clear that list again.
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

TEST(Cod2ObjectiveDeal, TheTicksInputsStepReadsTheLevelAndItsDealFillsTheViews) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    const EntityHandle zone = level.thing("bombzone", {200, 0, 0});
    level.field(zone, "script_bombmode_original", Value::integer(1));
    level.game_entry("attackers", level.string("allies"));
    level.game_entry("defenders", level.string("axis"));
    level.gametype("sd");
    // The host has to own a bot state before the input step, which puts its results there.
    level.host.bot_state = std::make_unique<BotHostStateCod2>();
    Cod2BotAdapterTesting adapter;
    BotWorldCod2 world(level.host);
    BotHostCod2 host(world, adapter);
    // Reads the level into the bot state; the deal below then works from what this step found.
    host.objective_inputs();
    EXPECT_EQ(level.host.bot_state->game.hooks.level_time, level.rules->level_time());
    EXPECT_TRUE(level.host.bot_state->game.hooks.turrets.empty());

    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    // The teams are given by slot: slot 0 is on team 2 (allies) and attacks, slot 1 is on team 1
    // (axis) and defends.
    host.vehicle_deal({}, {2, 1}, 0, rows);
    EXPECT_EQ(rows[0].view.sd_objective.tag, bots::SD_INPUTS);
    EXPECT_FALSE(rows[0].view.sd_objective.defender);
    EXPECT_TRUE(rows[1].view.sd_objective.defender);
    EXPECT_EQ(rows[0].view.sd_objective.bomb_zones,
              (std::vector<bots::ObjectiveZone>{floor_zone({{192, -8, 0}, {208, 8, 16}})}));

    // Deathmatch: no objectives, the level's turret.
    level.gametype("dm");
    // A second bot host over the same world and bot state: its input step must replace what the
    // search and destroy read left there.
    BotHostCod2 next(world, adapter);
    next.objective_inputs();
    EXPECT_TRUE(level.host.bot_state->game.hooks.gametype_is_dm);
    EXPECT_EQ(level.host.bot_state->game.hooks.turrets.size(), 1u);
    std::vector<bots::BotViewRow> dm_rows = bot_rows({{0, {0, 0, 0}}});
    next.vehicle_deal({}, {2}, 0, dm_rows);
    // With no objectives read, the row has to say so with its tag and not keep a bomb view.
    EXPECT_EQ(dm_rows[0].view.sd_objective.tag, bots::SD_ABSENT);
}

TEST(Cod2TeamGoals, TheDealGivesEachCtfBotItsOwnAndTheEnemyFlagAndTheCarrierKnowsItHoldsIt) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    level.connect_all(2);
    level.flag("allied_flag", "allies", {100, 0, 0});
    const EntityHandle axis = level.flag("axis_flag", "axis", {-100, 0, 0});
    // Client 1, an ally, carries the axis flag.
    level.field(axis, "origin", Value::vector({-100, 0, -6000}));
    // Off its base and held by client 1, so the deal has to treat the axis flag as carried while
    // the allied flag is still at home.
    level.field(axis, "atbase", Value::integer(0));
    const std::optional<EntityHandle> carrier = game::host::live_client_handle(level.state(), 1);
    ASSERT_TRUE(carrier);
    level.field(*carrier, "flag", Value::entity(axis.ent_id()));
    level.gametype("ctf");
    level.host.bot_state = std::make_unique<BotHostStateCod2>();
    Cod2BotAdapterTesting adapter;
    BotWorldCod2 world(level.host);
    BotHostCod2 host(world, adapter);
    host.objective_inputs();
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    // Slot 0 is on the axis team and slot 1 is the allied carrier.
    host.vehicle_deal({}, {1, 2}, 0, rows);

    // A goal box holds a presence mark, the two corners and the flag's home point. Both boxes are
    // the home boxes, so the axis one stays at its base though its flag was moved down to z -6000.
    const bots::GoalBox allied_home{true, {84, -16, 0}, {116, 16, 48}, {100, 0, 0}};
    const bots::GoalBox axis_home{true, {-116, -16, 0}, {-84, 16, 48}, {-100, 0, 0}};
    const std::optional<bots::BotObjective>& ally = rows[1].view.self.objective;
    ASSERT_TRUE(ally);
    EXPECT_EQ(ally->tag, bots::OBJECTIVE_GOAL);
    ASSERT_NE(ally->list_goal, nullptr);
    EXPECT_TRUE(ally->list_goal->held_by_self);
    // The one carrier is seen from both sides: for the ally it holds the enemy flag, and for the
    // axis bot below it holds the bot's own flag.
    EXPECT_EQ(ally->list_goal->enemy_holder, (bots::ObjectiveHolder{1, 1}));
    // The enemy flag is brought to the ally's own home.
    EXPECT_EQ(ally->list_goal->enemy_main, allied_home);
    // The axis flag is in the ally's own hands, so there is no place left at which to fetch it.
    EXPECT_FALSE(ally->list_goal->enemy_first.present);
    EXPECT_EQ(ally->list_goal->own_first, allied_home);
    // The second bot is on the other team, which leaves the ally without a teammate.
    EXPECT_TRUE(ally->list_goal->alone_in_team);

    const std::optional<bots::BotObjective>& axis_bot = rows[0].view.self.objective;
    ASSERT_TRUE(axis_bot);
    ASSERT_NE(axis_bot->list_goal, nullptr);
    EXPECT_FALSE(axis_bot->list_goal->held_by_self);
    EXPECT_EQ(axis_bot->list_goal->own_holder, (bots::ObjectiveHolder{1, 1}));
    // The allied flag is still at home, so the axis bot does have a place to fetch it, and it
    // brings the flag to the axis home.
    EXPECT_EQ(axis_bot->list_goal->enemy_first, allied_home);
    EXPECT_EQ(axis_bot->list_goal->enemy_main, axis_home);
    // The brain's own capture-the-flag view is dealt beside it.
    EXPECT_NE(std::get_if<bots::CtfViewBox>(&rows[0].view.gametype_objective), nullptr);
}

TEST(Cod2TeamGoals, SearchAndDestroyIsATeamObjectiveOfAttackersThenDefendersAroundThePlantedBomb) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    const EntityHandle zone = level.thing("bombzone", {200, 0, 0});
    level.field(zone, "script_bombmode_original", Value::integer(1));
    // The box is not centred on the origin: it runs from 0 to 8 on z. The area's point is then the
    // origin at z 0, while its centre lies at z 4, and the checks below tell the two apart.
    level.thing("bombtrigger", {200, 0, 0}, {-4, -4, 0}, {4, 4, 8});
    level.level_field("bombplanted", Value::integer(1));
    level.game_entry("attackers", level.string("allies"));
    level.game_entry("defenders", level.string("axis"));
    level.gametype("sd");
    level.host.bot_state = std::make_unique<BotHostStateCod2>();
    Cod2BotAdapterTesting adapter;
    BotWorldCod2 world(level.host);
    BotHostCod2 host(world, adapter);
    host.objective_inputs();
    // Two defenders and one attacker, none in play but the far defender.
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {150, 0, 0}}, {2, {500, 0, 0}}});
    // Slot 1 stands 50 units from the bomb and slot 2 stands 300 away, but only slot 2 is alive
    // and moving. It must therefore count as the nearest.
    rows[2].view.self.alive_and_moving = true;
    host.vehicle_deal({}, {2, 1, 1}, 0, rows);

    for (const bots::BotViewRow& row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(row.view.self.plan_kind, bots::PLAN_TEAM_OBJECTIVES);
        ASSERT_TRUE(row.view.self.team_plan);
        const bots::TeamObjectivesPlan& plan = *row.view.self.team_plan;
        // Attackers are the first team and defenders the second, whatever their team numbers: slot
        // 0 attacks for the allies, and slots 1 and 2 defend for the axis.
        EXPECT_EQ(plan.second_team, row.slot != 0);
        ASSERT_EQ(plan.boxes.size(), 1u);
        EXPECT_EQ(plan.boxes[0].mins, (Vec3{192, -8, 0}));
        EXPECT_TRUE(plan.has_area);
        EXPECT_EQ(plan.area_point, (Vec3{200, 0, 0}));
        EXPECT_EQ(plan.area_centre, (Vec3{200, 0, 4}));
        EXPECT_EQ(plan.nearest_to_area, row.slot == 2);
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
