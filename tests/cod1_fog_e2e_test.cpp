// The fog's view distance on a real brov-server: a gametype that spawns two
// crates, one beside the player's spawn and one across the demo room, and
// sets a cull fog whose far distance a cvar gives. On CoD 1.5 the far crate
// leaves the snapshots of a player when the fog ends before it and stays
// when the fog reaches past it; CoD 1.1 has no fog distance, so a short fog
// keeps it too. The fog's configstring reaches the client in the gamestate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "engine/configstrings.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The demo callbacks, but the level spawns a crate 50 units from where the
// player is placed and one about 565 units away, sets the cull fog with the
// far distance of `brov_fog_far` and names the two entity numbers; a client
// that entered the world plays at (-200, -200, 8).
constexpr std::string_view FOG_CALLBACKS = R"(// brov fog test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self spawn((-200, -200, 8), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
	precachemodel("xmodel/demo_crate");
	near = spawn("script_model", (-150, -200, 16));
	near setmodel("xmodel/demo_crate");
	far = spawn("script_model", (200, 200, 16));
	far setmodel("xmodel/demo_crate");
	setcullfog(0, getcvarint("brov_fog_far"), 0.5, 0.5, 0.5, 0);
	println("fog test crates " + near getentitynumber() + " " + far getentitynumber());
}
)";

struct FogCase {
    const char* what;
    std::int32_t protocol;
    int far_distance;
    bool far_crate_seen;
};

class Cod1FogProcess : public ::testing::TestWithParam<FogCase> {};

TEST_P(Cod1FogProcess, TheFarCrateLeavesTheSnapshotsOnlyPastAFogOnAProtocolThatCullsByIt) {
    const FogCase& c = GetParam();
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(FOG_CALLBACKS);
    ASSERT_TRUE(tools::make_demo_install(dir.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port,
                                      {"--set", "protocol=" + std::to_string(c.protocol), "--set",
                                       "brov_fog_far=" + std::to_string(c.far_distance)}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
    std::smatch numbers;
    const std::string err = server.err();
    ASSERT_TRUE(std::regex_search(err, numbers, std::regex("script: fog test crates (\\d+) (\\d+)"))) << err;
    const auto near_crate = static_cast<std::uint32_t>(std::stoul(numbers[1]));
    const auto far_crate = static_cast<std::uint32_t>(std::stoul(numbers[2]));

    std::optional<tools::Cod1TestClient> made = client_for(port, c.protocol, "viewer");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    const std::uint32_t fog_index = engine::cs_layout_for_cod1_protocol(c.protocol).fog_index;
    const auto fog = client.gamestate()->configstrings.find(fog_index);
    ASSERT_NE(fog, client.gamestate()->configstrings.end());
    EXPECT_EQ(fog->second, "0 " + std::to_string(c.far_distance) + " 1 0.5 0.5 0.5 0");
    ASSERT_TRUE(enter_world(client)) << server.err();

    // The player is placed at his spawn once he is in the world: from then
    // on the near crate is in every snapshot, and the far one as the fog
    // says.
    std::optional<tools::Cod1Snapshot> placed;
    for (int k = 0; k < 200 && !placed; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        if (snap->frame.entities.contains(near_crate) &&
            ps_float(*snap, "origin[0]", c.protocol) < -190.0f && ps_float(*snap, "origin[1]", c.protocol) < -190.0f) {
            placed = snap;
        }
        answer_snapshot(client, *snap, 0);
    }
    ASSERT_TRUE(placed) << server.err();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const std::optional<tools::Cod1Snapshot> snap = k == 0 ? placed : client.wait_for_snapshot(2s);
        ASSERT_TRUE(snap) << server.err();
        EXPECT_TRUE(snap->frame.entities.contains(near_crate));
        EXPECT_EQ(snap->frame.entities.contains(far_crate), c.far_crate_seen);
        answer_snapshot(client, *snap, 0);
    }
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Fogs, Cod1FogProcess,
                         ::testing::Values(FogCase{"cod15_short_fog", 6, 300, false},
                                           FogCase{"cod15_long_fog", 6, 5000, true},
                                           FogCase{"uo_short_fog", 22, 300, false},
                                           FogCase{"cod11_short_fog", 1, 300, true}),
                         [](const ::testing::TestParamInfo<FogCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brov::test
