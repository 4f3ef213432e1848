/*
 * Drives `BotHostCod2` and the tick entries over a world double that keeps what reaches it: client
 * commands, landed usercmds, flushes and counted level frames. Each test builds its own rig, sets
 * the double's fields, makes its calls and then reads those records back.
 */
#include "bots/cod2/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "bots/cod2/driver_testing.h"
#include "bots/cod2/world_testing.h"
#include "bots/frame_testing.h"

namespace brov::bots::cod2 {
namespace {

// A world with `slots` connections, the first `in_use` of them in use, and
// a bot host state.
struct TickWorld {
    // Keep `in_use` no larger than `slots`, because the loop indexes the connections without a
    // bound of its own. The world keeps a pointer to this rig's `state`.
    explicit TickWorld(std::size_t slots = 4, std::size_t in_use = 2) {
        world.connections.resize(slots);
        for (std::size_t i = 0; i < in_use; ++i) world.connections[i].in_use = true;
        world.state = &state;
    }
    BotHostStateCod2 state;
    testing::FieldWorld world;
    testing::Cod2BotAdapterTesting adapter;
};

TEST(Cod2BotWorldTick, ABotsCommandGoesToTheWorldOnlyWhileItsSlotIsABotInUse) {
    TickWorld rig;
    // Naming the key is enough: the lookup inserts an empty record, and the record is what makes
    // the slot a bot.
    rig.state.admin.records[0];
    rig.state.admin.records[2];
    BotHostCod2 host(rig.world, rig.adapter);
    host.client_command(0, 7, "say hello");
    host.client_command(1, 8, "say nobody");    // in use, but no bot
    host.client_command(2, 9, "say gone");      // a bot whose slot is free
    EXPECT_EQ(rig.world.commands, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "say hello"}}));
    // The four connections are slots 0 to 3, so slot 4 raises, while a free slot is dropped
    // quietly.
    EXPECT_THROW(host.client_command(4, 10, "say past"), InternalError);
}

TEST(Cod2BotWorldTick, TheTeamTableIsTheWorldsSessionTeamsAndNoneWithoutTheLevelsState) {
    TickWorld rig;
    BotHostCod2 host(rig.world, rig.adapter);
    EXPECT_TRUE(host.team_table().empty());
    rig.world.teams = std::vector<std::int32_t>{1, 2, 3};
    EXPECT_EQ(host.team_table(), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(Cod2BotWorldTick, WithoutABotHostStateTheTicksStepsAreAnInternalError) {
    TickWorld rig;
    rig.world.state = nullptr;
    BotHostCod2 host(rig.world, rig.adapter);
    // Making the host raised nothing; the check comes with the first operation that needs the
    // state.
    EXPECT_THROW(host.bot_records(), InternalError);
    EXPECT_THROW(run_bots_tick_cod2(rig.world, nullptr), InternalError);
    // The adapter makes nothing without bots or a level.
    bots::BotRecord record;
    bots::BotView view;
    EXPECT_EQ(host.adapt_usercmds(0, {}, record, view), std::nullopt);
}

TEST(Cod2BotWorldTick, WithoutBotsTheTickCountsTheLevelFrameAndFlushesTheGamesCommands) {
    TickWorld rig;
    // No bot record is added, so the counts of 1 below come from steps that run regardless of
    // bots.
    rig.world.running = true;
    bots::TickProfiler profiler;
    bots::testing::BotBrainTesting<bots::BotUsercmd> brain;
    bots::testing::BotPoolTesting pool;
    bots::testing::BotTacticsTesting tactics;
    const Cod2TickSeams seams{profiler, brain, pool, tactics, rig.adapter};
    bot_tick_cod2(rig.world, seams);
    EXPECT_EQ(rig.world.level_frames, 1u);
    EXPECT_EQ(rig.world.flushes, 1u);
    EXPECT_TRUE(rig.world.landed.empty());
    EXPECT_TRUE(rig.world.commands.empty());
}

}  // namespace
}  // namespace brov::bots::cod2
