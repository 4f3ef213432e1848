/*
 * Checks trajectory evaluation, the reading of trajectory fields by name, and the entity place
 * built from both. Some tests build a trajectory directly; the others fill a zeroed entity state
 * through the same row lookup the code under test uses. Expected positions are either worked out
 * by hand or taken from the shared evaluator with the renumbered kind.
 */
#include "cod2/trajectory.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "net/codec.h"

namespace brov::cod2 {
namespace {

using State = std::array<std::uint32_t, ENTITY_WORDS>;

void set_int(State& s, std::string_view name, std::int32_t v) {
    s[entity_row_cod2(name)] = static_cast<std::uint32_t>(v);
}
// Stores the float's bits, where `set_int` stores the integer's two's-complement word.
void set_float(State& s, std::string_view name, float v) { s[entity_row_cod2(name)] = net::float_to_word(v); }

// The kind is a plain number because CoD2's numbering differs from the shared enum's; the cast
// carries it through unchanged.
net::Trajectory trajectory(std::int32_t type, std::int32_t time, std::int32_t duration, math::Vec3 base,
                           math::Vec3 delta) {
    net::Trajectory tr;
    tr.trType = static_cast<net::TrajectoryType>(type);
    tr.trTime = time;
    tr.trDuration = duration;
    tr.trBase = base;
    tr.trDelta = delta;
    return tr;
}

TEST(TrajectoryCod2, SineReachesBasePlusDeltaAtAQuarterPeriod) {
    const net::Trajectory tr = trajectory(4, 1000, 400, {10, 20, 30}, {1, -2, 4});
    // 100 ms of a 400 ms period is phase 0.25, where the sine is 1, so each axis is base plus
    // delta: 10 + 1, 20 - 2, 30 + 4.
    EXPECT_EQ(evaluate_trajectory_cod2(tr, 1100), (math::Vec3{11, 18, 34}));
    EXPECT_EQ(evaluate_trajectory_cod2(tr, 1000), (math::Vec3{10, 20, 30}));
    // With no period there is no phase to compute, so the base comes back although trDelta is
    // nonzero.
    EXPECT_EQ(evaluate_trajectory_cod2(trajectory(4, 0, 0, {5, 6, 7}, {1, 1, 1}), 50), (math::Vec3{5, 6, 7}));
}

TEST(TrajectoryCod2, KindsFromSixRunAsTheSharedKindsTwoHigher) {
    const math::Vec3 base{0, 0, 100};
    const math::Vec3 delta{100, 0, 0};
    struct Case {
        std::int32_t type;
        std::int32_t duration;
        math::Vec3 delta;
        std::int32_t shared;  // -1: stays at trBase
    };
    // Besides the three renumbered kinds, the rows cover what must stand still: a zero duration, a
    // zero trDelta, and kinds above 8. Kind 9 matters most, since the shared evaluator has a
    // motion of its own under that number.
    const Case cases[] = {
        {6, 1000, delta, 8}, {7, 1000, delta, 9},        {8, 1000, delta, 10}, {7, 0, delta, -1},
        {7, 1000, {0, 0, 0}, -1}, {9, 1000, delta, -1}, {12, 1000, delta, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const net::Trajectory tr = trajectory(c.type, 0, c.duration, base, c.delta);
        // Halfway through the 1000 ms duration, so a moving kind is sampled in the middle of its
        // run.
        const math::Vec3 got = evaluate_trajectory_cod2(tr, 500);
        if (c.shared < 0) {
            EXPECT_EQ(got, base);
        } else {
            net::Trajectory shared = tr;
            shared.trType = static_cast<net::TrajectoryType>(c.shared);
            // Exact equality is fair here: both sides run the same function on the same input.
            EXPECT_EQ(got, net::evaluate_trajectory_f32(shared, 500));
        }
    }
    // Type 7 with a duration accelerates away from its base.
    EXPECT_NE(evaluate_trajectory_cod2(trajectory(7, 0, 1000, base, delta), 500), base);
    // The kinds below 4 and 5 are the shared ones unchanged.
    const net::Trajectory linear = trajectory(2, 0, 0, base, delta);
    EXPECT_EQ(evaluate_trajectory_cod2(linear, 500), net::evaluate_trajectory_f32(linear, 500));
}

TEST(TrajectoryCod2, FieldsAreReadByTrajectoryName) {
    // All rows start at zero, so a field left unset reads as 0.
    State s{};
    set_int(s, "pos.trType", 2);
    set_int(s, "pos.trTime", 77);
    set_float(s, "pos.trBase[2]", 3.5f);
    set_int(s, "apos.trDuration", 900);
    set_float(s, "apos.trDelta[1]", -8.0f);
    const net::Trajectory pos = trajectory_fields_cod2(s, "pos");
    EXPECT_EQ(pos.trType, net::TrajectoryType::Linear);
    EXPECT_EQ(pos.trTime, 77);
    EXPECT_EQ(pos.trBase[2], 3.5f);
    const net::Trajectory apos = trajectory_fields_cod2(s, "apos");
    EXPECT_EQ(apos.trDuration, 900);
    EXPECT_EQ(apos.trDelta[1], -8.0f);
    // `pos.trTime` is 77, so a zero here shows that the two trajectories read separate rows.
    EXPECT_EQ(apos.trTime, 0);
    // "origin" is neither of the two accepted names; the internal error surfaces as an exception.
    EXPECT_THROW((void)trajectory_fields_cod2(s, "origin"), InternalError);
}

TEST(EntityPlaceCod2, TypeBoxesAndTheMoverTrajectories) {
    struct Case {
        std::int32_t etype;
        math::Vec3 mins;
        math::Vec3 maxs;
    };
    const Case cases[] = {
        {1, {-15, -15, 0}, {15, 15, 70}},
        {2, {-15, -15, 0}, {15, 15, 70}},
        {9, {-32, -32, 0}, {32, 32, 56}},
        {0, {-1, -1, -1}, {1, 1, 1}},
        {4, {-1, -1, -1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.etype);
        State s{};
        set_int(s, "eType", c.etype);
        set_int(s, "pos.trType", 2);
        set_float(s, "pos.trBase[0]", 64.0f);
        // A linear trajectory at 100 units a second would reach 164 after the 1000 ms used below.
        // The expected 64 shows that these types don't evaluate it.
        set_float(s, "pos.trDelta[0]", 100.0f);
        set_float(s, "apos.trBase[1]", 90.0f);
        const EntityPlaceCod2 place = cod2_entity_place_from_state(s, 1000);
        EXPECT_EQ(place.origin, (math::Vec3{64, 0, 0}));
        EXPECT_EQ(place.angles, (math::Vec3{0, 90, 0}));
        EXPECT_EQ(place.mins, c.mins);
        EXPECT_EQ(place.maxs, c.maxs);
        EXPECT_FALSE(place.brush_model);
    }

    State mover{};
    set_int(mover, "eType", 6);
    set_int(mover, "pos.trType", 2);
    set_float(mover, "pos.trBase[0]", 64.0f);
    set_float(mover, "pos.trDelta[0]", 100.0f);
    set_int(mover, "apos.trType", 2);
    set_float(mover, "apos.trDelta[1]", 10.0f);
    set_int(mover, "solid", 0xFFFFFF);
    set_int(mover, "index", 3);
    const EntityPlaceCod2 place = cod2_entity_place_from_state(mover, 1000);
    // The mover does evaluate both: 64 + 100 * 1 s = 164 for the origin, and 0 + 10 * 1 s = 10 for
    // the angle.
    EXPECT_EQ(place.origin, (math::Vec3{164, 0, 0}));
    EXPECT_EQ(place.angles, (math::Vec3{0, 10, 0}));
    // No box is assigned for eType 6, so the zero defaults remain.
    EXPECT_EQ(place.mins, (math::Vec3{}));
    EXPECT_EQ(place.maxs, (math::Vec3{}));
    EXPECT_TRUE(place.brush_model);
    EXPECT_EQ(place.model_index, 3u);

    // One bit off the marker is enough to make it an ordinary model.
    set_int(mover, "solid", 0xFFFFFE);
    EXPECT_FALSE(cod2_entity_place_from_state(mover, 1000).brush_model);
}

}  // namespace
}  // namespace brov::cod2
