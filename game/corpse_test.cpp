#include "game/corpse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/wire/wire_protocol.h"

namespace brov::game {
namespace {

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
    set_corpse_trajectory_fields(f.record, {1, 2, 3}, {500, -500, 900}, 1234, 80.0f, CORPSE_FALL_TRAJECTORY,
                                 f.protocol.entity);
    const wire::NetfieldValues& v = f.record.state.values;
    EXPECT_EQ(wire::state_field(v, f.protocol.entity, "pos.trType"), 5u);
    EXPECT_EQ(wire::state_field(v, f.protocol.entity, "pos.trTime"), 1234u);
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
        set_corpse_trajectory_fields(f.record, {}, {500, -500, 900}, 0, nan, 5, f.protocol.entity);
        EXPECT_EQ(f.delta(), (math::Vec3{500, -500, 900}));
    }
    {
        SCOPED_TRACE("speed");
        CorpseFixture f;
        set_corpse_trajectory_fields(f.record, {}, {nan, 5, nan}, 0, 80.0f, 5, f.protocol.entity);
        const math::Vec3 d = f.delta();
        EXPECT_EQ(d[0], 80.0f);
        EXPECT_EQ(d[1], 5.0f);
        EXPECT_TRUE(std::isnan(d[2]));
    }
}

TEST(CorpseTrajectory, RowsTheTableLacksAreSkippedAndReadAsZero) {
    const wire::WireProtocol& protocol = *wire::wire_protocol_of_profile(GameProfile::Cod2);
    wire::NetfieldValues values = wire::new_entity_values(protocol);
    const wire::NetfieldValues before = values;
    write_state_vec3(values, protocol.entity, "no such field", {1, 2, 3});
    EXPECT_EQ(values, before);
    EXPECT_EQ(read_state_vec3(values, protocol.entity, "no such field"), (math::Vec3{}));
    write_state_vec3(values, protocol.entity, "apos.trBase", {1, -2, 0.5f});
    EXPECT_EQ(read_state_vec3(values, protocol.entity, "apos.trBase"), (math::Vec3{1, -2, 0.5f}));
}

}  // namespace
}  // namespace brov::game
