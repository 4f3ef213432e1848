// A CoD1 client's gamestate carries the baselines of the level's spawned
// entities: a real brov-server on the demo install, whose map holds a door
// and a mounted gun, and the protocol test client, on 1.1 and UO.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod1_demo_turret.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The eType words of the game's numbering that these states keep under
// every CoD1 protocol: a door (a mover) and a turret.
constexpr std::uint32_t MOVER_TYPE = 5;
constexpr std::uint32_t TURRET_TYPE = 11;

// One baseline cut down to what the test compares: its type and its horizontal position. The
// height is left out.
struct BaselineView {
    std::uint32_t type = 0;
    float x = 0.0f, y = 0.0f;
};

// Turns the raw words of each baseline into a view. The word positions are looked up by field name
// in the table of the given protocol, so no index is fixed here. If a name is missing the result
// is empty, and a baseline too short for one of the three words is skipped; both then show up as
// failed expectations and not as a read out of range.
std::vector<BaselineView> baseline_views(const tools::Cod1Gamestate& state, std::int32_t protocol) {
    // The result is dereferenced at once, so the protocol must be one that has a netfield table.
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(static_cast<std::uint32_t>(protocol));
    const std::optional<std::size_t> type = net::find_row(set.entity, "eType");
    const std::optional<std::size_t> rx = net::find_row(set.entity, "pos.trBase[0]");
    const std::optional<std::size_t> ry = net::find_row(set.entity, "pos.trBase[1]");
    std::vector<BaselineView> out;
    if (!type || !rx || !ry) return out;
    for (const auto& [number, words] : state.baselines) {
        if (*type >= words.size() || *rx >= words.size() || *ry >= words.size()) continue;
        // The type is an integer and is taken as it is, while the coordinates are floats carried
        // as 32-bit words. Their bits are reinterpreted, not converted: 0x3F800000 becomes 1.0.
        out.push_back({words[*type], std::bit_cast<float>(words[*rx]), std::bit_cast<float>(words[*ry])});
    }
    return out;
}

bool has_baseline(const std::vector<BaselineView>& views, std::uint32_t type, float x, float y) {
    for (const BaselineView& v : views) {
        // Each axis must differ by less than half a unit, so 100.25 matches 100 but 100.5 does
        // not.
        if (v.type == type && std::fabs(v.x - x) < 0.5f && std::fabs(v.y - y) < 0.5f) return true;
    }
    return false;
}

// The parameter is the protocol number, which is given to both the server and the client.
class Cod1BaselinesProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1BaselinesProcess, TheGamestateCarriesTheDoorsAndTheTurretsBaselines) {
    const std::int32_t protocol = GetParam();
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(
        demo_server_options(t, port, {"--set", "sv_pure=0", "--set", "protocol=" + std::to_string(protocol)}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    tools::Cod1ClientOptions options;
    options.port = port;
    options.protocol = protocol;
    options.name = "tester";
    Result<tools::Cod1TestClient> made = tools::Cod1TestClient::create(options);
    ASSERT_TRUE(made) << made.error().joined();
    tools::Cod1TestClient& client = *made;
    // The order matters: the challenge comes first, then the connection, then the gamestate, which
    // is dereferenced below only because its arrival was asserted.
    ASSERT_TRUE(client.get_challenge()) << client.last_oob_reply() << server.err();
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    const std::vector<BaselineView> views = baseline_views(*client.gamestate(), protocol);
    EXPECT_TRUE(has_baseline(views, TURRET_TYPE, tools::COD1_DEMO_TURRET_ORIGIN[0], tools::COD1_DEMO_TURRET_ORIGIN[1]))
        << client.gamestate()->baselines.size() << " baselines";
    std::size_t movers = 0;
    // Counts by type alone, so an additional mover anywhere in the map fails the test as well as a
    // missing one.
    for (const BaselineView& v : views) movers += v.type == MOVER_TYPE ? 1 : 0;
    // The demo map's two doors.
    EXPECT_EQ(movers, 2u) << client.gamestate()->baselines.size() << " baselines";
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1BaselinesProcess, ::testing::Values(1, 22),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             // Names the cases protocol_1 and protocol_22. GoogleTest allows only
                             // letters, digits and underscores in such a name.
                             return "protocol_" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace brov::test
