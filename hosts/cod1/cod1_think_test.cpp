#include "game/cod1/think.h"
#include "hosts/cod1/game_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/area/area_tree.h"
#include "game/script/clients.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/client_sync.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/seeded_pass_testing.h"
#include "game/cod1/think_recording_testing.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

// The think tests that need the host itself: its entering of a client into
// the world, and its frame hook and frame steps over the record's kept lists
// (the twin records). The think's own tests, on a slot table of the game
// halves, sit beside it in game/cod1.

namespace brov::hosts::cod1 {
namespace {

using brov::cod1::UserCmdCod1;

using RecordingThinkSteps = game::cod1::testing::RecordingThinkSteps<ServerStateCod1>;
using game::cod1::testing::Slice;
using game::cod1::testing::PassSeen;
using game::cod1::testing::seen_of_pass;

constexpr std::int32_t GAME_TIME = 10000;
constexpr std::int32_t T50 = GAME_TIME - 50;

// A record of four slots at GAME_TIME, no level.
ServerStateCod1 think_server() {
    ServerStateCod1 server = testing::server_cod1(4, 6);
    server.server_time = GAME_TIME;
    return server;
}

// An entered client in `index`: session 1 (spectator) unless `playing`, its
// command time `command_time`.
PlayerCod1& enter(ServerStateCod1& server, std::size_t index, std::int32_t command_time,
                  bool playing = false) {
    ClientSlotCod1& slot = testing::place_client(
        server, index, testing::v4(203, 0, 113, static_cast<std::uint8_t>(10 + index)),
        "p" + std::to_string(index), CS_ACTIVE, static_cast<std::uint16_t>(1000 + index));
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

void queue(ServerStateCod1& server, std::size_t index, std::uint64_t packet, const UserCmdCod1& cmd) {
    server.slots[index]->usercmds.push_back(QueuedUserCmdCod1{cmd, packet});
}

// ---------------------------------------------------------------------------
// The think's windows and backlog.

TEST(ClientThink, TheEnteringAndTheThinkWindowsAreTheirOwn) {
    // Entering holds a usercmd's time to [game time - 1000, game time + 200];
    // the think holds it to [T50 - 1000, T50 + 200], T50 being the game time
    // 50 ms earlier.
    ServerStateCod1 server = think_server();
    testing::place_client(server, 0, testing::PUBLIC_CLIENT, "early", CS_PRIMED, 1000);
    client_enter_world_cod1(server, 0, usercmd(GAME_TIME + 5000));
    ASSERT_TRUE(server.slots[0]->player.has_value());
    EXPECT_EQ(server.slots[0]->command_time[1], GAME_TIME + 200);

    server.slots[0]->command_time[1] = T50 - 5000;
    queue(server, 0, 1, usercmd(T50 - 3000));
    RecordingThinkSteps steps(server);
    run_client_commands_cod1(server, steps);
    const std::vector<Slice> slices = steps.slices_of(0);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices.back().time, T50 - 1000);
    queue(server, 0, 2, usercmd(GAME_TIME + 5000));
    run_client_commands_cod1(server, steps);
    EXPECT_EQ(server.slots[0]->command_time[1], T50 + 200);
}

// ---------------------------------------------------------------------------
// The product move on a map.

TEST(ClientThinkEndToEnd, AJustEnteredSpectatorFliesAlongItsViewYaw) {
    ServerStateCod1 server = think_server();
    server.game_world.level_world = std::make_shared<game::level::LevelWorld>(
        [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
    server.level.emplace(std::move(*testing::level_cod1(6)));
    LevelCod1& level = *server.level;
    game::level::LevelState& state = *level.state;
    state.geometry.area_tree = game::area::build_level_area_tree({-256.0f, -256.0f, 0.0f}, {256.0f, 256.0f, 256.0f});
    testing::place_client(server, 0, testing::PUBLIC_CLIENT, "flyer", CS_PRIMED, 1000);
    client_enter_world_cod1(server, 0, usercmd(GAME_TIME - 1000));
    {
        game::script::ThrowawayCtx scratch(level.vm);
        ASSERT_TRUE(game::script::spawn_client_entity(level, scratch.ctx, 0, "flyer").has_value());
    }
    PlayerCod1& player = *server.slots[0]->player;
    ASSERT_EQ(player.move.ps.speed, 400.0f);
    // Where the connect callback would place it: mid-room, facing along +x
    // turned by 30 degrees.
    player.move.ps.origin = {-100.0f, -60.0f, 100.0f};
    player.move.ps.delta_angles[1] = static_cast<std::int32_t>(30.0f * 182.04445f);
    const math::Vec3 start = player.move.ps.origin;

    for (std::int32_t t = GAME_TIME - 950; t <= GAME_TIME - 50; t += 50) {
        UserCmdCod1 cmd = usercmd(t);
        cmd.forward_move = 127;
        queue(server, 0, static_cast<std::uint64_t>(t), cmd);
    }
    run_client_commands_cod1(server);

    const math::Vec3 end = player.move.ps.origin;
    for (float c : end) ASSERT_TRUE(std::isfinite(c));
    const float dx = end[0] - start[0];
    const float dy = end[1] - start[1];
    ASSERT_GT(std::hypot(dx, dy), 50.0f);
    const float yaw = player.move.ps.viewangles[1];
    ASSERT_NEAR(yaw, 30.0f, 0.01f);
    const float moved_yaw = std::atan2(dy, dx) * 180.0f / 3.14159265f;
    EXPECT_NEAR(std::remainder(moved_yaw - yaw, 360.0f), 0.0f, 1.0f);

    // A spectator has no contents, so its row holds the box at the new
    // origin without a node.
    const game::area::AreaLink& link = state.geometry.area_tree.links.at(0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(link.absmin[k], end[k]);
        EXPECT_GE(link.absmax[k], end[k]);
        EXPECT_LT(link.absmax[k] - link.absmin[k], 100.0f);
    }
    game::script::ThrowawayCtx scratch(level.vm);
    const std::optional<gsc::Value> origin =
        state.read_field(scratch.ctx, 0, state.table().generation(0), scratch.ctx.intern_exact("origin"));
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->as_vector(), end);
}

// ---------------------------------------------------------------------------
// The pass's lists kept from an earlier pass on the same thread.

// Four slots on the box room, three entered (two playing) with seeded
// usercmds.
ServerStateCod1 seeded_pass_server(std::uint32_t seed) {
    ServerStateCod1 server = think_server();
    server.game_world.level_world = std::make_shared<game::level::LevelWorld>(
        [] { return world::build_collision_world(tools::scene_box_room().record, {}); });
    game::cod1::testing::queue_seeded_pass(
        seed, T50, [&](std::size_t i, bool playing) { enter(server, i, T50 - 300, playing); },
        [&](std::size_t i, std::uint64_t packet, const UserCmdCod1& cmd) { queue(server, i, packet, cmd); });
    return server;
}

PassSeen run_seeded_pass(std::uint32_t seed) {
    ServerStateCod1 server = seeded_pass_server(seed);
    const std::vector<ThinkResultCod1> results = run_client_commands_cod1(server);
    return seen_of_pass(server.slots, results);
}

// The frame's hook writes the pass over the list the last frame left
// (longer, with other values); what it ends with is a fresh pass's list, and
// the next pass over the room handed on is one too.
TEST(ClientCommandPass, ResultsWrittenOverTheLastFramesListEqualAFreshPasss) {
    for (const std::uint32_t seed : {124u, 9u}) {
        SCOPED_TRACE(seed);
        PassSeen fresh;
        std::thread first([&] { fresh = run_seeded_pass(seed); });
        first.join();
        ServerStateCod1 server = seeded_pass_server(seed);
        ThinkResultCod1 stale;
        stale.first_command_time = 77;
        stale.usercmds_run = 5;
        stale.flags = 3;
        server.frame_driver.client_commands.assign(9, stale);
        cod1_hook_client_commands(server);
        EXPECT_EQ(server.frame_driver.client_commands.size(), 4u);
        EXPECT_TRUE(seen_of_pass(server.slots, server.frame_driver.client_commands) == fresh);
        EXPECT_TRUE(run_seeded_pass(seed) == fresh);
    }
}

// A level side whose game frame keeps a copy of each frame's list.
class ListCopyingSide final : public testing::Cod1LevelSideTesting {
  public:
    std::vector<std::vector<ThinkResultCod1>> lists;

    Status start_level_cod1(ServerStateCod1&, std::shared_ptr<fs::FileSet>) override { return ok(); }
    Result<GameFrameOutput> run_game_frame(ServerStateCod1&, const ClientCommandListCod1& list) override {
        lists.push_back(list);
        return GameFrameOutput{};
    }
};

// Four more seeded usercmds for each entered slot, later than its last.
void queue_seeded_frame(ServerStateCod1& server, std::mt19937& random, std::uint64_t& packet) {
    std::uniform_int_distribution<std::int32_t> step(1, 15);
    std::uniform_int_distribution<int> move(-127, 127);
    for (const std::size_t i : {0u, 1u, 3u}) {
        std::int32_t time = server.server_time - 60;
        for (int k = 0; k < 4; ++k) {
            time += step(random);
            UserCmdCod1 cmd = usercmd(time, static_cast<std::uint8_t>(random()));
            cmd.angles = {move(random) * 100, move(random) * 300, 0};
            cmd.forward_move = static_cast<std::int8_t>(move(random));
            queue(server, i, packet++, cmd);
        }
    }
}

// Frame after frame through the host's steps (the pass, the game frame, the
// messages and their archive, which hands the results' room back to the
// pass after next), every frame's list equals a pass on fresh lists over a
// twin record, and nothing of one frame shows in the next.
// A server whose level side copies each frame's list, and its twin, given the
// same seeded datagrams frame after frame.
struct TwinPassServers {
    explicit TwinPassServers(std::uint32_t seed)
        : server(seeded_pass_server(seed)), twin(seeded_pass_server(seed)), random(seed), twin_random(seed) {
        auto side = std::make_unique<ListCopyingSide>();
        frames = side.get();
        server.level_side = std::move(side);
    }
    // The next frame's time and datagrams, alike on both.
    void next_frame() {
        server.server_time += 50;
        twin.server_time += 50;
        queue_seeded_frame(server, random, packet);
        queue_seeded_frame(twin, twin_random, twin_packet);
    }
    // The twin's pass on a thread of its own, whose first pass starts on
    // fresh lists.
    PassSeen fresh_twin_pass() {
        PassSeen fresh;
        std::thread own([&] { fresh = seen_of_pass(twin.slots, run_client_commands_cod1(twin)); });
        own.join();
        return fresh;
    }

    ServerStateCod1 server;
    ServerStateCod1 twin;
    const ListCopyingSide* frames = nullptr;
    std::mt19937 random;
    std::mt19937 twin_random;
    std::uint64_t packet = 100;
    std::uint64_t twin_packet = 100;
};

TEST(ClientCommandPass, FramesOverTheRoomTheMessagesGaveBackEqualFreshPasses) {
    for (const std::uint32_t seed : {124u, 31u}) {
        SCOPED_TRACE(seed);
        TwinPassServers twins(seed);
        ServerStateCod1& server = twins.server;
        for (std::size_t frame = 0; frame < 8; ++frame) {
            SCOPED_TRACE(frame);
            if (frame > 0) twins.next_frame();
            server.run_client_commands();
            ASSERT_TRUE(server.run_game_frame());
            ServerStateCod1::WorkingSet working = server.prepare_messages();
            server.archive_client_snapshot(working);
            EXPECT_TRUE(server.frame_driver.client_commands.empty());
            EXPECT_GE(server.frame_driver.client_commands.capacity(), 4u);

            const PassSeen fresh = twins.fresh_twin_pass();
            ASSERT_EQ(twins.frames->lists.size(), frame + 1);
            EXPECT_TRUE(seen_of_pass(server.slots, twins.frames->lists.back()) == fresh);
            EXPECT_EQ(fresh.results.size(), 4u);
        }
    }
}

// Ticks that catch up run several frames before one message step, which
// sees only the first frame's list. The later frames' lists are kept as room,
// so once a catch-up tick has grown the rooms every pass finds room for every
// slot to hand its spare, and every frame's list still equals a pass on fresh
// lists over a twin record.
TEST(ClientCommandPass, CatchUpFramesPassOverKeptRoomAndEqualFreshPasses) {
    for (const std::uint32_t seed : {124u, 31u}) {
        SCOPED_TRACE(seed);
        TwinPassServers twins(seed);
        ServerStateCod1& server = twins.server;
        const FrameDriverCod1& driver = server.frame_driver;
        const std::size_t slots = server.slots.size();
        const std::array<std::uint32_t, 8> ticks = {1, 3, 2, 4, 1, 3, 2, 4};
        std::size_t frame = 0;
        for (std::size_t tick = 0; tick < ticks.size(); ++tick) {
            for (std::uint32_t i = 1; i <= ticks[tick]; ++i, ++frame) {
                SCOPED_TRACE(frame);
                if (frame > 0) twins.next_frame();
                // The pass hands the list it finds (or, moved out, the kept
                // room) to its spare as the next pass's room.
                if (tick >= 2) {
                    const std::size_t room = driver.client_commands.capacity() != 0
                                                 ? driver.client_commands.capacity()
                                                 : driver.catch_up_room.capacity();
                    EXPECT_GE(room, slots);
                }
                server.run_client_commands();
                if (i > 1) {
                    EXPECT_EQ(driver.catch_up_room.capacity(), 0u);
                }
                ASSERT_TRUE(server.run_game_frame());
                EXPECT_EQ(driver.catch_up_room.size(), 0u);

                const PassSeen fresh = twins.fresh_twin_pass();
                ASSERT_EQ(twins.frames->lists.size(), frame + 1);
                EXPECT_TRUE(seen_of_pass(server.slots, twins.frames->lists.back()) == fresh);
            }
            ServerStateCod1::WorkingSet working = server.prepare_messages();
            server.archive_client_snapshot(working);
            EXPECT_TRUE(driver.client_commands.empty());
        }
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
