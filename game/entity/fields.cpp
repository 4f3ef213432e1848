/*
 * Resolves script field names to cells, caches those answers per atom, and converts client field
 * values and HUD colours into engine numbers. The name maps are built once from the row tables,
 * and a game's lookup function then decides which of their entries that game sees. `FieldCache`
 * sits in front of those functions and asks each question once per atom until its atom table or
 * lookups change. The readers at the end keep no state and give a fixed answer for text they do
 * not know.
 */
#include "game/entity/fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "base/internal_error.h"

namespace brov::game::entity {

namespace {

// Adds the rows of one table, numbering cells by the first row of each
// offset, and returns the cell count.
std::uint32_t add_cell_rows(ExactNameTable<FieldInfo>& map, std::span<const FieldRow> rows) {
    // An offset's position in this list is its cell number. Rows with offsets 8, 12 and 8 get
    // cells 0, 1 and 0, and the count returned is 2.
    std::vector<std::uint32_t> offsets;
    for (const FieldRow& row : rows) {
        auto it = std::find(offsets.begin(), offsets.end(), row.offset);
        auto cell = static_cast<std::uint32_t>(it - offsets.begin());
        if (it == offsets.end()) offsets.push_back(row.offset);
        map.try_emplace(std::string(row.name), FieldInfo{row.kind, row.names, cell});
    }
    return static_cast<std::uint32_t>(offsets.size());
}

// The names CoD2 and CoD4 keep in entity cells: those map spawning and the
// engine's own code read.
constexpr std::array<std::string_view, 10> COD2_ENTITY_CELL_NAMES = {
    "classname", "origin", "model", "spawnflags", "target", "targetname", "count", "dmg", "health", "angles",
};

// On CoD2 and CoD4 the cell CoD1 gives `handicap` holds `psoffsettime`.
constexpr std::uint32_t PSOFFSETTIME_CLIENT_ROW = 4;

constexpr std::uint8_t ENGINE_HANDLED = 0;
constexpr std::uint8_t PLAIN = 1;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Grows an atom-indexed list so that `atom` has an entry.
template <typename T>
T& atom_entry(std::vector<T>& list, gsc::Atom atom, const T& fill) {
    // Growing may move the entries, so a returned reference holds only until the next call on the
    // same list. Atom 5 on an empty list makes six entries, five of them holding `fill`.
    if (list.size() <= atom.id) list.resize(static_cast<std::size_t>(atom.id) + 1, fill);
    return list[atom.id];
}

float clamp_channel(float channel) { return std::clamp(channel, 0.0f, 1.0f); }

}  // namespace

// The client names must go in before the entity rows: `try_emplace` keeps the first entry, so a
// name in both tables stays a client field.
FieldNameMaps::FieldNameMaps(const FieldTables& tables) {
    for (std::size_t row = 0; row < tables.client.size(); ++row) {
        const FieldRow& field = tables.client[row];
        entity_.try_emplace(std::string(field.name),
                            FieldInfo{FIELD_KIND_CLIENT, field.names, static_cast<std::uint32_t>(row)});
    }
    entity_cells_ = add_cell_rows(entity_, tables.entity);
    // Each HUD table numbers its cells from 0, so the largest count has room for any of the three.
    hud_cells_ = std::max({add_cell_rows(hud_cod1_, tables.hud_cod1), add_cell_rows(hud_cod2_, tables.hud_cod2),
                           add_cell_rows(hud_cod4_, tables.hud_cod4)});
}

// A default `FieldInfo` has the kind that means no field, so callers need no separate check for a
// missing name.
FieldInfo FieldNameMaps::find(const ExactNameTable<FieldInfo>& map, std::string_view name) {
    const FieldInfo* info = find_exact(map, name);
    return info ? *info : FieldInfo{};
}

const FieldNameMaps& build_field_name_maps(const FieldTables& tables) {
    static std::once_flag once;
    static std::unique_ptr<const FieldNameMaps> maps;
    // Threads that arrive together wait here until one has built the maps. If the build throws,
    // the flag stays unset and the next call tries again.
    std::call_once(once, [&] { maps = std::make_unique<const FieldNameMaps>(tables); });
    return *maps;
}

FieldInfo entity_field_index(const FieldNameMaps& maps, std::string_view name) { return maps.entity(name); }

FieldInfo entity_field_index_cod2(const FieldNameMaps& maps, std::string_view name) {
    // Must come before the kind filter at the end, which passes client fields only and would drop
    // these names when they are entity cells.
    if (listed(COD2_ENTITY_CELL_NAMES, name)) return maps.entity(name);
    if (name == "handicap") return FieldInfo{};
    if (name == "psoffsettime") return FieldInfo{FIELD_KIND_CLIENT, {}, PSOFFSETTIME_CLIENT_ROW};
    FieldInfo info = maps.entity(name);
    return info.kind == FIELD_KIND_CLIENT ? info : FieldInfo{};
}

FieldInfo hud_field_index_cod1(const FieldNameMaps& maps, std::string_view name) { return maps.hud_cod1(name); }
FieldInfo hud_field_index_cod2(const FieldNameMaps& maps, std::string_view name) { return maps.hud_cod2(name); }
FieldInfo hud_field_index_cod4(const FieldNameMaps& maps, std::string_view name) { return maps.hud_cod4(name); }

// Atom ids have meaning only within their own table, and slots only for the lookups that filled
// them, so a change in either drops all three lists together. Both public methods call this before
// they touch a list.
void FieldCache::key_on(const FieldLookups& lookups, const gsc::AtomTable& atoms) {
    if (keyed_ && lookups_ == lookups && table_number_ == atoms.table_number()) return;
    keyed_ = true;
    lookups_ = lookups;
    table_number_ = atoms.table_number();
    plain_.clear();
    entity_slots_.clear();
    hud_slots_.clear();
}

bool FieldCache::is_plain_field_atom(const FieldLookups& lookups, const gsc::AtomTable& atoms, gsc::Atom atom) {
    key_on(lookups, atoms);
    const std::string& text = atoms.text(atom);
    std::uint8_t& known = atom_entry(plain_, atom, NOT_KNOWN);
    // Writes to the special names run the engine's own handling (link state,
    // colour packing, client state), so they are never plain cell stores.
    if (known == NOT_KNOWN) known = special_field_code(text) ? ENGINE_HANDLED : PLAIN;
    return known == PLAIN;
}

FieldInfo FieldCache::plain_field_slot(const FieldLookups& lookups, const gsc::AtomTable& atoms, gsc::Atom atom,
                                       FieldLookupKind which) {
    key_on(lookups, atoms);
    FieldLookup lookup = which == FieldLookupKind::Entity ? lookups.entity : lookups.hud;
    // Checked before the cached slot is consulted, so a call with incomplete lookups fails even
    // for an atom that is already resolved.
    if (!lookups.maps || !lookup) internal_error("a field cache asked without its lookups");
    const std::string& text = atoms.text(atom);
    auto& slots = which == FieldLookupKind::Entity ? entity_slots_ : hud_slots_;
    std::optional<FieldInfo>& slot = atom_entry(slots, atom, std::optional<FieldInfo>{});
    // The empty optional marks an atom not yet asked about. A name that is no field is stored as
    // an answer too, so it is not looked up again.
    if (!slot) slot = lookup(*lookups.maps, text);
    return *slot;
}

std::optional<std::uint8_t> special_field_code(std::string_view name) {
    const auto* it = std::find(SPECIAL_FIELD_NAMES.begin(), SPECIAL_FIELD_NAMES.end(), name);
    if (it == SPECIAL_FIELD_NAMES.end()) return std::nullopt;
    return static_cast<std::uint8_t>(it - SPECIAL_FIELD_NAMES.begin());
}

// An empty optional equals none of these texts, so a field that cannot be read falls through to 3.
std::uint8_t read_session_team(std::optional<std::string_view> sessionteam) {
    if (sessionteam == "none") return 0;
    if (sessionteam == "axis") return 1;
    if (sessionteam == "allies") return 2;
    return 3;
}

SessionState read_session_state(std::optional<std::string_view> sessionstate) {
    if (!sessionstate) return SessionState::None;
    if (*sessionstate == "dead") return SessionState::Dead;
    if (*sessionstate == "spectator") return SessionState::Spectator;
    if (*sessionstate == "intermission") return SessionState::Intermission;
    return SessionState::Playing;
}

std::int32_t read_spectator_client(std::optional<std::string_view> spectatorclient) {
    if (!spectatorclient) return -1;
    const char* first = spectatorclient->data();
    const char* last = first + spectatorclient->size();
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // `from_chars` stops at the first byte that does not fit, so "12x" parses as 12 without an
    // error. Comparing `end` with `last` is what rejects it.
    if (ec != std::errc{} || end != last) return -1;
    return value;
}

// A negative integer wraps: -1 reads as 4294967295.
std::uint32_t read_archive_time(const gsc::Value& archivetime) {
    return archivetime.is_int() ? static_cast<std::uint32_t>(archivetime.as_int()) : 0;
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::optional<std::string_view> client_model_name(std::optional<std::string_view> model) {
    constexpr std::string_view PREFIX = "xmodel/";
    if (!model || model->empty() || *model == PREFIX) return std::nullopt;
    if (model->substr(0, PREFIX.size()) == PREFIX) return model->substr(PREFIX.size());
    return model;
}

// A channel of 0.5 scales to 127.5, becomes 128.0 with the bias and is cut to 128. A channel of
// 1.5 is clamped to 1 and gives 255.
std::uint32_t color_channel_half_up(float channel) {
    float scaled = clamp_channel(channel) * 255.0f;
    float biased = scaled + 0.5f;
    // After the clamp only NaN falls outside the u32 range.
    if (!(biased >= 0.0f)) return 0;
    return static_cast<std::uint32_t>(biased);
}

std::uint32_t color_channel_ties_even(float channel) {
    double scaled = static_cast<double>(clamp_channel(channel)) * 255.0;
    // The process rounds to nearest with ties to even, so nearbyint does too.
    double nearest = std::nearbyint(scaled);
    // Written as a negated comparison because every comparison with NaN is false, so NaN ends here
    // instead of reaching the integer cast.
    if (!(nearest >= 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(nearest, 4294967295.0));
}

}  // namespace brov::game::entity
