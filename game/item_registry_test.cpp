/*
 * Checks the index space of the CoD1-family lists and the rules of registration, using the real
 * built-in weapon lists and flag vectors sized by hand. The weapon limit is 64 for protocols 1 and
 * 6 and 128 for 22, which is where the expected item indexes come from.
 */
#include "game/item_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/weapon/weapon_def.h"

namespace brov::game {
namespace {

wire::WeaponList list_of(std::uint32_t protocol) { return wire::weapon_list_for(wire::cod1_wire_protocol(protocol)); }

TEST(ItemRegistry, IndexSpaceOfEachVersion) {
    struct Case {
        std::uint32_t protocol;
        const char* classname;
        std::optional<std::uint32_t> index;
    };
    // `item_health` is the fourth item after the limit: 128 + 4 = 132 and 64 + 4 = 68. Names match
    // by exact case, and webley_mp is only in the list of protocol 22.
    const std::vector<Case> cases = {
        {22, "item_health", 132u},
        {22, "webley_mp", 63u},
        {22, "item_ammo_stielhandgranate_open", 129u},
        {22, "item_health_large", 133u},
        {1, "item_health", 68u},
        {6, "item_health", 68u},
        {1, "Item_Health", std::nullopt},
        {1, "webley_mp", std::nullopt},
        {1, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.classname) + " on " + std::to_string(c.protocol));
        EXPECT_EQ(item_classname_known(list_of(c.protocol), c.classname), c.index);
    }
    const wire::WeaponList uo = list_of(22);
    EXPECT_EQ(item_display_name(uo, 132), "Med Health");
    EXPECT_EQ(item_display_name(uo, 129), "Stielhandgranate_mp Ammo Open");
    EXPECT_EQ(item_display_name(uo, 63), "webley_mp");
    // Index 100 lies below the limit of 128 but has no weapon name; 134 is one past the last item,
    // 133.
    EXPECT_EQ(item_classname_of_index(uo, 100), std::nullopt);
    EXPECT_EQ(item_classname_of_index(uo, 0), std::nullopt);
    EXPECT_EQ(item_classname_of_index(uo, 134), std::nullopt);
}

// The two weapons name each other as alternates, so the chain is a loop and has to stop once it
// returns to its start.
TEST(ItemRegistry, AWeaponRegistersItsChainOfAlternatesOnce) {
    const wire::WeaponList list = list_of(1);
    const std::uint32_t a = wire::weapon_index_by_name(list, "kar98k_mp");
    const std::uint32_t b = wire::weapon_index_by_name(list, "mp40_mp");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    std::vector<std::optional<weapon::WeaponDef>> slots(65);
    slots[a].emplace();
    slots[a]->alt_weapon_index = b;
    slots[b].emplace();
    slots[b]->alt_weapon_index = a;
    // Room for indexes 0 to 69, which takes in the last item at 64 + 5.
    std::vector<bool> flags(70, false);
    const auto first = register_item_cod1(flags, list, "kar98k_mp", slots, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<std::string>{"kar98k_mp", "mp40_mp"}));
    EXPECT_TRUE(flags[a] && flags[b]);
    // Both are known now: nothing new, also once the window closed.
    EXPECT_EQ(*register_item_cod1(flags, list, "mp40_mp", slots, false), std::vector<std::string>{});
    // Not an item: nothing, and no error.
    EXPECT_EQ(*register_item_cod1(flags, list, "nothing_mp", slots, false), std::vector<std::string>{});
    EXPECT_EQ(*register_item_cod1(flags, list, "item_health", slots, true), std::vector<std::string>{"item_health"});
    EXPECT_TRUE(flags[68]);
}

TEST(ItemRegistry, ALateRegistrationNamesTheItem) {
    const wire::WeaponList list = list_of(22);
    // Indexes run from 0 to 133, so the flag of item 132 exists and the refusal comes from the
    // closed window alone.
    std::vector<bool> flags(134, false);
    const auto late = register_item_cod1(flags, list, "item_health", {}, false);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "game tried to register the item 'Med Health' after initialization finished");
    // A refused registration leaves the flag as it was.
    EXPECT_FALSE(flags[132]);
    const auto weapon = register_item_cod1(flags, list, "webley_mp", {}, false);
    ASSERT_FALSE(weapon);
    EXPECT_EQ(weapon.error(), "game tried to register the item 'webley_mp' after initialization finished");
}

// Index 132 does not fit in ten flags. With registration open this is no error: the list comes
// back empty and the vector keeps its size and contents.
TEST(ItemRegistry, IndexesPastTheRegistryAreSkipped) {
    const wire::WeaponList list = list_of(22);
    std::vector<bool> flags(10, false);
    EXPECT_EQ(*register_item_cod1(flags, list, "item_health", {}, true), std::vector<std::string>{});
    EXPECT_EQ(flags, std::vector<bool>(10, false));
}

}  // namespace
}  // namespace brov::game
