/*
 * Checks the two effects of a team move separately: the team noted in the bot's record, and the
 * menu answer sent as a client command. One rig has no level and so no menus; the other builds on
 * it and writes menu names into a loaded level's configstrings. The cases then vary the menus and
 * whether the slot's client is present.
 */
#include "bots/cod4/team_move.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bots/cod4/world_testing.h"
#include "bots/console.h"
#include "engine/configstrings.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "testing/log_capture.h"

namespace brov::bots::cod4 {
namespace {

using testing::FieldWorld;
using Commands = std::vector<std::pair<std::uint64_t, std::string>>;

// A CoD4 world of 8 slots with a bot record in slot 0, whose client is in,
// and no level.
struct TeamMoveRig4 {
    TeamMoveRig4() {
        world.table_size = 8;
        world.in_use = {0};
        // The state has to exist before the record can be placed in it.
        world.ensure_state(true);
        BotRecord record;
        record.name = "bot0";
        // Starts on another team than the tests ask for, so a changed request is visible.
        record.requested_team = "allies";
        world.state->admin.records.emplace(0, std::move(record));
    }
    BotRecord& record() { return world.state->admin.records.at(0); }

    FieldWorld world;
};

TEST(Cod4BotAdmin, AMoveWithoutATeamMenuChangesOnlyTheAsk) {
    TeamMoveRig4 rig;
    // Filled beforehand so that the test can see the move empty it.
    rig.record().life_list_b = {4, 5};
    // Without a level the menu list is empty, so no name can match.
    EXPECT_EQ(find_team_menu_cod4(rig.world), std::nullopt);
    switch_bot_team_cod4(rig.world, 0, BOT_TEAM_AXIS);
    EXPECT_EQ(rig.record().requested_team, "axis");
    EXPECT_TRUE(rig.record().life_list_b.empty());
    EXPECT_TRUE(rig.world.client_commands.empty());
    // A slot without a bot record is left alone.
    switch_bot_team_cod4(rig.world, 5, BOT_TEAM_AXIS);
    EXPECT_FALSE(rig.world.state->admin.records.contains(5));
}

// The rig with the test level running, whose menus are set by `menus`
// (menu number, name).
struct TeamMenuRig4 : TeamMoveRig4 {
    explicit TeamMenuRig4(const std::vector<std::pair<std::uint32_t, std::string>>& menus) {
        // The level must be loaded before the world can point at it; the fixture stays a member so
        // that the pointer holds for the whole test.
        fixture.load();
        world.running_level = &*fixture.level;
        game::level::LevelState& level = *world.running_level->state;
        const brov::cod1::CsRange& range = level.configstring_layout().range(engine::ConfigStringKind::Menu);
        // Menu numbers count from the start of the menu range, so menu 3 is written at
        // `range.first + 3`.
        for (const auto& [n, name] : menus) level.own.configstrings.table.at(range.first + n) = name;
    }

    game::cod4::testing::Cod4Level fixture;
};

TEST(Cod4BotAdmin, AMoveAnswersTheFirstTeamMenuAtOnce) {
    // Menu 1 lacks the "team_" prefix and menu 5 has it but comes later, so 3 is the expected
    // pick.
    TeamMenuRig4 rig({{1, "class"}, {3, "team_marinesopfor"}, {5, "team_other"}});
    rig.world.id = 31;
    EXPECT_EQ(find_team_menu_cod4(rig.world), 3u);
    brov::testing::LogCapture log("cod4_bots_move.log");
    switch_bot_team_cod4(rig.world, 0, BOT_TEAM_AXIS);
    EXPECT_EQ(rig.record().requested_team, "axis");
    EXPECT_NE(log.text().find("cod4: bot 0 bot0 moves to axis"), std::string::npos) << log.text();
    // The answer carries the server id 31, the menu number 3 and the team name.
    EXPECT_EQ(rig.world.client_commands, (Commands{{0, "mr 31 3 axis"}}));
}

TEST(Cod4BotAdmin, AMoveOfABotWhoseClientLeftSendsNothing) {
    TeamMenuRig4 rig({{0, "team_marinesopfor"}});
    rig.world.deathmatch = true;
    // The record stays while the client is gone, so the request below changes but no command is
    // sent.
    rig.world.in_use.clear();
    EXPECT_EQ(find_team_menu_cod4(rig.world), 0u);
    switch_bot_team_cod4(rig.world, 0, BOT_TEAM_AUTO);
    EXPECT_EQ(rig.record().requested_team, "autoassign");
    EXPECT_TRUE(rig.world.client_commands.empty());
}

}  // namespace
}  // namespace brov::bots::cod4
