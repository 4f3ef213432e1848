/*
 * Picks the field tables for a protocol, writes entity deltas against them, and reads single state
 * words back by field name. A state is a bare run of words whose positions are the rows of the
 * set's `entity` or `player` table, so a lookup turns a name into a row and uses that row as the
 * word index. Entity writing first decides between the normal and the alternate row order, then
 * sends the presence bits and the fields. A missing row or a state too short to hold it reads as
 * 0, which callers can't tell from a stored 0.
 */
#include "net/cod1_netfields.h"

#include <fmt/format.h>

#include "net/entity_core_fields.h"
#include "net/named_rows.h"

namespace brov::net {

const Cod1NetfieldSet* cod1_netfield_set(std::uint32_t protocol) {
    switch (protocol) {
    case 1: return &COD1_NETFIELDS_1;
    case 6: return &COD1_NETFIELDS_6;
    case 22: return &COD1_NETFIELDS_22;
    default: return nullptr;
    }
}

namespace {

constexpr std::uint32_t ALT_ETYPE = 12;

// The row the alternate order is chosen by, read for every entity written.
constexpr FieldNames<1> ALT_CHOICE_FIELD{{"eType"}};

std::uint32_t word_of_row(NetFieldTable rows, Words words, std::string_view name) {
    const auto row = find_row(rows, name);
    if (!row || *row >= words.size()) return 0;
    return words[*row];
}

// None of these begins with "_union.", so the row found once is the first
// row of its name, as the lookup by name finds it.
constexpr FieldNames<21> CORE_FIELDS{{"eType", "solid", "index", "pos.trType", "pos.trTime", "pos.trDuration",
                                      "pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]", "pos.trDelta[0]",
                                      "pos.trDelta[1]", "pos.trDelta[2]", "apos.trType", "apos.trTime",
                                      "apos.trDuration", "apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]",
                                      "apos.trDelta[0]", "apos.trDelta[1]", "apos.trDelta[2]"}};
// The nine names of each trajectory stand together in one order: type, time, duration, three base,
// three delta. Offsets from the first id therefore work for both: "pos" starts at 3 with its base
// at 6 to 8, "apos" at 12 with its base at 15 to 17. Reordering the names breaks this arithmetic.
constexpr std::size_t CORE_POS_FIRST = CORE_FIELDS.id("pos.trType");
constexpr std::size_t CORE_APOS_FIRST = CORE_FIELDS.id("apos.trType");
constexpr std::size_t CORE_BASE = 3;
// `netfield_get_core` casts the enum straight to an id, so these three must agree.
static_assert(CORE_FIELDS.id("eType") == static_cast<std::size_t>(EntityCoreField::EType));
static_assert(CORE_FIELDS.id("solid") == static_cast<std::size_t>(EntityCoreField::Solid));
static_assert(CORE_FIELDS.id("index") == static_cast<std::size_t>(EntityCoreField::Index));

std::uint32_t core_word(const NamedRows<CORE_FIELDS.size()>& rows, Words words, std::size_t id) {
    const std::optional<std::size_t> row = rows.row(id);
    if (!row || *row >= words.size()) return 0;
    return words[*row];
}

std::array<std::uint32_t, 3> core_base(const Cod1NetfieldSet& set, Words words, std::size_t first) {
    const auto rows = named_rows<CORE_FIELDS>(set.entity);
    return {core_word(rows, words, first + CORE_BASE), core_word(rows, words, first + CORE_BASE + 1),
            core_word(rows, words, first + CORE_BASE + 2)};
}

}  // namespace

// eType is looked up in `entity`, not `entity_alt`, because the state words keep the entity order
// whichever order is sent.
bool entity_goes_alternate_cod1(const Cod1NetfieldSet& set, Words new_words) {
    if (set.entity_alt.empty()) return false;
    const auto etype_row = named_rows<ALT_CHOICE_FIELD>(set.entity).row(ALT_CHOICE_FIELD.id("eType"));
    return etype_row && *etype_row < new_words.size() && new_words[*etype_row] == ALT_ETYPE;
}

void write_entity_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, Words old_words,
                             std::optional<Words> new_words) {
    if (set.entity_alt.empty()) {
        write_state_delta(w, set.entity, old_words, new_words);
        return;
    }
    // Only the new state decides; the old one's eType plays no part. A removal counts as not
    // alternate, so it goes out as bits 0, 1.
    const bool alternate = new_words && entity_goes_alternate_cod1(set, *new_words);
    w.bit(alternate ? 1 : 0);
    if (!new_words) {
        w.bit(1);
        return;
    }
    w.bit(0);
    if (alternate) {
        // Both states stay in entity order and the map redirects each row: alternate row 16,
        // "eType", takes word 11.
        write_state_fields(w, set.entity_alt, old_words, *new_words, set.entity_alt_map);
    } else {
        write_state_fields(w, set.entity, old_words, *new_words);
    }
}

void write_entity_delta_cod1(MsgBuf& msg, const Cod1NetfieldSet& set, Words old_words,
                             std::optional<Words> new_words) {
    MsgWriter w(msg);
    write_entity_delta_cod1(w, set, old_words, new_words);
}

std::int32_t netfield_get_i32(const Cod1NetfieldSet& set, Words entity_words, std::string_view name) {
    const auto row = state_field_index(set.entity, name);
    if (!row || *row >= entity_words.size()) return 0;
    // The word's bits read as signed: 0xFFFFFFFF gives -1.
    return static_cast<std::int32_t>(entity_words[*row]);
}

std::array<std::uint32_t, 3> netfield_get_pos_base(const Cod1NetfieldSet& set, Words entity_words) {
    return core_base(set, entity_words, CORE_POS_FIRST);
}

std::array<std::uint32_t, 3> netfield_get_apos_base(const Cod1NetfieldSet& set, Words entity_words) {
    return core_base(set, entity_words, CORE_APOS_FIRST);
}

std::uint32_t netfield_get_core(const Cod1NetfieldSet& set, Words entity_words, EntityCoreField field) {
    return core_word(named_rows<CORE_FIELDS>(set.entity), entity_words, static_cast<std::size_t>(field));
}

// Nine raw words, unconverted: type, time, duration, then base at 3 to 5 and delta at 6 to 8. With
// `apos` set, they are ids 12 to 20.
std::array<std::uint32_t, 9> netfield_get_trajectory(const Cod1NetfieldSet& set, Words entity_words, bool apos) {
    const auto rows = named_rows<CORE_FIELDS>(set.entity);
    const std::size_t first = apos ? CORE_APOS_FIRST : CORE_POS_FIRST;
    std::array<std::uint32_t, 9> out{};
    for (std::size_t m = 0; m < out.size(); ++m) out[m] = core_word(rows, entity_words, first + m);
    return out;
}

std::uint32_t ps_netfield_word(const Cod1NetfieldSet& set, Words ps_words, std::string_view name) {
    return word_of_row(set.player, ps_words, name);
}

float ps_netfield_f32(const Cod1NetfieldSet& set, Words ps_words, std::string_view name) {
    return word_to_float(ps_netfield_word(set, ps_words, name));
}

std::array<std::string, 4> ps_event_pairs(const Cod1NetfieldSet& set, Words ps_words) {
    std::array<std::string, 4> pairs;
    for (unsigned i = 0; i < 4; ++i) {
        // The formatted name is a temporary that lives until the call returns, long enough for the
        // view passed down. Words 5 and 0xFFFFFFFF give "5:-1"; absent rows give "0:0".
        const auto ev = static_cast<std::int32_t>(ps_netfield_word(set, ps_words, fmt::format("events[{}]", i)));
        const auto parm =
            static_cast<std::int32_t>(ps_netfield_word(set, ps_words, fmt::format("eventParms[{}]", i)));
        pairs[i] = fmt::format("{}:{}", ev, parm);
    }
    return pairs;
}

}  // namespace brov::net
