// A United Offensive bot boards the demo jeep end to end on a real
// brov-server: one bot, spawned 200 units from the jeep, walks to it,
// presses use and takes the driver's seat; the test gametype prints the
// jeep's seat notifies, and a protocol 22 test client watching as a
// spectator sees the jeep's seat mask with the bot's slot as its driver.
// With bots' vehicles switched off its seat leaves when idle: the bot,
// with nowhere to drive, presses use to get out, and once vehicles are on
// again it stays on foot beside the jeep: it waits out its boarding
// cooldown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The bot (the first client) is spawned 200 units from the jeep's origin
// across its side; every later client watches as a spectator.
constexpr std::string_view BOT_VEHICLE_CALLBACKS = R"(// brov vehicle bots test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level thread watch_jeep();
}

watch_jeep()
{
	wait 0.05;
	jeep = getent("demo_jeep", "targetname");
	for(;;)
	{
		jeep waittill("activated", seat, player);
		println("activated " + seat + " by " + player getentitynumber());
		jeep waittill("deactivated", player);
		println("deactivated by " + player getentitynumber());
		level thread ten_seconds_on();
	}
}

ten_seconds_on()
{
	wait 10;
	println("ten seconds after leaving");
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	if (self getentitynumber() != 0)
	{
		self.sessionstate = "spectator";
		println("watching");
		return;
	}
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn((-136, -128, 8), (0, 0, 0));
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("bot spawned");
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

// A running server with its bot in the jeep's driver's seat, as the script
// and a watching client see it.
class BotBoardsJeep {
  public:
    BotBoardsJeep() {
        tools::Cod1ContentOptions content;
        content.callback_setup = std::string(BOT_VEHICLE_CALLBACKS);
        ok_ = tools::make_uo_demo_install(dir_.path(), content).has_value();
        const std::uint16_t port = free_udp_port();
        ProcessOptions o;
        o.args = {std::string(tools::UO_VEHICLE_MAP),
                  "--game-dir",
                  dir_.path().string(),
                  "--mod-dir",
                  "uo",
                  "--port",
                  std::to_string(port),
                  "--set",
                  "net_ip=127.0.0.1",
                  "--set",
                  "sv_pure=0",
                  "--set",
                  "protocol=22",
                  "--set",
                  "sv_master1=",
                  "--bots",
                  "1",
                  "--nav-cache",
                  cache_.path().string()};
        o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
        server_.emplace(o);
        port_ = port;
    }

    ServerProcess& server() { return *server_; }
    std::string log() { return server_->err() + server_->out(); }

    // The bot is in the driver's seat within 20 s of its graph and spawn,
    // and the watcher sees it there.
    void board() {
        ASSERT_TRUE(ok_);
        ASSERT_TRUE(server_->wait_for("nav graph for mp_vehicle: ", 120s)) << log();
        ASSERT_TRUE(server_->wait_for("script: bot spawned", 20s)) << log();
        ASSERT_TRUE(server_->wait_for("script: activated 1 by 0", 20s)) << log();

        client_ = client_for(port_, PROTOCOL_UO, "watcher");
        ASSERT_TRUE(client_);
        ASSERT_TRUE(client_->connect() && client_->wait_for_gamestate() && enter_world(*client_)) << log();
        std::optional<JeepWords> seen;
        for (int k = 0; k < 200 && !(seen && (seen->seats & 0x2u) != 0); ++k) {
            server_->read_output(0ms);
            const std::optional<tools::Cod1Snapshot> snap = client_->wait_for_snapshot(2s);
            if (!snap) continue;
            answer_snapshot(*client_, *snap, 0, 0, 0);
            seen = jeep_in(*snap);
        }
        ASSERT_TRUE(seen) << log();
        EXPECT_NE(seen->seats & 0x2u, 0u) << log();
        EXPECT_EQ(seen->driver, 0u);
    }

    void quit() {
        server_->write_stdin("quit\n");
        EXPECT_EQ(server_->wait(20s).exit_status, 0) << log();
    }

  private:
    TempDir dir_;
    TempDir cache_;
    bool ok_ = false;
    std::uint16_t port_ = 0;
    std::optional<ServerProcess> server_;
    std::optional<tools::Cod1TestClient> client_;
};

TEST(UoVehicleBotsProcess, TheBotWalksToTheJeepAndTakesTheDriversSeat) {
    BotBoardsJeep run;
    run.board();
    run.quit();
}

TEST(UoVehicleBotsProcess, ASeatThatLeavesWhenIdleLetsTheBotOutAndItStaysOnFootThroughItsCooldown) {
    BotBoardsJeep run;
    run.board();
    if (::testing::Test::HasFatalFailure()) return;
    run.server().write_stdin("set br_bot_vehicles 0\n");
    ASSERT_TRUE(run.server().wait_for("script: deactivated by 0", 20s)) << run.log();
    run.server().write_stdin("set br_bot_vehicles 1\n");
    // Ten seconds of level time by the script's own clock, with the jeep
    // beside the bot and vehicles on again: it boarded once only.
    ASSERT_TRUE(run.server().wait_for("script: ten seconds after leaving", 30s)) << run.log();
    const std::string text = run.log();
    std::size_t boardings = 0;
    for (std::size_t at = text.find("script: activated"); at != std::string::npos;
         at = text.find("script: activated", at + 1)) {
        ++boardings;
    }
    EXPECT_EQ(boardings, 1u) << text;
    run.quit();
}

}  // namespace
}  // namespace brov::test
