#pragma once
// CoD4 entity network states from the shared entity pass's rows. The rows
// keep the CoD2 column order; a CoD4 client expects 61 words whose union
// words depend on the state's kind, so every word is written by its netfield
// name through the kind's table and a name the kind lacks is not written.
// The translation feeds the snapshot list (hidden entities left out), the
// baseline list (every entity) and the brush-model list of the bullet
// traces. Log target "brov_server::game::cod4". Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/net/delta.h"
#include "game/entity/table.h"
#include "game/wire/entity_state.h"

namespace brov::game::cod4 {

using brov::cod4::EntityStateCod4;

// The kind a translated row can take: 0 to 8 and 11 (shared kind 9).
inline constexpr std::uint32_t LOOPFX_KIND_COD4 = 9;

// Hidden model parts of one entity: the owner it was set for and the four
// `partBits` words.
struct HiddenPartsEntry {
    entity::EntityHandle owner{};
    std::array<std::uint32_t, 4> bits{};
};
// Keyed by entity number.
using HiddenPartsTable = std::map<std::uint32_t, HiddenPartsEntry>;

// What the lists read of the level: liveness and the hidden flag from the
// entity table, hidden model parts from the level state.
struct EntityStateWorldCod4 {
    const entity::EntityTable& table;
    const HiddenPartsTable& hidden_parts;
};

// A solid brush model for the bullet traces, from its network state (the
// map's own brush models are `BrushModelEntity`); positions and angles as their
// stored bits.
struct BrushModelEntityState {
    std::uint64_t model = 0;
    std::uint32_t number = 0;
    std::array<std::uint32_t, 3> origin{};
    std::array<std::uint32_t, 3> angles{};

    friend bool operator==(const BrushModelEntityState&, const BrushModelEntityState&) = default;
};

// Writes the word `name` names in the table of the state's kind (`eType`,
// word 1); false, nothing written, when the kind's table has no such row.
bool set_entity_word_cod4(EntityStateCod4& state, std::string_view name, std::uint32_t value);
// The word `name` names in the state's kind table; none when it has none.
std::optional<std::uint32_t> entity_word_cod4(const EntityStateCod4& state, std::string_view name);

// The CoD4 netfield name of a shared column (`cod4_state_field_name`).
std::optional<std::string> cod4_field_name_for_cod2_column(std::string_view column);

// The row's CoD4 state: kind 9 becomes 11, kinds above 9 give none; zero
// columns are never written and trajectory types 7 and 8 become 6 and 7.
std::optional<EntityStateCod4> translate_entity_state_cod4(const wire::EntityStateRecord& row);

// The state with its hidden-part words, when the entry's owner is still the
// live entity of that number; unchanged otherwise.
EntityStateCod4 apply_part_bits_cod4(const EntityStateWorldCod4& world, EntityStateCod4 state);

// The states of the rows in row order: translated, hidden parts applied;
// the snapshot list leaves out live hidden entities, the baseline list
// keeps them.
std::vector<std::pair<std::uint32_t, EntityStateCod4>> collect_snapshot_entity_states_cod4(
    std::span<const wire::EntityStateRecord> rows, const EntityStateWorldCod4& world);
std::vector<std::pair<std::uint32_t, EntityStateCod4>> collect_baseline_entity_states_cod4(
    std::span<const wire::EntityStateRecord> rows, const EntityStateWorldCod4& world);

// The state of the first row from `at` on that gives one, after the event
// ring of the live entity its number names (sequence byte, four events, four
// parameters) was merged into a copy of the row by column name; an empty row
// is skipped and a row of a dead number keeps the events it was built with.
// `at` is left past the row yielded. None at the end. Hidden parts are not
// applied: the missile pass reads the events, not the model.
std::optional<std::pair<std::uint32_t, EntityStateCod4>> next_event_entity_state_cod4(
    std::span<const std::optional<wire::EntityStateRecord>> rows, const EntityStateWorldCod4& world,
    std::size_t& at);

// A looping effect: kind, `un1`, position, angles, `time2`, cull distance and
// period, as stored bits.
using LoopFxDescription = std::array<std::uint32_t, 11>;
EntityStateCod4 write_loopfx_state_cod4(std::uint32_t number, const LoopFxDescription& description);

// `solid` 0xFFFFFF, `lerp.eFlags` bit 0 clear (where the kind has it) and a
// non-zero `index`.
bool is_brush_model_state_cod4(const EntityStateCod4& state);
// The brush model of the first state from `at` on that is one; `at` is left
// past it. None at the end.
std::optional<BrushModelEntityState> next_brush_model_entity_cod4(std::span<const EntityStateCod4> states,
                                                             std::size_t& at);

// The first key of a side table keyed by packed `EntityHandle` whose entity
// is no longer live.
template <typename Map>
std::optional<entity::EntityHandle> first_stale_handle_in_table(const Map& table, const entity::EntityTable& world) {
    for (const auto& [key, value] : table) {
        const entity::EntityHandle handle = entity::EntityHandle::unpack(key);
        if (!world.alive(handle.number, handle.generation)) return handle;
    }
    return std::nullopt;
}

// The first record (naming its entity in `entity`) whose entity is no longer
// live.
template <typename Record>
std::optional<entity::EntityHandle> first_stale_record_handle(std::span<const Record> records,
                                                              const entity::EntityTable& world) {
    for (const Record& record : records) {
        if (!world.alive(record.entity.number, record.entity.generation)) return record.entity;
    }
    return std::nullopt;
}

}  // namespace brov::game::cod4
