/*
 * Exercises damage routing, the reading of damage trigger spawn keys and the opening and closing
 * of area portals by linked entities. Each routing test builds a fresh host with one target and
 * one attacker, gives the target some state, sends a hit through `hit` and reads back the returned
 * notifies and the target's health. The host's outward calls land in a hook double, which answers
 * with recognisable values and records what it was told. The spawn tests need no host, since they
 * work on key and value pairs alone.
 */
#include "game/damage/damage.h"

#include <gtest/gtest.h>

#include "game/damage/damage_trigger.h"
#include "game/host/game_host_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::damage {
namespace {

using gsc::Value;
using host::testing::HostFixture;

// Six recognisable callback arguments, the damage trigger answer and the
// mover chain calls.
struct DamageHooks : host::testing::GameHostHooksTesting {
    // Answers six copies of the damage, so a test can tell callback arguments from the plain pair
    // of amount and attacker by the list's size alone.
    std::vector<Value> build_damage_callback_args(host::GameHost&, gsc::vm::ScriptCtx&, const DamageDetails&,
                                                  std::int32_t damage, entity::EntityHandle) override {
        return std::vector<Value>(6, Value::integer(damage));
    }
    // Keeps the damage and the means of death number it was given, then returns whatever answer
    // the test chose beforehand.
    std::int32_t damage_trigger_hit(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, std::int32_t damage,
                                    entity::EntityHandle, std::uint32_t mod) override {
        trigger_damage = damage;
        trigger_mod = mod;
        return trigger_answer;
    }
    // Only "MOD_PISTOL" gets a nonzero number, so a 3 arriving in `trigger_mod` shows that the
    // name travelled from the hit's details to the trigger hook.
    std::uint32_t means_of_death_position(const host::GameHost&, std::string_view name) override {
        return name == "MOD_PISTOL" ? 3 : 0;
    }
    void trigger_mover_chain(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, entity::EntityHandle) override {
        ++chained;
    }
    std::int32_t trigger_answer = 0;
    // No test sends -1, so this value means the trigger hook has not been called.
    std::int32_t trigger_damage = -1;
    std::uint32_t trigger_mod = 0;
    int chained = 0;
};

// One host with two spawned entities. The area tree is built before the entities are spawned, and
// it covers -272 to 272 on both axes, which leaves room for the door that the portal test links.
struct DamageFixture : HostFixture {
    explicit DamageFixture(const RulesProfile& rules = RULES_COD1_1_1)
        : HostFixture(rules), game(rules, entity::testing::fixture_field_name_maps(), builtins, damage_hooks) {
        game.geometry.area_tree = area::build_area_tree(-272, -272, 272, 272, area::AREA_ROW_COUNT);
        target = *game.table().spawn_entity(ctx);
        attacker = *game.table().spawn_entity(ctx);
    }
    void set_health(std::int32_t health) {
        game.set_field_unchecked(ctx, target.number, target.generation, atom("health"), Value::integer(health));
    }
    std::int32_t health() { return game.read_field(ctx, target.number, target.generation, atom("health"))->as_int(); }
    NotifyList hit(std::int32_t damage, const DamageDetails& details = {}) {
        return route_entity_damage(game, ctx, target, damage, attacker, details);
    }
    std::vector<std::string> events(const NotifyList& list) {
        std::vector<std::string> out;
        for (const Notify& n : list) out.push_back(n.event);
        return out;
    }
    // Declared before `game` because members are constructed in this order: the hooks must exist
    // when the host's constructor receives them, and they are destroyed after the host.
    DamageHooks damage_hooks;
    host::GameHost game;
    entity::EntityHandle target;
    entity::EntityHandle attacker;
};

// Covers the arithmetic and the events of an ordinary hit. A damage of 0 still costs one point, so
// health 1 ends at 0 and dies. 100 - 5000 would be -4900 but stops at -999. 100 - 30 leaves 70,
// above zero, so no "death" follows.
TEST(DamageRouting, HealthLosesTheDamageDownToAFloor) {
    struct Case {
        std::int32_t health;
        std::int32_t damage;
        std::int32_t left;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {1, 0, 0, {"damage", "death"}}, {1, 1, 0, {"damage", "death"}}, {100, 5000, -999, {"damage", "death"}},
        {100, 30, 70, {"damage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        DamageFixture f;
        f.set_health(c.health);
        const NotifyList list = f.hit(c.damage);
        EXPECT_EQ(f.health(), c.left);
        EXPECT_EQ(f.events(list), c.events);
        ASSERT_EQ(list[0].args.size(), 2u);
        // The notify carries the amount as it was passed in, not the health actually lost: the
        // first case reports 0 although one point was taken.
        EXPECT_EQ(list[0].args[0].as_int(), c.damage);
        EXPECT_EQ(list[0].args[1].as_entity(), f.attacker.ent_id());
    }
}

// A hit on a missile whose first held byte is set shortens its fuse instead of costing health.
// With the clock at 4000 the fuse moves from 4500 to 4100, which is 100 ms ahead, and the hold is
// cleared.
TEST(DamageRouting, AMissileFuseGoesOffOnce) {
    DamageFixture f;
    f.set_health(50);
    f.game.table().set_clock(4000);
    MissileRecord missile;
    missile.entity = f.target;
    // A grenade that takes damage, its fuse held.
    missile.held_fuse_bytes = {1, 1, 1};
    missile.held_fuse_time = 9000;
    missile.explode_time = 4500;
    f.game.combat.missiles.push_back(missile);
    EXPECT_TRUE(f.hit(10).empty());
    EXPECT_EQ(f.game.combat.missiles[0].explode_time, 4100);
    EXPECT_EQ(f.game.combat.missiles[0].held_fuse_bytes[1], 0);
    EXPECT_EQ(f.game.combat.missiles[0].held_fuse_time, 0);
    EXPECT_EQ(f.health(), 50);
    // The first hit spent the missile's special handling, so the same hit now takes the ordinary
    // route: 50 - 10 leaves 40.
    EXPECT_EQ(f.events(f.hit(10)), (std::vector<std::string>{"damage"}));
    EXPECT_EQ(f.health(), 40);
}

// A closed binary mover answers a hit with "trigger", carrying the attacker, and one call of the
// mover chain. Its health stays at 50 throughout.
TEST(DamageRouting, BinaryMoversTriggerFromRest) {
    DamageFixture f;
    f.set_health(50);
    mover::MoverRecord record;
    record.binary_mode = game::mover::DoorTrigger::NotNeeded;
    record.state = game::mover::DoorState::Closed;
    f.game.movers[f.target.packed()] = record;
    const NotifyList list = f.hit(10);
    ASSERT_EQ(f.events(list), (std::vector<std::string>{"trigger"}));
    EXPECT_EQ(list[0].args, (std::vector<Value>{Value::entity(f.attacker.ent_id())}));
    EXPECT_EQ(f.damage_hooks.chained, 1);
    // Away from rest the hit is swallowed: no notify, no health loss and no second chain call.
    f.game.movers[f.target.packed()].state = game::mover::DoorState::Opening;
    EXPECT_TRUE(f.hit(10).empty());
    EXPECT_EQ(f.health(), 50);
    EXPECT_EQ(f.damage_hooks.chained, 1);
}

// With both toggle marks set, a mover triggers even though its state is `NoDoor`, so this route
// does not depend on the closed state used in the test above.
TEST(DamageRouting, ToggledMoversTrigger) {
    DamageFixture f;
    mover::MoverRecord record;
    record.damage_toggle = 1;
    record.toggle = 1;
    record.state = game::mover::DoorState::NoDoor;
    f.game.movers[f.target.packed()] = record;
    EXPECT_EQ(f.events(f.hit(10)), (std::vector<std::string>{"trigger"}));
}

// A script model in the damageable set is told of the hit with the six callback arguments but
// loses no health.
TEST(DamageRouting, DamageableScriptModelsOnlyHear) {
    DamageFixture f;
    f.set_health(50);
    f.game.set_field_unchecked(f.ctx, f.target.number, f.target.generation, f.atom("classname"), f.str("script_model"));
    f.game.combat.damageable.insert(f.target.packed());
    const NotifyList list = f.hit(10);
    ASSERT_EQ(f.events(list), (std::vector<std::string>{"damage"}));
    EXPECT_EQ(list[0].args.size(), 6u);
    EXPECT_EQ(f.health(), 50);
    // Membership of the set decides the route, not the classname: once the set is empty, the same
    // entity loses 10 and drops to 40.
    f.game.combat.damageable.clear();
    EXPECT_EQ(f.events(f.hit(10)), (std::vector<std::string>{"damage"}));
    EXPECT_EQ(f.health(), 40);
}

// Under the UO rules the "damage" notify has six arguments, where the default profile of this
// fixture gives two. It comes before "trigger", which the hook's answer of 2 lets through.
TEST(DamageRouting, DamageTriggersFireAndUoTellsTheCallbackArguments) {
    DamageFixture f(RULES_UO);
    f.set_health(50);
    f.damage_hooks.trigger_answer = 2;
    DamageDetails details;
    details.means_of_death = "MOD_PISTOL";
    const NotifyList list = f.hit(0, details);
    EXPECT_EQ(f.events(list), (std::vector<std::string>{"damage", "trigger"}));
    EXPECT_EQ(list[0].args.size(), 6u);
    // The hit was sent with 0, yet the trigger hook receives 1, the same minimum that an ordinary
    // hit takes from health.
    EXPECT_EQ(f.damage_hooks.trigger_damage, 1);
    EXPECT_EQ(f.damage_hooks.trigger_mod, 3u);
}

// Without an attacker, script damage names the world entity as the attacker. The amount comes from
// the details, so 50 - 5 leaves 45.
TEST(DamageRouting, ScriptAndFrameDamageDefaultTheAttacker) {
    DamageFixture f;
    f.set_health(50);
    DamageDetails details;
    details.damage = 5;
    const NotifyList list = damage_entity_from_script(f.game, f.ctx, std::nullopt, details, f.target);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].args[1].as_entity().number, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(f.health(), 45);
    // The frame entry point takes its own amount: the 7 passed last is used rather than the 5 in
    // the details, so 45 - 7 leaves 38.
    const NotifyList framed = damage_entity_from_frame(f.game, f.ctx, f.attacker, {0, 0, 0}, details, f.target, 7);
    EXPECT_EQ(framed[0].args[0].as_int(), 7);
    EXPECT_EQ(f.health(), 38);
}

world::SpawnArgs args(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    world::SpawnArgs a;
    a.pairs.assign(pairs.begin(), pairs.end());
    return a;
}

// A random of 3 is not below a wait of 2, so it becomes 2 - 100 = -98 and a line is logged. A
// negative wait switches the check off, which is why 3 survives beside -1. The unparsable "soon"
// gives the default wait of 0.5.
TEST(DamageTriggerSpawn, RandomIsCutBelowWait) {
    brov::testing::LogCapture log("damage_trigger.log");
    const trigger::DamageTriggerData cut = spawn_trigger_damage(args({{"wait", "2"}, {"random", "3"}}), false);
    EXPECT_EQ(cut.wait, 2.0f);
    EXPECT_EQ(cut.random, -98.0f);
    EXPECT_NE(log.text().find("trigger_damage has random >= wait"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::damage_trigger"), std::string::npos);
    const trigger::DamageTriggerData kept = spawn_trigger_damage(args({{"wait", "-1"}, {"random", "3"}}), false);
    EXPECT_EQ(kept.random, 3.0f);
    const trigger::DamageTriggerData defaults = spawn_trigger_damage(args({{"wait", "soon"}}), false);
    EXPECT_EQ(defaults.wait, 0.5f);
    EXPECT_EQ(defaults.random, 0.0f);
}

// Neither the case of the "teamname" key nor that of its value matters, and the team stays 0 when
// the caller does not honour the key.
TEST(DamageTriggerSpawn, TeamsAndIntegers) {
    EXPECT_EQ(spawn_trigger_damage(args({{"TeamName", "AXIS"}}), true).team, 1u);
    EXPECT_EQ(spawn_trigger_damage(args({{"teamname", "Allies"}}), true).team, 2u);
    EXPECT_EQ(spawn_trigger_damage(args({{"teamname", "AXIS"}}), false).team, 0u);
    struct Case {
        std::string text;
        std::int32_t value;
    };
    // The two values around 2147483648 mark the edges: the negative one is the lowest 32-bit
    // integer and is kept, while the positive one is one too many and gives 0. A trailing space or
    // a lone sign also gives 0.
    const Case cases[] = {{"1.5", 0},          {"99999999999", 0}, {"-2147483648", -2147483648},
                          {"2147483648", 0},   {"+12", 12},        {"12 ", 0},
                          {"", 0},             {"-", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // "SpawnFlags" is written in mixed case on purpose, since that key is found whatever its
        // case, while "accumulate" and "threshold" are looked up exactly.
        const trigger::DamageTriggerData d =
            spawn_trigger_damage(args({{"accumulate", c.text}, {"threshold", c.text}, {"SpawnFlags", c.text}}), false);
        EXPECT_EQ(d.accumulate, c.value);
        EXPECT_EQ(d.threshold, c.value);
        EXPECT_EQ(d.spawnflags, c.value);
    }
}

TEST(DamageTriggerSpawn, HealthIsRefilled) {
    DamageFixture f;
    f.set_health(3);
    reset_damage_trigger_health(f.game, f.ctx, f.target);
    EXPECT_EQ(f.health(), 32000);
}

// The door's box runs from -10 to 10 in x and so touches both areas. Opening it raises the portal
// count between them to 1 and connects them.
TEST(AreaPortals, ADoorOpensThePortalBetweenTheAreasItTouches) {
    DamageFixture f;
    world::MapWorld map = *world::build_map_world(tools::scene_area_tree().record);
    // The host keeps a pointer to this local map, so the counts read below are the ones that the
    // portal calls change.
    f.game.geometry.map_world = &map;
    area::AreaLinkParams door;
    door.absmin = {-10, -32, 0};
    door.absmax = {10, 32, 128};
    door.contents = 1;
    area::area_link_entity(f.game.geometry.area_tree, f.target.number, door);
    ASSERT_FALSE(world::areas_connected(map, 0, 1));
    adjust_area_portal_state(f.game, f.target.number, f.target.generation, true);
    EXPECT_EQ(map.portal_count(0, 1), 1);
    EXPECT_TRUE(world::areas_connected(map, 0, 1));

    // With another entity as its team master the door leaves the portal alone, and the count stays
    // at 1. Once it is its own master, closing brings the count back to 0.
    f.game.table().entity_by_handle(f.target.number, f.target.generation)->team_master = f.attacker.number;
    adjust_area_portal_state(f.game, f.target.number, f.target.generation, false);
    EXPECT_EQ(map.portal_count(0, 1), 1);
    f.game.table().entity_by_handle(f.target.number, f.target.generation)->team_master = f.target.number;
    adjust_area_portal_state(f.game, f.target.number, f.target.generation, false);
    EXPECT_EQ(map.portal_count(0, 1), 0);
}

}  // namespace
}  // namespace brov::game::damage
