/*
 * Checks the vehicle damage rules at two levels. A table of cases calls the filter alone with
 * hand-built flag sets, and a second test drives the whole step on a fixture level, reading back
 * the queued notifies and the health field. The second test is cumulative: its three hits share
 * one entity and one notify queue, so the expected counts and health depend on their order.
 */
#include "game/cod4/vehicle_damage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/context.h"

namespace brov::game::cod4 {
namespace {

TEST(Cod4VehicleDamageFilter, ByMeansOfDeathAndFlags) {
    // Empty braces leave each flag false, so this vehicle ignores everything the filter can
    // refuse.
    const VehicleDamageFilterCod4 none{};
    // Positional initialisation: the first member is `bullet`, so reordering the struct's fields
    // would silently change what this filter means.
    const VehicleDamageFilterCod4 bullets_only{true, false, false, false, false, false};
    const VehicleDamageFilterCod4 everything{true, true, true, true, true, true};
    VehicleDamageFilterCod4 grenade_only{};
    grenade_only.grenade = true;
    VehicleDamageFilterCod4 heavy_only{};
    heavy_only.heavy_explosive = true;
    VehicleDamageFilterCod4 ap_only{};
    ap_only.armor_piercing = true;
    VehicleDamageFilterCod4 projectile_only{};
    projectile_only.projectile = true;
    VehicleDamageFilterCod4 splash_only{};
    splash_only.projectile_splash = true;
    struct Case {
        const char* name;
        VehicleDamageFilterCod4 filter;
        const char* means;
        std::uint32_t flags;
        bool heavy;
        bool immune;
    };
    // The single-flag filters are paired with the neighbouring means as well as their own, so a
    // rule that read the wrong flag would fail: grenade_only lets a light grenade through but not
    // a heavy one, and heavy_only does the reverse.
    const Case cases[] = {
        {"bullets only, melee", bullets_only, "MOD_MELEE", 0, false, true},
        {"bullets only, explosive", bullets_only, "MOD_EXPLOSIVE", 0, false, false},
        {"nothing, explosive", none, "MOD_EXPLOSIVE", 0, true, false},
        {"bullets only, rifle", bullets_only, "MOD_RIFLE_BULLET", 0, false, false},
        {"nothing, pistol", none, "MOD_PISTOL_BULLET", 2, false, true},
        {"ap only, ap pistol", ap_only, "MOD_PISTOL_BULLET", 2, false, false},
        {"ap only, plain rifle", ap_only, "MOD_RIFLE_BULLET", 0, false, true},
        {"grenade only, light", grenade_only, "MOD_GRENADE", 0, false, false},
        {"grenade only, heavy", grenade_only, "MOD_GRENADE_SPLASH", 0, true, true},
        {"heavy only, heavy", heavy_only, "MOD_GRENADE", 0, true, false},
        {"heavy only, light", heavy_only, "MOD_GRENADE_SPLASH", 0, false, true},
        {"projectile only", projectile_only, "MOD_PROJECTILE", 0, false, false},
        {"projectile only, splash", projectile_only, "MOD_PROJECTILE_SPLASH", 0, false, true},
        {"splash only, splash", splash_only, "MOD_PROJECTILE_SPLASH", 0, false, false},
        {"everything, melee", everything, "MOD_MELEE", 0, false, true},
        {"everything, lower-case bullet", everything, "mod_rifle_bullet", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function answers "is it ignored", so `immune` is true where the damage must not
        // land.
        EXPECT_EQ(mod_flag_cod4(c.filter, c.means, c.flags, c.heavy), c.immune);
    }
}

TEST(Cod4VehicleDamageStep, LowersHealthAndQueuesTheNotifies) {
    builtins::testing::BuiltinFixture f(RULES_COD4);
    const entity::EntityHandle shooter = f.client(2);
    const entity::EntityHandle car = *f.level->table().spawn_entity(f.ctx);
    (void)f.atom("MOD_EXPLOSIVE");
    (void)fields::write_script_field(*f.level, f.ctx, car.number, car.generation, script::intern(f.ctx, "health"),
                                     gsc::Value::integer(50));
    const VehicleDamageFilterCod4 bullets_only{true, false, false, false, false, false};
    // Melee is in no branch of the filter, so the hit ends before health or the queue is touched,
    // even though the attacker is valid.
    damage_entity_step_cod4(*f.level, f.ctx, car, bullets_only, 1, 2, 0, 30, 0, "MOD_MELEE", {1, 2, 3}, {0, 0, 1});
    EXPECT_TRUE(f.notifies.empty());

    damage_entity_step_cod4(*f.level, f.ctx, car, bullets_only, 1, 2, 0, 30, 8, "MOD_EXPLOSIVE", {1, 2, 3},
                            {0, 0, 1});
    // One notify only: 50 − 30 leaves 20, which is not below 1, so "death" is not queued yet.
    ASSERT_EQ(f.notifies.size(), 1u);
    const gsc::vm::NotifyRow& damage = f.notifies[0];
    EXPECT_EQ(f.atoms.text(damage.event), "damage");
    ASSERT_EQ(damage.args.size(), 9u);
    EXPECT_EQ(damage.args[0].as_int(), 30);
    EXPECT_EQ(damage.args[1].as_entity(), shooter.ent_id());
    // The damage flags travel as the last of the nine arguments; 8 lacks the armor-piercing bit
    // and has no effect on an explosive.
    EXPECT_EQ(damage.args[8].as_int(), 8);

    // Another kind gives no attacker; health below 1 adds "death", and it
    // never goes below -999.
    damage_entity_step_cod4(*f.level, f.ctx, car, bullets_only, 0, 2, 0, 5000, 0, "MOD_EXPLOSIVE", {}, {});
    // The queue was not cleared, so the total is the earlier "damage" plus the new "damage" and
    // "death", in that order.
    ASSERT_EQ(f.notifies.size(), 3u);
    EXPECT_TRUE(f.notifies[1].args[1].is_undefined());
    EXPECT_EQ(f.atoms.text(f.notifies[2].event), "death");
    const std::optional<gsc::Value> health =
        fields::read_script_field(*f.level, f.ctx, car.number, car.generation, script::intern(f.ctx, "health"));
    ASSERT_TRUE(health);
    // 20 − 5000 would be −4980; the floor holds it at −999.
    EXPECT_EQ(health->as_int(), -999);
}

}  // namespace
}  // namespace brov::game::cod4
