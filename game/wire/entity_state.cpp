#include "game/wire/entity_state.h"

#include <bit>

#include "base/internal_error.h"
#include "net/field_name.h"

namespace brov::game::wire {
namespace {

std::uint32_t convert(WordConversion conversion, std::uint32_t word) {
    return conversion != nullptr ? conversion(word) : word;
}

// Steps shared by entity and player states: eFlags and the four events. False
// under base 12, where nothing is converted.
bool convert_flags_and_events(const WireProtocol& protocol, net::NetFieldTable table, NetfieldValues& values) {
    if (protocol.event_base == 12) return false;
    if (const auto eflags = state_field(values, table, "eFlags"))
        set_state_field(values, table, "eFlags", convert(protocol.eflags_conversion, *eflags));
    for (int i = 0; i < 4; ++i) {
        const net::FieldName name("events[{}]", i);
        if (const auto event = state_field(values, table, name))
            set_state_field(values, table, name, convert(protocol.event_conversion, *event));
    }
    return true;
}

}  // namespace

NetfieldValues new_entity_values(const WireProtocol& protocol) { return NetfieldValues(protocol.entity.size(), 0); }

bool set_state_field(NetfieldValues& values, net::NetFieldTable table, std::string_view name, std::uint32_t word) {
    const std::optional<std::size_t> row = net::state_field_index(table, name);
    if (!row) return false;
    // The values are sized from the same table, so a row past them is a fault
    // of the caller's pairing.
    at(values, *row) = word;
    return true;
}

bool set_state_i32(NetfieldValues& values, net::NetFieldTable table, std::string_view name, std::int32_t v) {
    return set_state_field(values, table, name, static_cast<std::uint32_t>(v));
}

bool set_state_f32(NetfieldValues& values, net::NetFieldTable table, std::string_view name, float v) {
    return set_state_field(values, table, name, std::bit_cast<std::uint32_t>(v));
}

std::optional<std::uint32_t> state_field(const NetfieldValues& values, net::NetFieldTable table,
                                         std::string_view name) {
    const std::optional<std::size_t> row = net::state_field_index(table, name);
    if (!row) return std::nullopt;
    return at(values, *row);
}

void write_entity_events(NetfieldValues& values, net::NetFieldTable table, std::span<const std::int32_t, 4> events,
                         std::span<const std::int32_t, 4> event_parms, std::uint8_t event_sequence) {
    set_state_field(values, table, "eventSequence", event_sequence);
    for (int i = 0; i < 4; ++i) {
        set_state_i32(values, table, net::FieldName("events[{}]", i), events[static_cast<std::size_t>(i)]);
        set_state_i32(values, table, net::FieldName("eventParms[{}]", i), event_parms[static_cast<std::size_t>(i)]);
    }
}

const WireConstants& cod1_wire_constants() {
    static const WireConstants constants{};
    return constants;
}

WireConstants cod2_wire_constants(EventTranslation translate_event) {
    WireConstants c;
    c.translate_event = translate_event;
    c.shift_trajectory_types = true;
    c.item_etype = 3;
    c.mover_etype = 6;
    c.script_mover_etype = 6;
    c.looped_effect_etype = 8;
    c.turret_etype = 9;
    c.turret_eflags_a = 2;
    c.hidden_eflags = 32;
    c.turret_eflags_b = 64;
    c.item_eflags_base = 0;
    return c;
}

std::int32_t translate_trajectory_type(const WireConstants& constants, std::int32_t type) {
    if (constants.shift_trajectory_types && type >= 8 && type <= 10) return type - 2;
    return type;
}

WireSwitches wire_switches_for(const RulesProfile& rules) {
    return WireSwitches{
        .turret_weapon_names =
            rules.turret_weapons_from_cod2_table ? TurretWeaponNames::Cod2Table : TurretWeaponNames::WeaponList,
        .keep_alive_counts = rules.keep_alive_counts,
        .trigger_flags_mode = rules.trigger_flags_mode,
    };
}

void convert_entity_state_for_protocol(const WireProtocol& protocol, NetfieldValues& values) {
    const net::NetFieldTable table = protocol.entity;
    if (!convert_flags_and_events(protocol, table, values)) return;
    const std::optional<std::uint32_t> etype = state_field(values, table, "eType");
    if (!etype) return;
    if ((*etype & 0x100u) != 0) {
        set_state_field(values, table, "eType", *etype & ~0x100u);
        return;
    }
    const auto xmodel_row = net::state_field_index(table, "xmodel");
    const auto index_row = net::state_field_index(table, "index");
    const std::uint32_t solid = state_field(values, table, "solid").value_or(0);
    if (xmodel_row && index_row && (*etype == 11 || *etype == 8) && solid != SOLID_BMODEL) {
        at(values, *xmodel_row) = at(values, *index_row);
        at(values, *index_row) = 0;
    }
    if (*etype > 11)
        set_state_field(values, table, "eType", convert(protocol.event_conversion, *etype - 12) + protocol.event_base);
}

void convert_player_state_for_protocol(const WireProtocol& protocol, NetfieldValues& values) {
    convert_flags_and_events(protocol, protocol.player, values);
}

std::pair<SharedValues, SharedValues> share_u32_list(NetfieldValues values, const WireProtocol& protocol) {
    if (protocol.event_base == 12) {
        auto shared = std::make_shared<const NetfieldValues>(std::move(values));
        return {shared, shared};
    }
    NetfieldValues converted = values;
    convert_entity_state_for_protocol(protocol, converted);
    return {std::make_shared<const NetfieldValues>(std::move(values)),
            std::make_shared<const NetfieldValues>(std::move(converted))};
}

std::vector<SharedState> share_state_list(std::vector<std::pair<std::uint32_t, NetfieldValues>> states,
                                          const WireProtocol& protocol) {
    std::vector<SharedState> out;
    out.reserve(states.size());
    for (auto& [number, values] : states) {
        auto [built, converted] = share_u32_list(std::move(values), protocol);
        out.push_back(SharedState{number, std::move(built), std::move(converted)});
    }
    return out;
}

std::vector<SharedState> share_state_map(EntityStateMap states, const WireProtocol& protocol) {
    std::vector<std::pair<std::uint32_t, NetfieldValues>> list;
    list.reserve(states.size());
    for (auto& [number, record] : states) list.emplace_back(number, std::move(record.values));
    return share_state_list(std::move(list), protocol);
}

}  // namespace brov::game::wire
