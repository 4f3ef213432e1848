/*
 * Tests the level weapon table along its two ways in: version lists loaded by
 * `load_weapon_defs_cod1` from an in-memory source, and definitions handed straight to
 * `rebuild_weapon_slots`. The loading tests first fill the source with one small generated file
 * per listed name, then replace or erase single files before loading. They address slots by
 * 1-based list position, so the expected numbers depend on the order of the built-in lists.
 * Version records are compared by address, so each accessor has to return the same object on every
 * call.
 */
#include "game/weapon/level_weapons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/asset_source_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::weapon {
namespace {

// Cuts at each single space: "a b" gives "a", then "b". Two spaces in a row would give an empty
// name and throw off the counts and positions the tests rely on.
std::vector<std::string> names_of(const VersionTablesCod1& tables) {
    std::vector<std::string> names;
    std::string_view list = tables.weapon_list;
    while (!list.empty()) {
        const std::size_t cut = list.find(' ');
        names.emplace_back(list.substr(0, cut));
        // The last name has no space after it, so `cut` is npos. Adding 1 to that would wrap to 0,
        // remove nothing and loop forever.
        list.remove_prefix(cut == std::string_view::npos ? list.size() : cut + 1);
    }
    return names;
}

// Every name of the list as a small weapon file whose displayName is the
// name, so a slot shows which file filled it.
void fill_source(fs::testing::MemorySource& source, const VersionTablesCod1& tables) {
    // The ammo name differs per weapon while the clip name is shared, so the ammo numbers follow
    // the list positions.
    for (const std::string& name : names_of(tables)) {
        source.put("weapons/mp/" + name,
                   tools::weapon_file_text({{"displayName", name}, {"ammoName", name + "_ammo"}, {"clipName", "clip"}}));
    }
}

TEST(LevelWeapons, VersionRecordsByProtocol) {
    EXPECT_EQ(&version_tables_for_protocol(22), &version_tables_uo());
    EXPECT_EQ(&version_tables_for_protocol(6), &version_tables_1_5());
    EXPECT_EQ(&version_tables_for_protocol(1), &version_tables_1_1());
    // 7 has no record of its own and falls back to 1.1.
    EXPECT_EQ(&version_tables_for_protocol(7), &version_tables_1_1());
    EXPECT_EQ(&version_tables_for_protocol(22, true), &version_tables_registration());
    EXPECT_EQ(names_of(version_tables_uo()).size(), 63u);
    EXPECT_EQ(names_of(version_tables_1_1()).size(), 32u);
    EXPECT_EQ(version_tables_1_1().weapon_list, version_tables_1_5().weapon_list);
    // Only United Offensive's record maps its means of death.
    ASSERT_NE(version_tables_uo().mod_to_cod1_mod, nullptr);
    EXPECT_EQ(version_tables_uo().mod_to_cod1_mod(11), 13);
    EXPECT_EQ(version_tables_uo().mod_to_cod1_mod(26), -1);
    EXPECT_EQ(version_tables_1_5().mod_to_cod1_mod, nullptr);
    EXPECT_EQ(version_tables_1_1().mod_to_cod1_mod, nullptr);
}

TEST(LevelWeapons, TheInstallFixtureWritesTheOneOneList) {
    const std::vector<std::string> names = names_of(version_tables_1_1());
    // The sizes must agree before the loop, which indexes both lists by the same `i`.
    ASSERT_EQ(names.size(), tools::COD1_WEAPON_NAMES.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], tools::COD1_WEAPON_NAMES[i]);
}

TEST(LevelWeapons, SlotsFollowTheListWithEmptyEnds) {
    struct Case {
        const VersionTablesCod1* tables;
        std::size_t count;
        std::string first, last;
    };
    // The counts are limit + 6: 64 + 6 = 70 and 128 + 6 = 134.
    const Case cases[] = {
        {&version_tables_1_1(), 70, "bar_mp", "thompson_semi_mp"},
        {&version_tables_1_5(), 70, "bar_mp", "thompson_semi_mp"},
        {&version_tables_uo(), 134, "30cal_tank_mp", "webley_mp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tables->name);
        // Capturing starts before the load, so the check for "WARN" below covers every file of the
        // list.
        brov::testing::LogCapture log("level_weapons_slots.log");
        fs::testing::MemorySource source;
        fill_source(source, *c.tables);
        const LevelWeapons weapons = load_weapon_defs_cod1(source, *c.tables);
        // Slot 0 holds no weapon, so the number of names is also the index of the last listed one.
        const std::size_t n = names_of(*c.tables).size();
        ASSERT_EQ(weapons.slots.size(), c.count);
        EXPECT_EQ(weapons.tables, c.tables);
        EXPECT_FALSE(weapons.slots[0]);
        ASSERT_TRUE(weapons.slots[1]);
        EXPECT_EQ(weapons.slots[1]->displayName, c.first);
        ASSERT_TRUE(weapons.slots[n]);
        EXPECT_EQ(weapons.slots[n]->displayName, c.last);
        // For 1.1 this covers slots 33 to 69: the unused weapon indexes up to 64 and the five item
        // indexes 65 to 69.
        for (std::size_t i = n + 1; i < c.count; ++i) EXPECT_FALSE(weapons.slots[i]) << i;
        EXPECT_EQ(weapons.slots[n]->ammo_index, n);
        EXPECT_EQ(log.text().find("WARN"), std::string::npos);
    }
}

TEST(LevelWeapons, AltWeaponInCapitalsResolves) {
    fs::testing::MemorySource source;
    fill_source(source, version_tables_1_1());
    source.put("weapons/mp/mp44_mp", tools::weapon_file_text({{"displayName", "mp44_mp"}, {"altWeapon", "MP44_SEMI_MP"}}));
    source.put("weapons/mp/bar_mp", tools::weapon_file_text({{"displayName", "bar_mp"}, {"altWeapon", "no_such_mp"}}));
    const LevelWeapons weapons = load_weapon_defs_cod1(source, version_tables_1_1());
    ASSERT_TRUE(weapons.slots[21]);
    EXPECT_EQ(weapons.slots[21]->displayName, "mp44_mp");
    // "MP44_SEMI_MP" is folded before the search and equals the 22nd name.
    EXPECT_EQ(weapons.slots[21]->alt_weapon_index, 22u);
    EXPECT_EQ(weapons.slots[22]->displayName, "mp44_semi_mp");
    EXPECT_EQ(weapons.slots[1]->alt_weapon_index, 0u);
}

TEST(LevelWeapons, MissingFileWarnsAndLeavesItsSlotEmpty) {
    brov::testing::LogCapture log("level_weapons_missing.log");
    fs::testing::MemorySource source;
    fill_source(source, version_tables_1_1());
    source.files.erase("weapons/mp/ptrs41_antitank_rifle_mp");
    const LevelWeapons weapons = load_weapon_defs_cod1(source, version_tables_1_1());
    EXPECT_FALSE(weapons.slots[26]);
    // The neighbours keep their indexes: a missing file leaves a gap and does not shift the
    // weapons after it.
    EXPECT_TRUE(weapons.slots[25]);
    EXPECT_TRUE(weapons.slots[27]);
    EXPECT_NE(log.text().find("WARN  brov_server::weapons] weapon table: ptrs41_antitank_rifle_mp: "
                              "weapons/mp/ptrs41_antitank_rifle_mp not found in pk3s"),
              std::string::npos)
        << log.text();
}

TEST(LevelWeapons, RegistrationNumbersAmmoByExactText) {
    auto def = [](std::string ammo, std::string clip, std::string alt) {
        WeaponDef d;
        d.ammoName = std::move(ammo);
        d.clipName = std::move(clip);
        d.altWeapon = std::move(alt);
        return d;
    };
    // "Rifle" and "rifle" differ in case only, which tells exact matching from folded matching.
    // Definitions pair with names by position.
    const std::vector<std::string> names{"Rifle", "pistol", "rifle", "smg"};
    const std::vector<WeaponDef> defs{def("", "c", "pistol"), def("a", "C", ""), def("b", "c", "rifle"),
                                      def("a", "", "PISTOL")};
    const LevelWeapons weapons = rebuild_weapon_slots(names, defs);
    EXPECT_EQ(weapons.tables, &version_tables_registration());
    ASSERT_EQ(weapons.slots.size(), 5u);
    EXPECT_FALSE(weapons.slots[0]);
    std::vector<std::uint32_t> ammo, clip, alt;
    for (std::size_t i = 1; i < 5; ++i) {
        ammo.push_back(weapons.slots[i]->ammo_index);
        clip.push_back(weapons.slots[i]->clip_index);
        alt.push_back(weapons.slots[i]->alt_weapon_index);
    }
    // Numbers go out at first sight: "" is 0, "a" 1, "b" 2, and the second "a" takes 1 again.
    EXPECT_EQ(ammo, (std::vector<std::uint32_t>{0, 1, 2, 1}));
    // "c" and "C" are different texts here, so they get 1 and 2.
    EXPECT_EQ(clip, (std::vector<std::uint32_t>{1, 2, 1, 0}));
    // The alternate name is folded but the names are not: "PISTOL" finds "pistol" at 2, and
    // "rifle" passes over "Rifle" at 1 to match at 3.
    EXPECT_EQ(alt, (std::vector<std::uint32_t>{2, 0, 3, 2}));
}

}  // namespace
}  // namespace brov::game::weapon
