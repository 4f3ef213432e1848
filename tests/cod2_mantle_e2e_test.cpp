// A CoD2 player mantling on a real brov-server: the demo room's ledge, the
// demo level's mantle animations, and the project's CoD2 test client
// walking at the ledge with the jump button held, one command per server
// frame as a client's prediction sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The player spawns 55 units short of the ledge's face, looking along −y at
// it.
constexpr std::string_view MANTLE_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((228, -60, 0), (0, 270, 0));
	println("spawned at the ledge");
}
)";

constexpr std::uint32_t MANTLE_E2E_PMF_MANTLE = 0x4;
constexpr std::uint32_t MANTLE_E2E_EF_MANTLE = 0x4000;
constexpr std::uint32_t MANTLE_E2E_BUTTON_JUMP = 0x400;
// A standing player's box spans 15 units either side of his origin.
constexpr float MANTLE_E2E_BOX_HALF_WIDTH = 15.0f;

// Waits for a snapshot newer than the last command and sends `cmd` stamped
// with that snapshot's time: one command per server frame. The snapshot, or
// none when no newer one came within the wait.
std::optional<tools::Cod2Snapshot> mantle_e2e_frame(tools::Cod2TestClient& client, cod2::Cod2UserCmd& cmd) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        const std::optional<tools::Cod2Snapshot>& newest = client.last_snapshot();
        if (newest && newest->frame.server_time > cmd.server_time) {
            cmd.server_time = newest->frame.server_time;
            client.send_usercmds(std::span(&cmd, 1));
            return newest;
        }
        (void)client.receive(20ms);
    }
    return std::nullopt;
}

// Steps without input until two snapshots in a row show the player on the
// ground at the same height.
std::optional<tools::Cod2Snapshot> mantle_e2e_rest(tools::Cod2TestClient& client, cod2::Cod2UserCmd& cmd) {
    std::optional<tools::Cod2Snapshot> previous;
    return cod2_step_until(client, cmd, [&](const tools::Cod2Snapshot& s) {
        const bool same = previous && ps_word(*previous, "origin[2]") == ps_word(s, "origin[2]") &&
                          ps_word(s, "groundEntityNum") != 1023;
        previous = s;
        return ps_word(s, "pm_type") == 0 && same;
    });
}

TEST(Cod2MantleProcess, AClientJumpingAtTheDemoLedgeMantlesOntoIt) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
         {"maps/mp/gametypes/dm.gsc", std::string(MANTLE_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();
    std::optional<tools::Cod2TestClient> client = join_cod2_client(server, t.path(), port, "climber", 4321, 0);
    ASSERT_TRUE(client) << server.err();

    // Standing on the floor where the spawn put it.
    cod2::Cod2UserCmd cmd;
    const std::optional<tools::Cod2Snapshot> settled = mantle_e2e_rest(*client, cmd);
    ASSERT_TRUE(settled) << server.err();
    // The snapshots come over the network, the spawn's line through the
    // pipe: it is waited for.
    ASSERT_TRUE(server.wait_for("spawned at the ledge", 10s)) << server.err();
    EXPECT_LE(ps_float(*settled, "origin[2]"), 0.25f);
    EXPECT_GT(ps_float(*settled, "origin[1]"), tools::COD2_DEMO_LEDGE_MAXS[1]);

    // Forward with the jump button held until a snapshot shows the mantle.
    cmd.forward_move = 127;
    cmd.buttons = MANTLE_E2E_BUTTON_JUMP;
    std::optional<tools::Cod2Snapshot> started;
    for (int frames = 0; frames < 60 && !started; ++frames) {
        std::optional<tools::Cod2Snapshot> s = mantle_e2e_frame(*client, cmd);
        ASSERT_TRUE(s) << server.err();
        if ((ps_word(*s, "pm_flags") & MANTLE_E2E_PMF_MANTLE) != 0) started = s;
    }
    ASSERT_TRUE(started) << "no snapshot showed the mantle\n" << server.err();
    EXPECT_NE(ps_word(*started, "eFlags") & MANTLE_E2E_EF_MANTLE, 0u);
    // Toward the ledge's face (its wall faces +y, the climb goes −y), by a
    // climb-up of the ledge's height from the floor or from a jump.
    EXPECT_EQ(ps_float(*started, "mantleState.yaw"), 270.0f);
    const std::uint32_t trans = ps_word(*started, "mantleState.transIndex");
    EXPECT_GE(trans, 1u);
    EXPECT_LE(trans, 6u);
    EXPECT_GT(ps_word(*started, "mantleState.timer"), 0u);

    // The climb-ups last 500 ms; the mantle ends within a second.
    std::optional<tools::Cod2Snapshot> ended;
    for (int frames = 0; frames < 40 && !ended; ++frames) {
        std::optional<tools::Cod2Snapshot> s = mantle_e2e_frame(*client, cmd);
        ASSERT_TRUE(s) << server.err();
        if ((ps_word(*s, "pm_flags") & MANTLE_E2E_PMF_MANTLE) == 0) ended = s;
        else
            EXPECT_LE(ps_word(*s, "mantleState.timer"), 500u);
    }
    ASSERT_TRUE(ended) << "the mantle never ended\n" << server.err();

    // Let go and stand: on top of the ledge, over its footprint.
    cmd.forward_move = 0;
    cmd.buttons = 0;
    const std::optional<tools::Cod2Snapshot> on_top = mantle_e2e_rest(*client, cmd);
    ASSERT_TRUE(on_top) << server.err();
    EXPECT_EQ(ps_word(*on_top, "pm_flags") & MANTLE_E2E_PMF_MANTLE, 0u);
    EXPECT_EQ(ps_word(*on_top, "eFlags") & MANTLE_E2E_EF_MANTLE, 0u);
    // Resting on the top, as on the floor: within the ground trace's quarter
    // unit above it.
    const float z = ps_float(*on_top, "origin[2]");
    EXPECT_GE(z, tools::COD2_DEMO_LEDGE_MAXS[2]);
    EXPECT_LE(z, tools::COD2_DEMO_LEDGE_MAXS[2] + 0.25f);
    // Which climb the command timing gives decides how far past the face the
    // climb ends: the player may rest with his origin just short of the face
    // and his box on the top. The height above shows he stands on the ledge;
    // here his box must overlap its footprint.
    const float y = ps_float(*on_top, "origin[1]");
    EXPECT_LT(y - MANTLE_E2E_BOX_HALF_WIDTH, tools::COD2_DEMO_LEDGE_MAXS[1]);
    EXPECT_GT(y + MANTLE_E2E_BOX_HALF_WIDTH, tools::COD2_DEMO_LEDGE_MINS[1]);
    EXPECT_NEAR(ps_float(*on_top, "origin[0]"), 228.0f, 1.0f);

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
