/*
 * Runs the turret, vehicle seat, player link and gunner weight steps on small hand-built players
 * and reads the results straight from the player state, the op list, the turret record and the
 * published poses. player_at supplies a living, playing player who is already using a turret, so a
 * leave has something to clear. Steps that work on plain values get literals, while those that
 * need entities, turret records or published players get a level from level_cod1. The spawn steps
 * are built over a slot array as well, since their leave step takes only a slot number and finds
 * the player there.
 */
#include "game/cod1/world.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/think_weapons.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

// The turret and view lock fields start with values a leave has to change (140 for the lock entity
// against 1023 afterwards, 1 for gun_effect against 0), so a check after the leave can't pass on a
// field that was never written. Playing and not dead are both set because the teleport events need
// both.
PlayerCod1 player_at(const math::Vec3& origin) {
    PlayerCod1 p = new_player_cod1(origin, 0.0f, {0, 0, 0});
    p.move.life_state = LifeState::Playing;
    p.move.dead = false;
    p.move.ps.viewangles = {10.0f, 90.0f, 0.0f};
    // These are raw usercmd units, not degrees. They differ from zero so that the delta angles
    // can't come out right without subtracting them.
    p.move.last_usercmd_angles = {100, 200, 0};
    p.turret_index = 3;
    p.turret_in_use = true;
    p.view_locked = true;
    p.view_lock_entity = 140;
    p.gun_effect = 1;
    return p;
}

TEST(TurretLeave, ACrouchedLeaveQueuesItsStanceEventAndBothTeleportEvents) {
    PlayerCod1 p = player_at({10.0f, 20.0f, 30.0f});
    // Read before the leave: the toggle has no fixed value to expect, only a change from the one
    // before.
    const std::uint8_t toggle = p.teleport_toggle;
    const auto events = leave_turret(p, 5, {100.0f, 200.0f, 8.0f}, Stance::Crouch);
    const auto& ring = p.move.ps.events;
    // The event is 140 plus the stance, and crouch is stance 1. A new player's ring is empty, so
    // the event lands in entry 0 and the sequence goes from 0 to 1.
    EXPECT_EQ(ring.events[0], 141);
    EXPECT_EQ(ring.parms[0], 0);
    EXPECT_EQ(ring.sequence, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, 200);
    // The first event holds the place the player stood before the move, so it has to be built
    // before the origin is overwritten.
    EXPECT_EQ(events[0].origin, (std::array<float, 3>{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(events[1].event, 199);
    // The arrival event holds the bare spot at z 8, while the player itself ends one unit higher
    // at z 9.
    EXPECT_EQ(events[1].origin, (std::array<float, 3>{100.0f, 200.0f, 8.0f}));
    EXPECT_EQ(events[0].clientNum, 5);
    EXPECT_EQ(events[1].clientNum, 5);

    EXPECT_EQ(p.move.ps.origin, (math::Vec3{100.0f, 200.0f, 9.0f}));
    EXPECT_EQ(p.view_lock_entity, 1023);
    EXPECT_FALSE(p.view_locked);
    EXPECT_FALSE(p.turret_in_use);
    EXPECT_EQ(p.turret_index, NO_TURRET_INDEX);
    EXPECT_EQ(p.gun_effect, 0);
    EXPECT_NE(p.teleport_toggle, toggle);
    EXPECT_TRUE(p.placed);
    // The view angles stay; the delta angles bring the last usercmd to them.
    EXPECT_EQ(p.move.ps.viewangles, (math::Vec3{10.0f, 90.0f, 0.0f}));
    // A full turn is 65536 units, so 10 degrees is 1820.4, cut to 1820, and 90 degrees is 16384.
    // Less the usercmd's 100 and 200 that leaves 1720 and 16184, and the same usercmd added back
    // gives the unchanged view.
    EXPECT_EQ(p.move.ps.delta_angles[0], 1820 - 100);
    EXPECT_EQ(p.move.ps.delta_angles[1], 16384 - 200);
    EXPECT_EQ(p.move.ps.delta_angles[2], 0);
}

TEST(TurretLeave, StancesGiveTheirEventsAndNotPlayingOrDeadGetsNoTeleportEvents) {
    struct Case {
        const char* what;
        Stance stance;
        LifeState session;
        bool dead;
        std::int32_t event;  // 0: none
        std::size_t teleport_events;
    };
    // The two results vary independently: the stance alone decides the ring event, and the life
    // state and dead flag alone decide the teleport events. A missing stance therefore still
    // teleports with both events, and a spectator or dead player still gets event 141.
    const Case cases[] = {{"standing", Stance::Stand, LifeState::Playing, false, 140, 2},
                          {"prone", Stance::Prone, LifeState::Playing, false, 142, 2},
                          {"no stance", Stance::None, LifeState::Playing, false, 0, 2},
                          {"spectator", Stance::Crouch, LifeState::Spectating, false, 141, 0},
                          {"dead", Stance::Crouch, LifeState::Playing, true, 141, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
        p.move.life_state = c.session;
        p.move.dead = c.dead;
        EXPECT_EQ(leave_turret(p, 1, {4.0f, 4.0f, 4.0f}, c.stance).size(), c.teleport_events);
        EXPECT_EQ(p.move.ps.events.sequence, c.event == 0 ? 0 : 1);
        // Entry 0 of an unused ring holds 0, so the table's 0 for no event is also the value
        // expected here.
        EXPECT_EQ(p.move.ps.events.events[0], c.event);
        // The move itself happens in every case, including those that send no teleport events.
        EXPECT_EQ(p.move.ps.origin, (math::Vec3{4.0f, 4.0f, 5.0f}));
    }
}

TEST(TurretLeave, OnlyTheSlotsLeavesAreTakenAndTheFramesEndDropsTheRest) {
    const EntityHandle gun{300, 1};
    // The leave of slot 2 sits between entries that must survive: an aim of the same slot, which
    // has the wrong kind, and a leave of slot 4, which has the wrong client.
    std::vector<TurretOp> ops{{TurretOp::Kind::TurretAim, 2, gun},
                              {TurretOp::Kind::TurretLeave, 2, gun, Stance::Crouch, {8.0f, 8.0f, 0.0f}},
                              {TurretOp::Kind::TurretLeave, 4, gun, Stance::Stand, {}},
                              {TurretOp::Kind::TurretAim, 4, gun}};
    PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
    // One leave of a playing player makes two events, so a count of 2 means that exactly one leave
    // ran.
    EXPECT_EQ(take_turret_leaves(ops, p, 2).size(), 2u);
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{8.0f, 8.0f, 1.0f}));
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, TurretOp::Kind::TurretAim);
    // The leave of slot 4 moved up from index 2 to 1 when the entry before it was taken out, which
    // shows that the order is kept.
    EXPECT_EQ(ops[1].client, 4u);
    remove_turret_leaves(ops);
    EXPECT_EQ(ops, (std::vector<TurretOp>{{TurretOp::Kind::TurretAim, 2, gun}, {TurretOp::Kind::TurretAim, 4, gun}}));
}

TEST(TurretLeave, TheLevelsLeavesAreAppliedAndTheirEventsQueued) {
    auto level = testing::level_cod1(6);
    // The leave carries its own stance and spot, so no turret entity or record has to be set up
    // for it.
    level->turret_ops = {{TurretOp::Kind::TurretLeave, 0, {300, 1}, Stance::Crouch, {8.0f, 8.0f, 0.0f}},
                         {TurretOp::Kind::TurretAim, 0, {300, 1}}};
    PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
    apply_turret_leaves(*level, p, 0);
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{8.0f, 8.0f, 1.0f}));
    ASSERT_EQ(level->turret_ops.size(), 1u);
    EXPECT_EQ(level->turret_ops[0].kind, TurretOp::Kind::TurretAim);
}

// Seats are numbered from 1, so both 0 and 7 lie just outside the range and give no tag.
TEST(VehicleSeats, SeatsOneToSixNameTheirTags) {
    EXPECT_EQ(vehicle_seat_tag(1), "tag_player");
    EXPECT_EQ(vehicle_seat_tag(2), "tag_secondary_player");
    EXPECT_EQ(vehicle_seat_tag(6), "tag_passenger4");
    EXPECT_EQ(vehicle_seat_tag(7), std::nullopt);
    EXPECT_EQ(vehicle_seat_tag(0), std::nullopt);
}

TEST(VehicleSeats, TheSeatPositionTurnsTheTagAndTheOffsetWithTheModel) {
    // A quarter turn about z: x goes to y.
    const float s = 0.70710677f;
    const math::Quat yaw90{0.0f, 0.0f, s, s};
    // The tag position (10, 0, 5) turns to (0, 10, 5) and the seat offset (2, 0, 0) to (0, 2, 0).
    // Added to the translation (100, 0, 0) they give (100, 12, 5). The tag's own rotation is the
    // identity, so only the model's turn shows.
    const math::Vec3 at = vehicle_seat_position({100.0f, 0.0f, 0.0f}, yaw90, {10.0f, 0.0f, 5.0f}, math::IDENTITY_QUAT,
                                                {2.0f, 0.0f, 0.0f});
    EXPECT_NEAR(at[0], 100.0f, 1e-4);
    EXPECT_NEAR(at[1], 12.0f, 1e-4);
    EXPECT_NEAR(at[2], 5.0f, 1e-4);
}

TEST(PlayerLinks, ALinkedPlayerFollowsItsParentAndAVanishedParentUnlinksIt) {
    auto level = testing::level_cod1(6);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const EntityHandle parent = *level->state->table().spawn_entity(scratch.ctx);
    game::script::write_origin_angles_closure(level->vm, *level->state, parent, {100.0f, 50.0f, 10.0f},
                                              {0.0f, 90.0f, 0.0f});
    PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
    // The link names its parent by number and generation together, so an entity that later reuses
    // the number isn't mistaken for the parent. The last two vectors are the offset in the
    // parent's axes and the velocity at linking.
    p.entity_link = EntityLinkCod1{static_cast<std::int32_t>(parent.number), true, parent.generation,
                                   {10.0f, 0.0f, 2.0f}, {1.0f, 2.0f, 3.0f}};
    EXPECT_TRUE(follow_player_link(*level, p, 0));
    // With the parent at yaw 90 its forward axis is y, so the offset of 10 forward and 2 up gives
    // (100, 50 + 10, 10 + 2).
    EXPECT_NEAR(p.move.ps.origin[0], 100.0f, 1e-4);
    EXPECT_NEAR(p.move.ps.origin[1], 60.0f, 1e-4);
    EXPECT_NEAR(p.move.ps.origin[2], 12.0f, 1e-4);
    EXPECT_EQ(p.move.ps.velocity, (math::Vec3{1.0f, 2.0f, 3.0f}));

    // Releasing the number makes the stored generation stale. The next step then ends the link,
    // reports no move and leaves the player where it last followed.
    level->state->table().release_entity_number(parent.number, parent.generation);
    EXPECT_FALSE(follow_player_link(*level, p, 0));
    EXPECT_FALSE(p.entity_link->linked);
    EXPECT_NEAR(p.move.ps.origin[1], 60.0f, 1e-4);
}

TEST(QuatAngles, IdentityAndAQuarterYaw) {
    EXPECT_EQ(math::quat_to_angles(math::IDENTITY_QUAT), (math::Vec3{0.0f, 0.0f, 0.0f}));
    const float s = 0.70710677f;
    // A turn by an angle about z has the sine of half the angle in z and its cosine in w. Both are
    // 0.7071 at 45 degrees, so the whole turn is 90, and yaw is the middle angle.
    const math::Vec3 yaw = math::quat_to_angles({0.0f, 0.0f, s, s});
    EXPECT_FLOAT_EQ(yaw[0], 0.0f);
    EXPECT_NEAR(yaw[1], 90.0f, 1e-4);
    EXPECT_FLOAT_EQ(yaw[2], 0.0f);
}

TEST(TurretDetach, TheUserLeavesInItsMountingStanceForItsSpotAndTheRecordForgetsIt) {
    auto level = testing::level_cod1(6);
    const EntityHandle turret{300, 1};
    // This refers to the level's own record, so what the detach clears there can be read here
    // afterwards.
    game::TurretRecord& record = level->state->linking.turrets[turret];
    // The first aim of a use keeps its stance; later aims do not change it.
    clamp_turret_arc_angle(record, 5, {40.0f, 50.0f, 6.0f}, Stance::Crouch, {}, {});
    clamp_turret_arc_angle(record, 5, {40.0f, 50.0f, 6.0f}, Stance::Stand, {}, {});
    EXPECT_EQ(record.user_stance, Stance::Crouch);
    PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
    // A detach has to drop the gunner animation state too, so each part of it is filled here
    // first: the instances, both records and both pose slots.
    p.turret_mirror = 3;
    p.gunner_anims.resize(1);
    p.gunner_record = GunnerAnimRecord{};
    p.previous_gunner_record = GunnerAnimRecord{};
    p.pose_anim_slots = {GunnerAnimRecord{}, GunnerAnimRecord{}};

    // Slot 4 isn't the record's user, so this call must change nothing; the detach of slot 5 below
    // depends on that.
    EXPECT_EQ(detach_turret_user(*level, p, 4), std::nullopt);
    const auto events = detach_turret_user(*level, p, 5);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->size(), 2u);
    EXPECT_EQ(p.move.ps.events.events[0], 141);
    // The spot is the one handed over with the aim, (40, 50, 6), raised by one unit. It comes from
    // the record, since this call passes no position.
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{40.0f, 50.0f, 7.0f}));
    EXPECT_EQ(record.in_use, game::TurretUse::Free);
    EXPECT_EQ(record.user_stance, Stance::None);
    EXPECT_EQ(p.turret_index, NO_TURRET_INDEX);
    EXPECT_EQ(p.turret_mirror, NO_TURRET_INDEX);
    EXPECT_TRUE(p.gunner_anims.empty());
    EXPECT_FALSE(p.gunner_record.has_value());
    EXPECT_FALSE(p.previous_gunner_record.has_value());
    EXPECT_EQ(p.pose_anim_slots, (std::array<std::optional<GunnerAnimRecord>, 2>{}));
    // Nobody uses it any more.
    EXPECT_EQ(detach_turret_user(*level, p, 5), std::nullopt);
}

TEST(TurretDetach, TheSpawnStepsRunTheSlotsLeavesAndDetachItsPlayer) {
    auto level = testing::level_cod1(6);
    std::vector<std::optional<testing::TestSlotCod1>> slots(8);
    slots[2].emplace();
    slots[2]->player = player_at({0.0f, 0.0f, 0.0f});
    level->turret_ops = {{TurretOp::Kind::TurretLeave, 2, {300, 1}, Stance::Stand, {8.0f, 8.0f, 0.0f}}};
    FrameSpawnStepsCod1 steps(slots);
    steps.apply_turret_leaves(*level, 2);
    EXPECT_EQ(slots[2]->player->move.ps.origin, (math::Vec3{8.0f, 8.0f, 1.0f}));
    EXPECT_TRUE(level->turret_ops.empty());
    // No turret record names slot 2 as its user. The free function would give none here, and the
    // spawn step turns that into an empty list.
    EXPECT_TRUE(steps.detach_turret_user(*level, *slots[2]->player, 2).empty());
}

TEST(TurretDetach, TheSpawnsDetachClearsTheUsesFlashFiringAndTogglesAndKeepsTheAimFlags) {
    auto level = testing::level_cod1(6);
    const EntityHandle turret{300, 1};
    game::TurretRecord& record = level->state->linking.turrets[turret];
    clamp_turret_arc_angle(record, 2, {40.0f, 50.0f, 6.0f}, Stance::Stand, {}, {});
    // Set after the aim, so that every field holds a non-zero value when the detach runs. A zero
    // afterwards then proves a reset, and an unchanged 50 or 0.25 proves that the field was left
    // alone.
    record.fire_timer = 150;
    record.shot_timer = 50;
    record.heat = 0.25f;
    record.firing = true;
    record.toggle = {1, 1};
    std::vector<std::optional<testing::TestSlotCod1>> slots(8);
    slots[2].emplace();
    slots[2]->player = player_at({0.0f, 0.0f, 0.0f});
    FrameSpawnStepsCod1 steps(slots);

    EXPECT_EQ(steps.detach_turret_user(*level, *slots[2]->player, 2).size(), 2u);
    EXPECT_EQ(record.in_use, game::TurretUse::Free);
    EXPECT_EQ(record.user_stance, Stance::None);
    EXPECT_EQ(record.fire_timer, 0);
    EXPECT_EQ(record.firing, false);
    EXPECT_EQ(record.toggle, (std::array<std::uint8_t, 2>{}));
    // What the use does not own stays: the aim flags, the shot timer, the
    // heat and the aim.
    EXPECT_EQ(record.aimed, true);
    EXPECT_EQ(record.frame_flag, true);
    EXPECT_EQ(record.shot_timer, 50);
    EXPECT_EQ(record.heat, 0.25f);
    EXPECT_EQ(slots[2]->player->move.ps.origin, (math::Vec3{40.0f, 50.0f, 7.0f}));
}

TEST(GunnerAnimWeights, TheStepRefreshesBothRecordsFromTheirTreesInstances) {
    PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
    // With neither record there is nothing to refresh, which is told apart from records that are
    // merely empty.
    EXPECT_EQ(step_gunner_anims(p), std::nullopt);
    // The two addresses point at no object. They serve as tree identities that can be compared but
    // must not be read through.
    const auto* current = reinterpret_cast<const game::anim::AnimTree*>(0x10);
    const auto* fading = reinterpret_cast<const game::anim::AnimTree*>(0x20);
    p.gunner_anims.resize(1);
    p.gunner_anims[0].tree = current;
    p.gunner_anims[0].nodes = {{1, {2, 3}}};
    p.gunner_anims[0].weights[1] = {0.0f, 1.0f, 10.0f};
    p.gunner_anims[0].weights[2] = {1.0f, 1.0f, 0.0f};
    p.gunner_record = GunnerAnimRecord{current, {}};
    // The fading record starts with a node, so that its emptying can be seen; the current one
    // starts empty, so that its nodes must come from the instance.
    p.previous_gunner_record = GunnerAnimRecord{fading, {{9, 1.0f, {}}}};
    const auto records = step_gunner_anims(p);
    ASSERT_TRUE(records.has_value());
    ASSERT_TRUE(records->first.has_value());
    ASSERT_EQ(records->first->nodes.size(), 1u);
    EXPECT_EQ(records->first->nodes[0].parent, 1u);
    // Node 1 starts at 0 and is on its way to 1, so a single step moves it only to 0.005. Node 2
    // is already at its goal and stays at 1.
    EXPECT_FLOAT_EQ(records->first->nodes[0].weight, 0.005f);
    // Node 3 is a child too but has no weight entry, so the record leaves it out.
    EXPECT_EQ(records->first->nodes[0].children, (std::vector<std::pair<std::uint64_t, float>>{{2, 1.0f}}));
    // No instance of the fading tree is left: its record empties.
    ASSERT_TRUE(records->second.has_value());
    EXPECT_TRUE(records->second->nodes.empty());
    EXPECT_EQ(p.gunner_record, records->first);
    EXPECT_EQ(p.pose_anim_slots, (std::array<std::optional<GunnerAnimRecord>, 2>{records->first, records->second}));
}

TEST(GunnerAnimWeights, TheFrameCopiesTheRecordsIntoTheHitPosesPresent) {
    auto level = testing::level_cod1(6);
    PlayerCod1 p = player_at({0.0f, 0.0f, 0.0f});
    PublishedPlayerCod1& published = published_player(*level, 2);
    // Only one of the two poses is present, so the test can also show that the copy doesn't create
    // the other.
    published.hit_pose_b = HitPoseCod1{};
    // Without records nothing is copied.
    step_gunner_anims_into_hit_poses(*level, p, 2);
    EXPECT_EQ(published.hit_pose_b->gunner_anims, (std::array<std::optional<GunnerAnimRecord>, 2>{}));
    const auto* tree = reinterpret_cast<const game::anim::AnimTree*>(0x10);
    p.gunner_anims.resize(1);
    p.gunner_anims[0].tree = tree;
    p.gunner_anims[0].nodes = {{1, {2}}};
    p.gunner_anims[0].weights[1] = {1.0f, 1.0f, 0.0f};
    p.gunner_anims[0].weights[2] = {1.0f, 1.0f, 0.0f};
    p.gunner_record = GunnerAnimRecord{tree, {}};
    step_gunner_anims_into_hit_poses(*level, p, 2);
    // Both weights already stand at their goal of 1, so the step leaves them there and the
    // expected record needs no blend arithmetic.
    const GunnerAnimRecord want{tree, {{1, 1.0f, {{2, 1.0f}}}}};
    EXPECT_EQ(published.hit_pose_b->gunner_anims,
              (std::array<std::optional<GunnerAnimRecord>, 2>{want, std::nullopt}));
    EXPECT_FALSE(published.hit_pose_a.has_value());
    // A hit pose made from the player later carries the pose's copies.
    const std::optional<HitPoseCod1> made = player_hit_pose_cod1(p, 2);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->gunner_anims, p.pose_anim_slots);
}

}  // namespace
}  // namespace brov::game::cod1
