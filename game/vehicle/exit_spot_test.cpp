#include "game/vehicle/exit_spot.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "game/vehicle/seat_testing.h"
#include "game/vehicle/spawn.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using testing::SeatFixture;

constexpr ExitBox BOX{{-15, -15, 0}, {15, 15, 70}};

// Every player but `keep` moved far away, `keep` given the box.
void only_player_at(SeatFixture& fx, std::uint32_t keep, const math::Vec3& at) {
    for (std::uint32_t c = 0; c < 4; ++c) {
        entity::GameEntity* e = fx.table().get(fx.players[c].number, fx.players[c].generation);
        e->mins = BOX.mins;
        e->maxs = BOX.maxs;
        fx.place(fx.players[c], c == keep ? at : math::Vec3{-230, -230 + 20.0f * c, 3}, {});
    }
}

TEST(ExitSpot, TheFirstCandidateOfTheSideTheSearchStartsOn) {
    struct Case {
        const char* name;
        math::Vec3 reference;
        std::optional<math::Vec3> preferred;
        math::Vec3 want;
    };
    // Side half size 50 + 60 + 15 = 125, length 60 + 15 + 100 = 175; the
    // second axis of the angles is the right axis (-y at yaw 0).
    const Case cases[] = {
        {"a player beside a vehicle standing still", {0, 60, 3}, math::Vec3{0, 0, 0}, {15, 125, 7}},
        {"a sideways exit stays off the centre line", {-5, -60, 3}, std::nullopt, {-15, -125, 7}},
        {"a moving vehicle: behind its travel", {0, 60, 3}, math::Vec3{100, 0, 0}, {-175, 0, 7}},
        {"the reference at the origin: forward", {0, 0, 3}, std::nullopt, {175, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeatFixture fx;
        const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
        only_player_at(fx, 0, {-230, -230, 3});
        const std::optional<math::Vec3> spot =
            find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, c.reference, BOX, c.preferred, std::nullopt);
        ASSERT_TRUE(spot);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*spot)[i], c.want[i], 1e-4f) << i;
    }
}

TEST(ExitSpot, APlayerOnTheBasePointMovesTheSearchToTheGrid) {
    SeatFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    // Touching boxes overlap: a player 30 units off the base point blocks it
    // at both heights.
    only_player_at(fx, 1, {175, 30, 7});
    EXPECT_EQ(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt),
              (math::Vec3{95, -80, 7}));
    // Skipped, the player no longer blocks.
    EXPECT_EQ(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, 1u),
              (math::Vec3{175, 0, 7}));
    // 31 units off: no overlap.
    only_player_at(fx, 1, {175, 31, 7});
    EXPECT_EQ(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt),
              (math::Vec3{175, 0, 7}));
}

TEST(ExitSpot, ACandidateNeedsGroundWithin256Below) {
    SeatFixture fx;
    // 154 units above the floor: the drop is found.
    const EntityHandle high = fx.seated_vehicle("jeep_seats", {0, 0, 150});
    only_player_at(fx, 0, {-230, -230, 3});
    EXPECT_EQ(find_vehicle_exit_spot(*fx.host, fx.ctx, high, {0, 0, 0}, BOX, std::nullopt, std::nullopt),
              (math::Vec3{175, 0, 154}));
    // A world without ground under any candidate.
    world::CollisionWorld empty;
    fx.host->geometry.collision_world = &empty;
    EXPECT_FALSE(find_vehicle_exit_spot(*fx.host, fx.ctx, high, {0, 0, 0}, BOX, std::nullopt, std::nullopt));
}

TEST(ExitSpot, NoWorldNoVehicleOrADamagedDefinitionFindNothing) {
    SeatFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    only_player_at(fx, 0, {-230, -230, 3});
    EXPECT_FALSE(find_vehicle_exit_spot(*fx.host, fx.ctx, fx.players[0], {0, 0, 3}, BOX, std::nullopt,
                                        std::nullopt));
    auto damaged = std::make_shared<VehicleInfo>(*fx.host->vehicles.infos[0]);
    damaged->maxs[0] = -1000;
    fx.host->vehicles.infos[0] = damaged;
    EXPECT_FALSE(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt));
    damaged->maxs[0] = 50;
    damaged->collision_front_dist = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt));
    fx.host->geometry.collision_world = nullptr;
    damaged->collision_front_dist = 60;
    EXPECT_FALSE(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt));
}

// The seat fixture's floor plus submodel 1: a solid box over the jeep's
// middle, where the reach trace starts.
std::unique_ptr<world::CollisionWorld> floor_and_collmap() {
    tools::Bsp59Map map = tools::scene_room_with_brushes({testing::floor_brush()});
    world::BspFileV59& r = map.record;
    std::uint16_t solid = 0;
    while (r.materials.at(solid).content_flags != 1) ++solid;
    const std::uint32_t brush = tools::add_box_brush(r, {-40, -25, 0}, {40, 25, 60}, solid);
    r.models.push_back({{-40, -25, 0}, {40, 25, 60}, 0, 0, 0, 0, brush, 1});
    return std::make_unique<world::CollisionWorld>(world::build_collision_world(r, {}));
}

TEST(ExitSpot, WithACollmapTheReachTraceLooksThroughTheVehicleItself) {
    SeatFixture fx;
    const std::unique_ptr<world::CollisionWorld> cw = floor_and_collmap();
    fx.host->geometry.collision_world = cw.get();
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    only_player_at(fx, 0, {-230, -230, 3});
    Vehicle& v = fx.vehicle(jeep);
    v.has_collmap = 1;
    v.collmap_model = 1;
    // Solid to the exit search, so that only the pass keeps it out.
    v.contents |= 1;
    link_vehicle_collision(*fx.host, jeep);
    EXPECT_EQ(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt),
              (math::Vec3{175, 0, 7}));

    // The same box as another entity's model stops every reach trace.
    world::link_entity_model(*cw, 200, 1, world::EntityModelPlacement{v.origin, v.angles, v.contents});
    EXPECT_FALSE(find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace brov::game::vehicle
