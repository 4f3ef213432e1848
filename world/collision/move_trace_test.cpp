#include "world/collision/move_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/clip.h"
#include "world/collision/clip_world_testing.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/collision/scene_testing.h"
#include "world/collision/statics.h"

namespace brov::world {
namespace {

constexpr std::uint32_t MASK = PLAYER_SOLID_MASK;  // holds CONTENTS_BODY

TraceContext context_of(const CollisionWorld* world, std::span<const EntityShape> shapes = {},
                        std::span<const ContentsVolume> volumes = {}, std::span<const EntityBox> boxes = {},
                        TouchList* touches = nullptr) {
    TraceContext c;
    c.world = world;
    c.shapes = shapes;
    c.volumes = volumes;
    c.boxes = boxes;
    c.touches = touches;
    return c;
}

EntityShape player_at(std::uint32_t entity, const math::Vec3& origin,
                      std::uint32_t contents = CONTENTS_BODY) {
    return {entity, origin, PLAYER_MINS, PLAYER_MAXS, contents};
}

TEST(MoveTrace, AWorldPartAtFractionZeroReportsNoEntity) {
    const CollisionWorld world = room();
    // A point inside the -x wall (x -272..-256) stays inside it; a body and a
    // box lie on the path.
    const std::vector<EntityShape> shapes{player_at(7, {-262, 0, 80})};
    const std::vector<EntityBox> boxes{{8, 8, {-270, -10, 90}, {-250, 10, 110}, 1}};
    TraceContext context{&world, shapes, {}, boxes};
    const TraceResult r = trace_world_and_entities(context, {-264, 0, 100}, {-260, 0, 100}, ZERO, ZERO, MASK);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.allsolid, 1);
    EXPECT_EQ(r.hit_kind, TraceHit::Brush);
    EXPECT_EQ(r.entity_known, 0u);
}

TEST(MoveTrace, AMoverStartingInABodyWalksOutOfItAndIgnoresBodiesAfterwards) {
    const CollisionWorld world = room();
    const std::vector<EntityShape> shapes{player_at(7, {0, 0, 100}), player_at(8, {200, 0, 100})};
    TouchList touches;
    TraceContext context{&world, shapes, {}, {}, &touches};
    const TraceResult out = pm_trace(context, {10, 0, 100}, {10, 100, 100}, PLAYER_MINS, PLAYER_MAXS, MASK);
    EXPECT_EQ(out.fraction, 1.0f);
    EXPECT_EQ(out.startsolid, 0);
    EXPECT_EQ(take_touch_list(touches), (std::vector<std::uint32_t>{7}));
    EXPECT_TRUE(touches.bodies_ignored());

    // The same start again adds nothing: the body bit is gone from the mask.
    pm_trace(context, {10, 0, 100}, {10, 100, 100}, PLAYER_MINS, PLAYER_MAXS, MASK);
    EXPECT_EQ(touches.entities().size(), 1u);

    // A later trace through another body passes; without the touch list's
    // mark the same trace stops at it.
    const TraceResult through =
        pm_trace(context, {100, 0, 100}, {230, 0, 100}, PLAYER_MINS, PLAYER_MAXS, MASK);
    EXPECT_EQ(through.fraction, 1.0f);
    TouchList fresh;
    TraceContext fresh_context{&world, shapes, {}, {}, &fresh};
    const TraceResult stopped =
        pm_trace(fresh_context, {100, 0, 100}, {230, 0, 100}, PLAYER_MINS, PLAYER_MAXS, MASK);
    EXPECT_EQ(stopped.hit_kind, TraceHit::Entity);
    EXPECT_EQ(stopped.hit_index, 8u);
    EXPECT_LT(stopped.fraction, 1.0f);
}

TEST(MoveTrace, AStartInsideAShapeThatIsNoBodyIsReturnedAsItIs) {
    const CollisionWorld world = room();
    const std::vector<EntityShape> shapes{player_at(9, {0, 0, 100}, 1)};
    TouchList touches;
    TraceContext context{&world, shapes, {}, {}, &touches};
    const TraceResult r = pm_trace(context, {10, 0, 100}, {10, 100, 100}, PLAYER_MINS, PLAYER_MAXS, MASK);
    EXPECT_EQ(r.startsolid, 1);
    EXPECT_EQ(r.hit_kind, TraceHit::Entity);
    EXPECT_EQ(r.hit_index, 9u);
    EXPECT_TRUE(touches.entities().empty());
    EXPECT_FALSE(touches.bodies_ignored());
}

TEST(TouchList, KeepsAtMost32DistinctEntitiesAndNeverTheWorldNorNothing) {
    TouchList list;
    add_touch(list, ENTITY_NUM_WORLD);
    EXPECT_TRUE(list.entities().empty());
    for (std::uint32_t e = 100; e < 132; ++e) add_touch(list, e);
    add_touch(list, 100);
    add_touch(list, 500);
    ASSERT_EQ(list.entities().size(), 32u);
    EXPECT_EQ(list.entities().front(), 100u);
    EXPECT_EQ(list.entities().back(), 131u);

    TouchList small;
    add_touch(small, 3);
    add_touch(small, 3);
    add_touch_entity(small, ENTITY_NUM_NONE);
    add_touch_entity(small, ENTITY_NUM_WORLD);
    add_touch_entity(small, 1021);
    EXPECT_EQ(take_touch_list(small), (std::vector<std::uint32_t>{3, 1021}));
}

TEST(TouchList, ANestedUseIsAnInternalError) {
    TouchList list;
    const TouchList::Hold hold(list);
    EXPECT_THROW(add_touch(list, 4), InternalError);
}

math::Vec3 plus(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

TEST(NearEntities, TracesInsideAndBeyondTheKeptListsAnswerAsOverTheWholeLists) {
    // Both collision variants: they clip the shapes differently.
    CollisionWorld worlds[2] = {room(), room()};
    worlds[1].set_collision_variant(1);
    std::mt19937 random(20261221u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const math::Vec3 reach = PLAYER_MOVE_REACH;
    const std::uint32_t masks[] = {MASK, 1u, CONTENTS_BODY};
    int kept_short = 0;
    int inside_entity_hits = 0;
    int beyond_entity_hits = 0;
    int shape_hits = 0;
    int box_hits = 0;
    int traces = 0;
    for (int layout = 0; layout < 60; ++layout) {
        // Players on a grid as tight as the spawn grids, a few owned blocks
        // among them, contents in and out of the masks.
        const float spacing = uniform(28, 48);
        // The players as shapes in half the layouts (as one game keeps
        // them), as boxes in the others.
        const CollisionWorld& world = worlds[layout % 2];
        const bool as_shapes = layout % 4 >= 2;
        std::vector<EntityShape> shapes;
        std::vector<EntityBox> boxes;
        for (std::uint32_t n = 0; n < 64; ++n) {
            const math::Vec3 origin{-150 + spacing * static_cast<float>(n % 8) + uniform(-3, 3),
                                    -150 + spacing * static_cast<float>(n / 8) + uniform(-3, 3),
                                    uniform(0, 24)};
            const std::uint32_t contents =
                (random() % 5 == 0) ? 0x4u : (random() % 2 == 0 ? 1u : CONTENTS_BODY);
            if (as_shapes) {
                shapes.push_back({n, origin, PLAYER_MINS, PLAYER_MAXS, contents});
            } else {
                boxes.push_back(
                    {n, ENTITY_NUM_NONE, plus(origin, PLAYER_MINS), plus(origin, PLAYER_MAXS), contents});
            }
        }
        for (int b = 0; b < 6; ++b) {
            const math::Vec3 corner{uniform(-200, 200), uniform(-200, 200), uniform(0, 60)};
            boxes.push_back({100u + static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(random() % 64),
                             corner, plus(corner, {uniform(4, 40), uniform(4, 40), uniform(4, 40)}), 1u});
        }
        const auto mover = static_cast<std::int32_t>(random() % 64);
        const math::Vec3 centre = as_shapes
                                      ? plus(shapes[static_cast<std::size_t>(mover)].origin, PLAYER_MINS)
                                      : boxes[static_cast<std::size_t>(mover)].absmin;
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = mover;
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, centre, reach);
        ASSERT_TRUE(kept.near_entities.has_value());
        const std::size_t near_count = kept.near_entities->shapes.size() + kept.near_entities->boxes.size();
        if (near_count < (shapes.size() + boxes.size()) / 2) ++kept_short;
        for (int t = 0; t < 150; ++t) {
            // Most moves are short, as a move's traces are; some go far.
            const float far = random() % 4 == 0 ? 200.0f : 40.0f;
            const math::Vec3 start =
                plus(centre, {uniform(-far, far) + 15, uniform(-far, far) + 15, uniform(0, far / 2)});
            const math::Vec3 end = plus(start, {uniform(-far, far), uniform(-far, far), uniform(-far, far)});
            const bool box = random() % 3 != 0;
            const math::Vec3 mins = box ? PLAYER_MINS : ZERO;
            const math::Vec3 maxs = box ? PLAYER_MAXS : ZERO;
            const std::uint32_t mask = masks[random() % 3];
            const TraceResult over_all = trace_world_and_entities(plain, start, end, mins, maxs, mask);
            const TraceResult over_kept = trace_world_and_entities(kept, start, end, mins, maxs, mask);
            ++traces;
            ASSERT_TRUE(same_result(over_all, over_kept)) << "layout " << layout << " trace " << t;
            const bool shape_hit = over_all.hit_kind == TraceHit::Entity;
            if (over_all.entity_known == 0 && !shape_hit) continue;
            ++(shape_hit ? shape_hits : box_hits);
            bool inside = true;
            for (int i = 0; i < 3; ++i) {
                inside = inside && std::min(start[i], end[i]) + mins[i] - 1.0f >= kept.near_entities->lo[i] &&
                         std::max(start[i], end[i]) + maxs[i] + 1.0f <= kept.near_entities->hi[i];
            }
            ++(inside ? inside_entity_hits : beyond_entity_hits);
        }
    }
    EXPECT_EQ(traces, 60 * 150);
    EXPECT_GT(kept_short, 30);
    EXPECT_GT(inside_entity_hits, 500);
    EXPECT_GT(beyond_entity_hits, 100);
    EXPECT_GT(shape_hits, 300);
    EXPECT_GT(box_hits, 300);
}

TEST(NearEntities, CrowdsOfAnySizeTwinsAndOddOriginsAnswerAsOverTheWholeList) {
    // Crowds small and large around the mover, twins at one spot (the first
    // in the list names the hit), a shape with a NaN or infinite origin, and
    // shapes whose boxes reach just to a sweep's edge answer as the plain list
    // does.
    CollisionWorld worlds[2] = {room(), room()};
    worlds[1].set_collision_variant(1);
    std::mt19937 random(20270101u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    int hits = 0;
    int twin_hits = 0;
    for (const std::size_t crowd : {std::size_t{8}, std::size_t{40}, std::size_t{52}, std::size_t{90}}) {
        for (int layout = 0; layout < 8; ++layout) {
            SCOPED_TRACE(::testing::Message() << "crowd " << crowd << " layout " << layout);
            const CollisionWorld& world = worlds[layout % 2];
            std::vector<EntityShape> shapes;
            // The mover first; then the crowd on whole units, so that boxes
            // meet sweeps exactly at their edges.
            shapes.push_back(player_at(0, {0, 0, 0}));
            for (std::size_t n = 1; n <= crowd; ++n) {
                const math::Vec3 origin{std::round(uniform(-60, 60)), std::round(uniform(-60, 60)),
                                        std::round(uniform(0, 8))};
                shapes.push_back(player_at(static_cast<std::uint32_t>(n), origin));
                if (n % 7 == 0) shapes.push_back(player_at(static_cast<std::uint32_t>(500 + n), origin));
            }
            shapes.push_back(player_at(900, {nan, 10, 0}));
            shapes.push_back(player_at(901, {10, inf, 0}));
            TraceContext plain = context_of(&world, shapes);
            plain.pass_entity = 0;
            TraceContext kept = plain;
            const NearEntitiesScope scope(kept, {0, 0, 0}, PLAYER_MOVE_REACH);
            ASSERT_TRUE(kept.near_entities.has_value());
            for (int t = 0; t < 120; ++t) {
                const math::Vec3 start{std::round(uniform(-40, 40)), std::round(uniform(-40, 40)),
                                       std::round(uniform(0, 20))};
                const math::Vec3 end = plus(start, {std::round(uniform(-20, 20)), std::round(uniform(-20, 20)),
                                                    std::round(uniform(-10, 10))});
                const TraceResult over_all = trace_world_and_entities(plain, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                const TraceResult over_kept = trace_world_and_entities(kept, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                ASSERT_TRUE(same_result(over_all, over_kept)) << "trace " << t;
                if (over_all.hit_kind != TraceHit::Entity) continue;
                ++hits;
                if (over_all.hit_index % 7 == 0 && over_all.hit_index < 500) ++twin_hits;
            }
        }
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(twin_hits, 50);
}

TEST(NearEntities, OneMoveAtATimeKeepsThemAndAScopeDropsWhatItDidNotKeep) {
    const CollisionWorld world = room();
    const std::vector<EntityBox> boxes{{1, ENTITY_NUM_NONE, {-15, -15, 0}, {15, 15, 70}, 1},
                                       {2, ENTITY_NUM_NONE, {185, -15, 0}, {215, 15, 70}, 1},
                                       {3, 1, {-40, -40, 0}, {-30, -30, 10}, 1}};
    TraceContext outer = context_of(&world, {}, {}, boxes);
    outer.pass_entity = 1;
    {
        const NearEntitiesScope scope(outer, {0, 0, 0}, {64, 64, 128});
        ASSERT_TRUE(outer.near_entities.has_value());
        // Neither the mover's own box, one it owns, nor one out of reach.
        EXPECT_TRUE(outer.near_entities->boxes.empty());
        TraceContext inner = outer;
        inner.pass_entity = 2;
        {
            const NearEntitiesScope nested(inner, {200, 0, 0}, {64, 64, 128});
            EXPECT_FALSE(inner.near_entities.has_value());
            const TraceResult r = trace_world_and_entities(inner, {0, 0, 30}, {100, 0, 30}, ZERO, ZERO, MASK);
            EXPECT_EQ(r.entity_known, 1u);
            EXPECT_EQ(r.entity_num, 1u);
        }
        EXPECT_TRUE(outer.near_entities.has_value());
    }
    EXPECT_FALSE(outer.near_entities.has_value());
    // Once the room is free again a move keeps its own.
    outer.pass_entity = 3;
    const NearEntitiesScope again(outer, {0, 0, 0}, {64, 64, 128});
    ASSERT_TRUE(outer.near_entities.has_value());
    ASSERT_EQ(outer.near_entities->boxes.size(), 1u);
    EXPECT_EQ(outer.near_entities->boxes[0].entity_num, 1u);
}

// Each axis as the margin test states it: a box is out when its top grown by
// one unit is below the reach or its bottom lowered by one is above it.
bool outside_reach(const NearEntities& near, const math::Vec3& box_lo, const math::Vec3& box_hi) {
    for (int i = 0; i < 3; ++i) {
        if (box_hi[i] + 1.0f < near.lo[i] || box_lo[i] - 1.0f > near.hi[i]) return true;
    }
    return false;
}

// Boxes and shapes whose sides lie on the one-unit margin of the reach or a
// hair either side of it, or are NaN, infinite, signed zeros or huge, with
// the words that follow each corner in the record (the next corner, the
// contents) holding negative, NaN and infinite patterns: the scope keeps
// exactly those the margin test per axis lets through, in their order.
TEST(NearEntities, TheKeptListsAreThoseTheMarginLetsThroughAxisByAxis) {
    const CollisionWorld world = room();
    std::mt19937 random(20261224u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t contents_words[] = {1u,          CONTENTS_BODY, 0x80000001u,
                                            0x7F800001u, 0xFFC00000u,   0x7F800000u};
    int kept_boxes = 0;
    int dropped_boxes = 0;
    int kept_shapes = 0;
    int dropped_shapes = 0;
    for (int layout = 0; layout < 300; ++layout) {
        const math::Vec3 centre{std::floor(static_cast<float>(random() % 400)) - 200.0f + 0.25f,
                                static_cast<float>(random() % 400) - 200.0f,
                                static_cast<float>(random() % 64)};
        const math::Vec3 reach = layout % 3 == 0 ? math::Vec3{0.0f, 0.0f, 0.0f} : PLAYER_MOVE_REACH;
        math::Vec3 lo{};
        math::Vec3 hi{};
        for (int i = 0; i < 3; ++i) {
            lo[i] = centre[i] - reach[i];
            hi[i] = centre[i] + reach[i];
        }
        // A side value for axis i: on a margin, one float either side of
        // it, inside, far away, or odd.
        const auto side = [&](int i) {
            const float low_margin = lo[i] - 1.0f;
            const float high_margin = hi[i] + 1.0f;
            switch (random() % 12) {
                case 0:
                    return low_margin;
                case 1:
                    return std::nextafter(low_margin, -inf);
                case 2:
                    return std::nextafter(low_margin, inf);
                case 3:
                    return high_margin;
                case 4:
                    return std::nextafter(high_margin, -inf);
                case 5:
                    return std::nextafter(high_margin, inf);
                case 6:
                    return lo[i] + (hi[i] - lo[i]) * static_cast<float>(random() % 1000) / 1000.0f;
                case 7:
                    return random() % 2 == 0 ? nan : -nan;
                case 8:
                    return random() % 2 == 0 ? inf : -inf;
                case 9:
                    return random() % 2 == 0 ? 0.0f : -0.0f;
                case 10:
                    return random() % 2 == 0 ? 3e38f : -3e38f;
                default:
                    return centre[i] + static_cast<float>(static_cast<int>(random() % 600) - 300);
            }
        };
        const std::int32_t pass = static_cast<std::int32_t>(random() % 8);
        std::vector<EntityBox> boxes;
        std::vector<EntityShape> shapes;
        for (std::uint32_t n = 0; n < 48; ++n) {
            EntityBox box;
            box.entity_num = random() % 10 == 0 ? static_cast<std::uint32_t>(pass) : 100 + n;
            box.owner = random() % 10 == 0 ? static_cast<std::uint32_t>(pass) : ENTITY_NUM_NONE;
            for (int i = 0; i < 3; ++i) {
                box.absmin[i] = side(i);
                box.absmax[i] = side(i);
            }
            box.contents = contents_words[random() % std::size(contents_words)];
            boxes.push_back(box);
            EntityShape shape;
            shape.entity_num = random() % 10 == 0 ? static_cast<std::uint32_t>(pass) : 200 + n;
            for (int i = 0; i < 3; ++i) {
                // Sums that land on the margins as often as the box sides do.
                shape.origin[i] = side(i);
                shape.mins[i] = random() % 2 == 0 ? 0.0f : side(i) - shape.origin[i];
                shape.maxs[i] = random() % 2 == 0 ? -0.0f : side(i) - shape.origin[i];
            }
            shape.contents = contents_words[random() % std::size(contents_words)];
            shapes.push_back(shape);
        }
        TraceContext context = context_of(&world, shapes, {}, boxes);
        context.pass_entity = pass;
        const NearEntitiesScope scope(context, centre, reach);
        ASSERT_TRUE(context.near_entities.has_value());
        const NearEntities& near = *context.near_entities;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(near.lo[i]), std::bit_cast<std::uint32_t>(lo[i]));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(near.hi[i]), std::bit_cast<std::uint32_t>(hi[i]));
        }
        std::vector<std::uint32_t> want_boxes;
        for (const EntityBox& box : boxes) {
            if (box.entity_num == static_cast<std::uint32_t>(pass) ||
                box.owner == static_cast<std::uint32_t>(pass))
                continue;
            if (outside_reach(near, box.absmin, box.absmax)) {
                ++dropped_boxes;
            } else {
                want_boxes.push_back(box.entity_num);
            }
        }
        std::vector<std::uint32_t> want_shapes;
        for (const EntityShape& shape : shapes) {
            if (shape.entity_num == static_cast<std::uint32_t>(pass)) continue;
            math::Vec3 shape_lo{};
            math::Vec3 shape_hi{};
            for (int i = 0; i < 3; ++i) {
                shape_lo[i] = shape.origin[i] + shape.mins[i];
                shape_hi[i] = shape.origin[i] + shape.maxs[i];
            }
            if (outside_reach(near, shape_lo, shape_hi)) {
                ++dropped_shapes;
            } else {
                want_shapes.push_back(shape.entity_num);
            }
        }
        std::vector<std::uint32_t> got_boxes;
        for (const EntityBox& box : near.boxes) got_boxes.push_back(box.entity_num);
        std::vector<std::uint32_t> got_shapes;
        for (const EntityShape& shape : near.shapes) got_shapes.push_back(shape.entity_num);
        ASSERT_EQ(got_boxes, want_boxes) << "layout " << layout;
        ASSERT_EQ(got_shapes, want_shapes) << "layout " << layout;
        kept_boxes += static_cast<int>(want_boxes.size());
        kept_shapes += static_cast<int>(want_shapes.size());
    }
    EXPECT_GT(kept_boxes, 200);
    EXPECT_GT(dropped_boxes, 2000);
    EXPECT_GT(kept_shapes, 200);
    EXPECT_GT(dropped_shapes, 2000);
}

// The shapes a scope keeps, as numbers in their order.
std::vector<std::uint32_t> kept_shape_numbers(const CollisionWorld& world, std::span<const EntityShape> shapes,
                                              std::int32_t pass, const math::Vec3& centre, const math::Vec3& reach) {
    TraceContext context = context_of(&world, shapes);
    context.pass_entity = pass;
    const NearEntitiesScope scope(context, centre, reach);
    std::vector<std::uint32_t> kept;
    if (!context.near_entities) {
        ADD_FAILURE() << "the scope kept no list";
        return kept;
    }
    for (const EntityShape& shape : context.near_entities->shapes) kept.push_back(shape.entity_num);
    return kept;
}

// What the margin test per axis keeps of a list, one shape at a time.
std::vector<std::uint32_t> shapes_the_margin_keeps(std::span<const EntityShape> shapes, std::int32_t pass,
                                                   const math::Vec3& centre, const math::Vec3& reach) {
    NearEntities near;
    for (int i = 0; i < 3; ++i) {
        near.lo[i] = centre[i] - reach[i];
        near.hi[i] = centre[i] + reach[i];
    }
    std::vector<std::uint32_t> kept;
    for (const EntityShape& shape : shapes) {
        if (shape.entity_num == static_cast<std::uint32_t>(pass)) continue;
        math::Vec3 shape_lo{};
        math::Vec3 shape_hi{};
        for (int i = 0; i < 3; ++i) {
            shape_lo[i] = shape.origin[i] + shape.mins[i];
            shape_hi[i] = shape.origin[i] + shape.maxs[i];
        }
        if (!outside_reach(near, shape_lo, shape_hi)) kept.push_back(shape.entity_num);
    }
    return kept;
}

// Crowds of every length the shapes are taken four at a time over (whole
// fours and each remainder), the mover anywhere in them or twice, with sides
// on the margins, a float either side, NaN, infinite and signed zeros: the
// scope keeps the same shapes in the same order as the test of one shape at
// a time.
TEST(NearEntities, CrowdsOfEveryLengthKeepWhatTheMarginKeepsOneShapeAtATime) {
    const CollisionWorld world = room();
    std::mt19937 random(20270102u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 13; ++n) lengths.push_back(n);
    for (std::size_t n = 62; n <= 67; ++n) lengths.push_back(n);
    int kept = 0;
    int dropped = 0;
    for (const std::size_t length : lengths) {
        for (int layout = 0; layout < 40; ++layout) {
            SCOPED_TRACE(::testing::Message() << "length " << length << " layout " << layout);
            const math::Vec3 centre{static_cast<float>(static_cast<int>(random() % 400) - 200) + 0.5f,
                                    static_cast<float>(static_cast<int>(random() % 400) - 200),
                                    static_cast<float>(random() % 64)};
            const math::Vec3 reach = layout % 5 == 0 ? math::Vec3{0.0f, 0.0f, 0.0f} : PLAYER_MOVE_REACH;
            const auto side = [&](int i, bool low) {
                const float margin = low ? (centre[i] + reach[i]) + 1.0f : (centre[i] - reach[i]) - 1.0f;
                switch (random() % 10) {
                    case 0:
                        return margin;
                    case 1:
                        return std::nextafter(margin, -inf);
                    case 2:
                        return std::nextafter(margin, inf);
                    case 3:
                        return random() % 2 == 0 ? nan : -nan;
                    case 4:
                        return random() % 2 == 0 ? inf : -inf;
                    case 5:
                        return random() % 2 == 0 ? 0.0f : -0.0f;
                    default:
                        return centre[i] + static_cast<float>(static_cast<int>(random() % 300) - 150);
                }
            };
            const auto pass = static_cast<std::int32_t>(random() % 6);
            std::vector<EntityShape> shapes;
            for (std::size_t n = 0; n < length; ++n) {
                EntityShape shape;
                shape.entity_num = random() % 6 == 0 ? static_cast<std::uint32_t>(pass) : 100 + static_cast<std::uint32_t>(n);
                for (int i = 0; i < 3; ++i) {
                    shape.origin[i] = random() % 3 == 0 ? 0.0f : centre[i];
                    // Sides as sums of the origin and its box, as a body has them.
                    shape.mins[i] = random() % 4 == 0 ? -0.0f : side(i, true) - shape.origin[i];
                    shape.maxs[i] = random() % 4 == 0 ? 0.0f : side(i, false) - shape.origin[i];
                }
                shape.contents = random() % 2 == 0 ? CONTENTS_BODY : 0x7FC00000u;
                shapes.push_back(shape);
            }
            const std::vector<std::uint32_t> want = shapes_the_margin_keeps(shapes, pass, centre, reach);
            ASSERT_EQ(kept_shape_numbers(world, shapes, pass, centre, reach), want);
            kept += static_cast<int>(want.size());
            dropped += static_cast<int>(length - want.size());
        }
    }
    EXPECT_GT(kept, 1000);
    EXPECT_GT(dropped, 1000);
}

// More near shapes and boxes than one word of test bits holds: lists of
// 63 to 200 small bodies on a grid inside the reach, each trace aimed at one
// of them, among them those at and around every 64th place. Every trace
// answers as over the whole lists, and the hits name bodies past the first
// 64 as well as before.
TEST(NearEntities, ListsPastSixtyFourNearOnesAnswerAsTheWholeListsAtEveryPlace) {
    const CollisionWorld world = room();
    const math::Vec3 small_mins{-1, -1, 0};
    const math::Vec3 small_maxs{1, 1, 2};
    const auto grid = [](std::size_t k) {
        return math::Vec3{-42.0f + 6.0f * static_cast<float>(k % 15), -42.0f + 6.0f * static_cast<float>(k / 15),
                          static_cast<float>(k % 3)};
    };
    int late_hits = 0;
    int early_hits = 0;
    for (const std::size_t count : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{127},
                                    std::size_t{128}, std::size_t{129}, std::size_t{200}}) {
        for (const bool as_boxes : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "count " << count << (as_boxes ? " boxes" : " shapes"));
            std::vector<EntityShape> shapes;
            std::vector<EntityBox> boxes;
            for (std::size_t k = 0; k < count; ++k) {
                const math::Vec3 o = grid(k);
                const auto number = static_cast<std::uint32_t>(k + 1);
                if (as_boxes) {
                    boxes.push_back({number, ENTITY_NUM_NONE, plus(o, small_mins), plus(o, small_maxs), SOLID});
                } else {
                    shapes.push_back({number, o, small_mins, small_maxs, CONTENTS_BODY});
                }
            }
            TraceContext plain = context_of(&world, shapes, {}, boxes);
            plain.pass_entity = 5000;
            TraceContext kept = plain;
            const NearEntitiesScope scope(kept, {0, 0, 0}, PLAYER_MOVE_REACH);
            ASSERT_TRUE(kept.near_entities.has_value());
            ASSERT_EQ(kept.near_entities->shapes.size() + kept.near_entities->boxes.size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                const bool edge = k % 64 <= 1 || k % 64 == 63;
                if (!edge && k % 5 != 0) continue;
                SCOPED_TRACE(k);
                // From beside the body, across it, with a small box.
                const math::Vec3 o = grid(k);
                const math::Vec3 start = plus(o, {-3.5f, 0.25f, 1.0f});
                const math::Vec3 end = plus(o, {3.5f, 0.25f, 1.0f});
                const math::Vec3 mins{-0.5f, -0.5f, -0.5f};
                const math::Vec3 maxs{0.5f, 0.5f, 0.5f};
                const TraceResult over_all = trace_world_and_entities(plain, start, end, mins, maxs, MASK);
                const TraceResult over_kept = trace_world_and_entities(kept, start, end, mins, maxs, MASK);
                ASSERT_TRUE(same_result(over_all, over_kept));
                ASSERT_LT(over_all.fraction, 1.0f);
                const bool named = (over_all.hit_kind == TraceHit::Entity && over_all.hit_index == k + 1) ||
                                   (over_all.entity_known == 1 && over_all.entity_num == k + 1);
                if (named) ++(k >= 64 ? late_hits : early_hits);
            }
        }
    }
    EXPECT_GT(early_hits, 20);
    EXPECT_GT(late_hits, 40);
}

// A crowd of nine bodies inside the reach but for one, which lies a float
// past the margin on one axis only (below or above), at each place of the
// list: it alone is dropped. The same body with NaN on that axis instead is
// kept, as no comparison with NaN turns a body away.
TEST(NearEntities, ABodyOutOnOneAxisAloneIsDroppedAtEveryPlaceOfTheCrowd) {
    const CollisionWorld world = room();
    const float inf = std::numeric_limits<float>::infinity();
    const math::Vec3 centre{10.0f, -20.0f, 40.0f};
    const math::Vec3 reach = PLAYER_MOVE_REACH;
    constexpr std::size_t crowd = 9;
    for (int axis = 0; axis < 3; ++axis) {
        for (const bool below : {true, false}) {
            for (std::size_t place = 0; place < crowd; ++place) {
                SCOPED_TRACE(::testing::Message() << "axis " << axis << " below " << below << " place " << place);
                std::vector<EntityShape> shapes;
                for (std::size_t n = 0; n < crowd; ++n) {
                    shapes.push_back(player_at(static_cast<std::uint32_t>(10 + n), centre));
                }
                EntityShape& odd = shapes[place];
                odd.mins = {0, 0, 0};
                odd.maxs = {0, 0, 0};
                // A body whose box is the point origin: out when the point
                // lies a float past the one-unit margin.
                odd.origin[axis] = below ? std::nextafter((centre[axis] - reach[axis]) - 1.0f, -inf)
                                         : std::nextafter((centre[axis] + reach[axis]) + 1.0f, inf);
                std::vector<std::uint32_t> want;
                for (std::size_t n = 0; n < crowd; ++n) {
                    if (n != place) want.push_back(static_cast<std::uint32_t>(10 + n));
                }
                ASSERT_EQ(shapes_the_margin_keeps(shapes, -1, centre, reach), want);
                EXPECT_EQ(kept_shape_numbers(world, shapes, -1, centre, reach), want);
                // On the margin itself it is kept.
                odd.origin[axis] = below ? (centre[axis] - reach[axis]) - 1.0f : (centre[axis] + reach[axis]) + 1.0f;
                EXPECT_EQ(kept_shape_numbers(world, shapes, -1, centre, reach).size(), crowd);
                odd.origin[axis] = std::numeric_limits<float>::quiet_NaN();
                EXPECT_EQ(kept_shape_numbers(world, shapes, -1, centre, reach).size(), crowd);
            }
        }
    }
}

// The near lists of a scope that finds the near shapes from the grown boxes
// their owner keeps, patched as each body in turn moves and goes to the
// list's end (or leaves it), are those a scope builds from the shapes
// alone: the same shapes and grown boxes bit for bit, in the same order, and
// traces under it answer as over the whole list. Crowds of every length
// about 64, two stances, bodies going and coming back, odd origins.
TEST(NearEntities, KeptGrownBoxesPatchedAsBodiesMoveGiveTheListsTheShapesGive) {
    const CollisionWorld world = room();
    std::mt19937 random(20270102u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const auto same_bits = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    struct Lists {
        std::vector<EntityShape> shapes;
        std::vector<GrownBounds> bounds;
    };
    const auto near_of = [](TraceContext context, const math::Vec3& centre) {
        const NearEntitiesScope scope(context, centre, PLAYER_MOVE_REACH);
        Lists lists;
        if (!context.near_entities) return lists;
        lists.shapes.assign(context.near_entities->shapes.begin(), context.near_entities->shapes.end());
        lists.bounds.assign(context.near_entities->shape_bounds.begin(), context.near_entities->shape_bounds.end());
        return lists;
    };
    std::size_t compared = 0;
    std::size_t near_total = 0;
    int hits = 0;
    for (const std::size_t crowd : {std::size_t{1}, std::size_t{3}, std::size_t{29}, std::size_t{63}, std::size_t{64},
                                    std::size_t{65}, std::size_t{90}}) {
        SCOPED_TRACE(::testing::Message() << "crowd " << crowd);
        std::vector<EntityShape> shapes;
        for (std::size_t n = 0; n < crowd; ++n) {
            shapes.push_back(player_at(static_cast<std::uint32_t>(n),
                                       {std::round(uniform(-90, 90)), std::round(uniform(-90, 90)), std::round(uniform(0, 8))}));
        }
        std::vector<GrownBounds> bounds(grown_bounds_room(shapes.size()));
        for (std::size_t i = 0; i < shapes.size(); ++i) bounds[i] = grown_bounds(shapes[i]);
        std::vector<EntityShape> gone;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            // Mostly the front body moves, as a frame's moves take them in
            // turn; sometimes another, one leaves or one comes back.
            const unsigned pick = random() % 16;
            if (pick == 0 && !gone.empty()) {
                shapes.push_back(gone.back());
                gone.pop_back();
                bounds.resize(grown_bounds_room(shapes.size()));
                bounds[shapes.size() - 1] = grown_bounds(shapes.back());
            } else if (!shapes.empty()) {
                const std::size_t at = pick < 12 ? 0 : random() % shapes.size();
                EntityShape body = shapes[at];
                const auto rest = static_cast<std::ptrdiff_t>(at);
                std::copy(shapes.begin() + rest + 1, shapes.end(), shapes.begin() + rest);
                std::copy(bounds.begin() + rest + 1, bounds.begin() + static_cast<std::ptrdiff_t>(shapes.size()),
                          bounds.begin() + rest);
                if (pick == 1 && shapes.size() > 1) {
                    shapes.pop_back();
                    bounds.resize(grown_bounds_room(shapes.size()));
                    gone.push_back(body);
                } else {
                    for (int i = 0; i < 2; ++i) body.origin[i] = std::round(body.origin[i] + uniform(-12, 12));
                    body.maxs[2] = random() % 4 == 0 ? 50.0f : PLAYER_MAXS[2];
                    if (random() % 64 == 0) body.origin[random() % 3] = std::numeric_limits<float>::quiet_NaN();
                    if (random() % 64 == 0) body.origin[random() % 3] = std::numeric_limits<float>::infinity();
                    if (!std::isfinite(body.origin[0] + body.origin[1] + body.origin[2])) {
                        if (random() % 2 == 0) body.origin = {0, 0, 0};
                    }
                    shapes.back() = body;
                    bounds[shapes.size() - 1] = grown_bounds(body);
                }
            }
            if (shapes.empty()) continue;
            const EntityShape& mover = shapes[random() % shapes.size()];
            math::Vec3 centre = mover.origin;
            if (!std::isfinite(centre[0] + centre[1] + centre[2])) centre = {0, 0, 0};
            TraceContext plain = context_of(&world, shapes);
            plain.pass_entity = static_cast<std::int32_t>(mover.entity_num);
            TraceContext kept = plain;
            kept.shape_bounds = std::span<const GrownBounds>(bounds.data(), shapes.size());
            const Lists from_shapes = near_of(plain, centre);
            const Lists from_bounds = near_of(kept, centre);
            ASSERT_TRUE(same_bits(from_shapes.shapes, from_bounds.shapes));
            ASSERT_TRUE(same_bits(from_shapes.bounds, from_bounds.bounds));
            ++compared;
            near_total += from_bounds.shapes.size();
            const NearEntitiesScope scope(kept, centre, PLAYER_MOVE_REACH);
            for (int t = 0; t < 4; ++t) {
                const math::Vec3 start = plus(centre, {std::round(uniform(-20, 20)), std::round(uniform(-20, 20)), 0});
                const math::Vec3 end = plus(start, {std::round(uniform(-30, 30)), std::round(uniform(-30, 30)), 0});
                const TraceResult over_all = trace_world_and_entities(plain, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                const TraceResult over_kept = trace_world_and_entities(kept, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                ASSERT_TRUE(same_result(over_all, over_kept)) << "trace " << t;
                if (over_all.hit_kind == TraceHit::Entity) ++hits;
            }
        }
    }
    EXPECT_EQ(compared, 7u * 300u);
    // Most moves have neighbours near, and many traces meet one.
    EXPECT_GT(near_total, 10u * compared);
    EXPECT_GT(hits, 1000);
}

// A kept answer is given only for a trace whose start, end, box and mask are
// all the same bits: traces that differ from one asked before in any one of
// those thirteen words answer as their own live traces, asked in either order.
TEST(KeptTraces, TracesDifferingInAnyOneWordAnswerEachAsItsOwnLiveTrace) {
    const CollisionWorld world = room();
    const std::vector<EntityBox> boxes{{1, ENTITY_NUM_NONE, {20, -20, 0}, {60, 20, 70}, 1u},
                                       {2, ENTITY_NUM_NONE, {-60, -20, 0}, {-30, 20, 70}, CONTENTS_BODY},
                                       {3, ENTITY_NUM_NONE, {-20, 30, 0}, {20, 60, 40}, 1u}};
    const std::vector<EntityShape> shapes{player_at(4, {0, -50, 0}), player_at(5, {5, 5, 60}, 1u)};
    TraceContext plain = context_of(&world, shapes, {}, boxes);
    plain.pass_entity = 9;
    std::array<float, 12> base{-10, 0, 30, 50, 0, 30, -4, -4, -4, 4, 4, 4};
    const std::uint32_t base_mask = MASK;
    int differing_answers = 0;
    for (std::size_t word = 0; word <= 12; ++word) {
        for (const float change : {8.0f, -8.0f, 40.0f}) {
            std::array<float, 12> other = base;
            std::uint32_t other_mask = base_mask;
            if (word < 12) {
                other[word] += change;
            } else {
                other_mask = change > 0.0f ? 1u : CONTENTS_BODY;
            }
            for (int order = 0; order < 2; ++order) {
                TraceContext kept = plain;
                const NearEntitiesScope scope(kept, {0, 0, 30}, PLAYER_MOVE_REACH);
                ASSERT_TRUE(kept.near_entities.has_value());
                const auto ask = [&](const std::array<float, 12>& w, std::uint32_t mask) {
                    const math::Vec3 start{w[0], w[1], w[2]};
                    const math::Vec3 end{w[3], w[4], w[5]};
                    const math::Vec3 mins{w[6], w[7], w[8]};
                    const math::Vec3 maxs{w[9], w[10], w[11]};
                    const TraceResult live = trace_world_and_entities(plain, start, end, mins, maxs, mask);
                    const TraceResult answered = trace_world_and_entities(kept, start, end, mins, maxs, mask);
                    EXPECT_TRUE(same_result(live, answered)) << "word " << word << " change " << change;
                    return live;
                };
                const TraceResult first = order == 0 ? ask(base, base_mask) : ask(other, other_mask);
                const TraceResult second = order == 0 ? ask(other, other_mask) : ask(base, base_mask);
                // Both again, now that both are kept.
                ask(base, base_mask);
                ask(other, other_mask);
                if (!same_result(first, second)) ++differing_answers;
            }
        }
    }
    EXPECT_GT(differing_answers, 40);
}

TEST(KeptTraces, AskedAgainUnderOneScopeTheyAnswerAsTheLiveTraceBitForBit) {
    CollisionWorld worlds[2] = {room(), room()};
    worlds[1].set_collision_variant(1);
    std::mt19937 random(20261222u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const std::uint32_t masks[] = {MASK, 1u, CONTENTS_BODY};
    struct Ask {
        math::Vec3 start, end, mins, maxs;
        std::uint32_t mask;
    };
    int asked_again = 0;
    int entity_hits_again = 0;
    int traces = 0;
    for (int layout = 0; layout < 40; ++layout) {
        const CollisionWorld& world = worlds[layout % 2];
        std::vector<EntityShape> shapes;
        std::vector<EntityBox> boxes;
        for (std::uint32_t n = 0; n < 24; ++n) {
            const math::Vec3 origin{uniform(-60, 60), uniform(-60, 60), uniform(0, 24)};
            const std::uint32_t contents = random() % 2 == 0 ? 1u : CONTENTS_BODY;
            if (n % 2 == 0) {
                shapes.push_back({n, origin, PLAYER_MINS, PLAYER_MAXS, contents});
            } else {
                boxes.push_back(
                    {n, ENTITY_NUM_NONE, plus(origin, PLAYER_MINS), plus(origin, PLAYER_MAXS), contents});
            }
        }
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = static_cast<std::int32_t>(random() % 24);
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, {0, 0, 0}, PLAYER_MOVE_REACH);
        ASSERT_TRUE(kept.near_entities.has_value());
        // Different traces, each asked several times in a shuffled order;
        // some differ from another only in the sign of a zero or in the
        // mask. Answers pushed out by newer traces are checked by
        // ALongMoveAndTheMovesAfterItAnswerAsTheLiveTraceWhereverTheirAnswersAreKept.
        std::vector<Ask> pool;
        for (int k = 0; k < 14; ++k) {
            const math::Vec3 start{uniform(-50, 50), uniform(-50, 50), uniform(0, 40)};
            const math::Vec3 end =
                k % 5 == 0 ? start : plus(start, {uniform(-60, 60), uniform(-60, 60), uniform(-40, 40)});
            const bool box = random() % 3 != 0;
            pool.push_back(
                {start, end, box ? PLAYER_MINS : ZERO, box ? PLAYER_MAXS : ZERO, masks[random() % 3]});
            if (k % 7 == 0) {
                Ask twin = pool.back();
                twin.mins = {-0.0f, -0.0f, -0.0f};
                twin.maxs = {-0.0f, -0.0f, -0.0f};
                pool.push_back(twin);
                twin = pool.back();
                twin.mask = twin.mask == 1u ? MASK : 1u;
                pool.push_back(twin);
            }
        }
        std::vector<bool> seen(pool.size(), false);
        for (int t = 0; t < 120; ++t) {
            const std::size_t i = random() % 4 == 0 ? random() % pool.size() : random() % 5;
            const Ask& a = pool[i];
            const TraceResult live = trace_world_and_entities(plain, a.start, a.end, a.mins, a.maxs, a.mask);
            const TraceResult answered =
                trace_world_and_entities(kept, a.start, a.end, a.mins, a.maxs, a.mask);
            ++traces;
            ASSERT_TRUE(same_result(live, answered)) << "layout " << layout << " trace " << t << " ask " << i;
            if (seen[i]) {
                ++asked_again;
                if (live.entity_known != 0 || live.hit_kind == TraceHit::Entity) ++entity_hits_again;
            }
            seen[i] = true;
        }
    }
    EXPECT_EQ(traces, 40 * 120);
    EXPECT_GT(asked_again, 3000);
    EXPECT_GT(entity_hits_again, 300);
}

TEST(KeptTraces, AScopeOpenedAfterTheListsChangedAnswersFromTheNewLists) {
    const CollisionWorld world = room();
    // The same room for the lists throughout, so only what they hold
    // changes between the moves.
    std::vector<EntityBox> boxes;
    boxes.reserve(4);
    std::vector<EntityShape> shapes;
    shapes.reserve(4);
    const math::Vec3 start{-100, 0, 40};
    const math::Vec3 end{100, 0, 40};
    const auto trace = [&] {
        TraceContext context = context_of(&world, shapes, {}, boxes);
        context.pass_entity = 1;
        const NearEntitiesScope scope(context, {0, 0, 0}, {128, 128, 128});
        EXPECT_TRUE(context.near_entities.has_value());
        const TraceResult first =
            trace_world_and_entities(context, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
        const TraceResult again =
            trace_world_and_entities(context, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
        EXPECT_TRUE(same_result(first, again));
        return first;
    };
    EXPECT_EQ(trace().fraction, 1.0f);
    boxes.push_back({5, ENTITY_NUM_NONE, {-10, -10, 0}, {10, 10, 70}, 1});
    const TraceResult blocked = trace();
    EXPECT_LT(blocked.fraction, 1.0f);
    EXPECT_EQ(blocked.entity_num, 5u);
    boxes[0].absmin = {40, -10, 0};
    boxes[0].absmax = {60, 10, 70};
    const TraceResult further = trace();
    EXPECT_GT(further.fraction, blocked.fraction);
    EXPECT_LT(further.fraction, 1.0f);
    boxes.clear();
    shapes.push_back(player_at(6, {-20, 0, 10}));
    const TraceResult body = trace();
    EXPECT_EQ(body.hit_kind, TraceHit::Entity);
    EXPECT_EQ(body.hit_index, 6u);
}

TEST(KeptTraces, ALongMoveAndTheMovesAfterItAnswerAsTheLiveTraceWhereverTheirAnswersAreKept) {
    // More different traces than there are kept answers, each asked again
    // after dozens of others, over moves that follow one another on the same
    // lists with the mover changing between them, so an answer kept for one
    // move would be wrong for the next.
    const CollisionWorld world = room();
    std::mt19937 random(20261221u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<EntityShape> shapes;
    std::vector<EntityBox> boxes;
    for (std::uint32_t n = 0; n < 16; ++n) {
        const math::Vec3 origin{uniform(-50, 50), uniform(-50, 50), uniform(0, 16)};
        if (n % 2 == 0) {
            shapes.push_back({n, origin, PLAYER_MINS, PLAYER_MAXS, 1u});
        } else {
            boxes.push_back({n, ENTITY_NUM_NONE, plus(origin, PLAYER_MINS), plus(origin, PLAYER_MAXS), 1u});
        }
    }
    struct Ask {
        math::Vec3 start, end;
        bool box;
    };
    std::vector<Ask> pool;
    for (int k = 0; k < 150; ++k) {
        const math::Vec3 start{uniform(-50, 50), uniform(-50, 50), uniform(0, 40)};
        pool.push_back(
            {start, plus(start, {uniform(-60, 60), uniform(-60, 60), uniform(-40, 40)}), random() % 3 != 0});
    }
    int asked_again = 0;
    int answers_differing_between_moves = 0;
    std::vector<TraceResult> last_move(pool.size());
    for (int move = 0; move < 6; ++move) {
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = move % 2 == 0 ? 2 : 3;
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, {0, 0, 0}, PLAYER_MOVE_REACH);
        ASSERT_TRUE(kept.near_entities.has_value());
        std::vector<bool> seen(pool.size(), false);
        for (int t = 0; t < 600; ++t) {
            const std::size_t i = t < 150 ? static_cast<std::size_t>(t) : random() % pool.size();
            const Ask& a = pool[i];
            const math::Vec3 mins = a.box ? PLAYER_MINS : ZERO;
            const math::Vec3 maxs = a.box ? PLAYER_MAXS : ZERO;
            const TraceResult live = trace_world_and_entities(plain, a.start, a.end, mins, maxs, MASK);
            const TraceResult answered = trace_world_and_entities(kept, a.start, a.end, mins, maxs, MASK);
            ASSERT_TRUE(same_result(live, answered)) << "move " << move << " trace " << t << " ask " << i;
            if (seen[i]) ++asked_again;
            if (!seen[i] && move > 0 && !same_result(live, last_move[i])) ++answers_differing_between_moves;
            seen[i] = true;
            last_move[i] = live;
        }
    }
    EXPECT_GT(asked_again, 6 * 400);
    EXPECT_GT(answers_differing_between_moves, 20);
}

TEST(KeptTraces, ShortMovesOverListsMovedInPlaceAnswerAsTheWholeListsBitForBit) {
    // Many moves of a few traces each, as player moves ask them, over lists
    // whose entities move in place between the moves (the same spans) and a
    // mover that changes, with asks that recur from move to move and traces
    // that end a hair short of a near entity's side, where only the one-unit
    // margin of the pre-tests lets the entity be clipped.
    CollisionWorld worlds[2] = {room(), room()};
    worlds[1].set_collision_variant(1);
    std::mt19937 random(20261223u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const std::uint32_t masks[] = {MASK, 1u, CONTENTS_BODY};
    std::vector<EntityShape> shapes;
    std::vector<EntityBox> boxes;
    const auto place = [&](std::uint32_t n) {
        const math::Vec3 origin{std::floor(uniform(-120, 120)), std::floor(uniform(-120, 120)),
                                std::floor(uniform(0, 24))};
        const std::uint32_t contents = random() % 2 == 0 ? 1u : CONTENTS_BODY;
        if (n % 2 == 0) {
            shapes[n / 2] = {n, origin, PLAYER_MINS, PLAYER_MAXS, contents};
        } else {
            const std::uint32_t owner = random() % 4 == 0 ? static_cast<std::uint32_t>(random() % 64) : ENTITY_NUM_NONE;
            boxes[n / 2] = {n, owner, plus(origin, PLAYER_MINS), plus(origin, PLAYER_MAXS), contents};
        }
    };
    shapes.resize(32);
    boxes.resize(32);
    for (std::uint32_t n = 0; n < 64; ++n) place(n);
    struct Ask {
        math::Vec3 start, end, mins, maxs;
        std::uint32_t mask;
    };
    std::vector<Ask> pool;
    for (int k = 0; k < 40; ++k) {
        const math::Vec3 start{uniform(-60, 60), uniform(-60, 60), uniform(1, 40)};
        const bool box = random() % 3 != 0;
        pool.push_back({start, plus(start, {uniform(-50, 50), uniform(-50, 50), uniform(-30, 30)}),
                        box ? PLAYER_MINS : ZERO, box ? PLAYER_MAXS : ZERO, masks[random() % 3]});
    }
    std::vector<std::optional<TraceResult>> last_answer(pool.size());
    int traces = 0;
    int asked_again = 0;
    int recurring_answers_changed = 0;
    int grazing_hits = 0;
    for (int move = 0; move < 400; ++move) {
        for (int m = 0; m < 3; ++m) place(static_cast<std::uint32_t>(random() % 64));
        const CollisionWorld& world = worlds[move % 2];
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = static_cast<std::int32_t>(random() % 64);
        TraceContext kept = plain;
        const math::Vec3 centre{uniform(-40, 40), uniform(-40, 40), uniform(0, 20)};
        const NearEntitiesScope scope(kept, centre, PLAYER_MOVE_REACH);
        ASSERT_TRUE(kept.near_entities.has_value());
        std::vector<bool> seen(pool.size(), false);
        const int asks = 1 + static_cast<int>(random() % 12);
        for (int t = 0; t < asks; ++t) {
            Ask a{};
            std::optional<std::size_t> recurring;
            float gap = 0.0f;
            if (random() % 3 == 0 && !kept.near_entities->boxes.empty()) {
                // Towards the low-x side of a near box, stopping short of it.
                const EntityBox& target =
                    kept.near_entities->boxes[random() % kept.near_entities->boxes.size()];
                gap = uniform(0.0f, 0.2f);
                const float y = (target.absmin[1] + target.absmax[1]) * 0.5f;
                const float z = (target.absmin[2] + target.absmax[2]) * 0.5f;
                a = {{target.absmin[0] - 30.0f, y, z}, {target.absmin[0] - gap, y, z}, ZERO, ZERO, MASK};
            } else {
                recurring = random() % pool.size();
                a = pool[*recurring];
            }
            const TraceResult live = trace_world_and_entities(plain, a.start, a.end, a.mins, a.maxs, a.mask);
            const TraceResult answered = trace_world_and_entities(kept, a.start, a.end, a.mins, a.maxs, a.mask);
            ++traces;
            ASSERT_TRUE(same_result(live, answered)) << "move " << move << " trace " << t;
            if (recurring) {
                const std::size_t i = *recurring;
                if (seen[i]) ++asked_again;
                if (!seen[i] && last_answer[i] && !same_result(*last_answer[i], live)) ++recurring_answers_changed;
                seen[i] = true;
                last_answer[i] = live;
            } else if (gap > 0.0f && live.entity_known != 0) {
                ++grazing_hits;
            }
        }
    }
    EXPECT_GT(traces, 2000);
    EXPECT_GT(asked_again, 50);
    EXPECT_GT(recurring_answers_changed, 100);
    EXPECT_GT(grazing_hits, 50);
}

// Every edit the world counts, each made so that it changes what the door
// room answers somewhere near the door, and the direct write of the variant
// that the world does not count but a kept answer still must see.
struct WorldEdit {
    const char* name;
    std::function<void(CollisionWorld&, std::mt19937&)> apply;
};

std::vector<WorldEdit> world_edits() {
    return {
        {"door enabled or not",
         [](CollisionWorld& w, std::mt19937&) { w.set_submodel_enabled(1, w.submodel_enabled_at(1) == 0 ? 1 : 0); }},
        {"door moved",
         [](CollisionWorld& w, std::mt19937& r) {
             link_entity(w, 1, {static_cast<float>(80 + r() % 60), static_cast<float>(r() % 40) - 20.0f, 64},
                         {0, static_cast<float>(r() % 4) * 30.0f, 0});
         }},
        {"door home", [](CollisionWorld& w, std::mt19937&) { link_entity(w, 1, w.submodels[1].origin, {0, 0, 0}); }},
        {"placed copy",
         [](CollisionWorld& w, std::mt19937& r) {
             const bool place = r() % 2 == 0;
             const float x = static_cast<float>(r() % 80) - 40.0f;
             w.placed_copies.update(w.has_placed_copies, [&](std::vector<PlacedCopy>& copies) {
                 copies.clear();
                 if (place) copies.push_back({0, {}, 40, {x, 0, 0}, SOLID});
             });
         }},
        {"entity model",
         [](CollisionWorld& w, std::mt19937& r) {
             if (r() % 2 == 0) {
                 unlink_entity_model(w, 41);
             } else {
                 link_entity_model(w, 41, 1,
                                   EntityModelPlacement{{static_cast<float>(r() % 60) + 60.0f, 0, 64}, {}, SOLID});
             }
         }},
        {"door contents", [](CollisionWorld& w, std::mt19937& r) { w.set_submodel_contents(1, r() % 2 == 0 ? 0 : 1); }},
        {"variant set", [](CollisionWorld& w, std::mt19937&) { w.set_collision_variant(w.variant() == 1 ? 0 : 1); }},
        {"variant written", [](CollisionWorld& w, std::mt19937&) { w.collision_variant = w.collision_variant == 1 ? 0 : 1; }},
    };
}

TEST(KeptWorldParts, MovesBetweenWorldEditsAnswerAsTheLiveTraceBitForBit) {
    // Moves that ask traces about the door again and again, with the world
    // edited between some of them (each kind of edit by turns) and the
    // entities moved in place between all of them: each answer under a
    // move's scope is the live trace's, bit for bit.
    CollisionWorld world = door_room();
    ASSERT_GE(world.submodels.size(), 2u);
    std::mt19937 random(20261230u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<EntityShape> shapes(4);
    std::vector<EntityBox> boxes(4);
    const auto place_entities = [&] {
        for (std::uint32_t n = 0; n < 8; ++n) {
            // Half of them off the asks' way, the others beside it.
            const math::Vec3 origin = n < 4 ? math::Vec3{uniform(-200, -100), uniform(-60, 60), uniform(0, 16)}
                                            : math::Vec3{uniform(60, 140), uniform(30, 80), uniform(0, 16)};
            if (n % 2 == 0) {
                shapes[n / 2] = {n, origin, PLAYER_MINS, PLAYER_MAXS, n < 4 ? SOLID : CONTENTS_BODY};
            } else {
                boxes[n / 2] = {n, ENTITY_NUM_NONE, plus(origin, PLAYER_MINS), plus(origin, PLAYER_MAXS), SOLID};
            }
        }
    };
    struct Ask {
        math::Vec3 start, end, mins, maxs;
        std::uint32_t mask;
    };
    std::vector<Ask> pool;
    for (int k = 0; k < 24; ++k) {
        const math::Vec3 start{uniform(50, 80), uniform(-25, 25), uniform(5, 60)};
        const bool box = random() % 3 != 0;
        pool.push_back({start, plus(start, {uniform(40, 100), uniform(-20, 20), uniform(-10, 10)}),
                        box ? PLAYER_MINS : ZERO, box ? PLAYER_MAXS : ZERO, random() % 2 == 0 ? MASK : SOLID});
    }
    const std::vector<WorldEdit> edits = world_edits();
    std::vector<std::optional<TraceResult>> last_answer(pool.size());
    int recurring_answers_changed = 0;
    int traces = 0;
    for (int move = 0; move < 300; ++move) {
        std::string edited = "none";
        if (move % 3 == 2) {
            const WorldEdit& edit = edits[static_cast<std::size_t>(move / 3) % edits.size()];
            edit.apply(world, random);
            edited = edit.name;
        }
        place_entities();
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = static_cast<std::int32_t>(random() % 12);
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, {100, 0, 20}, PLAYER_MOVE_REACH);
        ASSERT_TRUE(kept.near_entities.has_value());
        for (int t = 0; t < 8; ++t) {
            const std::size_t i = random() % pool.size();
            const Ask& a = pool[i];
            const TraceResult live = trace_world_and_entities(plain, a.start, a.end, a.mins, a.maxs, a.mask);
            const TraceResult answered = trace_world_and_entities(kept, a.start, a.end, a.mins, a.maxs, a.mask);
            ++traces;
            ASSERT_TRUE(same_result(live, answered)) << "move " << move << " after " << edited << " ask " << i;
            if (last_answer[i] && !same_result(*last_answer[i], live)) ++recurring_answers_changed;
            last_answer[i] = live;
        }
    }
    EXPECT_EQ(traces, 300 * 8);
    EXPECT_GT(recurring_answers_changed, 200);
}

TEST(KeptWorldParts, AnAnswerIsKeptAcrossMovesUntilTheWorldIsReplacedOrEdited) {
    // Counted through the clip map: a trace asked again in a later move of an
    // unchanged world does not reach it; one asked of a new world built where
    // the old one stood, with as many edits counted, does; and so does one
    // asked after any edit.
    const math::Vec3 start{60, 0, 20};
    const math::Vec3 end{140, 0, 20};
    const auto ask = [&](const CollisionWorld& world) {
        TraceContext plain = context_of(&world);
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, start, PLAYER_MOVE_REACH);
        const TraceResult answered = trace_world_and_entities(kept, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
        EXPECT_TRUE(same_result(answered, trace_world_and_entities(plain, start, end, PLAYER_MINS, PLAYER_MAXS, MASK)));
    };
    std::mt19937 random(20261231u);
    for (const WorldEdit& edit : world_edits()) {
        SCOPED_TRACE(edit.name);
        std::optional<CollisionWorld> world(door_room());
        const auto first = std::make_shared<testing::ScriptedClipWorld>();
        world->attach_clip_world(first);
        ask(*world);
        EXPECT_EQ(first->traces, 2) << "the move's trace and the live one";
        ask(*world);
        EXPECT_EQ(first->traces, 3) << "only the live trace";
        const std::uint64_t changes = world->changes();
        world.reset();
        world.emplace(door_room());
        const auto next = std::make_shared<testing::ScriptedClipWorld>();
        world->attach_clip_world(next);
        ASSERT_EQ(world->changes(), changes);
        ask(*world);
        EXPECT_EQ(next->traces, 2);
        ask(*world);
        EXPECT_EQ(next->traces, 3);
        edit.apply(*world, random);
        ask(*world);
        EXPECT_EQ(next->traces, 5);
    }
}

// The box the traces `ask` makes sweep, as this thread's traced-bounds
// recording sees it; the recording is left as it was.
template <class Ask>
std::array<math::Vec3, 2> recorded_bounds(const Ask& ask) {
    TracedBounds& bounds = thread_traced_bounds();
    const TracedBounds saved = bounds;
    const float inf = std::numeric_limits<float>::infinity();
    bounds.recording = true;
    bounds.bounds_min = {inf, inf, inf};
    bounds.bounds_max = {-inf, -inf, -inf};
    ask();
    const std::array<math::Vec3, 2> box{bounds.bounds_min, bounds.bounds_max};
    bounds = saved;
    return box;
}

TEST(KeptWorldParts, AKeptAnswerGrowsTheTracedBoundsAsTheLiveTraceDoes) {
    // A recording opened after one move kept a world part sees the next
    // move's trace answered from it sweep the box the live trace sweeps.
    const CollisionWorld world = door_room();
    const math::Vec3 start{60, -5, 20};
    const math::Vec3 end{140, 7, 30};
    const auto move_trace = [&] {
        TraceContext kept = context_of(&world);
        const NearEntitiesScope scope(kept, start, PLAYER_MOVE_REACH);
        (void)trace_world_and_entities(kept, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
    };
    move_trace();
    const std::array<math::Vec3, 2> kept = recorded_bounds(move_trace);
    const std::array<math::Vec3, 2> live = recorded_bounds(
        [&] { (void)trace_world(world, start, end, PLAYER_MINS, PLAYER_MAXS, MASK, 0, TracePass::nothing(), 0); });
    EXPECT_EQ(kept, live);
    EXPECT_EQ(kept[0], (math::Vec3{60 + PLAYER_MINS[0], -5 + PLAYER_MINS[1], 20 + PLAYER_MINS[2]}));
    EXPECT_EQ(kept[1], (math::Vec3{140 + PLAYER_MAXS[0], 7 + PLAYER_MAXS[1], 30 + PLAYER_MAXS[2]}));
}

TEST(KeptMoves, StillMoversAnswerAsTheLiveTraceWhateverChangedSinceTheirLastMove) {
    // Four movers by turns, each asking its own traces about the door move
    // after move, mostly in the same order, as a player standing still in a
    // still crowd asks them. Between moves most often nothing changes, and
    // otherwise one thing: a near body moves (by whole units or by the least
    // step a float takes), changes its contents or its box, the near lists
    // lose or regain their last body, a body beyond the near reach moves in
    // the way of the one ask that leaves it, the world is edited (each kind
    // by turns), the move starts with another ask, or asks in another order.
    // Each answer under a move's scope is the live trace's, bit for bit.
    CollisionWorld world = door_room();
    ASSERT_GE(world.submodels.size(), 2u);
    std::mt19937 random(20270102u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const math::Vec3 centre{100, 0, 20};
    std::vector<EntityShape> shapes;
    std::vector<EntityBox> boxes;
    for (std::uint32_t n = 0; n < 12; ++n) {
        const math::Vec3 origin{uniform(60, 150), uniform(-50, 50), uniform(0, 16)};
        if (n % 2 == 0) {
            shapes.push_back({n, origin, PLAYER_MINS, PLAYER_MAXS, n % 4 == 0 ? SOLID : CONTENTS_BODY});
        } else {
            boxes.push_back({n, ENTITY_NUM_NONE, plus(origin, PLAYER_MINS), plus(origin, PLAYER_MAXS), SOLID});
        }
    }
    // Beyond the near reach, in the way of the long ask.
    shapes.push_back({12, {232, 0, 10}, PLAYER_MINS, PLAYER_MAXS, SOLID});
    const EntityShape dropped_shape = shapes[shapes.size() - 2];
    struct Ask {
        math::Vec3 start, end, mins, maxs;
        std::uint32_t mask;
    };
    constexpr std::size_t MOVERS = 4;
    constexpr std::size_t ASKS = 10;
    std::array<std::vector<Ask>, MOVERS> asks;
    for (std::vector<Ask>& list : asks) {
        for (std::size_t k = 0; k < ASKS; ++k) {
            const math::Vec3 start{uniform(70, 110), uniform(-25, 25), uniform(5, 50)};
            const bool box = random() % 3 != 0;
            const math::Vec3 end = k == ASKS - 1 ? math::Vec3{260, start[1], 20}
                                                 : plus(start, {uniform(-40, 40), uniform(-40, 40), uniform(-20, 20)});
            list.push_back({start, end, box ? PLAYER_MINS : ZERO, box ? PLAYER_MAXS : ZERO,
                            random() % 2 == 0 ? MASK : SOLID});
        }
    }
    const std::vector<WorldEdit> edits = world_edits();
    std::size_t next_edit = 0;
    std::array<std::array<std::optional<TraceResult>, ASKS>, MOVERS> last_answer;
    int changes = 0;
    int still_moves = 0;
    int recurring_answers_changed = 0;
    int traces = 0;
    for (int move = 0; move < 1200; ++move) {
        const std::size_t mover = static_cast<std::size_t>(move) % MOVERS;
        std::vector<std::size_t> order(ASKS);
        for (std::size_t k = 0; k < ASKS; ++k) order[k] = k;
        std::string changed = "nothing";
        switch (random() % 16) {
            case 0:
                shapes[random() % 6].origin[random() % 3] += static_cast<float>(random() % 2 == 0 ? 3 : -3);
                changed = "a body moved by units";
                break;
            case 1: {
                float& x = boxes[random() % boxes.size()].absmax[random() % 3];
                x = std::nextafter(x, random() % 2 == 0 ? 1e9f : -1e9f);
                changed = "a box moved by a step";
                break;
            }
            case 2:
                boxes[random() % boxes.size()].contents ^= CONTENTS_BODY | SOLID;
                changed = "a box's contents";
                break;
            case 3:
                shapes[random() % 6].maxs[2] = random() % 2 == 0 ? 50.0f : 70.0f;
                changed = "a body's box";
                break;
            case 4:
                if (shapes.size() == 7) {
                    shapes.erase(shapes.begin() + 5);
                } else {
                    shapes.insert(shapes.begin() + 5, dropped_shape);
                }
                changed = "the near lists' length";
                break;
            case 5:
                shapes.back().origin[1] = static_cast<float>(random() % 40) - 20.0f;
                changed = "a body beyond the reach";
                break;
            case 6:
                edits[next_edit].apply(world, random);
                changed = edits[next_edit].name;
                next_edit = (next_edit + 1) % edits.size();
                break;
            case 7:
                std::swap(order[0], order[1 + random() % (ASKS - 1)]);
                changed = "the first ask";
                break;
            case 8:
                std::shuffle(order.begin() + 1, order.end(), random);
                changed = "the order";
                break;
            default:
                ++still_moves;
                break;
        }
        if (changed != "nothing") ++changes;
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = static_cast<std::int32_t>(20 + mover);
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, centre, PLAYER_MOVE_REACH);
        ASSERT_TRUE(kept.near_entities.has_value());
        for (const std::size_t k : order) {
            const Ask& a = asks[mover][k];
            const TraceResult live = trace_world_and_entities(plain, a.start, a.end, a.mins, a.maxs, a.mask);
            const TraceResult answered = trace_world_and_entities(kept, a.start, a.end, a.mins, a.maxs, a.mask);
            ++traces;
            ASSERT_TRUE(same_result(live, answered)) << "move " << move << " after " << changed << " ask " << k;
            if (last_answer[mover][k] && !same_result(*last_answer[mover][k], live)) ++recurring_answers_changed;
            last_answer[mover][k] = live;
        }
    }
    EXPECT_EQ(traces, 1200 * static_cast<int>(ASKS));
    EXPECT_GT(still_moves, 450);
    EXPECT_GT(changes, 300);
    EXPECT_GT(recurring_answers_changed, 150);
}

TEST(KeptMoves, StillMoversAskingTracesAgainWithinAMoveAnswerAsTheLiveTraceBitForBit) {
    // Three still movers by turns, each asking its own eight traces again
    // and again within a move (a repeat right after an ask, or after
    // others), as a standing player's fit and ground checks repeat: in the
    // same pattern as its last move most often, else with the repeats
    // elsewhere, in another order, or after a body moved, a body changed its
    // contents or the world was edited. Each answer is the live trace's.
    CollisionWorld world = door_room();
    std::mt19937 random(20270103u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const math::Vec3 centre{100, 0, 20};
    std::vector<EntityShape> shapes;
    for (std::uint32_t n = 0; n < 8; ++n) {
        shapes.push_back({n, {uniform(60, 150), uniform(-50, 50), uniform(0, 16)}, PLAYER_MINS, PLAYER_MAXS,
                          n % 3 == 0 ? SOLID : CONTENTS_BODY});
    }
    std::vector<EntityBox> boxes{{8, ENTITY_NUM_NONE, {120, 20, 0}, {150, 40, 60}, SOLID}};
    struct Ask {
        math::Vec3 start, end, mins, maxs;
        std::uint32_t mask;
    };
    constexpr std::size_t MOVERS = 3;
    constexpr std::size_t ASKS = 8;
    std::array<std::vector<Ask>, MOVERS> asks;
    for (std::vector<Ask>& list : asks) {
        for (std::size_t k = 0; k < ASKS; ++k) {
            const math::Vec3 start{uniform(70, 110), uniform(-25, 25), uniform(5, 50)};
            const bool box = k % 4 != 3;
            // The last ask of each mover reaches past the near reach.
            const math::Vec3 end = k == ASKS - 1 ? math::Vec3{260, start[1], 20}
                                                 : plus(start, {uniform(-30, 30), uniform(-30, 30), uniform(-20, 20)});
            list.push_back({start, end, box ? PLAYER_MINS : ZERO, box ? PLAYER_MAXS : ZERO, k % 2 == 0 ? MASK : SOLID});
        }
    }
    // Each mover's pattern of asks: every ask once in order, with repeats of
    // earlier ones put in between.
    const auto pattern_of = [&] {
        std::vector<std::size_t> pattern;
        for (std::size_t k = 0; k < ASKS; ++k) {
            pattern.push_back(k);
            while (random() % 2 == 0) pattern.push_back(random() % (k + 1));
        }
        return pattern;
    };
    std::array<std::vector<std::size_t>, MOVERS> patterns;
    for (std::vector<std::size_t>& p : patterns) p = pattern_of();
    const std::vector<WorldEdit> edits = world_edits();
    std::size_t next_edit = 0;
    int repeats = 0;
    int same_patterns = 0;
    for (int move = 0; move < 900; ++move) {
        const std::size_t mover = static_cast<std::size_t>(move) % MOVERS;
        std::vector<std::size_t>& pattern = patterns[mover];
        std::string changed = "nothing";
        switch (random() % 12) {
            case 0:
                pattern = pattern_of();
                changed = "the repeats";
                break;
            case 1:
                std::shuffle(pattern.begin() + 1, pattern.end(), random);
                changed = "the order";
                break;
            case 2:
                shapes[random() % shapes.size()].origin[random() % 3] += random() % 2 == 0 ? 2.0f : -2.0f;
                changed = "a body moved";
                break;
            case 3:
                shapes[random() % shapes.size()].contents ^= CONTENTS_BODY | SOLID;
                changed = "a body's contents";
                break;
            case 4:
                edits[next_edit].apply(world, random);
                changed = edits[next_edit].name;
                next_edit = (next_edit + 1) % edits.size();
                break;
            default:
                ++same_patterns;
                break;
        }
        TraceContext plain = context_of(&world, shapes, {}, boxes);
        plain.pass_entity = static_cast<std::int32_t>(30 + mover);
        TraceContext kept = plain;
        const NearEntitiesScope scope(kept, centre, PLAYER_MOVE_REACH);
        std::vector<bool> asked(ASKS, false);
        for (std::size_t at = 0; at < pattern.size(); ++at) {
            const Ask& a = asks[mover][pattern[at]];
            if (asked[pattern[at]]) ++repeats;
            asked[pattern[at]] = true;
            const TraceResult live = trace_world_and_entities(plain, a.start, a.end, a.mins, a.maxs, a.mask);
            const TraceResult answered = trace_world_and_entities(kept, a.start, a.end, a.mins, a.maxs, a.mask);
            ASSERT_TRUE(same_result(live, answered))
                << "move " << move << " after " << changed << " ask " << pattern[at] << " at " << at;
        }
    }
    EXPECT_GT(same_patterns, 500);
    EXPECT_GT(repeats, 2000);
}

TEST(KeptMoves, AnAnsweredMoveGrowsTheTracedBoundsAsItsLiveTracesDo) {
    // A still mover's moves ask the same traces, one of them twice; once its
    // moves are given their last one's answers, a move recorded from its
    // start sweeps the boxes its live traces sweep.
    const CollisionWorld world = door_room();
    const std::vector<EntityShape> shapes{player_at(1, {100, 30, 20}), player_at(2, {70, -30, 20})};
    struct Ask {
        math::Vec3 start, end;
    };
    const std::array<Ask, 3> asks{{{{90, 0, 20}, {90, 0, 18}}, {{90, 0, 20}, {96, 4, 20}}, {{90, 0, 20}, {90, 0, 18}}}};
    std::vector<TraceResult> first_answers;
    const auto move = [&] {
        TraceContext kept = context_of(&world, shapes);
        kept.pass_entity = 40;
        kept.move_answers = MoveAnswers::Kept;
        const NearEntitiesScope scope(kept, asks[0].start, PLAYER_MOVE_REACH);
        std::vector<TraceResult> answers;
        for (const Ask& a : asks) answers.push_back(trace_world_and_entities(kept, a.start, a.end, PLAYER_MINS, PLAYER_MAXS, MASK));
        if (first_answers.empty()) first_answers = answers;
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_TRUE(same_result(answers[i], first_answers[i]));
    };
    for (int i = 0; i < 6; ++i) move();
    const std::array<math::Vec3, 2> answered = recorded_bounds(move);
    const std::array<math::Vec3, 2> live = recorded_bounds([&] {
        for (const Ask& a : asks)
            (void)trace_world(world, a.start, a.end, PLAYER_MINS, PLAYER_MAXS, MASK, 0, TracePass::nothing(), 0);
    });
    EXPECT_EQ(answered, live);
    EXPECT_EQ(answered[1], (math::Vec3{96 + PLAYER_MAXS[0], 4 + PLAYER_MAXS[1], 20 + PLAYER_MAXS[2]}));
}

TEST(KeptPointContents, PointsAskedAgainBetweenWorldEditsAnswerAsTheLiveContents) {
    // Points about the walls and the floor asked again and again, the world
    // edited between some asks (each kind of edit by turns; a placed copy
    // moves the walls). Each point has twins that differ from it in one
    // coordinate only, so an answer kept for a twin is never this point's:
    // every answer is the live one.
    CollisionWorld world = door_room();
    ASSERT_GE(world.submodels.size(), 2u);
    std::mt19937 random(20270101u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<math::Vec3> pool;
    for (int k = 0; k < 40; ++k) {
        const float side = random() % 2 == 0 ? -1.0f : 1.0f;
        const math::Vec3 p = k % 3 == 0 ? math::Vec3{uniform(-200, 200), uniform(-64, 64), uniform(-12, 4)}
                                        : math::Vec3{side * uniform(236, 300), uniform(-64, 64), uniform(-12, 150)};
        pool.push_back(p);
        for (int axis = 0; axis < 3; ++axis) {
            math::Vec3 twin = p;
            twin[axis] += uniform(-40, 40);
            pool.push_back(twin);
        }
    }
    const TraceContext context = context_of(&world);
    const std::vector<WorldEdit> edits = world_edits();
    std::vector<std::optional<std::uint32_t>> last_answer(pool.size());
    int twins_differing = 0;
    int recurring_answers_changed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string edited = "none";
        if (round % 3 == 2) {
            const WorldEdit& edit = edits[static_cast<std::size_t>(round / 3) % edits.size()];
            edit.apply(world, random);
            edited = edit.name;
        }
        // A point and then one of its twins, then any two of the pool.
        const std::size_t first = (random() % 40) * 4;
        const std::size_t asks[] = {first, first + 1 + random() % 3, random() % pool.size(),
                                    random() % pool.size()};
        for (const std::size_t i : asks) {
            const std::uint32_t live = point_contents(world, pool[i]);
            ASSERT_EQ(pm_point_contents(context, pool[i]), live) << "round " << round << " after " << edited << " point " << i;
            if (last_answer[i] && *last_answer[i] != live) ++recurring_answers_changed;
            last_answer[i] = live;
        }
        if (point_contents(world, pool[asks[0]]) != point_contents(world, pool[asks[1]])) ++twins_differing;
    }
    EXPECT_GT(twins_differing, 20);
    EXPECT_GT(recurring_answers_changed, 20);
}

TEST(KeptPointContents, AnAnswerIsKeptUntilTheWorldIsReplacedOrEdited) {
    // Counted through the clip map: a point asked again of an unchanged
    // world does not reach it; one asked of a new world built where the old
    // one stood, with as many edits counted, does; and so does one asked
    // after any edit, and a point differing only in the sign of a zero.
    const math::Vec3 point{60, 0, 20};
    std::mt19937 random(20270102u);
    for (const WorldEdit& edit : world_edits()) {
        SCOPED_TRACE(edit.name);
        std::optional<CollisionWorld> world(door_room());
        const auto first = std::make_shared<testing::ScriptedClipWorld>();
        first->contents = 0x800u;
        world->attach_clip_world(first);
        EXPECT_EQ(pm_point_contents(context_of(&*world), point), point_contents(*world, point));
        EXPECT_EQ(first->point_asks, 2) << "the move's ask and the live one";
        EXPECT_EQ(pm_point_contents(context_of(&*world), point) & 0x800u, 0x800u);
        EXPECT_EQ(first->point_asks, 2);
        const std::uint64_t changes = world->changes();
        world.reset();
        world.emplace(door_room());
        const auto next = std::make_shared<testing::ScriptedClipWorld>();
        world->attach_clip_world(next);
        ASSERT_EQ(world->changes(), changes);
        EXPECT_EQ(pm_point_contents(context_of(&*world), point) & 0x800u, 0u);
        EXPECT_EQ(next->point_asks, 1);
        (void)pm_point_contents(context_of(&*world), point);
        EXPECT_EQ(next->point_asks, 1);
        (void)pm_point_contents(context_of(&*world), {60, -0.0f, 20});
        EXPECT_EQ(next->point_asks, 2);
        edit.apply(*world, random);
        (void)pm_point_contents(context_of(&*world), point);
        EXPECT_EQ(next->point_asks, 3);
    }
}

TEST(MoveTrace, BoxesOfThePassEntityOrItsOwnedOnesAreNotClipped) {
    const CollisionWorld world = room();
    const math::Vec3 start{-100, 0, 100};
    const math::Vec3 end{100, 0, 100};
    struct Case {
        const char* name;
        EntityBox box;
        bool clipped;
    };
    const Case cases[] = {
        {"owned by the mover", {20, 3, {-10, -10, 90}, {10, 10, 110}, 1}, false},
        {"the mover itself", {3, 20, {-10, -10, 90}, {10, 10, 110}, 1}, false},
        {"contents outside the mask", {20, 21, {-10, -10, 90}, {10, 10, 110}, 0x4}, false},
        {"off the swept bounds", {20, 21, {-10, 50, 90}, {10, 70, 110}, 1}, false},
        {"another entity's box", {20, 21, {-10, -10, 90}, {10, 10, 110}, 1}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<EntityBox> boxes{k.box};
        TraceContext context{&world, {}, {}, boxes};
        context.pass_entity = 3;
        const TraceResult r = trace_world_and_entities(context, start, end, ZERO, ZERO, MASK);
        if (k.clipped) {
            EXPECT_EQ(r.entity_known, 1u);
            EXPECT_EQ(r.entity_num, 20u);
            EXPECT_EQ(r.hit_kind, TraceHit::ClipWorld);
            EXPECT_NEAR(r.fraction, (90.0f - 0.125f) / 200.0f, 1e-6f);
        } else {
            EXPECT_EQ(r.fraction, 1.0f);
            EXPECT_EQ(r.entity_known, 0u);
        }
    }
}

TEST(MoveTrace, ShapesOutsideTheMaskOrOfThePassEntityAreSkipped) {
    const CollisionWorld world = room();
    const std::vector<EntityShape> shapes{player_at(4, {0, 0, 100}, 0x4), player_at(3, {0, 0, 100})};
    TraceContext context = context_of(&world, shapes);
    context.pass_entity = 3;
    const TraceResult r =
        trace_world_and_entities(context, {-100, 0, 100}, {100, 0, 100}, PLAYER_MINS, PLAYER_MAXS, MASK);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.hit_kind, TraceHit::Nothing);
}

TEST(MoveTrace, AHitBelowTheWorldFractionRecomputesTheEndInDouble) {
    // The far wall stops the world trace; the body stops it first.
    const std::vector<EntityShape> shapes{player_at(6, {100.3f, 0.7f, 50.1f})};
    const math::Vec3 start{-100.1f, 0.3f, 50.1f};
    const math::Vec3 end{400.7f, 0.3f, 50.1f};
    for (const std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(variant));
        CollisionWorld w = room();
        w.set_collision_variant(variant);
        TraceContext context = context_of(&w, shapes);
        const TraceResult world_only =
            trace_world(w, start, end, PLAYER_MINS, PLAYER_MAXS, MASK, 0, TracePass::nothing(), 0);
        const TraceResult r = trace_world_and_entities(context, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
        ASSERT_LT(r.fraction, world_only.fraction);
        EXPECT_EQ(r.hit_kind, TraceHit::Entity);
        for (int i = 0; i < 3; ++i) {
            const double once = static_cast<double>(start[i]) +
                                static_cast<double>(r.fraction) *
                                    (static_cast<double>(end[i]) - static_cast<double>(start[i]));
            EXPECT_EQ(r.endpos[i], static_cast<float>(once));
        }
    }
}

TEST(MoveTrace, PointContentsOrTheVolumesWhoseClosedBoxHoldsThePoint) {
    const CollisionWorld world = room();
    const std::vector<ContentsVolume> volumes{{{-300, -10, 90}, {-250, 10, 110}, 0x40},
                                              {{0, 0, 0}, {10, 10, 10}, 0x100},
                                              {{5, 5, 5}, {20, 20, 20}, 0x1000}};
    TraceContext context = context_of(&world, {}, volumes);
    // The volume bits each point gets; the world's own contents are ORed in.
    struct Case {
        math::Vec3 point;
        std::uint32_t volumes;
    };
    const Case cases[] = {
        {{-260, 0, 100}, 0x40},     // inside the wall and the first volume
        {{10, 10, 10}, 0x1100},     // on the corner of the second, inside the third
        {{0, 0, 0}, 0x100},         // on the floor's face and the second's corner
        {{10.001f, 5, 5}, 0x1000},  // just off the second's face
        {{-255.9f, 0, 100}, 0x40},  // out of the wall, in the volume
        {{100, 100, 100}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.point[0]));
        EXPECT_EQ(pm_point_contents(context, k.point), point_contents(world, k.point) | k.volumes);
    }
    EXPECT_EQ(pm_point_contents(context, {-260, 0, 100}), 0x41u);
}

constexpr std::uint32_t PM_MASK = PLAYER_SOLID_MASK;

TEST(PmTraceCod2, NamesTheEntityOfEachOutcome) {
    const CollisionWorld world = room();
    const std::vector<EntityShape> shapes{{7, {100, 0, 100}, PLAYER_MINS, PLAYER_MAXS, 1}};
    const TraceContext context{&world, shapes, {}, {}};
    struct Case {
        const char* name;
        math::Vec3 start;
        math::Vec3 end;
        std::uint32_t entity;
        bool hit_entity;
    };
    const Case cases[] = {
        {"a miss", {0, 0, 100}, {0, 50, 100}, ENTITY_NUM_NONE, false},
        {"the world's wall", {0, 0, 100}, {-300, 0, 100}, ENTITY_NUM_WORLD, false},
        {"a start inside the wall", {-264, 0, 100}, {-264, 0, 100}, ENTITY_NUM_WORLD, false},
        {"an entity's capsule", {0, 0, 100}, {200, 0, 100}, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceResult plain = trace_box_with_entities(context, c.start, c.end, ZERO, ZERO, PM_MASK);
        const MoveTraceCod2 r = pm_trace_cod2(context, c.start, c.end, ZERO, ZERO, PM_MASK);
        EXPECT_EQ(r.entity_num, c.entity);
        EXPECT_EQ(r.hit_entity, c.hit_entity);
        EXPECT_EQ(r.fraction, plain.fraction);
        EXPECT_EQ(r.normal, plain.normal);
        EXPECT_EQ(r.startsolid, plain.startsolid != 0);
        EXPECT_EQ(r.allsolid, plain.allsolid != 0);
    }
}

TEST(PmTraceCod2, AddsNothingToTheTouchList) {
    const CollisionWorld world = room();
    const std::vector<EntityShape> shapes{{7, {100, 0, 100}, PLAYER_MINS, PLAYER_MAXS, 1}};
    TouchList touches;
    TraceContext context{&world, shapes, {}, {}, &touches};
    EXPECT_EQ(pm_trace_cod2(context, {0, 0, 100}, {200, 0, 100}, ZERO, ZERO, PM_MASK).entity_num, 7u);
    EXPECT_TRUE(touches.entities().empty());
}

TEST(PmTraceCod2, RecordedTracesReplayWithTheSameAnswers) {
    const CollisionWorld world = room();
    TraceTape tape;
    TraceContext context{&world, {}, {}, {}, nullptr, &tape};
    const MoveTraceCod2 live =
        pm_trace_cod2(context, {0, 0, 100}, {-300, 0, 100}, PLAYER_MINS, PLAYER_MAXS, PM_MASK);
    ASSERT_EQ(tape.entries().size(), 1u);
    Result<TraceTape> loaded = load_trace_tape(save_trace_tape(tape));
    ASSERT_TRUE(loaded.has_value());
    TraceTape replay = std::move(*loaded);
    context.tape = &replay;
    const MoveTraceCod2 again =
        pm_trace_cod2(context, {0, 0, 100}, {-300, 0, 100}, PLAYER_MINS, PLAYER_MAXS, PM_MASK);
    EXPECT_EQ(again.fraction, live.fraction);
    EXPECT_EQ(again.normal, live.normal);
    EXPECT_EQ(again.entity_num, live.entity_num);
}

}  // namespace
}  // namespace brov::world

namespace brov::world {
namespace {

// The `k`th of a crowd test's sweeps from `centre`, by turns: a step along
// the floor (now and then of no length), a drop of a quarter unit, a rise of
// a step, and a fall of a step from beside; drawn from `random` and
// `uniform` in that order.
template <class Uniform>
std::pair<math::Vec3, math::Vec3> crowd_sweep(int k, const math::Vec3& centre, std::mt19937& random,
                                              const Uniform& uniform) {
    math::Vec3 start = centre;
    math::Vec3 end = centre;
    switch (k % 4) {
        case 0: {
            const float way = uniform(-3.14159f, 3.14159f);
            const float length = random() % 4 == 0 ? 0.0f : uniform(0, 20);
            end = {centre[0] + length * std::cos(way), centre[1] + length * std::sin(way), centre[2]};
            break;
        }
        case 1:
            end[2] -= 0.25f;
            break;
        case 2:
            end[2] += 18.0f;
            break;
        default:
            start = {centre[0] + uniform(-8, 8), centre[1] + uniform(-8, 8), centre[2] + 18.0f};
            end = {start[0], start[1], start[2] - 18.0f};
            break;
    }
    return {start, end};
}

// The live trace rebuilt from its parts, every shape of the list clipped in
// turn by the whole clip: the world's part, then each shape other than the
// mover's with a contents bit of the mask.
TraceResult every_body_in_turn(const CollisionWorld& world, std::span<const EntityShape> shapes,
                               std::int32_t pass, const math::Vec3& start, const math::Vec3& end,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const TraceContext alone = context_of(&world);
    TraceResult result = trace_world_and_entities(alone, start, end, mins, maxs, mask);
    if (result.fraction == 0.0f) return result;
    const float world_fraction = result.fraction;
    const BoxCapsule moving = box_capsule(mins, maxs);
    for (const EntityShape& shape : shapes) {
        if (shape.entity_num == static_cast<std::uint32_t>(pass) || (shape.contents & mask) == 0) continue;
        if (world.collision_variant == 1) {
            clip_entity_capsule_ordered(result, start, end, moving, entity_capsule(shape), shape);
        } else {
            clip_entity_spheres(result, start, end, moving, entity_capsule(shape), shape, false);
        }
    }
    if (result.fraction < world_fraction) result.endpos = interpolated_endpos(start, end, result.fraction);
    return result;
}

TEST(MoveTrace, ACrowdsTracesAnswerAsEveryBodyClippedInTurn) {
    // Seeded crowds of bodies of every stance, some 31 units apart (touching
    // but for the clips' eighth of a unit), some copies of another body under
    // a later number (equal fractions: the first is hit), around a mover whose
    // traces are those of a move: slides of any length, the ground trace, the
    // step up and down, zero-length ones. With and without a scope, in both
    // collision variants, every trace gives the bits of every body clipped.
    std::mt19937 random(20270212u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const std::array<math::Vec3, 3> tops{PLAYER_MAXS, math::Vec3{15, 15, 50}, math::Vec3{15, 15, 30}};
    int entity_hits = 0;
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}}) {
        CollisionWorld world = room();
        world.set_collision_variant(variant);
        for (int layout = 0; layout < 200; ++layout) {
            const math::Vec3 centre{uniform(-150, 150), uniform(-150, 150), 1.0f + uniform(0, 8)};
            std::vector<EntityShape> shapes;
            for (std::uint32_t n = 0; n < 24; ++n) {
                if (n > 0 && random() % 5 == 0) {
                    EntityShape copy = shapes[random() % shapes.size()];
                    copy.entity_num = n;
                    shapes.push_back(copy);
                    continue;
                }
                math::Vec3 origin{};
                if (random() % 3 == 0) {
                    const float way = uniform(-3.14159f, 3.14159f);
                    const float gap = 30.125f + uniform(-0.25f, 1.5f);
                    origin = {centre[0] + gap * std::cos(way), centre[1] + gap * std::sin(way), centre[2]};
                } else {
                    origin = {centre[0] + uniform(-90, 90), centre[1] + uniform(-90, 90), centre[2] + uniform(-40, 40)};
                }
                shapes.push_back({n, origin, PLAYER_MINS, tops[random() % tops.size()], CONTENTS_BODY});
            }
            const auto pass = static_cast<std::int32_t>(random() % 30);
            TraceContext context = context_of(&world, shapes);
            context.pass_entity = pass;
            std::optional<NearEntitiesScope> scope;
            if (layout % 2 == 0) scope.emplace(context, centre, PLAYER_MOVE_REACH);
            const math::Vec3 maxs = tops[random() % tops.size()];
            for (int k = 0; k < 12; ++k) {
                const auto [start, end] = crowd_sweep(k, centre, random, uniform);
                const TraceResult got = trace_world_and_entities(context, start, end, PLAYER_MINS, maxs, MASK);
                const TraceResult want = every_body_in_turn(world, shapes, pass, start, end, PLAYER_MINS, maxs, MASK);
                ASSERT_TRUE(same_result(got, want)) << "variant " << int{variant} << " layout " << layout << " trace " << k;
                if (got.hit_kind == TraceHit::Entity) ++entity_hits;
            }
        }
    }
    EXPECT_GT(entity_hits, 300);
}

TEST(MoveTrace, ACrowdOfBodiesOfMixedWidthsAnswersAsEveryBodyClippedInTurn) {
    // A trace passes over a run of bodies of one box with the tests made
    // for that box's capsule; bodies of other widths come between them in
    // the list here (in runs and one by one), each placed where the mover's
    // start lies just inside or just beyond its own reach (the radii, the
    // sweep's length and the margin): a test of one width asked of a body
    // of another turns away bodies the sweep meets, or clips ones it would
    // not. With and without a scope, in both collision variants, every trace
    // gives the bits of every body clipped in turn.
    std::mt19937 random(20270301u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const std::array<float, 4> halves{15.0f, 4.0f, 40.0f, 15.0f};
    const std::array<float, 4> tops{72.0f, 72.0f, 30.0f, 50.0f};
    int entity_hits = 0;
    int near_misses = 0;
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}}) {
        CollisionWorld world = room();
        world.set_collision_variant(variant);
        for (int layout = 0; layout < 150; ++layout) {
            const math::Vec3 centre{uniform(-150, 150), uniform(-150, 150), 1.0f + uniform(0, 8)};
            const float length = random() % 3 == 0 ? 0.0f : uniform(0, 20);
            std::vector<EntityShape> shapes;
            std::size_t kind = random() % halves.size();
            for (std::uint32_t n = 0; n < 16; ++n) {
                if (random() % 2 == 0) kind = random() % halves.size();
                const float half = halves[kind];
                // The reach of the tests: the radii (the mover's is 15), the
                // sweep's length and 0.75, from a gap inside it to one beyond.
                const float gap = (15.0f + half) + length * uniform(0.0f, 1.0f) + uniform(-1.0f, 2.0f);
                const float way = uniform(-3.14159f, 3.14159f);
                const math::Vec3 origin{centre[0] + gap * std::cos(way), centre[1] + gap * std::sin(way),
                                        centre[2] + (random() % 4 == 0 ? uniform(-60, 60) : 0.0f)};
                shapes.push_back({n, origin, {-half, -half, 0.0f}, {half, half, tops[kind]}, CONTENTS_BODY});
            }
            const auto pass = static_cast<std::int32_t>(random() % 20);
            TraceContext context = context_of(&world, shapes);
            context.pass_entity = pass;
            std::optional<NearEntitiesScope> scope;
            if (layout % 2 == 0) scope.emplace(context, centre, PLAYER_MOVE_REACH);
            for (int k = 0; k < 8; ++k) {
                math::Vec3 start = centre;
                math::Vec3 end = centre;
                const float way = uniform(-3.14159f, 3.14159f);
                if (k % 2 == 0) {
                    end = {centre[0] + length * std::cos(way), centre[1] + length * std::sin(way), centre[2]};
                } else {
                    end = {centre[0] + length * std::cos(way), centre[1] + length * std::sin(way),
                           centre[2] + uniform(-18, 18)};
                }
                const TraceResult got = trace_world_and_entities(context, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                const TraceResult want =
                    every_body_in_turn(world, shapes, pass, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                ASSERT_TRUE(same_result(got, want)) << "variant " << int{variant} << " layout " << layout << " trace " << k;
                if (got.hit_kind == TraceHit::Entity) ++entity_hits;
                if (got.hit_kind != TraceHit::Entity && length > 0.0f) ++near_misses;
            }
        }
    }
    EXPECT_GT(entity_hits, 300);
    EXPECT_GT(near_misses, 100);
}

TEST(MoveTrace, BoxesApartInOneCornerWordAnswerTraceAfterTraceAsTheirOwnCapsules) {
    // A thread's traces keep the capsules of the last mover's and body's
    // boxes by the bits of their corners. Here trace after trace the mover's
    // box, or every body's box, differs from the last trace's in one corner
    // word alone (each of the six in turn), now and then in no word, with
    // and without a scope, in both collision variants: every trace gives the
    // bits of every body clipped in turn with its own box's capsule.
    std::mt19937 random(20270417u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    // Each other box's capsule lies inside the box, as the sweep's box test
    // that comes before the clips asks (a width along y apart from the one
    // along x gives a capsule of the x width): a narrower box along x, a
    // wider one along y, a shorter one.
    const std::array<float, 6> others{-11.0f, -19.0f, 6.0f, 11.0f, 19.0f, 50.0f};
    const auto box_of = [&](std::size_t word) {
        std::array<math::Vec3, 2> box{PLAYER_MINS, PLAYER_MAXS};
        if (word < 6) box[word / 3][word % 3] = others[word];
        return box;
    };
    int entity_hits = 0;
    int answers_apart = 0;
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}}) {
        CollisionWorld world = room();
        world.set_collision_variant(variant);
        for (int layout = 0; layout < 60; ++layout) {
            const math::Vec3 centre{uniform(-150, 150), uniform(-150, 150), 1.0f + uniform(0, 8)};
            std::vector<math::Vec3> origins;
            for (int n = 0; n < 10; ++n) {
                const float way = uniform(-3.14159f, 3.14159f);
                const float gap = uniform(24.0f, 40.0f);
                origins.push_back({centre[0] + gap * std::cos(way), centre[1] + gap * std::sin(way),
                                   centre[2] + (random() % 4 == 0 ? uniform(-50, 50) : 0.0f)});
            }
            for (int k = 0; k < 14; ++k) {
                // Word 6 is no change: the box of the player.
                const std::size_t mover_word = k % 2 == 0 ? random() % 7 : 6;
                const std::size_t body_word = k % 2 == 1 ? random() % 7 : 6;
                const auto mover = box_of(mover_word);
                const auto body = box_of(body_word);
                std::vector<EntityShape> shapes;
                for (std::uint32_t n = 0; n < origins.size(); ++n)
                    shapes.push_back({n + 1, origins[n], body[0], body[1], CONTENTS_BODY});
                TraceContext context = context_of(&world, shapes);
                std::optional<NearEntitiesScope> scope;
                if (layout % 2 == 0) scope.emplace(context, centre, PLAYER_MOVE_REACH);
                const auto [start, end] = crowd_sweep(k, centre, random, uniform);
                const TraceResult got = trace_world_and_entities(context, start, end, mover[0], mover[1], MASK);
                const TraceResult want = every_body_in_turn(world, shapes, -1, start, end, mover[0], mover[1], MASK);
                ASSERT_TRUE(same_result(got, want))
                    << "variant " << int{variant} << " layout " << layout << " trace " << k;
                if (got.hit_kind == TraceHit::Entity) ++entity_hits;
                // The same trace with the player's own boxes: a capsule kept
                // from the last trace would give this answer instead.
                std::vector<EntityShape> players;
                for (std::uint32_t n = 0; n < origins.size(); ++n) players.push_back(player_at(n + 1, origins[n]));
                const TraceResult as_players =
                    every_body_in_turn(world, players, -1, start, end, PLAYER_MINS, PLAYER_MAXS, MASK);
                if (!same_result(want, as_players)) ++answers_apart;
            }
        }
    }
    EXPECT_GT(entity_hits, 200);
    EXPECT_GT(answers_apart, 200);
}

TraceResult every_box_in_turn(const CollisionWorld& world, std::span<const EntityBox> boxes, std::int32_t pass,
                              const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                              const math::Vec3& maxs, std::uint32_t mask) {
    const TraceContext alone = context_of(&world);
    TraceResult result = trace_world_and_entities(alone, start, end, mins, maxs, mask);
    if (result.fraction == 0.0f) return result;
    const float world_fraction = result.fraction;
    const auto p = static_cast<std::uint32_t>(pass);
    for (const EntityBox& box : boxes) {
        if (box.entity_num == p || box.owner == p || (box.contents & mask) == 0) continue;
        clip_to_entities_host(result, start, end, mins, maxs, box.absmin, box.absmax, box.contents, box.entity_num);
    }
    if (result.fraction < world_fraction) result.endpos = interpolated_endpos(start, end, result.fraction);
    return result;
}

TEST(MoveTrace, ACrowdOfBoxesTracesAnswerAsEveryBoxClippedInTurn) {
    // Seeded crowds of player boxes of every stance, many pressed against
    // the mover's (a unit apart or less, some a hair inside the clips' eighth
    // of a unit, some overlapping it), twins under a later number, boxes
    // owned by the mover, around a mover whose traces are those of a move.
    // With and without a scope, every trace gives the bits of every box
    // clipped in turn.
    std::mt19937 random(20270102u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const std::array<math::Vec3, 3> tops{PLAYER_MAXS, math::Vec3{15, 15, 50}, math::Vec3{15, 15, 30}};
    const CollisionWorld world = room();
    int entity_hits = 0;
    int startsolid = 0;
    for (int layout = 0; layout < 300; ++layout) {
        const math::Vec3 centre{uniform(-150, 150), uniform(-150, 150), 1.0f + uniform(0, 8)};
        std::vector<EntityBox> boxes;
        for (std::uint32_t n = 0; n < 24; ++n) {
            if (n > 0 && random() % 5 == 0) {
                EntityBox copy = boxes[random() % boxes.size()];
                copy.entity_num = n;
                boxes.push_back(copy);
                continue;
            }
            math::Vec3 origin{};
            if (random() % 2 == 0) {
                // Beside the mover along one axis or a corner, the gap
                // between the boxes from a little overlap to a unit and a half.
                const float gap = 30.0f + (random() % 4 == 0 ? uniform(0.0f, 0.125f) : uniform(-0.25f, 1.5f));
                const float sx = static_cast<float>(static_cast<int>(random() % 3) - 1);
                const float sy = static_cast<float>(static_cast<int>(random() % 3) - 1);
                origin = {centre[0] + gap * sx, centre[1] + gap * (sx == 0.0f && sy == 0.0f ? 1.0f : sy),
                          centre[2] + (random() % 3 == 0 ? uniform(-2, 2) : 0.0f)};
            } else {
                origin = {centre[0] + uniform(-90, 90), centre[1] + uniform(-90, 90), centre[2] + uniform(-40, 40)};
            }
            const math::Vec3 top = tops[random() % tops.size()];
            const std::uint32_t owner = random() % 8 == 0 ? random() % 30 : ENTITY_NUM_NONE;
            boxes.push_back({n,
                             owner,
                             {origin[0] + PLAYER_MINS[0], origin[1] + PLAYER_MINS[1], origin[2] + PLAYER_MINS[2]},
                             {origin[0] + top[0], origin[1] + top[1], origin[2] + top[2]},
                             random() % 6 == 0 ? 1u : CONTENTS_BODY});
        }
        const auto pass = static_cast<std::int32_t>(random() % 30);
        TraceContext context = context_of(&world, {}, {}, boxes);
        context.pass_entity = pass;
        std::optional<NearEntitiesScope> scope;
        if (layout % 2 == 0) scope.emplace(context, centre, PLAYER_MOVE_REACH);
        const math::Vec3 maxs = tops[random() % tops.size()];
        const std::uint32_t mask = random() % 4 == 0 ? MASK & ~CONTENTS_BODY : MASK;
        for (int k = 0; k < 12; ++k) {
            const auto [start, end] = crowd_sweep(k, centre, random, uniform);
            const TraceResult got = trace_world_and_entities(context, start, end, PLAYER_MINS, maxs, mask);
            const TraceResult want = every_box_in_turn(world, boxes, pass, start, end, PLAYER_MINS, maxs, mask);
            ASSERT_TRUE(same_result(got, want)) << "layout " << layout << " trace " << k;
            if (got.entity_known != 0) ++entity_hits;
            if (got.entity_known != 0 && got.startsolid != 0) ++startsolid;
        }
    }
    EXPECT_GT(entity_hits, 300);
    EXPECT_GT(startsolid, 20);
}

TEST(MoveTrace, ABoxTheSweepStaysOutsideOfLeavesTheClipsResultAsItWas) {
    // Sweeps from a unit inside a box to a unit past it, each way along
    // each axis, lengths from none to a stride: wherever the test turns a box
    // away, the clip leaves a result as it found it, and each kind of sweep
    // the test keeps is one the clip changes something for in some case.
    std::mt19937 random(20270103u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const math::Vec3 box_mins{-15, -15, 0};
    const math::Vec3 box_maxs{15, 15, 70};
    int away = 0;
    int kept_and_changed = 0;
    for (int n = 0; n < 20000; ++n) {
        math::Vec3 start{};
        for (int i = 0; i < 3; ++i) {
            const float reach = (box_maxs[i] - box_mins[i]) / 2.0f + 31.0f;
            const float mid = (box_maxs[i] + box_mins[i]) / 2.0f;
            start[i] = mid + uniform(-reach, reach);
        }
        // Often right at a face of the grown box, or an eighth of a unit off.
        if (random() % 2 == 0) {
            const int axis = static_cast<int>(random() % 3);
            const float face = random() % 2 == 0 ? box_mins[axis] - PLAYER_MAXS[axis] : box_maxs[axis] - PLAYER_MINS[axis];
            start[axis] = face + static_cast<float>(static_cast<int>(random() % 5) - 2) * 0.0625f;
        }
        math::Vec3 end = start;
        if (random() % 5 != 0) {
            const int axis = static_cast<int>(random() % 3);
            end[axis] += random() % 3 == 0 ? uniform(-0.25f, 0.25f) : uniform(-12, 12);
            if (random() % 2 == 0) end[(axis + 1) % 3] += uniform(-6, 6);
        }
        TraceResult before = fresh_trace_result(end);
        if (random() % 3 == 0) {
            before.fraction = uniform(0.0f, 1.0f);
            before.hit_kind = TraceHit::Brush;
            before.hit_index = 7;
        }
        TraceResult after = before;
        clip_to_entities_host(after, start, end, PLAYER_MINS, PLAYER_MAXS, box_mins, box_maxs, CONTENTS_BODY, 9);
        if (box_sweep_stays_outside(start, end, PLAYER_MINS, PLAYER_MAXS, box_mins, box_maxs)) {
            ++away;
            ASSERT_TRUE(same_result(after, before)) << "sweep " << n;
        } else if (!same_result(after, before)) {
            ++kept_and_changed;
        }
    }
    EXPECT_GT(away, 5000);
    EXPECT_GT(kept_and_changed, 2000);
}

}  // namespace
}  // namespace brov::world
