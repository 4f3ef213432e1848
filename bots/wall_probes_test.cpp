/*
 * Checks the wall and floor probes against small rooms built from box brushes. Each test builds a
 * collision world, probes it from a chosen point and compares the hit with distances worked out
 * from the box's 15-unit half width. The brush edges are placed just to either side of a
 * threshold, so a change to a step length, box size or limit in the probes shows up as a flipped
 * case. A fresh step cache goes with each new room, since cached answers belong to one world.
 */
#include "bots/wall_probes.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

tools::RoomBrush probe_box(const math::Vec3& mins, const math::Vec3& maxs) {
    tools::RoomBrush brush;
    brush.mins = mins;
    brush.maxs = maxs;
    return brush;
}

world::CollisionWorld room_with(const std::vector<tools::RoomBrush>& brushes) {
    return world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
}

TEST(BlockedDirections8, HeadOnFacesAndASolidStartBlock) {
    const world::CollisionWorld room = room_with({probe_box({-20, -20, 0}, {20, 20, 100})});
    // The box front stands at 255, one unit from the wall. Direction 0 moves 4 units toward it and
    // the diagonals 1 and 7 about 2.8, so all three touch it, while 2 and 6 run parallel.
    EXPECT_EQ(blocked_directions_8(room, {240, 0, 0}), (std::array<std::uint8_t, 8>{1, 1, 0, 0, 0, 0, 0, 1}))
        << "the wall at x 256: head-on and within 45 degrees of it";
    EXPECT_EQ(blocked_directions_8(room, {0, 0, 0}), (std::array<std::uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}))
        << "the raised start is inside the block";
    EXPECT_EQ(blocked_directions_8(room, {-100, -100, 0}), (std::array<std::uint8_t, 8>{}));
}

// A platform 64 high over x −256..`edge`, the room's floor beyond.
world::CollisionWorld platform_room(float edge, std::vector<tools::RoomBrush> more = {}) {
    more.push_back(probe_box({-256, -256, 0}, {edge, 256, 64}));
    return room_with(more);
}

TEST(ProbeDirection, AGlancingWallIsSlidAlongAndAHeadOnOneIsNot) {
    nav::StepCache cache;
    const world::CollisionWorld room = platform_room(40.0f);
    const math::Vec3 start{0, 235, 64};
    // From y 235 the box front is at 250, so the 6-unit gap is used up after 6 / 0.6 = 10 units,
    // inside the 16 that allow a slide. The slide runs along +x, and at 56 the box's rear edge is
    // at 41, past the platform's end at 40.
    const ProbeHit glancing = probe_direction(room, start, {0.8f, 0.6f, 0}, 64.0f, cache);
    ASSERT_TRUE(glancing.found) << "slid along the wall at y 256 it walks off the platform at x 40";
    EXPECT_NEAR(glancing.depth, 64.0f, 0.25f);
    EXPECT_FALSE(probe_direction(room, start, {0, 1, 0}, 64.0f, cache).found)
        << "head-on it walks only its few free units, on the platform";
}

TEST(ProbeDirection, TheFloorWalkSteps) {
    struct Case {
        const char* name;
        float edge;
        std::vector<tools::RoomBrush> more;
        bool found;
    };
    // With the box front 15 ahead of its centre, a wall at 35.5 leaves 20.5 units free.
    const tools::RoomBrush wall = probe_box({35.5f, -256, 0}, {256, 256, 256});
    // A box falls once its rear edge, 15 behind the centre, has passed the platform's edge. At 64
    // that rear edge is at 49, between 48.5 and 49.5; at 20.5 it is at 5.5, between 3 and 6.
    const Case cases[] = {
        {"a free 64: the step at 64 sees the edge at 48.5", 48.5f, {}, true},
        {"a free 64: no step past it sees the edge at 49.5", 49.5f, {}, false},
        {"a free 20.5: the extra step at its end sees the edge at 3", 3.0f, {wall}, true},
        {"a free 20.5: the edge at 6 is under every step", 6.0f, {wall}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav::StepCache cache;
        const world::CollisionWorld room = platform_room(c.edge, c.more);
        const ProbeHit hit = probe_direction(room, {0, 0, 64}, {1, 0, 0}, 64.0f, cache);
        EXPECT_EQ(hit.found, c.found);
        if (c.found) {
            EXPECT_NEAR(hit.depth, 64.0f, 0.25f);
        }
    }
}

TEST(ProbeDirection, DropsAreMoreThan39Deep) {
    struct Case {
        const char* name;
        float top;
        float lower;
        bool found;
        float depth;
    };
    // A lower floor at 25 lies right at the end of the 39-unit reach below 64 and still counts as
    // floor, while 24.5 is out of reach and goes to the deep trace.
    const Case cases[] = {
        {"39 below is no drop", 64.0f, 25.0f, false, 0.0f},
        {"39.5 below is", 64.0f, 24.5f, true, 39.5f},
        {"no floor in reach, the room's floor 100 below", 100.0f, 0.0f, true, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav::StepCache cache;
        // The platform ends at -8 so that the first step, at 8, already has the box's rear edge at
        // -7 and clear of it.
        std::vector<tools::RoomBrush> brushes{probe_box({-256, -256, 0}, {-8, 256, c.top})};
        if (c.lower > 0.0f) brushes.push_back(probe_box({-8, -256, 0}, {256, 256, c.lower}));
        const world::CollisionWorld room = room_with(brushes);
        const ProbeHit hit = probe_direction(room, {0, 0, c.top}, {1, 0, 0}, 64.0f, cache);
        EXPECT_EQ(hit.found, c.found);
        // The traces stop their surface epsilon short of a floor.
        if (c.found) {
            EXPECT_NEAR(hit.depth, c.depth, 0.2f);
        }
    }
}

TEST(ProbeDirection, AStartInSolidFindsNothing) {
    nav::StepCache cache;
    const world::CollisionWorld room = platform_room(40.0f);
    // The raise brings the start to z 28, still inside the 64-high platform.
    EXPECT_FALSE(probe_direction(room, {0, 0, 10}, {1, 0, 0}, 64.0f, cache).found);
}

TEST(ProbeWallsAround, EightProbesInDirectionOrder) {
    nav::StepCache cache;
    const world::CollisionWorld room = platform_room(20.0f);
    const std::array<ProbeHit, 8> hits = probe_walls_around(room, {0, 0, 64}, cache);
    for (std::size_t k = 0; k < hits.size(); ++k) {
        SCOPED_TRACE(k);
        // The diagonals travel about 45 units in x at full length, which puts the rear edge near
        // 30, past the platform's end at 20.
        const bool east = k == 0 || k == 1 || k == 7;
        EXPECT_EQ(hits[k].found, east) << "only the probes toward +x leave the platform";
    }
}

}  // namespace
}  // namespace brov::bots
