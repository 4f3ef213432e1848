/*
 * Carries out script calls about players: weapons and ammo, menus, client cvars, screen effects,
 * placement, chat and test clients. The usual path is to resolve the receiver to a player, check
 * the arguments, edit that client's game record, and queue a text command, ammo change or client
 * op on the host. Record edits are made during the call, so a later builtin in the same script
 * already reads the new values. Weapons are passed around as 1-based indexes, where 0 stands for
 * none, and the game's rules decide which name list gives the index. A player without a record is
 * tolerated: reads fall back to a default and record writes are skipped.
 */
#include "game/builtins/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/command_text.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "game/area/area_tree.h"
#include "game/bodies/body_queue.h"
#include "game/builtins/entity.h"
#include "game/builtins/io.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/commands/say.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/items.h"
#include "game/item.h"
#include "game/item_drop.h"
#include "game/script/clients.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::builtins {

namespace {

using engine::ConfigStringKind;
using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;
using weapon::WeaponDef;

// One bound for three things: the bits of the held-weapon mask and the entries used of the stock
// and clip arrays. The helpers below test an index against it before they shift or subscript.
constexpr std::uint32_t HELD_LIMIT = 64;
// The contents mask that positionWouldTelefrag hands to the area search, so that it looks for
// players and not for everything in the box.
constexpr std::uint32_t PLAYER_CONTENTS = 0x2000000u;
// The player box starts at the origin's own height and reaches 15 units to each side. setOrigin
// supplies the top from the player's height. positionWouldTelefrag writes the same 15 units out by
// hand, so a change of width has to be made in both places.
constexpr math::Vec3 PLAYER_MINS{-15.0f, -15.0f, 0.0f};

// The switch between the two sets of weapon behaviour in this code. It selects the name list,
// whether a give needs a matching item, whether turret classes are told apart, and how giveMaxAmmo
// and setWeaponSlotWeapon treat ammunition.
bool cod2_weapon_rules(const host::GameHost& host) { return host.rules().cod2_weapon_rules; }

// A semicolon or a line break ends a command on the client's command line.
bool ends_client_command(char c) { return c == ';' || c == '\n' || c == '\r'; }

// A cvar name the client reads as one word: printable, no quote, no space
// and nothing that ends a command.
bool is_client_cvar_name(std::string_view name) {
    // The empty test is needed because all_of accepts an empty range. The cast to unsigned char
    // keeps bytes from 0x80 up out of the negative range, where they would fail the comparison
    // with 0x20 on platforms with a signed char; with it they are accepted.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F && c != '"' && !ends_client_command(c);
    });
}

// The result can be null, and callers either test it or pass it to the helpers below, which accept
// null.
host::ClientGameState* record_of(host::GameHost& host, std::uint32_t client) {
    host::ClientGameState* r = host.client_record(client);
    return r;
}

// The index here is a definition's ammo_index, not a weapon index. Weapons whose definitions share
// an ammo_index therefore draw on one stock. A null record or an index of 64 or more reads as 0
// rounds.
std::int32_t stock_of(const host::ClientGameState* r, std::uint32_t index) {
    return r != nullptr && index < HELD_LIMIT ? r->ammo[index] : 0;
}
// The counterpart for loaded rounds, looked up by the definition's clip_index, which is a separate
// numbering from ammo_index. It has the same fallback of 0.
std::int32_t clip_count_of(const host::ClientGameState* r, std::uint32_t index) {
    return r != nullptr && index < HELD_LIMIT ? r->ammo_in_clip[index] : 0;
}
// Weapon w is held when bit w of the mask is set, so a mask of binary 1010 holds weapons 1 and 3.
// The range test has to stand before the shift, because shifting by the full width of the type or
// more is undefined.
bool holds(const host::ClientGameState* r, std::uint32_t w) {
    return r != nullptr && w < HELD_LIMIT && ((r->weapons >> w) & 1u) != 0;
}

// Goes through set_client_ammo, which changes the record as well as the queue. Code that calls
// stock_of or clip_count_of after this sees the new count, so old values have to be read first.
void queue_count(host::GameHost& host, std::uint32_t client, std::uint8_t kind, std::uint64_t index,
                 std::int16_t value) {
    host::AmmoChange change;
    change.client = client;
    change.kind = kind;
    change.index = index;
    change.value = value;
    set_client_ammo(host, change);
}

// The weapon name of the first argument: "that builtin takes a weapon name",
// "no such weapon".
VmResult<std::pair<std::string, std::uint32_t>> weapon_name_arg(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                std::span<const Value> args) {
    // An absent argument and one of the wrong kind give the same error. setWeaponSlotWeapon relies
    // on this when it passes on a span that may be empty.
    if (args.empty() || args[0].kind() != ValueKind::String) {
        return VmError::bad_type("that builtin takes a weapon name");
    }
    // The name is returned together with the index because weapon_give_check still has to resolve
    // an item by name.
    std::string name = text_of(ctx, args[0]);
    const std::optional<std::uint32_t> w = weapon_index_by_name(host, name);
    if (!w) return VmError::bad_type("no such weapon");
    return std::pair<std::string, std::uint32_t>{std::move(name), *w};
}

// The player receiver and the weapon name of the first argument.
struct PlayerWeapon {
    // The player's entity number, which this code also uses as the client slot for records,
    // commands and ammo changes.
    std::uint32_t client = 0;
    std::string name;
    // A 1-based index from weapon_index_by_name. The 0 here is just the value before it is filled
    // in; a successful lookup does not produce it.
    std::uint32_t weapon = 0;
};
// The receiver is resolved before the arguments are looked at, so a call on something that is not
// a player reports that error even when its weapon name is bad too.
VmResult<PlayerWeapon> player_weapon_args(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    auto named = weapon_name_arg(host, ctx, args);
    if (!named) return named.error();
    return PlayerWeapon{player->number, std::move(named->first), named->second};
}

// Turns a slot name into the number used to subscript weapon_slots. The match is exact and
// case-sensitive, and a successful result lies between 1 and 7.
VmResult<std::uint32_t> weapon_slot_arg(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) {
        return VmError::bad_type("that builtin takes a weapon slot name");
    }
    const std::string_view name = ctx.atoms().text(args[0].as_atom());
    // The position in this list is the slot number less one: "pistol" stands at position 2 and
    // gives slot 3. Reordering or inserting names would make scripts address other slots of the
    // record.
    static constexpr std::array<std::string_view, 7> NAMES = {"primary", "primaryb",     "pistol",   "grenade",
                                                              "smokegrenade", "satchel", "binocular"};
    for (std::uint32_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) return i + 1;
    }
    return VmError::bad_type("no such weapon slot");
}

// The count is the second argument, since the first is the slot name. A float is converted with
// saturation, so a huge value ends at the limit of the integer type. Negative counts pass here and
// are raised to 0 in set_slot_count.
VmResult<std::int32_t> round_count_arg(std::span<const Value> args) {
    if (args.size() < 2) return VmError::bad_type("that builtin takes a round count");
    if (args[1].kind() == ValueKind::Int) return args[1].as_int();
    if (args[1].kind() == ValueKind::Float) return saturating_i32(static_cast<double>(args[1].as_float()));
    return VmError::bad_type("that builtin takes a round count");
}

// Decides whether a give may go ahead. A weapon already held passes, and so does every weapon
// under the CoD2 rules. Otherwise the name has to resolve to an item, and that lookup's error
// becomes the builtin's error.
gsc::VmResult<void> weapon_give_check(host::GameHost& host, std::uint32_t client, std::string_view name,
                                      std::uint32_t w) {
    if (holds(record_of(host, client), w)) return {};
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), w);
    // Turret-class weapons are let through without an item. The callers then leave out the held
    // bit for them, so they never count as carried through this path.
    if (!cod2_weapon_rules(host) && def != nullptr && weapon_is_turret_class(*def, host)) return {};
    if (cod2_weapon_rules(host)) return {};
    return host::resolve_item_by_name(host, name);
}

// Edits a WeaponState copy with the shared weapon code and writes back the mask and the slots. The
// two must be stored together, or a weapon could be held without appearing in its slot. Ammunition
// is left to the caller.
void give_weapon_bit(host::GameHost& host, std::uint32_t client, std::uint32_t w, std::uint32_t slot) {
    host::ClientGameState* r = record_of(host, client);
    if (r == nullptr) return;
    WeaponState s = client_weapon_state(*r);
    weapon_bit_set(s, level_weapon_defs(host), w, slot);
    r->weapons = s.weapon_bits;
    for (std::size_t i = 0; i < r->weapon_slots.size(); ++i) r->weapon_slots[i] = static_cast<std::uint8_t>(s.slots[i]);
}

// The reverse of give_weapon_bit, with the same copy and write-back. It stores the mask and the
// slots only; neither the rounds nor the weapon in hand is changed here, so callers clear
// ammunition themselves.
void take_weapon_bit(host::GameHost& host, std::uint32_t client, std::uint32_t w) {
    host::ClientGameState* r = record_of(host, client);
    if (r == nullptr) return;
    WeaponState s = client_weapon_state(*r);
    remove_weapon_bit(s, level_weapon_defs(host), w);
    r->weapons = s.weapon_bits;
    for (std::size_t i = 0; i < r->weapon_slots.size(); ++i) r->weapon_slots[i] = static_cast<std::uint8_t>(s.slots[i]);
}

// Adds `count` rounds to the weapon's stock, through the clip first when
// `fill_clip` or clip-only.
void add_rounds(host::GameHost& host, std::uint32_t client, const WeaponDef& def, std::int32_t count,
                bool fill_clip) {
    const host::ClientGameState* r = record_of(host, client);
    // The sum is made in 64 bits because a large count added to the present stock could overflow
    // 32 bits. Both old counts are read before the queue calls below overwrite them in the record.
    std::int64_t pool = static_cast<std::int64_t>(count) + stock_of(r, def.ammo_index);
    std::int64_t clip = clip_count_of(r, def.clip_index);
    if (fill_clip || def.clipOnly) {
        // Fills the clip from the pool as far as the rounds go. With a clip size of 30, 10 loaded,
        // 50 in stock and 20 added, the pool is 70, 20 rounds move, and the result is 30 loaded
        // and 50 in stock. If the clip holds more than its size, the move is negative and the
        // excess returns to the pool.
        const std::int64_t move = std::min<std::int64_t>(def.clipSize - clip, pool);
        pool -= move;
        clip += move;
    }
    const std::int64_t new_clip = def.clipOnly && clip >= def.clipSize ? def.clipSize : clip;
    queue_count(host, client, host::AmmoChange::SET_CLIP, def.clip_index, clamp_i16(new_clip));
    // Rounds above maxAmmo are dropped: a pool of 250 with a maximum of 200 stores 200. A
    // clip-only weapon keeps no stock, so what did not fit its clip is lost. Both counts are
    // queued even when they did not change.
    const std::int64_t new_stock = std::min<std::int64_t>(def.clipOnly ? 0 : pool, def.maxAmmo);
    queue_count(host, client, host::AmmoChange::SET_STOCK, def.ammo_index, clamp_i16(new_stock));
}

// Adds the difference up to startAmmo and leaves a stock that is already there or above alone.
// With startAmmo 90 and 60 in stock it adds 30. When the clip is filled too, its rounds come out
// of the same pool, so the stock can end below startAmmo: from nothing, with a clip of 30, it ends
// at 30 loaded and 60 in stock.
void top_up_start_ammo(host::GameHost& host, std::uint32_t client, const WeaponDef& def, bool fill_clip) {
    const std::int64_t diff =
        static_cast<std::int64_t>(def.startAmmo) - stock_of(record_of(host, client), def.ammo_index);
    // A negative stock could push the difference past the 32-bit range, so it is capped before the
    // cast.
    if (diff >= 1) add_rounds(host, client, def, static_cast<std::int32_t>(std::min<std::int64_t>(diff, 2147483647)), fill_clip);
}

// A missing definition gives slot 0, a number that weapon_slot_arg never returns.
std::uint32_t slot_number_of(const WeaponDef* def) {
    if (def == nullptr) return 0;
    return static_cast<std::uint32_t>(weapon::parse_weapon_slot(*def));
}

// 182.04445 and 360 / 65536: the round trip of an angle through 16 bits.
float angle_round_trip(double x) {
    // The integer goes through unsigned 32 bits to 16, which wraps it round the circle, so the
    // result lies from 0 up to but not including 360. An angle of 90 becomes 16384 and comes back
    // as 90, while -90 comes back as about 270.
    const std::int32_t n = saturating_i32(x * static_cast<double>(182.04445f));
    return static_cast<float>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(n))) * 0.0054931640625f;
}
// The signed shortest turn from b to a, above -180 and at most 180. For a = 10 and b = 350 the raw
// difference is -340, which wraps to about 20. For a = 350 and b = 10 it is 340, which wraps and
// then folds to about -20.
float clamp_delta(const host::ViewClamp& clamp, float a, float b) {
    // Mode 0 subtracts in double precision and the other modes in float. The two can differ in the
    // last bits and so land on different 16-bit steps.
    const double r = clamp.mode == 0 ? static_cast<double>(a) - static_cast<double>(b) : static_cast<double>(a - b);
    float e = angle_round_trip(r);
    if (e > 180.0f) e -= 360.0f;
    // The folded value is sent through 16 bits once more, so it may be negative going in and needs
    // the same fold coming out.
    float d = angle_round_trip(e);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

// A cvar that does not exist reads as empty text, so callers cannot tell it from one that is set
// to nothing.
std::string cvar_value_text(host::GameHost& host, std::string_view name) {
    const Cvar* cvar = cvar_find(host.cvars(), name);
    return cvar ? cvar->value : std::string();
}

// Shared by openMenu and openMenuNoMouse, which differ in the suffix alone. The client gets the
// menu's position in its configstring range instead of its name, so a menu that is not in the
// table cannot be opened. Position 3 is sent as "t 3", or as "t 3 1" without the mouse.
VmResult<Value> open_menu_for_client(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value> args, std::string_view suffix) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("openMenu takes a menu name");
    const std::optional<std::uint32_t> offset =
        engine::configstring_range_offset(host.configstrings(), host.configstring_layout(), text_of(ctx, args[0]));
    if (!offset) return VmError::bad_type("that menu was not precached");
    push_client_command(host, player->number, fmt::format("t {}{}", *offset, suffix));
    return Value::integer(1);
}

// Sends a one-letter command when a server cvar is switched on. The receiver and the arguments are
// checked first, so a wrong call fails even while the cvar is 0. The script gets 1 when the
// command was queued and an empty value when it was not.
VmResult<Value> send_client_toggle(host::GameHost& host, gsc::Receiver self, std::span<const Value> args,
                                   std::string_view cvar, std::string_view letter) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (!args.empty()) return VmError::bad_type("takes no arguments");
    if (parse_int_lenient(cvar_value_text(host, cvar)) == 0) return Value();
    push_client_command(host, player->number, std::string(letter));
    return Value::integer(1);
}

}  // namespace

// Sends to one client and does not check the number. The cast keeps the low 8 bits, so 256 would
// address client 0; callers must pass a real client slot. The builtins take it from a resolved
// player, and other callers can use queue_client_command.
void push_client_command(host::GameHost& host, std::uint32_t client, std::string text) {
    gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(client), std::move(text));
}

// The form for numbers that may be out of range. The client has to lie below the smallest of three
// limits, and otherwise the text is dropped without an error. With a slot limit of 20 as the
// smallest, client 19 is served and client 20 is not.
void queue_client_command(host::GameHost& host, std::uint32_t client, std::string text) {
    const std::uint64_t limit = std::min<std::uint64_t>(
        {host.clients.slot_limit, host.clients.records.size(), entity::CLIENT_SLOT_COUNT});
    if (client < limit) push_client_command(host, client, std::move(text));
}

// Gives an empty list while the host has no weapon assets. Callers look definitions up in it
// through weapon_def_at and test the result for null.
WeaponDefs level_weapon_defs(const host::GameHost& host) {
    if (!host.assets.weapons) return {};
    return host.assets.weapons->slots;
}

namespace {

// The CoD2 level's weapon names, index 1 first; none on the other games or
// between levels.
const std::vector<std::string>* client_cod2_weapon_names(const host::GameHost& host) {
    if (!cod2_weapon_rules(host)) return nullptr;
    return cod2::registered_weapon_names(host.host_variant);
}

}  // namespace

// Finds a weapon's 1-based index, with an exact, case-sensitive match. The CoD2 rules search the
// level's registered names, and the other games search one string of names separated by spaces. An
// index belongs to the list it came from.
std::optional<std::uint32_t> weapon_index_by_name(const host::GameHost& host, std::string_view name) {
    if (cod2_weapon_rules(host)) {
        const std::vector<std::string>* names = client_cod2_weapon_names(host);
        if (names == nullptr) return std::nullopt;
        for (std::size_t i = 0; i < names->size(); ++i) {
            if ((*names)[i] == name) return static_cast<std::uint32_t>(i + 1);
        }
        return std::nullopt;
    }
    // Counts words while it walks the string: in "a b c" the name "b" gives 2.
    std::uint32_t position = 1;
    std::string_view rest = host.weapon_list.names;
    // Without this test an empty name would match the empty remainder and be reported as weapon 1.
    if (rest.empty()) return std::nullopt;
    while (true) {
        const std::size_t space = rest.find(' ');
        // When no space is left, the substring runs to the end, so the last name is compared like
        // the others before the loop gives up.
        if (rest.substr(0, space) == name) return position;
        if (space == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(space + 1);
        ++position;
    }
}

// The reverse lookup, from index to name. Under the CoD2 rules it knows weapons alone. In the
// other games an index that names no weapon is tried as one of the other items, so the result may
// be an item's class name.
std::optional<std::string> item_name_by_index(const host::GameHost& host, std::uint32_t index) {
    if (cod2_weapon_rules(host)) {
        const std::vector<std::string>* names = client_cod2_weapon_names(host);
        // Index 0 has to be turned away before the subtraction, which would wrap round to a huge
        // subscript.
        if (names == nullptr || index == 0 || index > names->size()) return std::nullopt;
        return (*names)[index - 1];
    }
    if (std::optional<std::string_view> n = wire::weapon_name_by_index(host.weapon_list, index)) {
        return std::string(*n);
    }
    if (std::optional<std::string_view> n = non_weapon_item_classname(host.weapon_list, index)) {
        return std::string(*n);
    }
    return std::nullopt;
}

// The one place where a count changes in the record and in the outgoing queue together. The queue
// gets the change even if the client has no record or the index is too large for the arrays, in
// which case nothing is stored locally.
void set_client_ammo(host::GameHost& host, const host::AmmoChange& change) {
    if (host::ClientGameState* r = host.client_record(static_cast<std::uint32_t>(change.client))) {
        switch (change.kind) {
            case host::AmmoChange::SET_CLIP:
                if (change.index < HELD_LIMIT) r->ammo_in_clip[change.index] = change.value;
                break;
            case host::AmmoChange::SET_STOCK:
                if (change.index < HELD_LIMIT) r->ammo[change.index] = change.value;
                break;
            // One queued change stands for emptying both arrays, so takeAllWeapons need not queue
            // an entry for each count.
            case host::AmmoChange::CLEAR_ALL:
                r->ammo.fill(0);
                r->ammo_in_clip.fill(0);
                break;
            // Other kinds touch no count and are just queued. SET_WEAPON is such a kind:
            // setSpawnWeapon writes the weapon in hand itself and adds its change to the queue
            // directly.
            default: break;
        }
    }
    host.clients.ammo_changes.push_back(change);
}

// False for every weapon under the CoD2 rules, whatever its class text says, so the callers'
// turret exceptions apply to the other games alone.
bool weapon_is_turret_class(const WeaponDef& def, const host::GameHost& host) {
    const std::string_view cls = def.weaponClass;
    return !cod2_weapon_rules(host) && (cls == "turret" || cls == "non-player");
}

// Takes a snapshot of a client's weapons, ammunition and health in the form the shared weapon code
// works on. Editing it does not touch the record; the changes come back through store_weapon_state
// or the two bit helpers.
WeaponState client_weapon_state(const host::ClientGameState& client) {
    WeaponState s;
    s.weapon_bits = client.weapons;
    for (std::size_t i = 0; i < s.slots.size(); ++i) s.slots[i] = client.weapon_slots[i];
    s.in_hand = client.weapon;
    for (std::size_t i = 0; i < HELD_LIMIT; ++i) {
        // Counts are limited to the 16-bit range that an ammo change can carry. A stored 40000
        // would appear here as 32767.
        s.reserve[i] = clamp_i16(client.ammo[i]);
        s.clip[i] = clamp_i16(client.ammo_in_clip[i]);
    }
    s.health = client.health;
    s.max_health = client.max_health;
    return s;
}

// Writes an edited snapshot back. `before` must be the untouched snapshot of the same client,
// because counts are queued by comparing the two. The mask, slots and weapon in hand are stored
// outright, and health is not written back.
void store_weapon_state(host::GameHost& host, std::uint32_t client, const WeaponState& before,
                        const WeaponState& after) {
    host::ClientGameState* r = host.client_record(client);
    if (r == nullptr) return;
    r->weapons = after.weapon_bits;
    for (std::size_t i = 0; i < r->weapon_slots.size(); ++i) {
        r->weapon_slots[i] = static_cast<std::uint8_t>(after.slots[i]);
    }
    r->weapon = after.in_hand;
    for (std::uint32_t i = 0; i < HELD_LIMIT; ++i) {
        // Unchanged counts are skipped. Without the comparison, a single dropped weapon would
        // queue 128 changes, one for each stock and clip entry.
        if (after.reserve[i] != before.reserve[i]) queue_count(host, client, host::AmmoChange::SET_STOCK, i, after.reserve[i]);
        if (after.clip[i] != before.clip[i]) queue_count(host, client, host::AmmoChange::SET_CLIP, i, after.clip[i]);
    }
}

// Holds the view near a set direction: yaw within 45 degrees either way, pitch from 45 below the
// set value to 15 above it. Angles inside the limits are returned exactly as given, and roll is
// not touched. Mode 255 turns the clamp off.
math::Vec3 clamp_view_angles(const host::ViewClamp& clamp, const math::Vec3& angles) {
    math::Vec3 out = angles;
    if (clamp.mode == 255) return out;
    // The delta runs from the given angle to the set one. With a set yaw of 90, a view at 20 gives
    // 70 and is moved to 45, and a view at 150 gives -60 and is moved to 135.
    const float dy = clamp_delta(clamp, clamp.yaw, angles[1]);
    if (dy > 45.0f) {
        out[1] = angle_round_trip(static_cast<double>(clamp.yaw - 45.0f));
    } else if (dy < -45.0f) {
        out[1] = angle_round_trip(static_cast<double>(clamp.yaw + 45.0f));
    }
    const float dp = clamp_delta(clamp, clamp.pitch, angles[0]);
    if (dp > 45.0f || dp < -15.0f) {
        // The same scheme with uneven limits. With a set pitch of 0, a view at 30 gives -30 and is
        // moved to 15, and a view at -60 gives 60 and is moved to -45. The rounding returns that
        // as 315, so it is folded to a signed value; yaw stays in the 0 to 360 form.
        float pitch = angle_round_trip(static_cast<double>(dp > 45.0f ? clamp.pitch - 45.0f : clamp.pitch + 15.0f));
        if (pitch > 180.0f) pitch -= 360.0f;
        out[0] = pitch;
    }
    return out;
}

// Builds the chat text for the say builtins: one leading control byte, then the formatted
// arguments. The limit of 1023 bytes includes the leading byte.
std::string script_say_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    std::string text(1, '\x14');
    text += format_script_args(host, ctx, args);
    while (text.size() > 1023) {
        // Each pass removes one whole UTF-8 character: it steps back over the continuation bytes
        // to the first byte and cuts there. A text of 1025 bytes that ends in a three-byte
        // character becomes 1022 bytes long. Cutting at 1023 would leave a broken character at the
        // end.
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
        text.resize(cut);
    }
    return text;
}

// The common path of sayAll, sayTeam and saySquad, which differ in the chat mode alone. The text
// is formatted after the receiver has been resolved, so a bad receiver fails first.
VmResult<Value> script_say(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                           std::span<const Value> args, commands::ChatMode mode) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const std::string text = script_say_text(host, ctx, args);
    commands::say_chat(host, ctx, player->number, false, 0, mode, text);
    return Value();
}

// Weapons.

VmResult<Value> builtin_giveweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value> args) {
    // Gives a weapon with a full clip and its starting stock. The counts are set and not added, so
    // giving a weapon that is already held resets its ammunition. With a clip size of 30 and
    // startAmmo 90 the player ends at 30 and 90, whatever was there before.
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    const auto& [client, name, w] = *named;
    // The check runs before anything is stored, so a refused give leaves the record and the queue
    // as they were.
    if (gsc::VmResult<void> ok = weapon_give_check(host, client, name, w); !ok) return ok.error();
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), w);
    // A weapon without a definition still gets its held bit, with slot 0. A turret-class weapon
    // gets no bit, but its counts are set below all the same.
    if (def == nullptr || !weapon_is_turret_class(*def, host)) give_weapon_bit(host, client, w, slot_number_of(def));
    if (def != nullptr) {
        queue_count(host, client, host::AmmoChange::SET_CLIP, def->clip_index, clamp_i16(def->clipSize));
        // A clip-only weapon carries its rounds in the clip, so its stock entry is left alone.
        if (!def->clipOnly) {
            queue_count(host, client, host::AmmoChange::SET_STOCK, def->ammo_index, clamp_i16(def->startAmmo));
        }
    }
    return Value();
}

// The two rule sets differ in more than numbers. Under the CoD2 rules the weapon must be held and
// rounds are added up to the maximum; in the other games stock and clip are set outright, with no
// test for holding.
VmResult<Value> builtin_givemaxammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value> args) {
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    const auto& [client, name, w] = *named;
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), w);
    if (def == nullptr) return Value();
    if (cod2_weapon_rules(host)) {
        if (!holds(record_of(host, client), w)) return Value();
        // With a maximum of 200 and 150 in stock the room is 50, and add_rounds brings the stock
        // to 200 without loading the clip. A clip-only weapon has its clip filled instead, since
        // add_rounds does that whatever the last argument says.
        const std::int64_t room =
            static_cast<std::int64_t>(def->maxAmmo) - stock_of(record_of(host, client), def->ammo_index);
        if (room > 0) add_rounds(host, client, *def, static_cast<std::int32_t>(room), false);
        return Value();
    }
    if (!def->clipOnly) queue_count(host, client, host::AmmoChange::SET_STOCK, def->ammo_index, clamp_i16(def->maxAmmo));
    queue_count(host, client, host::AmmoChange::SET_CLIP, def->clip_index, clamp_i16(def->clipSize));
    return Value();
}

// Makes a held weapon the one in hand on the server side. A weapon that is not held is ignored
// without an error.
VmResult<Value> builtin_setspawnweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const Value> args) {
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    host::ClientGameState* r = record_of(host, named->client);
    const std::uint32_t w = named->weapon;
    // This test also covers a missing record, because holds is false for null, so the pointer can
    // be used below. It bounds w below 64 as well, which makes the 8-bit cast lossless.
    if (!holds(r, w)) return Value();
    r->weapon = w;
    host::AmmoChange change;
    change.client = named->client;
    change.kind = host::AmmoChange::SET_WEAPON;
    change.weapon = static_cast<std::uint8_t>(w);
    // Queued directly because set_client_ammo has no case for this kind, and the record has
    // already been changed above.
    host.clients.ammo_changes.push_back(change);
    return Value();
}

// Asks the client to change weapons; the record's weapon in hand is not changed here. The script
// gets 1 when the command was queued and 0 when the weapon is not held.
VmResult<Value> builtin_switchtoweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const Value> args) {
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    if (!holds(record_of(host, named->client), named->weapon)) return Value::integer(0);
    push_client_command(host, named->client, fmt::format("a {}", named->weapon));
    return Value::integer(1);
}

// Clears the mask, the slots and the weapon in hand in the record, then empties the ammunition
// through a single CLEAR_ALL change. The change is queued even for a client without a record.
VmResult<Value> builtin_takeallweapons(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                       std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (host::ClientGameState* r = record_of(host, player->number)) {
        r->weapons = 0;
        r->weapon_slots.fill(0);
        r->weapon = 0;
    }
    host::AmmoChange change;
    change.client = player->number;
    change.kind = host::AmmoChange::CLEAR_ALL;
    set_client_ammo(host, change);
    return Value();
}

// An unknown weapon name is accepted quietly here, unlike in giveWeapon, which is why the argument
// is read by hand instead of through weapon_name_arg.
VmResult<Value> builtin_takeweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("takeWeapon takes a weapon name");
    const std::optional<std::uint32_t> w = weapon_index_by_name(host, text_of(ctx, args[0]));
    if (!w) return Value();
    if (const WeaponDef* def = weapon_def_at(level_weapon_defs(host), *w)) {
        // The stock is cleared by ammo_index, so another weapon with the same ammo_index loses
        // those rounds as well.
        queue_count(host, player->number, host::AmmoChange::SET_STOCK, def->ammo_index, 0);
        queue_count(host, player->number, host::AmmoChange::SET_CLIP, def->clip_index, 0);
    }
    take_weapon_bit(host, player->number, *w);
    return Value();
}

// Names the weapon in one slot. A player without a record, or an index that has no name, reads as
// "none".
VmResult<Value> builtin_getweaponslotweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    VmResult<std::uint32_t> slot = weapon_slot_arg(ctx, args);
    if (!slot) return slot.error();
    const host::ClientGameState* r = record_of(host, player->number);
    const std::uint32_t w = r != nullptr ? r->weapon_slots[*slot] : 0;
    return Value::string(ctx.intern_exact(item_name_by_index(host, w).value_or("none")));
}

// Puts a weapon into a named slot, or empties the slot when the name is "none". What the slot held
// is taken out first. Only the CoD2 rules add ammunition here; in the other games the script has
// to give it separately.
VmResult<Value> builtin_setweaponslotweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    VmResult<std::uint32_t> slot = weapon_slot_arg(ctx, args);
    if (!slot) return slot.error();
    std::uint32_t w = 0;
    std::string name;
    // "none" matches in any letter case and leaves w at 0, which ends the call after the slot has
    // been emptied.
    if (!(args.size() >= 2 && args[1].kind() == ValueKind::String && equal_folded(text_of(ctx, args[1]), "none"))) {
        // The slot check has already shown that there is a first argument, so dropping it is
        // valid. If nothing follows, the empty span produces the weapon-name error.
        auto named = weapon_name_arg(host, ctx, args.subspan(1));
        if (!named) return named.error();
        name = named->first;
        w = named->second;
    }
    const std::uint32_t client = player->number;
    const host::ClientGameState* r = record_of(host, client);
    take_weapon_bit(host, client, r != nullptr ? r->weapon_slots[*slot] : 0);
    if (w == 0) return Value();
    // Asked after the old weapon has been taken out, so setting a slot to the weapon it already
    // had counts as newly given.
    const bool newly_given = !holds(record_of(host, client), w);
    if (gsc::VmResult<void> ok = weapon_give_check(host, client, name, w); !ok) return ok.error();
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), w);
    // Uses the slot the script named, whereas giveWeapon takes the slot from the weapon's
    // definition.
    if (def == nullptr || !weapon_is_turret_class(*def, host)) give_weapon_bit(host, client, w, *slot);
    // A newly given weapon has its clip filled out of the starting rounds; one already held
    // elsewhere gets its stock topped up.
    if (cod2_weapon_rules(host) && def != nullptr) top_up_start_ammo(host, client, *def, newly_given);
    return Value();
}

namespace {

// Sets the rounds of whatever weapon sits in a slot. `clip_only` says that the script asked for
// the clip. An empty slot or a weapon without a definition is ignored without an error.
VmResult<Value> set_slot_count(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args, bool clip_only) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    VmResult<std::uint32_t> slot = weapon_slot_arg(ctx, args);
    if (!slot) return slot.error();
    VmResult<std::int32_t> count = round_count_arg(args);
    if (!count) return count.error();
    const host::ClientGameState* r = record_of(host, player->number);
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), r != nullptr ? r->weapon_slots[*slot] : 0);
    if (def == nullptr) return Value();
    const std::int64_t c = std::max<std::int32_t>(*count, 0);
    // A clip-only weapon has no stock, so a request for its stock is applied to the clip.
    if (clip_only || def->clipOnly) {
        // The smallest of the three wins: asking for 500 rounds with a clip size of 30 stores 30.
        // The 32767 keeps the value within 16 bits even if a definition allows more, so the cast
        // cannot change it.
        const std::int64_t v = std::min<std::int64_t>({c, def->clipSize, 32767});
        queue_count(host, player->number, host::AmmoChange::SET_CLIP, def->clip_index, static_cast<std::int16_t>(v));
    } else {
        const std::int64_t v = std::min<std::int64_t>({c, def->maxAmmo, 32767});
        queue_count(host, player->number, host::AmmoChange::SET_STOCK, def->ammo_index, static_cast<std::int16_t>(v));
    }
    return Value();
}

}  // namespace

VmResult<Value> builtin_setweaponslotammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    return set_slot_count(host, ctx, self, args, false);
}

VmResult<Value> builtin_setweaponslotclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const Value> args) {
    return set_slot_count(host, ctx, self, args, true);
}

// Reads the weapon in hand from the record. A switchToWeapon call earlier in the same script does
// not alter the answer, since it just queues a command.
VmResult<Value> builtin_getcurrentweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                         std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    const std::uint32_t w = r != nullptr ? r->weapon : 0;
    return Value::string(ctx.intern_exact(item_name_by_index(host, w).value_or("none")));
}

// Drops a weapon or pickup from the player and returns the new item entity. The name is tried
// first as a weapon and then as an item class name. When there is nothing to drop, the script gets
// an empty value.
VmResult<Value> builtin_dropitem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("dropItem takes an item name");
    const std::string name = text_of(ctx, args[0]);
    const std::uint32_t client = player->number;
    if (const std::optional<std::uint32_t> w = weapon_index_by_name(host, name)) {
        DropRequest request;
        // The optional second argument is passed on as the tag of the drop; an argument of another
        // kind is ignored.
        if (args.size() >= 2 && args[1].kind() == ValueKind::String) request.tag = text_of(ctx, args[1]);
        const host::ClientGameState* r = record_of(host, client);
        if (r == nullptr) return Value();
        // Two snapshots are needed: the removal edits the copy, and store_weapon_state compares it
        // with this one to find the counts to queue.
        const WeaponState before = client_weapon_state(*r);
        WeaponState copy = before;
        const std::optional<SwapDrop> drop = remove_weapon_for_swap(copy, level_weapon_defs(host), *w, host.rules());
        // Stored before the result is tested, so whatever the removal changed in the copy reaches
        // the record even when no item follows.
        store_weapon_state(host, client, before, copy);
        if (!drop) return Value();
        // The item gets the reserve and clip counts that the removal reported, so the rounds leave
        // the player together with the weapon.
        VmResult<entity::EntityHandle> item =
            drop_item_entity(host, ctx, client, DropCounts{drop->reserve, drop->clip, drop->weapon}, request);
        if (!item) return item.error();
        return Value::entity(item->ent_id());
    }
    const std::optional<std::uint32_t> index = item_index_by_classname(host.weapon_list, name);
    // Indexes from 1 up to the weapon count are weapons. The class name of any other item is
    // recognised by the lookup but drops nothing.
    if (!index || *index == 0 || *index > host.weapon_list.weapon_count()) return Value();
    VmResult<entity::EntityHandle> item = drop_weapon_from_player(host, ctx, client, *index);
    if (!item) return item.error();
    return Value::entity(item->ent_id());
}

// Client state.

VmResult<Value> builtin_setclientcvar(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value> args) {
    // Sets a cvar on one client by queuing a "v" command with the name and a quoted value. The
    // name travels without quotes, so it has to be a single word, which is what the test below
    // demands.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() < 2 || args[0].kind() != ValueKind::String || !is_client_cvar_name(text_of(ctx, args[0]))) {
        return VmError::bad_type("setClientCvar takes a cvar name and a value");
    }
    std::string value;
    // A localized value is formatted together with the arguments after it. For the other kinds the
    // second argument alone is used and further ones are ignored.
    if (args[1].kind() == ValueKind::Localized) {
        value = format_script_args(host, ctx, args.subspan(1));
    } else {
        std::optional<std::string> text = ctx.value_to_string(args[1]);
        if (!text) return VmError::bad_type("setClientCvar takes a renderable value");
        value = std::move(*text);
    }
    // The value is sent between double quotes, and a quote inside would end it early. For example,
    // say "hi" is sent as say 'hi'.
    std::replace(value.begin(), value.end(), '"', '\'');
    // A value that could end the client's command line is refused, so the
    // client runs no command the script did not name.
    if (std::any_of(value.begin(), value.end(), ends_client_command)) {
        return VmError::bad_type("setClientCvar takes a renderable value");
    }
    push_client_command(host, player->number, fmt::format("v {} \"{}\"", text_of(ctx, args[0]), value));
    return Value();
}

VmResult<Value> builtin_openmenu(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    return open_menu_for_client(host, ctx, self, args, "");
}

VmResult<Value> builtin_openmenunomouse(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value> args) {
    return open_menu_for_client(host, ctx, self, args, " 1");
}

// Starts a shellshock on the player by writing its index, start time and length to the record. The
// effect must already be in the configstring table. Exactly two arguments are required, and the
// duration is given in seconds.
VmResult<Value> builtin_shellshock(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() != 2 || args[0].kind() != ValueKind::String) {
        return VmError::custom("USAGE: <player> shellshock(<shellshockname>, <duration>)\n");
    }
    const std::string name = text_of(ctx, args[0]);
    const brov::cod1::CsRange range = host.configstring_layout().range(ConfigStringKind::ShellShock);
    const engine::ConfigStrings& cs = host.configstrings();
    std::optional<std::uint32_t> offset;
    // The range includes its last index, hence the <=, and the table's own size is tested too
    // because it may be shorter than the range. Names match in any letter case, and the first
    // match wins.
    for (std::uint64_t i = range.first; i <= range.last && i < cs.table.size(); ++i) {
        if (equal_folded(cs.table[i], name)) {
            offset = static_cast<std::uint32_t>(i - range.first);
            break;
        }
    }
    if (!offset) return VmError::custom(fmt::format("shellshock '{}' was not precached\n", name));
    if (args[1].kind() != ValueKind::Int && args[1].kind() != ValueKind::Float) {
        return VmError::bad_type("shellshock takes a numeric duration");
    }
    const double seconds =
        args[1].kind() == ValueKind::Int ? static_cast<double>(args[1].as_int()) : static_cast<double>(args[1].as_float());
    // The half rounds to the nearest millisecond: 2.5 seconds gives 2500. Saturation keeps a huge
    // duration above the limit instead of letting it wrap into the allowed range. Exactly 60
    // seconds gives 60000 and is accepted.
    const std::int32_t ms = saturating_i32(seconds * 1000.0 + 0.5);
    if (ms < 0 || ms > 60000) {
        // The message shows the rounded milliseconds turned back into seconds, so it can differ
        // slightly from the number the script passed.
        return VmError::custom(fmt::format("duration {} should be >= 0 and <= 60",
                                           ctx.value_to_string(Value::number(static_cast<float>(ms) * 0.001f)).value_or("")));
    }
    if (host::ClientGameState* r = record_of(host, player->number)) {
        // Stored one higher than the offset, so that 0 can mean no shellshock. The first effect of
        // the range is stored as 1.
        r->shellshock_index = static_cast<std::int32_t>(*offset) + 1;
        r->shellshock_start = host.level_clock.time;
        r->shellshock_duration = ms;
    }
    return Value();
}

// Clears the index and the duration. The start time is left as it was, since index 0 already says
// that nothing is running.
VmResult<Value> builtin_stopshellshock(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                       std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (!args.empty()) return VmError::custom("USAGE: <player> stopshellshock()\n");
    if (host::ClientGameState* r = record_of(host, player->number)) {
        r->shellshock_index = 0;
        r->shellshock_duration = 0;
    }
    return Value();
}

// Stores the player's view model as a number taken from the model's configstring. An empty name
// stores 0, which getViewmodel reads as no model.
VmResult<Value> builtin_setviewmodel(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("setViewmodel takes a model name");
    const std::string name = text_of(ctx, args[0]);
    std::int32_t view_model = 0;
    if (!name.empty()) {
        VmResult<std::uint64_t> index = engine::configstring_index_or_error(
            host.own.configstring_cursors, host.configstrings(), ConfigStringKind::Model, name,
            host.level_start.precache_window_open);
        if (!index) return index.error();
        // Counted from 1 within the model range. If the range began at 300, a model at index 304
        // would be stored as 5, and getViewmodel would find it again at 300 + 5 - 1 = 304.
        view_model =
            static_cast<std::int32_t>(*index - host.configstring_layout().range(ConfigStringKind::Model).first + 1);
    }
    if (host::ClientGameState* r = record_of(host, player->number)) r->view_model = view_model;
    return Value();
}

VmResult<Value> builtin_getviewmodel(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    std::string text;
    if (r != nullptr && r->view_model > 0) {
        // Undoes the numbering of setViewmodel. The tests around it turn 0 and an index past the
        // end of the table into empty text.
        const std::uint64_t index =
            host.configstring_layout().range(ConfigStringKind::Model).first + static_cast<std::uint64_t>(r->view_model) - 1;
        if (index < host.configstrings().table.size()) text = host.configstrings().table[index];
    }
    return Value::string(ctx.intern_exact(text));
}

// Reads one bit of the buttons last stored in the record; meleeButtonPressed reads another. A
// player without a record counts as not pressing.
VmResult<Value> builtin_usebuttonpressed(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    return Value::integer(r != nullptr && (r->buttons & 0x40u) != 0 ? 1 : 0);
}

VmResult<Value> builtin_isonground(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    return Value::integer(r != nullptr ? r->on_ground : 0);
}

// Compares against the target already stored in the record and does no trace of its own. A missing
// or non-entity argument gives 0 and no error.
VmResult<Value> builtin_islookingat(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                    std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    if (r == nullptr || args.empty() || args[0].kind() != ValueKind::Entity || !r->lookat_found) {
        return Value::integer(0);
    }
    const gsc::EntId e = args[0].as_entity();
    // The number alone is not enough, because entity slots are reused. The generation tells the
    // entity that was seen from a later one in the same slot.
    return Value::integer(e.number == r->lookat_number && e.generation == r->lookat_generation ? 1 : 0);
}

// Offers the player a complaint against another player, by an "m" command with the other's number.
// The record keeps one target and one deadline, so a second call replaces the first.
VmResult<Value> builtin_allowcomplaint(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                       std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::Entity) return VmError::bad_type("needs an entity receiver");
    // Wrapping the argument as a receiver lets the same check that guards `self` show that it is a
    // player.
    VmResult<entity::EntityHandle> other = player_receiver(host, gsc::Receiver::entity(args[0].as_entity()));
    if (!other) return other.error();
    if (other->number == player->number) return Value();
    push_client_command(host, player->number, fmt::format("m {}", other->number));
    if (host::ClientGameState* r = record_of(host, player->number)) {
        r->complaint_target = static_cast<std::int32_t>(other->number);
        // The deadline is the level clock plus 20500, the same clock the other timers in this code
        // use.
        r->complaint_deadline = host.level_clock.time + 20500;
    }
    return Value();
}

// Allows or forbids one spectating choice for the player. An unknown team name is reported before
// a missing second argument.
VmResult<Value> builtin_allowspectateteam(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> TEAMS = {
        {{"none", 1}, {"axis", 2}, {"allies", 4}, {"freelook", 16}}};
    // Every entry of the table has a nonzero bit, so 0 is free to mean that no name matched.
    std::uint8_t bit = 0;
    if (!args.empty() && args[0].kind() == ValueKind::String) {
        const std::string_view team = ctx.atoms().text(args[0].as_atom());
        for (const auto& [name, b] : TEAMS) {
            if (name == team) bit = b;
        }
    }
    if (bit == 0) return VmError::bad_type("team must be \"axis\", \"allies\", \"none\", or \"freelook\"");
    if (args.size() < 2) return VmError::bad_type("allowSpectateTeam takes a team and a bool");
    VmResult<bool> allowed = bool_argument(args[1]);
    if (!allowed) return allowed.error();
    if (host::ClientGameState* r = record_of(host, player->number)) {
        // The record keeps what is forbidden, so allowing clears the bit and forbidding sets it.
        // Forbidding axis and allies gives 2 | 4 = 6, and allowing axis again leaves 4. The other
        // choices are not disturbed.
        r->spectate_forbidden = *allowed ? static_cast<std::uint8_t>(r->spectate_forbidden & ~bit)
                                         : static_cast<std::uint8_t>(r->spectate_forbidden | bit);
    }
    return Value();
}

VmResult<Value> builtin_autodemostart(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value> args) {
    return send_client_toggle(host, self, args, "g_autodemo", "C");
}
VmResult<Value> builtin_autodemostop(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value> args) {
    return send_client_toggle(host, self, args, "g_autodemo", "D");
}
VmResult<Value> builtin_autoscreenshot(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                       std::span<const Value> args) {
    return send_client_toggle(host, self, args, "g_autoscreenshot", "E");
}

VmResult<Value> builtin_sayall(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    return script_say(host, ctx, self, args, commands::ChatMode::Say);
}
VmResult<Value> builtin_sayteam(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                std::span<const Value> args) {
    return script_say(host, ctx, self, args, commands::ChatMode::SayTeam);
}

// Placement and test clients.

void link_player_box(host::GameHost& host, std::uint32_t client, const math::Vec3& origin, const math::Vec3& mins,
                     const math::Vec3& maxs, std::uint32_t contents, bool wide) {
    // Links a player's box into the area tree at a given origin. A client number without an entry
    // in the tree's link table is ignored, which keeps the link call within bounds.
    if (client >= host.geometry.area_tree.links.size()) return;
    area::AreaLinkParams params;
    for (int i = 0; i < 3; ++i) {
        // The bounds are widened by one unit on each side. An origin of 100 with -15 and 15 spans
        // 84 to 116 on that axis.
        params.absmin[i] = origin[i] + mins[i] - 1.0f;
        params.absmax[i] = origin[i] + maxs[i] + 1.0f;
    }
    params.contents = contents;
    // Replaces the horizontal box by one that reaches 64 units each way from the origin. The
    // absolute bounds above are still set as usual.
    if (wide) {
        params.explicit_box = true;
        params.box = {origin[0] - 64.0f, origin[1] - 64.0f, origin[0] + 64.0f, origin[1] + 64.0f};
    }
    area::area_link_entity(host.geometry.area_tree, client, params);
}

// Moves a player and brings each copy of the position into line: the script field, the area tree,
// the record and the queued client op. All of them get the same raised origin.
VmResult<Value> builtin_setorigin(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::Vector) return VmError::bad_type("setOrigin takes a vector");
    const math::Vec3 given = args[0].as_vector();
    // The player is placed one unit above the height the script gave, so a script that reads the
    // origin back sees the raised value.
    const math::Vec3 o{given[0], given[1], given[2] + 1.0f};
    // Done first because it can fail; an error then returns before the tree, the record or the
    // queue has changed.
    if (std::optional<VmError> e = fields::host_set_field_unchecked(host, ctx, player->number, player->generation,
                                                                    ctx.intern_exact("origin"), Value::vector(o))) {
        return *e;
    }
    host::ClientGameState* r = record_of(host, player->number);
    // Without a record the height falls back to 70, the height positionWouldTelefrag uses for its
    // box.
    const float height = r != nullptr ? r->player_height : 70.0f;
    if (player->number < host.geometry.area_tree.links.size()) {
        const area::AreaLink& link = host.geometry.area_tree.links[player->number];
        // The contents have to be read before the unlink so that they can be given back to the new
        // link. A player who was not linked gets 0.
        const std::uint32_t contents = link.linked() ? link.contents : 0;
        area::area_unlink_entity(host.geometry.area_tree, player->number);
        // A player who is not marked dead, or who has no record, gets the wide box.
        link_player_box(host, player->number, o, PLAYER_MINS, {15.0f, 15.0f, height}, contents,
                        r == nullptr || !r->dead);
    }
    if (r != nullptr) {
        r->origin = o;
        // The saved state carries an origin of its own, which would otherwise keep the old
        // position.
        if (r->saved_state) r->saved_state->origin = o;
    }
    host::ClientOp op;
    op.client = player->number;
    op.kind = host::ClientOp::SET_ORIGIN;
    op.vector = o;
    host.clients.ops.push_back(op);
    return Value();
}

// Turns a player's view. The script field receives the angles after the record's view clamp, while
// the queued client op carries the angles as given.
VmResult<Value> builtin_setplayerangles(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::Vector) return VmError::bad_type("setPlayerAngles takes a vector");
    const math::Vec3 angles = args[0].as_vector();
    const host::ClientGameState* r = record_of(host, player->number);
    const math::Vec3 stored = r != nullptr ? clamp_view_angles(r->view_clamp, angles) : angles;
    if (std::optional<VmError> e = fields::host_set_field_unchecked(host, ctx, player->number, player->generation,
                                                                    ctx.intern_exact("angles"), Value::vector(stored))) {
        return *e;
    }
    host::ClientOp op;
    op.client = player->number;
    op.kind = host::ClientOp::SET_ANGLES;
    op.vector = angles;
    host.clients.ops.push_back(op);
    return Value();
}

// Tells whether a player placed at a point would overlap a live one. It tests the point as given,
// without the one unit that setOrigin adds.
VmResult<Value> builtin_positionwouldtelefrag(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Vector) {
        return VmError::bad_type("positionWouldTelefrag takes an origin");
    }
    const math::Vec3 o = args[0].as_vector();
    const math::Vec3 mins{o[0] - 15.0f, o[1] - 15.0f, o[2]};
    const math::Vec3 maxs{o[0] + 15.0f, o[1] + 15.0f, o[2] + 70.0f};
    std::vector<std::uint32_t> found;
    // The search starts at node 0, so a tree that has no nodes yet is skipped and finds nobody.
    if (!host.geometry.area_tree.nodes.empty()) area::area_entities_in_box(host.geometry.area_tree, 0, mins, maxs, PLAYER_CONTENTS, found);
    const std::int32_t limit = host.rules().telefrag_move_type_limit;
    for (std::uint32_t n : found) {
        if (n >= entity::CLIENT_SLOT_COUNT || !is_live_player_number(host, n)) continue;
        const host::ClientGameState* r = host.client_record(n);
        // Move types at or above the game's limit do not block the spot. A live player without a
        // record has no move type to test and is counted as blocking.
        if (r == nullptr || r->move_type < limit) return Value::integer(1);
    }
    return Value::integer(0);
}

// Makes a body from the player's last copied entity state and returns its entity. Without a
// record, a copied state or a known wire protocol there is nothing to build from, and the script
// gets an empty value.
VmResult<Value> builtin_cloneplayer(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    const wire::WireProtocol* protocol = wire::wire_protocol_of_profile(host.rules().profile);
    if (r == nullptr || !r->entity_copy || protocol == nullptr) return Value();
    // Works on its own copy of the fields, so that patching the position does not alter the
    // player's stored state.
    wire::NetfieldValues values(r->entity_copy->fields.begin(), r->entity_copy->fields.end());
    // The position comes from the script field because it can be newer than the copied state:
    // setOrigin writes the field but not the copy.
    const std::optional<Value> origin =
        fields::read_script_field(host, ctx, player->number, player->generation, ctx.intern_exact("origin"));
    if (origin && origin->kind() == ValueKind::Vector) {
        const math::Vec3 o = origin->as_vector();
        for (std::size_t i = 0; i < 3; ++i) {
            // A protocol without the field keeps the copy's word.
            wire::set_state_f32(values, protocol->entity, fmt::format("pos.trBase[{}]", i), o[i]);
        }
    }
    const std::uint32_t body = bodies::clone_body_state_cod1(host.body_queue, values, player->number,
                                                             host.level_clock.time, host.geometry.collision_world, *protocol);
    return Value::entity(host.table().reset_entity_slot(ctx, body).ent_id());
}

// Adds a bot in the first free slot, queues its connect callback and returns its entity. It
// returns an empty value when no slot is free or the request has to wait.
VmResult<Value> builtin_addtestclient(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value>) {
    if (!host.rules().script_test_clients) {
        return VmError::custom(fmt::format("{}: not on this game's host", "addtestclient"));
    }
    std::uint64_t limit = host.clients.slot_limit;
    // sv_maxclients can lower the limit but not raise it above the host's slots: 8 of 64 gives 8,
    // and 100 of 64 gives 64. A value that does not parse, or 0, leaves the host's limit in force.
    if (std::optional<std::uint64_t> count = parse_u64_digits(cvar_value_text(host, "sv_maxclients"), true);
        count && *count != 0) {
        limit = std::min<std::uint64_t>(*count, host.clients.slot_limit);
    }
    if (limit == 0) return Value();
    std::optional<std::uint32_t> slot;
    for (std::uint32_t i = 0; i < limit && i < entity::CLIENT_SLOT_COUNT; ++i) {
        const host::ClientGameState* r = host.client_record(i);
        if (r != nullptr && r->in_use()) continue;
        // A slot can be promised to a bot whose record does not yet show it as in use. Skipping
        // pending requests keeps two calls from choosing the same slot.
        const bool pending = std::any_of(host.test_clients.pending.begin(), host.test_clients.pending.end(),
                                         [i](const host::TestClientRequest& t) { return t.slot == i; });
        if (pending || is_live_player_number(host, i)) continue;
        slot = i;
        break;
    }
    if (!slot) return Value();
    // The number is taken once a slot has been found, so calls that fail for lack of one use up no
    // bot names.
    const std::uint32_t n = host.test_clients.counter++;
    // Request number 0 alone can be held back here. While the wait is at most 2999, it returns
    // nothing if any slot below the limit still has its mask bit clear. The 64 in the loop keeps
    // the shift within the mask.
    if (n == 0 && host.test_clients.wait <= 2999) {
        for (std::uint64_t i = 0; i < limit && i < 64; ++i) {
            if (((host.test_clients.slot_mask >> i) & 1u) == 0) return Value();
        }
    }
    std::string name = fmt::format("bot{}", n);
    const std::optional<entity::EntityHandle> entity = script::spawn_client_entity_in(host, ctx, *slot, name, nullptr);
    if (!entity) return Value();
    // Recorded after the entity exists, so a failed spawn leaves no pending request that would
    // block the slot for later calls.
    host.test_clients.pending.push_back({*slot, static_cast<std::uint16_t>(n), name});
    const gsc::FuncRef callback = ctx.intern_func_ref(script::CALLBACK_FILE, "CodeCallback_PlayerConnect");
    const gsc::Receiver receiver = gsc::Receiver::entity(entity->ent_id());
    // The connect callback is queued ahead of the "begin" notification, with the new entity as
    // receiver for both.
    ctx.queue_script_call(callback.file, callback.name, receiver, {});
    ctx.queue_notify(receiver, ctx.intern_exact("begin"), {});
    return Value::entity(entity->ent_id());
}

// Menus, controls, pings and identity.

namespace {

// For builtins that do nothing but send a fixed text to the player they are called on; arguments
// are not looked at.
VmResult<Value> player_command(host::GameHost& host, gsc::Receiver self, std::string text) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    push_client_command(host, player->number, std::move(text));
    return Value();
}

// The op is called WEAPONS_ENABLE, yet its parameter is 1 to disable and 0 to enable. Code that
// consumes the queue has to read it in that sense.
VmResult<Value> queue_weapons_toggle(host::GameHost& host, gsc::Receiver self, bool disable) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    host::ClientOp op;
    op.client = player->number;
    op.kind = host::ClientOp::WEAPONS_ENABLE;
    op.parameter = disable ? 1 : 0;
    host.clients.ops.push_back(op);
    return Value();
}

// The console line of `kick` and `ban`: only an Int names a client.
VmResult<Value> queue_client_console_line(host::GameHost& host, std::span<const Value> args, const char* command) {
    // Anything but an integer first argument, including none at all, is ignored without an error.
    // kick(3) queues the line "tempBanClient 3", and ban(3) queues "banClient 3".
    if (!args.empty() && args[0].kind() == ValueKind::Int) {
        host.console_commands().emplace_back(fmt::format("{} {}", command, args[0].as_int()));
    }
    return Value();
}

// The held rounds of a weapon over `limit` rounds; 0 for a weapon not held
// or without a limit.
VmResult<Value> ammo_fraction(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args, bool of_max) {
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    const host::ClientGameState* r = record_of(host, named->client);
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), named->weapon);
    if (def == nullptr || !holds(r, named->weapon)) return Value::number(0.0f);
    const std::int32_t limit = of_max ? def->maxAmmo : def->startAmmo;
    // Keeps the division below away from 0 and from negative limits.
    if (limit <= 0) return Value::number(0.0f);
    // A clip-only weapon is measured by its clip, any other by its stock without the loaded
    // rounds. A stock of 45 against a startAmmo of 90 gives 0.5. The result is not capped, so 135
    // against 90 gives 1.5.
    const std::int32_t held = def->clipOnly ? clip_count_of(r, def->clip_index) : stock_of(r, def->ammo_index);
    return Value::number(static_cast<float>(static_cast<double>(held) / static_cast<double>(limit)));
}

}  // namespace

VmResult<Value> builtin_closemenu(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                  std::span<const Value>) {
    return player_command(host, self, "u");
}

VmResult<Value> builtin_closeingamemenu_cod2(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                             std::span<const Value>) {
    return player_command(host, self, "K");
}

VmResult<Value> builtin_freezecontrols(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                       std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty()) return VmError::bad_type("freezeControls takes a boolean");
    // These games freeze nothing on the server: the call only checks its
    // argument.
    VmResult<bool> frozen = bool_argument(args[0]);
    if (!frozen) return frozen.error();
    return Value();
}

VmResult<Value> builtin_pingplayer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    // The end time is counted from now, so another ping during the 3000 units restarts the period
    // and does not add to it.
    if (host::ClientGameState* r = record_of(host, player->number)) r->eflag_19_until = host.level_clock.time + 3000;
    return Value();
}

VmResult<Value> builtin_getguid(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (!args.empty()) return VmError::bad_type("USAGE: self getGuid()");
    // Every player gets the same 0, so scripts cannot tell players apart by this value.
    return Value::integer(0);
}

VmResult<Value> builtin_disableweapon(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    return queue_weapons_toggle(host, self, true);
}

VmResult<Value> builtin_enableweapon(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value>) {
    return queue_weapons_toggle(host, self, false);
}

// Sends the two team scores as two commands to this player alone, entry 1 first under "H" and then
// entry 0 under "G".
VmResult<Value> builtin_updatescores(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    push_client_command(host, player->number, fmt::format("H {}", host.scores.teams[1]));
    push_client_command(host, player->number, fmt::format("G {}", host.scores.teams[0]));
    return Value();
}

VmResult<Value> builtin_kick(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    return queue_client_console_line(host, args, "tempBanClient");
}

VmResult<Value> builtin_ban(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    return queue_client_console_line(host, args, "banClient");
}

// An unknown weapon name answers 0 here instead of raising an error, so scripts can ask about
// weapons the level does not have.
VmResult<Value> builtin_hasweapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::String) {
        return VmError::bad_type("that builtin takes a weapon name");
    }
    const std::optional<std::uint32_t> w = weapon_index_by_name(host, ctx.atoms().text(args[0].as_atom()));
    return Value::integer(w && holds(record_of(host, player->number), *w) ? 1 : 0);
}

// Tops a held weapon up to its starting rounds and does nothing for one that is not held. The
// rounds go to the stock, except for a clip-only weapon, where add_rounds loads the clip.
VmResult<Value> builtin_givestartammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value> args) {
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), named->weapon);
    if (def != nullptr && holds(record_of(host, named->client), named->weapon)) {
        top_up_start_ammo(host, named->client, *def, false);
    }
    return Value();
}

VmResult<Value> builtin_getfractionstartammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const Value> args) {
    return ammo_fraction(host, ctx, self, args, false);
}

VmResult<Value> builtin_getfractionmaxammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const Value> args) {
    return ammo_fraction(host, ctx, self, args, true);
}

VmResult<Value> builtin_meleebuttonpressed(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                           std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    return Value::integer(r != nullptr && (r->buttons & 0x4u) != 0 ? 1 : 0);
}

VmResult<Value> builtin_showscoreboard(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                       std::span<const Value>) {
    // The scoreboard is drawn by the client from the scores it asks for;
    // the server has nothing to change.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return Value();
}

VmResult<Value> builtin_setentertime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || !args[0].is_number()) return VmError::bad_type("setEnterTime takes a time");
    // An integer is stored exactly. A float is converted with saturation, so a value out of range
    // ends at the nearest limit.
    const std::int32_t time = args[0].is_int() ? args[0].as_int() : saturating_i32(args[0].as_float());
    if (host::ClientGameState* r = record_of(host, player->number)) r->enter_time = time;
    return Value();
}

VmResult<Value> builtin_saysquad(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    return script_say(host, ctx, self, args, commands::ChatMode::SaySquad);
}

VmResult<Value> builtin_getclanid(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                  std::span<const Value>) {
    // A dedicated server knows no clans.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return Value::integer(0);
}

VmResult<Value> builtin_getclantext(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return Value::string(ctx.intern_exact(""));
}

VmResult<Value> builtin_playerads(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                  std::span<const Value>) {
    // The host keeps no aim-down-sight fraction of the player's view.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return Value::number(0.0f);
}

VmResult<Value> builtin_isplayernumber(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Int) return VmError::bad_type("isPlayerNumber takes a number");
    const std::int32_t n = args[0].as_int();
    // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned
    // number.
    return Value::integer(n >= 0 && is_live_player_number(host, static_cast<std::uint32_t>(n)) ? 1 : 0);
}

VmResult<Value> builtin_isads(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return Value::integer(0);
}

// Queues a view kick with a force and the position it comes from. The second argument is checked
// first, so a call with too few arguments gets the usage text and not the message about the force.
VmResult<Value> builtin_viewkick(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                 std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() < 2 || args[1].kind() != ValueKind::Vector) {
        return VmError::custom("USAGE: <player> viewkick <force 0-127> <source position>\n");
    }
    if (!args[0].is_number()) return VmError::bad_type("viewkick takes a force");
    const std::int32_t force = args[0].is_int() ? args[0].as_int() : saturating_i32(args[0].as_float());
    if (force < 0) return VmError::custom(fmt::format("viewkick: damage {} < 0\n", force));
    host::ClientOp op;
    op.client = player->number;
    op.kind = host::ClientOp::VIEW_KICK;
    op.parameter = force;
    op.vector = args[1].as_vector();
    host.clients.ops.push_back(op);
    return Value();
}

VmResult<Value> builtin_giveclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value> args) {
    VmResult<PlayerWeapon> named = player_weapon_args(host, ctx, self, args);
    if (!named) return named.error();
    const WeaponDef* def = weapon_def_at(level_weapon_defs(host), named->weapon);
    if (def != nullptr && holds(record_of(host, named->client), named->weapon)) {
        // Fills the clip outright; no rounds are taken from the stock for it.
        queue_count(host, named->client, host::AmmoChange::SET_CLIP, def->clip_index, clamp_i16(def->clipSize));
    }
    return Value();
}

VmResult<Value> builtin_getfatigue(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* r = record_of(host, player->number);
    return Value::number(r != nullptr ? r->fatigue : 0.0f);
}

VmResult<Value> builtin_setfatigue(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || !args[0].is_number()) return VmError::bad_type("setFatigue takes a number");
    const float given = number_f32(args[0]);
    // Keeps the value between 0 and 1: 1.7 becomes 1 and -2 becomes 0. Not-a-number fails the
    // comparison and so also becomes 0, which std::min and std::max alone would not ensure.
    const float fatigue = given > 0.0f ? std::min(given, 1.0f) : 0.0f;
    if (host::ClientGameState* r = record_of(host, player->number)) r->fatigue = fatigue;
    return Value();
}

VmResult<Value> builtin_geteye(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    // Any entity may be the receiver here, so this resolves it with entity_receiver instead of
    // player_receiver.
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    if (!target) return target.error();
    // A player's eye is where the last frame put its view; any other entity
    // sees from its origin.
    if (is_live_player_number(host, target->number)) {
        const host::ClientGameState* r = record_of(host, target->number);
        return Value::vector(r != nullptr ? r->lookat_eye : math::Vec3{});
    }
    return builtin_getorigin(host, ctx, self, args);
}

VmResult<Value> builtin_getweaponmodel(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                       std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("takes a weapon name");
    const std::optional<std::uint32_t> w = weapon_index_by_name(host, ctx.atoms().text(args[0].as_atom()));
    // An unknown weapon, a missing definition and a weapon without a world model all lead to the
    // same empty text, and none of them raises an error.
    const WeaponDef* def = w ? weapon_def_at(level_weapon_defs(host), *w) : nullptr;
    return Value::string(ctx.intern_exact(def != nullptr ? def->worldModel.value_or("") : std::string()));
}

VmResult<Value> builtin_getweaponclassname(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("takes a weapon name");
    const std::optional<std::uint32_t> w = weapon_index_by_name(host, ctx.atoms().text(args[0].as_atom()));
    // The index is turned back into a name from the same list. A weapon called "abc" gives
    // "weapon_abc", and an unknown one gives empty text.
    const std::optional<std::string> name = w ? item_name_by_index(host, *w) : std::nullopt;
    // The class name of the weapon's pickup item, the name a map entity of
    // the weapon carries.
    return Value::string(ctx.intern_exact(name ? "weapon_" + *name : std::string()));
}

VmResult<Value> builtin_aimassist(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                  std::span<const Value>) {
    // Aim assistance is the game client's; the server keeps nothing of it.
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    // The receiver is still checked, so a call on something that is not an entity fails even
    // though the builtin changes nothing.
    if (!target) return target.error();
    return Value();
}

}  // namespace brov::game::builtins
