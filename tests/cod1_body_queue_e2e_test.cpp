// A body a script clones from a player reaches the clients with its
// fresh-body flag, and loses it a quarter of a second later, end to end on a
// real brov-server: a protocol test client is spawned as a playing player in
// the demo room, the gametype clones its body a second later, and the
// client's own snapshots carry the body entity.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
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

// The first body of a level takes the first body-queue number.
constexpr std::uint32_t FIRST_BODY = 64;
constexpr std::uint32_t EFLAG_FRESH_BODY = 0x800;

// The player is spawned, and a second after "cloning" his body is cloned.
constexpr std::string_view BODY_CALLBACKS = R"(// brov body queue test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self spawn((-100, -100, 8), (0, 0, 0));
	println("cloning");
	wait 1;
	self cloneplayer();
	println("cloned");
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

std::uint32_t body_eflags(const std::vector<std::uint32_t>& words) {
    const std::optional<std::size_t> row = net::find_row(net::cod1_netfield_set(1)->entity, "eFlags");
    EXPECT_TRUE(row);
    return row && *row < words.size() ? words[*row] : 0;
}

TEST(Cod1BodyQueueProcess, AClonedBodyArrivesFreshAndLosesItsFreshFlagAQuarterSecondLater) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(BODY_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(dir, port, {"--set", "sv_pure=0", "--set", "sv_master1="}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, 1, "player", 4321);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->connect()) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(step_until_printed(server, *client, nullptr, "script: cloning")) << server.out() << server.err();

    // The body is cloned a second after the print, so the snapshot that
    // first carries it is read here, in the frame it was cloned or the next.
    std::optional<std::uint32_t> first_flags;
    std::optional<std::uint32_t> last_flags;
    for (int k = 0; k < 400; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(200ms);
        if (!snap) {
            step_armed(*client);
            continue;
        }
        answer_armed(*client, *snap, 0);
        const auto body = snap->frame.entities.find(FIRST_BODY);
        if (body == snap->frame.entities.end()) continue;
        last_flags = body_eflags(body->second);
        if (!first_flags) first_flags = last_flags;
        if ((*last_flags & EFLAG_FRESH_BODY) == 0) break;
    }
    ASSERT_TRUE(first_flags) << server.out() << server.err();
    EXPECT_NE(*first_flags & EFLAG_FRESH_BODY, 0u) << *first_flags;
    EXPECT_EQ(*last_flags & EFLAG_FRESH_BODY, 0u) << *last_flags;
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
