/*
 * Checks the helper functions under the helicopter builtins directly, without a level, host or
 * script. The vehicle info tests feed backslash-separated text to the two parsers and compare the
 * result with a default record changed only in the fields the text should reach. The record tests
 * cover angle snapping, the model and weapon lookups and the packed owner index, mostly at the
 * edges of their ranges. The tests share no state, so each builds its own tables.
 */
#include "game/cod4/vehicle_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brov::game::cod4 {
namespace {

TEST(HelicopterVehicleInfo, KeysPairAfterTheHeaderWordAndUnreadableValuesKeepTheirDefaults) {
    struct Case {
        const char* name;
        std::string text;
        VehicleInfoCod4 expected;
    };
    VehicleInfoCod4 mixed;
    // Acceleration is given in miles per hour and kept in units, so 10 becomes 176. The same text
    // holds a turretRotRate of " x ", which is no number, so that field stays at its default here.
    mixed.accel = 10.0f * 17.6f;
    mixed.damage.bullet = false;
    VehicleInfoCod4 spans;
    spans.turretHorizSpanLeft = 45.5f;
    spans.turretVertSpanDown = -3.0f;
    spans.suspensionTravel = 2.0f;
    // "0.0" clears the flag just as "0" does. The text's "Accel" differs in case from the real
    // key, so accel keeps its default.
    spans.damage.heavy_explosive = false;
    VehicleInfoCod4 last_readable;
    last_readable.turretRotRate = 12.0f;
    // Without a header word the first key is swallowed as one: "accel\10\bulletDamage\0" pairs 10
    // with bulletDamage and leaves 0 unpaired, so nothing is set.
    const std::vector<Case> cases = {
        {"header then pairs", "VEHICLEFILE\\accel\\10\\turretRotRate\\ x \\bulletDamage\\0", mixed},
        {"no header word", "accel\\10\\bulletDamage\\0", VehicleInfoCod4{}},
        {"empty", "", VehicleInfoCod4{}},
        {"trimmed values, exact keys",
         "H\\turretHorizSpanLeft\\ 45.5\t\\turretVertSpanDown\\-3\\suspensionTravel\\2\\heavyExplosiveDamage\\0.0"
         "\\Accel\\1",
         spans},
        {"unpaired last key", "H\\grenadeDamage", VehicleInfoCod4{}},
        {"last readable value wins", "H\\turretRotRate\\12\\turretRotRate\\junk", last_readable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VehicleInfoCod4 got = vehicle_field_by_name_cod4(c.text);
        // Fields the text doesn't name are compared too, so a value landing in the wrong field
        // fails the case.
        EXPECT_EQ(got.turretRotRate, c.expected.turretRotRate);
        EXPECT_EQ(got.turretHorizSpanLeft, c.expected.turretHorizSpanLeft);
        EXPECT_EQ(got.turretHorizSpanRight, c.expected.turretHorizSpanRight);
        EXPECT_EQ(got.turretVertSpanUp, c.expected.turretVertSpanUp);
        EXPECT_EQ(got.turretVertSpanDown, c.expected.turretVertSpanDown);
        EXPECT_EQ(got.accel, c.expected.accel);
        EXPECT_EQ(got.suspensionTravel, c.expected.suspensionTravel);
        EXPECT_EQ(got.damage.bullet, c.expected.damage.bullet);
        EXPECT_EQ(got.damage.armor_piercing, c.expected.damage.armor_piercing);
        EXPECT_EQ(got.damage.grenade, c.expected.damage.grenade);
        EXPECT_EQ(got.damage.projectile, c.expected.damage.projectile);
        EXPECT_EQ(got.damage.projectile_splash, c.expected.damage.projectile_splash);
        EXPECT_EQ(got.damage.heavy_explosive, c.expected.damage.heavy_explosive);
    }
}

TEST(HelicopterVehicleInfo, TheTurretWeaponIsTheFirstTrimmedValue) {
    // The first pair wins here, whereas a repeated numeric key takes its last readable value.
    EXPECT_EQ(vehicle_info_turret_weapon_cod4("H\\turretWeapon\\ cobra_20mm_mp \\turretWeapon\\other"),
              std::optional<std::string>("cobra_20mm_mp"));
    // turretWeapon stands in the header's place, which leaves the weapon name as a key without a
    // value.
    EXPECT_EQ(vehicle_info_turret_weapon_cod4("turretWeapon\\cobra_20mm_mp"), std::nullopt);
    EXPECT_EQ(vehicle_info_turret_weapon_cod4("H\\turretweapon\\cobra_20mm_mp"), std::nullopt);
}

TEST(HelicopterRecord, AnglesNearAWholeDegreeSnap) {
    struct Case {
        float in;
        float out;
    };
    // -179.9995 is 0.0005 from a whole number and snaps; 359.998 is 0.002 away and stays.
    for (const Case c : {Case{10.0004f, 10.0f}, Case{90.2f, 90.2f}, Case{-0.0000001f, 0.0f}, Case{-179.9995f, -180.0f},
                         Case{0.5f, 0.5f}, Case{359.998f, 359.998f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(snap_helicopter_angle_cod4(c.in), c.out);
    }
    // NaN compares unequal even to itself, so it can't be a row of the table above.
    EXPECT_TRUE(std::isnan(snap_helicopter_angle_cod4(std::numeric_limits<float>::quiet_NaN())));
}

TEST(HelicopterRecord, TheModelIndexCountsFromTheFirstModelConfigstring) {
    engine::ConfigStrings cs(2048);
    cs.table[830] = "heli";
    cs.table[831] = "Vehicle_Cobra";
    cs.table[1340] = "last";
    cs.table[1341] = "end";
    cs.table[1342] = "beyond";
    // The engine's model range, 830 to 1341, less its first and its last.
    EXPECT_EQ(model_configstring_index_cod4(cs, "vehicle_cobra"), std::optional<std::uint64_t>(831));
    EXPECT_EQ(model_configstring_index_cod4(cs, "LAST"), std::optional<std::uint64_t>(1340));
    EXPECT_EQ(model_configstring_index_cod4(cs, "heli"), std::nullopt);
    EXPECT_EQ(model_configstring_index_cod4(cs, "end"), std::nullopt);
    EXPECT_EQ(model_configstring_index_cod4(cs, "beyond"), std::nullopt);
    // This table ends inside the model range, so the search has to stop at its last entry, 899.
    engine::ConfigStrings short_table(900);
    short_table.table[899] = "x";
    EXPECT_EQ(model_configstring_index_cod4(short_table, "x"), std::optional<std::uint64_t>(899));
    EXPECT_EQ(model_configstring_index_cod4(engine::ConfigStrings(10), "x"), std::nullopt);
}

TEST(HelicopterRecord, WeaponsAreFoundFromEntryOneIgnoringCase) {
    Cod4WeaponTable table;
    table.records.resize(3);
    table.records[0].name = "none";
    table.records[1].name = "cobra_20mm_mp";
    table.records[2].name = "hind_ffar_mp";
    EXPECT_EQ(weapon_index_by_name_cod4(table, "HIND_FFAR_MP"), 2u);
    // Entry 0 does bear this name, but the search starts at 1, so the 0 means not found.
    EXPECT_EQ(weapon_index_by_name_cod4(table, "none"), 0u);
    EXPECT_EQ(weapon_index_by_name_cod4(table, "rpg_mp"), 0u);
    table.records.resize(1);
    EXPECT_EQ(weapon_index_by_name_cod4(table, "none"), 0u);
}

TEST(HelicopterRecord, TheOwnerIndexPutsTheTeamBelowTheClient) {
    // Client 5 shifted left by two is 20, and team 2 fills the low bits: 22.
    EXPECT_EQ(team_and_owner_index_cod4({5, 2}), 22u);
    EXPECT_EQ(team_and_owner_index_cod4({0, 3}), 3u);
    EXPECT_EQ(team_and_owner_index_cod4({63, 0}), 252u);
}

}  // namespace
}  // namespace brov::game::cod4
