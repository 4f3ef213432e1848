/*
 * Feeds short weapon texts to the turret parser and checks the fields, the refusals and the limits
 * of the time conversion. The last test goes through the link services and a real turret spawn, to
 * show that the parser is what spawning uses by default.
 */
#include "game/turret_info.h"

#include <gtest/gtest.h>

#include "game/link_testing.h"
#include "game/turret_spawn.h"

namespace brov::game {
namespace {

TEST(TurretInfo, ReadsTheTurretKeys) {
    // Covers the odd values in one text: the class in capitals, "12x" read as 12, a rifleBullet of
    // 2 that counts as true, and a loopFireSound whose two backslashes enclose an empty value,
    // which reads as absent. `rightArc` is not there at all and stays 0.
    const std::optional<TurretInfo> info = parse_turret_info(
        "WEAPONFILE\\weaponClass\\TURRET\\stance\\Crouch\\fireTime\\0.1\\leftArc\\45.5\\damage\\12x\\rifleBullet\\"
        "2\\loopFireSound\\\\stopFireSound\\mg_stop\\damageOuterRadius\\300");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stance, world::Stance::Crouch);
    EXPECT_EQ(info->fire_time, 100);
    EXPECT_EQ(info->left_arc, 45.5f);
    EXPECT_EQ(info->right_arc, 0.0f);
    EXPECT_EQ(info->damage, 12);
    EXPECT_TRUE(info->rifle_bullet);
    EXPECT_EQ(info->loop_fire_sound, std::nullopt);
    EXPECT_EQ(info->stop_fire_sound, std::optional<std::string>("mg_stop"));
    EXPECT_EQ(info->damage_outer_radius, 300);
    EXPECT_EQ(info->min_damage_percent, 0);
}

TEST(TurretInfo, StancesAndTheClassCheck) {
    struct Case {
        const char* text;
        std::optional<world::Stance> stance;
    };
    // An empty stance in a case means that the parse itself has to give none, as for a missing,
    // empty or different class. "crouching" shows that whole words are compared, not beginnings.
    for (const Case& c :
         {Case{"weaponClass\\turret\\stance\\PRONE", world::Stance::Prone},
          Case{"weaponClass\\turret\\stance\\duck", world::Stance::Crouch},
          Case{"weaponClass\\turret\\stance\\crouching", world::Stance::Stand},
          Case{"weaponClass\\turret", world::Stance::Stand},
          Case{"weaponClass\\rifle\\stance\\prone", std::nullopt}, Case{"stance\\prone", std::nullopt},
          Case{"weaponClass\\\\stance\\prone", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        const std::optional<TurretInfo> info = parse_turret_info(c.text);
        ASSERT_EQ(info.has_value(), c.stance.has_value());
        if (info) {
            EXPECT_EQ(info->stance, *c.stance);
        }
    }
}

TEST(TurretInfo, FireTimeSaturates) {
    EXPECT_EQ(parse_turret_info("weaponClass\\turret\\fireTime\\1e300")->fire_time, 2147483647);
    EXPECT_EQ(parse_turret_info("weaponClass\\turret\\fireTime\\-1e300")->fire_time, -2147483647 - 1);
    // -0.0015 seconds is -1.5 milliseconds, cut toward zero to -1 and not rounded down to -2.
    EXPECT_EQ(parse_turret_info("weaponClass\\turret\\fireTime\\-0.0015")->fire_time, -1);
}

TEST(TurretInfo, TheTurretSpawnReadsDefinitionsByDefault) {
    testing::LinkFixture fx(RULES_COD1_1_1);
    fx.host->link_services = &default_link_services();
    // The files lie under "weapons/mp/", while the spawn is given the bare name.
    fx.source->put("weapons/mp/mg42_bipod", "WEAPONFILE\\weaponClass\\Turret\\leftArc\\60\\fireTime\\0.1");
    fx.source->put("weapons/mp/kar98k_mp", "WEAPONFILE\\weaponClass\\rifle\\leftArc\\60");
    const std::optional<TurretInfo> read = default_link_services().parse_turret_info(
        "weaponClass\\turret\\stance\\prone\\damage\\40");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stance, world::Stance::Prone);
    EXPECT_EQ(read->damage, 40);

    const entity::EntityHandle turret = fx.entity_with("xmodel/mg42", {0, 0, 0});
    const entity::EntityHandle rifle = fx.entity_with("xmodel/mg42", {0, 0, 0});
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, turret, "mg42_bipod", {}));
    // A weapon of another class is no error: the spawn succeeds and merely leaves the entity
    // without a turret record.
    ASSERT_TRUE(spawn_turret_entity(*fx.host, fx.ctx, rifle, "kar98k_mp", {}));
    EXPECT_TRUE(fx.host->linking.turrets.contains(turret));
    EXPECT_EQ(fx.host->linking.turrets.at(turret).weapon_name, "mg42_bipod");
    EXPECT_FALSE(fx.host->linking.turrets.contains(rifle));
}

}  // namespace
}  // namespace brov::game
