/*
 * Pins down the values that player and entity states are expected to carry: field rows looked up
 * by name, the moving test entities, and the torso lerp with its network angles. Fields are read
 * back by name through the protocol the state was made for, so the checks don't depend on where a
 * row sits. Most of the expectations are tables of cases with worked times and fractions.
 */
#include "hosts/cod1/player_state_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

namespace brov::hosts::cod1 {
namespace {

using game::wire::WireProtocol;

std::uint32_t entity_word(const WireProtocol& protocol, const EntityStateValues& s, std::string_view name) {
    // value() throws when the protocol has no such field, so a misspelt name fails the test
    // instead of reading as 0.
    return game::wire::state_field(s.values, protocol.entity, name).value();
}
float entity_float(const WireProtocol& protocol, const EntityStateValues& s, std::string_view name) {
    // The state holds a float as its bit pattern in a 32-bit word, so it is reinterpreted, not
    // converted.
    return std::bit_cast<float>(entity_word(protocol, s, name));
}

TEST(PlayerFieldIndex, FindsTheFirstRowOfExactlyThatName) {
    const WireProtocol& uo = game::wire::cod1_wire_protocol(22);
    const WireProtocol& v11 = game::wire::cod1_wire_protocol(1);
    EXPECT_EQ(player_field_index(uo, "commandTime"), 0u);
    EXPECT_EQ(player_field_index(uo, "pm_flags"), net::PM_FLAGS_ROW);
    EXPECT_EQ(player_field_index(v11, "pm_flags"), net::PM_FLAGS_ROW);
    // The same name can have a row in one protocol and none in another, so an index has to be
    // looked up for each protocol.
    EXPECT_EQ(player_field_index(uo, "vehType"), 108u);
    EXPECT_EQ(player_field_index(v11, "vehType"), std::nullopt);
    // A shortened name, another case and a qualified name must all miss: the match is on the whole
    // name, exactly as written.
    EXPECT_EQ(player_field_index(uo, "pm_flag"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "PM_FLAGS"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "_union.pm_flags"), std::nullopt);
}

TEST(TestEntities, RunFromTheirBaseEveryFourSeconds) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(6);
    const math::Vec3 base{10.0f, -20.0f, 30.0f};
    struct Case {
        std::uint32_t index;
        std::int32_t time;
        std::int32_t tr_time;
        float x;
    };
    // The start time is the time rounded down to a multiple of 4000: 7999 gives 4000. Rounding
    // goes down below 0 too, so -1 gives -4000, where plain integer division would give 0. On x
    // the entities stand 64 apart: index 3 is at 10 + 3 * 64 = 202.
    const Case cases[] = {
        {0, 9999, 8000, 10.0f}, {0, 8000, 8000, 10.0f}, {0, 7999, 4000, 10.0f}, {3, 0, 0, 202.0f},
        {1, -1, -4000, 74.0f},  {2, -4000, -4000, 138.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " at " << c.time);
        const EntityStateValues s = test_entity_state(base, protocol, c.index, c.time);
        EXPECT_EQ(s.number, c.index + 32);
        EXPECT_EQ(entity_word(protocol, s, "pos.trType"), 2u);
        // The word is unsigned, so it is cast back before a negative start time can be compared.
        EXPECT_EQ(static_cast<std::int32_t>(entity_word(protocol, s, "pos.trTime")), c.tr_time);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[0]"), c.x);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[1]"), -20.0f);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[2]"), 30.0f);
        EXPECT_EQ(entity_float(protocol, s, "pos.trDelta[1]"), 100.0f);
        EXPECT_EQ(entity_word(protocol, s, "pos.trDelta[0]"), 0u);
        EXPECT_EQ(entity_word(protocol, s, "eType"), 0u);
    }
}

TEST(TestEntities, CollectedInOrderWithoutTheSkippedIndex) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(1);
    const auto numbers = [&](std::optional<std::uint32_t> skip) {
        std::vector<std::uint32_t> out;
        // The range is half open: 2 to 6 covers indices 2, 3, 4 and 5, numbered 34 to 37.
        for (const EntityStateValues& s : collect_test_entity_states(2, 6, skip, {}, protocol, 100)) {
            out.push_back(s.number);
        }
        return out;
    };
    EXPECT_EQ(numbers(std::nullopt), (std::vector<std::uint32_t>{34, 35, 36, 37}));
    EXPECT_EQ(numbers(5), (std::vector<std::uint32_t>{34, 35, 36}));
    EXPECT_EQ(numbers(3), (std::vector<std::uint32_t>{34, 36, 37}));
    // A skipped index outside the range takes nothing away.
    EXPECT_EQ(numbers(9), (std::vector<std::uint32_t>{34, 35, 36, 37}));
    EXPECT_TRUE(collect_test_entity_states(4, 4, std::nullopt, {}, protocol, 0).empty());
}

// The expected factor d runs from 0 (upright) to 1 (prone) and scales the height and both pitches
// alike. Going down to prone, a lerp begun at 800 has run 200 ms at time 1000, and 200 / 400 =
// 0.5. From prone to a 60 target, one begun at 900 has 100 / 200 behind it, and 1 - 0.5 = 0.5 is
// left. A start time still ahead, 1100, counts as no progress.
TEST(EntityTorsoLerp, ScalesByHowFarTheViewHeightLerpHasGone) {
    struct Case {
        const char* what;
        bool prone;
        float target;
        bool down;
        std::optional<std::int32_t> lerp_time;
        bool quick;
        float d;
    };
    // Time is 1000 throughout.
    const Case cases[] = {
        {"prone without a lerp", true, 60.0f, false, std::nullopt, false, 1.0f},
        {"to prone without a lerp", false, 11.0f, false, std::nullopt, false, 1.0f},
        {"to prone, down, half way", false, 11.0f, true, 800, false, 0.5f},
        {"to prone, down, quick, done", false, 11.0f, true, 800, true, 1.0f},
        {"to prone, up, a quarter", false, 11.0f, false, 900, false, 0.75f},
        {"prone to crouch, down", true, 40.0f, true, 925, false, 0.5f},
        {"prone to crouch, down, quick", true, 40.0f, true, 950, true, 0.5f},
        {"prone to crouch, up", true, 40.0f, false, 900, false, 0.75f},
        {"prone to stand", true, 60.0f, false, 900, false, 0.5f},
        {"prone to stand, down", true, 60.0f, true, 950, false, 0.25f},
        {"before the lerp began", true, 60.0f, true, 1100, false, 0.0f},
        {"standing, no lerp", false, 40.0f, false, std::nullopt, false, 0.0f},
        {"standing to stand", false, 60.0f, false, 900, false, 0.0f},
        {"crouching, down", false, 40.0f, true, 900, false, 0.0f},
        {"crouch, up", false, 40.0f, false, 800, false, 0.5f},
        {"crouch, up, long done", false, 40.0f, false, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TorsoLerpInputs in{8.0f, 10.0f, -20.0f, c.prone, c.target, c.down, c.lerp_time, c.quick};
        const TorsoLerp out = entity_torso_lerp(in, 1000);
        EXPECT_FLOAT_EQ(out.height, 8.0f * c.d);
        // 10 and -20 degrees as network angles.
        EXPECT_FLOAT_EQ(out.torso_pitch, 9.99755859375f * c.d);
        // A network angle has 65536 steps to the turn and drops the remainder: 20 degrees is
        // 3640.9 steps, and 3640 steps are 19.9951171875 degrees.
        EXPECT_FLOAT_EQ(out.waist_pitch, -19.9951171875f * c.d);
    }
}

TEST(EntityTorsoLerp, PitchesPassThroughTheNetworkAngle) {
    const auto pitch = [](float degrees) {
        return entity_torso_lerp(TorsoLerpInputs{0.0f, degrees, 0.0f, true, 11.0f, false, std::nullopt, false}, 0)
            .torso_pitch;
    };
    EXPECT_EQ(pitch(0.0f), 0.0f);
    EXPECT_EQ(pitch(90.0f), 90.0f);
    // Angles past 180 come back negative: 190 degrees is cut to 34588 steps, 189.99755859375
    // degrees, and less 360 that is -170.00244140625.
    EXPECT_EQ(pitch(190.0f), -170.00244140625f);
    EXPECT_EQ(pitch(-90.0f), -90.0f);
    // NaN and values far out of integer range must still give a definite angle. The one expected
    // for 1e20 is a single step, 360 / 65536 degrees, below 0.
    EXPECT_EQ(pitch(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(pitch(1e20f), -0.0054931640625f);
}

}  // namespace
}  // namespace brov::hosts::cod1
