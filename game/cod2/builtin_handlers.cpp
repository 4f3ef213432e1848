/*
 * Implements the CoD2 script builtins for weapons, ammunition, health, voice and corpse cloning,
 * together with the weapon registration they rest on. Registration gives a weapon name its index,
 * which is its position in the host state's name list plus one, with 0 meaning no weapon, and
 * rebuilds the level's definition table to match. A weapon builtin first resolves its receiver to
 * a client number, then its text argument to an index, and then the index to a definition. Held
 * weapons, slots and counts come from the shared client record, while the chosen offhand, view
 * angles and voice time sit in a separate CoD2 entry for the same client number. Name lookups can
 * themselves register a weapon while the precache window is open, so the scripts' precache calls
 * have to come before that window closes.
 */
#include "game/builtins/cod2.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "game/bodies/body_queue.h"
#include "game/builtins/client.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/cod2/host_state.h"
#include "game/corpse.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/weapons.h"
#include "game/script/client_cells.h"
#include "game/script/script_structs.h"
#include "game/weapon/level_weapons.h"
#include "game/wire/entity_state.h"
#include "game/wire/flag_text.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

constexpr std::string_view COD2_TARGET = "brov_server::game::builtins::cod2";
// Held weapon bits and the count arrays reach this far.
constexpr std::uint32_t HELD_WEAPON_LIMIT = 64;
// The slots `parse_weapon_slot` gives primary weapons.
constexpr std::uint8_t SLOT_PRIMARY = 1;
constexpr std::uint8_t SLOT_PRIMARYB = 2;

// A missing record stops with an internal error instead of a script error, so the client number
// must already be known to be a player's, as the builtins make sure through player_number.
host::ClientGameState& client_state(host::GameHost& host, std::uint32_t client) {
    host::ClientGameState* r = host.client_record(client);
    if (r == nullptr) internal_error("a CoD2 player without a client record");
    return *r;
}

// Answers null for index 0, for an index past the table and for an empty table entry, so callers
// need one test for all three. Registration replaces the level's table, so fetch the definition
// after the name lookup and not before it.
const weapon::WeaponDef* weapon_def(const host::GameHost& host, std::uint32_t index) {
    const WeaponDefs defs = level_weapon_defs(host);
    if (index == 0 || index >= defs.size() || !defs[index]) return nullptr;
    return &*defs[index];
}

// The limit is tested first because a shift by the full width of the mask or more is undefined.
// Index 3 tests the bit with value 8; an index of 64 or above counts as not held.
bool holds_weapon(const host::ClientGameState& r, std::uint32_t w) {
    return w < HELD_WEAPON_LIMIT && ((r.weapons >> w) & 1u) != 0;
}

// An index outside the array reads as a count of 0, so a definition with an odd ammo or clip index
// does no harm to the read.
std::int32_t count_at(const std::array<std::int32_t, 64>& counts, std::uint64_t index) {
    return index < counts.size() ? counts[index] : 0;
}

// Stock plus clip of a weapon; a sum that overflows counts as empty.
std::int64_t rounds_of(const host::ClientGameState& r, const weapon::WeaponDef& def) {
    // Widening the first operand makes the addition 64-bit, so the range test below sees the true
    // sum: a stock of 2147483647 and a clip of 1 give 2147483648, which is answered as 0.
    const std::int64_t sum = std::int64_t{count_at(r.ammo, def.ammo_index)} + count_at(r.ammo_in_clip, def.clip_index);
    if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min()) return 0;
    return sum;
}

// The kind decides what the index refers to: SET_CLIP goes with a definition's clip_index and
// SET_STOCK with its ammo_index. The two number separate arrays, so a mixed pair would change
// another weapon's count.
void queue_clamped_count(host::GameHost& host, std::uint32_t client, std::uint8_t kind, std::uint64_t index,
                         std::int64_t value) {
    host::AmmoChange change;
    change.client = client;
    change.kind = kind;
    change.index = index;
    change.value = clamp_i16(value);
    set_client_ammo(host, change);
}

// Blank text counts as none too, so a key that is present but holds just spaces reads the same as
// one that says "none".
bool is_none_name(std::string_view text) {
    const std::string_view word = trim_white_space(text);
    return word.empty() || equal_folded(word, "none");
}

// The index of a name, registering it as scripts' lookups do on CoD2.
std::optional<std::uint32_t> weapon_index(host::GameHost& host, std::string_view name) {
    return cod2_register_weapon(host, name);
}

// Keeps the slot number and drops the handle's generation, so the result is good for the current
// call and should not be stored. A receiver that is no player comes back as the error for the
// script.
VmResult<std::uint32_t> player_number(host::GameHost& host, gsc::Receiver self) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    return player->number;
}

}  // namespace

// Both a different variant and an empty pointer end in the internal error. Code that may run on a
// host of another game has to test the variant itself, as registration does.
cod2::Cod2HostState& cod2_state(host::GameHost& host) {
    auto* state = std::get_if<level::Cod2HostStatePtr>(&host.host_variant);
    if (state == nullptr || !*state) internal_error("CoD2 host state on a non-CoD2 host");
    return **state;
}

cod2::Cod2ClientEntry& cod2_client_record(host::GameHost& host, std::uint32_t client) {
    // The entries are one per client slot for the whole level; a number
    // past them is no client.
    return brov::at(cod2_state(host).client_entries, client);
}

// The list counts from 0 and the indices from 1: with two names, index 2 gives the second name,
// while 0 and 3 give nothing.
std::optional<std::string> cod2_weapon_name(host::GameHost& host, std::uint32_t index) {
    const std::vector<std::string>& names = cod2_state(host).weapon_names;
    if (index == 0 || index > names.size()) return std::nullopt;
    return names[index - 1];
}

// Registration.

std::optional<std::uint32_t> cod2_register_weapon(host::GameHost& host, std::string_view name) {
    auto* variant = std::get_if<level::Cod2HostStatePtr>(&host.host_variant);
    // Another game's host and the name "none" are ordinary refusals here, so this does not go
    // through cod2_state, which would stop with an internal error.
    if (variant == nullptr || !*variant || equal_folded(name, "none")) return std::nullopt;
    cod2::Cod2HostState& state = **variant;
    // The search comes before the window and limit tests, so a name that is already registered
    // still resolves after precaching ends or when the table is full. The match at position i
    // answers index i + 1.
    for (std::size_t i = 0; i < state.weapon_names.size(); ++i) {
        if (equal_folded(state.weapon_names[i], name)) return static_cast<std::uint32_t>(i + 1);
    }
    // From here on the name is new, and a new name is accepted only during precaching; later
    // lookups of it find nothing.
    if (!host.level_start.precache_window_open) return std::nullopt;
    if (state.weapon_names.size() >= COD2_WEAPON_LIMIT) {
        log::warn(COD2_TARGET, "{}: more than {} weapons registered, not registered", name,
                  COD2_WEAPON_LIMIT);
        return std::nullopt;
    }
    // Nothing has been added to the state's lists yet, so a weapon file that cannot be loaded
    // leaves names, flags and definitions as they were.
    const std::shared_ptr<const weapon::WeaponFileEntry> entry =
        host::weapon_def_cached(state.weapon_defs, state.files, name);
    if (!entry) return std::nullopt;

    // The cached entry is shared and const, so the clip size is adjusted on a copy that belongs to
    // this level's table.
    weapon::WeaponDef def = entry->definition;
    // The definition never keeps a clip size below 1; the file's own zero
    // stands.
    if (const std::string* clip = entry->raw_keys.find("clipsize"); clip && trim_white_space(*clip) == "0") {
        def.clipSize = 0;
    }
    const std::string* offhand = entry->raw_keys.find("offhandclass");
    // The flag and the name are pushed together because position i - 1 in both lists describes
    // weapon i. A weapon counts as offhand when its file has an offhandclass key with a value
    // other than none.
    state.offhand_flags.push_back(offhand != nullptr && !is_none_name(*offhand));
    state.weapon_names.emplace_back(name);

    std::vector<weapon::WeaponDef> defs;
    defs.reserve(state.weapon_names.size());
    // The new name is already in the list, so stopping before its size visits just the older
    // weapons: with three names this copies weapons 1 and 2, and the new definition becomes the
    // third. An older weapon without a definition gets a default one, which keeps the later ones
    // at their indices.
    for (std::uint32_t i = 1; i < state.weapon_names.size(); ++i) {
        const weapon::WeaponDef* old = weapon_def(host, i);
        defs.push_back(old ? *old : weapon::WeaponDef{});
    }
    defs.push_back(def);
    // The table is replaced as a whole, after the loop above has copied the old definitions out of
    // it. Whoever still shares the previous table keeps an unchanged one.
    host.assets.weapons =
        std::make_shared<const weapon::LevelWeapons>(weapon::rebuild_weapon_slots(state.weapon_names, defs));

    const KeyValueFile& keys = entry->raw_keys;
    // The lambda hands out views into the entry's own strings; they stay valid during the call
    // because the local shared pointer keeps the entry alive.
    engine::item_hint_strings(host.own.configstring_cursors, host.configstrings(),
                              [&keys](std::string_view key) -> std::optional<std::string_view> {
                                  const std::string* v = keys.find(key);
                                  if (v == nullptr) return std::nullopt;
                                  return std::string_view(*v);
                              });
    // The name was appended last, so the new size is its 1-based index.
    return static_cast<std::uint32_t>(state.weapon_names.size());
}

void cod2_set_joined_configstring(host::GameHost& host) {
    auto* variant = std::get_if<level::Cod2HostStatePtr>(&host.host_variant);
    // With no weapons registered, both configstrings are left as they are instead of being set to
    // empty text.
    if (variant == nullptr || !*variant || (*variant)->weapon_names.empty()) return;
    const std::vector<std::string>& names = (*variant)->weapon_names;
    // Set every frame, nearly always to what the table holds: both texts
    // are made in room kept on the thread, the flags only for a new count.
    thread_local std::string joined;
    joined.clear();
    for (const std::string& n : names) {
        if (!joined.empty()) joined.push_back(' ');
        joined += n;
    }
    engine::set_configstring_ref(host.configstrings(), COD2_WEAPON_NAMES_CONFIGSTRING, joined);
    thread_local std::optional<std::size_t> flags_count;
    thread_local std::string flags;
    // The arguments that make the flags text vary with the number of names alone, so the kept text
    // also fits another level on this thread that has the same count.
    if (flags_count != names.size()) {
        flags = wire::flags_to_hex_text_cod2(names.size() + 1, 0, 33);
        flags_count = names.size();
    }
    engine::set_configstring_ref(host.configstrings(), COD2_WEAPON_FLAGS_CONFIGSTRING, flags);
}

// None of the arguments is looked at: this CoD1 form answers with an empty list and no error text.
Outcome<std::vector<std::string>, std::string> Cod2ItemRegistration::find_item_def_cod1(
    std::vector<bool>&, const wire::WeaponList&, std::string_view, host::ItemWeaponSlots, bool) {
    return std::vector<std::string>{};
}

std::optional<std::uint32_t> Cod2ItemRegistration::cod2_register_weapon(host::GameHost& host,
                                                                        std::string_view name) {
    // The qualifier is needed, because the bare name would find this member again and recurse.
    return builtins::cod2_register_weapon(host, name);
}

// The result of the registration is dropped, so a refused name gives this caller no sign beyond
// what registration logs.
void Cod2WeaponLoadServices::cod2_register_weapon(script::Level& level, std::string_view name) {
    if (!level.state) return;
    // Set first, because registration loads a new weapon's definition through state.files.
    cod2_state(*level.state).files = level.files;
    (void)builtins::cod2_register_weapon(*level.state, name);
}

void Cod2WeaponLoadServices::cod2_init_script_structs(gsc::vm::Vm& vm, level::LevelState& state) {
    script::cod2_init_script_structs(vm, state);
}

void Cod2WeaponLoadServices::cod2_set_joined_configstring(script::Level& level) {
    if (level.state) builtins::cod2_set_joined_configstring(*level.state);
}

// Keeps the current offhand as long as it has rounds, without sending anything. When it is empty,
// another held weapon with the same offhand flag and rounds takes its place, and only if there is
// none does the passed weapon get chosen. With weapon 4 current and empty, 6 passed in and 5 held
// with one round, the choice is 5.
void cod2_choose_offhand(host::GameHost& host, std::uint32_t client, std::uint32_t weapon) {
    cod2::Cod2HostState& state = cod2_state(host);
    cod2::Cod2ClientEntry& record = cod2_client_record(host, client);
    const host::ClientGameState& game = client_state(host, client);
    std::uint32_t choice = weapon;
    const std::uint32_t current = record.offhand;
    if (current != 0) {
        if (const weapon::WeaponDef* def = weapon_def(host, current); def && rounds_of(game, *def) != 0) return;
        // An index past the flag list counts as not offhand here, while in the loop below such a
        // weapon matches neither value of the flag.
        const bool flag = current <= state.offhand_flags.size() && state.offhand_flags[current - 1];
        // The walk goes upward and stops at the first match, so the lowest index wins, even over
        // the weapon passed in.
        for (std::uint32_t w = 1; w <= state.weapon_names.size(); ++w) {
            const bool same = w <= state.offhand_flags.size() && state.offhand_flags[w - 1] == flag;
            const weapon::WeaponDef* def = weapon_def(host, w);
            if (same && holds_weapon(game, w) && def && rounds_of(game, *def) != 0) {
                choice = w;
                break;
            }
        }
    }
    record.offhand = choice;
    // The client is told the same index that was just recorded, so the two must change together.
    queue_client_command(host, client, fmt::format("C {}", choice));
}

// Weapons and ammunition.

VmResult<Value> builtin_giveweapon_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value> args) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    if (args.empty() || !is_text(args[0])) return VmError::bad_type("giveWeapon takes a weapon name");
    const std::uint32_t client = *player;
    const std::string name = text_of(ctx, args[0]);
    const std::optional<std::uint32_t> before_index = weapon_index(host, name);
    // A full copy and not a reference: the shared builtin works on the live record, and the slots
    // and counts from before it are needed further down.
    const host::ClientGameState copy = client_state(host, client);
    // Has to be settled before the shared call, after which a weapon just given can no longer be
    // told from one the player already had.
    const bool held_before = before_index && holds_weapon(copy, *before_index);

    VmResult<Value> shared = builtin_giveweapon(host, ctx, self, args);
    if (!shared) return shared.error();
    const std::optional<std::uint32_t> found = weapon_index(host, name);
    if (!found) return Value();
    const std::uint32_t w = *found;
    host::ClientGameState& now = client_state(host, client);
    // Puts back the slots from before the shared call, so that the rule below is what decides
    // where a new weapon goes.
    now.weapon_slots = copy.weapon_slots;

    const cod2::Cod2HostState& state = cod2_state(host);
    const weapon::WeaponDef* def = weapon_def(host, w);
    if (!held_before) {
        // A newly gained offhand weapon goes through the offhand choice and takes no primary slot.
        // A new primary takes the first of the two slots that holds 0, and if both are taken
        // neither changes.
        if (w <= state.offhand_flags.size() && state.offhand_flags[w - 1]) {
            cod2_choose_offhand(host, client, w);
        } else if (def && (weapon::parse_weapon_slot(*def) == weapon::WeaponSlot::Primary || weapon::parse_weapon_slot(*def) == weapon::WeaponSlot::PrimaryB)) {
            host::ClientGameState& r = client_state(host, client);
            if (r.weapon_slots[SLOT_PRIMARY] == 0) {
                r.weapon_slots[SLOT_PRIMARY] = static_cast<std::uint8_t>(w);
            } else if (r.weapon_slots[SLOT_PRIMARYB] == 0) {
                r.weapon_slots[SLOT_PRIMARYB] = static_cast<std::uint8_t>(w);
            }
        }
    }
    if (def) {
        // The counts start from the copy, so whatever the shared builtin did to the ammunition
        // does not enter the sum.
        std::int64_t stock = count_at(copy.ammo, def->ammo_index);
        std::int64_t clip = count_at(copy.ammo_in_clip, def->clip_index);
        const std::int64_t give = def->startAmmo;
        const std::int64_t clip_size = def->clipSize;
        // Counts grow only if the start ammunition exceeds the stock. Take a start of 100, a clip
        // of 30 and a maximum of 90. A new weapon with nothing loaded gets 30 in the clip, and the
        // other 70 as stock. One already held with a stock of 10 goes to min(100, 90) = 90 and
        // keeps its clip.
        if (give - stock > 0) {
            if (held_before) {
                if (def->clipOnly) {
                    // A clip-only weapon that is already held fills its clip instead of a stock:
                    // with 1 of 4 rounds loaded and a start of 2, it gains min(3, 2) = 2 and ends
                    // at 3.
                    clip += std::min(clip_size - clip, give);
                    stock = 0;
                } else {
                    stock = std::min<std::int64_t>(give, def->maxAmmo);
                }
            } else {
                const std::int64_t growth = std::min(clip_size - clip, give);
                clip += growth;
                stock = def->clipOnly ? 0 : std::min<std::int64_t>(give - growth, def->maxAmmo);
            }
            // Matters for a held weapon that keeps a stock, whose clip was not touched above and
            // may exceed the clip size.
            clip = std::min(clip, clip_size);
        }
        // Set even when nothing grew, so the clip ends at the value worked out here and not at
        // what the shared call left.
        queue_clamped_count(host, client, host::AmmoChange::SET_CLIP, def->clip_index, clip);
        if (!def->clipOnly)
            queue_clamped_count(host, client, host::AmmoChange::SET_STOCK, def->ammo_index, stock);
    }
    // Sent only when the weapon was really gained: giving one the player already has stays silent,
    // and so does a shared call that did not set the held bit.
    if (!held_before && holds_weapon(client_state(host, client), w))
        push_client_command(host, client, "I \"1\"");
    return Value();
}

VmResult<Value> builtin_getammocount_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    if (args.empty() || !is_text(args[0])) return VmError::bad_type("getAmmoCount takes a weapon name");
    const std::optional<std::uint32_t> w = weapon_index(host, text_of(ctx, args[0]));
    const weapon::WeaponDef* def = w ? weapon_def(host, *w) : nullptr;
    // A name without a weapon answers 0 instead of an error, so a script cannot tell it from an
    // empty weapon.
    if (def == nullptr) return Value::integer(0);
    const host::ClientGameState& r = client_state(host, *player);
    // The addition is 64-bit, so it cannot overflow, and the cast then keeps the low 32 bits. This
    // differs from rounds_of, which turns a sum out of range into 0.
    return Value::integer(static_cast<std::int32_t>(std::int64_t{count_at(r.ammo, def->ammo_index)} +
                                                    count_at(r.ammo_in_clip, def->clip_index)));
}

VmResult<Value> builtin_getcurrentweapon_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const Value>) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    // Index 0, for a player with no weapon out, has no name and so becomes "none".
    const std::optional<std::string> name = cod2_weapon_name(host, client_state(host, *player).weapon);
    return Value::string(ctx.intern_exact(name.value_or("none")));
}

VmResult<Value> builtin_getcurrentoffhand_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const Value>) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    std::string name = "none";
    const std::uint32_t offhand = cod2_client_record(host, *player).offhand;
    // The record keeps its offhand index whatever the player's state, so a player who is not alive
    // is answered with "none" here.
    if (offhand != 0 && script::client_is_alive_state(host, ctx, *player)) {
        if (std::optional<std::string> n = cod2_weapon_name(host, offhand)) name = *n;
    }
    return Value::string(ctx.intern_exact(name));
}

VmResult<Value> builtin_switchtooffhand_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const Value> args) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    if (args.empty() || !is_text(args[0])) return VmError::bad_type("switchToOffhand takes a weapon name");
    const std::string name = text_of(ctx, args[0]);
    const std::optional<std::uint32_t> w = weapon_index(host, name);
    // An unknown name is a script error, while a known weapon that the player does not hold gives
    // 0.
    if (!w) return VmError::custom(fmt::format("unknown weapon '{}'", name));
    if (!holds_weapon(client_state(host, *player), *w)) return Value::integer(0);
    // This just sends the command; the offhand index in the client's record is not changed here.
    push_client_command(host, *player, fmt::format("C {}", *w));
    return Value::integer(1);
}

VmResult<Value> builtin_setweaponclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    if (args.empty() || !is_text(args[0])) return VmError::bad_type("setWeaponClipAmmo takes a weapon name");
    if (args.size() < 2 || !is_number(args[1])) return VmError::bad_type("setWeaponClipAmmo takes a round count");
    const std::int32_t count = whole(args[1]);
    const std::optional<std::uint32_t> w = weapon_index(host, text_of(ctx, args[0]));
    const weapon::WeaponDef* def = w ? weapon_def(host, *w) : nullptr;
    if (def == nullptr) return Value();
    // Limits the count to the clip size and to 32767, and a negative count becomes 0. With a clip
    // size of 30, a count of 50 sets 30 and a count of -5 sets 0.
    const std::int64_t clip =
        count < 0 ? 0 : std::min<std::int64_t>({count, def->clipSize, std::numeric_limits<std::int16_t>::max()});
    queue_clamped_count(host, *player, host::AmmoChange::SET_CLIP, def->clip_index, clip);
    return Value();
}

namespace {

// The shared body of the two precache builtins. With must_register a name that gets no index is an
// error, and that includes "none"; without it the same name passes silently.
VmResult<Value> precache_weapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                std::string_view builtin, std::string_view usage, bool must_register) {
    // Tested before the arguments, so a late call fails even for a weapon that is already
    // registered.
    if (!host.level_start.precache_window_open) {
        return VmError::custom(
            fmt::format("{} must be called before any wait statements in the gametype or level script", builtin));
    }
    if (args.empty() || !is_text(args[0])) return VmError::bad_type(usage);
    const std::string name = text_of(ctx, args[0]);
    const std::optional<std::uint32_t> w = weapon_index(host, name);
    if (must_register && !w) return VmError::custom(fmt::format("unknown item '{}'", name));
    return Value();
}

}  // namespace

VmResult<Value> builtin_precacheitem_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    return precache_weapon(host, ctx, args, "precacheItem", "precacheItem takes an item name", true);
}

VmResult<Value> builtin_precacheturret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                       std::span<const Value> args) {
    return precache_weapon(host, ctx, args, "precacheTurret", "precacheTurret takes a weapon name", false);
}

// The player.

VmResult<Value> builtin_getplayerangles_cod2(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                             std::span<const Value>) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    return Value::vector(cod2_client_record(host, *player).view_angles);
}

namespace {

// The health that `setnormalhealth` gives: the fraction (at most 1) of the
// maximum health, which a CoD2 player is also told of; below 1 nothing
// changes.
VmResult<Value> set_normal_health(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args, bool cod2) {
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    if (!target) return target.error();
    if (args.empty() || !is_number(args[0])) return VmError::bad_type("setNormalHealth takes a number");
    const float fraction = args[0].is_int() ? static_cast<float>(args[0].as_int()) : args[0].as_float();
    // Only the upper end is capped here. Zero and negative fractions run on to the test of the
    // whole number below.
    float value = std::min(fraction, 1.0f);
    if (is_live_player_number(host, target->number)) {
        if (cod2) push_client_command(host, target->number, "I \"0\"");
        const host::ClientGameState* record = host.client_record(target->number);
        const float max_health = record != nullptr ? static_cast<float>(record->max_health) : 0.0f;
        // Adding 0.5 before the floor rounds to the nearest whole number: 0.5 of 75 is 37.5 and
        // gives 38. A missing record counts as a maximum of 0, which leads to the refusal below.
        value = std::floor(value * max_health + 0.5f);
    } else {
        const std::optional<Value> max_health =
            host.read_field(ctx, target->number, target->generation, ctx.intern_exact("maxhealth"));
        // Without a nonzero integer maximum the capped fraction itself is converted to the health,
        // so 1 gives a health of 1.
        if (max_health && max_health->is_int() && max_health->as_int() != 0) {
            value = value * static_cast<float>(max_health->as_int());
        }
    }
    const std::int32_t health = saturating_i32(static_cast<double>(value));
    // The test is on the converted number and not on the fraction, so a small fraction is refused
    // as well: 0.004 of a player's 100 rounds to 0. The script gets a warning in the log and goes
    // on.
    if (health < 1) {
        log::warn(COD2_TARGET, "ERROR: Cannot setnormalhealth to 0 or below.");
        return Value();
    }
    if (std::optional<VmError> refused = fields::host_set_field_unchecked(
            host, ctx, target->number, target->generation, ctx.intern_exact("health"), Value::integer(health))) {
        return *refused;
    }
    return Value();
}

}  // namespace

VmResult<Value> builtin_setnormalhealth_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const Value> args) {
    return set_normal_health(host, ctx, self, args, true);
}

VmResult<Value> builtin_setnormalhealth(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value> args) {
    return set_normal_health(host, ctx, self, args, false);
}

VmResult<Value> builtin_getnormalhealth(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value>) {
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    if (!target) return target.error();
    std::int32_t health = 0;
    std::int32_t max_health = 0;
    // Players are read from the client record and other entities from their script fields, the
    // same split that set_normal_health makes for the maximum.
    if (is_live_player_number(host, target->number)) {
        if (const host::ClientGameState* record = host.client_record(target->number)) {
            health = record->health;
            max_health = record->max_health;
        }
    } else {
        const auto int_field = [&](std::string_view name) {
            // A field that is missing or not an integer reads as 0, which for the maximum leads to
            // the case without a maximum below.
            const std::optional<Value> v = host.read_field(ctx, target->number, target->generation, ctx.intern_exact(name));
            return v && v->is_int() ? v->as_int() : 0;
        };
        health = int_field("health");
        max_health = int_field("maxhealth");
    }
    // Without a maximum the health stands for itself, as `setnormalhealth`
    // then takes the fraction as the health.
    if (max_health == 0) return Value::number(static_cast<float>(health));
    // Dividing as doubles keeps the fraction: 50 of 100 gives 0.5, where an integer division would
    // give 0.
    return Value::number(static_cast<float>(static_cast<double>(health) / static_cast<double>(max_health)));
}

VmResult<Value> builtin_setstablemissile(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value> args) {
    // The order matters: the receiver must be an entity before its id is read. The generation
    // lookup then turns away an old handle whose slot number has since gone to someone else.
    if (!self.is_entity() || !is_live_player_number(host, self.entity_id().number) ||
        !host.table().get(self.entity_id().number, self.entity_id().generation)) {
        return VmError::custom("Type should be a player");
    }
    if (args.empty() || !is_number(args[0])) return VmError::bad_type("setStableMissile takes a number");
    cod2::Cod2ClientEntry& record = cod2_client_record(host, self.entity_id().number);
    if (whole(args[0]) != 0) {
        // Sets or clears just this one bit, so the other flags of the client stay as they are.
        record.flags |= COD2_FLAG_STABLE_MISSILE;
    } else {
        record.flags &= ~COD2_FLAG_STABLE_MISSILE;
    }
    return Value();
}

VmResult<Value> builtin_istalking(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                  std::span<const Value>) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    // A player of the CoD1 family is never talking; CoD4's own form asks
    // its client record.
    if (!host.rules().tracks_voice_time) return Value::integer(0);
    return talking_answer(host, cod2_client_record(host, *player).last_voice_time);
}

// Turns the time of the last voice packet into 1 or 0; no time at all means not talking. With a
// duration of 500 and the clock at 10000, a last time of 9600 gives 1, but 9500 gives 0 because
// the end is exclusive. A last time ahead of the clock also gives 0, and so does a missing cvar,
// since the duration is then 0.
Value talking_answer(host::GameHost& host, std::optional<std::int32_t> last) {
    if (!last) return Value::integer(0);
    const Cvar* cvar = cvar_find(host.cvars(), "g_voiceChatTalkingDuration");
    const std::int64_t duration = cvar ? parse_int_lenient(cvar->value) : 0;
    const std::int64_t d = std::int64_t{host.level_clock.time} - *last;
    return Value::integer(d >= 0 && d < duration ? 1 : 0);
}

VmResult<Value> builtin_dropitem_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value> args) {
    return builtin_dropitem(host, ctx, self, args);
}

}  // namespace brov::game::builtins

namespace brov::game::builtins {
namespace {

// The part of an animation word that is not the animation number. It is masked off to compare
// animations and flipped when a new one is set, so the word changes even if the number should be
// the same.
constexpr std::uint32_t ANIM_TOGGLE = 0x200;
// The eFlags bit of a fresh corpse, cleared once its death animation played.
constexpr std::uint32_t CORPSE_FLAG = 1u << 19;
// Stands in when the g_clonePlayerMaxVelocity cvar is missing or empty.
constexpr float CLONE_MAX_VELOCITY = 80.0f;

// A field without a value reads as 0, so the cloning below needs no check for each field.
std::uint32_t field_word(const wire::NetfieldValues& values, const wire::WireProtocol& protocol,
                         std::string_view name) {
    return wire::state_field(values, protocol.entity, name).value_or(0);
}

}  // namespace

VmResult<Value> builtin_cloneplayer_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                         std::span<const Value> args) {
    VmResult<std::uint32_t> player = player_number(host, self);
    if (!player) return player.error();
    const host::ClientGameState& game = client_state(host, *player);
    const wire::WireProtocol* protocol = wire::wire_protocol_of_profile(host.rules().profile);
    // Without a copied entity state there is nothing to clone from, and the script gets an
    // undefined value and no body.
    if (!game.entity_copy || protocol == nullptr) return Value();
    const wire::NetfieldValues from(game.entity_copy->fields.begin(), game.entity_copy->fields.end());
    const cod2::Cod2ClientEntry& record = cod2_client_record(host, *player);

    // The body starts from new entity values and takes over just the fields set below; everything
    // else about the player's state stays behind.
    wire::NetfieldValues body = wire::new_entity_values(*protocol);
    wire::set_state_i32(body, protocol->entity, "eType", 2);
    wire::set_state_i32(body, protocol->entity, "clientNum", static_cast<std::int32_t>(*player));
    const std::uint32_t flags = field_word(from, *protocol, "eFlags");
    // Clears the bit with value 2 and sets bits 17 and 19: flags of 0x6 become 0xA0004. Bit 19 is
    // CORPSE_FLAG, the one handed on with the duration below.
    wire::set_state_field(body, protocol->entity, "eFlags", (flags & ~2u) | (1u << 17) | (1u << 19));
    const std::uint32_t legs = field_word(from, *protocol, "legsAnim");
    const std::uint32_t torso = field_word(from, *protocol, "torsoAnim");
    const auto anim = static_cast<std::uint32_t>(record.chosen_death_anim);
    // Starts the chosen death animation unless the legs already play it. With legs at 0x230 and a
    // choice of 0x45, the numbers 0x30 and 0x45 differ, so the legs become 0x45 with the toggle
    // off; legs at 0x30 would give 0x245. The torso keeps no number, just its flipped toggle. If
    // the numbers agree, both words are copied as they are, so the animation does not start over.
    if (anim != 0 && anim != (legs & ~ANIM_TOGGLE)) {
        wire::set_state_field(body, protocol->entity, "legsAnim", anim | ((legs & ANIM_TOGGLE) ^ ANIM_TOGGLE));
        wire::set_state_field(body, protocol->entity, "torsoAnim", (torso & ANIM_TOGGLE) ^ ANIM_TOGGLE);
    } else {
        wire::set_state_field(body, protocol->entity, "legsAnim", legs);
        wire::set_state_field(body, protocol->entity, "torsoAnim", torso);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string pos = fmt::format("pos.trBase[{}]", i);
        wire::set_state_field(body, protocol->entity, pos, field_word(from, *protocol, pos));
        // Only the yaw, at index 1, is taken from the view. Pitch and roll are zero, so a body
        // does not tilt with where the player was looking.
        wire::set_state_f32(body, protocol->entity, fmt::format("apos.trBase[{}]", i),
                            i == 1 ? record.view_angles[1] : 0.0f);
    }
    // A negative duration clears the flag at once rather than never.
    const std::int32_t duration = !args.empty() && is_number(args[0]) ? whole(args[0]) : 0;
    // The body is moved into the queue and must not be used after this. The player's own values in
    // from stay intact, and the position and velocity are read from them below.
    const std::uint32_t number = bodies::clone_body_state(
        host.body_queue, std::move(body), host.level_clock.time, host.geometry.collision_world, *protocol,
        bodies::FlagClearOption{CORPSE_FLAG, static_cast<std::uint32_t>(std::max(duration, 0))});

    // Prefers the origin in the CoD2 record; the position in the copied entity state is the
    // fallback while that one is not valid.
    const math::Vec3 origin =
        record.origin_valid ? record.current_origin : read_state_vec3(from, protocol->entity, "pos.trBase");
    const math::Vec3 velocity = read_state_vec3(from, protocol->entity, "pos.trDelta");
    const Cvar* max_cvar = cvar_find(host.cvars(), "g_clonePlayerMaxVelocity");
    const float max_speed = max_cvar && !max_cvar->value.empty()
                                ? static_cast<float>(parse_float_lenient(max_cvar->value))
                                : CLONE_MAX_VELOCITY;
    // The first test keeps the unsigned subtraction from wrapping around for a number below the
    // first body, and the second keeps the slot inside the arrays.
    if (number >= bodies::FIRST_BODY_NUMBER && number - bodies::FIRST_BODY_NUMBER < bodies::BODY_SLOTS) {
        const std::size_t slot = number - bodies::FIRST_BODY_NUMBER;
        if (std::optional<bodies::BodyRecord>& stored = host.body_queue.records[slot]) {
            // The record and its motion belong together by slot number, so both must be picked
            // with the same index. The player's velocity goes in with max_speed as its limit.
            set_corpse_trajectory_fields({*stored, cod2_state(host).corpses.motions[slot]}, origin, velocity,
                                         host.level_clock.time, max_speed, CORPSE_FALL_TRAJECTORY, CORPSE_MAXS_COD2,
                                         protocol->entity);
        }
    }
    return Value::entity(host.table().reset_entity_slot(ctx, number).ent_id());
}

}  // namespace brov::game::builtins
