/*
 * Tests a client's entry into the world, the command batches that can cause it, the per-player
 * summary and the escaping of names for the log. Most tests take the server from primed_server,
 * call one host function on slot 0 and read back the slot, the connection record beside it, the
 * level's event queue or the captured log. One test goes further and runs a loaded script level
 * for several frames, so that the queued connect and begin events reach script code in order.
 */
#include "hosts/cod1/client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load_testing.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

using game::level::ClientEventKind;
using testing::place_client;
using testing::server_cod1;

brov::cod1::UserCmdCod1 cmd_at(std::int32_t time, std::array<std::int32_t, 3> angles = {}) {
    brov::cod1::UserCmdCod1 cmd;
    cmd.server_time = time;
    cmd.angles = angles;
    return cmd;
}

// Slot 0 is primed but has no player yet, the state from which a first usercmd enters the world.
// The time 20000 is the base of the numbers expected below.
ServerStateCod1 primed_server() {
    ServerStateCod1 server = server_cod1();
    server.server_time = 20000;
    place_client(server, 0, testing::PUBLIC_CLIENT, "Ann", CS_PRIMED);
    return server;
}

TEST(ClientEnterWorldCod1, TheUsercmdTimeIsHeldNearTheGameTime) {
    struct Case {
        std::int32_t usercmd_time;
        std::int32_t held;
    };
    // At game time 20000 the window is 19000 to 20200, both ends included. So 25000 is cut to
    // 20200 and 18000 raised to 19000, while 20100 and the two bounds pass unchanged.
    const Case cases[] = {
        {25000, 20200},  // 5 s ahead
        {18000, 19000},  // 2 s behind
        {20100, 20100}, {19000, 19000}, {20200, 20200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usercmd_time);
        // Each case needs its own server, because entering leaves the slot active with its command
        // times already set.
        ServerStateCod1 server = primed_server();
        client_enter_world_cod1(server, 0, cmd_at(c.usercmd_time));
        // The first element keeps the usercmd's own time and the second the held one, so 25000
        // gives {25000, 20200}.
        EXPECT_EQ(server.slots[0]->command_time, (std::array<std::int32_t, 2>{c.usercmd_time, c.held}));
    }
}

TEST(ClientEnterWorldCod1, EnteringMakesTheSlotActiveWithAFreshSpectator) {
    brov::testing::LogCapture log("client_enter.log");
    ServerStateCod1 server = primed_server();
    server.protocol.number = 22;
    // A time far past the server time, so the later check for 20000 passes only if entering resets
    // it.
    server.table.slots[0].next_snapshot_time = 99999;
    client_enter_world_cod1(server, 0, std::nullopt);
    const ClientSlotCod1& slot = *server.slots[0];
    const engine::ClientConn& slot_conn = server.engine.clients[0];
    EXPECT_EQ(slot_conn.state, CS_ACTIVE);
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 20000);
    // Without a usercmd both times start 50 ms before the server time: 20000 - 50 = 19950.
    EXPECT_EQ(slot.command_time, (std::array<std::int32_t, 2>{19950, 19950}));
    ASSERT_TRUE(slot.player.has_value());
    const PlayerCod1& player = *slot.player;
    EXPECT_EQ(player.session(), LifeState::Spectating);
    EXPECT_EQ(player.move.ps.variant, 2);
    EXPECT_EQ(player.move.last_usercmd_angles, (std::array<std::int32_t, 3>{}));
    EXPECT_NE(log.text().find("INFO  brov_server::server::frame] client 0 Ann begin (spectator)"),
              std::string::npos);
}

TEST(ClientEnterWorldCod1, WithoutALevelTheSpectatorStandsAtTheFallbackPointAndNoEventIsQueued) {
    ServerStateCod1 server = primed_server();
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    client_enter_world_cod1(server, 0, cmd_at(20000, {100, 200, 300}));
    const PlayerCod1& player = *server.slots[0]->player;
    EXPECT_EQ(player.move.ps.origin, (math::Vec3{0.0f, 0.0f, 64.0f}));
    EXPECT_EQ(player.move.ps.viewangles[1], 0.0f);
    // The usercmd's angles are recorded as sent although the view yaw stays 0. With a level, as in
    // the next test, they stay zero instead.
    EXPECT_EQ(player.move.last_usercmd_angles, (std::array<std::int32_t, 3>{100, 200, 300}));
    EXPECT_TRUE(game.calls.empty());
}

TEST(ClientEnterWorldCod1, WithALevelThePlayerStartsAtTheOriginAndOneBeginIsQueued) {
    ServerStateCod1 server = primed_server();
    game::level::LevelState& level = testing::install_level(server, 1);
    client_enter_world_cod1(server, 0, cmd_at(20000, {100, 200, 300}));
    const PlayerCod1& player = *server.slots[0]->player;
    EXPECT_EQ(player.move.ps.origin, (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(player.move.last_usercmd_angles, (std::array<std::int32_t, 3>{}));
    ASSERT_EQ(level.clients.events.size(), 1u);
    EXPECT_EQ(level.clients.events[0].kind, ClientEventKind::Begin);
    EXPECT_EQ(level.clients.events[0].client, 0u);
}

TEST(ClientEnterWorldCod1, AFreeSlotIsLeftAloneAndAnIndexPastTheTableIsAnInternalError) {
    ServerStateCod1 server = primed_server();
    // A free slot is a quiet no-op and must not gain a client, whereas an index equal to the
    // table's size, the first one outside it, throws.
    client_enter_world_cod1(server, 3, std::nullopt);
    EXPECT_FALSE(server.slots[3].has_value());
    EXPECT_THROW(client_enter_world_cod1(server, server.slots.size(), std::nullopt), InternalError);
}

// The waiting thread loops, so a second begin notify would print a second line; a single waittill
// would hide the duplicate. It is started from the connect callback because a notify reaches only
// threads already waiting for it.
constexpr std::string_view CONNECT_AND_BEGIN = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
    println("connect ", self.name);
    self thread wait_begin();
}
wait_begin()
{
    for (;;)
    {
        self waittill("begin");
        println("begin ", self.name);
    }
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

TEST(ClientEnterWorldCod1, AConnectAndAnEnterRunTheConnectCallbackOnceAndNotifyBeginOnce) {
    game::script::testing::LoadFixture f;
    f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CONNECT_AND_BEGIN);
    game::script::LevelLoadOutcome loaded =
        game::script::load_level_scripts_cod1(game::RULES_COD1_1_1, "t1", "dm", f.inputs(), {});
    ASSERT_TRUE(loaded) << loaded.error().error.joined();
    ServerStateCod1 server = primed_server();
    server.level.emplace(std::move(*loaded));
    brov::testing::LogCapture log("client_connect_begin.log");

    // The connect event is queued before the batch, and the batch enters the primed client, which
    // queues begin. The script therefore sees connect first and has its thread waiting when begin
    // arrives.
    server.slot_game->queue_connect(server, "Ann", 0);
    handle_usercmds_cod1(server, 0, std::vector<brov::cod1::UserCmdCod1>{cmd_at(20000)});
    EXPECT_EQ(server.engine.clients[0].state, CS_ACTIVE);
    std::uint32_t now = 1000;
    // Three rounds of 50 ms give both events time to arrive and a repeated one time to show, since
    // the log must hold exactly two script lines.
    for (int frame = 0; frame < 3; ++frame) {
        game::script::run_client_events(*server.level);
        now += 50;
        (void)server.level->vm.run_frame(*server.level->state, now);
    }
    EXPECT_EQ(game::script::testing::script_lines(log.text()),
              (std::vector<std::string>{"connect Ann", "begin Ann"}));
}

// The ping sample of a command batch: a client's datagram handled after the
// last send counts at the late time, a bot's batch (no datagram) at the
// server time whatever the late time holds.
TEST(HandleUsercmdsCod1, ABotsPingSampleTakesTheServerTimeNotTheLateTime) {
    for (const bool bot : {false, true}) {
        SCOPED_TRACE(bot);
        ServerStateCod1 server = primed_server();
        // Already active, so the batch counts as ordinary play and does not enter the client into
        // the world.
        server.engine.clients[0].state = CS_ACTIVE;
        server.engine.clients[0].bot = bot;
        // The acknowledged message number selects the ping sample that the batch completes, here
        // index 7.
        server.slots[0]->message_acknowledge = 7;
        server.late_packet_time = 19950;
        handle_usercmds_cod1(server, 0, std::vector<brov::cod1::UserCmdCod1>{cmd_at(20000)});
        EXPECT_EQ(server.table.slots[0].ping_samples[7].acknowledged, bot ? server_time_cod1(server) : 19950);
    }
}

TEST(PlayerSummaryCod1, AFreeSlotIsMarkedAndASlotWithoutPlayerIsZero) {
    ServerStateCod1 server = primed_server();
    EXPECT_EQ(player_summary_cod1(server, 1).linked, SlotLinkCod1::free_slot);
    // An occupied slot without a player is told apart from a free one by its link value alone; the
    // rest of its summary stays zero.
    const PlayerSummaryCod1 none = player_summary_cod1(server, 0);
    EXPECT_EQ(none.linked, SlotLinkCod1::none);
    EXPECT_FALSE(none.playing);
    EXPECT_EQ(none.origin, (math::Vec3{}));

    PlayerCod1& player = server.slots[0]->player.emplace(new_player_cod1({}, 0.0f, {}));
    respawn_player_cod1(player, LifeState::Playing, {1.0f, 2.0f, 3.0f}, 0.0f, {});
    after_spawn_flags_cod1(player, nullptr);
    player.settings.health = 80;
    player.move.ps.velocity = {3.0f, 4.0f, 5.0f};
    const PlayerSummaryCod1 s = player_summary_cod1(server, 0);
    // Only the first two components are reported, so the vertical speed of 5 must not appear.
    EXPECT_EQ(s.horizontal_velocity, (std::array<float, 2>{3.0f, 4.0f}));
    EXPECT_EQ(s.health, 80);
    EXPECT_EQ(s.contents, static_cast<std::int32_t>(CONTENTS_BODY_COD1));
    EXPECT_EQ(s.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(s.playing);
    EXPECT_TRUE(s.alive_playing);
    EXPECT_EQ(s.linked, SlotLinkCod1::none);
}

TEST(ClientLogEscape, WritesControlsAsEscapes) {
    struct Case {
        std::string_view text, escaped;
    };
    // Newline and carriage return get short escapes, while tab, 0x01 and 0x7f become two hex
    // digits. Doubling the backslash keeps a name that holds a backslash and an n distinct from
    // one with a real newline. The two bytes of a UTF-8 letter pass through unchanged.
    const Case cases[] = {
        {"plain name", "plain name"},
        {"a\tb", "a\\x09b"},
        {"back\\slash", "back\\\\slash"},
        {"line\nbreak\r", "line\\nbreak\\r"},
        {std::string_view("\x7f\x01", 2), "\\x7f\\x01"},
        {"\xc3\xa9", "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(client_log_escape(c.text), c.escaped);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
