/*
 * Builds the wire records of the HUD elements a client sees and reads single cells as numbers. The
 * walk from hud_visit.h goes over the host's slab; the code here gives it the test for archived
 * elements and a visitor that collects pointers or records. HudWireCells resolves the cell names
 * to indices once, and the overloads that take none build one from the host's lookups for that
 * call. A cell that cannot be found reads as Undefined, and so as 0 in a record.
 */
#include "game/wire/hud_records.h"

#include <array>
#include <bit>
#include <optional>

#include "game/host/game_host.h"
#include "game/wire/hud_visit.h"
#include "net/codec.h"

namespace brov::game::wire {
namespace {

// The lookups return references, so the "no cell" answer needs an object that outlives the call.
const gsc::Value UNDEFINED{};

// The order must match HudCell: the constructor stores the index of name k at place k, and `get`
// reads it by the enumerator's value. Reordering only one of the two would swap cells without an
// error.
constexpr std::array<std::string_view, HUD_CELL_COUNT> HUD_CELL_NAMES = {
    "color", "fontscale", "y", "x", "aligny", "alignx", "font", "sort", "label", "archived",
};

// The cell of `name` in `cells` through the game's lookup; Undefined when the
// name is no cell.
const gsc::Value& cell_of(const entity::FieldLookups& lookups, entity::FieldLookup lookup,
                          const std::vector<gsc::Value>& cells, std::string_view name) {
    if (lookup == nullptr || lookups.maps == nullptr) return UNDEFINED;
    const entity::FieldInfo info = lookup(*lookups.maps, name);
    // The element may hold fewer cells than the field table knows, so the index is checked against
    // this vector. The reference returned below points into `cells` and lasts no longer than its
    // contents.
    if (!entity::is_cell_kind(info.kind) || info.index >= cells.size()) return UNDEFINED;
    return cells[info.index];
}

std::uint32_t int_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// Keeps the bit pattern, so 1.0f becomes 0x3F800000.
std::uint32_t f32_word(float v) { return std::bit_cast<std::uint32_t>(v); }

HudWireRecord build_record(const entity::HudElem& elem, const HudWireCells& cells, bool texcoords) {
    // The return type is spelled out because a lambda would otherwise return the Value by copy.
    const auto cell = [&](HudCell k) -> const gsc::Value& { return cells.get(elem.cells, k); };
    const entity::HudFields& f = elem.fields;
    HudWireRecord r{};
    // The position of each word is the format, so the order follows the netfield table. Values
    // come from two places: script cells through `cell`, the rest from the element's fields.
    r[0] = int_word(hud_cell_as_int(cell(HudCell::Color)));
    r[1] = f.type;
    // Fontscale and sort go out as float bits, unlike the other cells. A cell holding Int 2 and
    // one holding Float 2.0 both give 0x40000000.
    r[2] = f32_word(hud_cell_as_f32(cell(HudCell::Fontscale)));
    r[3] = int_word(hud_cell_as_int(cell(HudCell::Y)));
    r[4] = int_word(hud_cell_as_int(cell(HudCell::X)));
    r[5] = int_word(hud_cell_as_int(cell(HudCell::Aligny)));
    r[6] = int_word(hud_cell_as_int(cell(HudCell::Alignx)));
    r[7] = int_word(f.time);
    r[8] = int_word(hud_cell_as_int(cell(HudCell::Font)));
    r[9] = int_word(f.text);
    r[10] = int_word(f.materialIndex);
    r[11] = int_word(f.width);
    r[12] = int_word(f.height);
    r[13] = f32_word(hud_cell_as_f32(cell(HudCell::Sort)));
    r[14] = f.fromColor;
    r[15] = int_word(f.fadeStartTime);
    r[16] = int_word(f.fadeTime);
    r[17] = int_word(f.scaleStartTime);
    r[18] = int_word(f.scaleTime);
    r[19] = int_word(f.fromHeight);
    r[20] = f32_word(f.value);
    r[21] = int_word(hud_cell_as_int(cell(HudCell::Label)));
    r[22] = int_word(f.fromWidth);
    r[23] = int_word(f.moveStartTime);
    r[24] = int_word(f.moveTime);
    r[25] = int_word(f.fromX);
    r[26] = int_word(f.fromY);
    r[27] = int_word(f.duration);
    // The integer 0 has the same bits as 0.0f, so an unsent coordinate reads as zero either way.
    r[28] = texcoords ? f32_word(f.texcoordS) : 0;
    r[29] = texcoords ? f32_word(f.texcoordT) : 0;
    return r;
}

}  // namespace

HudWireCells::HudWireCells(const entity::FieldLookups& lookups) {
    for (std::size_t k = 0; k < HUD_CELL_COUNT; ++k) {
        // Without lookups the indices stay empty, and `get` then answers Undefined for each cell.
        if (lookups.hud == nullptr || lookups.maps == nullptr) continue;
        const entity::FieldInfo info = lookups.hud(*lookups.maps, HUD_CELL_NAMES[k]);
        // A name that is no cell leaves the optional empty, which keeps it apart from a cell at
        // index 0.
        if (entity::is_cell_kind(info.kind)) index_[k] = info.index;
    }
}

const gsc::Value& HudWireCells::get(const std::vector<gsc::Value>& cells, HudCell k) const {
    const std::optional<std::uint32_t> index = index_[static_cast<std::size_t>(k)];
    // Indices come from the field table and not from this element, so the size is checked on each
    // read.
    if (!index || *index >= cells.size()) return UNDEFINED;
    return cells[*index];
}

std::int32_t hud_cell_as_int(const gsc::Value& cell) {
    if (cell.is_int()) return cell.as_int();
    // A plain cast of NaN or an out-of-range float is undefined in C++, hence the saturating
    // helper.
    if (cell.is_float()) return net::trunc_to_i32(cell.as_float());
    return 0;
}

float hud_cell_as_f32(const gsc::Value& cell) { return cell.is_number() ? cell.as_f32() : 0.0f; }

namespace {

// Calls `visit(archived, elem)` for each element the client sees, in slot
// order, at most `HUD_RECORDS_PER_ARRAY` times for either array.
template <typename Visit>
void for_each_visible_hud_elem(const host::GameHost& host, const HudWireCells& cells, std::uint32_t client,
                               std::uint32_t team, bool skip_untyped, Visit visit) {
    // The qualified name reaches the walk from hud_visit.h, which the helper of the same name
    // hides here.
    wire::for_each_visible_hud_elem(
        host.table().hud_slab(), client, team, skip_untyped,
        [&](const entity::HudElem& elem) {
            // The cell is truncated before the test, so a Float 0.5 files the element as current,
            // as does a missing cell.
            return hud_cell_as_int(cells.get(elem.cells, HudCell::Archived)) != 0;
        },
        visit);
}

// The vectors hold borrowed pointers and not copies, so they are usable only while the host's
// elements stay in place.
std::pair<std::vector<const entity::HudElem*>, std::vector<const entity::HudElem*>> visible_hud_elems_with(
    const host::GameHost& host, const HudWireCells& cells, std::uint32_t client, std::uint32_t team,
    bool skip_untyped) {
    std::pair<std::vector<const entity::HudElem*>, std::vector<const entity::HudElem*>> out;
    for_each_visible_hud_elem(host, cells, client, team, skip_untyped,
                              [&](bool archived, const entity::HudElem& elem) {
                                  (archived ? out.first : out.second).push_back(&elem);
                              });
    return out;
}

}  // namespace

std::pair<std::vector<const entity::HudElem*>, std::vector<const entity::HudElem*>> visible_hud_elems(
    const host::GameHost& host, std::uint32_t client, std::uint32_t team, bool skip_untyped) {
    // The temporary cell table lives until the full expression ends, which covers the whole walk.
    return visible_hud_elems_with(host, HudWireCells(host.field_lookups()), client, team, skip_untyped);
}

const gsc::Value& hud_elem_cell(const host::GameHost& host, const entity::HudElem& elem, std::string_view name) {
    const entity::FieldLookups lookups = host.field_lookups();
    return cell_of(lookups, lookups.hud, elem.cells, name);
}

std::pair<std::vector<HudWireRecord>, std::vector<HudWireRecord>> cod1_write_hud_elems(const host::GameHost& host,
                                                                                       std::uint32_t client,
                                                                                       std::uint32_t team) {
    std::pair<std::vector<HudWireRecord>, std::vector<HudWireRecord>> out;
    cod1_write_hud_elems_into(host, client, team, out.first, out.second);
    return out;
}

void cod1_write_hud_elems_into(const host::GameHost& host, std::uint32_t client, std::uint32_t team,
                               std::vector<HudWireRecord>& archived, std::vector<HudWireRecord>& current) {
    cod1_write_hud_elems_into(host, HudWireCells(host.field_lookups()), client, team, archived, current);
}

void cod1_write_hud_elems_into(const host::GameHost& host, const HudWireCells& cells, std::uint32_t client,
                               std::uint32_t team, std::vector<HudWireRecord>& archived,
                               std::vector<HudWireRecord>& current) {
    const WireProtocol* protocol = host.weapon_list.protocol;
    // Words 28 and 29 are the last of 30, so they are filled only when the protocol sends all of
    // them. A host without a protocol counts as not sending them.
    const bool texcoords = protocol != nullptr && protocol->hud_field_count >= 30;
    // Clearing keeps the capacity, so a caller that passes the same two vectors each time avoids
    // most reallocation. They must be two different vectors.
    archived.clear();
    current.clear();
    for_each_visible_hud_elem(
        host, cells, client, team, false, [&](bool in_archive, const entity::HudElem& elem) {
            (in_archive ? archived : current).push_back(build_record(elem, cells, texcoords));
        });
}

std::int32_t hud_field_as_int(const host::GameHost& host, std::uint32_t number, std::uint32_t generation,
                              std::string_view field) {
    const entity::FieldLookups lookups = host.field_lookups();
    // The number picks the table: from FIRST_HUD up it is a HUD element, below that an entity.
    // Each side needs its own lookup, because an index belongs to that kind's cells.
    if (number >= entity::FIRST_HUD) {
        const entity::HudElem* elem = host.table().hud_elem(number, generation);
        // A handle that names nothing gives 0, which the caller cannot tell from a cell that holds
        // 0.
        if (elem == nullptr) return 0;
        return hud_cell_as_int(cell_of(lookups, lookups.hud, elem->cells, field));
    }
    const entity::GameEntity* e = host.table().get(number, generation);
    if (e == nullptr) return 0;
    return hud_cell_as_int(cell_of(lookups, lookups.entity, e->cells, field));
}

}  // namespace brov::game::wire
