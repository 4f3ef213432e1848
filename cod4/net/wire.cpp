/*
 * Writes CoD4 snapshots and gamestates as bit-packed differences between an old and a new state.
 * For entities and clients a plan is made first, holding one change code per table row and the
 * count of rows to send, and a writer then turns the plan into a header and fields. The player
 * state decides and writes in one pass over its table, followed by its arrays. Angles can be
 * quantised beforehand, so that a turn too small for the wire does not count as a change. Entities
 * and clients must be sorted by number, because lists are merged in step and numbers are sent
 * relative to the last one written.
 */
#include "cod4/net/wire.h"

#include "base/internal_error.h"
#include "net/merge_by_number.h"
#include "net/word_diff.h"
#include "world/entity_numbers.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace brov::cod4 {

namespace {

using net::MsgBuf;

// Resolves a field name to its word index at compile time; table offsets are in bytes, four to a
// word. A name that no longer has a row stops the build instead of reading a wrong word.
constexpr std::size_t ps_word(std::string_view name) {
    for (const auto& row : PLAYER_STATE_FIELDS_COD4)
        if (row.name == name) return row.offset / 4;
    return PLAYER_STATE_WORDS_COD4;  // fails the static_assert below
}
constexpr std::size_t PS_OTHER_FLAGS = ps_word("otherFlags");
constexpr std::size_t PS_VIEWLOCKED_ENTNUM = ps_word("viewlocked_entNum");
constexpr std::size_t PS_PM_TYPE = ps_word("pm_type");
constexpr std::size_t PS_EFLAGS = ps_word("eFlags");
static_assert(PS_OTHER_FLAGS < PLAYER_STATE_WORDS_COD4 && PS_VIEWLOCKED_ENTNUM < PLAYER_STATE_WORDS_COD4 &&
              PS_PM_TYPE < PLAYER_STATE_WORDS_COD4 && PS_EFLAGS < PLAYER_STATE_WORDS_COD4);

constexpr std::uint32_t OTHER_FLAGS_VIEW_BIT = 1u << 1;
constexpr std::uint32_t EFLAGS_VIEW_BIT = 1u << 1;
constexpr std::uint32_t PM_TYPE_VIEW = 5;

// The state a player is compared with when there is no old snapshot. It is built on the first call
// and shared afterwards, so callers get a read-only reference. The writer takes the movement flag
// from the new state, not from this one.
const PlayerStateWireCod4& zero_player_state() {
    static const PlayerStateWireCod4 zero = [] {
        PlayerStateWireCod4 p;
        p.movement = false;
        return p;
    }();
    return zero;
}

// Both codes mark rows that hold a float angle. They part ways in two places: -100 keeps a tiny
// non-zero angle apart from zero, and -87 rows are subject to the view test of the player state.
constexpr bool is_angle_code(std::int32_t bits) { return bits == -100 || bits == -87; }

// `change_code` with its commonest answer, equal words, decided here without
// the call.
inline std::uint8_t plan_row_code(const NetFieldCod4& row, std::span<const std::uint32_t> old_state,
                                  std::span<const std::uint32_t> new_state) {
    const std::uint32_t old_word = field_word(old_state, row);
    const std::uint32_t new_word = field_word(new_state, row);
    return old_word == new_word ? CHANGE_NONE : change_code(row, old_word, new_word);
}

// What the entity writers need of one entity table, worked out once: the row
// that reads each word (none for the number word), and the angle rows with
// the word each quantises.
struct EntityTableIndexCod4 {
    // Cannot clash with a real row, since `entity_indexes_hold` limits tables to fewer than 64
    // rows.
    static constexpr std::uint8_t NO_ROW = 0xFF;
    std::array<std::uint8_t, ENTITY_STATE_WORDS_COD4> row_of_word{};
    // The first `angles` entries are valid, and `angle_bits` runs parallel to them.
    std::array<std::uint8_t, 8> angle_words{};
    std::array<std::int32_t, 8> angle_bits{};
    std::size_t angles = 0;
    // Set when no two rows read one word, which the walk over changed words
    // relies on.
    bool one_row_per_word = true;
};

constexpr EntityTableIndexCod4 entity_table_index(std::span<const NetFieldCod4> table) {
    EntityTableIndexCod4 out;
    // Zero would not do as the empty mark, because row 0 is a real row.
    for (auto& r : out.row_of_word) r = EntityTableIndexCod4::NO_ROW;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const std::size_t w = table[k].offset / 4;
        if (out.row_of_word[w] != EntityTableIndexCod4::NO_ROW) out.one_row_per_word = false;
        out.row_of_word[w] = static_cast<std::uint8_t>(k);
        // An angle row past the eighth is not stored; the row count in `entity_indexes_hold` then
        // differs from `angles` and the build fails.
        if (is_angle_code(table[k].bits) && out.angles < out.angle_words.size()) {
            out.angle_words[out.angles] = static_cast<std::uint8_t>(w);
            out.angle_bits[out.angles] = table[k].bits;
            ++out.angles;
        }
    }
    return out;
}

constexpr std::array<EntityTableIndexCod4, ENTITY_TABLES_COD4.size()> ENTITY_TABLE_INDEXES = [] {
    std::array<EntityTableIndexCod4, ENTITY_TABLES_COD4.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = entity_table_index(ENTITY_TABLES_COD4[i]);
    return out;
}();

// Checks at build time what the planners and writers take for granted. The limit of 63 rows also
// keeps any row count within the 6-bit entity header.
constexpr bool entity_indexes_hold() {
    for (std::size_t i = 0; i < ENTITY_TABLES_COD4.size(); ++i) {
        const EntityTableIndexCod4& ix = ENTITY_TABLE_INDEXES[i];
        std::size_t angle_rows = 0;
        for (const auto& row : ENTITY_TABLES_COD4[i]) angle_rows += is_angle_code(row.bits) ? 1 : 0;
        if (!ix.one_row_per_word || angle_rows != ix.angles || ENTITY_TABLES_COD4[i].size() >= 64) return false;
        // Row 0 is the eType row of every table, on the type word.
        if (ix.row_of_word[ENTITY_TYPE_WORD] != 0 || ix.row_of_word[ENTITY_NUMBER_WORD] != EntityTableIndexCod4::NO_ROW)
            return false;
    }
    return true;
}
static_assert(entity_indexes_hold());

const EntityTableIndexCod4& entity_table_index_of(std::uint32_t etype) {
    // Types past the end share the last index. This choice has to match the table that
    // `entity_fields_cod4` returns, because the planner uses both together.
    return ENTITY_TABLE_INDEXES[etype < ENTITY_TABLE_INDEXES.size() ? etype : ENTITY_TABLE_INDEXES.size() - 1];
}

// One bit per word of the two states, set where they differ.
std::uint64_t differing_words(const EntityStateCod4& a, const EntityStateCod4& b) {
    // Each word needs its own bit in the 64-bit result.
    static_assert(ENTITY_STATE_WORDS_COD4 <= 64);
    return net::differing_words(a.data(), b.data(), ENTITY_STATE_WORDS_COD4);
}

// Single zero bits counted and written together, as many at a time as the
// bit writer takes: the same stream as one bit each.
struct ZeroBitRun {
    unsigned count = 0;
    // A run of 40 goes out as 32 bits and then 8; an empty run writes nothing. The count ends at
    // 0, so the same run can be used again.
    void flush(MsgBuf& msg) {
        while (count > 0) {
            const unsigned take = count < 32 ? count : 32;
            net::msg_write_bits(msg, 0, static_cast<std::int32_t>(take));
            count -= take;
        }
    }
};

// Trims `codes[0, count)` after its last non-zero code.
std::int64_t trimmed_count(std::span<const std::uint8_t> codes) {
    // Returns a count, not an index: with non-zero codes at rows 0 and 2 of five the answer is 3,
    // and with no change at all it is 0.
    std::size_t n = codes.size();
    while (n > 0 && codes[n - 1] == CHANGE_NONE) --n;
    return static_cast<std::int64_t>(n);
}

// The relative entity-number form: bit 1 for the next number, else bit 0 and
// the number in 10 bits past a gap of 16 or more, or the gap in 4 bits.
void write_entity_number(MsgBuf& msg, std::uint32_t number, std::int64_t& previous) {
    // Numbers must rise from call to call. Starting callers at -1 makes entity 0 a gap of 1. After
    // 5, number 6 is the single bit 1, number 9 is bits 0 and 0 with gap 4, and number 30 is bits
    // 0 and 1 with 30 itself.
    const std::int64_t gap = std::int64_t{number} - previous;
    if (gap == 1) {
        net::msg_write_bit(msg, 1);
    } else {
        net::msg_write_bit(msg, 0);
        if (gap > 15) {
            net::msg_write_bit(msg, 1);
            net::msg_write_bits(msg, number, 10);
        } else {
            net::msg_write_bit(msg, 0);
            net::msg_write_bits(msg, static_cast<std::uint32_t>(gap), 4);
        }
    }
    // The next gap counts from the last number written, so entities that are skipped must not come
    // through here.
    previous = number;
}

void write_text(MsgBuf& msg, const std::string& text) {
    for (char c : text) net::msg_write_byte(msg, static_cast<std::uint8_t>(c));
    // The zero byte ends the text; an empty text is this byte alone.
    net::msg_write_byte(msg, 0);
}

// Word 0 of an entity or client state is its number.
constexpr auto state_number = [](const auto& state) -> std::uint32_t { return state[0]; };

template <std::size_t N>
void check_sorted(std::span<const std::array<std::uint32_t, N>> states, std::uint32_t limit) {
    // Signed and one below the smallest number, so that 0 passes as a first entry.
    std::int64_t previous = -1;
    for (const auto& s : states) {
        if (s[0] >= limit) internal_error("state number out of range for the wire");
        // Equal numbers fail as well: the merge and the relative number form both need a strict
        // rise.
        if (std::int64_t{s[0]} <= previous) internal_error("states not sorted by number");
        previous = s[0];
    }
}

void write_hud_array(MsgBuf& msg, const WireContextCod4& ctx, std::span<const HudElemCod4, HUD_ELEMS_COD4> old_elems,
                     std::span<const HudElemCod4, HUD_ELEMS_COD4> new_elems) {
    // The list ends at the first element whose word 0 is zero. With elements 0, 1 and 3 in use the
    // count is 2, and element 3 is not sent.
    std::size_t count = 0;
    while (count < HUD_ELEMS_COD4 && new_elems[count][0] != 0) ++count;
    net::msg_write_bits(msg, static_cast<std::uint32_t>(count), 5);
    std::array<std::uint8_t, HUD_ELEM_FIELDS_COD4.size()> codes{};
    for (std::size_t e = 0; e < count; ++e) {
        const HudElemCod4& o = old_elems[e];
        const HudElemCod4& n = new_elems[e];
        for (std::size_t k = 0; k < HUD_ELEM_FIELDS_COD4.size(); ++k) {
            const auto& row = HUD_ELEM_FIELDS_COD4[k];
            codes[k] = plan_row_code(row, o, n);
        }
        // The wire carries the length less one, so even an unchanged element sends one row. If row
        // 4 is the last changed one, the length is 5 and the field holds 4.
        const auto length = static_cast<std::size_t>(std::max<std::int64_t>(1, trimmed_count(codes)));
        net::msg_write_bits(msg, static_cast<std::uint32_t>(length - 1), 6);
        for (std::size_t k = 0; k < length; ++k) {
            const auto& row = HUD_ELEM_FIELDS_COD4[k];
            // Rows before the last change are written even when unchanged, because the fields
            // carry no row number and are known by their order.
            write_field_cod4(msg, ctx, row, field_word(o, row), field_word(n, row), codes[k]);
        }
    }
}

template <std::size_t N>
void write_array_blocks(MsgBuf& msg, const std::array<std::uint32_t, N>& old_words,
                        const std::array<std::uint32_t, N>& new_words) {
    // Each block of 16 words costs one zero bit when unchanged. If words 17 and 20 differ, block 0
    // sends 0, and block 1 sends 1, the mask 0x0012 and two 16-bit values.
    for (std::size_t block = 0; block < N / 16; ++block) {
        std::uint32_t mask = 0;
        for (std::size_t j = 0; j < 16; ++j)
            if (old_words[block * 16 + j] != new_words[block * 16 + j]) mask |= 1u << j;
        net::msg_write_bit(msg, mask != 0 ? 1 : 0);
        if (mask == 0) continue;
        net::msg_write_short(msg, static_cast<std::uint16_t>(mask));
        // Values follow in rising word order, matching the mask from its lowest bit up.
        for (std::size_t j = 0; j < 16; ++j)
            if (mask & (1u << j)) net::msg_write_short(msg, static_cast<std::uint16_t>(new_words[block * 16 + j]));
    }
}

template <std::size_t N>
bool any_block_changed(const std::array<std::uint32_t, N>& a, const std::array<std::uint32_t, N>& b) {
    return a != b;
}

}  // namespace

PlayerStateWireCod4 new_player_state_cod4() {
    PlayerStateWireCod4 p;
    // With this flag set, the writer sends every movement row as a change from zero.
    p.movement = true;
    return p;
}

std::int16_t quantized_angle_units(std::uint32_t word) {
    // The word is the bit pattern of a float in degrees, and a full turn is 65536 units. The value
    // 90 becomes 16384 and 180 wraps to -32768. As truncation goes towards zero, -90 becomes
    // -16383.
    const double q = static_cast<double>(std::bit_cast<float>(word)) * 182.04444885253906 + 0.5;
    float qs;
    // Converting a double outside the float range is undefined, so NaN and values too large are
    // mapped by hand. The narrowing itself matters: a value just under a whole number can round up
    // to it before truncation.
    if (std::isnan(q)) qs = std::numeric_limits<float>::quiet_NaN();
    else if (std::fabs(q) > static_cast<double>(FLT_MAX)) qs = q > 0 ? INFINITY : -INFINITY;
    else qs = static_cast<float>(q);
    std::int32_t i;
    // Converting a float outside the integer range is undefined too, hence the explicit limits.
    // The lower test is strict because -2147483648 itself fits.
    if (std::isnan(qs)) i = 0;
    else if (qs >= 2147483648.0f) i = std::numeric_limits<std::int32_t>::max();
    else if (qs < -2147483648.0f) i = std::numeric_limits<std::int32_t>::min();
    else i = static_cast<std::int32_t>(qs);
    // Keeps the low 16 bits: the upper limit 0x7FFFFFFF ends as -1 and the lower one 0x80000000 as
    // 0.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(i)));
}

std::uint32_t quantize_angle_cod4(std::int32_t bits, std::uint32_t word) {
    // The factor is 360 / 65536, so 16384 units come back as exactly 90 degrees.
    const float degrees = static_cast<float>(quantized_angle_units(word)) * 0.0054931640625f;
    const auto out = std::bit_cast<std::uint32_t>(degrees);
    // A small angle that rounds to zero, such as 0.001 degrees, becomes the bit pattern 1, the
    // smallest positive float. It thus still differs from a true zero, which stays 0. Rows of code
    // -87 get plain 0.
    if (bits == -100 && word != 0 && out == 0) return 1;
    return out;
}

void quantize_ps_angles_cod4(PlayerStateSlots& ps) {
    for (const auto& row : PLAYER_STATE_FIELDS_COD4) {
        if (!is_angle_code(row.bits)) continue;
        // A reference into `ps`: the state is changed in place, and rows that are not angles are
        // left alone.
        std::uint32_t& w = field_word_mut(ps, row);
        w = quantize_angle_cod4(row.bits, w);
    }
}

void quantize_ps_angles_vs_prev_cod4(PlayerStateSlots& ps, const PlayerStateSlots& previous) {
    for (const auto& row : PLAYER_STATE_FIELDS_COD4) {
        if (!is_angle_code(row.bits)) continue;
        std::uint32_t& w = field_word_mut(ps, row);
        const std::uint32_t prev = field_word(previous, row);
        // Two different words that fall on the same unit take the previous bits, so a later
        // comparison sees no change. With 90.001 before and 90.002 now, both give 16384 units and
        // 90.001 is kept. Equal words go to the other branch and are quantised as usual.
        if (w != prev && quantized_angle_units(w) == quantized_angle_units(prev)) {
            w = prev;
        } else {
            w = quantize_angle_cod4(row.bits, w);
        }
    }
}

void quantize_entity_state_cod4(EntityStateCod4& state) {
    // The type word decides which words are angles, so it must be set before this call.
    const EntityTableIndexCod4& ix = entity_table_index_of(state[ENTITY_TYPE_WORD]);
    for (std::size_t i = 0; i < ix.angles; ++i) {
        std::uint32_t& w = state[ix.angle_words[i]];
        w = quantize_angle_cod4(ix.angle_bits[i], w);
    }
}

// Works on its own copy of the map, which a caller can move in to avoid copying; the numbers stay
// as they are.
EntityMapCod4 quantize_entity_states_cod4(EntityMapCod4 states) {
    for (auto& [number, state] : states) quantize_entity_state_cod4(state);
    return states;
}

std::optional<ObjectiveCodesCod4> objective_codes_cod4(const ObjectiveCod4& old_objective,
                                                       const ObjectiveCod4& new_objective) {
    ObjectiveCodesCod4 codes{};
    bool any = false;
    for (std::size_t k = 0; k < OBJECTIVE_FIELDS_COD4.size(); ++k) {
        const auto& row = OBJECTIVE_FIELDS_COD4[k];
        // A row may find no change even in an objective whose words differ, so the result rests on
        // the codes and not on comparing words.
        codes[k] = change_code(row, field_word(old_objective, row, 1), field_word(new_objective, row, 1));
        any = any || codes[k] != CHANGE_NONE;
    }
    // No value means the writer sends a single 0 bit for the objective; otherwise it sends all
    // rows, without trimming the end.
    if (!any) return std::nullopt;
    return codes;
}

std::vector<std::optional<ObjectiveCodesCod4>> objective_change_codes_cod4(std::span<const ObjectiveCod4> old_objectives,
                                                                           std::span<const ObjectiveCod4> new_objectives,
                                                                           std::size_t first, std::size_t last) {
    std::vector<std::optional<ObjectiveCodesCod4>> out;
    // Covers `first` up to but not including `last`, so entry 0 of the result belongs to objective
    // `first`. The result is empty if `first` is not below `last`.
    for (std::size_t i = first; i < last; ++i) out.push_back(objective_codes_cod4(at(old_objectives, i), at(new_objectives, i)));
    return out;
}

StatePlanCod4 plan_entity_cod4(const EntityStateCod4& old_state, const EntityStateCod4& new_state) {
    StatePlanCod4 plan;
    // Equal words give no change on any row; most entities of a frame are so.
    std::uint64_t changed = differing_words(old_state, new_state);
    // The caller sees a header of 0 and decides what that means: nothing to send for a known
    // entity, the unchanged form for a new one.
    if (changed == 0) return plan;
    // Only the rows of differing words can have a code; every other stays 0.
    const auto table = entity_fields_cod4(new_state[ENTITY_TYPE_WORD]);
    // Table and index both follow the new type. When the type changes, the old words are read
    // through the new type's rows as well.
    const EntityTableIndexCod4& ix = entity_table_index_of(new_state[ENTITY_TYPE_WORD]);
    std::int64_t header = 0;
    // Visits the set bits from low to high, clearing the lowest each time: for words 2 and 4 the
    // mask goes from 0x14 to 0x10 to 0.
    for (; changed != 0; changed &= changed - 1) {
        const auto w = static_cast<std::size_t>(std::countr_zero(changed));
        const std::uint8_t k = ix.row_of_word[w];
        // The number word has no row, as the number is sent ahead of the fields. A word this
        // type's table does not cover is passed over in the same way.
        if (k == EntityTableIndexCod4::NO_ROW) continue;
        // Row 0 carries the type itself and comes from the default table for every type.
        // `write_entity_cod4` makes the same choice, and the two must agree, or the code would not
        // fit the row it is written with.
        const NetFieldCod4& row = k == 0 ? ENTITY_FIELDS_COD4_DEFAULT[0] : table[k];
        plan.codes[k] = change_code(row, old_state[w], new_state[w]);
        // Words come in word order, not row order, hence the maximum: changes at row 7 and then
        // row 2 still give 8.
        if (plan.codes[k] != CHANGE_NONE) header = std::max<std::int64_t>(header, k + 1);
    }
    plan.header = header;
    return plan;
}

StatePlanCod4 plan_client_state_cod4(const ClientStateCod4& old_state, const ClientStateCod4& new_state) {
    StatePlanCod4 plan;
    for (std::size_t k = 0; k < CLIENT_STATE_FIELDS_COD4.size(); ++k) {
        const auto& row = CLIENT_STATE_FIELDS_COD4[k];
        plan.codes[k] = plan_row_code(row, old_state, new_state);
    }
    // The plan type is shared with entities, so the trimming is confined to the client rows.
    plan.header = trimmed_count(std::span(plan.codes).first(CLIENT_STATE_FIELDS_COD4.size()));
    return plan;
}

// Three forms: bit 1 for removed, bits 0 0 for unchanged, bits 0 1 and the row count for a change.
// With width 6 and five rows that is 0, 1 and then 5 in six bits. A plain count of 0 would take
// the long form, so callers first turn it into `PLAN_UNCHANGED`.
void write_entity_header(MsgBuf& msg, std::int64_t header, unsigned width) {
    if (header == PLAN_REMOVED) {
        net::msg_write_bit(msg, 1);
    } else if (header == PLAN_UNCHANGED) {
        net::msg_write_bit(msg, 0);
        net::msg_write_bit(msg, 0);
    } else {
        // The limits are 31 rows for the 5-bit client header and 63 for the 6-bit entity header.
        // The check comes before the header's first bit is written.
        if (header < 0 || header >= (std::int64_t{1} << width)) internal_error("plan count does not fit its header");
        net::msg_write_bit(msg, 0);
        net::msg_write_bit(msg, 1);
        net::msg_write_bits(msg, static_cast<std::uint32_t>(header), static_cast<std::int32_t>(width));
    }
}

void write_entity_cod4(MsgBuf& msg, const WireContextCod4& ctx, const EntityStateCod4& old_state,
                       const EntityStateCod4& new_state, const StatePlanCod4& plan) {
    write_entity_header(msg, plan.header, 6);
    // A removed or unchanged entity is its header alone.
    if (plan.header <= 0) return;
    const auto table = entity_fields_cod4(new_state[ENTITY_TYPE_WORD]);
    const auto n = static_cast<std::size_t>(plan.header);
    // Baseline plans arrive ready-made with their gamestate item, so the count is checked against
    // the table actually used.
    if (n > table.size()) internal_error("entity plan longer than its table");
    // An unchanged row is a single zero bit; a run of them goes at once.
    ZeroBitRun zeros;
    for (std::size_t k = 0; k < n; ++k) {
        const NetFieldCod4& row = k == 0 ? ENTITY_FIELDS_COD4_DEFAULT[0] : table[k];
        // A row marked `HINT_ALWAYS` goes through the field writer even without a change, so it
        // cannot join a run of zero bits.
        if (plan.codes[k] == CHANGE_NONE && row.hint != HINT_ALWAYS) {
            ++zeros.count;
            continue;
        }
        // Pending zeros belong to earlier rows and have to reach the stream before this field.
        zeros.flush(msg);
        write_field_cod4(msg, ctx, row, field_word(old_state, row), field_word(new_state, row), plan.codes[k]);
    }
    // A plan from `plan_entity_cod4` ends on a changed row and leaves nothing here; a plan
    // supplied with a baseline may end in unchanged rows.
    zeros.flush(msg);
}

void write_playerstate_cod4(MsgBuf& msg, const WireContextCod4& ctx, const PlayerStateWireCod4* old,
                            const PlayerStateWireCod4& now) {
    // From here on a missing old state is no special case: each part compares with `before`.
    const PlayerStateWireCod4& before = old ? *old : zero_player_state();
    const PlayerStateSlots& o = before.ps;
    const PlayerStateSlots& n = now.ps;
    const bool movement = now.movement;
    net::msg_write_bit(msg, movement ? 1 : 0);

    // Decides whether rows of code -87 may be sent. They may if the flag bit is set, an entity is
    // view-locked or the type is 5. Failing all three, they go just when bit 1 of `eFlags` differs
    // between the two states.
    bool view = true;
    if ((n[PS_OTHER_FLAGS] & OTHER_FLAGS_VIEW_BIT) == 0 && n[PS_VIEWLOCKED_ENTNUM] == world::ENTITY_NUM_NONE &&
        n[PS_PM_TYPE] != PM_TYPE_VIEW)
        view = ((o[PS_EFLAGS] ^ n[PS_EFLAGS]) & EFLAGS_VIEW_BIT) != 0;

    // Searches from the end for the last row that may be sent; `lc` becomes its index plus one, or
    // 0 if there is none. With `view` set, a -87 row ends the search even if its words are equal,
    // so the count can run past the last real change.
    std::size_t lc = PLAYER_STATE_FIELDS_COD4.size();
    for (; lc > 0; --lc) {
        const auto& row = PLAYER_STATE_FIELDS_COD4[lc - 1];
        bool changed;
        if (row.bits == -87) changed = view;
        else if (row.hint == HINT_MOVEMENT) changed = movement;
        else changed = change_code(row, field_word(o, row), field_word(n, row)) != CHANGE_NONE;
        if (changed) break;
    }
    net::msg_write_bits(msg, static_cast<std::uint32_t>(lc), 8);
    for (std::size_t k = 0; k < lc; ++k) {
        const auto& row = PLAYER_STATE_FIELDS_COD4[k];
        const std::uint32_t new_word = field_word(n, row);
        // With movement on, those rows are coded against zero instead of the old state. The same
        // old word must be used for the code and for the write below.
        const std::uint32_t old_word = movement && row.hint == HINT_MOVEMENT ? 0 : field_word(o, row);
        bool changed;
        if (row.bits == -87) changed = view && change_code(row, old_word, new_word) != CHANGE_NONE;
        else if (row.hint == HINT_MOVEMENT) changed = movement;
        else changed = change_code(row, old_word, new_word) != CHANGE_NONE;
        const bool written = changed || row.hint == HINT_ALWAYS;
        // A row that has to be written needs a non-zero code even when its words are equal, for
        // example a movement word of 0 against the assumed old 0. A zero code would mark it as
        // unchanged.
        const std::uint8_t code = written ? nonzero_change_code(row, old_word, new_word) : CHANGE_NONE;
        write_field_cod4(msg, ctx, row, old_word, new_word, code);
    }

    std::uint32_t stats_mask = 0;
    for (std::size_t i = 0; i < STATS_WORDS_COD4; ++i)
        if (before.stats[i] != now.stats[i]) stats_mask |= 1u << i;
    net::msg_write_bit(msg, stats_mask != 0 ? 1 : 0);
    if (stats_mask != 0) {
        // One mask bit per word, then the changed words in order with their own widths. If words 1
        // and 3 change, the mask is 10, followed by 16 bits for word 1 and 6 bits for word 3.
        net::msg_write_bits(msg, stats_mask, 5);
        for (std::size_t i = 0; i < 3; ++i)
            if (stats_mask & (1u << i)) net::msg_write_short(msg, static_cast<std::uint16_t>(now.stats[i]));
        if (stats_mask & (1u << 3)) net::msg_write_bits(msg, now.stats[3], 6);
        if (stats_mask & (1u << 4)) net::msg_write_byte(msg, static_cast<std::uint8_t>(now.stats[4]));
    }

    const bool array_a_changed = any_block_changed(before.ps_array_a, now.ps_array_a);
    net::msg_write_bit(msg, array_a_changed ? 1 : 0);
    if (array_a_changed) write_array_blocks(msg, before.ps_array_a, now.ps_array_a);
    // Unlike the first array, this one has no bit of its own in front: its blocks are always
    // written, one zero bit for each unchanged one.
    write_array_blocks(msg, before.ps_array_b, now.ps_array_b);

    const bool objectives_changed = before.objectives != now.objectives;
    net::msg_write_bit(msg, objectives_changed ? 1 : 0);
    if (objectives_changed) {
        // One difference anywhere brings all objectives into the message. Each then sends its
        // state in 3 bits and a bit telling whether rows follow, so position alone identifies it.
        for (std::size_t i = 0; i < OBJECTIVES_COD4; ++i) {
            const ObjectiveCod4& ob = before.objectives[i];
            const ObjectiveCod4& nb = now.objectives[i];
            net::msg_write_bits(msg, nb[OBJECTIVE_STATE_WORD], 3);
            const auto codes = objective_codes_cod4(ob, nb);
            net::msg_write_bit(msg, codes ? 1 : 0);
            if (!codes) continue;
            for (std::size_t k = 0; k < OBJECTIVE_FIELDS_COD4.size(); ++k) {
                const auto& row = OBJECTIVE_FIELDS_COD4[k];
                write_field_cod4(msg, ctx, row, field_word(ob, row, 1), field_word(nb, row, 1), (*codes)[k]);
            }
        }
    }

    // A single bit covers both HUD arrays, so a change in one sends the element count and rows of
    // the other as well.
    const bool hud_changed = before.hud_current != now.hud_current || before.hud_archival != now.hud_archival;
    net::msg_write_bit(msg, hud_changed ? 1 : 0);
    if (hud_changed) {
        write_hud_array(msg, ctx, before.hud_current, now.hud_current);
        write_hud_array(msg, ctx, before.hud_archival, now.hud_archival);
    }

    const bool bytes_changed = before.bytes != now.bytes;
    net::msg_write_bit(msg, bytes_changed ? 1 : 0);
    if (bytes_changed)
        for (std::uint8_t b : now.bytes) net::msg_write_byte(msg, b);
}

void write_snapshot_cod4(bool full_origin, MsgBuf& msg, const SnapshotFrameCod4* old, const SnapshotFrameCod4& now,
                         std::uint8_t snapshot_flags, std::uint8_t delta_number, const EntityMapCod4& baselines) {
    // All lists are checked before the first byte is written, so an unsorted or out-of-range list
    // leaves `msg` untouched.
    check_sorted<ENTITY_STATE_WORDS_COD4>(now.entities, ENTITY_NUMBER_END);
    check_sorted<CLIENT_STATE_WORDS_COD4>(now.clients, MAX_CLIENTS_COD4);
    if (old) {
        check_sorted<ENTITY_STATE_WORDS_COD4>(old->entities, ENTITY_NUMBER_END);
        check_sorted<CLIENT_STATE_WORDS_COD4>(old->clients, MAX_CLIENTS_COD4);
    }
    net::msg_write_byte(msg, 6);
    net::msg_write_long(msg, now.server_time);
    net::msg_write_byte(msg, delta_number);
    net::msg_write_byte(msg, snapshot_flags);
    // One context serves every field of the snapshot, for the player, the entities and the clients
    // alike.
    const WireContextCod4 ctx{now.server_time, now.reference_origin, full_origin};

    write_playerstate_cod4(msg, ctx, old ? &old->player : nullptr, now.player);

    static const EntityStateCod4 zero_entity{};
    // Without an old snapshot the list is empty, and every current entity takes the path of a new
    // one.
    const std::span<const EntityStateCod4> old_entities =
        old ? std::span<const EntityStateCod4>(old->entities) : std::span<const EntityStateCod4>();
    std::int64_t previous = -1;
    net::merge_by_number(
        old_entities, now.entities,
        [&](std::uint32_t number, const EntityStateCod4* o, const EntityStateCod4* n) {
            if (o && n) {
                const StatePlanCod4 plan = plan_entity_cod4(*o, *n);
                // An unchanged entity is left out entirely. It does not advance `previous` either:
                // if 5 was sent and 6 skipped, 7 goes out with a gap of 2.
                if (plan.header > 0) {
                    write_entity_number(msg, number, previous);
                    write_entity_cod4(msg, ctx, *o, *n, plan);
                }
            } else if (n) {
                const auto base = baselines.find(number);
                // A new entity is coded against its baseline, or against all zeros if it has none.
                const EntityStateCod4& from = base != baselines.end() ? base->second : zero_entity;
                StatePlanCod4 plan = plan_entity_cod4(from, *n);
                // An entity equal to its baseline must still be announced, since leaving it out
                // would not tell that it has appeared.
                if (plan.header == 0) plan.header = PLAN_UNCHANGED;
                write_entity_number(msg, number, previous);
                write_entity_cod4(msg, ctx, from, *n, plan);
            } else {
                StatePlanCod4 plan;
                plan.header = PLAN_REMOVED;
                write_entity_number(msg, number, previous);
                // The removed header ends the write before any row is looked at, so the zero state
                // passed here does not reach the wire.
                write_entity_cod4(msg, ctx, *o, zero_entity, plan);
            }
        },
        state_number);
    // The end number closes the list in the same relative form. `check_sorted` keeps real entities
    // below it, so it still rises from the last one.
    write_entity_number(msg, ENTITY_NUMBER_END, previous);

    static const ClientStateCod4 zero_client{};
    const std::span<const ClientStateCod4> old_clients =
        old ? std::span<const ClientStateCod4>(old->clients) : std::span<const ClientStateCod4>();
    std::int64_t previous_client = -1;
    auto write_client = [&](std::uint32_t number, const ClientStateCod4& from, const ClientStateCod4& to,
                            const StatePlanCod4& plan) {
        // This bit says that another client follows. After client 3, client 4 is bits 1 and 1,
        // while client 9 is bits 1 and 0 and then 9 in six bits: the number itself, not the gap.
        net::msg_write_bit(msg, 1);
        if (std::int64_t{number} == previous_client + 1) {
            net::msg_write_bit(msg, 1);
        } else {
            net::msg_write_bit(msg, 0);
            net::msg_write_bits(msg, number, 6);
        }
        previous_client = number;
        write_entity_header(msg, plan.header, 5);
        // Does not run for removed or unchanged clients. Each row up to the count goes through the
        // field writer, without the joined zero runs of entities.
        for (std::int64_t k = 0; k < plan.header; ++k) {
            const auto& row = CLIENT_STATE_FIELDS_COD4[static_cast<std::size_t>(k)];
            write_field_cod4(msg, ctx, row, field_word(from, row), field_word(to, row),
                             plan.codes[static_cast<std::size_t>(k)]);
        }
    };
    net::merge_by_number(
        old_clients, now.clients,
        [&](std::uint32_t number, const ClientStateCod4* o, const ClientStateCod4* n) {
            if (o && n) {
                const StatePlanCod4 plan = plan_client_state_cod4(*o, *n);
                if (plan.header > 0) write_client(number, *o, *n, plan);
            } else if (n) {
                // Clients have no baselines; a new one is coded against zeros.
                StatePlanCod4 plan = plan_client_state_cod4(zero_client, *n);
                if (plan.header == 0) plan.header = PLAN_UNCHANGED;
                write_client(number, zero_client, *n, plan);
            } else {
                StatePlanCod4 plan;
                plan.header = PLAN_REMOVED;
                write_client(number, *o, zero_client, plan);
            }
        },
        state_number);
    // Takes the place of the leading 1 of a further client and so ends the list, even an empty
    // one.
    net::msg_write_bit(msg, 0);
}

void write_gamestate_cod4(MsgBuf& msg, const GamestateCod4& gamestate, const EntityMapCod4& baselines) {
    net::msg_write_byte(msg, 1);
    net::msg_write_long(msg, gamestate.reliable_sequence);
    // Runs through the whole gamestate: configstring blocks between two baselines do not reset it.
    std::int64_t previous_baseline = -1;
    static const EntityStateCod4 zero_entity{};
    // Items go out in the order given, each led by a byte that tells its kind.
    for (const GamestateItemCod4& item : gamestate.items) {
        if (const auto* block = std::get_if<ConfigstringBlockCod4>(&item)) {
            net::msg_write_byte(msg, 2);
            if (gamestate.long_form) {
                // The long form spends 32 bits each on the count and on every index, and has no
                // short cut for consecutive indexes.
                net::msg_write_long(msg, static_cast<std::uint32_t>(block->strings.size()));
                for (const ConfigstringCod4& cs : block->strings) {
                    net::msg_write_long(msg, cs.index);
                    write_text(msg, cs.text);
                }
            } else {
                if (block->strings.size() > 0xFFFF) internal_error("too many configstrings for a short block");
                net::msg_write_short(msg, static_cast<std::uint16_t>(block->strings.size()));
                // Starts afresh in each block, so a block that opens with index 0 can use the
                // one-bit form.
                std::int64_t previous = -1;
                for (const ConfigstringCod4& cs : block->strings) {
                    // The one-bit form needs the next index and a non-empty text. For indexes 5, 6
                    // and an empty 7, the first is bit 0 with 5 in 12 bits, the second is bit 1,
                    // and the third is bit 0 with 7.
                    if (std::int64_t{cs.index} == previous + 1 && !cs.text.empty()) {
                        net::msg_write_bit(msg, 1);
                    } else {
                        net::msg_write_bit(msg, 0);
                        net::msg_write_bits(msg, cs.index, 12);
                    }
                    previous = cs.index;
                    write_text(msg, cs.text);
                }
            }
        } else if (const auto* baseline = std::get_if<BaselineItemCod4>(&item)) {
            if (baseline->number >= ENTITY_NUMBER_END) internal_error("baseline number out of range for the wire");
            net::msg_write_byte(msg, 3);
            write_entity_number(msg, baseline->number, previous_baseline);
            const auto found = baselines.find(baseline->number);
            const EntityStateCod4& state = found != baselines.end() ? found->second : zero_entity;
            // Written as a change from zeros under a default context. The plan comes with the
            // item, so it has to have been made for this same state; a number without a baseline
            // is written from a zero state.
            write_entity_cod4(msg, {}, zero_entity, state, baseline->plan);
        } else {
            const auto& other = std::get<OtherItemCod4>(item);
            net::msg_write_byte(msg, 11);
            net::msg_write_byte(msg, other.value);
            write_text(msg, other.first);
            write_text(msg, other.second);
        }
    }
    net::msg_write_byte(msg, 7);
    if (gamestate.long_form) {
        // The long form sends all four trailer words, in the order 2, 0, 1, 3.
        net::msg_write_long(msg, gamestate.trailer[2]);
        net::msg_write_long(msg, gamestate.trailer[0]);
        net::msg_write_long(msg, gamestate.trailer[1]);
        net::msg_write_long(msg, gamestate.trailer[3]);
    } else {
        // The short form sends the first two words and leaves out words 2 and 3.
        net::msg_write_long(msg, gamestate.trailer[0]);
        net::msg_write_long(msg, gamestate.trailer[1]);
    }
}

}  // namespace brov::cod4
