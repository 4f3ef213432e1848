/*
 * Exercises the script methods of vehicles by calling the handler functions straight on a small
 * test host, with no script running. The shared fixture spawns one jeep, and the tests then change
 * its record or entity directly, call a handler and look at the result, the error text or the
 * state left behind. Vehicle state lives in two places, the vehicle record and the game entity, so
 * several tests check both. The two replaceable hooks, for shells and for exit spots, belong to
 * the whole process, so a test that swaps one saves the old value first and puts it back.
 */
#include "game/vehicle/vehicle_builtins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/vehicle/spawn.h"
#include "game/vehicle/vehicle_testing.h"
#include "game/weapon/level_weapons.h"
#include "world/collision/entities.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;

using Builtin = gsc::VmResult<Value> (*)(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>);

// A host with one jeep already spawned. The area tree has to stand before the spawn, because a
// spawned vehicle is expected to be found in the area index. The client table is only ever grown
// here, so that tests can use low client numbers as indexes.
struct MethodFixture : testing::CollmapFixture {
    MethodFixture() {
        host->geometry.area_tree = area::build_area_tree(-1000, -1000, 1000, 1000, area::AREA_ROW_COUNT);
        if (host->clients.records.size() < 64) host->clients.records.resize(64);
        jeep = vehicle_entity();
        EXPECT_TRUE(spawn_vehicle(jeep));
    }
    // Calls the handler through its plain function pointer with the entity as receiver. `args` is
    // taken by value and lives until the call returns, which keeps the span the handler gets
    // valid.
    gsc::VmResult<Value> on(EntityHandle h, Builtin fn, std::vector<Value> args = {}) {
        return fn(*host, ctx, gsc::Receiver::entity(h.ent_id()), args);
    }
    // Gives the error text of a call, or "no error" when it succeeded, so that an unexpected
    // success shows up as a readable mismatch instead of a read of an error that is not there.
    std::string error(EntityHandle h, Builtin fn, std::vector<Value> args = {}) {
        const gsc::VmResult<Value> r = on(h, fn, std::move(args));
        return r ? std::string("no error") : std::string(r.error().text());
    }
    // Uses at(), so a handle without a live vehicle record is refused and not silently given an
    // empty one.
    Vehicle& record(EntityHandle h) { return host->vehicles.vehicles.at(h); }
    // A small box with `contents` linked into the area index at `o`.
    EntityHandle linked_box(const math::Vec3& o, std::uint32_t contents) {
        const EntityHandle h = spawn();
        place(h, o, {});
        entity::GameEntity& e = *table().get(h.number, h.generation);
        e.contents = contents;
        e.mins = {-4, -4, 0};
        e.maxs = {4, 4, 8};
        e.shape = entity::EntityShape::Box;
        area::relink_entity(*host, ctx, h.number, h.generation);
        return h;
    }
    // Entity numbers only, without generations: a caller compares them with `number`.
    std::vector<std::uint32_t> area_query(const math::Vec3& lo, const math::Vec3& hi) {
        std::vector<std::uint32_t> out;
        area::area_entities_in_box(host->geometry.area_tree, 0, lo, hi, 0xFFFFFFFFu, out);
        return out;
    }
    EntityHandle jeep;
};

TEST(VehicleTurretMethods, TheDrivenCheckAndTheFireTime) {
    MethodFixture fx;
    EXPECT_EQ(fx.error(fx.jeep, builtin_isturretready), "Vehicle is not player driven");
    EXPECT_EQ(fx.error(fx.jeep, builtin_get_fire_time), "Vehicle is not player driven");
    fx.record(fx.jeep).player_driven = 1;
    // The freshly spawned record counts as ready. With 250 left on the cooldown ready turns 0, and
    // the fire time hands back the same 250.
    EXPECT_EQ(fx.on(fx.jeep, builtin_isturretready)->as_int(), 1);
    fx.record(fx.jeep).fire.turret_cooldown = 250;
    EXPECT_EQ(fx.on(fx.jeep, builtin_isturretready)->as_int(), 0);
    EXPECT_EQ(fx.on(fx.jeep, builtin_get_fire_time)->as_int(), 250);
    // A driven vehicle is off any path.
    EXPECT_EQ(fx.error(fx.jeep, builtin_startpath), "Vehicle is invalid on path after it's been used");
    // No speed is passed, yet the error is about the path: the driven state is checked before the
    // arguments.
    EXPECT_EQ(fx.error(fx.jeep, builtin_setspeed, {}), "Vehicle is invalid on path after it's been used");
}

TEST(VehicleTurretMethods, TargetsNeedHealthAndTakeAnEntityWithAnOptionalOffset) {
    MethodFixture fx;
    const EntityHandle target = fx.spawn();
    // A positive fraction is not enough health. 0.5 is refused and 1.5 is accepted, which fits a
    // value cut to a whole number (0 and 1) before the test.
    fx.set(fx.jeep, "health", Value::number(0.5f));
    EXPECT_EQ(fx.error(fx.jeep, builtin_setturrettargetent, {Value::entity(target.ent_id())}),
              "Vehicle must have health to control the turret");
    fx.set(fx.jeep, "health", Value::number(1.5f));
    // The second argument is an integer, not a vector. It is no error: the target is taken and the
    // offset stays zero.
    ASSERT_TRUE(fx.on(fx.jeep, builtin_setturrettargetent, {Value::entity(target.ent_id()), Value::integer(4)}));
    const TurretTarget& t = fx.record(fx.jeep).turret_target;
    EXPECT_EQ(t.kind, TurretTarget::Kind::Entity);
    EXPECT_EQ(t.entity, target);
    EXPECT_EQ(t.offset, (math::Vec3{0, 0, 0}));
    ASSERT_TRUE(fx.on(fx.jeep, builtin_setturrettargetent,
                      {Value::entity(target.ent_id()), Value::vector({1, 2, 3})}));
    EXPECT_EQ(fx.record(fx.jeep).turret_target.offset, (math::Vec3{1, 2, 3}));
    // The flag and the kind of target must move together: setting a target raises the flag, and
    // clearing it resets both.
    EXPECT_EQ(fx.record(fx.jeep).flags[TURRET_TARGET_FLAG], 1u);
    ASSERT_TRUE(fx.on(fx.jeep, builtin_clearturrettarget));
    EXPECT_EQ(fx.record(fx.jeep).turret_target.kind, TurretTarget::Kind::None);
    EXPECT_EQ(fx.record(fx.jeep).flags[TURRET_TARGET_FLAG], 0u);
}

TEST(VehicleFireMethods, BulletSlotsWaitForTheFrameAndProjectileSlotsFireAtOnce) {
    MethodFixture fx;
    fx.set(fx.jeep, "health", Value::integer(0));
    EXPECT_EQ(fx.error(fx.jeep, builtin_fireturret), "Vehicle must have health to control the turret");
    EXPECT_EQ(fx.error(fx.spawn(), builtin_firegunner), "entity is not a script_vehicle");
    fx.set(fx.jeep, "health", Value::integer(100));

    // Four table entries: 0 and 3 are empty, 1 is a projectile weapon and 2 a bullet weapon. The
    // turret, alternate and gunner slots point at 1, 2 and 3, so the three calls below cover a
    // projectile, a bullet and a missing definition.
    auto weapons = std::make_shared<weapon::LevelWeapons>();
    weapons->slots.resize(4);
    weapons->slots[1].emplace();
    weapons->slots[1]->weaponType = "projectile";
    weapons->slots[2].emplace();
    weapons->slots[2]->weaponType = "bullet";
    fx.host->assets.weapons = weapons;
    Vehicle& v = fx.record(fx.jeep);
    v.turret_weapon_index = 1;
    v.alt_weapon_index = 2;
    v.gunner_weapon_index = 3;  // an empty slot of the table

    std::vector<std::pair<EntityHandle, std::uint8_t>> fired;
    // The hook is a global reached by reference, so the default is copied out before it is
    // replaced by a recorder that fires nothing.
    const ShellFirer product = shell_firer();
    shell_firer() = [&](host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle h, std::uint8_t slot) {
        fired.emplace_back(h, slot);
    };
    ASSERT_TRUE(fx.on(fx.jeep, builtin_fireturret));
    ASSERT_TRUE(fx.on(fx.jeep, builtin_firealtturret));
    ASSERT_TRUE(fx.on(fx.jeep, builtin_firegunner));
    // The recorder holds a reference to the local `fired`, so it must not stay installed after
    // this test ends.
    shell_firer() = product;
    EXPECT_EQ(fired, (std::vector<std::pair<EntityHandle, std::uint8_t>>{{fx.jeep, 0}}));
    // The gunner's weapon has no definition and therefore is no projectile: its shot is queued
    // behind the alternate one, in call order. The turret's shot never enters the queue.
    EXPECT_EQ(fx.host->vehicles.pending_shots,
              (std::vector<PendingVehicleShot>{{fx.jeep, 1}, {fx.jeep, 2}}));

    // An index past the level's weapons, and a vehicle not in the map, fire
    // no projectile.
    v.turret_weapon_index = 4;
    EXPECT_FALSE(slot_fires_projectile(*fx.host, fx.jeep, 0));
    EXPECT_FALSE(slot_fires_projectile(*fx.host, fx.spawn(), 0));
    v.turret_weapon_index = 1;
    // With the index back at 1 the answer is true again, so the refusal above came from the index
    // alone.
    EXPECT_TRUE(slot_fires_projectile(*fx.host, fx.jeep, 0));
}

TEST(VehicleSpawnMethods, TheDismountSpotOrTheVehiclesOrigin) {
    MethodFixture fx;
    EXPECT_EQ(fx.error(fx.spawn(), builtin_getdismountspot), "entity is not a script_vehicle");
    fx.set(fx.jeep, "origin", Value::vector({10, 20, 30}));
    // No free spot: the vehicle's origin.
    EXPECT_EQ(fx.on(fx.jeep, builtin_getdismountspot)->as_vector(), (math::Vec3{10, 20, 30}));

    const ExitSpotFinder product = exit_spot_finder();
    std::vector<std::pair<math::Vec3, math::Vec3>> boxes;
    // Stands in for the search and answers with a spot 100 further along x. The result (110, 20,
    // 30) then shows both that the finder was given the vehicle's origin (10, 20, 30) and that its
    // answer is returned unchanged.
    exit_spot_finder() = [&](host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle h, const math::Vec3& origin,
                             const math::Vec3& mins, const math::Vec3& maxs) -> std::optional<math::Vec3> {
        EXPECT_EQ(h, fx.jeep);
        boxes.emplace_back(mins, maxs);
        return math::Vec3{origin[0] + 100, origin[1], origin[2]};
    };
    const gsc::VmResult<Value> spot = fx.on(fx.jeep, builtin_getdismountspot);
    exit_spot_finder() = product;
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->as_vector(), (math::Vec3{110, 20, 30}));
    // One search, with a box 30 wide and 55 high whose bottom lies 15 above the origin.
    EXPECT_EQ(boxes, (std::vector<std::pair<math::Vec3, math::Vec3>>{{{-15, -15, 15}, {15, 15, 70}}}));
}

TEST(VehicleStateMethods, UsableOwnerAndWheels) {
    MethodFixture fx;
    const EntityHandle owner = fx.spawn();
    // The record keeps the owner as a bare entity number without a generation, so the owner method
    // has to find out for itself whether that entity still exists.
    fx.record(fx.jeep).owner = owner.number;
    ASSERT_TRUE(fx.on(fx.jeep, builtin_makevehicleusable));
    // Having an owner does not stop the vehicle from being made usable, but it does stop the
    // reverse, and the usable bit stays set after the refusal.
    EXPECT_EQ(fx.error(fx.jeep, builtin_makevehicleunusable), "Vehicle is already in use");
    EXPECT_NE(fx.record(fx.jeep).contents & VEHICLE_USABLE_CONTENTS, 0u);
    EXPECT_EQ(EntityHandle::of(fx.on(fx.jeep, builtin_getvehicleowner)->as_entity()), owner);
    fx.table().release_entity_number(owner.number, owner.generation);
    EXPECT_EQ(fx.on(fx.jeep, builtin_getvehicleowner)->kind(), gsc::ValueKind::Undefined);
    // Releasing the entity did not touch the number in the record. It is cleared here so that the
    // vehicle no longer counts as in use.
    fx.record(fx.jeep).owner.reset();
    ASSERT_TRUE(fx.on(fx.jeep, builtin_makevehicleunusable));
    EXPECT_EQ(fx.record(fx.jeep).contents & VEHICLE_USABLE_CONTENTS, 0u);
    // The usable bit is kept in the record and in the entity, and both copies have to be cleared.
    EXPECT_EQ(fx.table().get(fx.jeep.number, fx.jeep.generation)->contents & VEHICLE_USABLE_CONTENTS, 0u);

    const EntityHandle tank = fx.vehicle_entity("tank_test");
    ASSERT_TRUE(fx.spawn_vehicle(tank));
    // Wheel values follow the order of the names in the error text below, counted from 0: entry 4
    // is middle_left and entry 5 middle_right. Only entry 4 is set, so the other wheel reports
    // "none".
    fx.record(tank).physics.published.wheel_surfaces[4] = 0.25f;
    auto surface = [&](std::string_view wheel) {
        return fx.atoms.text(fx.on(tank, builtin_getwheelsurface, {fx.str(wheel)})->as_atom());
    };
    EXPECT_EQ(surface("middle_left"), "default");
    EXPECT_EQ(surface("middle_right"), "none");
    EXPECT_EQ(fx.error(tank, builtin_getwheelsurface, {Value::integer(0)}),
              "Valid wheel names are: [front_left, front_right, back_left, back_right, middle_left, middle_right]");
}

TEST(VehiclePathMethods, JoltsAreQueued) {
    MethodFixture fx;
    // A third argument that is not a number is passed over and leaves the speed factor at 0. The
    // strength may be an integer and is stored as a float.
    ASSERT_TRUE(fx.on(fx.jeep, builtin_joltbody, {Value::vector({1, 2, 3}), Value::integer(5), fx.str("x")}));
    ASSERT_TRUE(fx.on(fx.jeep, builtin_joltbody,
                      {Value::vector({1, 2, 3}), Value::number(5), Value::integer(1), Value::integer(2)}));
    const std::vector<PendingJolt>& jolts = fx.record(fx.jeep).pending_jolts;
    ASSERT_EQ(jolts.size(), 2u);
    EXPECT_EQ(jolts[0].point, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(jolts[0].strength, 5.0f);
    EXPECT_EQ(jolts[0].speed_factor, 0.0f);
    EXPECT_EQ(jolts[1].speed_factor, 1.0f);
    // The fourth argument is stored multiplied by 17.6, so 2 becomes 35.2.
    EXPECT_EQ(jolts[1].accel_limit, 2.0f * 17.6f);
    // The range includes its upper end, as the 1 above was accepted. A refused call must queue
    // nothing, hence the size check after it.
    EXPECT_EQ(fx.error(fx.jeep, builtin_joltbody, {Value::vector({1, 2, 3}), Value::number(5), Value::number(-0.5f)}),
              "speed fraction must be from 0 to 1");
    EXPECT_EQ(jolts.size(), 2u);
}

TEST(VehiclePlacement, APlayerFaceToFaceBlocksAndAnUnlinkedVehicleDoesNot) {
    MethodFixture fx;
    // The jeep stands at (1, 2, 3) with the box (-50, -30, 0)..(50, 30, 60).
    const EntityHandle player = fx.client(0);
    fx.host->clients.records[0].state = 0;
    entity::GameEntity& body = *fx.table().get(player.number, player.generation);
    body.mins = {-15, -15, 0};
    body.maxs = {15, 15, 70};
    // The jeep's box ends at x = 1 + 50 = 51 and the player's begins at 66 - 15 = 51. Touching
    // faces count as blocked; at 66.5 the half unit between them is enough room.
    fx.set(player, "origin", Value::vector({66, 2, 3}));
    EXPECT_EQ(fx.on(fx.jeep, builtin_verifyposition)->as_int(), 0);
    fx.set(player, "origin", Value::vector({66.5f, 2, 3}));
    EXPECT_EQ(fx.on(fx.jeep, builtin_verifyposition)->as_int(), 1);
    // The player now stands at the jeep's own origin, but a client whose slot is free is not
    // looked at.
    fx.host->clients.records[0].state = host::CLIENT_SLOT_FREE;
    fx.set(player, "origin", Value::vector({1, 2, 3}));
    EXPECT_EQ(fx.on(fx.jeep, builtin_verifyposition)->as_int(), 1);

    // Spawned at the same origin as the jeep, so the two boxes coincide and only the link state
    // decides the answers that follow.
    const EntityHandle other = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(other));
    EXPECT_EQ(fx.on(fx.jeep, builtin_verifyposition)->as_int(), 0);
    ASSERT_TRUE(fx.on(other, builtin_unlinkfromworld));
    EXPECT_EQ(fx.on(fx.jeep, builtin_verifyposition)->as_int(), 1);
    ASSERT_TRUE(fx.on(other, builtin_linkintoworld));
    EXPECT_EQ(fx.on(fx.jeep, builtin_verifyposition)->as_int(), 0);
    // Not a vehicle: always room.
    EXPECT_EQ(fx.on(fx.spawn(), builtin_verifyposition)->as_int(), 1);
}

TEST(VehiclePlacement, ClearingDeletesTheLiveOnesOfTheFirstTenBlockers) {
    MethodFixture fx;
    std::vector<EntityHandle> blockers;
    // Box centres run from x = -30 to 25, four to either side, all within the jeep's -49 to 51.
    // The contents alternate so that both bits are shown to block.
    for (int i = 0; i < 12; ++i)
        blockers.push_back(fx.linked_box({static_cast<float>(i * 5 - 30), 2, 3}, i % 2 == 0 ? 0x100u : 0x4000000u));
    const EntityHandle outside = fx.linked_box({200, 2, 3}, 0x100);
    // Stands inside the jeep's box, but its contents bit is not one that gets cleared, so it must
    // survive.
    const EntityHandle other_contents = fx.linked_box({1, 2, 3}, 0x1);
    ASSERT_TRUE(fx.on(fx.jeep, builtin_clearvehicleposition));
    int deleted = 0;
    for (const EntityHandle h : blockers) deleted += fx.table().get(h.number, h.generation)->deleted;
    EXPECT_EQ(deleted, 10);
    EXPECT_EQ(fx.table().get(outside.number, outside.generation)->deleted, 0u);
    EXPECT_EQ(fx.table().get(other_contents.number, other_contents.generation)->deleted, 0u);
    EXPECT_EQ(fx.table().get(fx.jeep.number, fx.jeep.generation)->deleted, 0u);
    // What is left is cleared by a second call.
    ASSERT_TRUE(fx.on(fx.jeep, builtin_clearvehicleposition));
    deleted = 0;
    for (const EntityHandle h : blockers) deleted += fx.table().get(h.number, h.generation)->deleted;
    EXPECT_EQ(deleted, 12);
}

TEST(VehiclePlacement, UnlinkingTakesTheCollisionMapOutAndLinkingPutsItBack) {
    MethodFixture fx;
    fx.world.submodel_enabled = world::AtomicBytes(3, 1);
    // The fixture's jeep spawned before there was a collision map. This vehicle spawns after one
    // was made with brush model 2, so it can take the map over.
    const EntityHandle v = fx.vehicle_entity();
    (void)fx.collmap(2);
    ASSERT_TRUE(fx.spawn_vehicle(v));
    ASSERT_EQ(fx.record(v).has_collmap, 1u);
    // The entity models carried by this vehicle alone. The filter works on a snapshot, so the
    // world's own list is not changed.
    auto placed = [&]() {
        std::vector<world::EntityModel> models = fx.world.entity_models.snapshot();
        std::erase_if(models, [&](const world::EntityModel& m) { return m.entity_num != v.number; });
        return models;
    };
    // The collmap's own brush model is switched off; the vehicle carries it.
    EXPECT_EQ(fx.world.submodel_enabled_at(2), 0u);
    std::vector<world::EntityModel> models = placed();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].model, 2u);
    EXPECT_EQ(models[0].contents, 0xA00000u);
    EXPECT_FALSE(fx.area_query({-100, -100, -100}, {100, 100, 100}).empty());

    ASSERT_TRUE(fx.on(v, builtin_unlinkfromworld));
    EXPECT_TRUE(fx.table().get(v.number, v.generation)->world_unlinked);
    EXPECT_TRUE(placed().empty());
    // A relink while unlinked keeps it out of the area index.
    link_vehicle_entity(*fx.host, fx.ctx, v);
    for (const std::uint32_t n : fx.area_query({-100, -100, -100}, {100, 100, 100})) EXPECT_NE(n, v.number);

    ASSERT_TRUE(fx.on(v, builtin_linkintoworld));
    EXPECT_FALSE(fx.table().get(v.number, v.generation)->world_unlinked);
    EXPECT_EQ(placed().size(), 1u);
    // The fixture's jeep has the same origin, so a non-empty answer would not prove that this
    // vehicle is back. Its own number has to be among the results.
    bool found = false;
    for (const std::uint32_t n : fx.area_query({-100, -100, -100}, {100, 100, 100})) found = found || n == v.number;
    EXPECT_TRUE(found);
}

TEST(VehiclePlacement, UnlinkingAPlayerSetsNoFlagButLeavesTheAreaIndex) {
    MethodFixture fx;
    const EntityHandle player = fx.client(3);
    entity::GameEntity& body = *fx.table().get(player.number, player.generation);
    body.contents = 0x2000000;
    body.mins = {-15, -15, 0};
    body.maxs = {15, 15, 70};
    body.shape = entity::EntityShape::Box;
    // Far from the jeep at (1, 2, 3), so the query around this spot finds exactly the player.
    fx.set(player, "origin", Value::vector({300, 300, 0}));
    area::relink_entity(*fx.host, fx.ctx, player.number, player.generation);
    ASSERT_EQ(fx.area_query({290, 290, 0}, {310, 310, 10}).size(), 1u);
    ASSERT_TRUE(fx.on(player, builtin_unlinkfromworld));
    // The player leaves the area index although the flag stays unset, so that flag alone does not
    // tell whether an entity is linked.
    EXPECT_FALSE(body.world_unlinked);
    EXPECT_TRUE(fx.area_query({290, 290, 0}, {310, 310, 10}).empty());
    EXPECT_EQ(fx.error(fx.spawn(), builtin_spawnduplicate), "spawnduplicate: entity has no spawn vars");
}

}  // namespace
}  // namespace brov::game::vehicle
