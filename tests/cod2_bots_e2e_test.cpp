// CoD2 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 999,
// listbots shows them, and with plain names the console's addbot, removebot
// and br_bot_minplayers add, remove and top them up; without any, none come.
// With a gametype that opens its team menu for each client, the bots answer
// it through their reliable commands; the bots' navigation graph is built
// into, loaded from and rebuilt over a `--nav-cache` directory. With a
// gametype that spawns every client at one of two points facing each other,
// a shooting bot hurts a test client standing still, two shooting bots
// that respawn keep hitting each other past two clips, a peaceful one walks
// along the graph and hurts nobody, and two bots meeting the American
// weapon menu take different weapons.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/test_output.h"
#include "tests/bot_server_testing.h"
#include "tests/cod2_test_clients.h"
#include "tests/nav_cache_testing.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct Cod2BotServer : BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> {
    explicit Cod2BotServer(std::vector<std::string> extra)
        : BotDemoServer([](const std::filesystem::path& dir) { return bool(tools::make_cod2_demo_install(dir)); },
                        with_game(std::move(extra)), "brov-server: CoD2 1.3 mp_demo on udp/") {}
    static std::vector<std::string> with_game(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--game", "cod2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

// The test gametype: every connecting client is shown the team menu, and
// each answer is printed with the menu's name.
constexpr std::string_view MENU_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precacheMenu("team_americangerman");
}

CodeCallback_PlayerConnect()
{
	self thread answers();
	self openMenu("team_americangerman");
}

answers()
{
	for (;;)
	{
		self waittill("menuresponse", menu, response);
		println("menuresponse " + self getentitynumber() + " " + menu + " " + response);
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// The demo install with the test gametype's callbacks in a later archive.
bool make_menu_install(const std::filesystem::path& dir) {
    return tools::make_cod2_demo_install(dir) &&
           tools::write_zip(dir / "main" / "iw_01.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(MENU_CALLBACKS_GSC)}});
}

struct Cod2MenuBotServer : BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> {
    explicit Cod2MenuBotServer(std::vector<std::string> extra)
        : BotDemoServer(make_menu_install, Cod2BotServer::with_game(std::move(extra)),
                        "brov-server: CoD2 1.3 mp_demo on udp/") {}
};

TEST(Cod2BotsProcess, TwoBotsAreActiveListedAndAnswerTheTeamMenuThroughTheReliablePath) {
    Cod2MenuBotServer demo({"--set", "br_bot_names=0", "--bots", "2"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const std::string answered = fmt::format("script: menuresponse {} team_americangerman ", slot);
        ASSERT_TRUE(demo.wait_for_count(answered, 1)) << demo.log();
        const std::string answer = demo.rest_of_line(answered);
        EXPECT_TRUE(answer == "autoassign" || answer == "allies" || answer == "axis") << answer;
    }
    // The menu is answered once, not again every tick.
    EXPECT_EQ(demo.occurrences("script: menuresponse "), 2u) << demo.log();

    const std::string status = demo.console("status", "bot1");
    EXPECT_NE(status.find("bot0"), std::string::npos) << status;
    EXPECT_EQ(status.find("CNCT"), std::string::npos) << status;

    // The first bot tick builds the graph and its poll waits for it, holding
    // the frame; a query sent meanwhile can time out on a loaded machine.
    ASSERT_TRUE(demo.server->wait_for("nav graph for mp_demo", 120s)) << demo.log();
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod2s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    EXPECT_NE(qstat.find(",mp_demo,8,2,"), std::string::npos) << qstat;
    for (const char* name : {"bot0", "bot1"})
        EXPECT_NE(qstat.find(std::string(name) + ",0,999"), std::string::npos) << qstat;
    demo.quit();
}

constexpr std::string_view NAV_LINE_HEAD = "nav graph for mp_demo (mantles) (no lip): ";

// The word of the graph line ("built" or "loaded"), once it is logged;
// empty when it does not come.
std::string nav_word(Cod2BotServer& demo) {
    if (!demo.server->wait_for(std::string(NAV_LINE_HEAD), 120s)) return {};
    const std::regex line("nav graph for mp_demo \\(mantles\\) \\(no lip\\): "
                          "[0-9]+ nodes, [0-9]+ edges, spacing [0-9.]+, (built|loaded) in");
    // The line's end may still be unread.
    if (!demo.server->wait_until([&] { return std::regex_search(demo.log(), line); }, 10s)) return {};
    std::smatch match;
    const std::string text = demo.log();
    return std::regex_search(text, match, line) ? std::string(match[1]) : std::string();
}

std::vector<std::filesystem::path> files_in(const TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path());
    return files;
}

TEST(Cod2BotsProcess, TheBotsGraphIsCachedLoadedRebuiltWhenCutAndKeptOverAMapRestart) {
    TempDir cache;
    const std::vector<std::string> args = {"--set", "br_bot_names=0", "--bots",
                                           "2",     "--nav-cache",    cache.path().string()};
    std::filesystem::path file;
    {
        Cod2BotServer demo(args);
        ASSERT_TRUE(demo.up) << demo.log();
        EXPECT_EQ(nav_word(demo), "built") << demo.log();
        EXPECT_EQ(demo.occurrences(std::string(NAV_LINE_HEAD)), 1u) << demo.log();
        demo.quit();
        const std::vector<std::filesystem::path> files = files_in(cache);
        ASSERT_EQ(files.size(), 1u);
        file = files[0];
        EXPECT_TRUE(std::regex_match(file.filename().string(),
                                     std::regex("mp_demo__mantles___no_lip_-[0-9a-f]{16}\\.nav")))
            << file;
        // The graph the bots walk on stands on the room's floor.
        const std::optional<nav::NavGraph> graph = cached_nav_graph(cache);
        ASSERT_TRUE(graph);
        EXPECT_GT(graph->positions.size(), 50u);
        EXPECT_FALSE(graph->seed_nodes.empty());
    }
    {
        Cod2BotServer demo(args);
        ASSERT_TRUE(demo.up) << demo.log();
        EXPECT_EQ(nav_word(demo), "loaded") << demo.log();
        // A restart keeps the bots in their slots and the graph.
        ASSERT_TRUE(demo.server->wait_for("cod2: bot bot1 in slot 1", 10s)) << demo.log();
        demo.server->write_stdin("map_restart\n");
        ASSERT_TRUE(demo.wait_for_count("cod2: mp_demo dm up in ", 2)) << demo.log();
        const std::string listing = demo.console("listbots", "br_bot_retreat");
        EXPECT_NE(listing.find(" bot0\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find(" bot1\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find("2 bot(s), 0 human player(s)"), std::string::npos) << listing;
        EXPECT_EQ(demo.occurrences(std::string(NAV_LINE_HEAD)), 1u) << demo.log();
        EXPECT_EQ(demo.occurrences("cod2: bot bot0 in slot 0"), 1u) << demo.log();
        EXPECT_EQ(demo.status().size(), 2u) << demo.log();
        demo.quit();
    }
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        bytes.resize(bytes.size() / 2);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    {
        Cod2BotServer demo(args);
        ASSERT_TRUE(demo.up) << demo.log();
        EXPECT_EQ(nav_word(demo), "built") << demo.log();
        EXPECT_NE(demo.log().find(file.string() + ": not a graph for this map and build; rebuilding"),
                  std::string::npos)
            << demo.log();
        demo.quit();
    }
}

// The fight gametype: every connecting client, bots included, plays dm at
// the next of two points 200 units apart on the open floor, facing each
// other, with the demo rifle and 100 health; the damage callback names the
// attacker before it applies the hit. With "brov_respawn" set a killed
// player spawns again at its point a second later. With "brov_weapon_menu"
// set it opens the American weapon menu for each client instead and prints
// the answers.
constexpr std::string_view FIGHT_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
	precacheitem("brov_rifle_mp");
	precachemodel("brov_player");
	precacheMenu("weapon_american");
	setcvar("g_scriptMainMenu", "weapon_american");
}

CodeCallback_PlayerConnect()
{
	if (getcvar("brov_weapon_menu") != "")
	{
		self thread answers();
		self openMenu("weapon_american");
		return;
	}
	self.brov_point = level.brov_spawned % 2;
	level.brov_spawned = level.brov_spawned + 1;
	self.sessionteam = "none";
	self brov_place();
	println("spawned " + self.name + " at " + self.brov_point);
}

brov_place()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	if (self.brov_point == 0)
		self spawn((-200, -150, 0), (0, 0, 0));
	else
		self spawn((0, -150, 0), (0, 180, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
}

brov_respawn()
{
	self endon("disconnect");
	wait 1;
	self brov_place();
}

answers()
{
	for (;;)
	{
		self waittill("menuresponse", menu, response);
		println("menuresponse " + self getentitynumber() + " " + menu + " " + response);
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	name = "none";
	if (isdefined(eAttacker) && isdefined(eAttacker.name))
		name = eAttacker.name;
	println("damage " + iDamage + " " + name);
	self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	if (getcvar("brov_respawn") == "")
		return;
	self.sessionstate = "dead";
	self thread brov_respawn();
}

SetupCallbacks()
{
}
)";

bool make_fight_install(const std::filesystem::path& dir) {
    return tools::make_cod2_demo_install(dir) &&
           tools::write_zip(dir / "main" / "iw_01.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(FIGHT_CALLBACKS_GSC)}});
}

struct Cod2FightBotServer : BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> {
    explicit Cod2FightBotServer(std::vector<std::string> extra, int bots = 1)
        : BotDemoServer(make_fight_install, Cod2BotServer::with_game(with_plain_bots(std::move(extra), bots)),
                        "brov-server: CoD2 1.3 mp_demo on udp/") {}
    static std::vector<std::string> with_plain_bots(std::vector<std::string> extra, int bots) {
        extra.insert(extra.begin(), {"--set", "br_bot_names=0", "--bots", std::to_string(bots)});
        return extra;
    }
    // The test client in the game at the second point, once it plays; the
    // bot's graph is in by then, so the frames run at their pace.
    std::optional<tools::Cod2TestClient> standing_client() {
        if (!server->wait_for("script: spawned bot0 at 0", 30s)) return std::nullopt;
        if (!server->wait_for("nav graph for mp_demo", 120s)) return std::nullopt;
        std::optional<tools::Cod2TestClient> client =
            join_cod2_client(*server, dir.path(), port, "target", 4711, 1);
        if (!client) return std::nullopt;
        cod2::Cod2UserCmd still;
        if (!cod2_step_until(*client, still,
                             [](const tools::Cod2Snapshot& s) { return ps_word(s, "pm_type") == 0; }))
            return std::nullopt;
        return client;
    }
};

std::int32_t client_health(const tools::Cod2Snapshot& s) { return s.frame.ps.stats[0]; }

TEST(Cod2BotsFightProcess, AShootingBotHurtsAStillTestClientWithin20Seconds) {
    Cod2FightBotServer demo({"--bots-shoot", "--set", "br_bot_skill=3"});
    ASSERT_TRUE(demo.up) << demo.log();
    std::optional<tools::Cod2TestClient> client = demo.standing_client();
    ASSERT_TRUE(client) << demo.log();
    cod2::Cod2UserCmd still;
    std::optional<std::int32_t> start;
    const std::optional<tools::Cod2Snapshot> hurt = cod2_step_until(
        *client, still,
        [&](const tools::Cod2Snapshot& s) {
            demo.server->read_output(0ms);
            if (!start) start = s.frame.server_time;
            return client_health(s) < 100 || s.frame.server_time - *start > 20000;
        },
        60s);
    ASSERT_TRUE(hurt) << demo.log();
    ASSERT_TRUE(start);
    EXPECT_LT(client_health(*hurt), 100) << demo.log();
    EXPECT_LE(hurt->frame.server_time - *start, 20000) << demo.log();
    // A bot that walked through a hurt trigger printed a damage line first,
    // so the hit's own line is waited for.
    const std::regex bot_hit("script: damage [0-9]+ bot0\n");
    EXPECT_TRUE(demo.server->wait_until([&] { return std::regex_search(demo.log(), bot_hit); }, 10s)) << demo.log();
    demo.quit();
}

// The demo rifle holds ten rounds.
constexpr std::size_t COD2_RIFLE_CLIP = 10;

// Two fighting bots that respawn keep hitting each other past two clips:
// more hits by each than two clips hold, so each has reloaded and fought on.
TEST(Cod2BotsFightProcess, TwoRespawningBotsKeepHittingEachOtherPastTwoClips) {
    Cod2FightBotServer demo({"--set", "brov_respawn=1", "--set", "br_bot_skill=3"}, 2);
    ASSERT_TRUE(demo.up) << demo.log();
    const auto hits_by = [&](const std::string& name) { return demo.occurrences("script: damage 40 " + name + "\n"); };
    const auto both_went_on = [&] {
        return hits_by("bot0") > 2 * COD2_RIFLE_CLIP && hits_by("bot1") > 2 * COD2_RIFLE_CLIP;
    };
    EXPECT_TRUE(demo.server->wait_until(both_went_on, 180s))
        << hits_by("bot0") << " and " << hits_by("bot1") << " hits\n" << demo.log();
    demo.quit();
}

TEST(Cod2BotsFightProcess, APeacefulBotWalksARouteAlongTheGraphAndHurtsNobody) {
    TempDir cache;
    Cod2FightBotServer demo({"--bots-peaceful", "--nav-cache", cache.path().string()});
    ASSERT_TRUE(demo.up) << demo.log();
    std::optional<tools::Cod2TestClient> client = demo.standing_client();
    ASSERT_TRUE(client) << demo.log();
    const std::optional<nav::NavGraph> graph = cached_nav_graph(cache);
    ASSERT_TRUE(graph);
    ASSERT_FALSE(graph->positions.empty());
    const math::Vec3 spawn{-200.0f, -150.0f, 0.0f};
    std::set<std::size_t> passed;
    float farthest = 0.0f;
    int samples = 0;
    int off_graph = 0;
    bool hurt = false;
    std::optional<std::int32_t> start;
    cod2::Cod2UserCmd still;
    const std::optional<tools::Cod2Snapshot> last = cod2_step_until(
        *client, still,
        [&](const tools::Cod2Snapshot& s) {
            demo.server->read_output(0ms);
            if (!start) start = s.frame.server_time;
            if (client_health(s) < 100) hurt = true;
            const auto bot = s.frame.entities.find(0);
            if (bot != s.frame.entities.end()) {
                const math::Vec3 at{std::bit_cast<float>(entity_word(bot->second, "pos.trBase[0]")),
                                    std::bit_cast<float>(entity_word(bot->second, "pos.trBase[1]")),
                                    std::bit_cast<float>(entity_word(bot->second, "pos.trBase[2]"))};
                ++samples;
                float nearest = std::numeric_limits<float>::max();
                for (std::size_t n = 0; n < graph->positions.size(); ++n) {
                    const math::Vec3& node = graph->positions[n];
                    const float d = std::hypot(node[0] - at[0], node[1] - at[1]);
                    nearest = std::min(nearest, d);
                    if (d < 24.0f) passed.insert(n);
                }
                if (nearest >= 64.0f) ++off_graph;
                farthest = std::max(farthest, std::hypot(at[0] - spawn[0], at[1] - spawn[1]));
            }
            return s.frame.server_time - *start >= 30000;
        },
        120s);
    ASSERT_TRUE(last) << demo.log();
    EXPECT_GT(samples, 100);
    EXPECT_EQ(off_graph, 0);
    EXPECT_GE(passed.size(), 3u);
    EXPECT_GE(farthest, 200.0f);
    EXPECT_FALSE(hurt) << demo.log();
    EXPECT_FALSE(std::regex_search(demo.log(), std::regex("script: damage [0-9]+ bot0\n"))) << demo.log();
    demo.quit();
}

TEST(Cod2BotsFightProcess, TwoBotsAnswerTheAmericanWeaponMenuWithDifferentWeapons) {
    std::vector<std::string> args = {"--set", "brov_weapon_menu=1", "--set", "br_bot_names=0", "--bots", "2"};
    for (const char* allow : {"scr_allow_m1carbine", "scr_allow_bar", "scr_allow_springfield",
                              "scr_allow_greasegun", "scr_allow_shotgun"}) {
        args.insert(args.end(), {"--set", std::string(allow) + "=0"});
    }
    args.insert(args.end(), {"--set", "scr_allow_m1garand=1", "--set", "scr_allow_thompson=1"});
    BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> demo(
        make_fight_install, Cod2BotServer::with_game(std::move(args)),
        "brov-server: CoD2 1.3 mp_demo on udp/");
    ASSERT_TRUE(demo.up) << demo.log();
    std::set<std::string> weapons;
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const std::string answered = fmt::format("script: menuresponse {} weapon_american ", slot);
        ASSERT_TRUE(demo.wait_for_count(answered, 1)) << demo.log();
        const std::string answer = demo.rest_of_line(answered);
        EXPECT_TRUE(answer == "m1garand_mp" || answer == "thompson_mp") << answer;
        weapons.insert(answer);
    }
    EXPECT_EQ(weapons.size(), 2u) << demo.log();
    demo.quit();
}

TEST(Cod2BotsProcess, StartUpBotsAreNamedListedAtPing999AndShownByListbots) {
    Cod2BotServer demo({"--bots", "3"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(demo.server->wait_for(fmt::format(" in slot {}", slot), 10s)) << demo.log();
    }
    EXPECT_EQ(demo.occurrences("cod2: bot [BOT] "), 3u) << demo.log();

    const std::vector<std::pair<int, std::string>> rows = demo.status();
    ASSERT_EQ(rows.size(), 3u) << demo.log();
    std::set<std::string> names;
    for (const auto& [ping, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ping, 999);
        EXPECT_TRUE(bot_nickname_form(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);

    // The first bot tick builds the graph and its poll waits for it, holding
    // the frame; a query sent meanwhile can time out on a loaded machine.
    ASSERT_TRUE(demo.server->wait_for("nav graph for mp_demo", 120s)) << demo.log();
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod2s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    EXPECT_NE(qstat.find(",mp_demo,8,3,"), std::string::npos) << qstat;
    for (const std::string& name : names) EXPECT_NE(qstat.find(name + ",0,999"), std::string::npos) << qstat;

    const std::string listing = demo.console("listbots", "br_bot_retreat");
    EXPECT_NE(listing.find("num team    score pinned skill name\n"), std::string::npos) << listing;
    for (const std::string& name : names) EXPECT_NE(listing.find(" " + name + "\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("3 bot(s), 0 human player(s); manual 3, "), std::string::npos) << listing;
    demo.quit();
}

TEST(Cod2BotsProcess, PlainNamedBotsAreAddedRemovedAndToppedUpFromTheConsole) {
    Cod2BotServer demo({"--set", "br_bot_names=0", "--bots", "2"});
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.server->wait_for("cod2: bot bot1 in slot 1", 10s)) << demo.log();
    EXPECT_NE(demo.log().find("cod2: bot bot0 in slot 0"), std::string::npos) << demo.log();

    const std::string adding = demo.console("addbot 2", "adding 2 bot(s)");
    EXPECT_TRUE(adding.ends_with("adding 2 bot(s)")) << adding;
    ASSERT_TRUE(demo.server->wait_for("cod2: bot bot3 in slot 3", 10s)) << demo.log();
    EXPECT_EQ(demo.status().size(), 4u) << demo.log();

    const std::string removed = demo.console("removebot all", "removed bot0");
    std::size_t lines = 0;
    for (std::size_t at = removed.find("removed "); at != std::string::npos; at = removed.find("removed ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << removed;
    EXPECT_TRUE(demo.status().empty()) << demo.log();

    demo.server->write_stdin("br_bot_minplayers 2\n");
    // The upkeep adds the two back under the first numbers again.
    ASSERT_TRUE(demo.wait_for_count("cod2: bot bot1 in slot 1", 2)) << demo.log();
    EXPECT_EQ(demo.occurrences("cod2: bot bot0 in slot 0"), 2u) << demo.log();
    EXPECT_EQ(demo.status().size(), 2u) << demo.log();
    const std::string note = demo.console("removebot", "tops the bots back up");
    EXPECT_NE(note.find("br_bot_minplayers 2 tops the bots back up; set it to 0 to keep them out"), std::string::npos)
        << note;
    demo.quit();
}

TEST(Cod2BotsProcess, WithoutBotsOrAMinimumListbotsShowsNoneAndNoneAreAdded) {
    Cod2BotServer demo({"--set", "br_bot_minplayers=0"});
    ASSERT_TRUE(demo.up) << demo.log();
    const std::string listing = demo.console("listbots", "br_bot_retreat");
    EXPECT_NE(listing.find("num team    score pinned skill name\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 0, "), std::string::npos)
        << listing;
    EXPECT_EQ(demo.occurrences("cod2: bot "), 0u) << demo.log();
    EXPECT_TRUE(demo.status().empty()) << demo.log();
    demo.quit();
}

}  // namespace
}  // namespace brov::test
