// A CoD4 client on a real brov-server serving the demo level, played by the
// project's own CoD4 protocol test client: challenge, connect, the seven
// stats chunks the server asks for, the gamestate, the "cp" proof of the
// archives the systeminfo lists, then usercmds and the delta snapshots that
// answer them. A client that never proves its archives is dropped on a pure
// server; one that disconnects leaves its slot free once its zombie time
// has passed. A walking player moves in its snapshots and in the others';
// a player's chat reaches the other players in the game. "kill" is refused
// without cheats and kills the player with them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "net/connectionless.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

class Cod4ClientProcess : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra = {}) {
        ASSERT_TRUE(tools::make_cod4_demo_install(t_.path()));
        port_ = free_udp_port();
        ProcessOptions options = cod4_demo_server_options(t_, port_, std::move(extra));
        // The zombie's release is a debug line.
        std::erase(options.unset_env, "BROV_LOG");
        options.env["BROV_LOG"] = "info,brov_server::cod4=debug";
        server_.emplace(options);
        ASSERT_TRUE(server_->wait_for(cod4_level_line(port_), 20s)) << server_->err();
    }

    tools::Cod4TestClient connected(std::string name) {
        tools::Cod4ClientOptions options;
        options.port = port_;
        options.name = std::move(name);
        options.qport = 0;
        Result<tools::Cod4TestClient> made = tools::Cod4TestClient::create(options);
        EXPECT_TRUE(made) << made.error().joined();
        tools::Cod4TestClient client = std::move(*made);
        const std::optional<std::int32_t> challenge = client.get_challenge();
        EXPECT_TRUE(challenge) << client.last_oob_reply() << server_->err();
        EXPECT_EQ(client.last_oob_reply(), fmt::format("challengeResponse {}", challenge.value_or(0)));
        const std::optional<std::string> reply = client.connect();
        EXPECT_TRUE(reply && reply->starts_with("connectResponse")) << reply.value_or("(none)") << server_->err();
        return client;
    }

    TempDir t_;
    std::uint16_t port_ = 0;
    std::optional<ServerProcess> server_;
};

TEST_F(Cod4ClientProcess, AProvenClientEntersTheWorldAndGetsDeltaSnapshots) {
    start();
    tools::Cod4TestClient client = connected("tester");
    // The client's datagrams name no level yet: the server asks for the
    // stats, and once all seven chunks are in answers with the gamestate.
    ASSERT_TRUE(client.wait_for_gamestate(20s)) << server_->err();
    EXPECT_GE(client.stats_requests(), 1u);
    EXPECT_EQ(client.stats_missing(), 0);
    const tools::Cod4ReceiveState& state = client.state();
    ASSERT_TRUE(state.gamestate);
    EXPECT_EQ(state.gamestate->client_number, 0u);
    const auto serverinfo = state.gamestate->configstrings.find(0);
    ASSERT_NE(serverinfo, state.gamestate->configstrings.end());
    EXPECT_EQ(net::info_value_for_key(serverinfo->second, "mapname"), std::optional<std::string_view>("mp_demo"))
        << serverinfo->second;
    // A gamestate of 1300 bytes or more comes in fragments, and only then.
    EXPECT_EQ(client.fragments_received() > 0, state.gamestate_body_bytes >= 1300)
        << state.gamestate_body_bytes << " bytes in " << client.fragments_received() << " fragments";
    // The demo's baselines: the script model its script spawned and the
    // map's touch trigger.
    EXPECT_EQ(state.gamestate->baselines.size(), 2u);
    EXPECT_NE(client.server_id(), 0);

    ASSERT_TRUE(client.send_pure_proof());
    ASSERT_TRUE(server_->wait_for("cod4: client 0 cp ok", 10s)) << server_->err();

    cod4::Cod4UserCmd cmd;
    std::vector<tools::Cod4Snapshot> seen;
    for (int round = 0; round < 40; ++round) {
        if (std::optional<tools::Cod4Snapshot> s = cod4_step(client, cmd)) seen.push_back(*s);
    }
    EXPECT_TRUE(server_->wait_for("cod4: client 0 entered the world", 5s)) << server_->err();
    ASSERT_GE(seen.size(), 5u) << server_->err();
    bool delta = false;
    for (const tools::Cod4Snapshot& s : seen) delta = delta || s.frame.delta_number != 0;
    // Every delta was read against a frame the client had acknowledged: the
    // reader refuses any other, and nothing was refused.
    EXPECT_TRUE(delta) << "no snapshot was delta-coded";
    EXPECT_EQ(client.dropped_datagrams(), 0u);
    const tools::Cod4Snapshot& last = seen.back();
    EXPECT_EQ(ps_word(last, "clientNum"), 0u);
    // The demo gametype spawns a connecting player at the first spawn point;
    // standing still, it stays over it (a fall may only take it lower).
    EXPECT_EQ(ps_float(last, "origin[0]"), tools::COD4_DEMO_SPAWN_A[0]);
    EXPECT_EQ(ps_float(last, "origin[1]"), tools::COD4_DEMO_SPAWN_A[1]);
    EXPECT_LE(ps_float(last, "origin[2]"), tools::COD4_DEMO_SPAWN_A[2]);

    const std::optional<std::string> status = client.get_status();
    ASSERT_TRUE(status);
    const std::size_t line = status->find(" \"tester\"");
    ASSERT_NE(line, std::string::npos) << *status;
    const std::size_t begin = status->rfind('\n', line);
    const std::string player = status->substr(begin + 1, line - begin - 1);
    const std::size_t blank = player.find(' ');
    ASSERT_NE(blank, std::string::npos) << player;
    EXPECT_LT(std::stoi(player.substr(blank + 1)), 999) << *status;

    // A second client that never sends "cp" is dropped as soon as it plays,
    // and told why.
    tools::Cod4TestClient skipper = connected("skipper");
    ASSERT_TRUE(skipper.wait_for_gamestate(20s)) << server_->err();
    EXPECT_EQ(skipper.state().gamestate->client_number, 1u);
    cod4::Cod4UserCmd skipped;
    std::vector<std::string> told;
    const auto until = std::chrono::steady_clock::now() + 10s;
    const auto reason_seen = [&] {
        return std::any_of(told.begin(), told.end(),
                           [](const std::string& c) { return c.find("EXE_CANNOTVALIDATEPURECLIENT") != std::string::npos; });
    };
    while (!reason_seen() && std::chrono::steady_clock::now() < until) (void)cod4_step(skipper, skipped, &told);
    EXPECT_TRUE(reason_seen()) << server_->err();
    EXPECT_TRUE(server_->wait_for("1:skipper EXE_CANNOTVALIDATEPURECLIENT", 5s)) << server_->err();

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, AWalkingPlayerMovesAlongItsFacingToTheWallAndOthersSeeItThere) {
    start();
    std::optional<tools::Cod4TestClient> walker = join_cod4_client(*server_, port_, "walker", 0);
    ASSERT_TRUE(walker) << server_->err();
    cod4::Cod4UserCmd cmd;
    // Standing where the spawn put it, facing +y: the first spawn point.
    const std::optional<tools::Cod4Snapshot> standing = cod4_step_until(*walker, cmd, [](const tools::Cod4Snapshot& s) {
        return ps_word(s, "pm_type") == 0 && ps_word(s, "groundEntityNum") != 1023;
    });
    ASSERT_TRUE(standing) << server_->err();
    ASSERT_TRUE(server_->wait_for("cod4: client 0 entered the world", 5s)) << server_->err();
    EXPECT_EQ(ps_float(*standing, "origin[0]"), tools::COD4_DEMO_SPAWN_A[0]);
    EXPECT_EQ(ps_float(*standing, "origin[1]"), tools::COD4_DEMO_SPAWN_A[1]);

    // Forward for 40 commands: along +y, never back, until the room's wall
    // (at y 256, the body 15 units from it) holds it.
    cmd.forward_move = 127;
    std::vector<tools::Cod4Snapshot> walked;
    for (int round = 0; round < 40; ++round) {
        if (std::optional<tools::Cod4Snapshot> s = cod4_step(*walker, cmd)) walked.push_back(*s);
    }
    ASSERT_GE(walked.size(), 10u) << server_->err();
    float y = ps_float(*standing, "origin[1]");
    bool delta = false;
    for (const tools::Cod4Snapshot& s : walked) {
        SCOPED_TRACE(s.frame.server_time);
        EXPECT_EQ(ps_float(s, "origin[0]"), tools::COD4_DEMO_SPAWN_A[0]);
        EXPECT_GE(ps_float(s, "origin[1]"), y);
        y = ps_float(s, "origin[1]");
        delta = delta || s.frame.delta_number != 0;
    }
    EXPECT_TRUE(delta) << "no snapshot was delta-coded";
    EXPECT_EQ(walker->dropped_datagrams(), 0u);
    const float end_y = ps_float(walked.back(), "origin[1]");
    EXPECT_GT(end_y, 256.0f - 15.0f - 1.0f);
    EXPECT_LE(end_y, 256.0f - 15.0f);
    // Held there: the last snapshots show no more progress.
    EXPECT_EQ(ps_float(walked[walked.size() - 3], "origin[1]"), end_y);

    // A second player sees the walker's entity, a player (kind 1), where
    // the walk ended.
    std::optional<tools::Cod4TestClient> watcher = join_cod4_client(*server_, port_, "watcher", 1);
    ASSERT_TRUE(watcher) << server_->err();
    cod4::Cod4UserCmd still;
    const auto row_named = [](std::string_view name) {
        for (const cod4::NetFieldCod4& row : cod4::ENTITY_FIELDS_COD4_ET1) {
            if (row.name == name) return row;
        }
        ADD_FAILURE() << "no player entity field " << name;
        return cod4::NetFieldCod4{};
    };
    const cod4::NetFieldCod4 ex = row_named("lerp.pos.trBase[0]");
    const cod4::NetFieldCod4 ey = row_named("lerp.pos.trBase[1]");
    const std::optional<tools::Cod4Snapshot> seen = cod4_step_until(*watcher, still, [](const tools::Cod4Snapshot& s) {
        const auto it = s.frame.entities.find(0);
        return it != s.frame.entities.end() && it->second[cod4::ENTITY_TYPE_WORD] == 1;
    });
    ASSERT_TRUE(seen) << server_->err();
    const cod4::EntityStateCod4& player = seen->frame.entities.at(0);
    // A player entity's origin is the player's, truncated to whole units.
    EXPECT_EQ(std::bit_cast<float>(cod4::field_word(player, ex)), tools::COD4_DEMO_SPAWN_A[0]);
    EXPECT_EQ(std::bit_cast<float>(cod4::field_word(player, ey)), std::trunc(end_y));

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, APlayingClientsSnapshotCarriesItsHudElementAndTheFramesFacts) {
    start({"--set", "g_speed=211"});
    std::optional<tools::Cod4TestClient> client = join_cod4_client(*server_, port_, "hud", 0);
    ASSERT_TRUE(client) << server_->err();
    cod4::Cod4UserCmd cmd;
    // The gametype gives the player its element at the connect; the first
    // end frame after it fills the live array.
    const std::optional<tools::Cod4Snapshot> seen = cod4_step_until(
        *client, cmd, [](const tools::Cod4Snapshot& s) { return s.frame.player.hud_current[0][0] != 0; });
    ASSERT_TRUE(seen) << server_->err();
    const cod4::HudElemCod4& hud = seen->frame.player.hud_current[0];
    EXPECT_EQ(std::bit_cast<float>(hud[1]), tools::COD4_DEMO_HUD_X);
    EXPECT_EQ(std::bit_cast<float>(hud[2]), tools::COD4_DEMO_HUD_Y);
    EXPECT_EQ(std::bit_cast<float>(hud[5]), tools::COD4_DEMO_HUD_FONTSCALE);
    EXPECT_EQ(seen->frame.player.hud_current[1][0], 0u);
    EXPECT_EQ(seen->frame.player.hud_archival[0][0], 0u);
    EXPECT_EQ(ps_word(*seen, "otherFlags") & 0x4u, 0x4u);
    EXPECT_EQ(ps_word(*seen, "speed"), 211u);

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, ADisconnectedClientsSlotIsFreeAfterItsZombieTime) {
    start({"--set", "sv_zombietime=1"});
    std::optional<tools::Cod4TestClient> client = join_cod4_client(*server_, port_, "leaver", 0);
    ASSERT_TRUE(client) << server_->err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; })) << server_->err();
    client->send_client_command("disconnect");
    ASSERT_TRUE(server_->wait_for("0:leaver EXE_DISCONNECTED", 10s)) << server_->err();
    ASSERT_TRUE(server_->wait_for("Going from CS_ZOMBIE to CS_FREE for client #0", 10s)) << server_->err();

    // The freed slot is the first free one again.
    std::optional<tools::Cod4TestClient> next = join_cod4_client(*server_, port_, "joiner", 0);
    ASSERT_TRUE(next) << server_->err();
    EXPECT_EQ(next->state().gamestate->client_number, 0u);

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, OnePlayersChatReachesAnother) {
    start();
    std::optional<tools::Cod4TestClient> speaker = join_cod4_client(*server_, port_, "speaker", 0);
    ASSERT_TRUE(speaker) << server_->err();
    std::optional<tools::Cod4TestClient> listener = join_cod4_client(*server_, port_, "listener", 1);
    ASSERT_TRUE(listener) << server_->err();
    cod4::Cod4UserCmd spoken;
    cod4::Cod4UserCmd heard_cmd;
    std::vector<std::string> heard;
    // Both play before anything is said: chat goes only to clients in the
    // game.
    for (int round = 0; round < 5; ++round) {
        (void)cod4_step(*speaker, spoken);
        (void)cod4_step(*listener, heard_cmd, &heard);
    }
    ASSERT_TRUE(server_->wait_for("cod4: client 0 entered the world", 10s)) << server_->err();
    ASSERT_TRUE(server_->wait_for("cod4: client 1 entered the world", 10s)) << server_->err();

    speaker->send_client_command("say hello there");
    EXPECT_TRUE(server_->wait_for("say: speaker: hello there", 10s)) << server_->err();
    const auto chat_seen = [&] {
        return std::any_of(heard.begin(), heard.end(), [](const std::string& c) {
            return c.starts_with("h \"") && c.find("speaker^7: ^7hello there\"") != std::string::npos;
        });
    };
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!chat_seen() && std::chrono::steady_clock::now() < until) {
        (void)cod4_step(*speaker, spoken);
        (void)cod4_step(*listener, heard_cmd, &heard);
    }
    EXPECT_TRUE(chat_seen()) << server_->err();

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

// Steps a playing client with `cmd` until one of the reliable commands it
// got is `wanted`; whether it came.
bool cod4_step_until_command(tools::Cod4TestClient& client, cod4::Cod4UserCmd& cmd, std::string_view wanted) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::vector<std::string> commands;
    while (std::chrono::steady_clock::now() < until) {
        (void)cod4_step(client, cmd, &commands);
        if (std::find(commands.begin(), commands.end(), wanted) != commands.end()) return true;
    }
    return false;
}

TEST_F(Cod4ClientProcess, KillWithoutCheatsIsRefusedAndLeavesThePlayerStanding) {
    start();
    std::optional<tools::Cod4TestClient> player = join_cod4_client(*server_, port_, "player", 0);
    ASSERT_TRUE(player) << server_->err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*player, cmd, [](const tools::Cod4Snapshot& s) { return ps_word(s, "pm_type") == 0; }))
        << server_->err();
    ASSERT_TRUE(server_->wait_for("cod4: client 0 entered the world", 5s)) << server_->err();

    player->send_client_command("kill");
    EXPECT_TRUE(cod4_step_until_command(*player, cmd, "e \"GAME_CHEATSNOTENABLED\"")) << server_->err();
    const std::optional<tools::Cod4Snapshot> after = cod4_step_until(*player, cmd, [](const auto&) { return true; });
    ASSERT_TRUE(after) << server_->err();
    EXPECT_EQ(ps_word(*after, "pm_type"), 0u);

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, KillWithCheatsShowsTheDeadMovementTypeInTheNextSnapshots) {
    start({"--set", "sv_cheats=1"});
    std::optional<tools::Cod4TestClient> player = join_cod4_client(*server_, port_, "player", 0);
    ASSERT_TRUE(player) << server_->err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*player, cmd, [](const tools::Cod4Snapshot& s) { return ps_word(s, "pm_type") == 0; }))
        << server_->err();
    ASSERT_TRUE(server_->wait_for("cod4: client 0 entered the world", 5s)) << server_->err();

    player->send_client_command("kill");
    const std::optional<tools::Cod4Snapshot> dead =
        cod4_step_until(*player, cmd, [](const tools::Cod4Snapshot& s) { return ps_word(s, "pm_type") == 7; });
    ASSERT_TRUE(dead) << server_->err();
    // It stays dead: the demo's killed callback leaves it so.
    const std::optional<tools::Cod4Snapshot> later = cod4_step_until(*player, cmd, [](const auto&) { return true; });
    ASSERT_TRUE(later) << server_->err();
    EXPECT_EQ(ps_word(*later, "pm_type"), 7u);

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

}  // namespace
}  // namespace brov::test
