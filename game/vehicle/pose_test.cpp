/*
 * Pins how the entity-state values a vehicle publishes become tag angles, how its skeleton is
 * found and remembered, and where its tags end up in the world. The first test converts plain
 * numbers; the other two run on a seated-vehicle fixture, whose source counts the loads it serves.
 */
#include "game/vehicle/pose.h"

#include <gtest/gtest.h>

#include "game/vehicle/records.h"
#include "game/vehicle/seat_testing.h"
#include "testing/log_capture.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using testing::SeatFixture;

TEST(VehiclePoseParams, BodyTiltFromTheOrigin2Bytes) {
    VehicleExtras level;
    // 127 is the level value of a body byte. The middle component is no tilt: its 33 comes out as
    // the secondary base's yaw.
    level.origin2 = {127, 33, 127};
    level.angles2 = {4, 5, 6};
    level.time = 2500;
    const VehiclePoseParams p = pose_params_from_extras(level, 2);
    EXPECT_EQ(p.body, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(p.turret, (math::Vec3{0, 5, 0}));
    EXPECT_EQ(p.barrel, (math::Vec3{4, 0, 0}));
    EXPECT_EQ(p.secondary_base, (math::Vec3{0, 33, 0}));
    EXPECT_EQ(p.secondary_gun, (math::Vec3{6, 0, 0}));
    EXPECT_EQ(p.time, 2.5f);
    EXPECT_EQ(p.constant, 0.75f);
    EXPECT_EQ(p.type, 2u);
    VehicleExtras tilted;
    // The fraction is dropped before the scaling: 255.9 counts as 255, and 255 - 127 gives the 128
    // below. At the other end, 0 - 127 gives exactly -30 degrees.
    tilted.origin2 = {0, 0, 255.9f};
    const VehiclePoseParams t = pose_params_from_extras(tilted, 1);
    EXPECT_EQ(t.body[0], -30.0f);
    EXPECT_EQ(t.body[2], 128.0f * 30.0f / 127.0f);
}

TEST(VehicleSkeleton, ReadFromTheXmodelPathCachedUnderTheNameAsWritten) {
    SeatFixture fx;
    brov::testing::LogCapture log("vehicle_skeleton.log");
    EXPECT_TRUE(vehicle_skeleton(*fx.host, "models\\xmodel\\seated"));
    EXPECT_TRUE(fx.host->vehicles.vehicle_skeletons.contains("models\\xmodel\\seated"));
    EXPECT_FALSE(vehicle_skeleton(*fx.host, "xmodel/missing"));
    EXPECT_FALSE(vehicle_skeleton(*fx.host, "xmodel/missing"));
    // The failure itself is remembered, so the second request neither loads again nor logs again.
    EXPECT_EQ(fx.source->loads["missing"], 1);
    const std::string text = log.text();
    EXPECT_NE(text.find("vehicle model xmodel/missing: "), std::string::npos);
    // The first and last match being the same position means the text was logged just once.
    EXPECT_EQ(text.find("vehicle model"), text.rfind("vehicle model"));
    // Without "xmodel/" the path is empty.
    EXPECT_FALSE(vehicle_skeleton(*fx.host, "seated"));
}

TEST(PoseVehicleEntity, TagsFollowTheVehicleAndItsTurret) {
    SeatFixture fx;
    const EntityHandle tank = fx.seated_vehicle("tank_seats", {100, 0, 3});
    Vehicle& v = fx.vehicle(tank);
    v.angles = {0, 90, 0};
    v.extras.angles2 = {0, 90, 0};
    const std::optional<world::PosedVehicleModel> posed = pose_vehicle_entity(*fx.host, fx.ctx, tank, 0);
    ASSERT_TRUE(posed);
    // "tag_flash" is 60 ahead of the turret at (0, 0, 40): the turret turned
    // by 90 on a vehicle turned by 90 points it along -x.
    const std::optional<PosedTag> flash = posed_tag(*posed, "tag_flash");
    ASSERT_TRUE(flash);
    // The tank stands at x = 100, so 60 along -x leaves 40; the height is 3 + 40.
    EXPECT_NEAR(flash->origin[0], 40.0f, 1e-3f);
    EXPECT_NEAR(flash->origin[1], 0.0f, 1e-3f);
    EXPECT_NEAR(flash->origin[2], 43.0f, 1e-3f);
    const math::Vec3 f = quat_forward(flash->rotation);
    EXPECT_NEAR(f[0], -1.0f, 1e-5f);
    EXPECT_FALSE(posed_tag(*posed, "tag_nothing"));
    // Not a vehicle, or no skeleton: no pose.
    EXPECT_FALSE(pose_vehicle_entity(*fx.host, fx.ctx, fx.players[0], 0));
    fx.set(tank, "model", fx.str("xmodel/missing"));
    EXPECT_FALSE(pose_vehicle_entity(*fx.host, fx.ctx, tank, 0));
}

}  // namespace
}  // namespace brov::game::vehicle
