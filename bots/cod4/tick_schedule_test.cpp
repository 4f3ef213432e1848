#include "bots/cod4/tick_schedule.h"

#include <gtest/gtest.h>

namespace brov::bots::cod4 {
namespace {

TEST(Cod4BotTicks, TheFrameLengthIsAThousandOverSvFpsWithTwentyOutsideItsRange) {
    struct Case {
        const char* sv_fps;
        std::int32_t msec;
    };
    for (const Case& c : {Case{"20", 50}, Case{"10", 100}, Case{"1000", 1}, Case{"30", 33}, Case{"333", 3},
                          Case{"9", 50}, Case{"1001", 50}, Case{"", 50}, Case{"abc", 50}, Case{"-20", 50}}) {
        SCOPED_TRACE(c.sv_fps);
        EXPECT_EQ(bot_frame_msec_cod4(c.sv_fps), c.msec);
    }
}

TEST(Cod4BotTicks, TheTimesRestartAtTheLevelTimeAfterAJump) {
    std::optional<std::int32_t> next = 1051;
    EXPECT_EQ(bot_tick_times_cod4(next, 1000, 50), (std::vector<std::int32_t>{1000}));
    EXPECT_EQ(next, 1050);
    next = 1050;
    EXPECT_EQ(bot_tick_times_cod4(next, 1000, 50), (std::vector<std::int32_t>{}));
    EXPECT_EQ(next, 1050);
    next = 990;
    EXPECT_EQ(bot_tick_times_cod4(next, 1000, 100), (std::vector<std::int32_t>{1000, 1050}));
    EXPECT_EQ(next, 1100);
}

TEST(Cod4BotTicks, TheFirstFrameTicksAtTheLevelTimeAndShortFramesCarryOn) {
    std::optional<std::int32_t> next;
    EXPECT_EQ(bot_tick_times_cod4(next, 0, 1), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(next, 50);
    for (std::int32_t now = 1; now < 50; ++now) {
        EXPECT_TRUE(bot_tick_times_cod4(next, now, 1).empty());
        EXPECT_EQ(next, 50);
    }
    EXPECT_EQ(bot_tick_times_cod4(next, 50, 1), (std::vector<std::int32_t>{50}));
    EXPECT_EQ(next, 100);
}

}  // namespace
}  // namespace brov::bots::cod4
