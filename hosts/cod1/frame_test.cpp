#include "hosts/cod1/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/game_commands.h"
#include "engine/cvars.h"
#include "hosts/cod1/cod1_frame.h"
#include "hosts/cod1/cod1_frame_testing.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod1 {
namespace {

using testing::level_cod1;

// A record of `protocol`, with a loaded level of it unless `loaded` is false.
ServerStateCod1 server_of(std::int32_t protocol, bool loaded = true) {
    ServerStateCod1 server;
    server.protocol = protocol;
    if (loaded) server.level.emplace(std::move(*level_cod1(protocol)));
    return server;
}

std::string timescale_of(const ServerStateCod1& server) {
    return engine::cvar_string_or(server.cvars, "timescale", "<absent>");
}

TEST(FrameMsecCod1, TimescaleTable) {
    struct Case {
        std::optional<std::string> timescale;  // none: no such cvar
        std::uint32_t step;
        std::string after;
    };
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
        server.level->paused = c.step != 0;
        EXPECT_EQ(frame_msec_cod1(server), c.step);
        EXPECT_EQ(timescale_of(server), c.after);
        EXPECT_EQ(server.level->paused, c.step == 0);
        EXPECT_EQ(server.time_base, 50 - static_cast<std::int32_t>(c.step));
    }
}

TEST(FrameMsecCod1, Cod11AndNoLevelAlwaysStep50WithoutReadingTimescale) {
    {
        ServerStateCod1 server = server_of(1);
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
    server.level.reset();
    frame_msec_cod1(server);
    ASSERT_TRUE(platform::close_tick_trace().has_value());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"G_RunFrame time 725", "G_RunFrame time 750"}));
}

// A 1.5 or UO level with clients 0, 3 and 7 live, the axis calling a 30 s
// timeout at server time 100000 with all of its bank.
struct TimeoutExpiry {
    explicit TimeoutExpiry(std::int32_t protocol) : level(level_cod1(protocol)) {
        game::level::LevelState& s = *level->state;
        for (std::uint32_t c : {0u, 3u, 7u}) (void)*s.table().init_client_entity(ctx(), c, nullptr);
        engine::set_cvar(s.cvars(), "g_timeoutRecovery", "5000");
        engine::set_cvar(s.cvars(), "timescale", "0");
        s.timeouts.bank_axis = 30000;
        s.timeouts.bank_allies = 45000;
        s.timeouts.length = 30000;
        s.timeouts.start = 100000;
        s.timeouts.calling_team = 1;
    }
    gsc::vm::ScriptCtx& ctx() {
        if (!ctx_) ctx_.emplace(level->vm.atoms(), level->vm.heap(), notifies, calls, level->vm.level(), level->vm.game());
        return *ctx_;
    }
    // Runs the check once per 50 ms frame from `from` and gives the first
    // server time at which it reported a change.
    std::int32_t first_change_from(std::int32_t from, std::int32_t to) {
        for (std::int32_t now = from; now <= to; now += 50) {
            if (check_timeout_expiry(*level->state, now)) return now;
        }
        return -1;
    }
    const std::string& cs(std::uint64_t index) { return level->state->configstrings().table.at(index); }

    std::unique_ptr<LevelCod1> level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    std::optional<gsc::vm::ScriptCtx> ctx_;
};

TEST(CheckTimeoutExpiry, EndsTheTimeoutThenTheRecoveryOnBothVersions) {
    struct Case {
        std::int32_t protocol;
        std::uint64_t configstring;
    };
    for (const Case& c : {Case{6, 1628}, Case{22, 1909}}) {
        SCOPED_TRACE(c.protocol);
        TimeoutExpiry t(c.protocol);
        game::level::LevelState& s = *t.level->state;
        std::uint64_t last_sequence = current_game_command_sequence();

        EXPECT_EQ(t.first_change_from(99000, 140000), 130000);
        EXPECT_EQ(s.timeouts.length, 0);
        EXPECT_EQ(s.timeouts.bank_axis, 0);
        EXPECT_EQ(s.timeouts.bank_allies, 45000);
        EXPECT_EQ(s.timeouts.recovery_end, 135000);
        EXPECT_EQ(t.cs(c.configstring), "5000");
        EXPECT_EQ(t.cs(c.configstring + 1), std::string("PATCH_1_5_TIMEOUT_ENDING\x15", 25));
        EXPECT_EQ(engine::cvar_string_or(s.cvars(), "timescale", ""), "0");
        ASSERT_EQ(s.outgoing_commands.size(), 3u);
        EXPECT_EQ(s.outgoing_commands.back().sequence, current_game_command_sequence());
        const std::vector<std::uint8_t> clients{0, 3, 7};
        for (std::size_t i = 0; i < 3; ++i) {
            const QueuedServerCommand& q = s.outgoing_commands[i];
            EXPECT_TRUE(q.one_client);
            EXPECT_EQ(q.slot, clients[i]);
            EXPECT_EQ(q.text, "e \"PATCH_1_5_TIMEOUT_EXPIRED\"");
            EXPECT_EQ(q.text.size(), 29u);
            EXPECT_GT(q.sequence, last_sequence);
            last_sequence = q.sequence;
        }

        // The recovery ends in the first frame after its end, not at it.
        EXPECT_EQ(t.first_change_from(130050, 140000), 135050);
        EXPECT_EQ(s.timeouts.recovery_end, 0);
        EXPECT_EQ(t.cs(c.configstring), "");
        EXPECT_EQ(engine::cvar_string_or(s.cvars(), "timescale", ""), "1");
        EXPECT_EQ(s.outgoing_commands.size(), 3u);
        EXPECT_EQ(t.first_change_from(135100, 140000), -1);
    }
}

TEST(CheckTimeoutExpiry, AlliesPayFromTheirBankAndAMissingRecoveryEndsAtOnce) {
    TimeoutExpiry t(6);
    game::level::LevelState& s = *t.level->state;
    s.timeouts.calling_team = 2;
    s.timeouts.length = 20000;
    engine::set_cvar(s.cvars(), "g_timeoutRecovery", "");
    EXPECT_TRUE(check_timeout_expiry(s, 125000));
    EXPECT_EQ(s.timeouts.bank_allies, 25000);
    EXPECT_EQ(s.timeouts.bank_axis, 30000);
    EXPECT_EQ(s.timeouts.recovery_end, 125000);
    EXPECT_EQ(t.cs(1628), "0");
    // A recovery end of the frame's own time is not yet passed.
    EXPECT_FALSE(check_timeout_expiry(s, 125000));
    EXPECT_TRUE(check_timeout_expiry(s, 125050));
    EXPECT_EQ(engine::cvar_string_or(s.cvars(), "timescale", ""), "1");
}

TEST(CheckTimeoutExpiry, NothingRunsNothingChanges) {
    TimeoutExpiry t(22);
    game::level::LevelState& s = *t.level->state;
    s.timeouts.length = 0;
    EXPECT_FALSE(check_timeout_expiry(s, 1 << 30));
    EXPECT_TRUE(s.outgoing_commands.empty());
    EXPECT_EQ(t.cs(1909), "");
}

}  // namespace
}  // namespace brov::hosts::cod1
