/*
 * Checks the CoD2 bots' administration on a host whose level is a recorder, so a test can read
 * both the host's tables and the calls that reached the game rules. Most tests build a
 * `BotAdminRig2`, add bots or clients, run one operation and look at what changed in the records,
 * the CoD2 tables and the client slots. The bot host state appears with the first bot, so
 * `bot_state` and `record` are of use only after an add.
 */
#include "hosts/cod2/bots/admin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "bots/menus.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "hosts/cod2/bots/world.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/console_testing.h"
#include "hosts/cod2/host_testing.h"
#include "math/game_random.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod2 {
namespace {

using testing::install_recorder;
using testing::new_server;

// A host of `slots` slots with a recording game state as its level.
struct BotAdminRig2 {
    explicit BotAdminRig2(std::uint64_t slots = 8, std::string gametype = "dm") : host(new_server(slots)) {
        recorder = &install_recorder(host);
        engine::set_cvar(host.cvars, "g_gametype", gametype);
        install_bot_admin_cod2(host);
    }
    // Needs a bot host state, and throws for a slot without a record, so a wrong slot ends the
    // test instead of reading an empty record.
    const bots::BotRecord& record(std::size_t slot) const { return host.bot_state->admin.records.at(slot); }

    Cod2Host host;
    testing::RecordingRules* recorder = nullptr;
};

TEST(Cod2BotAdmin, MissingCvarsReadZeroOrOff) {
    Cod2Host host(new_server());
    host.cvars = CvarStore{};
    EXPECT_EQ(read_bot_settings_cod2(host), bots::BotSettings{});
    engine::set_cvar(host.cvars, "br_bot_shoot", "1");
    engine::set_cvar(host.cvars, "br_bot_skill", "7");
    // The two changes moved the store's revision, so this reads the cvars anew instead of
    // returning the settings kept by the read above.
    const bots::BotSettings set = read_bot_settings_cod2(host);
    EXPECT_TRUE(set.shoot);
    // 7 is past the highest level and is brought down to 3.
    EXPECT_EQ(set.skill, 3);
    EXPECT_FALSE(set.retreat);
}

TEST(Cod2BotAdmin, NamesFollowTheTextOfBrBotNames) {
    struct Case {
        const char* names;
        bool nickname;
    };
    // "00" is the telling case: it reads as off in the settings, yet the bots still get nicknames,
    // since the names go by the text and not by its number.
    for (const Case& c : {Case{"00", true}, Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.names);
        BotAdminRig2 rig;
        engine::set_cvar(rig.host.cvars, "br_bot_names", c.names);
        EXPECT_FALSE(read_bot_settings_cod2(rig.host).names && std::string(c.names) == "00");
        ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
        ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 1u);
        if (c.nickname) {
            EXPECT_TRUE(rig.record(0).name.starts_with("[BOT] "));
            EXPECT_NE(rig.record(0).name, rig.record(1).name);
        } else {
            EXPECT_EQ(rig.record(0).name, "bot0");
            EXPECT_EQ(rig.record(1).name, "bot1");
            // One of two removed: the next bot counts one bot before it.
            cod2_drop_client(rig.host, 0, "EXE_PLAYERKICKED");
            ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
            // The number counts the other bots and not the slot: with "bot1" still in slot 1, the
            // bot now in slot 0 is "bot1" as well.
            EXPECT_EQ(rig.record(0).name, "bot1");
        }
    }
}

TEST(Cod2BotAdmin, ApplyingSettingsRecordsFirstThenPushesChanges) {
    BotAdminRig2 rig;
    engine::set_cvar(rig.host.cvars, "br_bot_skill", "1");
    ASSERT_TRUE(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt));
    // Bot 0 takes its level from the cvar and bot 1 is given one; the last check turns on this
    // difference.
    ASSERT_TRUE(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::uint8_t{3}));
    BotHostStateCod2& state = *rig.host.bot_state;
    state.admin.records.at(0).retreat_plan = bots::RetreatPlan{};
    // Set by hand to disagree with the first push, so a push that touched the bots would show.
    state.admin.records.at(0).shoot = true;

    bots::BotSettings settings;
    settings.shoot = false;
    settings.skill = 2;
    settings.retreat = true;
    apply_bot_settings_cod2(state, settings);
    // The first push only records.
    EXPECT_EQ(state.admin.records.at(0).shoot, true);
    EXPECT_TRUE(bots::bot_skill_matches(state.admin.records.at(0).skill, 1));
    EXPECT_FALSE(state.admin.applied_shoot);

    // Now each of the three settings differs from the recorded one and is pushed: shooting stays
    // on, the plan is dropped and bot 0 goes from level 1 to 0.
    settings.shoot = true;
    settings.skill = 0;
    settings.retreat = false;
    apply_bot_settings_cod2(state, settings);
    for (const auto& [slot, record] : state.admin.records) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(record.shoot, true);
        EXPECT_FALSE(record.retreat_plan);
    }
    EXPECT_TRUE(state.new_bot_shoot);
    EXPECT_TRUE(bots::bot_skill_matches(state.admin.records.at(0).skill, 0));
    // The bot of an explicit level keeps it.
    EXPECT_TRUE(bots::bot_skill_matches(state.admin.records.at(1).skill, 3));
}

TEST(Cod2BotAdmin, StartUpBotsAskTheirTeamsAndStopAtTheFirstFullSearch) {
    struct Case {
        const char* gametype;
        std::vector<std::string> asks;
    };
    // "DM" is the odd one: only an exact "dm" is free of teams, so these bots are dealt out to
    // allies and axis in turn.
    for (const Case& c : {Case{"tdm", {"allies", "axis", "allies"}}, Case{"dm", {"autoassign", "autoassign", "autoassign"}},
                          Case{"DM", {"allies", "axis", "allies"}}}) {
        SCOPED_TRACE(c.gametype);
        BotAdminRig2 rig(8, c.gametype);
        EXPECT_EQ(add_bots_at_start_cod2(rig.host, 3, false), (std::vector<std::size_t>{0, 1, 2}));
        for (std::size_t slot = 0; slot < 3; ++slot) EXPECT_EQ(rig.record(slot).requested_team, c.asks[slot]);
        EXPECT_EQ(rig.host.bot_state->admin.manual_count, 3u);
        EXPECT_FALSE(rig.host.bot_state->new_bot_shoot);
        EXPECT_EQ(rig.host.engine.clients[0].ping, engine::PING_NONE);
    }

    brov::testing::LogCapture log("cod2_bots_no_slot.log");
    BotAdminRig2 small(2);
    // Five are wanted and two fit. The third search fails and ends the run, so the warning comes
    // once and not three times, and the manual count covers only the bots that got in.
    EXPECT_EQ(add_bots_at_start_cod2(small.host, 5, true).size(), 2u);
    const std::string text = log.text();
    const std::size_t warned = text.find("cod2: no free slot for a bot");
    ASSERT_NE(warned, std::string::npos) << text;
    EXPECT_EQ(text.find("cod2: no free slot for a bot", warned + 1), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::engine::bots"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN"), std::string::npos) << text;
    EXPECT_EQ(small.host.bot_state->admin.manual_count, 2u);
}

TEST(Cod2BotAdmin, ABotRecordHasTheCod2TableAndReplacesAnOldOne) {
    BotAdminRig2 rig;
    ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_ALLIES, std::nullopt), 0u);
    const bots::BotRecord& made = rig.record(0);
    // Compares addresses: the record refers to the one CoD2 table and holds no copy of it.
    EXPECT_EQ(made.bot_weapon_table.data(), bots::cod2_weapon_table().data());
    EXPECT_EQ(made.retreat, 1);
    EXPECT_EQ(made.rng & 1, 1u);
    EXPECT_TRUE(rig.host.engine.clients[0].bot);
    EXPECT_EQ(rig.host.bot_state->game.bots.count(0), 1u);

    bots::BotRecord other = bots::new_bot_record("axis", true, 4, bots::cod2_weapon_table());
    other.name = "second";
    insert_bot_record_cod2(*rig.host.bot_state, 0, other);
    EXPECT_EQ(rig.record(0).name, "second");
    EXPECT_EQ(rig.host.bot_state->admin.records.size(), 1u);
}

TEST(Cod2BotAdmin, ABotsSeedIsOneDrawOfTheGameRandom) {
    BotAdminRig2 rig;
    engine::set_cvar(rig.host.cvars, "br_bot_names", "0");
    ASSERT_NE(rig.host.engine.random, nullptr);
    // A copy of the generator, so the draw can be foretold without moving the host's own.
    math::GameRandom expected = *rig.host.engine.random;
    const std::uint32_t draw = math::game_random(expected);
    ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // The lowest bit is forced on: a draw of 6 gives a seed of 7, and 7 stays 7.
    EXPECT_EQ(rig.record(0).rng, std::uint64_t{draw} | 1);
    // Nothing else drew: the next draws agree.
    EXPECT_EQ(math::game_random(expected), math::game_random(*rig.host.engine.random));
}

TEST(Cod2BotAdmin, CapacityCountsFreePublicSlotsAndTheBots) {
    BotAdminRig2 rig(6);
    engine::set_cvar(rig.host.cvars, "sv_privateClients", "2");
    EXPECT_EQ(bot_capacity_cod2(rig.host), 4u);
    testing::place_client(rig.host, 3, engine::ConnState::Active);
    EXPECT_EQ(bot_capacity_cod2(rig.host), 3u);
    // The private slots are 0 and 1, so the first free public one is 2. Slots 4 and 5 stay free,
    // and with the bot that makes 3 again.
    ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 2u);
    EXPECT_EQ(bot_capacity_cod2(rig.host), 3u);
    for (const auto& [text, team] : {std::pair{"dm", false}, {"tdm", true}, {"Dm", true}, {"", true}}) {
        SCOPED_TRACE(text);
        engine::set_cvar(rig.host.cvars, "g_gametype", text);
        EXPECT_EQ(is_team_game_cod2(rig.host), team);
    }
}

TEST(Cod2BotAdmin, ATeamMoveThroughTheHostGoesOutAsTheNextClientCommand) {
    BotAdminRig2 rig(8, "tdm");
    ASSERT_EQ(add_bot_cod2(rig.host, bots::BOT_TEAM_ALLIES, std::nullopt), 0u);
    rig.host.engine.clients[0].state = engine::ConnState::Active;
    const brov::cod1::CsRange menus = engine::cs_layout_cod2().range(engine::ConfigStringKind::Menu);
    rig.host.configstrings.table[menus.first] = "weapon_american";
    // The third menu entry: its offset 2 is the 2 in the "mr" call expected below.
    rig.host.configstrings.table[menus.first + 2] = "team_britishgerman";
    rig.host.engine.server_id = 41;
    const std::int32_t before = rig.host.slots[0].last_client_command;
    brov::testing::LogCapture log("cod2_bots_move.log");
    BotWorldCod2(rig.host).switch_team(0, bots::BOT_TEAM_AXIS);
    EXPECT_NE(log.text().find(fmt::format("cod2: bot 0 {} moves to axis", rig.record(0).name)), std::string::npos)
        << log.text();
    EXPECT_EQ(rig.record(0).requested_team, "axis");
    // The move used up exactly one client command number, so it took the command path and did not
    // go straight to the rules.
    EXPECT_EQ(rig.host.slots[0].last_client_command, before + 1);
    EXPECT_NE(std::find(rig.recorder->calls.begin(), rig.recorder->calls.end(), "mr 0 2  axis"),
              rig.recorder->calls.end())
        << ::testing::PrintToString(rig.recorder->calls);
}

TEST(Cod2BotAdmin, DropsKicksAndRemovalsLeaveNoEntryOfTheSlot) {
    BotAdminRig2 rig;
    ASSERT_TRUE(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt));
    ASSERT_TRUE(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt));
    testing::place_client(rig.host, 2, engine::ConnState::Active, "Human");
    // Used to the end of the test, past the last bot's removal: the state stays once made, even
    // with no records left.
    BotHostStateCod2& state = *rig.host.bot_state;
    // Indexing makes the entries: one for a bot and one for the human, who has no record but must
    // be purged all the same.
    state.driver.sight_cache[1];
    state.driver.sight_cache[2];

    cod2_drop_client(rig.host, 2, "EXE_DISCONNECTED");
    EXPECT_EQ(state.admin.records.size(), 2u);
    EXPECT_FALSE(state.driver.sight_cache.contains(2));

    cod2_drop_client(rig.host, 1, "EXE_PLAYERKICKED");
    EXPECT_FALSE(state.admin.records.contains(1));
    EXPECT_FALSE(state.game.bots.contains(1));
    EXPECT_FALSE(state.driver.sight_cache.contains(1));

    EXPECT_EQ(testing::run_console(rig.host, "removebot all"), fmt::format("removed {}\n", rig.record(0).name));
    EXPECT_TRUE(state.admin.records.empty());
    EXPECT_TRUE(state.game.bots.empty());

    // The upkeep's kick: one bot over a manual count of none.
    ASSERT_TRUE(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt));
    state.admin.manual_count = 0;
    bot_upkeep_cod2(rig.host);
    EXPECT_TRUE(state.admin.records.empty());
    EXPECT_TRUE(state.game.bots.empty());
    EXPECT_FALSE(rig.host.engine.clients[0].in_use);
}

TEST(Cod2BotAdmin, TheCommandRingIsCopiedBetweenTwoSequences) {
    engine::ReliableCommandRing ring(64);
    // 64 slots are written 70 times: 65 to 70 land on slots 1 to 6 over the oldest commands, so 68
    // is read from slot 4. Both ends of the asked range are included.
    for (std::int32_t k = 1; k <= 70; ++k) ring.slots[static_cast<std::size_t>(k % 64)] = fmt::format("cmd {}", k);
    EXPECT_EQ(bots::copy_command_ring(ring, 68, 70), (std::vector<std::string>{"cmd 68", "cmd 69", "cmd 70"}));
    ring.slots[5] = "five";
    ring.slots[6] = "six";
    ring.slots[7] = "seven";
    EXPECT_EQ(bots::copy_command_ring(ring, 5, 7), (std::vector<std::string>{"five", "six", "seven"}));
    // An end before the start asks for nothing, and nothing comes back instead of a walk around
    // the ring.
    EXPECT_TRUE(bots::copy_command_ring(ring, 8, 7).empty());
}

TEST(Cod2BotAdmin, ALevelLoadRebuildsTheBotsWorldOnlyWithAState) {
    for (const bool same_map : {true, false}) {
        SCOPED_TRACE(same_map);
        BotAdminRig2 rig;
        std::vector<bool> told;
        rig.host.bots_level_change = [&told](bool same) { told.push_back(same); };
        ASSERT_TRUE(add_bot_cod2(rig.host, bots::BOT_TEAM_AUTO, std::nullopt));
        BotHostStateCod2& state = *rig.host.bot_state;
        state.nav.nav_graph = std::make_shared<nav::NavGraph>();
        const std::uint64_t generation = state.nav.nav_generation;
        state.admin.records.at(0).life_text = "team_american";
        state.game.bots.at(0).entity_memory[3] = 1;
        bots_level_load_cod2(rig.host, same_map);
        EXPECT_EQ(state.nav.nav_graph != nullptr, same_map);
        // A kept graph keeps its generation, while a change of map drops the graph and counts the
        // generation up by one.
        EXPECT_EQ(state.nav.nav_generation, same_map ? generation : generation + 1);
        EXPECT_TRUE(state.admin.records.at(0).life_text.empty());
        EXPECT_EQ(state.game.bots.at(0), bots::cod2::new_cod2_bot_state());
        EXPECT_EQ(told, (std::vector<bool>{same_map}));
    }
    // Without a state the load does nothing at all: no notice goes out and no state is made on the
    // way.
    BotAdminRig2 none;
    bool told = false;
    none.host.bots_level_change = [&told](bool) { told = true; };
    bots_level_load_cod2(none.host, false);
    EXPECT_FALSE(told);
    EXPECT_FALSE(none.host.bot_state);
}

TEST(Cod2BotAdmin, NoBotsAndNoMinimumNeverMakeAState) {
    BotAdminRig2 rig;
    for (int frame = 0; frame < 3; ++frame) {
        rig.host.server_time += 600;
        SV_BotFrame_cod2(rig.host);
    }
    // Bot frames and the listing below both run without a state; the listing then prints its
    // header, zero counts and the settings.
    EXPECT_FALSE(rig.host.bot_state);
    EXPECT_EQ(testing::run_console(rig.host, "listbots"),
              "num team    score pinned skill name\n0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 0, "
              "br_bot_autobalance 1, br_bot_shoot 1, br_bot_skill 1, br_bot_retreat 1\n");
    engine::set_cvar(rig.host.cvars, "br_bot_minplayers", "2");
    rig.host.server_time += 600;
    // One frame is enough to make the state and both bots.
    SV_BotFrame_cod2(rig.host);
    ASSERT_TRUE(rig.host.bot_state);
    EXPECT_EQ(rig.host.bot_state->admin.records.size(), 2u);
}

}  // namespace
}  // namespace brov::hosts::cod2
