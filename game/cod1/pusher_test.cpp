/*
 * Checks `push_entity_move`, which carries or shoves the listed entities when a mover moves, on a
 * small level with one platform. `PushFixture` spawns the pusher, links the platform and the
 * players in the area tree and builds the `PushMove`; the tests then list the candidates, run the
 * push and look at origins, ground state, restore entries and area lookups. The order of that list
 * matters, as it decides who is moved first. `BlockedPush` sets up a wall and a crowded pair for
 * which the push is either undone or, with `CrushingServices`, goes through.
 */
#include "game/cod1/pusher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/area/area_tree.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/pusher_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

constexpr std::uint32_t RESTING_ITEM_CONTENTS = 0x400;

// The box from `lo` to `hi` becomes the one extra brush in the room, so a test picks the wall's
// face by its coordinates.
world::CollisionWorld room_with_wall(const math::Vec3& lo, const math::Vec3& hi) {
    tools::RoomBrush b;
    b.mins = lo;
    b.maxs = hi;
    return world::build_collision_world(tools::scene_room_with_brushes({b}).record, {});
}

// `players` holds raw pointers into `owned`, and tests keep references too. Each player sits in
// its own allocation, so these stay valid while both vectors grow.
struct PushFixture {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    std::vector<std::unique_ptr<PlayerCod1>> owned;
    std::vector<std::pair<std::uint64_t, PlayerCod1*>> players;
    EntityHandle pusher;

    PushFixture() {
        level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        pusher = spawn();
        // The mover's platform, linked as a solid box under the players.
        game::area::AreaLinkParams params;
        // The same extents as the swept box in `move` at its start; change both together.
        params.absmin = {-101.0f, -101.0f, -1.0f};
        params.absmax = {101.0f, 101.0f, 1.0f};
        params.contents = 1;
        game::area::area_link_entity(level->state->geometry.area_tree, pusher.number, params);
    }
    EntityHandle spawn() {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return *level->state->table().spawn_entity(scratch.ctx);
    }
    // A playing player of `slot` at `origin`, standing on the pusher unless
    // `ground` says otherwise, linked in the area index.
    PlayerCod1& player(std::uint64_t slot, const math::Vec3& origin, std::optional<std::uint32_t> ground = {}) {
        // Life state, contents and ground are set before the relink, so the player enters the area
        // index in its final state.
        auto p = std::make_unique<PlayerCod1>(new_player_cod1(origin, 0.0f, {0, 0, 0}));
        p->move.life_state = LifeState::Playing;
        p->move.dead = false;
        p->move.contents = world::CONTENTS_BODY;
        p->move.ps.on_ground = true;
        p->move.ps.ground_entity_num = static_cast<std::int32_t>(ground.value_or(pusher.number));
        // A non-zero start, so a test can tell a yaw delta that was kept or added to from one that
        // was overwritten.
        p->move.ps.delta_angles[1] = 1000;
        p->placed = true;
        // The slot is also the player's number in `move.entities` and in the area index, so it
        // must not equal the number of a spawned entity.
        players.emplace_back(slot, p.get());
        relink_pushed_player(*level, *p, slot);
        owned.push_back(std::move(p));
        return *owned.back();
    }
    // A resting weapon-less item on the pusher at `origin`.
    EntityHandle item(const math::Vec3& origin) {
        return testing::resting_item(*level, origin, pusher.number, RESTING_ITEM_CONTENTS);
    }
    math::Vec3 origin_of(EntityHandle h) {
        return game::script::read_origin_angles_for_turret(level->vm, *level->state, h).first;
    }
    // Motion starts at the origin with zero angles and ends at `by` and `yaw`. The swept box grows
    // on its upper side alone, which fits moves with no negative component: `by` {8, 0, 4} gives
    // maxs {109, 101, 5}. `entities` stays empty for the caller to fill.
    PushMove move(const math::Vec3& by, float yaw = 0.0f) {
        PushMove m;
        m.pusher = pusher;
        m.pusher_number = pusher.number;
        m.motion = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, by, {0.0f, yaw, 0.0f}};
        m.swept_valid = true;
        m.swept_mins = {-101.0f, -101.0f, -1.0f};
        m.swept_maxs = {101.0f + by[0], 101.0f + by[1], 1.0f + by[2]};
        return m;
    }
    // Asks for a box one unit wide and half a unit high that starts at `at`, so the z given must
    // lie inside the entity: 30 for a player whose origin is at 10, 15 for an item that spans 14
    // to 16.
    bool in_area(std::uint32_t number, const math::Vec3& at) {
        std::vector<std::uint32_t> found;
        game::area::area_entities_in_box(level->state->geometry.area_tree, 0, {at[0] - 0.5f, at[1] - 0.5f, at[2]},
                                         {at[0] + 0.5f, at[1] + 0.5f, at[2] + 0.5f}, 0xFFFFFFFFu, found);
        return std::find(found.begin(), found.end(), number) != found.end();
    }
};

// Answers yes for any mover, which turns a push that would be blocked into one that goes through.
struct CrushingServices : LevelPushServicesCod1 {
    using LevelPushServicesCod1::LevelPushServicesCod1;
    bool mover_crushes(EntityHandle) override { return true; }
};

TEST(PushEntityMove, ARidingPlayerAndItemTranslateAndTheRiderKeepsItsGround) {
    PushFixture f;
    // The wall stands at x 200, far from the move, so the clear path is tested with real collision
    // present.
    const world::CollisionWorld room = room_with_wall({200.0f, -250.0f, 0.0f}, {250.0f, 250.0f, 250.0f});
    PlayerCod1& rider = f.player(3, {0.0f, 0.0f, 10.0f});
    const EntityHandle item = f.item({-40.0f, 0.0f, 10.0f});
    LevelPushServicesCod1 services(*f.level, &room);
    std::vector<PushRestore> restores;
    PushMove move = f.move({8.0f, 0.0f, 4.0f});
    // The item comes first, so its restore entry is expected at index 0 and the player's at index
    // 1.
    move.entities = {item.number, 3};
    const PushResult r = push_entity_move(services, move, f.players, restores);
    EXPECT_FALSE(r.blocked);
    EXPECT_TRUE(r.crushed.empty());
    EXPECT_EQ(rider.move.ps.origin, (math::Vec3{8.0f, 0.0f, 14.0f}));
    EXPECT_TRUE(rider.move.ps.on_ground);
    EXPECT_EQ(rider.move.ps.delta_angles[1], 1000);
    EXPECT_EQ(f.origin_of(item), (math::Vec3{-32.0f, 0.0f, 14.0f}));
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_EQ(restores[0].kind, PushRestore::Kind::Entity);
    // Restore entries hold the place before the push, not the one after it.
    EXPECT_EQ(restores[0].position, (math::Vec3{-40.0f, 0.0f, 10.0f}));
    EXPECT_EQ(restores[1].kind, PushRestore::Kind::Player);
    EXPECT_EQ(restores[1].slot, 3u);
    EXPECT_EQ(restores[1].yaw_delta, 1000u);
    EXPECT_TRUE(f.in_area(3, {8.0f, 0.0f, 30.0f}));
    EXPECT_TRUE(f.in_area(item.number, {-32.0f, 0.0f, 15.0f}));
}

// A quarter turn takes (32, 0) to (0, 32), and 90 degrees are 16384 of the 65536 units in a full
// turn.
TEST(PushEntityMove, ARotationTurnsTheRiderAboutTheNewOriginAndAddsTheTurnToItsYawDelta) {
    PushFixture f;
    PlayerCod1& rider = f.player(0, {32.0f, 0.0f, 10.0f});
    LevelPushServicesCod1 services(*f.level, nullptr);
    std::vector<PushRestore> restores;
    PushMove move = f.move({0.0f, 0.0f, 0.0f}, 90.0f);
    move.entities = {0};
    EXPECT_FALSE(push_entity_move(services, move, f.players, restores).blocked);
    EXPECT_NEAR(rider.move.ps.origin[0], 0.0f, 1e-4);
    EXPECT_NEAR(rider.move.ps.origin[1], 32.0f, 1e-4);
    EXPECT_EQ(rider.move.ps.origin[2], 10.0f);
    EXPECT_EQ(rider.move.ps.delta_angles[1], 1000 + 16384);
}

TEST(PushEntityMove, APlayerShovedSidewaysLosesItsGroundAndOneOffTheSweptBoxIsNoCandidate) {
    PushFixture f;
    // Beside the platform, touching its edge, standing on the world.
    PlayerCod1& shoved = f.player(1, {116.0f, 0.0f, -10.0f}, 1022u);
    // The swept box ends at x 109 and this player starts at 385, so being listed in `entities` is
    // not enough to be moved.
    PlayerCod1& away = f.player(2, {400.0f, 0.0f, -10.0f}, 1022u);
    LevelPushServicesCod1 services(*f.level, nullptr);
    std::vector<PushRestore> restores;
    PushMove move = f.move({8.0f, 0.0f, 0.0f});
    move.entities = {1, 2};
    EXPECT_FALSE(push_entity_move(services, move, f.players, restores).blocked);
    EXPECT_EQ(shoved.move.ps.origin, (math::Vec3{124.0f, 0.0f, -10.0f}));
    EXPECT_FALSE(shoved.move.ps.on_ground);
    EXPECT_EQ(away.move.ps.origin, (math::Vec3{400.0f, 0.0f, -10.0f}));
    EXPECT_TRUE(away.move.ps.on_ground);
    // The player off the swept box leaves no restore entry.
    EXPECT_EQ(restores.size(), 1u);
}

TEST(PushEntityMove, APlayerPushedIntoAWallTakesTheFirstClearSearchSpot) {
    PushFixture f;
    // The wall's face at x 60: the pushed box (x up to 63) is in it, the
    // first search spot 4 back (x up to 59) is clear.
    const world::CollisionWorld room = room_with_wall({60.0f, -250.0f, 0.0f}, {250.0f, 250.0f, 250.0f});
    PlayerCod1& p = f.player(0, {40.0f, 0.0f, 10.0f});
    LevelPushServicesCod1 services(*f.level, &room);
    std::vector<PushRestore> restores;
    PushMove move = f.move({8.0f, 0.0f, 0.0f});
    move.entities = {0};
    EXPECT_FALSE(push_entity_move(services, move, f.players, restores).blocked);
    // The straight push would give x 48. The search spot moves 4 back on both axes, to x 44 and y
    // -4.
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{44.0f, -4.0f, 10.0f}));
}

// The item and two players ride the mover; the second player, pushed into
// the wall with the first player now where it stood, has no spot at all.
struct BlockedPush {
    PushFixture f;
    world::CollisionWorld room = room_with_wall({60.0f, -250.0f, 0.0f}, {250.0f, 250.0f, 250.0f});
    PlayerCod1* first = nullptr;
    PlayerCod1* second = nullptr;
    EntityHandle item;
    PushMove move;

    BlockedPush() {
        item = f.item({-60.0f, 0.0f, 10.0f});
        // Pushed by 16, this player goes from x 24 to 40 and reaches 55, clear of the wall. The
        // second would go from 40 to 56 and reach 71, which is inside it.
        first = &f.player(4, {24.0f, 0.0f, 10.0f});
        second = &f.player(5, {40.0f, 0.0f, 10.0f});
        move = f.move({16.0f, 0.0f, 0.0f}, 10.0f);
        // Equal old and new angles make the move a plain slide, so yaw deltas must stay at 1000.
        move.motion.old_angles = {0.0f, 0.0f, 0.0f};
        move.motion.new_angles = {0.0f, 0.0f, 0.0f};
        // The first player has to come before the second, or it would not yet stand on the
        // second's old spot.
        move.entities = {item.number, 4, 5};
    }
};

TEST(PushEntityMove, APlayerWithNoSpotBlocksTheMoveAndEverythingMovedIsBack) {
    BlockedPush b;
    LevelPushServicesCod1 services(*b.f.level, &b.room);
    std::vector<PushRestore> restores;
    const PushResult r = push_entity_move(services, b.move, b.f.players, restores);
    EXPECT_TRUE(r.blocked);
    // The blocker is named by its player slot.
    EXPECT_EQ(r.blocker, 5u);
    EXPECT_EQ(b.first->move.ps.origin, (math::Vec3{24.0f, 0.0f, 10.0f}));
    EXPECT_EQ(b.first->move.ps.delta_angles[1], 1000);
    EXPECT_EQ(b.second->move.ps.origin, (math::Vec3{40.0f, 0.0f, 10.0f}));
    EXPECT_EQ(b.f.origin_of(b.item), (math::Vec3{-60.0f, 0.0f, 10.0f}));
    // The item and the first player had moved before the block. Their entries stay in the list
    // after both are put back; the second player never got one.
    EXPECT_EQ(restores.size(), 2u);
}

// Covers the one that was put back, the one that never moved and the item alike: a player missing
// from the index could not be found by later area queries.
TEST(PushEntityMove, ABlockedMoveLeavesEveryCandidateInTheAreaIndex) {
    BlockedPush b;
    LevelPushServicesCod1 services(*b.f.level, &b.room);
    std::vector<PushRestore> restores;
    ASSERT_TRUE(push_entity_move(services, b.move, b.f.players, restores).blocked);
    EXPECT_TRUE(b.f.in_area(b.item.number, {-60.0f, 0.0f, 11.0f}));
    EXPECT_TRUE(b.f.in_area(4, {24.0f, 0.0f, 30.0f}));
    EXPECT_TRUE(b.f.in_area(5, {40.0f, 0.0f, 30.0f}));
}

TEST(PushEntityMove, ACrushingMoverGoesThroughAndNamesThePlayerItCouldNotMove) {
    BlockedPush b;
    CrushingServices services(*b.f.level, &b.room);
    std::vector<PushRestore> restores;
    const PushResult r = push_entity_move(services, b.move, b.f.players, restores);
    EXPECT_FALSE(r.blocked);
    // The player is named by slot and left where it was, so the first player and this one end on
    // the same spot.
    EXPECT_EQ(r.crushed, (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(b.first->move.ps.origin, (math::Vec3{40.0f, 0.0f, 10.0f}));
    EXPECT_EQ(b.second->move.ps.origin, (math::Vec3{40.0f, 0.0f, 10.0f}));
    EXPECT_TRUE(b.f.in_area(5, {40.0f, 0.0f, 30.0f}));
}

// Each case changes one thing on a player that would otherwise be carried. A player who is no
// candidate stays put and does not block the move either.
TEST(PushEntityMove, WhoIsACandidate) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table may not capture.
        void (*edit)(PlayerCod1&);
        bool moved;
    };
    const Case cases[] = {
        {"playing", [](PlayerCod1&) {}, true},
        {"spectator", [](PlayerCod1& p) { p.move.life_state = LifeState::Spectating; }, false},
        {"dead", [](PlayerCod1& p) { p.dead_flag = true; }, false},
        {"forced alive", [](PlayerCod1& p) { p.dead_flag = true; p.forced_dead = 0; }, true},
        {"not solid", [](PlayerCod1& p) { p.move.contents = 0; }, false},
        {"linked", [](PlayerCod1& p) { p.entity_link = EntityLinkCod1{1, true, 0, {}, {}}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushFixture f;
        PlayerCod1& p = f.player(0, {0.0f, 0.0f, 10.0f});
        c.edit(p);
        LevelPushServicesCod1 services(*f.level, nullptr);
        std::vector<PushRestore> restores;
        PushMove move = f.move({0.0f, 0.0f, 8.0f});
        // No player or item is added under 900; such a number must be passed over without blocking
        // the push.
        move.entities = {0, 900};
        EXPECT_FALSE(push_entity_move(services, move, f.players, restores).blocked);
        EXPECT_EQ(p.move.ps.origin[2], c.moved ? 18.0f : 10.0f);
    }
}

}  // namespace
}  // namespace brov::game::cod1
