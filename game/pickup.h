#pragma once
// The pickup rules of the CoD1-family items: what a player gets from an
// item (ammunition for a weapon he holds, a new weapon and the one it
// replaces, health), the reliable texts that tell him, the game log line,
// and how long the item stays hidden afterwards.
//
// The rules work on a copy of the player's weapons (`WeaponState`) and on
// the item's counts, both changed in place; the caller writes them back.
// A weapon index without a definition behaves as each rule says. Draws come
// through `ForcedDrawHost`, so a queue of forced values fixes them. Main
// thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "game/game_draws.h"
#include "game/rules_profile.h"
#include "game/weapon/weapon_def.h"

namespace brov::game {

inline constexpr std::uint32_t HELD_WEAPON_LIMIT = 64;
inline constexpr std::uint32_t EVENT_ITEM_PICKUP = 146;
inline constexpr std::uint32_t EVENT_AMMO_PICKUP = 148;

// Definitions by weapon index; an empty entry is a weapon without one.
using WeaponDefs = std::span<const std::optional<weapon::WeaponDef>>;

// The weapons of one player as the rules see them.
struct WeaponState {
    // Bit w: the player holds weapon w.
    std::uint64_t weapon_bits = 0;
    // Slot 1 primary, 2 primaryb, 3 pistol, 4 grenade, 5 smokegrenade,
    // 6 satchel, 7 binocular; slot 0 holds nothing. 0 is empty.
    std::array<std::uint32_t, 8> slots{};
    std::uint32_t in_hand = 0;
    // By ammo index and by clip index.
    std::array<std::int16_t, 64> reserve{};
    std::array<std::int16_t, 64> clip{};
    std::int32_t health = 0;
    std::int32_t max_health = 0;
    bool playing = false;

    bool holds(std::uint32_t w) const { return w < HELD_WEAPON_LIMIT && ((weapon_bits >> w) & 1u) != 0; }
};

// What an item is to the rules.
enum class ItemKind : std::uint8_t { None, Weapon, GrenadeAmmo, Health };

struct PickupItem {
    ItemKind kind = ItemKind::None;
    std::uint32_t index = 0;
    // The weapon's name (weapons) or the item's classname (the rest), for
    // the log line.
    std::string name;
    // The amount a health item gives when its count is 0.
    std::int32_t default_health = 0;
    // The player the drop protection keeps the item from.
    std::optional<std::uint8_t> protected_from;
};

// An item's reserve (the script field `count`) and clip counts; negative is
// empty.
struct ItemCounts {
    std::int32_t reserve = 0;
    std::int32_t clip = 0;
};

// A weapon given up in a swap, with its counts (0 stored as -1).
struct SwapDrop {
    std::uint32_t weapon = 0;
    std::int32_t reserve = -1;
    std::int32_t clip = -1;
};

struct PickupOutcome {
    // Reliable commands for the player, in order.
    std::vector<std::string> texts;
    std::optional<std::string> log_line;
    std::optional<std::uint32_t> event;
    std::optional<SwapDrop> swap;
    bool taken = false;
};

// The definition of `w`, or null.
const weapon::WeaponDef* weapon_def_at(WeaponDefs defs, std::uint32_t w);
// `w` and the chain of its alternates, stopping at 0, a repeat, an index past
// the definitions or one without a definition.
std::vector<std::uint32_t> alt_weapon_chain(WeaponDefs defs, std::uint32_t w);
inline std::vector<std::uint32_t> item_index_list(WeaponDefs defs, std::uint32_t w) { return alt_weapon_chain(defs, w); }
// Gives `w` (below 64, not held) into slot `position` (1 to 7; other values
// set the bit only), then each alternate of its chain that is not held.
void weapon_bit_set(WeaponState& state, WeaponDefs defs, std::uint32_t w, std::uint32_t position);
// Takes a held `w` away with its family: their bits and every slot holding
// one of them.
void remove_weapon_bit(WeaponState& state, WeaponDefs defs, std::uint32_t w);

// How much more ammunition `w` can take; may be negative under a shared cap.
std::int32_t ammo_room(const WeaponState& state, WeaponDefs defs, std::uint32_t w);
// Adds `amount` to `w` (into the clip first when `fill_clip_first`) within
// its limits; gives the amount taken.
std::int32_t add_weapon_ammo(WeaponState& state, WeaponDefs defs, std::uint32_t w, std::int32_t amount,
                             bool fill_clip_first);
// Takes `w` away for a swap; none when it stays or leaves nothing to drop.
std::optional<SwapDrop> remove_weapon_for_swap(WeaponState& state, WeaponDefs defs, std::uint32_t w,
                                               const RulesProfile& rules);

// The rules of one pickup by client `client`.
PickupOutcome evaluate_pickup(WeaponState& state, const PickupItem& item, ItemCounts& counts, std::uint32_t client,
                              bool ammo_only, WeaponDefs defs, bool pools, const RulesProfile& rules,
                              ForcedDrawHost& draws);

// The forced front value, else a fresh draw: 0 to 2^31 - 1.
std::uint32_t random_integer(ForcedDrawHost& draws);

// What the respawn delay reads of an item.
struct RespawnFields {
    // `spawnflags`, `wait` and `random` as floats, 0 when absent.
    float spawnflags = 0.0f;
    float wait = 0.0f;
    float random = 0.0f;
};
// The delay in milliseconds before a taken map item comes back; none for no
// respawn. `weapon_respawn` is `g_weaponrespawn` read as an integer.
std::optional<std::int32_t> respawn_delay_ms(const RespawnFields& fields, ItemKind kind, std::uint32_t index,
                                             std::uint32_t weapon_count, std::int32_t weapon_respawn,
                                             ForcedDrawHost& draws);

// The game log form of a pickup's line: the line and a newline under the raw
// form, else "head;0;client;name;tail" (the name cleaned and cut to 63
// bytes).
std::string pickup_game_log_line(std::string_view line, std::uint32_t client, std::string_view player_name,
                                 bool raw);

}  // namespace brov::game
