/*
 * Checks the walking step piece by piece with hand-set records and views, then as a whole through
 * `walk_toward_goal`. State in the `BotRecord` carries over from call to call, so tests spanning
 * several ticks reuse one record and change the view between calls, while table tests build a new
 * record and view for each row. Random looks are checked by seeding a `DrawOracle` like the
 * record's `rng` and making the same draws in the same order. Expected angles follow one
 * convention: yaw grows to the left, negative pitch looks up and a positive `rightmove` strafes
 * right.
 */
#include "bots/walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bots/aim_motor.h"
#include "bots/engage_testing.h"
#include "bots/objective_actions_testing.h"
#include "bots/stuck.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;
using testing::engage_view;
using testing::on_ladder;
using testing::walk_view;

// On a ladder facing +x, with the climb's step point 3 units to the right.
void climbing(BotView& v) {
    // The cases using this expect yaw 0, the heading opposite to the vector given here. Facing +x
    // puts -y on the right, so the step point below calls for a positive `rightmove`.
    on_ladder(v, {-1.0f, 0.0f});
    v.route.step_point = true;
    v.route.step_point_xy = {0.0f, -3.0f};
}

// One tick of the walking step with nothing planned and the bot free to
// walk.
FightPlan walk_once(BotRecord& r, const BotView& v, const WalkSituation& situation = {}) {
    // The planned command is blank, so a move axis or button found set in the result was written
    // by the walking step itself.
    return walk_toward_goal(BotUsercmd{}, r, v, situation);
}

// The look point lies straight along +y from the bot, so its bearing is 90 degrees and every look
// must fall between 30 and 150. The first look is compared draw by draw; later ones are checked
// for range and spacing.
TEST(HoldStillLookTest, LooksAroundTheSpotWithNewLooksEvery40To79Ticks) {
    const std::uint64_t seed = 21;
    BotRecord r;
    r.rng = seed;
    const BotView v = engage_view({0.0f, 0.0f, 0.0f}, std::nullopt);
    const std::array<float, 2> look{0.0f, 100.0f};
    DrawOracle o{seed};
    // The remainder 0 to 120 becomes an offset of -60 to 60. A remainder of 0 gives 90 - 60 + 360
    // = 390, which wraps to 30; a remainder of 120 gives 150. The heading must be drawn before the
    // timer, because each `next()` advances the oracle.
    const float first = std::fmod(90.0f + static_cast<float>(static_cast<int>(o.next() % 121) - 60) + 360.0f, 360.0f);
    const std::uint32_t first_timer = o.next() % 40 + 40;
    // A new record's escape timer is 0, which counts as run out, so this very first call already
    // picks a look.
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
        // Between picks the timer doesn't rise, so a higher value than before the call marks a new
        // look. `since` then holds the calls made since the previous pick, which has to match the
        // drawn timer range of 40 to 79.
        if (r.unstuck.escape_timer > before) {
            SCOPED_TRACE(looks);
            EXPECT_GE(since, 40u);
            EXPECT_LE(since, 79u);
            EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
            since = 0;
            ++looks;
        }
    }
    // Even if every timer were the longest, 79 ticks, three re-picks would need 3 × 79 = 237
    // calls, which fits into the 300 made.
    EXPECT_GE(looks, 3);
}

// Without a look-around point the heading is a whole degree from the full circle. No sector is
// blocked in this view, so the first draw stands as it is and the second one sets the timer.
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

// Each row makes one call from a known escape yaw and timer. Rows with `repicked` set leave
// `steer` empty, because their heading comes from the random draws and is checked separately.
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
    // The two airborne rows differ in `since_ladder` alone: 3 ticks after the ladder the bot still
    // stands, after 10 it walks again. The ladder row walks forward with pitch 45, looking down,
    // and the last two rows are the two reasons for a new heading: a timer at 0 and a blocked
    // sector ahead.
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
        // A yaw of 90 falls into sector 2, as 2 × 45 = 90, so this blocks exactly the heading the
        // bot is roaming along.
        if (c.blocked_ahead) v.sectors[sector_of(yaw)].blocked = true;
        const WalkSteer s = roam_step(r, v);
        // The unstuck count drops by one per call and rests at 0. The condition matters because
        // the count is unsigned: 0 - 1 would wrap to a huge number.
        EXPECT_EQ(r.unstuck.unstuck, c.unstuck > 0 ? c.unstuck - 1 : 0);
        if (c.repicked) {
            DrawOracle o{9};
            const std::uint32_t a = o.next() % 360;
            // With a blocked sector the first draw need not be the heading taken, so the check
            // asks just for a different sector. With nothing blocked the first draw must be used
            // unchanged.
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

// The count goes from 1 to 0 in this call, which is the moment the stuck tracker starts afresh
// from where the bot now stands. The escape timer isn't reset along with it and loses its usual
// one tick.
TEST(RoamStepTest, EndOfAnUnstuckResetsTheAnchor) {
    BotRecord r;
    r.unstuck.unstuck = 1;
    r.unstuck.escape_timer = 10;
    // Anchor and ticks start away from the values expected afterwards, so the checks can't pass
    // unless the call really changed them.
    r.objective_books.stuck = StuckTracker{{9.0f, 9.0f, 9.0f}, 30.0f, 4};
    BotView v = engage_view({1.0f, 2.0f, 3.0f}, std::nullopt);
    v.route.on_ground = 1;
    roam_step(r, v);
    EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
    EXPECT_EQ(r.objective_books.stuck.ticks, 0u);
    EXPECT_EQ(r.unstuck.escape_timer, 9u);
}

// Runs factor and axes together. At 24 units the factor is 24 / 48 = 0.5 and 127 becomes 63.5, cut
// to 63. At 5 units a precise arrival would get 127 × 5 / 48, about 13, so the floor of 24 takes
// over. `rightmove` survives a full stop (the 10 in the first row) unless the axes were
// re-expressed, when both go to 0.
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
    // The limit comes from a default record and the table below is worked out for 24 degrees, so a
    // change to the default `run_yaw_limit` means new expected yaws here.
    const float limit = BotRecord{}.skill.run_yaw_limit;
    struct Case {
        float view_yaw;
        float direction;
        float yaw;
    };
    // The last two rows cross the wrap. From 350 to 10 is a turn of 20 degrees, within the limit,
    // so the view arrives. From 170 to -150 is 40 degrees to the left, so the view stops at 170 +
    // 24 = 194, which is not folded back into -180 to 180.
    const std::vector<Case> cases = {{0.0f, 40.0f, 24.0f}, {0.0f, -40.0f, -24.0f}, {0.0f, 20.0f, 20.0f},
                                     {350.0f, 10.0f, 10.0f}, {170.0f, -150.0f, 194.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.view_yaw) + " -> " + std::to_string(c.direction));
        const WalkSteer s = turn_limited_walk(c.view_yaw, c.direction, limit);
        EXPECT_FLOAT_EQ(s.yaw, c.yaw);
        EXPECT_EQ(s.pitch, 0.0f);
        EXPECT_EQ(s.forwardmove, 127);
        // What the turn left over, to be made up by strafing. In the last row -150 - 194 = -344
        // wraps to 16, the same remainder as 40 - 24 in the first row.
        const float off = wrap_angle(c.direction - c.yaw);
        if (std::fabs(off) < 0.01f) {
            EXPECT_EQ(s.rightmove, 0);
        } else {
            // A direction to the left (positive yaw) strafes left.
            EXPECT_LT(static_cast<float>(s.rightmove) * off, 0.0f);
            // The remainder is at most 16 degrees here, well below 45, so the sideways part has to
            // stay smaller than the forward part.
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
    // 127 / 2 = 63.5 rounds to 64, and the slow walk then makes it 32. Without a divisor, halving
    // cuts 63.5 to 63, and -63.5 to -63 on the negative side. -50 / 3 = -16.7 rounds to -17. A
    // divisor of 0.5 leaves the axes alone instead of speeding them up.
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
    // Starting and keeping a run have different thresholds: a bot not yet running needs a fraction
    // of 0.5 and 400 units clear, a running one gets by with 160 units and any fraction. This
    // keeps it from flickering between run and walk near one limit. A run state of 0 rules out
    // both.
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

TEST(WalkTowardGoalTest, Situations) {
    struct Case {
        std::string name;
        math::Vec3 goal;
        std::function<void(BotRecord&, BotView&)> setup;
        std::int8_t forwardmove;
        std::int8_t rightmove;
        float pitch;
        float yaw;
    };
    const float deg = 57.29578f;
    // A goal 100 units away at a heading of 40 degrees, which is more than the default turn limit
    // allows in one tick.
    const math::Vec3 at40{100.0f * std::cos(40.0f / deg), 100.0f * std::sin(40.0f / deg), 0.0f};
    const std::vector<Case> cases = {
        {"goal 70 below, 30 away: backs off facing away, looking up", {30.0f, 0.0f, -70.0f}, nullptr, -127, 0,
         -45.0f, -180.0f},
        {"goal 70 below at a ladder entry: lines up on it slowly", {10.0f, 0.0f, -70.0f},
         [](BotRecord&, BotView& v) {
             // Facing yaw 90, the bot's right is +x, so an entry point at x = 3 lies 3 units to
             // its right and gives a positive `rightmove`. The next row's point, 1.5 units to the
             // left, is close enough to need no strafing.
             v.route.ladder_entry = true;
             v.route.ladder_entry_yaw = 90.0f;
             v.route.ladder_entry_point = {3.0f, 0.0f};
         },
         -15, 15, -45.0f, 90.0f},
        {"ladder entry within 2 units sideways", {10.0f, 0.0f, -70.0f},
         [](BotRecord&, BotView& v) {
             v.route.ladder_entry = true;
             v.route.ladder_entry_yaw = 90.0f;
             v.route.ladder_entry_point = {-1.5f, 0.0f};
         },
         -15, 0, -45.0f, 90.0f},
        {"held ladder yaw wins over the entry's", {10.0f, 0.0f, -70.0f},
         [](BotRecord& r, BotView& v) {
             // The two yaws differ on purpose, 30 held against 90 from the entry, so the expected
             // yaw tells which one was used.
             r.unstuck.ladder_yaw_hold = true;
             r.unstuck.ladder_yaw = 30.0f;
             v.route.ladder_entry = true;
             v.route.ladder_entry_yaw = 90.0f;
         },
         -15, 0, -45.0f, 30.0f},
        {"edge below without an entry", {10.0f, 0.0f, -70.0f}, nullptr, -15, 0, -45.0f, -180.0f},
        {"drop flag descends too", {100.0f, 0.0f, 0.0f}, [](BotRecord&, BotView& v) { v.route.drop = 1; }, -127, 0,
         -45.0f, -180.0f},
        {"a jump edge walks on instead", {100.0f, 0.0f, -70.0f},
         [](BotRecord&, BotView& v) { v.route.jump_allowed = 1; }, 127, 0, 0.0f, 0.0f},
        {"on a ladder backing down faces the ladder and lines up", {0.0f, 5.0f, -30.0f},
         [](BotRecord&, BotView& v) { on_ladder(v, {-1.0f, 0.0f}); }, -127, -64, -45.0f, 0.0f},
        {"a goal just below behind the ladder walks on", {5.0f, 0.0f, -10.0f},
         [](BotRecord&, BotView& v) { on_ladder(v, {-1.0f, 0.0f}); }, 127, 0, -45.0f, 0.0f},
        {"a goal below far behind the ladder backs down", {20.0f, 0.0f, -10.0f},
         [](BotRecord&, BotView& v) { on_ladder(v, {-1.0f, 0.0f}); }, -127, 0, -45.0f, 0.0f},
        {"reaching behind takes it too", {20.0f, 0.0f, -10.0f},
         [](BotRecord&, BotView& v) {
             // Same goal as the row before, where the bot backs down with -127. The flag alone
             // turns that into walking forward.
             on_ladder(v, {-1.0f, 0.0f});
             v.route.reach_behind = 1;
         },
         127, 0, -45.0f, 0.0f},
        {"climbing faces against the ladder and takes the step's offset", {0.0f, 0.0f, 100.0f},
         [](BotRecord&, BotView& v) { climbing(v); },
         127, 48, -45.0f, 0.0f},
        {"climbing drifting the other way keeps straight", {0.0f, 0.0f, 100.0f},
         [](BotRecord&, BotView& v) {
             // Facing +x, a velocity along +y drifts left, away from the step point on the right,
             // and the offset is dropped. The next row drifts right and keeps it.
             climbing(v);
             v.self.velocity = {0.0f, 10.0f, 0.0f};
         },
         127, 0, -45.0f, 0.0f},
        {"climbing drifting the same way takes it", {0.0f, 0.0f, 100.0f},
         [](BotRecord&, BotView& v) {
             climbing(v);
             v.self.velocity = {0.0f, -10.0f, 0.0f};
         },
         127, 48, -45.0f, 0.0f},
        {"climbing near the top ignores the step point", {0.0f, 0.0f, 30.0f},
         [](BotRecord&, BotView& v) { climbing(v); },
         127, 0, -45.0f, 0.0f},
        {"the ladder hold stops the climb", {0.0f, 0.0f, 100.0f},
         [](BotRecord&, BotView& v) {
             // The hold takes away the forward axis alone; the sideways correction of 48 toward
             // the step point goes on.
             climbing(v);
             v.route.ladder_hold = true;
         },
         0, 48, -45.0f, 0.0f},
        {"arrival 5 units away stops", {5.0f, 0.0f, 0.0f}, [](BotRecord&, BotView& v) { v.route.arrival = 1; }, 0, 0,
         0.0f, 0.0f},
        {"precise arrival 5 units away creeps", {5.0f, 0.0f, 0.0f},
         [](BotRecord&, BotView& v) {
             v.route.arrival = 1;
             v.route.precise_arrival = 1;
         },
         24, 0, 0.0f, 0.0f},
        {"precise arrival within 1 unit stops", {0.5f, 0.0f, 0.0f},
         [](BotRecord&, BotView& v) {
             v.route.arrival = 1;
             v.route.precise_arrival = 1;
         },
         0, 0, 0.0f, 0.0f},
        {"a goal high above looks up", {100.0f, 0.0f, 60.0f}, nullptr, 127, 0, -45.0f, 0.0f},
        {"slow walk halves", {100.0f, 0.0f, 0.0f}, [](BotRecord&, BotView& v) { v.route.slow_walk = 1; }, 63, 0,
         0.0f, 0.0f},
        {"no slow walk for a bot that does not play objectives", {100.0f, 0.0f, 0.0f},
         [](BotRecord& r, BotView& v) {
             v.route.slow_walk = 1;
             r.plan_flag_a = false;
         },
         127, 0, 0.0f, 0.0f},
        {"speed divisor 2", {100.0f, 0.0f, 0.0f}, [](BotRecord&, BotView& v) { v.route.speed_divisor = 2.0f; }, 64,
         0, 0.0f, 0.0f},
        {"fixed heading walks its yaw", {100.0f, 0.0f, 0.0f},
         [](BotRecord&, BotView& v) {
             // 135 degrees is far beyond the 24 a normal walk may turn per tick, yet the view gets
             // there at once: a fixed heading is not turn-limited. The same shows in the jump
             // request below, which turns by 90.
             v.route.fixed_heading = true;
             v.route.fixed_heading_yaw = 135.0f;
         },
         127, 0, 0.0f, 135.0f},
        {"jump request turns and stands", {100.0f, 0.0f, 0.0f},
         [](BotRecord&, BotView& v) {
             v.route.jump_request_tag = 1;
             v.route.jump_request_yaw = -90.0f;
         },
         0, 0, 0.0f, -90.0f},
        {"airborne after a jump request walks the held yaw", {100.0f, 0.0f, 0.0f},
         [](BotRecord& r, BotView& v) {
             // Both settings are needed: the held yaw applies until the bot lands, so with
             // `on_ground` left at 1 the row would no longer show it.
             r.walk.jump_yaw = 60.0f;
             v.route.on_ground = 0;
         },
         127, 0, 0.0f, 60.0f},
        {"holding still keeps the escape yaw", {100.0f, 0.0f, 0.0f},
         [](BotRecord& r, BotView&) {
             // The timer must not be 0 here, or the call would pick a random yaw in place of the
             // 200 expected.
             r.unstuck.escape_yaw = 200.0f;
             r.unstuck.escape_timer = 5;
         },
         0, 0, 0.0f, 200.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        BotView v = walk_view({}, c.goal);
        // Rows without a setup hold an empty function, and calling one would throw.
        if (c.setup) c.setup(r, v);
        // Whether the bot holds still is read from the row's name, so renaming a row to or from
        // "holding..." changes what it runs.
        const bool holds = c.name.rfind("holding", 0) == 0;
        const FightPlan p = walk_once(r, v, WalkSituation{holds, false});
        EXPECT_EQ(p.cmd.forwardmove, c.forwardmove);
        EXPECT_EQ(p.cmd.rightmove, c.rightmove);
        EXPECT_FLOAT_EQ(p.pitch, c.pitch);
        EXPECT_FLOAT_EQ(p.yaw, c.yaw);
    }
    {
        SCOPED_TRACE("40 degrees off at skill 1");
        BotRecord r;
        const FightPlan p = walk_once(r, walk_view({}, at40));
        EXPECT_FLOAT_EQ(p.yaw, 24.0f);
        EXPECT_EQ(p.cmd.forwardmove, 127);
        // The walk lies 16 degrees to the left of the new view.
        EXPECT_NEAR(p.cmd.rightmove, -127.0f * std::tan(16.0f / deg), 1.0f);
    }
}

TEST(WalkTowardGoalTest, EdgeApproachHoldsItsYaw) {
    BotRecord r;
    BotView v = walk_view({}, {10.0f, 0.0f, -70.0f});
    walk_once(r, v);
    EXPECT_TRUE(r.unstuck.ladder_yaw_hold);
    v.self.origin = {0.0f, 0.0f, 0.0f};
    // The goal moves round to +y, for which a freshly worked out backing yaw would be -90. Getting
    // -180 again shows that the yaw held from the first call is used. The level goal further down
    // then ends the approach and releases the hold.
    v.route.goal_point = {0.0f, 10.0f, -70.0f};
    EXPECT_FLOAT_EQ(walk_once(r, v).yaw, -180.0f);
    v.route.goal_point = {100.0f, 0.0f, 0.0f};
    walk_once(r, v);
    EXPECT_FALSE(r.unstuck.ladder_yaw_hold);
}

TEST(WalkTowardGoalTest, StallsJumpButNeverTwoTicksInARow) {
    // The same record serves all 20 ticks while the bot's position never changes, so the stall
    // count can build up.
    BotRecord r;
    BotView v = walk_view({}, {100.0f, 0.0f, 0.0f});
    v.route.jump_allowed = 1;
    std::vector<int> jumps;
    bool previous = false;
    for (int tick = 0; tick < 20; ++tick) {
        SCOPED_TRACE(tick);
        const FightPlan p = walk_once(r, v);
        const bool jumped = p.cmd.upmove == 127;
        if (jumped) jumps.push_back(tick);
        EXPECT_FALSE(jumped && previous);
        EXPECT_EQ(r.walk.jumped_last_tick, jumped);
        previous = jumped;
    }
    // The first tick has no goal to compare with; the next two stall.
    ASSERT_FALSE(jumps.empty());
    EXPECT_EQ(jumps.front(), 2);
    EXPECT_GE(jumps.size(), 5u);

    // Moving on clears the count: no jump.
    BotRecord moving;
    for (int tick = 0; tick < 20; ++tick) {
        SCOPED_TRACE(tick);
        // The bot covers 5 units per tick from x = -200 to -105, so the goal at x = 100 stays far
        // ahead and neither arrival nor a change of direction disturbs the check.
        v.self.origin = {static_cast<float>(tick) * 5.0f - 200.0f, 0.0f, 0.0f};
        v.self.velocity = {100.0f, 0.0f, 0.0f};
        EXPECT_EQ(walk_once(moving, v).cmd.upmove, 0);
    }
}

TEST(WalkTowardGoalTest, JumpsAtOnceUpAStepJustAhead) {
    BotRecord r;
    BotView v = walk_view({}, {10.0f, 0.0f, 30.0f});
    v.route.jump_allowed = 1;
    // The jump comes on the first call, before a stall could have been counted, so the nearby step
    // 30 units up is what triggers it. Once airborne, the same goal must not ask for another.
    EXPECT_EQ(walk_once(r, v).cmd.upmove, 127);
    EXPECT_TRUE(r.walk.airborne_after_jump);
    v.route.on_ground = 0;
    EXPECT_EQ(walk_once(r, v).cmd.upmove, 0);
}

TEST(WalkTowardGoalTest, ForcedJumpOfModeOneOnlyWhenFar) {
    struct Case {
        math::Vec3 goal;
        std::uint8_t mode;
        std::int8_t upmove;
    };
    // At 10 units away the forced jump is held back when the goal is level, but a goal 20 units
    // higher brings it back. The last row shows that mode 0 doesn't jump even at 100 units.
    const std::vector<Case> cases = {{{100.0f, 0.0f, 0.0f}, 1, 127},
                                     {{10.0f, 0.0f, 0.0f}, 1, 0},
                                     {{10.0f, 0.0f, 20.0f}, 1, 127},
                                     {{100.0f, 0.0f, 0.0f}, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.goal[0]) + " mode " + std::to_string(c.mode));
        // A new record per row leaves no stall history, so a jump seen here can't come from
        // stalling.
        BotRecord r;
        BotView v = walk_view({}, c.goal);
        v.route.jump_allowed = 1;
        v.route.forced_jump = 1;
        v.route.forced_jump_mode = c.mode;
        EXPECT_EQ(walk_once(r, v).cmd.upmove, c.upmove);
    }
}

TEST(WalkTowardGoalTest, CrouchJumpLatchesWhileAirborne) {
    BotRecord r;
    BotView v = walk_view({}, {10.0f, 0.0f, 30.0f});
    v.route.jump_allowed = 1;
    v.route.crouch_jump = true;
    EXPECT_EQ(walk_once(r, v).cmd.upmove, 127);
    EXPECT_TRUE(r.walk.crouch_latch);
    v.route.on_ground = 0;
    const FightPlan air = walk_once(r, v);
    EXPECT_EQ(air.cmd.buttons2 & FIGHT_CROUCH, FIGHT_CROUCH);
    EXPECT_EQ(air.cmd.upmove, -127);
    v.route.on_ground = 1;
    // With jumping still allowed, the same high goal could start another crouch jump on landing
    // and set the latch again, hiding that landing clears it.
    v.route.jump_allowed = 0;
    const FightPlan landed = walk_once(r, v);
    EXPECT_EQ(landed.cmd.buttons2 & FIGHT_CROUCH, 0);
    EXPECT_FALSE(r.walk.crouch_latch);
}

TEST(WalkTowardGoalTest, EnemyMemoryLook) {
    struct Case {
        std::string name;
        std::uint8_t mode;
        math::Vec3 point;
        float speed;
        bool run;
        bool looks;
    };
    // The points lie at 45 degrees, at distances of about 707, 1556 and 283. While running, a
    // clear distance of 400 decides: the point at 707 is out of reach and the run goes on, the one
    // at 283 is worth a look and the run bit is given up for it.
    const std::vector<Case> cases = {
        {"a seen point near", 1, {500.0f, 500.0f, 0.0f}, 100.0f, false, true},
        {"a heard point near", 0, {500.0f, 500.0f, 0.0f}, 100.0f, false, true},
        {"no memory", 2, {500.0f, 500.0f, 0.0f}, 100.0f, false, false},
        {"beyond 1500", 1, {1100.0f, 1100.0f, 0.0f}, 100.0f, false, false},
        {"walking slowly", 1, {500.0f, 500.0f, 0.0f}, 65.0f, false, false},
        {"running with the clear run short of it", 1, {500.0f, 500.0f, 0.0f}, 100.0f, true, false},
        {"running with the point within the clear run", 1, {200.0f, 200.0f, 0.0f}, 100.0f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        r.hunt_mode = static_cast<MemoryKind>(c.mode);
        r.hunt_target_point = c.point;
        BotView v = walk_view({}, {1000.0f, 0.0f, 0.0f});
        v.self.speed = c.speed;
        if (c.run) {
            // Just enough to be allowed to run: the fraction and the clear distance both sit
            // exactly on their thresholds.
            v.route.run_state = 1;
            v.route.run_fraction = 0.5f;
            v.route.clear_ahead = 400.0f;
        }
        const FightPlan p = walk_once(r, v);
        if (c.looks) {
            // Turned by the turn step toward the point, walking on toward the goal.
            EXPECT_FLOAT_EQ(p.yaw, r.skill.turn_step);
            EXPECT_EQ(p.cmd.forwardmove, 127);
            // The view has turned left toward the point, so the goal straight ahead now lies to
            // the right of it.
            EXPECT_GT(p.cmd.rightmove, 0);
            EXPECT_TRUE(r.walk.looked);
            EXPECT_EQ(p.cmd.buttons & WALK_RUN, 0);
        } else {
            EXPECT_FLOAT_EQ(p.yaw, 0.0f);
            EXPECT_EQ(p.cmd.rightmove, 0);
            EXPECT_EQ(p.cmd.buttons & WALK_RUN, c.run ? WALK_RUN : 0);
        }
    }
}

TEST(WalkTowardGoalTest, RunBitUnlessAnEnemyIsSeen) {
    BotRecord r;
    BotView v = walk_view({}, {1000.0f, 0.0f, 0.0f});
    v.route.run_state = 1;
    v.route.running = 1;
    v.route.clear_ahead = 160.0f;
    // The divisor shows how the two speeds exclude each other: with the run bit set the axes stay
    // at 127, and once a seen enemy stops the run they are divided to 64.
    v.route.speed_divisor = 2.0f;
    FightPlan p = walk_once(r, v);
    EXPECT_EQ(p.cmd.buttons & WALK_RUN, WALK_RUN);
    EXPECT_EQ(p.cmd.forwardmove, 127);
    v.sight.seen = true;
    p = walk_once(r, v);
    EXPECT_EQ(p.cmd.buttons & WALK_RUN, 0);
    EXPECT_EQ(p.cmd.forwardmove, 64);
}

TEST(WalkTowardGoalTest, HoldingAtTheSpotLooksAroundAndCrouches) {
    BotRecord r;
    r.rng = 33;
    BotView v = walk_view({}, {100.0f, 0.0f, 0.0f});
    v.spot_look = ObjectiveSpotLook{{0.0f, 0.0f, 0.0f}, {0.0f, -100.0f}, true};
    // Looks last at most 79 ticks, so 200 ticks include at least two re-picks, each of which must
    // stay near the look-around point at -90 degrees.
    for (int tick = 0; tick < 200; ++tick) {
        SCOPED_TRACE(tick);
        const FightPlan p = walk_once(r, v, WalkSituation{true, true});
        // `wrap_angle` is needed because the yaw may come as 270 rather than -90; 270 + 90 = 360
        // then wraps to 0.
        ASSERT_LE(std::fabs(wrap_angle(p.yaw + 90.0f)), 60.0f);
        EXPECT_EQ(p.cmd.forwardmove, 0);
        EXPECT_EQ(p.cmd.buttons2 & FIGHT_CROUCH, FIGHT_CROUCH);
    }
    v.sight.seen = true;
    EXPECT_EQ(walk_once(r, v, WalkSituation{true, true}).cmd.buttons2 & FIGHT_CROUCH, 0);
}

TEST(WalkTowardGoalTest, NoGoalRoamsAndKeepsThePlannedBytes) {
    BotRecord r;
    r.unstuck.escape_yaw = 45.0f;
    r.unstuck.escape_timer = 10;
    BotView v = engage_view({}, std::nullopt);
    v.route.on_ground = 1;
    // Values a roaming bot has no reason to write itself, so finding them in the result proves
    // they were carried over from the plan.
    BotUsercmd planned;
    planned.weapon = 7;
    planned.upmove = 5;
    planned.buttons = 0x40;
    const FightPlan p = walk_toward_goal(planned, r, v, {});
    EXPECT_EQ(p.cmd.forwardmove, 127);
    EXPECT_FLOAT_EQ(p.yaw, 45.0f);
    EXPECT_EQ(p.cmd.weapon, 7);
    EXPECT_EQ(p.cmd.upmove, 5);
    EXPECT_EQ(p.cmd.buttons, 0x40);
    EXPECT_FALSE(r.walk.last_goal);
}

TEST(WalkTowardGoalTest, ViewMovedSkipsTheTurnLimit) {
    BotRecord r;
    const float deg = 57.29578f;
    const BotView v = walk_view({}, {100.0f * std::cos(40.0f / deg), 100.0f * std::sin(40.0f / deg), 0.0f});
    const FightPlan first = walk_once(r, v);
    // Reports a final view 3 degrees off the steering view. The next call then turns the full 40
    // degrees at once, where the first was held to the limit.
    note_final_view(r, first, {first.pitch, first.yaw + 3.0f});
    EXPECT_TRUE(r.walk.view_moved);
    EXPECT_FLOAT_EQ(walk_once(r, v).yaw, 40.0f);
    note_final_view(r, first, {first.pitch, first.yaw});
    EXPECT_FALSE(r.walk.view_moved);
}

TEST(WalkTowardGoalTest, SpotApproachWatchesTheLookPoint) {
    struct Case {
        std::string name;
        math::Vec3 origin;
        math::Vec3 spot;
        bool looks;
        bool crouches;
        bool slow;
    };
    const math::Vec3 look{400.0f, 200.0f, 0.0f};
    // Distances to the look point at (400, 200) are about 447, 283 and 825 in the first three
    // rows; the last bot is 20 units from its spot and counts as there. Looking aside needs at
    // most 700, crouching at most 300. `slow` is read just for rows that look.
    const std::vector<Case> cases = {
        {"447 from the look point", {}, {600.0f, 0.0f, 0.0f}, true, false, true},
        {"within 300 of the look point crouches", {200.0f, 0.0f, 0.0f}, {600.0f, 0.0f, 0.0f}, true, true, false},
        {"beyond 700", {-400.0f, 0.0f, 0.0f}, {600.0f, 0.0f, 0.0f}, false, false, false},
        {"at the spot", {}, {20.0f, 0.0f, 0.0f}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r;
        BotView v = testing::view_choosing(3, {1000.0f, 0.0f, 0.0f}, c.origin);
        v.route.goal_tag = 1;
        // Keeps the route goal 100 units straight ahead of each origin, so the walk runs along yaw
        // 0 and a turned view can come from the look point alone.
        v.route.goal_point = {c.origin[0] + 100.0f, 0.0f, 0.0f};
        v.route.on_ground = 1;
        v.objective_act.spot = c.spot;
        v.spot_look = ObjectiveSpotLook{look, {}, false};
        const FightPlan p = walk_once(r, v);
        EXPECT_EQ(r.walk.looked, c.looks);
        EXPECT_EQ((p.cmd.buttons2 & FIGHT_CROUCH) != 0, c.crouches);
        if (c.looks) {
            EXPECT_FLOAT_EQ(p.yaw, r.skill.turn_step);
            // The look slows the walk to half, 127 cut to 63, except when the bot crouches, where
            // the axis stays at 127.
            EXPECT_EQ(p.cmd.forwardmove, c.slow ? 63 : 127);
            EXPECT_GT(p.cmd.rightmove, 0);
        } else {
            EXPECT_FLOAT_EQ(p.yaw, 0.0f);
            EXPECT_EQ(p.cmd.forwardmove, 127);
        }
    }
}

}  // namespace
}  // namespace brov::bots
