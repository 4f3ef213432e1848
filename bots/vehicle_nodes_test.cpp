/*
 * Feeds the tracker frames of parked vehicles in a small room and compares the published lists and
 * the stored vehicles. TrackerRig keeps the graph, room and tracker alive between frames, so a
 * test builds up history by calling frame repeatedly with poses from parked_at. The generation
 * stays the same until a test changes it.
 */
#include "bots/vehicle_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "nav/graph_testing.h"
#include "nav/probe_params.h"
#include "nav/probe_testing.h"
#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

// Nodes on the room's floor and two inside its +x wall (x 256..272), where
// a standing probe starts in solid.
struct TrackerRig {
    world::CollisionWorld room = world::room();
    nav::NavGraph graph = nav::testing::finished_graph_from(
        {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {264, 0, 0}, {264, 40, 0}, {-200, 0, 0}});
    VehicleNodeTracker tracker;
    std::uint64_t generation = 1;
    const nav::ScopedMoveHook hook{std::make_shared<nav::testing::RecordingMoveHook>()};

    void frame(std::vector<TrackedVehicleInput> inputs) {
        track_vehicle_nodes(tracker, graph, generation, room, inputs);
    }
};

// Blocking and alive by default. The angles are fixed, so for one key x alone tells a still frame
// from a moving one.
TrackedVehicleInput parked_at(float x, bool blocking = true, VehicleKey key = {40, 1}) {
    return TrackedVehicleInput{key, {x, 0, 0}, {0, 90, 0}, blocking, true};
}

TEST(TrackVehicleNodes, AStoppedVehicleGetsItsRestNodesOnTheTwentiethStillFrame) {
    TrackerRig rig;
    // The first frame it is seen in counts as still: it stands where it was
    // first seen.
    for (std::uint32_t still = 1; still < VEHICLE_REST_FRAMES; ++still) {
        rig.frame({parked_at(200)});
        ASSERT_TRUE(rig.tracker.rest_nodes->empty()) << still;
    }
    rig.frame({parked_at(200)});
    // Nodes 3 and 4 lie 64 and about 75 units from the vehicle, inside the 192-unit search. Node
    // 2, at the vehicle's own spot, stands in the open room and isn't blocked.
    EXPECT_EQ(*rig.tracker.rest_nodes, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(rig.tracker.vehicles.at({40, 1}).rest_pose, (math::Vec3{200, 0, 0}));
}

TEST(TrackVehicleNodes, RollingFortyUnitsKeepsTheRestNodesAndFiftyLosesThem) {
    // The two rolls lie on either side of the 48-unit drift limit. Both exceed one unit, so the
    // still count falls to 0 even where the nodes are kept.
    for (const auto& [roll, kept] : {std::pair{40.0f, true}, std::pair{50.0f, false}}) {
        SCOPED_TRACE(roll);
        TrackerRig rig;
        for (std::uint32_t f = 0; f <= VEHICLE_REST_FRAMES; ++f) rig.frame({parked_at(200)});
        ASSERT_FALSE(rig.tracker.rest_nodes->empty());
        rig.frame({parked_at(200 - roll)});
        EXPECT_EQ(rig.tracker.rest_nodes->empty(), !kept);
        EXPECT_EQ(rig.tracker.vehicles.at({40, 1}).stable_count, 0u);
    }
}

TEST(TrackVehicleNodes, ABlockingVehicleTakesItsNearNodesOnceAndLosesThemWhenItStops) {
    TrackerRig rig;
    rig.frame({parked_at(0)});
    // Within 360 across: every node but none; sorted, without repeats.
    EXPECT_EQ(*rig.tracker.near_nodes, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    const TrackedVehicle& tracked = rig.tracker.vehicles.at({40, 1});
    ASSERT_TRUE(tracked.near_nodes.has_value());
    // The distance can be compared exactly, since the square root of 100 * 100 is exactly 100 in
    // float.
    EXPECT_NE(std::find(tracked.near_nodes->begin(), tracked.near_nodes->end(), NearNode{1, 100.0f}),
              tracked.near_nodes->end());
    EXPECT_EQ(tracked_vehicle_points(rig.tracker), (std::vector<math::Vec3>{{0, 0, 0}}));
    const SharedNodes published = rig.tracker.near_nodes;
    rig.frame({parked_at(0)});
    // Compares the pointers, not the contents: an equal list built anew would fail here.
    EXPECT_EQ(rig.tracker.near_nodes, published) << "nothing changed, nothing published";

    rig.frame({parked_at(0, false)});
    EXPECT_TRUE(rig.tracker.near_nodes->empty());
    EXPECT_TRUE(tracked_vehicle_points(rig.tracker).empty());
}

TEST(TrackVehicleNodes, TheListsAreTheUnionAndTheSurveyPointsComeByEntity) {
    TrackerRig rig;
    // Neither vehicle reaches all six nodes. From x -200, nodes 2, 3 and 4 are 400 units or more
    // away; from x 200, node 5 is 400 away. Nodes 0 and 1 are near both and must appear once.
    rig.frame({parked_at(-200, true, {41, 1}), parked_at(200, true, {7, 3})});
    EXPECT_EQ(*rig.tracker.near_nodes, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tracked_vehicle_points(rig.tracker), (std::vector<math::Vec3>{{200, 0, 0}, {-200, 0, 0}}));
    // A vehicle missing from the frame is forgotten.
    rig.frame({parked_at(200, true, {7, 3})});
    EXPECT_EQ(rig.tracker.vehicles.size(), 1u);
    EXPECT_EQ(tracked_vehicle_points(rig.tracker), (std::vector<math::Vec3>{{200, 0, 0}}));
}

TEST(TrackVehicleNodes, ANewNavigationGenerationForgetsEveryVehicle) {
    TrackerRig rig;
    for (std::uint32_t f = 0; f <= VEHICLE_REST_FRAMES; ++f) rig.frame({parked_at(200)});
    ASSERT_FALSE(rig.tracker.rest_nodes->empty());
    // The graph stays the same; a different number alone counts as a new generation.
    rig.generation = 2;
    rig.frame({});
    EXPECT_TRUE(rig.tracker.vehicles.empty());
    EXPECT_TRUE(rig.tracker.rest_nodes->empty());
    EXPECT_TRUE(rig.tracker.near_nodes->empty());
    EXPECT_EQ(rig.tracker.nav_generation, 2u);
}

}  // namespace
}  // namespace brov::bots
