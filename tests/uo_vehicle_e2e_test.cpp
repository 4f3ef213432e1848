// A United Offensive level with a vehicle: a real brov-server on the UO demo
// install (its map holds a "script_vehicle" of type "jeep_test", its
// vehicles/ folder the jeep's definition and a file without the header) and
// the protocol test client speaking protocol 22. The server refuses the bad
// file and the client's snapshots carry the jeep as a vehicle entity.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/configstrings.h"
#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct VehicleWords {
    std::uint32_t etype = 0;
    std::uint32_t surf_type = 0;
    std::uint32_t origin2_0 = 0;
    float origin2_1 = 0.0f;
    std::uint32_t origin2_2 = 0;
    std::uint32_t other_entity = 0;
    std::uint32_t xmodel = 0;
    float x = 0.0f;
    float y = 0.0f;
};

std::optional<VehicleWords> vehicle_in(const tools::Cod1Snapshot& snap) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(PROTOCOL_UO);
    const auto word = [&](const std::vector<std::uint32_t>& words, std::string_view name) -> std::optional<std::uint32_t> {
        const std::optional<std::size_t> row = net::find_row(set.entity, name);
        if (!row || *row >= words.size()) return std::nullopt;
        return words[*row];
    };
    for (const auto& [number, words] : snap.frame.entities) {
        const std::optional<std::uint32_t> etype = word(words, "eType");
        if (!etype || *etype != VEHICLE_ETYPE_ON_WIRE) continue;
        VehicleWords v;
        v.etype = *etype;
        v.surf_type = word(words, "surfType").value_or(0);
        v.origin2_0 = word(words, "origin2[0]").value_or(0);
        v.origin2_1 = std::bit_cast<float>(word(words, "origin2[1]").value_or(0));
        v.origin2_2 = word(words, "origin2[2]").value_or(0);
        v.other_entity = word(words, "otherEntityNum").value_or(0);
        v.xmodel = word(words, "xmodel").value_or(0);
        v.x = std::bit_cast<float>(word(words, "pos.trBase[0]").value_or(0));
        v.y = std::bit_cast<float>(word(words, "pos.trBase[1]").value_or(0));
        return v;
    }
    return std::nullopt;
}

TEST(UoVehicleProcess, TheLevelRefusesABadFileAndSendsTheJeep) {
    TempDir dir;
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path()));

    const std::uint16_t port = free_udp_port();
    const std::string map(tools::UO_VEHICLE_MAP);
    ProcessOptions o;
    o.args = {map,         "--game-dir", dir.path().string(), "--mod-dir", "uo",      "--port", std::to_string(port),
              "--set",     "net_ip=127.0.0.1", "--set",        "sv_pure=0", "--set", "protocol=22"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + map, 20s)) << server.err();
    EXPECT_NE(server.err().find("vehicles/bad: not a VEHICLEFILE"), std::string::npos) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, PROTOCOL_UO, "watcher");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    ASSERT_TRUE(enter_world(client)) << server.err();

    // The model's index: its place in the model range of the gamestate,
    // counted from 1.
    const engine::ConfigStringLayout& layout = engine::cs_layout_for_cod1_protocol(PROTOCOL_UO);
    const auto& models = layout.range(engine::ConfigStringKind::Model);
    std::optional<std::uint32_t> model_place;
    for (const auto& [index, text] : client.gamestate()->configstrings) {
        if (text == tools::UO_DEMO_VEHICLE_MODEL && index >= models.first && index <= models.last) {
            model_place = static_cast<std::uint32_t>(index - models.first + 1);
        }
    }
    ASSERT_TRUE(model_place) << server.err();

    std::optional<VehicleWords> seen;
    for (int k = 0; k < 100 && !seen; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        answer_snapshot(client, *snap, 0);
        seen = vehicle_in(*snap);
    }
    ASSERT_TRUE(seen) << server.err();
    EXPECT_EQ(seen->surf_type, 1u);  // "4 wheel"
    EXPECT_EQ(seen->origin2_0, 127u);
    // The gunner gun yaw. The spawn's -150 lasts only until the jeep's first
    // think, 50 ms in, publishes its physics pose; with no gunner that yaw
    // stays at the 0 it starts from, and the first snapshot comes later.
    EXPECT_EQ(seen->origin2_1, 0.0f);
    EXPECT_EQ(seen->origin2_2, 127u);
    EXPECT_EQ(seen->other_entity, 1023u);
    EXPECT_EQ(seen->xmodel, *model_place);
    EXPECT_EQ(seen->x, tools::UO_DEMO_VEHICLE_ORIGIN[0]);
    EXPECT_EQ(seen->y, tools::UO_DEMO_VEHICLE_ORIGIN[1]);

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
