#include "game/cod2/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/level/level_state_testing.h"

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
    const Case cases[] = {
        {180.0f, 32768}, {-90.0f, 49152}, {std::nanf(""), 0}, {360.0f, 0}, {1e30f, 0xFFFF}, {-1e30f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(angle_to_short_cod2(c.degrees), c.units);
    }
}

TEST(Cod2ClientRecords, TrajectoryTypesTakeTheCod2Numbers) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{8, 6}, {9, 7}, {10, 8}, {0, 0}, {5, 5}, {11, 11}};
    for (const auto& [in, out] : cases) EXPECT_EQ(cod2_trajectory_type(in), out) << in;
}

TEST(Cod2ClientRecords, TheWeaponRecordCountLeavesOutTheAbsentFirst) {
    const std::vector<std::optional<int>> none;
    const std::vector<std::optional<int>> absent_only(1);
    const std::vector<std::optional<int>> three{std::nullopt, 1, 2};
    EXPECT_EQ(weapon_record_count(std::span<const std::optional<int>>(none)), 0u);
    EXPECT_EQ(weapon_record_count(std::span<const std::optional<int>>(absent_only)), 0u);
    EXPECT_EQ(weapon_record_count(std::span<const std::optional<int>>(three)), 2u);
}

TEST(Cod2ClientRecords, TheHostStateIsOnlyOnACod2Level) {
    level::testing::LevelFixture cod2(level::GAME_PROFILE_COD2);
    EXPECT_NO_THROW((void)cod2_host_state(*cod2.level));
    level::testing::LevelFixture cod1(level::GAME_PROFILE_COD1_1_1);
    try {
        (void)cod2_host_state(*cod1.level);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD2 host state on a non-CoD2 host");
    }
}

}  // namespace
}  // namespace brov::game::cod2
