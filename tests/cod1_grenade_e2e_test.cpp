// A CoD1 grenade end to end on a real brov-server: the connect callback
// spawns the protocol test client as a playing player holding the demo
// install's "fraggrenade_mp"; holding and releasing the attack button throws
// it, and the snapshots show it fly on a gravity trajectory, go off at its
// fuse and vanish.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view GRENADE_CALLBACKS = R"(// brov grenade test: the callbacks the game calls
CodeCallback_StartGameType()
{
	precacheitem("fraggrenade_mp");
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self spawn((-200, -100, 8), (0, 0, 0));
	self giveweapon("fraggrenade_mp");
	self switchtoweapon("fraggrenade_mp");
	println("armed");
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

constexpr std::uint32_t ETYPE_MISSILE = 4;
constexpr std::uint32_t TR_GRAVITY = 5;
constexpr std::uint32_t EVENT_MISSILE_EXPLODE = 178;
constexpr std::uint32_t EFLAG_FUSE_EXPLOSION = 0x100;

// An entity's field by name in the protocol's set; 0 for a field the entity
// does not carry.
std::uint32_t es_word(const std::vector<std::uint32_t>& words, std::string_view name, std::int32_t protocol) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(static_cast<std::uint32_t>(protocol));
    const std::optional<std::size_t> row = net::find_row(set.entity, name);
    EXPECT_TRUE(row) << name;
    return row && *row < words.size() ? words[*row] : 0;
}

bool carries_event(const std::vector<std::uint32_t>& words, std::uint32_t event, std::int32_t protocol) {
    for (int e = 0; e < 4; ++e) {
        if ((es_word(words, fmt::format("events[{}]", e), protocol) & 0xff) == event) return true;
    }
    return false;
}

// The grenade's place in the weapon list (from 1).
constexpr std::uint8_t GRENADE_WEAPON = 8;

// A usercmd answering `snap` that selects the grenade, with `buttons`.
void throw_answer(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap, std::uint8_t buttons) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    cmd.buttons = buttons;
    cmd.weapon = GRENADE_WEAPON;
    cmd.angles = {0, 0, 0};
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

// The demo gametype precaches only its rifle, so the callbacks precache the
// grenade before any player may be given it.
TEST(Cod1GrenadeProcess, AThrownGrenadeFliesGoesOffAtItsFuseAndVanishes) {
    const std::int32_t protocol = 1;
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(GRENADE_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(
        dir, port,
        {"--set", "sv_pure=0", "--set", "sv_master1=", "--set", "protocol=" + std::to_string(protocol)}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, protocol, "thrower");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();

    // Standing still until the spawned player holds the grenade.
    bool armed = false;
    std::string armed_seen;
    for (int k = 0; k < 200 && !armed; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) {
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            continue;
        }
        answer_armed(client, *snap, 0);
        armed_seen = fmt::format("pm_type {} weapon {}", ps_word(*snap, "pm_type", protocol),
                                 ps_word(*snap, "weapon", protocol));
        armed = ps_word(*snap, "pm_type", protocol) == 0;
    }
    ASSERT_TRUE(armed) << armed_seen << "\n" << server.out() << server.err();
    ASSERT_TRUE(server.wait_for("script: armed", 5s)) << server.err();

    // The pin is pulled while attack is held for a second; the release
    // throws. Then the grenade is watched until it has gone.
    std::optional<std::uint32_t> grenade;
    bool flew = false;
    std::optional<std::int32_t> went_off_at;
    std::optional<std::int32_t> gone_at;
    std::string seen;
    std::int32_t first_time = 0;
    for (int k = 0; k < 400 && !gone_at; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        const std::int32_t time = snap->frame.server_time;
        if (first_time == 0) first_time = time;
        throw_answer(client, *snap, time - first_time < 1000 ? 1 : 0);
        if (!grenade) {
            for (const auto& [number, words] : snap->frame.entities) {
                if (es_word(words, "eType", protocol) == ETYPE_MISSILE &&
                    es_word(words, "pos.trType", protocol) == TR_GRAVITY) {
                    grenade = number;
                    flew = true;
                }
            }
            continue;
        }
        const auto it = snap->frame.entities.find(*grenade);
        if (it == snap->frame.entities.end()) {
            gone_at = time;
            break;
        }
        const std::vector<std::uint32_t>& words = it->second;
        seen = fmt::format("eType {} eFlags {:#x} at {}", es_word(words, "eType", protocol),
                           es_word(words, "eFlags", protocol), time);
        if (!went_off_at && es_word(words, "eType", protocol) == 0) {
            EXPECT_TRUE(carries_event(words, EVENT_MISSILE_EXPLODE, protocol)) << seen;
            EXPECT_NE(es_word(words, "eFlags", protocol) & EFLAG_FUSE_EXPLOSION, 0u) << seen;
            went_off_at = time;
        }
    }
    ASSERT_TRUE(flew) << server.out() << server.err();
    ASSERT_TRUE(went_off_at) << seen << "\n" << server.err();
    ASSERT_TRUE(gone_at) << seen << "\n" << server.err();
    // Removed on the first think 301 ms or more after it went off.
    EXPECT_GE(*gone_at - *went_off_at, 301);
    EXPECT_LE(*gone_at - *went_off_at, 500);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
