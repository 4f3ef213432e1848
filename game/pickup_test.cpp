/*
 * Exercises the pickup code on a small weapon table with forced random values, so that each
 * expected number can be worked out by hand. The pickup tests build a PickupFixture, set the
 * player's weapons and ammunition directly, call pick and then check the outcome, the player state
 * or what is left in the item's counts. The other tests call the ammunition, removal, respawn and
 * log functions without going through pick. A forced value has to be queued before the call that
 * draws it, and a fresh fixture per case keeps ammunition and queued values from leaking into the
 * next.
 */
#include "game/pickup.h"

#include <gtest/gtest.h>

#include "game/pickup_testing.h"

namespace brov::game {
namespace {

using testing::QueueDraws;

struct PickupFixture {
    // Changes state and the caller's counts in place, so several calls on one fixture build on
    // each other.
    PickupOutcome pick(const PickupItem& item, ItemCounts& counts, bool ammo_only, bool pools = false,
                       const RulesProfile& rules = RULES_COD1_1_5) {
        // The 3 is the picking client's number; it comes back in the expected log lines and is
        // what protected_from is compared with.
        return evaluate_pickup(state, item, counts, 3, ammo_only, defs, pools, rules, draws);
    }
    std::vector<std::optional<weapon::WeaponDef>> defs = testing::weapon_defs();
    WeaponState state = testing::player();
    QueueDraws draws;
};

// The index selects the weapon definition while the name goes into the log line. The two are not
// tied together, so a test using another index passes the matching name itself.
PickupItem weapon_item(std::uint32_t index, std::string name = "kar98k_mp") {
    return PickupItem{ItemKind::Weapon, index, std::move(name), 0, std::nullopt};
}

TEST(Pickup, ANewWeaponIsTakenByUseNotByTouch) {
    PickupFixture f;
    ItemCounts counts{10, 5};
    const PickupOutcome touched = f.pick(weapon_item(1), counts, true);
    EXPECT_FALSE(touched.taken);
    EXPECT_TRUE(touched.texts.empty());
    EXPECT_FALSE(f.state.holds(1));

    // Reuses the counts of the refused touch: the clip of 5 and the reserve of 10 found below show
    // that the refusal took nothing from the item.
    const PickupOutcome used = f.pick(weapon_item(1), counts, false);
    EXPECT_TRUE(used.taken);
    EXPECT_EQ(used.texts, std::vector<std::string>{"a 1"});
    EXPECT_EQ(used.event, EVENT_ITEM_PICKUP);
    EXPECT_EQ(used.log_line, "Weapon: 3 kar98k_mp");
    EXPECT_TRUE(f.state.holds(1));
    EXPECT_EQ(f.state.slots[1], 1u);
    EXPECT_EQ(f.state.clip[1], 5);
    EXPECT_EQ(f.state.reserve[1], 10);
}

TEST(Pickup, HealthRaisesByShareOfMaximum) {
    struct Case {
        std::int32_t count;
        std::int32_t health;
        std::int32_t after;
        bool taken;
    };
    // With a maximum of 100: count 0 falls back to the item's own 10, so 40 becomes 50; count 30
    // gives 70; a player at 100 leaves the item; and 40 + 80 = 120 is capped at 100.
    const Case cases[] = {{0, 40, 50, true}, {30, 40, 70, true}, {0, 100, 100, false}, {80, 40, 100, true}};
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: count 30 at health 40 reads
        // 30040.
        SCOPED_TRACE(c.count * 1000 + c.health);
        PickupFixture f;
        f.state.health = c.health;
        ItemCounts counts{c.count, 0};
        const PickupOutcome out =
            f.pick(PickupItem{ItemKind::Health, 67, "item_health_small", 10, std::nullopt}, counts, true);
        EXPECT_EQ(f.state.health, c.after);
        EXPECT_EQ(out.taken, c.taken);
        if (c.taken) {
            // The text carries the item's amount, not the points gained: the last case reports 80
            // although health rises by 60.
            EXPECT_EQ(out.texts, std::vector<std::string>{"f \"GAME_PICKUP_HEALTH\x15" +
                                                          std::to_string(c.count ? c.count : 10) + "\""});
            EXPECT_EQ(out.log_line, "Item: 3 item_health_small");
        }
    }
}

TEST(Pickup, GrenadeBoxesAndProtectedDropsAreNeverTaken) {
    PickupFixture f;
    ItemCounts counts{0, 0};
    EXPECT_FALSE(f.pick(PickupItem{ItemKind::GrenadeAmmo, 65, "item_ammo_stielhandgranate_open", 0, std::nullopt},
                        counts, false)
                     .taken);
    PickupItem own = weapon_item(1);
    // Equals the client number that pick passes, so this player is refused. With 4 the same item
    // is taken, so the protection shuts out one client rather than everybody.
    own.protected_from = 3;
    EXPECT_FALSE(f.pick(own, counts, false).taken);
    own.protected_from = 4;
    EXPECT_TRUE(f.pick(own, counts, false).taken);
}

TEST(Pickup, AnEmptyWeaponItemDrawsItsAmmunition) {
    struct Case {
        const RulesProfile* rules;
        std::int32_t forced;
        // Compared with the clip below, not with the player's reserve, because the whole drawn
        // count fits into the clip of 30.
        std::int32_t reserve;
    };
    // Clip 30: 16 to 30 on 1.5, 1 to 16 on 1.1 (the count goes into the clip).
    const Case cases[] = {
        {&RULES_COD1_1_5, 0, 16},
        {&RULES_COD1_1_5, 0x7FFFFFFF, 30},
        {&RULES_COD1_1_1, 0, 16},
        {&RULES_COD1_1_1, 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced);
        PickupFixture f;
        // The fixture leaves draws.inverted false, so the rows differ by the rules argument alone:
        // the same largest draw gives 30 under 1.5 and 1 under 1.1.
        f.draws.forced.push_back(c.forced);
        ItemCounts counts{0, 0};
        ASSERT_TRUE(f.pick(weapon_item(1), counts, false, false, *c.rules).taken);
        EXPECT_EQ(f.state.clip[1], c.reserve);
        EXPECT_EQ(f.state.reserve[1], 0);
    }
}

TEST(Pickup, ADropRangeDrawsBetweenItsEnds) {
    PickupFixture f;
    // weapon_defs stores this weapon's range as minimum 9 and maximum 5, yet the expected count is
    // built up from 5, so the lower number serves as the base whichever field holds it.
    f.draws.forced.push_back(6);
    ItemCounts counts{0, 0};
    ASSERT_TRUE(f.pick(weapon_item(3, "colt_mp"), counts, false).taken);
    // 5 + 6 mod 4 = 7: a full clip of 7, nothing in reserve.
    EXPECT_EQ(f.state.clip[3], 7);
    EXPECT_EQ(f.state.reserve[3], 0);
}

TEST(Pickup, AmmunitionForAHeldWeaponTopsUpWithinItsRoom) {
    for (const bool pools : {false, true}) {
        SCOPED_TRACE(pools);
        PickupFixture f;
        weapon_bit_set(f.state, f.defs, 1, 1);
        // Leaves room for 100 - 90 = 10 rounds. The item's reserve of 15 covers that, so its clip
        // is not touched.
        f.state.reserve[1] = 90;
        ItemCounts counts{15, 10};
        const PickupOutcome out = f.pick(weapon_item(1), counts, true, pools);
        EXPECT_EQ(f.state.reserve[1], 100);
        // The hex escape ends before the W, which is no hex digit, so the literal needs no split
        // here.
        EXPECT_EQ(out.texts, std::vector<std::string>{"f \"GAME_PICKUP_AMMO\x14WEAPON_KAR98K\""});
        // 10 of 25 taken: 5 left in reserve and the clip's 10 kept.
        EXPECT_EQ(counts.reserve, 5);
        EXPECT_EQ(counts.clip, 10);
        // With pools set, a partly used item stays in place and raises no event; without it the
        // item counts as taken even though rounds remain in counts.
        EXPECT_EQ(out.taken, !pools);
        EXPECT_EQ(out.event, pools ? std::nullopt : std::optional<std::uint32_t>(EVENT_AMMO_PICKUP));
    }
}

TEST(Pickup, AHeldWeaponWithoutRoomIsNotAdmitted) {
    PickupFixture f;
    weapon_bit_set(f.state, f.defs, 1, 1);
    // Equals the weapon's maxAmmo, so there is no room and even a use is refused, without a log
    // line.
    f.state.reserve[1] = 100;
    ItemCounts counts{15, 10};
    const PickupOutcome out = f.pick(weapon_item(1), counts, false);
    EXPECT_FALSE(out.taken);
    EXPECT_EQ(out.log_line, std::nullopt);
}

TEST(Pickup, AFullPrimarySlotSwapsTheWeaponInHand) {
    PickupFixture f;
    weapon_bit_set(f.state, f.defs, 1, 1);
    weapon_bit_set(f.state, f.defs, 5, 2);
    // The weapon in hand is the one given up: slots 1 and 2 are both full, and the newcomer ends
    // up in slot 1, which weapon 1 leaves.
    f.state.in_hand = 1;
    f.state.reserve[1] = 40;
    f.state.clip[1] = 0;
    ItemCounts counts{20, 12};
    const PickupOutcome out = f.pick(weapon_item(2, "mp40_mp"), counts, false);
    ASSERT_TRUE(out.taken);
    ASSERT_TRUE(out.swap.has_value());
    EXPECT_EQ(out.swap->weapon, 1u);
    EXPECT_EQ(out.swap->reserve, 40);
    // An empty clip is handed over as -1 instead of 0, since an item whose counts are both 0 draws
    // fresh ammunition when picked up.
    EXPECT_EQ(out.swap->clip, -1);
    EXPECT_FALSE(f.state.holds(1));
    EXPECT_TRUE(f.state.holds(2));
    EXPECT_EQ(f.state.slots[1], 2u);
}

TEST(Pickup, BothPrimariesFullWithAmmunitionRefusesWithAText) {
    PickupFixture f;
    weapon_bit_set(f.state, f.defs, 1, 1);
    weapon_bit_set(f.state, f.defs, 5, 2);
    // The pistol is in hand, so neither primary is offered for a swap and the player gets a
    // refusal text instead.
    f.state.in_hand = 3;
    weapon_bit_set(f.state, f.defs, 3, 3);
    f.state.reserve[2] = 5;
    ItemCounts counts{20, 12};
    const PickupOutcome out = f.pick(weapon_item(2, "mp40_mp"), counts, false);
    EXPECT_FALSE(out.taken);
    EXPECT_EQ(out.texts, std::vector<std::string>{"f \"GAME_CANT_GET_PRIMARY_WEAP_MESSAGE\""});
}

TEST(Pickup, AlternatesComeAndGoAsAFamily) {
    PickupFixture f;
    weapon_bit_set(f.state, f.defs, 5, 1);
    EXPECT_TRUE(f.state.holds(5));
    EXPECT_TRUE(f.state.holds(6));
    // The walk along the alternate chain 5 -> 6 -> 5 begins with the weapon asked for and stops
    // when it comes back to it.
    EXPECT_EQ(item_index_list(f.defs, 5), (std::vector<std::uint32_t>{5, 6}));
    remove_weapon_bit(f.state, f.defs, 6);
    EXPECT_FALSE(f.state.holds(5));
    EXPECT_EQ(f.state.slots[1], 0u);
}

TEST(Pickup, ASharedPoolCapsEveryMember) {
    PickupFixture f;
    // Returns the number of rounds really added. Both grenades draw on one cap of 4, so 3 here
    // leave 4 - 3 = 1 for the other, and its request for 3 is cut to 1.
    EXPECT_EQ(add_weapon_ammo(f.state, f.defs, 7, 3, false), 3);
    EXPECT_EQ(ammo_room(f.state, f.defs, 8), 1);
    EXPECT_EQ(add_weapon_ammo(f.state, f.defs, 8, 3, false), 1);
    EXPECT_EQ(f.state.clip[8], 1);
    EXPECT_EQ(ammo_room(f.state, f.defs, 7), 0);
}

TEST(Pickup, SwapRemovalKeepsUoNoDropWeapons) {
    PickupFixture f;
    weapon_bit_set(f.state, f.defs, 4, 2);
    f.state.clip[4] = 1;
    // Has to run before the 1.5 call: UO honours doNotDrop and leaves the weapon held, so the
    // second call still finds it.
    EXPECT_EQ(remove_weapon_for_swap(f.state, f.defs, 4, RULES_UO), std::nullopt);
    EXPECT_TRUE(f.state.holds(4));
    const std::optional<SwapDrop> drop = remove_weapon_for_swap(f.state, f.defs, 4, RULES_COD1_1_5);
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->clip, 1);
    EXPECT_EQ(drop->reserve, -1);
    weapon_bit_set(f.state, f.defs, 9, 3);
    // Weapon 9 has no definition, so it is removed without a drop. An empty result therefore does
    // not tell whether the weapon is still held.
    EXPECT_EQ(remove_weapon_for_swap(f.state, f.defs, 9, RULES_COD1_1_5), std::nullopt);
    EXPECT_FALSE(f.state.holds(9));
}

TEST(RespawnDelay, FollowsWaitSpawnflagsAndRandom) {
    struct Case {
        RespawnFields fields;
        ItemKind kind;
        std::uint32_t index;
        bool inverted;
        std::optional<std::int32_t> forced;
        std::optional<std::int32_t> delay;
    };
    // Half of the 31-bit range, which maps to a signed value of 0, so a wait of 30 with random 10
    // stays at 30 s.
    constexpr std::int32_t HALF = 0x40000000;
    constexpr std::int32_t TOP = 0x7FFFFFFF;
    const Case cases[] = {
        {{0, -1, 0}, ItemKind::Weapon, 9, false, {}, std::nullopt},
        {{8, 0, 0}, ItemKind::Weapon, 9, false, {}, 5000},
        {{0, 0, 0}, ItemKind::Weapon, 9, false, {}, std::nullopt},
        {{0, 0, 0}, ItemKind::GrenadeAmmo, 65, false, {}, 40000},
        {{0, 0, 0}, ItemKind::Health, 67, false, {}, std::nullopt},
        {{0, 12.9f, 0}, ItemKind::Health, 67, false, {}, 12000},
        // 1.5 and UO: the signed value lies in [-1, 1), so +-10 s, at least 1.
        {{8, 0, 10}, ItemKind::Weapon, 9, false, 0, 1000},
        {{8, 0, 10}, ItemKind::Weapon, 9, false, TOP, 14000},
        {{0, 30, 10}, ItemKind::Weapon, 9, false, HALF, 30000},
        // 1.1: the negated draw gives (-3, -1], 10 to 30 s off.
        {{0, 40, 10}, ItemKind::Weapon, 9, true, 0, 30000},
        {{0, 40, 10}, ItemKind::Weapon, 9, true, TOP, 11000},
        {{8, 0, 10}, ItemKind::Weapon, 9, true, HALF, 1000},
    };
    for (const Case& c : cases) {
        // The leading :: is needed because a plain testing would find brov::game::testing from
        // here, not the test library.
        SCOPED_TRACE(::testing::Message() << c.fields.wait << " " << c.fields.random << " " << c.inverted);
        QueueDraws draws;
        draws.inverted = c.inverted;
        // Rows without a forced value all have random 0, so no draw can alter their result.
        if (c.forced) draws.forced.push_back(*c.forced);
        // The 5 is the weapon delay in seconds that applies when wait is 0 and spawnflag 8 is set.
        // With random 10 and the lowest draw, 5 - 10 = -5 is raised to 1 s.
        EXPECT_EQ(respawn_delay_ms(c.fields, c.kind, c.index, 64, 5, draws), c.delay);
    }
}

TEST(PickupLog, GameLogLineForms) {
    // The literal is split because the a of "ayer" is a hex digit and would be read into the
    // escape. The control character is dropped from the logged name.
    EXPECT_EQ(pickup_game_log_line("Weapon: 3 kar98k_mp", 3, "Pl\x01" "ayer", false), "Weapon;0;3;Player;kar98k_mp\n");
    EXPECT_EQ(pickup_game_log_line("Weapon: 3 kar98k_mp", 3, "Player", true), "Weapon: 3 kar98k_mp\n");
    // A name of 80 characters is cut to 63 in the log line.
    const std::string long_name(80, 'n');
    EXPECT_EQ(pickup_game_log_line("Item: 3 item_health", 3, long_name, false),
              "Item;0;3;" + std::string(63, 'n') + ";item_health\n");
}

}  // namespace
}  // namespace brov::game
