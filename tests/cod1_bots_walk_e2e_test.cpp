// CoD1 bots walking their routes on a real brov-server: four peaceful bots
// are spawned at the west end of the demo zigzag's south band and a test
// client in its corner; once the level's graph is built and saved, the test
// reads it back from the cache file and watches the bots through the
// standing client's snapshots. Every sample of every bot lies near a graph
// node, and each bot soon gets into the north part, which only a way round
// both walls reaches: east through the first wall's gap and back west
// through the second's. A bot roaming without its route seldom finds both.
// The bots are watched past the off-graph wait too: a bot walking its route
// on the graph never asks to kill itself.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nav/disk.h"
#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/nav_cache_testing.h"
#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The floor points the bots are spawned at, by entity number, and the line
// the callbacks print for each spawn: the entity number and the point's
// index. The test client stands in the band's south-west corner.
constexpr std::array<math::Vec3, 4> WALK_POINTS = {
    {{-208, -208, 8}, {-144, -208, 8}, {-80, -208, 8}, {-16, -208, 8}}};

constexpr std::string_view WALK_CALLBACKS = R"(// brov bots walk test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	point = self getentitynumber();
	self.sessionteam = "TEAM";
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = 100;
	if (point == 0)
		self spawn((-208, -208, 8), (0, 0, 0));
	else if (point == 1)
		self spawn((-144, -208, 8), (0, 0, 0));
	else if (point == 2)
		self spawn((-80, -208, 8), (0, 0, 0));
	else if (point == 3)
		self spawn((-16, -208, 8), (0, 0, 0));
	else
		self spawn((-240, -240, 8), (0, 0, 0));
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("walker " + self getentitynumber() + " at " + point);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
	println("killed " + self getentitynumber() + " by " + sMeansOfDeath);
}

SetupCallbacks()
{
}
)";

constexpr int WALK_BOTS = 4;
// The level time the bots are given to reach the north part: a bot on its
// route gets there in about 5 s, one roaming without the graph in 10 s or
// more, if ever.
constexpr std::int32_t WALK_WATCH_MS = 15000;
// The bots are watched at least this long: past the 200 ticks (10 s at the
// demo's 20 frames a second) after which a bot counted off the graph asks to
// kill itself.
constexpr std::int32_t WALK_ALIVE_MS = 12000;
// North of the second wall by more than a player's half width.
constexpr float WALK_NORTH_Y = tools::DEMO_ZIGZAG_NORTH_WALL_Y + 16.0f + 24.0f;

float walk_horizontal(const math::Vec3& a, const math::Vec3& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

float walk_distance(const math::Vec3& a, const math::Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// What the test saw of one bot.
struct WalkTrack {
    std::size_t samples = 0;
    // Samples farther than 64 units across from every node.
    std::vector<math::Vec3> off_graph;
    std::set<std::uint32_t> passed_nodes;
    float farthest_from_spawn = 0.0f;
    bool reached_north = false;
};

// Serves the demo zigzag with every player on `team` and watches the bots
// until each has reached the north part, for at most 15 s of level time, and
// for at least the off-graph wait.
void check_bots_walk(std::string_view team) {
    TempDir dir;
    TempDir cache;
    tools::Cod1InstallOptions install;
    std::string callbacks(WALK_CALLBACKS);
    callbacks.replace(callbacks.find("TEAM"), 4, team);
    install.content.callback_setup = callbacks;
    install.map_file = tools::write_bsp59(tools::scene_demo_zigzag());
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port,
                                      {"--bots", std::to_string(WALK_BOTS), "--bots-peaceful", "--nav-cache",
                                       cache.path().string(), "--set", "sv_master1="}));
    const auto log = [&server] { return server.err() + server.out(); };
    ASSERT_TRUE(server.wait_for("nav graph for mp_demo: ", 120s)) << log();
    const std::optional<nav::NavGraph> graph = cached_nav_graph(cache);
    ASSERT_TRUE(graph) << log();
    ASSERT_FALSE(graph->positions.empty());

    std::optional<tools::Cod1TestClient> client = client_for(port, 1, "watcher");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->connect() && client->wait_for_gamestate() && enter_world(*client)) << log();

    // Where each bot spawned, by entity number, from the callbacks' lines.
    std::map<std::int32_t, math::Vec3> spawned;
    const std::regex walker("script: walker ([0-9]+) at ([0-9]+)\n");
    const auto read_spawns = [&] {
        const std::string text = log();
        for (std::sregex_iterator it(text.begin(), text.end(), walker), end; it != end; ++it) {
            const int entity = std::stoi((*it)[1]);
            if (entity < WALK_BOTS) spawned[entity] = WALK_POINTS.at(static_cast<std::size_t>(entity));
        }
    };

    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(1);
    const std::optional<std::size_t> rows[3] = {net::find_row(set.entity, "pos.trBase[0]"),
                                                net::find_row(set.entity, "pos.trBase[1]"),
                                                net::find_row(set.entity, "pos.trBase[2]")};
    ASSERT_TRUE(rows[0] && rows[1] && rows[2]);
    std::map<std::int32_t, WalkTrack> tracks;
    std::optional<std::int32_t> start;
    std::int32_t last_time = 0;
    const auto all_north = [&] {
        if (tracks.size() < WALK_BOTS) return false;
        for (const auto& [bot, track] : tracks)
            if (!track.reached_north) return false;
        return true;
    };
    // Up to 15 s of snapshots at 20 a second, with room for missing ones.
    const auto watched = [&] { return start && last_time - *start >= WALK_ALIVE_MS; };
    for (int k = 0; k < 4 * WALK_WATCH_MS / 50 && (!start || last_time - *start < WALK_WATCH_MS) &&
                    !(all_north() && watched());
         ++k) {
        server.read_output(0ms);
        const std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(2s);
        if (!snap) {
            brov::cod1::UserCmdCod1 cmd = client->last_usercmd();
            client->send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            continue;
        }
        answer_armed(*client, *snap, 0);
        read_spawns();
        if (spawned.size() < WALK_BOTS) continue;
        last_time = snap->frame.server_time;
        if (!start) start = last_time;
        for (std::int32_t bot = 0; bot < WALK_BOTS; ++bot) {
            const auto entity = snap->frame.entities.find(bot);
            if (entity == snap->frame.entities.end()) continue;
            math::Vec3 origin{};
            for (int axis = 0; axis < 3; ++axis) {
                ASSERT_LT(*rows[axis], entity->second.size());
                origin[static_cast<std::size_t>(axis)] = std::bit_cast<float>(entity->second[*rows[axis]]);
            }
            WalkTrack& track = tracks[bot];
            ++track.samples;
            float nearest = INFINITY;
            for (std::uint32_t node = 0; node < graph->positions.size(); ++node) {
                const math::Vec3& at = graph->positions[node];
                nearest = std::min(nearest, walk_horizontal(origin, at));
                if (walk_distance(origin, at) <= 24.0f) track.passed_nodes.insert(node);
            }
            if (nearest > 64.0f) track.off_graph.push_back(origin);
            track.farthest_from_spawn =
                std::max(track.farthest_from_spawn, walk_horizontal(origin, spawned.at(bot)));
            track.reached_north = track.reached_north || origin[1] > WALK_NORTH_Y;
        }
    }
    ASSERT_TRUE(start) << log();
    EXPECT_TRUE(watched()) << "watched " << last_time - *start << " ms";
    server.read_output(0ms);
    EXPECT_EQ(log().find("script: killed "), std::string::npos) << log();
    for (std::int32_t bot = 0; bot < WALK_BOTS; ++bot) {
        SCOPED_TRACE(bot);
        const WalkTrack& track = tracks[bot];
        EXPECT_GT(track.samples, 0u);
        EXPECT_TRUE(track.off_graph.empty())
            << track.off_graph.size() << " samples off the graph, first at "
            << (track.off_graph.empty() ? 0.0f : track.off_graph[0][0]) << " "
            << (track.off_graph.empty() ? 0.0f : track.off_graph[0][1]);
        EXPECT_GE(track.passed_nodes.size(), 3u);
        EXPECT_GE(track.farthest_from_spawn, 200.0f);
        EXPECT_TRUE(track.reached_north) << "after " << last_time - *start << " ms";
    }
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << log();
}

TEST(Cod1BotsWalkProcess, PeacefulBotsWalkRoutesAlongTheGraph) { check_bots_walk("none"); }

}  // namespace
}  // namespace brov::test
