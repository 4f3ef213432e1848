#include "game/mover/mover_step.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/builtins/builtins_testing.h"
#include "game/mover/mover_methods.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::mover {
namespace {

// The door brush of the room (model 1: x 100..120, y −32..32, z 0..128)
// as a solid mover at the origin, linked in the collision world.
struct SweptFixture : builtins::testing::BuiltinFixture {
    SweptFixture() : BuiltinFixture(RULES_COD1_1_1) {
        level->geometry.collision_world = &collision;
        level->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        mover = *level->table().spawn_entity(ctx);
        entity::GameEntity* e = level->table().get(mover.number, mover.generation);
        e->collision_model = 1;
        e->shape = entity::EntityShape::BrushModel;
        e->contents = 1;
        e->mins = {100.0f, -32.0f, 0.0f};
        e->maxs = {120.0f, 32.0f, 128.0f};
        write_mover_field(*level, ctx, mover, "origin", gsc::Value::vector({}));
        area::relink_entity(*level, ctx, mover.number, mover.generation);
    }
    MoverRecord& record() { return get_or_insert(level->movers, mover); }
    MoverPushPlan step() {
        level->level_clock.time += 50;
        return mover_push(*level, ctx, mover);
    }
    world::CollisionWorld collision =
        world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
    entity::EntityHandle mover;
};

TEST(MoverSweptBox, ASlideSweepsTheLinkBoundsWidenedByTheMove) {
    SweptFixture f;
    (void)start_mover_motion(f.record().move(), 0, {}, {-20.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.0f});
    const MoverPushPlan plan = f.step();
    ASSERT_TRUE(plan.query_done);
    ASSERT_TRUE(plan.touched);
    EXPECT_EQ(plan.new_origin, (math::Vec3{-1.0f, 0.0f, 0.5f}));
    // The link box of the old pose (a unit wider than the model), its min x
    // moved back by 1 and its max z up by 0.5.
    EXPECT_EQ(plan.swept_mins, (math::Vec3{98.0f, -33.0f, -1.0f}));
    EXPECT_EQ(plan.swept_maxs, (math::Vec3{121.0f, 33.0f, 129.5f}));
}

TEST(MoverSweptBox, ARotationSweepsTheCubeOfTheModelsReachAboutTheOldOrigin) {
    SweptFixture f;
    (void)start_mover_motion(f.record().rotate(), 0, {}, {0.0f, 90.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    // The first step has no linked pose to compare with: the pose it links
    // is the one it would compare with.
    EXPECT_FALSE(f.step().query_done);
    const MoverPushPlan plan = f.step();
    ASSERT_TRUE(plan.query_done);
    const float r = std::sqrt(120.0f * 120.0f + 32.0f * 32.0f + 128.0f * 128.0f);
    EXPECT_EQ(plan.swept_mins, (math::Vec3{-r, -r, -r}));
    EXPECT_EQ(plan.swept_maxs, (math::Vec3{r, r, r}));
}

TEST(MoverSweptBox, AMoverThatIsNotSolidOrHasNoCollisionModelQueriesNothing) {
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        SweptFixture f;
        entity::GameEntity* e = f.level->table().get(f.mover.number, f.mover.generation);
        if (solid) {
            e->collision_model.reset();
        } else {
            e->contents = 0;
        }
        (void)start_mover_motion(f.record().move(), 0, {}, {-20.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        const MoverPushPlan plan = f.step();
        EXPECT_FALSE(plan.query_done);
        EXPECT_FALSE(plan.touched);
    }
}

TEST(MoverSweptBox, AModelWhoseCollisionFlagIsClearMovesButQueriesNothing) {
    SweptFixture f;
    f.collision.set_submodel_enabled(1, 0);
    (void)start_mover_motion(f.record().move(), 0, {}, {-20.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    MoverPushPlan plan = f.step();
    EXPECT_FALSE(plan.query_done);
    EXPECT_FALSE(plan.touched);
    EXPECT_EQ(plan.new_origin, (math::Vec3{-1.0f, 0.0f, 0.0f}));
    // With the flag set again the next step sweeps.
    f.collision.set_submodel_enabled(1, 1);
    plan = f.step();
    EXPECT_TRUE(plan.query_done);
    EXPECT_TRUE(plan.touched);
}

}  // namespace
}  // namespace brov::game::mover
