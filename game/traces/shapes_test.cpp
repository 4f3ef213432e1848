/*
 * Runs the box, shape and hit-body traces over tiny hand-built scenes whose answers can be worked
 * out on paper, from the bare slab test up to the two composite traces. Entity bounds and the
 * missile step need a real script level, so those cases build a TouchLevel and assert it loaded
 * before touching its state. The hit-body cases use either plain boxes, by passing no pose
 * context, or a counting poser that shows how many bodies were posed. Shapes and pose contexts
 * hold spans over local arrays, so each array has to outlive the calls that read it.
 */
#include "game/traces/shapes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/touch_testing.h"
#include "game/traces/shapes_testing.h"
#include "game/trigger/trigger.h"
#include "platform/tick_profile.h"

namespace brov::game::host {
namespace {

using math::Vec3;
using testing::PosedBodies;

using testing::INF;
using testing::NaN;

// Pins the edges of the slab test on a plate one unit thick in x: touching a face counts as a hit,
// one float step outside does not, and a start inside the box enters at 0.
TEST(SlabTest, EntriesAndMisses) {
    const Vec3 lo{-0.5f, -16, -16};
    const Vec3 hi{0.5f, 16, 16};
    // The smallest float greater than 0.5, so the second case lies outside the face by the least
    // amount a float can express.
    const float above = std::nextafter(0.5f, 1.0f);
    struct Case {
        const char* what;
        Vec3 start;
        Vec3 end;
        std::optional<float> entry;
    };
    // Entry fractions follow from the first face met: across, x goes from -100 to -0.5 of a 200
    // unit path, 99.5 / 200 = 0.4975. In the first case z enters at 84 / 200 = 0.42, while x
    // drifts by only about 5e-7. Dividing by that drift would put the x exit at 0, before the z
    // entry, and turn the hit into a miss, so such an axis has to count as parallel.
    const Case cases[] = {
        {"parallel to x on the face", {0.5f, 0, -100}, {0.5000005f, 0, 100}, 0.42f},
        {"parallel to x just above", {above, 0, -100}, {above, 0, 100}, std::nullopt},
        {"from inside", {0, 0, 0}, {100, 0, 0}, 0.0f},
        {"across", {-100, 0, 0}, {100, 0, 0}, 0.4975f},
        {"beside", {-100, 20, 0}, {100, 20, 0}, std::nullopt},
        {"short of it", {-100, 0, 0}, {-50, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<float> t = intersect_ray_box(c.start, c.end, lo, hi);
        // Stops the test when hit and miss disagree, so the comparison below reads both optionals
        // only when both hold a value.
        ASSERT_EQ(t.has_value(), c.entry.has_value());
        if (t) {
            EXPECT_FLOAT_EQ(*t, *c.entry);
        }
    }
}

TEST(SlabTest, TheBoxHitNormalKeepsTheEarlierFaceOnATie) {
    const Vec3 lo{-16, -16, -16};
    const Vec3 hi{16, 16, 16};
    // Through the (-16, -16) edge: -x and -y are equally near.
    const Vec3 start{-116, -116, 0};
    // The path covers 200 units on both x and y and reaches -16 on each after 100, so the entry is
    // 0.5 and the hit point (-16, -16, 0) has distance zero to two faces.
    const Vec3 end{84, 84, 0};
    const std::optional<float> t = intersect_ray_box(start, end, lo, hi);
    ASSERT_TRUE(t);
    EXPECT_EQ(box_hit_normal(start, end, *t, lo, hi), (Vec3{-1, 0, 0}));
    // The normal comes from the hit point, not from the direction: 100 - 0.42 * 200 = 16 lies on
    // the top face, and the mirrored segment below ends up at -16 on the bottom one.
    EXPECT_EQ(box_hit_normal({0, 0, 100}, {0, 0, -100}, 0.42f, lo, hi), (Vec3{0, 0, 1}));
    EXPECT_EQ(box_hit_normal({0, 0, -100}, {0, 0, 100}, 0.42f, lo, hi), (Vec3{0, 0, -1}));
    // Infinite distances are not below the largest float and comparisons with NaN are false, so in
    // this case and the next no face is ever chosen and the default up normal remains.
    EXPECT_EQ(box_hit_normal({0, 0, 0}, {1, 0, 0}, 0.0f, {-INF, -INF, -INF}, {INF, INF, INF}), (Vec3{0, 0, 1}));
    EXPECT_EQ(box_hit_normal({NaN, 0, 0}, {1, 0, 0}, 0.0f, {NaN, NaN, NaN}, {NaN, NaN, NaN}), (Vec3{0, 0, 1}));
}

// Checks the order in which the box source is chosen: trigger record first, then live client, then
// a point at the origin.
TEST(AbsoluteBounds, TriggerBoxClientBoxOrZeroSize) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = p.state();
    const entity::EntityHandle origin_ent = p.spawn("script_origin", "o", {5, 6, 7}, {}, {}, 0);
    const entity::EntityHandle boxed = p.spawn("script_model", "b", {1, 2, 3}, {}, {}, 0);
    // The shape's corners are relative to the entity: (1, 2, 3) plus (-1, -2, -3) and (4, 5, 6)
    // gives (0, 0, 0) to (5, 7, 9).
    trigger::insert_trigger(state.triggers, boxed, trigger::TriggerShape{0, 0, {-1, -2, -3}, {4, 5, 6}},
                            trigger::TriggerKind::Multiple, false, 500);
    p.set(p.handle(0), "origin", gsc::Value::vector({10, 20, 30}));
    // The height only raises the top: from z 30 the client box reaches 80, while x and y spread 15
    // to both sides and the bottom stays at the origin's z.
    state.clients.records[0].player_height = 50.0f;
    script::ThrowawayCtx scratch(p.level->vm);
    const gsc::Atom origin = scratch.ctx.intern_exact("origin");
    using Box = std::pair<Vec3, Vec3>;
    EXPECT_EQ(entity_absolute_bounds(state, scratch.ctx, boxed.number, boxed.generation, origin),
              (Box{{0, 0, 0}, {5, 7, 9}}));
    EXPECT_EQ(entity_absolute_bounds(state, scratch.ctx, 0, p.handle(0).generation, origin),
              (Box{{-5, 5, 30}, {25, 35, 80}}));
    EXPECT_EQ(entity_absolute_bounds(state, scratch.ctx, origin_ent.number, origin_ent.generation, origin),
              (Box{{5, 6, 7}, {5, 6, 7}}));
    // A trigger record wins over the client box.
    trigger::insert_trigger(state.triggers, p.handle(0), trigger::TriggerShape{0, 0, {-1, -1, -1}, {1, 1, 1}},
                            trigger::TriggerKind::Multiple, false, 500);
    // Same client, same origin as before, but now one unit around (10, 20, 30) instead of the 15
    // unit player box.
    EXPECT_EQ(entity_absolute_bounds(state, scratch.ctx, 0, p.handle(0).generation, origin),
              (Box{{9, 19, 29}, {11, 21, 31}}));
    // The hook answers the same.
    EXPECT_EQ(state.hooks().entity_absolute_bounds(state, scratch.ctx, boxed), (Box{{0, 0, 0}, {5, 7, 9}}));
}

// The hidden entity is listed first, so returning simply the first handle's box would fail here.
TEST(AbsoluteBounds, FirstEntityAboveSkipsOneBelowMinus5000) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle low = p.spawn("script_origin", "low", {0, 0, -6000}, {}, {}, 0);
    const entity::EntityHandle high = p.spawn("script_origin", "high", {1, 2, 3}, {}, {}, 0);
    script::ThrowawayCtx scratch(p.level->vm);
    const entity::EntityHandle handles[] = {low, high};
    const auto box = first_entity_above(p.state(), scratch.ctx, handles);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->first, (Vec3{1, 2, 3}));
    const entity::EntityHandle only_low[] = {low};
    EXPECT_FALSE(first_entity_above(p.state(), scratch.ctx, only_low));
    // The plain list applies no height filter: the hidden entity keeps its place, so its results
    // line up with the handles passed in.
    EXPECT_EQ(entity_bounds_list(p.state(), scratch.ctx, handles).size(), 2u);
}

// Script origins have no size, so their top is their own z and the threshold can be hit exactly.
TEST(AbsoluteBounds, BoundsAboveTheFloorKeepListOrderAndDropTopsAtOrBelowMinus5000) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle second = p.spawn("script_origin", "second", {4, 5, 6}, {}, {}, 0);
    const entity::EntityHandle at_floor = p.spawn("script_origin", "floor", {0, 0, -5000}, {}, {}, 0);
    const entity::EntityHandle just_above = p.spawn("script_origin", "above", {0, 0, -4999.5f}, {}, {}, 0);
    const entity::EntityHandle below = p.spawn("script_origin", "below", {0, 0, -6000}, {}, {}, 0);
    script::ThrowawayCtx scratch(p.level->vm);
    // Deliberately not the spawn order, so the expected result can only come from following the
    // list. The entity at exactly -5000 is dropped and the one half a unit higher is kept.
    const entity::EntityHandle handles[] = {just_above, at_floor, below, second};
    using Box = std::pair<Vec3, Vec3>;
    EXPECT_EQ(entity_bounds_above_floor(p.state(), scratch.ctx, handles),
              (std::vector<Box>{{{0, 0, -4999.5f}, {0, 0, -4999.5f}}, {{4, 5, 6}, {4, 5, 6}}}));
    EXPECT_TRUE(entity_bounds_above_floor(p.state(), scratch.ctx, {}).empty());
}

// Sends four requests down different paths, of which two yield a box: a model row and the fixed
// box survive, a model index past the table and a handle without an origin do not.
TEST(EntityBoxes, ModelRowsFixedBoxesAndSkips) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle item = p.spawn("item_health", "i", {1, 1, 1}, {}, {}, 0);
    p.state().table().get(item.number, item.generation)->collision_model = 1;
    const entity::EntityHandle far_model = p.spawn("item_health", "f", {2, 2, 2}, {}, {}, 0);
    // The table below has two rows, so index 9 has no row and the request disappears instead of
    // falling back to the fixed box.
    p.state().table().get(far_model.number, far_model.generation)->collision_model = 9;
    const entity::EntityHandle plain = p.spawn("script_origin", "p", {3, 3, 3}, {}, {}, 0);
    const entity::EntityHandle freed = p.spawn("script_origin", "n", {4, 4, 4}, {}, {}, 0);
    // Same slot with a generation that was never handed out: the handle names no live entity, so
    // reading its "origin" gives no vector.
    const entity::EntityHandle no_origin{freed.number, freed.generation + 1};
    const std::pair<Vec3, Vec3> rows[] = {{{-1, -1, -1}, {1, 1, 1}}, {{-2, -2, -2}, {2, 2, 2}}};
    const BoxRequest requests[] = {{item, true}, {far_model, true}, {plain, false}, {no_origin, false}};
    script::ThrowawayCtx scratch(p.level->vm);
    const std::vector<EntityBox> boxes =
        entity_boxes_of_handles(p.state(), scratch.ctx, requests, rows, {-32, -32, 0}, {32, 32, 56});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, 0u);
    EXPECT_EQ(boxes[0].model, 1u);
    // The corners stay relative to the entity. Row 1 ends at (2, 2, 2); with the origin (1, 1, 1)
    // added it would read (3, 3, 3).
    EXPECT_EQ(boxes[0].maxs, (Vec3{2, 2, 2}));
    EXPECT_EQ(boxes[1].kind, 2u);
    EXPECT_EQ(boxes[1].handle, plain);
    EXPECT_EQ(boxes[1].maxs, (Vec3{32, 32, 56}));
}

// The offset from the origin is (10, 20, 20). Its dot products with the forward, left and up rows
// are 20, -10 and 20, so the rows serve directly as the local axes.
TEST(WorldToLocal, RowsOfTheAxis) {
    const math::Axis axis{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    EXPECT_EQ(world_to_local({10, 20, 30}, axis, {0, 0, 10}), (Vec3{20, -10, 20}));
}

// A body whose handle has generation 0, which is why the tests name it as {owner, 0} when passing
// it over.
HitBody box_body(std::uint32_t owner, const Vec3& origin) { return PosedBodies::body(owner, origin); }

// With a null pose context the result comes from the boxes alone, so the location stays at its
// default "none".
TEST(HitBodies, BoxModeSkipsThePassBodyAndKeepsTheEarlierOnTies) {
    const HitBody bodies[] = {box_body(1, {0, 0, 0}), box_body(2, {0, 0, 0}), box_body(3, {100, 0, 0})};
    const entity::EntityHandle pass{1, 0};
    // From inside the pass body's box.
    const std::optional<BodyHit> hit =
        trace_hit_bodies_posed({0, 0, 35}, {200, 0, 35}, pass, bodies, 1.0f, HIT_LOCATION_CLASSES, nullptr);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->owner.number, 2u);
    EXPECT_EQ(hit->fraction, 0.0f);
    EXPECT_EQ(hit->location, "none");
    // Bodies 1 and 2 share one box and therefore one entry fraction; a later body has to be
    // strictly nearer to replace the one already found.
    const std::optional<BodyHit> tie =
        trace_hit_bodies_posed({-100, 0, 35}, {0, 0, 35}, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, nullptr);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->owner.number, 1u);
    EXPECT_EQ(tie->normal, (Vec3{-1, 0, 0}));
    // Only the pass body in the way: nothing.
    const HitBody alone[] = {box_body(1, {0, 0, 0})};
    EXPECT_FALSE(trace_hit_bodies_posed({0, 0, 35}, {50, 0, 35}, pass, alone, 1.0f, HIT_LOCATION_CLASSES, nullptr));
}

// Posing is the costly part, so the number of poser calls is checked along with the hit itself.
TEST(HitBodies, PosedModeHitsTheHeadAndStopsBehindTheBestHit) {
    PosedBodies posed;
    const PoseContext context = posed.context(PoseMode::AxisDouble);
    // A segment at head height along +x: the body at x 100 is hit at its
    // head box; the one at x 180, whose coarse box starts behind that hit,
    // is not posed.
    const HitBody bodies[] = {PosedBodies::body(2, {180, 0, 0}), PosedBodies::body(1, {100, 0, 0})};
    const std::optional<BodyHit> hit =
        trace_hit_bodies_posed({0, 0, 60}, {200, 0, 60}, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, &context);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->owner.number, 1u);
    EXPECT_EQ(hit->location, "head");
    EXPECT_NEAR(hit->fraction, 0.475f, 0.01f);
    // The farther body comes first in the list, yet a single pose was enough: candidates are taken
    // by where their coarse box is entered, not by list order.
    EXPECT_EQ(posed.poser.calls, 1);
    // The pass body is never posed or hit.
    posed.poser.calls = 0;
    const std::optional<BodyHit> passed = trace_hit_bodies_posed({0, 0, 60}, {200, 0, 60}, entity::EntityHandle{1, 0},
                                                                 bodies, 1.0f, HIT_LOCATION_CLASSES, &context);
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->owner.number, 2u);
    EXPECT_EQ(posed.poser.calls, 1);
    // A limit before the heads: no candidate.
    posed.poser.calls = 0;
    // A limit of 0.1 ends the search 20 units along the 200 unit segment, well before either body,
    // so the boxes alone rule both out.
    EXPECT_FALSE(trace_hit_bodies_posed({0, 0, 60}, {200, 0, 60}, std::nullopt, bodies, 0.1f, HIT_LOCATION_CLASSES,
                                        &context));
    EXPECT_EQ(posed.poser.calls, 0);
}

// The trace result is dropped on purpose; what counts is the request the poser recorded.
TEST(HitBodies, PlayerRecordsPoseEveryBoneWithTheViewAngles) {
    PosedBodies posed;
    PoseContext context = posed.context(PoseMode::AxisSingle);
    // Indexed by client number, so the body of owner 2 needs three entries and gets the last one.
    const Vec3 angles[] = {{0, 0, 0}, {0, 0, 0}, {0, 90, 0}};
    context.player_view_angles = angles;
    const HitBody bodies[] = {PosedBodies::body(2, {100, 0, 0})};
    (void)trace_hit_bodies_posed({0, 0, 60}, {200, 0, 60}, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, &context);
    EXPECT_EQ(posed.poser.calls, 1);
    EXPECT_EQ(posed.poser.last_bone_count, 2u);
    EXPECT_TRUE(posed.poser.last_had_angles);
}

// Shows that the double and single precision modes are really separate paths: fractions agree to
// 1e-4, yet at least one pair must differ in its bits.
TEST(HitBodies, TheTwoExactModesDifferInALastBitSomewhere) {
    PosedBodies posed;
    const PoseContext mode0 = posed.context(PoseMode::AxisDouble);
    PosedBodies posed1;
    const PoseContext mode1 = posed1.context(PoseMode::AxisSingle);
    // A fixed seed makes the sequence repeatable from run to run, and the braced initialisers
    // below draw their numbers left to right.
    std::mt19937 random(59);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    int differing = 0;
    for (int k = 0; k < 400; ++k) {
        // Offsets of at most 0.5 around 100.3, together with values such as 0.7 and 0.1 that
        // floats cannot hold exactly, give rounding a chance to show.
        const Vec3 origin{100.3f + coordinate(random) * 0.01f, 0.7f, 0.1f};
        HitBody b = PosedBodies::body(1, origin);
        b.angles = {0, coordinate(random) * 3.0f, 0};
        const HitBody bodies[] = {b};
        const Vec3 start{0.1f, coordinate(random) * 0.05f, 60.0f + coordinate(random) * 0.05f};
        const Vec3 end{200.3f, coordinate(random) * 0.05f, 60.0f + coordinate(random) * 0.05f};
        const auto a = trace_hit_bodies_posed(start, end, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, &mode0);
        const auto c = trace_hit_bodies_posed(start, end, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, &mode1);
        if (!a || !c) continue;
        EXPECT_NEAR(a->fraction, c->fraction, 1e-4f) << k;
        // Compares the raw bits because a tolerant float comparison would hide exactly the
        // last-bit difference being looked for.
        if (std::bit_cast<std::uint32_t>(a->fraction) != std::bit_cast<std::uint32_t>(c->fraction)) ++differing;
    }
    EXPECT_GT(differing, 0);
}

// Uses the shared profile slot, so the test clears it at the start and again at the end to keep
// collection from leaking into other tests.
TEST(HitBodies, PoseTimeIsBookedOnlyWhileTheProfileCollects) {
    const auto has_pose = [](const platform::SpanTotals& totals) {
        for (const platform::SpanTotal& t : totals) {
            if (t.name == "trace/pose") return true;
        }
        return false;
    };
    PosedBodies posed;
    const PoseContext context = posed.context(PoseMode::AxisDouble);
    const HitBody bodies[] = {PosedBodies::body(1, {100, 0, 0})};
    platform::TickProfile& slot = platform::tick_profile_slot();
    slot.spans.reset();
    (void)trace_hit_bodies_posed({0, 0, 60}, {200, 0, 60}, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, &context);
    // Tracing must not switch collection on by itself: the slot stays empty until a profile is
    // begun.
    EXPECT_FALSE(slot.spans.has_value());
    platform::tick_profile_begin();
    (void)trace_hit_bodies_posed({0, 0, 60}, {200, 0, 60}, std::nullopt, bodies, 1.0f, HIT_LOCATION_CLASSES, &context);
    EXPECT_TRUE(has_pose(platform::tick_profile_take()));
    slot.spans.reset();
}

// Drives the score by covering one more sample point at a time, without a world or shapes so that
// only the bodies can block.
TEST(Visibility, ClearSamplesGiveTheFraction) {
    // The eye straight along +y of the box's lower corner: the side vector
    // is (-15, 0, 0) and the samples lie at the centre and at x -15 and 15,
    // z 0 and 100.
    const Vec3 p1{-5, -5, 0};
    const Vec3 p2{5, 5, 100};
    const Vec3 eye{-5, 1000, 50};
    const Vec3 samples[] = {{0, 0, 50}, {-15, 0, 100}, {-15, 0, 0}, {15, 0, 100}, {15, 0, 0}};
    // Indexed by the number of covered samples. The score is the clear count over three, capped at
    // 1: two covered leaves three clear and still gives 1, three covered leaves 2 / 3, four leaves
    // 1 / 3.
    const float expected[] = {1.0f, 1.0f, 1.0f, 0.6666667f, 0.33333334f, 0.0f};
    for (std::size_t blocked = 0; blocked <= 5; ++blocked) {
        SCOPED_TRACE(blocked);
        std::vector<HitBody> bodies;
        for (std::size_t k = 0; k < blocked; ++k) {
            HitBody b = box_body(static_cast<std::uint32_t>(10 + k), samples[k]);
            // A box of one unit around the sample itself, small enough that it covers this point
            // without cutting the lines to the others.
            b.mins = {-1, -1, -1};
            b.maxs = {1, 1, 1};
            bodies.push_back(b);
        }
        EXPECT_EQ(target_visibility(nullptr, eye, p1, p2, std::nullopt, {}, bodies, nullptr), expected[blocked]);
    }
    // The target's own body never blocks.
    HitBody own = box_body(7, samples[0]);
    // Around (0, 0, 50) this spans x -30 to 30 and z -10 to 110, so it encloses all five samples:
    // named as the target it gives 1, as any other body 0.
    own.mins = {-30, -30, -60};
    own.maxs = {30, 30, 60};
    const HitBody bodies[] = {own};
    EXPECT_EQ(target_visibility(nullptr, eye, p1, p2, entity::EntityHandle{7, 0}, {}, bodies, nullptr), 1.0f);
    EXPECT_EQ(target_visibility(nullptr, eye, p1, p2, std::nullopt, {}, bodies, nullptr), 0.0f);
}

// Sends a segment at a turned cube so that a mix-up between world and local directions shows in
// the normal or in the side's flags.
TEST(EntityShapes, ABrushShapeIsHitInItsOwnFrame) {
    world::CollisionBrush brush;
    brush.planes = {{{-1, 0, 0}, 8}, {{1, 0, 0}, 8}, {{0, -1, 0}, 8}, {{0, 1, 0}, 8}, {{0, 0, -1}, 8}, {{0, 0, 1}, 8}};
    // One entry per plane in the same order, so the value identifies the side that was hit; 1
    // belongs to the -x plane.
    brush.side_surface_flags = {1, 2, 3, 4, 5, 6};
    brush.contents = 1;
    const world::CollisionBrush brushes[] = {brush};
    EntityTraceShape shape;
    shape.brushes = brushes;
    shape.number = 9;
    shape.origin = {100, 0, 0};
    // Turned a quarter: the brush's -x side faces world -y.
    shape.axis = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    shape.has_bounds = true;
    shape.mins = {-8, -8, -8};
    shape.maxs = {8, 8, 8};
    // Local x runs along world y, so a segment coming from -y meets the local -x side. It travels
    // from y -100 to -8, 92 of 200 units, hence 0.46.
    const std::optional<ShapeHit> hit = trace_against_entity(shape, {100, -100, 0}, {100, 100, 0}, 1, 1.0f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->fraction, 0.46f, 0.001f);
    EXPECT_NEAR(hit->normal[1], -1.0f, 1e-6f);
    EXPECT_EQ(hit->surface_flags, 1u);
    // Culled by the bounds, missed by the mask, stopped by the limit.
    EXPECT_FALSE(trace_against_entity(shape, {200, -100, 0}, {200, 100, 0}, 1, 1.0f));
    // The brush has contents 1, which shares no bit with mask 2. In the next call the hit at 0.46
    // lies beyond the limit of 0.4.
    EXPECT_FALSE(trace_against_entity(shape, {100, -100, 0}, {100, 100, 0}, 2, 1.0f));
    EXPECT_FALSE(trace_against_entity(shape, {100, -100, 0}, {100, 100, 0}, 1, 0.4f));
}

// Checks how the start-in-solid options change the world's result, then how a body hit is merged
// into it.
TEST(MissileStep, StartSolidZeroingAndTheIgnoredStart) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    ASSERT_NE(p.state().geometry.collision_world, nullptr);
    const world::CollisionWorld& world = *p.state().geometry.collision_world;
    MissileTraceOptions options;
    options.zero_start_solid = true;
    // From inside the floor brush up into the room.
    const MissileStepResult r = trace_missile_step(options, world, {}, {}, {0, 0, -8}, {0, 0, 100}, nullptr);
    // Zeroing applies only to a start in solid, so this has to hold before the fraction and normal
    // below mean anything. The segment goes up, and the normal is its reversed direction, (0, 0,
    // -1).
    ASSERT_NE(r.trace.startsolid, 0);
    EXPECT_EQ(r.trace.fraction, 0.0f);
    EXPECT_EQ(r.trace.normal, (Vec3{0, 0, -1}));
    // A start in solid without content bit 0x800 keeps the world's result.
    options = MissileTraceOptions{};
    options.ignore_start_in_0x800 = true;
    const MissileStepResult kept = trace_missile_step(options, world, {}, {}, {0, 0, -8}, {0, 0, 100}, nullptr);
    EXPECT_NE(kept.trace.startsolid, 0);
    // A body in the way replaces the world's result with a body hit.
    const HitBody bodies[] = {box_body(3, {0, 0, 40})};
    const MissileStepResult body = trace_missile_step(MissileTraceOptions{}, world, bodies, {}, {0, 0, 20}, {0, 0, 200},
                                                      nullptr);
    EXPECT_EQ(body.kind, 1u);
    // The trace's entity number becomes the body's owner, so callers can read the struck entity
    // there for body hits too.
    EXPECT_EQ(body.trace.entity_num, 3u);
}

}  // namespace
}  // namespace brov::game::host
