/*
 * Checks the driven turret's shot test and the drive planner's view of the collision world against
 * small built scenes. The turret cases run as a table: each fills a fresh set of cubes, fires one
 * fixed shot along +x and compares the verdict. The drive test changes its world after wrapping
 * it, so its steps depend on their order.
 */
#include "bots/cod1/vehicles.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bots/cod1/breach_testing.h"
#include "world/collision/scene_testing.h"
#include "world/collision/world.h"

namespace brov::bots::cod1 {
namespace {

using game::entity::EntityHandle;
using math::Vec3;

// Solid cubes as posed models, each owned by an entity; keeps their brushes.
struct TurretModels : testing::BreachCubes {
    // Fixes the handle's generation at 1, as in `own`, so a case names an owner by number alone.
    void cube(const Vec3& origin, float half, std::uint32_t owner) { BreachCubes::cube(origin, half, {owner, 1}); }
};

// The target is entity 40, the owner number the cases give its cube. Placed at x 400, its
// footprint runs from x 350 to 450 and y -30 to 30.
OccupiedVehicle turret_target(const Vec3& origin) {
    OccupiedVehicle v;
    v.entity = 40;
    v.origin = origin;
    v.mins = {-50, -30, 0};
    v.maxs = {50, 30, 60};
    v.occupant_teams = {1};
    return v;
}

TEST(TurretShotHits, TheTargetsModelOrAWorldHitAtItsFootprintCounts) {
    const world::CollisionWorld open;
    const world::CollisionWorld room = world::room();
    const EntityHandle own{30, 1};
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        Vec3 target;
        std::function<void(TurretModels&)> models;
        bool hits;
    };
    const auto none = [](TurretModels&) {};
    const Case cases[] = {
        {"nothing in the way", &open, {400, 0, 0}, none, false},
        {"the target's model", &open, {400, 0, 0}, [](TurretModels& m) { m.cube({400, 0, 30}, 30, 40); }, true},
        {"another model first", &open, {400, 0, 0},
         [](TurretModels& m) {
             // Owner 99 is neither `own` nor the target, so this nearer cube ends the shot before
             // it reaches entity 40.
             m.cube({200, 0, 30}, 20, 99);
             m.cube({400, 0, 30}, 30, 40);
         },
         false},
        {"the own vehicle's model is passed", &open, {400, 0, 0},
         [](TurretModels& m) {
             // Owner 30 is `own`, so the shot goes through this cube and meets the target's behind
             // it.
             m.cube({100, 0, 30}, 20, 30);
             m.cube({400, 0, 30}, 30, 40);
         },
         true},
        {"the wall just past the target", &room, {200, 0, 0}, none, true},
        {"the wall far from the target", &room, {0, 200, 0}, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurretModels models;
        c.models(models);
        const bots::TurretTags tags{{0, 0, 30}, {1, 0, 0}, 4000.0f, {}};
        EXPECT_EQ(turret_shot_hits(*c.world, models.models, own, tags, turret_target(c.target)), c.hits);
    }
}

TEST(DriveWorldCod1, BoxesMeetTheWorldAndTheStateBytesFollowTheBrushModels) {
    world::CollisionWorld room = world::door_room();
    const DriveWorldCod1 world(room);
    EXPECT_FALSE(world.box_blocked({0, 0, 18}, {-30, -30, 0}, {30, 30, 48}));
    // The box reaches x 260 here, but only x 30 in the check above.
    EXPECT_TRUE(world.box_blocked({230, 0, 18}, {-30, -30, 0}, {30, 30, 48}));
    EXPECT_TRUE(box_blocked_by_world_or_entities(room, {230, 0, 18}, {-30, -30, 0}, {30, 30, 48}, 0x201));
    EXPECT_FALSE(box_blocked_by_world_or_entities(room, {230, 0, 18}, {-30, -30, 0}, {30, 30, 48}, 0x2000));
    ASSERT_GT(room.submodels.size(), 1u);
    // `world` holds a reference to `room`, so the bytes read next must show this change without a
    // new wrapper.
    room.set_submodel_enabled(1, 0);
    const std::vector<std::uint8_t> bytes = world.entity_state_bytes();
    ASSERT_EQ(bytes.size(), room.submodel_enabled.size());
    EXPECT_EQ(bytes.at(1), 0);
    // The box of the door's model holds its one brush, where the map put it.
    const std::vector<bots::EntityBox> boxes = world.entity_boxes();
    ASSERT_EQ(boxes.size(), room.submodels.size());
    const Vec3 brush_mins{100, -32, 0};
    const Vec3 brush_maxs{120, 32, 128};
    // One-sided bounds let the reported box be larger than the brush, but never cut into it.
    for (int a = 0; a < 3; ++a) {
        EXPECT_LE(boxes[1].mins[a], brush_mins[a]) << a;
        EXPECT_GE(boxes[1].maxs[a], brush_maxs[a]) << a;
    }
}

}  // namespace
}  // namespace brov::bots::cod1
