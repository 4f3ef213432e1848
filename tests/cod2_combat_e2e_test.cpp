// CoD2 players and their interaction with the level on a real brov-server:
// the game's own client commands and cheats, the crosshair look-at, and two
// players shooting each other and the wall with the demo's rifle, seen by the
// project's CoD2 test clients on the demo install.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cod2/net/delta.h"
#include "cod2/net/snapshot_testing.h"
#include "fs/pak_checksum.h"
#include "net/codec.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/playeranim_script.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// How long a step loop waits for the state it steps towards. It ends as soon
// as the snapshot shows it; the bound only ends a loop whose state never
// comes, and a server on a machine busy with a parallel test run can take
// several seconds to spawn, arm and settle a player.
constexpr auto SETTLE = 20s;

// Client n plays for the allies at (n * 200, 0), looking along +x.
constexpr std::string_view CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 200, 0, 0), (0, 0, 0));
	println("spawned " + self getentitynumber());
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

// Client 0 (axis) at the origin looking along +x, client 1 (allies) 200
// units along it looking back, both with the demo rifle and the player model
// with hit boxes; a killed player spawns again a second later.
constexpr std::string_view FIGHT_GSC = R"(CodeCallback_StartGameType()
{
	precacheitem("brov_rifle_mp");
	precachemodel("brov_player");
}

CodeCallback_PlayerConnect()
{
	if (self getentitynumber() == 0)
		self.sessionteam = "axis";
	else
		self.sessionteam = "allies";
	self spawn_fighter();
}

spawn_fighter()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	if (self getentitynumber() == 0)
		self spawn((0, 0, 0), (0, 0, 0));
	else
		self spawn((200, 0, 0), (0, 180, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
	println("spawned " + self getentitynumber());
}

respawn()
{
	wait 1;
	self spawn_fighter();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " " + sHitLoc);
	self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	println("killed " + self getentitynumber() + " " + sMeansOfDeath);
	self.sessionstate = "dead";
	self thread respawn();
}

SetupCallbacks()
{
}
)";

struct Player {
    tools::Cod2TestClient client;
    cod2::Cod2UserCmd cmd;
    std::vector<std::string> commands;
    std::optional<tools::Cod2Snapshot> last;
    // Every snapshot received, in order: a step may read several, and a
    // value that lasts one frame (the damage count) is only in one of them.
    std::vector<tools::Cod2Snapshot> seen;

    void take(tools::Cod2MessageContents& m) {
        for (auto& [sequence, text] : m.commands) commands.push_back(text);
        if (m.snapshot) {
            last = m.snapshot;
            seen.push_back(*m.snapshot);
        }
    }

    // One usercmd and what comes back within `wait`.
    void step(std::chrono::milliseconds wait = 50ms) {
        const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
        cmd.server_time = std::max(cmd.server_time + 1, newest);
        client.send_usercmds(std::span(&cmd, 1));
        if (std::optional<tools::Cod2MessageContents> m = client.receive(wait)) take(*m);
    }
    // Sends `text` once the server's flood window since the last command
    // has passed.
    void send_command(std::string_view text) {
        const auto end = std::chrono::steady_clock::now() + 1100ms;
        while (std::chrono::steady_clock::now() < end) step();
        client.send_client_command(text);
    }
    std::string received() const {
        std::string out;
        for (const std::string& c : commands) out += c + "\n";
        return out;
    }
    bool wait_for_command(std::string_view text, std::chrono::seconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& c : commands)
                if (c == text) return true;
            step();
        }
        return false;
    }
};

bool playing(const tools::Cod2Snapshot& s) { return ps_word(s, "pm_type") == 0; }
bool following(const tools::Cod2Snapshot& s) { return (ps_word(s, "pm_flags") & 0x400000u) != 0; }

struct CombatServer {
    explicit CombatServer(std::vector<std::string> extra = {}, std::string_view callbacks = CALLBACKS_GSC) {
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        EXPECT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                     {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(callbacks)}}));
        port = free_udp_port();
        extra.insert(extra.begin(), {"--game", "cod2"});
        server.emplace(demo_server_options(t, port, extra));
        EXPECT_TRUE(server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
            << server->err();
    }
    // Joined once a snapshot of the player is `ready`: by default, once
    // it plays.
    std::optional<Player> join(std::string name, std::uint16_t qport, std::size_t slot,
                               const std::function<bool(const tools::Cod2Snapshot&)>& ready = playing) {
        std::optional<tools::Cod2TestClient> made = join_cod2_client(*server, t.path(), port, std::move(name), qport, slot);
        if (!made) return std::nullopt;
        Player p{std::move(*made), {}, {}, {}, {}};
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            p.step();
            if (p.last && ready(*p.last)) return p;
        }
        return std::nullopt;
    }
    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
};

TEST(Cod2CombatProcess, TheGamesCommandsAnswerTheSenderAndCheatsNeedSvCheats) {
    CombatServer s;
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    a->send_command("god");
    EXPECT_TRUE(a->wait_for_command("e \"GAME_CHEATSNOTENABLED\"")) << s.server->err();
    a->send_command("godmode");
    EXPECT_TRUE(a->wait_for_command("e \"GAME_UNKNOWNCLIENTCOMMAND\x15godmode\"")) << s.server->err();
    a->send_command("where");
    const auto origin = [&](std::string_view axis) {
        return static_cast<int>(std::bit_cast<float>(ps_word(*a->last, axis)));
    };
    ASSERT_TRUE(a->last);
    const std::string where =
        fmt::format("e \"\x15({} {} {})\n\"", origin("origin[0]"), origin("origin[1]"), origin("origin[2]"));
    EXPECT_TRUE(a->wait_for_command(where)) << where << "\n" << a->received();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, WithSvCheatsGodIsGranted) {
    CombatServer s({"--set", "sv_cheats=1"});
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    a->send_command("god");
    EXPECT_TRUE(a->wait_for_command("e \"GAME_GODMODE_ON\"")) << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, ATeamMateInTheCrosshairWithinReachSetsTheFriendBit) {
    CombatServer s;
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    std::optional<Player> b = s.join("B", 4322, 1);
    ASSERT_TRUE(b) << s.server->err();
    bool friend_bit = false;
    const auto end = std::chrono::steady_clock::now() + SETTLE;
    while (!friend_bit && std::chrono::steady_clock::now() < end) {
        a->step(25ms);
        b->step(25ms);
        friend_bit = a->last && (ps_word(*a->last, "pm_flags") & 0x100000u) != 0;
    }
    EXPECT_TRUE(friend_bit) << s.server->err();
    // The identify pass names B in A's status words.
    ASSERT_TRUE(a->last);
    EXPECT_EQ(a->last->frame.ps.stats[3], 1);
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// Client 1 spectates, following client 0 through "spectatorclient"; with
// `archived` the level archives its frames and, once client 0 has played a
// while, client 1 watches it 2000 ms back.
std::string following_callbacks(bool archived) {
    return fmt::format(R"(CodeCallback_StartGameType()
{{
	if ({0})
		setarchive(1);
}}

CodeCallback_PlayerConnect()
{{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	if (self getentitynumber() == 1)
	{{
		self.sessionstate = "spectator";
		self.spectatorclient = 0;
		self spawn((100, 200, 0), (0, 0, 0));
		if ({0})
			self thread watch_back();
		return;
	}}
	self.sessionstate = "playing";
	if (self getentitynumber() == 2)
		self spawn((100, -100, 0), (0, 90, 0));
	else
		self spawn((-100, -100, 0), (0, 90, 0));
}}

watch_back()
{{
	wait 3;
	// In seconds: the game keeps 2000 ms.
	self.archivetime = 2;
	println("archivetime set");
}}

CodeCallback_PlayerDisconnect()
{{
}}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{{
}}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{{
}}

SetupCallbacks()
{{
}}
)",
                       archived ? 1 : 0);
}

float origin_y(const tools::Cod2Snapshot& s) { return std::bit_cast<float>(ps_word(s, "origin[1]")); }

TEST(Cod2CombatProcess, ASpectatorFollowsThePlayerItsGametypeNames) {
    const std::string callbacks = following_callbacks(false);
    CombatServer s({}, callbacks);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    std::optional<Player> b = s.join("B", 4322, 1, following);
    ASSERT_TRUE(b) << s.server->err();
    // A walks north; B sees A's origin as A's own snapshots of that
    // server time show it.
    a->cmd.forward_move = 127;
    std::map<std::int32_t, std::uint32_t> seen_by_a;
    int compared = 0;
    int same = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        a->step(25ms);
        if (a->last) seen_by_a[a->last->frame.server_time] = ps_word(*a->last, "origin[1]");
        b->step(25ms);
        if (!b->last) continue;
        EXPECT_NE(ps_word(*b->last, "pm_flags") & 0x400000u, 0u);
        const auto it = seen_by_a.find(b->last->frame.server_time);
        if (it == seen_by_a.end()) continue;
        ++compared;
        if (it->second == ps_word(*b->last, "origin[1]")) ++same;
    }
    EXPECT_GT(compared, 10);
    EXPECT_EQ(same, compared);
    ASSERT_TRUE(a->last);
    EXPECT_GT(origin_y(*a->last), -50.0f);
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, WithTheArchiveOnAnArchiveTimeShowsTheFollowedPlayerFortyFramesBack) {
    const std::string callbacks = following_callbacks(true);
    CombatServer s({}, callbacks);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    std::optional<Player> b = s.join("B", 4322, 1, following);
    ASSERT_TRUE(b) << s.server->err();
    std::optional<Player> c = s.join("C", 4323, 2);
    ASSERT_TRUE(c) << s.server->err();
    ASSERT_TRUE(s.server->wait_for("archivetime set", 10s)) << s.server->err();
    // A and C walk to and fro along y, 0.8 s each way: a walk whose round
    // trip divided the archive's two seconds would put them, on a steady
    // machine, where they stood two seconds before, and the shown place
    // could not tell the archive from the live one. B sees A through its
    // player state and C as an entity of the snapshot: both from the frame
    // archived two seconds back.
    std::map<std::int32_t, std::uint32_t> seen_by_a;
    std::map<std::int32_t, std::uint32_t> c_seen_by_a;
    int compared = 0;
    int same = 0;
    int behind = 0;
    int c_compared = 0;
    int c_same = 0;
    int c_behind = 0;
    const auto c_place = [](const tools::Cod2Snapshot& snapshot) -> std::optional<std::uint32_t> {
        const auto found = snapshot.frame.entities.find(2);
        if (found == snapshot.frame.entities.end()) return std::nullopt;
        return entity_word(found->second, "pos.trBase[1]");
    };
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + 6s) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        a->cmd.forward_move = (ms.count() / 800) % 2 == 0 ? 127 : -127;
        c->cmd.forward_move = a->cmd.forward_move;
        a->step(25ms);
        c->step(10ms);
        if (a->last) {
            seen_by_a[a->last->frame.server_time] = ps_word(*a->last, "origin[1]");
            if (const std::optional<std::uint32_t> place = c_place(*a->last))
                c_seen_by_a[a->last->frame.server_time] = *place;
        }
        b->step(25ms);
        if (!b->last) continue;
        EXPECT_NE(ps_word(*b->last, "pm_flags") & 0x400000u, 0u);
        const std::int32_t t = b->last->frame.server_time;
        const auto back = seen_by_a.find(t - 2000);
        const auto now = seen_by_a.find(t);
        if (back != seen_by_a.end() && now != seen_by_a.end()) {
            ++compared;
            const std::uint32_t shown = ps_word(*b->last, "origin[1]");
            if (shown == back->second) ++same;
            if (shown != now->second) ++behind;
        }
        const auto c_back = c_seen_by_a.find(t - 2000);
        const auto c_now = c_seen_by_a.find(t);
        const std::optional<std::uint32_t> c_shown = c_place(*b->last);
        if (c_back != c_seen_by_a.end() && c_now != c_seen_by_a.end() && c_shown) {
            ++c_compared;
            if (*c_shown == c_back->second) ++c_same;
            if (*c_shown != c_now->second) ++c_behind;
        }
    }
    EXPECT_GT(compared, 10) << s.server->err();
    EXPECT_EQ(same, compared);
    EXPECT_GT(behind, compared / 2);
    EXPECT_GT(c_compared, 10) << s.server->err();
    EXPECT_EQ(c_same, c_compared);
    EXPECT_GT(c_behind, c_compared / 2);
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The player stands across the line at y = 0; the line at y = 100 passes
// him by. A sight test that asks for characters meets him unless he is the
// ignored entity.
constexpr std::string_view SIGHT_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((0, 0, 0), (0, 90, 0));
	self thread report_sight();
}

report_sight()
{
	wait 0.5;
	through = sighttracepassed((-100, 0, 40), (100, 0, 40), 1, undefined);
	walls_only = sighttracepassed((-100, 0, 40), (100, 0, 40), 0, undefined);
	ignoring = sighttracepassed((-100, 0, 40), (100, 0, 40), 1, self);
	beside = sighttracepassed((-100, 100, 40), (100, 100, 40), 1, undefined);
	println("sight " + through + " " + walls_only + " " + ignoring + " " + beside);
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

TEST(Cod2CombatProcess, ASightTestForCharactersMeetsAStandingPlayer) {
    CombatServer s({}, SIGHT_CALLBACKS_GSC);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    ASSERT_TRUE(s.server->wait_for("sight ", 10s)) << s.server->err();
    EXPECT_TRUE(s.server->wait_for("sight 0 1 1 1", 5s)) << s.server->out() << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The killed callback prints the length of the death animation the game
// picked for the player.
constexpr std::string_view KILLED_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((0, 0, 0), (0, 90, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	println("killed with a death anim of " + deathAnimDuration);
}

SetupCallbacks()
{
}
)";

// The level's player anims hold a "death" event: the player's moves find
// it, and a "kill" hands the killed callback its length.
TEST(Cod2CombatProcess, TheKilledCallbackGetsTheDeathAnimOfTheLevelsPlayerAnims) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    const std::string anims =
        tools::cod1_playeranim_script_text() + "death\n{\n\tdefault\n\t{\n\t\tlegs pl_prone\n\t}\n}\n";
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(KILLED_CALLBACKS_GSC)},
                                  {"mp/playeranim.script", anims}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();
    std::optional<tools::Cod2TestClient> client = join_cod2_client(server, t.path(), port, "A", 4321, 0);
    ASSERT_TRUE(client) << server.err();
    cod2::Cod2UserCmd cmd;
    // In play, and past the flood window of the connect's commands.
    ASSERT_TRUE(cod2_step_until(*client, cmd, [](const tools::Cod2Snapshot& s) { return ps_word(s, "pm_type") == 0; }))
        << server.err();
    for (int snapshots = 0; snapshots < 30;)
        if (cod2_step(*client, cmd)) ++snapshots;
    client->send_client_command("kill");
    for (int snapshots = 0; snapshots < 20;)
        if (cod2_step(*client, cmd)) ++snapshots;
    // The one-second demo anim (at least 500) and 50 more; without the
    // level's anims the game finds no variant and hands on 0.
    EXPECT_TRUE(server.wait_for("killed with a death anim of 1050", 10s)) << server.out() << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// A stands 80 units south of the demo level's turret facing it; B stands
// north of it, in the line of fire, and prints the damage it takes.
constexpr std::string_view TURRET_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	// A model is set only once precached.
	precachemodel("brov_player");
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	if (self getentitynumber() == 0)
	{
		self.sessionteam = "allies";
		self spawn((-160, 80, 0), (0, 90, 0));
	}
	else
	{
		self.sessionteam = "axis";
		self spawn((-160, 230, 0), (0, 270, 0));
	}
	// Bullets meet a player's posed hit boxes, which come from his model.
	self setmodel("brov_player");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage + " " + sWeapon);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

std::uint32_t entity_field_word(const cod2::testing::EntityWords& words, std::string_view name) {
    for (std::size_t i = 0; i < cod2::ENTITY_FIELDS.size(); ++i)
        if (cod2::ENTITY_FIELDS[i].name == name) return words[i];
    ADD_FAILURE() << "no entity field " << name;
    return 0;
}

// The newest text of configstring `index`: the last "d" command for it,
// else the gamestate's.
std::string configstring_text(const Player& p, std::uint32_t index) {
    const std::string prefix = fmt::format("d {} ", index);
    for (auto it = p.commands.rbegin(); it != p.commands.rend(); ++it)
        if (it->starts_with(prefix)) return it->substr(prefix.size());
    const auto& cs = p.client.state().gamestate->configstrings;
    const auto found = cs.find(index);
    return found != cs.end() ? found->second : std::string();
}

// The weapon's index among the registered names of configstring 7.
std::uint32_t weapon_index_of(const Player& p, std::string_view name) {
    const std::string names = configstring_text(p, 7);
    std::uint32_t index = 1;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = std::min(names.find(' ', start), names.size());
        if (std::string_view(names).substr(start, end - start) == name) return index;
        ++index;
        start = end + 1;
    }
    ADD_FAILURE() << name << " not in " << names;
    return 0;
}

TEST(Cod2CombatProcess, APlayerMountsTheDemoTurretByUseFiresItIntoBAndLeavesItByUse) {
    CombatServer s({}, TURRET_CALLBACKS_GSC);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    std::optional<Player> b = s.join("B", 4322, 1);
    ASSERT_TRUE(b) << s.server->err();
    const auto both_step = [&] {
        a->step(25ms);
        b->step(25ms);
    };
    // The use hint of the turret.
    auto end = std::chrono::steady_clock::now() + SETTLE;
    while (std::chrono::steady_clock::now() < end && ps_word(*a->last, "cursorHint") == 0) both_step();
    const std::uint32_t mg = weapon_index_of(*a, "brov_mg_mp");
    EXPECT_EQ(ps_word(*a->last, "cursorHint"), mg + 4) << s.server->err();
    const auto hint = static_cast<std::int32_t>(ps_word(*a->last, "cursorHintString"));
    ASSERT_GE(hint, 0);
    ASSERT_LT(hint, 32);
    EXPECT_EQ(configstring_text(*a, 1278 + static_cast<std::uint32_t>(hint)), "PLATFORM_USEMG");
    const std::array<std::uint32_t, 3> exit = {ps_word(*a->last, "origin[0]"), ps_word(*a->last, "origin[1]"),
                                               ps_word(*a->last, "origin[2]")};

    // Use mounts it.
    a->cmd.buttons = 0x20;
    both_step();
    a->cmd.buttons = 0;
    end = std::chrono::steady_clock::now() + SETTLE;
    while (std::chrono::steady_clock::now() < end && ps_word(*a->last, "viewlocked") != 1) both_step();
    EXPECT_EQ(ps_word(*a->last, "eFlags") & 0x300u, 0x300u);
    EXPECT_EQ(ps_word(*a->last, "viewlocked"), 1u);
    const std::uint32_t turret = ps_word(*a->last, "viewlocked_entNum");
    EXPECT_GE(turret, 64u);

    // Attack held: the turret's events carry EV_FIRE_WEAPON_MG42 every
    // 100 ms of server time, and B takes the damage.
    a->cmd.buttons = 0x1;
    std::vector<std::int32_t> shot_times;
    std::uint32_t last_sequence = 0;
    bool have_sequence = false;
    end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        both_step();
        const auto it = a->last->frame.entities.find(turret);
        if (it == a->last->frame.entities.end()) continue;
        const std::uint32_t sequence = entity_field_word(it->second, "eventSequence");
        if (have_sequence && sequence != last_sequence) {
            for (std::uint32_t k = last_sequence; k != sequence; k = (k + 1) & 0xFFu) {
                const std::uint32_t event = entity_field_word(it->second, fmt::format("events[{}]", k % 4));
                if (event == 175) shot_times.push_back(a->last->frame.server_time);
            }
        }
        last_sequence = sequence;
        have_sequence = true;
    }
    ASSERT_GE(shot_times.size(), 5u) << s.server->err();
    for (std::size_t i = 1; i < shot_times.size(); ++i) EXPECT_EQ(shot_times[i] - shot_times[i - 1], 100) << i;
    EXPECT_TRUE(s.server->wait_for("damage 1 ", 5s)) << s.server->err();

    // The attack released: the loop sound stops and the stop sound's event
    // (EV_SOUND_ALIAS) is sent once.
    a->cmd.buttons = 0;
    int stop_sounds = 0;
    bool looped = false;
    end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        both_step();
        const auto it = a->last->frame.entities.find(turret);
        if (it == a->last->frame.entities.end()) continue;
        looped = looped || entity_field_word(it->second, "loopSound") != 0;
        const std::uint32_t sequence = entity_field_word(it->second, "eventSequence");
        for (std::uint32_t k = last_sequence; k != sequence; k = (k + 1) & 0xFFu)
            if (entity_field_word(it->second, fmt::format("events[{}]", k % 4)) == 179) ++stop_sounds;
        last_sequence = sequence;
    }
    EXPECT_TRUE(looped);
    EXPECT_EQ(stop_sounds, 1);
    ASSERT_TRUE(a->last->frame.entities.count(turret));
    EXPECT_EQ(entity_field_word(a->last->frame.entities.at(turret), "loopSound"), 0u);

    // Use again: A stands at the exit point raised by 1 with
    // EV_STANCE_FORCE_STAND in its events.
    a->cmd.buttons = 0x20;
    both_step();
    a->cmd.buttons = 0;
    bool forced_stand = false;
    end = std::chrono::steady_clock::now() + SETTLE;
    while (std::chrono::steady_clock::now() < end && (ps_word(*a->last, "eFlags") & 0x300u) != 0) both_step();
    for (int i = 0; i < 4; ++i)
        forced_stand = forced_stand || ps_word(*a->last, fmt::format("events[{}]", i)) == 140;
    EXPECT_EQ(ps_word(*a->last, "eFlags") & 0x300u, 0u);
    EXPECT_EQ(ps_word(*a->last, "viewlocked"), 0u);
    EXPECT_EQ(ps_word(*a->last, "origin[0]"), exit[0]);
    EXPECT_EQ(ps_word(*a->last, "origin[1]"), exit[1]);
    EXPECT_EQ(std::bit_cast<float>(ps_word(*a->last, "origin[2]")), std::bit_cast<float>(exit[2]) + 1.0f);
    EXPECT_TRUE(forced_stand) << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The wire's event numbers of the fire and of a small bullet's impact; a
// temp entity of wire event e has the entity type 10 + e.
constexpr std::uint32_t EV_FIRE_WEAPON_WIRE = 158;
constexpr std::uint32_t EV_BULLET_HIT_SMALL_WIRE = 182;

bool holds_event(std::span<const std::uint32_t> events, std::uint32_t event) {
    return std::any_of(events.begin(), events.end(), [&](std::uint32_t e) { return (e & 0xFF) == event; });
}

bool ps_holds_event(const tools::Cod2Snapshot& s, std::uint32_t event) {
    const std::array<std::uint32_t, 4> events{ps_word(s, "events[0]"), ps_word(s, "events[1]"), ps_word(s, "events[2]"),
                                              ps_word(s, "events[3]")};
    return holds_event(events, event);
}

bool entity_holds_event(const tools::Cod2Snapshot& s, std::uint32_t number, std::uint32_t event) {
    const auto found = s.frame.entities.find(number);
    if (found == s.frame.entities.end()) return false;
    const std::array<std::uint32_t, 4> events{
        entity_field_word(found->second, "events[0]"), entity_field_word(found->second, "events[1]"),
        entity_field_word(found->second, "events[2]"), entity_field_word(found->second, "events[3]")};
    return holds_event(events, event);
}

// sv_fps 20, the demo server's.
constexpr std::int32_t SERVER_FRAME_MSEC = 50;

// Both players hold the rifle; on the cvar "brov_drop" player 0 drops it
// and prints the dropped weapon's entity number.
constexpr std::string_view DROP_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precacheitem("brov_rifle_mp");
	precachemodel("brov_player");
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 200 - 100, -100, 0), (0, 90, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
	if (self getentitynumber() == 0)
		self thread drop_on_cvar();
}

drop_on_cvar()
{
	for (;;)
	{
		if (getcvar("brov_drop") == "1")
		{
			item = self dropitem("brov_rifle_mp");
			println("dropped " + item getentitynumber() + " on the floor");
			return;
		}
		wait 0.05;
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

// The configstring of the registered weapon names, joined by spaces in
// index order.
constexpr std::uint32_t WEAPON_NAMES_CONFIGSTRING = 7;

// A player's entity state carries the weapon he holds, the map's turret
// the weapon its spawn registered, and a dropped weapon its weapon in its
// index: each the weapon's number among the names the gamestate publishes.
TEST(Cod2CombatProcess, APlayersATurretsAndADroppedWeaponsEntityStatesCarryTheirWeaponsIndex) {
    CombatServer s({}, DROP_CALLBACKS_GSC);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    std::optional<Player> b = s.join("B", 4322, 1);
    ASSERT_TRUE(b) << s.server->err();

    const std::optional<cod2::testing::DecodedGamestateCod2>& gamestate = b->client.state().gamestate;
    ASSERT_TRUE(gamestate);
    const auto joined = gamestate->configstrings.find(WEAPON_NAMES_CONFIGSTRING);
    ASSERT_NE(joined, gamestate->configstrings.end());
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= joined->second.size();) {
        const std::size_t space = std::min(joined->second.find(' ', at), joined->second.size());
        names.push_back(joined->second.substr(at, space - at));
        at = space + 1;
    }
    const auto index_of = [&](std::string_view name) -> std::uint32_t {
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? 0 : static_cast<std::uint32_t>(found - names.begin() + 1);
    };
    const std::uint32_t rifle = index_of("brov_rifle_mp");
    const std::uint32_t gun = index_of("brov_mg_mp");
    ASSERT_NE(rifle, 0u) << joined->second;
    ASSERT_NE(gun, 0u) << joined->second;
    // A client's command names the weapon he wants up: both keep the rifle.
    a->cmd.weapon = static_cast<std::uint8_t>(rifle);
    b->cmd.weapon = static_cast<std::uint8_t>(rifle);

    const auto step_until = [&](const std::function<bool(const tools::Cod2Snapshot&)>& done) {
        for (const auto end = std::chrono::steady_clock::now() + SETTLE; std::chrono::steady_clock::now() < end;) {
            a->step(25ms);
            b->step(25ms);
            if (b->last && done(*b->last)) return true;
        }
        return false;
    };
    const auto weapon_of = [](const tools::Cod2Snapshot& snapshot, std::uint32_t number) -> std::optional<std::uint32_t> {
        const auto found = snapshot.frame.entities.find(number);
        if (found == snapshot.frame.entities.end()) return std::nullopt;
        return entity_word(found->second, "weapon");
    };
    EXPECT_TRUE(step_until([&](const tools::Cod2Snapshot& snapshot) { return weapon_of(snapshot, 0) == rifle; }))
        << "A's weapon as B sees it: " << (b->last ? weapon_of(*b->last, 0).value_or(0) : 0) << "\n"
        << s.server->err();
    EXPECT_TRUE(a->last && ps_word(*a->last, "weapon") == rifle);
    bool turret = false;
    for (const auto& [number, state] : b->last->frame.entities)
        turret = turret || (number >= 64 && entity_word(state, "weapon") == gun);
    EXPECT_TRUE(turret) << "no entity carries the turret's weapon " << gun;

    s.server->write_stdin("set brov_drop 1\n");
    ASSERT_TRUE(s.server->wait_for(" on the floor", 10s)) << s.server->err();
    const std::string err = s.server->err();
    const std::size_t at = err.find("dropped ");
    ASSERT_NE(at, std::string::npos) << err;
    const auto item = static_cast<std::uint32_t>(std::stoul(err.substr(at + 8)));
    EXPECT_TRUE(step_until([&](const tools::Cod2Snapshot& snapshot) {
        const auto found = snapshot.frame.entities.find(item);
        return found != snapshot.frame.entities.end() && entity_word(found->second, "index") == rifle;
    })) << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The spawn's giveweapon fills the rifle's clip: the first snapshot that
// holds the rifle shows its ten rounds.
TEST(Cod2CombatProcess, ANewlyGivenRifleShowsAFullClipInTheFirstSnapshotThatHoldsIt) {
    CombatServer s({}, FIGHT_GSC);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    const auto holds_weapon = [](const tools::Cod2Snapshot& snapshot) { return ps_word(snapshot, "weapons[0]") != 0; };
    for (const auto end = std::chrono::steady_clock::now() + SETTLE;
         !(a->last && holds_weapon(*a->last)) && std::chrono::steady_clock::now() < end;)
        a->step();
    ASSERT_TRUE(a->last && holds_weapon(*a->last)) << s.server->err();
    const auto first = std::find_if(a->seen.begin(), a->seen.end(), holds_weapon);
    ASSERT_NE(first, a->seen.end());
    const auto& clips = first->frame.ps.ps_array_b;
    EXPECT_NE(std::find(clips.begin(), clips.end(), 10u), clips.end()) << "the clip of ten";
    // The other eighty of the ninety start rounds are the stock.
    const auto& stocks = first->frame.ps.ps_array_a;
    EXPECT_NE(std::find(stocks.begin(), stocks.end(), 80u), stocks.end()) << "the stock of eighty";
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The spawn after a death gives the rifle again: the first snapshot of the
// new life already shows the full clip, not the empty one of the dead.
TEST(Cod2CombatProcess, ARespawnedRifleShowsAFullClipInTheFirstSnapshotOfTheNewLife) {
    CombatServer s({}, FIGHT_GSC);
    std::optional<Player> a = s.join("A", 4321, 0);
    ASSERT_TRUE(a) << s.server->err();
    const auto holds_weapon = [](const tools::Cod2Snapshot& snapshot) { return ps_word(snapshot, "weapons[0]") != 0; };
    const auto full_clip = [](const tools::Cod2Snapshot& snapshot) {
        const auto& clips = snapshot.frame.ps.ps_array_b;
        return std::find(clips.begin(), clips.end(), 10u) != clips.end();
    };
    a->send_command("kill");
    const auto sent = static_cast<std::ptrdiff_t>(a->seen.size());
    ASSERT_TRUE(s.server->wait_for("killed 0", 10s)) << s.server->err();
    const auto dead_from = [&] {
        return std::find_if(a->seen.begin() + sent, a->seen.end(),
                            [](const tools::Cod2Snapshot& snapshot) { return !playing(snapshot); });
    };
    for (const auto end = std::chrono::steady_clock::now() + SETTLE; std::chrono::steady_clock::now() < end;) {
        a->step();
        const auto dead = dead_from();
        if (dead == a->seen.end()) continue;
        const auto again = std::find_if(dead, a->seen.end(), playing);
        if (again != a->seen.end() && std::find_if(again, a->seen.end(), holds_weapon) != a->seen.end()) break;
    }
    const auto dead = dead_from();
    ASSERT_NE(dead, a->seen.end()) << s.server->err();
    const auto again = std::find_if(dead, a->seen.end(), playing);
    ASSERT_NE(again, a->seen.end()) << "never in play again\n" << s.server->err();
    const auto first = std::find_if(again, a->seen.end(), holds_weapon);
    ASSERT_NE(first, a->seen.end()) << s.server->err();
    EXPECT_TRUE(full_clip(*first)) << "the clip of ten";
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}


// A and B of the fight, both in play with the rifle up.
struct Fight {
    explicit Fight(std::vector<std::string> extra = {}) : server(std::move(extra), FIGHT_GSC) {
        a = server.join("A", 4321, 0);
        if (a) b = server.join("B", 4322, 1);
        if (!a || !b) return;
        const auto end = std::chrono::steady_clock::now() + SETTLE;
        while (std::chrono::steady_clock::now() < end) {
            step();
            if (a->last && b->last && ps_word(*a->last, "weapon") != 0 &&
                ps_word(*a->last, "weapon") == held(*a) && ps_word(*b->last, "weapon") == held(*b)) {
                ready = true;
                break;
            }
        }
        // Let the rifle come up before the first press.
        for (int i = 0; i < 10; ++i) step();
    }
    // The one weapon the player holds (the rifle), 0 before it is given: the
    // commands ask for it, as a client's do.
    static std::uint32_t held(const Player& p) {
        const std::uint32_t mask = p.last ? ps_word(*p.last, "weapons[0]") : 0;
        return mask == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(mask));
    }
    // The server reads a command against the player's current state, the
    // test client writes it against its last snapshot: each command waits
    // for the snapshot of its own move, so that the two agree.
    static void lockstep(Player& p) {
        p.cmd.weapon = static_cast<std::uint8_t>(held(p));
        p.step(25ms);
        const auto sent = static_cast<std::uint32_t>(p.cmd.server_time);
        const auto end = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < end && p.last && ps_word(*p.last, "commandTime") < sent) {
            if (std::optional<tools::Cod2MessageContents> m = p.client.receive(25ms)) p.take(*m);
        }
    }
    void step() {
        lockstep(*a);
        lockstep(*b);
    }
    // One press of A's attack and the frames after it until `done` holds or
    // two seconds pass; `each` sees every frame. The rifle is semi-automatic:
    // the server must see the attack released before the press fires.
    template <typename Each>
    void press(Each each) {
        a->cmd.buttons = 0;
        step();
        a->cmd.buttons = 1;
        step();
        step();
        a->cmd.buttons = 0;
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < end) {
            if (each()) return;
            step();
        }
    }
    CombatServer server;
    std::optional<Player> a;
    std::optional<Player> b;
    bool ready = false;
};

std::int32_t health(const tools::Cod2Snapshot& s) { return s.frame.ps.stats[0]; }

// A shoots B once: the fire event in both snapshots, the damage in B's and
// the callback's line. With `damage_count` B's damage feedback count too.
void shoot_b_once(Fight& f, bool damage_count) {
    ASSERT_TRUE(f.a && f.b && f.ready) << f.server.server->err();
    const std::uint32_t damage_event = ps_word(*f.b->last, "damageEvent");
    const std::uint32_t sequence = ps_word(*f.a->last, "eventSequence");
    std::size_t next_a = f.a->seen.size();
    std::size_t next_b = f.b->seen.size();
    bool fired = false;
    bool seen_by_b = false;
    std::optional<tools::Cod2Snapshot> hurt;
    // The server time of B's snapshot before the hurt one.
    std::int32_t before_hurt = f.b->last->frame.server_time;
    f.press([&] {
        // A new fire event: the ring still holds the earlier shots'.
        for (; next_a < f.a->seen.size(); ++next_a) {
            const tools::Cod2Snapshot& s = f.a->seen[next_a];
            fired = fired || (ps_word(s, "eventSequence") != sequence && ps_holds_event(s, EV_FIRE_WEAPON_WIRE));
        }
        for (; next_b < f.b->seen.size(); ++next_b) {
            const tools::Cod2Snapshot& s = f.b->seen[next_b];
            if (!hurt && ps_word(s, "damageEvent") != damage_event) hurt = s;
            if (!hurt) before_hurt = s.frame.server_time;
            seen_by_b = seen_by_b || entity_holds_event(s, 0, EV_FIRE_WEAPON_WIRE);
        }
        return fired && seen_by_b && hurt;
    });
    EXPECT_TRUE(fired);
    EXPECT_TRUE(seen_by_b);
    ASSERT_TRUE(hurt);
    const tools::Cod2Snapshot hit = *hurt;
    EXPECT_EQ(health(hit), 60);
    EXPECT_EQ(ps_word(hit, "damageEvent"), (damage_event + 1) & 0xFF);
    if (damage_count) {
        // The count lasts one frame. A loaded server runs the frames it is
        // late for back to back and sends one snapshot after them, so B sees
        // the shot's frame itself only when no frame fell between.
        if (hit.frame.server_time - before_hurt == SERVER_FRAME_MSEC) {
            EXPECT_EQ(ps_word(hit, "damageCount"), 40u);
        } else {
            EXPECT_EQ(ps_word(hit, "damageCount"), 0u) << "a later frame, which took no damage";
        }
    }
    // Along +x: yaw 0.
    EXPECT_EQ(ps_word(hit, "damageYaw"), 0u);
    EXPECT_TRUE(f.server.server->wait_for("damage 1 40 MOD_PISTOL_BULLET brov_rifle_mp torso_upper", 2s))
        << f.server.server->out();
}

// Two more shots: the death and B's entity leaving A's snapshots until B
// spawns again.
void shoot_b_to_death(Fight& f) {
    f.press([&] { return health(*f.b->last) == 20; });
    EXPECT_EQ(health(*f.b->last), 20);
    bool gone = false;
    f.press([&] {
        gone = f.a->last->frame.entities.count(1) == 0;
        return ps_word(*f.b->last, "pm_type") == 6 && gone;
    });
    const tools::Cod2Snapshot dead = *f.b->last;
    EXPECT_EQ(ps_word(dead, "pm_type"), 6u);
    EXPECT_EQ(dead.frame.ps.stats[0], 0);
    EXPECT_EQ(dead.frame.ps.stats[2], 0);
    // Looking back along the shot, toward A.
    EXPECT_EQ(dead.frame.ps.stats[1], 180);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(f.server.server->wait_for("killed 1 MOD_PISTOL_BULLET", 2s)) << f.server.server->out();
    bool back = false;
    const auto end = std::chrono::steady_clock::now() + 4s;
    while (!back && std::chrono::steady_clock::now() < end) {
        f.step();
        back = ps_word(*f.b->last, "pm_type") == 0 && f.a->last->frame.entities.count(1) == 1;
    }
    EXPECT_TRUE(back);
}

// A turns to +y and shoots the wall whose face is at y = 256: a small
// bullet's impact at the wall, with the wall's surface type (0, "default").
void shoot_the_wall(Fight& f) {
    ASSERT_TRUE(f.a && f.b && f.ready) << f.server.server->err();
    f.a->cmd.angles[1] = 16384;
    for (int i = 0; i < 4; ++i) f.step();
    std::optional<cod2::testing::EntityWords> impact;
    std::size_t next = f.a->seen.size();
    f.press([&] {
        for (; next < f.a->seen.size(); ++next)
            for (const auto& [number, words] : f.a->seen[next].frame.entities)
                if (!impact && entity_field_word(words, "eType") == EV_BULLET_HIT_SMALL_WIRE + 10)
                    impact = words;
        return impact.has_value();
    });
    ASSERT_TRUE(impact) << f.server.server->out();
    // The trace stops an eighth of a unit short of the face and a temp
    // entity's origin goes out truncated toward zero.
    EXPECT_EQ(std::bit_cast<float>(entity_field_word(*impact, "pos.trBase[1]")), 255.0f);
    EXPECT_EQ(entity_field_word(*impact, "surfType"), 0u);
}

// With cheats on, B in god mode: A's shot still pushes B back along the shot
// but gives no damage feedback and takes no health.
TEST(Cod2CombatProcess, AShotAtAPlayerInGodModePushesHimButGivesNoFeedback) {
    Fight f({"--set", "sv_cheats=1"});
    ASSERT_TRUE(f.a && f.b && f.ready) << f.server.server->err();
    f.b->send_command("god");
    ASSERT_TRUE(f.b->wait_for_command("e \"GAME_GODMODE_ON\"")) << f.server.server->err();
    for (int i = 0; i < 4; ++i) f.step();
    const std::uint32_t damage_event = ps_word(*f.b->last, "damageEvent");
    const std::uint32_t sequence = ps_word(*f.a->last, "eventSequence");
    bool fired = false;
    float pushed = 0.0f;
    // The push lasts a move or two before friction takes it: every snapshot
    // is looked at, not only the newest.
    std::size_t next_a = f.a->seen.size();
    std::size_t next_b = f.b->seen.size();
    f.press([&] {
        for (; next_a < f.a->seen.size(); ++next_a) {
            const tools::Cod2Snapshot& s = f.a->seen[next_a];
            fired = fired || (ps_word(s, "eventSequence") != sequence && ps_holds_event(s, EV_FIRE_WEAPON_WIRE));
        }
        for (; next_b < f.b->seen.size(); ++next_b) {
            const tools::Cod2Snapshot& s = f.b->seen[next_b];
            pushed = std::max(pushed, std::bit_cast<float>(ps_word(s, "velocity[0]")));
            EXPECT_EQ(ps_word(s, "damageEvent"), damage_event);
            EXPECT_EQ(health(s), 100);
        }
        return fired && pushed > 0.0f;
    });
    EXPECT_TRUE(f.server.server->wait_for("damage 1 40 ", 2s)) << f.server.server->out();
    EXPECT_TRUE(fired);
    EXPECT_GT(pushed, 0.0f) << "the knockback pushes along the shot, +x";
    f.server.server->write_stdin("quit\n");
    EXPECT_EQ(f.server.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, TheRifleShotIsSeenByBothAndHurtsTheOtherPlayer) {
    Fight f;
    shoot_b_once(f, false);
    f.server.server->write_stdin("quit\n");
    EXPECT_EQ(f.server.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, APlayerShotThreeTimesWithTheRifleDiesAndSpawnsAgain) {
    Fight f;
    shoot_b_once(f, true);
    shoot_b_to_death(f);
    f.server.server->write_stdin("quit\n");
    EXPECT_EQ(f.server.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, AShotIntoTheWallSendsTheImpactAtTheWall) {
    Fight f;
    shoot_the_wall(f);
    f.server.server->write_stdin("quit\n");
    EXPECT_EQ(f.server.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, WithoutAntilagTheRifleShotHurtsTheSameWay) {
    Fight f({"--set", "g_antilag=0"});
    shoot_b_once(f, false);
    f.server.server->write_stdin("quit\n");
    EXPECT_EQ(f.server.server->wait(10s).exit_status, 0);
}

TEST(Cod2CombatProcess, WithoutAntilagTheSameShotsLandTheSameWay) {
    Fight f({"--set", "g_antilag=0"});
    shoot_the_wall(f);
    f.a->cmd.angles[1] = 0;
    for (int i = 0; i < 4; ++i) f.step();
    shoot_b_once(f, true);
    shoot_b_to_death(f);
    f.server.server->write_stdin("quit\n");
    EXPECT_EQ(f.server.server->wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
