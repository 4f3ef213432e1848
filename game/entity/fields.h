#pragma once
// The engine's side of entity and HUD script fields: how a field name becomes
// a cell, the per-host cache that resolves interned field names once, the
// readers that turn a client field's text or cell into the byte or number the
// game frames, combat and bots use, and the colour quantisation of HUD colour
// writes.
//
// The field-name maps are built once per process from the script host's row
// tables and are read-only afterwards, so any thread may read them. A
// `FieldCache` belongs to one game host and is used on the main thread only.
// Names compare as exact bytes: "Origin" is not "origin".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "gsc/atom.h"
#include "gsc/value.h"

namespace brov::game::entity {

// Field kinds: 0 to 9 are those of the script host's row tables and name a
// cell; 10 names a client cell; 11 is the answer for a name that is no field.
inline constexpr std::uint32_t FIELD_KIND_INT = 0;
inline constexpr std::uint32_t FIELD_KIND_NAME_LIST = 1;
inline constexpr std::uint32_t FIELD_KIND_FLOAT = 2;
inline constexpr std::uint32_t FIELD_KIND_NAME_TEXT = 3;
inline constexpr std::uint32_t FIELD_KIND_STRING = 4;
inline constexpr std::uint32_t FIELD_KIND_VECTOR = 5;
inline constexpr std::uint32_t FIELD_KIND_PERSISTENT_ARRAY = 8;
inline constexpr std::uint32_t FIELD_KIND_MODEL = 9;
inline constexpr std::uint32_t FIELD_KIND_CLIENT = 10;
inline constexpr std::uint32_t FIELD_KIND_NONE = 11;

// Whether a kind names a script field cell of an entity or HUD element.
constexpr bool is_cell_kind(std::uint32_t kind) { return kind <= FIELD_KIND_MODEL; }

// One row of a field table: a kind, for kind 1 the allowed names (a name's
// position is the value the field holds), the field's name and its record
// offset. Rows of one table that share an offset share a cell.
struct FieldRow {
    std::uint32_t kind = FIELD_KIND_INT;
    std::span<const std::string_view> names;
    std::string_view name;
    std::uint32_t offset = 0;
};

// The tables the maps are built from. The spans, and the name lists the rows
// point to, must outlive the process's maps (static tables do).
struct FieldTables {
    std::span<const FieldRow> entity;    // 33 rows
    std::span<const FieldRow> client;    // 13 rows, CLIENT_FIELDS
    std::span<const FieldRow> hud_cod1;  // 11 rows, CoD1 and UO
    std::span<const FieldRow> hud_cod2;  // 15 rows
    std::span<const FieldRow> hud_cod4;  // 19 rows
};

// What a map knows of one name. `index` is the cell for kinds 0 to 9 and the
// client row (also the client cell) for kind 10; `names` is the allowed list
// for kind 1 and empty otherwise.
struct FieldInfo {
    std::uint32_t kind = FIELD_KIND_NONE;
    std::span<const std::string_view> names;
    std::uint32_t index = 0;

    friend bool operator==(const FieldInfo& a, const FieldInfo& b) {
        return a.kind == b.kind && a.index == b.index && a.names.data() == b.names.data() &&
               a.names.size() == b.names.size();
    }
    friend bool operator!=(const FieldInfo& a, const FieldInfo& b) { return !(a == b); }
};

// The entity map (the client names first, as kind 10 with their row, then the
// entity rows with their kind and cell) and one HUD map per game family.
// Cells are numbered in each table's order of first use of an offset. A name
// that appears twice in one map keeps its first entry.
class FieldNameMaps {
public:
    explicit FieldNameMaps(const FieldTables& tables);

    // Kind 11 for a name that is absent.
    FieldInfo entity(std::string_view name) const { return find(entity_, name); }
    FieldInfo hud_cod1(std::string_view name) const { return find(hud_cod1_, name); }
    FieldInfo hud_cod2(std::string_view name) const { return find(hud_cod2_, name); }
    FieldInfo hud_cod4(std::string_view name) const { return find(hud_cod4_, name); }

    // Distinct offsets of the entity table: the cell count of an entity.
    std::uint32_t entity_cell_count() const { return entity_cells_; }
    // The largest cell count of the three HUD tables: the cell count of every
    // HUD element, whatever the game.
    std::uint32_t hud_cell_count() const { return hud_cells_; }

private:
    static FieldInfo find(const ExactNameTable<FieldInfo>& map, std::string_view name);

    ExactNameTable<FieldInfo> entity_;
    ExactNameTable<FieldInfo> hud_cod1_;
    ExactNameTable<FieldInfo> hud_cod2_;
    ExactNameTable<FieldInfo> hud_cod4_;
    std::uint32_t entity_cells_ = 0;
    std::uint32_t hud_cells_ = 0;
};

// The process's maps. The first call builds them from `tables`; every later
// call, from any thread, returns those same maps whatever tables it is given.
const FieldNameMaps& build_field_name_maps(const FieldTables& tables);

// A game's by-name lookup; the game's rules name one for entities and one for
// HUD elements.
using FieldLookup = FieldInfo (*)(const FieldNameMaps& maps, std::string_view name);

// The entity map as CoD1, 1.5 and UO see it.
FieldInfo entity_field_index(const FieldNameMaps& maps, std::string_view name);
// The entity map as CoD2 and CoD4 see it: the ten spawn-key names (classname,
// origin, model, spawnflags, target, targetname, count, dmg, health, angles)
// as they are; `handicap` no field; `psoffsettime` client row 4 (it holds the
// cell CoD1 gives `handicap`); client names as they are; every other entity
// field no field, so scripts keep those in the entity's struct.
FieldInfo entity_field_index_cod2(const FieldNameMaps& maps, std::string_view name);
FieldInfo hud_field_index_cod1(const FieldNameMaps& maps, std::string_view name);
FieldInfo hud_field_index_cod2(const FieldNameMaps& maps, std::string_view name);
FieldInfo hud_field_index_cod4(const FieldNameMaps& maps, std::string_view name);

// The lookups one host resolves names through. Two sets are the same when
// they name the same maps and the same functions.
struct FieldLookups {
    const FieldNameMaps* maps = nullptr;
    FieldLookup entity = nullptr;
    FieldLookup hud = nullptr;
    friend bool operator==(const FieldLookups&, const FieldLookups&) = default;
};

enum class FieldLookupKind : std::uint8_t { Entity = 0, Hud = 1 };

// The names whose truth the engine keeps outside the cells, in the order of
// their special codes: 0 "angles" ... 12 "glowalpha".
inline constexpr std::array<std::string_view, 13> SPECIAL_FIELD_NAMES = {
    "angles",       "health", "maxhealth", "maxspeed",  "sessionsquad", "statusicon", "headicon",
    "headiconteam", "origin", "color",     "glowcolor", "alpha",        "glowalpha",
};
inline constexpr std::uint8_t SPECIAL_ANGLES = 0;
inline constexpr std::uint8_t SPECIAL_HEALTH = 1;
inline constexpr std::uint8_t SPECIAL_MAXHEALTH = 2;
inline constexpr std::uint8_t SPECIAL_MAXSPEED = 3;
inline constexpr std::uint8_t SPECIAL_SESSIONSQUAD = 4;
inline constexpr std::uint8_t SPECIAL_STATUSICON = 5;
inline constexpr std::uint8_t SPECIAL_HEADICON = 6;
inline constexpr std::uint8_t SPECIAL_HEADICONTEAM = 7;
inline constexpr std::uint8_t SPECIAL_ORIGIN = 8;
inline constexpr std::uint8_t SPECIAL_COLOR = 9;
inline constexpr std::uint8_t SPECIAL_GLOWCOLOR = 10;
inline constexpr std::uint8_t SPECIAL_ALPHA = 11;
inline constexpr std::uint8_t SPECIAL_GLOWALPHA = 12;

// The special code of a name (exact bytes), none for every other name.
std::optional<std::uint8_t> special_field_code(std::string_view name);

// Field names resolved per atom, for one host. The cache is keyed on the atom
// table (its `table_number`) and on the lookups; a call with either changed
// empties it and re-keys it first. `lookups.maps` and the chosen lookup must
// be set, and `atom` must be an atom of `atoms`; anything else is an internal
// error.
class FieldCache {
public:
    // False for the names the engine handles itself on writes (color, alpha,
    // origin, angles, health, maxspeed, headicon, maxhealth, glowcolor,
    // glowalpha, statusicon, headiconteam, sessionsquad), true for any other.
    bool is_plain_field_atom(const FieldLookups& lookups, const gsc::AtomTable& atoms, gsc::Atom atom);
    // The atom's text through the chosen lookup.
    FieldInfo plain_field_slot(const FieldLookups& lookups, const gsc::AtomTable& atoms, gsc::Atom atom,
                               FieldLookupKind which);

private:
    static constexpr std::uint8_t NOT_KNOWN = 2;

    void key_on(const FieldLookups& lookups, const gsc::AtomTable& atoms);

    bool keyed_ = false;
    FieldLookups lookups_;
    std::uint64_t table_number_ = 0;
    std::vector<std::uint8_t> plain_;  // 2 not known, 0 engine-handled, 1 plain
    std::vector<std::optional<FieldInfo>> entity_slots_;
    std::vector<std::optional<FieldInfo>> hud_slots_;
};

// Readers of a client field as the script host's field reader renders it
// (none when the field cannot be read). Exact comparisons: "Axis" is not
// "axis".

// 0 "none", 1 "axis", 2 "allies", 3 any other text or none.
std::uint8_t read_session_team(std::optional<std::string_view> sessionteam);
// A client's "sessionstate" text as the game rules tell it apart; the
// readers' codes. `Playing` stands for any text but the other three, `None`
// for a field that cannot be read.
enum class SessionState : std::uint8_t { Playing = 0, Dead = 1, Spectator = 2, Intermission = 3, None = 255 };
SessionState read_session_state(std::optional<std::string_view> sessionstate);
// The whole text as a decimal i32 with an optional "-"; -1 for any other text
// (a "+", white space, other bytes, a value beyond the i32 range) or none.
std::int32_t read_spectator_client(std::optional<std::string_view> spectatorclient);
// The `archivetime` cell's integer taken as u32; 0 for any other value.
std::uint32_t read_archive_time(const gsc::Value& archivetime);
// A client's model text without a leading "xmodel/" (any other text as it
// is); none for none, an empty text and "xmodel/" alone.
std::optional<std::string_view> client_model_name(std::optional<std::string_view> model);

// HUD colour channel quantisation; a channel outside 0 to 1 is clamped, NaN
// gives 0.
// CoD1, UO and CoD2: channel * 255 + 0.5 in f32, truncated.
std::uint32_t color_channel_half_up(float channel);
// CoD4: channel * 255 in f64, nearest with ties to even.
std::uint32_t color_channel_ties_even(float channel);

}  // namespace brov::game::entity
