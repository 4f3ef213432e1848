/*
 * Carries out the console commands a CoD2 client sends, from the toggles and item cheats to the
 * entity queries. cod2_client_game_command checks the client number, folds the command word and
 * picks a handler; the handler changes the client's game state, host entry or player record in
 * place and returns replies and log lines instead of sending them. The toggles, give and take pass
 * cheat_gate_cod2 first, while setviewpos and entitycount test only sv_cheats. Ammo and weapon
 * changes are handed to the shared builtins, and amounts are widened and clamped on the way so
 * that typed numbers cannot wrap.
 */
#include "game/cod2/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/builtins/client.h"
#include "game/builtins/cod2.h"
#include "game/cod2/spectate.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/pickup.h"
#include "game/script/context.h"
#include "game/weapon/weapon_def.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod2 {

namespace {

// Bits of the client entry's flags. The god bit is read again by the damage code, which still
// pushes a player who has it but skips the damage feedback and the death.
constexpr std::uint32_t CHEAT_GOD = 0x1;
constexpr std::uint32_t CHEAT_DEMIGOD = 0x2;
constexpr std::uint32_t CHEAT_NOTARGET = 0x4;
// The owned weapons are a 64-bit mask, so only weapon numbers below 64 can be recorded in it.
constexpr std::uint32_t OWNED_LIMIT = 64;
constexpr std::int32_t GIVE_AMMO_ALL = 998;
// The shared ammo rule adds the amount to a 16-bit count in 32 bits; an
// amount inside these bounds cannot overflow that sum.
constexpr std::int32_t AMMO_AMOUNT_LIMIT = std::numeric_limits<std::int32_t>::max() - 0x10000;

// Takes 64 bits so that a caller's sum or difference arrives whole: 70000 becomes 32767, where a
// plain cast would give 4464.
std::int16_t saturate_i16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// give and take match with this because the name they test still carries the amount: "health 50"
// has to match "health".
bool starts_with_folded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_folded(text.substr(0, prefix.size()), prefix);
}

// A first index at or past the end gives an empty string, which is how a command without arguments
// yields an empty name.
std::string join_from(std::span<const std::string> words, std::size_t first) {
    std::string out;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) out += ' ';
        out += words[i];
    }
    return out;
}

// A level without a cvar table, or a table without the cvar, counts as cheats off.
std::int32_t sv_cheats(const level::LevelState& state) {
    if (state.server.cvars == nullptr) return 0;
    const Cvar* cvar = cvar_find(*state.server.cvars, "sv_cheats");
    return cvar ? parse_int_lenient(cvar->value) : 0;
}

// Returns the live record, so a write through the reference changes the client at once. The
// command entry point has already checked the number against the record count.
host::ClientGameState& game_state_of(const Cod2GameView& game, std::uint64_t client) {
    return brov::at(game.state().clients.records, static_cast<std::size_t>(client));
}

WeaponDefs weapon_defs(const Cod2GameView& game) { return builtins::level_weapon_defs(game.state()); }

// Null stands for three cases: number 0, which means no weapon, a number past the table, and a
// table entry without a definition. Loops over weapon numbers can therefore start at 1 and skip
// the gaps by testing the result.
const weapon::WeaponDef* defined_weapon(const Cod2GameView& game, std::uint32_t w) {
    const WeaponDefs defs = weapon_defs(game);
    if (w == 0 || w >= defs.size() || !defs[w]) return nullptr;
    return &*defs[w];
}

std::uint32_t weapon_table_size(const Cod2GameView& game) { return static_cast<std::uint32_t>(weapon_defs(game).size()); }

// The limit test comes before the shift, since shifting a 64-bit value by 64 or more is undefined.
// Higher numbers read as not owned, and set_owned ignores them.
bool owns(const host::ClientGameState& c, std::uint32_t w) { return w < OWNED_LIMIT && ((c.weapons >> w) & 1u) != 0; }
void set_owned(host::ClientGameState& c, std::uint32_t w) {
    if (w < OWNED_LIMIT) c.weapons |= std::uint64_t{1} << w;
}

bool is_primary_slot(const weapon::WeaponDef& def) {
    const weapon::WeaponSlot slot = weapon::parse_weapon_slot(def);
    return slot == weapon::WeaponSlot::Primary || slot == weapon::WeaponSlot::PrimaryB;
}

// Slots 1 and 2 hold the primary weapons, with 0 for empty; one empty slot is enough for true.
bool primary_slot_empty(const host::ClientGameState& c) { return c.weapon_slots[1] == 0 || c.weapon_slots[2] == 0; }

void queue_ammo(const Cod2GameView& game, std::uint64_t client, std::uint8_t kind, std::uint32_t index,
                std::int64_t value) {
    host::AmmoChange change;
    change.client = client;
    change.kind = kind;
    change.index = index;
    change.value = saturate_i16(value);
    builtins::set_client_ammo(game.state(), change);
}

// Stock and clip are counted under separate indices, so both need a change. Weapons that share an
// ammo index lose their common stock together.
void clear_weapon_ammo(const Cod2GameView& game, std::uint64_t client, const weapon::WeaponDef& def) {
    queue_ammo(game, client, host::AmmoChange::SET_STOCK, def.ammo_index, 0);
    queue_ammo(game, client, host::AmmoChange::SET_CLIP, def.clip_index, 0);
}

// The shared ammo rule on a copy of the client's weapons, stored back.
void add_ammo(const Cod2GameView& game, std::uint64_t client, std::uint32_t w, std::int32_t amount) {
    const auto number = static_cast<std::uint32_t>(client);
    const WeaponState before = builtins::client_weapon_state(game_state_of(game, client));
    WeaponState after = before;
    (void)add_weapon_ammo(after, weapon_defs(game), w, std::clamp(amount, -AMMO_AMOUNT_LIMIT, AMMO_AMOUNT_LIMIT), true);
    builtins::store_weapon_state(game.state(), number, before, after);
}

// Takes away the primaries in the two slots, then gives weapons in number order so that repeated
// use moves on through the primaries. With primaries 2, 4, 7 and 9, slots holding 4 and 7, and
// both slots emptied by the removal, the first pass gives 9 and the second starts over and gives
// 2.
void give_every_weapon(const Cod2GameView& game, std::uint64_t client) {
    host::ClientGameState& c = game_state_of(game, client);
    // Read before the removal, which changes the slots; the first pass needs the old number to
    // know where to go on.
    const std::uint32_t before_second = c.weapon_slots[2];
    for (std::size_t slot : {std::size_t{1}, std::size_t{2}}) {
        const std::uint32_t w = c.weapon_slots[slot];
        if (w < 1 || w > 63 || !owns(c, w)) continue;
        const WeaponState before = builtins::client_weapon_state(c);
        WeaponState after = before;
        remove_weapon_bit(after, weapon_defs(game), w);
        builtins::store_weapon_state(game.state(), static_cast<std::uint32_t>(client), before, after);
        // The weapon in hand must not stay selected once it has been taken away.
        if (c.weapon == w) c.weapon = 0;
    }
    // Weapon numbers start at 1, so the name count is itself the last valid number and the loops
    // include it.
    const auto registered = static_cast<std::uint32_t>(cod2_host_state(game.state()).weapon_names.size());
    for (std::uint32_t i = 1; i <= registered; ++i) {
        const weapon::WeaponDef* def = defined_weapon(game, i);
        // A primary is given here only if it comes after the old second one and a slot is still
        // free. Other weapons are passed on without this test.
        if (def && is_primary_slot(*def) && !(i > before_second && primary_slot_empty(c))) continue;
        cod2_give_weapon(game, client, i);
    }
    // Wraps round to the lowest numbers when too few primaries followed the old second one. Those
    // given by the first pass are already owned, and cod2_give_weapon leaves them alone.
    for (std::uint32_t i = 1; i <= registered && primary_slot_empty(c); ++i) {
        const weapon::WeaponDef* def = defined_weapon(game, i);
        if (def && is_primary_slot(*def)) cod2_give_weapon(game, client, i);
    }
}

// "all" is the first word after the command: "give all 20" gives all with
// the amount 20.
bool names_all(std::span<const std::string> words) { return words.size() >= 2 && equal_folded(words[1], "all"); }

// Works through health, weapons and ammo in turn; "all" runs through each block, while a single
// name returns after its own. What matches none of them is taken as a weapon name.
void give(const Cod2GameView& game, std::uint64_t client, std::span<const std::string> words) {
    const auto [amount, name] = parse_give_args(words);
    if (name.empty()) return;
    const bool all = names_all(words);
    host::ClientGameState& c = game_state_of(game, client);
    if (all || starts_with_folded(name, "health")) {
        // Without an amount the health is refilled; with one it is added and not capped at the
        // maximum, so 100 and "give health 50" make 150.
        c.health = amount == 0 ? c.max_health : saturate_i32(std::int64_t{c.health} + amount);
        if (!all) return;
    }
    if (all || equal_folded(name, "weapons")) {
        give_every_weapon(game, client);
        if (!all) return;
    }
    const std::uint32_t n = weapon_table_size(game);
    if (all || starts_with_folded(name, "ammo")) {
        // An amount goes to the weapon in hand only; without one, each weapon number in the table
        // gets GIVE_AMMO_ALL.
        if (amount != 0) {
            if (c.weapon != 0) add_ammo(game, client, c.weapon, amount);
        } else {
            for (std::uint32_t i = 1; i < n; ++i) add_ammo(game, client, i, GIVE_AMMO_ALL);
        }
        return;
    }
    // "allammo" without an amount is not handled here and goes on to the weapon lookup.
    if (starts_with_folded(name, "allammo") && amount != 0) {
        for (std::uint32_t i = 1; i < n; ++i) add_ammo(game, client, i, amount);
        return;
    }
    // A new name is registered by the lookup, which may rebuild the table.
    const std::optional<std::uint32_t> w = builtins::cod2_register_weapon(game.state(), name);
    if (!w) return;
    const weapon::WeaponDef* def = defined_weapon(game, *w);
    // The weapon bit is set on a copy and stored before the ammo is added, because add_ammo takes
    // its own fresh copy of the client's weapons; storing this one afterwards would work from an
    // outdated state.
    const WeaponState before = builtins::client_weapon_state(c);
    WeaponState after = before;
    weapon_bit_set(after, weapon_defs(game), *w, def ? static_cast<std::uint32_t>(weapon::parse_weapon_slot(*def)) : 0);
    builtins::store_weapon_state(game.state(), static_cast<std::uint32_t>(client), before, after);
    add_ammo(game, client, *w, def ? static_cast<std::int32_t>(def->startAmmo) : 0);
}

// Mirrors give for health, weapons and ammo, but knows no single weapon names: a name that matches
// no block changes nothing.
void take(const Cod2GameView& game, std::uint64_t client, std::span<const std::string> words) {
    const auto [amount, name] = parse_give_args(words);
    if (name.empty()) return;
    const bool all = names_all(words);
    if (name.size() == 3 && !all) return;
    host::ClientGameState& c = game_state_of(game, client);
    if (all || starts_with_folded(name, "health")) {
        // Never goes below 1, so this command cannot kill: from 100, "take health 30" leaves 70
        // and "take health 500" leaves 1.
        c.health = amount == 0 ? 1 : std::max(saturate_i32(std::int64_t{c.health} - amount), 1);
        if (!all) return;
    }
    const std::uint32_t n = weapon_table_size(game);
    if (all || equal_folded(name, "weapons")) {
        for (std::uint32_t i = 1; i < n; ++i) {
            if (owns(c, i)) {
                c.weapons &= ~(std::uint64_t{1} << i);
                // The slots are cleared with the ownership bit, or they would go on naming a
                // weapon the client no longer has.
                for (std::uint8_t& slot : c.weapon_slots)
                    if (slot == i) slot = 0;
            }
            if (const weapon::WeaponDef* def = defined_weapon(game, i)) clear_weapon_ammo(game, client, *def);
        }
        // After this no weapon is in hand, so "take all 20" finds nothing left to do in the ammo
        // block below.
        c.weapon = 0;
        if (!all) return;
    }
    if (all || starts_with_folded(name, "ammo")) {
        if (amount == 0) {
            for (std::uint32_t i = 1; i < n; ++i)
                if (const weapon::WeaponDef* def = defined_weapon(game, i)) clear_weapon_ammo(game, client, *def);
        } else if (c.weapon != 0) {
            take_weapon_ammo(game, client, c.weapon, amount);
        }
        return;
    }
    if (starts_with_folded(name, "allammo") && amount != 0) {
        for (std::uint32_t i = 1; i < n; ++i) take_weapon_ammo(game, client, i, amount);
    }
}

// Flips one flag bit and answers according to the state before the flip: a bit that was set is now
// clear and gets the "off" text.
ClientCommandOutput toggle_cheat(const Cod2GameView& game, std::uint64_t client, std::uint32_t bit,
                                 std::string_view on, std::string_view off) {
    if (std::optional<ClientCommandOutput> refused = cheat_gate_cod2(game, client)) return *refused;
    cod2::Cod2ClientEntry& entry = brov::at(cod2_host_state(game.state()).client_entries, client);
    const bool was_set = (entry.flags & bit) != 0;
    entry.flags ^= bit;
    return reply_to_client(client, was_set ? off : on);
}

// The same toggle for a bool member chosen by the caller. Each mark is flipped by itself, so
// turning on noclip leaves ufo as it was. The damage code ignores hits on a client with either
// mark.
ClientCommandOutput toggle_mark(const Cod2GameView& game, std::uint64_t client, bool cod2::Cod2ClientEntry::*mark,
                                std::string_view on, std::string_view off) {
    if (std::optional<ClientCommandOutput> refused = cheat_gate_cod2(game, client)) return *refused;
    cod2::Cod2ClientEntry& entry = brov::at(cod2_host_state(game.state()).client_entries, client);
    const bool was_set = entry.*mark;
    entry.*mark = !was_set;
    return reply_to_client(client, was_set ? off : on);
}

// A client without a live entity yields the zero vector, so "where" still answers.
math::Vec3 client_origin(const Cod2GameView& game, std::uint64_t client) {
    const std::optional<entity::EntityHandle> h = host::live_client_handle(game.state(), static_cast<std::uint32_t>(client));
    if (!h) return {};
    return script::read_entity_origin(game.level.vm, game.state(), *h);
}

// 65536 x degrees / 360 in single precision, truncated.
std::int32_t short_angle_f32(float degrees) {
    // 90 degrees give 16384 and -90 give -16384; the caller masks the result to 16 bits, which
    // turns the latter into 49152.
    const float scaled = 65536.0f * degrees;
    return truncate_f32_saturated(scaled / 360.0f);
}

}  // namespace

std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// NaN is tested first because it fails every comparison and would reach the cast, which is
// undefined for it. The upper test uses 2^31 with >= since the largest 32-bit integer has no exact
// float; -2^31 has one and may be cast.
std::int32_t truncate_f32_saturated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

ClientCommandOutput reply_to_client(std::uint64_t client, std::string_view text) {
    ClientCommandOutput out;
    out.commands.push_back({client, fmt::format("e \"{}\"", text)});
    return out;
}

// The cheat setting is tested before the client's health, so a dead client on a server without
// cheats is told about the cheats. A missing record is answered like a dead client.
std::optional<ClientCommandOutput> cheat_gate_cod2(const Cod2GameView& game, std::uint64_t client) {
    if (sv_cheats(game.state()) == 0) return reply_to_client(client, "GAME_CHEATSNOTENABLED");
    const host::ClientGameState* c = game.state().client_record(static_cast<std::uint32_t>(client));
    if (c != nullptr && c->health > 0) return std::nullopt;
    return reply_to_client(client, "GAME_MUSTBEALIVECOMMAND");
}

// For "give ammo 20" the name is "ammo 20" and the amount 20. The amount stays part of the name,
// so callers compare by prefix or look at the second word.
std::pair<std::int32_t, std::string> parse_give_args(std::span<const std::string> words) {
    return {parse_int_lenient(join_from(words, 2)), join_from(words, 1)};
}

void take_weapon_ammo(const Cod2GameView& game, std::uint64_t client, std::uint32_t weapon, std::int32_t amount) {
    const weapon::WeaponDef* def = defined_weapon(game, weapon);
    if (def == nullptr) return;
    const host::ClientGameState& c = game_state_of(game, client);
    // An index outside the client's arrays counts as an empty stock or clip.
    const std::int32_t stock = def->ammo_index < c.ammo.size() ? c.ammo[def->ammo_index] : 0;
    const std::int32_t clip = def->clip_index < c.ammo_in_clip.size() ? c.ammo_in_clip[def->clip_index] : 0;
    // What the stock cannot cover comes out of the clip: stock 10, clip 30 and amount 25 leave -15
    // here, so the stock becomes 0 and the clip 15.
    const std::int64_t left = std::int64_t{stock} - amount;
    if (left >= 0) {
        queue_ammo(game, client, host::AmmoChange::SET_STOCK, def->ammo_index, saturate_i32(left));
        return;
    }
    queue_ammo(game, client, host::AmmoChange::SET_STOCK, def->ammo_index, 0);
    queue_ammo(game, client, host::AmmoChange::SET_CLIP, def->clip_index, std::max<std::int64_t>(clip + left, 0));
}

// Records ownership and, for primaries, fills a free slot. It adds no ammo and does not change the
// weapon in hand.
void cod2_give_weapon(const Cod2GameView& game, std::uint64_t client, std::uint32_t weapon) {
    const weapon::WeaponDef* def = defined_weapon(game, weapon);
    if (def == nullptr) return;
    const std::string_view cls = def->weaponClass;
    if (cls == "turret" || cls == "non-player") return;
    host::ClientGameState& c = game_state_of(game, client);
    if (owns(c, weapon)) return;
    const std::vector<bool>& offhand = cod2_host_state(game.state()).offhand_flags;
    // The flags are stored from 0 while weapon numbers start at 1, hence the shift by one; a
    // weapon past the end of the flags is not offhand.
    const bool is_offhand = weapon <= offhand.size() && offhand[weapon - 1];
    // Offhand weapons and items need only the ownership bit, without alternates or a primary slot.
    if (is_offhand || cls == "item") {
        set_owned(c, weapon);
        if (cls != "item") builtins::cod2_choose_offhand(game.state(), static_cast<std::uint32_t>(client), weapon);
        return;
    }
    set_owned(c, weapon);
    std::vector<std::uint32_t> seen{weapon};
    // Follows the chain of alternate weapons and marks each as owned, up to the first that is
    // missing or already owned. The seen list is needed because numbers from 64 to 255 are never
    // recorded as owned: a chain 70, 71, 70 would otherwise run for ever.
    for (std::uint32_t alt = def->alt_weapon_index; alt != 0 && alt <= 255 && !owns(c, alt);) {
        if (std::find(seen.begin(), seen.end(), alt) != seen.end()) break;
        seen.push_back(alt);
        set_owned(c, alt);
        const weapon::WeaponDef* next = defined_weapon(game, alt);
        alt = next ? next->alt_weapon_index : 0;
    }
    // Only the weapon itself takes a slot, not its alternates. When both slots are full it is
    // still owned, just without a slot.
    if (is_primary_slot(*def)) {
        if (c.weapon_slots[1] == 0) {
            c.weapon_slots[1] = static_cast<std::uint8_t>(weapon);
        } else if (c.weapon_slots[2] == 0) {
            c.weapon_slots[2] = static_cast<std::uint8_t>(weapon);
        }
    }
}

// Moves the client and turns the view. Unlike the commands behind cheat_gate_cod2 it does not ask
// for a living player, and on success it sends no reply.
ClientCommandOutput set_view_pos_cod2(const Cod2GameView& game, std::uint64_t client,
                                      std::span<const std::string> words) {
    if (sv_cheats(game.state()) == 0) return reply_to_client(client, "GAME_CHEATSNOTENABLED");
    if (words.size() != 5) {
        return reply_to_client(client, fmt::format("GAME_USAGE{}: setviewpos x y z yaw", LOCALIZED_ARG_SEPARATOR));
    }
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) v[i] = static_cast<float>(parse_float_lenient(words[i + 1]));
    Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return {};
    brov::cod2::Cod2PlayerState& ps = rec->ps;
    // The typed z is the height of the eyes, so the view height comes off again: z 100 with a view
    // height of 60 puts the origin at 41.
    ps.origin = {v[0], v[1], (v[2] - ps.viewHeightCurrent) + 1.0f};
    // Flipped, not set, so that the bit differs from its previous value after each move.
    ps.eFlags ^= 0x2;
    const std::array<std::int32_t, 3>& last = rec->last_cmd.angles;
    // The deltas are chosen so that delta plus the last command angle gives the wanted angle in 16
    // bits. For yaw 90 (16384) and a last angle of 20000 the delta is 61920, and their sum modulo
    // 65536 is 16384 again. Pitch and roll come out at 0 in the same way.
    ps.delta_angles = {static_cast<std::int32_t>(static_cast<std::uint32_t>(0 - last[0]) & 0xffffu),
                       static_cast<std::int32_t>(
                           (static_cast<std::uint32_t>(short_angle_f32(v[3])) - static_cast<std::uint32_t>(last[1])) &
                           0xffffu),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(0 - last[2]) & 0xffffu)};
    ps.viewangles = {0.0f, v[3], 0.0f};
    // The entity keeps its own origin besides the player state, so a live one is given the new
    // position too.
    if (const auto h = host::live_client_handle(game.state(), static_cast<std::uint32_t>(client))) {
        script::write_origin_closure(game.level.vm, game.state(), *h, ps.origin, game.level_time);
    }
    return {};
}

std::uint32_t level_entity_count(const level::LevelState& state) {
    // Searches downward from just below the world's number and stops at the first used slot. Free
    // slots beneath it are counted: with 0, 1 and 5 in use the result is 6. The test before the
    // decrement lets the unsigned counter reach 0 without wrapping.
    for (std::uint32_t n = world::ENTITY_NUM_WORLD; n-- > 0;) {
        if (state.table().entity_handle_at(n)) return n + 1;
    }
    return 0;
}

// Free slots keep their line, so a line's position always matches its entity number counted from
// the first.
std::vector<std::string> entity_list_lines(const Cod2GameView& game, std::uint32_t first, std::uint32_t end) {
    std::vector<std::string> lines;
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    for (std::uint32_t e = first; e < end; ++e) {
        std::string classname;
        math::Vec3 origin{};
        if (const std::optional<entity::EntityHandle> h = game.state().table().entity_handle_at(e)) {
            // A classname that is missing or not a string is printed as empty, while the origin is
            // still read.
            if (const std::optional<gsc::Value> v =
                    game.state().read_field(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact("classname"));
                v && v->kind() == gsc::ValueKind::String) {
                classname = scratch.ctx.atoms().text(v->as_atom());
            }
            origin = script::read_entity_origin(game.level.vm, game.state(), *h);
        }
        lines.push_back(fmt::format("{:4}: '{}', origin: {:.6f} {:.6f} {:.6f}", e, classname, origin[0], origin[1], origin[2]));
    }
    return lines;
}

ClientCommandOutput cod2_client_game_command(const Cod2GameView& game, std::uint64_t client,
                                             std::span<const std::string> words) {
    // Comes before everything else because the handlers index the client records and entries by
    // this number.
    if (client >= game.state().clients.records.size())
        internal_error("client number past the game's client records");
    // The word is kept as typed for the unknown-command reply; only the folded copy is compared.
    // An empty command ends in that reply too, with an empty name.
    const std::string sent = words.empty() ? std::string() : words[0];
    const std::string word = fold_name(sent);
    if (word == "god") return toggle_cheat(game, client, CHEAT_GOD, "GAME_GODMODE_ON", "GAME_GODMODE_OFF");
    if (word == "demigod") return toggle_cheat(game, client, CHEAT_DEMIGOD, "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF");
    if (word == "notarget") return toggle_cheat(game, client, CHEAT_NOTARGET, "GAME_NOTARGETON", "GAME_NOTARGETOFF");
    if (word == "noclip") return toggle_mark(game, client, &cod2::Cod2ClientEntry::noclip, "GAME_NOCLIPON", "GAME_NOCLIPOFF");
    if (word == "ufo") return toggle_mark(game, client, &cod2::Cod2ClientEntry::ufo, "GAME_UFOON", "GAME_UFOOFF");
    if (word == "give" || word == "take") {
        if (std::optional<ClientCommandOutput> refused = cheat_gate_cod2(game, client)) return *refused;
        if (word == "give") {
            give(game, client, words);
        } else {
            take(game, client, words);
        }
        // give and take report nothing back, whether or not the name matched.
        return {};
    }
    if (word == "setviewpos") return set_view_pos_cod2(game, client, words);
    if (word == "where") {
        const math::Vec3 o = client_origin(game, client);
        // There is no localisation key here: the text starts with the separator, so all of it is
        // argument. Coordinates lose their fraction, so -12.7 is shown as -12.
        return reply_to_client(client, fmt::format("{}({} {} {})\n", LOCALIZED_ARG_SEPARATOR, truncate_f32_saturated(o[0]),
                                                   truncate_f32_saturated(o[1]), truncate_f32_saturated(o[2])));
    }
    if (word == "follownext" || word == "followprev") {
        (void)follow_cycle_cod2(game, client, word == "follownext" ? 1 : -1);
        return {};
    }
    if (word == "entitycount") {
        ClientCommandOutput out;
        // With cheats off the output stays empty and no refusal is sent.
        if (sv_cheats(game.state()) != 0)
            out.log_lines.push_back(fmt::format("entity count = {}", level_entity_count(game.state())));
        return out;
    }
    if (word == "printentities") {
        ClientCommandOutput out;
        out.log_lines = entity_list_lines(game, 0, level_entity_count(game.state()));
        return out;
    }
    return reply_to_client(client, fmt::format("GAME_UNKNOWNCLIENTCOMMAND{}{}", LOCALIZED_ARG_SEPARATOR, sent));
}

}  // namespace brov::game::cod2
