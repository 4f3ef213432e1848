#include "game/cod1/pusher_steps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/host/client_fields.h"
#include "game/mover/mover_methods.h"
#include "game/mover/mover_step.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/entity_pass_frame.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/pusher_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"
#include "game/cod1/missile_explosion_testing.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

// Contents the mover's swept-box query finds.
constexpr std::uint32_t ITEM_CONTENTS = 0x100;

// The room with the door brush (model 1, x 100..120, y −32..32, z 0..128)
// as a mover at the origin, players and items in front of it, and 50 ms
// frames of the entity pass.
struct MoverRoom {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    world::CollisionWorld world =
        world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
    std::vector<std::optional<testing::TestSlotCod1>> slots = std::vector<std::optional<testing::TestSlotCod1>>(8);

    MoverRoom() {
        level->state->geometry.collision_world = &world;
        level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    }
    EntityHandle spawn() {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return *level->state->table().spawn_entity(scratch.ctx);
    }
    // The door brush as a mover sliding by `by` over `seconds`.
    EntityHandle mover(const math::Vec3& by, float seconds = 1.0f) {
        const EntityHandle h = spawn();
        game::entity::GameEntity* e = level->state->table().get(h.number, h.generation);
        e->collision_model = 1;
        e->shape = game::entity::EntityShape::BrushModel;
        e->contents = 1;
        e->mins = {100.0f, -32.0f, 0.0f};
        e->maxs = {120.0f, 32.0f, 128.0f};
        gsc::vm::ThrowawayCtx scratch(level->vm);
        game::mover::write_mover_field(*level->state, scratch.ctx, h, "origin", gsc::Value::vector({}));
        game::area::relink_entity(*level->state, scratch.ctx, h.number, h.generation);
        game::mover::MoverRecord& r = game::mover::get_or_insert(level->state->movers, h);
        (void)game::mover::start_mover_motion(r.move(), level->state->level_clock.time, {}, by, {seconds, 0.0f, 0.0f});
        r.move().pending = game::mover::NOTIFY_MOVEDONE;
        return h;
    }
    // A playing player of `slot` standing on the floor at `origin`.
    PlayerCod1& player(std::uint64_t slot, const math::Vec3& origin) {
        slots[slot].emplace();
        PlayerCod1& p = slots[slot]->player.emplace(new_player_cod1(origin, 0.0f, {0, 0, 0}));
        p.move.life_state = LifeState::Playing;
        p.move.dead = false;
        p.move.contents = world::CONTENTS_BODY;
        p.move.ps.on_ground = true;
        p.move.ps.ground_entity_num = 1022;
        p.placed = true;
        relink_pushed_player(*level, p, slot);
        return p;
    }
    // Out of the item fall, so only the mover moves it.
    EntityHandle item(const math::Vec3& origin, std::uint32_t ground) {
        const EntityHandle h = testing::resting_item(*level, origin, ground, ITEM_CONTENTS);
        level->state->table().get(h.number, h.generation)->physics.state = game::entity::FallState::None;
        gsc::vm::ThrowawayCtx scratch(level->vm);
        game::area::relink_entity(*level->state, scratch.ctx, h.number, h.generation);
        return h;
    }
    math::Vec3 origin_of(EntityHandle h) {
        return game::script::read_origin_angles_for_turret(level->vm, *level->state, h).first;
    }
    const game::mover::MoverRecord& record(EntityHandle h) { return level->state->movers.at(h.packed()); }
    void frames(int n) {
        testing::ExplosionServicesTesting explosions;
        for (int i = 0; i < n; ++i) {
            level->state->level_clock.time += 50;
            run_entity_pass_cod1(*level, slots, level->state->level_clock.time, explosions);
        }
    }
};

TEST(MoverPushCod1, APlanBecomesThePushersMoveWithItsPosesSweptBoxAndModel) {
    MoverRoom room;
    const EntityHandle m = room.mover({-40.0f, 0.0f, 0.0f});
    game::mover::MoverPushPlan plan;
    plan.entity = m;
    plan.touched = std::vector<std::uint32_t>{3, 7};
    plan.old_origin = {1.0f, 2.0f, 3.0f};
    plan.old_angles = {0.0f, 10.0f, 0.0f};
    plan.new_origin = {4.0f, 5.0f, 6.0f};
    plan.new_angles = {0.0f, 20.0f, 0.0f};
    plan.query_done = true;
    plan.swept_mins = {-1.0f, -2.0f, -3.0f};
    plan.swept_maxs = {7.0f, 8.0f, 9.0f};
    const PushMove move = push_move_of(*room.level, plan);
    EXPECT_EQ(move.entities, (std::vector<std::uint32_t>{3, 7}));
    EXPECT_EQ(move.pusher, m);
    EXPECT_EQ(move.pusher_number, m.number);
    EXPECT_EQ(move.motion.old_origin, plan.old_origin);
    EXPECT_EQ(move.motion.old_angles, plan.old_angles);
    EXPECT_EQ(move.motion.new_origin, plan.new_origin);
    EXPECT_EQ(move.motion.new_angles, plan.new_angles);
    EXPECT_TRUE(move.swept_valid);
    EXPECT_EQ(move.swept_mins, plan.swept_mins);
    EXPECT_EQ(move.swept_maxs, plan.swept_maxs);
    EXPECT_EQ(move.pass.kind, world::TracePass::Kind::Model);
    EXPECT_EQ(move.pass.model, 1u);

    // A plan without a query: nothing touched, no swept box.
    plan.touched.reset();
    plan.query_done = false;
    const PushMove bare = push_move_of(*room.level, plan);
    EXPECT_TRUE(bare.entities.empty());
    EXPECT_FALSE(bare.swept_valid);
}

TEST(MoverPushCod1, TheSlidingDoorShovesThePlayerInFrontAndCarriesTheItemOnIt) {
    MoverRoom room;
    const EntityHandle door = room.mover({-40.0f, 0.0f, 0.0f});
    // The player's box ends 5 units in front of the door's face at x 100.
    PlayerCod1& p = room.player(2, {80.0f, 0.0f, 1.0f});
    const EntityHandle item = room.item({110.0f, 0.0f, 128.0f}, door.number);
    room.frames(20);
    // The door moved its 40 units; the player was pushed the last 35, the
    // item rode all the way.
    EXPECT_EQ(room.origin_of(door), (math::Vec3{-40.0f, 0.0f, 0.0f}));
    EXPECT_LE(p.move.ps.origin[0] + 15.0f, 60.0f);
    EXPECT_GE(p.move.ps.origin[0], 40.0f);
    EXPECT_FALSE(p.move.ps.on_ground);
    EXPECT_EQ(room.origin_of(item), (math::Vec3{70.0f, 0.0f, 128.0f}));
    // "movedone" is queued once.
    int done = 0;
    for (const auto& n : room.level->state->script.pending_notifies) done += n.event == "movedone" && n.receiver == door;
    EXPECT_EQ(done, 1);
}

TEST(MoverPushCod1, OnlyThePlayersAPushMovedHaveTheirEntitysOriginWritten) {
    MoverRoom room;
    const EntityHandle door = room.mover({-40.0f, 0.0f, 0.0f});
    PlayerCod1& pushed = room.player(2, {70.0f, 0.0f, 1.0f});
    room.player(3, {-200.0f, 150.0f, 1.0f});
    const math::Vec3 unwritten{1.0f, 2.0f, 3.0f};
    std::vector<EntityHandle> entities;
    for (const std::uint32_t client : {2u, 3u}) {
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        const EntityHandle h = *room.level->state->table().init_client_entity(scratch.ctx, client, nullptr);
        game::host::set_client_origin(*room.level->state, scratch.ctx, h, unwritten);
        entities.push_back(h);
    }
    // The first frames move the door without reaching anybody: its face at
    // x 100 comes 2 units a frame towards the box ending at x 85.
    room.frames(2);
    EXPECT_EQ(room.origin_of(entities[0]), unwritten);
    EXPECT_EQ(room.origin_of(entities[1]), unwritten);
    room.frames(18);
    EXPECT_EQ(room.origin_of(door), (math::Vec3{-40.0f, 0.0f, 0.0f}));
    EXPECT_EQ(room.origin_of(entities[0]), pushed.move.ps.origin);
    EXPECT_EQ(room.origin_of(entities[1]), unwritten);
}

TEST(MoverPushCod1, ABlockedMoverStopsItsWholeTeamAndTheirTimesSlipAFrameEach) {
    MoverRoom room;
    // Door and team mate slide +x, 5 units a frame; the player stands
    // against the east wall (x 256) in front of the door.
    const EntityHandle door = room.mover({150.0f, 0.0f, 0.0f}, 1.5f);
    const EntityHandle mate = room.spawn();
    {
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        game::mover::write_mover_field(*room.level->state, scratch.ctx, mate, "origin", gsc::Value::vector({}));
        game::mover::MoverRecord& r = game::mover::get_or_insert(room.level->state->movers, mate);
        (void)game::mover::start_mover_motion(r.move(), 0, {}, {150.0f, 0.0f, 0.0f}, {1.5f, 0.0f, 0.0f});
    }
    room.level->state->table().get(door.number, door.generation)->team_chain = mate.number;
    room.level->state->table().get(mate.number, mate.generation)->team_slave = true;
    PlayerCod1& p = room.player(1, {240.0f, 0.0f, 1.0f});
    // Unhindered the door's face (x 120) would reach the player (x 225) in
    // frame 21.
    room.frames(30);
    const math::Vec3 door_at = room.origin_of(door);
    const math::Vec3 mate_at = room.origin_of(mate);
    const std::int32_t door_time = room.record(door).move().trajectory.trTime;
    const std::int32_t mate_time = room.record(mate).move().trajectory.trTime;
    room.frames(3);
    // The door cannot reach the player's spot: every frame is undone.
    EXPECT_LT(door_at[0] + 120.0f, 240.0f);
    EXPECT_EQ(room.origin_of(door), door_at);
    EXPECT_EQ(room.origin_of(mate), mate_at);
    EXPECT_EQ(room.record(door).move().trajectory.trTime, door_time + 150);
    EXPECT_EQ(room.record(mate).move().trajectory.trTime, mate_time + 150);
    EXPECT_GE(p.move.ps.origin[0], door_at[0] + 120.0f + 15.0f);
    EXPECT_LE(p.move.ps.origin[0], 241.0f);
}

// Only a mover of the simple machine (a bobbing or pendulum brush) crushes
// what it cannot move: a door must be blocked to deal its damage and turn
// back, a script mover to wait; a pusher without a record never crushes.
TEST(MoverPushCod1, OnlyTheSimpleMachinesMoversCrush) {
    MoverRoom room;
    const EntityHandle mover = room.mover({100.0f, 0.0f, 0.0f});
    LevelPushServicesCod1 services(*room.level, &room.world);
    game::mover::MoverRecord& r = room.level->state->movers.at(mover.packed());
    EXPECT_FALSE(services.mover_crushes(mover));
    r.brush_spawned = true;
    r.trigger_state = game::mover::DoorTrigger::Pending;
    r.door_class = game::mover::MoverKind::TwoPosition;
    r.dmg = 2;
    EXPECT_FALSE(services.mover_crushes(mover));
    r.trigger_state = game::mover::DoorTrigger::NoDoor;
    r.simple_binary = true;
    EXPECT_TRUE(services.mover_crushes(mover));
    room.level->state->movers.erase(mover.packed());
    EXPECT_FALSE(services.mover_crushes(mover));
}

TEST(MoverPushCod1, APlayerWithNoSpotBlocksTheDriversMoveUnlessTheMoverCrushes) {
    MoverRoom room;
    const EntityHandle door = room.mover({100.0f, 0.0f, 0.0f});
    room.player(1, {240.0f, 0.0f, 1.0f});
    LevelPushServicesCod1 services(*room.level, &room.world);
    room.level->state->movers.at(door.packed()).simple_binary = true;

    // The door at 135 (face at 255) meets the player whose box begins at
    // 225, against the wall at 256: no spot is clear.
    game::mover::MoverPushPlan plan;
    plan.entity = door;
    plan.touched = std::vector<std::uint32_t>{1};
    plan.old_origin = {115.0f, 0.0f, 0.0f};
    plan.new_origin = {135.0f, 0.0f, 0.0f};
    plan.query_done = true;
    plan.swept_mins = {214.0f, -33.0f, -1.0f};
    plan.swept_maxs = {256.0f, 33.0f, 129.0f};
    {
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        game::mover::write_mover_field(*room.level->state, scratch.ctx, door, "origin",
                                       gsc::Value::vector(plan.new_origin));
        game::area::relink_entity(*room.level->state, scratch.ctx, door.number, door.generation);
        world::link_entity(room.world, 1, plan.new_origin, {});
    }
    const std::vector<std::pair<std::uint64_t, PlayerCod1*>> live = collect_live_clients(room.slots);
    MoverStepsCod1 steps(*room.level, live, services);
    steps.add_plan(plan);
    std::vector<EntityHandle> pushed;
    gsc::vm::ThrowawayCtx scratch(room.level->vm);
    const game::script::PushOutcome crushed =
        steps.push_entity_move(*room.level->state, scratch.ctx, {door}, &room.world, pushed);
    EXPECT_FALSE(crushed.blocker);
    EXPECT_EQ(crushed.crushed, (std::vector<std::uint64_t>{1}));
    room.level->state->movers.at(door.packed()).simple_binary = false;
    const game::script::PushOutcome blocked =
        steps.push_entity_move(*room.level->state, scratch.ctx, {door}, &room.world, pushed);
    EXPECT_EQ(blocked.blocker, std::optional<std::uint64_t>{1});
    EXPECT_TRUE(blocked.crushed.empty());
}

}  // namespace
}  // namespace brov::game::cod1
