/*
 * Builds entity states whose word layout depends on the entity's kind, and reads brush models back
 * out of them. Word 0 holds the entity number and word 1 the kind; lookups by name go through word
 * 1, so it has to be set before anything is written by name. Row translation runs on ready-made
 * maps per kind, while the hidden-part and looping-effect writers look up each name as they go.
 * The snapshot and baseline lists share one collecting path, and the event and brush-model walks
 * resume from a position the caller keeps.
 */
#include "game/cod4/entity_state.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>

#include "base/internal_error.h"
#include "cod4/state_words.h"

namespace brov::game::cod4 {

namespace {

// The column of `name` in a shared row.
std::size_t shared_column_cod4(std::string_view name) {
    // The index found is also the position in a row's `values`. The scan is linear, but callers
    // keep the result in statics, so it runs once for each name.
    for (std::size_t i = 0; i < brov::cod4::COMMON_STATE_FIELDS_COD4.size(); ++i) {
        if (brov::cod4::COMMON_STATE_FIELDS_COD4[i] == name) return i;
    }
    internal_error("a column the shared entity rows lack");
}

// The word of "eType" in a shared row.
std::size_t shared_etype_column() {
    static const std::size_t column = shared_column_cod4("eType");
    return column;
}

const brov::cod4::NetFieldCod4* entity_row_named(std::uint32_t kind, std::string_view name) {
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::entity_fields_cod4(kind)) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// A name the kind lacks is an ordinary outcome and gives none; a row lying past the state is a
// broken table and stops with an internal error. That bound lets callers index the state with the
// result unchecked.
std::optional<std::uint32_t> entity_word_index(std::uint32_t kind, std::string_view name) {
    const brov::cod4::NetFieldCod4* row = entity_row_named(kind, name);
    if (row == nullptr) return std::nullopt;
    // Netfield offsets count bytes, so offset 12 is word 3.
    const std::uint32_t word = row->offset / 4u;
    if (word >= brov::cod4::ENTITY_STATE_WORDS_COD4) internal_error("a CoD4 entity netfield past the state's words");
    return word;
}

// Apply this only once to a value: 8 becomes 7, and a second pass would turn that into 6. It can't
// be reversed either, since 6 and 7 both give 6.
std::uint32_t translated_trajectory_type(std::uint32_t value) {
    if (value == 7) return 6;
    if (value == 8) return 7;
    return value;
}

// The number is first resolved to its current handle, then to the entity. A number with no live
// entity counts as not hidden, so its row stays in the snapshot list.
bool hidden_live_entity(const entity::EntityTable& table, std::uint32_t number) {
    const std::optional<entity::EntityHandle> handle = table.entity_handle_at(number);
    if (!handle) return false;
    const entity::GameEntity* e = table.get(handle->number, handle->generation);
    return e != nullptr && e->hidden;
}

// The result can be shorter than `rows`, because hidden entities and untranslatable kinds drop
// out. Each state therefore carries its number, and positions in the two lists must not be matched
// up.
std::vector<std::pair<std::uint32_t, EntityStateCod4>> collect_states_cod4(
    std::span<const wire::EntityStateRecord> rows, const EntityStateWorldCod4& world, bool skip_hidden) {
    std::vector<std::pair<std::uint32_t, EntityStateCod4>> out;
    out.reserve(rows.size());
    for (const wire::EntityStateRecord& row : rows) {
        if (skip_hidden && hidden_live_entity(world.table, row.number)) continue;
        std::optional<EntityStateCod4> state = translate_entity_state_cod4(row);
        if (!state) continue;
        out.emplace_back(row.number, apply_part_bits_cod4(world, *state));
    }
    return out;
}

constexpr std::array<std::string_view, 3> ENTITY_POS_NAMES{"lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                                                           "lerp.pos.trBase[2]"};
constexpr std::array<std::string_view, 3> ENTITY_APOS_NAMES{"lerp.apos.trBase[0]", "lerp.apos.trBase[1]",
                                                            "lerp.apos.trBase[2]"};
constexpr std::array<std::string_view, 4> ENTITY_PART_BIT_NAMES{"partBits[0]", "partBits[1]", "partBits[2]",
                                                                "partBits[3]"};

}  // namespace

bool set_entity_word_cod4(EntityStateCod4& state, std::string_view name, std::uint32_t value) {
    // A state still all zero resolves names through the table of kind 0.
    const std::optional<std::uint32_t> word = entity_word_index(state[1], name);
    if (!word) return false;
    state[*word] = value;
    return true;
}

// None means the kind has no such field, which differs from a field that holds 0.
std::optional<std::uint32_t> entity_word_cod4(const EntityStateCod4& state, std::string_view name) {
    const std::optional<std::uint32_t> word = entity_word_index(state[1], name);
    if (!word) return std::nullopt;
    return state[*word];
}

std::optional<std::string> cod4_field_name_for_cod2_column(std::string_view column) {
    return brov::cod4::cod4_state_field_name(column);
}

std::optional<EntityStateCod4> translate_entity_state_cod4(const wire::EntityStateRecord& row) {
    const std::size_t etype_column = shared_etype_column();
    // A row too short to hold the column is treated as kind 0.
    const std::uint32_t etype = etype_column < row.values.size() ? row.values[etype_column] : 0;
    if (etype > LOOPFX_KIND_COD4) return std::nullopt;
    const std::uint32_t kind = etype == LOOPFX_KIND_COD4 ? 11 : etype;
    // Starting from zero is what allows zero columns to be skipped below.
    EntityStateCod4 state{};
    state[0] = row.number;
    state[1] = kind;
    const brov::cod4::Cod4StateTranslation& map = brov::cod4::cod4_state_translations().lists[kind];
    // The smaller size bounds both the row and the map, so surplus columns on either side are
    // ignored.
    const std::size_t count = std::min(row.values.size(), map.size());
    const std::uint32_t* const values = row.values.data();
    const auto put = [&](std::size_t i) {
        const brov::cod4::StateFieldEntry& entry = map[i];
        const std::uint32_t value = values[i];
        if (entry.tag == brov::cod4::STATE_FIELD_ABSENT) return;
        state[entry.word] =
            entry.tag == brov::cod4::STATE_FIELD_TRAJECTORY_TYPE ? translated_trajectory_type(value) : value;
    };
    // Most of a row's values are 0, which put nothing: four are tested at
    // once (SSE2, which every build has), and only the others visited, in
    // ascending order as a plain walk visits them.
    std::size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        // The compare fills each zero lane with ones and the mask takes one bit per lane, lowest
        // lane first. Values {0, 5, 0, 7} give zeros 0101 and nonzero 1010 in binary, so columns i
        // + 1 and i + 3 are put.
        const int zeros = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, zero)));
        auto nonzero = static_cast<std::uint32_t>(~zeros & 0xF);
        // `nonzero & (nonzero - 1)` clears the lowest set bit, which was the one just visited.
        for (; nonzero != 0; nonzero &= nonzero - 1) put(i + static_cast<std::size_t>(std::countr_zero(nonzero)));
    }
    // Takes the up to three columns left over: with a count of 10, the blocks cover 0 to 7 and
    // this covers 8 and 9.
    for (; i < count; ++i) {
        if (values[i] != 0) put(i);
    }
    return state;
}

EntityStateCod4 apply_part_bits_cod4(const EntityStateWorldCod4& world, EntityStateCod4 state) {
    auto found = world.hidden_parts.find(state[0]);
    if (found == world.hidden_parts.end()) return state;
    const HiddenPartsEntry& entry = found->second;
    // Entity numbers are reused, so an entry can outlast its owner. Without the generation check,
    // a new entity would inherit the part bits of the old one.
    if (entry.owner.number != state[0] || !world.table.alive(entry.owner.number, entry.owner.generation)) {
        return state;
    }
    for (std::size_t i = 0; i < ENTITY_PART_BIT_NAMES.size(); ++i) {
        // The result is ignored on purpose: a kind without these fields just keeps its state.
        set_entity_word_cod4(state, ENTITY_PART_BIT_NAMES[i], entry.bits[i]);
    }
    return state;
}

std::vector<std::pair<std::uint32_t, EntityStateCod4>> collect_snapshot_entity_states_cod4(
    std::span<const wire::EntityStateRecord> rows, const EntityStateWorldCod4& world) {
    return collect_states_cod4(rows, world, true);
}

std::vector<std::pair<std::uint32_t, EntityStateCod4>> collect_baseline_entity_states_cod4(
    std::span<const wire::EntityStateRecord> rows, const EntityStateWorldCod4& world) {
    return collect_states_cod4(rows, world, false);
}

namespace {

// The shared row's columns of "eventSequence", "events[i]" and
// "eventParms[i]", found by name once.
struct EventColumnsCod4 {
    std::size_t sequence = 0;
    std::array<std::size_t, 4> events{};
    std::array<std::size_t, 4> parms{};
};

const EventColumnsCod4& event_columns_cod4() {
    static const EventColumnsCod4 columns = [] {
        constexpr std::array<std::string_view, 4> EVENTS{"events[0]", "events[1]", "events[2]", "events[3]"};
        constexpr std::array<std::string_view, 4> PARMS{"eventParms[0]", "eventParms[1]", "eventParms[2]",
                                                        "eventParms[3]"};
        EventColumnsCod4 c;
        c.sequence = shared_column_cod4("eventSequence");
        for (std::size_t i = 0; i < 4; ++i) {
            c.events[i] = shared_column_cod4(EVENTS[i]);
            c.parms[i] = shared_column_cod4(PARMS[i]);
        }
        return c;
    }();
    return columns;
}

// Zeros are written too, so an event the entity has since cleared also disappears from the row.
// Columns past the row's end are skipped.
void merge_event_ring_cod4(const entity::GameEntity& e, wire::NetfieldValues& values) {
    const EventColumnsCod4& c = event_columns_cod4();
    auto put = [&values](std::size_t column, std::uint32_t word) {
        if (column < values.size()) values[column] = word;
    };
    put(c.sequence, e.event_sequence);
    for (std::size_t i = 0; i < 4; ++i) {
        put(c.events[i], static_cast<std::uint32_t>(e.events[i]));
        put(c.parms[i], static_cast<std::uint32_t>(e.event_parms[i]));
    }
}

}  // namespace

std::optional<std::pair<std::uint32_t, EntityStateCod4>> next_event_entity_state_cod4(
    std::span<const std::optional<wire::EntityStateRecord>> rows, const EntityStateWorldCod4& world,
    std::size_t& at) {
    while (at < rows.size()) {
        // The position moves on before any test, so skipped rows are consumed as well and a
        // repeated call with the same `at` makes progress.
        const std::optional<wire::EntityStateRecord>& row = rows[at++];
        if (!row) continue;
        std::optional<EntityStateCod4> state;
        const std::optional<entity::EntityHandle> handle = world.table.entity_handle_at(row->number);
        const entity::GameEntity* e = handle ? world.table.get(handle->number, handle->generation) : nullptr;
        if (e != nullptr) {
            // The rows are read-only, and the merge must come before translation, which moves the
            // shared columns to the kind's words.
            wire::EntityStateRecord copy = *row;
            merge_event_ring_cod4(*e, copy.values);
            state = translate_entity_state_cod4(copy);
        } else {
            state = translate_entity_state_cod4(*row);
        }
        if (state) return std::pair{row->number, *state};
    }
    return std::nullopt;
}

EntityStateCod4 write_loopfx_state_cod4(std::uint32_t number, const LoopFxDescription& d) {
    EntityStateCod4 state{};
    state[0] = number;
    // The kind is stored as given, without the step from 9 to 11 that row translation makes.
    // Fields its table lacks are silently dropped below.
    state[1] = d[0];
    set_entity_word_cod4(state, "un1", d[1]);
    set_entity_word_cod4(state, "time2", d[8]);
    for (std::size_t i = 0; i < 3; ++i) {
        set_entity_word_cod4(state, ENTITY_POS_NAMES[i], d[2 + i]);
        set_entity_word_cod4(state, ENTITY_APOS_NAMES[i], d[5 + i]);
    }
    set_entity_word_cod4(state, "lerp.u.loopFx.cullDist", d[9]);
    set_entity_word_cod4(state, "lerp.u.loopFx.period", d[10]);
    return state;
}

bool is_brush_model_state_cod4(const EntityStateCod4& state) {
    const auto& all = brov::cod4::cod4_entity_words();
    // A kind beyond the table falls back to the last entry rather than reading past the end.
    const brov::cod4::Cod4EntityWords& words = all[std::min<std::size_t>(state[1], all.size() - 1)];
    const std::optional<std::uint32_t>& solid = words.words[0];
    const std::optional<std::uint32_t>& flags = words.words[1];
    const std::optional<std::uint32_t>& index = words.words[2];
    if (!solid || state.at(*solid) != wire::SOLID_BMODEL) return false;
    if (flags && (state.at(*flags) & 1u) != 0) return false;
    // A kind without an index word is never a brush model, whereas one without a flags word passes
    // the test above.
    return index && state.at(*index) != 0;
}

std::optional<BrushModelEntityState> next_brush_model_entity_cod4(std::span<const EntityStateCod4> states,
                                                             std::size_t& at) {
    const auto& all = brov::cod4::cod4_entity_words();
    while (at < states.size()) {
        const EntityStateCod4& state = states[at++];
        if (!is_brush_model_state_cod4(state)) continue;
        const brov::cod4::Cod4EntityWords& words = all[std::min<std::size_t>(state[1], all.size() - 1)];
        // Slots 3 to 5 hold the origin and 6 to 8 the angles; a slot the kind lacks reads as 0.
        // Slot 2, the model, is present because the test above requires it.
        auto word = [&](std::size_t i) { return words.words[i] ? state.at(*words.words[i]) : 0u; };
        BrushModelEntityState out;
        out.model = word(2);
        out.number = state[0];
        for (std::size_t i = 0; i < 3; ++i) {
            out.origin[i] = word(3 + i);
            out.angles[i] = word(6 + i);
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace brov::game::cod4
