#include "game/combat/slopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brov::game::combat {
namespace {

TEST(Slopes, PitchForYaw) {
    const float h = std::sqrt(0.5f);
    struct Case {
        float yaw;
        math::Vec3 normal;
        float want;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 1}, 0.0f},
        {90.0f, {0, 0, 1}, 0.0f},
        {275.5f, {0, 0, 1}, 0.0f},
        // A 45-degree slope rising toward +x, faced up-hill and down-hill.
        {0.0f, {-h, 0, h}, 315.0f},
        {180.0f, {-h, 0, h}, 45.0f},
        // Along the slope's contour the pitch stays level.
        {90.0f, {-h, 0, h}, 0.0f},
        // Projections with nothing horizontal left.
        {0.0f, {1, 0, 0}, 90.0f},
        {0.0f, {0.5f, 0, 0.5f}, 90.0f},
        {0.0f, {0.5f, 0, -0.5f}, 270.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.yaw << " " << c.normal[0] << " " << c.normal[2]);
        const float got = slope_pitch_for_yaw(c.yaw, c.normal);
        EXPECT_NEAR(got, c.want, 1e-3f);
        EXPECT_GE(got, 0.0f);
        EXPECT_LT(got, 360.0f);
    }
}

TEST(Slopes, SixteenBitQuantisation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        float want;
    };
    const Case cases[] = {
        {90.0f, 16384.0f * 0.005493164f},
        {nan, 0.0f},
        {0.0f, 0.0f},
        {-90.0f, 49152.0f * 0.005493164f},  // kept modulo 65536
        {360.0f, 0.0f},
        {1e30f, 65535.0f * 0.005493164f},  // saturates at 2^31 - 1
        {0.004f, 0.0f},                      // toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(quantize_angle16(c.x), c.want);
    }
}

struct FakeProneHost : ProneAlignHost {
    bool fits = true;
    std::vector<std::pair<float, bool>> tests;
    std::vector<std::int32_t> events;
    bool slide_move_fits(float height, bool walking) override {
        tests.emplace_back(height, walking);
        return fits;
    }
    void add_player_event(std::int32_t event) override { events.push_back(event); }
};

TEST(Slopes, ProneAlignTurnsAtMostSeventyDegreesASecond) {
    const float h = std::sqrt(0.5f);
    ProneGround slope{true, {-h, 0, h}, true};
    ProneAlignState s;
    s.pm_flags = PMF_PRONE;
    s.ground_entity_num = 0;
    s.prone_direction = 0.0f;  // up-hill: target 315, that is -45
    s.view_yaw = 90.0f;        // along the contour: target 0
    s.prone_torso_pitch = 3.0f;
    FakeProneHost host;
    prone_slope_align_cod4(s, slope, 0.1f, host);
    EXPECT_NEAR(s.prone_direction_pitch, -7.0f, 1e-4f);
    EXPECT_NEAR(s.prone_torso_pitch, 0.0f, 1e-4f);
    for (int i = 0; i < 10; ++i) prone_slope_align_cod4(s, slope, 0.1f, host);
    EXPECT_NEAR(s.prone_direction_pitch, -45.0f, 1e-3f);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.tests.empty());

    // Not prone: nothing moves.
    ProneAlignState standing = s;
    standing.pm_flags = 0;
    standing.prone_direction_pitch = 20.0f;
    prone_slope_align_cod4(standing, slope, 1.0f, host);
    EXPECT_EQ(standing.prone_direction_pitch, 20.0f);

    // Without a plane both turn back toward 0.
    ProneAlignState flat = s;
    prone_slope_align_cod4(flat, ProneGround{}, 0.5f, host);
    EXPECT_NEAR(flat.prone_direction_pitch, -10.0f, 1e-3f);
}

TEST(Slopes, ProneAlignGroundChecks) {
    FakeProneHost host;
    ProneAlignState s;
    s.pm_flags = PMF_PRONE;
    s.ground_entity_num = 5;
    // On the ground, a plane that is too steep to walk on adds event 7.
    prone_slope_align_cod4(s, ProneGround{true, {0, 0, 1}, false}, 0.05f, host);
    EXPECT_EQ(host.events, (std::vector<std::int32_t>{7}));
    EXPECT_TRUE(host.tests.empty());
    // In the air the prone position is tested at 50 units; failing blocks.
    host.events.clear();
    host.fits = false;
    s.ground_entity_num = 1023;
    prone_slope_align_cod4(s, ProneGround{}, 0.05f, host);
    ASSERT_EQ(host.tests.size(), 1u);
    EXPECT_EQ(host.tests[0], std::make_pair(50.0f, true));
    EXPECT_EQ(host.events, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(s.pm_flags, PMF_PRONE | 0x1000u);
}

}  // namespace
}  // namespace brov::game::combat
