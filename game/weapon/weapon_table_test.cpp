/*
 * Checks the index numbering of a table build, from the single intern step up to whole tables. The
 * helpers make definitions with just the names the build reads and put them behind an empty slot
 * 0, so the first definition is weapon 1 and slot numbers match the expected positions. The tests
 * of the 63-name limit also capture the log, since a drop shows both as an emptied slot and as a
 * warning.
 */
#include "game/weapon/weapon_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::weapon {
namespace {

WeaponDef weapon(std::string ammo, std::string clip, std::string display = "W", std::string cap = "") {
    WeaponDef def;
    def.ammoName = std::move(ammo);
    def.clipName = std::move(clip);
    def.displayName = std::move(display);
    def.sharedAmmoCapName = std::move(cap);
    return def;
}

// Slot 0 empty, then the definitions in order.
WeaponTable table_of(std::vector<std::optional<WeaponDef>> defs) {
    WeaponTable table{std::nullopt};
    table.insert(table.end(), defs.begin(), defs.end());
    return table;
}

// The fixed start of a drop's log line; the dropped weapon's displayName comes right after it, so
// counting this alone counts the drops of any weapon.
const std::string DROP_WARNING = "WARN  brov_common::weapon_table] weapon table: ";

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(InternWeaponName, GivesOneBasedIndexesByExactBytes) {
    std::vector<std::string> names;
    EXPECT_EQ(intern_weapon_name(names, "mauser"), 1u);
    // The trailing space makes a second name, and the empty string takes an index like any other;
    // asking again returns the first index and appends nothing.
    EXPECT_EQ(intern_weapon_name(names, "mauser "), 2u);
    EXPECT_EQ(intern_weapon_name(names, ""), 3u);
    EXPECT_EQ(intern_weapon_name(names, "mauser"), 1u);
    EXPECT_EQ(intern_weapon_name(names, ""), 3u);
    EXPECT_EQ(names, (std::vector<std::string>{"mauser", "mauser ", ""}));
}

TEST(WeaponTableBuild, SixtyThreeAmmoNamesThenTheSixtyFourthIsDropped) {
    brov::testing::LogCapture log("weapon_table_ammo.log");
    std::vector<std::optional<WeaponDef>> defs;
    for (int i = 1; i <= 63; ++i) defs.push_back(weapon("Ammo" + std::to_string(i), "clip", "Gun " + std::to_string(i)));
    defs.push_back(weapon("ammo64", "clip", "Gun 64"));
    // Folds to `ammo17`, already at position 16, so it gets index 17 even though the ammo list is
    // full.
    defs.push_back(weapon("AMMO17", "clip", "Gun 17 again"));
    WeaponTable table = table_of(defs);
    build_weapon_table(table);

    // The empty slot 0 plus 65 definitions: a drop empties slot 64 but keeps it in place, so slot
    // 65 is still weapon 65.
    ASSERT_EQ(table.size(), 66u);
    EXPECT_FALSE(table[0]);
    for (std::size_t i = 1; i <= 63; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(table[i]);
        EXPECT_EQ(table[i]->ammo_index, i);
        EXPECT_EQ(table[i]->clip_index, 1u);
    }
    EXPECT_FALSE(table[64]);
    ASSERT_TRUE(table[65]);
    EXPECT_EQ(table[65]->ammo_index, 17u);
    const std::string text = log.text();
    EXPECT_EQ(count_of(text, DROP_WARNING + "Gun 64: past 63 ammo or clip names\n"), 1u) << text;
    EXPECT_EQ(count_of(text, DROP_WARNING), 1u) << text;
}

TEST(WeaponTableBuild, ADropForItsClipNameAddsNoAmmoName) {
    brov::testing::LogCapture log("weapon_table_clip.log");
    std::vector<std::optional<WeaponDef>> defs;
    for (int i = 1; i <= 63; ++i) defs.push_back(weapon("ammo", "clip" + std::to_string(i)));
    // The ammo name alone would fit as the second one; `clip64` is the 64th clip name and causes
    // the drop.
    defs.push_back(weapon("new ammo", "clip64", "Clip Gun"));
    // Had the dropped weapon interned its ammo name, this one would take 3.
    defs.push_back(weapon("other ammo", "clip1"));
    WeaponTable table = table_of(defs);
    build_weapon_table(table);

    EXPECT_FALSE(table[64]);
    ASSERT_TRUE(table[65]);
    EXPECT_EQ(table[65]->ammo_index, 2u);
    EXPECT_EQ(table[65]->clip_index, 1u);
    EXPECT_EQ(table[63]->clip_index, 63u);
    EXPECT_NE(log.text().find(DROP_WARNING + "Clip Gun: past 63 ammo or clip names"), std::string::npos);
}

TEST(WeaponTableBuild, NamesFoldButAreNotTrimmed) {
    WeaponTable table = table_of({
        weapon("Mauser", "kar_clip"),
        weapon("mauser", "KAR_CLIP"),
        weapon("mauser ", "kar_clip "),
        weapon("", ""),
        std::nullopt,  // a weapon whose file did not load
        weapon("", "", "W", "Grenades"),
        weapon("x", "y", "W", "GRENADES"),
        weapon("x", "y", "W", "smoke"),
    });
    build_weapon_table(table);

    struct Expect {
        std::size_t slot;
        std::uint32_t ammo;
        std::uint32_t clip;
        std::optional<std::uint32_t> cap;
    };
    // Slot 4's empty names take 3 in both lists and slot 6 reuses them. Slot 7 folds `GRENADES` to
    // the cap name of slot 6, so both have cap 1, and `smoke` becomes 2. Slot 5 has no definition
    // and is checked apart.
    for (const Expect& e : {Expect{1, 1, 1, std::nullopt}, Expect{2, 1, 1, std::nullopt}, Expect{3, 2, 2, std::nullopt},
                            Expect{4, 3, 3, std::nullopt}, Expect{6, 3, 3, 1u}, Expect{7, 4, 4, 1u},
                            Expect{8, 4, 4, 2u}}) {
        SCOPED_TRACE(e.slot);
        ASSERT_TRUE(table[e.slot]);
        EXPECT_EQ(table[e.slot]->ammo_index, e.ammo);
        EXPECT_EQ(table[e.slot]->clip_index, e.clip);
        EXPECT_EQ(table[e.slot]->shared_ammo_cap_index, e.cap);
    }
    EXPECT_FALSE(table[0]);
    EXPECT_FALSE(table[5]);
}

TEST(WeaponTableBuild, BuildingTwiceGivesTheSameIndexes) {
    WeaponTable table{std::nullopt};
    for (const tools::CannedWeapon& canned : tools::canned_weapons()) {
        table.push_back(build_weapon_def(parse_keyvalue_file(canned.text())));
    }
    // Slot 9 below is this weapon as long as eight canned ones come before it.
    table.push_back(weapon("rifle_ammo", "boltrifle_clip", "W", "caps"));
    build_weapon_table(table);
    // The build writes into the table, so the first result is copied before the second run starts
    // with fresh, empty name lists.
    const WeaponTable first = table;
    build_weapon_table(table);
    EXPECT_TRUE(table == first);
    // The rifle shares its ammo and clip with the one defined like it; the
    // grenade's ammo and clip names are one text in two lists.
    ASSERT_TRUE(table[1] && table[5] && table[9]);
    EXPECT_EQ(table[1]->ammo_index, 1u);
    EXPECT_EQ(table[9]->ammo_index, 1u);
    EXPECT_EQ(table[9]->clip_index, 1u);
    EXPECT_EQ(table[9]->shared_ammo_cap_index, 1u);
    EXPECT_EQ(table[5]->ammo_index, 5u);
    EXPECT_EQ(table[5]->clip_index, 5u);
}

}  // namespace
}  // namespace brov::game::weapon
