/*
 * Runs the player builtins by their script names on a small level and checks what comes back, what
 * the client's record holds afterwards and what was queued. Each test builds its own
 * `PlayerFixture` for one rules profile; its player is client 0. Tests write record fields by hand
 * to reach a state, and clear the ammunition queue when only the next call's changes should be
 * compared. `on_player` and `player_error` call with the player as receiver, while `call` and
 * `error_of` take another receiver or none. Refused calls are mostly followed by a check that the
 * record or the queues stayed as they were.
 */
#include "game/builtins/client.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "game/builtins/client_testing.h"
#include "game/fields/read.h"
#include "game/wire/entity_state.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using gsc::ValueKind;
using host::AmmoChange;
using testing::PlayerFixture;

// Builds the change a test expects for client 0. `weapon` keeps its default here; the SET_WEAPON
// change is checked field by field in its own test.
AmmoChange count_change(std::uint8_t kind, std::uint64_t index, std::int16_t value) {
    AmmoChange c;
    c.client = 0;
    c.kind = kind;
    c.index = index;
    c.value = value;
    return c;
}
// `value` is the new count, not a difference: a refill from 2 to 20 rounds queues 20. The index
// selects the count; in these tests the rifle's counts lie at 1, the launcher's at 2, the
// grenade's at 3 and the mounted gun's at 4.
AmmoChange clip(std::uint64_t index, std::int16_t value) { return count_change(AmmoChange::SET_CLIP, index, value); }
AmmoChange stock(std::uint64_t index, std::int16_t value) { return count_change(AmmoChange::SET_STOCK, index, value); }

// A record's `weapons` keeps weapon w at bit w, so weapon 1 is the value 2. The one must be 64
// bits wide before the shift, since indexes above 31 would overflow an int; w has to stay below
// 64.
std::uint64_t bit(std::uint32_t w) { return std::uint64_t{1} << w; }

// The first gift sets the bits, the slot and the counts. The second meets a weapon whose bit is
// already set, and restores the counts only.
TEST(ClientWeaponBuiltins, GiveweaponOfAHeldWeaponRefillsWithoutTouchingTheSlots) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    // The rifle and its alternate, the rifle alone in its slot.
    EXPECT_EQ(f.record().weapons, bit(testing::RIFLE) | bit(testing::LAUNCHER));
    EXPECT_EQ(f.record().weapon_slots[1], testing::RIFLE);
    // Comparing whole vectors also fixes the order, clip before stock, and shows that the
    // alternate weapon gets its bit without a count change.
    EXPECT_EQ(f.level->clients.ammo_changes, (std::vector<AmmoChange>{clip(1, 5), stock(1, 20)}));

    // The slot is emptied and the stock lowered by hand while the weapon's bit stays set, so the
    // next call sees a held weapon. Stock goes from 2 back to 20 and slot 1 stays 0.
    f.record().weapon_slots[1] = 0;
    f.record().ammo[1] = 2;
    f.level->clients.ammo_changes.clear();
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    EXPECT_EQ(f.record().weapon_slots[1], 0);
    EXPECT_EQ(f.record().ammo[1], 20);
    EXPECT_EQ(f.record().ammo_in_clip[1], 5);
    // The clip was still at 5 before this call, yet its change is queued again: a refill queues
    // both counts whether or not they moved.
    EXPECT_EQ(f.level->clients.ammo_changes, (std::vector<AmmoChange>{clip(1, 5), stock(1, 20)}));
}

// A turret weapon is not carried, so neither a bit nor a slot may appear, but its counts at index
// 4 are still set and queued.
TEST(ClientWeaponBuiltins, GiveweaponOfATurretWeaponSetsCountsButNoBitOrSlot) {
    PlayerFixture f(RULES_UO);
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("mg_mp")}));
    EXPECT_EQ(f.record().weapons, 0u);
    EXPECT_EQ(f.record().weapon_slots, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(f.level->clients.ammo_changes, (std::vector<AmmoChange>{clip(4, 100), stock(4, 200)}));
}

TEST(ClientWeaponBuiltins, GiveweaponErrors) {
    PlayerFixture f(RULES_COD1_1_1);
    // A missing argument and one of the wrong type give the same text. The name must match in
    // case, so the upper-case spelling counts as an unknown weapon.
    EXPECT_EQ(f.player_error("giveweapon", {}), "that builtin takes a weapon name");
    EXPECT_EQ(f.player_error("giveweapon", {Value::integer(1)}), "that builtin takes a weapon name");
    EXPECT_EQ(f.player_error("giveweapon", {f.str("RIFLE_MP")}), "no such weapon");
    // An entity without a client behind it is refused as receiver even though the weapon name is
    // good.
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    EXPECT_EQ(std::string(f.call("giveweapon", {f.str("rifle_mp")}, gsc::Receiver::entity(plain.ent_id()))
                              .error()
                              .text()),
              "that entity is not a player");
    // None of the four refused calls may leave a trace, because the checks come before the first
    // change.
    EXPECT_TRUE(f.level->clients.ammo_changes.empty());
    EXPECT_EQ(f.record().weapons, 0u);
}

// Taking a weapon also takes its alternate: both bits and both slots go, but only the named
// weapon's counts are zeroed.
TEST(ClientWeaponBuiltins, TakeweaponRemovesTheAlternateAndLeavesItsCounts) {
    PlayerFixture f(RULES_COD1_1_5);
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    // Places the alternate in a slot of its own, with 4 rounds in stock and 1 in the clip, so that
    // the test can tell the cleared slot from the kept counts.
    f.record().weapon_slots[2] = testing::LAUNCHER;
    f.record().ammo[2] = 4;
    f.record().ammo_in_clip[2] = 1;
    f.level->clients.ammo_changes.clear();
    ASSERT_TRUE(f.on_player("takeweapon", {f.str("rifle_mp")}));
    EXPECT_EQ(f.record().weapons, 0u);
    EXPECT_EQ(f.record().weapon_slots, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(f.record().ammo[2], 4);
    EXPECT_EQ(f.record().ammo_in_clip[2], 1);
    // Stock comes before clip here, the reverse of the order `giveweapon` uses. No change for
    // index 2 may appear.
    EXPECT_EQ(f.level->clients.ammo_changes, (std::vector<AmmoChange>{stock(1, 0), clip(1, 0)}));

    f.level->clients.ammo_changes.clear();
    // An unknown name is no error for `takeweapon`; it returns undefined and queues nothing,
    // whereas `giveweapon` refuses the same kind of name.
    const gsc::VmResult<Value> unknown = f.on_player("takeweapon", {f.str("nothing_mp")});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), ValueKind::Undefined);
    EXPECT_TRUE(f.level->clients.ammo_changes.empty());
    EXPECT_EQ(f.player_error("takeweapon", {Value::integer(3)}), "takeWeapon takes a weapon name");
}

TEST(ClientWeaponBuiltins, SetweaponslotweaponNoneEmptiesTheSlot) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    // The slot name is good but the weapon is missing, so the call must fail before it empties the
    // slot.
    EXPECT_EQ(f.player_error("setweaponslotweapon", {f.str("primary")}), "that builtin takes a weapon name");
    EXPECT_EQ(f.record().weapon_slots[1], testing::RIFLE);
    // Slot names are matched with their case, while the word for no weapon is accepted in upper
    // case below.
    EXPECT_EQ(f.player_error("setweaponslotweapon", {f.str("Primary"), f.str("none")}), "no such weapon slot");
    // Emptying the slot takes the weapon away as well: the bits of the rifle and its alternate are
    // both cleared.
    ASSERT_TRUE(f.on_player("setweaponslotweapon", {f.str("primary"), f.str("NONE")}));
    EXPECT_EQ(f.record().weapon_slots[1], 0);
    EXPECT_EQ(f.record().weapons, 0u);

    // The pistol slot is number 3 and the primary slot number 1. Reading an empty slot gives the
    // text "none", not undefined.
    ASSERT_TRUE(f.on_player("setweaponslotweapon", {f.str("pistol"), f.str("bar_mp")}));
    EXPECT_EQ(f.record().weapon_slots[3], testing::BAR);
    EXPECT_EQ(*f.on_player("getweaponslotweapon", {f.str("pistol")}), f.str("bar_mp"));
    EXPECT_EQ(*f.on_player("getweaponslotweapon", {f.str("primary")}), f.str("none"));
}

TEST(ClientWeaponBuiltins, SlotCountsAreClampedToTheWeaponsLimits) {
    struct Case {
        const char* what;
        const char* slot;
        const char* weapon;
        Value count;
        const char* builtin;
        AmmoChange expected;
    };
    // The limits at work are 60 in stock and 5 in the clip for the rifle, and 3 in the clip for
    // the grenade. So -5 becomes 0, 999 becomes 5, and 1e12, far past the 32-bit range, still ends
    // at 60 or 3 instead of wrapping.
    const Case cases[] = {
        {"negative stock", "primary", "rifle_mp", Value::integer(-5), "setweaponslotammo", stock(1, 0)},
        {"huge float stock", "primary", "rifle_mp", Value::number(1e12f), "setweaponslotammo", stock(1, 60)},
        {"clip-only stock goes to the clip", "grenade", "grenade_mp", Value::number(1e12f), "setweaponslotammo",
         clip(3, 3)},
        {"clip", "primary", "rifle_mp", Value::integer(4), "setweaponslotclipammo", clip(1, 4)},
        {"huge clip", "primary", "rifle_mp", Value::integer(999), "setweaponslotclipammo", clip(1, 5)},
    };
    // A new fixture for each case keeps the counts of one case out of the next. The queue is
    // cleared after the gift, so the comparison demands exactly one change from the slot builtin.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerFixture f(RULES_COD1_1_1);
        ASSERT_TRUE(f.on_player("giveweapon", {f.str(c.weapon)}));
        f.level->clients.ammo_changes.clear();
        ASSERT_TRUE(f.on_player(c.builtin, {f.str(c.slot), c.count}));
        EXPECT_EQ(f.level->clients.ammo_changes, std::vector<AmmoChange>{c.expected});
    }
    // This player holds nothing, yet a missing count or a string count still fails: the count is
    // checked before the slot is found empty.
    PlayerFixture f(RULES_COD1_1_1);
    EXPECT_EQ(f.player_error("setweaponslotammo", {f.str("primary")}), "that builtin takes a round count");
    EXPECT_EQ(f.player_error("setweaponslotammo", {f.str("primary"), f.str("3")}), "that builtin takes a round count");
    // An empty slot takes nothing.
    ASSERT_TRUE(f.on_player("setweaponslotammo", {f.str("primary"), Value::integer(3)}));
    EXPECT_TRUE(f.level->clients.ammo_changes.empty());
}

// Under the first three profiles the call fills the counts of a weapon the player does not hold,
// without giving its bit. Under the CoD2 profile it does nothing until the weapon is held.
TEST(ClientWeaponBuiltins, GivemaxammoOfAnUnheldWeaponByGame) {
    for (const RulesProfile* profile :
         {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO}) {
        PlayerFixture f(*profile);
        ASSERT_TRUE(f.on_player("givemaxammo", {f.str("rifle_mp")}));
        EXPECT_EQ(f.record().weapons, 0u);
        EXPECT_EQ(f.level->clients.ammo_changes, (std::vector<AmmoChange>{stock(1, 60), clip(1, 5)}));
    }
    // On this host a weapon's index is its place among the registered names, so the list has to be
    // filled first. With the rifle as its first entry, the index is 1.
    PlayerFixture f(RULES_COD2);
    *cod2::registered_weapon_names(f.level->host_variant) = {"rifle_mp", "launcher_mp"};
    ASSERT_TRUE(f.on_player("givemaxammo", {f.str("rifle_mp")}));
    EXPECT_TRUE(f.level->clients.ammo_changes.empty());
    // With the bit set, the same call now raises the stock from 50 to the limit of 60.
    f.record().weapons = bit(testing::RIFLE);
    f.record().ammo[1] = 50;
    ASSERT_TRUE(f.on_player("givemaxammo", {f.str("rifle_mp")}));
    EXPECT_EQ(f.record().ammo[1], 60);
}

TEST(ClientWeaponBuiltins, SwitchtoweaponAndCurrentWeapon) {
    PlayerFixture f(RULES_COD1_1_1);
    // Switching to a weapon that is not held answers 0 and sends nothing.
    EXPECT_EQ(*f.on_player("switchtoweapon", {f.str("rifle_mp")}), Value::integer(0));
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    EXPECT_EQ(*f.on_player("switchtoweapon", {f.str("rifle_mp")}), Value::integer(1));
    // The command carries the weapon's index, 1 for the rifle. The refused switch before it left
    // no command, so this is the only one.
    EXPECT_EQ(f.commands_to(0), std::vector<std::string>{"a 1"});

    ASSERT_TRUE(f.on_player("setspawnweapon", {f.str("rifle_mp")}));
    EXPECT_EQ(*f.on_player("getcurrentweapon", {}), f.str("rifle_mp"));
    // The current weapon reaches the game frame through the ammunition queue too, as a change of
    // its own kind that names a weapon instead of a count.
    EXPECT_EQ(f.level->clients.ammo_changes.back().kind, AmmoChange::SET_WEAPON);
    EXPECT_EQ(f.level->clients.ammo_changes.back().weapon, testing::RIFLE);

    // The record is emptied at once, the current weapon included, so the read straight after it
    // already gives "none". CLEAR_ALL is the last change queued.
    ASSERT_TRUE(f.on_player("takeallweapons", {}));
    EXPECT_EQ(*f.on_player("getcurrentweapon", {}), f.str("none"));
    EXPECT_EQ(f.record().weapons, 0u);
    EXPECT_EQ(f.record().ammo[1], 0);
    EXPECT_EQ(f.level->clients.ammo_changes.back().kind, AmmoChange::CLEAR_ALL);
}

TEST(ClientWeaponBuiltins, ItemNamesPastTheWeapons) {
    PlayerFixture f(RULES_COD1_1_1);
    // The item indexes follow the version's weapon-index limit, not the list.
    EXPECT_EQ(item_name_by_index(*f.level, 64 + 4), "item_health");
    // The five items follow index 64, so they take 65 to 69; 68 is the health item above and 70 is
    // the first index past the end. Index 0 names no weapon.
    EXPECT_EQ(item_name_by_index(*f.level, 64 + 6), std::nullopt);
    EXPECT_EQ(item_name_by_index(*f.level, 0), std::nullopt);
    EXPECT_EQ(item_name_by_index(*f.level, testing::BAR), "bar_mp");
}

TEST(ClientWeaponBuiltins, DropitemOfClipOnlyWithEmptyClipTakesWithoutADrop) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("grenade_mp")}));
    // A clip-only weapon keeps its rounds in the clip, so an empty clip leaves nothing to drop.
    // The weapon is still taken and the call returns undefined without an error.
    f.record().ammo_in_clip[3] = 0;
    const gsc::VmResult<Value> r = f.on_player("dropitem", {f.str("grenade_mp")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind(), ValueKind::Undefined);
    EXPECT_EQ(f.record().weapons, 0u);

    // Naming the health item is accepted too, and also answers undefined.
    const gsc::VmResult<Value> health = f.on_player("dropitem", {f.str("item_health")});
    ASSERT_TRUE(health);
    EXPECT_EQ(health->kind(), ValueKind::Undefined);
    EXPECT_EQ(f.player_error("dropitem", {Value::integer(1)}), "dropItem takes an item name");
}

TEST(ClientWeaponBuiltins, DropitemOfAnEmptyWeaponCarriesEmptyCounts) {
    PlayerFixture f(RULES_COD1_1_5);
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    // With both counts at 0 the weapon is still dropped as an entity, unlike the clip-only weapon
    // in the test before. The item's script field "count" then reads -1, not 0.
    f.record().ammo[1] = 0;
    f.record().ammo_in_clip[1] = 0;
    const gsc::VmResult<Value> item = f.on_player("dropitem", {f.str("rifle_mp")});
    ASSERT_TRUE(item) << item.error().text();
    ASSERT_EQ(item->kind(), ValueKind::Entity);
    EXPECT_EQ(f.record().weapons, 0u);
    const gsc::EntId id = item->as_entity();
    EXPECT_EQ(*fields::read_script_field(*f.level, f.ctx, id.number, id.generation, f.atom("count")),
              Value::integer(-1));

    // A map weapon class throws its item and takes nothing from the player.
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("grenade_mp")}));
    // The player holds only the grenade, so comparing the bits before and after shows that a
    // class-name drop does not touch the weapons in hand.
    const std::uint64_t held = f.record().weapons;
    const gsc::VmResult<Value> bar = f.on_player("dropitem", {f.str("mpweapon_bar")});
    ASSERT_TRUE(bar) << bar.error().text();
    EXPECT_EQ(bar->kind(), ValueKind::Entity);
    EXPECT_EQ(f.record().weapons, held);
}

// Client state.

TEST(ClientStateBuiltins, SetclientcvarTexts) {
    // The value is sent inside double quotes. A double quote within it becomes a single one, since
    // it would otherwise end the value early, and several value arguments are joined into one
    // text.
    PlayerFixture f(RULES_COD1_1_5);
    ASSERT_TRUE(f.on_player("setclientcvar", {f.str("x"), Value::integer(5)}));
    ASSERT_TRUE(f.on_player("setclientcvar", {f.str("y"), f.str("say \"hi\"")}));
    ASSERT_TRUE(f.on_player("setclientcvar", {f.str("z"), Value::localized(f.atom("KEY")), f.str("b")}));
    // A localized key is written by its name, with the byte 0x14 before the plain text after it.
    // The literal is split there because a hex escape takes in each hex digit that follows, and b
    // is one.
    EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"v x \"5\"", "v y \"say 'hi'\"", "v z \"KEY\x14" "b\""}));
    EXPECT_EQ(f.player_error("setclientcvar", {f.str("x")}), "setClientCvar takes a cvar name and a value");
    EXPECT_EQ(f.player_error("setclientcvar", {f.str("x"), Value::entity(f.player.ent_id())}),
              "setClientCvar takes a renderable value");
    // Three good calls gave three commands; the two refused ones added none.
    EXPECT_EQ(f.level->outgoing.commands.size(), 3u);
}

TEST(ClientStateBuiltins, MenusByTheirOffsetInTheMenuRange) {
    PlayerFixture f(RULES_COD1_1_1);
    // The command carries a menu's offset within the menu range, not its configstring index, so
    // the entry at first + 3 is sent as "t 3". The variant without a mouse adds a 1 after the
    // offset.
    const std::uint64_t first = f.level->configstring_layout().range(engine::ConfigStringKind::Menu).first;
    engine::set_configstring(f.level->configstrings(), first, "team");
    engine::set_configstring(f.level->configstrings(), first + 3, "weapon");
    EXPECT_EQ(*f.on_player("openmenu", {f.str("team")}), Value::integer(1));
    EXPECT_EQ(*f.on_player("openmenunomouse", {f.str("team")}), Value::integer(1));
    EXPECT_EQ(*f.on_player("openmenu", {f.str("weapon")}), Value::integer(1));
    EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"t 0", "t 0 1", "t 3"}));
    // Menu names are matched with their case, unlike the shell shock names in the next test.
    EXPECT_EQ(f.player_error("openmenu", {f.str("Team")}), "that menu was not precached");
    EXPECT_EQ(f.player_error("openmenu", {}), "openMenu takes a menu name");
}

TEST(ClientStateBuiltins, ShellshockDurations) {
    PlayerFixture f(RULES_UO);
    const std::uint64_t first = f.level->configstring_layout().range(engine::ConfigStringKind::ShellShock).first;
    // The name is stored with a capital and found in lower case. The record keeps the offset plus
    // one, so offset 1 becomes index 2 and 0 is left to mean no shock.
    engine::set_configstring(f.level->configstrings(), first + 1, "Default");
    f.level->level_clock.time = 1200;
    // The duration is judged in whole milliseconds: 60.0004 s becomes 60000 and passes, while
    // 60.001 s is refused.
    ASSERT_TRUE(f.on_player("shellshock", {f.str("default"), Value::number(60.0004f)}));
    EXPECT_EQ(f.record().shellshock_index, 2);
    EXPECT_EQ(f.record().shellshock_start, 1200);
    EXPECT_EQ(f.record().shellshock_duration, 60000);
    EXPECT_EQ(f.player_error("shellshock", {f.str("default"), Value::number(60.001f)}),
              "duration 60.001 should be >= 0 and <= 60");
    // The text shows -0.999 for -1, which is what adding half a millisecond and cutting toward
    // zero gives: -1000 + 0.5 = -999.5, cut to -999.
    EXPECT_EQ(f.player_error("shellshock", {f.str("default"), Value::integer(-1)}),
              "duration -0.999 should be >= 0 and <= 60");
    EXPECT_EQ(f.player_error("shellshock", {f.str("default"), Value::integer(1), Value::integer(1)}),
              "USAGE: <player> shellshock(<shellshockname>, <duration>)\n");
    EXPECT_EQ(f.player_error("shellshock", {f.str("other"), Value::integer(1)}), "shellshock 'other' was not precached\n");
    EXPECT_EQ(f.player_error("shellshock", {f.str("default"), f.str("1")}), "shellshock takes a numeric duration");
    // The refused calls must not disturb the shock that is running.
    EXPECT_EQ(f.record().shellshock_duration, 60000);
    ASSERT_TRUE(f.on_player("stopshellshock", {}));
    // Stopping clears the index and leaves the start time as it was, so the index alone tells
    // whether a shock is on.
    EXPECT_EQ(f.record().shellshock_index, 0);
    EXPECT_EQ(f.record().shellshock_start, 1200);
    EXPECT_EQ(f.player_error("stopshellshock", {Value::integer(1)}), "USAGE: <player> stopshellshock()\n");
}

TEST(ClientStateBuiltins, ViewModel) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.on_player("setviewmodel", {f.str("xmodel/viewmodel_rifle")}));
    EXPECT_EQ(*f.on_player("getviewmodel", {}), f.str("xmodel/viewmodel_rifle"));
    ASSERT_TRUE(f.on_player("setviewmodel", {f.str("")}));
    EXPECT_EQ(f.record().view_model, 0);
    EXPECT_EQ(*f.on_player("getviewmodel", {}), f.str(""));
    // The first call was accepted without an earlier precache because the window was still open.
    // Once it is closed, a model that is not yet known is refused.
    f.level->level_start.precache_window_open = false;
    EXPECT_EQ(f.player_error("setviewmodel", {f.str("xmodel/other")}), "model 'xmodel/other' not precached");
    EXPECT_EQ(f.player_error("setviewmodel", {Value::integer(0)}), "setViewmodel takes a model name");
}

TEST(ClientStateBuiltins, ComplaintsAndSpectatePermissions) {
    PlayerFixture f(RULES_COD1_1_5);
    // A complaint against oneself is no error, but it sends nothing.
    ASSERT_TRUE(f.on_player("allowcomplaint", {Value::entity(f.player.ent_id())}));
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    const entity::EntityHandle other = f.client(3);
    f.level->level_clock.time = 100;
    ASSERT_TRUE(f.on_player("allowcomplaint", {Value::entity(other.ent_id())}));
    EXPECT_EQ(f.commands_to(0), std::vector<std::string>{"m 3"});
    EXPECT_EQ(f.record().complaint_target, 3);
    // The deadline is the level time plus 20500 ms: 100 + 20500 = 20600.
    EXPECT_EQ(f.record().complaint_deadline, 20600);

    const std::string teams = "team must be \"axis\", \"allies\", \"none\", or \"freelook\"";
    EXPECT_EQ(f.player_error("allowspectateteam", {f.str("Axis"), Value::integer(1)}), teams);
    // With no arguments the team message comes first, so the team is checked before the flag. Team
    // names are matched with their case.
    EXPECT_EQ(f.player_error("allowspectateteam", {}), teams);
    EXPECT_EQ(f.player_error("allowspectateteam", {f.str("axis")}), "allowSpectateTeam takes a team and a bool");
    ASSERT_TRUE(f.on_player("allowspectateteam", {f.str("freelook"), Value::integer(0)}));
    ASSERT_TRUE(f.on_player("allowspectateteam", {f.str("axis"), Value::integer(0)}));
    // The field is a mask of what is forbidden: freelook is 16 and axis is 2, together 18.
    // Allowing freelook again clears its own bit and leaves 2.
    EXPECT_EQ(f.record().spectate_forbidden, 18);
    ASSERT_TRUE(f.on_player("allowspectateteam", {f.str("freelook"), Value::integer(1)}));
    EXPECT_EQ(f.record().spectate_forbidden, 2);
}

TEST(ClientStateBuiltins, DemoToggleFollowsItsCvar) {
    PlayerFixture f(RULES_UO);
    engine::set_cvar(f.level->cvars(), "g_autodemo", "0");
    EXPECT_EQ(f.on_player("autodemostart", {})->kind(), ValueKind::Undefined);
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    // The cvar is still 0 here, so the argument check comes before the cvar is looked at.
    EXPECT_EQ(f.player_error("autodemostart", {Value::integer(1)}), "takes no arguments");
    engine::set_cvar(f.level->cvars(), "g_autodemo", "1");
    EXPECT_EQ(*f.on_player("autodemostart", {}), Value::integer(1));
    EXPECT_EQ(*f.on_player("autodemostop", {}), Value::integer(1));
    // No such cvar reads 0.
    EXPECT_EQ(f.on_player("autoscreenshot", {})->kind(), ValueKind::Undefined);
    // Start sends C and stop sends D. The calls made while their cvar read 0 added nothing.
    EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"C", "D"}));
}

TEST(ClientStateBuiltins, ButtonsGroundAndLookAt) {
    PlayerFixture f(RULES_COD1_1_1);
    EXPECT_EQ(*f.on_player("usebuttonpressed", {}), Value::integer(0));
    // Bit 0x40 is the one `usebuttonpressed` reads; `meleebuttonpressed` reads 0x4.
    f.record().buttons = 0x40;
    f.record().on_ground = true;
    EXPECT_EQ(*f.on_player("usebuttonpressed", {}), Value::integer(1));
    EXPECT_EQ(*f.on_player("isonground", {}), Value::integer(1));
    const entity::EntityHandle target = *f.level->table().spawn_entity(f.ctx);
    EXPECT_EQ(*f.on_player("islookingat", {Value::entity(target.ent_id())}), Value::integer(0));
    f.record().lookat_found = true;
    // The entity under the crosshair is kept as number and generation, both taken from the
    // target's handle.
    f.record().lookat_number = target.number;
    f.record().lookat_generation = target.generation;
    EXPECT_EQ(*f.on_player("islookingat", {Value::entity(target.ent_id())}), Value::integer(1));
    // An argument that is not an entity answers 0 instead of raising an error.
    EXPECT_EQ(*f.on_player("islookingat", {Value::integer(1)}), Value::integer(0));
}

TEST(ClientStateBuiltins, SayTextIsCutAtACharacterBoundary) {
    PlayerFixture f(RULES_COD1_1_1);
    const std::string plain(2000, 'a');
    const std::vector<Value> args{f.str(plain)};
    const std::string text = script_say_text(*f.level, f.ctx, args);
    // The leading 0x14 counts toward the limit: 1 + 2000 bytes are cut to 1023, which leaves 1022
    // letters.
    ASSERT_EQ(text.size(), 1023u);
    EXPECT_EQ(text[0], '\x14');
    // A two-byte character across the limit goes whole.
    std::string wide(1020, 'a');
    // The whole text is 1 + 1020 + 4 = 1025 bytes. Dropping the last two-byte character brings it
    // to 1023, exactly the limit.
    wide += "\xc3\xa9\xc3\xa9";
    const std::vector<Value> wide_args{f.str(wide)};
    EXPECT_EQ(script_say_text(*f.level, f.ctx, wide_args).size(), 1 + 1020 + 2u);
    ASSERT_TRUE(f.on_player("sayall", {f.str("hello")}));
    ASSERT_EQ(f.commands_to(0).size(), 1u);
    EXPECT_NE(f.commands_to(0)[0].find("hello"), std::string::npos);
}

// Placement.

TEST(ClientPlacementBuiltins, SetoriginStoresLinksAndQueues) {
    PlayerFixture f(RULES_COD1_1_1);
    // The area index must exist before the call, since linking does nothing for a player number
    // past it.
    f.level->geometry.area_tree = area::build_level_area_tree({-4096.0f, -4096.0f, -4096.0f}, {4096.0f, 4096.0f, 4096.0f});
    // The record needs a saved state so that the test can see the new origin written to both
    // places.
    f.record().saved_state = host::SavedClientState{};
    ASSERT_TRUE(f.on_player("setorigin", {Value::vector({100.0f, 200.0f, 300.0f})}));
    // The stored origin lies one unit above the requested one: 300 becomes 301. The record, the
    // saved state and the queued op all carry the raised value.
    const math::Vec3 o{100.0f, 200.0f, 301.0f};
    EXPECT_EQ(f.record().origin, o);
    EXPECT_EQ(f.record().saved_state->origin, o);
    const area::AreaLink& link = f.level->geometry.area_tree.links[0];
    // The box reaches 15 units to each side and 70 up, widened by 1 all round: 100 - 15 - 1 = 84
    // and 100 + 15 + 1 = 116 in x, 301 - 1 = 300 and 301 + 70 + 1 = 372 in z.
    EXPECT_EQ(link.absmin, (math::Vec3{84.0f, 184.0f, 300.0f}));
    EXPECT_EQ(link.absmax, (math::Vec3{116.0f, 216.0f, 372.0f}));
    ASSERT_EQ(f.level->clients.ops.size(), 1u);
    EXPECT_EQ(f.level->clients.ops[0].kind, host::ClientOp::SET_ORIGIN);
    EXPECT_EQ(f.level->clients.ops[0].vector, o);
    EXPECT_EQ(f.player_error("setorigin", {Value::integer(1)}), "setOrigin takes a vector");
    EXPECT_EQ(f.level->clients.ops.size(), 1u);
}

TEST(ClientPlacementBuiltins, SetplayeranglesClampsWhatItStores) {
    PlayerFixture f(RULES_COD1_1_1);
    f.record().view_clamp = host::ViewClamp{90.0f, 0.0f, 0};
    ASSERT_TRUE(f.on_player("setplayerangles", {Value::vector({0.0f, 150.0f, 0.0f})}));
    ASSERT_EQ(f.level->clients.ops.size(), 1u);
    EXPECT_EQ(f.level->clients.ops[0].kind, host::ClientOp::SET_ANGLES);
    // The queued op carries the angles as asked, 150, although the clamp on the record would cut
    // them.
    EXPECT_EQ(f.level->clients.ops[0].vector, (math::Vec3{0.0f, 150.0f, 0.0f}));
    const math::Vec3 clamped = clamp_view_angles(f.record().view_clamp, {0.0f, 150.0f, 0.0f});
    // The yaw may lie at most 45 from the clamp's 90, so 150 becomes 135.
    EXPECT_NEAR(clamped[1], 135.0f, 0.01f);
    EXPECT_EQ(clamp_view_angles(host::ViewClamp{}, {0.0f, 150.0f, 0.0f}), (math::Vec3{0.0f, 150.0f, 0.0f}));
    // The pitch keeps within 45 of the reference one way and 15 the other.
    EXPECT_NEAR(clamp_view_angles(host::ViewClamp{0.0f, 0.0f, 1}, {30.0f, 0.0f, 0.0f})[0], 15.0f, 0.01f);
    // Around a reference of 0, a pitch of 30 is cut to 15 and one of -60 to -45.
    EXPECT_NEAR(clamp_view_angles(host::ViewClamp{0.0f, 0.0f, 1}, {-60.0f, 0.0f, 0.0f})[0], -45.0f, 0.01f);
    // Angles within the limits come back exactly, roll included, so this compares for equality
    // where the cut values allow a small error.
    EXPECT_EQ(clamp_view_angles(host::ViewClamp{0.0f, 0.0f, 1}, {10.0f, 20.0f, 7.0f}), (math::Vec3{10.0f, 20.0f, 7.0f}));
}

TEST(ClientPlacementBuiltins, CloneplayerCyclesThroughTheBodies) {
    PlayerFixture f(RULES_COD1_1_1);
    // Without a copied entity state there is nothing to make a body from, and the call returns
    // undefined instead of failing.
    EXPECT_EQ(f.on_player("cloneplayer", {})->kind(), ValueKind::Undefined);
    const wire::WireProtocol& protocol = *wire::wire_protocol_of_profile(GameProfile::Cod1_1_1);
    const wire::NetfieldValues zero = wire::new_entity_values(protocol);
    f.record().entity_copy = host::EntityStateCopy{std::vector<std::int32_t>(zero.begin(), zero.end()), 1};
    std::vector<std::uint32_t> numbers;
    // Nine calls meet eight bodies, numbered 64 to 71, so the ninth must take 64 again.
    for (int i = 0; i < 9; ++i) {
        const gsc::VmResult<Value> body = f.on_player("cloneplayer", {});
        ASSERT_TRUE(body);
        ASSERT_EQ(body->kind(), ValueKind::Entity);
        numbers.push_back(body->as_entity().number);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{64, 65, 66, 67, 68, 69, 70, 71, 64}));
}

TEST(ClientPlacementBuiltins, AddtestclientHoldsTheFirstCallBack) {
    PlayerFixture f(RULES_COD1_1_1);
    engine::set_cvar(f.level->cvars(), "sv_maxclients", "12ab");
    // Client 0 is taken by the fixture's player, so a limit of 4 leaves 1 to 3 free, and the test
    // client gets number 1.
    f.level->clients.slot_limit = 4;
    // The first call returns undefined and queues nothing; only the second one yields a client.
    EXPECT_EQ(f.call("addtestclient", {})->kind(), ValueKind::Undefined);
    EXPECT_TRUE(f.level->test_clients.pending.empty());
    const gsc::VmResult<Value> bot = f.call("addtestclient", {});
    ASSERT_TRUE(bot);
    ASSERT_EQ(bot->kind(), ValueKind::Entity);
    EXPECT_EQ(bot->as_entity().number, 1u);
    ASSERT_EQ(f.level->test_clients.pending.size(), 1u);
    // The script gets the entity at once, while the connection itself waits in this list for the
    // game frame.
    EXPECT_EQ(f.level->test_clients.pending[0], (host::TestClientRequest{1, 1, "bot1"}));
    EXPECT_EQ(f.calls.size(), 1u);

    testing::BuiltinFixture cod4(RULES_COD4);
    EXPECT_EQ(cod4.error_of("addtestclient", {}), "addtestclient: not on this game's host");
}

// Menus, controls, identity and the rest of the player rows.

TEST(ClientStateBuiltins, SetclientcvarRefusesWhatCouldEndTheClientsCommand) {
    PlayerFixture f(RULES_COD1_1_1);
    struct Case {
        std::string name;
        std::string value;
        const char* error;
    };
    // The name stands in the command without quotes, so a space, quote, semicolon or line break in
    // it is refused. A quote alone in a value is replaced, as shown in the earlier test, but a
    // quote followed by a semicolon, or a line break, makes the value fail.
    const std::vector<Case> cases = {
        {"a;quit", "1", "setClientCvar takes a cvar name and a value"},
        {"a b", "1", "setClientCvar takes a cvar name and a value"},
        {"a\"", "1", "setClientCvar takes a cvar name and a value"},
        {"a\nquit", "1", "setClientCvar takes a cvar name and a value"},
        {"", "1", "setClientCvar takes a cvar name and a value"},
        {"x", "1\";quit", "setClientCvar takes a renderable value"},
        {"x", "1\nquit", "setClientCvar takes a renderable value"},
        {"x", "1\rquit", "setClientCvar takes a renderable value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        EXPECT_EQ(f.player_error("setclientcvar", {f.str(c.name), f.str(c.value)}), c.error);
    }
    EXPECT_TRUE(f.level->outgoing.commands.empty());
}

TEST(ClientStateBuiltins, PlayerRowsRefuseOtherReceivers) {
    PlayerFixture f(RULES_UO);
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    // Each builtin is called without arguments and must complain about the receiver, so that check
    // comes before the argument checks; `hasweapon` would otherwise ask for a weapon name.
    for (const char* name : {"closemenu", "freezecontrols", "pingplayer", "getguid", "disableweapon", "enableweapon",
                             "viewkick", "hasweapon", "givestartammo", "getfractionstartammo", "getfractionmaxammo",
                             "meleebuttonpressed", "showscoreboard", "setentertime", "saysquad", "giveclipammo",
                             "isads", "getfatigue", "setfatigue"}) {
        SCOPED_TRACE(name);
        const gsc::VmResult<Value> on_none = f.call(name, {});
        ASSERT_FALSE(on_none);
        EXPECT_EQ(on_none.error().text(), "needs an entity receiver");
        const gsc::VmResult<Value> on_crate = f.call(name, {}, gsc::Receiver::entity(crate.ent_id()));
        ASSERT_FALSE(on_crate);
        EXPECT_EQ(on_crate.error().text(), "that entity is not a player");
    }
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    EXPECT_TRUE(f.level->clients.ops.empty());
}

TEST(ClientStateBuiltins, MenuClosingCommands) {
    PlayerFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.on_player("closemenu", {}));
    EXPECT_EQ(f.commands_to(0), std::vector<std::string>{"u"});
    PlayerFixture g(RULES_COD2);
    ASSERT_TRUE(g.on_player("closeingamemenu", {}));
    ASSERT_TRUE(g.on_player("closemenu", {}));
    // Commands reach the client in call order, so K stands before u.
    EXPECT_EQ(g.commands_to(0), (std::vector<std::string>{"K", "u"}));
}

TEST(ClientStateBuiltins, FreezecontrolsOnlyChecksItsArgument) {
    PlayerFixture f(RULES_COD2);
    EXPECT_EQ(f.player_error("freezecontrols", {}), "freezeControls takes a boolean");
    // The argument is cast, not parsed: the string "1" is refused although the integer 1 passes.
    EXPECT_EQ(f.player_error("freezecontrols", {f.str("1")}), "cannot cast a string to bool");
    EXPECT_EQ(f.player_error("freezecontrols", {Value()}), "cannot cast undefined to bool");
    EXPECT_EQ(*f.on_player("freezecontrols", {Value::integer(1)}), Value());
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    EXPECT_TRUE(f.level->clients.ops.empty());
}

TEST(ClientStateBuiltins, PingplayerMarksThePlayerForThreeSeconds) {
    PlayerFixture f(RULES_COD1_1_1);
    f.level->level_clock.time = 4000;
    ASSERT_TRUE(f.on_player("pingplayer", {}));
    EXPECT_EQ(f.record().eflag_19_until, 7000);
    f.level->level_clock.time = 5000;
    // A second ping restarts the three seconds instead of adding to them: 5000 + 3000 = 8000, not
    // 10000.
    ASSERT_TRUE(f.on_player("pingplayer", {}));
    EXPECT_EQ(f.record().eflag_19_until, 8000);
}

TEST(ClientStateBuiltins, GetguidIsZeroAndTakesNoArguments) {
    PlayerFixture f(RULES_COD1_1_5);
    EXPECT_EQ(*f.on_player("getguid", {}), Value::integer(0));
    EXPECT_EQ(f.player_error("getguid", {Value::integer(1)}), "USAGE: self getGuid()");
}

TEST(ClientStateBuiltins, WeaponTogglesAndViewKicksAreClientOps) {
    PlayerFixture f(RULES_UO);
    ASSERT_TRUE(f.on_player("disableweapon", {}));
    ASSERT_TRUE(f.on_player("enableweapon", {}));
    ASSERT_TRUE(f.on_player("viewkick", {Value::number(200.7f), testing::vec(1, 2, 3)}));
    ASSERT_EQ(f.level->clients.ops.size(), 3u);
    EXPECT_EQ(f.level->clients.ops[0].kind, host::ClientOp::WEAPONS_ENABLE);
    // The parameter runs against the name of the op: 1 switches the weapons off and 0 switches
    // them on.
    EXPECT_EQ(f.level->clients.ops[0].parameter, 1);
    EXPECT_EQ(f.level->clients.ops[1].kind, host::ClientOp::WEAPONS_ENABLE);
    EXPECT_EQ(f.level->clients.ops[1].parameter, 0);
    EXPECT_EQ(f.level->clients.ops[2].kind, host::ClientOp::VIEW_KICK);
    // The force is cut toward zero, from 200.7 to 200, and is queued above the 127 of the usage
    // text. Only a negative force is refused, below.
    EXPECT_EQ(f.level->clients.ops[2].parameter, 200);
    EXPECT_EQ(f.level->clients.ops[2].vector, (math::Vec3{1, 2, 3}));

    const char* usage = "USAGE: <player> viewkick <force 0-127> <source position>\n";
    EXPECT_EQ(f.player_error("viewkick", {Value::integer(5)}), usage);
    // A source position of the wrong type gives the usage text, like a missing one, while a force
    // of the wrong type has a message of its own.
    EXPECT_EQ(f.player_error("viewkick", {Value::integer(5), Value::integer(1)}), usage);
    EXPECT_EQ(f.player_error("viewkick", {f.str("5"), testing::vec(0, 0, 0)}), "viewkick takes a force");
    EXPECT_EQ(f.player_error("viewkick", {Value::integer(-1), testing::vec(0, 0, 0)}), "viewkick: damage -1 < 0\n");
    EXPECT_EQ(f.level->clients.ops.size(), 3u);
}

TEST(ClientStateBuiltins, UpdatescoresSendsBothTeamScores) {
    PlayerFixture f(RULES_COD2);
    f.level->scores.teams = {4, 9};
    ASSERT_TRUE(f.on_player("updatescores", {}));
    // The second team's score goes out first, as H, then the first team's, as G.
    EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"H 9", "G 4"}));
}

TEST(ClientStateBuiltins, KickAndBanQueueConsoleLinesForAnIntOnly) {
    PlayerFixture f(RULES_COD2);
    // The console queue may already hold lines from setting up the level, so the test counts from
    // here.
    const std::size_t before = f.level->console_commands().size();
    // Only an integer queues a line. The float, the string and the empty call are passed over
    // without an error, and 70 is queued although it is above any client number.
    ASSERT_TRUE(f.call("kick", {Value::integer(70)}));
    ASSERT_TRUE(f.call("kick", {Value::number(3.0f)}));
    ASSERT_TRUE(f.call("kick", {}));
    ASSERT_TRUE(f.call("ban", {Value::integer(2)}));
    ASSERT_TRUE(f.call("ban", {f.str("2")}));
    const platform::CommandQueue& queued = f.level->console_commands();
    ASSERT_EQ(queued.size(), before + 2);
    EXPECT_EQ(queued[before], "tempBanClient 70");
    EXPECT_EQ(queued[before + 1], "banClient 2");
}

TEST(ClientWeaponBuiltins, HasweaponAndTheAmmoFractions) {
    PlayerFixture f(RULES_COD1_1_1);
    EXPECT_EQ(f.player_error("hasweapon", {}), "that builtin takes a weapon name");
    EXPECT_EQ(*f.on_player("hasweapon", {f.str("rifle_mp")}), Value::integer(0));
    // An unknown weapon is simply not held, so the answer is 0; the fraction builtins refuse the
    // same name.
    EXPECT_EQ(*f.on_player("hasweapon", {f.str("nothing_mp")}), Value::integer(0));
    EXPECT_EQ(*f.on_player("getfractionmaxammo", {f.str("rifle_mp")}), Value::number(0.0f));
    EXPECT_EQ(f.player_error("getfractionstartammo", {f.str("nothing_mp")}), "no such weapon");

    f.record().weapons = bit(testing::RIFLE) | bit(testing::GRENADE);
    f.record().ammo[1] = 15;
    f.record().ammo_in_clip[3] = 2;
    EXPECT_EQ(*f.on_player("hasweapon", {f.str("rifle_mp")}), Value::integer(1));
    // The rifle starts with 20 rounds and holds at most 60, so 15 in stock gives 15 / 20 = 0.75
    // here and 15 / 60 = 0.25 below.
    EXPECT_EQ(*f.on_player("getfractionstartammo", {f.str("rifle_mp")}), Value::number(0.75f));
    EXPECT_EQ(*f.on_player("getfractionmaxammo", {f.str("rifle_mp")}), Value::number(0.25f));
    // A clip-only weapon counts its clip.
    EXPECT_EQ(*f.on_player("getfractionmaxammo", {f.str("grenade_mp")}),
              Value::number(static_cast<float>(2.0 / 3.0)));
}

TEST(ClientWeaponBuiltins, GivestartammoAndGiveclipammoFillOnlyAHeldWeapon) {
    PlayerFixture f(RULES_UO);
    // For a weapon that is not held both calls succeed and do nothing, although `givemaxammo`
    // fills such a weapon under this same profile.
    ASSERT_TRUE(f.on_player("givestartammo", {f.str("rifle_mp")}));
    ASSERT_TRUE(f.on_player("giveclipammo", {f.str("rifle_mp")}));
    EXPECT_TRUE(f.level->clients.ammo_changes.empty());
    f.record().weapons = bit(testing::RIFLE);
    f.record().ammo[1] = 5;
    ASSERT_TRUE(f.on_player("givestartammo", {f.str("rifle_mp")}));
    EXPECT_EQ(f.record().ammo[1], 20);
    f.level->clients.ammo_changes.clear();
    ASSERT_TRUE(f.on_player("giveclipammo", {f.str("rifle_mp")}));
    // Only the clip is queued; the stock is left as it is.
    EXPECT_EQ(f.level->clients.ammo_changes, (std::vector<AmmoChange>{clip(1, 5)}));
    EXPECT_EQ(f.player_error("giveclipammo", {f.str("nothing_mp")}), "no such weapon");
}

TEST(ClientWeaponBuiltins, WeaponModelAndClassName) {
    PlayerFixture f(RULES_COD1_1_1);
    // The weapon table is copied, one entry gets a world model, and the copy replaces the level's
    // table before the first lookup.
    auto weapons = std::make_shared<weapon::LevelWeapons>(*f.level->assets.weapons);
    weapons->slots[testing::BAR]->worldModel = "weapon_bar";
    f.level->assets.weapons = weapons;
    EXPECT_EQ(*f.call("getweaponmodel", {f.str("bar_mp")}), f.str("weapon_bar"));
    // A weapon without a world model and an unknown name get the same answer, so a script cannot
    // tell them apart by it.
    EXPECT_EQ(*f.call("getweaponmodel", {f.str("rifle_mp")}), f.str(""));
    EXPECT_EQ(*f.call("getweaponmodel", {f.str("nothing_mp")}), f.str(""));
    // The class name is "weapon_" followed by the weapon's name. No receiver is needed for these
    // lookups.
    EXPECT_EQ(*f.call("getweaponclassname", {f.str("bar_mp")}), f.str("weapon_bar_mp"));
    EXPECT_EQ(*f.call("getweaponclassname", {f.str("nothing_mp")}), f.str(""));
    EXPECT_EQ(f.error_of("getweaponmodel", {Value::integer(1)}), "takes a weapon name");
    EXPECT_EQ(f.error_of("getweaponclassname", {}), "takes a weapon name");
}

TEST(ClientStateBuiltins, ButtonsFatigueEnterTimeAndEye) {
    PlayerFixture f(RULES_UO);
    EXPECT_EQ(*f.on_player("meleebuttonpressed", {}), Value::integer(0));
    f.record().buttons = 0x4;
    EXPECT_EQ(*f.on_player("meleebuttonpressed", {}), Value::integer(1));

    ASSERT_TRUE(f.on_player("setfatigue", {Value::number(1.5f)}));
    // Fatigue is capped at 1, so 1.5 is stored as 1.0, while 0.25 is kept as given.
    EXPECT_EQ(*f.on_player("getfatigue", {}), Value::number(1.0f));
    ASSERT_TRUE(f.on_player("setfatigue", {Value::number(0.25f)}));
    EXPECT_EQ(*f.on_player("getfatigue", {}), Value::number(0.25f));
    EXPECT_EQ(f.player_error("setfatigue", {f.str("1")}), "setFatigue takes a number");

    ASSERT_TRUE(f.on_player("setentertime", {Value::integer(1234)}));
    EXPECT_EQ(f.record().enter_time, 1234);
    EXPECT_EQ(f.player_error("setentertime", {}), "setEnterTime takes a time");

    // For a player the eye is the point kept in the record; for another entity, such as the crate
    // below, it is the entity's origin.
    f.record().lookat_eye = {1, 2, 60};
    EXPECT_EQ(*f.on_player("geteye", {}), testing::vec(1, 2, 60));
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    ASSERT_TRUE(f.level->set_field(f.ctx, crate.number, crate.generation, f.atom("origin"), testing::vec(5, 6, 7)));
    EXPECT_EQ(*f.call("geteye", {}, gsc::Receiver::entity(crate.ent_id())), testing::vec(5, 6, 7));
}

TEST(ClientStateBuiltins, IsplayernumberNamesLivePlayersOnly) {
    PlayerFixture f(RULES_COD1_1_1);
    EXPECT_EQ(*f.call("isplayernumber", {Value::integer(0)}), Value::integer(1));
    EXPECT_EQ(*f.call("isplayernumber", {Value::integer(1)}), Value::integer(0));
    // Numbers out of range answer 0 like an unused client number, without an error.
    EXPECT_EQ(*f.call("isplayernumber", {Value::integer(-1)}), Value::integer(0));
    EXPECT_EQ(*f.call("isplayernumber", {Value::integer(1022)}), Value::integer(0));
    // A float is refused even when its value, 0.0, would name a live player.
    EXPECT_EQ(f.error_of("isplayernumber", {Value::number(0.0f)}), "isPlayerNumber takes a number");
}

TEST(ClientStateBuiltins, NormalHealthOfPlayersAndEntities) {
    PlayerFixture f(RULES_COD1_1_1);
    f.record().max_health = 100;
    f.record().health = 100;
    // For a player the value is a fraction of the maximum: 0.5 of 100 sets 50. The result is read
    // through the script field, which shows that field and builtin agree.
    ASSERT_TRUE(f.on_player("setnormalhealth", {Value::number(0.5f)}));
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    const std::optional<Value> health =
        f.level->read_field(f.ctx, f.player.number, f.player.generation, f.atom("health"));
    ASSERT_TRUE(health);
    EXPECT_EQ(*health, Value::integer(50));
    EXPECT_EQ(*f.on_player("getnormalhealth", {}), Value::number(0.5f));
    EXPECT_EQ(f.player_error("setnormalhealth", {f.str("1")}), "setNormalHealth takes a number");

    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    const gsc::Receiver on_crate = gsc::Receiver::entity(crate.ent_id());
    ASSERT_TRUE(f.level->set_field(f.ctx, crate.number, crate.generation, f.atom("health"), Value::integer(30)));
    // For an entity that is not a player the answer is the plain health as a float, 30, not a
    // fraction.
    EXPECT_EQ(*f.call("getnormalhealth", {}, on_crate), Value::number(30.0f));
}

TEST(ClientStateBuiltins, Cod2ClanAdsAndAimAssistRows) {
    PlayerFixture f(RULES_COD2);
    EXPECT_EQ(*f.on_player("getclanid", {}), Value::integer(0));
    for (const char* name : {"getclanname", "getclandescription", "getclanmotto", "getclanurl"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(*f.on_player(name, {}), f.str(""));
    }
    EXPECT_EQ(*f.on_player("playerads", {}), Value::number(0.0f));
    EXPECT_EQ(*f.on_player("enableaimassist", {}), Value());
    // The call has no effect to check here, but it still insists on an entity receiver.
    EXPECT_EQ(f.error_of("disableaimassist", {}), "needs an entity receiver");
}

}  // namespace
}  // namespace brov::game::builtins
