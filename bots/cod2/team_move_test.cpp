/*
 * Drives the team move over a fake world and checks the two things it can change: the bot's record
 * and the commands sent for its slot. The first test has a menu and a connected client; the second
 * takes these away in turn and expects the record alone to change.
 */
#include "bots/cod2/team_move.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bots/cod2/world_testing.h"
#include "bots/console.h"
#include "testing/log_capture.h"

namespace brov::bots::cod2 {
namespace {

using testing::FieldWorld;

// A CoD2 world of 8 slots with a bot record in slot 0, whose client is in.
struct TeamMoveRig2 {
    // The life list starts filled so that the tests can see the move empty it.
    TeamMoveRig2() {
        world.state = &state;
        world.connections.resize(8);
        world.connections[0].in_use = true;
        BotRecord record;
        record.name = "bot0";
        record.requested_team = "allies";
        record.life_list_b = {4, 5};
        state.admin.records.emplace(0, std::move(record));
    }
    BotRecord& record() { return state.admin.records.at(0); }

    // Declared before world, which holds a pointer to it, so it is destroyed after world.
    BotHostStateCod2 state;
    FieldWorld world;
};

TEST(Cod2BotAdmin, ATeamMoveAnswersTheFirstTeamMenuAtOnce) {
    TeamMoveRig2 rig;
    // Two entries are team menus; the answer must name the first, at index 2. With server id 41
    // that makes "mr 41 2 axis".
    rig.world.menu_texts = {"weapon_american", "", "team_britishgerman", "team_other"};
    rig.world.id = 41;
    brov::testing::LogCapture log("cod2_bots_move.log");
    switch_bot_team_cod2(rig.world, 0, BOT_TEAM_AXIS);
    EXPECT_NE(log.text().find("cod2: bot 0 bot0 moves to axis"), std::string::npos) << log.text();
    EXPECT_EQ(rig.record().requested_team, "axis");
    EXPECT_TRUE(rig.record().life_list_b.empty());
    EXPECT_EQ(rig.world.commands, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "mr 41 2 axis"}}));
}

TEST(Cod2BotAdmin, ATeamMoveWithoutAMenuOrAClientOnlyChangesTheAsk) {
    // The menus, whether the client is in and whether the game is dm.
    using Case = std::tuple<std::vector<std::string>, bool, bool>;
    // In turn: a client in but no team menu, a team menu but no client, and deathmatch with no
    // menus, where the bot asks for autoassign.
    for (const auto& [menus, in_use, dm] : {Case{{"weapon_american", "class"}, true, false},
                                            Case{{"team_britishgerman"}, false, false}, Case{{}, true, true}}) {
        SCOPED_TRACE(::testing::PrintToString(menus));
        TeamMoveRig2 rig;
        rig.world.menu_texts = menus;
        rig.world.connections[0].in_use = in_use;
        rig.world.deathmatch = dm;
        switch_bot_team_cod2(rig.world, 0, dm ? BOT_TEAM_AUTO : BOT_TEAM_AXIS);
        EXPECT_EQ(rig.record().requested_team, dm ? "autoassign" : "axis");
        EXPECT_TRUE(rig.record().life_list_b.empty());
        EXPECT_TRUE(rig.world.commands.empty());
    }
    // A slot without a bot record is left alone.
    TeamMoveRig2 rig;
    rig.world.menu_texts = {"team_britishgerman"};
    // Menu and client are both there, so the absent record is what stops the move.
    rig.world.connections[3].in_use = true;
    switch_bot_team_cod2(rig.world, 3, BOT_TEAM_AXIS);
    EXPECT_FALSE(rig.state.admin.records.contains(3));
    EXPECT_TRUE(rig.world.commands.empty());
}

}  // namespace
}  // namespace brov::bots::cod2
