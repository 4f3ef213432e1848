/*
 * Implements the script builtins that find, spawn, show, link, use and delete entities, together
 * with the helpers the spawning code shares. A builtin turns its receiver into a handle of number
 * and generation, checks its arguments, then changes the entity record, the host's side tables for
 * triggers, movers, turrets and links, or the script fields. Many changes end in a new link into
 * the area tree, so that shape and contents match the record. Work that belongs to later
 * processing is queued instead: notifies go to the script context, player links to `link_ops`, and
 * the freeing of a deleted entity to its think. Searches by a string value are cached on the host
 * and checked against the table's write counts.
 */
#include "game/builtins/entity.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/builtins/attach.h"
#include "game/builtins/entity_spawn.h"
#include "game/builtins/io.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/items.h"
#include "game/host/queries.h"
#include "game/host/small_routines.h"
#include "game/item.h"
#include "game/item_drop.h"
#include "game/link_ops.h"
#include "game/link_tag.h"
#include "game/mover/mover_motion.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "game/trigger/trigger.h"
#include "game/turret_ops.h"
#include "game/turret_spawn.h"
#include "math/x87.h"
#include "world/collision/query.h"
#include "world/mapworld.h"

namespace brov::game::builtins {

namespace {

// The hint-string configstrings `sethintstring` fills, from the layout's
// first hint-string index.
constexpr std::int32_t HINT_STRING_SLOTS = 32;
// The think that ends a hurt trigger's delay after `useby` switched it.
constexpr std::uint32_t HURT_DELAY_THINK = 6;
// The think that frees a deleted entity.
constexpr std::string_view ENTITY_TARGET = "brov_server::game::builtins::entity";

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// Whether a field value equals the searched one: same tag, then by the
// tag's meaning (texts byte for byte, floats as floats, the payload words
// otherwise); Undefined matches Undefined.
bool search_matches(const gsc::AtomTable& atoms, const Value& field, const Value& wanted) {
    // The tags must agree first, so integer 1 does not match float 1.0, and a String does not
    // match another kind of value with the same text.
    if (field.kind() != wanted.kind()) return false;
    switch (wanted.kind()) {
        case ValueKind::Undefined: return true;
        case ValueKind::String: return atoms.text(field.as_atom()) == atoms.text(wanted.as_atom());
        // Compared as floats and not as bits: 0.0 matches -0.0, and a NaN matches nothing, itself
        // included.
        case ValueKind::Float: return field.as_float() == wanted.as_float();
        case ValueKind::Vector: {
            const math::Vec3 a = field.as_vector();
            const math::Vec3 b = wanted.as_vector();
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        }
        case ValueKind::Entity:
        // These kinds take up two payload words and both must agree; for the kinds under default
        // the first word decides.
        case ValueKind::Function: return field.word(0) == wanted.word(0) && field.word(1) == wanted.word(1);
        default: return field.word(0) == wanted.word(0);
    }
}

// Keys run from 0 in the order of the handles, with no gaps. `builtin_getent` relies on this when
// it takes key 0 as the first match.
Value handle_array(gsc::vm::ScriptCtx& ctx, const std::vector<entity::EntityHandle>& handles) {
    const gsc::ArrayId array = ctx.new_array();
    for (std::size_t i = 0; i < handles.size(); ++i) {
        ctx.array_set(array, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i)), Value::entity(handles[i].ent_id()));
    }
    return Value::array(array);
}

// Field keys given by a script are folded before the lookup, so "TargetName" and "targetname"
// search the same field.
gsc::Atom lower_atom(gsc::vm::ScriptCtx& ctx, gsc::Atom key) { return ctx.intern_exact(fold_name(ctx.atoms().text(key))); }

// An empty result means the write succeeded; otherwise it holds the error, which callers pass on
// to the script. The name is interned as spelled, without folding.
std::optional<gsc::VmError> write_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                                        std::string_view name, const Value& v) {
    return fields::host_set_field_unchecked(host, ctx, h.number, h.generation, ctx.intern_exact(name), v);
}

// A live entity linked to a client in a client slot.
bool is_player(host::GameHost& host, entity::EntityHandle h) {
    // The generation is checked as well as the slot number, so a handle kept from an earlier
    // occupant of the slot does not count as the player now in it.
    return h.number < entity::CLIENT_SLOT_COUNT && host.table().get(h.number, h.generation) != nullptr &&
           is_live_player_number(host, h.number);
}

// A live item: item data and the item's box link.
bool is_item_entity(const host::GameHost& host, entity::EntityHandle h) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    return e != nullptr && e->kind_state && e->shape == entity::EntityShape::Box;
}

void spawn_item_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, std::uint32_t index,
                       std::int32_t spawnflags) {
    // Fills in the item record, then writes the angles, then links the box. A stale handle ends
    // the work at once without an error.
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    if (e == nullptr) return;
    entity::KindState record;
    record.entity = world::ENTITY_NUM_WORLD;
    // The item index is kept in the second byte and cut to eight bits: index 5 is stored as
    // 0x0500.
    record.index_word = (index & 0xFFu) << 8;
    e->kind_state = record;
    const bool listed_weapon = wire::weapon_name_by_index(host.weapon_list, index).has_value();
    // A weapon from the list is rolled by 90 degrees so that it lies on its side, unless
    // spawnflags bit 0 is set. Other items stay upright.
    const bool lying = (spawnflags & 1) == 0 && listed_weapon;
    (void)write_field(host, ctx, h, "angles", Value::vector(lying ? math::Vec3{0, 0, 90} : math::Vec3{0, 0, 0}));
    // The field write is given the whole host, so the entity is looked up again instead of using
    // the pointer from before it.
    e = host.table().entity_by_handle(h.number, h.generation);
    if (e == nullptr) return;
    // With spawnflags bit 0 set the ground entity is 0, otherwise the item starts with no ground
    // under it.
    e->ground_entity = (spawnflags & 1) != 0 ? 0 : world::ENTITY_NUM_NONE;
    const ItemBounds bounds = item_bounds(listed_weapon);
    set_entity_link_shape(host, ctx, h, EntityLinkShape{0x407C0108u, bounds.mins, bounds.maxs, entity::EntityShape::Box});
}

void make_script_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    // The box is left empty here, since the shape kind is Model and not a box given by the caller.
    set_entity_link_shape(host, ctx, h, EntityLinkShape{0x2080u, {}, {}, entity::EntityShape::Model});
}

// The slot and write count a search of `key` is cached under: a plain
// field kept in an entity cell, whose writes the table counts. Fields kept
// elsewhere (the script struct's among them) change unseen, so their
// searches are never cached.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cached_search_slot(host::GameHost& host,
                                                                          gsc::vm::ScriptCtx& ctx, gsc::Atom key) {
    if (!host.is_plain_field_name(ctx.atoms(), key)) return std::nullopt;
    const entity::FieldInfo info = host.field_descriptor(ctx.atoms(), key, entity::FieldLookupKind::Entity);
    if (!entity::is_cell_kind(info.kind)) return std::nullopt;
    const std::vector<std::uint64_t>& counts = host.table().field_write_counts();
    // A field index beyond the end of the counts has no count recorded yet and is read as version
    // 0.
    return std::pair<std::uint64_t, std::uint64_t>{info.index, info.index < counts.size() ? counts[info.index] : 0};
}

// The cached answer of a search, after dropping what no longer holds.
std::shared_ptr<const std::vector<entity::EntityHandle>> cached_answer(host::GameHost& host, std::uint64_t slot,
                                                                       std::uint64_t version, std::string_view text) {
    host::EntArrayCache& cache = host.ent_array_cache;
    // The stamp covers the whole cache. Once the table's access count or the rules profile differs
    // from it, no entry can be relied on, so all are dropped and the new stamp starts an empty
    // cache.
    if (cache.stamp_access != host.table().access_count() || cache.stamp_profile != &host.rules()) {
        cache.entries.clear();
        cache.stamp_access = host.table().access_count();
        cache.stamp_profile = &host.rules();
        return nullptr;
    }
    for (std::size_t i = 0; i < cache.entries.size(); ++i) {
        host::EntArrayCacheEntry& entry = cache.entries[i];
        if (entry.slot != slot || entry.value_text != text) continue;
        // The same version means the field has not been written since the scan. The shared pointer
        // keeps the list alive for the caller even if the cache is emptied meanwhile.
        if (entry.slot_version == version) return entry.handles;
        // A stale entry is replaced by the last one, which avoids shifting the rest. The search
        // can stop here because an entry is added only after a miss, so a slot and text pair has
        // one entry at most.
        entry = std::move(cache.entries.back());
        cache.entries.pop_back();
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// Without arguments the result is every live entity in the Entities slab. With a value and a key
// it is those whose field equals the value, in the same order; no match gives an empty array and
// no error.
VmResult<Value> builtin_getentarray(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    std::vector<entity::EntityHandle> live;
    if (args.empty()) {
        host.table().collect_live_entity_handles(entity::Slab::Entities, live);
        return handle_array(ctx, live);
    }
    if (args.size() != 2 || args[1].kind() != ValueKind::String) {
        return VmError::bad_type("getEntArray takes a value and a key");
    }
    const gsc::Atom key = lower_atom(ctx, args[1].as_atom());
    std::optional<std::pair<std::uint64_t, std::uint64_t>> slot;
    std::string text;
    // Cache entries are keyed by the text searched for, so a search for another kind of value
    // leaves `slot` empty and scans each time.
    if (args[0].kind() == ValueKind::String) {
        slot = cached_search_slot(host, ctx, key);
        text = ctx.atoms().text(args[0].as_atom());
    }
    if (slot) {
        if (auto handles = cached_answer(host, slot->first, slot->second, text)) return handle_array(ctx, *handles);
    }
    // Counts the searches that the cache could not answer.
    ++host.ent_array_cache.scans;
    host.table().collect_live_entity_handles(entity::Slab::Entities, live);
    auto found = std::make_shared<std::vector<entity::EntityHandle>>();
    for (const entity::EntityHandle& h : live) {
        // A field that cannot be read counts as Undefined, so a search for undefined finds the
        // entities that lack the field.
        const Value field = host.read_field(ctx, h.number, h.generation, key).value_or(Value{});
        if (search_matches(ctx.atoms(), field, args[0])) found->push_back(h);
    }
    // The version stored is the one read before the scan. A write to the field after that point
    // raises the count and makes this entry stale at its next lookup.
    if (slot) {
        host.ent_array_cache.entries.push_back(
            host::EntArrayCacheEntry{std::move(text), found, slot->first, slot->second});
    }
    return handle_array(ctx, *found);
}

// Takes the first entry of the array search and shares its cache. Both arguments are required
// here, unlike in getEntArray, where none means all entities.
VmResult<Value> builtin_getent(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    if (args.size() != 2) return VmError::bad_type("getEnt takes a value and a key");
    const Value array = BROV_TRY(builtin_getentarray(host, ctx, self, args));
    return ctx.array_get(array.as_array(), gsc::ArrayKey::int_key(0));
}

// Accepts a classname and an origin, optionally spawnflags, and under some rules also a radius and
// a height. The arguments are checked in full before an entity is taken from the table; after that
// the fields are written, and the classname picks the code that finishes the entity.
VmResult<Value> spawn_entity_function(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    const auto is_number = [](const Value& v) { return v.is_int() || v.is_float(); };
    const auto number = [](const Value& v) { return v.is_int() ? static_cast<float>(v.as_int()) : v.as_float(); };
    const bool named = !args.empty() && args[0].kind() == ValueKind::String;
    const bool placed = args.size() >= 2 && args[1].kind() == ValueKind::Vector;
    std::int32_t spawnflags = 0;
    std::optional<std::pair<float, float>> cylinder;
    // The five-argument form needs the rule as well as the right types. Without either it falls
    // through to the usage error, as does a call with four arguments.
    if (args.size() == 5 && host.rules().spawn_cylinder_args && named && placed && args[2].is_int() &&
        is_number(args[3]) && is_number(args[4])) {
        spawnflags = args[2].as_int();
        cylinder = std::pair{number(args[3]), number(args[4])};
    } else if (args.size() == 3 && named && placed && args[2].is_int()) {
        spawnflags = args[2].as_int();
    } else if (!(args.size() == 2 && named && placed)) {
        return VmError::bad_type("spawn takes a classname, an origin and optional spawnflags");
    }
    Result<entity::EntityHandle> made = host.table().spawn_entity(ctx);
    if (!made) return VmError::bad_type("entity table full");
    const entity::EntityHandle h = *made;
    if (auto e = write_field(host, ctx, h, "classname", args[0])) return *e;
    if (auto e = write_field(host, ctx, h, "origin", args[1])) return *e;
    // Zero flags are not written, so a script reading the field sees whatever an unset field
    // gives.
    if (spawnflags != 0) {
        if (auto e = write_field(host, ctx, h, "spawnflags", Value::integer(spawnflags))) return *e;
    }
    const Value result = Value::entity(h.ent_id());
    const std::string classname = ctx.atoms().text(args[0].as_atom());
    // Items are tried before the other classnames. The name to resolve is the weapon's own name if
    // the index is a weapon, else the item's classname, else the text the script gave.
    if (host.rules().spawn_builds_items) {
        if (const std::optional<std::uint32_t> index = item_index_by_classname(host.weapon_list, classname)) {
            const std::string item(wire::weapon_name_by_index(host.weapon_list, *index).value_or(
                non_weapon_item_classname(host.weapon_list, *index).value_or(classname)));
            // The item's data has to resolve before the entity is made into an item; a failure is
            // returned to the script.
            BROV_TRY(spawn_services(host).resolve_item_by_name(host, ctx, item));
            spawn_item_entity(host, ctx, h, *index, spawnflags);
            return result;
        }
    }
    if (classname == "script_model") {
        make_script_model(host, ctx, h);
    } else if (classname == "script_brushmodel") {
        // The empty key list means no "model" key, so the brush model starts with number 0 and
        // gets its box from there.
        spawn_set_model(host, ctx, {}, h, classname);
    } else if (cylinder && classname == "trigger_radius") {
        // The origin is the middle of the cylinder's base. A radius of 32 and a height of 72 give
        // a box from (-32, -32, 0) to (32, 32, 72), and the radius is passed separately because a
        // box alone cannot describe the round side.
        trigger::TriggerShape shape;
        shape.mins = {-cylinder->first, -cylinder->first, 0.0f};
        shape.maxs = {cylinder->first, cylinder->first, cylinder->second};
        trigger::insert_radius_trigger(host.triggers, h, shape, 500, cylinder->first);
        link_trigger_entity(host, ctx, h, spawnflags);
    } else if (classname == "trigger_multiple" || classname == "trigger_once") {
        // The two kinds share one path and differ in the trigger kind and the last number. The
        // record must be inserted before the link, because the link step looks it up to find the
        // shape.
        const bool once = classname == "trigger_once";
        trigger::insert_trigger(host.triggers, h, host::inline_model_zero_shape(host),
                                once ? trigger::TriggerKind::Once : trigger::TriggerKind::Multiple, 0,
                                once ? -1000 : 500);
        link_trigger_entity(host, ctx, h, spawnflags);
    } else {
        // Also takes a trigger_radius spawned without a radius and height.
        spawn_classname_initialiser(host, ctx, h, classname, spawnflags);
    }
    return result;
}

// Gives the entity of a trigger record its shape and the contents that touch and use checks look
// for. An entity without a record is left as it is, so callers must insert the record first.
void link_trigger_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                         std::int32_t spawnflags) {
    const auto it = host.triggers.find(entity.packed());
    if (it == host.triggers.end()) return;
    const trigger::TriggerRecord& r = it->second;
    // This first link puts the shape in place with all content bits set; the contents for the kind
    // are worked out below and replace them.
    set_entity_link_shape(host, ctx, entity,
                          EntityLinkShape{0xFFFFFFFFu, r.shape.mins, r.shape.maxs, entity::EntityShape::BrushEntity});
    std::uint32_t contents = 0;
    const auto flags = static_cast<std::uint32_t>(spawnflags);
    switch (r.kind) {
        case trigger::TriggerKind::Use: contents = 0x200000u; break;
        case trigger::TriggerKind::LookAt: contents = 0x20000000u; break;
        case trigger::TriggerKind::Hurt:
        case trigger::TriggerKind::Damage: contents = 0x405C0008u; break;
        case trigger::TriggerKind::DoorOrPlatform: contents = 0x40000000u; break;
        case trigger::TriggerKind::Mount:
            // The two parts are combined. For brush model 1 with `kind_flag` set the result is
            // 0x40400000; for another model with it clear it is 0x401C4008.
            contents = (r.shape.brush_model == 1 ? 0x40000000u : 0x401C0008u) |
                       (r.kind_flag ? 0x400000u : 0x4000u);
            break;
        case trigger::TriggerKind::Multiple:
        case trigger::TriggerKind::Once:
            // The low three spawnflags move up to bits 18 to 20, and bit 3 takes away 0x40000000.
            // Flags 5 give 0x40140000, flags 9 give 0x40000.
            contents = ((flags & 7u) << 18) | ((flags & 8u) != 0 ? 0u : 0x40000000u);
            break;
    }
    // For the first three kinds only the contents word is replaced, as the shape from the first
    // link stands. The other kinds are linked a second time with the final contents.
    switch (r.kind) {
        case trigger::TriggerKind::Use:
        case trigger::TriggerKind::Hurt:
        case trigger::TriggerKind::DoorOrPlatform:
            area::set_entity_contents(host, entity.number, entity.generation, contents);
            break;
        default:
            set_entity_link_shape(host, ctx, entity,
                                  EntityLinkShape{contents, r.shape.mins, r.shape.maxs, entity::EntityShape::BrushEntity});
            break;
    }
}

// A text that is no inline model name, or a number above 32 bits, gives 0. Callers cannot tell
// that apart from a real model 0.
std::uint32_t inline_model_number(std::string_view key) {
    const std::optional<std::uint64_t> n = world::parse_inline_model_number(key);
    return n && *n <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*n) : 0;
}

// Tests an upright capsule centred at `p` against convex brushes given in the frame of `origin`;
// being within one brush is enough. `size` holds half extents, so the capsule is a vertical
// segment of half length h - r, rounded by r. A brush without planes would contain every point.
bool capsule_in_brushes(std::span<const std::vector<world::CollisionPlane>> brushes, const math::Vec3& p,
                        const math::Vec3& origin, const math::Vec3& size) {
    // The radius is the smaller of the half width and the half height, so h - r cannot be negative
    // for ordinary sizes. With a NaN height the half width is used.
    const float r = (std::isnan(size[2]) || size[0] < size[2]) ? size[0] : size[2];
    const float h = size[2];
    const math::Vec3 d{p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    for (const std::vector<world::CollisionPlane>& brush : brushes) {
        bool inside = true;
        for (const world::CollisionPlane& plane : brush) {
            const float along = plane.normal[0] * d[0] + plane.normal[1] * d[1] + plane.normal[2] * d[2];
            // Each plane is moved outwards by the capsule's reach along its normal. With size (15,
            // 15, 35), r is 15 and h - r is 20, so an upward plane at 10 still holds a centre up
            // to 45. The negated comparison makes a NaN count as outside.
            if (!(plane.dist >= along - std::fabs(plane.normal[2]) * (h - r) - r)) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

VmResult<Value> builtin_getorigin(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value>) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const gsc::EntId e = self.entity_id();
    // An entity whose origin cannot be read gives undefined and no error.
    return host.read_field(ctx, e.number, e.generation, ctx.intern_exact("origin")).value_or(Value{});
}

VmResult<Value> builtin_getentitynumber(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                        std::span<const Value>) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const gsc::EntId e = self.entity_id();
    // HUD elements share the number space from FIRST_HUD upwards, so their numbers are refused and
    // not handed out as entity numbers.
    if (e.number >= entity::FIRST_HUD) return VmError::bad_type("getEntityNumber on a HUD element, not a gentity");
    return Value::integer(static_cast<std::int32_t>(e.number));
}

// Does not raise an error: a missing argument, a value that is no entity and a stale handle all
// give 0, so scripts can ask about an entity that is already gone.
VmResult<Value> builtin_isalive(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Entity) return Value::integer(0);
    const gsc::EntId e = args[0].as_entity();
    if (!host.table().get(e.number, e.generation)) return Value::integer(0);
    // A player's health is taken from the client record, not from the script field. A missing
    // record counts as dead.
    if (is_player(host, entity::EntityHandle::of(e))) {
        const host::ClientGameState* record = host.client_record(e.number);
        return Value::integer(record != nullptr && record->health > 0 ? 1 : 0);
    }
    const std::optional<Value> health = host.read_field(ctx, e.number, e.generation, ctx.intern_exact("health"));
    // Only an integer above 0 counts as alive; a float in the health field gives 0.
    return Value::integer(health && health->is_int() && health->as_int() > 0 ? 1 : 0);
}

// An empty result tells the caller that the value is not a client, so it can print it in another
// way. For a client the name is followed by "^7", which ends a colour the name may have opened:
// "^1Bob" becomes "^1Bob^7". A client without a text name gives just the suffix.
std::optional<std::string> player_name_for_print(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 const Value& value) {
    if (value.kind() != ValueKind::Entity) return std::nullopt;
    const gsc::EntId e = value.as_entity();
    const entity::GameEntity* record = host.table().get(e.number, e.generation);
    if (record == nullptr || !record->is_client() || record->client_cells->empty()) return std::nullopt;
    const Value& name = (*record->client_cells)[entity::CLIENT_NAME];
    if (name.kind() != ValueKind::String) return std::string("^7");
    return ctx.atoms().text(name.as_atom()) + "^7";
}

VmResult<Value> builtin_show(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, std::span<const Value>) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    if (e == nullptr) return VmError::bad_type("no such entity");
    e->hidden = false;
    // The single viewer has to be cleared too, or an entity once passed to showToPlayer would stay
    // visible to that player alone.
    e->shown_only_to.reset();
    return Value{};
}

// Leaves the entity with one viewer; a later call replaces the player instead of adding another.
// The argument is checked in full before the entity changes.
VmResult<Value> builtin_showtoplayer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value> args) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    if (args.size() != 1 || args[0].kind() != ValueKind::Entity) return VmError::bad_type("showToPlayer takes a player");
    const gsc::EntId player = args[0].as_entity();
    const entity::GameEntity* viewer = host.table().get(player.number, player.generation);
    // The slot range is tested along with the record, since the viewer is stored below as a bare
    // slot number without its generation.
    if (player.number >= entity::CLIENT_SLOT_COUNT || viewer == nullptr || !viewer->is_client()) {
        return VmError::bad_type("showToPlayer takes a player");
    }
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    if (e == nullptr) return VmError::bad_type("no such entity");
    e->hidden = false;
    e->shown_only_to = player.number;
    return Value{};
}

VmResult<Value> builtin_hide(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self, std::span<const Value>) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    if (e == nullptr) return VmError::bad_type("no such entity");
    // The single viewer set by showToPlayer is left in place; it is show that clears it.
    e->hidden = true;
    return Value{};
}




// One script name covers two operations: with an entity as receiver it spawns the player, and
// without one it makes a new entity.
VmResult<Value> builtin_spawn(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args) {
    if (self.is_entity()) return builtin_spawn_player(host, ctx, self, args);
    return spawn_entity_function(host, ctx, args);
}




// Finds or registers the model's configstring, writes the model field, then brings up to date what
// depends on the model: attachments, turret tags, vehicles and, under some rules, the area link.
// The field comes first because the later steps work from the entity as it then stands.
VmResult<Value> builtin_setmodel(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("setModel takes a model name");
    const std::string name = ctx.atoms().text(args[0].as_atom());
    std::optional<std::uint64_t> index =
        engine::find_configstring(host.own.configstring_cursors, host.configstrings(), engine::ConfigStringKind::Model, name);
    if (!index) {
        // A new model can be registered only while the precache window is open. After that an
        // unknown name is an error, but one already in the table still works.
        if (!host.level_start.precache_window_open)
            return VmError::custom(fmt::format("model '{}' not precached", name));
        index = BROV_TRY(engine::configstring_index_for(host.own.configstring_cursors, host.configstrings(),
                                                        engine::ConfigStringKind::Model, name));
    }
    // The field takes the text held in the configstring table and not the argument, so the two
    // agree even where the lookup accepted a different spelling.
    const std::string held = host.configstrings().table.at(*index);
    if (auto e = write_field(host, ctx, h, "model", Value::string(ctx.intern_exact(held)))) return *e;
    refresh_attachments(host, ctx, h);
    if (host.linking.turrets.contains(h)) refresh_turret_model(host, ctx, h);
    host.hooks().vehicle_model_changed(host, ctx, h);
    if (!host.rules().setmodel_relinks) return Value{};
    // Numbers below 64 are the client slots; entities above them are linked anew from the box of
    // the model just set.
    if (h.number >= 64) {
        area::relink_entity(host, ctx, h.number, h.generation);
    } else {
        // A client entity's box is the player's, not the model's: it is
        // linked again as it stands.
        area::area_link_again(host.geometry.area_tree, h.number);
    }
    return Value{};
}



void refresh_turret_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) {
    // The tags are loaded before the record is looked up, so no iterator into the turret map is
    // held across a call that is given the whole host.
    const std::optional<TurretModelTags> tags = load_turret_model(host, ctx, entity);
    const auto it = host.linking.turrets.find(entity);
    if (it == host.linking.turrets.end()) return;
    TurretRecord& record = it->second;
    set_turret_model_tags(record, tags);
    // The folded name records which model the tags were taken from. An entity without a model name
    // leaves it empty.
    record.model_name = fold_name(entity_xmodel_name(host, ctx, entity).value_or(std::string()));
}

// The entity is not freed here. It is marked, taken out of the world and given a think that frees
// it 100 ms later, so a queued "death" notify can still refer to it.
VmResult<Value> builtin_delete(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value>) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    const entity::GameEntity* live = host.table().get(h.number, h.generation);
    // Read at the start, because the number may be released further down while the answer is still
    // needed after that.
    const bool client = live != nullptr && live->is_client();
    // Under rules without this refusal a client still gets the "death" notify and the brush model
    // step, and the function then returns before anything is marked deleted.
    if (host.rules().delete_refuses_clients && client) return VmError::custom("Cannot delete a client entity");
    ctx.queue_notify(gsc::Receiver::entity(h.ent_id()), ctx.intern_exact("death"), {Value::entity(h.ent_id())});
    if (host.rules().delete_frees_number_early) host.table().release_entity_number_early(h.number, h.generation);
    // A brush model's collision has to be switched off as well, or players would keep hitting a
    // wall that is gone. Model 0 is not returned by the lookup, so the world's own collision stays
    // on.
    if (const std::optional<std::uint32_t> model = entity_brush_model_index(host, h)) {
        if (host.geometry.collision_world != nullptr && *model < host.geometry.collision_world->submodels.size())
            ++host.geometry.brush_revision;
        // Counted as a collision change only if the submodel was still enabled; one already off is
        // left alone.
        if (host.geometry.collision_world != nullptr && host.geometry.collision_world->submodel_enabled_at(*model) != 0) {
            host.geometry.collision_world->set_submodel_enabled(*model, 0);
            ++host.geometry.collision_changes;
        }
    }
    if (client) return Value{};
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    if (e == nullptr) return Value{};
    e->deleted = true;
    // Unlinking takes the entity out of area queries at once. The placed model is removed
    // separately, as it is not part of the area tree.
    area::area_unlink_entity(host.geometry.area_tree, h.number);
    area::remove_placed_model(host, h.number, h.generation);
    e->think = entity::Think{entity::THINK_FREE, 0};
    // At a level time of 5000 the freeing think is due at 5100.
    e->next_think = host.level_clock.time + 100;
    return Value{};
}

namespace {

// Whether the entity takes links without `enablelinkto`'s help or already
// had it: a client's entity, an item, a turret, or one `enablelinkto`
// accepted. False for a stale handle.
bool accepts_links(const host::GameHost& host, entity::EntityHandle h) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (e == nullptr) return false;
    if (e->is_client() || is_item_entity(host, h)) return true;
    return host.linking.turrets.contains(h) || host.linking.linkto_enabled.contains(h.packed());
}

// Whether a receiver that is not a player may be linked: one that takes
// links, or a script model, origin or brush model.
bool linkto_supported(const host::GameHost& host, entity::EntityHandle h, std::string_view classname) {
    if (accepts_links(host, h)) return true;
    return classname == "script_model" || classname == "script_origin" || classname == "script_brushmodel";
}

// The player's position relative to the parent in the parent's axes
// (forward, left, up); a parent without angles gives the world offset.
math::Vec3 player_link_offset(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle player,
                              entity::EntityHandle parent) {
    // The difference of the two origins is projected on each parent axis. With the parent at (100,
    // 0, 0) turned to yaw 90 and the player at (100, 50, 0), the player is straight ahead, so the
    // offset is (50, 0, 0) apart from rounding.
    const math::Vec3 at = entity_vector_field(host, ctx, player, "origin");
    const math::Vec3 base = entity_vector_field(host, ctx, parent, "origin");
    const math::Vec3 angles = entity_vector_field(host, ctx, parent, "angles");
    const math::Vec3 d{at[0] - base[0], at[1] - base[1], at[2] - base[2]};
    const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
    return {math::dot_xy_then_z(d, axis[0]), math::dot_xy_then_z(d, axis[1]), math::dot_xy_then_z(d, axis[2])};
}

}  // namespace

// Players and other entities take different ways. For a player an operation is queued with the
// present offset and the call succeeds at once; for anything else the link is made here, and a
// failure becomes the script's error.
VmResult<Value> builtin_linkto(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    if (args.empty() || args[0].kind() != ValueKind::Entity) {
        return VmError::bad_type("linkTo needs an entity to link to");
    }
    const entity::EntityHandle parent = entity::EntityHandle::of(args[0].as_entity());
    // A player's movement state belongs to its think: the game frame links
    // it, whatever the other arguments say.
    if (is_player(host, h)) {
        ClientLinkOp op;
        op.client = h.number;
        op.kind = ClientLinkOp::LINK;
        op.offset = player_link_offset(host, ctx, h, parent);
        op.entity = parent;
        host.clients.link_ops.push_back(op);
        return Value{};
    }
    const std::string classname = entity_classname_text(host, ctx, h);
    if (!linkto_supported(host, h, classname)) {
        return VmError::custom(fmt::format("entity (classname: '{}') does not currently support linkTo", classname));
    }
    std::optional<std::string> tag;
    std::optional<LinkOffsets> offsets;
    // A tag is optional, but once a second argument is given it must be a string; undefined is not
    // taken as no tag.
    if (args.size() >= 2) {
        if (args[1].kind() != ValueKind::String) return VmError::bad_type("linkTo's tag must be a string");
        tag = ctx.atoms().text(args[1].as_atom());
    }
    // The offsets come as a pair, origin and angles slots together, so three arguments are
    // refused. Arguments after the fourth are ignored.
    if (args.size() == 3 || (args.size() >= 4 && (args[2].kind() != ValueKind::Vector ||
                                                   args[3].kind() != ValueKind::Vector))) {
        return VmError::bad_type("linkTo's offsets must be two vectors");
    }
    if (args.size() >= 4) offsets = LinkOffsets{args[2].as_vector(), args[3].as_vector()};
    // The view passed on points into `tag`, which has to stay alive until the call returns.
    // Without offsets the link code is left to settle them.
    const Outcome<void, LinkFailure> linked =
        link_entity_to(host, ctx, h, parent, tag ? std::optional<std::string_view>(*tag) : std::nullopt, offsets);
    if (!linked) return VmError::custom(linked.error().text());
    return Value{};
}

// A player's unlink joins the same queue as its link, so the two take effect in the order the
// script made them. Other entities are unlinked at once, and having no link is not an error.
VmResult<Value> builtin_unlink(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                               std::span<const Value>) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const entity::EntityHandle h = entity::EntityHandle::of(self.entity_id());
    if (is_player(host, h)) {
        ClientLinkOp op;
        op.client = h.number;
        op.kind = ClientLinkOp::UNLINK;
        host.clients.link_ops.push_back(op);
        return Value{};
    }
    (void)game::remove_entity_link(host, h);
    return Value{};
}

VmResult<Value> builtin_enablelinkto(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value>) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const entity::EntityHandle h = entity::EntityHandle::of(self.entity_id());
    const std::string classname = entity_classname_text(host, ctx, h);
    // This also refuses clients, items and turrets, which take links without being enabled, and a
    // second call on the same entity.
    if (accepts_links(host, h)) return VmError::custom("entity already has linkTo enabled");
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    // A timed action would run on an entity that moves with its parent; a
    // trigger_multiple's re-arm is the one that is harmless. A deleted
    // entity is only waiting to be freed.
    const bool timed = e != nullptr && (e->think.kind != entity::THINK_NONE || e->next_think != 0);
    if (e == nullptr || (timed && fold_name(classname) != "trigger_multiple") || e->deleted) {
        return VmError::custom(
            fmt::format("entity (classname: '{}') does not currently support enableLinkTo", classname));
    }
    // From here on `accepts_links` is true for this handle, which lets linkTo through for
    // classnames it would otherwise refuse.
    host.linking.linkto_enabled.insert(h.packed());
    return Value{};
}

// Lowers a spawn point to the floor beneath it and writes the new origin back. Without a collision
// world there is nothing to trace against, and the call succeeds with the origin unchanged.
VmResult<Value> builtin_placespawnpoint(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value>) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    const std::optional<Value> origin = host.read_field(ctx, h.number, h.generation, ctx.intern_exact("origin"));
    if (!origin || origin->kind() != ValueKind::Vector) return VmError::bad_type("a spawnpoint needs an origin");
    if (host.geometry.collision_world == nullptr) return Value{};
    const DroppedSpawnPoint dropped = drop_spawn_point(*host.geometry.collision_world, origin->as_vector());
    // A solid position is only logged, and the traced position is still written. The coordinates
    // are cut towards zero for the message, so -12.7 shows as -12.
    if (dropped.start_solid) {
        log::warn(ENTITY_TARGET, "gsc: spawn point entity {} is in solid at ({}, {}, {})", h.number,
                  static_cast<std::int64_t>(dropped.position[0]), static_cast<std::int64_t>(dropped.position[1]),
                  static_cast<std::int64_t>(dropped.position[2]));
    }
    if (auto e = write_field(host, ctx, h, "origin", Value::vector(dropped.position))) return *e;
    return Value{};
}

namespace {

// Shared by the enable and disable builtins. Entities without a trigger record, triggers without
// damage data and those marked Refused all give the same error, and a Refused setting is never
// overwritten.
VmResult<Value> set_grenade_touch_damage(host::GameHost& host, gsc::Receiver self,
                                         trigger::GrenadeTouch setting) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    const auto it = host.triggers.find(h.packed());
    if (it == host.triggers.end() || !it->second.damage ||
        it->second.damage->grenade_touch_damage == trigger::GrenadeTouch::Refused) {
        return VmError::custom("Currently on supported on damage triggers");
    }
    it->second.damage->grenade_touch_damage = setting;
    return Value{};
}

}  // namespace

VmResult<Value> builtin_enablegrenadetouchdamage(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                 std::span<const Value>) {
    return set_grenade_touch_damage(host, self, trigger::GrenadeTouch::On);
}

VmResult<Value> builtin_disablegrenadetouchdamage(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                  std::span<const Value>) {
    return set_grenade_touch_damage(host, self, trigger::GrenadeTouch::Off);
}

VmResult<Value> builtin_sethintstring(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value> args) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    const auto it = host.triggers.find(h.packed());
    if (it == host.triggers.end() || it->second.kind != trigger::TriggerKind::Use) {
        return VmError::bad_type("The setHintString command only works on trigger_use entities.");
    }
    // A single empty text takes the hint off the trigger with slot -1. The configstring stays
    // filled, as other triggers may use the same text.
    if (!args.empty() && args[0].kind() == ValueKind::String && ctx.atoms().text(args[0].as_atom()).empty()) {
        it->second.hint_string = -1;
        return Value{};
    }
    const std::string text = format_script_args(host, ctx, args);
    engine::ConfigStrings& cs = host.configstrings();
    const std::uint64_t first = host.configstring_layout().hint_strings_first;
    // Equal texts share a slot. With "A" and "B" held, "B" gives slot 1 and a new "C" fills slot
    // 2. Since the first empty slot is filled each time, a text held already is met before an
    // empty one.
    for (std::int32_t slot = 0; slot < HINT_STRING_SLOTS; ++slot) {
        const std::uint64_t index = first + static_cast<std::uint64_t>(slot);
        const std::string& held = cs.table.at(index);
        if (held.empty()) engine::set_configstring_ref(cs, index, text);
        if (held.empty() || held == text) {
            it->second.hint_string = slot;
            return Value{};
        }
    }
    // Reached only when all the slots hold other texts. The trigger then keeps the hint it had.
    return VmError::bad_type("Too many different hintstring values. Max allowed is 32 different strings");
}

// Uses the entity as if `user` had triggered it. The "trigger" notify is queued first whatever the
// entity is, then the kinds are tried in a fixed order and the first that takes the use ends the
// call. An entity that nothing takes gives no error.
VmResult<Value> builtin_useby(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    if (args.empty() || args[0].kind() != ValueKind::Entity) return VmError::bad_type("not an entity");
    const entity::EntityHandle user = entity::EntityHandle::of(args[0].as_entity());
    ctx.queue_notify(gsc::Receiver::entity(h.ent_id()), ctx.intern_exact("trigger"), {args[0]});
    const auto it = host.triggers.find(h.packed());
    if (it != host.triggers.end() && it->second.kind == trigger::TriggerKind::Hurt) {
        // Each use flips the trigger between on and off; a delay, if it has one, starts again with
        // every flip.
        it->second.fired_or_off = !it->second.fired_or_off;
        // The hurt record keeps its delay in seconds as `life`.
        if (it->second.life != 0.0f) {
            if (entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation)) {
                // At time 10000 with a `life` of 2.5, the delay ends at 12500. That time is stored
                // as the bits of a float, so the think must read it back the same way, and the
                // think first runs at 10050.
                const float until = static_cast<float>(host.level_clock.time) + it->second.life * 1000.0f;
                e->think = entity::Think{HURT_DELAY_THINK, std::bit_cast<std::uint32_t>(until)};
                e->next_think = host.level_clock.time + 50;
            }
        }
        return Value{};
    }
    if (is_item_entity(host, h)) {
        // The respawn reports a bad team master as the frame's game error;
        // here it is this call's.
        std::optional<std::string> earlier = std::exchange(host.level_end.game_error, std::nullopt);
        respawn_item(host, ctx, h.number, h.generation);
        // Since an earlier error was set aside, one found now can only come from this respawn. The
        // earlier one is then put back, so it is neither lost nor reported as this call's.
        const bool bad_team = host.level_end.game_error.has_value();
        host.level_end.game_error = std::move(earlier);
        if (bad_team) return VmError::game_error("RespawnItem: bad teammaster");
        return Value{};
    }
    // These handlers report whether the entity was theirs. Moving one changes which behaviour wins
    // for an entity that fits several.
    if (host::use_multiple_trigger(host, h)) return Value{};
    if (host::use_damage_trigger(host, ctx, h, user)) return Value{};
    // A record without mover behaviour is left to the link toggle and the
    // binary mover.
    if (const auto mover = host.movers.find(h.packed());
        mover != host.movers.end() && mover->second.kind != game::mover::MoverKind::Other) {
        host.hooks().trigger_mover_chain(host, ctx, h, user);
        return Value{};
    }
    if (area::toggle_entity_link(host, ctx, h.number, h.generation)) return Value{};
    if (host.hooks().binary_mover_use(host, ctx, h)) return Value{};
    if (turret_use(host, ctx, h, user)) return Value{};
    // Last, the timed use: a spawner drops its item a little later.
    (void)use_spawner(host, ctx, h);
    return Value{};
}



// Sets the link shape for the two script model classnames, both for map entities with their keys
// and for spawned ones with an empty key list. Other classnames are left untouched.
void spawn_set_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                     entity::EntityHandle entity, std::string_view classname) {
    if (classname == "script_model") {
        const std::string* model = world::spawn_arg(keys, "model");
        // Only a named model counts here; a missing or empty key and an inline model, which starts
        // with '*', are passed over.
        if (model != nullptr && !model->empty() && (*model)[0] != '*') {
            entity::note_entity_value(ctx, Value::entity(entity.ent_id()));
        }
        make_script_model(host, ctx, entity);
        return;
    }
    if (classname != "script_brushmodel") return;
    const std::string* model = world::spawn_arg(keys, "model");
    const std::uint32_t n = model != nullptr ? inline_model_number(*model) : 0;
    // The box stays at zero size if no map is loaded or the model number is beyond its list.
    math::Vec3 mins{};
    math::Vec3 maxs{};
    if (host.geometry.map_world != nullptr && n < host.geometry.map_world->model_bounds.size()) {
        mins = host.geometry.map_world->model_bounds[n].first;
        maxs = host.geometry.map_world->model_bounds[n].second;
    }
    // Linked first with all content bits and then with contents 1 over the same box; the relink
    // after that works from the final state.
    set_entity_link_shape(host, ctx, entity, EntityLinkShape{0xFFFFFFFFu, mins, maxs, entity::EntityShape::BrushModel});
    set_entity_link_shape(host, ctx, entity, EntityLinkShape{1u, mins, maxs, entity::EntityShape::BrushModel});
    area::relink_entity(host, ctx, entity.number, entity.generation);
}


// Moves a player-sized box, 30 units wide and 70 high, up by 128 and then far down, and returns
// where it comes to rest. From a height of 100 in open space the drop starts at 228; a ceiling
// cuts the lift short, and the drop starts from there.
DroppedSpawnPoint drop_spawn_point(const world::CollisionWorld& world, const math::Vec3& origin) {
    const math::Vec3 mins{-15.0f, -15.0f, 0.0f};
    const math::Vec3 maxs{15.0f, 15.0f, 70.0f};
    const math::Vec3 up{origin[0], origin[1], origin[2] + 128.0f};
    const math::Vec3 p1 = world::trace_box_player_solid(world, origin, up, mins, maxs).endpos;
    const math::Vec3 down{p1[0], p1[1], p1[2] - 262144.0f};
    const math::Vec3 p2 = world::trace_box_player_solid(world, p1, down, mins, maxs).endpos;
    // A trace with no length moves nothing; it only tells whether the box overlaps something solid
    // at its resting place.
    const world::TraceResult at = world::trace_box_player_solid(world, p2, p2, mins, maxs);
    return {at.endpos, at.startsolid != 0};
}

// The result is dropped, so callers do not learn whether there was a link to remove.
void remove_entity_link(host::GameHost& host, entity::EntityHandle entity) {
    (void)game::remove_entity_link(host, entity);
}

// Model 0 is treated like no model, and a stale handle gives the same empty answer, so callers
// that get a number can act on that submodel without touching the world.
std::optional<std::uint32_t> entity_brush_model_index(host::GameHost& host, entity::EntityHandle entity) {
    const entity::GameEntity* e = host.table().get(entity.number, entity.generation);
    if (e == nullptr || !e->collision_model || *e->collision_model == 0) return std::nullopt;
    return *e->collision_model;
}


VmResult<Value> builtin_getentbynum(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.empty() || !args[0].is_number()) return VmError::bad_type("getEntByNum takes an entity number");
    const std::int32_t number = whole(args[0]);
    // Negative numbers and those of HUD elements give undefined, as does a slot with no entity in
    // it; only a value that is no number is an error.
    if (number < 0 || number >= static_cast<std::int32_t>(entity::FIRST_HUD)) return Value();
    const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(static_cast<std::uint32_t>(number));
    return h ? Value::entity(h->ent_id()) : Value();
}

VmResult<Value> builtin_worldentnumber(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    // The world's fixed number, one past the last ordinary entity.
    return Value::integer(static_cast<std::int32_t>(entity::LAST_ORDINARY + 1));
}

namespace {

// The mover record of a two-position mover (a door or a platform), or the
// error `not_a_door` (a fixed text).
VmResult<mover::MoverRecord*> entity_door_of(host::GameHost& host, gsc::Receiver self, const char* not_a_door) {
    // On success the pointer is never null. It points at a record owned by the host's mover table,
    // so it should be used before that table changes.
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    mover::MoverRecord* record = mover::mover_state_for_entity(host.movers, h);
    if (record == nullptr || record->kind != mover::MoverKind::TwoPosition)
        return VmError::bad_type(not_a_door);
    return record;
}

VmResult<Value> entity_set_door_lock(host::GameHost& host, gsc::Receiver self, const char* not_a_door, bool locked) {
    mover::MoverRecord* record = BROV_TRY(entity_door_of(host, self, not_a_door));
    // The lock is the door's key: a touch no longer opens it and the use key
    // shows the locked-door hint.
    record->has_key = locked ? 1 : 0;
    // The views are derived from the record, so they are brought in line after the key has
    // changed.
    mover::sync_mover_views(*record);
    return Value();
}

}  // namespace

VmResult<Value> builtin_lockdoor(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                 std::span<const Value>) {
    return entity_set_door_lock(host, self, "lockDoor only works on doors", true);
}

VmResult<Value> builtin_unlockdoor(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value>) {
    return entity_set_door_lock(host, self, "unlockDoor only works on doors", false);
}

VmResult<Value> builtin_isdoorlocked(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value>) {
    const mover::MoverRecord* record = BROV_TRY(entity_door_of(host, self, "isDoorLocked only works on doors"));
    return Value::integer(record->locked != 0 ? 1 : 0);
}

namespace {

// A vector field of a live entity, (0, 0, 0) when it holds none.
math::Vec3 entity_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                               std::string_view name) {
    const std::optional<Value> v = host.read_field(ctx, h.number, h.generation, ctx.intern_exact(name));
    return v && v->kind() == ValueKind::Vector ? v->as_vector() : math::Vec3{};
}

}  // namespace

VmResult<Value> builtin_getbrushmodelcenter(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                            std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::Entity) {
        return VmError::bad_type("getBrushModelCenter takes a brush model entity");
    }
    const entity::EntityHandle h = entity::EntityHandle::of(args[0].as_entity());
    if (!host.table().get(h.number, h.generation)) return VmError::bad_type("no such entity");
    const std::optional<std::uint32_t> model = entity_brush_model_index(host, h);
    // The bounds list is indexed by the model number, so an entity without a brush model, a level
    // without map data and a number past the end are all stopped here.
    if (!model || host.geometry.map_world == nullptr || *model >= host.geometry.map_world->model_bounds.size()) {
        return VmError::bad_type("getBrushModelCenter takes a brush model entity");
    }
    // The model's box is in its own frame, which the entity's origin moves.
    const auto& [mins, maxs] = host.geometry.map_world->model_bounds[*model];
    const math::Vec3 origin = entity_vector_field(host, ctx, h, "origin");
    math::Vec3 center{};
    // With a box from (-10, -10, 0) to (10, 30, 40) and the origin at (100, 0, 0), the centre is
    // (100, 10, 20). The entity's angles are not read, so a turned model gives the centre of its
    // unturned box.
    for (std::size_t i = 0; i < 3; ++i) center[i] = origin[i] + (mins[i] + maxs[i]) * 0.5f;
    return Value::vector(center);
}

VmResult<Value> builtin_localtoworldcoords(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const Value> args) {
    const entity::EntityHandle h = BROV_TRY(entity_receiver(host, self));
    if (args.empty() || args[0].kind() != ValueKind::Vector) {
        return VmError::bad_type("localToWorldCoords takes a vector");
    }
    const math::Vec3 local = args[0].as_vector();
    const math::Vec3 origin = entity_vector_field(host, ctx, h, "origin");
    const math::Vec3 angles = entity_vector_field(host, ctx, h, "angles");
    // Local x runs along the entity's forward, y along its left, z up.
    const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
    math::Vec3 world{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The opposite of the projection in `player_link_offset`: each local component is carried
        // along its axis and added to the origin. From (100, 0, 0) at yaw 90, local (10, 0, 0)
        // ends at (100, 10, 0) apart from rounding.
        world[i] = origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
    }
    return Value::vector(world);
}

}  // namespace brov::game::builtins
