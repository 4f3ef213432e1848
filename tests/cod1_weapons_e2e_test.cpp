// A CoD1 player's gun end to end on a real brov-server: the connect
// callback spawns the protocol test client as a playing player holding the
// install's "kar98k_mp"; holding the attack button fires it, and the
// snapshots show the clip count fall and the fire events of the move, under
// protocols 1 and 6 alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The demo callbacks, but a client that entered the world is spawned as a
// playing player facing +x with the pistol-like "kar98k_mp" of the demo
// weapon files, and damage is printed.
constexpr std::string_view WEAPON_CALLBACKS = R"(// brov weapons test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self spawn((-200, -100, 8), (0, 0, 0));
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("armed");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	println("damage " + iDamage);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

// The move's events of a fired shot: a fire and the last shot of a clip.
constexpr std::array<std::uint32_t, 2> FIRE_EVENTS = {159, 161};

// The clip counts the snapshot's second ammunition array carries.
std::vector<std::int16_t> clips(const tools::Cod1Snapshot& snap) {
    return {snap.frame.ps.ps_array_b.begin(), snap.frame.ps.ps_array_b.end()};
}

class Cod1WeaponsProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1WeaponsProcess, HoldingAttackFiresTheClipDownWithFireEvents) {
    const std::int32_t protocol = GetParam();
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(WEAPON_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(
        dir, port,
        {"--set", "sv_pure=0", "--set", "sv_master1=", "--set", "protocol=" + std::to_string(protocol)}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, protocol, "shooter");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();

    // Standing still until the snapshots show the spawned player holding a
    // loaded weapon.
    std::optional<tools::Cod1Snapshot> armed;
    std::string seen;
    for (int k = 0; k < 200 && !armed; ++k) {
        std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) {
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            continue;
        }
        answer_armed(client, *snap, 0);
        const std::vector<std::int16_t> held = clips(*snap);
        seen = fmt::format("pm_type {} weapon {} clip {}", ps_word(*snap, "pm_type", protocol),
                           ps_word(*snap, "weapon", protocol), *std::max_element(held.begin(), held.end()));
        if (ps_word(*snap, "pm_type", protocol) == 0 && ps_word(*snap, "weapon", protocol) != 0 &&
            std::any_of(held.begin(), held.end(), [](std::int16_t c) { return c > 0; })) {
            armed = snap;
        }
    }
    ASSERT_TRUE(armed) << seen << "\n" << server.out() << server.err();
    ASSERT_TRUE(server.wait_for("script: armed", 5s)) << server.err();
    const std::vector<std::int16_t> loaded = clips(*armed);
    const auto clip_index =
        static_cast<std::size_t>(std::find_if(loaded.begin(), loaded.end(), [](std::int16_t c) { return c > 0; }) -
                                 loaded.begin());
    // Holding the attack button (bit 0) until the clip count has fallen by
    // two and the snapshots carried a fire event.
    bool fired = false;
    std::int16_t clip = loaded[clip_index];
    std::optional<tools::Cod1Snapshot> last;
    for (int k = 0; k < 200 && (clip > loaded[clip_index] - 2 || !fired); ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        answer_armed(client, *snap, 1);
        clip = snap->frame.ps.ps_array_b[clip_index];
        for (int e = 0; e < 4; ++e) {
            const std::uint32_t event = ps_word(*snap, fmt::format("events[{}]", e), protocol) & 0xff;
            if (std::find(FIRE_EVENTS.begin(), FIRE_EVENTS.end(), event) != FIRE_EVENTS.end()) fired = true;
        }
        last = snap;
    }
    ASSERT_TRUE(last) << server.err();
    EXPECT_LE(clip, loaded[clip_index] - 2) << server.err();
    EXPECT_GE(clip, 0);
    EXPECT_TRUE(fired) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1WeaponsProcess, ::testing::Values(1, 6),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "protocol_" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace brov::test
