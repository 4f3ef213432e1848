/*
 * Checks which vehicle a player's use key would reach, asked through the shared CoD1 services with
 * a jeep spawned by the vehicle fixture. Each case builds its own fixture, so a change made to the
 * jeep's record or fields does not leak into the next.
 */
#include "game/cod1/spawn_services.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "game/vehicle/vehicle_testing.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;
using math::Vec3;

// A usable jeep at (1, 2, 3) facing +y, its box 100 long and 60 wide, and a
// player 102 units behind its centre looking along it (the box starts 52
// units ahead of him).
struct UseFixture : game::vehicle::testing::VehicleFixture {
    UseFixture() {
        jeep = vehicle_entity();
        world::SpawnArgs usable;
        usable.pairs = {{"spawnflags", "1"}};
        EXPECT_TRUE(spawn_vehicle(jeep, usable));
        set(jeep, "health", gsc::Value::integer(100));
        (void)client(0);
    }
    game::vehicle::Vehicle& record() { return host->vehicles.vehicles.at(jeep); }
    // The jeep's centre is at y = 2 and its box reaches 50 units back to y = -48, so the default
    // eye at y = -100 is 52 units short of it.
    std::optional<std::pair<EntityHandle, float>> target(const Vec3& eye = {1, -100, 30},
                                                         const Vec3& view = {0, 90, 0}) {
        return spawn_services_cod1().vehicle_use_target(*host, ctx, 0, eye, view);
    }
    EntityHandle jeep;
};

TEST(VehicleUseTarget, TheJeepOnTheViewRayWithinReachIsOfferedWithItsDistance) {
    UseFixture f;
    const std::optional<std::pair<EntityHandle, float>> found = f.target();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, f.jeep);
    EXPECT_NEAR(found->second, 52.0f, 1e-3f);
}

TEST(VehicleUseTarget, NoneOutOfReachLookingAwayOrWhereTheJeepMayNotBeUsed) {
    {
        UseFixture f;
        EXPECT_FALSE(f.target({1, -200, 30})) << "the box starts 152 units ahead";
        EXPECT_FALSE(f.target({1, -100, 30}, {0, 270, 0})) << "looking away";
        EXPECT_FALSE(f.target({1, -100, 100})) << "above the box";
    }
    {
        UseFixture f;
        // Clearing these bits in the record is enough to refuse the jeep; its place and health
        // stay good.
        f.record().contents &= ~game::vehicle::VEHICLE_USABLE_CONTENTS;
        EXPECT_FALSE(f.target()) << "not usable";
    }
    {
        UseFixture f;
        f.set(f.jeep, "health", gsc::Value::integer(0));
        EXPECT_FALSE(f.target()) << "no health";
    }
    {
        UseFixture f;
        // Client 0, the one asking, now sits in seat 3.
        f.record().seats[3] = 0;
        EXPECT_FALSE(f.target()) << "already seated";
    }
}

}  // namespace
}  // namespace brov::game::cod1
