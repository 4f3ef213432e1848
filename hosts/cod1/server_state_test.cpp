/*
 * Checks what build_server_cod1 makes of start settings and a seed, and how the resulting server
 * record behaves before and after a level runs. The tests read the record's fields directly, or
 * push lines into its command queue and step it with command_step and frame. The settings are
 * passed by reference and can come back changed, so each test keeps them in a named variable.
 * Cvars are mostly read back by value through one small helper.
 */
#include "hosts/cod1/server_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/masters_testing.h"
#include "engine/stock_cvars.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "math/game_random.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

// Fields not set here keep their defaults, so a test varies just the client count and the bots. A
// later test looks for this map name inside configstring 0, so the two must change together.
StartSettingsCod1 settings_with(std::uint64_t max_clients, std::uint64_t bots = 0, bool bots_shoot = true) {
    StartSettingsCod1 s;
    s.map_name = "mp_harbor";
    s.gametype = "tdm";
    s.host_name = "brov";
    s.max_clients = max_clients;
    s.bots = bots;
    s.bots_shoot = bots_shoot;
    return s;
}

// The marker text keeps a cvar that does not exist apart from one that holds an empty string.
std::string cvar_value(const ServerStateCod1& server, std::string_view name) {
    const Cvar* cvar = cvar_find(server.cvars, name);
    return cvar ? cvar->value : "<absent>";
}

TEST(BuildServerCod1, ClampsTheClientCountAndWritesItBack) {
    struct Case {
        std::uint64_t asked;
        std::uint64_t kept;
    };
    // 80 is cut to 64, 64 passes unchanged, and 0 stays 0 instead of being raised to 1.
    for (const Case& c : {Case{80, 64}, Case{64, 64}, Case{1, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.asked);
        StartSettingsCod1 s = settings_with(c.asked);
        ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
        // The clamped count has to reach the caller's settings as well as the server's copy, and
        // it also sets the length of both per-client vectors, whose entries all start empty.
        EXPECT_EQ(s.max_clients, c.kept);
        EXPECT_EQ(server.settings.max_clients, c.kept);
        EXPECT_EQ(server.slots.size(), c.kept);
        EXPECT_EQ(server.zombies.size(), c.kept);
        for (const auto& slot : server.slots) EXPECT_FALSE(slot.has_value());
        for (const auto& zombie : server.zombies) EXPECT_FALSE(zombie.has_value());
    }
}

TEST(BuildServerCod1, PeacefulBotsTurnBotShootingOff) {
    // The store is a temporary, so the value is copied into a string before the statement ends and
    // the found cvar goes away with it.
    const std::string stock = cvar_find(engine::seed_retail_cvars_cod1(1), "br_bot_shoot")->value;
    struct Case {
        std::uint64_t bots;
        bool shoot;
        std::string expected;
    };
    // Two bots told not to shoot give "0". With no bots the same flag changes nothing, and with
    // shooting allowed the stock value stays.
    for (const Case& c : {Case{2, false, "0"}, Case{0, false, stock}, Case{2, true, stock}}) {
        SCOPED_TRACE(::testing::Message() << c.bots << " bots, shoot " << c.shoot);
        StartSettingsCod1 s = settings_with(8, c.bots, c.shoot);
        ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
        EXPECT_EQ(cvar_value(server, "br_bot_shoot"), c.expected);
    }
}

TEST(BuildServerCod1, DrawsTheServerIdFromTheLaggedSourceOfTheOddSeed) {
    StartSettingsCod1 a = settings_with(8);
    StartSettingsCod1 b = settings_with(8);
    const std::uint32_t id = build_server_cod1(a, platform::Instant{}, 0x1234567890ull).engine.server_id;
    EXPECT_EQ(build_server_cod1(b, platform::Instant{}, 0x1234567890ull).engine.server_id, id);
    // Bit 0 is set before seeding, so the two seeds that differ only there
    // are the same server.
    EXPECT_EQ(build_server_cod1(b, platform::Instant{}, 0x1234567891ull).engine.server_id, id);

    // Setting bit 0 of 0x1234567890 gives 0x1234567891, whose low 32 bits are 0x34567891, the seed
    // used here. The first draw is shifted up by 16 and the second is mixed in below it, so the
    // order of the two calls matters.
    math::GameRandom lagged = math::GameRandom::lagged(0x34567891u);
    const std::uint32_t high = math::game_random(lagged);
    const std::uint32_t low = math::game_random(lagged);
    EXPECT_EQ(id, (high << 16) ^ low);
}

TEST(BuildServerCod1, HandsTheGameTheSeedDerivedStart) {
    StartSettingsCod1 s = settings_with(8, 3, false);
    // The seed 0x10 is even, so the game start is expected to carry 0x11, the same seed with bit 0
    // set.
    ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 0x10);
    EXPECT_EQ(server.level_starts.game_start.seed, 0x11u);
    EXPECT_EQ(server.level_starts.game_start.bots, 3u);
    EXPECT_FALSE(server.level_starts.game_start.bots_shoot);
    EXPECT_EQ(server.level_starts.game_start.fall_damage_min_height, 256.0f);
    EXPECT_EQ(server.level_starts.game_start.fall_damage_max_height, 480.0f);
    // The two generator words start from different numbers: the first mixes the odd seed 0x11, the
    // second 0x10.
    EXPECT_EQ(server.level_starts.game_start.generator[0], 0x11u ^ 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(server.level_starts.game_start.generator[1], 0x10u ^ 0xD1B54A32D192ED03ull);
}

TEST(BuildServerCod1, StartsOnCod11WithTheDefaultMasterAndNoLevel) {
    StartSettingsCod1 s = settings_with(8);
    ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
    EXPECT_EQ(server.protocol.number, 1);
    EXPECT_EQ(server.protocol.patch, "1.1");
    EXPECT_EQ(server.engine.masters.names[0], engine::DEFAULT_MASTER_COD1);
    EXPECT_EQ(server.engine.masters.master_port, 20510);
    EXPECT_EQ(server.engine.version, &engine::cs_layout_cod11());
    // One engine client record per slot, beside the CoD1 slot records.
    EXPECT_EQ(server.engine.clients.size(), 8u);
    EXPECT_FALSE(server.engine.random->is_xorshift());
    EXPECT_EQ(server.configstrings.table.size(), engine::cs_layout_cod11().table_length);
    // Configstring 0 is filled during the build, map name included. Even so serverinfo() gives
    // nothing at the end of this test, because it depends on no_level and not on whether the
    // string exists.
    EXPECT_NE(server.configstrings.table[0].find("\\mapname\\mp_harbor"), std::string::npos);
    EXPECT_EQ(server.configstrings_copy.table, server.configstrings.table);
    EXPECT_TRUE(server.snapshots.baselines.empty());
    EXPECT_TRUE(server.no_level);
    EXPECT_EQ(server.serverinfo(), std::nullopt);
}

TEST(ServerStateCod1, ServesWithoutALevelAsAnEmptyHost) {
    StartSettingsCod1 s = settings_with(8);
    ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
    // The resolver and the level side are swapped before the record is used, so the steps below
    // work on the test doubles.
    server.engine.resolver = engine::testing::no_name_resolver();
    server.level_side = std::make_unique<testing::NoLevelCod1>();
    // The capture has to exist before the level start, or the warning checked below would not be
    // in its text.
    brov::testing::LogCapture log("cod1_no_level.log");
    // A null file set is fine here because this level side ignores it. The start reports success
    // while no_level stays set, so success alone does not prove that a level is running.
    EXPECT_TRUE(server.level_side->start_level_cod1(server, nullptr).has_value());
    EXPECT_TRUE(server.no_level);
    const std::string text = log.text();
    EXPECT_NE(text.find("WARN"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server"), std::string::npos) << text;
    EXPECT_NE(text.find("cod1: this test's level side starts no level"), std::string::npos) << text;

    // Console lines wait in the command buffer for the frame, which runs
    // them before it advances the time.
    server.command_queue.push_back("map mp_carentan");
    server.command_step();
    EXPECT_TRUE(server.command_queue.empty());
    EXPECT_EQ(server.console.buffer, std::deque<std::string>{"map mp_carentan"});
    // A count of 3 leaves server_time at 150, which is 3 times 50, although there is no level. The
    // map command fails for lack of paks, and that failure neither holds back the time nor sets
    // quitting.
    server.frame(platform::Instant{}, 3);
    EXPECT_TRUE(server.console.buffer.empty());
    EXPECT_FALSE(server.quitting);
    EXPECT_EQ(server.server_time, 150);
    EXPECT_NE(log.text().find("map mp_carentan: no paks are mounted"), std::string::npos) << log.text();

    // Upper case and a trailing word do not keep the line from being taken as quit.
    server.command_queue.push_back("QUIT now");
    server.command_step();
    EXPECT_FALSE(server.quitting);
    // The quit runs before the time would advance, so server_time stays at 150 instead of reaching
    // 300.
    server.frame(platform::Instant{}, 3);
    EXPECT_TRUE(server.quitting);
    EXPECT_EQ(server.server_time, 150);
}

TEST(ServerStateCod1, GivesConfigstringZeroOnceALevelRuns) {
    testing::RecordedServer r = testing::recorded_server();
    // The helper's record has had no level start, so the flag is cleared by hand. That alone makes
    // serverinfo() return configstring 0.
    r.server.no_level = false;
    EXPECT_EQ(r.server.serverinfo(), std::optional<std::string_view>(r.server.configstrings.table[0]));
}

TEST(QueueSetCommandCod1, AppendsTheQuotedSetLine) {
    StartSettingsCod1 s = settings_with(8);
    ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
    // An entry already in the queue shows that the set lines go behind it. An empty value must
    // still produce a pair of quotes, or the set line would lose its argument.
    server.command_queue.push_back("first");
    queue_set_command_cod1(server, "sv_hostname", "a b");
    queue_set_command_cod1(server, "g_gametype", "");
    EXPECT_EQ(std::vector<std::string>(server.command_queue.begin(), server.command_queue.end()),
              (std::vector<std::string>{"first", "set sv_hostname \"a b\"", "set g_gametype \"\""}));
}

TEST(InstallBanListCod1, ReplacesTheListAndItsPath) {
    StartSettingsCod1 s = settings_with(8);
    ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
    // The old text is there to be lost: the loaded list has none, so a merge of the two would
    // leave this line behind.
    server.engine.bans.text = "old line\r\n";
    engine::BanList loaded;
    loaded.path = "/tmp/brov-bans.txt";
    install_ban_list_cod1(server, loaded);
    EXPECT_EQ(server.engine.bans.path, loaded.path);
    EXPECT_EQ(server.engine.bans.text, std::nullopt);
}

TEST(SetServerinfoCvarCod1, SetsTheCvarExplicitly) {
    StartSettingsCod1 s = settings_with(8);
    ServerStateCod1 server = build_server_cod1(s, platform::Instant{}, 1);
    // The name is written in mixed case and read back in lower case, so both spellings must reach
    // the same cvar.
    set_serverinfo_cvar(server, "Net_Port", "28960");
    EXPECT_EQ(cvar_value(server, "net_port"), "28960");
    EXPECT_TRUE(cvar_find(server.cvars, "net_port")->explicit_set);
}

}  // namespace
}  // namespace brov::hosts::cod1
