/*
 * Checks which players and missiles a bullet can meet on a level, and where a line enters a
 * missile's box. Players reach the level through one shared link services object, which sees a
 * slot table only while a FrameSlotsLentCod1 for it is alive, so the first two tests ask both with
 * and without a lend. The last two need no lend: one builds missile candidates from the level's
 * own records, the other hands the slots straight to the target object. The player tests share one
 * table of four slots whose last slot stays empty.
 */
#include "game/cod1/bullet_targets.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/combat/bullet_trace.h"
#include "game/combat/missile.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_model.h"
#include "game/cod1/player_slot_testing.h"
#include "world/skeleton_testing.h"

namespace brov::game::cod1 {
namespace {

// Slots 0 and 2 hold solid players 100 and 200 ahead; slot 1 a player
// without a body (a spectator).
std::vector<std::optional<testing::TestSlotCod1>> three_players() {
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    for (const auto& [slot, x] : {std::pair<std::size_t, float>{0, 100.0f}, {1, 150.0f}, {2, 200.0f}}) {
        slots[slot].emplace();
        slots[slot]->player = new_player_cod1({x, 0.0f, 0.0f}, 0.0f, {});
        respawn_player_cod1(*slots[slot]->player, LifeState::Playing, {x, 0.0f, 0.0f}, 0.0f, {});
    }
    // Zero contents take slot 1 out of the scene although it still holds a player. This runs after
    // the respawn so that the respawn cannot overwrite it.
    slots[1]->player->move.contents = 0;
    return slots;
}

// Reaches the scene the way a trace does, through the level's link services, and copies out just
// the owner numbers, so nothing of the scene is kept once the callback returns.
std::vector<std::uint32_t> scene_body_owners(LevelCod1& level) {
    std::vector<std::uint32_t> owners;
    auto* source = dynamic_cast<game::combat::BulletSceneSource*>(level.state->link_services);
    EXPECT_NE(source, nullptr);
    // EXPECT does not end the function, and ASSERT cannot be used where a value is returned, so
    // the null case leaves by hand.
    if (source == nullptr) return owners;
    source->with_bullet_scene(*level.state, [&](const game::combat::BulletTraceScene& scene) {
        EXPECT_EQ(scene.table, &level.state->table());
        EXPECT_TRUE(scene.models.empty());
        for (const game::host::HitBody& b : scene.bodies) owners.push_back(b.owner.number);
    });
    return owners;
}

TEST(LinkServicesCod1, TheScriptTraceSeesTheSolidPlayersOfTheRunningFrame) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    // Compares addresses: the lend below is made on this shared object, so the level sees it only
    // if it points at the same one.
    EXPECT_EQ(level->state->link_services, &link_services_cod1());
    std::vector<std::optional<testing::TestSlotCod1>> slots = three_players();
    // Outside a frame there are no bodies.
    EXPECT_TRUE(scene_body_owners(*level).empty());
    {
        // The lend lasts as long as this named object; the closing brace ends it, which the check
        // after the block relies on.
        const FrameSlotsLentCod1 lent(link_services_cod1(), slots, 6);
        EXPECT_EQ(scene_body_owners(*level), (std::vector<std::uint32_t>{0, 2}));
    }
    EXPECT_TRUE(scene_body_owners(*level).empty());
}

TEST(LinkServicesCod1, APlayersTagsComeFromTheRigHisBodyIsHitOn) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    game::host::GameHost& host = *level->state;
    LinkServicesCod1& services = link_services_cod1();
    std::vector<std::optional<testing::TestSlotCod1>> slots = three_players();
    auto key = std::make_shared<PlayerModelKeyCod1>();
    // The key is written with "xmodel/" prefixes, while the rig key read back below has none.
    key->name = "xmodel/playerbody_german";
    key->attachments = {{"xmodel/head_german", std::string("j_head")}};
    key->flags = 3;
    slots[0]->player->model_key = key;
    // Pitch, yaw and roll are all nonzero, so a pitch or roll that leaked into the body's angles
    // would show.
    slots[0]->player->move.ps.viewangles = {30.0f, 120.0f, 5.0f};
    const std::vector<world::ModelBone> bones{world::testing::model_bone("tag_origin", -1),
                                              world::testing::model_bone("j_hip", 0, {0, 0, 40}),
                                              world::testing::model_bone("j_head", 1, {0, 0, 20})};
    const std::vector<world::SkeletonPart> parts{world::SkeletonPart{"body", bones, std::nullopt}};
    const std::shared_ptr<const game::HitRig> rig =
        std::make_shared<const game::HitRig>(game::HitRig{world::build_skeleton(parts)});
    // Runs from the wanted bone up to the root: j_head, its parent j_hip, then tag_origin.
    const std::vector<std::size_t> chain{2, 1, 0};

    // Outside a frame no player is posed.
    EXPECT_FALSE(services.client_hit_rig_key(host, 0));
    EXPECT_FALSE(services.client_pose_angles(host, 0));
    EXPECT_FALSE(services.pose_client_chain(host, 0, *rig, chain));

    // Held to the end of the test, so the failing cases below fail because of their slot and not
    // for lack of a frame.
    const FrameSlotsLentCod1 lent(services, slots, 6);
    const std::optional<game::HitRigKey> found = services.client_hit_rig_key(host, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->model, "playerbody_german");
    ASSERT_EQ(found->attachments.size(), 1u);
    EXPECT_EQ(found->attachments[0].model, "head_german");
    EXPECT_EQ(found->variant, 3);
    // The body turns with the view's yaw alone.
    EXPECT_EQ(services.client_pose_angles(host, 0), (math::Vec3{0.0f, 120.0f, 0.0f}));
    // Without the level's anims the chain stands in the rig's rest pose.
    const std::optional<world::BonePose> pose = services.pose_client_chain(host, 0, *rig, chain);
    ASSERT_TRUE(pose);
    // The offsets add up along the chain: the hip is 40 above the origin and the head 20 above the
    // hip, giving 60.
    EXPECT_EQ(world::find_bone_chain(pose->local, rig->skeleton, 2).t, (math::Vec3{0, 0, 60}));

    struct Case {
        const char* name;
        std::uint32_t client;
    };
    for (const Case& c : {Case{"a player whose body model was never set", 2}, Case{"an empty slot", 3},
                          Case{"past the frame's slots", 9}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(services.client_hit_rig_key(host, c.client));
        // Client 2 is a player in the world who lacks just the model key, so nothing is claimed
        // here about his angles or pose.
        if (c.client == 2) continue;
        EXPECT_FALSE(services.client_pose_angles(host, c.client));
        EXPECT_FALSE(services.pose_client_chain(host, c.client, *rig, chain));
    }
}

TEST(BulletTargetsCod1, LiveMissilesThatHaveNotGoneOffAreBoxesAboutTheirPosition) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    std::vector<game::entity::EntityHandle> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(*level->state->table().spawn_entity(scratch.ctx));
    // Each missile stands at x = 10 * i, so a box's bounds tell which record it came from.
    auto missile = [&](std::size_t i, game::combat::MissileKind kind, std::uint32_t exploded) {
        game::damage::MissileRecord m;
        m.entity = handles[i];
        m.type = kind;
        m.exploded = exploded;
        m.position = {10.0f * static_cast<float>(i), 0.0f, 0.0f};
        return m;
    };
    level->state->combat.missiles = {missile(0, game::combat::MissileKind::Grenade, 0),
                                     missile(1, game::combat::MissileKind::Grenade, 1),
                                     missile(2, game::combat::MissileKind::WaitingShell, 0),
                                     missile(3, game::combat::MissileKind::Rocket, 0)};
    // A record whose entity was freed is no target either.
    game::damage::MissileRecord stale = missile(0, game::combat::MissileKind::Grenade, 0);
    // The number still matches entity 0 and just the generation differs, so a lookup by number
    // alone would yield a third target.
    stale.entity.generation += 1;
    level->state->combat.missiles.push_back(stale);

    const std::vector<game::cod1::EntityCandidate> targets = missile_bullet_targets(*level->state);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].entity_num, handles[0].number);
    EXPECT_EQ(targets[0].absmin, (math::Vec3{-6.0f, -6.0f, 0.0f}));
    EXPECT_EQ(targets[0].absmax, (math::Vec3{6.0f, 6.0f, 6.0f}));
    EXPECT_EQ(targets[1].entity_num, handles[3].number);
    // Missile 3 is at x = 30 and the box reaches 6 to each side, so it starts at 24; in z it
    // starts at the position itself.
    EXPECT_EQ(targets[1].absmin, (math::Vec3{24.0f, -6.0f, 0.0f}));
    EXPECT_FALSE(targets[0].takes_damage);
}

TEST(BulletTargetsCod1, AMissileBoxIsHitAtItsFaceBeforeTheBestSoFar) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(6);
    const std::vector<std::optional<testing::TestSlotCod1>> slots = three_players();
    BulletTargetsCod1 targets(*level->state, slots, 1000, 6);
    // The two lists differ in length for the same table, so an index into one must not be used for
    // the other.
    EXPECT_EQ(targets.clients().size(), 2u);
    EXPECT_EQ(targets.bodies().size(), 3u);
    EXPECT_EQ(targets.pose(), nullptr);
    game::cod1::EntityCandidate box;
    box.absmin = {44.0f, -6.0f, 0.0f};
    box.absmax = {56.0f, 6.0f, 6.0f};
    const std::optional<game::cod1::EntitySurfaceHit> hit =
        targets.trace_against_entity(box, {0.0f, 0.0f, 3.0f}, {100.0f, 0.0f, 3.0f}, 0, 1.0f);
    ASSERT_TRUE(hit);
    // The line runs 100 along x and meets the near face at 44, hence 44 / 100.
    EXPECT_FLOAT_EQ(hit->fraction, 0.44f);
    EXPECT_EQ(hit->normal, (math::Vec3{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(hit->surface_flags, 0u);
    // The last argument is the best fraction so far; a hit exactly at it does not replace it.
    EXPECT_FALSE(targets.trace_against_entity(box, {0.0f, 0.0f, 3.0f}, {100.0f, 0.0f, 3.0f}, 0, 0.44f));
    // At z = 30 the line passes over the box, whose top is at 6.
    EXPECT_FALSE(targets.trace_against_entity(box, {0.0f, 0.0f, 30.0f}, {100.0f, 0.0f, 30.0f}, 0, 1.0f));
}

}  // namespace
}  // namespace brov::game::cod1
