/*
 * Drives the bot steps against a fake host that keeps connections in a vector and logs what is
 * asked of it. The tests compare the log, the stored connections and the bot state afterwards,
 * which covers both what a step does and what it leaves alone. Some go through the whole frame,
 * others call the delivery, the map load or the flag summary directly. The fake also samples the
 * bot-step marker during stores and ticks, since the marker is already restored when a step
 * returns.
 */
#include "bots/cod2/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/internal_error.h"

namespace brov::bots::cod2 {
namespace {

// A server host's connections with a log of what the steps asked of it.
struct RecordingHost final : Cod2BotHost {
    // A level counts as loaded unless the test says otherwise.
    bool level = true;
    std::vector<Cod2BotConnection> conns;
    std::vector<std::string> calls;
    std::vector<std::size_t> thinks;
    std::vector<std::size_t> begins;
    bool stored_in_bot_step = false;

    bool level_loaded() const override { return level; }
    std::size_t connection_count() const override { return conns.size(); }
    // at() throws on a slot out of range, so a step that asks for a bad slot fails the test.
    Cod2BotConnection connection(std::size_t slot) const override { return conns.at(slot); }
    void store_connection(std::size_t slot, const Cod2BotConnection& conn) override {
        stored_in_bot_step = in_bot_step();
        conns.at(slot) = conn;
    }
    std::vector<std::string> server_commands(std::size_t slot, std::int32_t first,
                                             std::int32_t last) const override {
        std::vector<std::string> out;
        // Counts in 64 bits: with last at 2147483647, a 32-bit counter would overflow on the final
        // increment.
        for (std::int64_t n = first; n <= last; ++n)
            out.push_back(std::to_string(slot) + ":" + std::to_string(n));
        return out;
    }
    void queue_client_begin(std::size_t slot) override {
        // Logged twice: `calls` gives the order among the steps, `begins` the slots.
        calls.push_back("begin");
        begins.push_back(slot);
    }
    std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t) override {
        calls.push_back("random");
        // Every slot asked gets a command, so whether a client thinks depends on its connection
        // alone.
        return brov::cod2::Cod2UserCmd{};
    }
    void client_think(std::size_t slot, const brov::cod2::Cod2UserCmd&) override { thinks.push_back(slot); }
    void flush_game_commands() override { calls.push_back("flush"); }
    void bot_upkeep() override { calls.push_back("upkeep"); }
    int ticks = 0;
    bool ticked_in_bot_step = false;
    void bot_tick() override {
        ++ticks;
        // Sampled inside the call, the only moment at which the marker can be seen set.
        ticked_in_bot_step = in_bot_step();
    }
};

// An occupied bot connection whose two acknowledgement counters start out equal.
Cod2BotConnection bot_conn(BotConnState state, std::int32_t acknowledged, std::int32_t last_sent) {
    Cod2BotConnection c;
    c.in_use = true;
    c.bot = true;
    c.state = state;
    c.acknowledged = acknowledged;
    c.acknowledged_sent = acknowledged;
    c.last_sent = last_sent;
    return c;
}

// Makes bots for these slots without looking at any connections, so a test can pair a bot with a
// free slot or one past the table.
Cod2BotHostState bots_in(std::initializer_list<std::uint64_t> slots) {
    Cod2BotHostState state;
    for (std::uint64_t slot : slots) state.bots[slot] = new_cod2_bot_state();
    return state;
}

// Follows the frame's path without a level: upkeep, then delivery, then the flush, and no tick.
TEST(Cod2BotFrame, WithNoLevelBotsBecomeActiveAcknowledgeAndTheGameCommandsFlush) {
    RecordingHost host;
    host.level = false;
    // Slot 0 has three unacknowledged commands and has yet to become active, slot 1 is up to date,
    // and slot 2 is not in use.
    host.conns = {bot_conn(BotConnState::Connected, 2, 5), bot_conn(BotConnState::Active, 7, 7), {}};
    std::optional<Cod2BotHostState> state = bots_in({0, 1, 2});
    cod2_bot_frame(state, host);
    EXPECT_EQ(host.conns[0].state, BotConnState::Active);
    EXPECT_EQ(host.conns[0].acknowledged, 5);
    EXPECT_EQ(host.conns[0].acknowledged_sent, 5);
    EXPECT_EQ(state->pending_server_commands.at(0), (std::vector<std::string>{"0:3", "0:4", "0:5"}));
    EXPECT_TRUE(state->pending_server_commands.at(1).empty());
    // A free slot's bot is passed over.
    EXPECT_EQ(state->pending_server_commands.count(2), 0u);
    EXPECT_EQ(host.ticks, 0);
    // Slot 2 is listed although it was passed over, because the list comes from the bot map and
    // not from the connections.
    EXPECT_EQ(state->bot_list, (std::vector<std::uint64_t>{0, 1, 2}));
    // No level: no random commands, no begin, one flush after the activation.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"upkeep", "flush"}));
    EXPECT_TRUE(host.thinks.empty());
    // Only the bots' tick runs inside the bot step's marker.
    EXPECT_FALSE(host.stored_in_bot_step);
}

TEST(Cod2BotFrame, ALastSentBelowTheNextAcknowledgementGivesAnEmptyList) {
    struct Case {
        std::int32_t acknowledged;
        std::int32_t last_sent;
        std::vector<std::string> list;
    };
    // The range starts one past the acknowledged number, so 5 and 6 give only command 6, and -1
    // and 1 give 0 and 1. The last two rows sit at the top of the 32-bit range, where one more
    // than 2147483647 must compare as greater and not wrap to a negative number.
    const Case cases[] = {{5, 3, {}},
                          {5, 5, {}},
                          {5, 6, {"0:6"}},
                          {-1, 1, {"0:0", "0:1"}},
                          {2147483646, 2147483647, {"0:2147483647"}},
                          {2147483647, 2147483647, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acknowledged);
        RecordingHost host;
        host.conns = {bot_conn(BotConnState::Active, c.acknowledged, c.last_sent)};
        Cod2BotHostState state = bots_in({0});
        deliver_bot_server_commands_cod2(state, host);
        EXPECT_EQ(state.pending_server_commands.at(0), c.list);
        // The counter takes last_sent even when that is lower: 5 acknowledged and 3 sent leaves 3.
        EXPECT_EQ(host.conns[0].acknowledged, c.last_sent);
        EXPECT_EQ(host.conns[0].acknowledged_sent, c.last_sent);
    }
}

// The bot becomes active in both runs; only the queued begin depends on the level.
TEST(Cod2BotFrame, AConnectedBotBeginsOnlyWhileALevelIsLoaded) {
    for (const bool level : {true, false}) {
        SCOPED_TRACE(level);
        RecordingHost host;
        host.level = level;
        host.conns = {bot_conn(BotConnState::Connected, 0, 0), bot_conn(BotConnState::Active, 0, 0)};
        Cod2BotHostState state = bots_in({0, 1});
        deliver_bot_server_commands_cod2(state, host);
        EXPECT_EQ(host.conns[0].state, BotConnState::Active);
        // Slot 1 was active from the start, so it is not begun again.
        EXPECT_EQ(host.begins, level ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
    }
}

// Puts a connected bot, an active bot and an active player side by side, with a level loaded and
// no bot state.
TEST(Cod2BotFrame, ATestClientNotActiveGetsNoThinkThoughItsCommandIsDrawn) {
    RecordingHost host;
    Cod2BotConnection human = bot_conn(BotConnState::Active, 0, 0);
    // Being active is not enough: a connection without the bot flag is skipped before a command is
    // drawn.
    human.bot = false;
    host.conns = {bot_conn(BotConnState::Connected, 0, 0), bot_conn(BotConnState::Active, 0, 0), human};
    std::optional<Cod2BotHostState> none;
    cod2_bot_frame(none, host);
    EXPECT_EQ(host.thinks, (std::vector<std::size_t>{1}));
    // Both bots drew a command; the player did not; without a bot state the
    // step ends there.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"upkeep", "random", "random"}));
    EXPECT_EQ(host.conns[0].state, BotConnState::Connected);
}

// With a level and a bot state the frame ends in the host's tick, and the marker must be set
// during it and clear after it.
TEST(Cod2BotFrame, WithALevelTheHostsTickRunsUnderTheMarker) {
    RecordingHost host;
    // Two commands are waiting and the bot is only connected, so a delivery by the frame itself
    // would show in the stored state.
    host.conns = {bot_conn(BotConnState::Connected, 0, 2)};
    std::optional<Cod2BotHostState> state = bots_in({0});
    cod2_bot_frame(state, host);
    EXPECT_EQ(host.ticks, 1);
    EXPECT_TRUE(host.ticked_in_bot_step);
    EXPECT_FALSE(in_bot_step());
    // The tick owns the delivery and the flush: the step itself does neither.
    EXPECT_EQ(host.conns[0].state, BotConnState::Connected);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "flush"), 0);
}

TEST(Cod2BotFrame, ABotSlotPastTheConnectionsIsAnInternalError) {
    RecordingHost host;
    host.conns = {bot_conn(BotConnState::Active, 0, 0)};
    // Slot 0 fits the single connection and is handled first; slot 4 is past the table and throws.
    Cod2BotHostState state = bots_in({0, 4});
    EXPECT_THROW(deliver_bot_server_commands_cod2(state, host), InternalError);
}

TEST(Cod2BotMapLoad, RebuildsTheWorldAndGivesEveryBotAFreshState) {
    Cod2BotHostState state = bots_in({3, 9});
    // Gives each bot some memory, so that a state left over from before the load would differ from
    // a fresh one.
    state.bots[3].entity_memory[5] = 100;
    state.bots[9].goal_times[1] = 2;
    std::vector<bool> rebuilt;
    bot_map_load_step_cod2(state, true, [&rebuilt](bool same) { rebuilt.push_back(same); });
    EXPECT_EQ(rebuilt, (std::vector<bool>{true}));
    // Both bots are still there: the load resets their states but does not remove them.
    EXPECT_EQ(state.bots.size(), 2u);
    for (const auto& [slot, bot] : state.bots) EXPECT_EQ(bot, new_cod2_bot_state()) << slot;
}

// Takes the two records through each position a flag can have, then asks for a team that does not
// exist.
TEST(Cod2CtfFlagSummary, AtBaseLyingAndCarriedFlags) {
    std::array<Cod2TeamFlagRecord, 2> flags{};
    flags[0].present = true;
    flags[0].at_base = 1;
    flags[0].position = {1.0f, 2.0f, 3.0f};
    flags[0].flag_entity = 80;
    flags[0].home = {10.0f, 0.0f, 0.0f};
    flags[0].value = 7;
    // Present, with at_base and carried left false, which is what counts as lying.
    flags[1].present = true;
    flags[1].position = {4.0f, 5.0f, 6.0f};
    flags[1].flag_entity = 81;
    flags[1].home = {-10.0f, 0.0f, 0.0f};
    flags[1].value = -2;

    std::vector<Cod2CtfFlagSummary> s = cod2_ctf_flag_summary(flags, 0, 2);
    ASSERT_EQ(s.size(), 2u);
    // At base.
    EXPECT_EQ(s[0].flag_entity, 80u);
    // Team 0's summary carries the home of team 1's flag, and the check on s[1] below covers the
    // reverse.
    EXPECT_EQ(s[0].enemy_home, (std::array<float, 3>{-10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(s[0].at_base, 1);
    EXPECT_EQ(s[0].at_base_position, flags[0].position);
    EXPECT_EQ(s[0].lying, 0);
    EXPECT_EQ(s[0].value, 7);
    // Lying in the field.
    EXPECT_EQ(s[1].enemy_home, flags[0].home);
    EXPECT_EQ(s[1].at_base, 0);
    EXPECT_EQ(s[1].lying, 1);
    EXPECT_EQ(s[1].lying_position, flags[1].position);
    EXPECT_EQ(s[1].value, -2);

    // Carried, at base or not, and an absent record: neither flag.
    flags[0].carried = 1;
    // The record keeps its position from before, so the zero lying_position expected below shows
    // that an absent flag's position is not copied.
    flags[1].present = false;
    s = cod2_ctf_flag_summary(flags, 0, 2);
    for (const Cod2CtfFlagSummary& one : s) {
        EXPECT_EQ(one.at_base, 0);
        EXPECT_EQ(one.lying, 0);
        EXPECT_EQ(one.lying_position, (std::array<float, 3>{}));
    }
    // Now carried away from its base; without the carried flag this record would count as lying.
    flags[0].at_base = 0;
    EXPECT_EQ(cod2_ctf_flag_summary(flags, 0, 1)[0].lying, 0);

    // Index 1 is valid, so the error comes on the second pass, at index 2.
    EXPECT_THROW((void)cod2_ctf_flag_summary(flags, 1, 3), InternalError);
}

}  // namespace
}  // namespace brov::bots::cod2
