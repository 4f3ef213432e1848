// CoD1 bots fighting on a real brov-server: every client, bots included, is
// spawned as a playing player at one of two points of the demo room 200
// units apart, facing each other, with a rifle and 100 health; the damage
// callback prints who hurt whom and applies the hit. A fighting bot shoots
// a test client that stands still, a peaceful one roams without hurting
// it, a bot killed by a blast presses use until the gametype spawns it
// again, and two fighting bots keep hitting each other past two clips, on
// CoD1 and on United Offensive.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The first player to enter stands at x = -200 facing +x, the next at
// x = 0 facing −x, and so on by turns, clear of the hurt trigger. With
// "brov_blast" set the first player is blown up. A killed player waits for
// its use key before it is spawned again where it stood first.
constexpr std::string_view FIGHT_CALLBACKS = R"(// brov bots fight test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
}

brov_place()
{
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = 100;
	if (self.brov_point == 0)
		self spawn((-200, -100, 8), (0, 0, 0));
	else
		self spawn((0, -100, 8), (0, 180, 0));
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.brov_point = level.brov_spawned % 2;
	self.brov_first = level.brov_spawned == 0;
	level.brov_spawned = level.brov_spawned + 1;
	self brov_place();
	println("spawned " + self.name);
	if (!self.brov_first)
		return;
	for(;;)
	{
		wait 0.05;
		if(getcvar("brov_blast") != "")
		{
			setcvar("brov_blast", "");
			radiusdamage(self.origin + (0, 0, 8), 64, 500, 500);
		}
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	name = "none";
	if (isdefined(eAttacker) && isdefined(eAttacker.name))
		name = eAttacker.name;
	println("damage " + iDamage + " " + sMeansOfDeath + " " + name);
	self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc);
}

brov_respawn()
{
	println("killed " + self.name + " at " + gettime());
	while (!self usebuttonpressed())
		wait 0.05;
	self brov_place();
	println("respawned " + self.name + " at " + gettime());
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
	self thread brov_respawn();
}

SetupCallbacks()
{
}
)";

struct FightServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> server;
    std::string bot_name;

    // `uo`: the install made United Offensive and served as it.
    explicit FightServer(std::vector<std::string> extra, int bots = 1, bool uo = false) {
        tools::Cod1InstallOptions install;
        install.uo = uo;
        if (uo) extra.insert(extra.begin(), {"--mod-dir", "uo"});
        install.content.callback_setup = std::string(FIGHT_CALLBACKS);
        EXPECT_TRUE(tools::write_cod1_install(dir.path(), install));
        extra.insert(extra.begin(), {"--bots", std::to_string(bots), "--set", "sv_master1="});
        server.emplace(demo_options(dir, port, extra));
    }
    std::string log() const { return server->err() + server->out(); }
    // Waits for the bot's spawn line and keeps its name.
    bool bot_spawned() {
        // The name ends with its line, which may be read in two parts.
        const std::regex spawned("script: spawned (\\[BOT\\] [^\\n]+)\n");
        if (!server->wait_until([&] { return std::regex_search(log(), spawned); }, 60s)) return false;
        std::smatch match;
        const std::string text = log();
        if (!std::regex_search(text, match, spawned)) return false;
        bot_name = match[1];
        return true;
    }
    void quit() {
        server->write_stdin("quit\n");
        EXPECT_EQ(server->wait(20s).exit_status, 0) << log();
    }
};

// A test client in the world at the second point, standing still.
std::optional<tools::Cod1TestClient> standing_client(FightServer& f) {
    std::optional<tools::Cod1TestClient> client = client_for(f.port, 1, "target");
    if (!client) return std::nullopt;
    if (!client->connect() || !client->wait_for_gamestate() || !enter_world(*client)) {
        ADD_FAILURE() << f.log();
        return std::nullopt;
    }
    return client;
}

// Answers snapshots with still usercmds until `done` holds for one; the
// snapshots that do not come are answered with the last usercmd. The
// server's output is read on the way, so that it never blocks on a pipe.
template <typename Done>
std::optional<tools::Cod1Snapshot> stand_still_until(ServerProcess& server, tools::Cod1TestClient& client, Done done,
                                                     int limit) {
    for (int k = 0; k < limit; ++k) {
        server.read_output(0ms);
        std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) {
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            continue;
        }
        answer_armed(client, *snap, 0);
        if (done(*snap)) return snap;
    }
    return std::nullopt;
}

std::int32_t health_of(const tools::Cod1Snapshot& snap) { return snap.frame.ps.stats[0]; }

TEST(Cod1BotsFightProcess, AFightingBotShootsAStillTestClient) {
    FightServer f({"--bots-shoot", "--set", "br_bot_skill=3"});
    ASSERT_TRUE(f.bot_spawned()) << f.log();
    std::optional<tools::Cod1TestClient> client = standing_client(f);
    ASSERT_TRUE(client);
    std::optional<std::int32_t> start;
    const std::optional<tools::Cod1Snapshot> hurt = stand_still_until(
        *f.server, *client,
        [&](const tools::Cod1Snapshot& s) {
            if (health_of(s) != 100 && !start) return false;
            if (!start) start = s.frame.server_time;
            return health_of(s) < 100;
        },
        2000);
    ASSERT_TRUE(hurt) << f.log();
    ASSERT_TRUE(start);
    // 20 s of the server's own time from the client's spawn.
    EXPECT_LE(hurt->frame.server_time - *start, 20000) << f.log();
    // The bot may have walked through the hurt trigger first, so the hit's
    // own line is waited for, not the first damage line.
    const std::regex bot_hit("script: damage [0-9]+ MOD_[A-Z_]+ \\[BOT\\] ");
    EXPECT_TRUE(f.server->wait_until([&] { return std::regex_search(f.log(), bot_hit); }, 10s)) << f.log();
    EXPECT_NE(f.log().find(" " + f.bot_name + "\n"), std::string::npos) << f.log();
    f.quit();
}

TEST(Cod1BotsFightProcess, APeacefulBotRoamsAndHurtsNobody) {
    FightServer f({"--bots-peaceful"});
    ASSERT_TRUE(f.bot_spawned()) << f.log();
    std::optional<tools::Cod1TestClient> client = standing_client(f);
    ASSERT_TRUE(client);
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(1);
    const std::optional<std::size_t> rx = net::find_row(set.entity, "pos.trBase[0]");
    const std::optional<std::size_t> ry = net::find_row(set.entity, "pos.trBase[1]");
    ASSERT_TRUE(rx && ry);
    std::optional<std::int32_t> start;
    std::optional<std::array<float, 2>> first_seen;
    bool moved = false;
    bool hurt = false;
    const std::optional<tools::Cod1Snapshot> last = stand_still_until(
        *f.server, *client,
        [&](const tools::Cod1Snapshot& s) {
            if (health_of(s) != 100) hurt = start.has_value();
            if (!start && health_of(s) == 100) start = s.frame.server_time;
            if (const auto bot = s.frame.entities.find(0); start && bot != s.frame.entities.end() &&
                                                           *rx < bot->second.size() && *ry < bot->second.size()) {
                const std::array<float, 2> at{std::bit_cast<float>(bot->second[*rx]),
                                              std::bit_cast<float>(bot->second[*ry])};
                if (!first_seen) first_seen = at;
                if (at != *first_seen) moved = true;
            }
            return start && s.frame.server_time - *start >= 10000;
        },
        4000);
    ASSERT_TRUE(last) << f.log();
    EXPECT_FALSE(hurt) << f.log();
    EXPECT_EQ(health_of(*last), 100);
    EXPECT_TRUE(first_seen) << f.log();
    EXPECT_TRUE(moved) << f.log();
    // A roaming bot may walk into the room's hurt trigger; what must not
    // happen is a hit by a bot.
    EXPECT_FALSE(std::regex_search(f.log(), std::regex("script: damage [0-9]+ MOD_[A-Z_]+ \\[BOT\\] ")))
        << f.log();
    f.quit();
}

TEST(Cod1BotsFightProcess, ABotKilledByABlastPressesUseAndIsSpawnedAgain) {
    FightServer f({"--bots-peaceful"});
    ASSERT_TRUE(f.bot_spawned()) << f.log();
    f.server->write_stdin("set brov_blast 1\n");
    const std::string killed = "script: killed " + f.bot_name + " at ";
    const std::string respawned = "script: respawned " + f.bot_name + " at ";
    ASSERT_TRUE(f.server->wait_for(respawned, 60s)) << f.log();
    const auto escaped = [](const std::string& t) { return std::regex_replace(t, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&"); };
    const std::regex kill_line(escaped(killed) + "([0-9]+)\n");
    const std::regex spawn_line(escaped(respawned) + "([0-9]+)\n");
    // The respawn line may still be on its way to its end.
    ASSERT_TRUE(f.server->wait_until([&] { return std::regex_search(f.log(), spawn_line); }, 10s)) << f.log();
    const std::string text = f.log();
    std::smatch kill_at;
    std::smatch spawn_at;
    ASSERT_TRUE(std::regex_search(text, spawn_at, spawn_line)) << text;
    ASSERT_TRUE(std::regex_search(text, kill_at, kill_line)) << text;
    // Dead ticks 30 and 31 are the first presses: 1.5 s of level time.
    const int waited = std::stoi(spawn_at[1]) - std::stoi(kill_at[1]);
    EXPECT_GE(waited, 1400) << text;
    EXPECT_LE(waited, 3000) << text;
    f.quit();
}

// The demo install's rifle (the fixtures' bolt rifle under the name
// "kar98k_mp") holds five rounds.
constexpr int RIFLE_CLIP = 5;

// Two fighting bots that respawn keep hitting each other past two clips:
// more hits by each than two clips hold, so each has reloaded and fought on.
void two_respawning_bots_keep_hitting_each_other(bool uo) {
    FightServer f({}, 2, uo);
    const std::regex spawned("script: spawned (\\[BOT\\] [^\\n]+)\n");
    const auto bot_names = [&] {
        std::vector<std::string> names;
        const std::string text = f.log();
        for (std::sregex_iterator it(text.begin(), text.end(), spawned), end; it != end; ++it)
            if (std::find(names.begin(), names.end(), (*it)[1].str()) == names.end()) names.push_back((*it)[1]);
        return names;
    };
    ASSERT_TRUE(f.server->wait_until([&] { return bot_names().size() == 2; }, 60s)) << f.log();
    const std::vector<std::string> names = bot_names();
    const auto hits_by = [&](const std::string& name) {
        const std::string text = f.log();
        const std::string line = " " + name + "\n";
        std::size_t n = 0;
        for (std::size_t at = text.find("script: damage "); at != std::string::npos;
             at = text.find("script: damage ", at + 1)) {
            const std::size_t end = text.find('\n', at);
            if (end != std::string::npos && text.compare(end + 1 - line.size(), line.size(), line) == 0) ++n;
        }
        return n;
    };
    const auto both_went_on = [&] {
        return hits_by(names[0]) > 2 * RIFLE_CLIP && hits_by(names[1]) > 2 * RIFLE_CLIP;
    };
    EXPECT_TRUE(f.server->wait_until(both_went_on, 180s))
        << hits_by(names[0]) << " and " << hits_by(names[1]) << " hits\n" << f.log();
    f.quit();
}

TEST(Cod1BotsFightProcess, TwoRespawningBotsKeepHittingEachOtherPastTwoClips) {
    two_respawning_bots_keep_hitting_each_other(false);
}

TEST(Cod1BotsFightProcess, TwoRespawningUnitedOffensiveBotsKeepHittingEachOtherPastTwoClips) {
    two_respawning_bots_keep_hitting_each_other(true);
}

}  // namespace
}  // namespace brov::test
