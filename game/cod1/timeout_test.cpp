/*
 * Drives the timeout check over simulated server times and inspects the state it leaves behind.
 * The fixture builds a level with a timeout already called, and the tests adjust it before
 * stepping time or calling the check directly. Because the level keeps its changes between calls,
 * each test's steps depend on their order: the timeout has to end before its recovery can.
 */
#include "game/cod1/timeout.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/game_commands.h"
#include "engine/cvars.h"
#include "game/cod1/level_testing.h"
#include "game/rules_profile.h"
#include "gsc/vm/vm.h"

namespace brov::game::cod1 {
namespace {

// A level state of the protocol's game with an empty VM beside it.
struct TimeoutLevel {
    explicit TimeoutLevel(std::int32_t protocol)
        : state(testing::level_state_cod1(game::rules_profile_cod1(protocol))) {}
    std::unique_ptr<game::level::LevelState> state;
    gsc::vm::Vm vm = gsc::vm::create_vm();
};

// A 1.5 or UO level with clients 0, 3 and 7 live, the axis calling a 30 s
// timeout at server time 100000 with all of its bank.
struct TimeoutExpiry {
    explicit TimeoutExpiry(std::int32_t protocol) : level(std::make_unique<TimeoutLevel>(protocol)) {
        game::level::LevelState& s = *level->state;
        // Only these slots get an entity, so the gaps between them show that the command loop
        // skips empty slots instead of stopping at the first.
        for (std::uint32_t c : {0u, 3u, 7u}) (void)*s.table().init_client_entity(ctx(), c, nullptr);
        engine::set_cvar(s.cvars(), "g_timeoutRecovery", "5000");
        // A value other than "1", so the reset at the end of the recovery can be seen.
        engine::set_cvar(s.cvars(), "timescale", "0");
        s.votes.timeouts.bank_axis = 30000;
        s.votes.timeouts.bank_allies = 45000;
        s.votes.timeouts.length = 30000;
        s.votes.timeouts.start = 100000;
        s.votes.timeouts.calling_team = 1;
    }
    // Built on first use, which is already inside the constructor, and the same context is
    // returned afterwards.
    gsc::vm::ScriptCtx& ctx() {
        if (!ctx_) ctx_.emplace(level->vm.atoms(), level->vm.heap(), notifies, calls, level->vm.level(), level->vm.game());
        return *ctx_;
    }
    // Runs the check once per 50 ms frame from `from` and gives the first
    // server time at which it reported a change.
    std::int32_t first_change_from(std::int32_t from, std::int32_t to) {
        // Both ends are included. The scan stops at the first change and leaves the level as it is
        // then, so a second scan carries on from there; -1 means that nothing changed.
        for (std::int32_t now = from; now <= to; now += 50) {
            if (check_timeout_expiry(*level->state, now)) return now;
        }
        return -1;
    }
    const std::string& cs(std::uint64_t index) { return level->state->configstrings().table.at(index); }

    std::unique_ptr<TimeoutLevel> level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    // Declared last, so it is destroyed before the queues and the VM it was built from.
    std::optional<gsc::vm::ScriptCtx> ctx_;
};

TEST(CheckTimeoutExpiry, EndsTheTimeoutThenTheRecoveryOnBothVersions) {
    struct Case {
        std::int32_t protocol;
        std::uint64_t configstring;
    };
    // The two protocols keep the timeout text at different configstring indexes, while the timing
    // and bank results are the same.
    for (const Case& c : {Case{6, 1628}, Case{22, 1909}}) {
        SCOPED_TRACE(c.protocol);
        TimeoutExpiry t(c.protocol);
        game::level::LevelState& s = *t.level->state;
        // Read before the check because the counter carries over from one case to the next; only
        // growth from this point is compared.
        std::uint64_t last_sequence = current_game_command_sequence();

        // The scan starts before the timeout does. It is due at 100000 + 30000 = 130000, and that
        // exact frame already counts.
        EXPECT_EQ(t.first_change_from(99000, 140000), 130000);
        EXPECT_EQ(s.votes.timeouts.length, 0);
        EXPECT_EQ(s.votes.timeouts.bank_axis, 0);
        EXPECT_EQ(s.votes.timeouts.bank_allies, 45000);
        EXPECT_EQ(s.votes.timeouts.recovery_end, 135000);
        EXPECT_EQ(t.cs(c.configstring), "5000");
        // The explicit length covers the 24 characters of the name plus the trailing control byte.
        EXPECT_EQ(t.cs(c.configstring + 1), std::string("PATCH_1_5_TIMEOUT_ENDING\x15", 25));
        // The end of the timeout leaves `timescale` alone; only the end of the recovery sets it
        // back.
        EXPECT_EQ(engine::cvar_string_or(s.cvars(), "timescale", ""), "0");
        ASSERT_EQ(s.outgoing.commands.size(), 3u);
        EXPECT_EQ(s.outgoing.commands.back().sequence, current_game_command_sequence());
        const std::vector<std::uint8_t> clients{0, 3, 7};
        for (std::size_t i = 0; i < 3; ++i) {
            const QueuedServerCommand& q = s.outgoing.commands[i];
            EXPECT_TRUE(q.one_client);
            EXPECT_EQ(q.slot, clients[i]);
            EXPECT_EQ(q.text, "e \"PATCH_1_5_TIMEOUT_EXPIRED\"");
            EXPECT_EQ(q.text.size(), 29u);
            EXPECT_GT(q.sequence, last_sequence);
            last_sequence = q.sequence;
        }

        // The recovery ends in the first frame after its end, not at it.
        EXPECT_EQ(t.first_change_from(130050, 140000), 135050);
        EXPECT_EQ(s.votes.timeouts.recovery_end, 0);
        EXPECT_EQ(t.cs(c.configstring), "");
        EXPECT_EQ(engine::cvar_string_or(s.cvars(), "timescale", ""), "1");
        // Still the three from the timeout's end: finishing the recovery queues no command.
        EXPECT_EQ(s.outgoing.commands.size(), 3u);
        EXPECT_EQ(t.first_change_from(135100, 140000), -1);
    }
}

TEST(CheckTimeoutExpiry, AlliesPayFromTheirBankAndAMissingRecoveryEndsAtOnce) {
    TimeoutExpiry t(6);
    game::level::LevelState& s = *t.level->state;
    s.votes.timeouts.calling_team = 2;
    s.votes.timeouts.length = 20000;
    engine::set_cvar(s.cvars(), "g_timeoutRecovery", "");
    // The timeout was due at 120000, but this late call charges its length, not the time passed:
    // 45000 - 20000 = 25000.
    EXPECT_TRUE(check_timeout_expiry(s, 125000));
    EXPECT_EQ(s.votes.timeouts.bank_allies, 25000);
    EXPECT_EQ(s.votes.timeouts.bank_axis, 30000);
    EXPECT_EQ(s.votes.timeouts.recovery_end, 125000);
    EXPECT_EQ(t.cs(1628), "0");
    // A recovery end of the frame's own time is not yet passed.
    EXPECT_FALSE(check_timeout_expiry(s, 125000));
    EXPECT_TRUE(check_timeout_expiry(s, 125050));
    EXPECT_EQ(engine::cvar_string_or(s.cvars(), "timescale", ""), "1");
}

TEST(CheckTimeoutExpiry, NothingRunsNothingChanges) {
    TimeoutExpiry t(22);
    game::level::LevelState& s = *t.level->state;
    s.votes.timeouts.length = 0;
    // The start time lies far in the past here, yet a zero length alone keeps the check from
    // acting.
    EXPECT_FALSE(check_timeout_expiry(s, 1 << 30));
    EXPECT_TRUE(s.outgoing.commands.empty());
    EXPECT_EQ(t.cs(1909), "");
}

}  // namespace
}  // namespace brov::game::cod1
