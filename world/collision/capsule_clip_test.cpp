#include "world/collision/capsule_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "world/collision/scene_testing.h"

namespace brov::world {
namespace {

enum class Clip { SpheresUnordered, SpheresOrdered, CapsuleOrdered, CapsuleF32 };

std::string clip_name(Clip c) {
    switch (c) {
        case Clip::SpheresUnordered:
            return "spheres unordered";
        case Clip::SpheresOrdered:
            return "spheres ordered";
        case Clip::CapsuleOrdered:
            return "capsule ordered";
        case Clip::CapsuleF32:
            return "capsule f32";
    }
    return "";
}

constexpr Clip ALL_CLIPS[] = {Clip::SpheresUnordered, Clip::SpheresOrdered, Clip::CapsuleOrdered, Clip::CapsuleF32};

// A standing player: capsule radius 15, sphere centres at 15 and 55 above
// the origin.
EntityShape standing_player(const math::Vec3& origin) { return {5, origin, PLAYER_MINS, PLAYER_MAXS, 0x2000000}; }

TraceResult clip(Clip c, const math::Vec3& start, const math::Vec3& end, const EntityShape& shape,
                 const TraceResult* before = nullptr) {
    TraceResult r = before != nullptr ? *before : fresh_trace_result(end);
    switch (c) {
        case Clip::SpheresUnordered:
            clip_entity_spheres(r, start, end, PLAYER_MINS, PLAYER_MAXS, shape, false);
            break;
        case Clip::SpheresOrdered:
            clip_entity_spheres_ordered(r, start, end, PLAYER_MINS, PLAYER_MAXS, shape);
            break;
        case Clip::CapsuleOrdered:
            clip_entity_capsule_ordered(r, start, end, PLAYER_MINS, PLAYER_MAXS, shape);
            break;
        case Clip::CapsuleF32: {
            const CapsuleShape moving = capsule_shape(PLAYER_MINS, PLAYER_MAXS, 0);
            clip_entity_capsule(r, start, end, moving, moving.half_extents[2], shape);
            break;
        }
    }
    return r;
}

TEST(EntityCapsuleClip, MovingDownOntoAHeadStopsAnEighthShortOfTheTopSphere) {
    // The moving bottom sphere starts 160 above the head's top sphere and
    // meets it after 130 of the 200 units; the stop lies 0.125 back along the
    // (vertical) start offset.
    const EntityShape player = standing_player({0, 0, 0});
    for (const Clip c : ALL_CLIPS) {
        SCOPED_TRACE(clip_name(c));
        const TraceResult r = clip(c, {0, 0, 200}, {0, 0, 0}, player);
        EXPECT_EQ(r.hit_kind, TraceHit::Entity);
        EXPECT_EQ(r.hit_index, 5u);
        EXPECT_NEAR(r.fraction * 200.0f, 130.0f - 0.125f, 1e-3f);
        EXPECT_EQ(r.normal, (math::Vec3{0, 0, 1}));
        EXPECT_EQ(r.startsolid, 0);
        EXPECT_EQ(r.allsolid, 0);
    }
}

TEST(EntityCapsuleClip, ShapePairsThatNeverMeet) {
    struct Case {
        const char* name;
        math::Vec3 origin;
        math::Vec3 start;
        math::Vec3 end;
    };
    const Case cases[] = {
        {"moving away sideways", {0, 0, 0}, {0, 40, 0}, {0, 200, 0}},
        {"moving away upwards", {0, 0, 0}, {0, 0, 80}, {0, 0, 300}},
        {"passing beside", {0, 0, 0}, {-200, 31, 0}, {200, 31, 0}},
        {"passing above", {0, 0, 0}, {-200, 0, 71}, {200, 0, 71}},
        {"entity off the origin, moving away", {500, 500, 0}, {460, 500, 0}, {300, 500, 0}},
    };
    for (const Clip c : ALL_CLIPS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(clip_name(c) + ": " + k.name);
            const TraceResult r = clip(c, k.start, k.end, standing_player(k.origin));
            EXPECT_EQ(r.hit_kind, TraceHit::Nothing);
            EXPECT_EQ(r.fraction, 1.0f);
            EXPECT_EQ(r.startsolid, 0);
            EXPECT_EQ(r.allsolid, 0);
        }
    }
}

TEST(EntityCapsuleClip, StartInsideTheCylinderIsAllSolidWheneverTheEndIsWithinTheHalfLength) {
    // Combined half length 40 around the axis points' common height 35.
    const EntityShape player = standing_player({0, 0, 0});
    struct Case {
        math::Vec3 end;
        bool allsolid;
    };
    const Case cases[] = {
        {{10, 0, 0}, true},      {{900, 0, 40}, true},     {{-600, 700, -40}, true},
        {{5000, -5000, 0}, true}, {{10, 0, 40.5f}, false}, {{300, 0, -41}, false},
    };
    for (const Clip c : ALL_CLIPS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(clip_name(c) + " to " + std::to_string(k.end[0]) + " " + std::to_string(k.end[1]) + " " +
                         std::to_string(k.end[2]));
            const TraceResult r = clip(c, {10, 0, 0}, k.end, player);
            EXPECT_EQ(r.fraction, 0.0f);
            EXPECT_EQ(r.hit_kind, TraceHit::Entity);
            EXPECT_EQ(r.allsolid, k.allsolid ? 1 : 0);
            if (!k.allsolid) {
                EXPECT_EQ(r.startsolid, 1);
            }
            EXPECT_EQ(r.normal[2], 0.0f);
        }
    }
}

TEST(EntityCapsuleClip, TheCylinderNormalIsHorizontal) {
    const EntityShape player = standing_player({0, 0, 0});
    for (const Clip c : ALL_CLIPS) {
        SCOPED_TRACE(clip_name(c));
        const TraceResult r = clip(c, {100, 0, 10}, {0, 0, 10}, player);
        EXPECT_EQ(r.hit_kind, TraceHit::Entity);
        EXPECT_NEAR(r.fraction * 100.0f, 70.0f - 0.125f, 1e-3f);
        EXPECT_EQ(r.normal, (math::Vec3{1, 0, 0}));
    }
}

TEST(EntityCapsuleClip, ZeroLengthOffsetsGiveAZeroNormal) {
    const math::Vec3 c{3, 4, 5};
    {
        CapsuleClipState s;
        EXPECT_TRUE(sweep_sphere_f64(s, c, {50, 4, 5}, c, 15, 15));
        EXPECT_EQ(s.normal, math::Vec3{});
        EXPECT_EQ(s.startsolid, 1);
    }
    {
        CapsuleClipState s;
        EXPECT_TRUE(sweep_sphere_ordered(s, c, {50, 4, 5}, c, 15, 15));
        EXPECT_EQ(s.normal, math::Vec3{});
    }
    {
        CapsuleClipState s;
        EXPECT_TRUE(sweep_cylinder_f64(s, c, {3, 4, 30}, c, 15, 15, 40));
        EXPECT_EQ(s.normal, math::Vec3{});
        EXPECT_EQ(s.touch, CapsuleClipState::Touch::AllSolid);
    }
    {
        CapsuleClipState s;
        EXPECT_TRUE(sweep_cylinder_ordered(s, c, {3, 4, 30}, c, 15, 15, 40));
        EXPECT_EQ(s.normal, math::Vec3{});
        EXPECT_EQ(s.allsolid, 1);
    }
    {
        TraceResult r = fresh_trace_result({50, 4, 5});
        EXPECT_TRUE(sweep_sphere_f32(r, c, {50, 4, 5}, c, 30, 9));
        EXPECT_EQ(r.normal, math::Vec3{});
    }
    // Whole clips whose axis points coincide with the entity's.
    for (const Clip k : ALL_CLIPS) {
        SCOPED_TRACE(clip_name(k));
        const TraceResult r = clip(k, {0, 0, 0}, {0, 0, 10}, standing_player({0, 0, 0}));
        EXPECT_EQ(r.startsolid | r.allsolid, 1);
        for (const float x : r.normal) EXPECT_FALSE(std::isnan(x));
        EXPECT_EQ(r.normal[0], 0.0f);
        EXPECT_EQ(r.normal[1], 0.0f);
    }
}

TEST(EntityCapsuleClip, OrderedSweepCountsADotProductBelowTwoToTheMinus150AsParallel) {
    // d = (64, 2^-100, 0) and Δ = (0, -2^-51, 0): d·Δ = -2^-151 exactly.
    const math::Vec3 centre{0, -0x1p-100f, 0};
    const math::Vec3 s{64, 0, 0};
    const math::Vec3 e{64, -0x1p-51f, 0};
    CapsuleClipState state;
    EXPECT_FALSE(sweep_sphere_ordered(state, s, e, centre, 15, 15));
    EXPECT_EQ(state.touch, CapsuleClipState::Touch::None);
    EXPECT_EQ(state.fraction, 1.0f);
}

TEST(EntityCapsuleClip, ANearerResultIsKept) {
    const EntityShape player = standing_player({0, 0, 0});
    for (const Clip c : ALL_CLIPS) {
        SCOPED_TRACE(clip_name(c));
        TraceResult r = fresh_trace_result({0, 0, 0});
        r.fraction = 0.25f;
        r.hit_kind = TraceHit::Brush;
        r.hit_index = 2;
        const TraceResult before = r;
        r = clip(c, {0, 0, 200}, {0, 0, 0}, player, &before);
        EXPECT_EQ(r.fraction, before.fraction);
        EXPECT_EQ(r.hit_kind, TraceHit::Brush);
        EXPECT_EQ(r.hit_index, 2u);
    }
}

}  // namespace
}  // namespace brov::world

namespace brov::world {
namespace {

TEST(EntityCapsuleClip, BodiesOfBoxesDifferingInAnyOneCornerWordClipEachAsItsOwnBox) {
    // Seeded clips one after another, each body's box a standing player's
    // or one that differs from it in a single corner word (a crouched or
    // prone height, a wider side, the sign of a zero, a NaN), every clip
    // of both clips against the same result as when the clip before it read
    // a box unlike any of them.
    std::mt19937 random(20270104u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const EntityShape unlike{9, {0, 0, 0}, {-3, -3, -3}, {3, 3, 3}, 0x2000000};
    int answers_differing_from_the_standing_box = 0;
    for (int k = 0; k < 20000; ++k) {
        EntityShape shape = standing_player({uniform(-40, 40), uniform(-40, 40), uniform(-20, 20)});
        if (random() % 2 == 0) {
            const std::size_t word = random() % 6;
            float& corner = word < 3 ? shape.mins[word] : shape.maxs[word - 3];
            const float variants[] = {corner + uniform(-10, 10), -corner, -0.0f, 0.0f, 50.0f, 30.0f,
                                      std::numeric_limits<float>::quiet_NaN()};
            corner = variants[random() % std::size(variants)];
        }
        const math::Vec3 start{uniform(-60, 60), uniform(-60, 60), uniform(-20, 40)};
        const math::Vec3 end{start[0] + uniform(-60, 60), start[1] + uniform(-60, 60), start[2] + uniform(-20, 20)};
        for (const bool ordered : {false, true}) {
            TraceResult in_turn = fresh_trace_result(end);
            clip_entity_spheres(in_turn, start, end, PLAYER_MINS, PLAYER_MAXS, shape, ordered);
            TraceResult unlike_before = fresh_trace_result(end);
            TraceResult scratch = fresh_trace_result(end);
            clip_entity_spheres(scratch, start, end, PLAYER_MINS, PLAYER_MAXS, unlike, ordered);
            clip_entity_spheres(unlike_before, start, end, PLAYER_MINS, PLAYER_MAXS, shape, ordered);
            ASSERT_TRUE(same_result(in_turn, unlike_before)) << "case " << k << (ordered ? " ordered" : "");
            TraceResult standing = fresh_trace_result(end);
            const EntityShape plain = standing_player(shape.origin);
            clip_entity_spheres(standing, start, end, PLAYER_MINS, PLAYER_MAXS, plain, ordered);
            if (!same_result(standing, in_turn)) ++answers_differing_from_the_standing_box;
        }
    }
    EXPECT_GT(answers_differing_from_the_standing_box, 1000);
}

}  // namespace
}  // namespace brov::world
