/*
 * Drives the stuck tracker, the escape chooser and the heading tests with hand-made views, and
 * pins many thresholds by cases just either side of them. walk_ticks feeds the tracker a straight
 * walk; what lasts between ticks sits in the BotRecord, so most cases build a fresh one, while the
 * repeat-count test keeps one across walks. Tests that allow drops hold a ScopedFallHeights,
 * because the code under test takes the minimum fall height from the thread.
 */
#include "bots/stuck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bots/engage_testing.h"
#include "nav/probe_params.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;
using testing::engage_view;

BotRecord stuck_record(std::uint64_t seed = 7) {
    BotRecord r;
    r.rng = seed;
    return r;
}

// Runs `ticks` ticks with the bot moving by `step` a tick from `start`, on
// a ladder for the first `ladder_ticks`; returns whether any of them found
// it stuck.
bool walk_ticks(BotRecord& r, BotView& v, const math::Vec3& start, const math::Vec3& step, int ticks,
                int ladder_ticks = 0) {
    bool stuck = false;
    // Only the tracker is reset here; the rest of the record carries over from earlier walks.
    r.objective_books.stuck = StuckTracker{start, 0.0f, 0};
    for (int i = 1; i <= ticks; ++i) {
        v.self.origin = {start[0] + step[0] * i, start[1] + step[1] * i, start[2] + step[2] * i};
        v.route.ladder = i <= ladder_ticks ? 1 : 0;
        // The call stands left of the || so that it runs on each tick; the other way round, the
        // first stuck tick would end the feeding of the tracker.
        stuck = track_stuck(r, v, false) || stuck;
    }
    return stuck;
}

// With no goal or ladder, the distance from the anchor decides: 10 ticks of 1.4 give 14 units and
// a stuck, 10 of 1.6 give 16 and none. A ladder-yaw hold lowers the needed distance to about 2.
TEST(StuckTrackerTest, MovedDistanceDecidesAfterTenTicks) {
    struct Case {
        std::string name;
        float per_tick;
        bool ladder_hold;
        bool stuck;
    };
    const std::vector<Case> cases = {
        {"14 units", 1.4f, false, true},
        {"16 units", 1.6f, false, false},
        {"2 units with a ladder-yaw hold", 0.2f, true, false},
        {"1.9 units with a ladder-yaw hold", 0.19f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = stuck_record();
        r.unstuck.ladder_yaw_hold = c.ladder_hold;
        BotView v = engage_view({}, std::nullopt);
        EXPECT_EQ(walk_ticks(r, v, {}, {c.per_tick, 0.0f, 0.0f}, 10), c.stuck);
        if (!c.stuck) {
            EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
            EXPECT_EQ(r.objective_books.stuck.ticks, 0u);
        }
    }
}

// These bots move far less than the plain distance limit, so only the goal rules can spare them.
// Progress adds the horizontal and vertical parts: the first case makes 2 that way, though its
// straight path is only about 1.44. A still bot is spared with the goal 30 above and a ladder 9
// ticks back, but not with the goal 39 above.
TEST(StuckTrackerTest, ProgressTowardTheGoalResetsTheAnchor) {
    struct Case {
        std::string name;
        math::Vec3 goal;
        math::Vec3 step;
        bool ladder;
        bool stuck;
    };
    const std::vector<Case> cases = {
        // 1.2 horizontal + 0.8 vertical toward the goal.
        {"2 units toward", {100.0f, 0.0f, 100.0f}, {0.12f, 0.0f, 0.08f}, false, false},
        {"1.5 units toward", {100.0f, 0.0f, 100.0f}, {0.15f, 0.0f, 0.0f}, false, true},
        {"goal just above, off a ladder", {10.0f, 0.0f, 30.0f}, {}, true, false},
        {"goal just above, no ladder", {10.0f, 0.0f, 30.0f}, {}, false, true},
        {"goal 39 above, off a ladder", {10.0f, 0.0f, 39.0f}, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = stuck_record();
        BotView v = engage_view({}, std::nullopt);
        v.route.goal_tag = 1;
        v.route.goal_point = c.goal;
        // Off the ladder for the last 9 ticks of the window.
        EXPECT_EQ(walk_ticks(r, v, {}, c.step, 10, c.ladder ? 1 : 0), c.stuck);
    }
}

// The tracker starts at 9 ticks with the bot on its anchor, so one call completes the window and
// finds it stuck unless a reset comes first. A running unstuck is not restarted, so its timer
// stays at 5.
TEST(StuckTrackerTest, ResetsBeforeTheTest) {
    struct Case {
        std::string name;
        bool holds;
        std::uint8_t arrival;
        std::uint8_t soft;
        bool unstuck_running;
        bool stuck;
        std::uint32_t unstuck_after;
    };
    const std::vector<Case> cases = {
        {"holding still clears the timer", true, 0, 0, true, false, 0},
        {"arrival clears the timer", false, 1, 0, true, false, 0},
        {"soft reset without an unstuck", false, 0, 1, false, false, 0},
        // While an unstuck runs a soft reset does nothing: the test runs.
        {"soft reset during an unstuck", false, 0, 1, true, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = stuck_record();
        r.unstuck.unstuck = c.unstuck_running ? 5 : 0;
        BotView v = engage_view({}, std::nullopt);
        v.route.arrival = c.arrival;
        v.route.soft_reset = c.soft;
        r.objective_books.stuck = StuckTracker{{}, 0.0f, 9};
        EXPECT_EQ(track_stuck(r, v, c.holds), c.stuck);
        EXPECT_EQ(r.unstuck.unstuck, c.unstuck_after);
    }
}

// One record goes through four walks at spots 30 apart, each near enough to the last unstuck to
// raise the count. Clearing the timer before each walk lets a new unstuck start.
TEST(StuckTrackerTest, StuckStartsAnUnstuckAndCountsRepeatsNearby) {
    nav::ScopedFallHeights falls(nav::FallHeights{100.0f, 300.0f});
    BotRecord r = stuck_record();
    BotView v = engage_view({}, std::nullopt);
    // Every sector but 4 is a drop of 50: refused until the count reaches 3.
    for (auto& s : v.sectors) s = SectorProbe{0, 0, PROBE_DROP, 50.0f};
    v.sectors[4] = SectorProbe{};
    r.unstuck.ladder_yaw_hold = true;

    const std::vector<std::uint32_t> expected_repeats = {0, 1, 2, 3};
    for (std::size_t i = 0; i < expected_repeats.size(); ++i) {
        SCOPED_TRACE("unstuck " + std::to_string(i));
        r.unstuck.unstuck = 0;
        const math::Vec3 spot{static_cast<float>(i) * 30.0f, 0.0f, 0.0f};
        // The ladder is touched only on the very first tick, so the first stuck comes 9 ticks
        // after it and counts as recent; at the second stuck it is 19 ticks back.
        ASSERT_TRUE(walk_ticks(r, v, spot, {}, 10, i == 0 ? 1 : 0));
        EXPECT_EQ(r.unstuck.repeats, expected_repeats[i]);
        EXPECT_EQ(r.unstuck.unstuck, 15u);
        EXPECT_EQ(r.unstuck.last_unstuck, spot);
        EXPECT_FALSE(r.unstuck.ladder_yaw_hold);
        EXPECT_EQ(r.unstuck.recent_ladder, i == 0);
        // At a count of 3 the 50-unit drops, within the minimum fall of 100, are allowed, so the
        // escape need no longer point at sector 4.
        if (expected_repeats[i] < 3) {
            EXPECT_EQ(sector_of(r.unstuck.escape_yaw), 4u);
        }
    }
    EXPECT_FALSE(heading_blocked(r.unstuck.repeats, v, 0.0f));

    // Far from the last spot the count starts over.
    r.unstuck.unstuck = 0;
    ASSERT_TRUE(walk_ticks(r, v, {500.0f, 0.0f, 0.0f}, {}, 10));
    EXPECT_EQ(r.unstuck.repeats, 0u);
    // A stuck during an unstuck only picks a new heading.
    r.unstuck.unstuck = 3;
    ASSERT_TRUE(walk_ticks(r, v, {0.0f, 0.0f, 0.0f}, {}, 10));
    EXPECT_EQ(r.unstuck.repeats, 0u);
    EXPECT_EQ(r.unstuck.unstuck, 3u);
    EXPECT_EQ(r.unstuck.last_unstuck, (math::Vec3{500.0f, 0.0f, 0.0f}));
}

// since_ladder stays empty until the first ladder tick, so a bot that never climbed is not taken
// for one that just left a ladder.
TEST(StuckTrackerTest, LadderCountStaysNeverUntilALadder) {
    BotRecord r = stuck_record();
    BotView v = engage_view({}, std::nullopt);
    track_stuck(r, v, false);
    EXPECT_FALSE(r.unstuck.since_ladder.has_value());
    v.route.ladder = 1;
    track_stuck(r, v, false);
    EXPECT_EQ(r.unstuck.since_ladder, 0u);
    v.route.ladder = 0;
    track_stuck(r, v, false);
    track_stuck(r, v, false);
    EXPECT_EQ(r.unstuck.since_ladder, 2u);
}

// The sectors blocked for the escape chooser, by sector number.
BotView blocked_view(const std::vector<std::uint32_t>& blocked, bool second_set) {
    BotView v = engage_view({40.0f, 50.0f, 0.0f}, std::nullopt);
    for (const std::uint32_t s : blocked) {
        (second_set ? v.sectors[s].escape_blocked : v.sectors[s].blocked) = true;
    }
    return v;
}

// The oracle repeats the record's draws from the same seed, the yaw first and then the timer, so a
// swapped or added draw in choose_escape breaks the test. Blocking sector s rules out a and also a
// + 45, whose neighbour it is, hence a + 90. Blocking s + 7 spoils only a, so a + 45 wins. The
// expected yaws are plain sums, not brought below 360.
TEST(ChooseEscapeTest, PicksTheFirstClearHeadingFromTheDraw) {
    const std::uint64_t seed = 11;
    DrawOracle o{seed};
    const std::uint32_t a = o.next() % 360;
    const std::uint32_t timer = o.next() % 40 + 40;
    const std::uint32_t s = sector_of(static_cast<float>(a));
    auto at = [&](std::uint32_t k) { return (s + k) % 8; };
    struct Case {
        std::string name;
        std::vector<std::uint32_t> blocked;
        bool second_set;
        float yaw;
    };
    const std::vector<Case> cases = {
        {"all clear", {}, false, static_cast<float>(a)},
        {"own sector blocked", {s}, false, static_cast<float>(a + 90)},
        {"neighbour in the second set", {at(7)}, true, static_cast<float>(a + 45)},
        // Every heading has a blocked neighbour: the second pass takes the
        // first heading whose own sector is clear.
        {"every other sector", {at(0), at(2), at(4), at(6)}, false, static_cast<float>(a + 45)},
        {"all eight", {0, 1, 2, 3, 4, 5, 6, 7}, false, static_cast<float>(a)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = stuck_record(seed);
        r.objective_books.stuck = StuckTracker{{1.0f, 2.0f, 3.0f}, 50.0f, 6};
        const BotView v = blocked_view(c.blocked, c.second_set);
        choose_escape(r, v);
        EXPECT_EQ(r.unstuck.escape_yaw, c.yaw);
        EXPECT_EQ(r.unstuck.escape_timer, timer);
        EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
        EXPECT_EQ(r.objective_books.stuck.farthest_sq, 0.0f);
        EXPECT_EQ(r.objective_books.stuck.ticks, 0u);
    }
}

TEST(ChooseEscapeTest, TimerAlwaysWithinItsRange) {
    BotView v = engage_view({}, std::nullopt);
    BotRecord r = stuck_record(3);
    for (int i = 0; i < 200; ++i) {
        choose_escape(r, v);
        ASSERT_GE(r.unstuck.escape_timer, 40u);
        ASSERT_LE(r.unstuck.escape_timer, 79u);
    }
}

// Yaws 100 and -260 are one heading in sector 2, the only sector given the probe, so yaw 0 must
// stay free. A velocity along +y is yaw 90, also sector 2. With no goal, a drop needs three
// repeats and a depth within the 100 minimum; a goal far enough below allows more: 100 below takes
// a drop of 130 but not 140.
TEST(HeadingBlockedTest, SectorsAndDrops) {
    nav::ScopedFallHeights falls(nav::FallHeights{100.0f, 300.0f});
    struct Case {
        std::string name;
        SectorProbe probe;
        std::uint32_t repeats;
        float goal_below;  // < 0: no goal
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"clear", {}, 0, -1.0f, false},
        {"blocked", {1, 0, 0, 0.0f}, 5, -1.0f, true},
        {"second set only", {0, 1, 0, 0.0f}, 5, -1.0f, false},
        {"shallow drop, few repeats", {0, 0, PROBE_DROP, 50.0f}, 2, -1.0f, true},
        {"shallow drop, three repeats", {0, 0, PROBE_DROP, 50.0f}, 3, -1.0f, false},
        {"deep drop, three repeats", {0, 0, PROBE_DROP, 101.0f}, 3, -1.0f, true},
        {"not a drop", {0, 0, 2, 500.0f}, 0, -1.0f, false},
        {"goal 39 below", {0, 0, PROBE_DROP, 50.0f}, 0, 39.0f, true},
        {"goal 40 below, shallow drop", {0, 0, PROBE_DROP, 50.0f}, 0, 40.0f, false},
        {"goal 100 below, drop 130", {0, 0, PROBE_DROP, 130.0f}, 0, 100.0f, false},
        {"goal 100 below, drop 140", {0, 0, PROBE_DROP, 140.0f}, 0, 100.0f, true},
        {"goal 200 below, drop 140", {0, 0, PROBE_DROP, 140.0f}, 0, 200.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotView v = engage_view({0.0f, 0.0f, 300.0f}, std::nullopt);
        v.sectors[2] = c.probe;
        if (c.goal_below >= 0.0f) {
            v.route.goal_tag = 1;
            v.route.goal_point = {500.0f, 0.0f, 300.0f - c.goal_below};
        }
        EXPECT_EQ(heading_blocked(c.repeats, v, 100.0f), c.blocked);
        EXPECT_EQ(heading_blocked(c.repeats, v, -260.0f), c.blocked);
        EXPECT_FALSE(heading_blocked(c.repeats, v, 0.0f));
        v.self.velocity = {0.0f, 200.0f, 0.0f};
        EXPECT_EQ(motion_blocked(c.repeats, v), c.blocked);
        v.self.velocity = {0.0f, 0.9f, 0.0f};
        EXPECT_FALSE(motion_blocked(c.repeats, v));
    }
}

// Sectors are centred on multiples of 45, so 337.6 lies within 22.5 of 360 and wraps to 0, while
// -30 is 330, nearest to 315, which is sector 7.
TEST(SectorOfTest, WrapsAndRoundsToTheNearestSector) {
    const std::vector<std::pair<float, std::uint32_t>> cases = {
        {0.0f, 0}, {22.4f, 0}, {22.5f, 1}, {337.6f, 0}, {-10.0f, 0}, {-30.0f, 7}, {720.0f + 90.0f, 2}, {180.0f, 4}};
    for (const auto& [yaw, sector] : cases) {
        SCOPED_TRACE(yaw);
        EXPECT_EQ(sector_of(yaw), sector);
    }
}

// Facing 90 degrees, right is +x, so 2.6 units times 16 is 41.6, cut to 41 and not rounded. An
// offset of exactly 2 already moves, at 32; 10 units would give 160, which the clamp holds at 64,
// inside the range of an int8.
TEST(LateralAlignMoveTest, OffsetScaledAndClamped) {
    struct Case {
        float yaw;
        math::Vec3 point;
        std::int8_t move;
    };
    // Facing +x, a point at −y lies to the right.
    const std::vector<Case> cases = {
        {0.0f, {50.0f, -1.9f, 0.0f}, 0},  {0.0f, {50.0f, 1.9f, 0.0f}, 0},   {0.0f, {50.0f, -2.0f, 0.0f}, 32},
        {0.0f, {50.0f, 3.0f, 0.0f}, -48}, {0.0f, {0.0f, -10.0f, 0.0f}, 64}, {0.0f, {0.0f, 10.0f, 0.0f}, -64},
        {90.0f, {2.6f, 90.0f, 0.0f}, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point[1]);
        EXPECT_EQ(lateral_align_move(c.yaw, {}, c.point), c.move);
    }
}

}  // namespace
}  // namespace brov::bots
