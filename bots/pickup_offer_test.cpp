/*
 * Checks the offer by giving a bot at the origin a chosen health and clip and comparing the spot,
 * look point and `visit_needed` that come back. The cases cover the order of needs, the strict
 * range limits, and the states that give no offer or no need.
 */
#include "bots/pickup_offer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brov::bots {
namespace {

// A bot in play at the origin, holding weapon 3 with `clip` rounds, at
// `health` of 100.
BotView bot(std::int32_t health, std::uint16_t clip) {
    BotView view;
    view.self.alive_playing = true;
    view.self.health = health;
    view.self.max_health = 100;
    view.self.select_weapon = 3;
    view.self.owned_weapons = 1u << 3;
    view.self.clip_ammo = clip;
    return view;
}

TEST(PickupOffer, TheNeedPicksTheNearestItemThatAnswersIt) {
    // The farther point comes first in this list, so taking the first health item instead of the
    // nearest would fail. The weapon at 100 is nearer than both, which shows that a hurt bot
    // passes it by.
    const std::vector<math::Vec3> health{{300, 0, 0}, {200, 0, 0}};
    const std::vector<math::Vec3> weapons{{100, 0, 0}, {0, 150, 0}};
    struct Case {
        const char* name;
        std::int32_t health;
        std::uint16_t clip;
        std::optional<math::Vec3> spot;
        std::uint32_t needed;
    };
    const Case cases[] = {
        {"hurt: the nearer health", 49, 10, math::Vec3{200, 0, 0}, 1},
        {"hurt with an empty clip: health first", 49, 0, math::Vec3{200, 0, 0}, 1},
        {"an empty clip: the nearer weapon", 100, 0, math::Vec3{100, 0, 0}, 1},
        {"exactly half is no need: the nearest item", 50, 10, math::Vec3{100, 0, 0}, 0},
        {"no need: the nearest item", 100, 10, math::Vec3{100, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PickupOffer offer = offer_pickup_spot(bot(c.health, c.clip), health, weapons);
        EXPECT_EQ(offer.spot, c.spot);
        EXPECT_EQ(offer.visit_needed, c.needed);
        // No enemy is seen in these cases, so the look point is the bot's own origin.
        EXPECT_EQ(offer.look_point, std::optional(math::Vec3{0, 0, 0})) << "back the way it came";
    }
}

TEST(PickupOffer, AnItemOffTheFloorOrOutOfRangeIsNoOffer) {
    const std::vector<math::Vec3> none;
    struct Case {
        const char* name;
        math::Vec3 item;
        bool offered;
    };
    const Case cases[] = {
        {"599 across", {599, 0, 0}, true},
        {"600 across", {0, 600, 0}, false},
        {"127 up", {0, 0, 127}, true},
        {"128 down", {0, 0, -128}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Health 10 makes the bot hurt, so the item is searched for as health and the weapon list
        // stays empty.
        const std::vector<math::Vec3> items{c.item};
        EXPECT_EQ(offer_pickup_spot(bot(10, 10), items, none).spot.has_value(), c.offered);
    }
    // A hurt bot is not sent to a weapon, nor one with a full clip to health
    // it has no need of while it needs a weapon.
    const std::vector<math::Vec3> near{{50, 0, 0}};
    // Comparing with a default offer also covers `visit_needed`: it is filled in after a spot is
    // found, so an unanswered need does not show.
    EXPECT_EQ(offer_pickup_spot(bot(10, 10), none, near), PickupOffer{});
    EXPECT_EQ(offer_pickup_spot(bot(100, 0), near, none), PickupOffer{});
}

TEST(PickupOffer, TheSeenEnemyIsWatchedAndADeadBotOrAnUnheldWeaponHasNoOffer) {
    const std::vector<math::Vec3> items{{50, 0, 0}};
    BotView seeing = bot(100, 10);
    seeing.sight.seen = true;
    seeing.sight.point = {0, 400, 0};
    EXPECT_EQ(offer_pickup_spot(seeing, items, items).look_point, std::optional(math::Vec3{0, 400, 0}));

    BotView dead = bot(10, 0);
    // This bot is both hurt and out of rounds with items close by, so being out of play alone
    // stops the offer.
    dead.self.alive_playing = false;
    EXPECT_EQ(offer_pickup_spot(dead, items, items), PickupOffer{});

    // The empty clip of a weapon the bot does not hold is no need.
    BotView unheld = bot(100, 0);
    // A spot is still offered here, as for a bot without a need; what changes is that no visit is
    // required.
    unheld.self.owned_weapons = 0;
    EXPECT_EQ(offer_pickup_spot(unheld, items, items).visit_needed, 0u);
}

}  // namespace
}  // namespace brov::bots
