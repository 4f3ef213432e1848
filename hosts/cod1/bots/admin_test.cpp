/*
 * Runs the bot administration against a server state built in memory, with an installed level and
 * a captured console. The fixture's helpers set cvars, write menu configstrings and queue server
 * commands, and the tests then compare the bot records, the queued answers and the printed text.
 * Time moves only where a test writes the level clock, so the upkeep tests step it by hand. Most
 * adds go through `add_bot_cod1` directly; the console tests also cover how the typed line is
 * read.
 */
#include "hosts/cod1/bots/admin.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "bots/menus.h"
#include "bots/names.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/host/game_host.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/slots_testing.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

// One server with a running level, by default protocol 1 with 8 empty slots. Protocol 22 selects
// the other weapon table.
struct BotAdminFixture {
    ServerStateCod1 server;

    explicit BotAdminFixture(std::int32_t protocol = 1, std::uint64_t slots = 8)
        : server(testing::server_cod1(slots, protocol)) {
        server.protocol.number = protocol;
        testing::install_level(server, protocol);
        server.no_level = false;
        server.console.capture.emplace();
    }
    // Writes to the running level's cvars, so it needs the level that the constructor installs.
    void set(std::string_view name, std::string_view value) { engine::set_cvar(*level_cvars_cod1(server), name, value); }
    bots::BotSettings settings() { return read_bot_settings_cod1(server); }
    std::string console(std::string_view line) {
        // Starts a new capture for each line, so the returned text holds nothing printed earlier.
        // The text is the finished chunks followed by the one still being filled.
        server.console.capture.emplace();
        (void)cod1_console_dispatch(server, line, testing::at_ms(50'000));
        std::string out;
        for (const std::string& chunk : server.console.capture->chunks) out += chunk;
        return out + server.console.capture->current;
    }
    // The menu configstring `n` of the level's table.
    void menu(std::int64_t n, std::string text) {
        game::level::LevelState& state = *server.level->state;
        const std::int64_t base = state.configstring_layout().range(engine::ConfigStringKind::Menu).first;
        // `at` throws for an index outside the table, so a wrong menu number fails the test
        // instead of writing past the end.
        state.configstrings().table.at(static_cast<std::size_t>(base + n)) = std::move(text);
    }
    // Puts the text into the client's reliable command ring, the place `read` takes it from.
    void command(std::size_t slot, std::string_view text) {
        (void)queue_server_command_cod1(server.engine.clients[slot], server.table.slots[slot], text);
    }
    // Returns only the answer texts. The serial 9 comes back as the second word of each answer, as
    // in "mr 9 4 axis".
    std::vector<std::string> read(std::size_t slot, std::uint8_t serial = 9) {
        std::vector<bots::BotCommand> out;
        (void)read_bot_commands_cod1(server, slot, serial, out);
        std::vector<std::string> texts;
        for (const bots::BotCommand& c : out) texts.push_back(c.text);
        return texts;
    }
};

TEST(BotAdminCod1, ABotInSlotFourWithNamesOffIsBotFive) {
    BotAdminFixture f(22);
    // Clients in slots 0 to 3 make slot 4 the first free one. The name counts from 1, which gives
    // "bot5".
    for (std::size_t slot = 0; slot < 4; ++slot) testing::place_client(f.server, slot);
    f.set("br_bot_names", "0");
    const std::optional<std::size_t> slot = add_bot_cod1(f.server, bots::BOT_TEAM_AXIS, f.settings(), std::nullopt);
    ASSERT_EQ(slot, 4u);
    const ClientSlotCod1& client = *f.server.slots[4];
    const engine::ClientConn& client_conn = f.server.engine.clients[4];
    EXPECT_EQ(client.name, "bot5");
    // The port is the slot's bits inverted in 16 bits: for slot 4 that is 65535 - 4 = 65531.
    EXPECT_EQ(client_conn.remote, platform::SocketAddress::v4(0x7F000001u, 0xFFFF - 4));
    EXPECT_EQ(client_conn.qport, 0x7004);
    EXPECT_TRUE(client_conn.bot);
    EXPECT_EQ(client.pseudo_port, 5);
    EXPECT_EQ(client_conn.userinfo, "\\name\\bot5\\snaps\\20\\rate\\25000\\cl_anonymous\\0");
    const bots::BotRecord& record = f.server.bots.manager.records.at(4);
    EXPECT_EQ(record.name, "bot5");
    EXPECT_EQ(record.requested_team, "axis");
    // Comparing the data pointers shows that the record refers to the shared table itself, where
    // equal contents would not tell.
    EXPECT_EQ(record.bot_weapon_table.data(), bots::uo_weapon_table().data());
    EXPECT_NE(record.rng, 0u);
    EXPECT_TRUE(f.server.slot_game->has_bot_record(f.server, 4));
    // Auto connects as allies on CoD1.
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_AUTO, f.settings(), std::nullopt), 5u);
    EXPECT_EQ(f.server.bots.manager.records.at(5).requested_team, "allies");
    EXPECT_EQ(f.server.bots.manager.records.at(5).bot_weapon_table.data(), bots::uo_weapon_table().data());
    // A second server with the default protocol 1 shows the other weapon table. Names are left on
    // here, hence the drawn name with its "[BOT] " prefix.
    BotAdminFixture cod1;
    ASSERT_EQ(add_bot_cod1(cod1.server, bots::BOT_TEAM_ALLIES, cod1.settings(), std::nullopt), 0u);
    EXPECT_EQ(cod1.server.bots.manager.records.at(0).bot_weapon_table.data(), bots::cod1_weapon_table().data());
    EXPECT_TRUE(cod1.server.bots.manager.records.at(0).name.starts_with("[BOT] "));
}

TEST(BotAdminCod1, PrivateAndZombieSlotsAreNotFree) {
    brov::testing::LogCapture log("bot_admin_no_slot.log");
    BotAdminFixture f(1, 4);
    // Of the 4 slots, 0 and 1 are private and 2 holds a zombie, which leaves slot 3 as the one
    // place for a bot.
    f.set("sv_privateClients", "2");
    f.server.zombies[2].emplace(init_client_slot_cod1(f.server.engine.clients[2], f.server.table.slots[2],
                                                      testing::PUBLIC_CLIENT, 1, 1, "\\name\\gone", {}));
    f.server.engine.clients[2].state = engine::ConnState::Dropped;
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt), 3u);
    // Slot 3 is taken now, so the second add fails and writes the warning looked for below.
    EXPECT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt), std::nullopt);
    EXPECT_NE(log.text().find("brov_server::server::bot_admin"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("no free slot for a bot"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("client 3 [BOT] "), std::string::npos) << log.text();
    // With all 4 slots private the search has no slot to look at, and the console prints its own
    // message.
    f.set("sv_privateClients", "4");
    EXPECT_EQ(f.console("addbot axis"), "addbot: no free public slot\n");
}

TEST(BotAdminCod1, TheGeneratorsStartFromTheSeed) {
    bots::BotManager manager;
    init_bot_admin_cod1(manager, 0x1234, 3, false);
    // 0x1234 is made odd, 0x1235, for the name draws. The seed draws take it with the low bit
    // cleared, which is 0x1234 again.
    EXPECT_EQ(manager.name_draws, 0x1235ull ^ 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(manager.seed_draws, 0x1234ull ^ 0xD1B54A32D192ED03ull);
    EXPECT_EQ(manager.manual_count, 3u);
    EXPECT_FALSE(manager.applied_shoot);
    EXPECT_EQ(manager.applied_skill, 1);
    // Peaceful start-up bots take the applied shoot flag.
    BotAdminFixture f;
    init_bot_admin_cod1(f.server.bots.manager, 0x1234, 3, false);
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt), 0u);
    // The settings were not touched, so the false can only come from the applied choice set at the
    // start.
    EXPECT_EQ(f.server.bots.manager.records.at(0).shoot, false);
}

TEST(BotAdminCod1, NamedTeamAddsArePinnedWithTheirExplicitLevel) {
    BotAdminFixture f;
    // The level 9 is brought down to 3, the highest one. Both bots get it as an explicit level,
    // and both are pinned because a team was named.
    EXPECT_EQ(f.console("addbot axis 2 skill 9"), "added 2 bot(s) to axis\n");
    const bots::BotManager& manager = f.server.bots.manager;
    EXPECT_EQ(manager.pinned, (std::set<std::uint64_t>{0, 1}));
    EXPECT_EQ(manager.explicit_skills, (std::map<std::uint64_t, std::uint8_t>{{0, 3}, {1, 3}}));
    EXPECT_TRUE(bots::bot_skill_matches(manager.records.at(1).skill, 3));
    EXPECT_EQ(manager.manual_count, 2u);
    // A missing level, a lone dash, a count with a letter behind it and an unknown team each print
    // the usage line.
    for (std::string_view bad : {"addbot skill", "addbot -", "addbot 5x", "addbot blue"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(f.console(bad), "usage: addbot [allies|axis|auto] [count] [skill 0-3]\n");
    }
}

// One `out` is used for all the calls, so the last check shows that none of these states produced
// an answer.
TEST(BotAdminCod1, ReadingCommandsAnswersByTheSlotsState) {
    BotAdminFixture f;
    std::vector<bots::BotCommand> out;
    EXPECT_EQ(read_bot_commands_cod1(f.server, 2, 9, out), 0);  // free slot
    testing::place_client(f.server, 2, testing::PUBLIC_CLIENT, "human", CS_CONNECTED);
    EXPECT_EQ(read_bot_commands_cod1(f.server, 2, 9, out), 0);  // no bot record
    // The table has slots 0 to 7, so 8 is the first number past it.
    EXPECT_THROW(read_bot_commands_cod1(f.server, 8, 9, out), InternalError);
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt), 0u);
    EXPECT_EQ(read_bot_commands_cod1(f.server, 0, 9, out), 1);
    // The state is set by hand and stays primed to the end. Only the new player changes the result
    // from 2 to 0.
    f.server.engine.clients[0].state = CS_PRIMED;
    EXPECT_EQ(read_bot_commands_cod1(f.server, 0, 9, out), 2);
    f.server.slots[0]->player.emplace(new_player_cod1({}, 0.0f, {}));
    EXPECT_EQ(read_bot_commands_cod1(f.server, 0, 9, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(BotAdminCod1, ServerInfoScreensCloseEveryTimeAndMenusAnswerOnce) {
    BotAdminFixture f;
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_AXIS, f.settings(), std::nullopt), 0u);
    f.menu(3, "serverinfo_dm");
    f.menu(4, "team_americangerman");
    f.menu(5, "weapon_americangerman");
    f.set("scr_allow_mp40", "1");
    // Menu 4 is opened twice within one read to show that the second opening gets no second
    // answer.
    f.command(0, "t 3");
    f.command(0, "t 4");
    f.command(0, "t 4");
    // The close comes first because closes are written out ahead of the menu answers.
    EXPECT_EQ(f.read(0), (std::vector<std::string>{"mr 9 3 close", "mr 9 4 axis"}));
    EXPECT_EQ(f.server.bots.manager.records.at(0).life_text, "team_americangerman");
    // Opening both again separates the two rules: the server-info screen is closed once more,
    // while the team menu was answered in this life and stays silent.
    f.command(0, "t 3");
    f.command(0, "t 4");
    EXPECT_EQ(f.read(0), (std::vector<std::string>{"mr 9 3 close"}));
    // A server-info screen never becomes the main menu.
    EXPECT_EQ(f.server.bots.manager.records.at(0).life_text, "team_americangerman");
    f.command(0, "t 5");
    // The weapon follows from the one allow cvar set above; an allow cvar that does not exist
    // forbids its weapon.
    EXPECT_EQ(f.read(0), (std::vector<std::string>{"mr 9 5 mp40_mp"}));
    // The map-restart notice forgets the answers; the same weapon comes again.
    f.command(0, "B");
    f.command(0, "t 4");
    f.command(0, "t 5");
    EXPECT_EQ(f.read(0), (std::vector<std::string>{"mr 9 4 axis", "mr 9 5 mp40_mp"}));
    // Negative and out-of-table indexes are looked up checked and name no
    // menu; a lone "+" is no menu open.
    f.command(0, "B");
    f.command(0, "t -2000");
    f.command(0, "t +");
    f.command(0, "t 99999");
    EXPECT_TRUE(f.read(0).empty());
    EXPECT_EQ(f.server.bots.manager.records.at(0).life_text, "");
    // This command gives no answer but leaves its number in the record.
    f.command(0, "a 63");
    EXPECT_TRUE(f.read(0).empty());
    EXPECT_EQ(f.server.bots.manager.records.at(0).noted_number, 63);
}

TEST(BotAdminCod1, TheWeaponAllowTestNeedsTheCvarOnARunningLevel) {
    BotAdminFixture f;
    // The cvar does not exist yet, and on a running level that means forbidden.
    EXPECT_FALSE(cod1_weapon_allowed(f.server, "scr_allow_bar"));
    f.set("scr_allow_bar", "0.5");
    EXPECT_TRUE(cod1_weapon_allowed(f.server, "scr_allow_bar"));
    f.set("scr_allow_bar", "0");
    EXPECT_FALSE(cod1_weapon_allowed(f.server, "scr_allow_bar"));
    // A server without a level has no level cvars to ask, and then each weapon is allowed.
    ServerStateCod1 idle = testing::server_cod1();
    EXPECT_TRUE(cod1_weapon_allowed(idle, "scr_allow_bar"));
}

TEST(BotAdminCod1, ChangedSkillRetunesBotsWithoutAnExplicitLevelAndPrunes) {
    BotAdminFixture f;
    ASSERT_TRUE(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt));
    // An explicit level of 0 is still a given level, not a missing one, so this bot must keep it
    // through both changes below.
    ASSERT_TRUE(add_bot_cod1(f.server, bots::BOT_TEAM_AXIS, f.settings(), std::uint8_t{0}));
    bots::BotManager& manager = f.server.bots.manager;
    manager.applied_skill = 1;
    // Slots 5, 6 and 7 hold no bot, so their entries in the three tables are the ones that have to
    // go.
    manager.pinned = {1, 6};
    manager.team_memory[7] = "axis";
    manager.explicit_skills[5] = 2;
    bots::BotSettings settings = f.settings();
    settings.skill = 2;
    settings.shoot = false;
    apply_bot_settings_cod1(f.server, settings);
    EXPECT_TRUE(bots::bot_skill_matches(manager.records.at(0).skill, 2));
    EXPECT_TRUE(bots::bot_skill_matches(manager.records.at(1).skill, 0));
    EXPECT_EQ(manager.records.at(0).shoot, false);
    // The last applied level is 2 by now, so going back to 1 is a change again and retunes bot 0.
    settings.skill = 1;
    apply_bot_settings_cod1(f.server, settings);
    EXPECT_TRUE(bots::bot_skill_matches(manager.records.at(0).skill, 1));
    EXPECT_TRUE(bots::bot_skill_matches(manager.records.at(1).skill, 0));
    // Only slots 0 and 1 have records. The pin of slot 1 and its explicit level stay, and the
    // entries for the empty slots are gone.
    EXPECT_EQ(manager.pinned, (std::set<std::uint64_t>{1}));
    EXPECT_TRUE(manager.team_memory.empty());
    EXPECT_EQ(manager.explicit_skills, (std::map<std::uint64_t, std::uint8_t>{{1, 0}}));
}

TEST(BotAdminCod1, TheUpkeepIsDueAtANewLevelsLowerTime) {
    bots::BotManager manager;
    // An upkeep that has never run is due at once, even at time 0.
    EXPECT_TRUE(bot_upkeep_due(manager, 0));
    manager.upkeep_ran = true;
    manager.last_upkeep = 1000;
    // The limit is 500 ms: 1499 - 1000 = 499 is too early, and 1500 is just due.
    EXPECT_FALSE(bot_upkeep_due(manager, 1499));
    EXPECT_TRUE(bot_upkeep_due(manager, 1500));
    manager.pending_additions = true;
    // A request for additions makes it due after 1 ms.
    EXPECT_TRUE(bot_upkeep_due(manager, 1001));
    manager.pending_additions = false;
    manager.last_upkeep = 600000;
    // Time 50 lies below the last run at 600000, as after a map change. Without that rule the
    // upkeep would stand still until the new level had run for over ten minutes.
    EXPECT_TRUE(bot_upkeep_due(manager, 50));
}

TEST(BotAdminCod1, TheUpkeepTopsUpToMinPlayersAndLeavesASlotOpen) {
    BotAdminFixture f(1, 10);
    f.set("br_bot_minplayers", "6");
    f.server.level->state->level_clock.time = 50;
    bot_upkeep_cod1(f.server);
    // No human on a team: 6 wanted, and the slots leave room.
    EXPECT_EQ(f.server.bots.manager.records.size(), 6u);
    EXPECT_EQ(f.server.bots.manager.last_upkeep, 50);
    f.set("br_bot_minplayers", "20");
    // Only 50 ms after the first run, so the new minimum has no effect yet.
    f.server.level->state->level_clock.time = 100;
    bot_upkeep_cod1(f.server);
    EXPECT_EQ(f.server.bots.manager.records.size(), 6u);  // not due yet
    f.server.level->state->level_clock.time = 600;
    bot_upkeep_cod1(f.server);
    // The minimum asks for 20, but the 10 slots cap it, and one of them is left open: 9 bots.
    EXPECT_EQ(f.server.bots.manager.records.size(), 9u);
    // Kicks purge through the drop.
    f.set("br_bot_minplayers", "0");
    // 600 ms after the last run. No bot is pinned or kept by hand, so a minimum of 0 removes all
    // 9.
    f.server.level->state->level_clock.time = 1200;
    bot_upkeep_cod1(f.server);
    EXPECT_TRUE(f.server.bots.manager.records.empty());
    EXPECT_EQ(f.console("removebot 1"), "");
}

TEST(BotAdminCod1, RemovebotWithMinPlayersPrintsTheTopUpNote) {
    BotAdminFixture f;
    ASSERT_TRUE(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt));
    f.set("br_bot_minplayers", "3");
    // The note is printed because the minimum of 3 would bring the removed bot back at a later
    // upkeep. The bot's record is gone at once, without waiting for one.
    const std::string out = f.console("removebot");
    EXPECT_NE(out.find("removed [BOT] "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("br_bot_minplayers 3 tops the bots back up; set it to 0 to keep them out\n")) << out;
    EXPECT_TRUE(f.server.bots.manager.records.empty());
}

TEST(BotAdminCod1, AMoveQueuesTheAnswerToTheFirstTeamMenu) {
    BotAdminFixture f;
    ASSERT_TRUE(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt));
    // Filled by hand, so that the check below shows the move emptying it.
    f.server.bots.manager.records.at(0).life_list_b = {4};
    // Has the lower number and also starts with "team_", but it must be passed over for menu 2.
    f.menu(1, "team_germanonly");
    f.menu(2, "team_britishgerman");
    f.server.info.serverinfo_id = 33;
    switch_bot_team_cod1(f.server, 0, bots::BOT_TEAM_AXIS);
    EXPECT_EQ(f.server.bots.manager.records.at(0).requested_team, "axis");
    EXPECT_TRUE(f.server.bots.manager.records.at(0).life_list_b.empty());
    ASSERT_EQ(f.server.bots.driver.queued_bot_commands.size(), 1u);
    EXPECT_EQ(f.server.bots.driver.queued_bot_commands[0].text, "mr 33 2 axis");
    // Slot 5 has no bot, so the queue still holds the one command from before.
    switch_bot_team_cod1(f.server, 5, bots::BOT_TEAM_AXIS);
    EXPECT_EQ(f.server.bots.driver.queued_bot_commands.size(), 1u);
}

TEST(BotAdminCod1, PurgeOnDropAndAnAddInTheSameSlotKeepsTheNewRecord) {
    BotAdminFixture f;
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt), 0u);
    // Entries under the bot's slot that the drop has to clear along with the record.
    f.server.bots.driver.sight_cache[0] = {};
    f.server.bots.driver.markers = {{1, 0}};
    // A mark of the first bot's life: the bot added after it starts a life
    // of its own. (Its name may come up again, since the first one's is free
    // once it is gone.)
    f.server.bots.manager.records.at(0).life_text = "first";
    drop_client_cod1(f.server, 0, "EXE_PLAYERKICKED");
    EXPECT_FALSE(f.server.bots.manager.records.contains(0));
    EXPECT_TRUE(f.server.bots.driver.sight_cache.empty());
    EXPECT_EQ(f.server.bots.driver.markers, (std::vector<bots::BotMarker>{{0, 0}}));
    // The new bot gets the same slot 0, where a late or incomplete purge would show in its record.
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_AXIS, f.settings(), std::nullopt), 0u);
    EXPECT_EQ(f.server.bots.manager.records.at(0).requested_team, "axis");
    EXPECT_TRUE(f.server.bots.manager.records.at(0).life_text.empty());
    // A human's drop leaves the bots' records alone but clears his entries.
    testing::place_client(f.server, 3);
    // The same kind of entry under a human's slot, which the drop has to clear although there is
    // no bot record for it.
    f.server.bots.driver.sight_cache[3] = {};
    drop_client_cod1(f.server, 3, "EXE_DISCONNECTED");
    EXPECT_FALSE(f.server.bots.driver.sight_cache.contains(3));
    EXPECT_TRUE(f.server.bots.manager.records.contains(0));
}

}  // namespace
}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

// A bot's loopback address and qport are its own: a local process sending
// from them reaches no bot.
TEST(BotAdminCod1, ADatagramFromABotsAddressReachesNoBot) {
    BotAdminFixture f;
    ASSERT_EQ(add_bot_cod1(f.server, bots::BOT_TEAM_ALLIES, f.settings(), std::nullopt), 0u);
    // A value that the packet handler would have to overwrite if it took the datagram for this
    // client's.
    f.server.engine.clients[0].last_packet_time = 1234;
    const std::int32_t incoming = f.server.table.slots[0].chan.incoming_sequence;
    const std::vector<std::uint8_t> datagram = {5, 0, 0, 0, 0x00, 0x70, 1, 2, 3, 4, 5, 6, 7, 8};
    // Port 0xFFFF on the loopback address is the one slot 0's bot was given, so the sender's
    // address alone does not tell the two apart.
    cod1_client_packet(f.server, platform::SocketAddress::v4(0x7F000001u, 0xFFFF), datagram, engine::PacketTimes{});
    ASSERT_TRUE(f.server.slots[0]);
    EXPECT_TRUE(f.server.engine.clients[0].bot);
    EXPECT_EQ(f.server.engine.clients[0].last_packet_time, 1234);
    // An unchanged sequence shows that the datagram did not reach the bot's channel, where it
    // could have made the bot's next real number look old.
    EXPECT_EQ(f.server.table.slots[0].chan.incoming_sequence, incoming);
}

}  // namespace
}  // namespace brov::hosts::cod1
