/*
 * Runs the work done for each client at the end of a frame and checks what it leaves in the
 * player, the turret record and the level. Turret use goes through a loan: a TurretUser is filled
 * from the player, turret_use_update changes it, and take_back_turret_user writes it back. The
 * EndFrameLevel tests fill four slots, run all the end frames at once, and read the results from
 * the slots, the client records and the published players. The later tests follow a turret shot
 * through its services in order: the bullet, the edited events, the tracer decision and the drain.
 * Those services are an interface, so a test can put canned results in or just catch the drained
 * events.
 */
#include "game/cod1/end_frame_steps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "engine/cvars.h"
#include "fs/asset_source_testing.h"
#include "game/anim/player_anim.h"
#include "game/cod1/bullet_targets_testing.h"
#include "game/cod1/end_frame.h"
#include "game/cod1/follow_frame.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/world.h"
#include "game/spawn.h"
#include "game/area/area_tree.h"
#include "game/level/level_records.h"
#include "gsc/vm/throwaway_ctx.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

// The same number has to stand in the record's user and in the call to turret_use_update, since
// that is how the gun and its gunner are matched.
constexpr std::uint64_t END_FRAME_GUNNER = 5;

// A live gunner on the turret entity 300 who asked to let go (use state 2):
// he mounted crouched from (40, 50, 6), the gun still flashes and its
// toggle pair and aim flags are set.
struct EndFrameTurretFixture {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    PlayerCod1 player = new_player_cod1({44.0f, 52.0f, 30.0f}, 0.0f, {0, 0, 0});
    game::TurretRecord* record = nullptr;

    EndFrameTurretFixture() {
        player.move.life_state = LifeState::Playing;
        player.move.dead = false;
        player.move.contents = 1;
        player.move.ps.viewangles = {10.0f, 90.0f, 0.0f};
        player.move.last_usercmd_angles = {100, 200, 0};
        // Index 0 goes with the level's one turret record, the entry for entity 300 made below.
        // The player and the record both have to say the gun is in use, and the release has to
        // undo both sides.
        player.turret_index = 0;
        player.turret_in_use = true;
        player.view_locked = true;
        player.view_lock_entity = 300;
        // The subscript creates the entry. The pointer is kept for the whole test, which holds
        // because no other turret is added afterwards and the level stays in its unique_ptr.
        record = &level->state->linking.turrets[EntityHandle{300, 1}];
        record->in_use = game::TurretUse::LettingGo;
        record->user = END_FRAME_GUNNER;
        record->user_position = {40.0f, 50.0f, 6.0f};
        record->user_stance = Stance::Crouch;
        record->fire_timer = 150;
        record->firing = true;
        record->toggle = {1, 1};
        record->aimed = true;
        record->frame_flag = true;
    }
};

TEST(EndFrameTurretRelease, LettingGoPutsTheGunnerBackAtHisSpotAndClearsTheUse) {
    EndFrameTurretFixture f;
    const std::unique_ptr<TurretSteps> steps = turret_steps_cod1(*f.level, f.player);
    // The user carries its own copy of the origin and of the view lock fields, so a release shows
    // in the player only after take_back_turret_user. Leaving that call out would keep him at his
    // old origin and still tied to the gun.
    TurretUser user = turret_user_of(f.player);
    const TurretFire shot = turret_use_update(*f.level, END_FRAME_GUNNER, user, true, *steps);
    take_back_turret_user(f.player, user);

    // Letting go is a use update that fires nothing, although the record came in with its firing
    // flag set and 150 on its timer.
    EXPECT_EQ(shot.bullet_kind, NO_SHOT);
    // He stands one unit above where he mounted, in his mounting stance,
    // keeping his view, free of the gun.
    EXPECT_EQ(f.player.move.ps.origin, (math::Vec3{40.0f, 50.0f, 7.0f}));
    EXPECT_EQ(f.player.move.ps.viewangles, (math::Vec3{10.0f, 90.0f, 0.0f}));
    // The release queues exactly one event, in the first place of a fresh ring. The sequence check
    // at the end of the test relies on this being the only one.
    EXPECT_EQ(f.player.move.ps.events.events[0], 141);
    EXPECT_EQ(f.player.turret_index, NO_TURRET_INDEX);
    EXPECT_FALSE(f.player.view_locked);
    EXPECT_EQ(f.player.view_lock_entity, NO_VIEW_LOCK_ENTITY);
    EXPECT_FALSE(f.player.turret_in_use);
    // The gun forgets him and its flash.
    EXPECT_EQ(f.record->in_use, game::TurretUse::Free);
    EXPECT_EQ(f.record->user_stance, Stance::None);
    EXPECT_EQ(f.record->fire_timer, 0);
    EXPECT_EQ(f.record->firing, false);
    EXPECT_EQ(f.record->toggle, (std::array<std::uint8_t, 2>{}));
    // The aim flags are not the use's to clear.
    EXPECT_EQ(f.record->aimed, true);
    EXPECT_EQ(f.record->frame_flag, true);
    // A second frame finds no turret of his: nothing more happens.
    TurretUser again = turret_user_of(f.player);
    EXPECT_EQ(turret_use_update(*f.level, END_FRAME_GUNNER, again, true, *steps).bullet_kind,
              NO_SHOT);
    // The sequence counts the events added, so 1 means that the second update queued no further
    // release event.
    EXPECT_EQ(f.player.move.ps.events.sequence, 1);
}

TEST(EndFrameTurretRelease, AnotherPlayersStepsLeaveTheGunnerOnTheGun) {
    EndFrameTurretFixture f;
    PlayerCod1 other = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    const std::unique_ptr<TurretSteps> steps = turret_steps_cod1(*f.level, other);
    TurretUser user = turret_user_of(other);
    // The release step is called directly, as client 6, for a player who was never put on the gun,
    // while the record names client 5. An empty result means no release took place, so the record
    // keeps its LettingGo state and its timer of 150.
    EXPECT_EQ(steps->turret_release(*f.level->state, END_FRAME_GUNNER + 1, user), std::nullopt);
    EXPECT_EQ(f.record->in_use, game::TurretUse::LettingGo);
    EXPECT_EQ(f.record->fire_timer, 150);
    EXPECT_EQ(other.move.ps.origin, (math::Vec3{0.0f, 0.0f, 0.0f}));
}

// A gunner on the turret entity 300 (no entity: at the world's origin,
// facing +x) with the demo install's player anims, its gun aimed straight
// and its tags the demo gun's: the pivot 40 up, the player's tag 40 behind.
struct EndFrameGunnerFixture {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    PlayerCod1 player = new_player_cod1({-40.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    game::TurretRecord* record = nullptr;

    EndFrameGunnerFixture() {
        // The animation tree, the script and the animation files all come from memory, so the pose
        // is worked out from fixture data alone. The level keeps the same source for its assets,
        // and it has to hold the animation files under the paths used here.
        auto source = std::make_shared<fs::testing::MemorySource>();
        source->put("animtrees/multiplayer.atr", tools::cod1_multiplayer_animtree_text());
        source->put("mp/playeranim.script", tools::cod1_playeranim_script_text());
        for (const auto& [path, bytes] : tools::cod1_player_xanims()) source->put(path, bytes);
        Result<game::anim::PlayerAnimScript> script = game::anim::load_player_anim_script(*source);
        // A fatal assertion cannot be used in a constructor, because it returns from the function
        // it stands in. The failure is therefore only noted here, the move is guarded by the if,
        // and the test body stops with its own ASSERT_TRUE on player_anims.
        EXPECT_TRUE(script) << script.error().message();
        if (script) level->player_anims = std::make_shared<const game::anim::PlayerAnimScript>(std::move(*script));
        level->state->assets.source = source;
        player.move.life_state = LifeState::Playing;
        player.move.contents = 1;
        player.turret_index = 0;
        // The legs animation number decides whether there is a gunner pose at all. The test later
        // swaps it for the standing one to make the pose go away.
        player.legs_anim.number = static_cast<std::int32_t>(tools::COD1_DEMO_ANIM_TURRET);
        record = &level->state->linking.turrets[EntityHandle{300, 1}];
        record->in_use = game::TurretUse::InUse;
        record->user = END_FRAME_GUNNER;
        record->tags_found = true;
        // The second point is the player's tag, at x -40. The expected gunner origin is measured
        // from it, so moving it moves the expected -48 as well.
        record->tag_positions = game::TurretTagPositions{
            math::Vec3{0.0f, 0.0f, 40.0f}, math::Vec3{-40.0f, 0.0f, 0.0f}, math::Vec3{40.0f, 0.0f, 40.0f},
            math::Vec3{0.0f, 0.0f, 40.0f}, math::Vec3{40.0f, 0.0f, 40.0f}};
        // The ranges differ on their two sides, and a gun aimed straight at 0 lies inside both of
        // them, so no clamping should turn the gunner's view away from 0.
        record->yaw_limits = {-30.0f, 50.0f};
        record->pitch_limits = {-20.0f, 25.0f};
        record->anim_hor_rotate_inc = 30.0f;
    }

    // Does one gunner update the way a frame does: new steps, a new loan from the player, the
    // update, then the take-back. The fired shot is dropped on purpose, since these tests look
    // only at the pose and the place.
    TurretUser frame() {
        const std::unique_ptr<TurretSteps> steps = turret_steps_cod1(*level, player);
        TurretUser user = turret_user_of(player);
        (void)turret_use_update(*level, END_FRAME_GUNNER, user, false, *steps);
        take_back_turret_user(player, user);
        return user;
    }
};

TEST(EndFrameGunnerPose, TheLegsTurretAnimPlacesAndPosesTheGunnerAndAnotherAnimDropsThePose) {
    EndFrameGunnerFixture f;
    ASSERT_TRUE(f.level->player_anims);
    f.frame();
    // 8 behind the player's tag, facing along the gun.
    EXPECT_EQ(f.player.move.ps.origin, (math::Vec3{-48.0f, 0.0f, 0.0f}));
    EXPECT_EQ(f.player.move.ps.viewangles, (math::Vec3{0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(f.player.gunner_record);
    // The record points at the tree inside the level's script and holds no copy of it. The script
    // therefore has to outlive every gunner record made from it.
    EXPECT_EQ(f.player.gunner_record->tree, &f.level->player_anims->tree);
    ASSERT_EQ(f.player.gunner_anims.size(), 1u);
    EXPECT_FALSE(f.player.gunner_anims[0].weights.empty());

    // Off the turret anim there is no pose: he stays, and the records go.
    f.player.legs_anim.number = static_cast<std::int32_t>(tools::COD1_DEMO_ANIM_STAND);
    // The origin is moved to a spot the pose would never choose, so a frame that still placed him
    // by the tag would bring back -48 and fail the check.
    f.player.move.ps.origin = {-60.0f, 5.0f, 0.0f};
    f.frame();
    EXPECT_EQ(f.player.move.ps.origin, (math::Vec3{-60.0f, 5.0f, 0.0f}));
    EXPECT_FALSE(f.player.gunner_record);
    // The frame before had filled the current record. Moving that record over to the previous one
    // would not be enough: both have to be empty once the pose is gone.
    EXPECT_FALSE(f.player.previous_gunner_record);
}

}  // namespace
}  // namespace brov::game::cod1

namespace brov::game::cod1 {
namespace {

constexpr std::uint32_t EF_VOTED = 1u << 17;
constexpr std::uint32_t EF_BIT_19 = 1u << 19;

// A player straight from new_player_cod1 does not play yet; the tests use such a player as the
// watcher, with pm_type 4 and no solid body. Whoever needs a live body has to set the Playing
// state, as done here.
PlayerCod1 playing_player(const math::Vec3& origin = {}) {
    PlayerCod1 player = new_player_cod1(origin, 0.0f, {});
    player.move.life_state = LifeState::Playing;
    return player;
}

// The damage feedback of the end frame keeps the dead state in step with
// the game's dead flag, so both are set.
void kill(PlayerCod1& player) {
    player.dead_flag = true;
    player.move.dead = true;
}

// A level whose client entities of `sessions` carry those "sessionstate"
// texts; slots without an entry have no client entity.
class EndFrameLevel : public ::testing::Test {
protected:
    void client_entity(std::uint32_t client, std::string_view session) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        // The handle's number and generation are both needed to find the entity again. The session
        // text is then put straight into the client's cell, so it has to be an interned atom of
        // the same level's VM.
        const game::entity::EntityHandle h = *level->state->table().init_client_entity(scratch.ctx, client, nullptr);
        level->state->table().get(h.number, h.generation)->client_cells->at(game::entity::CLIENT_SESSIONSTATE) =
            gsc::Value::string(level->vm.atoms().intern_exact(session));
    }
    // The reference points into the current level, so it must not be kept across a test that
    // replaces the level, as the mount spot test does.
    game::host::ClientGameState& record(std::uint32_t client) { return *level->state->client_record(client); }
    PlayerCod1& add_player(std::size_t slot, PlayerCod1 player) {
        // The emplace throws away whatever the slot held, so every added player starts with a
        // fresh slot and no leftover command or request. The returned reference stays good until
        // the slot is filled again or reset. The at call throws for a slot past the fourth.
        slots.at(slot).emplace();
        slots.at(slot)->player = std::move(player);
        return *slots.at(slot)->player;
    }
    void run(std::int32_t time = 1000) {
        FrameInputsCod1 inputs;
        // The inputs refer to the fixture's own slots and not to a copy, which is why the tests
        // can read the frame's results from the slots, or through references taken before the run.
        inputs.client_slots = slots;
        inputs.level_time = time;
        inputs.protocol = protocol;
        run_client_end_frames_cod1(*level, inputs, archive);
    }

    // It has to be declared before the level, because members are initialised in the order of
    // their declaration and the level is made from this value. A test that changes it later has to
    // make a new level itself.
    std::int32_t protocol = 1;
    std::unique_ptr<LevelCod1> level = testing::level_cod1(protocol);
    std::vector<std::optional<testing::TestSlotCod1>> slots = std::vector<std::optional<testing::TestSlotCod1>>(4);
    const SnapshotArchiveCod1 archive{};
};

TEST_F(EndFrameLevel, ThePlayingFlagFollowsTheScriptSessionAndStaysWithoutOne) {
    client_entity(0, "playing");
    client_entity(1, "dead");
    add_player(0, playing_player());
    add_player(1, playing_player());
    PlayerCod1& alive = add_player(2, playing_player());
    PlayerCod1& dead = add_player(3, playing_player());
    kill(dead);
    // The first two flags start opposite to what their sessions say, so each has to be changed by
    // the frame. The last two start as they should end, and slot 3 stays false although only its
    // dead flag, not a session text, speaks for it.
    record(0).playing = false;
    record(1).playing = true;
    record(2).playing = true;
    record(3).playing = false;
    run();
    EXPECT_TRUE(record(0).playing);
    EXPECT_FALSE(record(1).playing);
    // No script session: the flag stays and the body comes from the dead flag.
    EXPECT_TRUE(record(2).playing);
    EXPECT_FALSE(record(3).playing);
    EXPECT_EQ(alive.move.contents, CONTENTS_BODY_COD1);
    EXPECT_EQ(dead.move.contents, 0u);
    EXPECT_EQ(slots[0]->player->move.contents, CONTENTS_BODY_COD1);
    // Slot 1 is neither dead nor out of the Playing state; it loses its body because its session
    // text is "dead". With a client entity the script's session decides, not the player's own
    // flags.
    EXPECT_EQ(slots[1]->player->move.contents, 0u);
}

TEST_F(EndFrameLevel, OnlyPlayersThatPlayStoreTheirEntityState) {
    client_entity(1, "dead");
    add_player(0, playing_player());
    add_player(1, playing_player());
    PlayerCod1& spectator = add_player(2, new_player_cod1({}, 0.0f, {}));
    PlayerCod1& dead = add_player(3, playing_player());
    kill(dead);
    // Every slot starts with a stored state, so an empty one after the run proves that the frame
    // cleared it. Without this, a state that was never stored would look the same.
    for (std::size_t i = 0; i < 4; ++i) published_player(*level, i).entity_state = game::wire::EntityStateRecord{};
    run();
    EXPECT_TRUE(published_player(*level, 0).entity_state.has_value());
    EXPECT_EQ(published_player(*level, 0).entity_state->number, 0u);
    // Each of the three is out for its own reason: slot 1 by its session text, slot 2 by watching,
    // slot 3 by its dead flag.
    for (std::size_t i : {1u, 2u, 3u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(published_player(*level, i).entity_state.has_value());
    }
    EXPECT_EQ(spectator.move.contents, 0u);
}

TEST_F(EndFrameLevel, TheGameSideRecordTakesTheMovementAndProneRecords) {
    PlayerCod1& prone = add_player(0, playing_player({10.0f, 20.0f, 30.0f}));
    prone.move.ps.stance = world::Stance::Prone;
    prone.move.ps.variant = 1;
    prone.move.ps.prone_direction = 45.0f;
    prone.move.ps.prone_torso_pitch = -5.0f;
    prone.move.ps.on_ground = true;
    PlayerCod1& gunner = add_player(1, playing_player());
    gunner.move.ps.stance = world::Stance::Prone;
    // Index 0 alone puts this player on a turret as far as the prone record is concerned. His
    // direction of 45 is set so that the expected 0 can only come from the turret rule.
    gunner.turret_index = 0;
    gunner.move.ps.prone_direction = 45.0f;
    PlayerCod1& corpse = add_player(2, playing_player());
    kill(corpse);
    add_player(3, new_player_cod1({}, 0.0f, {}));
    // The 7 differs from both possible results, the player's own variant 1 and the 255 that stands
    // for no prone record, so the check shows that the frame wrote the field.
    record(0).prone_variant = 7;
    run();
    // The movement type comes out as 0 for a player who plays, 6 for a dead one and 4 for one who
    // watches. Death wins over the Playing state, which slot 2 still has.
    EXPECT_EQ(record(0).pm_type, 0);
    EXPECT_EQ(record(0).on_ground, 1);
    EXPECT_EQ(record(0).stance, world::Stance::Prone);
    EXPECT_EQ(record(0).prone_variant, 1);
    EXPECT_EQ(record(0).prone_direction, 45.0f);
    EXPECT_EQ(record(0).prone_torso_pitch, -5.0f);
    // The expected eye and angles are worked out from the slot after the run, so the record has to
    // hold the view of the player as the frame leaves him, not as it found him.
    EXPECT_EQ(record(0).lookat_eye, client_view_point(*slots[0]).eye);
    EXPECT_EQ(record(0).lookat_view_angles, client_view_point(*slots[0]).angles);
    EXPECT_EQ(record(0).lookat_weapon_byte, 0);
    // On a turret a prone player keeps no prone record.
    EXPECT_EQ(record(1).prone_variant, 255);
    EXPECT_EQ(record(1).prone_direction, 0.0f);
    EXPECT_EQ(record(2).pm_type, 6);
    EXPECT_EQ(record(3).pm_type, 4);
}

// A UO player holding a machine gun sees the mount spot that an entity's
// box of mount contents gives in front of him; a 1.5 player on the same
// spot with the same gun checks no spot.
TEST_F(EndFrameLevel, AUoMachineGunnerSeesTheMountSpotOfAnEntityBox) {
    for (const std::int32_t game_protocol : {22, 6}) {
        SCOPED_TRACE(game_protocol);
        protocol = game_protocol;
        // A new level has new records, entities and atoms, so everything below is set up again in
        // each round. The protocol has to be assigned first, because run passes the same field to
        // the frame.
        level = testing::level_cod1(protocol);
        level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        // Entry 0 is left empty and entry 1 holds the machine gun, to match the player's weapon
        // number 1 below. The table is filled first and then moved into a shared const one, after
        // which nobody can change it.
        game::weapon::WeaponTable weapons(2);
        weapons[1].emplace();
        weapons[1]->weaponClass = "lmg";
        level->weapon_data = std::make_shared<const game::weapon::WeaponTable>(std::move(weapons));
        client_entity(0, "playing");
        record(0).state = 0;
        record(0).health = 100;
        PlayerCod1& gunner = add_player(0, playing_player());
        gunner.move.ps.variant = protocol_variant_cod1(protocol);
        gunner.move.ps.weapon = 1;
        {
            gsc::vm::ThrowawayCtx scratch(level->vm);
            const EntityHandle spot = *level->state->table().spawn_entity(scratch.ctx);
            // The origin is set before the link shape, because the box is given relative to it: -4
            // to 4 around x 15 covers 11 to 19, just ahead of a player who stands at 0 and looks
            // along +x. The inner braces end the scratch context before the frame runs.
            level->state->set_field_unchecked(scratch.ctx, spot.number, spot.generation,
                                              level->vm.atoms().intern_exact("origin"),
                                              gsc::Value::vector({15.0f, 0.0f, 0.0f}));
            set_entity_link_shape(*level->state, scratch.ctx, spot,
                                  game::EntityLinkShape{0x4000u, {-4, -4, -4}, {4, 4, 4}, entity::EntityShape::Box});
        }
        run();
        EXPECT_EQ(gunner.cursor_hint, game_protocol == 22 ? 7 : 0);
    }
}

TEST_F(EndFrameLevel, TheVoteAndTheTimedFlagFeedEFlags17And19) {
    add_player(0, playing_player());
    add_player(1, playing_player());
    PlayerCod1& later = add_player(2, playing_player());
    // Both bits start set, so the last check shows that the frame clears them as well as setting
    // them.
    later.eflag_bits = EF_VOTED | EF_BIT_19;
    // The timed flag is measured against this time and not against the 1000 that run passes. An
    // end of 5050 is later than 5000 and sets bit 19; an end of exactly 5000 has run out. Measured
    // against 1000, both would be set.
    level->frame_time = 5000;
    record(0).voted = true;
    record(1).eflag_19_until = 5050;
    record(2).eflag_19_until = 5000;
    run();
    EXPECT_EQ(slots[0]->player->eflag_bits & (EF_VOTED | EF_BIT_19), EF_VOTED);
    EXPECT_EQ(slots[1]->player->eflag_bits & (EF_VOTED | EF_BIT_19), EF_BIT_19);
    EXPECT_EQ(later.eflag_bits & (EF_VOTED | EF_BIT_19), 0u);
}

TEST(TeamObjectives, ObjectivesOfAnotherTeamGoWithState0AndTheirOldWords) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    game::level::LevelState& state = *level->state;
    using game::objective::ObjectiveState;
    // After the state come the position, two words and the team. They go out as six fields: the
    // position in 0 to 2, the words 4 and 5 in 3 and 4, the team in 5. Team 2 is the allies, 1 the
    // axis, and 0 no team.
    state.objectives[0] = {ObjectiveState::Active, {1.0f, 2.0f, 3.0f}, 4, 5, 2};
    // A state word no builtin stores goes out as it stands.
    state.objectives[1] = {static_cast<ObjectiveState>(3), {8.0f, 0.0f, 0.0f}, 6, 7, 0};
    state.objectives[2] = {ObjectiveState::Invisible, {9.0f, 0.0f, 0.0f}, 9, 9, 1};
    // Allies saw objective 0 before; an axis client does not see it now.
    const net::Objectives allies = team_objectives(state, 4, 2);
    EXPECT_EQ(allies[0].state, 1u);
    // Positions travel as the bit pattern of the float and not as a rounded number, so 1.0f is
    // sent as 0x3F800000.
    EXPECT_EQ(allies[0].fields[0], std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(allies[0].fields[5], 2u);
    EXPECT_EQ(allies[2].state, 0u);
    const net::Objectives axis = team_objectives(state, 4, 1);
    // Only the state is turned to 0 for a team that may not see the objective. The other fields
    // keep the values of the level's entry, so they must not be taken as a sign that it is shown.
    EXPECT_EQ(axis[0].state, 0u);
    EXPECT_EQ(axis[0].fields[3], 4u);
    EXPECT_EQ(axis[0].fields[5], 2u);
    // A team-less objective reaches everybody; the axis one now reaches axis.
    EXPECT_EQ(axis[1].state, 3u);
    EXPECT_EQ(axis[1].fields[4], 7u);
    // Invisible is a state of its own, sent as 2 to the team that owns the objective. It differs
    // from the 0 that the allies get for the same entry.
    EXPECT_EQ(axis[2].state, 2u);
    EXPECT_EQ(axis[3].state, 0u);
    // The axis has two objectives to see, yet with 64 in place of 4 the result is an untouched
    // default set. That argument alone makes the difference, since the state and the team are the
    // same as above.
    EXPECT_EQ(team_objectives(state, 64, 1), net::Objectives{});
}

TEST(FlameBurns, SelfBurnsTakeDOthersFourDWhileTheButtonHoldsAndTheReportIsYoung) {
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    for (std::size_t i : {0u, 1u, 2u}) slots[i].emplace();
    slots[0]->player = playing_player({0.0f, 0.0f, 0.0f});
    slots[1]->player = playing_player({0.0f, 30.0f, 40.0f});
    // Slot 2 is occupied without a player; slot 3 is free.
    struct Case {
        std::size_t target;
        std::int32_t attacker;
        std::uint8_t wbuttons;
        std::int32_t report_time;
        std::int32_t level_time;
        // An empty value means that the case must give no burn event at all, not an event with
        // damage 0.
        std::optional<std::int32_t> damage;
    };
    const Case cases[] = {
        {0, 0, 1, 1000, 1050, 7},      // burns himself
        {1, 0, 1, 1000, 1050, 28},     // burnt by another
        {1, 0, 3, 1000, 3999, 28},     // the last frame before report + 3000
        {1, 0, 1, 1000, 4000, std::nullopt},
        {1, 0, 0, 1000, 1050, std::nullopt},  // bit 0 let go
        {1, 2, 1, 1000, 1050, 28},     // an occupied attacker without a player
        {1, 3, 1, 1000, 1050, std::nullopt},  // a free attacker
        {1, 9, 1, 1000, 1050, std::nullopt},  // past the table
        {1, -1, 1, 1000, 1050, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.attacker << " " << c.level_time);
        // Only the case's target may carry a request, otherwise a target left from the case before
        // would add a second burn. The buttons of the other slots may stay as they are, because
        // without a request they count for nothing.
        for (auto& s : slots) {
            if (s) s->follow_request = {};
        }
        slots[c.target]->follow_request = {true, c.attacker, c.report_time};
        slots[c.target]->last_usercmd.wbuttons = c.wbuttons;
        // The 7 is the base damage: a player who burns himself takes 7, one burnt by another takes
        // 4 * 7 = 28. The report counts while less than 3000 has passed, so with a report at 1000
        // the time 3999 still burns and 4000 does not.
        const std::vector<game::script::PlayerDamageEvent> burns = collect_flame_burns_cod1(slots, c.level_time, 7);
        if (!c.damage) {
            EXPECT_TRUE(burns.empty());
            continue;
        }
        ASSERT_EQ(burns.size(), 1u);
        const game::script::PlayerDamageEvent& e = burns[0];
        EXPECT_EQ(e.target, c.target);
        EXPECT_EQ(e.damage, *c.damage);
        EXPECT_EQ(e.means_of_death, "MOD_FLAME");
        EXPECT_EQ(e.weapon, "flamethrower_mp");
        EXPECT_EQ(e.hit_location, "none");
        ASSERT_TRUE(e.attacker.has_value());
        EXPECT_EQ(e.attacker->number, static_cast<std::uint64_t>(c.attacker));
        // From the attacker at the origin to the target at (0, 30, 40) is a distance of 50, which
        // gives (0, 0.6, 0.8). The attacker in slot 2 has no player and gives the same direction,
        // so his position counts as the world's origin.
        if (c.target == 1) {
            EXPECT_FLOAT_EQ(e.direction[0], 0.0f);
            EXPECT_FLOAT_EQ(e.direction[1], 0.6f);
            EXPECT_FLOAT_EQ(e.direction[2], 0.8f);
        } else {
            // Target and attacker stand on the same spot here, so there is no direction to scale
            // to length 1. The result has to be a plain zero vector, not the outcome of a division
            // by 0.
            EXPECT_EQ(e.direction, math::Vec3{});
        }
        EXPECT_EQ(e.point, math::Vec3{});
    }
    EXPECT_EQ(flamethrower_index_uo(), 16u);
}

TEST(TurretUser, ThePlayerLendsItsTurretFieldsAndTakesThemBack) {
    PlayerCod1 player = playing_player({1.0f, 2.0f, 3.0f});
    player.turret_index = 1;
    player.move.contents = CONTENTS_BODY_COD1;
    game::cod1::TurretUser user = turret_user_of(player);
    EXPECT_EQ(user.turret_slot, 1);
    EXPECT_EQ(user.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(user.spectator_state, LifeState::Playing);
    EXPECT_EQ(user.no_body, 0);
    // The movement state is lent by pointer, so changes made through it reach the player at once.
    // The origin beside it is a copy and waits for the take-back.
    EXPECT_EQ(user.move, &player.move);
    user.origin = {4.0f, 5.0f, 6.0f};
    // The user keeps the view lock as a number and the player as a flag, so 2 comes back as true.
    // The value itself is lost on the way.
    user.viewlocked = 2;
    user.viewlocked_ent = 77;
    user.gunfx = 1;
    take_back_turret_user(player, user);
    EXPECT_EQ(player.move.ps.origin, (math::Vec3{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(player.view_locked);
    EXPECT_EQ(player.view_lock_entity, 77);
    EXPECT_EQ(player.gun_effect, 1);
}

// The helper returns void because the fatal assertions in it need that. Such a failure leaves only
// this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well. The first
// check also keeps the code below from reading an empty pose.
void expect_same_published_hit_pose(const std::optional<HitPoseCod1>& a, const std::optional<HitPoseCod1>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    ASSERT_EQ(a->pose.has_value(), b->pose.has_value());
    if (a->pose) {
        const PoseRecordValuesCod1& x = *a->pose;
        const PoseRecordValuesCod1& y = *b->pose;
        // The plain values are compared byte by byte, which is stricter than comparing them as
        // numbers: 0.0 and -0.0 differ here, and a NaN equals another with the same bits. The
        // model key and the vehicle animations are compared apart, the latter only by whether they
        // are present.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof(PoseRecordValuesCod1)), 0);
        EXPECT_EQ(a->pose->model_key, b->pose->model_key);
        EXPECT_EQ(a->pose->vehicle_anims.current.has_value(), b->pose->vehicle_anims.current.has_value());
        EXPECT_EQ(a->pose->vehicle_anims.fading.has_value(), b->pose->vehicle_anims.fading.has_value());
    }
    for (std::size_t i = 0; i < a->anim_blocks.size(); ++i)
        EXPECT_EQ(a->anim_blocks[i].has_value(), b->anim_blocks[i].has_value());
    EXPECT_EQ(a->gunner_anims, b->gunner_anims);
    EXPECT_EQ(a->model_key, b->model_key);
    EXPECT_EQ(a->client, b->client);
    EXPECT_EQ(a->origin, b->origin);
    EXPECT_EQ(a->mins, b->mins);
    EXPECT_EQ(a->maxs, b->maxs);
}

// Seeded frames of players coming, going, playing, watching and dying in
// every stance, over poses left from other frames: after the end frames
// each slot's published hit poses are the ones made fresh from the player
// as the frame leaves him (B always, A while his body is solid), and a slot
// without a player has none.
TEST_F(EndFrameLevel, PublishedHitPosesAreTheFinalPlayersOwn) {
    // With a fixed seed the C++ standard fixes every number this generator gives, and the code
    // takes remainders instead of using library distributions. The frames and the counts checked
    // at the end are therefore the same on each run.
    std::mt19937 rng(389);
    // No slot has the number 99, and neither the position nor the animation value belongs to a
    // player made here, so a pose left in place by mistake cannot pass for a fresh one.
    HitPoseCod1 stale;
    stale.client = 99;
    stale.origin = {1.0f, 2.0f, 3.0f};
    stale.pose.emplace();
    stale.pose->legs_anim = 12345;
    int solid = 0;
    int empty = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (rng() % 3 == 0) {
                PublishedPlayerCod1& published = published_player(*level, k);
                set_hit_pose_a_cod1(published, stale);
                published.hit_pose_b = stale;
            }
            // Of the eight outcomes, 0 empties the slot, 1 keeps a player already there as the
            // last frame left him, 2 brings a watcher, 3 a dead player, and 4 to 7 a living one.
            // An outcome of 1 on a slot without a player falls through and adds a living one.
            const std::uint32_t pick = rng() % 8;
            if (pick == 0) {
                slots[k].reset();
                continue;
            }
            if (pick == 1 && slots[k] && slots[k]->player) continue;
            // Values in a braced list are evaluated from left to right, so the draws for x and y
            // keep their order. Drawn as the arguments of one function call, their order would be
            // up to the compiler.
            const math::Vec3 origin{static_cast<float>(rng() % 512), static_cast<float>(rng() % 512), 8.0f};
            PlayerCod1& player =
                add_player(k, pick == 2 ? new_player_cod1(origin, 0.0f, {}) : playing_player(origin));
            player.move.ps.stance = static_cast<world::Stance>(rng() % 3);
            player.move.ps.small_box = rng() % 6 == 0;
            if (pick == 3) kill(player);
        }
        run(1000 + 50 * frame);
        for (std::size_t k = 0; k < slots.size(); ++k) {
            SCOPED_TRACE(k);
            const PublishedPlayerCod1& published = published_player(*level, k);
            if (!slots[k] || !slots[k]->player) {
                EXPECT_FALSE(published.hit_pose_a.has_value());
                EXPECT_FALSE(published.hit_pose_b.has_value());
                ++empty;
                continue;
            }
            const PlayerCod1& player = *slots[k]->player;
            // The expected pose is made from the player after the run. A frame that published its
            // poses first and changed the player afterwards would fail here, so publishing has to
            // follow the last change to him.
            const std::optional<HitPoseCod1> fresh =
                player_hit_pose_cod1(player, static_cast<std::uint32_t>(k));
            ASSERT_NO_FATAL_FAILURE(expect_same_published_hit_pose(published.hit_pose_b, fresh));
            const bool body = (player.move.contents & CONTENTS_BODY_COD1) != 0;
            solid += body ? 1 : 0;
            ASSERT_NO_FATAL_FAILURE(expect_same_published_hit_pose(hit_pose_a_cod1(published), body ? fresh : std::nullopt));
        }
    }
    // The loop looks at 120 * 4 = 480 slots. These limits make sure that enough of them were solid
    // or empty, as the checks above would prove little if one kind hardly came up.
    EXPECT_GT(solid, 50);
    EXPECT_GT(empty, 20);
}

}  // namespace
}  // namespace brov::game::cod1

namespace brov::game::cod1 {
namespace {

// A bullet code that returns canned events and hits, and writes down the
// bullets, tracer decisions and drains the shot asks for.
class RecordingTurretShots final : public TurretShotServicesCod1 {
  public:
    TurretBulletResultCod1 fire_bullet(LevelCod1&, FrameInputsCod1&, const TurretBulletCod1& bullet) override {
        // The canned result is returned as a copy, so the shot may edit the events it gets without
        // changing what the test set up.
        bullets.push_back(bullet);
        return result;
    }
    void tracer_chance(LevelCod1&, FrameInputsCod1&, std::uint64_t client, const math::Vec3& start,
                       std::span<const math::Vec3> hits) override {
        // The span only borrows the caller's points, so they are copied into a vector that can
        // still be read after the shot has returned.
        tracers.push_back({client, start, std::vector<math::Vec3>(hits.begin(), hits.end())});
    }
    void drain(LevelCod1&, FrameInputsCod1&, std::vector<SimEventCod1> events, std::size_t lower_bound) override {
        drained.push_back(std::move(events));
        bounds.push_back(lower_bound);
    }

    struct Tracer {
        std::uint64_t client = 0;
        math::Vec3 start{};
        std::vector<math::Vec3> hits;
    };
    TurretBulletResultCod1 result;
    std::vector<TurretBulletCod1> bullets;
    std::vector<Tracer> tracers;
    std::vector<std::vector<SimEventCod1>> drained;
    std::vector<std::size_t> bounds;
};

constexpr std::int32_t TURRET = 40;
constexpr std::uint32_t SHOT_MISSILE = 300;

// A bullet that struck a missile and a player, with the temp entity of its
// impact and a trigger segment.
TurretBulletResultCod1 bullet_hitting_missile_and_player() {
    // The order of the events matters to the tests that read them by index: the impact is first,
    // the player damage second and the trigger third. The struck entities are a list of their own,
    // and from it the shot learns which missiles to light.
    TurretBulletResultCod1 r;
    game::temp_entity::TempEntityEvent impact;
    impact.event = 90;
    r.events.emplace_back(impact);
    game::script::PlayerDamageEvent hurt;
    hurt.target = 1;
    hurt.point = {10.0f, 20.0f, 30.0f};
    r.events.emplace_back(hurt);
    r.events.emplace_back(DamageTriggerEventCod1{});
    r.entities_hit = {SHOT_MISSILE, 1};
    return r;
}

// A grenade lying still with its fuse held at 7; `state` 1 while a hit can
// set the held fuse off, and none of it when it holds no fuse.
game::damage::MissileRecord resting_missile(std::uint32_t number, std::uint8_t state, bool holds = true) {
    game::damage::MissileRecord m;
    m.entity = game::entity::EntityHandle{number, 1};
    m.held_fuse_bytes = {1, state, static_cast<std::uint8_t>(holds ? 1 : 2)};
    // The 9000 and the 7 differ from each other and from every expected result, so a record that
    // was left alone can be told from one whose times were rewritten.
    m.held_fuse_time = 9000;
    m.explode_time = 7;
    return m;
}

game::cod1::TurretFire turret_fire() {
    game::cod1::TurretFire shot;
    shot.client = 2;
    shot.turret = TURRET;
    shot.muzzle = {0.0f, 0.0f, 64.0f};
    shot.direction = {1.0f, 0.0f, 0.0f};
    shot.bullet_kind = game::cod1::TurretBulletKindCod1::Pistol;
    return shot;
}

struct TurretShotCase {
    std::int32_t protocol;
    float range;
};

class TurretShot : public ::testing::TestWithParam<TurretShotCase> {};

TEST_P(TurretShot, LightsRestingMissilesReportsItsRadiusAndDrainsAboveTheShooter) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(GetParam().protocol);
    // Three records share the struck number 300, so only their state and held fuse can tell them
    // apart. The fourth would be ready to light, but its number 301 was not struck.
    level->state->combat.missiles = {resting_missile(SHOT_MISSILE, 1), resting_missile(SHOT_MISSILE, 0),
                                     resting_missile(SHOT_MISSILE, 1, false), resting_missile(301, 1)};
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.level_time = 5000;
    inputs.protocol = GetParam().protocol;
    RecordingTurretShots shots;
    shots.result = bullet_hitting_missile_and_player();
    run_turret_shot_cod1(*level, inputs, 2, turret_fire(), shots);

    ASSERT_EQ(shots.bullets.size(), 1u);
    EXPECT_EQ(shots.bullets[0].start, (math::Vec3{0.0f, 0.0f, 64.0f}));
    // The end is the muzzle plus the direction times the range, so with a direction along +x only
    // x grows: 0 + 8192, or 0 + 10000 on protocol 22.
    EXPECT_EQ(shots.bullets[0].end, (math::Vec3{GetParam().range, 0.0f, 64.0f}));
    ASSERT_EQ(level->radius_events.size(), 1u);
    EXPECT_EQ(level->radius_events[0], (RadiusEventCod1{2, {0.0f, 0.0f, 64.0f}, 2000.0f}));
    // Only the struck missile in state 1 that holds a fuse is lit: state 0,
    // its fuse at the level time + 100 and its held time gone.
    const std::vector<game::damage::MissileRecord>& m = level->state->combat.missiles;
    EXPECT_EQ(m[0].held_fuse_bytes[1], 0);
    EXPECT_EQ(m[0].explode_time, 5100);
    EXPECT_EQ(m[0].held_fuse_time, 0);
    EXPECT_EQ(m[1].explode_time, 7);
    EXPECT_EQ(m[2].held_fuse_bytes[1], 1);
    EXPECT_EQ(m[2].explode_time, 7);
    EXPECT_EQ(m[3].held_fuse_bytes[1], 1);
    EXPECT_EQ(m[3].explode_time, 7);
    // The lower bound passed to the drain is the shooter's slot, 2. Comparing the whole list also
    // shows that the shot drains just once.
    ASSERT_EQ(shots.bounds, std::vector<std::size_t>{2});
}

INSTANTIATE_TEST_SUITE_P(Protocols, TurretShot,
                         ::testing::Values(TurretShotCase{1, 8192.0f}, TurretShotCase{6, 8192.0f},
                                           TurretShotCase{22, 10000.0f}));

// The frame's own bullet with only the drain written down: the turret's
// user in slot 2 fires along +x at a player in slot 1 standing 200 ahead;
// a player behind the user is not in the line.
class RecordedDrain final : public game::cod1::FrameTurretShotsCod1 {
  public:
    void drain(LevelCod1&, FrameInputsCod1&, std::vector<SimEventCod1> events, std::size_t) override {
        drained.push_back(std::move(events));
    }
    std::vector<std::vector<SimEventCod1>> drained;
};

std::vector<game::script::PlayerDamageEvent> player_damage_of(const std::vector<SimEventCod1>& events) {
    std::vector<game::script::PlayerDamageEvent> out;
    for (const SimEventCod1& e : events) {
        if (const auto* d = std::get_if<game::script::PlayerDamageEvent>(&e)) out.push_back(*d);
    }
    return out;
}

TEST_P(TurretShot, TheBulletHurtsThePlayerInTheLineFromTheTurretsUser) {
    const std::int32_t protocol = GetParam().protocol;
    std::unique_ptr<LevelCod1> level = testing::level_cod1(protocol);
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    for (const auto& [slot, x] : {std::pair<std::size_t, float>{2, 0.0f}, {1, 200.0f}, {3, -200.0f}}) {
        slots[slot].emplace();
        slots[slot]->player = new_player_cod1({x, 0.0f, 0.0f}, 0.0f, {});
        // The respawn is needed because a new player only watches and has no body to hit. All
        // three stand on the same line along x, so it is the muzzle and the direction that spare
        // slots 2 and 3.
        respawn_player_cod1(*slots[slot]->player, LifeState::Playing, {x, 0.0f, 0.0f}, 0.0f, {});
    }
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const game::entity::EntityHandle turret = *level->state->table().spawn_entity(scratch.ctx);
    game::TurretRecord record;
    record.weapon_name = "mg42_turret_mp";
    // The shot names its turret by entity number only. The record has to be filed under the real
    // handle, so that the weapon name, and on protocol 22 the inflictor with its generation, can
    // be found from that number.
    level->state->linking.turrets.emplace(turret, record);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.level_time = 5000;
    inputs.protocol = protocol;
    game::cod1::TurretFire shot = turret_fire();
    shot.turret = static_cast<std::int32_t>(turret.number);
    shot.muzzle = {20.0f, 0.0f, 40.0f};
    shot.damage = 45;
    shot.bullet_kind = game::cod1::TurretBulletKindCod1::Rifle;
    RecordedDrain shots;
    run_turret_shot_cod1(*level, inputs, 2, shot, shots);

    ASSERT_EQ(shots.drained.size(), 1u);
    const std::vector<game::script::PlayerDamageEvent> hurt = player_damage_of(shots.drained[0]);
    ASSERT_EQ(hurt.size(), 1u);
    EXPECT_EQ(hurt[0].target, 1u);
    EXPECT_EQ(hurt[0].damage, 45);
    EXPECT_EQ(hurt[0].means_of_death, "MOD_RIFLE_BULLET");
    ASSERT_TRUE(hurt[0].attacker);
    EXPECT_EQ(hurt[0].attacker->number, 2u);
    EXPECT_EQ(hurt[0].direction, (math::Vec3{1.0f, 0.0f, 0.0f}));
    // Every protocol names the turret's weapon, not the one its user holds.
    EXPECT_EQ(hurt[0].weapon, "mg42_turret_mp");
    if (protocol == 22) {
        // United Offensive names the turret as the inflictor, and keeps no
        // temp entity.
        EXPECT_EQ(hurt[0].inflictor, turret);
        for (const SimEventCod1& e : shots.drained[0]) {
            EXPECT_FALSE(std::holds_alternative<game::temp_entity::TempEntityEvent>(e));
        }
    } else {
        EXPECT_EQ(hurt[0].inflictor, std::nullopt);
    }
    // Each segment is offered to the damage triggers as the user's.
    const auto* trigger = std::get_if<DamageTriggerEventCod1>(&shots.drained[0].front());
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->attacker, 2);
    EXPECT_EQ(trigger->damage, 45);
}

// A missile box in the line stops the bullet before the player: nobody is
// hurt, and the missile is among the entities struck (the +100 ms rule
// above lights only one in state 1).
TEST(TurretShotBullet, AMissileInTheLineTakesTheBullet) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    for (const auto& [slot, x] : {std::pair<std::size_t, float>{2, 0.0f}, {1, 200.0f}}) {
        slots[slot].emplace();
        slots[slot]->player = new_player_cod1({x, 0.0f, 0.0f}, 0.0f, {});
        respawn_player_cod1(*slots[slot]->player, LifeState::Playing, {x, 0.0f, 0.0f}, 0.0f, {});
    }
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const game::entity::EntityHandle rocket = *level->state->table().spawn_entity(scratch.ctx);
    game::damage::MissileRecord m = resting_missile(rocket.number, 1);
    // The helper gives every handle generation 1, so the handle of the entity just spawned
    // replaces it. The position's z of 38 is 2 below the bullet's line at 40, near enough for the
    // missile's box to be struck.
    m.entity = rocket;
    m.position = {100.0f, 0.0f, 38.0f};
    level->state->combat.missiles.push_back(m);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.level_time = 5000;
    inputs.protocol = 6;
    game::cod1::TurretFire shot = turret_fire();
    shot.muzzle = {20.0f, 0.0f, 40.0f};
    shot.damage = 45;
    RecordedDrain shots;
    run_turret_shot_cod1(*level, inputs, 2, shot, shots);
    ASSERT_EQ(shots.drained.size(), 1u);
    EXPECT_TRUE(player_damage_of(shots.drained[0]).empty());
    EXPECT_EQ(level->state->combat.missiles[0].held_fuse_bytes[1], 0);
    EXPECT_EQ(level->state->combat.missiles[0].explode_time, 5100);
    // Index 0 holds the trigger event of the segment, so the impact is the second one. It names
    // the struck missile as the other entity and the turret, not its user, as the attacker.
    const auto* impact = std::get_if<game::temp_entity::TempEntityEvent>(&shots.drained[0][1]);
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->otherEntityNum, static_cast<std::int32_t>(rocket.number));
    EXPECT_EQ(impact->attackerEntityNum, TURRET);
}

// The frame's posed models take a turret's bullet as they take the
// think's: a script model between the turret and the player ahead.
TEST(TurretShotBullet, AScriptModelInTheLineTakesTheBullet) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    testing::put_line_models(*level);
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    for (const auto& [slot, x] : {std::pair<std::size_t, float>{2, 0.0f}, {1, 200.0f}}) {
        slots[slot].emplace();
        slots[slot]->player = new_player_cod1({x, 0.0f, 0.0f}, 0.0f, {});
        respawn_player_cod1(*slots[slot]->player, LifeState::Playing, {x, 0.0f, 0.0f}, 0.0f, {});
    }
    const game::entity::EntityHandle panel = testing::line_panel(*level, 100.0f);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.level_time = 5000;
    inputs.protocol = 6;
    game::cod1::TurretFire shot = turret_fire();
    shot.muzzle = {20.0f, 0.0f, 40.0f};
    shot.damage = 45;
    RecordedDrain shots;
    run_turret_shot_cod1(*level, inputs, 2, shot, shots);
    ASSERT_EQ(shots.drained.size(), 1u);
    EXPECT_TRUE(player_damage_of(shots.drained[0]).empty());
    ASSERT_GE(shots.drained[0].size(), 2u);
    const auto* impact = std::get_if<game::temp_entity::TempEntityEvent>(&shots.drained[0][1]);
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->otherEntityNum, static_cast<std::int32_t>(panel.number));
    // The bullet stops a little short of the panel at x 100, not exactly on it, hence the expected
    // 99.88 and the small tolerance.
    EXPECT_NEAR(impact->origin[0], 99.88f, 0.01f);
}

TEST(TurretShotEvents, CoD1KeepsTheImpactAsTheTurretsAndDecidesNoTracer) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.protocol = 6;
    RecordingTurretShots shots;
    shots.result = bullet_hitting_missile_and_player();
    run_turret_shot_cod1(*level, inputs, 2, turret_fire(), shots);
    EXPECT_TRUE(shots.tracers.empty());
    ASSERT_EQ(shots.drained.size(), 1u);
    const std::vector<SimEventCod1>& events = shots.drained[0];
    ASSERT_EQ(events.size(), 3u);
    const auto* impact = std::get_if<game::temp_entity::TempEntityEvent>(&events[0]);
    ASSERT_NE(impact, nullptr);
    // The canned impact sets no attacker, so the turret's number can only have been filled in by
    // the shot itself.
    EXPECT_EQ(impact->attackerEntityNum, TURRET);
    EXPECT_TRUE(std::holds_alternative<game::script::PlayerDamageEvent>(events[1]));
    EXPECT_TRUE(std::holds_alternative<DamageTriggerEventCod1>(events[2]));
}

TEST(TurretShotEvents, UoDropsTheTempEntitiesAndGivesTheTracerTheHitPoints) {
    std::vector<SimEventCod1> events = bullet_hitting_missile_and_player().events;
    const game::entity::EntityHandle turret{TURRET, 3};
    // The events are edited in place and the hit points returned. Of the three events the impact
    // is removed, the damage gets the turret as its inflictor, and its point (10, 20, 30) becomes
    // the one hit. The trigger event stays as it was.
    const std::vector<math::Vec3> hits = turret_shot_events_cod1(events, TURRET, turret, true);
    EXPECT_EQ(hits, (std::vector<math::Vec3>{{10.0f, 20.0f, 30.0f}}));
    ASSERT_EQ(events.size(), 2u);
    const auto* hurt = std::get_if<game::script::PlayerDamageEvent>(&events[0]);
    ASSERT_NE(hurt, nullptr);
    EXPECT_EQ(hurt->inflictor, turret);
    EXPECT_TRUE(std::holds_alternative<DamageTriggerEventCod1>(events[1]));
}

TEST(TurretShotEvents, AUoShotThatHurtNobodyStillDecidesItsTracer) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.protocol = 22;
    RecordingTurretShots shots;
    game::temp_entity::TempEntityEvent impact;
    // The only event is an impact, which protocol 22 drops. The tracer decision still has to be
    // asked for once, with no hits, and the drain still has to be called, with an empty list.
    shots.result.events.emplace_back(impact);
    run_turret_shot_cod1(*level, inputs, 2, turret_fire(), shots);
    ASSERT_EQ(shots.tracers.size(), 1u);
    EXPECT_EQ(shots.tracers[0].client, 2u);
    EXPECT_EQ(shots.tracers[0].start, (math::Vec3{0.0f, 0.0f, 64.0f}));
    EXPECT_TRUE(shots.tracers[0].hits.empty());
    ASSERT_EQ(shots.drained.size(), 1u);
    EXPECT_TRUE(shots.drained[0].empty());
}

// The frame's own tracer decision for a UO turret shot by slot 2, who holds
// "bar_mp" (weapon 3 of the UO names): one draw per hit point; a tracer
// runs from the muzzle to the point; a shot that hurt nobody marks the
// shooter's latest entity event instead.
TEST(TurretShotTracer, TheChanceDrawsPerHitPointAndAShotWithoutHitsMarksTheLatestEvent) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    CvarStore cvars;
    engine::set_cvar(cvars, "g_tracerChance", "1");
    // The server keeps a pointer to the store and not a copy, so the later change of the chance to
    // 0 counts for the next call.
    level->state->server.cvars = &cvars;
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    slots[2].emplace();
    slots[2]->player = new_player_cod1({}, 0.0f, {});
    slots[2]->player->move.ps.weapon = 3;
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.protocol = 22;
    game::cod1::FrameTurretShotsCod1 services;
    const math::Vec3 muzzle{0.0f, 0.0f, 64.0f};
    const std::vector<math::Vec3> hits{{100.0f, 0.0f, 60.0f}, {200.0f, 10.0f, 50.0f}};

    services.tracer_chance(*level, inputs, 2, muzzle, hits);
    const game::temp_entity::TempEntityList& queued = level->state->temp_events.entities;
    // With a chance of 1 each draw succeeds, so two hit points queue two temp entities. Each has
    // the hit point as its origin, the muzzle as its vector and the shooter's weapon number 3 as
    // its parameter.
    ASSERT_EQ(queued.size(), 2u);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(queued[i].event.event, 171) << i;
        EXPECT_EQ(queued[i].event.eventParm, 3) << i;
        EXPECT_EQ(queued[i].event.origin, hits[i]) << i;
        EXPECT_EQ(queued[i].event.vector_present, 1) << i;
        EXPECT_EQ(queued[i].event.vector, muzzle) << i;
    }

    // A forced decision wins over the chance; a chance of 0 never draws one.
    level->state->randoms.forced.tracers = {false};
    services.tracer_chance(*level, inputs, 2, muzzle, std::span(hits).first(1));
    EXPECT_TRUE(level->state->randoms.forced.tracers.empty());
    engine::set_cvar(cvars, "g_tracerChance", "0");
    services.tracer_chance(*level, inputs, 2, muzzle, hits);
    EXPECT_EQ(level->state->temp_events.entities.size(), 2u);

    // No hit points: the latest of the four event slots gets bit 0x80.
    game::cod1::EventRing& ring = slots[2]->player->entity_events;
    ring.events = {5, 6, 7, 8};
    // The sequence counts events already added, so the latest one is number 5, and in a ring of
    // four it lies at 5 % 4 = 1. That turns 6 into 6 | 0x80 = 134. The chance is still 0 at this
    // point, so the mark does not wait for a successful draw.
    ring.sequence = 6;
    services.tracer_chance(*level, inputs, 2, muzzle, {});
    EXPECT_EQ(ring.events, (std::array<std::int32_t, 4>{5, 6 | 0x80, 7, 8}));
    // Nobody in the slot: nothing at all.
    services.tracer_chance(*level, inputs, 1, muzzle, hits);
    EXPECT_EQ(level->state->temp_events.entities.size(), 2u);
}

}  // namespace
}  // namespace brov::game::cod1
