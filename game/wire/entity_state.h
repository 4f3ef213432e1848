#pragma once
// Entity states by netfield name: one 32-bit word per row of the running
// protocol's entity netfield table, written by name, so that the code that
// builds states for five game profiles never depends on a table's order and
// a name the table lacks is simply skipped.
//
// Words hold integers as their two's-complement bits and floats as their
// IEEE-754 single-precision bits. Also here: the game profiles' wire
// constants, the conversion of finished CoD1-family states to United
// Offensive's numbering, and the sharing of a frame's states between the
// clients that receive them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "game/rules_profile.h"
#include "game/wire/wire_protocol.h"
#include "net/codec.h"

namespace brov::game::wire {

// One word per row of a protocol's entity (or player) netfield table.
using NetfieldValues = std::vector<std::uint32_t>;

// The "solid" word of a brush model's entity.
inline constexpr std::uint32_t SOLID_BMODEL = 0xFFFFFF;

struct EntityStateRecord {
    NetfieldValues values;
    std::uint32_t number = 0;
};

// A frame's states, ascending by entity number.
using EntityStateMap = std::map<std::uint32_t, EntityStateRecord>;

// Zeroed values for the protocol's entity table.
NetfieldValues new_entity_values(const WireProtocol& protocol);

// Writes one word by name (`net::state_field_index`); false, and nothing
// written, when the table has no such row.
bool set_state_field(NetfieldValues& values, net::NetFieldTable table, std::string_view name, std::uint32_t word);
bool set_state_i32(NetfieldValues& values, net::NetFieldTable table, std::string_view name, std::int32_t v);
bool set_state_f32(NetfieldValues& values, net::NetFieldTable table, std::string_view name, float v);
// The word of a named row; none when the table has no such row.
std::optional<std::uint32_t> state_field(const NetfieldValues& values, net::NetFieldTable table,
                                         std::string_view name);

// "eventSequence", then "events[i]" and "eventParms[i]" for i = 0 to 3.
void write_entity_events(NetfieldValues& values, net::NetFieldTable table, std::span<const std::int32_t, 4> events,
                         std::span<const std::int32_t, 4> event_parms, std::uint8_t event_sequence);

// An event number on the game's wire, or none when the game has no wire
// number for it.
using EventTranslation = std::optional<std::uint32_t> (*)(std::uint32_t event);

// What differs between the CoD1 family and CoD2/CoD4 in the states the entity
// pass builds.
struct WireConstants {
    // Null: events go as they are numbered inside.
    EventTranslation translate_event = nullptr;
    // CoD2 and CoD4 number the accelerating and decelerating kinds 7 and 8.
    bool shift_trajectory_types = false;
    std::uint32_t item_etype = 3;
    std::uint32_t mover_etype = 5;
    std::uint32_t script_mover_etype = 8;
    std::uint32_t looped_effect_etype = 10;
    std::uint32_t turret_etype = 11;
    std::uint32_t turret_eflags_a = 8;
    std::uint32_t hidden_eflags = 256;
    std::uint32_t turret_eflags_b = 1024;
    std::uint32_t item_eflags_base = 16;
};

const WireConstants& cod1_wire_constants();
// CoD2's and CoD4's; the event translation is the CoD2 rules' own, given by
// the caller (none: unchanged).
WireConstants cod2_wire_constants(EventTranslation translate_event);

// The trajectory type a profile sends for an internal one: with the shift,
// 8, 9 and 10 become 6, 7 and 8.
std::int32_t translate_trajectory_type(const WireConstants& constants, std::int32_t type);

// How the entity pass reads the profile.
enum class TurretWeaponNames : std::uint8_t { WeaponList, Cod2Table };
struct WireSwitches {
    TurretWeaponNames turret_weapon_names = TurretWeaponNames::WeaponList;
    // A non-zero keep-alive time keeps an entity in snapshots.
    bool keep_alive_counts = false;
    TriggerFlags trigger_flags_mode = TriggerFlags::Cod1;
};
WireSwitches wire_switches_for(const RulesProfile& rules);

// Converts a finished CoD1-family entity state to the protocol's numbering in
// place: nothing under base 12 (protocols 1 and 6); otherwise eFlags and the
// four events, then the eType (265 goes out as 9; an event eType is
// renumbered onto the protocol's base), and the model of a turret or looped
// effect moves from "index" to "xmodel".
void convert_entity_state_for_protocol(const WireProtocol& protocol, NetfieldValues& values);
// The eFlags and events of a player state, the same way.
void convert_player_state_for_protocol(const WireProtocol& protocol, NetfieldValues& values);

// A state as built and as converted for the protocol, shared by every client
// that receives it; under base 12 both are one value.
using SharedValues = std::shared_ptr<const NetfieldValues>;
std::pair<SharedValues, SharedValues> share_u32_list(NetfieldValues values, const WireProtocol& protocol);

struct SharedState {
    std::uint32_t number = 0;
    SharedValues built;
    SharedValues converted;
};
std::vector<SharedState> share_state_list(std::vector<std::pair<std::uint32_t, NetfieldValues>> states,
                                          const WireProtocol& protocol);
std::vector<SharedState> share_state_map(EntityStateMap states, const WireProtocol& protocol);

}  // namespace brov::game::wire
