#include "game/wire/hud_records.h"

#include <bit>

#include "game/host/game_host.h"
#include "net/codec.h"

namespace brov::game::wire {
namespace {

const gsc::Value UNDEFINED{};

// The cell of `name` in `cells` through the game's lookup; Undefined when the
// name is no cell.
const gsc::Value& cell_of(const entity::FieldLookups& lookups, entity::FieldLookup lookup,
                          const std::vector<gsc::Value>& cells, std::string_view name) {
    if (lookup == nullptr || lookups.maps == nullptr) return UNDEFINED;
    const entity::FieldInfo info = lookup(*lookups.maps, name);
    if (!entity::is_cell_kind(info.kind) || info.index >= cells.size()) return UNDEFINED;
    return cells[info.index];
}

std::uint32_t int_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t f32_word(float v) { return std::bit_cast<std::uint32_t>(v); }

HudWireRecord build_record(const entity::HudElem& elem, const entity::FieldLookups& lookups, bool texcoords) {
    const auto cell = [&](std::string_view name) -> const gsc::Value& {
        return cell_of(lookups, lookups.hud, elem.cells, name);
    };
    const entity::HudFields& f = elem.fields;
    HudWireRecord r{};
    r[0] = int_word(hud_cell_as_int(cell("color")));
    r[1] = f.type;
    r[2] = f32_word(hud_cell_as_f32(cell("fontscale")));
    r[3] = int_word(hud_cell_as_int(cell("y")));
    r[4] = int_word(hud_cell_as_int(cell("x")));
    r[5] = int_word(hud_cell_as_int(cell("aligny")));
    r[6] = int_word(hud_cell_as_int(cell("alignx")));
    r[7] = int_word(f.time);
    r[8] = int_word(hud_cell_as_int(cell("font")));
    r[9] = int_word(f.text);
    r[10] = int_word(f.materialIndex);
    r[11] = int_word(f.width);
    r[12] = int_word(f.height);
    r[13] = f32_word(hud_cell_as_f32(cell("sort")));
    r[14] = f.fromColor;
    r[15] = int_word(f.fadeStartTime);
    r[16] = int_word(f.fadeTime);
    r[17] = int_word(f.scaleStartTime);
    r[18] = int_word(f.scaleTime);
    r[19] = int_word(f.fromHeight);
    r[20] = f32_word(f.value);
    r[21] = int_word(hud_cell_as_int(cell("label")));
    r[22] = int_word(f.fromWidth);
    r[23] = int_word(f.moveStartTime);
    r[24] = int_word(f.moveTime);
    r[25] = int_word(f.fromX);
    r[26] = int_word(f.fromY);
    r[27] = int_word(f.duration);
    r[28] = texcoords ? f32_word(f.texcoordS) : 0;
    r[29] = texcoords ? f32_word(f.texcoordT) : 0;
    return r;
}

}  // namespace

std::int32_t hud_cell_as_int(const gsc::Value& cell) {
    if (cell.is_int()) return cell.as_int();
    if (cell.is_float()) return net::trunc_to_i32(cell.as_float());
    return 0;
}

float hud_cell_as_f32(const gsc::Value& cell) { return cell.is_number() ? cell.as_f32() : 0.0f; }

std::pair<std::vector<const entity::HudElem*>, std::vector<const entity::HudElem*>> visible_hud_elems(
    const host::GameHost& host, std::uint32_t client, std::uint32_t team, bool skip_untyped) {
    const entity::FieldLookups lookups = host.field_lookups();
    const entity::HudSlab& slab = host.table().hud_slab();
    std::pair<std::vector<const entity::HudElem*>, std::vector<const entity::HudElem*>> out;
    for (std::uint32_t slot = 0; slot < entity::HUD_SLOT_COUNT; ++slot) {
        const entity::HudElem* elem = slab.get(entity::HUD_FIRST_NUMBER + slot, slab.generation(slot));
        if (elem == nullptr) continue;
        const entity::HudFields& f = elem->fields;
        if (skip_untyped && f.type == 0) continue;
        if (f.teamOwner != 0 && f.teamOwner != team) continue;
        if (f.clientOwner != entity::HUD_EVERY_CLIENT && f.clientOwner != client) continue;
        const bool archived = hud_cell_as_int(cell_of(lookups, lookups.hud, elem->cells, "archived")) != 0;
        std::vector<const entity::HudElem*>& array = archived ? out.first : out.second;
        if (array.size() >= HUD_RECORDS_PER_ARRAY) continue;
        array.push_back(elem);
    }
    return out;
}

const gsc::Value& hud_elem_cell(const host::GameHost& host, const entity::HudElem& elem, std::string_view name) {
    const entity::FieldLookups lookups = host.field_lookups();
    return cell_of(lookups, lookups.hud, elem.cells, name);
}

std::pair<std::vector<HudWireRecord>, std::vector<HudWireRecord>> cod1_write_hud_elems(const host::GameHost& host,
                                                                                       std::uint32_t client,
                                                                                       std::uint32_t team) {
    const entity::FieldLookups lookups = host.field_lookups();
    const WireProtocol* protocol = host.weapon_list.protocol;
    const bool texcoords = protocol != nullptr && protocol->hud_field_count >= 30;
    const auto [archived, current] = visible_hud_elems(host, client, team, false);
    std::pair<std::vector<HudWireRecord>, std::vector<HudWireRecord>> out;
    for (const entity::HudElem* elem : archived) out.first.push_back(build_record(*elem, lookups, texcoords));
    for (const entity::HudElem* elem : current) out.second.push_back(build_record(*elem, lookups, texcoords));
    return out;
}

std::int32_t hud_field_as_int(const host::GameHost& host, std::uint32_t number, std::uint32_t generation,
                              std::string_view field) {
    const entity::FieldLookups lookups = host.field_lookups();
    if (number >= entity::FIRST_HUD) {
        const entity::HudElem* elem = host.table().hud_elem(number, generation);
        if (elem == nullptr) return 0;
        return hud_cell_as_int(cell_of(lookups, lookups.hud, elem->cells, field));
    }
    const entity::GameEntity* e = host.table().get(number, generation);
    if (e == nullptr) return 0;
    return hud_cell_as_int(cell_of(lookups, lookups.entity, e->cells, field));
}

}  // namespace brov::game::wire
