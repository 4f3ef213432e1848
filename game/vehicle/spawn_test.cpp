/*
 * Checks how a script_vehicle entity gains its record, how collision maps are attached, how a
 * vehicle turns into a corpse and what the two script methods answer. Each test builds its own
 * fixture, so slots, cvars and hint strings do not carry over between tests. The usual path is to
 * make an entity with a type and model, run the spawn on it and read the registry in
 * `host->vehicles` back under the entity's handle. The corpse tests go on from there and must keep
 * the old handle, because the renewed entity has the same number but the next generation.
 */
#include "game/vehicle/spawn.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "game/spawn.h"
#include "game/vehicle/corpse.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_builtins.h"
#include "game/vehicle/vehicle_testing.h"
#include "testing/log_capture.h"
#include "world/collision/world.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::CollmapFixture;
using testing::VehicleFixture;

// The type is written TANK_TEST and still finds the definition that other tests ask for as
// tank_test, so letter case does not matter. With the level clock at 1000 the first think falls
// due at 1050.
TEST(VehicleSpawn, ASpawnedVehicleHoldsItsSpawnValues) {
    VehicleFixture fx;
    fx.host->level_clock.time = 1000;
    const EntityHandle h = fx.vehicle_entity("TANK_TEST");
    world::SpawnArgs args{{{"classname", "script_vehicle"}, {"spawnflags", "1"}}};
    ASSERT_TRUE(fx.spawn_vehicle(h, args));
    ASSERT_TRUE(fx.host->vehicles.vehicles.contains(h));
    const Vehicle& v = fx.host->vehicles.vehicles.at(h);
    EXPECT_EQ(fx.host->vehicles.slots[0], h);
    EXPECT_EQ(v.slot, 0u);
    EXPECT_EQ(v.info_index, 1u);
    EXPECT_EQ(v.turret_weapon_index, 2u);
    EXPECT_EQ(v.extras.weapon, 2u);
    EXPECT_EQ(v.contents, 0x202080u);
    EXPECT_EQ(v.next_think_time, 1050);
    EXPECT_EQ(v.origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(v.physics.published.prev_angles, (math::Vec3{0, 90, 0}));
    EXPECT_EQ(v.physics.trace_mask, 0x201u);
    EXPECT_EQ(v.physics.contact_entity, 1023u);
    EXPECT_EQ(v.physics.body_pitch_byte, 127);
    EXPECT_EQ(v.aim.status, AimStatus::None);
    // Same layout as `publish` in the think code writes: body pitch byte, gunner yaw, body roll
    // byte. Spawn has to fill it too, or the extras would disagree with the physics state until
    // the first think.
    EXPECT_EQ(v.extras.origin2, (math::Vec3{127, -150, 127}));
    EXPECT_EQ(v.spawn_args.pairs, args.pairs);
    // Idle has both sounds, the engine only one; the fire loops always get one.
    EXPECT_TRUE(v.sound_entities[IDLE_CHANNEL]);
    EXPECT_FALSE(v.sound_entities[ENGINE_CHANNEL]);
    EXPECT_TRUE(v.sound_entities[ALT_FIRE_CHANNEL]);
    EXPECT_TRUE(v.sound_entities[GUNNER_FIRE_CHANNEL]);
    EXPECT_EQ(v.sound_channels[ENGINE_CHANNEL].on, 0u);
    // Only the starting value; the think's sound pass later sets the channel from the remaining
    // flash time.
    EXPECT_EQ(v.sound_channels[GUNNER_FIRE_CHANNEL].on, 1u);
    const entity::GameEntity& e = *fx.table().get(h.number, h.generation);
    EXPECT_EQ(e.contents, 0x202080u);
    EXPECT_EQ(e.shape, entity::EntityShape::Box);
}

// The 65th spawn still returns success, because a full table is logged and not handed back as an
// error. The entity lives on without a record and its contents stay 0.
TEST(VehicleSpawn, SlotsRunOutAtSixtyFour) {
    VehicleFixture fx;
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(fx.spawn_vehicle(fx.vehicle_entity()));
    brov::testing::LogCapture log("vehicle_slots.log", "error");
    const EntityHandle last = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(last));
    EXPECT_EQ(fx.host->vehicles.vehicles.size(), 64u);
    EXPECT_FALSE(fx.host->vehicles.vehicles.contains(last));
    EXPECT_EQ(fx.table().get(last.number, last.generation)->contents, 0u);
    const std::string text = log.text();
    EXPECT_NE(text.find("Hit max vehicle count [64]"), std::string::npos);
}

// The definition is looked up before a slot is kept, so a bad type name leaves slot 0 free for the
// next vehicle. The result is again a success with a log line.
TEST(VehicleSpawn, AnUnknownTypeUsesNoSlot) {
    VehicleFixture fx;
    brov::testing::LogCapture log("vehicle_unknown.log");
    const EntityHandle h = fx.vehicle_entity("boat_test");
    ASSERT_TRUE(fx.spawn_vehicle(h));
    EXPECT_TRUE(fx.host->vehicles.vehicles.empty());
    EXPECT_FALSE(fx.host->vehicles.slots[0]);
    EXPECT_NE(log.text().find("Can't find info for script vehicle [veh]"), std::string::npos);
}

// The one failure that reaches the caller. Neither a record nor a slot may remain, or a later pass
// over the registry would meet a half-built vehicle.
TEST(VehicleSpawn, ARefusedWeaponEndsTheSpawnWithItsError) {
    VehicleFixture fx;
    fx.refusing.refused = "Panzer_MP";
    const gsc::VmResult<void> r = fx.spawn_vehicle(fx.vehicle_entity("tank_test"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "unknown weapon");
    EXPECT_TRUE(fx.host->vehicles.vehicles.empty());
    EXPECT_FALSE(fx.host->vehicles.slots[0]);
}

// The spawn key wins over the cvar by being present, not by being nonzero: key "0" with cvar "5"
// gives 0, while no key with cvar "5" gives 5. The field must be a Float even when the text is a
// whole number.
TEST(VehicleSpawn, Delay) {
    struct Case {
        const char* what;
        std::optional<std::string> key;
        std::optional<std::string> cvar;
        float expected;
    };
    const std::vector<Case> cases = {
        {"key 0 beats the cvar", "0", "5", 0.0f},
        {"key", "2.5", std::nullopt, 2.5f},
        {"cvar", std::nullopt, "5", 5.0f},
        {"neither", std::nullopt, std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built inside the loop so that the cvar set for one case cannot supply the delay of the
        // next.
        VehicleFixture fx;
        if (c.cvar) engine::set_cvar(fx.host->own.cvars, "g_vehicleBurnTime", *c.cvar);
        world::SpawnArgs args;
        if (c.key) args.pairs.emplace_back("delay", *c.key);
        const EntityHandle h = fx.vehicle_entity();
        ASSERT_TRUE(fx.spawn_vehicle(h, args));
        const Value delay = fx.get(h, "delay");
        ASSERT_EQ(delay.kind(), gsc::ValueKind::Float);
        EXPECT_EQ(delay.as_float(), c.expected);
    }
}

// Bit 0 of the flags adds 0x200000 to the base 0x2080. "3" has the bit and gives 0x202080, "2"
// lacks it, and "x" is no number and counts as no flags. The key is spelled SpawnFlags here to
// show that its case is ignored as well.
TEST(VehicleSpawn, SpawnflagsGiveContents) {
    for (const auto& [flags, contents] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"3", 0x202080u}, {"2", 0x2080u}, {"x", 0x2080u}}) {
        SCOPED_TRACE(flags);
        VehicleFixture fx;
        const EntityHandle h = fx.vehicle_entity();
        ASSERT_TRUE(fx.spawn_vehicle(h, world::SpawnArgs{{{"SpawnFlags", flags}}}));
        EXPECT_EQ(fx.host->vehicles.vehicles.at(h).contents, contents);
    }
}

// Hint strings are shared by text: both jeeps use slot 0 for "drive", and the tank, with another
// text, takes slot 1.
TEST(VehicleSpawn, HintSlotsAreSharedAndRunOut) {
    VehicleFixture fx;
    const EntityHandle a = fx.vehicle_entity();
    const EntityHandle b = fx.vehicle_entity();
    const EntityHandle t = fx.vehicle_entity("tank_test");
    ASSERT_TRUE(fx.spawn_vehicle(a));
    ASSERT_TRUE(fx.spawn_vehicle(b));
    ASSERT_TRUE(fx.spawn_vehicle(t));
    EXPECT_EQ(fx.host->vehicles.vehicles.at(a).hint_index, 0u);
    EXPECT_EQ(fx.host->vehicles.vehicles.at(b).hint_index, 0u);
    EXPECT_EQ(fx.host->vehicles.vehicles.at(t).hint_index, 1u);
    EXPECT_EQ(fx.hint_text(0), "drive");
    EXPECT_EQ(fx.hint_text(1), "enter");

    VehicleFixture full;
    const std::uint64_t first = full.host->configstring_layout().hint_strings_first;
    // All 32 hint strings are taken by a different text, so there is neither a match nor a free
    // place. The vehicle must still spawn, with `NO_HINT` in place of an index.
    for (std::uint64_t i = 0; i < 32; ++i) full.host->own.configstrings.table.at(first + i) = "other";
    const EntityHandle c = full.vehicle_entity();
    ASSERT_TRUE(full.spawn_vehicle(c));
    EXPECT_EQ(full.host->vehicles.vehicles.at(c).hint_index, NO_HINT);
}

// Covers name cleaning, single missing tags and angle reduction in one spawn. The backslash
// becomes a slash, which gives xmodel/xmodel/jeep, and both prefixes then go, so the source is
// asked for plain "jeep".
TEST(VehicleSpawn, ModelTagsAndPhysicsAngles) {
    VehicleFixture fx;
    const EntityHandle h = fx.vehicle_entity("jeep_test", "xmodel\\xmodel/jeep");
    fx.place(h, {0, 0, 0}, {720, 400000, -400000});
    ASSERT_TRUE(fx.spawn_vehicle(h));
    const Vehicle& v = fx.host->vehicles.vehicles.at(h);
    EXPECT_TRUE(fx.source->loads.contains("jeep"));
    EXPECT_EQ(v.physics.model.wheels[0].found, 1u);
    EXPECT_EQ(v.physics.model.wheels[0].position, (math::Vec3{40, 20, 0}));
    // Tags are found one by one: a missing wheel leaves its own entry unfound and does not spoil
    // the others.
    EXPECT_EQ(v.physics.model.wheels[1].found, 0u);
    EXPECT_EQ(v.physics.model.wheels[3].found, 1u);
    EXPECT_EQ(v.physics.model.has_barrel, 1u);
    EXPECT_EQ(v.physics.model.has_secondary_gun, 0u);
    // 400000 is 1111 full turns (399960) and 40 degrees, hence 40, and -40 for the negative angle,
    // while 720 passes unchanged. Only the physics state holds the reduced angles; the record
    // keeps the entity's own until a think publishes over them.
    EXPECT_EQ(v.physics.published.angles, (math::Vec3{720, 40, -40}));
    EXPECT_EQ(v.angles, (math::Vec3{720, 400000, -400000}));
}

// A model that does not load costs the vehicle its tags but not its spawn. The log carries both
// the cleaned name and the loader's reason.
TEST(VehicleSpawn, AFailedModelLoadWarnsAndSpawnsWithTheEmptyModel) {
    VehicleFixture fx;
    brov::testing::LogCapture log("vehicle_model.log");
    const EntityHandle h = fx.vehicle_entity("jeep_test", "xmodel/missing");
    ASSERT_TRUE(fx.spawn_vehicle(h));
    const Vehicle& v = fx.host->vehicles.vehicles.at(h);
    EXPECT_EQ(v.physics.model.wheels[0].found, 0u);
    EXPECT_EQ(v.physics.model.has_barrel, 0u);
    const std::string text = log.text();
    EXPECT_NE(text.find("vehicle model missing: "), std::string::npos);
    EXPECT_NE(text.find("not in the test set"), std::string::npos);
    // Without an asset source the result is the same empty record.
    EXPECT_EQ(load_vehicle_model(nullptr, "jeep").has_barrel, 0u);
}

TEST(VehicleSpawn, ANewModelReloadsTheVehiclesModelRecord) {
    VehicleFixture fx;
    const EntityHandle h = fx.vehicle_entity("jeep_test", "xmodel/missing");
    ASSERT_TRUE(fx.spawn_vehicle(h));
    ASSERT_EQ(fx.host->vehicles.vehicles.at(h).physics.model.wheels[0].found, 0u);
    // The field has to change before the reload, which takes the model name from the entity and
    // not from its caller.
    fx.host->set_field_unchecked(fx.ctx, h.number, h.generation, fx.ctx.intern_exact("model"),
                                 Value::string(fx.ctx.intern_exact("xmodel/jeep")));
    reload_vehicle_model(*fx.host, fx.ctx, h);
    const Vehicle& v = fx.host->vehicles.vehicles.at(h);
    EXPECT_EQ(v.physics.model.wheels[0].found, 1u);
    EXPECT_EQ(v.physics.model.wheels[0].position, (math::Vec3{40, 20, 0}));
    EXPECT_EQ(v.physics.model.has_barrel, 1u);
    // An entity without a vehicle record has nothing to reload.
    const EntityHandle plain = *fx.host->table().spawn_entity(fx.ctx);
    reload_vehicle_model(*fx.host, fx.ctx, plain);
    EXPECT_FALSE(fx.host->vehicles.vehicles.contains(plain));
}

// Two collision map entities name the same model, and the first has no brush model. The search
// ends at that first match, so the good second one is not used and the order in which they are
// made matters here.
TEST(VehicleCollmap, AnEmptyCollmapStopsTheSearch) {
    CollmapFixture fx;
    const EntityHandle v = fx.vehicle_entity();
    (void)fx.collmap(std::nullopt);
    (void)fx.collmap(2);
    brov::testing::LogCapture log("vehicle_collmap.log");
    ASSERT_TRUE(fx.spawn_vehicle(v));
    EXPECT_EQ(fx.host->vehicles.vehicles.at(v).has_collmap, 0u);
    EXPECT_NE(log.text().find("WARNING: Cannot use empty vehicle collmap for [xmodel/jeep]"), std::string::npos);
}

TEST(VehicleCollmap, TheFinalPassFindsALaterCollmap) {
    CollmapFixture fx;
    const EntityHandle v = fx.vehicle_entity();
    // The last argument defers the attachment, as the map spawn does, because a collision map
    // entity may come later in the map than its vehicle.
    ASSERT_TRUE(fx.spawn_vehicle(v, {}, true));
    EXPECT_EQ(fx.host->vehicles.vehicles.at(v).has_collmap, 0u);
    (void)fx.collmap(2);
    attach_vehicle_collmaps(*fx.host, fx.ctx);
    const Vehicle& r = fx.host->vehicles.vehicles.at(v);
    EXPECT_EQ(r.has_collmap, 1u);
    EXPECT_EQ(r.collmap_model, 2u);
    // Attaching replaces the contents outright: the 0x2080 bits of a vehicle without a collision
    // map are gone. The entity's shape and box change with it, the box now coming from brush model
    // 2.
    EXPECT_EQ(r.contents, 0xA00000u);
    const entity::GameEntity& e = *fx.table().get(v.number, v.generation);
    EXPECT_EQ(e.contents, 0xA00000u);
    EXPECT_EQ(e.shape, entity::EntityShape::Vehicle);
    EXPECT_EQ(e.maxs, (math::Vec3{10, 10, 10}));
}

// Follows one vehicle with two occupants into its corpse. The entity number is kept and the
// generation goes up by one, so handles held by scripts go stale while the new entity starts with
// a chosen set of fields: the type and capturing survive, a script's own my_flag does not.
TEST(VehicleCorpse, FreevehicleRenewsTheEntity) {
    VehicleFixture fx;
    const EntityHandle h = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(h));
    fx.set(h, "capturing", Value::integer(3));
    fx.set(h, "my_flag", Value::integer(9));
    Vehicle& v = fx.host->vehicles.vehicles.at(h);
    // Seats hold client numbers, so client 4 sits in seat 1, the driver's, and client 6 in seat 3.
    v.seats[1] = 4;
    v.seats[3] = 6;
    fx.host->vehicles.use_records[4] = VehicleUseRecord{};
    // Copied by value, since the record and the reference `v` are gone once the corpse exists.
    const std::array<std::optional<EntityHandle>, 4> sounds = v.sound_entities;

    make_vehicle_corpse(*fx.host, fx.ctx, h);
    EXPECT_FALSE(fx.host->entity_alive(h.number, h.generation));
    const EntityHandle corpse{h.number, h.generation + 1};
    ASSERT_TRUE(fx.host->vehicles.corpses.contains(corpse));
    EXPECT_TRUE(fx.host->vehicles.vehicles.empty());
    EXPECT_FALSE(fx.host->vehicles.slots[0]);
    EXPECT_EQ(fx.atoms.text(fx.get(corpse, "classname").as_atom()), "script_vehicle_corpse");
    EXPECT_EQ(fx.atoms.text(fx.get(corpse, "vehicletype").as_atom()), "jeep_test");
    EXPECT_EQ(fx.get(corpse, "capturing").as_int(), 3);
    EXPECT_EQ(fx.get(corpse, "vehicle_owner").kind(), gsc::ValueKind::Undefined);
    EXPECT_EQ(fx.get(corpse, "my_flag").kind(), gsc::ValueKind::Undefined);
    EXPECT_EQ(fx.get(corpse, "health").as_int(), 0);
    EXPECT_EQ(fx.get(corpse, "speed").as_float(), 0.0f);
    EXPECT_EQ(fx.get(corpse, "origin").as_vector(), (math::Vec3{1, 2, 3}));
    ASSERT_FALSE(fx.host->script.pending_notifies.empty());
    EXPECT_EQ(fx.host->script.pending_notifies.back().event, "death");
    // The death notify goes to the old handle, because threads waiting on the vehicle registered
    // under that one.
    EXPECT_EQ(fx.host->script.pending_notifies.back().receiver, h);
    // The occupants are out without an exit spot.
    EXPECT_EQ(fx.host->vehicles.exited_in_place, (std::set<std::uint64_t>{4, 6}));
    EXPECT_FALSE(fx.host->vehicles.use_records.contains(4));
    ASSERT_EQ(fx.host->vehicles.seat_links.size(), 2u);
    EXPECT_EQ(fx.host->vehicles.seat_links[0].kind, SeatLinkKind::Unlink);
    EXPECT_EQ(fx.host->vehicles.seat_links[0].client, 4u);
    EXPECT_FALSE(fx.host->vehicles.seat_links[0].exit_spot);
    ASSERT_TRUE(sounds[ALT_FIRE_CHANNEL]);
    ASSERT_TRUE(sounds[GUNNER_FIRE_CHANNEL]);
    for (const auto& sound : sounds) {
        if (sound) {
            EXPECT_FALSE(fx.host->entity_alive(sound->number, sound->generation));
        }
    }
    // Freeing the corpse touches neither slots nor seat links.
    const EntityHandle other = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(other));
    free_vehicle(*fx.host, corpse);
    EXPECT_TRUE(fx.host->vehicles.corpses.empty());
    // The new vehicle took slot 0 after the corpse had given it up. Freeing the corpse must not
    // clear the slot by its old number, or a living vehicle would lose its place.
    EXPECT_EQ(fx.host->vehicles.slots[0], other);
    EXPECT_EQ(fx.host->vehicles.seat_links.size(), 2u);
    EXPECT_EQ(fx.host->vehicles.exited_in_place.size(), 2u);
}

// An entity that never got a record is left alive and makes no corpse. Renewal is refused when the
// generation does not match, even though the entity number is in use.
TEST(VehicleCorpse, OnlyLiveVehiclesBecomeCorpses) {
    VehicleFixture fx;
    const EntityHandle plain = fx.vehicle_entity();
    make_vehicle_corpse(*fx.host, fx.ctx, plain);
    EXPECT_TRUE(fx.host->entity_alive(plain.number, plain.generation));
    EXPECT_TRUE(fx.host->vehicles.corpses.empty());
    EXPECT_EQ(fx.get(plain, "health").as_int(), 0);
    EXPECT_FALSE(renew_entity_identity(*fx.host, fx.ctx, EntityHandle{plain.number, plain.generation + 1}));
    EXPECT_FALSE(renew_entity_identity(*fx.host, fx.ctx, EntityHandle{1022, 0}));
}

TEST(VehicleCorpse, FreeingAVehicleEntityDropsItsRecord) {
    CollmapFixture fx;
    const EntityHandle v = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(v));
    const std::uint64_t changes = fx.host->geometry.collision_changes;
    spawn_services(*fx.host).free_entity(*fx.host, v);
    EXPECT_TRUE(fx.host->vehicles.vehicles.empty());
    EXPECT_FALSE(fx.host->vehicles.slots[0]);
    // This vehicle never had a collision map attached, so freeing it leaves the collision world's
    // change count as it was.
    EXPECT_EQ(fx.host->geometry.collision_changes, changes);
}

// A player counts as inside while a seat holds their client number, and also after an exit without
// an exit spot, until their origin is set. The receiver is checked first: none at all and a
// non-player give different errors.
TEST(VehicleMethods, IsinvehicleAndFreevehicle) {
    VehicleFixture fx;
    const EntityHandle player = fx.client(2);
    const EntityHandle v = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(v));
    auto isin = [&](gsc::Receiver self) { return builtin_isinvehicle(*fx.host, fx.ctx, self, {}); };
    const gsc::Receiver as_player = gsc::Receiver::entity(player.ent_id());
    EXPECT_EQ(std::string(isin(gsc::Receiver::none()).error().text()), "needs an entity receiver");
    EXPECT_EQ(std::string(isin(gsc::Receiver::entity(v.ent_id())).error().text()), "that entity is not a player");
    EXPECT_EQ(isin(as_player)->as_int(), 0);
    fx.host->vehicles.vehicles.at(v).seats[2] = 2;
    EXPECT_EQ(isin(as_player)->as_int(), 1);
    fx.host->vehicles.vehicles.at(v).seats[2].reset();
    // The seat is already empty, so only the exited-in-place entry can make the answer 1 here.
    fx.host->vehicles.exited_in_place.insert(2);
    EXPECT_EQ(isin(as_player)->as_int(), 1);
    fx.set(player, "origin", Value::vector({5, 5, 5}));
    EXPECT_EQ(isin(as_player)->as_int(), 0);

    const EntityHandle plain = fx.spawn();
    EXPECT_EQ(std::string(builtin_freevehicle(*fx.host, fx.ctx, gsc::Receiver::entity(plain.ent_id()), {})
                              .error()
                              .text()),
              "entity is not a script_vehicle");
    ASSERT_TRUE(builtin_freevehicle(*fx.host, fx.ctx, gsc::Receiver::entity(v.ent_id()), {}));
    EXPECT_EQ(fx.host->vehicles.corpses.size(), 1u);
}

}  // namespace
}  // namespace brov::game::vehicle
