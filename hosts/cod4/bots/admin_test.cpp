#include "hosts/cod4/bots/admin.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bots/menus.h"
#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {
namespace {

using testing::console_host_cod4;
using testing::run_console_cod4;

struct BotAdminRig4 {
    BotAdminRig4() : host(console_host_cod4()) { install_bot_admin_cod4(host); }
    BotHostStateCod4& state() { return *bot_host_state_cod4(host); }

    Cod4Host host;
};

TEST(Cod4BotAdmin, SettingsReadZeroOrOffWhenMissing) {
    BotAdminRig4 rig;
    rig.host.cvars = CvarStore{};
    EXPECT_EQ(read_bot_settings_cod4(rig.host), bots::BotSettings{});
    engine::set_cvar(rig.host.cvars, "br_bot_autobalance", "2");
    engine::set_cvar(rig.host.cvars, "br_bot_minplayers", "-4");
    const bots::BotSettings set = read_bot_settings_cod4(rig.host);
    EXPECT_TRUE(set.autobalance);
    EXPECT_EQ(set.minplayers, 0);
}

TEST(Cod4BotAdmin, ABotConnectsFlaggedWithAFreshClientState) {
    BotAdminRig4 rig;
    engine::set_cvar(rig.host.cvars, "br_bot_names", "00");
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    const engine::ClientConn& conn = rig.host.engine.clients[0];
    EXPECT_TRUE(conn.in_use);
    EXPECT_TRUE(conn.bot);
    EXPECT_EQ(conn.ping, 0);
    const bots::BotRecord& record = rig.state().admin.records.at(0);
    EXPECT_TRUE(record.name.starts_with("[BOT] ")) << record.name;
    EXPECT_EQ(conn.userinfo, fmt::format("\\name\\{}\\rate\\25000\\snaps\\20", record.name));
    EXPECT_EQ(record.requested_team, "autoassign");
    EXPECT_EQ(record.bot_weapon_table.data(), bots::cod1_weapon_table().data());
    const game::cod4::StatsBlock fresh = game::cod4::client_state_init_cod4();
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), rig.host.slots[0].stats.begin(), rig.host.slots[0].stats.end()));
    EXPECT_EQ(rig.host.slots[0].stats_flags, 127);
}

TEST(Cod4BotAdmin, StartUpBotsAlternateTeamsAndCapacityCountsThem) {
    BotAdminRig4 rig;
    rig.host.gametype = "war";
    engine::set_cvar(rig.host.cvars, "g_gametype", "war");
    engine::set_cvar(rig.host.cvars, "br_bot_names", "0");
    EXPECT_EQ(bot_capacity_cod4(rig.host), 8u);
    EXPECT_EQ(add_bots_at_start_cod4(rig.host, 3, true), (std::vector<std::size_t>{0, 1, 2}));
    const char* asks[] = {"allies", "axis", "allies"};
    for (std::size_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(rig.state().admin.records.at(slot).requested_team, asks[slot]);
        EXPECT_EQ(rig.state().admin.records.at(slot).name, fmt::format("bot{}", slot));
    }
    EXPECT_EQ(rig.state().admin.manual_count, 3u);
    EXPECT_EQ(bot_capacity_cod4(rig.host), 8u);
    EXPECT_TRUE(is_team_game_cod4(rig.host));
    engine::set_cvar(rig.host.cvars, "g_gametype", "dm");
    EXPECT_FALSE(is_team_game_cod4(rig.host));
}

TEST(Cod4BotAdmin, KickbotRemovesTheLowestBotAndPurgesIt) {
    BotAdminRig4 rig;
    engine::set_cvar(rig.host.cvars, "br_bot_names", "0");
    ASSERT_EQ(add_bots_at_start_cod4(rig.host, 2, true).size(), 2u);
    EXPECT_EQ(run_console_cod4(rig.host, "kickbot 1"), "removed bot1\n");
    EXPECT_FALSE(rig.state().admin.records.contains(1));
    EXPECT_TRUE(rig.state().admin.records.contains(0));
    EXPECT_EQ(rig.state().admin.manual_count, 1u);
}

TEST(Cod4BotAdmin, AMoveWithoutATeamMenuChangesOnlyTheAsk) {
    BotAdminRig4 rig;
    engine::set_cvar(rig.host.cvars, "g_gametype", "war");
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_ALLIES, std::nullopt), 0u);
    bots::BotRecord& record = rig.state().admin.records.at(0);
    record.life_list_b = {4, 5};
    const std::int32_t before = rig.host.slots[0].last_client_command;
    EXPECT_EQ(find_team_menu_cod4(rig.host), std::nullopt);
    switch_bot_team_cod4(rig.host, 0, bots::BOT_TEAM_AXIS);
    EXPECT_EQ(record.requested_team, "axis");
    EXPECT_TRUE(record.life_list_b.empty());
    EXPECT_EQ(rig.host.slots[0].last_client_command, before);
    // A slot without a bot record is left alone.
    switch_bot_team_cod4(rig.host, 5, bots::BOT_TEAM_AXIS);
    EXPECT_FALSE(rig.state().admin.records.contains(5));
}

TEST(Cod4BotAdmin, TheUpkeepKeepsBotsFromTimingOut) {
    BotAdminRig4 rig;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // Well past both the connect and the active time-out, checked more
    // often than the time-out step forgives.
    for (int step = 0; step < 10; ++step) {
        rig.host.server_time += 100000;
        bot_upkeep_cod4(rig.host);
        check_timeouts_cod4(rig.host);
    }
    const engine::ClientConn& conn = rig.host.engine.clients[0];
    EXPECT_TRUE(conn.in_use);
    EXPECT_NE(conn.state, engine::ConnState::Dropped);
    EXPECT_EQ(conn.last_packet_time, rig.host.server_time);
}

TEST(Cod4BotAdmin, WithoutBotsNoStateIsMade) {
    BotAdminRig4 rig;
    bot_upkeep_cod4(rig.host);
    EXPECT_EQ(bot_host_state_cod4(rig.host), nullptr);
    EXPECT_EQ(run_console_cod4(rig.host, "listbots"),
              "num team    score pinned skill name\n0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 0, "
              "br_bot_autobalance 1, br_bot_shoot 1, br_bot_skill 1, br_bot_retreat 1\n");
}

}  // namespace
}  // namespace brov::hosts::cod4
