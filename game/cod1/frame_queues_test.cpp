#include "game/cod1/frame_queues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/world.h"
#include "game/host/client_fields.h"
#include "game/script/clients.h"

// The helpers sit in their own namespace: the unity batches of the test
// binary share one anonymous namespace, and these names are common.
namespace brov::game::cod1::frame_queues_test {
namespace {

using game::host::PendingSpawn;

// A running level of one protocol over a slot table of four game halves.
struct SpawnFrame {
    explicit SpawnFrame(std::int32_t protocol_number)
        : protocol(protocol_number), level(testing::level_cod1(protocol_number)) {}
    PlayerCod1& enter(std::size_t slot, std::string_view name = "player") {
        testing::place_slot(server.slots, slot, name);
        PlayerCod1& p = server.slots[slot]->player.emplace(new_player_cod1({}, 0.0f, {}));
        p.move.ps.variant = protocol_variant_cod1(protocol);
        return p;
    }

    std::int32_t protocol;
    testing::SlotTableCod1 server{4};
    std::unique_ptr<LevelCod1> level;
};

// ---------------------------------------------------------------------------
// Spawns.

// Records the spawn steps other parts own.
struct RecordingSpawnSteps final : SpawnStepsCod1 {
    std::vector<std::string> calls;
    std::vector<game::temp_entity::TempEntityEvent> leave_events;

    void apply_turret_leaves(LevelCod1&, std::size_t slot) override {
        calls.push_back("turret leaves " + std::to_string(slot));
    }
    std::vector<game::temp_entity::TempEntityEvent> detach_turret_user(LevelCod1&, PlayerCod1& p,
                                                                       std::size_t slot) override {
        calls.push_back("detach " + std::to_string(slot));
        p.turret_index = NO_TURRET_INDEX;
        return leave_events;
    }
    void vehicle_exit_for(LevelCod1&, std::size_t slot) override { calls.push_back("exit " + std::to_string(slot)); }
    void refresh_weapon_aim(LevelCod1&, PlayerCod1&, std::size_t slot, const brov::cod1::UserCmdCod1&,
                            std::int32_t now) override {
        calls.push_back("aim " + std::to_string(slot) + " at " + std::to_string(now));
    }
    void run_player_anim_script(LevelCod1&, PlayerCod1&, std::size_t slot, std::string_view weapon,
                                std::int32_t) override {
        calls.push_back("anim " + std::to_string(slot) + " " + std::string(weapon));
    }
};

PendingSpawn spawn_of(std::uint64_t client, std::uint8_t mode, math::Vec3 origin = {10.0f, 20.0f, 30.0f}) {
    PendingSpawn s;
    s.client = client;
    s.origin = origin;
    s.yaw = 90.0f;
    s.spawn_mode = static_cast<game::host::SpawnMode>(mode);
    return s;
}

TEST(DrainSpawnQueue, SkipsSlotsWithoutAPlayerAndStopsAtTheEndRecord) {
    SpawnFrame f(6);
    f.enter(0);
    f.enter(2);
    testing::place_slot(f.server.slots, 1, "waiting", CS_PRIMED);
    f.level->state->clients.spawns = {spawn_of(1, 0), spawn_of(0, 0, {1.0f, 2.0f, 3.0f}), spawn_of(7, 0),
                                      spawn_of(0, static_cast<std::uint8_t>(SPAWN_END)), spawn_of(2, 0)};
    RecordingSpawnSteps steps;
    drain_spawn_queue_cod1(*f.level, f.server.slots, 500, nullptr, steps);
    EXPECT_TRUE(f.level->state->clients.spawns.empty());
    EXPECT_FALSE(f.server.slots[1]->player.has_value());
    EXPECT_EQ(f.server.slots[0]->player->move.ps.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(f.server.slots[0]->player->session(), LifeState::Playing);
    EXPECT_EQ(f.server.slots[0]->command_time[1], 500);
    // The record after the end is dropped unprocessed.
    EXPECT_EQ(f.server.slots[2]->player->session(), LifeState::Spectating);
    EXPECT_EQ(f.server.slots[2]->player->move.ps.origin, (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"turret leaves 0", "aim 0 at 500", "anim 0 "}));
}

TEST(DrainSpawnQueue, EveryKindKeepsBothAmmoArraysAndSetsItsSession) {
    struct Case {
        std::uint8_t kind;
        LifeState session;
    };
    for (const Case c : {Case{0, LifeState::Playing}, Case{1, LifeState::Spectating}, Case{2, LifeState::Intermission}}) {
        SCOPED_TRACE(c.kind);
        SpawnFrame f(1);
        PlayerCod1& p = f.enter(1);
        p.move.ps.ammoclip[3] = 8;
        p.move.ps.ammo[5] = 120;
        p.settings.health = 100;
        p.settings.max_health = 100;
        f.server.slots[1]->command_time = {300, 310};
        f.level->state->clients.spawns = {spawn_of(1, c.kind)};
        FrameSpawnStepsCod1 steps(f.server.slots);
        drain_spawn_queue_cod1(*f.level, f.server.slots, 1000, nullptr, steps);
        const PlayerCod1& after = *f.server.slots[1]->player;
        EXPECT_EQ(after.session(), c.session);
        EXPECT_EQ(after.move.ps.ammoclip[3], 8);
        EXPECT_EQ(after.move.ps.ammo[5], 120);
        EXPECT_EQ(after.move.ps.origin, (math::Vec3{10.0f, 20.0f, 30.0f}));
        if (c.kind == 0) {
            EXPECT_EQ(after.settings.health, 100);
            EXPECT_EQ(f.server.slots[1]->command_time[1], 1000);
            EXPECT_FALSE(after.held_command_time.has_value());
        } else {
            // Spectators and intermission viewers have no health.
            EXPECT_EQ(after.settings.health, 0);
            EXPECT_EQ(after.settings.max_health, 0);
        }
        if (c.kind == 2) {
            // The command time stays; the player state reports now - 100.
            EXPECT_EQ(f.server.slots[1]->command_time, (std::array<std::int32_t, 2>{300, 310}));
            EXPECT_EQ(after.held_command_time, std::optional<std::int32_t>(900));
        }
    }
}

TEST(DrainSpawnQueue, OnlyAUOPlayersPlayingSpawnSetsTheOneShotSpawnFlag) {
    struct Case {
        std::int32_t protocol;
        std::uint8_t kind;
        bool pending;
    };
    for (const Case c : {Case{22, 0, true}, Case{22, 1, false}, Case{22, 2, false}, Case{1, 0, false},
                         Case{6, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << c.protocol << " kind " << int{c.kind});
        SpawnFrame f(c.protocol);
        f.enter(0);
        f.level->state->clients.spawns = {spawn_of(0, c.kind)};
        FrameSpawnStepsCod1 steps(f.server.slots);
        drain_spawn_queue_cod1(*f.level, f.server.slots, 1000, nullptr, steps);
        EXPECT_EQ(f.server.slots[0]->player->spawn_pose_pending, c.pending);
    }
}

TEST(DrainSpawnQueue, ThePlayerRespawnsWhereTheSpawnSettledItsEntity) {
    SpawnFrame f(1);
    f.enter(0);
    // The spawn builtin wrote the settled place into the client entity's
    // "origin"; the record keeps the place the script asked for.
    game::level::LevelState& state = *f.level->state;
    {
        game::script::ThrowawayCtx scratch(f.level->vm);
        const std::optional<game::entity::EntityHandle> h =
            game::script::spawn_client_entity(*f.level, scratch.ctx, 0, "player");
        ASSERT_TRUE(h);
        game::host::set_client_origin(state, scratch.ctx, *h, {10.0f, 20.0f, 22.5f});
    }
    state.clients.spawns = {spawn_of(0, 0, {10.0f, 20.0f, 30.0f})};
    FrameSpawnStepsCod1 steps(f.server.slots);
    drain_spawn_queue_cod1(*f.level, f.server.slots, 1000, nullptr, steps);
    EXPECT_EQ(f.server.slots[0]->player->move.ps.origin, (math::Vec3{10.0f, 20.0f, 22.5f}));
}

TEST(DrainSpawnQueue, ATurretUserLeavesItsTurretAndOnlyAPlayingSpawnEmitsTheEvents) {
    for (const std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(kind);
        SpawnFrame f(6);
        PlayerCod1& p = f.enter(0);
        p.turret_index = 1;
        RecordingSpawnSteps steps;
        game::temp_entity::TempEntityEvent leave;
        leave.event = 44;
        steps.leave_events = {leave};
        f.level->state->clients.spawns = {spawn_of(0, kind)};
        drain_spawn_queue_cod1(*f.level, f.server.slots, 100, nullptr, steps);
        ASSERT_GE(steps.calls.size(), 2u);
        EXPECT_EQ(steps.calls[0], "turret leaves 0");
        EXPECT_EQ(steps.calls[1], "detach 0");
        EXPECT_EQ(f.level->state->temp_events.entities.size(), kind == 0 ? 1u : 0u);
    }
}

TEST(DrainSpawnQueue, AVehicleRiderLeavesTheVehicleFirstAndIsPlacedBySeat) {
    SpawnFrame f(22);
    PlayerCod1& p = f.enter(3);
    p.vehicle_link = VehicleLinkCod1{};
    p.vehicle_link->vehicle_id = 200;
    p.move.seat = game::cod1::SeatLinkCod1{{1, 1}, {}};
    p.view_lock_entity = 200;
    p.sight_aiming = true;
    p.move.ps.weapon_pos_frac = 1.0f;
    RecordingSpawnSteps steps;
    f.level->state->clients.spawns = {spawn_of(3, 1)};
    drain_spawn_queue_cod1(*f.level, f.server.slots, 100, nullptr, steps);
    EXPECT_EQ(steps.calls.at(1), "exit 3");
    const PlayerCod1& after = *f.server.slots[3]->player;
    EXPECT_FALSE(after.vehicle_link.has_value());
    EXPECT_FALSE(after.move.seat.has_value());
    EXPECT_TRUE(after.placed_by_seat);
    EXPECT_EQ(after.view_lock_entity, NO_VIEW_LOCK_ENTITY);
    EXPECT_FALSE(after.sight_aiming);
    EXPECT_EQ(after.move.ps.weapon_pos_frac, 0.0f);
}

TEST(DrainSpawnQueue, TheWeaponNameOfTheAnimationComesFromTheLevelsLists) {
    SpawnFrame f(1);
    const std::uint32_t count = f.level->state->weapon_list.weapon_count();
    EXPECT_EQ(spawn_weapon_name_cod1(*f.level, count + 1), "item_ammo_stielhandgranate_open");
    EXPECT_EQ(spawn_weapon_name_cod1(*f.level, count + 5), "item_health_large");
    EXPECT_EQ(spawn_weapon_name_cod1(*f.level, count + 6), "");
}

}  // namespace
}  // namespace brov::game::cod1::frame_queues_test
