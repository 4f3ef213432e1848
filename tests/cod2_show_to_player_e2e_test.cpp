// An entity a CoD2 script shows to one player on a real brov-server: two
// test clients, the player in play and a spectator the entity is shown to;
// only the spectator's snapshots carry it until the script shows it to
// everyone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/connectionless.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Client 0 plays; the connect of client 1 spawns a model beside the
// player and shows it to client 1 alone; the cvar "showall" shows it to
// every client.
constexpr std::string_view SHOW_TO_PLAYER_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level thread watch();
}

watch()
{
	for (;;)
	{
		if (getcvar("showall") == "1")
		{
			setcvar("showall", "");
			level.marker show();
			println("marker shown to all");
		}
		wait 0.05;
	}
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	if (self getentitynumber() == 0)
	{
		self.sessionstate = "playing";
		self spawn((16, 0, 64), (0, 90, 0));
		return;
	}
	level.marker = spawn("script_model", (16, 48, 64));
	level.marker showtoplayer(self);
	println("marker " + level.marker getentitynumber() + " shown to " + self getentitynumber() + ".");
}
)";

// The entity number the script printed, none before the line is complete.
std::optional<std::uint32_t> show_to_player_marker(const std::string& err) {
    const std::size_t at = err.find("marker ");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t end = err.find(" shown to 1.", at);
    if (end == std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(err.substr(at + 7, end - at - 7)));
}

TEST(Cod2ShowToPlayerProcess, OnlyTheChosenClientSeesTheEntityUntilTheScriptShowsIt) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
         {"maps/mp/gametypes/dm.gsc", std::string(SHOW_TO_PLAYER_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();

    std::optional<tools::Cod2TestClient> a = join_cod2_client(server, t.path(), port, "alpha", 4321, 0);
    ASSERT_TRUE(a) << server.err();
    cod2::Cod2UserCmd cmd_a;
    ASSERT_TRUE(cod2_step_until(*a, cmd_a, [](const tools::Cod2Snapshot& s) { return ps_word(s, "pm_type") == 0; }))
        << server.err();
    std::optional<tools::Cod2TestClient> b = join_cod2_client(server, t.path(), port, "bravo", 4322, 1);
    ASSERT_TRUE(b) << server.err();
    ASSERT_TRUE(server.wait_for(" shown to 1.", 10s)) << server.err();
    const std::optional<std::uint32_t> marker = show_to_player_marker(server.err());
    ASSERT_TRUE(marker) << server.err();

    cod2::Cod2UserCmd cmd_b;
    const std::optional<tools::Cod2Snapshot> seen = cod2_step_until(
        *b, cmd_b, [&](const tools::Cod2Snapshot& s) { return s.frame.entities.count(*marker) != 0; });
    ASSERT_TRUE(seen) << "the chosen client never saw the entity\n" << server.err();

    // The player beside it gets snapshots from that frame on without it.
    std::size_t later = 0;
    for (int i = 0; i < 400 && later < 10; ++i) {
        const std::optional<tools::Cod2Snapshot> s = cod2_step(*a, cmd_a);
        if (!s || s->frame.server_time < seen->frame.server_time) continue;
        EXPECT_EQ(s->frame.entities.count(*marker), 0u) << "at " << s->frame.server_time;
        ++later;
    }
    ASSERT_EQ(later, 10u) << server.err();

    server.write_stdin("set showall 1\n");
    ASSERT_TRUE(server.wait_for("marker shown to all", 10s)) << server.err();
    EXPECT_TRUE(cod2_step_until(*a, cmd_a, [&](const tools::Cod2Snapshot& s) {
        return s.frame.entities.count(*marker) != 0;
    })) << "the entity shown to everyone never reached the player\n" << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
