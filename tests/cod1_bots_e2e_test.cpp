// CoD1 bots on a real brov-server: `--bots` fills public slots with named
// bots that getstatus and quakestat list at ping 0 and a joining player sees
// in its snapshots, the console's listbots, removebot and addbot change
// them, br_bot_names and --bots-peaceful tune them, and the bots answer the
// team and weapon menus the gametype opens.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/bot_server_testing.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "testing/test_output.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Every client that enters the world is spawned at the first mp_tdm_spawn
// as a playing player.
constexpr std::string_view BOT_SPAWN_CALLBACKS = R"(// brov bots test: spawn on begin
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn(spawnpoint.origin, spawnpoint.angles);
	println("spawned " + self.name);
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

// The menus a gametype opens: the side menu, then the weapon menu; each
// answer is printed.
constexpr std::string_view BOT_MENU_CALLBACKS = R"(// brov bots test: menus
CodeCallback_StartGameType()
{
	precacheMenu("team_americangerman");
	precacheMenu("weapon_americangerman");
}

CodeCallback_PlayerConnect()
{
	self openMenu("team_americangerman");
	for(;;)
	{
		self waittill("menuresponse", menu, response);
		println("menuresponse " + self.name + " " + menu + " " + response);
		if(menu == "team_americangerman")
		{
			self.pers["team"] = response;
			self openMenu("weapon_americangerman");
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

struct BotServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> process;

    BotServer(std::string_view callbacks, std::vector<std::string> extra) {
        tools::Cod1InstallOptions install;
        install.content.callback_setup = std::string(callbacks);
        EXPECT_TRUE(tools::write_cod1_install(dir.path(), install));
        process.emplace(demo_options(dir, port, std::move(extra)));
    }
    bool up() { return process->wait_for("script: demo map mp_demo", 20s); }
    std::string log() const { return process->err() + process->out(); }
    void quit() {
        process->write_stdin("quit\n");
        EXPECT_EQ(process->wait(10s).exit_status, 0);
    }
};

// getstatus asked until it lists `count` players (up to the hang limit, so
// that a slow machine's later answer still counts).
std::vector<std::pair<int, std::string>> status_until(std::uint16_t port, std::size_t count) {
    std::vector<std::pair<int, std::string>> rows;
    for (const auto end = std::chrono::steady_clock::now() + HANG_LIMIT;
         std::chrono::steady_clock::now() < end;) {
        std::optional<tools::Cod1TestClient> asker = client_for(port, 1, "asker");
        if (!asker) return rows;
        const std::optional<std::string> status = asker->get_status();
        if (status) rows = bot_status_rows(*status);
        if (rows.size() == count) return rows;
        std::this_thread::sleep_for(100ms);
    }
    return rows;
}

TEST(Cod1BotsProcess, StartUpBotsAreListedNamedAndSeenAndTheConsoleChangesThem) {
    BotServer server(BOT_SPAWN_CALLBACKS, {"--bots", "4"});
    ASSERT_TRUE(server.up()) << server.log();
    const char* asks[] = {"allies", "axis", "allies", "axis"};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const std::regex line("client " + std::to_string(slot) + " \\[BOT\\] [^\\n]+ connected \\(bot, asks for " +
                              asks[slot] + "\\)");
        ASSERT_TRUE(server.process->wait_for(fmt::format("client {} [BOT] ", slot), 10s)) << server.log();
        // Two bots ask for each team, and a line may be read in two parts,
        // so the slot's whole line is waited for.
        EXPECT_TRUE(server.process->wait_until([&] { return std::regex_search(server.log(), line); }, 10s))
            << server.log();
    }

    const std::vector<std::pair<int, std::string>> rows = status_until(server.port, 4);
    ASSERT_EQ(rows.size(), 4u) << server.log();
    std::set<std::string> names;
    for (const auto& [ping, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ping, 0);
        EXPECT_TRUE(bot_nickname_form(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 4u);
    if (std::system("command -v quakestat >/dev/null 2>&1") == 0) {
        const std::string address = "127.0.0.1:" + std::to_string(server.port);
        const std::string qstat = brov::testing::run_and_read("quakestat -cods " + address + " -P -raw , 2>&1");
        for (const std::string& name : names) EXPECT_NE(qstat.find(name), std::string::npos) << qstat;
        EXPECT_NE(qstat.find(",brov,mp_demo,8,4,"), std::string::npos) << qstat;
    } else {
        ADD_FAILURE() << "quakestat is not installed";
    }

    // A player that joins sees the four bots in the room: all four spawn on
    // the spawn point and roam the room from there.
    std::optional<tools::Cod1TestClient> made = client_for(server.port, 1, "watcher");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.log();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.log();
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(1);
    const std::optional<std::size_t> rx = net::find_row(set.entity, "pos.trBase[0]");
    const std::optional<std::size_t> ry = net::find_row(set.entity, "pos.trBase[1]");
    ASSERT_TRUE(rx && ry);
    std::set<std::uint32_t> seen;
    for (int k = 0; k < 150 && seen.size() < 4; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) {
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            continue;
        }
        answer_snapshot(client, *snap, 0, 0);
        seen.clear();
        for (const auto& [number, words] : snap->frame.entities) {
            if (number >= 4 || *rx >= words.size() || *ry >= words.size()) continue;
            const float x = std::bit_cast<float>(words[*rx]);
            const float y = std::bit_cast<float>(words[*ry]);
            if (std::fabs(x) < 256.0f && std::fabs(y) < 256.0f) seen.insert(number);
        }
    }
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 1, 2, 3})) << server.log();

    // The listing.
    std::size_t from = server.log().size();
    server.process->write_stdin("listbots\n");
    ASSERT_TRUE(server.process->wait_for("br_bot_retreat 1", 10s)) << server.log();
    std::string listing = bot_console_text_after(server.log(), from, "br_bot_retreat 1");
    EXPECT_NE(listing.find("num team    score pinned skill name\n"), std::string::npos) << listing;
    // The watcher is on no team, so he is no human player of the count.
    EXPECT_NE(listing.find("4 bot(s), 0 human player(s); manual 4, br_bot_minplayers 0, br_bot_autobalance 1, "
                           "br_bot_shoot 1, br_bot_skill 1, br_bot_retreat 1"),
              std::string::npos)
        << listing;
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(std::regex_search(listing, std::regex(fmt::format("\\n *{} [a-z-]+ +-?\\d+ no +1 +\\[BOT\\] ", slot))))
            << listing;
    }

    // removebot 2 takes two bots, and nothing adds them back.
    from = server.log().size();
    server.process->write_stdin("removebot 2\n");
    // The two removals are logged as each bot's slot is freed, not at once.
    const auto removals = [&] {
        const std::string removed = server.log().substr(from);
        std::size_t count = 0;
        for (std::size_t at = removed.find("removed [BOT] "); at != std::string::npos;
             at = removed.find("removed [BOT] ", at + 1)) {
            ++count;
        }
        return count;
    };
    for (const auto limit = std::chrono::steady_clock::now() + 10s;
         removals() < 2 && std::chrono::steady_clock::now() < limit;) {
        server.process->read_output(100ms);
    }
    EXPECT_EQ(removals(), 2u) << server.log().substr(from);
    const std::vector<std::pair<int, std::string>> after = status_until(server.port, 3);
    EXPECT_EQ(after.size(), 3u) << server.log();  // two bots and the watcher
    server.process->write_stdin("listbots\n");
    EXPECT_TRUE(server.process->wait_for("2 bot(s), 0 human player(s); manual 2,", 10s)) << server.log();

    from = server.log().size();
    server.process->write_stdin("addbot axis 2 skill 9\n");
    ASSERT_TRUE(server.process->wait_for("added 2 bot(s) to axis", 10s)) << server.log();
    server.process->write_stdin("listbots\n");
    // The listing is printed as one text, so its first pinned row brings
    // the rest.
    ASSERT_TRUE(server.process->wait_for(" yes    3     [BOT] ", 10s)) << server.log();
    listing = server.log().substr(from);
    EXPECT_NE(listing.find("4 bot(s), 0 human player(s); manual 4,"), std::string::npos) << listing;
    const std::regex pinned_row(" yes +3 +\\[BOT\\] ");
    EXPECT_EQ(std::distance(std::sregex_iterator(listing.begin(), listing.end(), pinned_row), std::sregex_iterator()), 2)
        << listing;
    server.quit();
}

TEST(Cod1BotsProcess, NamesOffGivesPlainNamesAndPeacefulBotsDoNotShoot) {
    {
        BotServer server(BOT_SPAWN_CALLBACKS, {"--set", "br_bot_names=0", "--bots", "2"});
        ASSERT_TRUE(server.up()) << server.log();
        EXPECT_TRUE(server.process->wait_for("client 1 bot2 connected (bot, asks for axis)", 10s)) << server.log();
        EXPECT_NE(server.log().find("client 0 bot1 connected (bot, asks for allies)"), std::string::npos);
        server.quit();
    }
    {
        BotServer server(BOT_SPAWN_CALLBACKS, {"--bots", "3", "--bots-peaceful"});
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_TRUE(server.process->wait_for("client 2 [BOT] ", 10s)) << server.log();
        server.process->write_stdin("listbots\n");
        EXPECT_TRUE(server.process->wait_for("3 bot(s), 0 human player(s); manual 3", 10s)) << server.log();
        EXPECT_TRUE(server.process->wait_for("br_bot_shoot 0", 10s)) << server.log();
        server.quit();
    }
}

TEST(Cod1BotsProcess, BotsAnswerTheTeamAndWeaponMenusWithAllowedWeapons) {
    BotServer server(BOT_MENU_CALLBACKS,
                     {"--set", "br_bot_names=0", "--set", "scr_allow_thompson=1", "--set", "scr_allow_mp40=1", "--bots",
                      "2"});
    ASSERT_TRUE(server.up()) << server.log();
    // The bots' first frame waits for their navigation graph to be built,
    // which a loaded machine takes a while over.
    ASSERT_TRUE(server.process->wait_for("menuresponse bot1 team_americangerman allies", 60s)) << server.log();
    ASSERT_TRUE(server.process->wait_for("menuresponse bot2 team_americangerman axis", 10s)) << server.log();
    ASSERT_TRUE(server.process->wait_for("menuresponse bot1 weapon_americangerman ", 10s)) << server.log();
    ASSERT_TRUE(server.process->wait_for("menuresponse bot2 weapon_americangerman ", 10s)) << server.log();
    const std::string log = server.log();
    const std::regex weapon("menuresponse (bot\\d) weapon_americangerman (\\S+)");
    int answers = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), weapon); it != std::sregex_iterator(); ++it) {
        const std::string choice = (*it)[2];
        EXPECT_TRUE(choice == "thompson_mp" || choice == "mp40_mp") << choice;
        ++answers;
    }
    EXPECT_EQ(answers, 2) << log;

    // The bots' pers teams are logged once each, however often they are
    // listed again.
    ASSERT_TRUE(server.process->wait_for("bot 1 bot2 is on team axis", 10s)) << server.log();
    server.process->write_stdin("listbots\n");
    ASSERT_TRUE(server.process->wait_for("2 bot(s), 0 human player(s); manual 2", 10s)) << server.log();
    const std::string listed = server.log();
    for (std::string_view line : {"bot 0 bot1 is on team allies", "bot 1 bot2 is on team axis"}) {
        SCOPED_TRACE(line);
        const std::size_t first = listed.find(line);
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(listed.find(line, first + 1), std::string::npos);
    }
    EXPECT_NE(listed.find("allies      0 no     1     bot1"), std::string::npos) << listed;
    server.quit();
}

}  // namespace
}  // namespace brov::test
