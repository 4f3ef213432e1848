/*
 * Checks the drive input table, the two passes that think vehicles and the hand-over of their hits
 * on a real test level. `VehicleLevel` holds one jeep due at time 50 with empty client slots.
 * Tests move it through time and watch its next think time to tell whether it thought.
 */
#include "game/cod1/vehicle_think_level.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "game/area/area_tree.h"
#include "game/vehicle/physics_testing.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/entity_pass_frame.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/vehicle_steps_level.h"
#include "game/cod1/missile_explosion_testing.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

TEST(VehicleDriveInputs, OneRowPerHeldSlotPresentWhileTheClientIsInUse) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    // Eight slots with 2 and 5 held: the table must end at row 5, so it has six rows, and slots 6
    // and 7 get none.
    std::vector<std::optional<testing::TestSlotCod1>> slots(8);
    slots[2].emplace();
    slots[2]->player.emplace();
    slots[2]->player->move.ps.viewangles = {10, 20, 0};
    slots[2]->player->move.ps.weapon_pos_frac = 0.5f;
    slots[2]->last_usercmd.forward_move = 127;
    slots[2]->last_usercmd.right_move = -5;
    slots[2]->last_usercmd.buttons = 0x21;
    slots[5].emplace();
    // State 0 counts as in use here. Slot 5's client record is left as the level made it and reads
    // as not present, though its slot is held.
    level->state->clients.records[2].state = 0;
    const game::vehicle::DriveInputs rows = build_vehicle_drive_inputs(*level->state, slots);
    ASSERT_EQ(rows.size(), 6u);
    for (const std::size_t absent : {0u, 1u, 3u, 4u}) EXPECT_FALSE(rows[absent].presence) << absent;
    EXPECT_EQ(rows[2].presence, true);
    EXPECT_EQ(rows[2].view, (math::Vec3{10, 20, 0}));
    EXPECT_TRUE(rows[2].aiming);
    EXPECT_EQ(rows[2].forward_move, 127);
    EXPECT_EQ(rows[2].right_move, -5);
    EXPECT_EQ(rows[2].buttons, 0x21);
    EXPECT_EQ(rows[5].presence, false);
    // Slot 5 holds no player, so its row is built from the command and cannot be aiming.
    EXPECT_FALSE(rows[5].aiming);
}

// A level with one jeep whose record is placed directly in the vehicle map. It has no driver, and
// its every-frame flag is off until a test sets it.
struct VehicleLevel {
    VehicleLevel() {
        level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        level->state->vehicles.infos = {std::make_shared<game::vehicle::VehicleInfo>(game::vehicle::testing::jeep_def())};
        // Spawning needs a script context; this one lives just for the constructor.
        gsc::vm::ThrowawayCtx scratch(level->vm);
        jeep = *level->state->table().spawn_entity(scratch.ctx);
        game::vehicle::Vehicle v;
        v.next_think_time = 50;
        level->state->vehicles.vehicles.emplace(jeep, v);
    }
    game::vehicle::Vehicle& record() { return level->state->vehicles.vehicles.at(jeep); }
    void pass(std::int32_t time) {
        // The level clock and the pass get the same time, so code reading either one agrees on
        // what is due.
        level->state->level_clock.time = time;
        testing::ExplosionServicesTesting explosions;
        run_entity_pass_cod1(*level, slots, time, explosions);
    }
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    std::vector<std::optional<testing::TestSlotCod1>> slots = std::vector<std::optional<testing::TestSlotCod1>>(4);
    EntityHandle jeep;
};

// At 40 the jeep is not due and stays uninitialised. At 50 it thinks and moves its time on to 100,
// so the pass at 75 leaves it alone.
TEST(VehicleThinksCod1, TheEntityPassThinksAnUndrivenVehicleEvery50Ms) {
    VehicleLevel f;
    f.pass(40);
    EXPECT_EQ(f.record().next_think_time, 50);
    EXPECT_EQ(f.record().flags[game::vehicle::INITIALISED_FLAG], 0);
    f.pass(50);
    EXPECT_EQ(f.record().next_think_time, 100);
    EXPECT_EQ(f.record().flags[game::vehicle::INITIALISED_FLAG], 1);
    f.pass(75);
    EXPECT_EQ(f.record().next_think_time, 100);
}

TEST(VehicleThinksCod1, TheVehiclePassThinksADrivenVehicleEveryFrameAndHandsOnItsHits) {
    VehicleLevel f;
    // The flag hands the jeep over to the vehicle pass: the entity pass at 50 would otherwise have
    // moved the time to 100.
    f.record().flags[game::vehicle::EVERY_FRAME_FLAG] = 1;
    f.pass(50);
    EXPECT_EQ(f.record().next_think_time, 50);
    // Adds a contact through the service the thinks use, without needing a real collision.
    game::vehicle::default_vehicle_think_services().person_contact(*f.level->state, f.jeep, {3, {1, 2, 3}, {}});
    EXPECT_EQ(f.level->state->vehicles.person_contacts.size(), 1u);
    f.level->state->level_clock.time = 60;
    run_level_vehicle_thinks(*f.level, f.slots, 60);
    // The vehicle pass thinks it at 60, which sets 60 + 50 = 110. It also takes the contact,
    // although person 3 has no slot to be hurt in.
    EXPECT_EQ(f.record().next_think_time, 110);
    EXPECT_TRUE(f.level->state->vehicles.person_contacts.empty());
    EXPECT_TRUE(take_frame_vehicle_hits(*f.level->state).empty());
}

TEST(VehicleThinksCod1, KeptHitsCarryTheirVehicle) {
    VehicleLevel f;
    game::vehicle::default_vehicle_think_services().person_contact(*f.level->state, f.jeep,
                                                                   {3, {1, 2, 3}, {4, 5, 6}});
    ASSERT_EQ(f.level->state->vehicles.person_contacts.size(), 1u);
    // The contact itself names no vehicle; the service adds the one it was called for.
    EXPECT_EQ(f.level->state->vehicles.person_contacts[0].vehicle, f.jeep);
    const std::vector<PendingVehicleHit> hits = take_frame_vehicle_hits(*f.level->state);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].number, static_cast<std::int32_t>(f.jeep.number));
    EXPECT_EQ(hits[0].generation, static_cast<std::int32_t>(f.jeep.generation));
    EXPECT_EQ(hits[0].client, 3u);
    EXPECT_EQ(hits[0].velocity, (math::Vec3{4, 5, 6}));
    EXPECT_TRUE(f.level->state->vehicles.person_contacts.empty());
    // A second take finds nothing, so a hit cannot be applied twice.
    EXPECT_TRUE(take_frame_vehicle_hits(*f.level->state).empty());
}

}  // namespace
}  // namespace brov::game::cod1
