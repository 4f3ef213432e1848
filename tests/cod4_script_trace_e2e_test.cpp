// A script of the CoD4 demo level traces a bullet line across the first
// duel point every frame and writes to the game log what it meets; once a
// test client stands there the line meets that client's entity.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The map's script: the demo's model, and the line across duel point A at
// chest height, through nothing else but the room's air.
std::string tracing_map_gsc() {
    const math::Vec3& a = tools::COD4_DEMO_DUEL_A;
    return fmt::format(R"(// a map whose script watches a line
main()
{{
	crate = spawn("script_model", ({mx}, {my}, 0));
	level thread watch_line();
}}

watch_line()
{{
	last = "";
	for (;;)
	{{
		t = bullettrace(({x}, {y0}, {z}), ({x}, {y1}, {z}), 1, undefined);
		text = "none";
		if (isdefined(t["entity"]))
			text = "" + t["entity"] getentitynumber();
		if (text != last)
			logprint("T;" + text + "\n");
		last = text;
		wait 0.05;
	}}
}}
)",
                       fmt::arg("mx", tools::COD4_DEMO_INTERMISSION[0]),
                       fmt::arg("my", tools::COD4_DEMO_INTERMISSION[1]), fmt::arg("x", a[0]),
                       fmt::arg("y0", a[1] - 60), fmt::arg("y1", a[1] + 60), fmt::arg("z", a[2] + 40));
}

TEST(Cod4ScriptTraceProcess, ABulletTraceAcrossAStandingClientMeetsItsEntity) {
    TempDir t;
    tools::Cod4DemoContent content;
    content.map_script = tracing_map_gsc();
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(
        cod4_demo_server_options(t, port, {"--set", "brov_duel=1", "--set", "g_logSync=1"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    const auto log = [&] { return read_text_file(t.path() / "main" / "games_mp.log"); };

    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "alpha", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    const std::optional<tools::Cod4Snapshot> standing = cod4_step_until(*client, cmd, [&](const tools::Cod4Snapshot& s) {
        return ps_word(s, "pm_type") == 0 && ps_word(s, "groundEntityNum") != 1023 &&
               log().find("T;0\n") != std::string::npos;
    });
    EXPECT_TRUE(standing) << log() << server.err();
    // Before the client stood there the line met nothing.
    EXPECT_LT(log().find("T;none\n"), log().find("T;0\n")) << log();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
    EXPECT_EQ(server.err().find("gsc: "), std::string::npos) << server.err();
}

}  // namespace
}  // namespace brov::test
