// The animation and model queries on a real brov-server: the gametype of
// the United Offensive demo and of the CoD2 demo asks for an anim and a
// model that the demo install holds (the player's run and the jeep; a mantle
// anim and the player body) and prints what it learns, and the level's load
// names none of the queries among the builtins the host does not implement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The demo callbacks of UO with the queries in the game type's start.
constexpr std::string_view UO_ANIM_CALLBACKS = R"(// brov anim test: the callbacks the game calls
#using_animtree("multiplayer");

CodeCallback_StartGameType()
{
	println("anim pl_run ", getanimlength(%pl_run), " ", animhasnotetrack(%pl_run, "end"), " ", getmovedelta(%pl_run), " ", getangledelta(%pl_run, 0, 0.5));
	println("model jeep_test ", getnumparts("xmodel/jeep_test"), " ", getpartname("xmodel/jeep_test", 1));
}

CodeCallback_PlayerConnect()
{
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

// The CoD2 demo's deathmatch with the queries, put in a later archive.
constexpr std::string_view COD2_ANIM_DM = R"(#using_animtree("multiplayer");

main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	println("anim mp_mantle_up_57 ", getanimlength(%mp_mantle_up_57), " ", animhasnotetrack(%mp_mantle_up_57, "end"), " ", getmovedelta(%mp_mantle_up_57), " ", getangledelta(%mp_mantle_up_57, 0.5));
	println("model brov_player ", getnumparts("brov_player"), " ", getpartname("brov_player", 7));
}
)";

// True when the load's line of unserved builtins names none of the queries.
bool no_query_unserved(const std::string& err) {
    const std::size_t at = err.find("builtins the host does not implement: ");
    if (at == std::string::npos) return true;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    for (std::string_view name :
         {"getanimlength", "animhasnotetrack", "getmovedelta", "getangledelta", "getnumparts", "getpartname"}) {
        if (line.find(name) != std::string::npos) return false;
    }
    return true;
}

TEST(AnimQueriesProcess, TheUoDemoGametypeReadsTheRunAndTheJeep) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(UO_ANIM_CALLBACKS);
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path(), content));
    const std::uint16_t port = free_udp_port();
    const std::string map(tools::UO_VEHICLE_MAP);
    ProcessOptions o;
    o.args = {map,     "--game-dir", dir.path().string(), "--mod-dir", "uo",
              "--port", std::to_string(port), "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0",
              "--set", "sv_master1=127.0.0.1:1"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + map, 20s)) << server.err();
    // The run: 30 frames and the loop frame at 30 a second, 8 units a
    // frame along x without a turn; the jeep's second bone is its first
    // wheel.
    EXPECT_TRUE(server.wait_for("script: anim pl_run 1 0 (240.00, 0.00, 0.00) 0", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: model jeep_test 12 tag_wheel_front_left", 5s)) << server.err();
    EXPECT_TRUE(no_query_unserved(server.err())) << server.err();
}

TEST(AnimQueriesProcess, TheCod2DemoGametypeReadsAMantleAnimAndThePlayerBody) {
    TempDir dir;
    ASSERT_TRUE(tools::make_cod2_demo_install(dir.path()));
    ASSERT_TRUE(tools::write_zip(dir.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/dm.gsc", std::string(COD2_ANIM_DM)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(dir, port, {"--game", "cod2", "--set", "sv_master1=127.0.0.1:1"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server.err();
    // The climb-up over a 57-unit ledge: half a second, 16 forward and 57
    // up; the body's eighth bone is the weapon hand's tag hung after the spine.
    EXPECT_TRUE(server.wait_for("anim mp_mantle_up_57 0.5 0 (16, 0, 57) 0", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("model brov_player 8 tag_weapon_right", 5s)) << server.err();
    EXPECT_TRUE(no_query_unserved(server.err())) << server.err();
}

}  // namespace
}  // namespace brov::test
