#include "bots/cod1/driver_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bots/cod1/world_testing.h"
#include "bots/frame_testing.h"

namespace brov::bots::cod1 {
namespace {

// The double with each bot's push answered from a table.
class AnsweringWorld final : public testing::FieldWorld {
  public:
    std::map<std::uint64_t, BotInputAnswer> answers;
    BotInputAnswer read_bot_commands(std::uint64_t slot, std::uint8_t, std::vector<BotCommand>&) override {
        const auto it = answers.find(slot);
        return it != answers.end() ? it->second : BotInputAnswer::Nothing;
    }
};

// One frame's landing reaches the game through the world alone: the
// queued commands of bots with a record (their sequence counted on), the
// userinfo of a connecting bot, the idle usercmd of a primed one at the
// level's time, and every bot's acknowledgement.
TEST(BotHostCod1Writes, TheFramesLandingGoesThroughTheWorld) {
    AnsweringWorld world;
    world.slot_count = 4;
    world.used_slots = {1, 2, 3};
    world.time = 1000;
    world.manager.records[1].command_seq = 5;
    world.manager.records[2];
    world.answers = {{1, BotInputAnswer::ApplyUserinfo}, {2, BotInputAnswer::HoldIdle}};
    world.driver.queued_bot_commands = {{1, "say hi"}, {3, "say nobody"}};

    BotHostCod1 host(world);
    TickProfiler profiler;
    bots::testing::BotBrainTesting<brov::cod1::UserCmdCod1> brain;
    bots::testing::BotPoolTesting pool;
    bots::testing::BotTacticsTesting tactics;
    bot_tick(host, BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});

    ASSERT_EQ(world.client_commands.size(), 1u) << "slot 3 holds no bot record";
    EXPECT_EQ(world.client_commands[0].slot, 1u);
    EXPECT_EQ(world.client_commands[0].sequence, 5u);
    EXPECT_EQ(world.client_commands[0].text, "say hi");
    EXPECT_EQ(world.manager.records.at(1).command_seq, 6u);
    EXPECT_EQ(world.userinfo_applied, std::vector<std::uint64_t>{1});
    ASSERT_EQ(world.usercmds.size(), 1u);
    EXPECT_EQ(world.usercmds[0].first, 2u);
    ASSERT_EQ(world.usercmds[0].second.size(), 1u);
    EXPECT_EQ(world.usercmds[0].second[0].server_time, 1000);
    EXPECT_EQ(world.acknowledged, (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace brov::bots::cod1
