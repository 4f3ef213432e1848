/*
 * Decides what happens when a player touches an item, and changes the player's weapon state and
 * the item's counts in place. `evaluate_pickup` applies the gates and handles health itself;
 * weapons go on to `pickup_weapon`, which settles the item's amounts and then either tops up a
 * held weapon or finds a slot, swaps if needed and gives the new one. Ammo lives in reserve and
 * clip pools picked by indices in the weapon definition, so weapons with the same index share
 * rounds. Events, texts, the log line and a swapped-out weapon are returned in `PickupOutcome`.
 * Respawn delays and game log text are computed separately.
 */
#include "game/pickup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/command_text.h"
#include "net/codec.h"

namespace brov::game {

namespace {

using weapon::WeaponDef;

// A weapon without a definition gets kind 0, which has no slot.
std::uint32_t slot_kind(const WeaponDef* def) { return def ? static_cast<std::uint32_t>(weapon::parse_weapon_slot(*def)) : 0; }

// Kinds 1 and 2 share slots 1 and 2, so a weapon of kind 2 may sit in slot 1. Kinds 3 to 7 each
// own the slot with their number.
bool is_primary(std::uint32_t kind) { return kind == 1 || kind == 2; }
bool is_single_slot(std::uint32_t kind) { return kind >= 3 && kind <= 7; }

// Whether a weapon of slot kind `kind` has room without a swap.
bool own_slot_free(const WeaponState& s, std::uint32_t kind) {
    if (is_primary(kind)) return s.slots[1] == 0 || s.slots[2] == 0;
    if (is_single_slot(kind)) return s.slots[kind] == 0;
    return false;
}

// The slot a new weapon of kind `kind` goes into; 0 for the bit alone.
std::uint32_t target_slot(const WeaponState& s, std::uint32_t kind) {
    if (is_primary(kind)) return s.slots[1] == 0 ? 1 : (s.slots[2] == 0 ? 2 : 0);
    if (is_single_slot(kind)) return s.slots[kind] == 0 ? kind : 0;
    return 0;
}

// Does nothing to the slots when the weapon is already held, since `weapon_bit_set` writes a slot
// only for a new weapon.
void give_weapon(WeaponState& s, WeaponDefs defs, std::uint32_t w) {
    weapon_bit_set(s, defs, w, target_slot(s, slot_kind(weapon_def_at(defs, w))));
}

// The mask keeps the index within 0 to 63. The mutable overloads return references into the pools,
// so a write through one weapon is seen by each weapon using that index.
std::int16_t& reserve_of(WeaponState& s, const WeaponDef& d) { return s.reserve[d.ammo_index & 63u]; }
std::int16_t& clip_of(WeaponState& s, const WeaponDef& d) { return s.clip[d.clip_index & 63u]; }
std::int32_t reserve_of(const WeaponState& s, const WeaponDef& d) { return s.reserve[d.ammo_index & 63u]; }
std::int32_t clip_of(const WeaponState& s, const WeaponDef& d) { return s.clip[d.clip_index & 63u]; }

std::string reliable_f(std::string_view argument) { return "f \"" + std::string(argument) + "\""; }

// The reserve a weapon item without a count carries.
std::int32_t drawn_reserve(const WeaponDef& d, const RulesProfile& rules, ForcedDrawHost& draws) {
    // The upper bound is not drawn unless both bounds are equal: with 10 and 30, a draw of 45
    // gives 10 + 45 % 20 = 15, and the highest result is 29. The bounds may come in either order,
    // and a negative result is raised to 0 by the caller.
    if (d.dropAmmoMin != 0 || d.dropAmmoMax != 0) {
        const std::int32_t lo = std::min(d.dropAmmoMin, d.dropAmmoMax);
        const std::int32_t hi = std::max(d.dropAmmoMin, d.dropAmmoMax);
        if (hi < 0) return 0;
        if (lo == hi) return lo;
        const std::int64_t span = static_cast<std::int64_t>(hi) - lo;
        return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(random_integer(draws)) % span);
    }
    const double u = static_cast<double>(random_integer(draws)) * (1.0 / 2147483648.0);
    const double room = static_cast<double>(d.clipSize) - 1.0;
    // The two formulas cover different halves of the clip. For a clip of 30 and a draw below 2^31,
    // this one gives 1 to 16, falling as the draw rises, and the one below gives 16 to 30, rising
    // with it.
    if (rules.clip_draw_in_double) {
        return net::trunc_f64_to_i32((1.0 - u) * 0.5 * room + 0.5) + 1;
    }
    // The narrowing to float after each step is part of the result, because near a whole number it
    // can move the truncated value by one.
    const float half = static_cast<float>((u + 1.0) * 0.5);
    const float scaled = static_cast<float>(static_cast<double>(half) * room);
    return net::trunc_f64_to_i32(static_cast<double>(scaled) + 0.5) + 1;
}

enum class SlotVerdict : std::uint8_t { Refuse, Give, Swap };

// `swapped` has a meaning only with the `Swap` verdict.
struct SlotDecision {
    SlotVerdict verdict = SlotVerdict::Refuse;
    std::uint32_t swapped = 0;
};

// Picks between giving, swapping and refusing without changing the weapon state; its one side
// effect is a message in `out`. A free slot wins over a swap. Otherwise the weapon to lose is the
// one in hand if its kind matches exactly, then the occupant of a single slot, then slot 1.
SlotDecision decide_slot(const WeaponState& s, WeaponDefs defs, const WeaponDef& new_def, std::uint32_t kind,
                         PickupOutcome& out) {
    if (s.in_hand != 0) {
        if (!s.holds(s.in_hand)) return {};
        const std::vector<std::uint32_t> family = item_index_list(defs, s.in_hand);
        bool slotted = false;
        for (std::uint32_t slot = 1; slot <= 7; ++slot) {
            slotted = slotted || std::find(family.begin(), family.end(), s.slots[slot]) != family.end();
        }
        // When neither the weapon in hand nor a member of its family sits in a slot, no swap is
        // offered: the new weapon needs a free slot or is refused.
        if (!slotted) return own_slot_free(s, kind) ? SlotDecision{SlotVerdict::Give, 0} : SlotDecision{};
    }
    if (own_slot_free(s, kind)) return {SlotVerdict::Give, 0};
    std::uint32_t swapped = 0;
    if (s.in_hand != 0 && slot_kind(weapon_def_at(defs, s.in_hand)) == kind) {
        swapped = s.in_hand;
    } else if (is_single_slot(kind)) {
        swapped = s.slots[kind];
    } else {
        // Reached with the primary slots full and a weapon of another kind in hand. Rounds already
        // in either of the new weapon's pools block the exchange, and the player is told why.
        if (reserve_of(s, new_def) > 0 || clip_of(s, new_def) > 0) {
            out.texts.push_back(reliable_f("GAME_CANT_GET_PRIMARY_WEAP_MESSAGE"));
            return {};
        }
        swapped = s.slots[1];
    }
    // Happens only for a kind without a slot of its own while slot 1 is empty; the weapon is then
    // held without occupying a slot.
    if (swapped == 0) return {SlotVerdict::Give, 0};
    return {SlotVerdict::Swap, swapped};
}

// In `counts`, 0 means not settled yet and a negative number means known to be empty. The
// difference matters, as a zero reserve is drawn anew and a zero clip is filled from the reserve.
void pickup_weapon(WeaponState& s, const PickupItem& item, ItemCounts& counts, bool ammo_only, WeaponDefs defs,
                   bool pools, const RulesProfile& rules, ForcedDrawHost& draws, PickupOutcome& out) {
    const std::uint32_t t = item.index;
    const WeaponDef* d = weapon_def_at(defs, t);
    if (!d) return;
    std::int32_t w = counts.reserve;
    std::int32_t c = counts.clip;
    if (w == 0) {
        w = std::max(drawn_reserve(*d, rules, draws), 0);
        w = std::min(w, d->maxAmmo);
        counts.reserve = w;
    }
    std::int32_t clip_give = 0;
    // An unsettled clip is taken out of the reserve and not added to it: with a clip size of 30
    // and a reserve of 50, the item holds 30 in the clip and 20 in reserve.
    if (c == 0) {
        clip_give = std::max(std::min(d->clipSize, w), 0);
        c = clip_give;
        w -= clip_give;
    } else if (c > 0) {
        c = std::min(c, d->clipSize);
        clip_give = c;
    }
    // Written back before the outcome is known, so a refused pickup also leaves the item with
    // these amounts.
    counts.reserve = w;
    counts.clip = c;
    // Turns the -1 that marks an empty reserve into 0, so it does not lower the amount offered.
    const std::int32_t give = std::max(w, 0);

    if (s.holds(t)) {
        const std::int32_t offered = give + clip_give;
        const std::int32_t taken = add_weapon_ammo(s, defs, t, offered, false);
        if (taken > 0) {
            out.texts.push_back(reliable_f(std::string("GAME_PICKUP_") + (d->clipOnly ? "CLIPONLY_" : "") + "AMMO\x14" +
                                           d->displayName));
        }
        // What the player could not take is charged to the reserve first and the shortfall to the
        // clip. With 20 in reserve, 30 in the clip and 35 taken, the reserve falls to -15, the
        // clip to 15, and the reserve is stored as -1. Storing 0 would make the next touch draw a
        // fresh reserve.
        if (taken < offered) {
            w -= taken;
            if (w <= 0) {
                c += w;
                w = -1;
                if (c <= 0) c = -1;
            }
            counts.reserve = w;
            counts.clip = c;
            // With `pools` set, an item with rounds left stays in place: `taken` remains false
            // although the player got ammo and a message. Without it, the leftover goes with the
            // item.
            if (pools && (w > 0 || c > 0)) return;
        }
        out.event = EVENT_AMMO_PICKUP;
        out.taken = true;
        return;
    }

    const std::uint32_t kind = slot_kind(d);
    const SlotDecision decision = decide_slot(s, defs, *d, kind, out);
    if (decision.verdict == SlotVerdict::Refuse) return;
    if (decision.verdict == SlotVerdict::Swap) {
        std::optional<SwapDrop> drop = remove_weapon_for_swap(s, defs, decision.swapped, rules);
        // No drop can mean that the old weapon was kept, or that it vanished with nothing to leave
        // behind. The pickup continues only if the rules allow it and a slot is now free.
        if (drop) {
            out.swap = drop;
        } else if (!(rules.pickup_into_own_slot && own_slot_free(s, kind))) {
            return;
        }
    }
    // The slot is worked out after the removal, so the new weapon can land in the one just freed.
    // The bit must also be set before the ammo is added, because `ammo_room` counts only held
    // weapons toward a shared cap.
    weapon_bit_set(s, defs, t, target_slot(s, kind));
    if (!ammo_only) out.texts.push_back("a " + std::to_string(t));
    const std::int32_t in_clip = std::min(clip_give, d->clipSize);
    // Replaces the clip pool's value; what did not go into the clip is then offered to
    // `add_weapon_ammo`, which applies the caps.
    clip_of(s, *d) = static_cast<std::int16_t>(in_clip);
    add_weapon_ammo(s, defs, t, clip_give + give - in_clip, false);
    out.event = EVENT_ITEM_PICKUP;
    out.taken = true;
}

}  // namespace

// Null covers both an index past the table and an entry without a definition, so callers need a
// single check.
const WeaponDef* weapon_def_at(WeaponDefs defs, std::uint32_t w) {
    if (w >= defs.size() || !defs[w]) return nullptr;
    return &*defs[w];
}

// The result starts with `w` itself, even if undefined. Alternates may point back at each other,
// so the search through `family` ends the walk: 5 to 6 to 5 gives {5, 6}.
std::vector<std::uint32_t> alt_weapon_chain(WeaponDefs defs, std::uint32_t w) {
    std::vector<std::uint32_t> family{w};
    const WeaponDef* d = weapon_def_at(defs, w);
    while (d) {
        const std::uint32_t next = d->alt_weapon_index;
        if (next == 0 || std::find(family.begin(), family.end(), next) != family.end()) break;
        // An alternate without a definition still belongs to the chain; the
        // walk ends after it.
        family.push_back(next);
        d = weapon_def_at(defs, next);
    }
    return family;
}

// Marks a weapon and its alternates as held, but only the weapon itself takes a slot. A position
// outside 1 to 7 sets the bit alone, and a weapon already held keeps its slot.
void weapon_bit_set(WeaponState& state, WeaponDefs defs, std::uint32_t w, std::uint32_t position) {
    if (w < HELD_WEAPON_LIMIT && !state.holds(w)) {
        state.weapon_bits |= std::uint64_t{1} << w;
        if (position >= 1 && position <= 7) state.slots[position] = w;
    }
    std::set<std::uint32_t> seen{w};
    const WeaponDef* d = weapon_def_at(defs, w);
    while (d) {
        const std::uint32_t next = d->alt_weapon_index;
        // Stops at the first alternate already held, without looking further along the chain.
        // `seen` ends loops among alternates that got no bit because they lie past the limit.
        if (next == 0 || next > 255 || !seen.insert(next).second || state.holds(next)) break;
        d = weapon_def_at(defs, next);
        if (!d) break;
        if (next < HELD_WEAPON_LIMIT) state.weapon_bits |= std::uint64_t{1} << next;
    }
}

// Removes the whole family, clearing each slot that holds one of its members. The ammo pools are
// untouched, so a caller that wants them emptied must do that itself.
void remove_weapon_bit(WeaponState& state, WeaponDefs defs, std::uint32_t w) {
    if (!state.holds(w)) return;
    const std::vector<std::uint32_t> family = item_index_list(defs, w);
    for (std::uint32_t& slot : state.slots) {
        if (std::find(family.begin(), family.end(), slot) != family.end()) slot = 0;
    }
    for (std::uint32_t member : family) {
        if (member < HELD_WEAPON_LIMIT) state.weapon_bits &= ~(std::uint64_t{1} << member);
    }
}

// Room is measured against the clip for clip-only weapons and against the reserve for others. The
// result can be negative, which `add_weapon_ammo` uses to learn how far a shared cap is exceeded.
std::int32_t ammo_room(const WeaponState& state, WeaponDefs defs, std::uint32_t w) {
    const WeaponDef* d = weapon_def_at(defs, w);
    if (!d) return 0;
    if (!d->shared_ammo_cap_index) {
        return d->clipOnly ? d->clipSize - clip_of(state, *d) : d->maxAmmo - reserve_of(state, *d);
    }
    // Weapons may share a pool, so each pool is counted once. With a cap of 10 and three held
    // weapons, two on a reserve of 4 and one on a reserve of 3, 7 is used and 3 is left.
    std::set<std::uint32_t> ammo_seen;
    std::set<std::uint32_t> clip_seen;
    std::int64_t used = 0;
    for (std::uint32_t i = 0; i < HELD_WEAPON_LIMIT; ++i) {
        const WeaponDef* other = state.holds(i) ? weapon_def_at(defs, i) : nullptr;
        if (!other || other->shared_ammo_cap_index != d->shared_ammo_cap_index) continue;
        if (other->clipOnly) {
            if (clip_seen.insert(other->clip_index).second) used += clip_of(state, *other);
        } else if (ammo_seen.insert(other->ammo_index).second) {
            used += reserve_of(state, *other);
        }
    }
    return static_cast<std::int32_t>(d->sharedAmmoCap - used);
}

// Returns the net change of reserve plus clip, measured after the caps, and not the amount
// offered.
std::int32_t add_weapon_ammo(WeaponState& state, WeaponDefs defs, std::uint32_t w, std::int32_t amount,
                             bool fill_clip_first) {
    const WeaponDef* d = weapon_def_at(defs, w);
    if (!d) return 0;
    const std::int32_t r = reserve_of(state, *d);
    const std::int32_t c = clip_of(state, *d);
    const std::int32_t b = amount + r;
    std::int32_t new_r = r;
    std::int32_t new_c = c;
    // A clip-only weapon is given along with its ammo, and its rounds all go to the clip: size 4,
    // 1 loaded and 5 offered makes 4, with the reserve set to 0.
    if (d->clipOnly) {
        give_weapon(state, defs, w);
        new_c = c + std::min(d->clipSize - c, b);
        new_r = 0;
    } else if (fill_clip_first) {
        // The existing reserve helps to fill the clip: with size 30, 10 loaded, 20 in reserve and
        // 15 added, 20 rounds move into the clip and 15 stay in reserve, subject to `maxAmmo`.
        const std::int32_t into_clip = std::min(d->clipSize - c, b);
        new_c = c + into_clip;
        new_r = std::min(b - into_clip, d->maxAmmo);
    } else {
        new_r = std::min(b, d->maxAmmo);
    }
    new_c = std::min(new_c, d->clipSize);
    reserve_of(state, *d) = static_cast<std::int16_t>(new_r);
    clip_of(state, *d) = static_cast<std::int16_t>(new_c);
    // The pools are stored before this check because `ammo_room` reads them. A room of -3 then
    // takes 3 rounds back from what was just stored.
    if (d->shared_ammo_cap_index) {
        const std::int32_t room = ammo_room(state, defs, w);
        if (room < 0) {
            if (d->clipOnly) {
                // A clip-only weapon that would keep no round under the shared cap is taken away
                // altogether, and the call reports nothing added.
                if (new_c + room < 1) {
                    clip_of(state, *d) = 0;
                    remove_weapon_bit(state, defs, w);
                    return 0;
                }
                new_c += room;
            } else {
                new_r = std::max(new_r + room, 0);
            }
            reserve_of(state, *d) = static_cast<std::int16_t>(new_r);
            clip_of(state, *d) = static_cast<std::int16_t>(new_c);
        }
    }
    return (reserve_of(state, *d) + clip_of(state, *d)) - (r + c);
}

// Returns what to drop, or nothing. Nothing has several meanings: the weapon was not held, it may
// not be dropped and is still held, or it was removed without leaving an item.
std::optional<SwapDrop> remove_weapon_for_swap(WeaponState& state, WeaponDefs defs, std::uint32_t w,
                                               const RulesProfile& rules) {
    if (!state.holds(w)) return std::nullopt;
    const WeaponDef* d = weapon_def_at(defs, w);
    if (!d) {
        remove_weapon_bit(state, defs, w);
        return std::nullopt;
    }
    if (d->doNotDrop && rules.honours_do_not_drop) return std::nullopt;
    if (d->clipOnly && clip_of(state, *d) == 0) {
        remove_weapon_bit(state, defs, w);
        return std::nullopt;
    }
    // The amounts are read before the pools are cleared. Clearing also empties them for other
    // weapons with the same indices.
    const std::int32_t r = reserve_of(state, *d);
    const std::int32_t c = clip_of(state, *d);
    reserve_of(state, *d) = 0;
    clip_of(state, *d) = 0;
    remove_weapon_bit(state, defs, w);
    // Empty pools are passed on as -1, because a count of 0 on an item means not settled and would
    // give the dropped weapon new ammo.
    return SwapDrop{w, r == 0 ? -1 : r, c == 0 ? -1 : c};
}

// An untouched outcome, with `taken` false, means that nothing happened. The item's owner must
// keep `counts` even then, since they may have been settled or reduced.
PickupOutcome evaluate_pickup(WeaponState& state, const PickupItem& item, ItemCounts& counts, std::uint32_t client,
                              bool ammo_only, WeaponDefs defs, bool pools, const RulesProfile& rules,
                              ForcedDrawHost& draws) {
    PickupOutcome out;
    if (!state.playing || item.kind == ItemKind::None) return out;
    if (item.protected_from && *item.protected_from == client) return out;
    switch (item.kind) {
    case ItemKind::None:
    case ItemKind::GrenadeAmmo: return out;
    case ItemKind::Health: {
        if (state.health >= state.max_health) return out;
        out.log_line = "Item: " + std::to_string(client) + " " + item.name;
        // The amount is a percentage of maximum health: 25 for a player at 40 of 200 adds 50 and
        // gives 90. The message carries the percentage, not the points gained.
        const std::int32_t amount = counts.reserve != 0 ? counts.reserve : item.default_health;
        const float max = static_cast<float>(state.max_health);
        const float raised = static_cast<float>(state.health) + static_cast<float>(amount) * max * 0.01f;
        state.health = std::min(state.max_health, net::trunc_to_i32(std::round(raised)));
        out.texts.push_back(reliable_f("GAME_PICKUP_HEALTH\x15" + std::to_string(amount)));
        out.event = EVENT_ITEM_PICKUP;
        out.taken = true;
        return out;
    }
    case ItemKind::Weapon: {
        const bool held = state.holds(item.index);
        // A held weapon is admitted only when there is room for its ammo, a new one only when the
        // pickup is not limited to ammo.
        const bool admitted = held ? ammo_room(state, defs, item.index) > 0 : !ammo_only;
        if (!admitted) return out;
        // Set before the slot decision, so the log line is present even when `pickup_weapon`
        // refuses.
        out.log_line = "Weapon: " + std::to_string(client) + " " + item.name;
        pickup_weapon(state, item, counts, ammo_only, defs, pools, rules, draws, out);
        return out;
    }
    }
    return out;
}

// A forced value replaces the draw and leaves the generator unstepped. A negative one wraps to a
// large unsigned number.
std::uint32_t random_integer(ForcedDrawHost& draws) {
    if (const std::optional<std::int32_t> forced = draws.take_forced_value()) return static_cast<std::uint32_t>(*forced);
    return draws.random().next_int();
}

// Gives the delay in milliseconds, or nothing if the item does not come back. Item indices start
// after the weapons: the first two get a default of 40 seconds, the next three none, and others
// never respawn, whatever their `wait`.
std::optional<std::int32_t> respawn_delay_ms(const RespawnFields& fields, ItemKind kind, std::uint32_t index,
                                             std::uint32_t weapon_count, std::int32_t weapon_respawn,
                                             ForcedDrawHost& draws) {
    if (fields.wait == -1.0f) return std::nullopt;
    std::int32_t standard = 0;
    if (kind == ItemKind::Weapon) {
        standard = (net::trunc_to_i32(fields.spawnflags) & 8) != 0 ? weapon_respawn : -1;
    } else if (index > weapon_count && index <= weapon_count + 5) {
        standard = index <= weapon_count + 2 ? 40 : -1;
    } else {
        return std::nullopt;
    }
    // A `wait` of 0 selects the default. Fractions are cut off, so 0.5 becomes 0 and, without a
    // random part, means no respawn.
    std::int32_t delay = fields.wait == 0.0f ? standard : net::trunc_to_i32(fields.wait);
    if (fields.random != 0.0f) {
        const double s = crandom_forced(draws);
        const std::int64_t spread = net::trunc_f64_to_i32(static_cast<double>(fields.random) * s);
        delay = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{delay} + spread,
                                                                   std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
        // A random part therefore always leads to a respawn after at least one second, even where
        // the default was -1.
        delay = std::max(delay, 1);
    }
    if (delay <= 0) return std::nullopt;
    // Multiplied in 64 bits and then capped: 3000000 seconds would be 3000000000 ms, beyond a
    // 32-bit integer.
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{delay} * 1000,
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Rewrites "Weapon: 3 name" as "Weapon;0;3;player;name" with a newline; `raw` only adds the
// newline. The client number comes from the argument, and the one in the line is skipped.
std::string pickup_game_log_line(std::string_view line, std::uint32_t client, std::string_view player_name,
                                 bool raw) {
    if (raw) return std::string(line) + "\n";
    const std::size_t colon = line.find(": ");
    const std::string_view head = line.substr(0, colon);
    std::string_view tail;
    // Without a colon the whole line becomes the head and the last field stays empty.
    if (colon != std::string_view::npos) {
        const std::size_t space = line.find(' ', colon + 2);
        if (space != std::string_view::npos) tail = line.substr(space + 1);
    }
    std::string name = sanitize_text(player_name);
    // The length is cut after `sanitize_text`, so the limit of 63 applies to the text that is
    // written.
    if (name.size() > 63) name.resize(63);
    return std::string(head) + ";0;" + std::to_string(client) + ";" + name + ";" + std::string(tail) + "\n";
}

}  // namespace brov::game
