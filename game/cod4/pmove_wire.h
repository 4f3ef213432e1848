#pragma once
// A CoD4 player's state between moves is its wire record: 553 slots in the
// word layout of the CoD4 1.7 playerState, the side block of ammunition
// arrays (`ps_array_a` the 64 reserve counts, `ps_array_b` the 128 clip
// counts) and the weapon-model table (`bytes`). The movement and the CoD4
// game code read it into a `PlayerStateCod4`, work on that, and write it
// back; and a player's entity state is built from the slots.
//
// Slots are found by netfield name in `PLAYER_STATE_FIELDS_COD4` (offset / 4),
// entity-state words in the eType 1 table. Reading makes every float finite
// (non-finite becomes 0), clamps `fWeaponPosFrac` to 0..1, reduces a
// `mantleState.yaw` beyond ±131072 modulo 360 and turns the three flag
// slots into booleans; integers pass as they are. Writing copies back only
// the fields the game may change: `otherFlags`, `damageDuration`,
// `flinchYawAnim`, `clientNum`, `offhandSecondary`, `spreadOverride`, the
// view clamps, `cursorHintEntIndex`, `moveSpeedScaleMultiplier`, `perks` and
// `shellshockIndex` keep what the game put in the slots, and so does every
// slot no conversion names.
//
// A slot list shorter than a conversion needs is an internal error, "index
// out of bounds": reading checks before it reads anything, writing and the
// entity-state build check each slot as they reach it.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "cod4/net/delta.h"
#include "cod4/net/wire.h"
#include "game/cod4/player_state.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The slot of a player-state netfield, none for a name the table lacks.
constexpr std::optional<std::size_t> find_ps_slot_cod4(std::string_view name) {
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::PLAYER_STATE_FIELDS_COD4) {
        if (row.name == name) return row.offset / 4u;
    }
    return std::nullopt;
}

// The same where the name is fixed in the code: a name the table lacks does
// not compile.
consteval std::size_t ps_slot_cod4(std::string_view name) {
    const std::optional<std::size_t> slot = find_ps_slot_cod4(name);
    if (!slot) throw "not a CoD4 player-state netfield";
    return *slot;
}

// The player-state slots that several steps of the frame read or write.
inline constexpr std::size_t PS_SLOT_PM_TYPE = ps_slot_cod4("pm_type");
inline constexpr std::size_t PS_SLOT_PM_FLAGS = ps_slot_cod4("pm_flags");
inline constexpr std::size_t PS_SLOT_E_FLAGS = ps_slot_cod4("eFlags");
inline constexpr std::size_t PS_SLOT_OTHER_FLAGS = ps_slot_cod4("otherFlags");
inline constexpr std::size_t PS_SLOT_VIEWLOCKED = ps_slot_cod4("viewlocked");
inline constexpr std::size_t PS_SLOT_VIEWLOCKED_ENTNUM = ps_slot_cod4("viewlocked_entNum");
inline constexpr std::array<std::size_t, 3> PS_SLOTS_ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                            ps_slot_cod4("origin[2]")};
inline constexpr std::array<std::size_t, 3> PS_SLOTS_VIEWANGLES{
    ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"), ps_slot_cod4("viewangles[2]")};

// A player-state slot read and written as the float it holds.
inline float slot_float(const brov::cod4::PlayerStateSlots& slots, std::size_t at) {
    return std::bit_cast<float>(slots[at]);
}
// Three slots read as the vector of floats they hold.
inline math::Vec3 slot_vec3(const brov::cod4::PlayerStateSlots& slots, const std::array<std::size_t, 3>& at) {
    return {slot_float(slots, at[0]), slot_float(slots, at[1]), slot_float(slots, at[2])};
}
inline void set_slot_float(brov::cod4::PlayerStateSlots& slots, std::size_t at, float value) {
    slots[at] = std::bit_cast<std::uint32_t>(value);
}

// The player-state flags more than one step of the frame reads: `otherFlags`
// bit 2 marks a player view, `eFlags` 0x100000 a player who voted.
inline constexpr std::uint32_t OTHER_FLAG_PLAYER_COD4 = 0x4u;
// `otherFlags` bit 1: the view follows another player.
inline constexpr std::uint32_t OTHER_FLAG_FOLLOWING_COD4 = 0x2u;
// `pm_type` 6: a player in last stand.
inline constexpr std::int32_t PM_TYPE_LAST_STAND_COD4 = 6;
inline constexpr std::uint32_t EF_VOTED_COD4 = 0x100000u;

// Slots a read needs (through `shellshockIndex`) and a write reaches
// (through `aimSpreadScale`).
inline constexpr std::size_t PS_SLOTS_READ_COD4 = 396;
inline constexpr std::size_t PS_SLOTS_WRITTEN_COD4 = 395;

PlayerStateCod4 read_ps_slots_cod4(const brov::cod4::PlayerStateWireCod4& wire);
// The same over a slot list of any length, the side block from `side`.
PlayerStateCod4 read_ps_slots_cod4(std::span<const std::uint32_t> slots,
                                   const brov::cod4::PlayerStateWireCod4& side);

void write_ps_slots_cod4(const PlayerStateCod4& ps, brov::cod4::PlayerStateWireCod4& wire);
// The same into a slot list of any length, the side block into `side`
// (whose own slots are left alone).
void write_ps_slots_cod4(const PlayerStateCod4& ps, std::span<std::uint32_t> slots,
                         brov::cod4::PlayerStateWireCod4& side);

// The first `to.size()` 32-bit words of `from` into `to`, each converted as
// `static_cast` converts between the signed and unsigned words (the bits
// unchanged), in one block copy.
template <typename From, std::size_t FROM, typename To, std::size_t TO>
void copy_words_cod4(const std::array<From, FROM>& from, std::array<To, TO>& to) {
    static_assert(sizeof(From) == 4 && sizeof(To) == 4 && TO <= FROM);
    std::memcpy(to.data(), from.data(), TO * 4);
}

// The slots as a read and a write back would leave them, without the
// record between: each slot a write puts back made usable as a read makes
// it (floats finite and in range, flags 0 or 1), every other slot and the
// side block as they are.
void settle_ps_slots_cod4(brov::cod4::PlayerStateWireCod4& wire);

// The entity state of player entity `number`: eType 1, the position and
// angles truncated to whole numbers (non-finite 0, beyond the i32 range its
// bound), the solid word by stance, the weapon model from the table (0 for
// a weapon above 127) and, at the prone view height, the torso and waist
// pitches wrapped and blended by the view-height lerp. Events and the
// other words are 0.
brov::cod4::EntityStateCod4 entity_state_from_ps_slots_cod4(std::int32_t number,
                                                           const brov::cod4::PlayerStateWireCod4& wire);
// The same over a slot list of any length, the weapon-model table from
// `side`.
brov::cod4::EntityStateCod4 entity_state_from_ps_slots_cod4(std::int32_t number, std::span<const std::uint32_t> slots,
                                                           const brov::cod4::PlayerStateWireCod4& side);

}  // namespace brov::game::cod4
