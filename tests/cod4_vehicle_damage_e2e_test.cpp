// A helicopter on the CoD4 demo level takes damage from a test client's
// rifle round and from a script's blast. The map's script spawns it, once
// the first duel player plays, on a plate model whose one collision
// triangle faces up, and writes each "damage" it hears to the game log;
// the player aims down at the plate and fires, then the script sets off a
// blast beside it that reaches no player. A vehicle's "damage" carries its
// means of death only as a text the scripts already hold, so the script
// names the bullet kinds it compares.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view PLATE_MODEL = "brov_plate";
constexpr float PLATE_SIZE = 60;
// The plate's corner, and the blast's centre and range: the players at the
// duel points stand beyond it.
constexpr math::Vec3 PLATE_AT{100, 100, 20};
constexpr math::Vec3 BLAST_AT{130, 130, 30};
constexpr float BLAST_RANGE = 80;

std::string vehicle_map_gsc() {
    return fmt::format(R"(// a map with a helicopter on a plate
main()
{{
	precachemodel("{model}");
	level thread spawn_when_played();
}}

spawn_when_played()
{{
	for (;;)
	{{
		p = getentbynum(0);
		if (isdefined(p) && isplayer(p) && p.sessionstate == "playing")
			break;
		wait 0.05;
	}}
	v = spawnhelicopter(p, ({px}, {py}, {pz}), (0, 0, 0), "", "{model}");
	v thread watch_damage();
	logprint("V;spawned\n");
	level waittill("blast");
	radiusdamage(({bx}, {by}, {bz}), {range}, 60, 20, p);
}}

watch_damage()
{{
	for (;;)
	{{
		self waittill("damage", amount, attacker, dir, point, mod);
		logprint("V;" + mod + ";" + amount + "\n");
		if (mod == "MOD_RIFLE_BULLET" || mod == "MOD_PISTOL_BULLET")
			level notify("blast");
	}}
}}
)",
                       fmt::arg("model", PLATE_MODEL), fmt::arg("px", PLATE_AT[0]), fmt::arg("py", PLATE_AT[1]),
                       fmt::arg("pz", PLATE_AT[2]), fmt::arg("bx", BLAST_AT[0]), fmt::arg("by", BLAST_AT[1]),
                       fmt::arg("bz", BLAST_AT[2]), fmt::arg("range", BLAST_RANGE));
}

TEST(Cod4VehicleDamageProcess, AHelicopterTakesARoundAndABlast) {
    TempDir t;
    tools::Cod4DemoContent content;
    content.map_script = vehicle_map_gsc();
    content.common_assets.push_back(tools::cod4_demo_xmodel(tools::ff_floor_xmodel(std::string(PLATE_MODEL), PLATE_SIZE, 1)));
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(
        t, port, {"--set", "brov_duel=1", "--set", "g_logSync=1", "--set", "sv_clientSideBullets=0"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    const auto log = [&] { return read_text_file(t.path() / "main" / "games_mp.log"); };

    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "alpha", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    std::optional<tools::Cod4Snapshot> s = cod4_step_until(*client, cmd, [&](const tools::Cod4Snapshot& snap) {
        return ps_word(snap, "pm_type") == 0 && held_weapon(snap) != 0 && ps_word(snap, "groundEntityNum") != 1023 &&
               log().find("V;spawned\n") != std::string::npos;
    });
    ASSERT_TRUE(s) << log() << server.err();
    const std::uint32_t weapon = held_weapon(*s);
    cmd.field5 = static_cast<std::uint8_t>(weapon);
    // From the eyes at the first duel point down onto the plate's middle.
    const float eye = ps_float(*s, "origin[2]") + ps_float(*s, "viewHeightCurrent");
    const float pitch = std::atan2(eye - PLATE_AT[2], PLATE_AT[0] + 15 - ps_float(*s, "origin[0]")) * 57.29578f;
    cmd.angles[0] = angle_short(pitch);
    s = cod4_step_until(*client, cmd, [&](const tools::Cod4Snapshot& snap) {
        return ps_word(snap, "weapon") == weapon && ps_word(snap, "weaponstate") == 0;
    });
    ASSERT_TRUE(s) << server.err();
    const std::uint32_t rounds = clip_rounds(*s);
    cmd.buttons |= 1;
    s = cod4_step_until(*client, cmd, [&](const tools::Cod4Snapshot& snap) { return clip_rounds(snap) < rounds; });
    ASSERT_TRUE(s) << server.err();
    cmd.buttons &= ~1u;

    // The round, then the blast it sets off.
    const bool both = cod4_step_until(*client, cmd, [&](const tools::Cod4Snapshot&) {
                          const std::string text = log();
                          return text.find("_BULLET;") != std::string::npos &&
                                 text.find("V;MOD_EXPLOSIVE;") != std::string::npos;
                      }).has_value();
    EXPECT_TRUE(both) << log() << server.err();
    // No player stood in the blast.
    EXPECT_EQ(log().find("D;"), std::string::npos) << log();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
    EXPECT_EQ(server.err().find("gsc: "), std::string::npos) << server.err();
}

}  // namespace
}  // namespace brov::test
