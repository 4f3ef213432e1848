/*
 * Checks how many numbers the ammunition choice of a weapon item takes from the random ring, first
 * on a hand-built weapon table and then through a whole level load with "weapon_" entities. Both
 * tests give weapons a drop range and a clip size, state the expected number of draws, and let
 * advanced_by compare the ring with a freshly seeded one moved on by that number. The load test
 * also checks which weapon names the level registered. A last test fills the hint-string slots, so
 * that a registration fails and the load with it.
 */
#include "game/cod4/spawn_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/game_host.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::cod4 {
namespace {

// The bounds are signed here although the definition stores them unsigned, so -5 goes in as
// 4294967291 and has to be read back as signed.
struct DropRangeCod4 {
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::uint32_t clip = 0;
    bool shared_cap = false;
};

WeaponDefCod4 drop_def_cod4(const DropRangeCod4& r) {
    WeaponDefCod4 def;
    def.drop_ammo_min = static_cast<std::uint32_t>(r.min);
    def.drop_ammo_max = static_cast<std::uint32_t>(r.max);
    def.clip_size = r.clip;
    def.has_shared_ammo_cap = r.shared_cap;
    return def;
}

// Whether `ring` stands `draws` steps after `start`.
bool advanced_by(math::LaggedState start, const math::LaggedState& ring, std::uint32_t draws) {
    for (std::uint32_t i = 0; i < draws; ++i) (void)math::random_next_lagged(start);
    math::LaggedState copy = ring;
    // Comparing the next 40 numbers, not just one, makes it very unlikely that a ring standing a
    // step off passes.
    for (int i = 0; i < 40; ++i) {
        if (math::random_next_lagged(start) != math::random_next_lagged(copy)) return false;
    }
    return true;
}

// A range costs one draw, and a second one for the clip when the first gives rounds and the clip
// holds more than one. So {1, 3, 30} takes 2, {0, 0, 30} takes 1, and {1, 3, 30} with the
// alternate {2, 4, 5} takes 2 + 2 = 4. A weapon that borrows its alternate's range draws by it
// once: {-5, -1, 30} with {2, 4, 5} takes 2, not 4.
TEST(Cod4ItemAmmoDraws, DrawAsTheRangesOfTheWeaponAndItsAlternateSay) {
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        DropRangeCod4 weapon;
        std::optional<DropRangeCod4> alternate;
        std::uint32_t index;
        std::uint32_t draws;
    };
    // A clip range starting above 0 always holds rounds, and one of (0, 0)
    // never does, so the second draw of each is known without the ring.
    const std::vector<Case> cases = {
        {"range below 0, no alternate", {-5, -1, 30}, std::nullopt, 1, 0},
        {"range below 0, alternate with a shared cap", {-5, -1, 30}, DropRangeCod4{1, 2, 5, true}, 1, 0},
        {"range below 0, alternate wholly below 0", {-5, -1, 30}, DropRangeCod4{-3, -1, 5}, 1, 0},
        {"range below 0 takes the alternate's", {-5, -1, 30}, DropRangeCod4{2, 4, 5}, 1, 2},
        {"range below 0 takes the alternate's single round clip", {-5, -1, 30}, DropRangeCod4{2, 4, 1}, 1, 1},
        {"empty clip", {0, 0, 30}, std::nullopt, 1, 1},
        {"full clip", {1, 3, 30}, std::nullopt, 1, 2},
        {"full clip in reverse order", {5, 2, 30}, std::nullopt, 1, 2},
        {"single round clip", {1, 3, 1}, std::nullopt, 1, 1},
        {"both full", {1, 3, 30}, DropRangeCod4{2, 4, 5}, 1, 4},
        {"own full, alternate empty", {1, 3, 30}, DropRangeCod4{0, 0, 5}, 1, 3},
        {"own full, alternate below 0", {1, 3, 30}, DropRangeCod4{-3, -1, 5}, 1, 2},
        {"the whole of 32 bits", {lowest, highest, 30}, std::nullopt, 1, 1},
        {"no weapon", {1, 3, 30}, std::nullopt, 0, 0},
        {"past the table", {1, 3, 30}, std::nullopt, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cod4WeaponTable table;
        // Index 0 stands for no weapon, so a blank record fills it. The weapon sits at 1 and its
        // alternate, if the case has one, at 2, which leaves index 9 past the end.
        table.records.resize(1);
        table.records.push_back(drop_def_cod4(c.weapon));
        if (c.alternate) {
            table.records.push_back(drop_def_cod4(*c.alternate));
            table.records[1].alt_weapon_index = 2;
        }
        const math::LaggedState start = math::seed_crt_random(5);
        math::LaggedState ring = start;
        EXPECT_EQ(draw_item_ammo_cod4(table, c.index, ring), c.draws);
        EXPECT_TRUE(advanced_by(start, ring, c.draws));
    }
}

// The room with one "weapon_" entity per name.
tools::Bsp59Map room_with_weapons_cod4(const std::vector<std::string>& names) {
    tools::Bsp59Map map = tools::scene_box_room();
    for (const std::string& name : names) {
        map.record.entity_string += "{\n\"classname\" \"weapon_" + name + "\"\n\"origin\" \"32 0 8\"\n}\n";
    }
    return map;
}

// Puts changed copies of the two definitions in the map instead of writing through the shared
// pointers. `shared_cap` is not carried over, so setting it in a case has no effect here.
Cod4LevelData drop_level_data_cod4(DropRangeCod4 weapon, DropRangeCod4 alternate) {
    Cod4LevelData data = testing::cod4_level_data();
    auto with_range = [&data](const std::string& name, const DropRangeCod4& r) {
        auto def = std::make_shared<Cod4WeaponDef>(*data.weapon_defs.at(name));
        def->def.drop_ammo_min = static_cast<std::uint32_t>(r.min);
        def->def.drop_ammo_max = static_cast<std::uint32_t>(r.max);
        def->def.clip_size = r.clip;
        data.weapon_defs[name] = std::move(def);
    };
    with_range("m4_gl_mp", weapon);
    with_range("gl_m4_mp", alternate);
    return data;
}

TEST(Cod4WeaponMapEntity, RegistersTheWeaponAndDrawsItsAmmunition) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        DropRangeCod4 weapon;
        DropRangeCod4 alternate;
        std::vector<std::string> registered;
        std::uint32_t draws;
    };
    // The first name is there even when no entity registers anything, and one entity for m4_gl_mp
    // brings its alternate gl_m4_mp along.
    const std::vector<std::string> both{"defaultweapon_mp", "m4_gl_mp", "gl_m4_mp"};
    const std::vector<std::string> none{"defaultweapon_mp"};
    const std::vector<Case> cases = {
        {"a full clip and an empty alternate", {"m4_gl_mp"}, {3, 5, 30}, {0, 0, 5}, both, 3},
        {"a range below 0 without an alternate of its own", {"m4_gl_mp"}, {-5, -1, 30}, {-3, -1, 5}, both, 0},
        // The alternate's range is below 0, so its own entity draws by the
        // range of its alternate, the first weapon.
        {"one entity each", {"m4_gl_mp", "gl_m4_mp"}, {3, 5, 30}, {-3, -1, 5}, both, 4},
        {"a name in another case", {"M4_GL_MP"}, {3, 5, 30}, {0, 0, 5}, none, 0},
        {"an unknown name", {"ak47_mp"}, {3, 5, 30}, {0, 0, 5}, none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::Cod4Level l(room_with_weapons_cod4(c.names));
        l.load(drop_level_data_cod4(c.weapon, c.alternate));
        ASSERT_TRUE(l.level);
        EXPECT_EQ(l.cod4().weapon_names, c.registered);
        // This holds only while the load seeds its ring with 77 and draws nothing beyond the
        // entities' own share. In the "one entity each" case that is 2 + 0 for the first entity
        // and 2 for the second, which borrows {3, 5, 30}.
        EXPECT_TRUE(advanced_by(math::seed_crt_random(77), l.cod4().random_ring, c.draws));
    }
}

TEST(Cod4WeaponMapEntity, AFailedRegistrationEndsTheLoad) {
    testing::Cod4Level l(room_with_weapons_cod4({"m4_gl_mp"}));
    // Every hint-string slot already holds another text, so the weapon's
    // use hint finds no room.
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod4();
    std::vector<std::string> configstrings(layout.table_length);
    for (std::uint32_t i = 0; i < 32; ++i) configstrings.at(layout.hint_strings_first + i) = "H" + std::to_string(i);
    script::LevelLoadOutcome r = l.load_outcome(testing::cod4_level_data(), {}, {}, std::move(configstrings));
    ASSERT_FALSE(r);
    // The text is matched so that a load failing for some other reason does not pass.
    EXPECT_NE(r.error().error.joined().find("Too many different hintstring values on weapons"), std::string::npos)
        << r.error().error.joined();
}

}  // namespace
}  // namespace brov::game::cod4
