/*
 * Turns the level's HUD elements into the rows of 32-bit words that a CoD4 client's player state
 * carries. Values set by script are read from an element's cells through a name-to-cell map
 * resolved once, and the rest come from its fields struct; both meet in one row whose order is the
 * wire layout. A single walk of the HUD slab filters elements by owner and splits them into a live
 * and an archived array. That walk serves both the caller that wants the two arrays returned and
 * the per-client update that writes straight into the player record.
 */
#include "game/cod4/wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/entity/hud_slab.h"
#include "game/fields/tables.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

// The script fields the builder reads, in the order they are resolved.
enum HudFieldCod4 : std::size_t {
    HF_ARCHIVED,
    HF_ALIGNX,
    HF_ALIGNY,
    HF_HORZALIGN,
    HF_VERTALIGN,
    HF_X,
    HF_Y,
    HF_Z,
    HF_FONTSCALE,
    HF_FONT,
    HF_COLOR,
    HF_LABEL,
    HF_SORT,
    HF_GLOWCOLOR,
    HF_FOREGROUND,
    HF_HIDEWHENDEAD,
    HF_HIDEWHENINMENU,
    HF_COUNT,
};
// The name at position i belongs to the enumerator of value i, so a new field goes into both lists
// at the same place. The array size rejects a surplus name but not a missing one.
constexpr std::array<std::string_view, HF_COUNT> HUD_FIELD_NAMES_COD4{
    "archived", "alignx", "aligny", "horzalign", "vertalign", "x",          "y",           "z",             "fontscale",
    "font",     "color",  "label",  "sort",      "glowcolor", "foreground", "hidewhendead", "hidewheninmenu"};

// The cell of each field, none for a field the HUD table lacks.
using HudCellsCod4 = std::array<std::optional<std::uint32_t>, HF_COUNT>;
const HudCellsCod4& hud_cells_cod4() {
    // Resolved on the first call and kept for the life of the process, so building a row costs no
    // name lookups.
    static const HudCellsCod4 cells = [] {
        HudCellsCod4 out{};
        const entity::FieldNameMaps& maps = fields::game_field_name_maps();
        for (std::size_t i = 0; i < HF_COUNT; ++i) {
            const entity::FieldInfo info = entity::hud_field_index_cod4(maps, HUD_FIELD_NAMES_COD4[i]);
            if (info.kind != entity::FIELD_KIND_NONE) out[i] = info.index;
        }
        return out;
    }();
    return cells;
}

const gsc::Value* hud_cell(const entity::HudElem& elem, HudFieldCod4 field) {
    const std::optional<std::uint32_t> cell = hud_cells_cod4()[field];
    if (!cell) return nullptr;
    // A missing field is tolerated and reads as zero in the callers, but an index past the
    // element's cells means the table and the element disagree, which is raised as an error before
    // the cell is read.
    if (*cell >= elem.cells.size()) internal_error("a CoD4 HUD field past the element's cells");
    return &elem.cells[*cell];
}

std::int32_t hud_int(const entity::HudElem& elem, HudFieldCod4 field) {
    const gsc::Value* v = hud_cell(elem, field);
    if (v == nullptr) return 0;
    // An int passes through, a float is converted, and a value of another type reads as 0.
    if (v->is_int()) return v->as_int();
    if (v->is_float()) return cod4_int_from_number(v->as_float());
    return 0;
}

float hud_float(const entity::HudElem& elem, HudFieldCod4 field) {
    const gsc::Value* v = hud_cell(elem, field);
    if (v == nullptr) return 0.0f;
    if (v->is_float()) return v->as_float();
    if (v->is_int()) return static_cast<float>(v->as_int());
    return 0.0f;
}

std::uint32_t word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// The argument's type picks the encoding: the int 1 goes out as 1, the float 1.0 as its bit
// pattern 0x3F800000. Swapping hud_int for hud_float on a field therefore changes what the client
// receives.
std::uint32_t word(float v) { return std::bit_cast<std::uint32_t>(v); }

brov::cod4::HudElemCod4 wire_hud_elem(const entity::HudElem& elem) {
    const entity::HudFields& f = elem.fields;
    // The vertical part takes the low two bits and must stay within 0 to 3, or it would run into
    // the horizontal part. Right (2) and bottom (2) give (2 << 2) | 2 = 10.
    const std::uint32_t align_org = (word(hud_int(elem, HF_ALIGNX)) << 2) | word(hud_int(elem, HF_ALIGNY));
    // Screen alignment leaves three low bits for the vertical part: center (2) and middle (2) give
    // 18.
    const std::uint32_t align_screen = (word(hud_int(elem, HF_HORZALIGN)) << 3) | word(hud_int(elem, HF_VERTALIGN));
    // A start time of zero stands for no move. The two "from" alignment words are then zero, while
    // fromX and fromY go out either way.
    const bool moving = f.moveStartTime != 0;
    const std::uint32_t flags = (hud_int(elem, HF_FOREGROUND) != 0 ? 0x1u : 0u) |
                                (hud_int(elem, HF_HIDEWHENDEAD) != 0 ? 0x2u : 0u) |
                                (hud_int(elem, HF_HIDEWHENINMENU) != 0 ? 0x4u : 0u);
    // Purely positional: each entry's place is its word index on the wire, with the type at 0 and
    // the flags at 39. An entry added or moved shifts every word after it.
    return brov::cod4::HudElemCod4{
        hud_wire_type_cod4(f.type),
        word(hud_float(elem, HF_X)),
        word(hud_float(elem, HF_Y)),
        word(hud_float(elem, HF_Z)),
        f.targetEntNum,
        word(hud_float(elem, HF_FONTSCALE)),
        word(hud_int(elem, HF_FONT)),
        align_org,
        align_screen,
        word(hud_int(elem, HF_COLOR)),
        f.fromColor,
        word(f.fadeStartTime),
        word(f.fadeTime),
        word(hud_int(elem, HF_LABEL)),
        word(f.width),
        word(f.height),
        word(f.materialIndex),
        f.offscreenMaterialIdx,
        word(f.fromWidth),
        word(f.fromHeight),
        word(f.scaleStartTime),
        word(f.scaleTime),
        word(static_cast<float>(f.fromX)),
        word(static_cast<float>(f.fromY)),
        moving ? align_org : 0u,
        moving ? align_screen : 0u,
        word(f.moveStartTime),
        word(f.moveTime),
        word(f.time),
        word(f.duration),
        word(f.value),
        word(f.text),
        word(hud_float(elem, HF_SORT)),
        word(hud_int(elem, HF_GLOWCOLOR)),
        word(f.fxBirthTime),
        word(f.fxLetterTime),
        word(f.fxDecayStartTime),
        word(f.fxDecayDuration),
        f.soundID,
        flags,
    };
}

}  // namespace

// Each test looks at the incoming type, so a result is not mapped again: 14 becomes 3 and stays 3,
// although an incoming 3 becomes 6.
std::uint32_t hud_wire_type_cod4(std::uint32_t type) {
    if (type == 3) return 6;
    if (type >= 4 && type <= 9) return type + 3;
    if (type == 14) return 3;
    return type;
}

namespace {

// Fills `live`, and `archived` unless null, as `cod4_build_hud_arrays` gives
// them: each element in place, the rest zero.
void build_hud_arrays_into(script::Level& level, std::uint32_t client, std::uint32_t team, HudArrayCod4& live,
                           HudArrayCod4* archived) {
    std::size_t archived_count = 0;
    std::size_t live_count = 0;
    level.state->table().hud_slab().for_each_live([&](std::uint32_t, const entity::HudElem& elem) {
        const entity::HudFields& f = elem.fields;
        if (f.type == 0) return;
        if (f.teamOwner != 0 && f.teamOwner != team) return;
        if (f.clientOwner != entity::HUD_EVERY_CLIENT && f.clientOwner != client) return;
        const bool to_archive = hud_int(elem, HF_ARCHIVED) != 0;
        std::size_t& count = to_archive ? archived_count : live_count;
        // A full array drops the element but the walk goes on, since a later one may belong to the
        // other array.
        if (count >= brov::cod4::HUD_ELEMS_COD4) return;
        HudArrayCod4* into = to_archive ? archived : &live;
        // An archived element must not fall into the live array when no archived one is wanted, so
        // it is dropped here, before its row is built.
        if (into == nullptr) {
            ++count;
            return;
        }
        (*into)[count++] = wire_hud_elem(elem);
    });
    // The target may be a player record still holding an earlier frame's rows. With three live
    // elements, rows 3 to 30 are cleared so that none of the old ones linger.
    std::fill(live.begin() + static_cast<std::ptrdiff_t>(live_count), live.end(), brov::cod4::HudElemCod4{});
    if (archived != nullptr) {
        std::fill(archived->begin() + static_cast<std::ptrdiff_t>(archived_count), archived->end(),
                  brov::cod4::HudElemCod4{});
    }
}

}  // namespace

HudArraysCod4 cod4_build_hud_arrays(script::Level& level, std::uint32_t client, std::uint32_t team) {
    HudArraysCod4 out;
    build_hud_arrays_into(level, client, team, out.live, &out.archived);
    return out;
}

void client_team_hud_cod4(script::Level& level, std::uint32_t client, bool copy_archived) {
    level::LevelState& state = *level.state;
    ClientRecordCod4& record = brov::at(cod4_host_state(state).client_records, client);
    // Checked before anything is written: the player state is dereferenced below, and a client
    // that fails here keeps the arrays it had.
    if (!record.player || !host::live_client_handle(state, client)) return;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    // Straight into the record: the arrays are 10 kB a client and a frame.
    build_hud_arrays_into(level, client, host::read_client_session_team(state, scratch.ctx, client),
                          record.player->hud_current, copy_archived ? &record.player->hud_archival : nullptr);
}

}  // namespace brov::game::cod4
