/*
 * Checks the shot, cone, arc, stand and base entry functions against cube models in an empty
 * collision world, so every hit comes from a model. BreachRig serves the plain geometry tests,
 * StandScene adds a lattice graph and blockers, and BreachServer puts that scene behind a
 * FieldWorld for the functions that take a BotWorld. Many inputs sit at or just past a limit, such
 * as 399 units or 16000 ms.
 */
#include "bots/cod1/breach.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "base/internal_error.h"
#include "bots/cod1/breach_testing.h"
#include "bots/cod1/world_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots::cod1 {
namespace {

using math::Vec3;

// Breach models made of one solid cube each; the rig keeps their brushes.
struct BreachRig : testing::BreachCubes {
    world::CollisionWorld world;
};

TEST(BreachShots, AStraightShotNeedsRangeAndLandsOnTheTarget) {
    BreachRig rig;
    rig.cube({1000, 0, 0}, 32);
    // 40 and 72 fly over the cube; 16 hits it.
    EXPECT_EQ(shot_at_target_point(rig.world, rig.models, {0, 0, 0}, {1000, 0, 0}), (Vec3{1000, 0, 16}));
    BreachRig far;
    // The target is 100 units past the upper limit; the one below is 1 short of the lower limit.
    far.cube({1600, 0, 0}, 32);
    EXPECT_FALSE(shot_at_target_point(far.world, far.models, {0, 0, 0}, {1600, 0, 0}));
    BreachRig near;
    near.cube({399, 0, 0}, 32);
    EXPECT_FALSE(shot_at_target_point(near.world, near.models, {0, 0, 0}, {399, 0, 0}));
    // Nothing hit at all is no hit of the target.
    EXPECT_FALSE(shot_at_target_point(rig.world, {}, {0, 0, 0}, {1000, 0, 0}));
}

TEST(BreachShots, AnotherModelHitFirstFailsTheHeight) {
    BreachRig rig;
    rig.cube({1000, 0, 0}, 32);
    // This cube lies on the line for heights 16 and 0, while 40 and 72 pass over both. A model hit
    // is judged by its origin, so being only 70 units from the target does not help.
    rig.cube({930, 0, 0}, 32);
    EXPECT_FALSE(shot_at_target_point(rig.world, rig.models, {0, 0, 0}, {1000, 0, 0}));
}

TEST(BreachShots, TooFarForAStraightShotButInReachOfAnArc) {
    BreachRig rig;
    rig.cube({1600, 0, 0}, 500);
    EXPECT_FALSE(shot_at_target_point(rig.world, rig.models, {0, 0, 0}, {1600, 0, 0}));
    const std::optional<Vec3> arc = arc_aim_at(rig.world, rig.models, {9, 9}, {0, 0, 0}, 1000.0f, {1600, 0, 0});
    ASSERT_TRUE(arc);
    EXPECT_EQ((*arc)[0], 1600.0f);
    // The lift for the fall, about 1025 units here, comes on top of the height of 40.
    EXPECT_GT((*arc)[2], 40.0f);
    // The shooter's own model is passed.
    rig.models[0].owner = {9, 9};
    // With its only model skipped the flight meets nothing, and no hit means no aim.
    EXPECT_FALSE(arc_aim_at(rig.world, rig.models, {9, 9}, {0, 0, 0}, 1000.0f, {1600, 0, 0}));
    // {1, 1} owns nothing here, so the model is back in play; zero speed and 2001 units are
    // refused before any trace.
    EXPECT_FALSE(arc_aim_at(rig.world, rig.models, {1, 1}, {0, 0, 0}, 0.0f, {1600, 0, 0}));
    EXPECT_FALSE(arc_aim_at(rig.world, rig.models, {1, 1}, {0, 0, 0}, 1000.0f, {2001, 0, 0}));
}

TEST(BreachShots, TheLaunchConeSeesAModelBesideTheLine) {
    BreachRig rig;
    EXPECT_TRUE(launch_cone_clear(rig.world, rig.models, {0, 0, 0}, {1, 0, 0}, 4.0f, 320.0f));
    // 4 degrees at 300 units is 21 across: a cube 10 units off the line.
    rig.cube({300, 20, 0}, 4);
    // The edge ray at 180 degrees leans toward +y for this direction and meets the cube, which the
    // centre ray misses.
    EXPECT_FALSE(launch_cone_clear(rig.world, rig.models, {0, 0, 0}, {1, 0, 0}, 4.0f, 320.0f));
    // Straight up takes the branch with the fixed side axis, and the cube is far outside that
    // cone.
    EXPECT_TRUE(launch_cone_clear(rig.world, rig.models, {0, 0, 0}, {0, 0, 1}, 4.0f, 320.0f));
}

TEST(BreachStands, CandidatesByRingSectorRankAndNode) {
    // The links close into a ring, so all six nodes share one component and the first two drop out
    // by distance alone.
    nav::NavGraph graph = nav::testing::graph_from(
        {{399, 0, 0}, {1001, 0, 0}, {610, 0, 0}, {600, 0, 0}, {590, 0, 0}, {0, 700, 0}},
        {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
    nav::finish_nav_graph(graph);
    const std::vector<StandCandidate> order = breach_stand_candidates(graph, {0, 0, 0});
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].node, 3u);  // 600: key 0
    EXPECT_EQ(order[1].node, 2u);  // 610 and 590 share key 10: node 2 first
    EXPECT_EQ(order[2].node, 4u);
    EXPECT_EQ(order[0].sector, 0u);
    EXPECT_EQ(order[3].node, 5u);  // a quarter turn: sector 4
    EXPECT_EQ(order[3].sector, 4u);
}

// A lattice around a base at its middle, with blockers in some sectors.
struct StandScene {
    nav::NavGraph graph = nav::testing::lattice_graph(21, 21, 100.0f);
    BreachRig rig;
    Vec3 base{1000, 1000, 0};
    StandScene() {
        nav::finish_nav_graph(graph);
        // Must stay the first model: the thread test cuts the list down to it to get a scene
        // without blockers.
        rig.cube(base, 32);
        // On the line to the base from {1600, 1000}, a spot exactly 600 out and so with the best
        // possible key.
        rig.cube({1500, 1000, 30}, 40);
        rig.cube({1000, 1450, 30}, 40);
        rig.cube({700, 700, 30}, 40);
    }
};

TEST(BreachStands, TheStandsDoNotDependOnTheThreads) {
    StandScene s;
    const std::vector<Vec3> one = first_clear_stand_per_sector(s.graph, s.rig.world, s.rig.models, s.base, 1);
    const std::vector<Vec3> eight = first_clear_stand_per_sector(s.graph, s.rig.world, s.rig.models, s.base, 8);
    EXPECT_EQ(one, eight);
    EXPECT_EQ(one.size(), 16u);
    // The blockers push some sectors past their best-ranked node.
    const std::vector<BreachModel> base_only(s.rig.models.begin(), s.rig.models.begin() + 1);
    // The base's own cube has to remain, as without it no shot would land and the lists would
    // differ for that reason.
    EXPECT_NE(first_clear_stand_per_sector(s.graph, s.rig.world, base_only, s.base, 1), one);
    for (const Vec3& p : one) {
        const float r = std::hypot(p[0] - s.base[0], p[1] - s.base[1]);
        EXPECT_GE(r, 400.0f);
        EXPECT_LE(r, 1000.0f);
    }
}

// A world of eight empty slots over an empty collision world and the
// stand scene's graph.
struct BreachServer {
    testing::FieldWorld w;
    world::CollisionWorld empty;
    StandScene scene;
    BreachServer() {
        w.slot_count = 8;
        // `w` keeps addresses of this object's own members, so a BreachServer must not be copied
        // or moved.
        w.collision = &empty;
        w.graph = &scene.graph;
    }
};

TEST(BreachStands, TheCacheAnswersAgainAndNeedsAGraphAndAWorld) {
    BreachServer t;
    const std::vector<Vec3> first = breach_stands(t.w, t.scene.base, t.scene.rig.models);
    EXPECT_FALSE(first.empty());
    ASSERT_EQ(t.w.memory.breach_stands.size(), 1u);
    // Without models no shot lands: only the cache can answer so.
    EXPECT_EQ(breach_stands(t.w, t.scene.base, {}), first);
    // A fresh search without models finds nothing, which shows that the equal answer above came
    // from the cache.
    EXPECT_TRUE(first_clear_stand_per_sector(t.scene.graph, t.scene.rig.world, {}, t.scene.base, 1).empty());

    // Cleared first, because a cached entry is returned before the graph is looked at.
    t.w.memory.breach_stands.clear();
    t.w.graph = nullptr;
    EXPECT_TRUE(breach_stands(t.w, t.scene.base, t.scene.rig.models).empty());
    EXPECT_TRUE(t.w.memory.breach_stands.empty());
}

TEST(BreachStands, TheEyeAimNeedsAPlayerAndAKnownSlot) {
    BreachServer t;
    // Slot 0 is inside the table but holds no player, which is an ordinary empty answer; slot 8 is
    // one past the end and throws.
    EXPECT_FALSE(aim_at_base_from_eye(t.w, 0, t.scene.base, t.scene.rig.models));
    EXPECT_THROW((void)aim_at_base_from_eye(t.w, t.w.client_slot_count(), t.scene.base, t.scene.rig.models),
                 InternalError);
}

TEST(BreachStands, RecentHitsLastUnder15Seconds) {
    const std::vector<BaseHealthEntry> memory{{{1, 2, 3}, 80.0f, 1000}};
    EXPECT_TRUE(base_recently_hit(memory, {1, 2, 3}, 15999));
    EXPECT_FALSE(base_recently_hit(memory, {1, 2, 3}, 16000));
    EXPECT_FALSE(base_recently_hit(memory, {1, 2, 4}, 1000));
}

TEST(BreachStands, OwnAndBreachedBasesGetNoAimAndNoStands) {
    BreachServer t;
    t.w.memory.base_health = {{t.scene.base, 50.0f, -14999}};
    std::vector<bots::Base> bases(3);
    // All three bases share one origin, so only their team and flags can give them different aims
    // or stands.
    bases[0].origin = t.scene.base;
    bases[0].team = 1;
    bases[1].origin = t.scene.base;
    bases[1].team = 2;
    bases[1].destroyed = true;
    bases[2].origin = t.scene.base;
    bases[2].team = 2;
    bases[2].bomb_active = true;
    bases[2].countdown = 12.5f;
    bases[2].objective_area = bots::Base::ObjectiveArea{{{980, 980, 0}, {1020, 1020, 40}}, {}};
    // Every base gets an aim, so an empty aim_spot in the turret run comes from the own and
    // destroyed checks.
    const std::vector<TurretSolution> turrets(3, TurretSolution{Vec3{5, 5, 5}, true});
    const std::vector<bots::BaseEntry> entries =
        build_base_entries(t.w, bases, 0, 1, true, false, turrets, t.scene.rig.models);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(entries[i].aim_spot);
        EXPECT_TRUE(entries[i].approach_points.empty());
    }
    EXPECT_TRUE(entries[0].own);
    EXPECT_TRUE(entries[1].breached);
    EXPECT_TRUE(entries[0].recently_hit);  // level time 0: hit 14999 ms before
    EXPECT_EQ(entries[2].approach_points.size(), 16u);
    EXPECT_TRUE(entries[2].planted);
    EXPECT_EQ(entries[2].countdown, 12.5f);
    ASSERT_TRUE(entries[2].use_spot);
    EXPECT_EQ(entries[2].use_spot->look, (Vec3{1000, 1000, 20}));
    EXPECT_TRUE(entries[2].turret_clear);
    EXPECT_FALSE(entries[2].aim_spot);  // no player in the slot

    // With a turret the solution is the aim, and no stands are searched.
    const std::vector<bots::BaseEntry> turret =
        build_base_entries(t.w, bases, 0, 1, true, true, turrets, t.scene.rig.models);
    // Launcher and turret are both set here, and the turret's solution wins.
    EXPECT_EQ(turret[2].aim_spot, (Vec3{5, 5, 5}));
    EXPECT_TRUE(turret[2].approach_points.empty());
    EXPECT_FALSE(turret[0].aim_spot);

    EXPECT_THROW((void)build_base_entries(t.w, bases, 0, 1, true, false,
                                          std::span<const TurretSolution>(turrets).first(2), t.scene.rig.models),
                 InternalError);
}

}  // namespace
}  // namespace brov::bots::cod1
