/*
 * Feeds small weapon texts to the parser and pins the typed values, the exact error messages and
 * the name lookups that come out. Most cases go from key and value pairs through `parse`, which
 * supplies the weapon name and the animation names. Cases about the container or its separators
 * pass raw text instead, since the exact bytes matter there. Failure messages are compared whole,
 * so a change of wording in the parser fails here too.
 */
#include "cod2/weapon.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/keyvalue.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::cod2 {
namespace {

using tools::WeaponKeys;
using tools::weapon_file_text;

// A name's position is the value expected for `playerAnimType`, so "Pistol" must read as 3.
// Inserting or reordering names changes the expected results below.
const std::vector<std::string> ANIM_TYPES{"none", "rifle", "smg", "pistol"};

// The default name "w" is the one written into the expected messages. Pairs reach the text in list
// order, which the duplicate-key case relies on.
Result<Cod2WeaponDef> parse(const WeaponKeys& keys, std::string_view name = "w") {
    return parse_weapon_file_cod2(name, weapon_file_text(keys), ANIM_TYPES);
}

// A projectile weapon that passes every check.
WeaponKeys projectile() {
    // The angle lies between 0 and 45 and the other numbers are above 0, so replacing one value
    // through `with` trips exactly one check.
    return {{"weaponType", "projectile"},
            {"projectileSpeed", "900"},
            {"destabilizationAngleMax", "10"},
            {"destabilizationBaseTime", "0.5"},
            {"destabilizationTimeReductionRatio", "2"}};
}

// Works on its own copy of the pairs. An existing key is overwritten in place because the parser
// keeps the first value of a key: a second "projectileSpeed" of 0 appended after the 900 would be
// ignored and the failure case would pass the checks. Keys are compared with exact case here,
// unlike in the parser.
WeaponKeys with(WeaponKeys keys, const std::string& key, const std::string& value) {
    for (auto& [k, v] : keys)
        if (k == key) {
            v = value;
            return keys;
        }
    keys.emplace_back(key, value);
    return keys;
}

TEST(WeaponFieldsCod2, TableMatchesItsTypes) {
    const auto fields = weapon_fields_cod2();
    ASSERT_EQ(fields.size(), 366u);
    std::map<WeaponFieldType, int> counts;
    // Indexing the map creates a 0 for a type not seen yet, so a type without fields later shows
    // up as a wrong count and not as a failed lookup.
    for (const WeaponField& f : fields) ++counts[f.type];
    EXPECT_EQ(counts[WeaponFieldType::Milliseconds], 23);
    EXPECT_EQ(counts[WeaponFieldType::Bool], 16);
    EXPECT_EQ(counts[WeaponFieldType::Int], 26);
    EXPECT_EQ(counts[WeaponFieldType::String], 83);
    EXPECT_EQ(counts[WeaponFieldType::Float], 210);
    int enums = 0;
    // Types 5 to 12 have one field each. With the counts above, 23 + 16 + 26 + 83 + 210 + 8 = 366,
    // so no row is left with a type outside the enumeration.
    for (int t = 5; t <= 12; ++t) {
        EXPECT_EQ(counts[static_cast<WeaponFieldType>(t)], 1) << t;
        enums += counts[static_cast<WeaponFieldType>(t)];
    }
    EXPECT_EQ(enums, 8);
    EXPECT_EQ(fields[0].name, "displayName");
    EXPECT_EQ(fields[3].name, "playerAnimType");
    EXPECT_EQ(fields[365].name, "meleeImpactRumble");
    // Looking each name up must give back its own row. This also rules out duplicate names, since
    // two rows with the same name would both resolve to one index.
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(weapon_field_index(fields[i].name), i) << fields[i].name;
}

TEST(WeaponFieldsCod2, IndexFallsBackToLowerCase) {
    EXPECT_EQ(weapon_field_index("FIRETIME"), weapon_field_index("fireTime"));
    // Two empty results would also compare equal, so this line proves that the comparison above
    // was between real rows.
    EXPECT_TRUE(weapon_field_index("FIRETIME"));
    EXPECT_EQ(weapon_field_index("aioverlaydescription"), 1u);
    EXPECT_FALSE(weapon_field_index("noSuchField"));
    EXPECT_FALSE(weapon_field_index(""));
}

TEST(WeaponFileCod2, ContainerFailures) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"short", "WEAPONFIL", "w does not appear to be a weapon file"},
        {"no magic", "weaponfile\\damage\\5", "w does not appear to be a weapon file"},
        {"too long", "WEAPONFILE" + std::string(8202 - 10, 'a'), "w is too long of a weapon file to parse"},
        {"quote", "WEAPONFILE\\displayName\\\"x\"", "w is not a valid weapon file"},
        {"semicolon", "WEAPONFILE\\damage\\5;", "w is not a valid weapon file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parse_weapon_file_cod2("w", c.bytes, ANIM_TYPES);
        // Stops the test here if the parse succeeded, because the next line reads the error.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The longest accepted text is 8201 bytes: the 10 bytes of "WEAPONFILE" and 8191 of filler.
    // The refused case above is one byte longer. The filler has no backslash, so a text that sets
    // no field is still a valid weapon file.
    EXPECT_TRUE(parse_weapon_file_cod2("w", "WEAPONFILE" + std::string(8201 - 10, 'a'), ANIM_TYPES));
}

TEST(WeaponFileCod2, ValuesByType) {
    struct Case {
        std::string key;
        std::string value;
        // Comparing variants checks the kind as well as the value, so an integer 1 does not match
        // a boolean true.
        WeaponValue expected;
    };
    // The time cases show seconds turned into milliseconds: "0.0015" becomes 1.5 and truncates to
    // 1, "-0.25" gives -250, and "1e30" clamps to the largest 32-bit integer. Text without a
    // number reads as 0, while "45x" keeps its leading 45. The last case reaches its row through
    // the lower-case fallback.
    const Case cases[] = {
        {"fireTime", "0.1", std::int32_t{100}},
        {"fireTime", "0.0015", std::int32_t{1}},
        {"fireTime", "abc", std::int32_t{0}},
        {"fireTime", "-0.25", std::int32_t{-250}},
        {"fireTime", "1e30", std::int32_t{2147483647}},
        {"fireTime", "-1e30", std::int32_t{-2147483647 - 1}},
        {"damage", "45x", std::int32_t{45}},
        {"semiAuto", "1", true},
        {"semiAuto", "0", false},
        {"semiAuto", "no", false},
        {"moveSpeedScale", "0.95", 0.95f},
        {"displayName", "Lee-Enfield", std::string("Lee-Enfield")},
        {"weaponClass", "SMG", WeaponEnumIndex{2}},
        {"weaponClass", "sMg", WeaponEnumIndex{2}},
        {"weaponClass", "non-player", WeaponEnumIndex{8}},
        {"adsOverlayReticle", "springfield", WeaponEnumIndex{3}},
        {"offhandClass", "frag grenade", WeaponEnumIndex{1}},
        {"weaponSlot", "primaryb", WeaponEnumIndex{2}},
        {"stance", "PRONE", WeaponEnumIndex{2}},
        {"projExplosionType", "none", WeaponEnumIndex{2}},
        {"playerAnimType", "Pistol", WeaponEnumIndex{3}},
        {"FireTime", "0.5", std::int32_t{500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        const auto def = parse({{c.key, c.value}});
        ASSERT_TRUE(def) << def.error().message();
        const auto row = weapon_field_index(c.key);
        ASSERT_TRUE(row);
        EXPECT_EQ(def->values[*row], c.expected);
    }
}

TEST(WeaponFileCod2, DefaultsAndFirstValueWins) {
    // "FIRETIME" names the same row as "fireTime", so the later 0.9 is dropped and 200 stays. The
    // empty "damage" leaves the default, and the unknown key is ignored without an error.
    const auto def = parse({{"fireTime", "0.2"}, {"FIRETIME", "0.9"}, {"damage", ""}, {"unknownKey", "7"}});
    ASSERT_TRUE(def) << def.error().message();
    EXPECT_EQ(def->name, "w");
    ASSERT_EQ(def->values.size(), 366u);
    EXPECT_EQ(weapon_int(*def, "fireTime"), 200);
    EXPECT_EQ(weapon_int(*def, "damage"), 0);
    EXPECT_EQ(weapon_string(*def, "displayName"), "");
    EXPECT_EQ(weapon_bool(*def, "semiAuto"), false);
    EXPECT_EQ(weapon_enum(*def, "weaponType"), 0);
    // The two range defaults differ by 0.125. Floats near one million are spaced 0.0625 apart, so
    // both numbers are held exactly and swapping them would fail.
    EXPECT_EQ(weapon_float(*def, "minDamageRange"), 999999.125f);
    EXPECT_EQ(weapon_float(*def, "maxDamageRange"), 999999.0f);
    // `fireTime` is stored as an integer, so asking for a float gives none and no conversion is
    // made.
    EXPECT_EQ(weapon_float(*def, "fireTime"), std::nullopt);
}

TEST(WeaponFileCod2, ValueFailures) {
    struct Case {
        WeaponKeys keys;
        std::string message;
    };
    const Case cases[] = {
        {{{"weaponClass", "sniper"}}, "unknown weaponClass \"sniper\" in \"w\""},
        {{{"playerAnimType", "x"}}, "unknown playerAnimType \"x\" in \"w\""},
        {{{"stance", "crouch"}}, "unknown stance \"crouch\" in \"w\""},
        // Fields are read in table order: playerAnimType before weaponClass.
        {{{"weaponClass", "sniper"}, {"playerAnimType", "x"}}, "unknown playerAnimType \"x\" in \"w\""},
        {{{"enemyCrosshairRange", "15001"}}, "w: enemy crosshair ranges should be less than 15000"},
        {with(projectile(), "destabilizationAngleMax", "45"),
         "w: destabilization angle must be between 0 and 45 degrees"},
        {with(projectile(), "destabilizationAngleMax", "-1"),
         "w: destabilization angle must be between 0 and 45 degrees"},
        {with(projectile(), "projectileSpeed", "0"), "w: projectile speed must be greater than 0"},
        {with(projectile(), "destabilizationBaseTime", "0"),
         "w: destabilization base time and reduction ratio must be positive"},
        {with(projectile(), "destabilizationTimeReductionRatio", "-2"),
         "w: destabilization base time and reduction ratio must be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = parse(c.keys);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The bounds differ in kind: a crosshair range of exactly 15000 passes and 15001 fails, while
    // an angle of exactly 45 already fails and 44.9 passes.
    EXPECT_TRUE(parse({{"enemyCrosshairRange", "15000"}}));
    EXPECT_TRUE(parse(projectile()));
    EXPECT_TRUE(parse(with(projectile(), "destabilizationAngleMax", "44.9")));
    // The projectile checks hold for projectile weapons only.
    EXPECT_TRUE(parse(with(projectile(), "weaponType", "bullet")));
    // Without a `weaponType` key the type is index 0, which is not the projectile type, so a speed
    // of 0 is accepted.
    EXPECT_TRUE(parse({{"projectileSpeed", "0"}}));
}

// The CoD1 splitter and the CoD2 parse read the same texts alike: the first
// pair of a key wins, keys ignore case and an empty value is no value.
TEST(WeaponFileCod2, SplitsAsTheSharedSplitter) {
    // Covers a repeated key, an upper-case key, an empty value, a trailing separator, a doubled
    // separator after the magic and a key without a value.
    const std::string texts[] = {
        "WEAPONFILE\\fireTime\\0.5",
        "WEAPONFILE\\fireTime\\0.5\\fireTime\\0.9",
        "WEAPONFILE\\FIRETIME\\0.25",
        "WEAPONFILE\\fireTime\\\\fireTime\\0.7",
        "WEAPONFILE\\damage\\5\\fireTime\\0.125\\",
        "WEAPONFILE\\\\fireTime\\0.3",
        "WEAPONFILE\\damage\\5\\fireTime",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const KeyValueFile pairs = parse_keyvalue_file(text);
        const std::string* raw = pairs.find("fireTime");
        const auto def = parse_weapon_file_cod2("w", text, ANIM_TYPES);
        ASSERT_TRUE(def) << def.error().message();
        // The expected number comes from what the shared splitter found, so the test ties the two
        // readers together. The arithmetic follows the parser's: float first, then times 1000 in
        // double, then truncation. The empty check is needed because `std::stof` throws on empty
        // text.
        const std::int32_t expected =
            raw && !raw->empty() ? static_cast<std::int32_t>(static_cast<double>(std::stof(*raw)) * 1000.0) : 0;
        EXPECT_EQ(weapon_int(*def, "fireTime"), expected);
    }
}

TEST(WeaponFileCod2, JoinedReaders) {
    // Each reader puts fixed words around its pieces: "ads" and "PitchMin" become
    // "adsGunKickPitchMin", "Glass" becomes "parallelGlassBounce". The values all differ and are
    // exact in binary, so reading a wrong row cannot pass.
    const auto def = parse({{"adsGunKickPitchMin", "1.5"},
                            {"standRotP", "2.5"},
                            {"duckedRotMinSpeed", "3.5"},
                            {"parallelGlassBounce", "0.25"},
                            {"perpendicularMudBounce", "0.75"},
                            {"swayMaxAngle", "4.5"}});
    ASSERT_TRUE(def) << def.error().message();
    EXPECT_EQ(weapon_gun_kick_field(*def, "ads", "PitchMin"), 1.5f);
    EXPECT_EQ(weapon_rot_field(*def, "stand", "P"), 2.5f);
    EXPECT_EQ(weapon_rot_min_speed_field(*def, "ducked"), 3.5f);
    EXPECT_EQ(weapon_parallel_bounce_field(*def, "Glass"), 0.25f);
    EXPECT_EQ(weapon_perpendicular_bounce_field(*def, "Mud"), 0.75f);
    EXPECT_EQ(weapon_field_joined(*def, "sway", "MaxAngle"), 4.5f);
    // A missing name and a field of another kind both read as 0.0, so a caller cannot tell them
    // from a stored zero.
    EXPECT_EQ(weapon_field_joined(*def, "no", "Field"), 0.0f);
    EXPECT_EQ(weapon_field_joined(*def, "fire", "Time"), 0.0f);  // milliseconds, not a float
    EXPECT_EQ(weapon_parallel_bounce_field(*def, "Lava"), 0.0f);
}

}  // namespace
}  // namespace brov::cod2
