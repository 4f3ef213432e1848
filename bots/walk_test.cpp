#include "bots/walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bots/aim_motor.h"
#include "bots/engage_testing.h"
#include "bots/stuck.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;
using testing::engage_view;

TEST(HoldStillLookTest, LooksAroundTheSpotWithNewLooksEvery40To79Ticks) {
    const std::uint64_t seed = 21;
    BotRecord r;
    r.rng = seed;
    const BotView v = engage_view({0.0f, 0.0f, 0.0f}, std::nullopt);
    const std::array<float, 2> look{0.0f, 100.0f};
    DrawOracle o{seed};
    const float first = std::fmod(90.0f + static_cast<float>(static_cast<int>(o.next() % 121) - 60) + 360.0f, 360.0f);
    const std::uint32_t first_timer = o.next() % 40 + 40;
    const WalkSteer s = hold_still_look(r, v, look);
    EXPECT_EQ(s, (WalkSteer{0, 0, 0.0f, first}));
    EXPECT_EQ(r.unstuck.escape_timer, first_timer);

    std::uint32_t since = 0;
    int looks = 0;
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t before = r.unstuck.escape_timer;
        const WalkSteer t = hold_still_look(r, v, look);
        ++since;
        ASSERT_LE(std::fabs(wrap_angle(t.yaw - 90.0f)), 60.0f);
        if (r.unstuck.escape_timer > before) {
            SCOPED_TRACE(looks);
            EXPECT_GE(since, 40u);
            EXPECT_LE(since, 79u);
            EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
            since = 0;
            ++looks;
        }
    }
    EXPECT_GE(looks, 3);
}

TEST(HoldStillLookTest, AwayFromASpotTakesAnEscapeHeading) {
    BotRecord r;
    r.rng = 5;
    BotView v = engage_view({}, std::nullopt);
    DrawOracle o{5};
    const WalkSteer s = hold_still_look(r, v, std::nullopt);
    EXPECT_EQ(s.yaw, static_cast<float>(o.next() % 360));
    EXPECT_EQ(r.unstuck.escape_timer, o.next() % 40 + 40);
    EXPECT_EQ(s.forwardmove, 0);
}

TEST(RoamStepTest, Situations) {
    struct Case {
        std::string name;
        std::uint8_t ladder;
        std::uint8_t on_ground;
        std::uint32_t unstuck;
        bool recent_ladder;
        std::optional<std::uint32_t> since_ladder;
        std::uint32_t timer;
        bool blocked_ahead;
        WalkSteer steer;
        bool repicked;
    };
    const float yaw = 90.0f;
    const std::vector<Case> cases = {
        {"on a ladder", 1, 0, 5, false, 0, 10, false, {127, 0, 45.0f, yaw}, false},
        {"unstuck after a ladder", 0, 1, 5, true, 3, 10, false, {0, 0, 0.0f, yaw}, false},
        {"airborne just off a ladder", 0, 0, 0, false, 3, 10, false, {0, 0, 0.0f, yaw}, false},
        {"airborne long off a ladder", 0, 0, 0, false, 10, 10, false, {127, 0, 0.0f, yaw}, false},
        {"roaming on", 0, 1, 5, false, std::nullopt, 10, false, {127, 0, 0.0f, yaw}, false},
        {"timer out", 0, 1, 0, false, std::nullopt, 0, false, {}, true},
        {"heading blocked", 0, 1, 0, false, std::nullopt, 10, true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        r.rng = 9;
        r.unstuck.escape_yaw = yaw;
        r.unstuck.escape_timer = c.timer;
        r.unstuck.unstuck = c.unstuck;
        r.unstuck.recent_ladder = c.recent_ladder;
        r.unstuck.since_ladder = c.since_ladder;
        BotView v = engage_view({}, std::nullopt);
        v.route.ladder = c.ladder;
        v.route.on_ground = c.on_ground;
        if (c.blocked_ahead) v.sectors[sector_of(yaw)].blocked = 1;
        const WalkSteer s = roam_step(r, v);
        EXPECT_EQ(r.unstuck.unstuck, c.unstuck > 0 ? c.unstuck - 1 : 0);
        if (c.repicked) {
            DrawOracle o{9};
            const std::uint32_t a = o.next() % 360;
            if (c.blocked_ahead) {
                EXPECT_NE(sector_of(s.yaw), sector_of(yaw));
            } else {
                EXPECT_EQ(s.yaw, static_cast<float>(a));
            }
            EXPECT_EQ(s.forwardmove, 127);
        } else {
            EXPECT_EQ(s, c.steer);
        }
    }
}

TEST(RoamStepTest, EndOfAnUnstuckResetsTheAnchor) {
    BotRecord r;
    r.unstuck.unstuck = 1;
    r.unstuck.escape_timer = 10;
    r.objective_books.stuck = StuckTracker{{9.0f, 9.0f, 9.0f}, 30.0f, 4};
    BotView v = engage_view({1.0f, 2.0f, 3.0f}, std::nullopt);
    v.route.on_ground = 1;
    roam_step(r, v);
    EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
    EXPECT_EQ(r.objective_books.stuck.ticks, 0u);
    EXPECT_EQ(r.unstuck.escape_timer, 9u);
}

TEST(ArrivalTest, FactorAndAxes) {
    struct Case {
        float h;
        bool precise;
        bool reexpressed;
        std::array<std::int8_t, 2> in;
        std::array<std::int8_t, 2> out;
    };
    const std::vector<Case> cases = {
        {5.0f, false, false, {127, 10}, {0, 10}},  {5.0f, true, false, {127, 0}, {24, 0}},
        {0.9f, true, false, {127, 0}, {0, 0}},     {24.0f, false, false, {127, 0}, {63, 0}},
        {60.0f, false, false, {127, 5}, {127, 5}}, {24.0f, false, true, {100, -100}, {50, -50}},
        {5.0f, false, true, {100, -100}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + (c.precise ? " precise" : "") + (c.reexpressed ? " looked" : ""));
        EXPECT_EQ(arrival_axes(c.in[0], c.in[1], arrival_factor(c.h, c.precise), c.reexpressed), c.out);
    }
}

TEST(TurnLimitedWalkTest, TurnsAtMostTheLimitAndStrafesTowardTheDirection) {
    const float limit = BotRecord{}.skill.run_yaw_limit;
    struct Case {
        float view_yaw;
        float direction;
        float yaw;
    };
    const std::vector<Case> cases = {{0.0f, 40.0f, 24.0f}, {0.0f, -40.0f, -24.0f}, {0.0f, 20.0f, 20.0f},
                                     {350.0f, 10.0f, 10.0f}, {170.0f, -150.0f, 194.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.view_yaw) + " -> " + std::to_string(c.direction));
        const WalkSteer s = turn_limited_walk(c.view_yaw, c.direction, limit);
        EXPECT_FLOAT_EQ(s.yaw, c.yaw);
        EXPECT_EQ(s.pitch, 0.0f);
        EXPECT_EQ(s.forwardmove, 127);
        const float off = wrap_angle(c.direction - c.yaw);
        if (std::fabs(off) < 0.01f) {
            EXPECT_EQ(s.rightmove, 0);
        } else {
            // A direction to the left (positive yaw) strafes left.
            EXPECT_LT(static_cast<float>(s.rightmove) * off, 0.0f);
            EXPECT_LT(std::abs(s.rightmove), 127);
        }
    }
}

TEST(SlowedAxesTest, DivisorThenHalving) {
    struct Case {
        std::int8_t f, r;
        float divisor;
        bool slow;
        std::array<std::int8_t, 2> out;
    };
    const std::vector<Case> cases = {
        {127, 0, 1.0f, true, {63, 0}},   {127, 0, 2.0f, false, {64, 0}},  {127, 0, 2.0f, true, {32, 0}},
        {-127, 127, 1.0f, true, {-63, 63}}, {100, -50, 3.0f, false, {33, -17}}, {127, -127, 0.5f, false, {127, -127}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.f) + " / " + std::to_string(c.divisor));
        EXPECT_EQ(slowed_axes(c.f, c.r, c.divisor, c.slow), c.out);
    }
}

TEST(RunBitAllowedTest, FractionClearDistanceAndRunning) {
    struct Case {
        std::uint32_t state;
        float fraction;
        std::uint8_t running;
        float clear;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {1, 0.5f, 0, 400.0f, true},  {1, 0.49f, 0, 400.0f, false}, {1, 0.5f, 0, 399.0f, false},
        {1, 0.0f, 1, 160.0f, true},  {1, 0.0f, 1, 159.0f, false},  {0, 1.0f, 1, 1000.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clear);
        RouteFlags f;
        f.run_state = c.state;
        f.run_fraction = c.fraction;
        f.running = c.running;
        f.clear_ahead = c.clear;
        EXPECT_EQ(run_bit_allowed(f), c.allowed);
    }
}

}  // namespace
}  // namespace brov::bots
