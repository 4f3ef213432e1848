// Two CoD4 players fight on the demo level of a real brov-server, played by
// the project's CoD4 protocol test client. The demo gametype precaches the
// rifle, arms every spawned player with it, writes each damage and death to
// the game log and, in its duel mode, spawns a killed player again after a
// while. A fires at B across the room: A's own state shows the shots, B's
// snapshots show A's entity fire and B's health fall by the rifle's damage
// until the third round kills it; B then stands again, healed and armed. A
// round into a wall sends its impact to both players. The scripts run every
// builtin they call without a script error.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cod4/net/delta.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The bullet impact among the temporary events, and the entity kind its
// state carries (the event kinds start at 17).
constexpr std::uint32_t BULLET_IMPACT_EVENT = 41;
constexpr std::uint32_t FIRST_EVENT_KIND = 17;
constexpr std::uint32_t FIRE_EVENT = 26;
constexpr std::uint32_t DEAD_PM_TYPE = 7;

// The player entity field `name` of an entity state.
std::uint32_t entity_field(const cod4::EntityStateCod4& state, std::string_view name) {
    for (const cod4::NetFieldCod4& row : cod4::entity_fields_cod4(state[cod4::ENTITY_TYPE_WORD])) {
        if (row.name == name) return cod4::field_word(state, row);
    }
    ADD_FAILURE() << "no entity field " << name;
    return 0;
}

std::uint32_t health(const tools::Cod4Snapshot& s) { return s.frame.player.stats[0]; }

bool has_event(const tools::Cod4Snapshot& s, std::uint32_t event) {
    for (int i = 0; i < 4; ++i) {
        if ((ps_word(s, fmt::format("events[{}]", i)) & 0xFF) == event) return true;
    }
    return false;
}

// A temporary event of `event` among the snapshot's entities.
bool has_temp_event(const tools::Cod4Snapshot& s, std::uint32_t event) {
    return std::any_of(s.frame.entities.begin(), s.frame.entities.end(), [event](const auto& entry) {
        return entry.second[cod4::ENTITY_TYPE_WORD] == FIRST_EVENT_KIND + event;
    });
}

struct Frame {
    std::optional<tools::Cod4Snapshot> a, b;
};

class Cod4CombatProcess : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra = {}, const tools::Cod4DemoContent& content = {}) {
        ASSERT_TRUE(tools::make_cod4_demo_install(t_.path(), content));
        port_ = free_udp_port();
        std::vector<std::string> args = {"--set", "brov_duel=1", "--set", "g_logSync=1",
                                         "--set", "sv_clientSideBullets=0"};
        args.insert(args.end(), extra.begin(), extra.end());
        server_.emplace(cod4_demo_server_options(t_, port_, std::move(args)));
        ASSERT_TRUE(server_->wait_for(cod4_level_line(port_), 20s)) << server_->err();
        a_ = join_cod4_client(*server_, port_, "alpha", 0);
        ASSERT_TRUE(a_) << server_->err();
        b_ = join_cod4_client(*server_, port_, "bravo", 1);
        ASSERT_TRUE(b_) << server_->err();
    }

    // One command from each player, each holding the rifle once it is known.
    Frame step() {
        Frame f;
        if (weapon_ != 0) {
            a_cmd_.field5 = static_cast<std::uint8_t>(weapon_);
            b_cmd_.field5 = static_cast<std::uint8_t>(weapon_);
        }
        f.a = newest(*a_, cod4_step(*a_, a_cmd_));
        f.b = newest(*b_, cod4_step(*b_, b_cmd_));
        if (f.a) last_a_ = f.a;
        if (f.b) last_b_ = f.b;
        return f;
    }

    // The newest snapshot of what has come in: two players stepped in turn
    // may each have more than one message waiting.
    static std::optional<tools::Cod4Snapshot> newest(tools::Cod4TestClient& client,
                                                     std::optional<tools::Cod4Snapshot> first) {
        while (std::optional<tools::Cod4MessageContents> m = client.receive(1ms)) {
            if (m->snapshot) first = std::move(m->snapshot);
        }
        return first;
    }

    // Steps both players until `done` holds for their newest snapshots.
    template <typename Done>
    bool step_until(Done done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            (void)step();
            if (last_a_ && last_b_ && done(*last_a_, *last_b_)) return true;
        }
        return false;
    }

    // Steps both players until the game log holds `text`.
    bool step_until_logged(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (game_log().find(text) != std::string::npos) return true;
            (void)step();
        }
        return game_log().find(text) != std::string::npos;
    }

    // Holds the trigger until A's clip shows the round gone, then lets go.
    void fire_once() {
        const std::uint32_t before = clip_rounds(*last_a_);
        a_cmd_.buttons |= 1;
        EXPECT_TRUE(step_until([before](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot&) {
            return clip_rounds(a) < before;
        })) << standing_text();
        a_cmd_.buttons &= ~1u;
        (void)step();
    }

    std::string game_log() const { return read_text_file(t_.path() / "main" / "games_mp.log"); }

    // Both players standing armed at their duel points, A aiming at B.
    void both_standing_armed() {
        ASSERT_TRUE(step_until([](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot& b) {
            return ps_word(a, "pm_type") == 0 && ps_word(b, "pm_type") == 0 && held_weapon(a) != 0 &&
                   held_weapon(b) != 0 && ps_word(a, "groundEntityNum") != 1023 &&
                   ps_word(b, "groundEntityNum") != 1023;
        })) << standing_text();
        weapon_ = held_weapon(*last_a_);
        ASSERT_TRUE(step_until([this](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot&) {
            return ps_word(a, "weapon") == weapon_ && ps_word(a, "weaponstate") == 0;
        })) << server_->err();
        // A little below the eyes: into the torso of the player across. The
        // client predicts its own view, so B's view of A shows the turn (in
        // whole degrees).
        a_cmd_.angles[0] = static_cast<std::uint16_t>(a_cmd_.angles[0] + angle_short(5.0f));
        ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) {
            return b.frame.entities.contains(0) &&
                   std::bit_cast<float>(entity_field(b.frame.entities.at(0), "lerp.apos.trBase[0]")) > 3.0f;
        })) << standing_text();
    }

    // What the players' newest snapshots and the server's log show.
    std::string standing_text() {
        server_->read_output(200ms);
        std::string text;
        for (const auto* s : {&last_a_, &last_b_}) {
            if (!*s) {
                text += "no snapshot\n";
                continue;
            }
            text += fmt::format("pm_type {} weapon {} held {} ground {} health {}\n", ps_word(**s, "pm_type"),
                                ps_word(**s, "weapon"), held_weapon(**s), ps_word(**s, "groundEntityNum"),
                                health(**s));
        }
        return text + server_->err();
    }

    void quit() {
        server_->write_stdin("quit\n");
        EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
        // Every builtin the demo scripts called has its handler.
        EXPECT_EQ(server_->err().find("gsc: "), std::string::npos) << server_->err();
        EXPECT_EQ(server_->out().find("gsc: "), std::string::npos) << server_->out();
    }

    TempDir t_;
    std::uint16_t port_ = 0;
    std::optional<ServerProcess> server_;
    std::optional<tools::Cod4TestClient> a_, b_;
    cod4::Cod4UserCmd a_cmd_, b_cmd_;
    std::optional<tools::Cod4Snapshot> last_a_, last_b_;
    std::uint32_t weapon_ = 0;
};

// The room's mounted gun stands just ahead of A, its weapon only in a zone:
// A, looking at it, is offered it, mounts it with the use key, and its
// rounds hit B across the room.
TEST_F(Cod4CombatProcess, AMountedGunWhoseWeaponOnlyAZoneHoldsShootsThePlayerAcross) {
    constexpr std::uint32_t USE_BUTTONS = 0x28;
    constexpr std::uint32_t NO_ENTITY = 1023;
    tools::Cod4DemoContent content;
    content.turret = true;
    start({}, content);
    both_standing_armed();
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot&) {
        return ps_word(a, "cursorHint") != 0 && ps_word(a, "cursorHintEntIndex") != NO_ENTITY;
    })) << standing_text();
    const std::uint32_t gun = ps_word(*last_a_, "cursorHintEntIndex");
    a_cmd_.buttons |= USE_BUTTONS;
    ASSERT_TRUE(step_until([gun](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot&) {
        return ps_word(a, "viewlocked") != 0 && ps_word(a, "viewlocked_entNum") == gun;
    })) << standing_text();
    a_cmd_.buttons &= ~USE_BUTTONS;
    a_cmd_.buttons |= 1;
    const std::string hit = fmt::format("D;1;0;{};", tools::COD4_DEMO_TURRET_DAMAGE);
    ASSERT_TRUE(step_until_logged(hit)) << game_log() << standing_text();
    a_cmd_.buttons &= ~1u;
    const std::string log = game_log();
    const std::size_t line = log.find(hit);
    const std::string damage = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(damage.find(fmt::format(";{};", tools::COD4_DEMO_TURRET_WEAPON)), std::string::npos) << damage;
    // No rifle round left A's hands while it held the gun.
    EXPECT_EQ(clip_rounds(*last_a_), tools::COD4_DEMO_RIFLE_CLIP);
    quit();
}

TEST_F(Cod4CombatProcess, ThreeRiflesRoundsKillAPlayerWhoStandsAgainArmed) {
    start();
    both_standing_armed();
    const tools::Cod4Snapshot a0 = *last_a_;
    const tools::Cod4Snapshot b0 = *last_b_;
    EXPECT_EQ(ps_float(a0, "origin[0]"), tools::COD4_DEMO_DUEL_A[0]);
    EXPECT_EQ(ps_float(b0, "origin[0]"), tools::COD4_DEMO_DUEL_B[0]);
    EXPECT_EQ(ps_float(b0, "origin[0]") - ps_float(a0, "origin[0]"), 200.0f);
    EXPECT_EQ(clip_rounds(a0), tools::COD4_DEMO_RIFLE_CLIP);
    // B sees A's player entity holding the rifle.
    ASSERT_TRUE(b0.frame.entities.contains(0));
    EXPECT_EQ(entity_field(b0.frame.entities.at(0), "weapon"), weapon_);
    const std::uint32_t a_events_seen = entity_field(b0.frame.entities.at(0), "eventSequence");

    // The first round: A's state shows the shot, B's shows A's entity fire
    // and its own health fall by 40, the damage fields set.
    fire_once();
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) { return health(b) != 0; }))
        << standing_text();
    EXPECT_TRUE(has_event(*last_a_, FIRE_EVENT));
    EXPECT_EQ(clip_rounds(*last_a_), tools::COD4_DEMO_RIFLE_CLIP - 1);
    EXPECT_EQ(health(*last_b_), 60u);
    EXPECT_NE(ps_word(*last_b_, "damageCount"), 0u);
    EXPECT_NE(ps_word(*last_b_, "damageEvent"), ps_word(b0, "damageEvent"));
    ASSERT_TRUE(last_b_->frame.entities.contains(0));
    EXPECT_NE(entity_field(last_b_->frame.entities.at(0), "eventSequence"), a_events_seen);
    ASSERT_TRUE(step_until_logged(fmt::format("D;1;0;{};", tools::COD4_DEMO_RIFLE_DAMAGE))) << game_log();
    const std::string log = game_log();
    const std::size_t line = log.find("D;1;0;40;");
    const std::string damage = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(damage.find(";MOD_PISTOL_BULLET;brov_rifle_mp;torso_upper;"), std::string::npos) << damage;

    // Two more: the third kills.
    fire_once();
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) { return health(b) < 60; }))
        << standing_text();
    EXPECT_EQ(health(*last_b_), 20u);
    fire_once();
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) {
        return ps_word(b, "pm_type") == DEAD_PM_TYPE;
    })) << standing_text();
    EXPECT_EQ(clip_rounds(*last_a_), tools::COD4_DEMO_RIFLE_CLIP - 3);
    EXPECT_TRUE(step_until_logged("K;1;0;40;MOD_PISTOL_BULLET;brov_rifle_mp;")) << game_log();

    // After the script's wait B stands again at its point, armed. Its health
    // stat changes only with damage, so its healing shows at the next hit.
    ASSERT_TRUE(step_until(
        [](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) { return ps_word(b, "pm_type") == 0; }))
        << standing_text();
    ASSERT_TRUE(step_until([this](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) {
        return held_weapon(b) == weapon_ && ps_word(b, "groundEntityNum") != 1023;
    })) << standing_text();
    EXPECT_EQ(ps_float(*last_b_, "origin[0]"), tools::COD4_DEMO_DUEL_B[0]);
    // Its health is whole again: the next round leaves 60.
    fire_once();
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) { return health(b) != 0; }))
        << standing_text();
    EXPECT_EQ(health(*last_b_), 60u);

    // A round into the wall on A's left: its impact reaches both players.
    a_cmd_.angles[1] = static_cast<std::uint16_t>(a_cmd_.angles[1] + angle_short(90.0f));
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) {
        return b.frame.entities.contains(0) &&
               std::bit_cast<float>(entity_field(b.frame.entities.at(0), "lerp.apos.trBase[1]")) > 80.0f;
    })) << standing_text();
    fire_once();
    bool a_saw = false;
    bool b_saw = false;
    EXPECT_TRUE(step_until([&](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot& b) {
        a_saw = a_saw || has_temp_event(a, BULLET_IMPACT_EVENT);
        b_saw = b_saw || has_temp_event(b, BULLET_IMPACT_EVENT);
        return a_saw && b_saw;
    })) << "A " << a_saw << ", B " << b_saw << "\n" << standing_text();
    quit();
}

// The players wear the stooping model, whose head hangs on the spine
// joint the aim bends. B turns its view 18 degrees from its legs (inside
// the legs' dead zone, so they stay) and looks down: its spine leans the
// head forward along the legs' facing, turned in tag_origin's space. A's
// round, falling a little, crosses where that head leans and goes on into
// B's torso, below where the head would stand upright and wide of where the
// spine would put it turned in the model's space: only the leaning head
// makes the log's hit a head hit.
TEST_F(Cod4CombatProcess, AHeadLeaningOverLaggingLegsIsHitWhereTheSpineTurnsIt) {
    tools::Cod4DemoContent content;
    content.stooping_player = true;
    start({}, content);
    both_standing_armed();
    // B's legs come round to its spawn facing first.
    const std::uint32_t stood = last_b_->frame.server_time;
    ASSERT_TRUE(step_until([stood](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) {
        return b.frame.server_time >= stood + 2000;
    })) << standing_text();
    b_cmd_.angles[1] = static_cast<std::uint16_t>(b_cmd_.angles[1] + angle_short(18.0f));
    b_cmd_.angles[0] = static_cast<std::uint16_t>(b_cmd_.angles[0] + angle_short(20.0f));
    // From A's eye (60 above its origin) to a point 3 units beside the
    // leaning head's centre, away from where the other turn puts it, and 4
    // below it.
    const math::Vec3 eye{tools::COD4_DEMO_DUEL_A[0], tools::COD4_DEMO_DUEL_A[1], tools::COD4_DEMO_DUEL_A[2] + 60.0f};
    const math::Vec3 aim_at{204.8f, 129.5f, 74.0f};
    const float dx = aim_at[0] - eye[0];
    const float yaw = static_cast<float>(std::atan2(aim_at[1] - eye[1], dx) * 180.0 / 3.14159265358979323846);
    const float pitch = static_cast<float>(-std::atan2(aim_at[2] - eye[2], dx) * 180.0 / 3.14159265358979323846);
    a_cmd_.angles[0] = static_cast<std::uint16_t>(a_cmd_.angles[0] - angle_short(5.0f) + angle_short(pitch));
    a_cmd_.angles[1] = static_cast<std::uint16_t>(a_cmd_.angles[1] + angle_short(yaw));
    // Two seconds of server time settle the turn, the lean and the aim.
    const std::uint32_t turned = last_b_->frame.server_time;
    ASSERT_TRUE(step_until([turned](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) {
        return b.frame.server_time >= turned + 2000;
    })) << standing_text();
    fire_once();
    EXPECT_TRUE(step_until_logged(";MOD_PISTOL_BULLET;brov_rifle_mp;head;")) << game_log();
    quit();
}

TEST_F(Cod4CombatProcess, WithoutAntilagTheSameRoundLands) {
    start({"--set", "g_antilag=0"});
    both_standing_armed();
    fire_once();
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot&, const tools::Cod4Snapshot& b) { return health(b) != 0; }))
        << standing_text();
    EXPECT_EQ(health(*last_b_), 60u);
    EXPECT_TRUE(step_until_logged("D;1;0;40;")) << game_log();
    quit();
}

// The aim spread of a raise settles while the player stands; a round from
// the hip raises it again by the rifle's fire spread, and it settles again:
// the shooter's snapshots show the scale falling, step by step, to 0.
TEST_F(Cod4CombatProcess, HipFireSpreadsTheAimAndItSettlesWhileTheShooterStands) {
    start();
    both_standing_armed();
    // The raise left it full; standing, it settles first.
    ASSERT_TRUE(step_until([](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot&) {
        return ps_float(a, "aimSpreadScale") == 0.0f;
    })) << ps_float(*last_a_, "aimSpreadScale");
    fire_once();
    std::vector<float> scales{ps_float(*last_a_, "aimSpreadScale")};
    ASSERT_TRUE(step_until([&](const tools::Cod4Snapshot& a, const tools::Cod4Snapshot&) {
        scales.push_back(ps_float(a, "aimSpreadScale"));
        return scales.back() == 0.0f;
    })) << ::testing::PrintToString(scales);
    const auto peak = std::max_element(scales.begin(), scales.end());
    // Half the range, less what it settled before the first snapshot.
    EXPECT_GT(*peak, 100.0f) << ::testing::PrintToString(scales);
    EXPECT_LE(*peak, 127.5f) << ::testing::PrintToString(scales);
    EXPECT_TRUE(std::any_of(peak, scales.end(), [&](float v) { return v > 0.0f && v < *peak; }))
        << ::testing::PrintToString(scales);
    EXPECT_TRUE(std::is_sorted(peak, scales.end(), std::greater<float>())) << ::testing::PrintToString(scales);
    quit();
}

// Once "brov_count" is 1 the map's script counts the level's entities a
// second later (when "brov_count" reads "counted"), then counts the first player's rounds by its clip, which it fills again
// every frame; 2,000 rounds on it waits past the events' lifetime, counts the entities again, spawns a
// model and leaves both counts in "brov_count".
constexpr std::string_view ROUNDS_MAP_GSC = R"(// temp entity rounds map
main()
{
	level thread count_rounds();
}

count_rounds()
{
	while (getdvar("brov_count") != "1")
		wait 0.05;
	players = getentarray("player", "classname");
	shooter = players[0];
	for (i = 0; i < players.size; i++)
		if (players[i] getentitynumber() == 0)
			shooter = players[i];
	wait 1;
	before = getentarray().size;
	setdvar("brov_count", "counted");
	rounds = 0;
	while (rounds < 2000)
	{
		wait 0.05;
		rounds = rounds + 30 - shooter getweaponammoclip("brov_rifle_mp");
		shooter setweaponammoclip("brov_rifle_mp", 30);
	}
	wait 1;
	after = getentarray().size;
	crate = spawn("script_model", (128, 128, 0));
	setdvar("brov_count", before + " " + after);
}
)";

// A fires 2,000 rounds at B, who falls and stands again, and into the wall
// behind: every impact, every hit and every death queues an event entity,
// twice the entity table's numbers in all. Each is freed once its lifetime
// is over, so afterwards the level holds as many entities as before and
// still spawns.
TEST_F(Cod4CombatProcess, TwoThousandRoundsLeaveTheEntityTableAsTheyFoundIt) {
    tools::Cod4DemoContent content;
    content.map_script = std::string(ROUNDS_MAP_GSC);
    content.rifle_fire_time = 10;
    start({"--set", "rcon_password=pw"}, content);
    both_standing_armed();
    server_->write_stdin("set brov_count 1\n");
    const auto reads = [this](std::string_view value) {
        const std::optional<std::string> reply = a_->query("rcon pw brov_count", 1s);
        return reply && reply->find(fmt::format("\"brov_count\" is: \"{}^7\"", value)) != std::string::npos;
    };
    int waited = 0;
    ASSERT_TRUE(step_until([&](const tools::Cod4Snapshot&, const tools::Cod4Snapshot&) {
        return ++waited % 10 == 0 && reads("counted");
    })) << standing_text();
    a_cmd_.buttons |= 1;
    // Five of A's commands a packet, a round each, as long as A's commands
    // stay within the server's reach ahead of its time.
    std::optional<std::string> counts;
    const auto end = std::chrono::steady_clock::now() + 120s;
    int steps = 0;
    while (std::chrono::steady_clock::now() < end) {
        const auto newest = static_cast<std::int32_t>(last_a_->frame.server_time);
        if (a_cmd_.server_time < newest + 100) {
            std::vector<cod4::Cod4UserCmd> burst;
            a_cmd_.server_time = std::max(a_cmd_.server_time + 1, newest);
            for (int i = 0; i < 5; ++i) {
                a_cmd_.server_time += 10;
                burst.push_back(a_cmd_);
            }
            a_->send_usercmds(burst);
        }
        (void)step();
        if (++steps % 20 != 0) continue;
        const std::optional<std::string> value = a_->query("rcon pw brov_count", 1s);
        if (value && value->find("\"brov_count\" is: \"counted^7\"") == std::string::npos &&
            value->find("\"brov_count\" is: \"") != std::string::npos) {
            counts = value;
            break;
        }
    }
    a_cmd_.buttons &= ~1u;
    ASSERT_TRUE(counts) << standing_text();
    const std::size_t at = counts->find("is: \"") + 5;
    const std::string both = counts->substr(at, counts->find('^', at) - at);
    const std::size_t space = both.find(' ');
    ASSERT_NE(space, std::string::npos) << *counts;
    EXPECT_EQ(both.substr(0, space), both.substr(space + 1)) << *counts;
    // B was hit, and fell.
    EXPECT_NE(game_log().find("K;1;0;40;"), std::string::npos) << game_log();
    const std::string text = server_->err() + server_->out();
    EXPECT_EQ(text.find("entity table full"), std::string::npos) << text;
    EXPECT_EQ(text.find("temp entity"), std::string::npos) << text;
    quit();
}

// The demo gametype's score limit of one: the kill ends the match through
// the script's level end, which the server's console runs, and the server
// rotates to the next map of the rotation.
TEST_F(Cod4CombatProcess, TheKillThatReachesTheScoreLimitEndsTheMatchAndTheServerRotates) {
    start({"--set", "scr_dm_scorelimit=1", "--set",
           fmt::format("sv_mapRotation=gametype dm map {}", tools::COD4_DEMO_SECOND_MAP)});
    both_standing_armed();
    for (int round = 0; round < 3; ++round) fire_once();
    ASSERT_TRUE(step_until_logged("K;1;0;40;")) << game_log();
    const auto rotated = [this] {
        (void)step();
        return server_->out().find(fmt::format("cod4: spawning {} dm", tools::COD4_DEMO_SECOND_MAP)) !=
                   std::string::npos ||
               server_->err().find(fmt::format("cod4: spawning {} dm", tools::COD4_DEMO_SECOND_MAP)) !=
                   std::string::npos;
    };
    ASSERT_TRUE(server_->wait_until(rotated, 20s)) << server_->err();
    quit();
}

}  // namespace
}  // namespace brov::test
