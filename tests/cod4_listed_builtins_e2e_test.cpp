// The CoD4 demo level's script calls the vote, map-list, ban and map
// builtins: a joining client's gamestate carries the vote configstrings, the
// game log the map and gametype answers, the ban file the banned player, and
// the level then changes to the second map through the console queue.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The vote time, text, yes and no counts follow each other from here.
constexpr std::uint16_t VOTE_CONFIGSTRING = 13;

constexpr std::string_view LISTED_MAP_GSC = R"(// a map whose script runs a vote, bans and moves on
main()
{
	setvotestring("brov vote");
	setvotetime(4321);
	setvoteyescount(3);
	setvotenocount(1.5);
	logprint("L;" + mapexists("mp_demo2") + mapexists("mp_none") + mapexists("../mp_demo2") + isvalidgametype("dm")
		+ isvalidgametype("nope") + "\n");
	level thread ban_then_move_on();
}

ban_then_move_on()
{
	for (;;)
	{
		p = getentbynum(0);
		if (isdefined(p) && isplayer(p) && p.sessionstate == "playing")
			break;
		wait 0.05;
	}
	wait 0.5;
	ban(0);
	wait 0.5;
	map("mp_demo2");
}
)";

TEST(Cod4ListedBuiltinsProcess, VotesMapAnswersABanAndAMapChangeFromTheLevelScript) {
    TempDir t;
    tools::Cod4DemoContent content;
    content.map_script = std::string(LISTED_MAP_GSC);
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path(), content));
    const std::filesystem::path ban_file = t.path() / "bans.txt";
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(
        t, port, {"--set", "g_logSync=1", "--ban-file", ban_file.string()}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    const auto log = [&] { return read_text_file(t.path() / "main" / "games_mp.log"); };

    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "alpha", 0);
    ASSERT_TRUE(client) << server.err();
    const auto& cs = client->state().gamestate->configstrings;
    const auto text_at = [&](std::uint16_t index) {
        const auto it = cs.find(index);
        return it == cs.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING), "4321");
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING + 1), "brov vote");
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING + 2), "3");
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING + 3), "1");
    EXPECT_NE(log().find("L;10010\n"), std::string::npos) << log();

    // The player plays until the script bans it; then the level moves on.
    cod4::Cod4UserCmd cmd;
    const auto banned = [&] { return read_text_file(ban_file).find("alpha") != std::string::npos; };
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!banned() && std::chrono::steady_clock::now() < until) (void)cod4_step(*client, cmd);
    EXPECT_NE(read_text_file(ban_file).find("alpha"), std::string::npos) << server.err();
    EXPECT_TRUE(server.wait_for("cod4: spawning mp_demo2 dm", 20s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
    EXPECT_EQ(server.err().find("gsc: "), std::string::npos) << server.err();
}

}  // namespace
}  // namespace brov::test
