#include "bots/cod2/gametype.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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
#include "bots/cod2/driver_testing.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/cod2_demo_turret.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

using bots::cod2::BotHostCod2;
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
using bots::cod2::deal_objectives_cod2;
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
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
    }

    game::level::LevelState& state() { return *rules->level.state; }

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
    void level_field(std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        scratch.ctx.struct_set(rules->level.vm.level(), game::script::intern(scratch.ctx, name), v);
    }
    void game_entry(std::string_view name, const Value& v) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        scratch.ctx.array_set(rules->level.vm.game(),
                              gsc::ArrayKey::str_key(game::script::intern(scratch.ctx, name)), v);
    }
    void gametype(std::string_view name) { engine::set_cvar(rules->cvars, "g_gametype", std::string(name)); }

    // A flag at its base: `origin` is also its home.
    EntityHandle flag(std::string_view targetname, std::string_view team, const Vec3& origin) {
        const EntityHandle h = thing(targetname, origin, {-16, -16, 0}, {16, 16, 48});
        text(h, "team", team);
        field(h, "home_origin", Value::vector(origin));
        field(h, "atbase", Value::integer(1));
        return h;
    }

    Cod2ObjectiveState read() {
        const game::cod2::Cod2GameView view = rules->game_view();
        Cod2GametypeGame game{view, &rules->cvars, view.level_time};
        return read_gametype_cod2(bots, game);
    }

    bots::cod2::Cod2BotHostState bots;
};

bool no_objectives(const Cod2ObjectiveState& state) { return std::holds_alternative<std::monostate>(state); }

TEST(Cod2GametypeTurrets, TheLevelsTurretIsARowWithItsArcOriginAndYaw) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    ASSERT_EQ(level.state().linking.turrets.size(), 1u);
    const EntityHandle handle = level.state().linking.turrets.begin()->first;

    const std::vector<bots::cod2::BotTurret> rows = level_bot_turrets_cod2(level.rules->game_view());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entity, handle);
    EXPECT_FALSE(rows[0].user.has_value());
    EXPECT_EQ(rows[0].arc[0], -60.0f);
    EXPECT_EQ(rows[0].arc[1], 60.0f);
    EXPECT_EQ(rows[0].origin[0], tools::COD2_DEMO_TURRET_X);
    EXPECT_EQ(rows[0].origin[1], tools::COD2_DEMO_TURRET_Y);
    EXPECT_EQ(rows[0].yaw, 90.0f);

    // A handle that names no turret is skipped; the turret keeps its place.
    const EntityHandle other = level.thing("crate", {0, 0, 0});
    const std::vector<EntityHandle> handles = {other, handle, other};
    const std::vector<bots::cod2::BotTurret> listed =
        collect_bot_turrets_cod2(handles, level.rules->game_view());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].entity, handle);

    // Someone on it is named by client slot.
    game::TurretRecord& record = level.state().linking.turrets.begin()->second;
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
    for (const Case& c : {Case{"CTF", false, false}, Case{"ctf ", false, false}, Case{"dm", false, true},
                          Case{"DM", false, false}, Case{"", false, false}, Case{"ctf", true, false}}) {
        SCOPED_TRACE(std::string(c.gametype));
        level.gametype(c.gametype);
        const Cod2ObjectiveState state = level.read();
        EXPECT_EQ(!no_objectives(state), c.objectives);
        EXPECT_EQ(level.bots.hooks.turrets.size(), c.objectives ? 0u : 1u);
        EXPECT_EQ(level.bots.hooks.gametype_is_dm, c.dm);
        EXPECT_EQ(level.bots.hooks.level_time, level.state().level_clock.time);
    }

    // Turrets off: never listed.
    level.bots.turrets_enabled = false;
    level.gametype("dm");
    level.read();
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

TEST(Cod2GametypeRead, AMissingGametypeCvarGivesNoObjectivesAndTheTurretsAndNoLevelNeither) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    const game::cod2::Cod2GameView view = level.rules->game_view();
    Cod2GametypeGame game{view, nullptr, 1234};
    EXPECT_TRUE(no_objectives(read_gametype_cod2(level.bots, game)));
    EXPECT_EQ(level.bots.hooks.turrets.size(), 1u);
    EXPECT_FALSE(level.bots.hooks.gametype_is_dm);
    EXPECT_EQ(level.bots.hooks.level_time, 1234);

    // Without a level there is nothing to read: the game type and the time
    // still count.
    level.gametype("dm");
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
    const auto* flags = std::get_if<Cod2CtfFlags>(&state);
    ASSERT_NE(flags, nullptr);
    const Cod2FlagRecord& allied = (*flags)[0];
    const Cod2FlagRecord& axis = (*flags)[1];
    EXPECT_EQ(allied.team, 2);
    EXPECT_EQ(axis.team, 1);
    EXPECT_TRUE(allied.at_home);
    EXPECT_FALSE(allied.dropped);
    EXPECT_FALSE(allied.carried);
    EXPECT_EQ(allied.home, (Cod2ObjectiveBox{{84, -16, 0}, {116, 16, 48}}));
    EXPECT_EQ(allied.enemy_home, (Cod2ObjectiveBox{{-116, -16, 0}, {-84, 16, 48}}));
    EXPECT_EQ(axis.enemy_home, allied.home);
}

TEST(Cod2GametypeCtf, EveryTeamButAxisIsTeamTwo) {
    for (const std::string_view team : {"allies", "", "Axis", "spectator"}) {
        SCOPED_TRACE(std::string(team));
        GametypeLevel level;
        ASSERT_TRUE(level.started);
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
    level.connect_all(2);
    const EntityHandle allied = level.flag("allied_flag", "allies", {100, 0, 0});
    const EntityHandle axis = level.flag("axis_flag", "axis", {-100, 0, 0});
    // The axis flag is carried by client 1 and hidden under the map; the
    // allied flag lies dropped away from its base.
    level.field(axis, "origin", Value::vector({-100, 0, -6000}));
    level.field(axis, "atbase", Value::integer(0));
    const std::optional<EntityHandle> carrier = game::host::live_client_handle(level.state(), 1);
    ASSERT_TRUE(carrier);
    level.field(*carrier, "flag", Value::entity(axis.ent_id()));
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
    for (const Fault fault : {Fault::NoAlliedFlag, Fault::NoAxisFlag, Fault::TeamNotString, Fault::NoTeam,
                              Fault::HomeNotVector, Fault::NoHome}) {
        SCOPED_TRACE(static_cast<int>(fault));
        GametypeLevel level;
        ASSERT_TRUE(level.started);
        if (fault != Fault::NoAlliedFlag) level.flag("allied_flag", "allies", {100, 0, 0});
        if (fault != Fault::NoAxisFlag) {
            const EntityHandle axis = level.thing("axis_flag", {-100, 0, 0});
            level.field(axis, "atbase", Value::integer(1));
            if (fault == Fault::TeamNotString) level.field(axis, "team", Value::integer(1));
            if (fault != Fault::TeamNotString && fault != Fault::NoTeam) level.text(axis, "team", "axis");
            if (fault == Fault::HomeNotVector) level.text(axis, "home_origin", "-100 0 0");
            if (fault != Fault::HomeNotVector && fault != Fault::NoHome)
                level.field(axis, "home_origin", Value::vector({-100, 0, 0}));
        }
        level.gametype("ctf");
        EXPECT_TRUE(no_objectives(level.read()));
        // The readers found nothing, so the turrets are listed.
        EXPECT_EQ(level.bots.hooks.turrets.size(), 1u);
    }
}

TEST(Cod2GametypeSd, ZonesComeInUpperCasedLabelOrderAndHiddenOnesAreLeftOut) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    const EntityHandle b = level.thing("bombzone", {200, 0, 0});
    level.text(b, "script_label", "b");
    level.field(b, "script_bombmode_original", Value::integer(1));
    const EntityHandle a = level.thing("bombzone", {-200, 0, 0});
    level.text(a, "script_label", "A");
    level.field(a, "script_bombmode_original", Value::integer(1));
    // Lowered out of play by the script.
    const EntityHandle gone = level.thing("bombzone", {0, 0, -5016});
    level.text(gone, "script_label", "C");
    level.field(gone, "script_bombmode_original", Value::integer(1));
    // Not in the selected mode.
    const EntityHandle single = level.thing("bombzone", {0, 300, 0});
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
    file.map.entity_string +=
        "{\n\"classname\" \"trigger_radius\"\n\"targetname\" \"bombzone\"\n\"radius\" \"48\"\n"
        "\"height\" \"72\"\n\"origin\" \"-128 64 8\"\n}\n";
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(file);
    GametypeLevel level({{"maps/mp/mp_demo.d3dbsp", std::string(bytes.begin(), bytes.end())}});
    ASSERT_TRUE(level.started);
    std::vector<EntityHandle> zones;
    {
        gsc::vm::ThrowawayCtx scratch(level.rules->level.vm);
        zones = game::host::entities_with_targetname(level.state(), scratch.ctx, "bombzone");
    }
    ASSERT_EQ(zones.size(), 1u);
    level.field(zones[0], "script_bombmode_original", Value::integer(1));
    level.gametype("sd");
    const Cod2ObjectiveState state = level.read();
    const auto* sd = std::get_if<Cod2SdState>(&state);
    ASSERT_NE(sd, nullptr);
    ASSERT_EQ(sd->bomb_zones.size(), 1u);
    EXPECT_EQ(sd->bomb_zones[0], (Cod2ObjectiveBox{{-176, 16, 8}, {-80, 112, 80}}));
}

// The demo install has no radiant/keys.txt: the map's own mode key still
// reaches the zone, and the bots find it with nothing set by hand.
TEST(Cod2GametypeSd, AMapsModeKeyMarksItsZoneWithoutAKeyList) {
    tools::D3dbspFile file = tools::scene_cod2_demo_room();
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
        std::optional<Value> mode;
        std::size_t zones;
    };
    // One zone each for single, dual and original.
    for (const Case& c : {Case{Value::integer(1), 1}, Case{Value::integer(2), 1}, Case{Value::integer(0), 1},
                          Case{std::nullopt, 1}, Case{Value::number(1.0f), 1}}) {
        GametypeLevel level;
        ASSERT_TRUE(level.started);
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
        if (c.mode && c.mode->kind() == gsc::ValueKind::Int && c.mode->as_int() == 1) expected_y = 0.0f;
        if (c.mode && c.mode->kind() == gsc::ValueKind::Int && c.mode->as_int() == 2) expected_y = 100.0f;
        EXPECT_EQ(sd.bomb_zones[0].first[1], expected_y - 8.0f);
    }
}

TEST(Cod2GametypeSd, APlantNeedsANonZeroBombPlantedAndABombTrigger) {
    struct Case {
        Value planted;
        bool trigger;
        bool expect;
    };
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
    EXPECT_EQ(*sd, Cod2SdState{});
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

TEST(Cod2GametypeHq, TheRadiosAreTheObjectivesAndNoRadioGivesTheTurrets) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    level.gametype("hq");
    EXPECT_TRUE(no_objectives(level.read()));
    EXPECT_EQ(level.bots.hooks.turrets.size(), 1u);

    gsc::vm::ThrowawayCtx scratch(level.rules->level.vm);
    const EntityHandle radio = level.thing("hqradio", {300, 0, 0});
    level.text(radio, "team", "axis");
    level.field(radio, "radius", Value::integer(120));
    const gsc::ArrayId radios = scratch.ctx.new_array();
    scratch.ctx.array_set(radios, gsc::ArrayKey::int_key(0), Value::entity(radio.ent_id()));
    level.level_field("radio", Value::array(radios));

    const Cod2ObjectiveState state = level.read();
    const auto* found = std::get_if<Cod2HqRadios>(&state);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].origin, (Vec3{300, 0, 0}));
    EXPECT_EQ((*found)[0].team, 1u);
    EXPECT_EQ((*found)[0].radius, 120.0f);
    EXPECT_TRUE(level.bots.hooks.turrets.empty());
}

// Rows of bots by slot with their origins, all alive and playing.
std::vector<bots::BotViewRow> bot_rows(const std::vector<std::pair<std::uint64_t, Vec3>>& bots) {
    std::vector<bots::BotViewRow> rows;
    for (const auto& [slot, origin] : bots) {
        bots::BotViewRow row;
        row.slot = slot;
        row.view.self.origin = origin;
        row.view.self.alive_playing = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Without a graph a zone's walk point is the middle of its floor.
bots::ObjectiveZone floor_zone(const Cod2ObjectiveBox& box) {
    return {box.first,
            box.second,
            {(box.first[0] + box.second[0]) * 0.5f, (box.first[1] + box.second[1]) * 0.5f, box.first[2]}};
}

TEST(Cod2ObjectiveDeal, TheFlagsBecomeEachBotsCaptureTheFlagViewFromItsSide) {
    Cod2CtfFlags flags;
    const Cod2ObjectiveBox allied_home{{84, -16, 0}, {116, 16, 48}};
    const Cod2ObjectiveBox axis_home{{-116, -16, 0}, {-84, 16, 48}};
    flags[0].team = 2;
    flags[0].at_home = true;
    flags[0].home = allied_home;
    flags[0].enemy_home = axis_home;
    // The axis flag is carried by client 0.
    flags[1].team = 1;
    flags[1].carried = true;
    flags[1].carrier = 0;
    flags[1].enemy_home = allied_home;
    const std::vector<std::int32_t> teams = {2, 1, 2, 0};
    std::vector<bots::BotViewRow> rows =
        bot_rows({{0, {0, 0, 0}}, {1, {5, 0, 0}}, {2, {9, 0, 0}}, {3, {0, 9, 0}}});
    nav::BotNavState nav;
    const auto origin = [](std::uint64_t slot) -> std::optional<Vec3> {
        if (slot == 0) return Vec3{1, 2, 3};
        return std::nullopt;
    };
    deal_objectives_cod2(flags, teams, rows, nav, origin);

    const auto* carrier = std::get_if<bots::CtfViewBox>(&rows[0].view.gametype_objective);
    ASSERT_NE(carrier, nullptr);
    EXPECT_TRUE(carrier->view->own_home);
    EXPECT_EQ(carrier->view->own_home_zone, floor_zone(allied_home));
    EXPECT_TRUE(carrier->view->carrying);
    EXPECT_TRUE(carrier->view->enemy_carried_byte);
    // The carrier brings the flag home.
    EXPECT_EQ(carrier->view->enemy_goal_zone, floor_zone(allied_home));
    EXPECT_FALSE(carrier->view->mate_carrier);
    EXPECT_EQ(carrier->view->spread, 0u);
    EXPECT_FALSE(carrier->view->alone);

    const auto* mate = std::get_if<bots::CtfViewBox>(&rows[2].view.gametype_objective);
    ASSERT_NE(mate, nullptr);
    EXPECT_FALSE(mate->view->carrying);
    EXPECT_EQ(mate->view->mate_carrier, std::optional<Vec3>(Vec3{1, 2, 3}));
    EXPECT_EQ(mate->view->spread, 1u);

    const auto* axis = std::get_if<bots::CtfViewBox>(&rows[1].view.gametype_objective);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->view->own_flag_carried_tag, 1u);
    EXPECT_EQ(axis->view->own_flag_carrier, 0u);
    EXPECT_TRUE(axis->view->own_carried);
    EXPECT_TRUE(axis->view->enemy_home);
    EXPECT_EQ(axis->view->enemy_home_zone, floor_zone(allied_home));
    EXPECT_TRUE(axis->view->alone);

    // A client on no playing team gets no view.
    EXPECT_EQ(rows[3].view.gametype_objective.index(), 0u);
}

TEST(Cod2ObjectiveDeal, FlagsOfOneTeamGiveNoCaptureTheFlagView) {
    Cod2CtfFlags flags;
    flags[0].team = 2;
    flags[1].team = 2;
    const std::vector<std::int32_t> teams = {2, 1};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    nav::BotNavState nav;
    deal_objectives_cod2(flags, teams, rows, nav, {});
    EXPECT_EQ(rows[0].view.gametype_objective.index(), 0u);
    EXPECT_EQ(rows[1].view.gametype_objective.index(), 0u);
}

TEST(Cod2ObjectiveDeal, TheFirstRadioIsOursOrTheirs) {
    Cod2HqRadios radios = {bots::Radio{{300, 0, 0}, 1, 120.0f}, bots::Radio{{0, 300, 0}, 2, 90.0f}};
    const std::vector<std::int32_t> teams = {1, 2};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    nav::BotNavState nav;
    deal_objectives_cod2(radios, teams, rows, nav, {});
    const auto* axis = std::get_if<bots::HqObjectiveView>(&rows[0].view.gametype_objective);
    const auto* allies = std::get_if<bots::HqObjectiveView>(&rows[1].view.gametype_objective);
    ASSERT_NE(axis, nullptr);
    ASSERT_NE(allies, nullptr);
    EXPECT_EQ(axis->radio_state, bots::RADIO_OURS);
    EXPECT_EQ(allies->radio_state, bots::RADIO_NOT_OURS);
    EXPECT_EQ(axis->radio, (Vec3{300, 0, 0}));
    EXPECT_EQ(axis->inner_radius, 120.0f);
}

TEST(Cod2ObjectiveDeal, TheBombStateGivesBothSidesTheirViewAndTheAttackersAZoneToEnter) {
    Cod2SdState sd;
    sd.attackers = "allies";
    sd.defenders = "axis";
    const Cod2ObjectiveBox a{{-208, -8, 0}, {-192, 8, 16}};
    const Cod2ObjectiveBox b{{192, -8, 0}, {208, 8, 16}};
    sd.bomb_zones = {a, b};
    const std::vector<std::int32_t> teams = {2, 2, 1, 1, 3};
    std::vector<bots::BotViewRow> rows =
        bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}});
    nav::BotNavState nav;
    deal_objectives_cod2(sd, teams, rows, nav, {});
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bots::SdObjectiveView& view = rows[i].view.sd_objective;
        EXPECT_EQ(view.tag, bots::SD_INPUTS);
        EXPECT_EQ(view.defender, i >= 2);
        EXPECT_EQ(view.spread, i % 2);
        EXPECT_EQ(view.bomb_zones, (std::vector<bots::ObjectiveZone>{floor_zone(a), floor_zone(b)}));
        EXPECT_FALSE(view.planted);
    }
    EXPECT_EQ(rows[4].view.sd_objective.tag, bots::SD_ABSENT);

    // The objective choice takes the deal's view: the second attacker
    // enters the second zone.
    const bots::ObjectiveGoal goal = bots::choose_objective_goal(bots::BotRecord{}, rows[1].view);
    const auto* enter = std::get_if<bots::EnterZone>(&goal);
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->zone, floor_zone(b));
}

TEST(Cod2ObjectiveDeal, APlantedBombHasItsCentreAndEachSidesNearestLiveBotDefuses) {
    Cod2SdState sd;
    sd.attackers = "axis";
    sd.defenders = "allies";
    sd.planted = true;
    sd.bomb_origin = {100, 0, 0};
    sd.bomb_box = {{96, -4, 0}, {104, 4, 8}};
    const std::vector<std::int32_t> teams = {2, 2, 2, 1};
    std::vector<bots::BotViewRow> rows =
        bot_rows({{0, {0, 0, 0}}, {1, {90, 0, 0}}, {2, {99, 0, 0}}, {3, {500, 0, 0}}});
    // The nearest defender is out of play.
    rows[2].view.self.alive_playing = false;
    nav::BotNavState nav;
    deal_objectives_cod2(sd, teams, rows, nav, {});
    ASSERT_TRUE(rows[0].view.sd_objective.planted);
    EXPECT_EQ(rows[0].view.sd_objective.planted->bomb_origin, (Vec3{100, 0, 0}));
    EXPECT_EQ(rows[0].view.sd_objective.planted->bomb_centre, (Vec3{100, 0, 4}));
    EXPECT_FALSE(rows[0].view.sd_objective.defuser);
    EXPECT_TRUE(rows[1].view.sd_objective.defuser);
    EXPECT_FALSE(rows[2].view.sd_objective.defuser);
    EXPECT_TRUE(rows[3].view.sd_objective.defuser);
    EXPECT_FALSE(rows[3].view.sd_objective.defender);
    EXPECT_TRUE(rows[0].view.sd_objective.defender);
}

// A bot the game holds by a link in a bomb zone, or near the planted bomb,
// is in its objective action; one that only stands there, or is held
// elsewhere, is not.
TEST(Cod2ObjectiveDeal, ABotHeldInAZoneOrAtTheBombRunsItsAction) {
    struct Case {
        const char* name;
        Vec3 origin;
        bool linked;
        bool planted;
        bool running;
    };
    const Case cases[] = {
        {"held in the zone", {200, 0, 0}, true, false, true},
        {"standing in the zone", {200, 0, 0}, false, false, false},
        {"held outside the zone", {0, 0, 0}, true, false, false},
        {"held at the bomb", {150, 0, 0}, true, true, true},
        {"standing at the bomb", {150, 0, 0}, false, true, false},
        {"held far from the bomb", {0, 300, 0}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod2SdState sd;
        sd.attackers = "allies";
        sd.defenders = "axis";
        sd.bomb_zones = {Cod2ObjectiveBox{{160, -40, 0}, {240, 40, 64}}};
        sd.planted = c.planted;
        sd.bomb_origin = {200, 0, 0};
        sd.bomb_box = {{196, -4, 0}, {204, 4, 8}};
        const std::vector<std::int32_t> teams = {2, 1};
        std::vector<bots::BotViewRow> rows = bot_rows({{0, c.origin}, {1, c.origin}});
        for (bots::BotViewRow& row : rows) row.view.self.pm_normal_linked = c.linked;
        nav::BotNavState nav;
        deal_objectives_cod2(sd, teams, rows, nav, {});
        EXPECT_EQ(rows[0].view.objective_act.action_running, c.running);
        EXPECT_EQ(rows[1].view.objective_act.action_running, c.running);
    }
}

// The objective actions see the zone the choice spreads each bot to, live
// for the attackers and, once the bomb is planted, for both sides; a use
// there is held for the actions' own limit.
TEST(Cod2ObjectiveDeal, EachBotsBombZoneIsItsObjectiveZoneLiveWhileItMayUseIt) {
    const Cod2ObjectiveBox a{{-208, -8, 0}, {-192, 8, 16}};
    const Cod2ObjectiveBox b{{192, -8, 0}, {208, 8, 16}};
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted);
        Cod2SdState sd;
        sd.attackers = "allies";
        sd.defenders = "axis";
        sd.bomb_zones = {a, b};
        sd.planted = planted;
        sd.bomb_origin = {200, 0, 0};
        const std::vector<std::int32_t> teams = {2, 2, 1, 3};
        std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}});
        nav::BotNavState nav;
        deal_objectives_cod2(sd, teams, rows, nav, {});
        const bots::ObjectiveZone zones[] = {floor_zone(a), floor_zone(b), floor_zone(a)};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const bots::ObjectiveActionInputs& in = rows[i].view.objective_act;
            const bool live = i < 2 || planted;
            ASSERT_TRUE(in.zone);
            EXPECT_EQ(*in.zone, (bots::ActionZone{zones[i].min, zones[i].max, zones[i].walk_point, live}));
            ASSERT_TRUE(in.target);
            EXPECT_EQ(*in.target, (bots::ActionTarget{bots::DEFAULT_USE_TICKS, live}));
        }
        EXPECT_FALSE(rows[3].view.objective_act.zone);
        EXPECT_FALSE(rows[3].view.objective_act.target);
    }
}

// A carrier whose record does not hold on to the flag holds its goal zone:
// the zone's walk point is its spot. A bot without a record gets none.
TEST(Cod2ObjectiveDeal, ACarrierHoldingItsGoalZoneStandsAtItsWalkPoint) {
    Cod2CtfFlags flags;
    const Cod2ObjectiveBox allied_home{{0, 0, 0}, {200, 200, 48}};
    flags[0].team = 2;
    flags[0].home = allied_home;
    flags[0].enemy_home = {{-116, -16, 0}, {-84, 16, 48}};
    flags[1].team = 1;
    flags[1].carried = true;
    flags[1].carrier = 0;
    flags[1].enemy_home = allied_home;
    const std::vector<std::int32_t> teams = {2, 2};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {5, 0, 0}}});
    nav::BotNavState nav;
    const auto origin = [](std::uint64_t slot) -> std::optional<Vec3> {
        if (slot == 0) return Vec3{0, 0, 0};
        return std::nullopt;
    };
    deal_objectives_cod2(flags, teams, rows, nav, origin);
    std::map<std::uint64_t, bots::BotRecord> records;
    records[0].ctf_hold_on = false;
    bots::cod2::deal_objective_spots_cod2(rows, records);
    EXPECT_EQ(rows[0].view.objective_act.spot, std::optional(floor_zone(allied_home).walk_point));
    ASSERT_TRUE(rows[0].view.spot_look.has_value());
    EXPECT_EQ(rows[0].view.spot_look->look_point, (Vec3{100, 100, 24}));
    EXPECT_FALSE(rows[1].view.objective_act.spot.has_value());
}

TEST(Cod2ObjectiveDeal, NoObjectivesLeaveTheViewsAsTheyWere) {
    const std::vector<std::int32_t> teams = {1, 2};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    const std::vector<bots::BotViewRow> before = rows;
    nav::BotNavState nav;
    deal_objectives_cod2(std::monostate{}, teams, rows, nav, {});
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].view, before[i].view);
}

TEST(Cod2ObjectiveDeal, TheTicksInputsStepReadsTheLevelAndItsDealFillsTheViews) {
    GametypeLevel level;
    ASSERT_TRUE(level.started);
    const EntityHandle zone = level.thing("bombzone", {200, 0, 0});
    level.field(zone, "script_bombmode_original", Value::integer(1));
    level.game_entry("attackers", level.string("allies"));
    level.game_entry("defenders", level.string("axis"));
    level.gametype("sd");
    level.host.bot_state = std::make_unique<BotHostStateCod2>();
    Cod2BotAdapterTesting adapter;
    BotWorldCod2 world(level.host);
    BotHostCod2 host(world, adapter);
    host.objective_inputs();
    EXPECT_EQ(level.host.bot_state->game.hooks.level_time, level.rules->level_time());
    EXPECT_TRUE(level.host.bot_state->game.hooks.turrets.empty());

    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    host.vehicle_deal({}, {2, 1}, 0, rows);
    EXPECT_EQ(rows[0].view.sd_objective.tag, bots::SD_INPUTS);
    EXPECT_FALSE(rows[0].view.sd_objective.defender);
    EXPECT_TRUE(rows[1].view.sd_objective.defender);
    EXPECT_EQ(rows[0].view.sd_objective.bomb_zones,
              (std::vector<bots::ObjectiveZone>{floor_zone({{192, -8, 0}, {208, 8, 16}})}));

    // Deathmatch: no objectives, the level's turret.
    level.gametype("dm");
    BotHostCod2 next(world, adapter);
    next.objective_inputs();
    EXPECT_TRUE(level.host.bot_state->game.hooks.gametype_is_dm);
    EXPECT_EQ(level.host.bot_state->game.hooks.turrets.size(), 1u);
    std::vector<bots::BotViewRow> dm_rows = bot_rows({{0, {0, 0, 0}}});
    next.vehicle_deal({}, {2}, 0, dm_rows);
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
    host.vehicle_deal({}, {1, 2}, 0, rows);

    const bots::GoalBox allied_home{true, {84, -16, 0}, {116, 16, 48}, {100, 0, 0}};
    const bots::GoalBox axis_home{true, {-116, -16, 0}, {-84, 16, 48}, {-100, 0, 0}};
    const std::optional<bots::BotObjective>& ally = rows[1].view.self.objective;
    ASSERT_TRUE(ally);
    EXPECT_EQ(ally->tag, bots::OBJECTIVE_GOAL);
    ASSERT_NE(ally->list_goal, nullptr);
    EXPECT_TRUE(ally->list_goal->held_by_self);
    EXPECT_EQ(ally->list_goal->enemy_holder, (bots::ObjectiveHolder{1, 1}));
    // The enemy flag is brought to the ally's own home.
    EXPECT_EQ(ally->list_goal->enemy_main, allied_home);
    EXPECT_FALSE(ally->list_goal->enemy_first.present);
    EXPECT_EQ(ally->list_goal->own_first, allied_home);
    EXPECT_TRUE(ally->list_goal->alone_in_team);

    const std::optional<bots::BotObjective>& axis_bot = rows[0].view.self.objective;
    ASSERT_TRUE(axis_bot);
    ASSERT_NE(axis_bot->list_goal, nullptr);
    EXPECT_FALSE(axis_bot->list_goal->held_by_self);
    EXPECT_EQ(axis_bot->list_goal->own_holder, (bots::ObjectiveHolder{1, 1}));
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
    rows[2].view.self.alive_and_moving = true;
    host.vehicle_deal({}, {2, 1, 1}, 0, rows);

    for (const bots::BotViewRow& row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(row.view.self.plan_kind, bots::PLAN_TEAM_OBJECTIVES);
        ASSERT_TRUE(row.view.self.team_plan);
        const bots::TeamObjectivesPlan& plan = *row.view.self.team_plan;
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
