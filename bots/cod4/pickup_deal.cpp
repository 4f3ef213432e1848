/*
 * Reduces the level's dropped items to the points of the loaded ones, then gives each bot row an
 * offer chosen among those points. The second step takes plain points, so one list can serve every
 * row.
 */
#include "bots/cod4/pickup_deal.h"

#include "bots/pickup_offer.h"
#include "game/cod4/dropped_weapons.h"

namespace brov::bots::cod4 {

std::vector<math::Vec3> loaded_weapon_points_cod4(std::span<const game::cod4::ItemRecordCod4> items,
                                                  std::int32_t level_time) {
    std::vector<math::Vec3> out;
    for (const game::cod4::ItemRecordCod4& item : items) {
        // The alternate counts matter only with a non-zero alternate weapon.
        const bool loaded =
            item.clip > 0 || item.stock > 0 ||
            (item.alternate_weapon != 0 && (item.alternate_clip > 0 || item.alternate_stock > 0));
        if (item.weapon == 0 || !loaded) continue;
        out.push_back(game::cod4::evaluate_item_trajectory_cod4(item, level_time));
    }
    return out;
}

void deal_pickup_offers_cod4(std::span<const math::Vec3> weapons, std::span<BotViewRow> rows) {
    for (BotViewRow& row : rows) row.view.pickup = offer_pickup_spot(row.view, {}, weapons);
}

}  // namespace brov::bots::cod4
