#include "game/cod1/think.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/server_view_testing.h"
#include "game/cod1/think_recording_testing.h"

// The helpers sit in their own namespace: the unity batches of the test
// binary share one anonymous namespace, and these names are common.
namespace brov::game::cod1::think_test {
namespace {

using brov::cod1::UserCmdCod1;
using testing::ViewedServerCod1;

using RecordingThinkSteps = testing::RecordingThinkSteps<ViewedServerCod1>;
using testing::Slice;

constexpr std::int32_t GAME_TIME = 10000;
constexpr std::int32_t T50 = GAME_TIME - 50;

// A record of four slots at GAME_TIME, no level.
ViewedServerCod1 think_server() {
    ViewedServerCod1 server(4, 6);
    server.level.reset();
    server.server_time = GAME_TIME;
    return server;
}

// An entered client in `index`: session 1 (spectator) unless `playing`, its
// command time `command_time`.
PlayerCod1& enter(ViewedServerCod1& server, std::size_t index, std::int32_t command_time,
                  bool playing = false) {
    PlayerSlotCod1& slot = testing::place_slot(server.slots, index, "p" + std::to_string(index), CS_ACTIVE);
    slot.player = new_player_cod1({0.0f, 0.0f, 64.0f}, 0.0f, {});
    PlayerCod1& player = *slot.player;
    if (playing) respawn_player_cod1(player, LifeState::Playing, {0.0f, 0.0f, 8.0f}, 0.0f, {});
    slot.command_time = {command_time, command_time};
    return player;
}

UserCmdCod1 usercmd(std::int32_t time, std::uint8_t buttons = 0) {
    UserCmdCod1 cmd;
    cmd.server_time = time;
    cmd.buttons = buttons;
    return cmd;
}

void queue(ViewedServerCod1& server, std::size_t index, std::uint64_t packet, const UserCmdCod1& cmd) {
    server.slots[index]->usercmds.push_back(QueuedUserCmdCod1{cmd, packet});
}

// ---------------------------------------------------------------------------
// The command pass and the body list.

TEST(ClientCommandPass, RunsInterleavedPacketsInArrivalOrder) {
    ViewedServerCod1 server = think_server();
    enter(server, 0, T50 - 100);
    enter(server, 1, T50 - 100);
    queue(server, 0, 1, usercmd(T50 - 60));
    queue(server, 1, 2, usercmd(T50 - 50));
    queue(server, 0, 3, usercmd(T50 - 40));
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);

    std::vector<std::pair<std::size_t, std::int32_t>> order;
    for (const Slice& s : steps.slices) order.emplace_back(s.client, s.time);
    EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::int32_t>>{
                         {0, T50 - 60}, {1, T50 - 50}, {0, T50 - 40}}));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].usercmds_run, 2u);
    EXPECT_EQ(results[0].first_packet, 1u);
    EXPECT_EQ(results[0].last_packet, 3u);
    EXPECT_EQ(results[0].first_command_time, T50 - 60);
    EXPECT_EQ(results[0].last_command_time, T50 - 40);
    EXPECT_EQ(results[1].usercmds_run, 1u);
    EXPECT_EQ(results[2].usercmds_run, 0u);
    EXPECT_TRUE(server.slots[0]->usercmds.empty());
    EXPECT_TRUE(server.slots[1]->usercmds.empty());
}

// A body refresh leaves the list the plain erase and append leave, over
// seeded lists: the client's body anywhere, last, twice or missing, and a
// client with contents, without them, without a player or past the table.
TEST(RefreshPlayerBody, SeededListsEqualThePlainEraseAndAppend) {
    ViewedServerCod1 server(6, 6);
    server.level.reset();
    server.server_time = GAME_TIME;
    for (std::size_t i = 0; i < 5; ++i) {
        PlayerCod1& player = enter(server, i, T50, true);
        player.move.ps.origin = {static_cast<float>(10 * i), 2.0f, 3.0f};
        player.move.contents = i % 2 == 0 ? static_cast<std::int32_t>(game::cod1::CONTENTS_BODY_COD1) : 0;
    }
    const game::cod1::ServerViewCod1 view = server;
    const auto same = [](const std::vector<game::cod1::PlayerBody>& a, const std::vector<game::cod1::PlayerBody>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k].entity_num != b[k].entity_num || a[k].origin != b[k].origin || a[k].mins != b[k].mins ||
                a[k].maxs != b[k].maxs || a[k].contents != b[k].contents)
                return false;
        }
        return true;
    };
    for (const auto& [client, bodies] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}, {5, 0}, {7, 0}}) {
        game::cod1::ThinkContextCod1 alone;
        refresh_player_body(alone, view, client);
        EXPECT_EQ(alone.bodies.size(), bodies) << "client " << client;
    }
    std::mt19937 random(733);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const std::size_t client = random() % 8;
        game::cod1::ThinkContextCod1 ctx;
        for (unsigned k = random() % 9; k > 0; --k) {
            game::cod1::PlayerBody body;
            body.entity_num = random() % 3 == 0 ? static_cast<std::uint32_t>(client) : random() % 8;
            body.origin = {static_cast<float>(random() % 100), 0.0f, 0.0f};
            body.contents = random() % 4;
            ctx.bodies.push_back(body);
        }
        if (random() % 3 == 0) {
            game::cod1::PlayerBody last;
            last.entity_num = static_cast<std::uint32_t>(client);
            last.origin = {-1.0f, -2.0f, -3.0f};
            ctx.bodies.push_back(last);
        }
        // The plain list: the client's bodies erased, then its own body, as
        // a refresh of an empty list gives it, appended.
        game::cod1::ThinkContextCod1 alone;
        refresh_player_body(alone, view, client);
        std::vector<game::cod1::PlayerBody> expected = ctx.bodies;
        std::erase_if(expected, [&](const game::cod1::PlayerBody& b) { return b.entity_num == client; });
        expected.insert(expected.end(), alone.bodies.begin(), alone.bodies.end());

        refresh_player_body(ctx, view, client);
        EXPECT_TRUE(same(ctx.bodies, expected)) << "client " << client;
        if (::testing::Test::HasFailure()) return;
    }
}

// ---------------------------------------------------------------------------
// The think's windows and backlog, spectators and follow targets.

TEST(ClientThink, ALagOfThreeSecondsMovesOnlyTheLastSecond) {
    ViewedServerCod1 server = think_server();
    enter(server, 0, T50 + 200 - 3000);
    queue(server, 0, 1, usercmd(T50 + 200));
    RecordingThinkSteps steps(server);
    run_client_commands_cod1(server, steps);
    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_EQ(slices.size(), 16u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(slices[i].time, T50 + 200 - 1000 + 66 * static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(slices[i].frame_time, 66.0f * 0.001f);
    }
    EXPECT_EQ(slices[15].time, T50 + 200);
    EXPECT_EQ(slices[15].frame_time, 10.0f * 0.001f);
    EXPECT_EQ(server.slots[0]->command_time[1], T50 + 200);
}

TEST(ClientThink, AFutureUsercmdIsHeldAndLaterOnesOnlyKeepTheirInput) {
    ViewedServerCod1 server = think_server();
    PlayerCod1& player = enter(server, 0, T50 + 150);
    UserCmdCod1 first = usercmd(GAME_TIME + 100000);
    queue(server, 0, 1, first);
    UserCmdCod1 newer = usercmd(GAME_TIME + 200000, 0x10);
    newer.angles = {100, 200, 300};
    newer.forward_move = 90;
    newer.right_move = -40;
    queue(server, 0, 2, newer);
    UserCmdCod1 older = usercmd(GAME_TIME + 150000);
    older.angles = {7, 8, 9};
    queue(server, 0, 3, older);
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);

    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].time, T50 + 200);
    EXPECT_EQ(server.slots[0]->command_time[1], T50 + 200);
    EXPECT_EQ(results[0].usercmds_run, 1u);
    EXPECT_EQ(server.slots[0]->command_time[0], GAME_TIME + 200000);
    // The newest raw time kept its input; the older one did not.
    EXPECT_EQ(player.move.last_usercmd_angles, (std::array<std::int32_t, 3>{100, 200, 300}));
    EXPECT_EQ(player.move.ps.last_cmd_angles, (std::array<std::int32_t, 2>{100, 200}));
    EXPECT_EQ(player.think.button_10, 0x10);
    EXPECT_EQ(player.move.ps.last_forward_move, 90);
    EXPECT_EQ(player.move.ps.last_right_move, -40);
}

TEST(ClientThink, FortyUsercmdsRunThirtyTwoThenTheNewest) {
    ViewedServerCod1 server = think_server();
    enter(server, 0, T50 - 900);
    for (std::int32_t i = 0; i < 40; ++i)
        queue(server, 0, static_cast<std::uint64_t>(i + 1), usercmd(T50 - 800 + 10 * i));
    RecordingThinkSteps steps(server);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server, steps);
    EXPECT_EQ(results[0].usercmds_run, 33u);
    EXPECT_EQ(results[0].last_packet, 40u);
    EXPECT_EQ(results[0].last_command_time, T50 - 800 + 390);
    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices.back().time, T50 - 800 + 390);
    EXPECT_TRUE(server.slots[0]->usercmds.empty());
}

TEST(ClientThink, AFollowingSpectatorCyclesOnAttackAndRunsNoMove) {
    ViewedServerCod1 server = think_server();
    PlayerCod1& spectator = enter(server, 0, T50 - 500);
    enter(server, 1, T50 - 500, true);
    enter(server, 3, T50 - 500, true);
    queue(server, 0, 1, usercmd(T50 - 400, BUTTON_ATTACK));
    RecordingThinkSteps steps(server);
    run_client_commands_cod1(server, steps);
    ASSERT_TRUE(spectator.think.following);
    EXPECT_EQ(spectator.think.followed_client, 1u);

    struct Step {
        std::uint8_t buttons;
        std::uint32_t followed;
    };
    // Released, attack again: next; 0x20: previous; held: nothing.
    const Step steps_table[] = {
        {0, 1}, {BUTTON_ATTACK, 3},         {0, 3}, {BUTTON_FOLLOW_PREVIOUS, 1}, {BUTTON_FOLLOW_PREVIOUS, 1},
        {0, 1}, {BUTTON_FOLLOW_PREVIOUS, 3}};
    std::int32_t time = T50 - 390;
    std::uint64_t packet = 2;
    for (const Step& s : steps_table) {
        SCOPED_TRACE(time);
        queue(server, 0, packet++, usercmd(time, s.buttons));
        time += 10;
        run_client_commands_cod1(server, steps);
        EXPECT_TRUE(spectator.think.following);
        EXPECT_EQ(spectator.think.followed_client, s.followed);
    }
    EXPECT_TRUE(steps.slices_of(0).empty());
    for (const std::string& call : steps.calls) EXPECT_NE(call.back(), '0') << call;
    EXPECT_EQ(server.slots[0]->command_time[1], time - 10);
}

TEST(ClientThink, HoldingUseFlushesTheAccumulatorOnlyOnTheFirstUsercmd) {
    ViewedServerCod1 server = think_server();
    server.level = testing::level_cod1(6);
    PlayerCod1& player = enter(server, 0, T50 - 410, true);
    player.move.ps.weapon = 3;
    RecordingThinkSteps steps(server);
    steps.on_move = [](PlayerCod1& p) { ++p.move.ps.weapon; };
    for (std::int32_t i = 0; i < 3; ++i)
        queue(server, 0, static_cast<std::uint64_t>(i + 1), usercmd(T50 - 400 + 10 * i, BUTTON_USE));
    run_client_commands_cod1(server, steps);
    std::vector<std::uint8_t> notices;
    for (const WeaponChangeNotice& n : server.level->weapon_change_notices) notices.push_back(n.weapon);
    // The first use flushes the change to 4; the pass's end flushes the rest.
    EXPECT_EQ(notices, (std::vector<std::uint8_t>{4, 6}));
}

TEST(CycleFollowTarget, SkipsSlotsThatAreNotPlayingOrWhoseTeamIsBarred) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    const std::vector<std::uint8_t> playing{1, 0, 1, 1, 1};
    const std::vector<std::uint32_t> teams{1, 2, 2, 1, 2};
    // Bit 1 bars the axis.
    cycle_follow_target(player, -1, 0x02, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_TRUE(player.think.following);
    EXPECT_EQ(player.think.followed_client, 2u);
    cycle_follow_target(player, -1, 0x02, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_EQ(player.think.followed_client, 4u);
    cycle_follow_target(player, -1, 0x02, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_EQ(player.think.followed_client, 2u);
    EXPECT_EQ(player.move.ps.speed, 400.0f);
    // A spectator told whom to watch does not cycle; 0x10 in the view stops
    // its movement.
    cycle_follow_target(player, 3, 0x10, 0, BUTTON_ATTACK, 5, playing, teams);
    EXPECT_EQ(player.think.followed_client, 2u);
    EXPECT_EQ(player.move.ps.speed, 0.0f);
}

TEST(CycleFollowTarget, AFullTurnWithoutAMatchChangesNothing) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    const std::vector<std::uint8_t> playing{0, 0, 0};
    const std::vector<std::uint32_t> teams{0, 0, 0};
    cycle_follow_target(player, -1, 0, 0, BUTTON_FOLLOW_PREVIOUS, 3, playing, teams);
    EXPECT_FALSE(player.think.following);
    cycle_follow_target(player, -1, 0, 0, BUTTON_ATTACK, 0, playing, teams);
    EXPECT_FALSE(player.think.following);
}

}  // namespace
}  // namespace brov::game::cod1::think_test
