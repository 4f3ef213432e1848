/*
 * Checks how corpses move, by writing trajectory fields into a body record, stepping a think or
 * frame function and comparing the network fields with the motion kept beside them. The first
 * tests need no world and exercise only the field setters and readers. The later ones use two
 * fixtures, each holding a collision world, a body queue and a motion array that share one slot
 * index. A `CorpseRecord` ties both halves of a slot together by reference, so a test sees what a
 * think changed through the record it already holds. Time moves only when a test passes a later
 * `now`, mostly in steps of 50.
 */
#include "game/corpse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/combat/model_shapes.h"
#include "game/vehicle/physics_testing.h"
#include "game/wire/wire_protocol.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/clip_map.h"

namespace brov::game {
namespace {

// Holds one body record with a full set of entity values, which must exist before any field can be
// written by name.
struct CorpseFixture {
    CorpseFixture() : protocol(*wire::wire_protocol_of_profile(GameProfile::Cod2)) {
        record.state.values = wire::new_entity_values(protocol);
    }
    math::Vec3 delta() const { return read_state_vec3(record.state.values, protocol.entity, "pos.trDelta"); }
    const wire::WireProtocol& protocol;
    bodies::BodyRecord record;
};

TEST(CorpseTrajectory, StartsTheFallFromTheOriginWithTheHorizontalSpeedHeld) {
    CorpseFixture f;
    // With a maximum of 80, the x speed of 500 becomes 80, while -500 on y is kept because only
    // the upper side is limited.
    set_corpse_trajectory_fields(f.record, {1, 2, 3}, {500, -500, 900}, 1234, 80.0f, CORPSE_FALL_TRAJECTORY,
                                 f.protocol.entity);
    const wire::NetfieldValues& v = f.record.state.values;
    EXPECT_EQ(wire::state_field(v, f.protocol.entity, "pos.trType"), 5u);
    EXPECT_EQ(wire::state_field(v, f.protocol.entity, "pos.trTime"), 1234u);
    // A landing later replaces this 1023 with the number of the ground, as the floor test below
    // checks.
    EXPECT_EQ(wire::state_field(v, f.protocol.entity, "groundEntityNum"), 1023u);
    EXPECT_EQ(read_state_vec3(v, f.protocol.entity, "pos.trBase"), (math::Vec3{1, 2, 3}));
    // No lower limit, and the vertical speed stays.
    EXPECT_EQ(f.delta(), (math::Vec3{80, -500, 900}));
}

TEST(CorpseTrajectory, NotANumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        SCOPED_TRACE("maximum");
        CorpseFixture f;
        // A limit that is not a number must leave the speed alone, so 500 stays 500 and does not
        // turn into NaN.
        set_corpse_trajectory_fields(f.record, {}, {500, -500, 900}, 0, nan, 5, f.protocol.entity);
        EXPECT_EQ(f.delta(), (math::Vec3{500, -500, 900}));
    }
    {
        SCOPED_TRACE("speed");
        CorpseFixture f;
        // Here the speed is the NaN and the limit wins, giving 80. One plain comparison cannot
        // satisfy both cases, since every ordered comparison with NaN is false; together they
        // follow the rule of `std::fmin`, which returns the operand that is a number.
        set_corpse_trajectory_fields(f.record, {}, {nan, 5, nan}, 0, 80.0f, 5, f.protocol.entity);
        const math::Vec3 d = f.delta();
        EXPECT_EQ(d[0], 80.0f);
        EXPECT_EQ(d[1], 5.0f);
        // The vertical speed bypasses the limit, so its NaN comes through. NaN never equals
        // itself, hence `isnan` and not an equality check.
        EXPECT_TRUE(std::isnan(d[2]));
    }
}

TEST(CorpseTrajectory, RowsTheTableLacksAreSkippedAndReadAsZero) {
    const wire::WireProtocol& protocol = *wire::wire_protocol_of_profile(GameProfile::Cod2);
    wire::NetfieldValues values = wire::new_entity_values(protocol);
    // Copying the whole set lets the test notice a stray write to any field, not just to a
    // position.
    const wire::NetfieldValues before = values;
    write_state_vec3(values, protocol.entity, "no such field", {1, 2, 3});
    EXPECT_EQ(values, before);
    EXPECT_EQ(read_state_vec3(values, protocol.entity, "no such field"), (math::Vec3{}));
    // The counterpart with a known name shows that the skip above comes from the missing row; the
    // negative and fractional values must survive the round trip exactly.
    write_state_vec3(values, protocol.entity, "apos.trBase", {1, -2, 0.5f});
    EXPECT_EQ(read_state_vec3(values, protocol.entity, "apos.trBase"), (math::Vec3{1, -2, 0.5f}));
}


TEST(CorpseTrajectory, AClonesHorizontalSpeedIsHeldToItsMaximum) {
    CorpseFixture f;
    CorpseMotion motion;
    // A non-zero start makes the reset to 0 visible, because a default motion could pass without
    // any write.
    motion.anim_state = 1;
    // This overload takes the motion as well as the body, and besides the fields it stores the
    // origin and the box maximum there for later thinks.
    set_corpse_trajectory_fields({f.record, motion}, {4, 5, 6}, {200, -200, 50}, 10, 80.0f, CORPSE_FALL_TRAJECTORY,
                                 {15, 15, 40}, f.protocol.entity);
    EXPECT_EQ(f.delta(), (math::Vec3{80, -200, 50}));
    EXPECT_EQ(motion.anim_state, 0u);
    EXPECT_EQ(motion.origin, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(motion.maxs, (math::Vec3{15, 15, 40}));
}

using math::Vec3;
using vehicle::testing::FLOOR_Z;

// Contents value for a test brush that does not stop a corpse but has it removed once it comes to
// rest inside.
constexpr std::uint32_t NO_CORPSE = 0x80000000u;
// Where a settled corpse rests: a trace's end stops short of the floor.
constexpr float REST_Z = FLOOR_Z + 0.125f;

// A CoD2 level's body queue over a bsp59 room with extra brushes.
struct Cod2Corpses {
    explicit Cod2Corpses(std::vector<tools::RoomBrush> extra = {})
        : protocol(*wire::wire_protocol_of_profile(GameProfile::Cod2)), world(vehicle::testing::room(std::move(extra))) {}
    net::NetFieldTable table() const { return protocol.entity; }
    // A corpse in slot `slot` at `origin` with `velocity`, cloned at `time`.
    CorpseRecord corpse(std::size_t slot, const Vec3& origin, const Vec3& velocity, std::int32_t time,
                        std::int32_t type = CORPSE_FALL_TRAJECTORY) {
        // Emplacing replaces whatever the slot held, so a test can reuse slot 0 and start again
        // from fresh values.
        queue.records.at(slot).emplace();
        queue.records[slot]->state.values = wire::new_entity_values(protocol);
        const CorpseRecord r{*queue.records[slot], motions.at(slot)};
        // The limit is always 80 here, so a test that asks for 400 along x gets a corpse moving at
        // 80.
        set_corpse_trajectory_fields(r, origin, velocity, time, 80.0f, type, CORPSE_MAXS_COD2, table());
        return r;
    }
    // Dereferences the slot, so it must still be filled; a corpse that a frame has removed can no
    // longer be fetched this way.
    CorpseRecord at(std::size_t slot) { return {*queue.records.at(slot), motions.at(slot)}; }
    Vec3 vec(const CorpseRecord& r, std::string_view name) const {
        return read_state_vec3(r.body.state.values, table(), name);
    }
    std::int32_t i32(const CorpseRecord& r, std::string_view name) const {
        // A name the table lacks reads as 0, so a misspelt field looks like a zero value and not
        // like an error.
        return static_cast<std::int32_t>(wire::state_field(r.body.state.values, table(), name).value_or(0));
    }
    std::vector<std::uint32_t> frame(std::int32_t now, std::shared_ptr<const world::XAnimV14> anim = nullptr) {
        // The 50 is the frame length in milliseconds and has to match the step by which callers
        // advance `now`, or animation and fall would run at different speeds.
        Cod2CorpseFrame f{queue, motions, *world, table(), now, 50, nullptr};
        // The callback ignores the index it is given, so whatever `legsAnim` holds plays the same
        // animation. The captured shared pointer keeps it alive during the frame.
        if (anim) f.animation = [anim](std::uint32_t) { return anim; };
        return cod2_corpse_frame(f);
    }
    const wire::WireProtocol& protocol;
    std::unique_ptr<world::CollisionWorld> world;
    bodies::BodyQueue queue;
    CorpseMotions motions{};
};

// A death animation of `frames` frames at 20 per second whose delta track
// walks `distance` along x over its length.
std::shared_ptr<const world::XAnimV14> walking_anim(float distance, bool looping = false,
                                                     std::uint16_t frames = 11) {
    auto a = std::make_shared<world::XAnimV14>();
    a->name = "death";
    a->frames = frames;
    a->framerate = 20.0f;
    a->looping = looping;
    world::XAnimPart delta;
    // Frames count from 0, so 11 frames put the last key at frame 10. At 20 per second that is 0.5
    // s, and a 50 ms step plays a tenth of it. `frames` must be at least 1, since 0 would wrap the
    // last key to 65535.
    delta.trans_keys = {{0, {0, 0, 0}}, {static_cast<std::uint16_t>(frames - 1), {distance, 0, 0}}};
    a->delta = delta;
    return a;
}

TEST(Cod2Corpse, FallsAndLandsOnTheFloorAtRest) {
    Cod2Corpses c;
    c.corpse(0, {0, 0, 100}, {0, 0, 0}, 1000);
    std::int32_t now = 1000;
    // The bound of 40 steps allows 2 s of falling; a corpse that never lands then fails the type
    // check below and does not hang the test.
    for (int i = 0; i < 40 && c.i32(c.at(0), "pos.trType") == CORPSE_FALL_TRAJECTORY; ++i) {
        now += 50;
        EXPECT_TRUE(c.frame(now).empty());
    }
    const CorpseRecord landed = c.at(0);
    EXPECT_EQ(c.i32(landed, "pos.trType"), CORPSE_REST_TRAJECTORY);
    EXPECT_EQ(c.i32(landed, "groundEntityNum"), 1022);
    EXPECT_NEAR(landed.motion.origin[2], FLOOR_Z, 0.2f);
    // The position sent to clients and the one the server simulates from must agree once the
    // corpse is at rest.
    EXPECT_EQ(c.vec(landed, "pos.trBase"), landed.motion.origin);
    EXPECT_EQ(c.vec(landed, "pos.trDelta"), (Vec3{}));
    EXPECT_EQ(c.vec(landed, "apos.trBase"), (Vec3{}));
}

TEST(Cod2Corpse, LandingInANoCorpseVolumeRemovesItInTheSameFrame) {
    // The volume reaches from the floor up to z = 40 and the corpse starts at 30, so it is inside
    // all the way down. It must still be removed only through landing.
    Cod2Corpses c({{{-64, -64, FLOOR_Z}, {64, 64, 40}, NO_CORPSE, {}, 0}});
    c.corpse(2, {0, 0, 30}, {0, 0, 0}, 1000);
    std::vector<std::uint32_t> removed;
    std::int32_t now = 1000;
    for (int i = 0; i < 20 && removed.empty(); ++i) removed = c.frame(now += 50);
    // Entity numbers of the queue start at 64, so slot 2 is reported as 66.
    EXPECT_EQ(removed, (std::vector<std::uint32_t>{66}));
    // The slot is already empty when the frame returns, so the caller gets just the number and
    // cannot read the record any more.
    EXPECT_FALSE(c.queue.records[2]);
}

TEST(Cod2Corpse, ANonLoopingDeathAnimationStopsAtItsEndAndItsMotionWithIt) {
    Cod2Corpses c;
    const CorpseRecord r = c.corpse(0, {0, 0, REST_Z}, {}, 1000, CORPSE_REST_TRAJECTORY);
    set_state_stationary_pos(r.body.state.values, c.table(), CORPSE_REST_TRAJECTORY, {0, 0, REST_Z});
    (void)wire::set_state_i32(r.body.state.values, c.table(), "legsAnim", 7);
    const auto anim = walking_anim(60.0f);
    // The first frame starts the legs animation; then it plays 0.1 a frame.
    c.frame(1050, anim);
    // The state goes from 0 to 1 when the animation starts, and the index is taken from the
    // `legsAnim` field set above.
    EXPECT_EQ(c.motions[0].anim_state, 1u);
    EXPECT_EQ(c.motions[0].anim_index, 7u);
    std::int32_t now = 1050;
    // Ten steps of 0.1 reach the end. The 60 units are spread over them as 6 a frame, well above
    // the length of 1 below which root motion is dropped.
    for (int i = 0; i < 10; ++i) c.frame(now += 50, anim);
    // The tolerance allows for rounding in the ten additions; after further frames the fraction
    // has to be exactly 1.
    EXPECT_FLOAT_EQ(c.motions[0].anim_fraction, 1.0f);
    const Vec3 at_end = c.motions[0].origin;
    EXPECT_NEAR(at_end[0], 60.0f, 0.01f);
    // Five more frames with the animation finished must add no distance, so the origin is compared
    // exactly with the one at the end.
    for (int i = 0; i < 5; ++i) c.frame(now += 50, anim);
    EXPECT_EQ(c.motions[0].anim_fraction, 1.0f);
    EXPECT_EQ(c.motions[0].origin, at_end);
}

TEST(Cod2Corpse, RootMotionOfLengthOneOrLessMovesNothing) {
    Cod2Corpses c;
    // The second vector has length sqrt(0.36 + 0.64) = 1, so the limit itself still counts as no
    // motion even on a slant.
    for (const Vec3 d : {Vec3{1, 0, 0}, Vec3{0.6f, 0.8f, 0}, Vec3{0, 0, 0}}) {
        const CorpseRecord r = c.corpse(0, {0, 0, REST_Z}, {}, 1000, CORPSE_REST_TRAJECTORY);
        set_state_stationary_pos(r.body.state.values, c.table(), CORPSE_REST_TRAJECTORY, {0, 0, REST_Z});
        // Comparing all values proves that an ignored step touches no field at all, neither time
        // nor ground.
        const wire::NetfieldValues before = r.body.state.values;
        EXPECT_FALSE(corpse_think_cod2(*c.world, r, 1100, d, c.table()));
        EXPECT_EQ(r.body.state.values, before);
        EXPECT_EQ(r.motion.origin, (Vec3{0, 0, REST_Z}));
    }
    // Just above the limit the whole step is applied: 1.5 moves the corpse by 1.5, not by the 0.5
    // above the limit.
    const CorpseRecord r = c.corpse(0, {0, 0, REST_Z}, {}, 1000, CORPSE_REST_TRAJECTORY);
    set_state_stationary_pos(r.body.state.values, c.table(), CORPSE_REST_TRAJECTORY, {0, 0, REST_Z});
    EXPECT_FALSE(corpse_think_cod2(*c.world, r, 1100, {1.5f, 0, 0}, c.table()));
    EXPECT_NEAR(r.motion.origin[0], 1.5f, 1e-5f);
}

TEST(Cod2Corpse, SlidingOffALedgeFallsWithTheLastSlideAsVelocity) {
    // A ledge 100 units up for x below 0.
    Cod2Corpses c({{{-256, -256, FLOOR_Z}, {0, 256, FLOOR_Z + 100}, 1, {}, 0}});
    // Ledge top plus the same gap of 0.125 that a trace leaves above the floor.
    const float top = FLOOR_Z + 100.125f;
    const CorpseRecord r = c.corpse(0, {-20, 0, top}, {}, 1000, CORPSE_REST_TRAJECTORY);
    set_state_stationary_pos(r.body.state.values, c.table(), CORPSE_REST_TRAJECTORY, {-20, 0, top});
    const Vec3 step{12, 0, 0};
    std::int32_t now = 1000;
    // From x = -20, steps of 12 lead to -8, 4 and 16. The box reaches 15 to each side, so at 4 its
    // rear edge is at -11 and still supported, while at 16 it is at 1 and past the ledge.
    for (int i = 0; i < 10 && c.i32(r, "pos.trType") != CORPSE_FALL_TRAJECTORY; ++i) {
        ASSERT_FALSE(corpse_think_cod2(*c.world, r, now += 50, step, c.table()));
    }
    ASSERT_EQ(c.i32(r, "pos.trType"), CORPSE_FALL_TRAJECTORY);
    EXPECT_GT(r.motion.origin[0], 14.0f);
    // The velocity is the last step as it stands, 12 and not 12 per 50 ms turned into 240 a
    // second.
    EXPECT_EQ(c.vec(r, "pos.trDelta"), step);
    EXPECT_EQ(c.i32(r, "pos.trTime"), now);
    EXPECT_EQ(c.vec(r, "pos.trBase"), r.motion.origin);
}

TEST(Cod2Corpse, AWallHitWhileFallingRestartsTheFallOneUnitOff) {
    Cod2Corpses c({vehicle::testing::wall_brush(40)});
    // Held to 80 units a second, it reaches the wall after 0.5 s.
    const CorpseRecord r = c.corpse(0, {0, 0, 200}, {400, 0, 0}, 1000);
    // One think covers the full 500 ms. The box front starts at 15 and has 25 units to go to the
    // wall, and 80 * 0.5 = 40 would carry it past.
    ASSERT_FALSE(corpse_think_cod2(*c.world, r, 1500, {}, c.table()));
    EXPECT_EQ(c.i32(r, "pos.trType"), CORPSE_FALL_TRAJECTORY);
    EXPECT_EQ(c.i32(r, "pos.trTime"), 1500);
    // All speed is dropped at the wall, so the new fall goes straight down.
    EXPECT_EQ(c.vec(r, "pos.trDelta"), (Vec3{}));
    const Vec3 base = c.vec(r, "pos.trBase");
    EXPECT_NEAR(r.motion.origin[0], 40.0f - 15.0f, 0.2f);
    // The motion stays at the contact, near x = 25, while the sent base is moved back to about 24,
    // so the next fall does not begin touching the wall.
    EXPECT_FLOAT_EQ(base[0], r.motion.origin[0] - 1.0f);
    EXPECT_EQ(base[2], r.motion.origin[2]);
}

TEST(Cod2Corpse, ALandingTiltsTheCorpseToTheSlope) {
    Cod2Corpses c({vehicle::testing::ramp_brush(-200, 0.9f)});
    const CorpseRecord r = c.corpse(0, {0, 0, 200}, {}, 1000);
    // A yaw of 30 is set before the landing, so the tilt has to be worked out relative to the way
    // the corpse faces.
    write_state_vec3(r.body.state.values, c.table(), "apos.trBase", {0, 30, 0});
    std::int32_t now = 1000;
    for (int i = 0; i < 40 && c.i32(r, "pos.trType") == CORPSE_FALL_TRAJECTORY; ++i) {
        ASSERT_FALSE(corpse_think_cod2(*c.world, r, now += 50, {}, c.table()));
    }
    ASSERT_EQ(c.i32(r, "pos.trType"), CORPSE_REST_TRAJECTORY);
    // Completes the ramp's unit normal: with z = 0.9 the horizontal part is sqrt(1 - 0.81), about
    // 0.436, and points toward -x.
    const float s = std::sqrt(1.0f - 0.9f * 0.9f);
    const Vec3 want = combat::rotate_by_yaw_pitch({0, 30, 0}, {-s, 0, 0.9f}, false);
    const Vec3 got = c.vec(r, "apos.trBase");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 0.01f);
    // Guards against both sides of the comparison being flat, which would pass without any tilt.
    EXPECT_GT(std::fabs(got[0]) + std::fabs(got[2]), 1.0f);
}

// A CoD4 clip map: a floor slab whose top is at z = 0, and a slope rising
// toward +x from x = 100.
world::SharedClipMap cod4_floor_and_slope() {
    // The material is made first because each brush side refers to its index.
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(0, 1);
    b.box_brush({-500, -500, -32}, {500, 500, 0}, 1, m);
    // The normal has length 1 (0.36 + 0.64), and the plane distance of -60 comes from the point x
    // = 100, z = 0. The surface is therefore z = 0.75 * (x - 100), which gives 112.5 at x = 250.
    const Vec3 n{-0.6f, 0, 0.8f};
    b.brush({100, -500, -32}, {500, 500, 400}, 1, m, {tools::ClipSideSpec{n, n[0] * 100.0f, m}});
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-600, -600, -100}, {600, 600, 600});
}

struct Cod4Corpses {
    // The corpse reads its fields by name; the CoD2 table has every name
    // the CoD4 corpse uses.
    Cod4Corpses() : protocol(wire::cod2_wire_protocol()), map(cod4_floor_and_slope()) {}
    net::NetFieldTable table() const { return protocol.entity; }
    // A corpse in slot `slot` of the fixture's queue.
    CorpseRecord fresh(const Vec3& origin, std::int32_t type, std::size_t slot = 0) {
        queue.records.at(slot).emplace();
        queue.records[slot]->state.values = wire::new_entity_values(protocol);
        const CorpseRecord r{*queue.records[slot], motions.at(slot)};
        set_corpse_trajectory_fields(r, origin, {}, 1000, 80.0f, type, {15, 15, 40}, table());
        return r;
    }
    std::int32_t i32(const CorpseRecord& r, std::string_view name) const {
        return static_cast<std::int32_t>(wire::state_field(r.body.state.values, table(), name).value_or(0));
    }
    // Thinks until the trajectory type changes, at most 40 times, and returns the time reached. It
    // does not check that a change happened, so the caller must test the type afterwards.
    std::int32_t fall(const CorpseRecord& r) const {
        std::int32_t now = 1000;
        // Remembering the starting type, not comparing with a constant, lets the same loop serve
        // both trajectory families.
        const std::int32_t type = i32(r, "pos.trType");
        for (int i = 0; i < 40 && i32(r, "pos.trType") == type; ++i) {
            EXPECT_FALSE(corpse_think_cod4(map, r, now += 50, {}, table()));
        }
        return now;
    }
    const wire::WireProtocol& protocol;
    world::SharedClipMap map;
    bodies::BodyQueue queue;
    CorpseMotions motions{};
};

TEST(Cod4Corpse, ALandingRestsOnTheWorldAndTiltsToTheSlope) {
    Cod4Corpses c;
    const CorpseRecord r = c.fresh({0, 0, 80}, CORPSE_FALL_TRAJECTORY);
    c.fall(r);
    EXPECT_EQ(c.i32(r, "pos.trType"), CORPSE_REST_TRAJECTORY);
    EXPECT_EQ(c.i32(r, "groundEntityNum"), CORPSE_WORLD_GROUND);
    EXPECT_NEAR(r.motion.origin[2], 0.0f, 0.2f);
    // Slot 1 leaves the first corpse intact. At x = 250 the slope lies between z = 101 and 124
    // under the box, so a start at 300 falls freely before touching it.
    const CorpseRecord s = c.fresh({250, 0, 300}, CORPSE_FALL_TRAJECTORY, 1);
    c.fall(s);
    EXPECT_EQ(c.i32(s, "groundEntityNum"), CORPSE_WORLD_GROUND);
    const Vec3 tilt = read_state_vec3(s.body.state.values, c.table(), "apos.trBase");
    // The tilt may show up as pitch or roll depending on the facing, so the two are added.
    EXPECT_GT(std::fabs(tilt[0]) + std::fabs(tilt[2]), 1.0f);
}

TEST(Cod4Corpse, TheSecondTrajectoryFamilyFallsWithTenAndRestsWithEleven) {
    for (const std::int32_t type : {9, 10, 11}) {
        SCOPED_TRACE(type);
        Cod4Corpses c;
        const CorpseRecord r = c.fresh({0, 0, 80}, type);
        // Only 10 is already falling; 9 and 11 both count as resting and first need a push.
        if (type == 10) {
            c.fall(r);
            EXPECT_EQ(c.i32(r, "pos.trType"), CORPSE_REST_TRAJECTORY_ALT);
            continue;
        }
        // Resting on air: a slide of the root motion finds nothing below
        // and starts the fall with 10.
        ASSERT_FALSE(corpse_think_cod4(c.map, r, 1050, {5, 0, 0}, c.table()));
        EXPECT_EQ(c.i32(r, "pos.trType"), CORPSE_FALL_TRAJECTORY_ALT);
        c.fall(r);
        EXPECT_EQ(c.i32(r, "pos.trType"), CORPSE_REST_TRAJECTORY_ALT);
    }
}

TEST(Cod4Corpse, AnAllSolidFallRetriesFromThirtyTwoUp) {
    Cod4Corpses c;
    // Inside the floor slab: the fall ends all solid, the retry from 32 up
    // finds the top of the slab.
    const CorpseRecord r = c.fresh({0, 0, -10}, CORPSE_FALL_TRAJECTORY);
    // The slab spans z = -32 to 0, so a box at -10 starts in solid. The retry begins at -10 + 32 =
    // 22, which is why the result must lie above -10 and not above 22.
    ASSERT_FALSE(corpse_think_cod4(c.map, r, 1050, {}, c.table()));
    EXPECT_EQ(c.i32(r, "pos.trType"), CORPSE_REST_TRAJECTORY);
    EXPECT_GT(r.motion.origin[2], -10.0f);
    EXPECT_LE(r.motion.origin[2], 22.0f);
}

TEST(Cod4Corpse, TheHitListHoldsOnlyFlaggedLiveCorpses) {
    Cod4Corpses c;
    bodies::BodyQueue& q = c.queue;
    // Slots 0 and 1 get the 0x80000 flag, slot 1 with another bit beside it, slot 2 has only that
    // other bit, and slot 3 has the flag but is marked removed. Only the first two may be hit.
    for (std::size_t i = 0; i < 4; ++i) {
        (void)c.fresh({static_cast<float>(i), 0, 0}, CORPSE_FALL_TRAJECTORY, i);
        c.motions[i].second_number = static_cast<std::uint32_t>(10 + i);
        (void)wire::set_state_i32(q.records[i]->state.values, c.table(), "legsAnim", static_cast<std::int32_t>(i));
    }
    (void)wire::set_state_i32(q.records[0]->state.values, c.table(), "eFlags", 0x80000);
    (void)wire::set_state_i32(q.records[1]->state.values, c.table(), "eFlags", 0x80002);
    (void)wire::set_state_i32(q.records[2]->state.values, c.table(), "eFlags", 0x2);
    (void)wire::set_state_i32(q.records[3]->state.values, c.table(), "eFlags", 0x80000);
    c.motions[3].anim_state = CORPSE_REMOVED;
    const std::vector<CorpseHit> hits = corpse_hit_list(q, c.motions, c.table());
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].number, 64u);
    EXPECT_EQ(hits[0].second_number, 10u);
    EXPECT_EQ(hits[1].number, 65u);
    EXPECT_EQ(hits[1].data.eflags, 0x80002);
    EXPECT_EQ(hits[1].maxs, (Vec3{15, 15, 40}));
    // Asking for a single corpse follows the same rule as the list: a removed one gives no data
    // even though its flag is set.
    EXPECT_FALSE(corpse_hit_data(*q.records[3], c.motions[3], c.table()));
    const auto legs = collect_corpse_legs_anims(q, c.motions, c.table());
    // The animation list ignores the flag, so 66 appears, but it still leaves out the removed
    // corpse.
    EXPECT_EQ(legs, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{64, 0}, {65, 1}, {66, 2}}));
    // The plain number list looks only at filled slots, so even the corpse marked removed is in
    // it.
    EXPECT_EQ(collect_corpse_numbers(q), (std::vector<std::uint32_t>{64, 65, 66, 67}));
}

}  // namespace
}  // namespace brov::game
