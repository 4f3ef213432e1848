// CoD2 players and their interaction with the level on a real brov-server:
// the game's own client commands and cheats, the crosshair look-at, and two
// players shooting each other and the wall with the demo's rifle, seen by the
// project's CoD2 test clients on the demo install.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "cod2/net/delta.h"
#include "cod2/net/snapshot_testing.h"
#include "fs/pak_checksum.h"
#include "net/codec.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

const std::string GETINFO = std::string("\xFF\xFF\xFF\xFFgetinfo xyz", 15);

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

std::uint32_t ps_word(const tools::Cod2Snapshot& s, std::string_view name) {
    return cod2::netfield_word_cod2(s.frame.ps.fields, name);
}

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
    std::optional<Player> join(std::string name, std::uint16_t qport, std::size_t slot) {
        tools::Cod2ClientOptions options;
        options.port = port;
        options.name = std::move(name);
        options.qport = qport;
        Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
        if (!made) return std::nullopt;
        Player p{std::move(*made), {}, {}, {}, {}};
        if (!p.client.get_challenge() || p.client.connect() != std::optional<std::string>("connectResponse") ||
            !p.client.wait_for_gamestate())
            return std::nullopt;
        const std::vector<std::filesystem::path> dirs = {t.path() / "main"};
        p.client.send_client_command(
            tools::pure_command_cod2(fs::scan_pak_archives(dirs, true), p.client.state().gamestate->checksum_feed));
        if (!server->wait_for(fmt::format("cod2: client {} cp ok", slot), 5s)) return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            p.step();
            if (p.last && ps_word(*p.last, "pm_type") == 0) return p;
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
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!friend_bit && std::chrono::steady_clock::now() < end) {
        a->step(25ms);
        b->step(25ms);
        friend_bit = a->last && (ps_word(*a->last, "pm_flags") & 0x100000u) != 0;
    }
    EXPECT_TRUE(friend_bit) << s.server->err();
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The wire's event numbers of the fire and of a small bullet's impact; a
// temp entity of wire event e has the entity type 10 + e.
constexpr std::uint32_t EV_FIRE_WEAPON_WIRE = 158;
constexpr std::uint32_t EV_BULLET_HIT_SMALL_WIRE = 182;

std::uint32_t entity_word(const cod2::testing::EntityWords& words, std::string_view name) {
    const auto row = net::state_field_index(cod2::ENTITY_FIELDS, name);
    return row ? words[*row] : 0;
}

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
    const std::array<std::uint32_t, 4> events{entity_word(found->second, "events[0]"), entity_word(found->second, "events[1]"),
                                              entity_word(found->second, "events[2]"), entity_word(found->second, "events[3]")};
    return holds_event(events, event);
}

// A and B of the fight, both in play with the rifle up.
struct Fight {
    explicit Fight(std::vector<std::string> extra = {}) : server(std::move(extra), FIGHT_GSC) {
        a = server.join("A", 4321, 0);
        if (a) b = server.join("B", 4322, 1);
        if (!a || !b) return;
        const auto end = std::chrono::steady_clock::now() + 5s;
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
    f.press([&] {
        // A new fire event: the ring still holds the earlier shots'.
        for (; next_a < f.a->seen.size(); ++next_a) {
            const tools::Cod2Snapshot& s = f.a->seen[next_a];
            fired = fired || (ps_word(s, "eventSequence") != sequence && ps_holds_event(s, EV_FIRE_WEAPON_WIRE));
        }
        for (; next_b < f.b->seen.size(); ++next_b) {
            const tools::Cod2Snapshot& s = f.b->seen[next_b];
            if (!hurt && ps_word(s, "damageEvent") != damage_event) hurt = s;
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
        EXPECT_EQ(ps_word(hit, "damageCount"), 40u);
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
                if (!impact && entity_word(words, "eType") == EV_BULLET_HIT_SMALL_WIRE + 10) impact = words;
        return impact.has_value();
    });
    ASSERT_TRUE(impact) << f.server.server->out();
    // The trace stops an eighth of a unit short of the face and a temp
    // entity's origin goes out truncated toward zero.
    EXPECT_EQ(std::bit_cast<float>(entity_word(*impact, "pos.trBase[1]")), 255.0f);
    EXPECT_EQ(entity_word(*impact, "surfType"), 0u);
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
