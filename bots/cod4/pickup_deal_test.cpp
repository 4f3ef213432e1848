#include "bots/cod4/pickup_deal.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brov::bots::cod4 {
namespace {

game::cod4::ItemRecordCod4 item_at(const math::Vec3& at, std::int32_t clip, std::int32_t stock) {
    game::cod4::ItemRecordCod4 item;
    item.weapon = 4;
    item.first_position = at;
    item.second_position = at;
    item.clip = clip;
    item.stock = stock;
    return item;
}

// Only the weapons with a round left, in either weapon's clip or stock,
// are offered, where they lie now.
TEST(Cod4PickupDeal, OnlyWeaponsWithAmmunitionLeftAreOfferedWhereTheyLie) {
    std::vector<game::cod4::ItemRecordCod4> items{
        item_at({10, 0, 0}, 0, 0),   // emptied
        item_at({20, 0, 0}, 3, 0),   // a loaded clip
        item_at({30, 0, 0}, 0, 60),  // rounds in stock
        item_at({40, 0, 0}, 0, 0),   // its other weapon loaded
        item_at({50, 0, 0}, 5, 5),   // no weapon
    };
    items[3].alternate_weapon = 7;
    items[3].alternate_clip = 1;
    items[4].weapon = 0;
    // Still falling: where it is at the time asked.
    items[1].trType = 5;
    items[1].trTime = 1000;
    EXPECT_EQ(loaded_weapon_points_cod4(items, 1000),
              (std::vector<math::Vec3>{{20, 0, 0}, {30, 0, 0}, {40, 0, 0}}));
    const std::vector<math::Vec3> later = loaded_weapon_points_cod4(items, 1500);
    ASSERT_EQ(later.size(), 3u);
    EXPECT_LT(later[0][2], 0.0f);
}

TEST(Cod4PickupDeal, ABotWithAnEmptyClipIsOfferedTheNearestLoadedWeapon) {
    std::vector<bots::BotViewRow> rows(2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].slot = i;
        bots::BotSelfView& self = rows[i].view.self;
        self.alive_playing = true;
        self.health = self.max_health = 100;
        self.select_weapon = 2;
        self.owned_weapons = 1u << 2;
        self.clip_ammo = i == 0 ? 0 : 10;
        self.origin = {0, 0, 0};
    }
    const std::vector<math::Vec3> weapons{{200, 0, 0}, {0, 80, 0}};
    deal_pickup_offers_cod4(weapons, rows);
    EXPECT_EQ(rows[0].view.pickup.spot, std::optional(math::Vec3{0, 80, 0}));
    EXPECT_EQ(rows[0].view.pickup.visit_needed, 1u);
    EXPECT_EQ(rows[1].view.pickup.visit_needed, 0u);
}

}  // namespace
}  // namespace brov::bots::cod4
