/*
 * Checks how work queued for a game frame reaches the host's slots: test clients, spawns, ammo
 * changes and the commands of a passed vote. The first tests call the install and drain functions
 * directly on a server's tables. The later ones use ProductFrame, which joins a server to a level
 * and runs G_RunFrame_cod1 over both. There the frame reads copied slot views but changes the
 * server's own slots through SlotsLentCod1, so the tests read results from the server and the
 * level's queues.
 */
#include "game/cod1/frame_queues.h"
#include "hosts/cod1/game_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "engine/stock_cvars.h"
#include "game/host/client_fields.h"
#include "game/script/clients.h"
#include "gsc/compile_testing.h"
#include "hosts/cod1/client_sync.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/sim_ops.h"
#include "hosts/cod1/slots_testing.h"
#include "testing/log_capture.h"

// The frame-queue tests that need the host: its install of test clients
// into its slot records and the host's product frame steps.

namespace brov::hosts::cod1 {
namespace {

using game::host::PendingSpawn;
using game::host::TestClientRequest;

// Compared as a whole, key order included, for the name bot1 and protocol 1. The protocol test
// below searches only for the tail, where the protocol number changes.
constexpr std::string_view BOT1_USERINFO =
    "\\cg_predictItems\\1\\cl_anonymous\\0\\handicap\\100\\color\\4\\head\\default\\model\\multi\\snaps\\20"
    "\\rate\\5000\\name\\bot1\\protocol\\1\\ip\\bot";

// ---------------------------------------------------------------------------
// Test clients.

TEST(InstallTestClient, SlotsGetTheirLoopbackPortsTheFixedUserinfoAndAnInGamePlayer) {
    ServerStateCod1 server = testing::server_cod1(8, 1);
    brov::testing::LogCapture log("install_test_client.log");
    // After the three tables come the client count, slot, test client number, name, protocol and
    // time. With a count of 8, slots 0 and 7 are the first and last that can be filled.
    install_test_client_cod1(server.slots, server.engine.clients, server.table.slots, 8, 0, 3, "bot1", 1, 750);
    install_test_client_cod1(server.slots, server.engine.clients, server.table.slots, 8, 7, 4, "bot2", 1, 750);

    struct Want {
        std::size_t slot;
        std::uint16_t port;
        std::uint16_t number;
    };
    // The port falls by one for each slot from 65000, so slot 7 gets 65000 - 7 = 64993 and no two
    // slots share a remote address. The number is independent of the slot: slot 7 holds number 4.
    for (const Want w : {Want{0, 65000, 3}, Want{7, 64993, 4}}) {
        SCOPED_TRACE(w.slot);
        ASSERT_TRUE(server.slots[w.slot].has_value());
        const ClientSlotCod1& s = *server.slots[w.slot];
        const engine::ClientConn& s_conn = server.engine.clients[w.slot];
        EXPECT_EQ(s_conn.remote, platform::SocketAddress::v4(0x7F000001u, w.port));
        EXPECT_EQ(s_conn.qport, 0);
        EXPECT_EQ(s_conn.challenge, 0);
        EXPECT_EQ(s_conn.state, CS_ACTIVE);
        EXPECT_TRUE(s_conn.bot);
        EXPECT_EQ(s.test_client_number, w.number);
        // Both command times take the passed time itself, 750, with no offset.
        EXPECT_EQ(s.command_time, (std::array<std::int32_t, 2>{750, 750}));
        ASSERT_TRUE(s.player.has_value());
        EXPECT_EQ(s.player->move.ps.origin, (math::Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(s.player->move.ps.variant, 0);
    }
    EXPECT_EQ(server.engine.clients[0].userinfo, BOT1_USERINFO);
    EXPECT_EQ(server.slots[0]->name, "bot1");
    const std::string text = log.text();
    EXPECT_NE(text.find("client 0 bot1 connected (test client)"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::server::slots"), std::string::npos) << text;
    EXPECT_NE(text.find("client 7 bot2 connected (test client)"), std::string::npos) << text;
}

TEST(InstallTestClient, TheProtocolNumberAndGameVersionFollowTheRunningGame) {
    struct Case {
        std::int32_t protocol;
        std::uint8_t variant;
    };
    // The protocol number goes into the userinfo as it is, while the player gets the smaller
    // variant derived from it: 1 gives 0, 6 gives 1 and 22 gives 2.
    for (const Case c : {Case{1, 0}, Case{6, 1}, Case{22, 2}}) {
        SCOPED_TRACE(c.protocol);
        ServerStateCod1 server = testing::server_cod1(4, c.protocol);
        install_test_client_cod1(server.slots, server.engine.clients, server.table.slots, 4, 2, 0, "bot0", c.protocol, 0);
        const ClientSlotCod1& s = *server.slots[2];
        const engine::ClientConn& s_conn = server.engine.clients[2];
        EXPECT_NE(s_conn.userinfo.find("\\protocol\\" + std::to_string(c.protocol) + "\\ip\\bot"),
                  std::string::npos);
        EXPECT_EQ(s.player->move.ps.variant, c.variant);
    }
}

TEST(InstallTestClient, ASlotPastTheCountChangesNothingAndAnOccupantIsReplacedSilently) {
    ServerStateCod1 server = testing::server_cod1(8, 1);
    // Slot 8 with a count of 8 is the first one outside the range. The call returns without
    // filling any slot.
    install_test_client_cod1(server.slots, server.engine.clients, server.table.slots, 8, 8, 1, "bot1", 1, 0);
    for (const std::optional<ClientSlotCod1>& s : server.slots) EXPECT_FALSE(s.has_value());

    testing::place_client(server, 3, testing::PUBLIC_CLIENT, "occupant");
    // The capture opens after the occupant is placed, so a line with that name could only come
    // from the replacement.
    brov::testing::LogCapture log("replace_test_client.log");
    install_test_client_cod1(server.slots, server.engine.clients, server.table.slots, 8, 3, 1, "bot1", 1, 0);
    ASSERT_TRUE(server.slots[3].has_value());
    EXPECT_EQ(server.slots[3]->name, "bot1");
    // The replaced client is sent nothing: no datagram is queued for it.
    EXPECT_TRUE(server.outgoing.empty());
    const std::string text = log.text();
    EXPECT_EQ(text.find("occupant"), std::string::npos) << text;
    EXPECT_NE(text.find("client 3 bot1 connected (test client)"), std::string::npos) << text;
}

TEST(DrainTestClients, InstallsEveryQueuedRequestAndEmptiesTheQueue) {
    ServerStateCod1 server = testing::server_cod1(4, 22);
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    // Each request holds a slot, a number and a name. Slot 9 does not exist on this server of
    // four, so its request is dropped, yet it still leaves the queue and does not keep the one
    // after it from filling slot 3.
    level->state->test_clients.pending = {TestClientRequest{1, 5, "bot5"}, TestClientRequest{9, 6, "bot6"},
                                          TestClientRequest{3, 7, "bot7"}};
    SlotsLentCod1 lent_slots(server.slots, server.engine.clients, server.table.slots);
    drain_test_clients_cod1(*level, lent_slots, 22, 400);
    EXPECT_TRUE(level->state->test_clients.pending.empty());
    ASSERT_TRUE(server.slots[1].has_value());
    ASSERT_TRUE(server.slots[3].has_value());
    EXPECT_EQ(server.slots[1]->name, "bot5");
    EXPECT_EQ(server.slots[3]->test_client_number, 7);
    EXPECT_EQ(server.slots[3]->command_time[0], 400);
}

// ---------------------------------------------------------------------------
// A frame over the product steps and a record's slots.

// The slot views `run_game_frame_cod1` lends the frame.
std::vector<FrameSlotCod1> frame_slots(const ServerStateCod1& server) {
    std::vector<FrameSlotCod1> slots(server.slots.size());
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        // A free slot keeps its default view, so the index of a view is always the index of its
        // slot.
        if (!server.slots[i]) continue;
        slots[i].in_use = true;
        slots[i].has_player = server.slots[i]->player.has_value();
        slots[i].last_usercmd = server.slots[i]->last_usercmd;
    }
    return slots;
}

// The script builtin `queue_bot` queues a test client for slot 2 as
// `addtestclient` does, counting it on the level state.
gsc::VmResult<gsc::Value> builtin_queue_bot(game::host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                            std::span<const gsc::Value>) {
    // The bot takes the count as it was before the increment: a counter of 1 gives bot1 and leaves
    // 2.
    const std::uint32_t n = host.test_clients.counter++;
    host.test_clients.pending.push_back({2, static_cast<std::uint16_t>(n), "bot" + std::to_string(n)});
    return gsc::Value();
}
const game::host::BuiltinEntry QUEUE_BOT_ENTRIES[] = {{"queue_bot", builtin_queue_bot}};

// A server of four slots and a level running the script in `source`, driven through the product
// steps. Both persist between runs, so a test can call run with rising times and follow a queue
// from one frame to the next.
struct ProductFrame {
    explicit ProductFrame(std::int32_t protocol, std::string_view source = "main() {}")
        : builtins(GameKind::Cod1, QUEUE_BOT_ENTRIES), server(testing::server_cod1(4, protocol)) {
        gsc::test::ScriptWorld world(gsc::ScriptDialect::Cod1);
        world.files["maps/mp/queue_test"] = std::string(source);
        auto loaded = world.load("maps/mp/queue_test");
        // ASSERT macros return from the function and so cannot be used in a constructor; a failed
        // load is recorded here and does not stop the test by itself.
        EXPECT_TRUE(loaded.has_value()) << loaded.error().msg;
        // The level takes over the script machine with the file already loaded, so start can find
        // its functions by name later.
        level = testing::level_cod1(protocol, std::move(world.vm), &builtins);
        level->state->own.cvars = engine::seed_retail_cvars_cod1(protocol);
        // One think result for each of the server's four slots.
        thinks.resize(4);
    }
    void start(std::string_view function) {
        gsc::vm::Vm& vm = level->vm;
        const gsc::FuncRef f = vm.intern_func_ref("maps/mp/queue_test", function);
        vm.start_thread(*level->state, f.file, f.name, gsc::Receiver::none(), {});
    }
    GameFrameOutput run(std::int32_t time) {
        // The views are copies, so they are taken anew for every frame; a bot installed by the
        // last frame would otherwise still look like a free slot. They and the lent table are
        // locals that the inputs refer to, and must live until the frame returns.
        std::vector<FrameSlotCod1> slots = frame_slots(server);
        FrameInputsCod1 inputs;
        inputs.slots = slots;
        SlotsLentCod1 lent_slots(server.slots, server.engine.clients, server.table.slots);
        lent_slots.lend_to(inputs);
        inputs.protocol = server.protocol.number;
        // Passed by address, so the frame can write the count back to the server, where it
        // outlasts this call's inputs.
        inputs.test_client_count = &server.level_starts.test_client_count;
        inputs.level_time = time;
        inputs.real_time = time;
        GameFrameResult r = G_RunFrame_cod1(level.get(), inputs, thinks, player_frame_steps_cod1());
        // A fatal error is reported with its text first. The std::get below then throws because
        // the result holds no output, which ends the test.
        if (auto* error = std::get_if<GameFrameError>(&r)) ADD_FAILURE() << "fatal error: " << error->text;
        return std::get<GameFrameOutput>(std::move(r));
    }
    // Puts a client with a fresh player straight into the slot, bypassing the entry into the
    // world, so no begin event is queued. The variant has to be set by hand to match the server's
    // protocol. The returned reference holds until the slot's player is replaced.
    PlayerCod1& enter(std::size_t slot, std::string_view name = "player") {
        testing::place_client(server, slot, testing::v4(203, 0, 113, static_cast<std::uint8_t>(10 + slot)), name);
        PlayerCod1& p = server.slots[slot]->player.emplace(new_player_cod1({}, 0.0f, {}));
        p.move.ps.variant = protocol_variant_cod1(server.protocol.number);
        return p;
    }

    // Declared before the level, which is given a pointer to this set, so that it is destroyed
    // after it.
    game::host::BuiltinSet builtins;
    ServerStateCod1 server;
    std::unique_ptr<LevelCod1> level;
    std::vector<ThinkResultCod1> thinks;
};

TEST(FrameQueues, ATestClientAScriptAddsIsInstalledInThatFrameAndTheCountersAgree) {
    ProductFrame f(1, "main() { wait 0.05; queue_bot(); }");
    // The server's count seeds the level's counter. Starting from 1, the script's first bot is
    // number 1, named bot1, and all three counters end at 2.
    f.server.level_starts.test_client_count = 1;
    f.start("main");
    f.run(50);
    EXPECT_FALSE(f.server.slots[2].has_value()) << "the thread waits for the scheduler pass";
    // At time 100 the wait is over: the script queues the bot and the same frame's drain installs
    // it, leaving the queue empty.
    f.run(100);
    ASSERT_TRUE(f.server.slots[2].has_value());
    EXPECT_EQ(f.server.slots[2]->name, "bot1");
    EXPECT_TRUE(f.level->state->test_clients.pending.empty());
    EXPECT_EQ(f.server.level_starts.test_client_count, 2u);
    EXPECT_EQ(f.level->test_client_count, 2u);
    EXPECT_EQ(f.level->state->test_clients.counter, 2u);
}

// ---------------------------------------------------------------------------
// Spawns.

PendingSpawn spawn_of(std::uint64_t client, std::uint8_t mode, math::Vec3 origin = {10.0f, 20.0f, 30.0f}) {
    PendingSpawn s;
    s.client = client;
    s.origin = origin;
    s.yaw = 90.0f;
    // Mode 0, the one queued below, leaves the client playing once the spawn is drained.
    s.spawn_mode = static_cast<game::host::SpawnMode>(mode);
    return s;
}

TEST(FrameQueues, ASpawnQueuedDuringTheEntityPassWaitsForTheNextFrame) {
    // Replaces the entity pass with one that queues a spawn and an ammo change, and forwards the
    // two drains to the product steps. The spawn drain comes before the entity pass and the ammo
    // drain after it, so of two items queued side by side only the ammo change takes effect in
    // that frame.
    struct Steps final : game::cod1::testing::FrameStepsTesting {
        FrameStepsCod1& product = player_frame_steps_cod1();
        ServerStateCod1* server = nullptr;
        void drain_spawn_queue(LevelCod1& level, FrameInputsCod1& inputs) override {
            product.drain_spawn_queue(level, inputs);
        }
        void drain_ammo_ops(LevelCod1& level, FrameInputsCod1& inputs) override {
            product.drain_ammo_ops(level, inputs);
        }
        // What a damage callback run by an entity's step queues.
        void run_entity_pass(LevelCod1& level, FrameInputsCod1&) override {
            level.state->clients.spawns.push_back(spawn_of(0, 0));
            game::host::AmmoChange clip;
            clip.client = 0;
            clip.kind = game::host::AmmoChange::SET_CLIP;
            clip.index = 2;
            clip.value = 17;
            level.state->clients.ammo_changes.push_back(clip);
        }
    } steps;
    ProductFrame f(6);
    f.enter(0);
    // One set of views serves both frames, as slot 0 stays occupied by the same player throughout.
    std::vector<FrameSlotCod1> slots = frame_slots(f.server);
    FrameInputsCod1 inputs;
    inputs.slots = slots;
    SlotsLentCod1 lent_slots(f.server.slots, f.server.engine.clients, f.server.table.slots);
    lent_slots.lend_to(inputs);
    inputs.protocol = 6;
    inputs.level_time = 50;
    G_RunFrame_cod1(f.level.get(), inputs, f.thinks, steps);
    const PlayerCod1& p = *f.server.slots[0]->player;
    EXPECT_EQ(p.session(), LifeState::Spectating);
    // The spawn is still queued, not lost: the player remains a spectator for the rest of this
    // frame.
    EXPECT_EQ(f.level->state->clients.spawns.size(), 1u);
    // The ammo op of the entity pass lands in the same frame.
    EXPECT_EQ(p.move.ps.ammoclip[2], 17);
    EXPECT_TRUE(f.level->state->clients.ammo_changes.empty());

    // The second frame drains the first frame's spawn before its own entity pass queues another,
    // so the player is now playing.
    inputs.level_time = 100;
    G_RunFrame_cod1(f.level.get(), inputs, f.thinks, steps);
    EXPECT_EQ(f.server.slots[0]->player->session(), LifeState::Playing);
}

// ---------------------------------------------------------------------------
// The vote step.

TEST(RunCheckVote, ThePassedVotesCommandsBecomeTheFramesFirstOutput) {
    ProductFrame f(1);
    game::level::LevelState& state = *f.level->state;
    // The deadline lies far beyond the frame's time of 50, so the vote ends through its two yes
    // votes and not by running out.
    state.votes.vote.deadline = 100000;
    state.votes.vote.yes = 2;
    state.votes.vote.vote_string = "map_restart";
    const GameFrameOutput out = f.run(50);
    // The output holds just the announcement to the clients; the voted map_restart is not among
    // this frame's vote commands.
    EXPECT_EQ(out.vote_commands, (std::vector<std::string>{"e \"GAME_VOTEPASSED\""}));
    EXPECT_EQ(state.votes.vote.deadline, 0);
}

}  // namespace
}  // namespace brov::hosts::cod1
