#include "game/cod1/end_frame_steps.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fs/asset_source_testing.h"
#include "game/anim/player_anim.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/world.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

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
        player.turret_index = 0;
        player.turret_in_use = true;
        player.view_locked = true;
        player.view_lock_entity = 300;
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
    TurretUser user = turret_user_of(f.player);
    const TurretFire shot = turret_use_update(*f.level, END_FRAME_GUNNER, user, true, *steps);
    take_back_turret_user(f.player, user);

    EXPECT_EQ(shot.bullet_kind, NO_SHOT);
    // He stands one unit above where he mounted, in his mounting stance,
    // keeping his view, free of the gun.
    EXPECT_EQ(f.player.move.ps.origin, (math::Vec3{40.0f, 50.0f, 7.0f}));
    EXPECT_EQ(f.player.move.ps.viewangles, (math::Vec3{10.0f, 90.0f, 0.0f}));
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
    EXPECT_EQ(f.player.move.ps.events.sequence, 1);
}

TEST(EndFrameTurretRelease, AnotherPlayersStepsLeaveTheGunnerOnTheGun) {
    EndFrameTurretFixture f;
    PlayerCod1 other = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    const std::unique_ptr<TurretSteps> steps = turret_steps_cod1(*f.level, other);
    TurretUser user = turret_user_of(other);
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
        auto source = std::make_shared<fs::testing::MemorySource>();
        source->put("animtrees/multiplayer.atr", tools::cod1_multiplayer_animtree_text());
        source->put("mp/playeranim.script", tools::cod1_playeranim_script_text());
        for (const auto& [path, bytes] : tools::cod1_player_xanims()) source->put(path, bytes);
        Result<game::anim::PlayerAnimScript> script = game::anim::load_player_anim_script(*source);
        EXPECT_TRUE(script) << script.error().message();
        if (script) level->player_anims = std::make_shared<const game::anim::PlayerAnimScript>(std::move(*script));
        level->state->assets.source = source;
        player.move.life_state = LifeState::Playing;
        player.move.contents = 1;
        player.turret_index = 0;
        player.legs_anim.number = static_cast<std::int32_t>(tools::COD1_DEMO_ANIM_TURRET);
        record = &level->state->linking.turrets[EntityHandle{300, 1}];
        record->in_use = game::TurretUse::InUse;
        record->user = END_FRAME_GUNNER;
        record->tags_found = true;
        record->tag_positions = game::TurretTagPositions{
            math::Vec3{0.0f, 0.0f, 40.0f}, math::Vec3{-40.0f, 0.0f, 0.0f}, math::Vec3{40.0f, 0.0f, 40.0f},
            math::Vec3{0.0f, 0.0f, 40.0f}, math::Vec3{40.0f, 0.0f, 40.0f}};
        record->yaw_limits = {-30.0f, 50.0f};
        record->pitch_limits = {-20.0f, 25.0f};
        record->anim_hor_rotate_inc = 30.0f;
    }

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
    EXPECT_EQ(f.player.gunner_record->tree, &f.level->player_anims->tree);
    ASSERT_EQ(f.player.gunner_anims.size(), 1u);
    EXPECT_FALSE(f.player.gunner_anims[0].weights.empty());

    // Off the turret anim there is no pose: he stays, and the records go.
    f.player.legs_anim.number = static_cast<std::int32_t>(tools::COD1_DEMO_ANIM_STAND);
    f.player.move.ps.origin = {-60.0f, 5.0f, 0.0f};
    f.frame();
    EXPECT_EQ(f.player.move.ps.origin, (math::Vec3{-60.0f, 5.0f, 0.0f}));
    EXPECT_FALSE(f.player.gunner_record);
    EXPECT_FALSE(f.player.previous_gunner_record);
}

}  // namespace
}  // namespace brov::game::cod1
