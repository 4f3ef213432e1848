/*
 * Checks hits, filters, health and re-arming of damage triggers, first on hand-built triggers and
 * then through a loaded map and script. In the first part damage_trigger places a box, shoot sends
 * a segment from bob through it, and the results are read from the pending notifies, the touch
 * records and the trigger's health and think. Those lists keep growing within a level, so most
 * cases build a fresh one. The last test runs the whole way from the map's entity text and a
 * script's dodamagemod to the touch records.
 */
#include "game/script/damage_triggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_tables.h"
#include "game/host/level_state_testing.h"
#include "game/script/load_testing.h"
#include "game/script/touch.h"
#include "game/script/touch_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::script {
namespace {

using testing::TouchLevel;
using trigger::TriggerKind;
using V = std::vector<std::string>;

// Includes the bit 0x400000 that notify_damage_trigger passes to its area query.
constexpr std::uint32_t DAMAGE_CONTENTS = 0x405C0008u;

// A damage trigger box of (-16, -16, 0) to (16, 16, 64) at `origin`.
entity::EntityHandle damage_trigger(TouchLevel& p, const trigger::DamageTriggerData& data,
                                    const math::Vec3& origin = {0, 0, 0}) {
    // The box is given twice on purpose: the spawned entity's box is for the area query, while the
    // record's mins and maxs are what the exact segment test reads.
    const entity::EntityHandle t = p.spawn("trigger_damage", "dt", origin, {-16, -16, 0}, {16, 16, 64}, DAMAGE_CONTENTS);
    trigger::TriggerRecord r;
    r.shape.mins = {-16, -16, 0};
    r.shape.maxs = {16, 16, 64};
    r.kind = TriggerKind::Damage;
    r.damage = data;
    p.state().triggers[t.packed()] = r;
    // Starts at full health, which means no damage accumulated yet.
    p.set(t, "health", gsc::Value::integer(32000));
    return t;
}

std::int32_t mod(const level::LevelState& state, std::string_view name) { return means_of_death_position(state, name); }

// A bullet from bob's entity across the box.
void shoot(TouchLevel& p, std::int32_t damage, std::string_view means = "MOD_RIFLE_BULLET") {
    // Runs along x from -100 to 100 at height 32, through the middle of a box at the origin.
    // grenade_only is false, so the grenade-touch byte need not be On.
    ThrowawayCtx scratch(p.level->vm);
    notify_damage_trigger(p.state(), scratch.ctx, p.handle(1), {-100, 0, 32}, {100, 0, 32}, damage,
                          mod(p.state(), means), false);
}

// Gives nullopt for a health that is no integer, so a test can tell an undefined field from 0.
std::optional<std::int32_t> health(TouchLevel& p, entity::EntityHandle t) {
    ThrowawayCtx scratch(p.level->vm);
    const gsc::Value v = p.state().get_field(scratch.ctx, t.number, t.generation, scratch.ctx.intern_exact("health"));
    if (v.kind() != gsc::ValueKind::Int) return std::nullopt;
    return v.as_int();
}

TEST(DamageTrigger, AHitQueuesDamageWhateverTheFilters) {
    struct Case {
        const char* what;
        trigger::DamageTriggerData data;
        std::int32_t damage;
        bool waiting;
        bool fires;
    };
    // A wait above 0 makes a firing set the re-arm think and not the removal.
    trigger::DamageTriggerData plain;
    plain.wait = 1.0f;
    trigger::DamageTriggerData threshold = plain;
    threshold.threshold = 50;
    trigger::DamageTriggerData no_rifles = plain;
    // Bit 0x2 refuses MOD_RIFLE_BULLET, which is what shoot uses by default.
    no_rifles.spawnflags = 0x2;
    const Case cases[] = {
        {"plain", plain, 10, false, true},
        {"waiting", plain, 10, true, false},
        {"threshold 50, hit 49", threshold, 49, false, false},
        {"threshold 50, hit 50", threshold, 50, false, true},
        {"rifles refused", no_rifles, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        const entity::EntityHandle t = damage_trigger(p, c.data);
        // A nonzero next_think alone marks the trigger as waiting; its value is not compared with
        // the clock.
        if (c.waiting) p.state().table().get(t.number, t.generation)->next_think = 5000;
        shoot(p, c.damage);
        // Expects exactly one line in the firing cases as well, because "trigger" then goes to the
        // touch records and not to the notifies.
        EXPECT_EQ(p.notifies(), (V{"damage dt " + std::to_string(c.damage) + " bob"}));
        EXPECT_EQ(p.state().script.touches.size(), c.fires ? 1u : 0u);
        if (c.fires) {
            EXPECT_EQ(p.state().script.touches[0], (host::TouchRecord{t, p.handle(1)}));
        }
    }
}

TEST(DamageTrigger, AccumulateCountsDownFromTheHealth) {
    struct Case {
        std::optional<std::int32_t> before;
        bool fires;
        std::optional<std::int32_t> after;
    };
    // With accumulate 100, a health of 31880 stands for 120 and fires, while 31950 stands for 50
    // and does not. The refused case keeps 31950 because the shot's own 10 is not subtracted on
    // this path. An undefined health counts as 32000 accumulated and is an integer again after the
    // reset.
    const Case cases[] = {{31880, true, 32000}, {31950, false, 31950}, {std::nullopt, true, 32000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? *c.before : -1);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        trigger::DamageTriggerData data;
        data.accumulate = 100;
        const entity::EntityHandle t = damage_trigger(p, data);
        p.set(t, "health", c.before ? gsc::Value::integer(*c.before) : gsc::Value());
        shoot(p, 10);
        EXPECT_EQ(p.state().script.touches.size(), c.fires ? 1u : 0u);
        EXPECT_EQ(health(p, t), c.after);
    }
}

TEST(DamageTrigger, WithoutAccumulateEveryHitResetsTheHealth) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    trigger::DamageTriggerData data;
    // The threshold of 100 refuses the hit of 10, so the reset seen below comes from the step
    // after the firing decision and not from firing.
    data.threshold = 100;
    const entity::EntityHandle t = damage_trigger(p, data);
    p.set(t, "health", gsc::Value::integer(100));
    shoot(p, 10);
    EXPECT_TRUE(p.state().script.touches.empty());
    EXPECT_EQ(health(p, t), 32000);
}

TEST(DamageTrigger, TheSplashFilterDependsOnTheGame) {
    // The spawnflags bit whose row lists the splash names and leaves the direct hits alone.
    const std::uint32_t SPLASH = 0x10;
    const auto cod1 = std::span<const std::string_view>(combat::MEANS_OF_DEATH_COD1);
    // Gives -1 for a missing name, which the filter lets through, so the refusal expected below
    // also shows that the name is in the list.
    const auto at = [](std::span<const std::string_view> names, std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return static_cast<std::int32_t>(i);
        }
        return -1;
    };
    EXPECT_FALSE(damage_trigger_mod_allowed(SPLASH, at(cod1, "MOD_GRENADE_SPLASH"), cod1, false));
    EXPECT_TRUE(damage_trigger_mod_allowed(SPLASH, at(cod1, "MOD_GRENADE"), cod1, false));

    level::testing::LevelFixture cod2(RULES_COD2);
    const std::span<const std::string_view> names = means_of_death_names(*cod2.level);
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Of the names in the splash row, CoD2's list has these two, so the other fourteen of its
        // sixteen must pass.
        const bool refused = names[i] == "MOD_GRENADE_SPLASH" || names[i] == "MOD_PROJECTILE_SPLASH";
        EXPECT_EQ(damage_trigger_mod_allowed(SPLASH, static_cast<std::int32_t>(i), names, false), !refused);
    }
    // No means of death, and positions past the list, always pass.
    EXPECT_TRUE(damage_trigger_mod_allowed(0xFFFFFFFFu, NO_MEANS_OF_DEATH, names, false));
    // 99 lies past the sixteen names, so even with all filter bits set there is no name to refuse.
    EXPECT_TRUE(damage_trigger_mod_allowed(0xFFFFFFFFu, 99, names, false));
}

TEST(DamageTrigger, GrenadesReachOnlyTriggersWithGrenadeTouchDamage) {
    // 0 and 1 are cast straight to the grenade-touch enum; a grenade needs the value 1.
    for (const std::uint8_t byte : {0, 1}) {
        SCOPED_TRACE(int{byte});
        TouchLevel p;
        ASSERT_TRUE(p.level);
        trigger::DamageTriggerData data;
        data.grenade_touch_damage = static_cast<trigger::GrenadeTouch>(byte);
        // An entity with a name but no extents or contents, used as the attacker so that the
        // notify and the touch record can be told from bob's.
        const entity::EntityHandle grenade = p.spawn("grenade", "nade", {-100, 0, 32}, {}, {}, 0);
        const entity::EntityHandle t = damage_trigger(p, data);
        run_damage_trigger_closure(p.level->vm, p.state(), grenade, {-100, 0, 32}, {100, 0, 32}, 60,
                                   mod(p.state(), "MOD_GRENADE"));
        EXPECT_EQ(p.notifies(), byte == 1 ? V{"damage dt 60 nade"} : V{});
        EXPECT_EQ(p.state().script.touches.size(), byte == 1 ? 1u : 0u);
        if (byte == 1) {
            EXPECT_EQ(p.state().script.touches[0], (host::TouchRecord{t, grenade}));
        }
        // Other damage segments reach it either way.
        shoot(p, 10);
        // With byte 1 the grenade has already fired the trigger, so this shot meets a pending
        // think; "damage" is still queued, which is why the last notify is compared and not the
        // number of touches.
        EXPECT_EQ(p.notifies().back(), "damage dt 10 bob");
    }
}

TEST(DamageTrigger, FiringSchedulesTheReArmOrTheRemoval) {
    struct Case {
        float wait;
        std::uint32_t kind;
        std::int32_t at;
    };
    // From a clock of 1000, wait 0 takes the removal path at 1000 + 100 = 1100, and wait 2 re-arms
    // at 1000 + 2000 = 3000. The random part is left at its default, since a spread would move the
    // second time.
    for (const Case& c : {Case{0.0f, 0, 1100}, Case{2.0f, 5, 3000}}) {
        SCOPED_TRACE(c.wait);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        // Set before the shot, because the think time is counted from the level clock at the
        // moment of firing.
        p.state().level_clock.time = 1000;
        trigger::DamageTriggerData data;
        data.wait = c.wait;
        const entity::EntityHandle t = damage_trigger(p, data);
        shoot(p, 10);
        const entity::GameEntity* e = p.state().table().get(t.number, t.generation);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->think.kind, c.kind);
        EXPECT_EQ(e->next_think, c.at);
    }
}

TEST(DamageTrigger, WithTheTouchRecordsFullOneTriggerGoesToTheGameNotifies) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    (void)damage_trigger(p, trigger::DamageTriggerData{});
    // Fills the list to its cap with unrelated records, so the push is refused and
    // notify_damage_trigger has to queue "trigger" itself.
    p.state().script.touches.assign(host::TOUCH_LIST_CAP, host::TouchRecord{p.handle(0), p.handle(0)});
    shoot(p, 10);
    // The order is part of the check: "damage" is queued before the firing decision, "trigger"
    // after it.
    EXPECT_EQ(p.notifies(), (V{"damage dt 10 bob", "trigger dt bob"}));
}

TEST(DamageTrigger, UnitedOffensiveTeamsKeepTheOtherTeamOut) {
    struct Case {
        const char* what;
        std::optional<std::string_view> team;
        bool fires;
    };
    for (const Case& c : {Case{"axis", "axis", false}, Case{"allies", "allies", true}, Case{"no team", std::nullopt, true}}) {
        SCOPED_TRACE(c.what);
        // The team check depends on a rule of the game, so the level is loaded with the United
        // Offensive rules.
        TouchLevel p(RULES_UO);
        ASSERT_TRUE(p.level);
        trigger::DamageTriggerData data;
        // Team 2 is the code of "allies", so an axis shooter with code 1 is refused.
        data.team = 2;
        (void)damage_trigger(p, data);
        entity::GameEntity* bob = p.state().table().get(1, p.handle(1).generation);
        ASSERT_NE(bob, nullptr);
        // Written straight into the client's cell, where the firing decision reads it back as the
        // "sessionteam" field. An undefined value is no string, so the team check is passed over.
        bob->client_cells->at(entity::CLIENT_SESSIONTEAM) = c.team ? p.text(*c.team) : gsc::Value();
        shoot(p, 10);
        EXPECT_EQ(p.state().script.touches.size(), c.fires ? 1u : 0u);
    }
}

TEST(DamageTrigger, BrushTriggersAreHitFromInside) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = damage_trigger(p, trigger::DamageTriggerData{});
    trigger::TriggerRecord& r = p.state().triggers.at(t.packed());
    // Both values must be nonzero to reach the plane lists; model 0 would take the path through
    // the collision world.
    r.shape.brush_model = 1;
    r.shape.model = 1;
    auto& lists = p.state().geometry.brush_plane_lists;
    // Index 0 stays empty and index 1 holds the one brush that model 1 refers to.
    lists.resize(2);
    // The same box as six planes with outward normals: a point is inside when its dot product with
    // the normal is at most the distance. The lower x side at -16 is therefore (-1, 0, 0) with 16,
    // and the floor at 0 is (0, 0, -1) with 0.
    lists[1] = {{{{-1, 0, 0}, 16}, {{1, 0, 0}, 16}, {{0, -1, 0}, 16}, {{0, 1, 0}, 16}, {{0, 0, -1}, 0}, {{0, 0, 1}, 64}}};
    ThrowawayCtx scratch(p.level->vm);
    struct Case {
        const char* what;
        math::Vec3 start;
        math::Vec3 end;
        bool hit;
    };
    // "beside" runs at y 20, beyond the side at 16. "short of it" ends at x -20, still 4 units in
    // front of the side at -16.
    const Case cases[] = {
        {"through", {-100, 0, 32}, {100, 0, 32}, true},
        {"from inside", {0, 0, 32}, {100, 0, 32}, true},
        {"beside", {-100, 20, 32}, {100, 20, 32}, false},
        {"short of it", {-100, 0, 32}, {-20, 0, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level is shared by the cases, so earlier notifies are dropped. The count stays valid
        // after the first firing because "damage" is queued even while the trigger waits.
        p.state().script.pending_notifies.clear();
        notify_damage_trigger(p.state(), scratch.ctx, p.handle(1), c.start, c.end, 5, 0, false);
        EXPECT_EQ(p.notifies().size(), c.hit ? 1u : 0u);
    }
}

TEST(DamageTrigger, DirectDamageFiresAndResetsAndUseByHasNoMeansOfDeath) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = damage_trigger(p, trigger::DamageTriggerData{});
    // Slightly below full, so the reset to 32000 can be seen.
    p.set(t, "health", gsc::Value::integer(31990));
    ThrowawayCtx scratch(p.level->vm);
    EXPECT_EQ(damage_trigger_direct_damage(p.state(), scratch.ctx, t, p.handle(0), 10, "MOD_PISTOL_BULLET"),
              DamageTriggerFire::Fired);
    EXPECT_EQ(health(p, t), 32000);
    ASSERT_EQ(p.state().script.touches.size(), 1u);
    // A hit without a means of death fires without a touch record.
    p.state().table().get(t.number, t.generation)->next_think = 0;
    // The think set by the first hit was cleared just above, otherwise this hit would be refused
    // as still waiting. The touch count has to stay at the 1 left by the first hit.
    EXPECT_EQ(damage_trigger_hit_at(p.state(), scratch.ctx, t, p.handle(0), 1, NO_MEANS_OF_DEATH),
              DamageTriggerFire::Fired);
    EXPECT_EQ(p.state().script.touches.size(), 1u);
    // Not a damage trigger.
    EXPECT_EQ(damage_trigger_direct_damage(p.state(), scratch.ctx, p.handle(1), p.handle(0), 10, "MOD_PISTOL_BULLET"),
              DamageTriggerFire::NotFired);
}

}  // namespace
}  // namespace brov::game::script

namespace brov::game::script {
namespace {

// The room with two damage triggers of the map: one that pistol bullets do
// not set off (spawnflags 1) and one that damage of no known means does not
// set off (spawnflags 256).
tools::Bsp59Map damage_trigger_room() {
    // Adds each trigger as a brush, a model that refers to it and an entity that names the model
    // by position. The two models must be appended in this order, as "*1" and "*2" count from the
    // room's own model 0.
    tools::Bsp59Map map = tools::scene_box_room();
    world::BspFileV59& r = map.record;
    const std::uint32_t first = tools::add_box_brush(r, {-120, -32, 0}, {-100, 32, 64}, 1);
    const std::uint32_t second = tools::add_box_brush(r, {100, -32, 0}, {120, 32, 64}, 1);
    r.models.push_back({{-120, -32, 0}, {-100, 32, 64}, 0, 0, 0, 0, first, 1});
    r.models.push_back({{100, -32, 0}, {120, 32, 64}, 0, 0, 0, 0, second, 1});
    r.entity_string +=
        "{\n\"classname\" \"trigger_damage\"\n\"model\" \"*1\"\n\"origin\" \"-110 0 32\"\n"
        "\"targetname\" \"pistol_proof\"\n\"spawnflags\" \"1\"\n}\n"
        "{\n\"classname\" \"trigger_damage\"\n\"model\" \"*2\"\n\"origin\" \"110 0 32\"\n"
        "\"targetname\" \"unknown_proof\"\n\"spawnflags\" \"256\"\n}\n";
    return map;
}

// A script's doDamage names its means of death; the map's damage triggers
// filter by it, so a pistol shot reaches only the trigger that refuses
// unknown damage, which keeps the shooter for the touch pass.
TEST(DamageTriggerLevel, AScriptsDoDamageReachesTheTriggersWithItsMeansOfDeath) {
    testing::LoadFixture f(damage_trigger_room());
    // The short wait lets a frame pass before the shots, and "shot" is printed last to show that
    // the script got to its end.
    f.scripts["maps/mp/t1.gsc"] = R"(main()
{
    pistol_proof = getent("pistol_proof", "targetname");
    unknown_proof = getent("unknown_proof", "targetname");
    pistol_proof settakedamage(1);
    unknown_proof settakedamage(1);
    wait 0.05;
    pistol_proof dodamagemod(50, (0, 0, 32), "MOD_PISTOL_BULLET");
    unknown_proof dodamagemod(50, (0, 0, 32), "MOD_PISTOL_BULLET");
    println("shot");
}
)";
    LevelLoadInputs in = f.inputs();
    // Built from the same room as the fixture, so that the collision world and the entity text
    // describe the same brushes.
    in.world = testing::level_world_of(damage_trigger_room());
    brov::testing::LogCapture log("damage_trigger_level.log");
    LevelLoadOutcome loaded = load_level_scripts_cod1(RULES_UO, "t1", "dm", std::move(in), {});
    ASSERT_TRUE(loaded) << loaded.error().error.joined();
    Level level = std::move(*loaded);
    const std::uint32_t start = level.vm.script_time();
    // Three frames of 50 cover the script's wait of 0.05 seconds and the shots that follow it.
    for (std::uint32_t i = 1; i <= 3; ++i) (void)level.vm.run_frame(*level.state, start + i * 50);
    const std::vector<std::string> lines = testing::script_lines(log.text());
    // Guards the check below: without this line a script that stopped early would look like
    // triggers that refused the damage.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), "shot"), 1) << log.text();
    std::vector<std::int32_t> reached;
    for (const host::TouchRecord& touch : level.state->script.touches) {
        const trigger::TriggerRecord* record = trigger_record(*level.state, touch.trigger);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->damage.has_value());
        // The spawnflags serve as the trigger's identity, as the two triggers have different
        // values.
        reached.push_back(record->damage->spawnflags);
        // No attacker was named: the world shot.
        EXPECT_EQ(touch.activator.number, world::ENTITY_NUM_WORLD);
    }
    // 1 is the bit that refuses pistol bullets. 256 is 0x100, whose row lists MOD_UNKNOWN but not
    // MOD_PISTOL_BULLET, so that trigger fires. If the means of death were lost on the way and
    // became position 0, the result would differ.
    EXPECT_EQ(reached, (std::vector<std::int32_t>{256}));
}

}  // namespace
}  // namespace brov::game::script
