/*
 * Runs the level's queue drains against a real level and a table of four slots, then reads the
 * player records back. Each test fills a queue on the level state by hand, calls one drain and
 * checks both the effect and the emptied queue or dropped records. Spawn tests use one of two step
 * objects: a recorder where the order of calls matters, and FrameSpawnStepsCod1 where the
 * resulting player matters. SpawnFrame supplies the level and the slots, and its enter() must run
 * before a slot counts as having a player.
 */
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
    // The protocol is kept beside the level because enter() derives each player's variant from it.
    explicit SpawnFrame(std::int32_t protocol_number)
        : protocol(protocol_number), level(testing::level_cod1(protocol_number)) {}
    // Returns a reference into the slot table. The drains change that player in place, so a test
    // can go on reading through it after a drain.
    PlayerCod1& enter(std::size_t slot, std::string_view name = "player") {
        testing::place_slot(server.slots, slot, name);
        PlayerCod1& p = server.slots[slot]->player.emplace(new_player_cod1({}, 0.0f, {}));
        // Set by hand because new_player_cod1 is not told the protocol; the spawn drain reads the
        // variant to decide on the spawn pose.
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
    // One text per step in call order, so a test can check which steps ran and which came first.
    std::vector<std::string> calls;
    std::vector<game::temp_entity::TempEntityEvent> leave_events;

    void apply_turret_leaves(LevelCod1&, std::size_t slot) override {
        calls.push_back("turret leaves " + std::to_string(slot));
    }
    std::vector<game::temp_entity::TempEntityEvent> detach_turret_user(LevelCod1&, PlayerCod1& p,
                                                                       std::size_t slot) override {
        calls.push_back("detach " + std::to_string(slot));
        // The recorder clears the index itself, since the drain leaves that to the step.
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
        // An empty weapon name leaves a trailing blank, as in "anim 0 ".
        calls.push_back("anim " + std::to_string(slot) + " " + std::string(weapon));
    }
};

// The mode is a plain number so that cases can list it: 0 plays, 1 spectates, 2 is intermission,
// and the end kind is cast from SPAWN_END. Yaw is the same for all records.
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
    // Slot 1 is occupied but has no player, unlike client 7, which lies past the four slots. Both
    // must be passed over without ending the drain.
    testing::place_slot(f.server.slots, 1, "waiting", CS_PRIMED);
    // Walked in order: 1 is skipped, 0 spawns, 7 is skipped, the end record stops the loop
    // although it names a valid client, and 2 is never reached.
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
    // Slot 0 has neither turret nor vehicle, so no detach or exit appears, and its fresh player
    // state yields an empty weapon name.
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
        // One marked cell in each array is enough to show whether the drain put the saved arrays
        // back after the respawn.
        p.move.ps.ammoclip[3] = 8;
        p.move.ps.ammo[5] = 120;
        p.settings.health = 100;
        p.settings.max_health = 100;
        // Two different start values show whether the drain wrote the second time, the first, or
        // neither.
        f.server.slots[1]->command_time = {300, 310};
        f.level->state->clients.spawns = {spawn_of(1, c.kind)};
        FrameSpawnStepsCod1 steps(f.server.slots);
        drain_spawn_queue_cod1(*f.level, f.server.slots, 1000, nullptr, steps);
        const PlayerCod1& after = *f.server.slots[1]->player;
        EXPECT_EQ(after.session(), c.session);
        EXPECT_EQ(after.move.ps.ammoclip[3], 8);
        EXPECT_EQ(after.move.ps.ammo[5], 120);
        // No client entity was spawned on this level, so the place comes from the record itself.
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
    // Protocol 22 is tried with all three kinds to show that just the playing spawn counts; 1 and
    // 6 get the playing spawn alone, to show that the variant counts too.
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
        // Differs from the record below in height alone, 22.5 against 30, so the final origin
        // tells which of the two was used.
        game::host::set_client_origin(state, scratch.ctx, *h, {10.0f, 20.0f, 22.5f});
    }
    state.clients.spawns = {spawn_of(0, 0, {10.0f, 20.0f, 30.0f})};
    FrameSpawnStepsCod1 steps(f.server.slots);
    drain_spawn_queue_cod1(*f.level, f.server.slots, 1000, nullptr, steps);
    EXPECT_EQ(f.server.slots[0]->player->move.ps.origin, (math::Vec3{10.0f, 20.0f, 22.5f}));
}

TEST(DrainSpawnQueue, ATurretUserLeavesItsTurretAndOnlyAPlayingSpawnEmitsTheEvents) {
    // A playing and a spectator spawn get the same turret and the same leaving event, so the kind
    // alone explains a difference in what is emitted.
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
        // Stops the test before the two indexed reads below if fewer steps were recorded.
        ASSERT_GE(steps.calls.size(), 2u);
        EXPECT_EQ(steps.calls[0], "turret leaves 0");
        EXPECT_EQ(steps.calls[1], "detach 0");
        // Both kinds detach the user; the spectator's returned event is simply not emitted,
        // leaving the list empty.
        EXPECT_EQ(f.level->state->temp_events.entities.size(), kind == 0 ? 1u : 0u);
    }
}

TEST(DrainSpawnQueue, AVehicleRiderLeavesTheVehicleFirstAndIsPlacedBySeat) {
    SpawnFrame f(22);
    PlayerCod1& p = f.enter(3);
    // The rider's fields are all set away from their cleared values, so each check below fails if
    // the drain leaves one out.
    p.vehicle_link = VehicleLinkCod1{};
    p.vehicle_link->vehicle_id = 200;
    p.move.seat = game::cod1::SeatLinkCod1{{1, 1}, {}};
    p.view_lock_entity = 200;
    p.sight_aiming = true;
    p.move.ps.weapon_pos_frac = 1.0f;
    RecordingSpawnSteps steps;
    f.level->state->clients.spawns = {spawn_of(3, 1)};
    drain_spawn_queue_cod1(*f.level, f.server.slots, 100, nullptr, steps);
    // Index 0 is the turret leaves, and without a turret no detach follows, so the exit comes
    // second.
    EXPECT_EQ(steps.calls.at(1), "exit 3");
    const PlayerCod1& after = *f.server.slots[3]->player;
    EXPECT_FALSE(after.vehicle_link.has_value());
    EXPECT_FALSE(after.move.seat.has_value());
    // The respawn clears this flag, so it holds here because the drain sets it once more
    // afterwards.
    EXPECT_TRUE(after.placed_by_seat);
    EXPECT_EQ(after.view_lock_entity, NO_VIEW_LOCK_ENTITY);
    EXPECT_FALSE(after.sight_aiming);
    EXPECT_EQ(after.move.ps.weapon_pos_frac, 0.0f);
}

TEST(DrainSpawnQueue, TheWeaponNameOfTheAnimationComesFromTheLevelsLists) {
    SpawnFrame f(1);
    const std::uint32_t count = f.level->state->weapon_list.weapon_count();
    // The offsets start from the level's own weapon count, so the checks hold whatever its weapon
    // list contains. At count + 1 and count + 5 an item answers; count + 6 falls through both
    // lookups and gives the empty name.
    EXPECT_EQ(spawn_weapon_name_cod1(*f.level, count + 1), "item_ammo_stielhandgranate_open");
    EXPECT_EQ(spawn_weapon_name_cod1(*f.level, count + 5), "item_health_large");
    EXPECT_EQ(spawn_weapon_name_cod1(*f.level, count + 6), "");
}

// ---------------------------------------------------------------------------
// Weapon change notices.

TEST(ApplyWeaponChangeNotices, TheGameRecordsTakeTheWeaponsAndTheNoticesGo) {
    SpawnFrame f(6);
    // Slot 1 is named twice and must end on the later weapon, 6. Slot 99 has no record and must
    // not stop the notice behind it. No player is entered, since the notices touch the game
    // records and not the slot table.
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
    // The fixed generation 3 lets the link test check that it travels along with the entity
    // number.
    op.entity = game::entity::EntityHandle{entity, 3};
    op.offset = {1.0f, 2.0f, 3.0f};
    return op;
}

TEST(DrainPlayerLinks, ALinkSavesTheVelocityWithTheOffsetAndAnUnlinkClearsTheFlag) {
    SpawnFrame f(6);
    PlayerCod1& p = f.enter(1);
    p.move.ps.velocity = {5.0f, -6.0f, 7.0f};
    // Client 0 has no player here, so its link is dropped and the one behind it still applies. The
    // list needs no end record; running out of records ends the drain as well.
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

    // The unlink behind the end record is thrown away with the queue, which is why it has to be
    // queued again further down.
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
    SpawnFrame f(22);
    PlayerCod1& p = f.enter(1);
    game::level::LevelState& state = *f.level->state;
    {
        game::script::ThrowawayCtx scratch(f.level->vm);
        // The client needs an entity for its origin to be written to; without one the drain would
        // move the player state alone.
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
    // Otherwise a copy of the valid link, so the missing player is the sole reason for it to be
    // dropped.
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
    // The seat height 30 is raised by 1.
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{10.0f, 20.0f, 31.0f}));
    EXPECT_EQ(p.move.ps.viewangles, in.seat_facing);
    {
        game::script::ThrowawayCtx scratch(f.level->vm);
        // Reads the origin back from the client entity, to show that it moved together with the
        // player state. Client 1 has entity number 1.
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
    // Neither an exit spot nor a launch is set, so the unlink clears the seat and touches neither
    // origin nor velocity.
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
    // The exit height 7 is raised by 1 just as the seat was.
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{100.0f, 0.0f, 8.0f}));
    // The test sets no launch velocity, so 200 upward is the value a SeatLink starts with.
    EXPECT_EQ(p.move.ps.velocity, (math::Vec3{0.0f, 0.0f, 200.0f}));
}

TEST(ApplySeatTransitions, ADriverDamageReportBecomesTheDriversDamageOfTheFrame) {
    SpawnFrame f(22);
    f.enter(1);
    game::level::LevelState& state = *f.level->state;
    // The first two differ in the third value, which says whether another party caused the hit,
    // and in the damage. The last names client 7, who has no player, so two of the three reports
    // become ops.
    state.vehicles.driver_damage_reports = {
        game::vehicle::DriverDamageReport{1, 8, 1, {0.0f, 30.0f, 40.0f}, 25},
        game::vehicle::DriverDamageReport{1, 8, 0, {0.0f, 30.0f, 40.0f}, 5},
        game::vehicle::DriverDamageReport{7, 8, 1, {1.0f, 0.0f, 0.0f}, 9},
    };
    apply_seat_transitions_cod1(*f.level, f.server.slots);
    EXPECT_TRUE(state.vehicles.driver_damage_reports.empty());
    const std::vector<QueuedSimOpCod1>& ops = f.level->player_ops.sim_ops;
    ASSERT_EQ(ops.size(), 2u);
    // get_if gives null if the op holds another type, so the assertion below has to come before
    // the fields are read.
    const auto* hit = std::get_if<SimOpAddDamage>(&ops[0].op);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(ops[0].client, 1u);
    EXPECT_EQ(hit->amount, 25);
    EXPECT_TRUE(hit->has_direction);
    // The offset (0, 30, 40) has length 50, so the unit direction is (0, 0.6, 0.8); the tolerance
    // allows for float rounding.
    EXPECT_NEAR(hit->direction[1], 0.6f, 1e-6f);
    EXPECT_NEAR(hit->direction[2], 0.8f, 1e-6f);
    // The vehicle's own hit gives no direction.
    const auto* own = std::get_if<SimOpAddDamage>(&ops[1].op);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->amount, 5);
    EXPECT_FALSE(own->has_direction);
}

}  // namespace
}  // namespace brov::game::cod1::frame_queues_test
