/*
 * Checks the level-backed host and the level-wide contact check against a real level state. The
 * fixture registers two vehicle definitions and two live entities, of which one is in the vehicle
 * map, and the tests edit that vehicle in place to reach other cases. The last two tests need no
 * fixture: one runs on a level without vehicles, the other on bare results.
 */
#include "game/cod1/vehicle_contact_level.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/internal_error.h"
#include "game/vehicle/info.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "game/cod1/frame_testing.h"

namespace brov::game::cod1 {
namespace {

// A UO level with a jeep and a tank definition and one spawned vehicle.
class LevelVehicleContact : public ::testing::Test {
  protected:
    // The order of `infos` matters: index 0 is the jeep and index 1 the tank, which the vehicle
    // uses at first. `other` is spawned but left out of the map, to stand for a live entity that
    // is no vehicle.
    LevelVehicleContact() {
        auto jeep = std::make_shared<game::vehicle::VehicleInfo>();
        jeep->type = 1;
        jeep->hit_person_sound = 12;
        auto tank = std::make_shared<game::vehicle::VehicleInfo>();
        tank->type = 2;
        level->state->vehicles.infos = {jeep, tank};
        gsc::vm::ThrowawayCtx scratch(level->vm);
        vehicle = *level->state->table().spawn_entity(scratch.ctx);
        other = *level->state->table().spawn_entity(scratch.ctx);
        game::vehicle::Vehicle v;
        v.origin = {1.0f, 2.0f, 3.0f};
        v.velocity = {400.0f, 0.0f, 0.0f};
        v.info_index = 1;
        v.seats[1] = 5;
        level->state->vehicles.vehicles.emplace(vehicle, v);
    }

    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    game::entity::EntityHandle vehicle{};
    game::entity::EntityHandle other{};
};

TEST_F(LevelVehicleContact, OnlyALiveEntityOfTheVehicleMapIsAVehicle) {
    LevelVehicleContactHost host(*level);
    const std::optional<ContactVehicleCod1> found = host.vehicle_for_entity(vehicle.number);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, static_cast<std::int32_t>(vehicle.number));
    EXPECT_EQ(found->generation, vehicle.generation);
    EXPECT_EQ(found->origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(found->velocity, (math::Vec3{400.0f, 0.0f, 0.0f}));
    // `other` is alive, so it gets past the handle lookup and must fail at the vehicle map.
    EXPECT_FALSE(host.vehicle_for_entity(other.number));
    EXPECT_FALSE(host.vehicle_for_entity(1022));
    EXPECT_FALSE(host.vehicle_for_entity(5000));
}

TEST_F(LevelVehicleContact, TheInfoGivesTypeHitEventAndDriver) {
    LevelVehicleContactHost host(*level);
    std::optional<VehicleDamageInfoCod1> info = host.vehicle_info(static_cast<std::int32_t>(vehicle.number),
                                                                  vehicle.generation);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, 2);
    // The tank's definition sets no hit sound, and 0 means that no hit event is raised.
    EXPECT_EQ(info->hit_person_event, 0);
    EXPECT_EQ(info->driver, 5);
    // Switching to the jeep and emptying seat 1 changes the answer at once, as the host reads the
    // level on each call and caches nothing.
    level->state->vehicles.vehicles.at(vehicle).info_index = 0;
    level->state->vehicles.vehicles.at(vehicle).seats[1].reset();
    info = host.vehicle_info(static_cast<std::int32_t>(vehicle.number), vehicle.generation);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, 1);
    EXPECT_EQ(info->hit_person_event, 12);
    EXPECT_FALSE(info->driver);
    // An old generation is another entity.
    EXPECT_FALSE(host.vehicle_info(static_cast<std::int32_t>(vehicle.number), vehicle.generation + 1));
}

TEST_F(LevelVehicleContact, AnInfoIndexPastTheListIsAnInternalError) {
    // The list holds two definitions, so 7 lies past its end.
    level->state->vehicles.vehicles.at(vehicle).info_index = 7;
    LevelVehicleContactHost host(*level);
    EXPECT_THROW((void)host.vehicle_info(static_cast<std::int32_t>(vehicle.number), vehicle.generation),
                 InternalError);
}

TEST_F(LevelVehicleContact, HitTimesAreTheLevelsAndHealthComesFromTheGameRecord) {
    LevelVehicleContactHost host(*level);
    // Written through the host and read back from the level, which proves that both are the same
    // map and not a copy.
    host.last_hit_times()[3] = 1500;
    EXPECT_EQ(level->state->vehicles.person_hit_times.at(3), 1500);
    level->state->client_record(2)->health = 64;
    EXPECT_EQ(host.client_health(2), 64);
    EXPECT_EQ(host.client_health(9999), 0);
}

TEST(LevelVehicleContactCheck, ALevelWithoutVehiclesHasNoContact) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    PlayerCod1 player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {});
    // The trace has no world set. The check must return on the empty vehicle map before it would
    // trace.
    world::TraceContext trace;
    EXPECT_FALSE(check_level_vehicle_contact(*level, player, trace));
}

TEST(LevelVehicleContactCheck, OnlyAPushOrACrushHurts) {
    VehicleContactResult r;
    EXPECT_FALSE(vehicle_contact_hurts(r));
    r.kind = VehicleContactKind::Contact;
    EXPECT_FALSE(vehicle_contact_hurts(r));
    // With the kind still Contact, the crush flag alone is enough to count as hurting.
    r.crushed = true;
    EXPECT_TRUE(vehicle_contact_hurts(r));
    r.crushed = false;
    r.kind = VehicleContactKind::Push;
    EXPECT_TRUE(vehicle_contact_hurts(r));
}

}  // namespace
}  // namespace brov::game::cod1
