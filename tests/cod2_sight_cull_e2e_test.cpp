// The sight cull of CoD2 snapshots on a real brov-server: the demo room cut
// in two by a wall, each half its own cluster and area, neither seeing the
// other. A model on the player's side of the wall reaches his snapshots; one
// behind the wall never does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/connectionless.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The player stands on the -x side of the wall; the spawn puts one model
// beside him and one at the mirror place behind the wall, and prints both
// numbers.
constexpr std::string_view SIGHT_CULL_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((-150, 0, 8), (0, 0, 0));
	near = spawn("script_model", (-150, 100, 16));
	far = spawn("script_model", (150, 100, 16));
	println("sight models " + near getentitynumber() + " " + far getentitynumber() + " placed.");
}
)";

// The demo room with a wall along x = 0; the +x leaf is cluster 0 and area
// 0, the -x leaf cluster 1 and area 1, and each cluster sees only itself.
std::string walled_demo_room() {
    tools::D3dbspFile file = tools::scene_cod2_demo_room();
    cod2::D3dbspMap& m = file.map;
    tools::add_d3dbsp_room_brush(m, {-8, -256, 0}, {8, 256, 256}, "textures/wall", 0, 1);
    m.leafs.at(1).cluster = 1;
    m.leafs.at(1).area = 1;
    m.visibility = cod2::D3dbspVisibility{2, 1, {0x01, 0x02}};
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(file);
    return std::string(bytes.begin(), bytes.end());
}

// The two numbers the spawn printed, none before its line is complete.
std::optional<std::pair<std::uint32_t, std::uint32_t>> printed_models(const std::string& err) {
    const std::size_t at = err.find("sight models ");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t space = err.find(' ', at + 13);
    const std::size_t end = err.find(" placed.", at + 13);
    if (space == std::string::npos || end == std::string::npos || end < space) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(std::stoul(err.substr(at + 13, space - at - 13))),
                     static_cast<std::uint32_t>(std::stoul(err.substr(space + 1, end - space - 1)))};
}

TEST(Cod2SightCullProcess, AModelBehindTheWallIsCulledFromThePlayersSnapshots) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
         {"maps/mp/gametypes/dm.gsc", std::string(SIGHT_CULL_DM_GSC)},
         {"maps/mp/mp_demo.d3dbsp", walled_demo_room()}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();

    std::optional<tools::Cod2TestClient> client = join_cod2_client(server, t.path(), port, "alpha", 4321, 0);
    ASSERT_TRUE(client) << server.err();
    ASSERT_TRUE(server.wait_for(" placed.", 10s)) << server.err();
    const std::optional<std::pair<std::uint32_t, std::uint32_t>> models = printed_models(server.err());
    ASSERT_TRUE(models) << server.err();
    const auto [near, far] = *models;

    cod2::Cod2UserCmd cmd;
    const std::optional<tools::Cod2Snapshot> seen = cod2_step_until(
        *client, cmd, [&](const tools::Cod2Snapshot& s) { return s.frame.entities.count(near) != 0; });
    ASSERT_TRUE(seen) << "the model beside the player never reached him\n" << server.err();
    EXPECT_EQ(seen->frame.entities.count(far), 0u);
    // Both models stand from the same frame on: no later snapshot brings
    // the one behind the wall.
    std::size_t later = 0;
    for (int i = 0; i < 400 && later < 10; ++i) {
        const std::optional<tools::Cod2Snapshot> s = cod2_step(*client, cmd);
        if (!s || s->frame.server_time < seen->frame.server_time) continue;
        EXPECT_EQ(s->frame.entities.count(near), 1u) << "at " << s->frame.server_time;
        EXPECT_EQ(s->frame.entities.count(far), 0u) << "at " << s->frame.server_time;
        ++later;
    }
    ASSERT_EQ(later, 10u) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
