// A weapon item placed over a slope lies along it: a real brov-server on a
// generated install whose map is the room with a 45° ramp, one rifle item
// over the ramp and one over the flat floor; a script on the served level
// reads both items' angles after their placement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The stock callbacks, but the game start reports the rifles' placement
// once the items have been dropped to the ground.
constexpr std::string_view ITEM_SLOPE_CALLBACKS = R"(// brov item slope test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level thread report_items();
}

report_items()
{
	wait 1;
	items = getentarray("mpweapon_kar98k", "classname");
	println("items " + items.size);
	for(i = 0; i < items.size; i++)
	{
		item = items[i];
		where = "floor";
		if(item.origin[0] > 0)
			where = "ramp";
		println("item on the " + where + " pitch " + item.angles[0] + " yaw " + item.angles[1] + " roll " + item.angles[2]);
	}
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

// The room with a ramp rising along +x at 45° (z <= x) over x in [0, 128],
// y in [-64, 64], and a rifle 36 units above each of the ramp and the
// floor, both turned to yaw 90.
tools::Bsp59Map ramp_room_with_rifles() {
    constexpr float DIAGONAL = 0.70710677f;
    tools::RoomBrush ramp;
    ramp.mins = {0, -64, 0};
    ramp.maxs = {128, 64, 128};
    ramp.faces = {world::BspPlane{{-DIAGONAL, 0, DIAGONAL}, 0}};
    tools::Bsp59Map map = tools::scene_room_with_brushes({ramp});
    map.record.entity_string +=
        "{\n\"classname\" \"mpweapon_kar98k\"\n\"origin\" \"64 0 100\"\n\"angles\" \"0 90 0\"\n}\n"
        "{\n\"classname\" \"mpweapon_kar98k\"\n\"origin\" \"-128 0 36\"\n\"angles\" \"0 90 0\"\n}\n";
    return map;
}

TEST(Cod1ItemSlopeProcess, ARifleDroppedOntoARampLiesOnItsSlopeAndOneOnTheFloorLiesFlat) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.maps = {"mp_ramp"};
    install.map_file = tools::write_bsp59(ramp_room_with_rifles());
    install.content.callback_setup = std::string(ITEM_SLOPE_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));

    const std::uint16_t port = free_udp_port();
    ProcessOptions o;
    o.args = {"mp_ramp", "--game-dir", dir.path().string(), "--port", std::to_string(port), "--set",
              "net_ip=127.0.0.1", "--set", "sv_pure=0"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: items 2", 20s)) << server.err();
    // A weapon item lies on its side: 90 degrees of roll on the flat floor;
    // on the ramp, which rises across its yaw of 90, the slope takes 45 of
    // them back. Both keep their yaw.
    EXPECT_TRUE(server.wait_for("script: item on the ramp pitch 0 yaw 90 roll 45", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: item on the floor pitch 0 yaw 90 roll 90", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
