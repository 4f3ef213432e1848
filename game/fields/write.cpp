#include "game/fields/write.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "base/internal_error.h"
#include "game/fields/read.h"
#include "game/entity_placement.h"
#include "game/fields/tables.h"
#include "game/host/game_host.h"
#include "game/mover/mover_motion.h"

namespace brov::game::fields {

namespace {

using entity::FieldInfo;
using entity::FieldLookupKind;
using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;

constexpr std::array<std::string_view, 3> READ_ONLY_ENTITY_FIELDS = {"model", "classname", "spawnflags"};
constexpr std::array<std::string_view, 5> INTEGER_CLIENT_ROWS = {"maxhealth", "handicap", "score", "deaths",
                                                                 "spectatorclient"};
// The entity map's cell of "speed", which a client's max speed mirrors.
constexpr std::size_t SPEED_CELL = 4;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// int(x): toward zero, saturated to the i32 range, NaN 0.
std::int32_t truncate_number(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

std::int32_t number_as_int(const Value& v) { return v.is_int() ? v.as_int() : truncate_number(v.as_float()); }

std::uint32_t color_channel(const host::GameHost& level, float x) {
    return level.rules().hud_colour_ties_even ? entity::color_channel_ties_even(x) : entity::color_channel_half_up(x);
}

std::int32_t archivetime_ms(const Value& v) {
    if (v.is_float()) {
        const double ms = static_cast<double>(v.as_float()) * 1000.0;
        if (std::isnan(ms)) return 0;
        return static_cast<std::int32_t>(std::clamp(ms, -2147483648.0, 2147483647.0));
    }
    const std::int64_t ms = std::int64_t{v.as_int()} * 1000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// Stores an Int in the HUD cell of `name`, looked up as the packed colours
// and the label are (CoD4's map, else the CoD1 one).
std::optional<VmError> store_hud_cell(host::GameHost& level, std::uint32_t number, std::uint32_t generation,
                                      std::string_view name, const Value& v) {
    const FieldInfo info = level.rules().hud_colour_fields == HudFieldMap::Cod4
                               ? entity::hud_field_index_cod4(level.field_maps(), name)
                               : entity::hud_field_index_cod1(level.field_maps(), name);
    if (!entity::is_cell_kind(info.kind)) return VmError::bad_type("no such HUD field");
    entity::HudElem* h = level.table().hud_elem(number, generation);
    if (!h) return VmError::bad_type("no such entity");
    if (info.index >= h->cells.size()) h->cells.resize(info.index + 1);
    h->cells[info.index] = v;
    return std::nullopt;
}

// The HUD element names with a write of their own; none where the general
// path goes on.
std::optional<std::optional<VmError>> write_hud_special(host::GameHost& level, gsc::vm::ScriptCtx& ctx,
                                                        std::uint32_t number, std::uint32_t generation,
                                                        std::string_view name, const Value& v) {
    const bool glow = level.rules().hud_glow;
    const entity::HudElem* h = level.table().hud_elem(number, generation);
    if (name == "color" || (glow && name == "glowcolor")) {
        if (v.kind() != ValueKind::Vector) return VmError::bad_type("color takes a vector");
        const auto current = static_cast<std::uint32_t>(h ? hud_packed_color(level, *h, name) : 0);
        const math::Vec3 c = v.as_vector();
        const std::uint32_t packed = (current & 0xFF000000u) | color_channel(level, c[0]) |
                                     color_channel(level, c[1]) << 8 | color_channel(level, c[2]) << 16;
        return store_hud_cell(level, number, generation, name, Value::integer(static_cast<std::int32_t>(packed)));
    }
    if (name == "alpha" || (glow && name == "glowalpha")) {
        if (!v.is_number()) return VmError::bad_type("alpha takes a number");
        const std::string_view colour = name == "alpha" ? "color" : "glowcolor";
        const auto current = static_cast<std::uint32_t>(h ? hud_packed_color(level, *h, colour) : 0);
        const std::uint32_t packed = (current & 0x00FFFFFFu) | color_channel(level, v.as_f32()) << 24;
        return store_hud_cell(level, number, generation, colour, Value::integer(static_cast<std::int32_t>(packed)));
    }
    if (name == "label") {
        if (!v.has_atom() || v.kind() == ValueKind::Anim) return VmError::bad_type("label takes a string");
        gsc::VmResult<std::int32_t> index = engine::localized_string_index(
            level.own.configstring_cursors, level.configstrings(), ctx.atoms().text(v.as_atom()),
            level.level_start.precache_window_open);
        if (!index) return index.error();
        return hud_label_field(level, number, generation, Value::integer(*index));
    }
    return std::nullopt;
}

host::ClientGameState& writable_client_record(host::GameHost& level, std::uint32_t client) {
    host::ClientGameState* record = level.client_record(client);
    if (!record) internal_error("a client slot beyond the client list");
    return *record;
}

// The writes of a client's entity that reach its game record or its icon
// cells; none where the descriptor decides.
std::optional<std::optional<VmError>> write_client_special(host::GameHost& level, gsc::vm::ScriptCtx& ctx,
                                                           entity::GameEntity& ent, std::uint32_t client,
                                                           std::string_view name, const Value& v) {
    std::vector<Value>& cells = *ent.client_cells;
    if (level.rules().client_angles_in_player_record && name == "angles") {
        if (v.kind() != ValueKind::Vector) return VmError::bad_type("wrong type for an engine field");
        level.clients.view_angles->set_view_angles(client, v.as_vector());
        return std::optional<VmError>{};
    }
    if (level.rules().client_speed_and_squad && name == "maxspeed") {
        // The text is the one the health write gives.
        if (!v.is_number()) return VmError::bad_type("health takes a number");
        const std::int32_t speed = std::max(number_as_int(v), 0);
        writable_client_record(level, client).max_speed = speed;
        if (SPEED_CELL < ent.cells.size()) ent.cells[SPEED_CELL] = Value::number(static_cast<float>(speed));
        return std::optional<VmError>{};
    }
    if (name == "health" || name == "maxhealth") {
        if (!v.is_number()) return VmError::bad_type("health takes a number");
        host::ClientGameState& record = writable_client_record(level, client);
        if (name == "health") {
            record.health = number_as_int(v);
        } else {
            record.max_health = number_as_int(v);
            record.health = std::min(record.health, record.max_health);
        }
        return std::optional<VmError>{};
    }
    if (name == "headicon") {
        gsc::VmResult<std::int32_t> icon =
            field_set_headicon(level.configstrings(), level.configstring_layout(), ctx.atoms(), v);
        if (!icon) return icon.error();
        cells.at(entity::CLIENT_HEADICON) = Value::integer(*icon);
        return std::optional<VmError>{};
    }
    if (name == "statusicon") {
        gsc::VmResult<std::string> icon =
            field_set_statusicon(level.configstrings(), level.configstring_layout(), ctx.atoms(), v);
        if (!icon) return icon.error();
        cells.at(entity::CLIENT_STATUSICON) = Value::string(ctx.intern_exact(*icon));
        return std::optional<VmError>{};
    }
    if (name == "headiconteam") {
        gsc::VmResult<std::int32_t> team =
            field_set_headiconteam(ctx.atoms(), v, level.rules().strict_head_icon_team);
        if (!team) return team.error();
        cells.at(entity::CLIENT_HEADICONTEAM) = Value::integer(*team);
        return std::optional<VmError>{};
    }
    return std::nullopt;
}

std::optional<VmError> write_client_cell(host::GameHost& level, gsc::vm::ScriptCtx& ctx, entity::GameEntity& ent,
                                         const FieldInfo& info, gsc::Atom name, const Value& v) {
    if (!ent.client_cells) {
        if (!level.rules().clientless_fields_in_struct) return VmError::bad_type("that entity has no client");
        ctx.struct_set(ent.script_struct, name, v);
        return std::nullopt;
    }
    const std::uint32_t row = info.index;
    if (row >= CLIENT_FIELDS.size()) internal_error("a CLIENT_FIELDS row beyond pers");
    const std::string_view row_name = CLIENT_FIELDS[row].name;
    Value stored = v;
    if (v.is_float() && listed(INTEGER_CLIENT_ROWS, row_name)) {
        stored = Value::integer(truncate_number(v.as_float()));
    } else if (!value_fits_kind(CLIENT_FIELDS[row].kind, v)) {
        return VmError::bad_type("wrong type for a client field");
    }
    if (row == entity::CLIENT_ARCHIVETIME && v.is_number()) stored = Value::integer(archivetime_ms(v));
    ent.client_cells->at(row) = stored;
    if (row == entity::CLIENT_SCORE) level.scores.changed = true;
    return std::nullopt;
}

void set_or_remove(gsc::vm::ScriptCtx& ctx, gsc::StructId s, gsc::Atom name, const Value& v) {
    if (v.is_undefined()) {
        ctx.struct_remove_field(s, name);
    } else {
        ctx.struct_set(s, name, v);
    }
}

// Stores `stored` in cell `index` of the entity through the table's field
// write, which counts the write. Inlined, as the direct origin write is hot
// and a call would cost it more than the rest of the store.
[[gnu::always_inline]] inline void store_entity_cell(entity::EntityTable& table, std::uint32_t number,
                                                     std::uint32_t generation, std::uint32_t index,
                                                     const Value& stored) {
    entity::GameEntity* e = table.entity_for_field_write(number, generation, index);
    if (index >= e->cells.size()) e->cells.resize(index + 1);
    e->cells[index] = stored;
}

// What a stored "origin" of an entity below 1024 sets off, in this order.
// The mover and missile records riding on the entity rest at a vector
// (`origin`, null for a value of another kind); the link state follows
// through the placement hook, whatever the value; a player put out of a
// vehicle in place counts as seated until placed again. Inlined for the
// direct origin write, as `store_entity_cell` is.
[[gnu::always_inline]] inline void origin_written(host::GameHost& level, gsc::vm::ScriptCtx& ctx,
                                                  entity::EntityHandle handle, const math::Vec3* origin) {
    if (origin != nullptr) {
        mover::mover_sync_origin(level.movers, handle, *origin);
        (void)set_missile_origin(level.combat.missiles, handle, *origin);
    }
    level.hooks().placement_written(level, ctx, handle, host::GameHostHooks::PlacementField::Origin);
    // Every usercmd places its player, and the two lists are nearly always
    // empty; a search of an empty tree still walks the erase.
    if (handle.number < entity::CLIENT_SLOT_COUNT) {
        if (!level.vehicles.exited_in_place.empty()) level.vehicles.exited_in_place.erase(handle.number);
        if (!level.vehicles.occupant_positions.empty()) level.vehicles.occupant_positions.erase(handle.number);
    }
}

}  // namespace

bool value_fits_kind(std::uint32_t kind, const Value& v) {
    if (v.is_undefined()) return true;
    switch (kind) {
        case 0: return v.is_int();
        case 1: return v.kind() == ValueKind::String;
        case 2: return v.is_number();
        case 3:
        case 4:
        case 9: return v.kind() == ValueKind::String || v.kind() == ValueKind::Localized;
        case 5:
        case 7: return v.kind() == ValueKind::Vector;
        case 6: return v.kind() == ValueKind::Entity;
        case 8: return v.kind() == ValueKind::Struct || v.kind() == ValueKind::Array;
        default: return false;
    }
}

namespace {

// The 0-based position in `range` of the first configstring equal to `text`
// ignoring ASCII case; none when absent or the range reaches past the table.
std::optional<std::uint32_t> icon_position(const engine::ConfigStrings& cs, const brov::cod1::CsRange& range,
                                           std::string_view text) {
    if (range.last < range.first || range.last >= cs.table.size()) return std::nullopt;
    for (std::uint32_t i = range.first; i <= range.last; ++i) {
        if (equal_folded(cs.table[i], text)) return i - range.first;
    }
    return std::nullopt;
}

}  // namespace

gsc::VmResult<std::int32_t> field_set_headicon(const engine::ConfigStrings& cs, const engine::ConfigStringLayout& layout,
                                               const gsc::AtomTable& atoms, const Value& v) {
    if (v.kind() != ValueKind::String) return VmError::bad_type("headicon takes a string");
    const std::string& text = atoms.text(v.as_atom());
    if (text.empty()) return 0;
    const std::optional<std::uint32_t> p = icon_position(cs, layout.range(engine::ConfigStringKind::HeadIcon), text);
    if (!p) return VmError::custom(fmt::format("Head icon '{}' was not precached\n", text));
    return static_cast<std::int32_t>(*p + 1);
}

gsc::VmResult<std::string> field_set_statusicon(const engine::ConfigStrings& cs,
                                                const engine::ConfigStringLayout& layout, const gsc::AtomTable& atoms,
                                                const Value& v) {
    if (v.kind() != ValueKind::String) return VmError::bad_type("statusicon takes a string");
    const std::string& text = atoms.text(v.as_atom());
    if (text.empty()) return std::string();
    const brov::cod1::CsRange& range = layout.range(engine::ConfigStringKind::StatusIcon);
    const std::optional<std::uint32_t> p = icon_position(cs, range, text);
    if (!p) return VmError::custom(fmt::format("Status icon '{}' was not precached\n", text));
    return cs.table[range.first + *p];
}

gsc::VmResult<std::int32_t> field_set_headiconteam(const gsc::AtomTable& atoms, const Value& v, bool strict) {
    if (v.kind() != ValueKind::String) return VmError::bad_type("headiconteam takes a string");
    const std::string& text = atoms.text(v.as_atom());
    if (text == "none") return 0;
    if (text == "axis") return 1;
    if (text == "allies") return 2;
    if (text == "spectator" || !strict) return 3;
    return VmError::custom(fmt::format(
        "'{}' is an illegal head icon team string. Must be none, allies, axis, or spectator.", text));
}

std::optional<VmError> hud_label_field(host::GameHost& level, std::uint32_t number, std::uint32_t generation,
                                       const Value& v) {
    return store_hud_cell(level, number, generation, "label", v);
}

std::optional<VmError> write_script_field(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                          std::uint32_t generation, gsc::Atom name, const Value& v) {
    // The getentarray index watches no cell until its builtins fill it, so
    // its upkeep around the store has nothing to do yet.
    const std::string& text = ctx.atoms().text(name);
    const bool hud = number >= entity::FIRST_HUD;
    if (hud) {
        if (std::optional<std::optional<VmError>> done = write_hud_special(level, ctx, number, generation, text, v)) {
            return *done;
        }
    }
    const FieldInfo info =
        level.field_descriptor(ctx.atoms(), name, hud ? FieldLookupKind::Hud : FieldLookupKind::Entity);
    const bool special = !level.is_plain_field_name(ctx.atoms(), name);

    if (!hud && level.rules().killcamentity_checked && text == "killcamentity") {
        if (!v.is_number()) return VmError::bad_type("killcamentity takes a number");
        const std::int32_t n = number_as_int(v);
        if (n < -1 || n > 1023) return VmError::custom("killcamentity can only be set to -1, or a valid entity number");
    }

    if (hud) {
        entity::HudElem* h = level.table().hud_elem(number, generation);
        if (!h) return VmError::bad_type("no such entity");
        if (info.kind == entity::FIELD_KIND_NONE) {
            set_or_remove(ctx, h->script_struct, name, v);
            return std::nullopt;
        }
        if (!entity::is_cell_kind(info.kind)) return VmError::bad_type("wrong type for an engine field");
        Value stored = v;
        if (info.kind == entity::FIELD_KIND_NAME_LIST) {
            if (v.kind() != ValueKind::String) return VmError::bad_type("that field takes one of a fixed set of names");
            const auto it = std::find(info.names.begin(), info.names.end(), ctx.atoms().text(v.as_atom()));
            if (it == info.names.end()) return VmError::bad_type("not one of that field's names");
            stored = Value::integer(static_cast<std::int32_t>(it - info.names.begin()));
        } else {
            if (info.kind == entity::FIELD_KIND_INT && v.is_float()) stored = Value::integer(truncate_number(v.as_float()));
            if (!value_fits_kind(info.kind, stored)) return VmError::bad_type("wrong type for an engine field");
        }
        if (info.index >= h->cells.size()) h->cells.resize(info.index + 1);
        h->cells[info.index] = stored;
        return std::nullopt;
    }

    entity::EntityTable& table = level.table();
    if (info.kind == entity::FIELD_KIND_NONE && !special) {
        entity::GameEntity* e = table.get(number, generation);
        if (!e) return VmError::bad_type("no such entity");
        set_or_remove(ctx, e->script_struct, name, v);
        return std::nullopt;
    }

    entity::GameEntity* direct = table.get(number, generation);
    const bool client = direct && number < entity::CLIENT_SLOT_COUNT && direct->is_client();
    if (client && level.rules().client_speed_and_squad && text == "sessionsquad") {
        if (v.kind() != ValueKind::String) return VmError::bad_type("sessionsquad takes a string");
        const std::string& squad = ctx.atoms().text(v.as_atom());
        std::uint8_t n = 0;
        if (squad == "squad_alpha") {
            n = 1;
        } else if (squad == "squad_bravo") {
            n = 2;
        } else if (squad != "none") {
            return VmError::custom(fmt::format(
                "'{}' is an illegal sessionsquad string. Must be squad_alpha, squad_bravo, or none.", squad));
        }
        writable_client_record(level, number).squad = n;
        return std::nullopt;
    }
    if (!direct) return VmError::bad_type("no such entity");
    if (client) {
        if (std::optional<std::optional<VmError>> done = write_client_special(level, ctx, *direct, number, text, v)) {
            return *done;
        }
    }

    switch (info.kind) {
        case entity::FIELD_KIND_NAME_LIST: {
            if (v.kind() != ValueKind::String) return VmError::bad_type("that field takes one of a fixed set of names");
            const auto it = std::find(info.names.begin(), info.names.end(), ctx.atoms().text(v.as_atom()));
            if (it == info.names.end()) return VmError::bad_type("not one of that field's names");
            entity::GameEntity* e = table.entity_for_field_write(number, generation, info.index);
            e->cells.at(info.index) = Value::integer(static_cast<std::int32_t>(it - info.names.begin()));
            return std::nullopt;
        }
        case entity::FIELD_KIND_CLIENT: return write_client_cell(level, ctx, *direct, info, name, v);
        case entity::FIELD_KIND_NONE: {
            // A special name that is no engine field of this game.
            entity::GameEntity* e = table.entity_by_handle(number, generation);
            set_or_remove(ctx, e->script_struct, name, v);
            return std::nullopt;
        }
        default: break;
    }
    Value stored = v;
    if (info.kind == entity::FIELD_KIND_INT && v.is_float()) stored = Value::integer(truncate_number(v.as_float()));
    if (!value_fits_kind(info.kind, stored)) return VmError::bad_type("wrong type for an engine field");
    store_entity_cell(table, number, generation, info.index, stored);
    return std::nullopt;
}

std::optional<VmError> host_set_field_unchecked(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                                std::uint32_t generation, gsc::Atom name, const Value& v) {
    if (std::optional<VmError> refused = write_script_field(level, ctx, number, generation, name, v)) return refused;
    if (number >= entity::FIRST_HUD) return std::nullopt;
    const std::string& text = ctx.atoms().text(name);
    const entity::EntityHandle handle{number, generation};
    if (text == "origin") {
        if (v.kind() == ValueKind::Vector) {
            const math::Vec3 origin = v.as_vector();
            origin_written(level, ctx, handle, &origin);
        } else {
            origin_written(level, ctx, handle, nullptr);
        }
    } else if (text == "angles") {
        // The mover and motion records rest at the new placement once their
        // owners keep them; the link state follows through the hooks.
        if (v.kind() == ValueKind::Vector) mover::mover_sync_angles(level.movers, handle, v.as_vector());
        level.hooks().placement_written(level, ctx, handle, host::GameHostHooks::PlacementField::Angles);
    }
    return std::nullopt;
}

namespace {

// A live client's cell for one vector field: the host's entity lookup of
// the name, kept for one set of lookups (a host with other maps or another
// game's view looks it up again), and whether the general write would store
// a vector by it, which hangs on the descriptor's kind alone.
struct KeptVectorCell {
    bool known = false;
    entity::FieldLookups lookups;
    FieldInfo info;
    bool stores_vectors = false;
};

// The descriptor the general write would store a vector by, from `kept`;
// none when that write would take another way (a name list, a client field,
// no such field) or the cell refuses a vector.
const FieldInfo* live_client_vector_cell(host::GameHost& level, KeptVectorCell& kept, std::string_view name) {
    const entity::FieldLookups lookups = level.field_lookups();
    if (!kept.known || kept.lookups != lookups) {
        const FieldInfo info = lookups.entity(*lookups.maps, name);
        const bool stores_vectors = info.kind != entity::FIELD_KIND_NAME_LIST &&
                                    info.kind != entity::FIELD_KIND_CLIENT && info.kind != entity::FIELD_KIND_NONE &&
                                    value_fits_kind(info.kind, Value::vector({0.0f, 0.0f, 0.0f}));
        kept = {true, lookups, info, stores_vectors};
    }
    return kept.stores_vectors ? &kept.info : nullptr;
}

}  // namespace

bool write_live_client_origin(host::GameHost& level, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                              const math::Vec3& origin) {
    // For this name and a vector the general write passes every named case
    // by (none of them is "origin"), finds the client entity, and stores the
    // value in the descriptor's cell when the cell takes a vector; other
    // cells refuse the value and are left to it.
    if (handle.number >= entity::CLIENT_SLOT_COUNT) return false;
    thread_local KeptVectorCell kept;
    const FieldInfo* info = live_client_vector_cell(level, kept, "origin");
    if (info == nullptr) return false;
    store_entity_cell(level.table(), handle.number, handle.generation, info->index, Value::vector(origin));
    origin_written(level, ctx, handle, &origin);
    return true;
}

bool write_live_client_angles(host::GameHost& level, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                              const math::Vec3& angles) {
    // For this name and a vector the general write passes every named case
    // by but the player record's view angles (left to it where the rules
    // keep them there), finds the client entity, and stores the value in
    // the descriptor's cell when the cell takes a vector; other cells refuse
    // the value and are left to it.
    if (handle.number >= entity::CLIENT_SLOT_COUNT || level.rules().client_angles_in_player_record)
        return false;
    thread_local KeptVectorCell kept;
    const FieldInfo* info = live_client_vector_cell(level, kept, "angles");
    if (info == nullptr) return false;
    store_entity_cell(level.table(), handle.number, handle.generation, info->index, Value::vector(angles));
    mover::mover_sync_angles(level.movers, handle, angles);
    level.hooks().placement_written(level, ctx, handle, host::GameHostHooks::PlacementField::Angles);
    return true;
}

std::optional<VmError> host_set_field(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                      std::uint32_t generation, gsc::Atom name, const Value& v) {
    if (number < entity::FIRST_HUD) {
        const std::string& text = ctx.atoms().text(name);
        if (listed(READ_ONLY_ENTITY_FIELDS, text) || (level.rules().vehicle_type_read_only && text == "vehicletype")) {
            return VmError::custom("Tried to set a read only entity field");
        }
    }
    return host_set_field_unchecked(level, ctx, number, generation, name, v);
}

}  // namespace brov::game::fields
