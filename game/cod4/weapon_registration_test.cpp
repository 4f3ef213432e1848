/*
 * Runs weapon registration on small levels and bare weapon tables, and compares the indexes,
 * records, configstrings and number of configstring changes that result. The Cod4Weapons fixture
 * holds a fresh level, so indexes start at 1 in each test that builds one. Definitions go in
 * through define before the name is registered, because registration reads them at that moment.
 * Calls that should succeed go through reg, while the expected failures call register_weapon or
 * the link hook directly to look at the error. The last two tests skip the level and append
 * records straight to a table.
 */
#include "game/cod4/weapon_registration.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "engine/configstrings.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state_testing.h"
#include "game/host_hooks/cod4_link_hooks.h"
#include "game/link_services.h"

namespace brov::game::cod4 {
namespace {

const engine::ConfigStringLayout& registration_layout() { return engine::cs_layout_cod4(); }

// A CoD4 level whose configstring cursors follow the CoD4 layout, as after
// the load's own steps.
struct Cod4Weapons : level::testing::LevelFixture {
    // The table starts as empty strings at the layout's full length, so the fixed weapon-list
    // indexes and the hint and model ranges can be read before anything is placed there.
    Cod4Weapons()
        : LevelFixture(RULES_COD4,
                       std::vector<std::string>(registration_layout().table_length)) {
        // register_weapon reads the layout through these cursors, even for a weapon without a
        // definition, so they must be in place before the first registration.
        level->own.configstring_cursors =
            engine::ConfigStringAllocator::create(level->own.configstrings, registration_layout());
    }
    HostState& cod4() { return cod4_host_state(*level); }
    const std::string& cs(std::uint64_t i) { return level->own.configstrings.table.at(i); }
    // Comparing this count before and after a call shows whether it published anything, which
    // comparing the strings alone would miss if a value were written again unchanged.
    std::size_t changes() const { return level->own.configstrings.changes.size(); }
    const std::string& hint(std::size_t slot) { return cs(registration_layout().hint_strings_first + slot); }

    // Each member has a default, so a test names just the parts it needs. An absent hint or
    // alternate is nullopt, which registration skips.
    struct Def {
        std::optional<std::string> alt = std::nullopt;
        std::optional<std::string> use_hint = std::nullopt;
        std::optional<std::string> drop_hint = std::nullopt;
        std::vector<std::string> models = {};
        std::string ammo = {};
    };
    // The alternate is stored twice because two steps read it: the copy inside the record sets the
    // link indexes, and the one on the definition makes register_weapon register the alternate.
    // The key is the name as given, so a definition to be reached as an alternate must be defined
    // in lower case.
    void define(const std::string& name, Def d) {
        auto def = std::make_shared<Cod4WeaponDef>();
        def->def.name = name;
        def->def.ammo_name = d.ammo;
        def->def.alt_weapon = d.alt;
        def->alt_weapon = d.alt;
        def->use_hint = d.use_hint;
        def->drop_hint = d.drop_hint;
        def->models = d.models;
        cod4().weapon_defs[name] = def;
    }
    std::uint32_t reg(std::string_view name) {
        gsc::VmResult<std::uint32_t> r = register_weapon(*level, name);
        EXPECT_TRUE(r) << (r ? "" : std::string(r.error().text()));
        // 0 is never a registered weapon's index, so after a failure the caller's comparison with
        // a real index fails as well.
        return r ? *r : 0;
    }
};

TEST(RegisterWeapon, TheSameNameTwiceGivesTheSameIndexAndChangesNoConfigstring) {
    Cod4Weapons w;
    EXPECT_EQ(w.reg("defaultweapon_mp"), 1u);
    EXPECT_EQ(w.cs(WEAPON_NAMES_CONFIGSTRING_COD4), "defaultweapon_mp");
    // Index 1 sets bits 0 and 1, hence the digit 3.
    EXPECT_EQ(w.cs(WEAPON_MASK_CONFIGSTRING_COD4), "3" + std::string(31, '0'));
    const std::size_t changes = w.changes();
    EXPECT_EQ(w.reg("defaultweapon_mp"), 1u);
    EXPECT_EQ(w.changes(), changes);
    // Two records for one weapon: the table begins with a blank row 0, which keeps row numbers
    // equal to weapon indexes.
    EXPECT_EQ(w.cod4().weapon_table.records.size(), 2u);
}

TEST(RegisterWeapon, NamesDifferingInCaseAreTwoWeapons) {
    Cod4Weapons w;
    EXPECT_EQ(w.reg("ak47_mp"), 1u);
    EXPECT_EQ(w.reg("AK47_mp"), 2u);
    EXPECT_EQ(w.cs(WEAPON_NAMES_CONFIGSTRING_COD4), "ak47_mp AK47_mp");
}

TEST(RegisterWeapon, TheMaskAndTheNameListFollowTheCount) {
    struct Case {
        std::uint32_t n;
        std::string mask;
    };
    // With five weapons, bits 0 to 3 fill the first digit (f) and bits 4 and 5 give the second
    // (3). With 127, all 128 bits are set, bit 0 included.
    const Case cases[] = {
        {1, "3" + std::string(31, '0')},
        {5, "f3" + std::string(30, '0')},
        {127, std::string(32, 'f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Cod4Weapons w;
        std::string names;
        for (std::uint32_t i = 1; i <= c.n; ++i) {
            const std::string name = fmt::format("w{}", i);
            // A wrong index ends the test here, since the later comparisons depend on the count
            // being right.
            ASSERT_EQ(w.reg(name), i);
            names += (i == 1 ? "" : " ") + name;
        }
        EXPECT_EQ(w.cs(WEAPON_MASK_CONFIGSTRING_COD4), c.mask);
        EXPECT_EQ(w.cs(WEAPON_NAMES_CONFIGSTRING_COD4), names);
    }
}

TEST(RegisterWeapon, The128thNameFailsAndAppendsNothing) {
    Cod4Weapons w;
    for (std::uint32_t i = 1; i <= 127; ++i) ASSERT_EQ(w.reg(fmt::format("w{}", i)), i);
    // Taken once the level is full, so the comparison below covers the refused call alone.
    const std::size_t changes = w.changes();
    gsc::VmResult<std::uint32_t> r = register_weapon(*w.level, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::Custom);
    EXPECT_EQ(r.error().text(), "too many weapons registered: x would be weapon 128, the limit is 127");
    EXPECT_EQ(w.cod4().weapon_names.size(), 127u);
    EXPECT_EQ(w.cod4().weapon_table.records.size(), 128u);
    EXPECT_EQ(w.changes(), changes);
    // A registered name still answers.
    EXPECT_EQ(w.reg("w127"), 127u);
}

TEST(RegisterWeapon, AnAlternateIsRegisteredInTurnAndLinkedBothWays) {
    Cod4Weapons w;
    w.define("m16_gl_mp", {.alt = "gl_m16_mp"});
    w.define("gl_m16_mp", {.alt = "m16_gl_mp"});
    EXPECT_EQ(w.reg("m16_gl_mp"), 1u);
    EXPECT_EQ(w.cod4().weapon_names, (std::vector<std::string>{"m16_gl_mp", "gl_m16_mp"}));
    const auto& records = w.cod4().weapon_table.records;
    ASSERT_EQ(records.size(), 3u);
    // The first record finds no alternate when it is appended. Appending the second writes 2 into
    // it, and the second finds row 1 by its own search.
    EXPECT_EQ(records[1].alt_weapon_index, 2u);
    EXPECT_EQ(records[2].alt_weapon_index, 1u);
    EXPECT_EQ(w.cs(WEAPON_NAMES_CONFIGSTRING_COD4), "m16_gl_mp gl_m16_mp");
    EXPECT_EQ(w.reg("gl_m16_mp"), 2u);
}

// A weapon file that names its alternate with capitals still gets the
// alternate's definition, not a bare record; the alternate finds its parent
// ignoring case, while the parent, naming it in other case, stays unlinked.
TEST(RegisterWeapon, AnAlternateNamedWithCapitalsFindsItsDefinition) {
    Cod4Weapons w;
    w.define("m16_gl_mp", {.alt = "GL_M16_mp"});
    w.define("gl_m16_mp", {.alt = "M16_GL_MP", .ammo = "gl_ammo"});
    EXPECT_EQ(w.reg("m16_gl_mp"), 1u);
    EXPECT_EQ(w.cod4().weapon_names, (std::vector<std::string>{"m16_gl_mp", "gl_m16_mp"}));
    const auto& records = w.cod4().weapon_table.records;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].name, "gl_m16_mp");
    // The ammo name proves that the definition was found: register_weapon folds GL_M16_mp to
    // gl_m16_mp before the lookup, and a blank record would have no ammo name.
    EXPECT_EQ(records[2].ammo_name, "gl_ammo");
    EXPECT_EQ(records[1].alt_weapon_index, 0u);
    EXPECT_EQ(records[2].alt_weapon_index, 1u);
}

TEST(RegisterWeapon, AnAlreadyRegisteredAlternateKeepsItsIndex) {
    Cod4Weapons w;
    w.define("ak47_gl_mp", {.alt = "gl_ak47_mp"});
    // The alternate goes first and has no definition. Its blank record still carries the name,
    // which is enough for the later weapon to link to row 1.
    EXPECT_EQ(w.reg("gl_ak47_mp"), 1u);
    EXPECT_EQ(w.reg("ak47_gl_mp"), 2u);
    EXPECT_EQ(w.cod4().weapon_names.size(), 2u);
    EXPECT_EQ(w.cod4().weapon_table.records[2].alt_weapon_index, 1u);
}

TEST(RegisterWeapon, AMissingDefinitionRegistersABlankRecord) {
    Cod4Weapons w;
    const std::size_t changes = w.changes();
    EXPECT_EQ(w.reg("nothing_mp"), 1u);
    const WeaponDefCod4& r = w.cod4().weapon_table.records.at(1);
    EXPECT_EQ(r.name, "nothing_mp");
    EXPECT_TRUE(r.ammo_name.empty());
    EXPECT_FALSE(r.alt_weapon);
    EXPECT_EQ(r.alt_weapon_index, 0u);
    // Only the two weapon-list configstrings change.
    EXPECT_EQ(w.changes(), changes + 2);
    EXPECT_TRUE(w.hint(0).empty());
}

TEST(RegisterWeapon, WeaponsWithOneUseHintShareASlotAndModelsGetModelConfigstrings) {
    Cod4Weapons w;
    // The use hint is placed before the drop hint, so they take slots 0 and 1. The second weapon's
    // hint and model both match existing entries and use no new slot.
    w.define("a_mp", {.use_hint = "PLATFORM_PICKUP", .drop_hint = "PLATFORM_DROP", .models = {"w_a", "p_a"}});
    w.define("b_mp", {.use_hint = "PLATFORM_PICKUP", .models = {"w_a"}});
    EXPECT_EQ(w.reg("a_mp"), 1u);
    EXPECT_EQ(w.reg("b_mp"), 2u);
    EXPECT_EQ(w.hint(0), "PLATFORM_PICKUP");
    EXPECT_EQ(w.hint(1), "PLATFORM_DROP");
    EXPECT_TRUE(w.hint(2).empty());
    const std::uint32_t first = registration_layout().range(engine::ConfigStringKind::Model).first;
    EXPECT_EQ(w.cs(first), "w_a");
    EXPECT_EQ(w.cs(first + 1), "p_a");
    EXPECT_TRUE(w.cs(first + 2).empty());
}

TEST(RegisterWeapon, A33rdDistinctHintFailsAndTheWeaponStaysRegistered) {
    Cod4Weapons w;
    // Weapons h0_mp to h31_mp fill all 32 hint slots with distinct texts.
    for (int i = 0; i < 32; ++i) {
        const std::string name = fmt::format("h{}_mp", i);
        w.define(name, {.use_hint = fmt::format("HINT_{}", i)});
        ASSERT_EQ(w.reg(name), static_cast<std::uint32_t>(i + 1));
    }
    // HINT_0 already has a slot and passes, so it is the drop hint that fails. The model comes
    // after the hints and is there to show that it isn't reached.
    w.define("last_mp", {.use_hint = "HINT_0", .drop_hint = "HINT_NEW", .models = {"w_last"}});
    const std::string names_before = w.cs(WEAPON_NAMES_CONFIGSTRING_COD4);
    gsc::VmResult<std::uint32_t> r = register_weapon(*w.level, "last_mp");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Too many different hintstring values on weapons. Max allowed is 32 different strings");
    EXPECT_EQ(w.cod4().weapon_names.back(), "last_mp");
    EXPECT_EQ(w.cod4().weapon_table.records.back().name, "last_mp");
    // The steps after the failing one did not run.
    EXPECT_EQ(w.cs(WEAPON_NAMES_CONFIGSTRING_COD4), names_before);
    EXPECT_TRUE(w.cs(registration_layout().range(engine::ConfigStringKind::Model).first).empty());
    // The failed weapon kept its place after the first 32, and this call succeeds because it
    // returns at the lookup without trying the hints again.
    EXPECT_EQ(w.reg("last_mp"), 33u);
}

TEST(RegisterWeapon, ACod1LevelIsAnInternalError) {
    level::testing::LevelFixture cod1(RULES_COD1_1_1);
    try {
        (void)register_weapon(*cod1.level, "x");
        // Reached only if the call returns. The wrong game is reported by an exception, not
        // through the VmResult.
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD4 host state on a non-CoD4 host");
    }
}

TEST(RegisterWeapon, TheTurretSpawnsRegistrationIsThisOne) {
    Cod4Weapons w;
    w.define("saw_mp", {.alt = "saw_alt_mp"});
    // The hook returns a Status without an index, so the name list is what shows that the weapon
    // and its alternate were registered.
    EXPECT_TRUE(host::cod4_link_hooks(*w.level).cod4_register_weapon(*w.level, "saw_mp"));
    EXPECT_EQ(w.cod4().weapon_names, (std::vector<std::string>{"saw_mp", "saw_alt_mp"}));
    // Starts at 3 because the alternate already took index 2.
    for (std::uint32_t i = 3; i <= 127; ++i) ASSERT_EQ(w.reg(fmt::format("w{}", i)), i);
    const Status full = host::cod4_link_hooks(*w.level).cod4_register_weapon(*w.level, "x");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().joined(), "too many weapons registered: x would be weapon 128, the limit is 127");
}

TEST(AppendWeaponRecord, InternsAmmoAndClipNamesAndLinksAlternates) {
    // The new table already holds a blank record and an empty name in both pools, so the first
    // record gets index 1 and an empty ammo or clip name gets pool index 0.
    Cod4WeaponTable table = new_cod4_single_lists();
    WeaponDefCod4 a;
    a.name = "a";
    a.ammo_name = "556";
    a.clip_name = "m16";
    a.alt_weapon = "GL_A";
    EXPECT_EQ(append_weapon_record_cod4(table, a), 1u);
    // No record is called GL_A yet, so the link stays 0 until the third append fills it in.
    EXPECT_EQ(table.records[1].alt_weapon_index, 0u);
    WeaponDefCod4 b;
    b.name = "b";
    b.ammo_name = "556";
    b.clip_name = "ak";
    // Differs in case from the first record's name, which the new record's own search ignores.
    b.alt_weapon = "A";
    EXPECT_EQ(append_weapon_record_cod4(table, b), 2u);
    WeaponDefCod4 gl;
    gl.name = "GL_A";
    EXPECT_EQ(append_weapon_record_cod4(table, gl), 3u);

    EXPECT_EQ(table.ammo_names, (std::vector<std::string>{"", "556"}));
    EXPECT_EQ(table.clip_names, (std::vector<std::string>{"", "m16", "ak"}));
    EXPECT_EQ(table.records[1].ammo_index, 1u);
    EXPECT_EQ(table.records[2].ammo_index, 1u);
    EXPECT_EQ(table.records[2].clip_index, 2u);
    EXPECT_EQ(table.records[3].ammo_index, 0u);
    // The earlier record naming the new one exactly gets its index; the new
    // record's own alternate is found ignoring case.
    EXPECT_EQ(table.records[1].alt_weapon_index, 3u);
    EXPECT_EQ(table.records[2].alt_weapon_index, 1u);
}

TEST(AppendWeaponRecord, PoolNamesMatchExactlyAndOnlyTheNewRowsAlternateIgnoresCase) {
    struct Row {
        const char* name;
        const char* ammo;
        const char* clip;
        std::optional<std::string> alt;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<std::string> ammo_names;
        std::vector<std::string> clip_names;
        // Per row from 1: its ammo index, clip index and alternate index.
        std::vector<std::array<std::uint64_t, 3>> indexes;
    };
    // In the third case both Gl and gl match GL, and row 1 wins as the first. In the fourth,
    // appending gl writes 3 into both earlier rows, and its own R1 finds row 1. In the last, the
    // empty alternate name can match only the blank row, which leaves 0.
    const Case cases[] = {
        {"names differing in case or by a space are new pools",
         {{"r1", "556", "m16", std::nullopt}, {"r2", "556 ", "M16", std::nullopt}, {"r3", "556", "m16", std::nullopt}},
         {"", "556", "556 "},
         {"", "m16", "M16"},
         {{1, 1, 0}, {2, 2, 0}, {1, 1, 0}}},
        {"an earlier row naming the new one in other case is not linked",
         {{"rifle", "a", "a", std::string("GL_RIFLE")}, {"gl_rifle", "b", "b", std::nullopt}},
         {"", "a", "b"},
         {"", "a", "b"},
         {{1, 1, 0}, {2, 2, 0}}},
        {"the new row finds its alternate ignoring case, the first such row",
         {{"Gl", "a", "a", std::nullopt}, {"gl", "a", "a", std::nullopt}, {"rifle", "a", "a", std::string("GL")}},
         {"", "a"},
         {"", "a"},
         {{1, 1, 0}, {1, 1, 0}, {1, 1, 1}}},
        {"an earlier row naming the new one exactly gets its index, every such row",
         {{"r1", "", "", std::string("gl")}, {"r2", "", "", std::string("gl")}, {"gl", "", "", std::string("R1")}},
         {""},
         {""},
         {{0, 0, 3}, {0, 0, 3}, {0, 0, 1}}},
        {"no alternate name links nothing, even to the empty row",
         {{"r1", "", "", std::string("")}, {"r2", "", "", std::nullopt}},
         {""},
         {""},
         {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod4WeaponTable table = new_cod4_single_lists();
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            WeaponDefCod4 row;
            row.name = c.rows[i].name;
            row.ammo_name = c.rows[i].ammo;
            row.clip_name = c.rows[i].clip;
            row.alt_weapon = c.rows[i].alt;
            // Row i of the case becomes record i + 1, after the blank record.
            EXPECT_EQ(append_weapon_record_cod4(table, row), i + 1);
        }
        EXPECT_EQ(table.ammo_names, c.ammo_names);
        EXPECT_EQ(table.clip_names, c.clip_names);
        // Stops before the loop below indexes records that might not exist.
        ASSERT_EQ(table.records.size(), c.rows.size() + 1);
        for (std::size_t i = 0; i < c.indexes.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const WeaponDefCod4& r = table.records[i + 1];
            // The three indexes are compared as one array, so a failure shows them together.
            EXPECT_EQ((std::array<std::uint64_t, 3>{r.ammo_index, r.clip_index, r.alt_weapon_index}), c.indexes[i]);
        }
    }
}

}  // namespace
}  // namespace brov::game::cod4
