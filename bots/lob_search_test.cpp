#include "bots/lob_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/cod2/pmove_testing.h"

namespace brov::bots {
namespace {

namespace t = game::cod2::testing;

// A frag-like throw from an eye 60 above (-200, 0) in the box room (floor
// 0, ceiling 256, walls at ±256).
LobThrow throw_from_corner() {
    LobThrow lob;
    lob.own = {-200.0f, 0.0f, 0.0f};
    lob.start = {-200.0f, 0.0f, 60.0f};
    lob.speed = 500.0f;
    lob.up_speed = 0.0f;
    lob.fuse_ms = 3000;
    lob.explosion_radius = 100.0f;
    return lob;
}

// The room with a 64-high ledge over x 100..200, y -100..100.
const t::Scene& lob_ledge_room() {
    static const std::unique_ptr<t::Scene> room = t::ledge_room(64.0f);
    return *room;
}

TEST(Cod2LobSearch, AFlightInTheOpenFollowsItsStepsUntilTheFuseRunsOut) {
    const world::CollisionWorld& world = *t::box_room().level.collision;
    LobThrow lob = throw_from_corner();
    lob.speed = 100.0f;
    lob.up_speed = 200.0f;
    lob.fuse_ms = 500;
    // Ten steps: 100 × 0.5 along, 200 × 0.5 up, 10² units of fall.
    const math::Vec3 landing = lob_landing_cod2(world, lob, 0.0f, 0.0f);
    EXPECT_NEAR(landing[0], -150.0f, 0.01f);
    EXPECT_NEAR(landing[1], 0.0f, 0.01f);
    EXPECT_NEAR(landing[2], 60.0f, 0.01f);
    // A fuse ending within a step still runs that step.
    lob.fuse_ms = 451;
    EXPECT_NEAR(lob_landing_cod2(world, lob, 0.0f, 0.0f)[0], -150.0f, 0.01f);
    lob.fuse_ms = 0;
    EXPECT_EQ(lob_landing_cod2(world, lob, 0.0f, 0.0f), lob.start);
}

TEST(Cod2LobSearch, AFlightEndsWhereItMeetsTheWorld) {
    const world::CollisionWorld& world = *lob_ledge_room().level.collision;
    LobThrow lob = throw_from_corner();
    // Slow and flat along -x it comes down on the floor before the wall
    // (x -256); a faster one meets the wall; fast and flat along +x it
    // meets the ledge's face (x 100).
    lob.speed = 100.0f;
    const math::Vec3 floor = lob_landing_cod2(world, lob, 0.0f, 180.0f);
    EXPECT_NEAR(floor[2], 0.0f, 0.2f);
    EXPECT_LT(floor[0], -200.0f);
    EXPECT_GT(floor[0], -256.0f);
    lob.speed = 300.0f;
    const math::Vec3 wall = lob_landing_cod2(world, lob, 0.0f, 180.0f);
    EXPECT_NEAR(wall[0], -256.0f, 0.2f);
    EXPECT_GT(wall[2], 0.0f);
    lob.speed = 900.0f;
    const math::Vec3 face = lob_landing_cod2(world, lob, 0.0f, 0.0f);
    EXPECT_NEAR(face[0], 100.0f, 0.2f);
    EXPECT_GT(face[2], 0.0f);
    EXPECT_LT(face[2], 64.0f);
}

TEST(Cod2LobSearch, TheLandingNearestTheAimPointWins) {
    const world::CollisionWorld& world = *lob_ledge_room().level.collision;
    // On the ledge, before it and beside it.
    for (const math::Vec3 aim :
         {math::Vec3{150.0f, 0.0f, 64.0f}, math::Vec3{40.0f, 0.0f, 0.0f}, math::Vec3{0.0f, 150.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << aim[0] << " " << aim[1] << " " << aim[2]);
        const LobThrow lob = throw_from_corner();
        const LobPlan plan = search_lob_cod2(world, lob, aim);
        ASSERT_TRUE(plan.found);
        const float yaw = std::atan2(aim[1] - lob.start[1], aim[0] - lob.start[0]) * 57.29578f;
        EXPECT_NEAR(plan.yaw, yaw, 0.001f);
        const float chosen = lob_distance(lob_landing_cod2(world, lob, -plan.pitch, plan.yaw), aim);
        EXPECT_LT(chosen, LOB_LANDING_REACH);
        for (int i = 0; i < LOB_ELEVATION_COUNT; ++i) {
            const float elevation = LOB_LOWEST_ELEVATION + LOB_ELEVATION_STEP * static_cast<float>(i);
            const math::Vec3 landing = lob_landing_cod2(world, lob, elevation, plan.yaw);
            if (lob_distance(landing, lob.own) < lob.explosion_radius) continue;
            const float miss = lob_distance(landing, aim);
            if (elevation < -plan.pitch) {
                EXPECT_GT(miss, chosen) << "elevation " << elevation;
            } else {
                EXPECT_GE(miss, chosen) << "elevation " << elevation;
            }
        }
    }
    // On the ledge the grenade comes to rest on its top.
    const LobThrow lob = throw_from_corner();
    const LobPlan onto = search_lob_cod2(world, lob, {150.0f, 0.0f, 64.0f});
    EXPECT_NEAR(lob_landing_cod2(world, lob, -onto.pitch, onto.yaw)[2], 64.0f, 0.2f);
}

TEST(Cod2LobSearch, AnEqualLandingOfALaterElevationDoesNotReplaceTheFirst) {
    // Without a forward speed every elevation flies the same: straight up
    // and down onto the aim point.
    const world::CollisionWorld& world = *t::box_room().level.collision;
    LobThrow lob;
    lob.start = {0.0f, 0.0f, 60.0f};
    lob.own = {-200.0f, 0.0f, 0.0f};
    lob.speed = 0.0f;
    lob.up_speed = 300.0f;
    lob.fuse_ms = 3000;
    lob.explosion_radius = 50.0f;
    const LobPlan plan = search_lob_cod2(world, lob, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(plan.found);
    EXPECT_EQ(plan.pitch, 10.0f);
}

TEST(Cod2LobSearch, NoLandingWithin150OfTheAimPointGivesNoPlan) {
    const world::CollisionWorld& world = *t::box_room().level.collision;
    LobThrow lob = throw_from_corner();
    lob.speed = 100.0f;
    lob.explosion_radius = 10.0f;
    EXPECT_FALSE(search_lob_cod2(world, lob, {250.0f, 250.0f, 0.0f}).found);
    EXPECT_TRUE(search_lob_cod2(world, lob, {-100.0f, 0.0f, 0.0f}).found);
}

TEST(Cod2LobSearch, LandingsWithinTheGrenadesRadiusOfTheThrowerAreRefused) {
    const world::CollisionWorld& world = *t::box_room().level.collision;
    LobThrow lob = throw_from_corner();
    lob.speed = 100.0f;
    const math::Vec3 aim{-120.0f, 0.0f, 0.0f};
    lob.explosion_radius = 10.0f;
    const LobPlan near = search_lob_cod2(world, lob, aim);
    ASSERT_TRUE(near.found);
    // Every landing of so slow a throw lies within 200 of the thrower.
    lob.explosion_radius = 200.0f;
    EXPECT_FALSE(search_lob_cod2(world, lob, aim).found);
    // The refusal spares only the landings it covers: a radius just past
    // the chosen landing moves the choice to a farther one or to none.
    lob.explosion_radius = lob_distance(lob_landing_cod2(world, lob, -near.pitch, near.yaw), lob.own) + 0.5f;
    const LobPlan farther = search_lob_cod2(world, lob, aim);
    EXPECT_FALSE(farther.found && farther.pitch == near.pitch);
    if (farther.found) {
        EXPECT_GE(lob_distance(lob_landing_cod2(world, lob, -farther.pitch, farther.yaw), lob.own),
                  lob.explosion_radius);
    }
}

TEST(Cod2LobSearch, AGrenadeWithoutAFuseIsDroppedWhenTheStartQualifies) {
    const world::CollisionWorld& world = *t::box_room().level.collision;
    struct Case {
        const char* name;
        std::int32_t fuse;
        float radius;
        math::Vec3 aim;
        bool found;
    };
    // The start is 60 above the thrower's origin.
    const Case cases[] = {
        {"start outside the radius, aim close", 0, 50.0f, {100.0f, 0.0f, 60.0f}, true},
        {"a negative fuse counts as none", -5, 50.0f, {100.0f, 0.0f, 60.0f}, true},
        {"aim 149 away", 0, 50.0f, {149.0f, 0.0f, 60.0f}, true},
        {"aim 150 away", 0, 50.0f, {150.0f, 0.0f, 60.0f}, false},
        {"start inside the radius", 0, 60.5f, {100.0f, 0.0f, 60.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobThrow lob;
        lob.start = {0.0f, 0.0f, 60.0f};
        lob.own = {0.0f, 0.0f, 0.0f};
        lob.speed = 500.0f;
        lob.fuse_ms = c.fuse;
        lob.explosion_radius = c.radius;
        const LobPlan plan = search_lob_cod2(world, lob, c.aim);
        EXPECT_EQ(plan.found, c.found);
        if (c.found) {
            EXPECT_EQ(plan.pitch, 10.0f);
            EXPECT_EQ(plan.yaw, 0.0f);
        }
    }
}

}  // namespace
}  // namespace brov::bots
