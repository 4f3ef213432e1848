/*
 * Pins down the small value types that a trace is built from: the starting result and its field
 * order, the capsule derived from a box, the shape and pass kinds, and the near-tie flag. The
 * capsule cases feed box corners to `capsule_shape` and compare centre, radius and offset exactly,
 * with NaN and infinite inputs among them. Layout and type rules are static assertions, so
 * breaking one stops the build rather than failing a test. Nothing here walks a world.
 */
#include "world/collision/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <thread>
#include <type_traits>

namespace brov::world {
namespace {

// The point handed in comes back as `endpos` together with fraction 1: until a clip reports a hit,
// the trace counts as reaching its full end.
TEST(TraceResult, FreshResultHoldsTheStartingState) {
    const TraceResult r = fresh_trace_result({1.5f, -2.0f, 3.25f});
    EXPECT_EQ(r.entity_known, 0u);
    EXPECT_EQ(r.hit_kind, TraceHit::Nothing);
    EXPECT_EQ(static_cast<std::int32_t>(r.hit_kind), -1);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.endpos, (math::Vec3{1.5f, -2.0f, 3.25f}));
    EXPECT_EQ(r.normal, (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(r.surface_flags, 0u);
    EXPECT_EQ(r.hit_fraction, -1.0f);
    EXPECT_EQ(r.startsolid, 0);
    EXPECT_EQ(r.allsolid, 0);
}

// The fields lie in the order the retail server's trace result holds them.
static_assert(offsetof(TraceResult, entity_known) < offsetof(TraceResult, entity_num));
// Each assertion compares two neighbouring fields, so the chain as a whole fixes the order of all
// eleven. It fixes order only, not exact offsets or padding.
static_assert(offsetof(TraceResult, entity_num) < offsetof(TraceResult, hit_kind));
static_assert(offsetof(TraceResult, hit_kind) < offsetof(TraceResult, hit_index));
static_assert(offsetof(TraceResult, hit_index) < offsetof(TraceResult, fraction));
static_assert(offsetof(TraceResult, fraction) < offsetof(TraceResult, endpos));
static_assert(offsetof(TraceResult, endpos) < offsetof(TraceResult, normal));
static_assert(offsetof(TraceResult, normal) < offsetof(TraceResult, surface_flags));
static_assert(offsetof(TraceResult, surface_flags) < offsetof(TraceResult, hit_fraction));
static_assert(offsetof(TraceResult, hit_fraction) < offsetof(TraceResult, startsolid));
static_assert(offsetof(TraceResult, startsolid) < offsetof(TraceResult, allsolid));
static_assert(std::is_same_v<std::underlying_type_t<decltype(TraceResult::hit_kind)>, std::int32_t>);

// The half height is (70 - 0) / 2 = 35 and the half width 15. The smaller becomes the radius, and
// the offset is what is left of the half height: 35 - 15 = 20.
TEST(CapsuleShape, PlayerBoxGivesTheInscribedCapsule) {
    const CapsuleShape s = capsule_shape({-15, -15, 0}, {15, 15, 70}, 0);
    EXPECT_EQ(s.centre, (math::Vec3{0, 0, 35}));
    EXPECT_EQ(s.half_extents, (math::Vec3{15, 15, 35}));
    EXPECT_EQ(s.radius, 15.0f);
    EXPECT_EQ(s.offset, (math::Vec3{0, 0, 20}));
}

// Here the half height 4 is below the half width 15, so the radius is 4 and the offset 4 - 4 = 0,
// which leaves a sphere.
TEST(CapsuleShape, FlatBoxTakesTheHalfHeightAsRadius) {
    const CapsuleShape s = capsule_shape({-15, -15, -4}, {15, 15, 4}, 0);
    EXPECT_EQ(s.radius, 4.0f);
    EXPECT_EQ(s.offset, (math::Vec3{0, 0, 0}));
}

// With the flag set the half height no longer limits the radius, so the offset can turn negative:
// 4 - 15 = -11.
TEST(CapsuleShape, BoxFlagTakesHalfWidthEvenWhenTaller) {
    const CapsuleShape s = capsule_shape({-15, -15, -4}, {15, 15, 4}, 1);
    EXPECT_EQ(s.radius, 15.0f);
    EXPECT_EQ(s.offset, (math::Vec3{0, 0, -11}));
    const CapsuleShape tall = capsule_shape({-15, -15, 0}, {15, 15, 70}, 1);
    EXPECT_EQ(tall.radius, 15.0f);
    EXPECT_EQ(tall.offset, (math::Vec3{0, 0, 20}));
}

// Only x supplies the half width. A half depth of 0 or 1, smaller than x, still leaves the radius
// at 15.
TEST(CapsuleShape, HalfDepthNeverChangesTheRadius) {
    for (float y : {0.0f, 1.0f, 100.0f, 1e30f}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(capsule_shape({-15, -y, 0}, {15, y, 70}, 0).radius, 15.0f);
        EXPECT_EQ(capsule_shape({-15, -y, 0}, {15, y, 70}, 1).radius, 15.0f);
    }
}

// A NaN half height must not be picked as the smaller value, so the radius stays 15, while the
// offset is computed from the NaN and keeps it.
TEST(CapsuleShape, NanHeightGivesHalfWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CapsuleShape s = capsule_shape({-15, -15, 0}, {15, 15, nan}, 0);
    EXPECT_EQ(s.radius, 15.0f);
    EXPECT_TRUE(std::isnan(s.offset[2]));
}

TEST(CapsuleShape, InfiniteExtentsOfTheOffset) {
    const float inf = std::numeric_limits<float>::infinity();
    // Infinite z with a finite x: h.z - radius is infinite and 0 * inf is NaN.
    const CapsuleShape tall = capsule_shape({-15, -15, -inf}, {15, 15, inf}, 0);
    EXPECT_EQ(tall.radius, 15.0f);
    EXPECT_TRUE(std::isnan(tall.offset[0]));
    EXPECT_TRUE(std::isnan(tall.offset[1]));
    // Infinite x: the radius is h.z, the rise 0, and its x and y stay 0.
    const CapsuleShape wide = capsule_shape({-inf, -15, 0}, {inf, 15, 70}, 0);
    EXPECT_EQ(wide.radius, 35.0f);
    EXPECT_EQ(wide.offset, (math::Vec3{0, 0, 0}));
}

TEST(TraceShape, BoxFlagSelectsTheKind) {
    TraceRequest req;
    req.mins = {-15, -15, 0};
    req.maxs = {15, 15, 70};
    const TraceShape capsule = trace_shape(req);
    EXPECT_EQ(capsule.kind, TraceShape::Kind::Capsule);
    EXPECT_EQ(static_cast<std::uint32_t>(capsule.kind), 0u);
    EXPECT_EQ(capsule.centre, (math::Vec3{0, 0, 35}));
    EXPECT_EQ(capsule.radius, 15.0f);
    EXPECT_EQ(capsule.offset, (math::Vec3{0, 0, 20}));
    EXPECT_EQ(capsule.mins, req.mins);
    EXPECT_EQ(capsule.maxs, req.maxs);
    req.box = 1;
    const TraceShape box = trace_shape(req);
    EXPECT_EQ(box.kind, TraceShape::Kind::Box);
    EXPECT_EQ(static_cast<std::uint32_t>(box.kind), 1u);
    EXPECT_EQ(box.mins, req.mins);
    EXPECT_EQ(box.maxs, req.maxs);
}

// The model value needs more than 32 bits: cut to that width it would read back as 2. A default
// request passes over nothing.
TEST(TracePass, KindsCarryTheirValues) {
    static_assert(std::is_same_v<decltype(TracePass::model), std::uint64_t>);
    static_assert(std::is_same_v<decltype(TracePass::entity), std::uint32_t>);
    const TracePass m = TracePass::of_model(0x1'0000'0002ull);
    EXPECT_EQ(static_cast<std::uint32_t>(m.kind), 0u);
    EXPECT_EQ(m.model, 0x1'0000'0002ull);
    const TracePass e = TracePass::of_entity(17);
    EXPECT_EQ(static_cast<std::uint32_t>(e.kind), 1u);
    EXPECT_EQ(e.entity, 17u);
    EXPECT_EQ(static_cast<std::uint32_t>(TracePass::nothing().kind), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(TraceRequest{}.pass.kind), 2u);
}

TEST(NearTieFlag, IsPerThread) {
    clear_near_tie_flag();
    set_near_tie_flag();
    EXPECT_TRUE(near_tie_flag());
    // Both locals start at the opposite of the expected value, so the checks fail if the thread
    // never writes them.
    bool other_before = true;
    bool other_after = false;
    std::thread t([&] {
        other_before = near_tie_flag();
        set_near_tie_flag();
        other_after = near_tie_flag();
        clear_near_tie_flag();
    });
    // The join must come before the locals are read, since the other thread writes them without a
    // lock.
    t.join();
    EXPECT_FALSE(other_before);
    EXPECT_TRUE(other_after);
    EXPECT_TRUE(near_tie_flag());
    clear_near_tie_flag();
    EXPECT_FALSE(near_tie_flag());
}

}  // namespace
}  // namespace brov::world
