// The CoD4 demo level's script calls the vote, map-list, ban and map
// builtins: a joining client's gamestate carries the vote configstrings, the
// game log the map and gametype answers, the ban file the banned player, and
// the level then changes to the second map through the console queue. And a
// model shown to one player reaches that player's snapshots alone.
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

// main runs as the level loads, so the vote values and the "L;" line are there before a client
// joins. The ban and the map change wait in a thread until "brov_go" is 1, because ban(0) needs a
// player in slot 0. The half second between them leaves the ban a moment before the level goes
// away.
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
	while (getdvar("brov_go") != "1")
		wait 0.05;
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
    // The test reads the game log while the server is still running, so the lines have to reach
    // the file without waiting for the quit.
    ServerProcess server(cod4_demo_server_options(
        t, port, {"--set", "g_logSync=1", "--ban-file", ban_file.string()}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    const auto log = [&] { return read_text_file(t.path() / "main" / "games_mp.log"); };

    // The last argument is the player's id, which the ban file has to show in front of the name
    // "alpha".
    std::optional<tools::Cod4TestClient> client =
        join_cod4_client(server, port, "alpha", 0, 0, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(client) << server.err();
    const auto& cs = client->state().gamestate->configstrings;
    // A configstring the gamestate lacks reads as "(none)", so a missing one fails its comparison
    // with a clear message.
    const auto text_at = [&](std::uint16_t index) {
        const auto it = cs.find(index);
        return it == cs.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING), "4321");
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING + 1), "brov vote");
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING + 2), "3");
    // The script passed 1.5: the fraction is cut off, not rounded up to 2.
    EXPECT_EQ(text_at(VOTE_CONFIGSTRING + 3), "1");
    // One digit per call, in the script's order: mp_demo2 exists (1), mp_none does not (0), the
    // path with "../" is refused (0), dm is a valid gametype (1) and nope is not (0).
    EXPECT_NE(log().find("L;10010\n"), std::string::npos) << log();

    // The player plays until the script bans it; then the level moves on.
    cod4::Cod4UserCmd cmd;
    // The predicate accepts any snapshot, so this only waits until the client is being sent the
    // world.
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; })) << server.err();
    ASSERT_TRUE(server.wait_for("cod4: client 0 entered the world", 10s)) << server.err();
    server.write_stdin("set brov_go 1\n");
    const auto banned = [&] {
        return read_text_file(ban_file).find("0123456789abcdef0123456789abcdef alpha") != std::string::npos;
    };
    // The client keeps stepping while the test waits, so it goes on playing until the ban lands.
    // Running out of time only ends the loop; the check below reports the failure.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!banned() && std::chrono::steady_clock::now() < until) (void)cod4_step(*client, cmd);
    // The loop above reads only the ban file, so this collects what the server printed meanwhile
    // for the failure message.
    server.read_output(200ms);
    EXPECT_TRUE(banned()) << read_text_file(ban_file) << server.out() << server.err();
    EXPECT_TRUE(server.wait_for("cod4: spawning mp_demo2 dm", 20s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
    // Checked after the server has exited, so it also covers the map change and the shutdown.
    EXPECT_EQ(server.err().find("gsc: "), std::string::npos) << server.err();
}

// A model the script shows to the second player alone: that player's
// snapshots carry it, the first player's never do.
constexpr std::string_view SHOWN_MAP_GSC = R"(// a map whose script shows a model to one player
main()
{
	level thread show_to_second();
}

show_to_second()
{
	while (getdvar("brov_go") != "1")
		wait 0.05;
	p = getentbynum(1);
	crate = spawn("script_model", (128, 128, 0));
	crate setmodel("brov_body_mp");
	crate showtoplayer(p);
	logprint("S;" + crate getentitynumber() + "\n");
}
)";

// The crate's entity number is not known in advance: the script logs it, and the test picks it up
// from the log while both clients play. The join order matters, because the script shows the crate
// to entity 1, which is the client in slot 1.
TEST(Cod4ListedBuiltinsProcess, AModelShownToOnePlayerReachesThatPlayerAlone) {
    TempDir t;
    tools::Cod4DemoContent content;
    content.map_script = std::string(SHOWN_MAP_GSC);
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(t, port, {"--set", "g_logSync=1"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    const auto log = [&] { return read_text_file(t.path() / "main" / "games_mp.log"); };
    std::optional<tools::Cod4TestClient> first = join_cod4_client(server, port, "alpha", 0);
    ASSERT_TRUE(first) << server.err();
    std::optional<tools::Cod4TestClient> second = join_cod4_client(server, port, "bravo", 1);
    ASSERT_TRUE(second) << server.err();

    cod4::Cod4UserCmd first_cmd, second_cmd;
    // Both clients have to be in the world before "brov_go" is set, since the script fetches the
    // second player once and does not try again.
    ASSERT_TRUE(cod4_step_until(*first, first_cmd, [](const tools::Cod4Snapshot&) { return true; }));
    ASSERT_TRUE(cod4_step_until(*second, second_cmd, [](const tools::Cod4Snapshot&) { return true; }));
    ASSERT_TRUE(server.wait_for("cod4: client 1 entered the world", 10s)) << server.err();
    server.write_stdin("set brov_go 1\n");
    std::optional<std::uint32_t> crate;
    bool first_saw = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::optional<tools::Cod4Snapshot> seen;
    // Both clients step in every round, so the first receives snapshots over the same stretch of
    // time in which the second is expected to see the crate.
    while (!seen && std::chrono::steady_clock::now() < until) {
        // Before the number is known there is nothing to look for, so those snapshots are passed
        // over. Once set, first_saw stays set.
        if (const std::optional<tools::Cod4Snapshot> a = cod4_step(*first, first_cmd); a && crate)
            first_saw = first_saw || a->frame.entities.contains(*crate);
        const std::optional<tools::Cod4Snapshot> b = cod4_step(*second, second_cmd);
        if (!crate) {
            // Waits for the line's newline before parsing: a half-written "S;7" of "S;70" would
            // otherwise be taken for entity 7. std::stoul stops at the newline, so the log text
            // after it does no harm.
            const std::string text = log();
            const std::size_t at = text.find("S;");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                crate = static_cast<std::uint32_t>(std::stoul(text.substr(at + 2)));
        }
        // Comes after the log is read, so a number learned in this round is already tried on this
        // round's snapshot.
        if (b && crate && b->frame.entities.contains(*crate)) seen = b;
    }
    // The lines below dereference the number, so the test has to stop here when the script never
    // logged it.
    ASSERT_TRUE(crate) << log() << server.err();
    EXPECT_TRUE(seen) << "the second player never saw entity " << *crate;
    // The first player's snapshots of the same time leave it out.
    for (int i = 0; i < 10; ++i) {
        // The loop ends as soon as the second player sees the crate, perhaps in the same round the
        // number became known, so the first player is watched for ten more steps. A step may bring
        // no snapshot.
        if (const std::optional<tools::Cod4Snapshot> a = cod4_step(*first, first_cmd))
            first_saw = first_saw || a->frame.entities.contains(*crate);
    }
    EXPECT_FALSE(first_saw);

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
    EXPECT_EQ(server.err().find("gsc: "), std::string::npos) << server.err();
}

}  // namespace
}  // namespace brov::test
