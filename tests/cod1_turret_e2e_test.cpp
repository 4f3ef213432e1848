// A CoD1 map turret mounted and fired end to end on a real brov-server, for
// each of 1.1, 1.5 and United Offensive: the demo room holds a misc_turret
// whose model carries the gun's tags and whose weapon file is a turret.
// Two protocol test clients are spawned as playing players, the target in
// front of the gun, the gunner behind it; the gunner walks up, presses use
// and is mounted (his view is locked on the turret), then holds attack: his
// snapshots carry the turret's fire event and the target's health falls.
// While mounted the demo's turret anims place him 8 units behind the gun's
// player tag, turned with the gun's aim, and face him along it. Turned far
// past the gun's left arc, the gun's aim stops at the weapon file's limit.
// Pressing use again lets go of the gun: the view lock ends, he stands one
// unit above the spot he mounted from, and he walks away.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod1_demo_turret.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The first player to enter (the target) stands 270 units in front of the
// gun facing it, the next (the gunner) 110 units behind it facing the same
// way as the gun. The damage callback applies every hit.
constexpr std::string_view TURRET_TEST_CALLBACKS = R"(// brov turret test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	if (level.brov_spawned == 0)
		self spawn((216, 150, 8), (0, 270, 0));
	else
		self spawn((216, -230, 8), (0, 90, 0));
	self.maxhealth = 100;
	self.health = self.maxhealth;
	level.brov_spawned = level.brov_spawned + 1;
	println("placed " + level.brov_spawned);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	println("damage " + iDamage);
	self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

constexpr std::uint8_t TURRET_TEST_ATTACK = 0x01;
constexpr std::uint8_t TURRET_TEST_USE = 0x40;
// The turret's fire event on the wire: UO numbers it 173.
std::uint32_t turret_test_fire_event(std::int32_t protocol) { return protocol == 22 ? 173 : 168; }
constexpr float TURRET_TEST_UNITS_PER_DEGREE = 65536.0f / 360.0f;

// Where the demo's turret anims put the gunner for a gun aim of `aim_yaw`
// degrees (pitch 0): the player tag 40 behind the pivot and the anims'
// offset, turned by the aim and the turret's yaw about the turret's origin.
std::array<double, 2> turret_test_gunner_spot(double aim_yaw) {
    const double reach = -40.0 + static_cast<double>(tools::COD1_DEMO_GUNNER_OFFSET[0]);
    const double a = (aim_yaw + static_cast<double>(tools::COD1_DEMO_TURRET_YAW)) * std::numbers::pi / 180.0;
    return {static_cast<double>(tools::COD1_DEMO_TURRET_ORIGIN[0]) + reach * std::cos(a),
            static_cast<double>(tools::COD1_DEMO_TURRET_ORIGIN[1]) + reach * std::sin(a)};
}

// An entity field of a snapshot entity's words; none when the set or the
// words lack it.
std::optional<std::uint32_t> turret_test_entity_word(const std::vector<std::uint32_t>& words, const net::Cod1NetfieldSet& set,
                                         std::string_view name) {
    const std::optional<std::size_t> row = net::find_row(set.entity, name);
    if (!row || *row >= words.size()) return std::nullopt;
    return words[*row];
}

struct TurretTestView {
    std::uint32_t number = 0;
    float aim_yaw = 0.0f;
    bool fire_event = false;
};

// The turret among the snapshot's entities: the one whose base stands at the
// demo turret's origin.
std::optional<TurretTestView> turret_test_view(const tools::Cod1Snapshot& snap, const net::Cod1NetfieldSet& set,
                                               std::int32_t protocol) {
    for (const auto& [number, words] : snap.frame.entities) {
        const std::optional<std::uint32_t> x = turret_test_entity_word(words, set, "pos.trBase[0]");
        const std::optional<std::uint32_t> y = turret_test_entity_word(words, set, "pos.trBase[1]");
        if (!x || !y || std::bit_cast<float>(*x) != tools::COD1_DEMO_TURRET_ORIGIN[0] ||
            std::bit_cast<float>(*y) != tools::COD1_DEMO_TURRET_ORIGIN[1]) {
            continue;
        }
        TurretTestView view;
        view.number = number;
        view.aim_yaw = std::bit_cast<float>(turret_test_entity_word(words, set, "angles2[1]").value_or(0));
        for (int i = 0; i < 4; ++i) {
            const std::optional<std::uint32_t> ev = turret_test_entity_word(words, set, "events[" + std::to_string(i) + "]");
            view.fire_event = view.fire_event || ev == turret_test_fire_event(protocol);
        }
        return view;
    }
    return std::nullopt;
}

// The usercmd angle that makes the view `degrees` under the snapshot's
// delta angle `delta_field`.
std::int32_t turret_test_cmd_angle(const tools::Cod1Snapshot& snap, const net::Cod1NetfieldSet& set, std::string_view delta_field,
                       float degrees) {
    const auto units = static_cast<std::int32_t>(std::lround(degrees * TURRET_TEST_UNITS_PER_DEGREE));
    return (units - static_cast<std::int32_t>(ps_word(snap, set, delta_field))) & 0xFFFF;
}

// One usercmd answering `snap`: `forward`, the view at (pitch, yaw) degrees
// and `buttons` held.
void turret_test_answer(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap, const net::Cod1NetfieldSet& set,
            std::int8_t forward, float pitch, float yaw, std::uint8_t buttons) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    cmd.forward_move = forward;
    cmd.right_move = 0;
    cmd.buttons = buttons;
    cmd.angles = {turret_test_cmd_angle(snap, set, "delta_angles[0]", pitch), turret_test_cmd_angle(snap, set, "delta_angles[1]", yaw), 0};
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

// A client without a snapshot yet sends its last usercmd, which enters a
// primed client into the world; one with a snapshot stands.
void turret_test_keep_alive(tools::Cod1TestClient& client, const net::Cod1NetfieldSet& set) {
    if (std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(100ms)) {
        turret_test_answer(client, *snap, set, 0, 0.0f, 270.0f, 0);
    } else {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    }
}

class Cod1TurretProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1TurretProcess, AMountedMapTurretFiresAtAPlayerInItsArcAndHoldsItsAimToTheArc) {
    const std::int32_t protocol = GetParam();
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(static_cast<std::uint32_t>(protocol));
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(TURRET_TEST_CALLBACKS);
    ASSERT_TRUE(tools::make_demo_install(dir.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port, {"--set", "protocol=" + std::to_string(protocol)}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> target = client_for(port, protocol, "target", 4321);
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->connect()) << server.err();
    ASSERT_TRUE(target->wait_for_gamestate()) << server.err();
    for (int k = 0; k < 200 && !server.wait_for("script: placed 1", 1ms); ++k) turret_test_keep_alive(*target, set);
    std::optional<tools::Cod1TestClient> gunner = client_for(port, protocol, "gunner", 4322);
    ASSERT_TRUE(gunner);
    ASSERT_TRUE(gunner->connect()) << server.err();
    ASSERT_TRUE(gunner->wait_for_gamestate()) << server.err();
    for (int k = 0; k < 200 && !server.wait_for("script: placed 2", 1ms); ++k) {
        turret_test_keep_alive(*target, set);
        turret_test_keep_alive(*gunner, set);
    }
    ASSERT_TRUE(server.wait_for("script: placed 2", 1ms)) << server.out() << server.err();

    // Walk up to the gun looking down at it, press use on every other
    // usercmd until the view locks on the turret, then aim along the gun
    // and fire; at the end turn far to the left.
    enum class Phase { Walk, Mount, Fire, Turn, Release, WalkAway, Done };
    Phase phase = Phase::Walk;
    std::optional<std::uint32_t> turret;
    std::optional<std::int32_t> target_health;
    std::int32_t lowest_target_health = 1000;
    bool fire_event = false;
    bool damage_printed = false;
    std::optional<float> held_aim_yaw;
    std::optional<float> held_view_yaw;
    std::optional<std::uint32_t> turn_delta_yaw;
    bool turn_delta_moved = false;
    std::optional<std::array<float, 3>> firing_origin;
    std::optional<float> firing_view_yaw;
    std::optional<std::array<float, 3>> turned_origin;
    // The gunner's entity as the target sees it while the gun fires:
    // pos.trBase[0], [1] and apos.trBase[1].
    std::optional<std::uint32_t> gunner_number;
    std::optional<std::array<float, 3>> seen_gunner;
    int turning = 0;
    std::optional<std::array<float, 3>> mounted_origin;
    std::optional<std::array<float, 3>> released_origin;
    std::uint32_t released_lock = 0;
    std::uint32_t released_lock_entity = 0;
    bool relocked = false;
    int waiting = 0;
    int walking = 0;
    float walked_to = 0.0f;
    for (int k = 0; k < 900 && phase != Phase::Done; ++k) {
        if (std::optional<tools::Cod1Snapshot> t = target->wait_for_snapshot(100ms)) {
            target_health = t->frame.ps.stats[0];
            if (phase == Phase::Fire && gunner_number) {
                if (const auto it = t->frame.entities.find(*gunner_number); it != t->frame.entities.end()) {
                    const auto word = [&](std::string_view name) {
                        return std::bit_cast<float>(turret_test_entity_word(it->second, set, name).value_or(0));
                    };
                    seen_gunner = {word("pos.trBase[0]"), word("pos.trBase[1]"), word("apos.trBase[1]")};
                }
            }
            lowest_target_health = std::min(lowest_target_health, *target_health);
            turret_test_answer(*target, *t, set, 0, 0.0f, 270.0f, 0);
        }
        const std::optional<tools::Cod1Snapshot> snap = gunner->wait_for_snapshot(2s);
        if (!snap) break;
        server.read_output(0ms);
        gunner_number = ps_word(*snap, set, "clientNum");
        const std::optional<TurretTestView> gun = turret_test_view(*snap, set, protocol);
        if (gun) turret = gun->number;
        const float y = ps_float(*snap, set, "origin[1]");
        const bool locked = turret && ps_word(*snap, set, "viewlocked_entNum") == *turret;
        const std::array<float, 3> origin{ps_float(*snap, set, "origin[0]"), y, ps_float(*snap, set, "origin[2]")};
        switch (phase) {
        case Phase::Walk:
            if (y > -185.0f) phase = Phase::Mount;
            turret_test_answer(*gunner, *snap, set, phase == Phase::Walk ? 127 : 0, 30.0f, 90.0f, 0);
            break;
        case Phase::Mount: {
            // He presses use once he stands still, so the spot he mounts
            // from is the last one before the lock: locked, he stands where
            // the gun puts him.
            const bool still = mounted_origin && *mounted_origin == origin;
            if (locked) {
                phase = Phase::Fire;
            } else {
                mounted_origin = origin;
            }
            turret_test_answer(*gunner, *snap, set, 0, 30.0f, 90.0f,
                               (still && k % 2 == 0 && !locked) ? TURRET_TEST_USE : 0);
            break;
        }
        case Phase::Fire:
            fire_event = fire_event || (gun && gun->fire_event);
            firing_origin = origin;
            firing_view_yaw = ps_float(*snap, set, "viewangles[1]");
            damage_printed = damage_printed || server.wait_for("script: damage 40", 1ms);
            if (fire_event && lowest_target_health < 100 && damage_printed) phase = Phase::Turn;
            turret_test_answer(*gunner, *snap, set, 0, 0.0f, 90.0f, TURRET_TEST_ATTACK);
            break;
        case Phase::Turn:
            if (++turning == 20) phase = Phase::Release;
            if (gun) held_aim_yaw = gun->aim_yaw;
            held_view_yaw = ps_float(*snap, set, "viewangles[1]");
            turned_origin = origin;
            // The first frames still turn the gun; from the tenth its aim is
            // held, and only a forced view moves the delta angles.
            if (turning >= 10) {
                const std::uint32_t delta = ps_word(*snap, set, "delta_angles[1]");
                turn_delta_moved = turn_delta_moved || (turn_delta_yaw && *turn_delta_yaw != delta);
                turn_delta_yaw = delta;
            }
            turret_test_answer(*gunner, *snap, set, 0, 0.0f, 170.0f, 0);
            break;
        case Phase::Release:
            // One press; another only when a long wait shows it was lost.
            if (!locked) {
                phase = Phase::WalkAway;
                released_origin = origin;
                released_lock = ps_word(*snap, set, "viewlocked");
                released_lock_entity = ps_word(*snap, set, "viewlocked_entNum");
            }
            turret_test_answer(*gunner, *snap, set, 0, 0.0f, 170.0f,
                               (locked && waiting++ % 20 == 0) ? TURRET_TEST_USE : 0);
            break;
        case Phase::WalkAway:
            relocked = relocked || locked;
            walked_to = y;
            if (++walking == 30) phase = Phase::Done;
            turret_test_answer(*gunner, *snap, set, 127, 0.0f, 270.0f, 0);
            break;
        case Phase::Done:
            break;
        }
    }
    ASSERT_TRUE(turret) << server.err();
    EXPECT_NE(phase, Phase::Walk) << server.err();
    EXPECT_NE(phase, Phase::Mount) << server.out() << server.err();
    EXPECT_TRUE(fire_event) << server.err();
    EXPECT_TRUE(damage_printed) << server.out() << server.err();
    EXPECT_LT(lowest_target_health, 100) << server.err();
    // The aim stops at the weapon file's left arc, relative to the turret.
    ASSERT_TRUE(held_aim_yaw);
    EXPECT_EQ(*held_aim_yaw, tools::COD1_DEMO_TURRET_LEFT_ARC);
    // The gunner faces along the gun's aim, held at the arc.
    ASSERT_TRUE(held_view_yaw);
    EXPECT_NEAR(*held_view_yaw, tools::COD1_DEMO_TURRET_YAW + tools::COD1_DEMO_TURRET_LEFT_ARC, 0.1f);
    // 1.1 forces the view back into the arc, so its delta angles keep
    // moving against the commands that look past it; the later games leave
    // the view, and their delta angles stay.
    ASSERT_TRUE(turn_delta_yaw);
    EXPECT_EQ(turn_delta_moved, protocol == 1);
    // Mounted, the gunner stands where the turret anims put him: behind the
    // gun's player tag along the aim, at the centre while firing, swung round
    // the pivot at the arc.
    ASSERT_TRUE(firing_origin);
    ASSERT_TRUE(firing_view_yaw);
    const std::array<double, 2> firing_spot = turret_test_gunner_spot(0.0);
    EXPECT_NEAR((*firing_origin)[0], firing_spot[0], 0.01) << server.err();
    EXPECT_NEAR((*firing_origin)[1], firing_spot[1], 0.01);
    EXPECT_NEAR(*firing_view_yaw, tools::COD1_DEMO_TURRET_YAW, 0.1f);
    // The target sees the gunner's entity there, facing along the gun (the
    // entity sends whole units).
    ASSERT_TRUE(seen_gunner);
    EXPECT_NEAR((*seen_gunner)[0], firing_spot[0], 1.0);
    EXPECT_NEAR((*seen_gunner)[1], firing_spot[1], 1.0);
    EXPECT_NEAR((*seen_gunner)[2], tools::COD1_DEMO_TURRET_YAW, 1.0f);
    ASSERT_TRUE(turned_origin);
    const std::array<double, 2> turned_spot = turret_test_gunner_spot(tools::COD1_DEMO_TURRET_LEFT_ARC);
    EXPECT_NEAR((*turned_origin)[0], turned_spot[0], 0.01);
    EXPECT_NEAR((*turned_origin)[1], turned_spot[1], 0.01);
    // Let go: the lock ends and he stands where he mounted, put one unit up
    // and settling back onto the floor.
    ASSERT_TRUE(mounted_origin);
    ASSERT_TRUE(released_origin) << server.out() << server.err();
    EXPECT_EQ(released_lock, 0u);
    EXPECT_EQ(released_lock_entity, 1023u);
    EXPECT_NEAR((*released_origin)[0], (*mounted_origin)[0], 0.5f);
    EXPECT_NEAR((*released_origin)[1], (*mounted_origin)[1], 0.5f);
    EXPECT_GE((*released_origin)[2], (*mounted_origin)[2] - 0.5f);
    EXPECT_LE((*released_origin)[2], (*mounted_origin)[2] + 1.5f);
    // Free again, he walks away from the gun and is not pulled back onto it.
    EXPECT_EQ(phase, Phase::Done);
    EXPECT_FALSE(relocked);
    EXPECT_LT(walked_to, (*released_origin)[1] - 30.0f);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1TurretProcess, ::testing::Values(1, 6, 22),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "protocol_" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace brov::test
