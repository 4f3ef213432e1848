// CoD4 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 0,
// and kickbot takes one away. Over a test gametype that opens the team and
// class menus for every client and spawns the first two players facing
// each other, the bots answer both menus, a fighting bot hurts a client
// standing still, two fighting bots that respawn keep hitting each other
// past two clips, and a peaceful bot's graph is built at every start and
// never cached while the bot walks its route on the floor.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/net/delta.h"
#include "testing/test_output.h"
#include "tests/bot_server_testing.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/entity_numbers.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct Cod4BotServer : BotDemoServer<tools::Cod4TestClient, tools::Cod4ClientOptions> {
    explicit Cod4BotServer(std::vector<std::string> extra)
        : BotDemoServer([](const std::filesystem::path& dir) { return bool(tools::make_cod4_demo_install(dir)); },
                        with_game(std::move(extra)), "brov-server: CoD4 1.7 mp_demo on udp/") {}
    static std::vector<std::string> with_game(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--game", "cod4", "--gametype", "dm"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST(Cod4BotsProcess, StartUpBotsAreNamedListedAtPing0AndKickbotRemovesOne) {
    Cod4BotServer demo({"--bots", "2"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(demo.server->wait_for(fmt::format(" in slot {}", slot), 10s)) << demo.log();
    }
    EXPECT_EQ(demo.occurrences("cod4: bot [BOT] "), 2u) << demo.log();

    const std::vector<std::pair<int, std::string>> rows = demo.status();
    ASSERT_EQ(rows.size(), 2u) << demo.log();
    std::set<std::string> names;
    for (const auto& [ping, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ping, 0);
        EXPECT_TRUE(bot_nickname_form(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2u);

    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod4s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    for (const std::string& name : names) EXPECT_NE(qstat.find(name + ",0,0"), std::string::npos) << qstat;

    const std::string removed = demo.console("kickbot 1", "removed ");
    EXPECT_EQ(demo.occurrences("removed [BOT] "), 1u) << removed;
    EXPECT_EQ(demo.status().size(), 1u) << demo.log();
    demo.quit();
}

// The test gametype: each connecting client is shown the team menu and,
// once it answered (a second menu queued before the first went out would
// replace it), a class menu, with "changeclass" precached beside it; each
// answer goes to the game log with the menu's name, and the client spawns
// playing with the rifle: the first player at duel point A, the others at B, 200 units
// across the room facing it. Damage goes to the game log with the
// attacker's name before it is dealt. A client spawns only once it has
// begun, as CoD4 gametypes do: a beginning client is made a spectator, so a
// player spawned before would make its next move as one.
constexpr std::string_view BOT_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level.callbackStartGameType = ::start_game_type;
	level.callbackPlayerConnect = ::on_connect;
	level.callbackPlayerDamage = ::on_damage;
	level.callbackPlayerKilled = ::on_killed;
}

start_game_type()
{
	precacheitem("brov_rifle_mp");
	precachemodel("brov_body_mp");
	precachemenu("team_marinesopfor");
	precachemenu("changeclass");
	precachemenu("changeclass_marines");
}

on_connect()
{
	self thread answers();
	self openmenu("team_marinesopfor");
	self waittill("begin");
	self spawn_player();
}

answers()
{
	self endon("disconnect");
	for (;;)
	{
		self waittill("menuresponse", menu, response);
		logprint("menu " + self getentitynumber() + " " + menu + " " + response + "\n");
		if (menu == "team_marinesopfor")
			self openmenu("changeclass_marines");
	}
}

spawn_player()
{
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	if (self getentitynumber() == 0)
		self spawn((DUEL_A), (0, DUEL_A_YAW, 0));
	else
		self spawn((DUEL_B), (0, DUEL_B_YAW, 0));
	self setmodel("brov_body_mp");
	self giveweapon("brov_rifle_mp");
	self givemaxammo("brov_rifle_mp");
	self switchtoweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
}

on_damage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
	name = "world";
	if (isdefined(eAttacker) && isplayer(eAttacker))
		name = eAttacker.name;
	logprint("damage " + iDamage + " " + name + "\n");
	self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime);
}

on_killed(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
	self.sessionstate = "dead";
}
)";

std::string bot_dm_gsc() {
    std::string text(BOT_DM_GSC);
    const auto put = [&text](std::string_view key, const std::string& value) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), value);
    };
    const auto vec = [](const math::Vec3& v) { return fmt::format("{}, {}, {}", v[0], v[1], v[2]); };
    put("DUEL_A_YAW", fmt::format("{}", tools::COD4_DEMO_DUEL_A_YAW));
    put("DUEL_B_YAW", fmt::format("{}", tools::COD4_DEMO_DUEL_B_YAW));
    put("DUEL_A", vec(tools::COD4_DEMO_DUEL_A));
    put("DUEL_B", vec(tools::COD4_DEMO_DUEL_B));
    return text;
}

// The demo server over the test gametype, its game log written at once.
struct Cod4FightServer : BotDemoServer<tools::Cod4TestClient, tools::Cod4ClientOptions> {
    explicit Cod4FightServer(std::vector<std::string> extra, std::string gametype = bot_dm_gsc())
        : BotDemoServer(
              [&gametype](const std::filesystem::path& dir) {
                  tools::Cod4DemoContent content;
                  content.map_assets.push_back(tools::cod4_demo_raw_file("maps/mp/gametypes/dm.gsc", gametype));
                  return bool(tools::make_cod4_demo_install(dir, content));
              },
              with_log(std::move(extra)), "brov-server: CoD4 1.7 mp_demo on udp/") {}
    static std::vector<std::string> with_log(std::vector<std::string> extra) {
        std::vector<std::string> args = Cod4BotServer::with_game({"--set", "g_logSync=1"});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string game_log() const { return read_text_file(dir.path() / "main" / "games_mp.log"); }
    std::size_t logged(const std::string& text) const {
        const std::string all = game_log();
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // Reads the server's output on until the game log holds `text`; false
    // at `limit`.
    bool wait_logged(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (game_log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            server->read_output(std::chrono::milliseconds(200));
        }
        return true;
    }
};

std::vector<std::string> bot_names(Cod4FightServer& demo) {
    std::vector<std::string> names;
    for (const auto& [ping, name] : demo.status()) names.push_back(name);
    return names;
}

TEST(Cod4BotsProcess, TwoBotsSettleActiveAndAnswerTheTeamAndClassMenus) {
    Cod4FightServer demo({"--bots", "2", "--bots-peaceful"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(demo.wait_logged(fmt::format("menu {} team_marinesopfor ", slot), 30s))
            << demo.game_log();
    }
    ASSERT_TRUE(demo.wait_logged("assault_mp,0", 30s)) << demo.game_log();
    ASSERT_TRUE(demo.wait_logged("specops_mp,0", 30s)) << demo.game_log();
    const std::string log = demo.game_log();
    EXPECT_EQ(demo.logged(" changeclass assault_mp,0"), 1u) << log;
    EXPECT_EQ(demo.logged(" changeclass specops_mp,0"), 1u) << log;
    EXPECT_EQ(demo.logged(" team_marinesopfor "), 2u) << log;

    const std::string status = demo.console("status", "[BOT]");
    EXPECT_EQ(status.find("CNCT"), std::string::npos) << status;
    const std::vector<std::string> names = bot_names(demo);
    ASSERT_EQ(names.size(), 2u) << demo.log();
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod4s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    for (const std::string& name : names) EXPECT_NE(qstat.find(name + ",0,0"), std::string::npos) << qstat;
    demo.quit();
}

TEST(Cod4BotsProcess, ThePeacefulBotsGraphIsBuiltAtEveryStartAndNeverCached) {
    TempDir cache;
    const std::string head = "nav graph for cod4 mp_demo (falls 128 300) (no lip): ";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Cod4FightServer demo({"--bots", "1", "--bots-peaceful", "--nav-cache", cache.path().string()});
        ASSERT_TRUE(demo.up) << demo.log();
        // The line is read whole: an earlier line may also end in " ms".
        ASSERT_TRUE(demo.server->wait_for_line(head, 60s)) << demo.log();
        const std::string log = demo.log();
        const std::size_t line = log.find(head);
        EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(" built in "), std::string::npos) << log;
        EXPECT_EQ(demo.occurrences(head), 1u) << log;
        EXPECT_TRUE(std::filesystem::is_empty(cache.path()))
            << "a CoD4 level has no map identity to cache under";
        demo.quit();
    }
    EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
}

std::uint32_t snapshot_health(const tools::Cod4Snapshot& s) { return s.frame.player.stats[0]; }

TEST(Cod4BotsProcess, AFightingBotHurtsATestClientStandingStill) {
    Cod4FightServer demo({"--bots", "1", "--bots-shoot", "--set", "br_bot_skill=3"});
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.server->wait_for(" in slot 0", 10s)) << demo.log();
    std::optional<tools::Cod4TestClient> target = join_cod4_client(*demo.server, demo.port, "target", 1);
    ASSERT_TRUE(target) << demo.log();
    const std::vector<std::string> names = bot_names(demo);
    std::string bot;
    for (const std::string& name : names)
        if (name.starts_with("[BOT] ")) bot = name;
    ASSERT_FALSE(bot.empty()) << demo.log();

    cod4::Cod4UserCmd still;
    std::optional<std::uint32_t> lowest;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && !(lowest && *lowest < 100)) {
        if (std::optional<tools::Cod4Snapshot> s = cod4_step(*target, still); s && snapshot_health(*s) > 0)
            lowest = std::min(lowest.value_or(snapshot_health(*s)), snapshot_health(*s));
    }
    ASSERT_TRUE(lowest && *lowest < 100) << demo.log() << demo.game_log();
    // The snapshot can come before the frame's log lines reach the file.
    EXPECT_TRUE(demo.wait_logged("damage " + std::to_string(tools::COD4_DEMO_RIFLE_DAMAGE) + " " + bot, 10s))
        << demo.game_log();
    demo.quit();
}

// The duel of the bots' weapons test: the first two players spawn at the
// duel points facing each other with the rifle and its reserve, a killed
// player spawns again a second later, every round a player fires is
// written to the game log as "fired <entity>" and every hit as
// "hit <victim> by <attacker>", in the order they happen.
std::string shots_dm_gsc() {
    std::string text = bot_dm_gsc();
    const auto put = [&text](std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        if (at == std::string::npos) ADD_FAILURE() << "the test gametype has no " << from;
        else text.replace(at, from.size(), to);
    };
    put("\tself waittill(\"begin\");\n", "\tself waittill(\"begin\");\n\tself thread count_shots();\n");
    put("\tlogprint(\"damage \" + iDamage + \" \" + name + \"\\n\");\n",
        "\tif (isdefined(eAttacker) && isplayer(eAttacker))\n"
        "\t\tlogprint(\"hit \" + self getentitynumber() + \" by \" + eAttacker getentitynumber() + \"\\n\");\n");
    put("\tself.sessionstate = \"dead\";\n", "\tself.sessionstate = \"dead\";\n\tself thread respawn_later();\n");
    text += R"(
count_shots()
{
	self endon("disconnect");
	for (;;)
	{
		self waittill("weapon_fired");
		logprint("fired " + self getentitynumber() + "\n");
	}
}

respawn_later()
{
	self endon("disconnect");
	wait 1;
	self spawn_player();
}
)";
    return text;
}

// Per attacker, the hits it made after it had fired more rounds than
// `rounds`, reading the game log's lines in order.
std::map<int, int> hits_after_rounds(const std::string& log, int rounds) {
    std::map<int, int> fired;
    std::map<int, int> late_hits;
    std::istringstream lines(log);
    std::string line;
    const std::regex shot(" fired ([0-9]+)$");
    const std::regex hit(" hit [0-9]+ by ([0-9]+)$");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, shot)) fired[std::stoi(m[1])] += 1;
        else if (std::regex_search(line, m, hit) && fired[std::stoi(m[1])] > rounds) late_hits[std::stoi(m[1])] += 1;
    }
    return late_hits;
}

// Two fighting bots that respawn keep hitting each other after each has
// fired more rounds than two clips hold: they reload when the clip runs out
// and go on fighting. A bot whose clip never filled again would fire one
// clip and then stand for the rest of the match.
TEST(Cod4BotsProcess, TwoRespawningBotsKeepHittingEachOtherPastTwoClips) {
    Cod4FightServer demo({"--bots", "2", "--set", "br_bot_skill=3"}, shots_dm_gsc());
    ASSERT_TRUE(demo.up) << demo.log();
    const int two_clips = 2 * static_cast<int>(tools::COD4_DEMO_RIFLE_CLIP);
    const auto both_went_on = [&] {
        const std::map<int, int> late = hits_after_rounds(demo.game_log(), two_clips);
        return late.contains(0) && late.contains(1);
    };
    const auto end = std::chrono::steady_clock::now() + 240s;
    while (!both_went_on() && std::chrono::steady_clock::now() < end) demo.server->read_output(200ms);
    const std::string log = demo.game_log();
    EXPECT_TRUE(both_went_on()) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    demo.quit();
}

std::uint32_t entity_word(const cod4::EntityStateCod4& state, std::string_view name) {
    for (const cod4::NetFieldCod4& row : cod4::ENTITY_FIELDS_COD4_ET1) {
        if (row.name == name) return cod4::field_word(state, row);
    }
    ADD_FAILURE() << "no player entity field " << name;
    return 0;
}

float entity_float(const cod4::EntityStateCod4& state, std::string_view name) {
    return std::bit_cast<float>(entity_word(state, name));
}

// One snapshot's reading of the bot: where its entity stands and on what.
struct BotSample {
    std::uint32_t time = 0;
    float x = 0, y = 0, z = 0;
    std::uint32_t ground = 0;
};

// Whether the sample stands on the demo room's floor: on the world, at the
// floor's height, or on the ramp (its top rises along +x from x 160 to 224
// over y 16 to 48, to 32) where the bot's box overlaps it. The snapshot's
// origin is in whole units.
bool on_floor(const BotSample& s) {
    constexpr float HALF_WIDTH = 15.0f;
    if (s.ground != world::ENTITY_NUM_WORLD) return false;
    const bool over_ramp =
        s.x + HALF_WIDTH > 160 && s.x - HALF_WIDTH < 224 && s.y + HALF_WIDTH > 16 && s.y - HALF_WIDTH < 48;
    return over_ramp ? s.z > -0.5f && s.z < 34.0f : std::abs(s.z) < 0.5f;
}

// The route may climb onto the ramp (a mantle) and drop off its sides (a
// fall the graph allows): the bot is then in the air for a moment and lands
// on the floor again. Longer than this in the air is no route move.
constexpr std::uint32_t LONGEST_ROUTE_MOVE_IN_THE_AIR_MS = 1000;

TEST(Cod4BotsProcess, APeacefulBotWalksItsRouteOnTheFloor) {
    TempDir cache;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Cod4FightServer demo({"--bots", "1", "--bots-peaceful", "--nav-cache", cache.path().string()});
        ASSERT_TRUE(demo.up) << demo.log();
        const std::string head = "nav graph for cod4 mp_demo (falls 128 300) (no lip): ";
        ASSERT_TRUE(demo.server->wait_for_line(head, 60s)) << demo.log();
        const std::string log = demo.log();
        const std::size_t line = log.find(head);
        EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(" built in "), std::string::npos) << log;
        EXPECT_TRUE(std::filesystem::is_empty(cache.path()))
            << "a CoD4 level has no map identity to cache under";
        if (start == 0) {
            demo.quit();
            continue;
        }

        std::optional<tools::Cod4TestClient> watcher =
            join_cod4_client(*demo.server, demo.port, "watcher", 1);
        ASSERT_TRUE(watcher) << demo.log();
        cod4::Cod4UserCmd still;
        const math::Vec3 spawn = tools::COD4_DEMO_DUEL_A;
        // The walk is read from the bot's first landing after its spawn,
        // which stands above the floor; from then on every sample stands on
        // the floor, or is in the air only for a route move that lands again,
        // for at least 10 s of level time and until the bot got 200 units
        // away or 60 s passed (a wandering bot sometimes turns back and
        // takes longer than 30 s to get that far).
        std::optional<std::uint32_t> landed;
        std::optional<std::uint32_t> airborne_since;
        std::vector<BotSample> off_floor;
        std::size_t samples = 0;
        std::size_t route_moves_in_the_air = 0;
        float farthest = 0.0f;
        const std::optional<tools::Cod4Snapshot> last = cod4_step_until(
            *watcher, still,
            [&](const tools::Cod4Snapshot& s) {
                demo.server->read_output(0ms);
                const auto bot = s.frame.entities.find(0);
                if (bot == s.frame.entities.end() || bot->second[cod4::ENTITY_TYPE_WORD] != 1) return false;
                const BotSample sample{s.frame.server_time, entity_float(bot->second, "lerp.pos.trBase[0]"),
                                       entity_float(bot->second, "lerp.pos.trBase[1]"),
                                       entity_float(bot->second, "lerp.pos.trBase[2]"),
                                       entity_word(bot->second, "groundEntityNum")};
                if (!landed) {
                    if (!on_floor(sample)) return false;
                    landed = sample.time;
                }
                ++samples;
                if (on_floor(sample)) {
                    airborne_since.reset();
                } else if (sample.ground != world::ENTITY_NUM_NONE || sample.z <= -0.5f) {
                    off_floor.push_back(sample);
                } else if (!airborne_since) {
                    airborne_since = sample.time;
                    ++route_moves_in_the_air;
                } else if (sample.time - *airborne_since > LONGEST_ROUTE_MOVE_IN_THE_AIR_MS) {
                    off_floor.push_back(sample);
                }
                farthest = std::max(farthest, std::hypot(sample.x - spawn[0], sample.y - spawn[1]));
                const std::uint32_t walked = sample.time - *landed;
                return walked >= 60000 || (walked >= 10000 && farthest >= 200.0f);
            },
            120s);
        ASSERT_TRUE(last) << demo.log();
        EXPECT_GT(samples, 100u);
        EXPECT_GE(farthest, 200.0f) << demo.log();
        for (const BotSample& s : off_floor) {
            ADD_FAILURE() << "off the floor at " << s.time << ": " << s.x << " " << s.y << " " << s.z
                          << " on " << s.ground << " (" << route_moves_in_the_air
                          << " route moves in the air)";
        }
        EXPECT_EQ(demo.game_log().find("damage "), std::string::npos) << demo.game_log();
        demo.quit();
    }
    EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
}

}  // namespace
}  // namespace brov::test
