#pragma once
// The player-state delta of the CoD1-family protocols, and the sections it
// shares with CoD2: the two 64-entry arrays, the sixteen objectives and the
// HUD element delta. A player state goes as six sections in order: netfield
// fields, stats, array a, array b, objectives, HUD elements.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "net/cod1_netfields.h"
#include "net/codec.h"

namespace brov::net {

inline constexpr std::size_t PS_ARRAY_ENTRIES = 64;
inline constexpr std::size_t OBJECTIVE_COUNT = 16;

// The objective fields after the 3-bit state, for CoD1 and CoD2 alike.
inline constexpr std::array<NetField, 6> OBJECTIVE_FIELDS = {{
    {"origin[0]", 0, 0}, {"origin[1]", 0, 4}, {"origin[2]", 0, 8},
    {"icon", 12, 12}, {"entNum", 10, 16}, {"teamNum", 4, 20},
}};

struct ObjectiveWire {
    std::uint32_t state = 0;  // 3 bits on the wire
    std::array<std::uint32_t, 6> fields{};
    bool operator==(const ObjectiveWire&) const = default;
};
using Objectives = std::array<ObjectiveWire, OBJECTIVE_COUNT>;

// Array blocks: for each block of 16 entries, bit 0 when none changed, else
// bit 1, the change mask as a raw short and each changed entry's low 16 bits
// as a raw short. Entries compare in their full width.
void write_ps_array_blocks(MsgBuf& msg, std::span<const std::int16_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::int16_t, PS_ARRAY_ENTRIES> new_entries);
void write_ps_array_blocks(MsgBuf& msg, std::span<const std::uint32_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::uint32_t, PS_ARRAY_ENTRIES> new_entries);
void write_ps_array_blocks(MsgWriter& w, std::span<const std::int16_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::int16_t, PS_ARRAY_ENTRIES> new_entries);
void write_ps_array_blocks(MsgWriter& w, std::span<const std::uint32_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::uint32_t, PS_ARRAY_ENTRIES> new_entries);

// Bit 0 when all sixteen are equal; else bit 1 and every objective: its
// state in 3 bits, then bit 0 for unchanged fields or bit 1 and the six
// fields as delta fields.
void write_objectives_delta(MsgBuf& msg, const Objectives& old_objectives, const Objectives& new_objectives);
void write_objectives_delta(MsgWriter& w, const Objectives& old_objectives, const Objectives& new_objectives);

// One HUD element: the highest differing field index (0 when none) in 5
// bits, then the delta fields 0 to that index. Field 0 always goes.
void write_hud_elem_delta(MsgBuf& msg, Words old_elem, Words new_elem, std::span<const std::int32_t> codes);
void write_hud_elem_delta(MsgWriter& w, Words old_elem, Words new_elem, std::span<const std::int32_t> codes);

using HudElemCod1 = std::array<std::uint32_t, HUD_CODES_COD1.size()>;

// The CoD1-family player state of one snapshot.
struct PlayerStateWire {
    // One word per playerstate row; row `PM_FLAGS_ROW` holds the server's
    // own pm_flags, which the protocol's mapping turns into the wire value.
    std::vector<std::uint32_t> fields;
    std::array<std::int32_t, 6> stats{};
    std::array<std::int16_t, PS_ARRAY_ENTRIES> ps_array_a{};
    std::array<std::int16_t, PS_ARRAY_ENTRIES> ps_array_b{};
    Objectives objectives{};
    std::vector<HudElemCod1> hud_current;
    std::vector<HudElemCod1> hud_archival;
    bool operator==(const PlayerStateWire&) const = default;
};

// The all-zero player state of a protocol: a zero word per playerstate row,
// zero stats, arrays and objectives, empty HUD lists.
PlayerStateWire new_ps_field_values(const Cod1NetfieldSet& set);

// Appends the delta of `new_ps` against `old_ps`. A field list shorter than
// the protocol's playerstate table is an internal error.
void write_playerstate_delta_cod1(MsgBuf& msg, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const PlayerStateWire& new_ps);
void write_playerstate_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const PlayerStateWire& new_ps);
// The same with each state's objectives held apart (its own `objectives`
// are not read): the very same list on both sides is equal unread.
void write_playerstate_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const Objectives& old_objectives, const PlayerStateWire& new_ps,
                                  const Objectives& new_objectives);

}  // namespace brov::net
