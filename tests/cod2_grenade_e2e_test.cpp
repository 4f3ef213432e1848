// CoD2 grenades, blasts and dropped weapons on a real brov-server: an
// offhand frag thrown by one test client flies, explodes by its fuse and
// hurts the players near it; a script's radiusDamage and dropItem, run at a
// cvar's command, as the gametype would run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cod2/net/delta.h"
#include "cod2/trajectory.h"
#include "fs/pak_checksum.h"
#include "math/vec3.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Client 0 plays at (-200, 0), client 1 at (-100, 0) and client 2 at
// (200, 0), each holding the demo's frag; the damage callbacks print.
// "brov_blast" makes the gametype call radiusDamage between clients 0 and 1,
// "brov_drop" makes client 0 drop its frag wearing the demo's player model.
constexpr std::string_view GRENADE_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precacheItem("brov_frag_mp");
	precachemodel("brov_player");
	level thread watch_cvars();
}

watch_cvars()
{
	for (;;)
	{
		if (getcvar("brov_blast") != "")
		{
			setcvar("brov_blast", "");
			radiusdamage((-150, 0, 10), 200, 100, 20);
		}
		if (getcvar("brov_drop") != "")
		{
			setcvar("brov_drop", "");
			players = getentarray("player", "classname");
			for (i = 0; i < players.size; i++)
			{
				if (players[i] getentitynumber() == 0)
				{
					players[i] setmodel("brov_player");
					players[i] dropitem("brov_frag_mp");
				}
			}
		}
		wait 0.05;
	}
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	n = self getentitynumber();
	x = -200;
	if (n == 1)
		x = -100;
	if (n == 2)
		x = 200;
	self spawn((x, 0, 0), (0, 0, 0));
	self giveweapon("brov_frag_mp");
	println("spawned " + n);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " flags " + iDFlags);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// One test client with the command it keeps sending and the snapshots it has received. `cmd` lives
// across steps, so a button or view angle that a test sets is sent again with each step until the
// test changes it.
struct GrenadePlayer {
    tools::Cod2TestClient client;
    cod2::Cod2UserCmd cmd;
    std::vector<tools::Cod2Snapshot> snapshots;

    // Sends one command and reads at most one message, waiting up to `wait` for it. The command
    // time always rises by at least 1 and catches up with the newest snapshot: from 1000 with a
    // snapshot at 1050 it becomes 1050, and if no newer snapshot comes the next step sends 1051.
    void step(std::chrono::milliseconds wait = 20ms) {
        const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
        cmd.server_time = std::max(cmd.server_time + 1, newest);
        client.send_usercmds(std::span(&cmd, 1));
        if (std::optional<tools::Cod2MessageContents> m = client.receive(wait)) {
            if (m->snapshot) snapshots.push_back(*m->snapshot);
        }
    }
    // Null until the first snapshot has come. The pointer goes into `snapshots`, so a later step()
    // that stores another one can leave it dangling; fetch it again after running.
    const tools::Cod2Snapshot* last() const { return snapshots.empty() ? nullptr : &snapshots.back(); }
};

// A server on the demo install with the callbacks above in place of the demo's own, plus the steps
// that join clients, keep them running and read back what the scripts printed.
struct GrenadeServer {
    GrenadeServer() {
        // Failures here are EXPECTs because gtest's ASSERT macros return from the function, which
        // a constructor does not allow. The test goes on after a failure and stops at its own
        // ASSERT on the joined players.
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        EXPECT_TRUE(
            tools::write_zip(t.path() / "main" / "iw_01.iwd",
                             {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(GRENADE_CALLBACKS_GSC)}}));
        port = free_udp_port();
        server.emplace(demo_server_options(t, port, {"--game", "cod2"}));
        // The query is sent only once the load line has been printed, and its answer shows that
        // the server also responds on its port.
        EXPECT_TRUE(server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
            << server->err();
    }
    // Connects one client and steps it until a snapshot shows pm_type 0, the state of a player who
    // has spawned. Gives none when the connection fails or 10 seconds pass without that state. The
    // snapshots taken while waiting stay in the player's history.
    std::optional<GrenadePlayer> join(std::string name, std::uint16_t qport, std::size_t slot) {
        std::optional<tools::Cod2TestClient> made = join_cod2_client(*server, t.path(), port, std::move(name), qport, slot);
        if (!made) return std::nullopt;
        GrenadePlayer p{std::move(*made), {}, {}};
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            p.step();
            if (p.last() && ps_word(*p.last(), "pm_type") == 0) return p;
        }
        return std::nullopt;
    }
    // Clients 0 to n - 1 joined and playing; none when one of them fails.
    std::optional<std::vector<GrenadePlayer>> join_all(std::size_t n) {
        std::vector<GrenadePlayer> out;
        // Joining in slot order matters, since the connect callback picks the spawn point by
        // entity number. Slot 2 joins as "C" with qport 4323 and stands at x = 200. Players joined
        // earlier are not stepped while a later one connects.
        for (std::size_t slot = 0; slot < n; ++slot) {
            std::optional<GrenadePlayer> p = join(std::string(1, static_cast<char>('A' + slot)),
                                                  static_cast<std::uint16_t>(4321 + slot), slot);
            if (!p) return std::nullopt;
            out.push_back(std::move(*p));
        }
        return out;
    }
    void run(std::vector<GrenadePlayer>& players, std::chrono::milliseconds span) {
        // The pointers stay good for the whole run because stepping never adds to or removes from
        // `players`.
        std::vector<GrenadePlayer*> all;
        for (GrenadePlayer& p : players) all.push_back(&p);
        run(all, span);
    }
    // Steps every player for `span`.
    void run(std::vector<GrenadePlayer*> players, std::chrono::milliseconds span) {
        // The clock is checked between rounds only, so a run can overshoot by one round: with
        // three players, up to about 30 ms of receiving plus the 1 ms read of the server's output.
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            for (GrenadePlayer* p : players) p->step(10ms);
            // Reads what the server printed meanwhile.
            (void)server->wait_for(std::string("\x01"), 1ms);
        }
    }
    // The lines of the server's output that start with `prefix`.
    std::vector<std::string> lines(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string* text : {&server->out(), &server->err()}) {
            std::size_t at = 0;
            // The prefix is matched anywhere in a line and the returned text begins at the match,
            // so anything the log puts before it is cut off. Lines from stdout come before those
            // from stderr, whatever order they were printed in.
            while ((at = text->find(prefix, at)) != std::string::npos) {
                const std::size_t end = text->find('\n', at);
                out.push_back(text->substr(at, end == std::string::npos ? std::string::npos : end - at));
                // Going on from the newline gives one result per line even if the prefix occurs in
                // it twice. An unfinished last line is returned as it is and ends the search.
                at = end == std::string::npos ? text->size() : end;
            }
        }
        return out;
    }
    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
};

// The damage of the printed line "damage N D MOD WEAPON flags F".
std::optional<int> printed_damage(const std::vector<std::string>& lines, int client, std::string_view mod) {
    // The trailing space keeps client 1 from matching a line for client 10.
    const std::string head = fmt::format("damage {} ", client);
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) != 0 || line.find(mod) == std::string::npos) continue;
        // stoi stops at the first character that is not a digit: "damage 1 57 MOD_EXPLOSIVE none
        // flags 1" leaves "57 MOD_EXPLOSIVE..." after the head and gives 57. Only the first
        // matching line counts.
        return std::stoi(line.substr(head.size()));
    }
    return std::nullopt;
}

// One entity as one snapshot showed it, with that snapshot's server time in milliseconds.
struct MissileSight {
    std::int32_t time = 0;
    cod2::testing::EntityWords words{};
};

// The missile entities (eType 4, or a grenade's explosion) each snapshot
// showed, by server time.
std::vector<MissileSight> missile_sights(const GrenadePlayer& p, std::uint32_t number) {
    // The entity is followed by its number alone, without a look at its eType, so the result
    // covers both the flight and the explosion. Snapshots without the entity add nothing, which
    // makes the last sight the moment before it vanished.
    std::vector<MissileSight> out;
    for (const tools::Cod2Snapshot& s : p.snapshots) {
        const auto found = s.frame.entities.find(number);
        if (found != s.frame.entities.end()) out.push_back({s.frame.server_time, found->second});
    }
    return out;
}

// The throw is made by client 0 and watched through client 1's snapshots. The live part only finds
// the missile's number; its flight, explosion and removal are then checked from the recorded
// snapshots, and the damage from the server's printed lines.
TEST(Cod2GrenadeProcess, AnOffhandFragFliesExplodesByItsFuseAndHurtsTheNearPlayerOnly) {
    GrenadeServer s;
    std::optional<std::vector<GrenadePlayer>> players = s.join_all(3);
    ASSERT_TRUE(players) << s.server->err();
    GrenadePlayer* a = &(*players)[0];
    GrenadePlayer* b = &(*players)[1];
    s.run(*players, 500ms);
    // A looks down at its feet and throws with the frag key.
    a->cmd.angles[0] = 85 * 65536 / 360;
    // Angles go out as 65536 steps to the full turn, so 85 degrees is 85 * 65536 / 360 = 15473 in
    // whole steps. Looking down keeps the frag near the thrower, which leaves client 2 outside the
    // blast.
    s.run(*players, 300ms);
    // The button is held for 600 ms of repeated commands, and clearing it afterwards is what lets
    // the frag go.
    a->cmd.buttons = 0x10000;
    s.run(*players, 600ms);
    a->cmd.buttons = 0;

    std::optional<std::uint32_t> missile;
    const auto flying_end = std::chrono::steady_clock::now() + 3s;
    // Short runs of 50 ms let the search end soon after the missile appears; after 3 seconds
    // without one the test gives up.
    while (!missile && std::chrono::steady_clock::now() < flying_end) {
        s.run(*players, 50ms);
        if (const tools::Cod2Snapshot* last = b->last()) {
            for (const auto& [number, words] : last->frame.entities)
                if (entity_word(words, "eType") == 4) missile = number;
        }
    }
    ASSERT_TRUE(missile) << s.server->err();
    // Long enough for the whole life of the grenade: at most 3700 ms to the explosion and 400 ms
    // until it is gone, with time left over for snapshots that no longer show it.
    s.run(*players, 5s);

    const std::vector<MissileSight> sights = missile_sights(*b, *missile);
    ASSERT_FALSE(sights.empty());
    // The flying grenade's flag 0x1000000 lies beyond the 24 bits the wire's
    // eFlags field carries.
    EXPECT_EQ(entity_word(sights.front().words, "eFlags"), 0x1000000u & 0xFFFFFFu);
    EXPECT_EQ(entity_word(sights.front().words, "eType"), 4u);
    EXPECT_EQ(entity_word(sights.front().words, "pos.trType"), 5u);
    // The explosion is the same entity with its eType turned from 4 to 0, so the first such sight
    // marks the moment of the blast.
    const auto exploded = std::find_if(sights.begin(), sights.end(), [](const MissileSight& m) {
        return entity_word(m.words, "eType") == 0;
    });
    ASSERT_NE(exploded, sights.end()) << s.server->err();
    EXPECT_EQ(entity_word(exploded->words, "eFlags"), 0x20u);
    // The event may stand in any of the four slots, so all of them are searched.
    bool explode_event = false;
    for (int k = 0; k < 4; ++k)
        explode_event |= entity_word(exploded->words, fmt::format("events[{}]", k)) == 188u;
    EXPECT_TRUE(explode_event);
    // About the fuse after the first sight (the throw came at the release).
    const std::int32_t fuse = exploded->time - sights.front().time;
    // Both times come from snapshots, which only sample the flight, hence a range and not one
    // exact value. Sights at 10000 and 13450 would give 3450.
    EXPECT_GE(fuse, 2800);
    EXPECT_LE(fuse, 3700);
    // Gone 300 ms after the explosion.
    EXPECT_LE(sights.back().time - exploded->time, 400);
    ASSERT_TRUE(b->last());
    // Shows that snapshots kept coming after the entity should be gone. Without this, a stalled
    // connection would make its absence look like a removal.
    EXPECT_GT(b->last()->frame.server_time - exploded->time, 400);
    EXPECT_EQ(b->last()->frame.entities.count(*missile), 0u);

    // Each player in the blast's radius takes the falloff of 100 to 20 over
    // 256 units in full (all five sight lines clear); one beyond it nothing.
    const math::Vec3 blast{std::bit_cast<float>(entity_word(exploded->words, "pos.trBase[0]")),
                           std::bit_cast<float>(entity_word(exploded->words, "pos.trBase[1]")),
                           std::bit_cast<float>(entity_word(exploded->words, "pos.trBase[2]"))};
    const std::vector<std::string> printed = s.lines("damage ");
    // The x of each client's spawn point in the connect callback. No test command moves the
    // players, so y and z stay at 0 and the distance below needs only the blast's own y and z.
    const float xs[] = {-200.0f, -100.0f, 200.0f};
    int hurt = 0;
    int spared = 0;
    for (int client = 0; client < 3; ++client) {
        SCOPED_TRACE(client);
        const float d = std::hypot(xs[client] - blast[0], blast[1], blast[2]);
        const std::optional<int> damage = printed_damage(printed, client, "MOD_GRENADE_SPLASH");
        // At 128 units the expected damage is 80 * (1 - 0.5) + 20 = 60, and at 64 units it is 80;
        // the printed whole number may differ by 3.
        if (d < 256.0f) {
            ++hurt;
            ASSERT_TRUE(damage) << fmt::format("{}", fmt::join(printed, "\n"));
            EXPECT_GE(*damage, 20);
            EXPECT_LE(*damage, 100);
            EXPECT_NEAR(*damage, 80.0 * (1.0 - d / 256.0) + 20.0, 3.0);
        } else {
            ++spared;
            EXPECT_FALSE(damage) << d << " units away";
        }
    }
    // Both branches above must have run. If the frag had rolled to where it reached all three
    // players, or none, half of the checks would have been skipped unnoticed.
    EXPECT_GE(hurt, 1);
    EXPECT_GE(spared, 1) << blast[0];
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The script's blast is at (-150, 0, 10) with radius 200. Clients 0 and 1 stand about 51 units
// from it and client 2 about 350, so only the first two may be hurt.
TEST(Cod2GrenadeProcess, TheGametypesRadiusDamageHurtsThePlayersInRangeAsExplosive) {
    GrenadeServer s;
    std::optional<std::vector<GrenadePlayer>> players = s.join_all(3);
    ASSERT_TRUE(players) << s.server->err();
    s.run(*players, 300ms);
    // The script's loop looks at the cvar every 0.05 seconds and empties it before acting, so one
    // command makes one blast.
    s.server->write_stdin("set brov_blast 1\n");
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (s.lines("damage 1 ").empty() && std::chrono::steady_clock::now() < end) s.run(*players, 100ms);
    // The wait above ends with client 1's line; this gives any other damage line, including an
    // unwanted one for client 2, time to arrive.
    s.run(*players, 300ms);
    const std::vector<std::string> printed = s.lines("damage ");
    for (const int client : {0, 1}) {
        SCOPED_TRACE(client);
        bool found = false;
        for (const std::string& line : printed)
            found |= line.rfind(fmt::format("damage {} ", client), 0) == 0 &&
                     line.find("MOD_EXPLOSIVE none flags 1") != std::string::npos;
        EXPECT_TRUE(found) << s.server->out() << s.server->err();
    }
    EXPECT_FALSE(printed_damage(printed, 2, "MOD_EXPLOSIVE")) << "out of range";
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

// The drop is triggered by a cvar and seen through client 1's snapshots, which must show a new
// entity starting at client 0's hand and moving upward.
TEST(Cod2GrenadeProcess, ADroppedWeaponRisesBesideThePlayer) {
    GrenadeServer s;
    std::optional<std::vector<GrenadePlayer>> players = s.join_all(2);
    ASSERT_TRUE(players) << s.server->err();
    GrenadePlayer* b = &(*players)[1];
    s.run(*players, 300ms);
    // Snapshots from before the command are left out of the search, so nothing already in the
    // level can pass for the dropped weapon.
    const std::size_t before = b->snapshots.size();
    s.server->write_stdin("set brov_drop 1\n");
    s.run(*players, 1500ms);
    std::optional<cod2::testing::EntityWords> item;
    // The search stops at the first snapshot that shows the item, so the checks read its earliest
    // sight.
    for (std::size_t n = before; n < b->snapshots.size() && !item; ++n) {
        for (const auto& [number, words] : b->snapshots[n].frame.entities) {
            if (number >= 64 && entity_word(words, "pos.trType") == 5u) item = words;
        }
    }
    ASSERT_TRUE(item) << s.server->out() << s.server->err();
    // Snapshot fields are raw 32-bit words. A float field must be reinterpreted and not converted:
    // the word 0x41200000 is 10.0.
    const float up = std::bit_cast<float>(entity_word(*item, "pos.trDelta[2]"));
    EXPECT_GE(up, 5.0f);
    EXPECT_LE(up, 15.0f);
    // At the model's right-hand tag, 22 units ahead of A, 8 to his right
    // and 44 up.
    const float x = std::bit_cast<float>(entity_word(*item, "pos.trBase[0]"));
    // Client 0 stands at (-200, 0, 0) with yaw 0, so ahead is +x and right is -y: the expected
    // start is (-200 + 22, 0 - 8, 44) = (-178, -8, 44).
    const float y = std::bit_cast<float>(entity_word(*item, "pos.trBase[1]"));
    const float z = std::bit_cast<float>(entity_word(*item, "pos.trBase[2]"));
    EXPECT_NEAR(x, -178.0f, 3.0f) << "beside A";
    EXPECT_NEAR(y, -8.0f, 3.0f);
    EXPECT_NEAR(z, 44.0f, 3.0f);
    s.server->write_stdin("quit\n");
    EXPECT_EQ(s.server->wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
