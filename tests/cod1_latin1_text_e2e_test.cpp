// Text files written in Latin-1 reach CoD1 clients and query tools with
// their letters: a real brov-server on an install whose map gives the level
// a "message" with an 8-bit letter and whose archive holds a config in the
// same encoding, exec'd from the console; the protocol test client and
// quakestat read the byte 0xE9 where the files have it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "testing/test_output.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view WORLDSPAWN = "\"classname\" \"worldspawn\"\n";

TEST(Cod1Latin1Text, AMapMessageAndAnExecdHostNameKeepTheirByte) {
    TempDir t;
    tools::Bsp59Map map = tools::scene_demo_map();
    std::string& text = map.record.entity_string;
    const std::size_t at = text.find(WORLDSPAWN);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + WORLDSPAWN.size(), "\"message\" \"caf\xE9\"\n");
    tools::Cod1InstallOptions install;
    install.map_file = tools::write_bsp59(map);
    ASSERT_TRUE(tools::write_cod1_install(t.path(), install));
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "zz_latin.pk3",
                                 {{"brov_latin.cfg", "set sv_hostname \"Caf\xE9\"\n"}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--set", "sv_pure=0"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
    server.write_stdin("exec brov_latin.cfg\n");
    ASSERT_TRUE(server.wait_for("execing brov_latin.cfg", 10s)) << server.out() << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, 1, "tester");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->connect()) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();
    EXPECT_TRUE(holds_text(*client->gamestate(), "caf\xE9"));

    std::optional<std::string> status;
    for (int k = 0; k < 50 && !(status && status->find("\\sv_hostname\\Caf\xE9") != std::string::npos); ++k) {
        status = client->query("getstatus");
    }
    ASSERT_TRUE(status) << server.err();
    EXPECT_NE(status->find("\\sv_hostname\\Caf\xE9"), std::string::npos) << *status;

    if (std::system("command -v quakestat >/dev/null 2>&1") == 0) {
        const std::string address = "127.0.0.1:" + std::to_string(port);
        // The server name in hex, so that quakestat's own name transforms
        // leave the byte alone: "Caf" and 0xE9.
        std::string qstat = brov::testing::run_and_read("quakestat -cods " + address + " -hsn -raw , 2>&1");
        for (char& c : qstat) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(qstat.find(",436166e9,"), std::string::npos) << qstat;
    } else {
        ADD_FAILURE() << "quakestat is not installed";
    }
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
