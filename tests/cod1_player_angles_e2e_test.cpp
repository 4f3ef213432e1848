// A CoD1-family script reads where a player looks: a real brov-server on
// each game's demo install; the protocol test client enters the world,
// stands still until the script has spawned it, then turns to yaw 90, and
// the script sees the turn in the player's "angles", the view angles of his
// player record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The stock callbacks, but a connecting player is spawned facing yaw 0 and
// watched until his "angles" face yaw 90.
constexpr std::string_view ANGLES_CALLBACKS = R"(// brov angles test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = 100;
	self spawn((0, 0, 8), (0, 0, 0));
	println("spawned " + self.name);
	for(;;)
	{
		wait 0.05;
		yaw = self.angles[1];
		if(yaw > 80 && yaw < 100)
		{
			println("facing " + self.name);
			return;
		}
	}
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
}
)";

struct DemoLevel {
    const char* name;
    bool uo;
    std::string_view map;
    std::int32_t protocol;
    friend void PrintTo(const DemoLevel& level, std::ostream* out) { *out << level.name; }
};

class PlayerAnglesProcess : public ::testing::TestWithParam<DemoLevel> {};

TEST_P(PlayerAnglesProcess, AScriptSeesThePlayersTurnInHisAngles) {
    const DemoLevel& game = GetParam();
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(ANGLES_CALLBACKS);
    ASSERT_TRUE(game.uo ? tools::make_uo_demo_install(dir.path(), content)
                        : tools::make_demo_install(dir.path(), content));

    const std::uint16_t port = free_udp_port();
    ProcessOptions o;
    o.args = {std::string(game.map), "--game-dir", dir.path().string(), "--port", std::to_string(port),
              "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0"};
    if (game.uo) {
        o.args.push_back("--mod-dir");
        o.args.push_back("uo");
    }
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + std::string(game.map), 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, game.protocol, "turner");
    ASSERT_TRUE(client);
    const std::optional<std::string> reply = client->connect();
    ASSERT_TRUE(reply && reply->starts_with("connectResponse")) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();

    const auto seen = [&](std::string_view line) {
        return server.out().find(line) != std::string::npos || server.err().find(line) != std::string::npos;
    };
    // Yaw 0 until the spawn has fixed the view to the spawn's yaw, then a
    // quarter turn; the client answers every snapshot until the script has
    // seen the turn or the server gives up.
    constexpr std::int32_t YAW_90 = 16384;
    for (int k = 0; k < 200 && !seen("script: facing turner"); ++k) {
        const std::int32_t yaw = seen("script: spawned turner") ? YAW_90 : 0;
        if (std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(50ms)) {
            answer_snapshot(*client, *snap, 0, yaw);
        } else {
            brov::cod1::UserCmdCod1 cmd = client->last_usercmd();
            cmd.angles = {0, yaw, 0};
            client->send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        }
        server.read_output(std::chrono::milliseconds(0));
    }
    EXPECT_TRUE(server.wait_for("script: spawned turner", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: facing turner", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(DemoLevels, PlayerAnglesProcess,
                         ::testing::Values(DemoLevel{"Cod1", false, "mp_demo", 1},
                                           DemoLevel{"UnitedOffensive", true, tools::UO_VEHICLE_MAP, 22}),
                         [](const ::testing::TestParamInfo<DemoLevel>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brov::test
