/*
 * Spawns turrets on a host whose weapon files and gun model the fixture supplies, then reads the
 * turret map, the entity, the sound alias range or the log. The name, model and rest pitch
 * routines are also called directly. The last test needs no host, since it builds records from a
 * definition alone. The others each make their own fixture, so turret counts and registered sounds
 * do not carry over.
 */
#include "game/turret_spawn.h"

#include <gtest/gtest.h>

#include "game/link_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::LinkFixture;

// The weapon mg30 names no stop sound, unlike mg42_bipod. In the model tag_aim sits at the origin
// with the butt 40 units behind it, so the entity's own origin is the pivot of the rest pitch
// search. A test that resets turret_info takes the definition away.
struct TurretSpawnFixture : LinkFixture {
    TurretSpawnFixture() : LinkFixture(RULES_COD1_1_1) {
        source->put("weapons/mp/mg42_bipod", "\\loopFireSound\\mg42_fire\\stopFireSound\\mg42_stop");
        source->put("weapons/mp/mg30", "\\loopFireSound\\mg30_fire");
        source->add("mg42", {{"tag_origin"}, {"tag_aim", 0, {0, 0, 0}}, {"tag_butt", 1, {-40, 0, 0}}});
        services.turret_info = TurretInfo{};
    }
    EntityHandle turret(std::string_view model = "xmodel/mg42", math::Vec3 origin = {0, 0, 200}) {
        return entity_with(model, origin, {0, 0, 0});
    }
    bool sound_registered(std::string_view alias) {
        return engine::find_configstring(host->own.configstring_cursors, host->own.configstrings,
                                         engine::ConfigStringKind::SoundAlias, alias)
            .has_value();
    }
};

TEST(TurretSpawn, TheThirtySecondTurretIsBuiltAndTheThirtyThirdStaysPlain) {
    TurretSpawnFixture fx;
    brov::testing::LogCapture log("turret_limit.log", "error");
    // Each pass needs a fresh entity: spawning on the same one again would replace its record and
    // leave the count at 1.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, fx.turret(), "mg42_bipod", {}));
    EXPECT_EQ(fx.host->linking.turrets.size(), 32u);
    const EntityHandle last = fx.turret();
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, last, "mg42_bipod", {}));
    EXPECT_EQ(fx.host->linking.turrets.size(), 32u);
    EXPECT_FALSE(fx.host->linking.turrets.contains(last));
    // Zero contents show that the refusal came before the box and contents were written, although
    // the call returned ok.
    EXPECT_EQ(fx.table().get(last.number, last.generation)->contents, 0u);
    const std::string text = log.text();
    const std::string line = "G_SpawnTurret: max number of turrets (32) exceeded";
    ASSERT_NE(text.find(line), std::string::npos);
    // The search resumes one past the first hit, so finding nothing proves the line was logged
    // exactly once.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

TEST(TurretSpawn, ABuiltTurretGetsItsBoxContentsReleaseTimeAndDefaultHealth) {
    TurretSpawnFixture fx;
    fx.host->level_clock.time = 4000;
    const EntityHandle t = fx.turret("xmodel\\xmodel\\MG42");
    const EntityHandle kept = fx.turret();
    fx.set(kept, "health", Value::integer(50));
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, t, "mg42_bipod", {}));
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, kept, "mg42_bipod", {}));
    const TurretRecord& r = fx.host->linking.turrets.at(t);
    EXPECT_EQ(r.model_name, "mg42");
    EXPECT_EQ(r.release_state, true);
    EXPECT_EQ(r.release_time, 4100);
    const entity::GameEntity& e = *fx.table().get(t.number, t.generation);
    EXPECT_EQ(e.contents, 0x200004u);
    EXPECT_EQ(e.mins, (math::Vec3{-32, -32, 0}));
    EXPECT_EQ(e.maxs, (math::Vec3{32, 32, 56}));
    EXPECT_EQ(e.shape, entity::EntityShape::TurretBox);
    EXPECT_EQ(fx.get(t, "health").as_int(), 100);
    EXPECT_EQ(fx.get(kept, "health").as_int(), 50);
}

TEST(TurretSpawn, OnlyTheFireSoundsTheWeaponFileNamesAreRegistered) {
    TurretSpawnFixture fx;
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, fx.turret(), "mg30", {}));
    EXPECT_TRUE(fx.sound_registered("mg30_fire"));
    // Has to be checked before the second spawn, which registers mg42_stop on the same host.
    EXPECT_FALSE(fx.sound_registered("mg42_stop"));
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, fx.turret(), "mg42_bipod", {}));
    EXPECT_TRUE(fx.sound_registered("mg42_fire"));
    EXPECT_TRUE(fx.sound_registered("mg42_stop"));
}

TEST(TurretSpawn, NoWeaponFileOrDefinitionLeavesAPlainEntity) {
    TurretSpawnFixture fx;
    const EntityHandle t = fx.turret();
    // Two ways to lack a definition: here there is no weapon file, below the file is read but the
    // services give nothing for it. The entity can serve twice because the first call leaves no
    // record.
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, t, "absent", {}));
    fx.services.turret_info.reset();
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, t, "mg42_bipod", {}));
    EXPECT_TRUE(fx.host->linking.turrets.empty());
}

TEST(TurretSpawn, ModelNamesDropTheirXmodelParts) {
    TurretSpawnFixture fx;
    EXPECT_EQ(entity_xmodel_name(*fx.host, fx.ctx, fx.turret("xmodel\\xmodel\\m")), "m");
    EXPECT_EQ(entity_xmodel_name(*fx.host, fx.ctx, fx.turret("xmodel/")), "");
    const EntityHandle empty = fx.turret("xmodel/");
    EXPECT_FALSE(load_turret_model(*fx.host, fx.ctx, empty));
}

TEST(TurretSpawn, TheGunRestsWhereItsButtMeetsTheWorld) {
    TurretSpawnFixture fx;
    world::CollisionWorld world = world::build_collision_world(tools::scene_box_room().record, {});
    const EntityHandle open = fx.turret();
    // There is no collision world yet, so this -90 is the early return. The same value below comes
    // from a full search in which the 40 unit arm meets nothing.
    EXPECT_EQ(turret_rest_pitch(*fx.host, fx.ctx, open, load_turret_model(*fx.host, fx.ctx, open)), -90.0f);
    fx.host->geometry.collision_world = &world;
    EXPECT_EQ(turret_rest_pitch(*fx.host, fx.ctx, open, load_turret_model(*fx.host, fx.ctx, open)), -90.0f);
    const EntityHandle by_wall = fx.turret("xmodel/mg42", {-230, 0, 100});
    // At pitch 0 the butt reaches from x -230 to x -270 and crosses the wall, so the first trace
    // already decides the result.
    EXPECT_EQ(turret_rest_pitch(*fx.host, fx.ctx, by_wall, load_turret_model(*fx.host, fx.ctx, by_wall)), 0.0f);
    EXPECT_EQ(turret_rest_pitch(*fx.host, fx.ctx, by_wall, std::nullopt), -90.0f);
}

TEST(TurretSpawn, AModelThatDoesNotLoadIsReported) {
    TurretSpawnFixture fx;
    brov::testing::LogCapture log("turret_model.log", "warn");
    EXPECT_FALSE(load_turret_model(*fx.host, fx.ctx, fx.turret("xmodel/absent")));
    EXPECT_NE(log.text().find("turret model absent: absent not in the test set"), std::string::npos) << log.text();
}

TEST(TurretSpawn, TheRecordOfADefinitionTakesTheMapsOverrides) {
    TurretInfo info;
    // Right and top arcs become the negative limits: left 50 and right 30 give yaw -30..50, top 20
    // and bottom 25 give pitch -20..25.
    info.left_arc = 50;
    info.right_arc = 30;
    info.top_arc = 20;
    info.bottom_arc = 25;
    info.damage = 40;
    info.fire_time = 100;
    info.fire_heat = 0.25f;
    info.cooldown_rate = 0.5f;
    info.rifle_bullet = true;
    info.loop_fire_sound = "loop";
    info.use_hint_string = "PLATFORM_USEMG";
    struct Case {
        const char* name;
        TurretSpawnArgs args;
        AngleLimits yaw;
        AngleLimits pitch;
        std::int32_t damage;
    };
    // The arguments run left, right, top, bottom, damage, and those left out come from the
    // definition. In the last case a damage of 0 is a given value, so it replaces 40 instead of
    // counting as left out.
    const Case cases[] = {
        {"the definition's", {}, {-30, 50}, {-20, 25}, 40},
        {"the map's", {10.0f, 15.0f, 5.0f, 6.0f, 7}, {-15, 10}, {-5, 6}, 7},
        {"the map's left arc and damage only",
         {70.0f, std::nullopt, std::nullopt, std::nullopt, 0},
         {-30, 70},
         {-20, 25},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TurretRecord r = turret_record_of_definition("mg_mp", info, c.args, -12.0f);
        EXPECT_EQ(r.yaw_limits.min, c.yaw.min);
        EXPECT_EQ(r.yaw_limits.max, c.yaw.max);
        EXPECT_EQ(r.pitch_limits.min, c.pitch.min);
        EXPECT_EQ(r.pitch_limits.max, c.pitch.max);
        EXPECT_EQ(r.damage, c.damage);
        EXPECT_EQ(r.weapon_name, "mg_mp");
        EXPECT_EQ(r.rest_pitch, -12.0f);
        EXPECT_EQ(r.aim_pitch, -12.0f);
        EXPECT_EQ(r.fire_time, 100);
        EXPECT_EQ(r.fire_heat, 0.25f);
        EXPECT_EQ(r.cooldown_rate, 0.5f);
        EXPECT_EQ(r.rifle_bullet, 1u);
        EXPECT_EQ(r.loop_fire_sound, std::optional<std::string>("loop"));
        // The definition above sets no stop sound, and the record then holds none.
        EXPECT_FALSE(r.stop_fire_sound);
        EXPECT_EQ(r.use_hint, std::optional<std::string>("PLATFORM_USEMG"));
    }
}

}  // namespace
}  // namespace brov::game
