/*
 * Checks the rules for giving, taking and filling weapons against a ten-row weapon list built by
 * hand, so that the expected counts follow from the rows of `inventory_list`. The tests start from
 * an empty inventory, give weapons first, since ownership decides what the ammo rules touch, and
 * then read the arrays directly. Giving adds no rounds, so a test that needs ammunition sets it or
 * calls the ammo functions. The last test copies a client's record into the wire player state and
 * reads it back.
 */
#include "game/cod4/inventory.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/internal_error.h"
#include "cod4/net/wire.h"
#include "game/cod4/client_motion.h"
#include "game/cod4/client_record.h"
#include "game/cod4/client_think.h"
#include "game/cod4/pmove_wire.h"

namespace brov::game::cod4 {
namespace {

// Hand-built weapon list: 1 rifle with 2 its launcher, 3 a pistol and 4 a
// second pistol on the pistol pool, 5 a frag (offhand), 6 a smoke
// (offhand), 7 a clipOnly weapon, 8 a turret, 9 an item.
std::vector<WeaponDefCod4> inventory_list() {
    // Rows 0 to 9, with row 0 left as the default "no weapon"; 10 is therefore the first index
    // past the list, which `GiveResults` relies on.
    std::vector<WeaponDefCod4> l(10);
    auto set = [&](std::size_t i, const char* name, std::uint64_t ammo, std::uint64_t clip, std::uint32_t max,
                   std::uint32_t start, std::uint32_t clip_size) {
        l[i].name = name;
        l[i].ammo_index = ammo;
        l[i].clip_index = clip;
        l[i].max_ammo = max;
        l[i].start_ammo = start;
        l[i].clip_size = clip_size;
    };
    set(1, "m16_gl_mp", 1, 1, 120, 60, 30);
    set(2, "gl_m16_mp", 2, 2, 1, 1, 1);
    // The rifle and launcher point at each other, so a walk along the links ends only through the
    // visited-index rule: 1, 2, then 1 again.
    l[1].alt_weapon_index = 2;
    l[2].alt_weapon_index = 1;
    set(3, "colt_mp", 3, 3, 90, 40, 8);
    set(4, "usp_mp", 3, 4, 120, 40, 12);
    set(5, "frag_mp", 5, 5, 4, 1, 1);
    l[5].offhand_class = 1;
    set(6, "smoke_mp", 6, 6, 1, 1, 1);
    l[6].offhand_class = 2;
    set(7, "rpg_mp", 7, 7, 4, 5, 4);
    l[7].clip_only = true;
    set(8, "turret_mp", 8, 8, 0, 0, 0);
    // Class 7 makes the give refuse this row, while class 9 below is accepted.
    l[8].weapon_class = 7;
    set(9, "radar_mp", 9, 9, 0, 0, 0);
    l[9].weapon_class = 9;
    return l;
}

// Giving weapon 1 also gives its alternate 2 with the same model, and taking it removes both and
// empties their pools.
TEST(Cod4Inventory, GivingAndTakingARifleWithItsLauncher) {
    const std::vector<WeaponDefCod4> l = inventory_list();
    WeaponInventoryCod4 inv;
    EXPECT_EQ(give_weapon_cod4(inv, l, 1, 3), 0);
    EXPECT_TRUE(owns_weapon_cod4(inv, 1));
    EXPECT_TRUE(owns_weapon_cod4(inv, 2));
    EXPECT_EQ(inv.weapon_models[1], 3);
    EXPECT_EQ(inv.weapon_models[2], 3);
    inv.ammo[1] = 90;
    inv.ammoclip[1] = 30;
    inv.ammo[2] = 1;
    inv.ammoclip[2] = 1;
    // Held on purpose, so that the take has to reset `weapon` to 0 as well.
    inv.weapon = 1;
    take_weapon_cod4(inv, l, 1);
    EXPECT_FALSE(owns_weapon_cod4(inv, 1));
    EXPECT_FALSE(owns_weapon_cod4(inv, 2));
    EXPECT_EQ(inv.ammo[1], 0);
    EXPECT_EQ(inv.ammoclip[1], 0);
    EXPECT_EQ(inv.ammo[2], 0);
    EXPECT_EQ(inv.ammoclip[2], 0);
    EXPECT_EQ(inv.weapon, 0u);
}

TEST(Cod4Inventory, AlternateChainsStopAtAVisitedIndex) {
    std::vector<WeaponDefCod4> l = inventory_list();
    // 1 -> 2 -> 3 -> 1.
    l[2].alt_weapon_index = 3;
    // Closes the loop, so only the visited check can end a walk that ownership does not stop.
    l[3].alt_weapon_index = 1;
    WeaponInventoryCod4 inv;
    EXPECT_EQ(alternate_chain_cod4(l, inv, 1, AlternateChainMode::MissingAlternates),
              (std::vector<std::uint64_t>{2, 3}));
    // One give reaches the whole loop: the walk over missing alternates finds 2 and 3, and both
    // are owned afterwards.
    EXPECT_EQ(give_weapon_cod4(inv, l, 1, 0), 0);
    EXPECT_EQ(alternate_chain_cod4(l, inv, 1, AlternateChainMode::OwnedFromStart),
              (std::vector<std::uint64_t>{1, 2, 3}));
    // Empty because 3, the first link after 2, is already owned.
    EXPECT_EQ(alternate_chain_cod4(l, inv, 2, AlternateChainMode::MissingAlternates), std::vector<std::uint64_t>{});
}

// Weapons 3 and 4 share ammo pool 3 but have separate clips. The pool's limit is the sum over the
// owned weapons, 90 + 120 = 210, and falls to what the remaining weapon may hold after a take.
TEST(Cod4Inventory, TwoWeaponsOnOnePool) {
    const std::vector<WeaponDefCod4> l = inventory_list();
    for (const std::uint64_t taken : {3u, 4u}) {
        SCOPED_TRACE(taken);
        WeaponInventoryCod4 inv;
        ASSERT_EQ(give_weapon_cod4(inv, l, 3, 0), 0);
        ASSERT_EQ(give_weapon_cod4(inv, l, 4, 0), 0);
        EXPECT_EQ(max_ammo_cod4(inv, l, 3), 210);
        add_ammo_cod4(inv, l, 3, 1000, false);
        EXPECT_EQ(inv.ammo[3], 210);
        take_weapon_cod4(inv, l, taken);
        // Taking 3 leaves the 120 of weapon 4, taking 4 leaves the 90 of weapon 3; the pool held
        // 210, so the take must cut it.
        EXPECT_EQ(inv.ammo[3], taken == 3 ? 120 : 90);
    }
}

TEST(Cod4Inventory, AClipOnlyWeaponKeepsEverythingInTheClip) {
    const std::vector<WeaponDefCod4> l = inventory_list();
    WeaponInventoryCod4 inv;
    ASSERT_EQ(give_weapon_cod4(inv, l, 7, 0), 0);
    inv.ammoclip[7] = 2;
    // The clip fills although `fill_clip` is false. Of the 5 rounds 2 fit, 2 + 2 = 4, and the
    // other 3 are lost instead of going to the reserve.
    EXPECT_EQ(add_ammo_cod4(inv, l, 7, 5, false), 4);
    EXPECT_EQ(inv.ammoclip[7], 4);
    EXPECT_EQ(inv.ammo[7], 0);
    EXPECT_EQ(max_ammo_cod4(inv, l, 7), 4);
}

TEST(Cod4Inventory, GiveResults) {
    const std::vector<WeaponDefCod4> l = inventory_list();
    struct Case {
        const char* name;
        std::uint64_t w;
        std::int32_t result;
    };
    const Case cases[] = {
        {"weapon 0", 0, 2}, {"past the list", 10, 2}, {"a turret", 8, 2},
        {"an item", 9, 0},  {"a pistol", 3, 0},     {"the first offhand", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponInventoryCod4 inv;
        EXPECT_EQ(give_weapon_cod4(inv, l, c.w, 0), c.result);
        // Refusal must leave the weapon unowned, and both kinds of success must set its bit.
        EXPECT_EQ(owns_weapon_cod4(inv, c.w), c.result != 2);
    }
    std::vector<WeaponDefCod4> npc = l;
    npc[3].weapon_class = 8;
    WeaponInventoryCod4 inv;
    // The refusal leaves `inv` empty, so the gives below can go on using it.
    EXPECT_EQ(give_weapon_cod4(inv, npc, 3, 0), 2);

    // Already owned: refused, no start ammo, weaponold untouched.
    EXPECT_EQ(give_weapon_cod4(inv, l, 1, 0), 0);
    // Bit 1, weapon 1, so a refused give that touched the old-weapon bits would show.
    inv.weaponold[0] = 0x2;
    EXPECT_EQ(give_weapon_cod4(inv, l, 1, 5), 2);
    EXPECT_EQ(inv.weapon_models[1], 0);
    EXPECT_EQ(inv.weaponold[0], 0x2u);
    EXPECT_EQ(inv.ammo[1], 0);

    // A second offhand keeps the first.
    EXPECT_EQ(give_weapon_cod4(inv, l, 5, 0), 1);
    // Returns 0, not 1, because `offHandIndex` already names 5.
    EXPECT_EQ(give_weapon_cod4(inv, l, 6, 0), 0);
    EXPECT_EQ(inv.offHandIndex, 5u);
    take_weapon_cod4(inv, l, 5);
    // The index goes to 0 and does not pass to the smoke, which is still owned.
    EXPECT_EQ(inv.offHandIndex, 0u);
}

TEST(Cod4Inventory, StartAmmoFillsTheClipThenTheStock) {
    const std::vector<WeaponDefCod4> l = inventory_list();
    WeaponInventoryCod4 inv;
    ASSERT_EQ(give_weapon_cod4(inv, l, 1, 0), 0);
    // The rifle's 60 start rounds split into a clip of 30 and 30 in reserve; the launcher's single
    // round goes to its clip and leaves no reserve.
    give_start_ammo_cod4(inv, l, 1, false);
    EXPECT_EQ(inv.ammoclip[1], 30);
    EXPECT_EQ(inv.ammo[1], 30);
    EXPECT_EQ(inv.ammoclip[2], 1);
    EXPECT_EQ(inv.ammo[2], 0);

    WeaponInventoryCod4 stock_only;
    ASSERT_EQ(give_weapon_cod4(stock_only, l, 3, 0), 0);
    give_start_ammo_cod4(stock_only, l, 3, true);
    EXPECT_EQ(stock_only.ammoclip[3], 0);
    EXPECT_EQ(stock_only.ammo[3], 40);
}

TEST(Cod4Inventory, AnIndexOf128IsAnInternalError) {
    std::vector<WeaponDefCod4> l = inventory_list();
    l[3].ammo_index = 128;
    WeaponInventoryCod4 inv;
    // Succeeds because giving does not use the ammo pool; the bad index is met only when rounds
    // are added.
    ASSERT_EQ(give_weapon_cod4(inv, l, 3, 0), 0);
    EXPECT_THROW((void)add_ammo_cod4(inv, l, 3, 5, false), InternalError);
    // The ammo index is made valid again so that the error below can come only from the clip
    // index.
    l[3].ammo_index = 3;
    l[3].clip_index = 200;
    EXPECT_THROW(take_weapon_cod4(inv, l, 3), InternalError);
}

// The client's weapon record is the inventory the rules work on; the
// player state takes the first 64 reserve pools of its 128.
TEST(Cod4Inventory, TheClientWeaponRecordIsTheInventoryThePlayerStateMirrors) {
    std::vector<WeaponDefCod4> l = inventory_list();
    // Pool 100 lies past the 64 pools the player state carries but inside the inventory's 128.
    l[3].ammo_index = 100;
    l[4].ammo_index = 100;
    ClientInventoryCod4 record;
    EXPECT_EQ(give_weapon_cod4(record, l, 1, 3), 0);
    EXPECT_EQ(give_weapon_cod4(record, l, 3, 0), 0);
    give_start_ammo_cod4(record, l, 3, false);
    give_start_ammo_cod4(record, l, 1, false);
    record.weapon = 3;
    // Start ammo 40 less the clip of 8 leaves 32.
    EXPECT_EQ(record.ammo[100], 32);
    EXPECT_EQ(record.ammoclip[3], 8);
    brov::cod4::PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
    apply_weapon_record_cod4(wire, record);
    const PlayerStateCod4 ps = read_ps_slots_cod4(wire);
    // Bits 1, 2 and 3: the rifle, its launcher and the pistol.
    EXPECT_EQ(wire.ps[ps_slot_cod4("weapons[0]")], 0b1110u);
    EXPECT_EQ(wire.ps[ps_slot_cod4("weapon")], 3u);
    EXPECT_EQ(ps.ammo[1], 30);
    EXPECT_EQ(ps.ammoclip[1], 30);
    EXPECT_EQ(ps.ammoclip[3], 8);
    // Taking the pistol keeps nothing of pool 100 and clears the held weapon.
    take_weapon_cod4(record, l, 3);
    // Weapon 4 is on pool 100 too but is not owned, so it reserves nothing there.
    EXPECT_EQ(record.ammo[100], 0);
    EXPECT_EQ(record.weapon, 0u);
}

}  // namespace
}  // namespace brov::game::cod4
