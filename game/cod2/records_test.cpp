/*
 * Checks the record builders and frame-state readers against literal numbers, so a changed
 * constant shows up here. The frame-state test writes words through put_frame_word, which finds a
 * row's index in PLAYER_FIELDS itself, and reads them back through the functions under test. The
 * host-state test builds one level per rule set and expects the accessor to succeed on one and
 * throw on the other.
 */
#include "game/cod2/records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <limits>

#include "base/internal_error.h"
#include "cod2/net/delta.h"
#include "game/host/level_state_testing.h"

namespace brov::game::cod2 {
namespace {

TEST(Cod2ClientRecords, AFreshRecordIsASpectatorAtTheGivenView) {
    const Cod2ClientRecord record = spectator_client_record(3, {10.0f, 20.0f, 30.0f}, {180.0f, -90.0f, 0.0f}, 5000);
    const brov::cod2::Cod2PlayerState& ps = record.ps;
    EXPECT_EQ(ps.pm_type, 4);
    EXPECT_EQ(ps.speed, 400);
    EXPECT_EQ(ps.pm_flags, 0x1000000);
    EXPECT_EQ(ps.groundEntityNum, 0);
    EXPECT_EQ(ps.viewHeightTarget, 60);
    EXPECT_EQ(ps.viewHeightCurrent, 60.0f);
    EXPECT_EQ(ps.mins, (std::array<float, 3>{-15.0f, -15.0f, 0.0f}));
    EXPECT_EQ(ps.maxs, (std::array<float, 3>{15.0f, 15.0f, 70.0f}));
    EXPECT_EQ(ps.viewlocked_entNum, 1023);
    EXPECT_EQ(ps.cursorHintString, -1);
    EXPECT_EQ(ps.commandTime, 5000);
    EXPECT_EQ(ps.clientNum, 3);
    EXPECT_EQ(ps.origin, (std::array<float, 3>{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(ps.viewangles, (std::array<float, 3>{180.0f, -90.0f, 0.0f}));
    // 180 degrees is exactly half of 65536; -90 is -16384, which wraps to 49152.
    EXPECT_EQ(ps.delta_angles, (std::array<std::int32_t, 3>{32768, 49152, 0}));
    EXPECT_EQ(record.follow_mode, FOLLOW_NONE);
    EXPECT_EQ(record.follow_target, -1);
    EXPECT_EQ(record.last_cmd.server_time, 5000);
    EXPECT_EQ(record.followed_frame_state, nullptr);
    EXPECT_FALSE(record.last_attacker.has_value());
}

TEST(Cod2ClientRecords, AnglesBecomeTheirShortForm) {
    struct Case {
        float degrees;
        std::int32_t units;
    };
    // 360 degrees reaches 65536, whose low 16 bits are 0. The huge values saturate first:
    // 0x7FFFFFFF leaves 0xFFFF and 0x80000000 leaves 0.
    const Case cases[] = {
        {180.0f, 32768}, {-90.0f, 49152}, {std::nanf(""), 0}, {360.0f, 0}, {1e30f, 0xFFFF}, {-1e30f, 0},
    };
    for (const Case& c : cases) {
        // Names the angle in a failure message, since all cases share one expectation.
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(angle_to_short_cod2(c.degrees), c.units);
    }
}

TEST(Cod2ClientRecords, TrajectoryTypesTakeTheCod2Numbers) {
    // 0, 5 and 11 lie outside the remapped 8 to 10 and must pass through unchanged.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{8, 6}, {9, 7}, {10, 8}, {0, 0}, {5, 5}, {11, 11}};
    for (const auto& [in, out] : cases) EXPECT_EQ(cod2_trajectory_type(in), out) << in;
}

TEST(Cod2ClientRecords, TheWeaponRecordCountLeavesOutTheAbsentFirst) {
    // The empty list needs its own case because subtracting 1 from an unsigned size of 0 would
    // wrap to a huge count.
    const std::vector<std::optional<int>> none;
    const std::vector<std::optional<int>> absent_only(1);
    const std::vector<std::optional<int>> three{std::nullopt, 1, 2};
    EXPECT_EQ(weapon_record_count(std::span<const std::optional<int>>(none)), 0u);
    EXPECT_EQ(weapon_record_count(std::span<const std::optional<int>>(absent_only)), 0u);
    EXPECT_EQ(weapon_record_count(std::span<const std::optional<int>>(three)), 2u);
}

TEST(Cod2ClientRecords, TheHostStateIsOnlyOnACod2Level) {
    level::testing::LevelFixture cod2(RULES_COD2);
    EXPECT_NO_THROW((void)cod2_host_state(*cod2.level));
    level::testing::LevelFixture cod1(RULES_COD1_1_1);
    // A try block lets the message text be compared as well as the exception type; ADD_FAILURE
    // records the case where nothing is thrown.
    try {
        (void)cod2_host_state(*cod1.level);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD2 host state on a non-CoD2 host");
    }
}

// Writes `value` into the frame state's player-state word of row `name`.
void put_frame_word(Cod2FrameStateBytes& state, std::string_view name, std::uint32_t value) {
    for (std::size_t i = 0; i < brov::cod2::PLAYER_FIELDS.size(); ++i) {
        if (brov::cod2::PLAYER_FIELDS[i].name != name) continue;
        const std::size_t at = (COD2_FRAME_STATE_PS_WORD + i) * 4;
        // Stores the low byte first, the order in which the reader must reassemble the word.
        for (std::size_t b = 0; b < 4; ++b) state[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
        return;
    }
    // A misspelled row name fails the test here instead of silently writing nothing.
    FAIL() << "no row " << name;
}

TEST(Cod2FrameState, TheOriginComesFromItsNetfieldSlotsAndAClearedStateIsZero) {
    auto state = std::make_unique<Cod2FrameStateBytes>();
    // make_unique already zeroes the array, so without this nonzero fill the clear would prove
    // nothing.
    state->fill(0xAB);
    clear_player_state_cod2(*state);
    EXPECT_EQ(frame_state_origin(*state), (std::array<float, 3>{}));
    put_frame_word(*state, "origin[0]", std::bit_cast<std::uint32_t>(1.5f));
    put_frame_word(*state, "origin[1]", std::bit_cast<std::uint32_t>(-2.0f));
    put_frame_word(*state, "origin[2]", std::bit_cast<std::uint32_t>(64.0f));
    // Rows other than the origin are filled too, to show that they do not disturb it and that each
    // name reaches its own word.
    put_frame_word(*state, "viewangles[1]", std::bit_cast<std::uint32_t>(135.0f));
    put_frame_word(*state, "eFlags", 0x100002u);
    EXPECT_EQ(frame_state_origin(*state), (std::array<float, 3>{1.5f, -2.0f, 64.0f}));
    EXPECT_EQ(frame_state_word(*state, "viewangles[1]"), std::bit_cast<std::uint32_t>(135.0f));
    EXPECT_EQ(frame_state_word(*state, "eFlags"), 0x100002u);
    // The last word of the state is the last netfield row's.
    put_frame_word(*state, brov::cod2::PLAYER_FIELDS.back().name, 7u);
    // The last word starts at byte 9336, and its low byte holds the 7. This ties the row count to
    // the size of the state: a row added or dropped would move the write elsewhere.
    EXPECT_EQ((*state)[COD2_FRAME_STATE_BYTES - 4], 7u);
}

}  // namespace
}  // namespace brov::game::cod2
