#include "game/cod1/player_slot.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brov::game::cod1 {
namespace {

// A slot record the way a server extends the game part.
struct ServerSlotForView : PlayerSlotCod1 {
    std::string channel;
};

std::size_t names_seen(ConstPlayerSlotsCod1 slots) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (const PlayerSlotCod1* slot = slots[i]; slot != nullptr && !slot->name.empty()) ++n;
    return n;
}

TEST(PlayerSlotsCod1, FreeSlotsAreNullAndUsedOnesAreTheTableEntries) {
    std::vector<std::optional<ServerSlotForView>> table(3);
    table[1].emplace();
    table[1]->name = "Ann";
    table[1]->channel = "kept";

    const PlayerSlotsCod1 slots(table);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    ASSERT_EQ(slots[1], static_cast<PlayerSlotCod1*>(&*table[1]));

    // Writes through the view land in the server's record, the rest of
    // which is untouched.
    slots[1]->state = CS_ACTIVE;
    EXPECT_EQ(table[1]->state, CS_ACTIVE);
    EXPECT_EQ(table[1]->channel, "kept");

    // The mutable view, the table and a const span all read as a const view.
    EXPECT_EQ(names_seen(slots), 1u);
    EXPECT_EQ(names_seen(table), 1u);
    const std::vector<std::optional<ServerSlotForView>>& const_table = table;
    EXPECT_EQ(names_seen(std::span<const std::optional<ServerSlotForView>>(const_table)), 1u);
    EXPECT_TRUE(ConstPlayerSlotsCod1().empty());
}

}  // namespace
}  // namespace brov::game::cod1
