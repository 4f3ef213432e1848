#include "bots/aim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace brov::bots {
namespace {

// Samples 10 apart along y at x = 100, velocities (k, 0, 2k) for sample k.
TargetTrack aim_track() {
    TargetTrack track;
    for (std::size_t k = 0; k < 5; ++k) {
        const float f = static_cast<float>(k);
        track.samples[k] = {{100, 10 * f, 0}, {f, 0, 2 * f}};
    }
    track.lateral_offset = 4;
    track.vertical_offset = 3;
    return track;
}

TEST(PredictTargetPoint, Samples) {
    // t = 0: sample 0 at (100, 0) seen from the origin, its left side +y.
    EXPECT_EQ(predict_target_point(aim_track(), {0, 0, 0}, 0.0f), (math::Vec3{100, 4, 3}));
    // t = 0.025 uses sample 1 alone; no offsets and a bot on the target's
    // line of motion keep the side out of the sum.
    TargetTrack plain = aim_track();
    plain.lateral_offset = 0;
    plain.vertical_offset = 0;
    EXPECT_EQ(predict_target_point(plain, {0, 0, 0}, 0.025f), (math::Vec3{100 + 1 * 0.025f, 10, 2 * 0.025f}));
    // From 0.1 on, sample 4 led by its velocity.
    for (const float t : {0.1f, 0.5f}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(predict_target_point(plain, {0, 0, 0}, t), (math::Vec3{100 + 4 * t, 40, 8 * t}));
    }
    // Half way between samples 0 and 1.
    EXPECT_EQ(predict_target_point(plain, {0, 0, 0}, 0.0125f),
              (math::Vec3{100 + 0.5f * 0.0125f, 5, 1 * 0.0125f}));
}

TEST(PredictTargetPoint, TargetStraightAbove) {
    TargetTrack track = aim_track();
    track.samples[0] = {{7, 8, 200}, {0, 0, 0}};
    // h is 1 and the side vector zero: the lateral offset changes nothing.
    EXPECT_EQ(predict_target_point(track, {7, 8, 0}, 0.0f), (math::Vec3{7, 8, 203}));
}

TEST(TurnViewToward, Steps) {
    // From yaw 170 toward a point at yaw −170: +12, not −340.
    const float rad = -170.0f * 0.017453292f;
    const math::Vec3 target{100 * std::cos(rad), 100 * std::sin(rad), 0};
    ViewTurn turn = turn_view_toward({0, 170}, {0, 0, 0}, target, 2);
    EXPECT_EQ(turn.angles[1], 182.0f);
    EXPECT_FALSE(turn.aligned);
    // A delta of exactly 12 is taken in full: no error left.
    turn = turn_view_toward({0, -12}, {0, 0, 0}, math::Vec3{50, 0, 0}, 0);
    EXPECT_EQ(turn.angles[1], 0.0f);
    EXPECT_EQ(turn.angles[0], 0.0f);
    EXPECT_TRUE(turn.aligned);
    // Pitch is positive downward and limited too.
    turn = turn_view_toward({0, 0}, {0, 0, 0}, math::Vec3{10, 0, -100}, 2);
    EXPECT_EQ(turn.angles[0], 12.0f);
    // No target: unchanged and not aligned.
    turn = turn_view_toward({5, 6}, {0, 0, 0}, std::nullopt, 360);
    EXPECT_EQ(turn.angles, (ViewAngles{5, 6}));
    EXPECT_FALSE(turn.aligned);
}

TEST(WrapDegrees, Range) {
    struct Case {
        float in;
        float out;
    };
    for (const Case& c : {Case{180, 180}, Case{-180, 180}, Case{181, -179}, Case{-340, 20}, Case{720, 0},
                          Case{-0.5f, -0.5f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(wrap_degrees(c.in), c.out);
    }
}

TEST(TraceWithinDistance, LimitsAndTrace) {
    const world::CollisionWorld room = world::build_collision_world(
        tools::scene_room_with_brushes({{{-8, 32, 0}, {8, 256, 256}, 1, {}}}).record, {});
    struct Case {
        const char* name;
        math::Vec3 a;
        math::Vec3 b;
        bool clear;
    };
    const Case cases[] = {
        {"open, 40 apart in height", {-100, -100, 0}, {100, -100, 40}, true},
        {"41 apart in height", {-100, -100, 0}, {100, -100, 41}, false},
        {"beyond the limit", {-100, -100, 0}, {101, -100, 0}, false},
        {"through the wall", {-100, 100, 0}, {100, 100, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trace_within_distance(room, c.a, c.b, 200, world::PLAYER_SOLID_MASK), c.clear);
    }
}

TEST(BearingWithinArc, Bounds) {
    struct Case {
        float yaw;
        bool inside;
    };
    // The point lies at bearing 0 from the arc's position, so its angle in
    // the arc is −yaw.
    const float beyond = std::nextafter(-30.0f, -31.0f);
    for (const Case& c :
         {Case{-30, true}, Case{30, true}, Case{beyond, false}, Case{0, true}, Case{180, false}}) {
        SCOPED_TRACE(c.yaw);
        const YawArc arc{-30, 30, {10, 10}, c.yaw};
        EXPECT_EQ(bearing_within_arc(arc, {50, 10, 0}), c.inside);
    }
}

}  // namespace
}  // namespace brov::bots
