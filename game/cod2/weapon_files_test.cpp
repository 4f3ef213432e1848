/*
 * Checks that the answers `Cod2WeaponFiles` keeps by index never differ from a fresh lookup.
 * Definitions are built in memory and installed with `insert`, so no weapon file is needed. One
 * test walks a fixed list of name changes; the other makes random changes to names and files and
 * compares every trait with the field lookups.
 */
#include "game/cod2/weapon_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "game/cod2/host_state.h"

namespace brov::game::cod2 {
namespace {

// Has a name and no values set, enough for tests that compare only pointers and names.
brov::cod2::Cod2WeaponDef named(const std::string& name) {
    brov::cod2::Cod2WeaponDef def;
    def.name = name;
    return def;
}

// Asked by index again and again while the registered names change under
// it, the kept answers stay those of a lookup by the name itself.
TEST(Cod2WeaponFiles, ByIndexAnswersAsTheNameDoesWhileNamesChange) {
    Cod2WeaponFiles files;
    files.insert(named("kar98k_mp"));
    files.insert(named("mp44_mp"));
    Cod2HostState state;
    // `by_index` runs first, so `load` with no file set answers from what is already kept, a
    // remembered miss included. Index 0 and those past the names must give null.
    const auto same_as_name = [&](std::uint32_t index) {
        const brov::cod2::Cod2WeaponDef* got = files.by_index(state, index);
        if (index == 0 || index > state.weapon_names.size()) return got == nullptr;
        return got == files.load(nullptr, state.weapon_names[index - 1]);
    };
    struct Step {
        const char* what;
        std::vector<std::string> names;
    };
    // Each step starts from the cache the one before it left, so their order is part of the test.
    // After "fewer names" the entries for indexes 2 and 3 still exist but must not be answered.
    const Step steps[] = {
        {"registered", {"kar98k_mp", "mp44_mp"}},
        {"asked again", {"kar98k_mp", "mp44_mp"}},
        {"another case", {"KAR98K_mp", "mp44_mp"}},
        {"a name at another index", {"mp44_mp", "kar98k_mp"}},
        {"a name with no file", {"mp44_mp", "nosuch_mp", "kar98k_mp"}},
        {"fewer names", {"mp44_mp"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        state.weapon_names = step.names;
        // No step has more than three names, so 0 and 4 are out of range in each.
        for (std::uint32_t index = 0; index <= 4; ++index) EXPECT_TRUE(same_as_name(index)) << index;
    }
    EXPECT_EQ(files.by_index(state, 1)->name, "mp44_mp");
    EXPECT_EQ(files.by_index(state, 0), nullptr);
    // A file installed again under a kept name replaces the kept answer.
    const brov::cod2::Cod2WeaponDef* before = files.by_index(state, 1);
    files.insert(named("mp44_mp"));
    // The new definition is allocated before the old one is released, so the two addresses cannot
    // be equal. `before` is only compared, not read.
    EXPECT_NE(files.by_index(state, 1), before);
    EXPECT_TRUE(same_as_name(1));
}

// Each field of the traits is held in one of the kinds a file may give it,
// the names move, files are installed again; the kept traits stay what the
// lookups by field name give for the file `by_index` answers at that call.
TEST(Cod2WeaponFiles, KeptTraitsAreTheFieldLookupsOfTheFileAtEachCall) {
    // The fixed seed gives the same run each time.
    std::mt19937 random(124);
    const std::vector<std::string> pool = {"kar98k_mp", "mp44_mp", "frag_grenade_mp", "colt_mp", "nosuch_mp"};
    const std::size_t rows[] = {*brov::cod2::weapon_field_index("weaponType"),
                                *brov::cod2::weapon_field_index("rifleBullet"),
                                *brov::cod2::weapon_field_index("enemyCrosshairRange")};
    // One past the highest of the three rows, the shortest value list that still holds them all.
    const std::size_t size = *std::max_element(std::begin(rows), std::end(rows)) + 1;
    // Picks a kind without regard to the field, so a trait often meets a value of the wrong kind.
    // Enumeration indexes run from 0 to 3 and so include the 1 that makes a grenade.
    const auto random_value = [&]() -> brov::cod2::WeaponValue {
        switch (random() % 5) {
            case 0:
                return std::string("x");
            case 1:
                return static_cast<std::int32_t>(random() % 3) - 1;
            case 2:
                return random() % 2 == 0;
            case 3:
                return static_cast<float>(random() % 4000) * 0.5f;
            default:
                return brov::cod2::WeaponEnumIndex{static_cast<std::int32_t>(random() % 4)};
        }
    };
    const auto install = [&](Cod2WeaponFiles& files, const std::string& name) {
        brov::cod2::Cod2WeaponDef def = named(name);
        // About one definition in four has no values at all, which puts every row past its end.
        def.values.resize(random() % 4 == 0 ? 0 : size);
        for (brov::cod2::WeaponValue& v : def.values) v = random_value();
        files.insert(std::move(def));
    };
    Cod2WeaponFiles files;
    // The last name in the pool is left without a definition.
    for (std::size_t i = 0; i + 1 < pool.size(); ++i) install(files, pool[i]);
    Cod2HostState state;
    std::size_t grenades = 0;
    std::size_t rifles = 0;
    std::size_t ranges = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (random() % 8 == 0) install(files, pool[random() % (pool.size() - 1)]);
        if (random() % 4 == 0) {
            // At most four names against indexes up to 6, so some asks fall past the end.
            state.weapon_names.resize(random() % 5);
            for (std::string& name : state.weapon_names) name = pool[random() % pool.size()];
        }
        for (int ask = 0; ask < 6; ++ask) {
            const auto index = static_cast<std::uint32_t>(random() % 7);
            // Copied, since the `by_index` call on the next line may end the reference.
            const Cod2WeaponTraits traits = files.traits_by_index(state, index);
            const brov::cod2::Cod2WeaponDef* def = files.by_index(state, index);
            ASSERT_EQ(traits.def, def) << index;
            if (def == nullptr) {
                EXPECT_FALSE(traits.grenade || traits.rifle_bullet || traits.enemy_crosshair_range != 0.0f);
                continue;
            }
            EXPECT_EQ(traits.grenade, brov::cod2::weapon_enum(*def, "weaponType") == 1) << index;
            EXPECT_EQ(traits.rifle_bullet, weapon_file_int(*def, "rifleBullet") != 0) << index;
            EXPECT_EQ(traits.enemy_crosshair_range, weapon_file_float(*def, "enemyCrosshairRange")) << index;
            // A flag adds 1 when set; the totals show at the end that the comparisons did not pass
            // on empty traits alone.
            grenades += traits.grenade;
            rifles += traits.rifle_bullet;
            ranges += traits.enemy_crosshair_range != 0.0f;
        }
    }
    // Every trait was seen both ways.
    EXPECT_GT(grenades, 0u);
    EXPECT_GT(rifles, 0u);
    EXPECT_GT(ranges, 0u);
}

}  // namespace
}  // namespace brov::game::cod2
