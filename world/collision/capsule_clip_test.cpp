#include "world/collision/capsule_clip.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

namespace brov::world {
namespace {

// The clips of a list of shapes in turn, as a trace makes them: every shape
// clipped, or only those `capsule_sweep_misses` and `capsule_sweep_moves_off`
// leave to the clip.
TraceResult clip_list(bool variant1, bool skip_misses, const TraceResult& before, const math::Vec3& start,
                      const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                      const std::vector<EntityShape>& shapes, int& skipped) {
    TraceResult r = before;
    const BoxCapsule moving = box_capsule(mins, maxs);
    double l2 = 0.0;
    for (int i = 0; i < 3; ++i) l2 += (static_cast<double>(end[i]) - start[i]) * (static_cast<double>(end[i]) - start[i]);
    for (const EntityShape& shape : shapes) {
        const BoxCapsule entity = entity_capsule(shape);
        if (skip_misses && (capsule_sweep_misses(start, std::sqrt(l2), moving, shape.origin, entity) ||
                            capsule_sweep_moves_off(start, end, moving, shape.origin, entity, variant1))) {
            ++skipped;
            continue;
        }
        if (variant1) {
            clip_entity_capsule_ordered(r, start, end, moving, entity, shape);
        } else {
            clip_entity_spheres(r, start, end, moving, entity, shape, false);
        }
    }
    return r;
}

TEST(CapsuleSweepMisses, ListsClippedWithTheShapesItAndMovingOffSkipAnswerAsTheWholeLists) {
    // Seeded crowds around a sweep: shapes placed so that the sweep's start
    // lies a chosen gap beyond the reach the test allows (the radii, the
    // sweep's length and the margin), on either side of it, or just outside
    // the radii; the sweep aimed at the shape, grazing it, along it (to a
    // thousandth of a radian either way) or away; bodies of every stance,
    // points, wide and flat boxes, boxes far larger than a player, boxes
    // with their corners the wrong way round (a negative radius), copies of
    // one shape under other numbers (equal fractions: the first in the list
    // is the one hit), zero-length sweeps and −0 corners. Each list clipped
    // through both variants' clips must give the same result bits as the
    // whole list, from a fresh result and from one a nearer hit stopped.
    std::mt19937 random(20270211u);
    const auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(random() >> 8) / static_cast<double>(1u << 24);
    };
    const std::array<std::pair<math::Vec3, math::Vec3>, 9> boxes{{
        {PLAYER_MINS, PLAYER_MAXS},
        {{-15, -15, 0}, {15, 15, 50}},
        {{-15, -15, 0}, {15, 15, 30}},
        {{0, 0, 0}, {0, 0, 0}},
        {{-0.0f, -0.0f, -0.0f}, {0, 0, 0}},
        {{-40, -40, -4}, {40, 40, 4}},
        {{-300, -300, -50}, {300, 300, 500}},
        {{-2, -2, -2}, {2, 2, 2}},
        // Corners the wrong way round: a negative radius.
        {{15, 15, 72}, {-15, -15, 0}},
    }};
    // Gaps beyond the bound r + length + 0.75; below -0.625 an aimed sweep
    // reaches the shape, a grazing one further out.
    const double gaps[] = {-2.0, -1.0, -0.74, -0.7, -0.66, -0.6, -0.5, -0.3, 0.0,
                           0.05, 0.125, 0.2, 0.4, 0.74, 0.76, 1.0, 2.0, 8.0};
    int skipped = 0;
    int hit = 0;
    int hits_beyond_the_radii_and_length = 0;
    int equal_fraction_ties = 0;
    for (int k = 0; k < 20000; ++k) {
        const auto& [mins, maxs] = boxes[random() % boxes.size()];
        const BoxCapsule moving = box_capsule(mins, maxs);
        const math::Vec3 start{static_cast<float>(uniform(-500, 500)), static_cast<float>(uniform(-500, 500)),
                               static_cast<float>(uniform(-40, 40))};
        // The sweep: its length, and a direction at an angle to the way to
        // the first shape (0 aims at it, about 90 degrees grazes or passes it).
        const double lengths[] = {0.0, 0.01, 0.1, 0.25, 1.0, 3.0, 12.0, uniform(0, 80)};
        const double length = lengths[random() % std::size(lengths)];
        const double vertical = random() % 4 == 0 ? uniform(-1, 1) : 0.0;
        std::vector<EntityShape> shapes;
        const std::size_t count = 1 + random() % 6;
        double sweep_angle = 0.0;
        const double bearing = uniform(-M_PI, M_PI);
        for (std::size_t n = 0; n < count; ++n) {
            EntityShape shape;
            shape.entity_num = static_cast<std::uint32_t>(n);
            shape.contents = 0x2000000;
            if (n > 0 && random() % 3 == 0) {
                shape = shapes[random() % shapes.size()];
                shape.entity_num = static_cast<std::uint32_t>(n);
                shapes.push_back(shape);
                continue;
            }
            const auto& [emins, emaxs] = boxes[random() % boxes.size()];
            shape.mins = emins;
            shape.maxs = emaxs;
            const BoxCapsule entity = box_capsule(emins, emaxs);
            const double r = std::fabs(static_cast<double>(moving.radius) + entity.radius);
            // Or just outside the radii, as a body the last clip stopped by.
            const double just_outside[] = {1e-6, 1e-4, 0.003, 0.01, 0.125, 0.13, 0.3};
            const double h = random() % 3 == 0 ? r + just_outside[random() % std::size(just_outside)]
                                               : r + length + 0.75 + gaps[random() % std::size(gaps)] +
                                                     (random() % 2 == 0 ? uniform(0, 0.1) : 0.0);
            const double way = bearing + (n == 0 ? 0.0 : uniform(-0.6, 0.6));
            // Where the moving axis starts, and the shape's axis at h from it.
            const double ax = static_cast<double>(start[0]) + moving.centre[0] + h * std::cos(way);
            const double ay = static_cast<double>(start[1]) + moving.centre[1] + h * std::sin(way);
            shape.origin = {static_cast<float>(ax - entity.centre[0]), static_cast<float>(ay - entity.centre[1]),
                            static_cast<float>(static_cast<double>(start[2]) +
                                               (random() % 4 == 0 ? uniform(-60, 60) : uniform(-4, 4)))};
            if (n == 0) {
                // Straight at the axis, at the tangent of the radii, beside or away.
                const double tangent = h > r ? std::asin(r / h) : M_PI / 2;
                const double angles[] = {0.0,           0.0,           tangent,  tangent * 0.98,      tangent * 1.02,
                                         M_PI / 6,      M_PI / 3,      M_PI / 2, M_PI / 2 - 1e-3,     M_PI / 2 + 1e-3,
                                         M_PI / 2 * 0.9, M_PI - 1e-3,  M_PI,     uniform(-M_PI, M_PI)};
                sweep_angle = way + (random() % 2 == 0 ? 1 : -1) * angles[random() % std::size(angles)];
            }
            shapes.push_back(shape);
        }
        const double flat = length * std::sqrt(1.0 - vertical * vertical);
        const math::Vec3 end{static_cast<float>(start[0] + flat * std::cos(sweep_angle)),
                             static_cast<float>(start[1] + flat * std::sin(sweep_angle)),
                             static_cast<float>(start[2] + length * vertical)};
        TraceResult fresh = fresh_trace_result(end);
        TraceResult stopped = fresh;
        stopped.fraction = static_cast<float>(uniform(0, 1));
        stopped.hit_kind = TraceHit::Brush;
        stopped.hit_index = 77;
        for (const bool variant1 : {false, true}) {
            for (const TraceResult& before : {fresh, stopped}) {
                int unused = 0;
                const TraceResult whole = clip_list(variant1, false, before, start, end, mins, maxs, shapes, unused);
                int skipped_here = 0;
                const TraceResult kept = clip_list(variant1, true, before, start, end, mins, maxs, shapes, skipped_here);
                ASSERT_TRUE(same_result(whole, kept)) << "case " << k << (variant1 ? " variant 1" : " variant 0");
                skipped += skipped_here;
                if (whole.hit_kind == TraceHit::Entity && !same_result(whole, before)) {
                    ++hit;
                    const EntityShape& first = shapes[whole.hit_index];
                    const BoxCapsule entity = entity_capsule(first);
                    const double dx = (static_cast<double>(start[0]) - first.origin[0]) + (moving.centre[0] - entity.centre[0]);
                    const double dy = (static_cast<double>(start[1]) - first.origin[1]) + (moving.centre[1] - entity.centre[1]);
                    const double r = std::fabs(static_cast<double>(moving.radius) + entity.radius);
                    if (std::sqrt(dx * dx + dy * dy) > r + length) ++hits_beyond_the_radii_and_length;
                    for (std::size_t n = whole.hit_index + 1; n < shapes.size(); ++n) {
                        const EntityShape& later = shapes[n];
                        if (later.origin == first.origin && later.mins == first.mins && later.maxs == first.maxs)
                            ++equal_fraction_ties;
                    }
                }
            }
        }
    }
    // The cases reach both sides of the bound: many shapes skipped, many hit,
    // some hit from beyond the radii and the length (a hit stops 0.125 units
    // short), and hits on shapes whose later copies tie with them.
    EXPECT_GT(skipped, 60000);
    EXPECT_GT(hit, 2000);
    EXPECT_GT(hits_beyond_the_radii_and_length, 300);
    EXPECT_GT(equal_fraction_ties, 500);
}

}  // namespace
}  // namespace brov::world
