/*
 * Checks the mapping of classnames to item indexes and kinds for the different games' weapon
 * lists, and the conversion of a script value to a health number.
 */
#include "game/item.h"

#include <gtest/gtest.h>

namespace brov::game {
namespace {

TEST(ItemIndex, ClassnamesMapThroughTheGamesWeaponList) {
    const wire::WeaponList cod1 = wire::weapon_list_for(wire::cod1_wire_protocol(6));
    const wire::WeaponList uo = wire::weapon_list_for(wire::cod1_wire_protocol(22));
    struct Case {
        std::string_view classname;
        std::optional<std::uint32_t> cod1;
        std::optional<std::uint32_t> uo;
    };
    // The non-weapon items sit 64 apart between the two games, as the weapon limits are 64 and 128
    // (69 and 133 for the large health pack). Weapons have no such fixed distance, and a bare
    // weapon name like bar_mp is not accepted as an item classname.
    const Case cases[] = {
        {"item_health_large", 69u, 133u},
        {"item_health_small", 67u, 131u},
        {"item_ammo_stielhandgranate_open", 65u, 129u},
        {"mpweapon_m1garand", 13u, 24u},
        {"mpweapon_kar98k_scoped", 10u, 21u},
        {"mpweapon_russiangrenade", 27u, 47u},
        {"mpweapon_bazooka", std::nullopt, 5u},
        {"ITEM_HEALTH", std::nullopt, std::nullopt},
        {"bar_mp", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        EXPECT_EQ(item_index_by_classname(cod1, c.classname), c.cod1);
        EXPECT_EQ(item_index_by_classname(uo, c.classname), c.uo);
    }
}

// Being within the weapon limit is not enough to be a weapon: index 40 has no name and gives None.
// The items span 65 to 69, so 70 is the first index past them.
TEST(ItemIndex, KindsAndNamesOfIndexes) {
    const wire::WeaponList cod1 = wire::weapon_list_for(wire::cod1_wire_protocol(1));
    EXPECT_EQ(item_kind(cod1, 13), ItemKind::Weapon);
    EXPECT_EQ(item_kind(cod1, 40), ItemKind::None);
    EXPECT_EQ(item_kind(cod1, 0), ItemKind::None);
    EXPECT_EQ(item_kind(cod1, 66), ItemKind::GrenadeAmmo);
    EXPECT_EQ(item_kind(cod1, 68), ItemKind::Health);
    EXPECT_EQ(item_kind(cod1, 70), ItemKind::None);
    EXPECT_EQ(item_default_health(cod1, 68), 25);
    EXPECT_EQ(non_weapon_item_classname(cod1, 68), "item_health");
    EXPECT_EQ(non_weapon_item_classname(cod1, 64), std::nullopt);
    const wire::WeaponList cod2 = wire::weapon_list_for(wire::cod2_wire_protocol());
    EXPECT_EQ(item_kind(cod2, 100), ItemKind::Weapon);
    EXPECT_EQ(item_classname_for_weapon("kar98k_sniper_mp"), "mpweapon_kar98k_scoped");
    // This weapon's item classname is simply its own name.
    EXPECT_EQ(item_classname_for_weapon("mg42_bipod_stand_mp"), "mg42_bipod_stand_mp");
}

// Fractions are cut toward zero, so -7.9 gives -7 and -0.5 gives 0. A float above the 32-bit range
// stops at 2147483647, negative integers pass unchanged, and an undefined or absent value counts
// as 0.
TEST(EntityHealth, SaturatesFloatsAndIgnoresOtherKinds) {
    EXPECT_EQ(entity_health(gsc::Value::number(3.9e9f)), 2147483647);
    EXPECT_EQ(entity_health(gsc::Value::number(-0.5f)), 0);
    EXPECT_EQ(entity_health(gsc::Value::number(-7.9f)), -7);
    EXPECT_EQ(entity_health(gsc::Value::integer(-40)), -40);
    EXPECT_EQ(entity_health(gsc::Value()), 0);
    EXPECT_EQ(entity_health(std::nullopt), 0);
}

}  // namespace
}  // namespace brov::game
