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

namespace brov::hosts::cod1 {
namespace {

using game::host::PendingSpawn;
using game::host::TestClientRequest;

constexpr std::string_view BOT1_USERINFO =
    "\\cg_predictItems\\1\\cl_anonymous\\0\\handicap\\100\\color\\4\\head\\default\\model\\multi\\snaps\\20"
    "\\rate\\5000\\name\\bot1\\protocol\\1\\ip\\bot";

// ---------------------------------------------------------------------------
// Test clients.

TEST(InstallTestClient, SlotsGetTheirLoopbackPortsTheFixedUserinfoAndAnInGamePlayer) {
    ServerStateCod1 server = testing::server_cod1(8, 1);
    brov::testing::LogCapture log("install_test_client.log");
    install_test_client_cod1(server.slots, 8, 0, 3, "bot1", 1, 750);
    install_test_client_cod1(server.slots, 8, 7, 4, "bot2", 1, 750);

    struct Want {
        std::size_t slot;
        std::uint16_t port;
        std::uint16_t number;
    };
    for (const Want w : {Want{0, 65000, 3}, Want{7, 64993, 4}}) {
        SCOPED_TRACE(w.slot);
        ASSERT_TRUE(server.slots[w.slot].has_value());
        const ClientSlotCod1& s = *server.slots[w.slot];
        EXPECT_EQ(s.remote, platform::SocketAddress::v4(0x7F000001u, w.port));
        EXPECT_EQ(s.qport, 0);
        EXPECT_EQ(s.challenge, 0);
        EXPECT_EQ(s.state, CS_ACTIVE);
        EXPECT_TRUE(s.is_bot);
        EXPECT_EQ(s.test_client_number, w.number);
        EXPECT_EQ(s.command_time, (std::array<std::int32_t, 2>{750, 750}));
        ASSERT_TRUE(s.player.has_value());
        EXPECT_EQ(s.player->move.ps.origin, (math::Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(s.player->move.ps.variant, 0);
    }
    EXPECT_EQ(server.slots[0]->userinfo, BOT1_USERINFO);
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
    for (const Case c : {Case{1, 0}, Case{6, 1}, Case{22, 2}}) {
        SCOPED_TRACE(c.protocol);
        ServerStateCod1 server = testing::server_cod1(4, c.protocol);
        install_test_client_cod1(server.slots, 4, 2, 0, "bot0", c.protocol, 0);
        const ClientSlotCod1& s = *server.slots[2];
        EXPECT_NE(s.userinfo.find("\\protocol\\" + std::to_string(c.protocol) + "\\ip\\bot"), std::string::npos);
        EXPECT_EQ(s.player->move.ps.variant, c.variant);
    }
}

TEST(InstallTestClient, ASlotPastTheCountChangesNothingAndAnOccupantIsReplacedSilently) {
    ServerStateCod1 server = testing::server_cod1(8, 1);
    install_test_client_cod1(server.slots, 8, 8, 1, "bot1", 1, 0);
    for (const std::optional<ClientSlotCod1>& s : server.slots) EXPECT_FALSE(s.has_value());

    testing::place_client(server, 3, testing::PUBLIC_CLIENT, "occupant");
    brov::testing::LogCapture log("replace_test_client.log");
    install_test_client_cod1(server.slots, 8, 3, 1, "bot1", 1, 0);
    ASSERT_TRUE(server.slots[3].has_value());
    EXPECT_EQ(server.slots[3]->name, "bot1");
    EXPECT_TRUE(server.outgoing.empty());
    const std::string text = log.text();
    EXPECT_EQ(text.find("occupant"), std::string::npos) << text;
    EXPECT_NE(text.find("client 3 bot1 connected (test client)"), std::string::npos) << text;
}

TEST(DrainTestClients, InstallsEveryQueuedRequestAndEmptiesTheQueue) {
    ServerStateCod1 server = testing::server_cod1(4, 22);
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    level->state->test_clients.pending = {TestClientRequest{1, 5, "bot5"}, TestClientRequest{9, 6, "bot6"},
                                          TestClientRequest{3, 7, "bot7"}};
    SlotsLentCod1 lent_slots(server.slots);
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
    const std::uint32_t n = host.test_clients.counter++;
    host.test_clients.pending.push_back({2, static_cast<std::uint16_t>(n), "bot" + std::to_string(n)});
    return gsc::Value();
}
const game::host::BuiltinEntry QUEUE_BOT_ENTRIES[] = {{"queue_bot", builtin_queue_bot}};

struct ProductFrame {
    explicit ProductFrame(std::int32_t protocol, std::string_view source = "main() {}")
        : builtins(GameKind::Cod1, QUEUE_BOT_ENTRIES), server(testing::server_cod1(4, protocol)) {
        gsc::test::ScriptWorld world(gsc::ScriptDialect::Cod1);
        world.files["maps/mp/queue_test"] = std::string(source);
        auto loaded = world.load("maps/mp/queue_test");
        EXPECT_TRUE(loaded.has_value()) << loaded.error().msg;
        level = testing::level_cod1(protocol, std::move(world.vm), &builtins);
        level->state->own.cvars = engine::seed_retail_cvars_cod1(protocol);
        thinks.resize(4);
    }
    void start(std::string_view function) {
        gsc::vm::Vm& vm = level->vm;
        const gsc::FuncRef f = vm.intern_func_ref("maps/mp/queue_test", function);
        vm.start_thread(*level->state, f.file, f.name, gsc::Receiver::none(), {});
    }
    GameFrameOutput run(std::int32_t time) {
        std::vector<FrameSlotCod1> slots = frame_slots(server);
        FrameInputsCod1 inputs;
        inputs.slots = slots;
        SlotsLentCod1 lent_slots(server.slots);
        lent_slots.lend_to(inputs);
        inputs.protocol = server.protocol.number;
        inputs.test_client_count = &server.level_starts.test_client_count;
        inputs.level_time = time;
        inputs.real_time = time;
        GameFrameResult r = G_RunFrame_cod1(level.get(), inputs, thinks, player_frame_steps_cod1());
        if (auto* error = std::get_if<GameFrameError>(&r)) ADD_FAILURE() << "fatal error: " << error->text;
        return std::get<GameFrameOutput>(std::move(r));
    }
    PlayerCod1& enter(std::size_t slot, std::string_view name = "player") {
        testing::place_client(server, slot, testing::v4(203, 0, 113, static_cast<std::uint8_t>(10 + slot)), name);
        PlayerCod1& p = server.slots[slot]->player.emplace(new_player_cod1({}, 0.0f, {}));
        p.move.ps.variant = protocol_variant_cod1(server.protocol.number);
        return p;
    }

    game::host::BuiltinSet builtins;
    ServerStateCod1 server;
    std::unique_ptr<LevelCod1> level;
    std::vector<ThinkResultCod1> thinks;
};

TEST(FrameQueues, ATestClientAScriptAddsIsInstalledInThatFrameAndTheCountersAgree) {
    ProductFrame f(1, "main() { wait 0.05; queue_bot(); }");
    f.server.level_starts.test_client_count = 1;
    f.start("main");
    f.run(50);
    EXPECT_FALSE(f.server.slots[2].has_value()) << "the thread waits for the scheduler pass";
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
    s.spawn_mode = static_cast<game::host::SpawnMode>(mode);
    return s;
}

TEST(FrameQueues, ASpawnQueuedDuringTheEntityPassWaitsForTheNextFrame) {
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
    std::vector<FrameSlotCod1> slots = frame_slots(f.server);
    FrameInputsCod1 inputs;
    inputs.slots = slots;
    SlotsLentCod1 lent_slots(f.server.slots);
    lent_slots.lend_to(inputs);
    inputs.protocol = 6;
    inputs.level_time = 50;
    G_RunFrame_cod1(f.level.get(), inputs, f.thinks, steps);
    const PlayerCod1& p = *f.server.slots[0]->player;
    EXPECT_EQ(p.session(), LifeState::Spectating);
    EXPECT_EQ(f.level->state->clients.spawns.size(), 1u);
    // The ammo op of the entity pass lands in the same frame.
    EXPECT_EQ(p.move.ps.ammoclip[2], 17);
    EXPECT_TRUE(f.level->state->clients.ammo_changes.empty());

    inputs.level_time = 100;
    G_RunFrame_cod1(f.level.get(), inputs, f.thinks, steps);
    EXPECT_EQ(f.server.slots[0]->player->session(), LifeState::Playing);
}

// ---------------------------------------------------------------------------
// Ammo ops and weapon changes.

game::host::AmmoChange ammo_change(std::uint64_t client, std::uint8_t kind, std::uint64_t index, std::int16_t value,
                                   std::uint8_t weapon = 0) {
    game::host::AmmoChange c;
    c.client = client;
    c.kind = kind;
    c.index = index;
    c.value = value;
    c.weapon = weapon;
    return c;
}

TEST(DrainAmmoOps, EachKindOnThePlayerRecordAndIndexesPastTheArraysChangeNothing) {
    ProductFrame f(1);
    PlayerCod1& p = f.enter(1);
    p.move.ps.ammo[9] = 4;
    p.move.ps.weaponstate = 3;
    p.move.ps.weapon_time = 250;
    const PlayerCod1 before = p;
    using K = game::host::AmmoChange;
    f.level->state->clients.ammo_changes = {ammo_change(1, K::SET_CLIP, 70, 30),
                                            ammo_change(1, K::SET_STOCK, 64, 30)};
    drain_ammo_ops_cod1(*f.level, f.server.slots);
    EXPECT_EQ(p.move.ps.ammoclip, before.move.ps.ammoclip);
    EXPECT_EQ(p.move.ps.ammo, before.move.ps.ammo);

    f.level->state->clients.ammo_changes = {
        ammo_change(1, K::SET_CLIP, 2, 30), ammo_change(1, K::SET_STOCK, 63, 90),
        ammo_change(1, K::SET_WEAPON, 0, 0, 7), ammo_change(0, K::SET_CLIP, 2, 5)};
    drain_ammo_ops_cod1(*f.level, f.server.slots);
    EXPECT_EQ(p.move.ps.ammoclip[2], 30);
    EXPECT_EQ(p.move.ps.ammo[63], 90);
    EXPECT_EQ(p.move.ps.weapon, 7u);
    EXPECT_EQ(p.move.ps.weaponstate, 0u);
    EXPECT_EQ(p.move.ps.weapon_time, 0);

    f.level->state->clients.ammo_changes = {ammo_change(1, K::CLEAR_ALL, 0, 0),
                                            ammo_change(1, AMMO_OP_END, 0, 0),
                                            ammo_change(1, K::SET_CLIP, 1, 9)};
    drain_ammo_ops_cod1(*f.level, f.server.slots);
    EXPECT_EQ(p.move.ps.ammoclip, (std::array<std::int32_t, 64>{}));
    EXPECT_EQ(p.move.ps.ammo, (std::array<std::int32_t, 64>{}));
    EXPECT_TRUE(f.level->state->clients.ammo_changes.empty());
}

TEST(ApplyWeaponChangeNotices, TheGameRecordsTakeTheWeaponsAndTheNoticesGo) {
    ProductFrame f(6);
    f.level->weapon_change_notices = {WeaponChangeNotice{1, 4}, WeaponChangeNotice{99, 5},
                                      WeaponChangeNotice{1, 6}};
    apply_weapon_change_notices_cod1(*f.level);
    EXPECT_EQ(f.level->state->clients.records[1].weapon, 6u);
    EXPECT_TRUE(f.level->weapon_change_notices.empty());
}

// ---------------------------------------------------------------------------
// Player links.

game::ClientLinkOp link_op(std::uint64_t client, std::int32_t kind, std::uint32_t entity = 0) {
    game::ClientLinkOp op;
    op.client = client;
    op.kind = kind;
    op.entity = game::entity::EntityHandle{entity, 3};
    op.offset = {1.0f, 2.0f, 3.0f};
    return op;
}

TEST(DrainPlayerLinks, ALinkSavesTheVelocityWithTheOffsetAndAnUnlinkClearsTheFlag) {
    ProductFrame f(6);
    PlayerCod1& p = f.enter(1);
    p.move.ps.velocity = {5.0f, -6.0f, 7.0f};
    f.level->state->clients.link_ops = {link_op(0, game::ClientLinkOp::LINK, 70),
                                        link_op(1, game::ClientLinkOp::LINK, 80)};
    drain_player_links_cod1(*f.level, f.server.slots);
    EXPECT_TRUE(f.level->state->clients.link_ops.empty());
    ASSERT_TRUE(p.entity_link.has_value());
    EXPECT_TRUE(p.entity_link->linked);
    EXPECT_EQ(p.entity_link->entity, 80);
    EXPECT_EQ(p.entity_link->generation, 3u);
    EXPECT_EQ(p.entity_link->offset, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(p.entity_link->saved_velocity, (math::Vec3{5.0f, -6.0f, 7.0f}));

    f.level->state->clients.link_ops = {link_op(1, LINK_OP_END), link_op(1, game::ClientLinkOp::UNLINK)};
    drain_player_links_cod1(*f.level, f.server.slots);
    EXPECT_TRUE(p.entity_link->linked) << "the end record stops the drain";
    f.level->state->clients.link_ops = {link_op(1, game::ClientLinkOp::UNLINK)};
    drain_player_links_cod1(*f.level, f.server.slots);
    EXPECT_FALSE(p.entity_link->linked);
}

// ---------------------------------------------------------------------------
// Seat links and driver damage reports.

TEST(ApplySeatTransitions, ALinkSeatsThePlayerAnUnlinkPlacesItAndBothListsEmpty) {
    ProductFrame f(22);
    PlayerCod1& p = f.enter(1);
    game::level::LevelState& state = *f.level->state;
    {
        game::script::ThrowawayCtx scratch(f.level->vm);
        ASSERT_TRUE(game::script::spawn_client_entity(*f.level, scratch.ctx, 1, "player"));
    }
    game::vehicle::SeatLink in;
    in.kind = game::vehicle::SeatLinkKind::Link;
    in.vehicle = 70;
    in.seat = 1;
    in.vehicle_type = 2;
    in.seat_origin = {10.0f, 20.0f, 30.0f};
    in.seat_facing = {0.0f, 90.0f, 0.0f};
    in.vehicle_angles = {0.0f, 45.0f, 0.0f};
    in.view_pair = {0.0f, 0.0f};
    in.view_value = -20.0f;
    in.client = 1;
    game::vehicle::SeatLink stranger = in;
    stranger.client = 5;  // no player there
    state.vehicles.seat_links = {in, stranger};
    apply_seat_transitions_cod1(*f.level, f.server.slots);
    EXPECT_TRUE(state.vehicles.seat_links.empty());
    ASSERT_TRUE(p.vehicle_link.has_value());
    EXPECT_EQ(p.vehicle_link->vehicle_id, 70);
    EXPECT_EQ(p.vehicle_link->seat, 1);
    EXPECT_EQ(p.vehicle_link->driver, 1);
    EXPECT_EQ(p.vehicle_link->vehicle_type, 2);
    EXPECT_EQ(p.vehicle_link->vehicle_angles, in.vehicle_angles);
    EXPECT_EQ(p.vehicle_link->view_value, -20.0f);
    EXPECT_TRUE(p.move.ps.vehicle_link);
    // The move holds the rider by his seat: the vehicle type and seat, facing
    // as the seat does.
    ASSERT_TRUE(p.move.seat.has_value());
    EXPECT_EQ(p.move.seat->kinds, (std::array<std::int32_t, 2>{2, 1}));
    EXPECT_EQ(p.move.seat->base_angles, in.seat_facing);
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{10.0f, 20.0f, 31.0f}));
    EXPECT_EQ(p.move.ps.viewangles, in.seat_facing);
    {
        game::script::ThrowawayCtx scratch(f.level->vm);
        const std::optional<gsc::Value> origin =
            state.read_field(scratch.ctx, 1, state.table().entity_handle_at(1)->generation,
                             scratch.ctx.intern_exact("origin"));
        ASSERT_TRUE(origin && origin->kind() == gsc::ValueKind::Vector);
        EXPECT_EQ(origin->as_vector(), (math::Vec3{10.0f, 20.0f, 31.0f}));
    }

    // Out without a spot: the player stays where it sat.
    game::vehicle::SeatLink out;
    out.kind = game::vehicle::SeatLinkKind::Unlink;
    out.client = 1;
    state.vehicles.seat_links = {out};
    apply_seat_transitions_cod1(*f.level, f.server.slots);
    EXPECT_FALSE(p.vehicle_link.has_value());
    EXPECT_FALSE(p.move.seat.has_value());
    EXPECT_FALSE(p.move.ps.vehicle_link);
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{10.0f, 20.0f, 31.0f}));

    // Out at a spot with the launch.
    p.vehicle_link = VehicleLinkCod1{};
    out.exit_spot = math::Vec3{100.0f, 0.0f, 7.0f};
    out.launch = true;
    state.vehicles.seat_links = {out};
    apply_seat_transitions_cod1(*f.level, f.server.slots);
    EXPECT_FALSE(p.vehicle_link.has_value());
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{100.0f, 0.0f, 8.0f}));
    EXPECT_EQ(p.move.ps.velocity, (math::Vec3{0.0f, 0.0f, 200.0f}));
}

TEST(ApplySeatTransitions, ADriverDamageReportBecomesTheDriversDamageOfTheFrame) {
    ProductFrame f(22);
    f.enter(1);
    game::level::LevelState& state = *f.level->state;
    state.vehicles.driver_damage_reports = {
        game::vehicle::DriverDamageReport{1, 8, 1, {0.0f, 30.0f, 40.0f}, 25},
        game::vehicle::DriverDamageReport{1, 8, 0, {0.0f, 30.0f, 40.0f}, 5},
        game::vehicle::DriverDamageReport{7, 8, 1, {1.0f, 0.0f, 0.0f}, 9},
    };
    apply_seat_transitions_cod1(*f.level, f.server.slots);
    EXPECT_TRUE(state.vehicles.driver_damage_reports.empty());
    const std::vector<QueuedSimOpCod1>& ops = f.level->player_ops.sim_ops;
    ASSERT_EQ(ops.size(), 2u);
    const auto* hit = std::get_if<SimOpAddDamage>(&ops[0].op);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(ops[0].client, 1u);
    EXPECT_EQ(hit->amount, 25);
    EXPECT_TRUE(hit->has_direction);
    EXPECT_NEAR(hit->direction[1], 0.6f, 1e-6f);
    EXPECT_NEAR(hit->direction[2], 0.8f, 1e-6f);
    // The vehicle's own hit gives no direction.
    const auto* own = std::get_if<SimOpAddDamage>(&ops[1].op);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->amount, 5);
    EXPECT_FALSE(own->has_direction);
}

// ---------------------------------------------------------------------------
// The vote step.

TEST(RunCheckVote, ThePassedVotesCommandsBecomeTheFramesFirstOutput) {
    ProductFrame f(1);
    game::level::LevelState& state = *f.level->state;
    state.votes.vote.deadline = 100000;
    state.votes.vote.yes = 2;
    state.votes.vote.vote_string = "map_restart";
    const GameFrameOutput out = f.run(50);
    EXPECT_EQ(out.vote_commands, (std::vector<std::string>{"e \"GAME_VOTEPASSED\""}));
    EXPECT_EQ(state.votes.vote.deadline, 0);
}

}  // namespace
}  // namespace brov::hosts::cod1
