#pragma once
// The wire side of a running protocol as the game code sees it, and the
// game's built-in weapon list.
//
// A `WireProtocol` joins what the entity-state code needs of one protocol:
// its number, its entity and player netfield tables, the conversions that
// turn the game's internal numbering (that of CoD 1.1 and 1.5) into the
// protocol's, and the event eType base. CoD 1.1 (1) and 1.5 (6) use the
// internal numbering as it stands (base 12, nothing to convert); United
// Offensive (22) moves its eFlags bits and renumbers its events (base 16);
// CoD2 (118) has base 10 and converts nothing here, since its frame
// translates events by name on its own. The records are constants for the
// life of the process.
//
// A `WeaponList` names the weapons by 1-based index, in the order of the
// retail clients' weapon indexes: one text of names separated by single
// spaces, and the protocol's weapon count, which may exceed the names.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/rules_profile.h"
#include "net/codec.h"

namespace brov::net {
struct Cod1NetfieldSet;
}

namespace brov::game::wire {

// A map over one 32-bit state word.
using WordConversion = std::uint32_t (*)(std::uint32_t);

struct WireProtocol {
    std::uint32_t number = 0;
    net::NetFieldTable entity;
    net::NetFieldTable player;
    WordConversion eflags_conversion = nullptr;
    WordConversion event_conversion = nullptr;
    // A temp entity's eType on this wire is its converted event number plus
    // this base.
    std::uint32_t event_base = 12;
    // Words of a HUD element record the protocol sends (28 or 30; CoD2 32).
    std::uint32_t hud_field_count = 0;
    // The CoD1-family netfield set; null for CoD2.
    const net::Cod1NetfieldSet* cod1_set = nullptr;
    // CoD2's record: its weapon list names none, and its temp entities of
    // event 191 carry their vector as apos.trBase.
    bool cod2 = false;
    // The protocol's weapon indexes, 1 to this count.
    std::uint32_t weapon_count = 0;
};

// The records of protocols 1, 6, 22 and 118; none for any other number.
const WireProtocol* wire_protocol_for(std::uint32_t protocol);
// The CoD1-family record of protocol 22, 6 or 1; any other number is 1.1's,
// as the CoD1 rules profile is chosen.
const WireProtocol& cod1_wire_protocol(std::uint32_t protocol);
const WireProtocol& cod2_wire_protocol();
// The record of a game profile's protocol; none for CoD4, whose states are
// written with its own field tables.
const WireProtocol* wire_protocol_of_profile(GameProfile profile);

// United Offensive's eFlags from the internal ones: the low seven bits
// stay, bit 7 is dropped and the bits above it move one place down (an
// arithmetic shift, so the sign bits stay).
std::uint32_t uo_convert_eflags(std::uint32_t eflags);
// United Offensive's wire event number of an internal one; a number with bit
// 0x1000 (what `uo_convert_event_from_wire` gives for a wire event the
// internal numbering lacks) comes back without that bit.
std::uint32_t uo_convert_event(std::uint32_t event);
// The internal event number of a United Offensive wire event, bit 0x1000
// set where the internal numbering has none.
// `uo_convert_event(uo_convert_event_from_wire(w)) == w` for every w without
// bit 0x1000.
std::uint32_t uo_convert_event_from_wire(std::uint32_t wire_event);

struct WeaponList {
    const WireProtocol* protocol = nullptr;
    // Names separated by single spaces; an empty piece between two spaces
    // counts as a piece.
    std::string_view names;

    std::uint32_t weapon_count() const { return protocol != nullptr ? protocol->weapon_count : 0; }
};

// The built-in list of a protocol record: CoD 1.1 and 1.5 name 32 weapons in
// 64 indexes, United Offensive 63 in 128, CoD2 none in 128.
WeaponList weapon_list_for(const WireProtocol& protocol);

// The name of weapon index `index` (1-based): none for 0, past the names, or
// past the protocol's weapon count.
std::optional<std::string_view> weapon_name_by_index(const WeaponList& list, std::uint32_t index);
// The 1-based position of `name` among the names (compared byte for byte);
// 0 for an empty name or one the list lacks.
std::uint32_t weapon_index_by_name(const WeaponList& list, std::string_view name);

}  // namespace brov::game::wire
