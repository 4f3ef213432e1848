/*
 * Keeps a state as plain words indexed by netfield row, so values and the table passed with them
 * must belong together. Builders write by name into a zeroed vector; share_state_map reduces its
 * records to number and values, share_state_list hands each state to share_u32_list, and that
 * copies and converts it only when the protocol's event base is not 12. Conversion works in place
 * on a state in the internal numbering and is not repeatable: a second run would renumber an
 * already converted event eType again.
 */
#include "game/wire/entity_state.h"

#include <bit>

#include "base/internal_error.h"
#include "cod2/net/delta.h"
#include "net/named_rows.h"

namespace brov::game::wire {
namespace {

// A null conversion is the identity, so a protocol needs a function only for a numbering it
// changes.
std::uint32_t convert(WordConversion conversion, std::uint32_t word) {
    return conversion != nullptr ? conversion(word) : word;
}

// Events and parameters alternate after the sequence, so slot i sits 2 * i past slot 0:
// "events[2]" is id 1 + 4 = 5. write_entity_events computes ids this way, so the order here must
// not change.
constexpr net::FieldNames<9> ENTITY_STATE_EVENT_NAMES{{
    "eventSequence", "events[0]", "eventParms[0]", "events[1]", "eventParms[1]",
    "events[2]",     "eventParms[2]", "events[3]", "eventParms[3]",
}};

// The four events must stay adjacent and in order, because the conversion loop adds i to the id of
// "events[0]".
constexpr net::FieldNames<5> ENTITY_STATE_CONVERTED_NAMES{{"eFlags", "events[0]", "events[1]", "events[2]", "events[3]"}};

constexpr net::FieldNames<4> ENTITY_STATE_KIND_NAMES{{"eType", "xmodel", "index", "solid"}};

// The rows of `NAMES` in `table`; the CoD2 entity table, which CoD2's and
// CoD4's frames write every entity through, is resolved once per process.
template <const auto& NAMES>
net::NamedRows<NAMES.size()> rows_of(net::NetFieldTable table) {
    return net::named_rows_with<NAMES, ::brov::cod2::ENTITY_FIELDS>(table);
}

// Steps shared by entity and player states: eFlags and the four events. False
// under base 12, where nothing is converted.
bool convert_flags_and_events(const WireProtocol& protocol, net::NetFieldTable table, NetfieldValues& values) {
    // The base alone decides, whatever conversions are set. The false result also tells the entity
    // conversion to leave eType and model alone.
    if (protocol.event_base == 12) return false;
    const auto rows = rows_of<ENTITY_STATE_CONVERTED_NAMES>(table);
    constexpr std::size_t EFLAGS = ENTITY_STATE_CONVERTED_NAMES.id("eFlags");
    // A table without the row gives no value, and the step is passed over.
    if (const auto eflags = rows.get(values, EFLAGS)) rows.set(values, EFLAGS, convert(protocol.eflags_conversion, *eflags));
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t id = ENTITY_STATE_CONVERTED_NAMES.id("events[0]") + i;
        if (const auto event = rows.get(values, id)) rows.set(values, id, convert(protocol.event_conversion, *event));
    }
    return true;
}

}  // namespace

// The length equals the table's row count, which the row indexing relies on; fields nobody writes
// go out as 0.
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
    // The cast keeps the bits, so -1 is stored as 0xFFFFFFFF.
    return set_state_field(values, table, name, static_cast<std::uint32_t>(v));
}

bool set_state_f32(NetfieldValues& values, net::NetFieldTable table, std::string_view name, float v) {
    // The bit pattern is stored, not the numeric value: -2.5f becomes 0xC0200000.
    return set_state_field(values, table, name, std::bit_cast<std::uint32_t>(v));
}

std::optional<std::uint32_t> state_field(const NetfieldValues& values, net::NetFieldTable table,
                                         std::string_view name) {
    const std::optional<std::size_t> row = net::state_field_index(table, name);
    // None keeps a missing row distinct from a row that holds 0.
    if (!row) return std::nullopt;
    return at(values, *row);
}

void write_entity_events(NetfieldValues& values, net::NetFieldTable table, std::span<const std::int32_t, 4> events,
                         std::span<const std::int32_t, 4> event_parms, std::uint8_t event_sequence) {
    const auto rows = rows_of<ENTITY_STATE_EVENT_NAMES>(table);
    rows.set(values, ENTITY_STATE_EVENT_NAMES.id("eventSequence"), event_sequence);
    for (std::size_t i = 0; i < 4; ++i) {
        rows.set(values, ENTITY_STATE_EVENT_NAMES.id("events[0]") + 2 * i, static_cast<std::uint32_t>(events[i]));
        rows.set(values, ENTITY_STATE_EVENT_NAMES.id("eventParms[0]") + 2 * i,
                 static_cast<std::uint32_t>(event_parms[i]));
    }
}

// One instance serves the whole process, built on the first call from the member defaults, which
// are the CoD1 values.
const WireConstants& cod1_wire_constants() {
    static const WireConstants constants{};
    return constants;
}

WireConstants cod2_wire_constants(EventTranslation translate_event) {
    // Starts from the CoD1 defaults, so a field added to WireConstants keeps its CoD1 value here
    // until it is assigned below.
    WireConstants c;
    c.translate_event = translate_event;
    c.shift_trajectory_types = true;
    c.item_etype = 3;
    c.mover_etype = 6;
    // Both mover fields hold 6, where the defaults keep 5 and 8 apart, so this number alone does
    // not tell the two kinds apart.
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
    // Types 6 and 7 pass unchanged and so share their results with 8 and 9; the mapping cannot be
    // undone from the sent number.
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
    constexpr const auto& NAMES = ENTITY_STATE_KIND_NAMES;
    const auto rows = rows_of<NAMES>(table);
    const std::optional<std::uint32_t> etype = rows.get(values, NAMES.id("eType"));
    if (!etype) return;
    // 265 is 0x109, so clearing the bit leaves 9. The return matters because `*etype` still holds
    // 265, which the last step would otherwise take for an event.
    if ((*etype & 0x100u) != 0) {
        rows.set(values, NAMES.id("eType"), *etype & ~0x100u);
        return;
    }
    // Both rows are looked up before either word is touched, so a table with only one of them
    // keeps the model in "index".
    const auto xmodel_row = rows.row(NAMES.id("xmodel"));
    const auto index_row = rows.row(NAMES.id("index"));
    // A table without "solid" counts as 0, which is not a brush model.
    const std::uint32_t solid = rows.get(values, NAMES.id("solid")).value_or(0);
    if (xmodel_row && index_row && (*etype == 11 || *etype == 8) && solid != SOLID_BMODEL) {
        // The copy must come before the clearing. With eType 11 and index 6, "xmodel" becomes 6
        // and "index" 0.
        at(values, *xmodel_row) = at(values, *index_row);
        at(values, *index_row) = 0;
    }
    // An event eType is 12 plus the event number, so the 12 comes off before the event is
    // converted. With base 16, 185 gives event 173, which converts to 178 and goes out as 194.
    if (*etype > 11)
        rows.set(values, NAMES.id("eType"), convert(protocol.event_conversion, *etype - 12) + protocol.event_base);
}

void convert_player_state_for_protocol(const WireProtocol& protocol, NetfieldValues& values) {
    // The result is dropped, since no later step depends on it.
    convert_flags_and_events(protocol, protocol.player, values);
}

std::pair<SharedValues, SharedValues> share_u32_list(NetfieldValues values, const WireProtocol& protocol) {
    if (protocol.event_base == 12) {
        auto shared = std::make_shared<const NetfieldValues>(std::move(values));
        return {shared, shared};
    }
    // The copy must be taken before `values` is moved from below; the built state stays in the
    // internal numbering.
    NetfieldValues converted = values;
    convert_entity_state_for_protocol(protocol, converted);
    return {std::make_shared<const NetfieldValues>(std::move(values)),
            std::make_shared<const NetfieldValues>(std::move(converted))};
}

std::vector<SharedState> share_state_list(std::vector<std::pair<std::uint32_t, NetfieldValues>> states,
                                          const WireProtocol& protocol) {
    std::vector<SharedState> out;
    out.reserve(states.size());
    // `states` is taken by value, so each vector can be moved out through the reference; the input
    // order is kept.
    for (auto& [number, values] : states) {
        auto [built, converted] = share_u32_list(std::move(values), protocol);
        out.push_back(SharedState{number, std::move(built), std::move(converted)});
    }
    return out;
}

std::vector<SharedState> share_state_map(EntityStateMap states, const WireProtocol& protocol) {
    std::vector<std::pair<std::uint32_t, NetfieldValues>> list;
    list.reserve(states.size());
    // The map key becomes the state's number; the `number` inside the record is not read.
    for (auto& [number, record] : states) list.emplace_back(number, std::move(record.values));
    return share_state_list(std::move(list), protocol);
}

}  // namespace brov::game::wire
