/*
 * Implements the script functions that give, take, query, load and drop weapons. A typical call
 * checks that the receiver is a player, resolves a weapon name to an index in the host's
 * weapon_table, then reads or changes that player's inventory record. Index 0 means no weapon, and
 * ammunition is reached through the definition's ammo_index and clip_index, not through the weapon
 * index. Weapon changes that the client must act on are also queued as client commands. Definition
 * queries need no player, and one function edits the ammunition of an item record instead of an
 * inventory.
 */
#include "game/cod4/weapon_builtins.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include <fmt/format.h>
#include "game/builtins/client.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/cod4/inventory.h"
#include "game/cod4/view_geometry.h"
#include "game/cod4/weapon_drop.h"

namespace brov::game::cod4 {

namespace {

// The position in these three tables is the number stored in the weapon definition, so reordering
// entries changes what scripts see. Class 3, for example, reads as "spread". Code that indexes
// them must check the size first.
constexpr std::array<std::string_view, 10> WEAPON_CLASS_NAMES{
    "rifle", "mg", "smg", "spread", "pistol", "grenade", "rocketlauncher", "turret", "non-player", "item"};
constexpr std::array<std::string_view, 4> INVENTORY_TYPE_NAMES{"primary", "offhand", "item", "altmode"};
constexpr std::array<std::string_view, 4> WEAPON_TYPE_NAMES{"bullet", "grenade", "projectile", "binoculars"};
// Matches the position of "primary" in INVENTORY_TYPE_NAMES, so the two must change together.
constexpr std::uint32_t PRIMARY_INVENTORY_TYPE = 0;
constexpr std::int32_t FIRE_TYPE_SINGLE_SHOT = 1;
constexpr std::uint32_t LAST_ACTION_SLOT = 4;
// Bounds the shift applied to gun_model_bits when a script asks for a model, so the bits tested
// are 0 to 15.
constexpr std::uint32_t MODEL_INDEX_LIMIT = 16;
// Sent to the client exactly as written, with the quotation marks as part of the command.
constexpr std::string_view GIVE_COMMAND_BYTES = "J \"1\"";
constexpr std::string_view DEFAULT_DROP_TAG = "tag_weapon_right";

std::span<const WeaponDefCod4> weapon_list(host::GameHost& host) { return cod4_host_state(host).weapon_table.records; }

// Returns a reference to the live record, so writes through it change the player's state at once.
// Inventories are indexed by entity number, so callers first run cod4_player_receiver on the
// script's receiver.
ClientInventoryCod4& inventory_of(host::GameHost& host, entity::EntityHandle player) {
    return brov::at(cod4_host_state(host).motion.inventory, player.number);
}

const WeaponDefCod4& weapon_def(host::GameHost& host, std::uint32_t weapon) {
    return brov::at(cod4_host_state(host).weapon_table.records, weapon);
}

gsc::Value text_value(gsc::vm::ScriptCtx& ctx, std::string_view text) { return gsc::Value::string(ctx.intern_exact(text)); }

// Turns an index into the name scripts see. Index 0 and indices past the table both become "none",
// so callers may pass a stored index without checking it first.
gsc::Value weapon_name_value(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t weapon) {
    const std::span<const WeaponDefCod4> list = weapon_list(host);
    if (weapon == 0 || weapon >= list.size()) return text_value(ctx, "none");
    return text_value(ctx, list[weapon].name);
}

// Strict form of the lookup, for functions where an unknown name is a script error. Those that
// quietly ignore unknown names use weapon_index_arg_cod4 or player_weapon_arg instead.
gsc::VmResult<std::uint32_t> known_weapon_arg(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                              std::span<const gsc::Value> args) {
    const gsc::VmResult<std::optional<std::uint32_t>> found = weapon_index_arg_cod4(host, ctx, args, 0);
    if (!found) return found.error();
    // Reading args[0] as an atom is valid here because the lookup has already refused a missing or
    // non-string argument.
    if (!*found) return gsc::VmError::custom(fmt::format("unknown weapon '{}'", ctx.atoms().text(args[0].as_atom())));
    return **found;
}

// Runs the player check, then finds the first argument's weapon.
struct PlayerWeapon {
    entity::EntityHandle player;
    // Empty when the argument was a string but no weapon has that name. Callers must test it
    // before use, since this case is not reported as an error.
    std::optional<std::uint32_t> weapon;
};
gsc::VmResult<PlayerWeapon> player_weapon_arg(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args) {
    // The receiver is checked before the argument, so a call on something that is not a player
    // reports that problem even when the weapon name is bad too.
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const gsc::VmResult<std::optional<std::uint32_t>> weapon = weapon_index_arg_cod4(host, ctx, args, 0);
    if (!weapon) return weapon.error();
    return PlayerWeapon{*player, *weapon};
}

// Sends one letter and the weapon index, so letter 'a' with weapon 12 becomes "a 12". The client
// receives the index and not the name.
void queue_weapon_command(host::GameHost& host, entity::EntityHandle player, char letter, std::uint64_t weapon) {
    builtins::push_client_command(host, player.number, fmt::format("{} {}", letter, weapon));
}

// A number argument truncated toward zero; BadType `text` when absent or
// not a number.
gsc::VmResult<std::int32_t> count_arg(std::span<const gsc::Value> args, std::size_t at, std::string_view text) {
    if (args.size() <= at) return gsc::VmError::bad_type(text);
    const gsc::VmResult<float> number = cod4_number_arg(args[at], text);
    if (!number) return number.error();
    // An integer is taken directly because a float holds whole numbers exactly only up to
    // 16777216; going through the float would turn 16777217 into 16777216. Other numbers are
    // truncated, so 4.9 gives 4.
    return args[at].kind() == gsc::ValueKind::Int ? args[at].as_int() : cod4_int_from_number(*number);
}

using DefQuery = gsc::Value (*)(gsc::vm::ScriptCtx&, host::GameHost&, const WeaponDefCod4&);
// Shared path for questions about a weapon's definition alone. No player or ownership is involved,
// and an unknown name stops the call with an error before the query runs.
gsc::VmResult<gsc::Value> definition_query(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                           std::span<const gsc::Value> args, DefQuery query) {
    const gsc::VmResult<std::uint32_t> weapon = known_weapon_arg(host, ctx, args);
    if (!weapon) return weapon.error();
    return query(ctx, host, weapon_def(host, *weapon));
}

// Common body of the clip and stock setters. The count is validated before the weapon name, so a
// bad count is an error even for an unknown weapon, while an unknown weapon with a good count is
// ignored. Ownership is not required.
gsc::VmResult<gsc::Value> set_ammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const gsc::Value> args, bool clip, std::string_view text) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() < 2) return gsc::VmError::bad_type(text);
    const gsc::VmResult<std::int32_t> count = count_arg(args, 1, text);
    if (!count) return count.error();
    const gsc::VmResult<std::optional<std::uint32_t>> weapon = weapon_index_arg_cod4(host, ctx, args, 0);
    if (!weapon) return weapon.error();
    if (!*weapon) return gsc::Value();
    ClientInventoryCod4& inv = inventory_of(host, *player);
    const WeaponDefCod4& def = weapon_def(host, **weapon);
    const auto clip_size = static_cast<std::int32_t>(def.clip_size);
    // A clip-only weapon keeps its rounds in the clip array, so a stock request for it also lands
    // there and is held to the clip size.
    if (clip || def.clip_only) {
        // With a clip size of 30, a count of 50 stores 30 and a count of -5 stores 0. The inner
        // max keeps the upper bound from falling below the lower one, which std::clamp does not
        // allow.
        brov::at(inv.ammoclip, def.clip_index) = std::clamp(*count, 0, std::max(clip_size, 0));
    } else {
        // The limit is computed from the inventory as well as the definition, so it may differ
        // between players and must be asked for at the time of the write.
        const std::int32_t most = max_ammo_cod4(inv, weapon_list(host), **weapon);
        brov::at(inv.ammo, def.ammo_index) = std::clamp(*count, 0, std::max(most, 0));
    }
    return gsc::Value();
}

}  // namespace

// Three outcomes must be kept apart: an error when the argument is missing or not a string, an
// empty optional when no weapon matches, and otherwise the table index.
gsc::VmResult<std::optional<std::uint32_t>> weapon_index_arg_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                  std::span<const gsc::Value> args, std::size_t at) {
    if (args.size() <= at || args[at].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("takes a weapon name");
    }
    const std::string_view name = ctx.atoms().text(args[at].as_atom());
    const std::span<const WeaponDefCod4> list = weapon_list(host);
    // The search starts at 1 because record 0 stands for no weapon. Names are compared folded, so
    // letter case in the script does not matter, and if two records share a name the lower index
    // wins.
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (equal_folded(list[i].name, name)) return std::optional<std::uint32_t>(static_cast<std::uint32_t>(i));
    }
    return std::optional<std::uint32_t>();
}

// Gives the weapon, then its starting ammunition, then tells the client. An unknown name does
// nothing, and a requested model that the weapon lacks falls back to model 0.
gsc::VmResult<gsc::Value> builtin_giveweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    if (!found->weapon) return gsc::Value();
    const std::uint32_t weapon = *found->weapon;
    std::uint32_t model = 0;
    if (args.size() > 1 && args[1].kind() == gsc::ValueKind::Int) {
        // The conversion to unsigned turns a negative request into a huge number, so the single
        // limit test rejects it as well and the shift stays in range. With gun_model_bits 0x9,
        // requests for 0 and 3 are accepted, and a request for 1 leaves the model at 0.
        const auto asked = static_cast<std::uint32_t>(args[1].as_int());
        if (asked < MODEL_INDEX_LIMIT && ((weapon_def(host, weapon).gun_model_bits >> asked) & 1u) != 0) model = asked;
    }
    ClientInventoryCod4& inv = inventory_of(host, found->player);
    // Must be read before the weapon is given, because afterwards a new weapon could no longer be
    // told from one the player already had, and the ammunition step depends on that.
    const bool owned = owns_weapon_cod4(inv, weapon);
    const std::int32_t given = give_weapon_cod4(inv, weapon_list(host), weapon, static_cast<std::uint8_t>(model));
    // Result 2 ends the call with no ammunition added and no command queued. Result 1 continues
    // and also queues the 'C' command ahead of the general one.
    if (given == 2) return gsc::Value();
    give_start_ammo_cod4(inv, weapon_list(host), weapon, owned);
    if (given == 1) queue_weapon_command(host, found->player, 'C', weapon);
    builtins::push_client_command(host, found->player.number, std::string(GIVE_COMMAND_BYTES));
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_takeweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    // An unknown name is ignored, and ownership is not tested here, so the take itself has to cope
    // with a weapon the player does not hold.
    if (found->weapon) take_weapon_cod4(inventory_of(host, found->player), weapon_list(host), *found->weapon);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_takeallweapons_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                      std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    ClientInventoryCod4& inv = inventory_of(host, *player);
    // The owned weapons are listed before the first one is taken, so changes made by a take cannot
    // affect which weapons the scan finds.
    std::vector<std::uint64_t> owned;
    for (std::uint64_t w = 1; w < INVENTORY_SLOTS_COD4; ++w) {
        if (owns_weapon_cod4(inv, w)) owned.push_back(w);
    }
    for (const std::uint64_t w : owned) take_weapon_cod4(inv, weapon_list(host), w);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_hasweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    // An unknown name answers 0 like a weapon that is not held, so scripts can probe for names
    // without raising an error.
    const bool owned = found->weapon && owns_weapon_cod4(inventory_of(host, found->player), *found->weapon);
    return gsc::Value::integer(owned ? 1 : 0);
}

gsc::VmResult<gsc::Value> builtin_getweaponslist_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                      std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const ClientInventoryCod4& inv = inventory_of(host, *player);
    const gsc::ArrayId list = ctx.new_array();
    std::int32_t at = 0;
    for (std::uint64_t w = 1; w < INVENTORY_SLOTS_COD4; ++w) {
        // The key advances only when a weapon is added, so the array runs from 0 without gaps, in
        // order of weapon index. Holding weapons 4 and 9 gives keys 0 and 1.
        if (owns_weapon_cod4(inv, w)) ctx.array_set(list, gsc::ArrayKey::int_key(at++), weapon_name_value(host, ctx, w));
    }
    return gsc::Value::array(list);
}

gsc::VmResult<gsc::Value> builtin_getcurrentweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        gsc::Receiver self, std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // Yields "none" when the player has no weapon in hand, since the stored index is then 0.
    return weapon_name_value(host, ctx, inventory_of(host, *player).weapon);
}

gsc::VmResult<gsc::Value> builtin_getcurrentoffhand_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    return weapon_name_value(host, ctx, inventory_of(host, *player).offHandIndex);
}

// Asks the client to switch and leaves the inventory's current weapon untouched, so a later
// getcurrentweapon call need not show the new weapon at once. Returns 1 when the request was
// queued and 0 when the weapon is not held; an unknown name is an error.
gsc::VmResult<gsc::Value> builtin_switchtoweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                      std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const gsc::VmResult<std::uint32_t> weapon = known_weapon_arg(host, ctx, args);
    if (!weapon) return weapon.error();
    if (!owns_weapon_cod4(inventory_of(host, *player), *weapon)) return gsc::Value::integer(0);
    queue_weapon_command(host, *player, 'a', *weapon);
    return gsc::Value::integer(1);
}

gsc::VmResult<gsc::Value> builtin_switchtooffhand_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const gsc::VmResult<std::uint32_t> weapon = known_weapon_arg(host, ctx, args);
    if (!weapon) return weapon.error();
    ClientInventoryCod4& inv = inventory_of(host, *player);
    if (!owns_weapon_cod4(inv, *weapon)) return gsc::Value::integer(0);
    // Unlike the main weapon switch, the off-hand choice is recorded on the server right away, so
    // getcurrentoffhand reports it from here on.
    inv.offHandIndex = *weapon;
    queue_weapon_command(host, *player, 'C', *weapon);
    return gsc::Value::integer(1);
}

gsc::VmResult<gsc::Value> builtin_setspawnweapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                      std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    ClientInventoryCod4& inv = inventory_of(host, found->player);
    // Unknown and unowned weapons are both ignored without a result that tells them apart, unlike
    // the switch functions, which report 0 or an error.
    if (!found->weapon || !owns_weapon_cod4(inv, *found->weapon)) return gsc::Value();
    const std::uint32_t w = *found->weapon;
    // weaponold is a bit set in 32-bit words with one bit per weapon index. Weapon 37 is word 1,
    // bit 5. The bit is only ever set here, so marks for other weapons remain.
    inv.weaponold[w / 32] |= 1u << (w % 32);
    queue_weapon_command(host, found->player, 'a', w);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_getoffhandsecondaryclass_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                gsc::Receiver self, std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // Only the value 1 reads as "flash"; every other stored value reads as "smoke", including 0.
    return text_value(ctx, inventory_of(host, *player).offhandSecondary == 1 ? "flash" : "smoke");
}

gsc::VmResult<gsc::Value> builtin_setoffhandsecondaryclass_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::custom("Incorrect number of parameters.\n");
    }
    const std::string_view name = ctx.atoms().text(args[0].as_atom());
    // The comparison is exact, so "Flash" is refused, although weapon names elsewhere are matched
    // without regard to case.
    if (name != "smoke" && name != "flash") {
        return gsc::VmError::custom("Must specify either 'smoke' or 'flash' class to set secondary offhand to.\n");
    }
    inventory_of(host, *player).offhandSecondary = name == "flash" ? 1 : 0;
    return gsc::Value();
}

// Binds one of four action slots to a weapon or a mode. All arguments are validated before the
// inventory is touched, so a call that fails leaves the slot as it was.
gsc::VmResult<gsc::Value> builtin_setactionslot_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                     std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const gsc::VmResult<std::int32_t> slot = count_arg(args, 0, "setActionSlot takes a slot");
    if (!slot) return slot.error();
    // The slot has already been truncated, so 4.9 counts as slot 4 while 0.5 becomes 0 and is
    // refused.
    if (*slot < 1 || *slot > static_cast<std::int32_t>(LAST_ACTION_SLOT)) {
        return gsc::VmError::custom(fmt::format("Invalid slot ({}) given, expecting 1 - 4\n", *slot));
    }
    if (args.size() < 2 || args[1].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("setActionSlot takes an option");
    }
    const std::string option = fold_name(ctx.atoms().text(args[1].as_atom()));
    std::uint8_t type = 0;
    // Filled only by the "weapon" option. The other options leave it empty, which later keeps the
    // slot's stored parameter unchanged.
    std::optional<std::uint32_t> parameter;
    if (option == "weapon") {
        const gsc::VmResult<std::optional<std::uint32_t>> weapon = weapon_index_arg_cod4(host, ctx, args, 2);
        if (!weapon) return weapon.error();
        if (!*weapon) return gsc::VmError::custom("Unknown weapon name given to setActionSlot.\n");
        type = 1;
        parameter = **weapon;
    } else if (option == "altmode") {
        type = 2;
    } else if (option == "nightvision") {
        // An empty option passes through all the branches and leaves type 0, which is how a script
        // clears a slot. Any other unknown text is an error.
        type = 3;
    } else if (!option.empty()) {
        return gsc::VmError::custom(
            "Invalid option: expected \"weapon\", \"altweapon\", or \"nightvision\".\n");
    }
    ClientInventoryCod4& inv = inventory_of(host, *player);
    // Scripts count slots from 1 and the arrays from 0, so slot 4 is index 3. The range check
    // above is what keeps this subtraction within bounds.
    const auto index = static_cast<std::size_t>(*slot - 1);
    inv.actionSlotType[index] = type;
    if (parameter) inv.actionSlotParam[index] = *parameter;
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_givemaxammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                   std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    ClientInventoryCod4& inv = inventory_of(host, found->player);
    if (!found->weapon || !owns_weapon_cod4(inv, *found->weapon)) return gsc::Value();
    const std::uint32_t w = *found->weapon;
    // Measures the room left in the ammunition pool, which is found by ammo_index. With a limit of
    // 90 and 30 held, 60 are added.
    const std::int32_t missing =
        max_ammo_cod4(inv, weapon_list(host), w) - brov::at(inv.ammo, weapon_def(host, w).ammo_index);
    // A full or overfull pool gives zero or less, and skipping it means that this function never
    // takes rounds away.
    if (missing > 0) add_ammo_cod4(inv, weapon_list(host), w, missing, false);
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_givestartammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                     std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    ClientInventoryCod4& inv = inventory_of(host, found->player);
    if (found->weapon && owns_weapon_cod4(inv, *found->weapon)) {
        // Passes false, the value that builtin_giveweapon_cod4 passes for a weapon the player did
        // not hold before, so the grant is made on the same terms as for a new weapon.
        give_start_ammo_cod4(inv, weapon_list(host), *found->weapon, false);
    }
    return gsc::Value();
}

gsc::VmResult<gsc::Value> builtin_getweaponammoclip_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    if (!found->weapon) return gsc::Value::integer(0);
    // The count belongs to the clip index, so weapons whose definitions share that index report
    // the same number. Ownership is not checked, and an unknown name reads as 0.
    return gsc::Value::integer(
        brov::at(inventory_of(host, found->player).ammoclip, weapon_def(host, *found->weapon).clip_index));
}

gsc::VmResult<gsc::Value> builtin_getweaponammostock_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    if (!found->weapon) return gsc::Value::integer(0);
    const WeaponDefCod4& def = weapon_def(host, *found->weapon);
    const ClientInventoryCod4& inv = inventory_of(host, found->player);
    // For a clip-only weapon the stock is its clip count, the same place set_ammo writes to, so a
    // value set as stock is read back from where it was stored.
    return gsc::Value::integer(def.clip_only ? brov::at(inv.ammoclip, def.clip_index) : brov::at(inv.ammo, def.ammo_index));
}

gsc::VmResult<gsc::Value> builtin_setweaponammoclip_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args) {
    return set_ammo(host, ctx, self, args, true, "setWeaponAmmoClip takes a count");
}

gsc::VmResult<gsc::Value> builtin_setweaponammostock_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args) {
    return set_ammo(host, ctx, self, args, false, "setWeaponAmmoStock takes a count");
}

gsc::VmResult<gsc::Value> builtin_anyammoforweaponmodes_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    const bool any =
        found->weapon && any_ammo_for_weapon_modes(cod4_host_state(host), found->player.number, *found->weapon);
    return gsc::Value::integer(any ? 1 : 0);
}

// Turns a held weapon into an item in the world and returns that entity. An unknown name, a weapon
// without ammunition or a drop that makes no item all return an empty value, but only the second
// of these still removes the weapon.
gsc::VmResult<gsc::Value> builtin_dropitem_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    if (!found->weapon) return gsc::Value();
    const std::uint32_t w = *found->weapon;
    const std::uint32_t client = found->player.number;
    // A weapon with no ammunition is simply taken away; no item is created for other players to
    // pick up.
    if (!weapon_has_ammo(cod4_host_state(host), client, w)) {
        take_weapon_cod4(inventory_of(host, found->player), weapon_list(host), w);
        return gsc::Value();
    }
    // A missing tag, or one that is not a string, falls back to the default tag instead of raising
    // an error.
    const std::string tag = args.size() > 1 && args[1].kind() == gsc::ValueKind::String
                                ? std::string(ctx.atoms().text(args[1].as_atom()))
                                : std::string(DEFAULT_DROP_TAG);
    const gsc::VmResult<std::optional<entity::EntityHandle>> item =
        cod4_drop_weapon(host, ctx, client, w, tag, std::nullopt);
    if (!item) return item.error();
    if (!*item) return gsc::Value();
    // Taken only after the drop has produced an item. The two returns above leave the weapon with
    // the player, so a drop that fails does not cost them the weapon.
    take_weapon_cod4(inventory_of(host, found->player), weapon_list(host), w);
    return gsc::Value::entity(gsc::EntId{(*item)->number, (*item)->generation});
}

gsc::VmResult<gsc::Value> builtin_weaponclipsize_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                      std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx&, host::GameHost&, const WeaponDefCod4& def) {
        return gsc::Value::integer(static_cast<std::int32_t>(def.clip_size));
    });
}

gsc::VmResult<gsc::Value> builtin_weaponmaxammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                     std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx&, host::GameHost&, const WeaponDefCod4& def) {
        return gsc::Value::integer(static_cast<std::int32_t>(def.max_ammo));
    });
}

gsc::VmResult<gsc::Value> builtin_weaponstartammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                       std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx&, host::GameHost&, const WeaponDefCod4& def) {
        return gsc::Value::integer(static_cast<std::int32_t>(def.start_ammo));
    });
}

gsc::VmResult<gsc::Value> builtin_isweaponcliponly_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                        std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx&, host::GameHost&, const WeaponDefCod4& def) {
        return gsc::Value::integer(def.clip_only ? 1 : 0);
    });
}

gsc::VmResult<gsc::Value> builtin_weaponinventorytype_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           gsc::Receiver, std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx& c, host::GameHost&, const WeaponDefCod4& def) {
        // A type past the end of the table gives empty text, so definitions with unexpected
        // numbers do not read outside the array.
        return text_value(c, def.inventory_type < INVENTORY_TYPE_NAMES.size() ? INVENTORY_TYPE_NAMES[def.inventory_type]
                                                                              : std::string_view());
    });
}

gsc::VmResult<gsc::Value> builtin_weaponaltweaponname_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           gsc::Receiver, std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx& c, host::GameHost& h, const WeaponDefCod4& def) {
        // A weapon without an alternate has index 0 here, which the name helper reports as "none".
        return weapon_name_value(h, c, def.alt_weapon_index);
    });
}

gsc::VmResult<gsc::Value> builtin_weaponclass_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                   std::span<const gsc::Value> args) {
    const gsc::VmResult<std::optional<std::uint32_t>> weapon = weapon_index_arg_cod4(host, ctx, args, 0);
    if (!weapon) return weapon.error();
    // Here an unknown weapon name is an ordinary answer, "none", whereas the neighbouring
    // definition queries raise an error for it.
    if (!*weapon) return text_value(ctx, "none");
    const std::uint32_t kind = weapon_def(host, **weapon).weapon_class;
    return text_value(ctx, kind < WEAPON_CLASS_NAMES.size() ? WEAPON_CLASS_NAMES[kind] : std::string_view());
}

gsc::VmResult<gsc::Value> builtin_weapontype_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                  std::span<const gsc::Value> args) {
    return definition_query(host, ctx, args, [](gsc::vm::ScriptCtx& c, host::GameHost&, const WeaponDefCod4& def) {
        return text_value(c, def.weapon_type < WEAPON_TYPE_NAMES.size() ? WEAPON_TYPE_NAMES[def.weapon_type]
                                                                         : std::string_view());
    });
}

namespace {

// The weapon's value of a move parameter from the weapon cache; none while
// the cache holds no parameters for it.
gsc::VmResult<std::optional<std::int32_t>> weapon_param(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        std::span<const gsc::Value> args, std::uint16_t param) {
    const gsc::VmResult<std::uint32_t> weapon = known_weapon_arg(host, ctx, args);
    if (!weapon) return weapon.error();
    // These parameters live in the weapon cache and not in the definition table, but both are
    // addressed by the same weapon index. The cache may have no record for a weapon that the table
    // knows.
    const WeaponRecordCod4* record = cod4_host_state(host).weapon_cache.weapon(static_cast<std::int32_t>(*weapon));
    if (record == nullptr || !record->params) return std::optional<std::int32_t>();
    return std::optional<std::int32_t>(record->params->i32(param));
}

gsc::VmResult<gsc::Value> param_is(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args,
                                   std::uint16_t param, std::int32_t value) {
    const gsc::VmResult<std::optional<std::int32_t>> got = weapon_param(host, ctx, args, param);
    if (!got) return got.error();
    // Missing parameters count as no match, so a script gets 0 both when the value differs and
    // when the cache has nothing to compare.
    return gsc::Value::integer(*got && **got == value ? 1 : 0);
}

gsc::VmResult<gsc::Value> param_set(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args,
                                    std::uint16_t param) {
    const gsc::VmResult<std::optional<std::int32_t>> got = weapon_param(host, ctx, args, param);
    if (!got) return got.error();
    // Treats any value other than zero as set, negative ones included, and missing parameters as
    // not set.
    return gsc::Value::integer(*got && **got != 0 ? 1 : 0);
}

// Divides the rounds held by a reference amount that of_most selects. Unknown and unowned weapons
// give 0. The result is not capped: 45 rounds against 180 give 0.25, while 90 against a start
// amount of 60 give 1.5.
gsc::VmResult<gsc::Value> ammo_fraction(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const gsc::Value> args, bool of_most) {
    const gsc::VmResult<PlayerWeapon> found = player_weapon_arg(host, ctx, self, args);
    if (!found) return found.error();
    if (!found->weapon) return gsc::Value::number(0.0f);
    const ClientInventoryCod4& inv = inventory_of(host, found->player);
    if (!owns_weapon_cod4(inv, *found->weapon)) return gsc::Value::number(0.0f);
    const WeaponDefCod4& def = weapon_def(host, *found->weapon);
    const std::int32_t held =
        def.clip_only ? brov::at(inv.ammoclip, def.clip_index) : brov::at(inv.ammo, def.ammo_index);
    std::int32_t whole = 0;
    // A clip-only weapon is measured against its clip size whichever fraction was asked for,
    // because held was read from the clip array as well.
    if (def.clip_only) {
        whole = static_cast<std::int32_t>(def.clip_size);
    } else if (of_most) {
        whole = max_ammo_cod4(inv, weapon_list(host), *found->weapon);
    } else {
        whole = static_cast<std::int32_t>(def.start_ammo);
    }
    // Guards the division: a weapon whose reference amount is zero reports 0 and not an infinity
    // or NaN.
    if (whole <= 0) return gsc::Value::number(0.0f);
    return gsc::Value::number(static_cast<float>(held) / static_cast<float>(whole));
}

}  // namespace

gsc::VmResult<gsc::Value> builtin_weaponissemiauto_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                        std::span<const gsc::Value> args) {
    // The parameter is looked up by name and its value compared, so a cached weapon with any other
    // fire type answers 0.
    return param_is(host, ctx, args, brov::cod4::weapon_move_param_cod4("fireType"), FIRE_TYPE_SINGLE_SHOT);
}

gsc::VmResult<gsc::Value> builtin_weaponisboltaction_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver, std::span<const gsc::Value> args) {
    return param_set(host, ctx, args, brov::cod4::weapon_move_param_cod4("boltAction"));
}

gsc::VmResult<gsc::Value> builtin_isweapondetonationtimed_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               gsc::Receiver, std::span<const gsc::Value> args) {
    return param_set(host, ctx, args, brov::cod4::weapon_move_param_cod4("timedDetonation"));
}

gsc::VmResult<gsc::Value> builtin_getweaponslistprimaries_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               gsc::Receiver self, std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const ClientInventoryCod4& inv = inventory_of(host, *player);
    const std::span<const WeaponDefCod4> list = weapon_list(host);
    const gsc::ArrayId out = ctx.new_array();
    std::int32_t at = 0;
    // Bounded by the table as well as the inventory, because list[w] is read directly below. The
    // general weapon list needs only the inventory bound, as its name helper checks the table size
    // itself.
    for (std::uint64_t w = 1; w < INVENTORY_SLOTS_COD4 && w < list.size(); ++w) {
        // Inventory type is tested as well as ownership, so held off-hand, item and alternate-mode
        // weapons are left out. The keys still run from 0 without gaps.
        if (!owns_weapon_cod4(inv, w) || list[w].inventory_type != PRIMARY_INVENTORY_TYPE) continue;
        ctx.array_set(out, gsc::ArrayKey::int_key(at++), weapon_name_value(host, ctx, w));
    }
    return gsc::Value::array(out);
}

gsc::VmResult<gsc::Value> builtin_getfractionmaxammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args) {
    return ammo_fraction(host, ctx, self, args, true);
}

gsc::VmResult<gsc::Value> builtin_getfractionstartammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                            gsc::Receiver self, std::span<const gsc::Value> args) {
    return ammo_fraction(host, ctx, self, args, false);
}

gsc::VmResult<gsc::Value> builtin_playerads_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                 std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    const HostState& state = cod4_host_state(host);
    // The number is checked against the record list, and the slot may also hold no player data. In
    // both cases the function falls through to 0 and raises no error.
    if (player->number < state.client_records.size()) {
        if (const auto& record = state.client_records[player->number].player) {
            return gsc::Value::number(view_fields_from_slots_cod4(record->ps).fWeaponPosFrac);
        }
    }
    return gsc::Value::number(0.0f);
}

// Sets clip and stock on a weapon lying in the world, for its main weapon with mode 0 or its
// alternate with mode 1. All arguments are validated before the item is searched for, so bad
// counts are errors even when the entity is not a known item.
gsc::VmResult<gsc::Value> builtin_itemweaponsetammo_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                         std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> item = cod4_entity_receiver(self);
    // A receiver that is not an entity ends the call quietly, before any argument is looked at, so
    // its bad arguments go unreported.
    if (!item) return gsc::Value();
    constexpr std::string_view number_text = "expected a number";
    const gsc::VmResult<std::int32_t> clip = count_arg(args, 0, number_text);
    if (!clip) return clip.error();
    const gsc::VmResult<std::int32_t> stock = count_arg(args, 1, number_text);
    if (!stock) return stock.error();
    // The test sees truncated values, so -0.5 has already become 0 and is accepted, while -1 is
    // refused.
    if (*clip < 0 || *stock < 0) return gsc::VmError::custom("Ammo count must not be negative");
    std::int32_t mode = 0;
    if (args.size() > 2) {
        const gsc::VmResult<std::int32_t> asked = count_arg(args, 2, number_text);
        if (!asked) return asked.error();
        if (*asked != 0 && *asked != 1) return gsc::VmError::custom("Value out of range.  Allowed values: 0 to 2");
        mode = *asked;
    }
    HostState& cod4 = cod4_host_state(host);
    const auto found = std::find_if(cod4.items.begin(), cod4.items.end(),
                                    [&](const ItemRecordCod4& record) { return record.entity == *item; });
    // An entity may be valid without being a weapon item. With no matching item record there is
    // nothing to change, and the call ends without an error.
    if (found == cod4.items.end()) return gsc::Value();
    const std::uint32_t weapon = mode == 0 ? found->weapon : found->alternate_weapon;
    // Mode 1 on an item that has no alternate weapon finds index 0 and stops here, before the
    // table is indexed.
    if (weapon == 0 || weapon >= cod4.weapon_table.records.size()) return gsc::Value();
    // The clip limit comes from the weapon that mode selected, so the alternate is held to its own
    // clip size. With a size of 30, a request for 50 stores 30, while the stock is stored as
    // given.
    const auto clip_size = static_cast<std::int32_t>(cod4.weapon_table.records[weapon].clip_size);
    (mode == 0 ? found->stock : found->alternate_stock) = *stock;
    (mode == 0 ? found->clip : found->alternate_clip) = std::min(*clip, clip_size);
    return gsc::Value();
}

}  // namespace brov::game::cod4
