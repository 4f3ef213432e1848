/*
 * Checks the pacing in three layers: frame length from the cvar text, tick times from a stored
 * next time, and the full run over a test world. The rig's tick callback notes the bot time and
 * walk context it sees, so the full run can be judged from inside a tick as well as afterwards.
 */
#include "bots/cod4/tick_schedule.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "bots/cod4/world_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "nav/probe_params.h"

namespace brov::bots::cod4 {
namespace {

TEST(Cod4BotTicks, TheFrameLengthIsAThousandOverSvFpsWithTwentyOutsideItsRange) {
    // The division drops the fraction: 30 gives 33 and 333 gives 3. Both bounds count as valid,
    // while 9 and 1001 just outside them fall back to 50 ms.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"20", 50}, {"10", 100}, {"1000", 1}, {"30", 33},  {"333", 3},
        {"9", 50},  {"1001", 50}, {"", 50},   {"abc", 50}, {"-20", 50},
    };
    for (const auto& [sv_fps, msec] : cases) {
        SCOPED_TRACE(sv_fps);
        EXPECT_EQ(bot_frame_msec_cod4(sv_fps), msec);
    }
}

TEST(Cod4BotTicks, TheTimesRestartAtTheLevelTimeAfterAJump) {
    // 51 ms ahead is one too many, so the grid restarts at 1000.
    std::optional<std::int32_t> next = 1051;
    EXPECT_EQ(bot_tick_times_cod4(next, 1000, 50), (std::vector<std::int32_t>{1000}));
    EXPECT_EQ(next, 1050);
    // Exactly 50 ms ahead still counts, but the frame ends at 1050 and its end is exclusive, so
    // nothing runs and `next` stays.
    next = 1050;
    EXPECT_EQ(bot_tick_times_cod4(next, 1000, 50), (std::vector<std::int32_t>{}));
    EXPECT_EQ(next, 1050);
    // A `next` in the past is dropped: the frame covers 1000 up to 1100, which gives two ticks and
    // leaves 1100.
    next = 990;
    EXPECT_EQ(bot_tick_times_cod4(next, 1000, 100), (std::vector<std::int32_t>{1000, 1050}));
    EXPECT_EQ(next, 1100);
}

TEST(Cod4BotTicks, TheFirstFrameTicksAtTheLevelTimeAndShortFramesCarryOn) {
    std::optional<std::int32_t> next;
    EXPECT_EQ(bot_tick_times_cod4(next, 0, 1), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(next, 50);
    // With 1 ms frames, the 49 frames between two ticks must run nothing and leave the stored time
    // alone.
    for (std::int32_t now = 1; now < 50; ++now) {
        EXPECT_TRUE(bot_tick_times_cod4(next, now, 1).empty());
        EXPECT_EQ(next, 50);
    }
    EXPECT_EQ(bot_tick_times_cod4(next, 50, 1), (std::vector<std::int32_t>{50}));
    EXPECT_EQ(next, 100);
}

// A world with a bot host state whose ticks note the bot time and the walk
// context they ran under.
struct TickRig4 {
    TickRig4() {
        world.ensure_state(true);
        tick = [this] {
            // The current bot time is set only during a run, so this callback must not be called
            // outside one.
            ticks.push_back(*world.state->game.current_bot_time);
            kinds.push_back(nav::thread_game_version());
            falls.push_back(nav::thread_fall_heights());
        };
    }

    testing::FieldWorld world;
    std::function<void()> tick;
    std::vector<std::int32_t> ticks;
    std::vector<std::uint8_t> kinds;
    std::vector<nav::FallHeights> falls;
};

TEST(Cod4BotTicks, AFrameTicksEveryFiftyMillisecondsOfItsLengthUnderTheFallbackWalkContext) {
    TickRig4 rig;
    game::cod4::testing::Cod4Level fixture;
    fixture.load();
    rig.world.running_level = &*fixture.level;
    rig.world.running_level->state->level_clock.time = 1000;
    rig.world.cvars["sv_fps"] = "10";
    // Values unlike the fallback ones, so the checks can tell that the ticks ran under their own
    // context and that the version set here is back afterwards.
    const nav::ScopedGameVersion before(0);
    const nav::ScopedFallHeights before_falls(nav::FallHeights{256.0f, 480.0f});
    run_bot_ticks_cod4(rig.world, rig.tick);
    // An `sv_fps` of 10 makes a 100 ms frame, from 1000 up to 1100, which holds two ticks.
    EXPECT_EQ(rig.ticks, (std::vector<std::int32_t>{1000, 1050}));
    EXPECT_EQ(rig.kinds, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(rig.falls, (std::vector<nav::FallHeights>(2, nav::FallHeights{128.0f, 300.0f})));
    EXPECT_EQ(rig.world.state->game.next_bot_time, 1100);
    EXPECT_EQ(rig.world.state->game.current_bot_time, std::nullopt);
    EXPECT_EQ(nav::thread_game_version(), 0);
    EXPECT_EQ(rig.world.manages, 0u);
}

TEST(Cod4BotTicks, WithoutALevelOnlyTheBotsAreManagedAndWithoutAStateNothingRuns) {
    TickRig4 rig;
    run_bot_ticks_cod4(rig.world, rig.tick);
    EXPECT_EQ(rig.world.manages, 1u);
    EXPECT_TRUE(rig.ticks.empty());
    // With the state gone the run returns before it looks at the level, so the manage count stays
    // at 1.
    rig.world.state.reset();
    run_bot_ticks_cod4(rig.world, rig.tick);
    EXPECT_EQ(rig.world.manages, 1u);
    EXPECT_TRUE(rig.ticks.empty());
}

}  // namespace
}  // namespace brov::bots::cod4
