// CoD1 player animation end to end on a real brov-server: on the demo
// install, whose player anim script the level loads, a playing player
// standing still shows the idle legs anim in its snapshots and walking
// forward (aiming down the sights) the walk anim, the toggle bit flipping on
// every change; without the script the level says so and the anim fields
// stay 0. The client keeps its rifle selected in every usercmd: without a
// weapon there is no aiming, and the walk would be a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t ANIM_TOGGLE = 0x200;
constexpr std::uint32_t ANIM_NUMBER = 0x1FF;
// The usercmd button that aims down the sights.
constexpr std::uint8_t BUTTON_ADS = 0x10;

// The demo callbacks, but a client that entered the world is spawned as a
// playing player at the map's spawn point holding the demo's rifle.
constexpr std::string_view ANIM_CALLBACKS = R"(// brov anim test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn(spawnpoint.origin, spawnpoint.angles);
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("spawned");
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

// The `legsAnim` of every snapshot while the player stood, then walked,
// then stood again.
struct AnimRun {
    std::vector<std::uint32_t> standing;
    std::vector<std::uint32_t> walking;
    std::vector<std::uint32_t> standing_again;
    std::vector<std::uint32_t> torso;
};

// `switchtoweapon` tells the client "a 9" (kar98k_mp is the ninth weapon
// of the 1.1 list), and a client selects the weapon it is told in every
// usercmd after; a usercmd selecting weapon 0 puts the weapon away.
constexpr std::uint8_t DEMO_RIFLE = 9;

std::optional<AnimRun> stand_walk_stand(ServerProcess& server, std::uint16_t port) {
    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "walker");
    if (!made) return std::nullopt;
    tools::Cod1TestClient& client = *made;
    EXPECT_TRUE(client.connect()) << server.err();
    EXPECT_TRUE(client.wait_for_gamestate()) << server.err();
    EXPECT_TRUE(enter_world(client)) << server.err();
    EXPECT_TRUE(server.wait_for("script: spawned", 10s)) << server.err();

    AnimRun run;
    // Standing: until the snapshots show the playing player, then a second
    // more while the rifle comes up.
    int playing = 0;
    for (int k = 0; k < 200 && playing < 20; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) return std::nullopt;
        answer_snapshot(client, *snap, 0, 0, BUTTON_ADS, DEMO_RIFLE);
        if (ps_word(*snap, "pm_type") != 0) continue;
        ++playing;
        run.standing.push_back(ps_word(*snap, "legsAnim"));
        run.torso.push_back(ps_word(*snap, "torsoAnim"));
    }
    // A second of walking forward, aiming down the sights, and a second of
    // standing.
    for (int k = 0; k < 40; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) return std::nullopt;
        const bool walk = k < 20;
        answer_snapshot(client, *snap, walk ? 127 : 0, 0, BUTTON_ADS, DEMO_RIFLE);
        (walk ? run.walking : run.standing_again).push_back(ps_word(*snap, "legsAnim"));
    }
    return run;
}

// Every change of the anim number between two snapshots flips the toggle.
void expect_toggle_flips_on_each_change(const std::vector<std::uint32_t>& all) {
    for (std::size_t k = 1; k < all.size(); ++k) {
        SCOPED_TRACE(k);
        if ((all[k] & ANIM_NUMBER) == (all[k - 1] & ANIM_NUMBER)) {
            EXPECT_EQ(all[k] & ANIM_TOGGLE, all[k - 1] & ANIM_TOGGLE);
        } else {
            EXPECT_NE(all[k] & ANIM_TOGGLE, all[k - 1] & ANIM_TOGGLE);
        }
    }
}

TEST(Cod1PlayerAnimProcess, AWalkingPlayerShowsTheWalkAnimAndAStandingOneTheIdle) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(ANIM_CALLBACKS);
    ASSERT_TRUE(tools::make_demo_install(dir.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    const std::optional<AnimRun> run = stand_walk_stand(server, port);
    ASSERT_TRUE(run) << server.err();
    ASSERT_FALSE(run->standing.empty());
    EXPECT_EQ(run->standing.back() & ANIM_NUMBER, tools::COD1_DEMO_ANIM_STAND) << server.err();
    EXPECT_EQ(run->torso.back() & ANIM_NUMBER, tools::COD1_DEMO_ANIM_TORSO_STAND);
    // The first walking snapshots may still answer standing usercmds.
    ASSERT_FALSE(run->walking.empty());
    EXPECT_EQ(run->walking.back() & ANIM_NUMBER, tools::COD1_DEMO_ANIM_WALK);
    ASSERT_FALSE(run->standing_again.empty());
    EXPECT_EQ(run->standing_again.back() & ANIM_NUMBER, tools::COD1_DEMO_ANIM_STAND);
    // Standing, walking and standing again: every change of the anim flips
    // the toggle, and only a change does.
    std::vector<std::uint32_t> all = run->standing;
    all.insert(all.end(), run->walking.begin(), run->walking.end());
    all.insert(all.end(), run->standing_again.begin(), run->standing_again.end());
    expect_toggle_flips_on_each_change(all);

    server.write_stdin("quit\n");
    const ProcessResult r = server.wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("players will not animate"), std::string::npos) << r.err;
}

TEST(Cod1PlayerAnimProcess, WithoutThePlayerAnimScriptTheAnimFieldsStayZero) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(ANIM_CALLBACKS);
    content.player_anims = false;
    ASSERT_TRUE(tools::make_demo_install(dir.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
    EXPECT_NE(server.err().find("player anims: animtrees/multiplayer.atr not found in pk3s, players will not animate"),
              std::string::npos)
        << server.err();

    const std::optional<AnimRun> run = stand_walk_stand(server, port);
    ASSERT_TRUE(run) << server.err();
    ASSERT_FALSE(run->walking.empty());
    for (const std::vector<std::uint32_t>* part : {&run->standing, &run->walking, &run->standing_again, &run->torso}) {
        for (std::uint32_t word : *part) EXPECT_EQ(word, 0u);
    }
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
