/*
 * Checks how frame_msec_cod1 turns the timescale cvar into a frame step and what it writes to the
 * server record on the way. The step is 50 scaled by timescale, and whatever it falls short of or
 * exceeds 50 by goes to time_base, so game time plus time_base still moves 50 per frame. Protocol
 * 1 and a server without a level take the plain 50. The tests build their records with server_of.
 */
#include "hosts/cod1/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/game_commands.h"
#include "engine/cvars.h"
#include "game/cod1/frame.h"
#include "hosts/cod1/game_rules_testing.h"
#include "hosts/cod1/server_state.h"
#include "game/cod1/frame_testing.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod1 {
namespace {

using testing::level_cod1;

// A record of `protocol`, with a loaded level of it unless `loaded` is false.
ServerStateCod1 server_of(std::int32_t protocol, bool loaded = true) {
    ServerStateCod1 server;
    server.protocol.number = protocol;
    if (loaded) server.level.emplace(std::move(*level_cod1(protocol)));
    return server;
}

// The fallback text tells a missing cvar from a set one, so a test also notices if the call
// creates it.
std::string timescale_of(const ServerStateCod1& server) {
    return engine::cvar_string_or(server.cvars, "timescale", "<absent>");
}

TEST(FrameMsecCod1, TimescaleTable) {
    struct Case {
        std::optional<std::string> timescale;  // none: no such cvar
        std::uint32_t step;
        std::string after;
    };
    // Within the limits the step is 50 times the timescale, so 0.5 gives 25. A timescale of 200
    // would give 10000 but is held to 5000, and 0.001 would give 0.05 but is raised to 1. The -1
    // case is also written back as 0, while -1e-50 keeps its text.
    const std::vector<Case> cases{
        {"1", 50, "1"},      {"0.5", 25, "0.5"}, {"200", 5000, "200"}, {"0.001", 1, "0.001"},
        {"0", 0, "0"},       {"-1", 0, "0"},     {"abc", 0, "abc"},    {"2", 100, "2"},
        // Values that narrow to a single-precision zero count as zero.
        {"1e-30", 1, "1e-30"}, {"-1e-50", 0, "-1e-50"}, {"1e-50", 0, "1e-50"}, {std::nullopt, 0, "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timescale.value_or("<absent>"));
        ServerStateCod1 server = server_of(6);
        if (c.timescale) engine::set_cvar(server.cvars, "timescale", *c.timescale);
        // Starts as the opposite of the expected value, so the check below passes only if the call
        // sets paused itself.
        server.level->paused = c.step != 0;
        EXPECT_EQ(frame_msec_cod1(server), c.step);
        EXPECT_EQ(timescale_of(server), c.after);
        EXPECT_EQ(server.level->paused, c.step == 0);
        // time_base starts at 0 and may go negative: a step of 5000 leaves it at -4950.
        EXPECT_EQ(server.time_base, 50 - static_cast<std::int32_t>(c.step));
    }
}

TEST(FrameMsecCod1, Cod11AndNoLevelAlwaysStep50WithoutReadingTimescale) {
    {
        ServerStateCod1 server = server_of(1);
        // Under protocol 6 this value would step 0 and be rewritten to 0, so a step of 50 and
        // unchanged text show that it was ignored.
        engine::set_cvar(server.cvars, "timescale", "-1");
        server.level->paused = true;
        EXPECT_EQ(frame_msec_cod1(server), 50u);
        EXPECT_EQ(timescale_of(server), "-1");
        EXPECT_FALSE(server.level->paused);
        EXPECT_EQ(server.time_base, 0);
    }
    for (std::int32_t protocol : {6, 22}) {
        ServerStateCod1 server = server_of(protocol, false);
        engine::set_cvar(server.cvars, "timescale", "0.5");
        EXPECT_EQ(frame_msec_cod1(server), 50u);
        EXPECT_EQ(server.time_base, 0);
    }
}

TEST(FrameMsecCod1, HalfTimescaleMovesTheGameTime25AndTheServerTime50PerFrame) {
    ServerStateCod1 server = server_of(22);
    engine::set_cvar(server.cvars, "timescale", "0.5");
    server.server_time = 1000;
    server.time_base = 40;
    for (int frame = 1; frame <= 4; ++frame) {
        server.server_time += cod1_hook_frame_msec(server);
        EXPECT_EQ(server.server_time, 1000 + 25 * frame);
        // After frame 4 server_time is 1100 and time_base is 140, together 1240.
        EXPECT_EQ(server.time_base + server.server_time, 1040 + 50 * frame);
    }
}

TEST(FrameMsecCod1, TracesTheGameTimePlusTheStep) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "frame_msec_cod1.trace";
    ASSERT_TRUE(platform::open_tick_trace(path).has_value());
    ServerStateCod1 server = server_of(6);
    engine::set_cvar(server.cvars, "timescale", "0.5");
    server.server_time = 700;
    frame_msec_cod1(server);
    // The call does not advance server_time, which is still 700; without a level the step is 50,
    // hence 750 in the second trace line.
    server.level.reset();
    frame_msec_cod1(server);
    ASSERT_TRUE(platform::close_tick_trace().has_value());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"G_RunFrame time 725", "G_RunFrame time 750"}));
}

}  // namespace
}  // namespace brov::hosts::cod1
