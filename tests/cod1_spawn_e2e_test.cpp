// CoD1 players put into the world by the gametype, end to end on a real
// brov-server: a connecting client that the connect callback spawns gets
// snapshots of a playing player at the spawn point, moves with its
// usercmds and is hurt by the demo map's trigger_hurt, and picks up the
// demo map's weapon item with the use key; and a console cvar
// makes the demo gametype add test clients, which the frame installs as
// in-game slots that getstatus lists.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <bit>
#include <cmath>
#include <cstdio>

#include "math/vec3.h"
#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The (ping, name) rows of a getstatus reply
// ("statusResponse\n{info}\n{score} {ping} \"{name}\"\n...").
std::vector<std::pair<int, std::string>> status_players(const std::string& reply) {
    std::istringstream lines(reply);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line);) ++skip;
    std::vector<std::pair<int, std::string>> out;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int score = 0;
        int ping = 0;
        std::string name;
        if (!(words >> score >> ping)) continue;
        std::getline(words, name);
        const std::size_t open = name.find('"');
        const std::size_t close = name.rfind('"');
        if (open != std::string::npos && close > open) name = name.substr(open + 1, close - open - 1);
        out.emplace_back(ping, name);
    }
    return out;
}

// The demo callbacks, but a client that entered the world is spawned as a
// playing player at the map's spawn point, and damage is printed.
constexpr std::string_view SPAWN_CALLBACKS = R"(// brov spawn test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn(spawnpoint.origin, spawnpoint.angles);
	println("spawned " + self.origin);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	println("damage " + iDamage);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

// Stands still until a snapshot shows the spawned, playing player.
std::optional<tools::Cod1Snapshot> wait_until_playing(tools::Cod1TestClient& client) {
    for (int k = 0; k < 100; ++k) {
        std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) {
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            continue;
        }
        answer_snapshot(client, *snap, 0, 0);
        if (ps_word(*snap, "pm_type") == 0) return snap;
    }
    return std::nullopt;
}

// The number of the snapshot entity lying at (x, y), if one does.
std::optional<std::uint32_t> entity_at(const tools::Cod1Snapshot& snap, float x, float y) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(1);
    const std::optional<std::size_t> rx = net::find_row(set.entity, "pos.trBase[0]");
    const std::optional<std::size_t> ry = net::find_row(set.entity, "pos.trBase[1]");
    if (!rx || !ry) return std::nullopt;
    for (const auto& [number, words] : snap.frame.entities) {
        if (*rx >= words.size() || *ry >= words.size()) continue;
        if (std::fabs(std::bit_cast<float>(words[*rx]) - x) < 0.5f &&
            std::fabs(std::bit_cast<float>(words[*ry]) - y) < 0.5f) {
            return number;
        }
    }
    return std::nullopt;
}

// The vector a script printed after `prefix` as "(x, y, z)".
std::optional<math::Vec3> printed_origin(const std::string& log, std::string_view prefix) {
    const std::size_t at = log.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    math::Vec3 v{};
    if (std::sscanf(log.c_str() + at + prefix.size(), "%f, %f, %f", &v[0], &v[1], &v[2]) != 3) return std::nullopt;
    return v;
}

bool has_command_starting(const tools::Cod1TestClient& client, std::string_view prefix) {
    for (const std::string& c : client.received_commands()) {
        if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(Cod1SpawnProcess, TheConnectCallbackSpawnsAPlayingPlayerWhoMovesAndIsHurt) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(SPAWN_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "runner");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();

    const std::optional<tools::Cod1Snapshot> playing = wait_until_playing(client);
    ASSERT_TRUE(playing) << server.err();
    // The printed origin is read whole: the line may come in two reads.
    ASSERT_TRUE(server.wait_for_line("script: spawned (", 5s)) << server.err();
    // The spawn settles the player onto the floor below the spawn point.
    const float x0 = ps_float(*playing, "origin[0]");
    const float y0 = ps_float(*playing, "origin[1]");
    EXPECT_NEAR(x0, -128.0f, 0.5f);
    EXPECT_NEAR(y0, -128.0f, 0.5f);
    // The snapshots show the place the spawn settled on (the callback
    // prints it), below the spawn point's 8.
    const std::optional<math::Vec3> settled = printed_origin(server.err() + server.out(), "script: spawned (");
    ASSERT_TRUE(settled) << server.err();
    EXPECT_LT((*settled)[2], 8.0f);
    EXPECT_NEAR(ps_float(*playing, "origin[2]"), (*settled)[2], 0.01f);

    // The spawn turned the view to the spawn point's 45 degrees whatever the
    // usercmds' angles; running that way leads into the trigger_hurt about
    // 360 units ahead, at a playing player's 190 units a second.
    float x = x0;
    float y = y0;
    for (int k = 0; k < 80; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        x = ps_float(*snap, "origin[0]");
        y = ps_float(*snap, "origin[1]");
        EXPECT_EQ(ps_word(*snap, "pm_type"), 0u);
        answer_snapshot(client, *snap, 127, 0);
        server.read_output(std::chrono::milliseconds(0));
        if (server.err().find("script: damage") != std::string::npos ||
            server.out().find("script: damage") != std::string::npos) {
            break;
        }
    }
    EXPECT_GT(x, x0 + 100.0f);
    EXPECT_GT(y, y0 + 100.0f);
    EXPECT_TRUE(server.wait_for("script: damage 5", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// A map item becomes usable when its finish-spawning think, run by the
// entity pass, places it on the floor 200 ms into the level; the pickup
// reads and writes the player's weapons through the CoD1 host's spawn
// services.
TEST(Cod1SpawnProcess, PressingUseOnTheDemoMapsWeaponItemGivesTheWeaponAndTheItemLeavesTheSnapshots) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(SPAWN_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "picker");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    const std::optional<tools::Cod1Snapshot> playing = wait_until_playing(client);
    ASSERT_TRUE(playing) << server.err();
    // The kar98k lies 80 units north of the spawn point.
    const std::optional<std::uint32_t> item = entity_at(*playing, -128.0f, -48.0f);
    ASSERT_TRUE(item) << "the weapon item is not in the snapshots";
    EXPECT_FALSE(has_command_starting(client, "a "));

    // The spawn faces 45 degrees; 8192 units more turn the view north, onto
    // the item. Use is pressed afresh (released in between) until the
    // weapon comes.
    constexpr std::int32_t NORTH = 8192;
    constexpr std::uint8_t USE = 0x40;
    bool given = false;
    for (int k = 0; k < 120 && !given; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) continue;
        answer_snapshot(client, *snap, 0, NORTH, (k % 4 == 3) ? USE : 0);
        given = has_command_starting(client, "a ");
    }
    ASSERT_TRUE(given) << server.err();

    // The item is gone from the snapshots that follow.
    bool gone = false;
    for (int k = 0; k < 60 && !gone; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) continue;
        answer_snapshot(client, *snap, 0, NORTH);
        gone = !snap->frame.entities.contains(*item);
    }
    EXPECT_TRUE(gone);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

TEST(Cod1TestClientProcess, TheDemoGametypesTestClientsAreListedByGetstatus) {
    TempDir dir;
    ASSERT_TRUE(tools::make_demo_install(dir.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port, {"--set", "brov_demo_testclients=1"}));
    ASSERT_TRUE(server.wait_for("client 0 bot1 connected (test client)", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "tester");
    ASSERT_TRUE(made);
    std::optional<std::string> status;
    std::vector<std::pair<int, std::string>> players;
    status = made->get_status();
    ASSERT_TRUE(status) << server.err();
    players = status_players(*status);
    // The level's first call only takes its number; the second is "bot1".
    ASSERT_EQ(players.size(), 1u) << *status;
    EXPECT_EQ(players.front().second, "bot1");
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
