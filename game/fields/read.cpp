/*
 * Turns a script's read of a named field on an entity or HUD element into a script value. The slot
 * number decides which of the two it is, and the name is resolved to a descriptor plus, for some
 * names, a special code. Special reads come first, and those that do not apply under the running
 * game's rules fall through to the generic read of a cell or the script struct. An empty optional
 * means there is no live slot, while an undefined value means the slot is live but the field holds
 * nothing.
 */
#include "game/fields/read.h"

#include <array>
#include <bit>
#include <string>

#include "base/internal_error.h"
#include "game/bodies/body_queue.h"
#include "game/fields/tables.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"

namespace brov::game::fields {

namespace {

using entity::FieldInfo;
using entity::FieldLookupKind;
using gsc::Value;

// Indexed by the client record's squad number, so the order matters. A number of 3 or more is an
// internal error in `read_client_special`.
constexpr std::array<std::string_view, 3> SQUAD_NAMES = {"none", "squad_alpha", "squad_bravo"};
// Has exactly four entries because the index is masked with 3; changing the count means changing
// the mask too.
constexpr std::array<std::string_view, 4> HEAD_ICON_TEAM_NAMES = {"none", "axis", "allies", "spectator"};

// The f32 nearest 1/255.
constexpr float CHANNEL_FACTOR = 0.003921569f;

Value text_value(gsc::vm::ScriptCtx& ctx, std::string_view text) { return Value::string(ctx.intern_exact(text)); }

// `text_value(ctx, "")` with the atom kept: an entity without a model reads
// as the empty text, and every client's model is read every frame.
Value empty_text_value(gsc::vm::ScriptCtx& ctx) {
    // Each thread keeps its own holder, built on its first call, so threads share no state here.
    thread_local host::FieldNameAtom empty("");
    return Value::string(empty.get(ctx));
}

// An index past the end reads as undefined, so a cell list may be shorter than the descriptors
// allow for.
Value cell_at(const std::vector<Value>& cells, std::uint32_t index) {
    return index < cells.size() ? cells[index] : Value();
}

// The cell, client cell or struct field a descriptor names, as every game
// reads it.
Value generic_read(host::GameHost& level, gsc::vm::ScriptCtx& ctx, const std::vector<Value>& cells,
                   const entity::GameEntity* ent, gsc::StructId script_struct, const FieldInfo& info, gsc::Atom name) {
    // HUD elements come in with a null `ent`. That decides below whether an unset cell reads as a
    // zero or stays undefined.
    const bool is_entity = ent != nullptr;
    switch (info.kind) {
        case entity::FIELD_KIND_NAME_LIST: {
            const Value v = cell_at(cells, info.index);
            // A cell that is not an integer is returned as it stands. An integer picks a name:
            // with three names, 2 gives the last, while 3 or -1 gives undefined.
            if (!v.is_int()) return v;
            const std::int32_t i = v.as_int();
            if (i < 0 || static_cast<std::size_t>(i) >= info.names.size()) return Value();
            return text_value(ctx, info.names[static_cast<std::size_t>(i)]);
        }
        case entity::FIELD_KIND_MODEL: {
            const Value v = cell_at(cells, info.index);
            return v.is_undefined() ? empty_text_value(ctx) : v;
        }
        case entity::FIELD_KIND_CLIENT: {
            // An entity without client cells falls back to its script struct where the rules say
            // so; a HUD element gets undefined either way.
            if (!ent || !ent->client_cells) {
                if (level.rules().clientless_fields_in_struct && ent) return ctx.struct_get(script_struct, name);
                return Value();
            }
            const Value v = cell_at(*ent->client_cells, info.index);
            // A cell of 2500 reads as 2.5, and an unset one as 0 rather than undefined.
            if (info.index == entity::CLIENT_ARCHIVETIME) {
                // The cell keeps milliseconds; scripts see seconds.
                return Value::number(v.is_int() ? static_cast<float>(v.as_int()) * 0.001f : 0.0f);
            }
            return v;
        }
        case entity::FIELD_KIND_NONE: return ctx.struct_get(script_struct, name);
        default: break;
    }
    if (!entity::is_cell_kind(info.kind)) return Value();
    const Value v = cell_at(cells, info.index);
    // From here on the cell is unset and belongs to an entity, so vector, float and integer fields
    // read as a zero of their type. Other kinds stay undefined.
    if (!is_entity || !v.is_undefined()) return v;
    switch (info.kind) {
        case entity::FIELD_KIND_VECTOR: return Value::vector(math::Vec3{0.0f, 0.0f, 0.0f});
        case entity::FIELD_KIND_FLOAT: return Value::number(0.0f);
        case entity::FIELD_KIND_INT: return Value::integer(0);
        default: return v;
    }
}

const host::ClientGameState& client_record(host::GameHost& level, std::uint32_t client) {
    const host::ClientGameState* record = level.client_record(client);
    if (!record) internal_error("a client slot beyond the client list");
    return *record;
}

// The special reads of a client's entity; none where the name goes on to
// the later steps.
std::optional<Value> read_client_special(host::GameHost& level, gsc::vm::ScriptCtx& ctx,
                                         const entity::GameEntity& ent, std::uint32_t client, std::uint8_t special) {
    // Dereferenced without a check, so callers must have established that the entity is a client.
    const std::vector<Value>& cells = *ent.client_cells;
    switch (special) {
        case entity::SPECIAL_ANGLES:
            // Where the game does not keep client angles in the player record, the empty result
            // sends the read on to the ordinary cell.
            if (!level.rules().client_angles_in_player_record) return std::nullopt;
            return Value::vector(level.clients.view_angles->view_angles(client));
        case entity::SPECIAL_HEALTH: return Value::integer(client_record(level, client).health);
        case entity::SPECIAL_MAXHEALTH: return Value::integer(client_record(level, client).max_health);
        case entity::SPECIAL_MAXSPEED:
            if (!level.rules().client_speed_and_squad) return std::nullopt;
            return Value::integer(client_record(level, client).max_speed);
        case entity::SPECIAL_HEADICON: {
            const Value w = cell_at(cells, entity::CLIENT_HEADICON);
            // The cell counts icons from 1, with 0 for none: 3 reads the entry two past the first
            // head icon string. The sum is done in 64 bits so that an extreme cell value cannot
            // overflow before the bounds check.
            if (w.is_int() && w.as_int() != 0) {
                const std::int64_t index = std::int64_t{level.configstring_layout()
                                                            .range(engine::ConfigStringKind::HeadIcon)
                                                            .first} +
                                           w.as_int() - 1;
                const std::vector<std::string>& table = level.configstrings().table;
                if (index >= 0 && static_cast<std::uint64_t>(index) < table.size()) {
                    return text_value(ctx, table[static_cast<std::size_t>(index)]);
                }
            }
            return text_value(ctx, "");
        }
        case entity::SPECIAL_STATUSICON:
            // An unset icon reads as empty text; a set one takes the generic path.
            if (cell_at(cells, entity::CLIENT_STATUSICON).is_undefined()) return text_value(ctx, "");
            return std::nullopt;
        case entity::SPECIAL_SESSIONSQUAD: {
            if (!level.rules().client_speed_and_squad) return std::nullopt;
            const std::uint8_t squad = client_record(level, client).squad;
            if (squad >= SQUAD_NAMES.size()) internal_error("a squad number beyond squad_bravo");
            return text_value(ctx, SQUAD_NAMES[squad]);
        }
        case entity::SPECIAL_HEADICONTEAM: {
            const Value t = cell_at(cells, entity::CLIENT_HEADICONTEAM);
            // Keeps the two low bits, so the index always fits the table: 5 becomes 1, "axis".
            // Anything but an integer reads as "none".
            const std::uint32_t i = t.is_int() ? static_cast<std::uint32_t>(t.as_int()) & 3u : 0u;
            return text_value(ctx, HEAD_ICON_TEAM_NAMES[i]);
        }
        default: return std::nullopt;
    }
}

// The lowest byte is the first component and the top byte is ignored. 0x000080FF gives 1.0, about
// 0.502 and 0.0.
Value color_vector(std::int32_t packed) {
    const auto p = static_cast<std::uint32_t>(packed);
    return Value::vector(math::Vec3{color_byte_to_channel(p & 255u), color_byte_to_channel((p >> 8) & 255u),
                                    color_byte_to_channel((p >> 16) & 255u)});
}

}  // namespace

// Multiplies by the rounded reciprocal instead of dividing by 255, which can differ in the last
// bit for some bytes. Both ends still hold: 0 gives 0.0 and 255 rounds to 1.0.
float color_byte_to_channel(std::uint32_t byte) { return static_cast<float>(byte) * CHANNEL_FACTOR; }

// Finds the cell through the field map of the running game. An unknown name or a cell without an
// integer gives 0, which callers unpack as black or as zero alpha.
std::int32_t hud_packed_color(const host::GameHost& level, const entity::HudElem& elem, std::string_view name) {
    const FieldInfo info = level.rules().hud_colour_fields == HudFieldMap::Cod4
                               ? entity::hud_field_index_cod4(level.field_maps(), name)
                               : entity::hud_field_index_cod1(level.field_maps(), name);
    if (!entity::is_cell_kind(info.kind)) return 0;
    const Value v = cell_at(elem.cells, info.index);
    return v.is_int() ? v.as_int() : 0;
}

std::optional<Value> read_script_field(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                       std::uint32_t generation, gsc::Atom name) {
    const bool hud = number >= entity::FIRST_HUD;
    const host::FieldReadEntry entry =
        level.field_read_entry(ctx.atoms(), name, hud ? FieldLookupKind::Hud : FieldLookupKind::Entity);

    if (hud) {
        const entity::HudElem* h = level.table().hud_elem(number, generation);
        if (!h) return std::nullopt;
        const bool glow = level.rules().hud_glow;
        // 0xFF stands in for "no special" and lands in the default branch, so no special code may
        // take that value.
        switch (entry.special.value_or(0xFF)) {
            case entity::SPECIAL_COLOR: return color_vector(hud_packed_color(level, *h, "color"));
            case entity::SPECIAL_ALPHA:
                // The cast to unsigned comes before the shift because a packed value with its top
                // bit set is a negative integer. 0xFF000000 then yields 255 and an alpha of 1.0,
                // with no sign bits shifted in.
                return Value::number(
                    color_byte_to_channel(static_cast<std::uint32_t>(hud_packed_color(level, *h, "alpha")) >> 24));
            case entity::SPECIAL_GLOWCOLOR:
                // Without glow in the rules the name is treated like an ordinary field and goes to
                // the generic read.
                if (glow) return color_vector(hud_packed_color(level, *h, "glowcolor"));
                break;
            case entity::SPECIAL_GLOWALPHA:
                if (glow) {
                    return Value::number(color_byte_to_channel(
                        static_cast<std::uint32_t>(hud_packed_color(level, *h, "glowalpha")) >> 24));
                }
                break;
            default: break;
        }
        return generic_read(level, ctx, h->cells, nullptr, h->script_struct, entry.info, name);
    }

    // A read is no access: the lists derived from the table stay valid.
    const entity::GameEntity* e = std::as_const(level.table()).get(number, generation);
    if (!e) return std::nullopt;
    if (entry.special) {
        // Both tests are needed: a low slot number may hold no client at the moment. An empty
        // result is no failure here, it lets the read continue below.
        if (number < entity::CLIENT_SLOT_COUNT && e->is_client()) {
            if (std::optional<Value> v = read_client_special(level, ctx, *e, number, *entry.special)) return v;
        }
        // For a slot in the body range the origin comes from the body queue's state when that has
        // one, ahead of the entity's own cell.
        if (*entry.special == entity::SPECIAL_ORIGIN && number >= entity::FIRST_BODY &&
            number < entity::FIRST_BODY + entity::BODY_RECORD_COUNT) {
            const wire::WireProtocol* protocol = level.weapon_list.protocol;
            // The body state can be decoded only with a wire protocol. Without one, or when the
            // queue has no such field, the generic read answers.
            if (protocol != nullptr) {
                if (const auto words = bodies::body_state_field(level.body_queue, number, *protocol)) {
                    // The words hold the bit patterns of floats, so they are reinterpreted and not
                    // converted as numbers.
                    return Value::vector(math::Vec3{std::bit_cast<float>((*words)[0]), std::bit_cast<float>((*words)[1]),
                                                    std::bit_cast<float>((*words)[2])});
                }
            }
        }
    }
    return generic_read(level, ctx, e->cells, e, e->script_struct, entry.info, name);
}

}  // namespace brov::game::fields
