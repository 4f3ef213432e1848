// The client entries of the served CoD2 snapshots: a real brov-server on the
// CoD2 demo install whose gametype puts the connecting player on the allies,
// gives him a model and attaches a second model to him. The project's CoD2
// test client reads his entry: team 2, his model's index and the attached
// model's index, not the bare name entry (team 3, no model).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/internal_error.h"
#include "cod2/net/delta.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ENTRY_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precachemodel("brov_player");
	precachemodel("xmodel/brov_helmet");
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((0, 0, 0), (0, 0, 0));
	self setmodel("brov_player");
	self attach("xmodel/brov_helmet", "tag_head");
	println("dressed " + self getentitynumber());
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

std::uint32_t client_word(const cod2::testing::ClientWords& words, std::string_view name) {
    for (std::size_t row = 0; row < cod2::CLIENT_FIELDS.size(); ++row) {
        if (cod2::CLIENT_FIELDS[row].name == name) return words[row];
    }
    internal_error("no client field of that name");
}

TEST(Cod2ClientEntriesProcess, APlayersEntryCarriesHisTeamHisModelAndHisAttachment) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(ENTRY_CALLBACKS_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server.err();
    std::optional<tools::Cod2TestClient> client = join_cod2_client(server, t.path(), port, "ann", 4101, 0);
    ASSERT_TRUE(client) << server.err();
    ASSERT_TRUE(server.wait_for("dressed 0", 10s)) << server.err();
    cod2::Cod2UserCmd cmd{};
    const std::optional<tools::Cod2Snapshot> dressed = cod2_step_until(*client, cmd, [](const tools::Cod2Snapshot& s) {
        const auto entry = s.frame.clients.find(0);
        return entry != s.frame.clients.end() && client_word(entry->second, "attachModelIndex[0]") != 0;
    });
    ASSERT_TRUE(dressed) << server.err();
    const cod2::testing::ClientWords& entry = dressed->frame.clients.at(0);
    EXPECT_EQ(client_word(entry, "team"), 2u);
    const std::uint32_t model = client_word(entry, "modelindex");
    EXPECT_NE(model, 0u);
    EXPECT_NE(client_word(entry, "attachModelIndex[0]"), model);
    // The tag was never put in the tag configstrings, so it goes as none.
    EXPECT_EQ(client_word(entry, "attachTagIndex[0]"), 0u);
    EXPECT_EQ(client_word(entry, "attachModelIndex[1]"), 0u);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
