/*
 * Turns a map's entity lump into live entities. `spawn_map_entities` splits the text into blocks,
 * writes the level's settings from the first one and hands the rest in order to `BlockSpawner`,
 * which gives each an entity, sets its keys as fields and then runs the steps its classname calls
 * for. What differs between games comes from `SpawnRules` and from the `SpawnServices` held by the
 * host, which must be set before spawning starts. The first script error ends the run, and
 * entities spawned before it stay in the table.
 */
#include "game/spawn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/area/relink.h"
#include "game/builtins/cod2.h"
#include "game/builtins/entity.h"
#include "game/entity_placement.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/items.h"
#include "game/host/world_record_hooks.h"
#include "game/item.h"
#include "game/item_drop.h"
#include "game/link_tag.h"
#include "game/trigger/trigger.h"
#include "game/turret_spawn.h"
#include "net/codec.h"
#include "platform/tick_profile.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game {

namespace {

constexpr std::string_view TARGET = "brov_server::game::spawn";
// The think that places a map item on the floor.
constexpr std::uint32_t THINK_FINISH_SPAWNING_ITEM = 3;

using entity::EntityHandle;
using gsc::Value;

// Matches the classname exactly and gives none for anything else. "trigger_mount" is left out
// because it depends on a rule and on the spawnflags; `BlockSpawner::spawn` handles it.
std::optional<trigger::TriggerKind> classify_trigger_cod1(std::string_view classname) {
    using trigger::TriggerKind;
    if (classname == "trigger_use") return TriggerKind::Use;
    if (classname == "trigger_once") return TriggerKind::Once;
    if (classname == "trigger_hurt") return TriggerKind::Hurt;
    if (classname == "trigger_lookat") return TriggerKind::LookAt;
    if (classname == "trigger_damage") return TriggerKind::Damage;
    if (classname == "trigger_multiple") return TriggerKind::Multiple;
    return std::nullopt;
}

// The built-in custom keys, by kind, each list in the table's own order.
constexpr std::array<std::string_view, 14> FLOAT_KEYS = {
    "script_wait",          "script_additive_delay",       "script_delay",       "script_delay_min",
    "script_delay_max",     "script_burst_min",            "script_burst_max",   "delay",
    "script_prespawn_delay", "script_accuracy",            "script_accuracystationarymod",
    "script_suppression",   "script_firefxdelay",          "script_firefxtimeout",
};
constexpr std::array<std::string_view, 56> INT_KEYS = {
    "script_health", "script_health_easy", "script_ignoreme", "script_fxstart", "script_fxstop", "script_delete",
    "script_increment", "script_patroller", "script_offtime", "script_offradius", "script_autosave", "count",
    "script_timer", "script_delayed_playerseek", "script_playerseek", "script_seekgoal", "radius", "script_start",
    "script_radius", "script_followmin", "script_followmax", "script_startinghealth", "script_fallback",
    "script_grenades", "script_moveoverride", "script_killspawner", "script_mg42auto", "script_turret",
    "script_min_friendlies", "script_requires_player", "script_sightrange", "spawnflags", "script_fallback_group",
    "script_vehiclegroup", "script_exploder", "script_balcony", "export", "script_mg42", "script_plane",
    "script_explode", "script_speed", "dontdropweapon", "dontdrawoncompass", "script_nodeathmessage",
    "script_order", "script_usemg42", "script_pacifist", "script_parachutegroup", "script_damage",
    "script_idnumber", "script_dawnville_fast", "script_fixbasepose", "script_scatter", "script_linked",
    "script_hillgroup", "script_chaintarget",
};
constexpr std::array<std::string_view, 43> NAME_KEYS = {
    "script_tree", "target", "targetname", "groupname", "name", "script_objective", "script_friendname",
    "script_noteworthy", "script_path", "script_uniquename", "script_chain", "script_triggername",
    "script_kill_chain", "script_hint", "script_fxcommand", "script_fxid", "weaponinfo", "script_hidden",
    "vehicletype", "script_personality", "script_squadname", "script_namenumber", "script_commonname",
    "script_nodestate", "script_assaultnode", "script_team", "script_mortargroup", "ambient", "script_flaktype",
    "script_waittill", "script_animation", "script_favoriteenemy", "script_gameobjectname",
    "script_objective_name", "script_topfloor", "script_bottomfloor", "script_sound", "script_animname",
    "script_firefx", "script_earthquake", "script_presound", "script_ender", "script_firefxsound",
};

// An exact comparison against lists written in lower case, so the key has to be folded first, as
// `apply_spawn_key` does.
bool listed(std::span<const std::string_view> keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An index outside the table is dropped without a word.
void set_slot(engine::ConfigStrings& cs, std::uint32_t index, std::string text) {
    if (index < cs.table.size()) engine::set_configstring(cs, index, std::move(text));
}

// The first block's classname value may be in any letter case.
bool is_worldspawn(const world::SpawnArgs& first) {
    const std::string* classname = world::spawn_arg_exact(first, "classname");
    return classname && classname->size() == 10 && equal_folded(*classname, "worldspawn");
}

// Apart from the game text in slot 2, each setting is written even when its key is absent, as an
// empty text or a default. Skipping absent keys would let a value set earlier show through.
void apply_worldspawn(host::GameHost& host, const SpawnRules& rules, const world::SpawnArgs& args) {
    engine::ConfigStrings& cs = host.configstrings();
    if (rules.game_text) set_slot(cs, 2, std::string(*rules.game_text));
    set_slot(cs, rules.level_start_time, i32_to_string(host.level_clock.time));
    const std::string* music = world::spawn_arg_exact(args, "ambienttrack");
    // The track goes in behind a key named n, so "track" is stored as n\track. An absent or empty
    // track clears the slot.
    set_slot(cs, rules.music, music && !music->empty() ? "n\\" + *music : std::string());
    const std::string* message = world::spawn_arg_exact(args, "message");
    set_slot(cs, rules.message, message ? *message : std::string());
    const Cvar* motd = cvar_find(host.cvars(), "g_motd");
    set_slot(cs, rules.motd, motd ? motd->value : std::string());
    const std::string* gravity = world::spawn_arg_exact(args, "gravity");
    // A map that sets no gravity puts the cvar back to 800, so an earlier map's value does not
    // carry over.
    engine::set_cvar(host.cvars(), "g_gravity", gravity ? std::string_view(*gravity) : std::string_view("800"));
    const std::string* north_yaw = world::spawn_arg_exact(args, "northyaw");
    // An empty yaw counts as absent here and becomes "0".
    set_slot(cs, rules.north_yaw, north_yaw && !north_yaw->empty() ? *north_yaw : std::string("0"));
}

// The model number of "*N" within 32 bits; none for "*", "*+", "*-" and the
// rest.
std::optional<std::uint32_t> brush_model_number(std::string_view value) {
    const std::optional<std::uint64_t> n = world::parse_inline_model_number(value);
    // Without this limit the cast would wrap a huge number onto a real model: "*4294967297" would
    // become model 1.
    if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// The position in the result is the model number, so each model needs its entry, even one without
// brushes. Empty when the host has no collision world.
std::vector<world::InlineModelBoxes> inline_model_boxes(const host::GameHost& host) {
    std::vector<world::InlineModelBoxes> out;
    if (!host.geometry.collision_world) return out;
    const auto& submodels = host.geometry.collision_world->submodels;
    // A CoD4 collision world keeps its inline models in the clip map it
    // traces; the map world holds their bounds.
    if (submodels.empty() && host.geometry.map_world != nullptr) {
        for (const auto& bounds : host.geometry.map_world->model_bounds) out.emplace_back(bounds);
        return out;
    }
    out.reserve(submodels.size());
    for (std::size_t i = 0; i < submodels.size(); ++i) {
        const world::SubmodelCollision& m = submodels[i];
        // A model without collision brushes (a trigger's own volume) has no
        // collision box; the map's bounds of the model are its volume then.
        const bool empty = m.end_brush == m.first_brush;
        if (empty && host.geometry.map_world != nullptr && i < host.geometry.map_world->model_bounds.size()) {
            out.push_back(host.geometry.map_world->model_bounds[i]);
        } else {
            out.emplace_back(m.mins, m.maxs);
        }
    }
    return out;
}

// Tells an absent key from one that is present with the value 0; text that is present goes through
// the lenient parser whatever it holds.
std::optional<float> exact_float(const world::SpawnArgs& args, std::string_view key) {
    const std::string* v = world::spawn_arg_exact(args, key);
    if (!v) return std::nullopt;
    return static_cast<float>(parse_float_lenient(*v));
}

// Arcs the block does not name stay unset, so the turret code can tell them from an arc of 0.
// Damage is read as a float and then truncated, so "12.9" gives 12.
TurretSpawnArgs turret_keys(const world::SpawnArgs& args) {
    TurretSpawnArgs keys;
    keys.left_arc = exact_float(args, "leftarc");
    keys.right_arc = exact_float(args, "rightarc");
    keys.top_arc = exact_float(args, "toparc");
    keys.bottom_arc = exact_float(args, "bottomarc");
    if (const std::optional<float> damage = exact_float(args, "damage")) keys.damage = net::trunc_to_i32(*damage);
    return keys;
}

// Entities of these classes are still spawned and given their keys, and are freed only near the
// end of `BlockSpawner::spawn`.
bool freed_after_keys(std::string_view classname) {
    return classname == "light" || classname == "corona" || classname == "info_null" || classname == "func_group" ||
           classname == "misc_model";
}

gsc::VmError to_script_error(const Error& e) { return gsc::VmError::custom(e.message()); }

// Everything but the worldspawn, one block at a time.
class BlockSpawner {
public:
    // Works out the inline model boxes once for the whole map. Needs the host's spawn services to
    // be set: `spawn_services` raises an internal error otherwise.
    BlockSpawner(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const SpawnRules& rules)
        : host_(host), ctx_(ctx), rules_(rules), services_(spawn_services(host)), models_(inline_model_boxes(host)) {
        trigger_level_.inline_models = models_;
        // Captures `this`, so the spawner must stay where it is while triggers are being spawned;
        // a copy or move would leave the callback pointing at the old object.
        trigger_level_.register_sound = [this](std::string_view alias) {
            return trigger::register_sound_alias(host_.own.configstring_cursors, host_.configstrings(), alias);
        };
    }

    // Spawns one block. An error ends the whole map spawn, while a plain return also covers a
    // block that was dropped or freed. `args` is not const because a script struct's pairs are
    // moved out of it.
    gsc::VmResult<void> spawn(world::SpawnArgs& args) {
        const std::string* classname_text = world::spawn_arg_exact(args, "classname");
        if (!classname_text) {
            // Nothing has been spawned at this point, so dropping the block leaves no entity
            // behind.
            log::warn(TARGET, "gsc: entity block with no classname, dropped");
            return {};
        }
        const std::string classname = *classname_text;
        Result<EntityHandle> spawned = host_.table().spawn_entity(ctx_);
        if (!spawned) return to_script_error(spawned.error());
        const EntityHandle h = *spawned;
        // Keys come before the steps chosen by class, so those steps find the fields already set.
        // They are applied in the order of the block, and a key given twice is written twice, the
        // later value last.
        for (const auto& [key, value] : args.pairs) apply_spawn_key(host_, ctx_, h, key, value);

        if (classname == "script_vehicle" && services_.has_vehicle_definitions(host_)) {
            platform::ProfileScope scope("spawn/vehicle");
            gsc::VmResult<void> r = services_.spawn_vehicle(host_, ctx_, h, args);
            if (!r) return r;
        }
        const std::string* flags_text = world::spawn_arg(args, "spawnflags");
        const std::int32_t spawnflags = flags_text ? parse_int_lenient(*flags_text) : 0;
        std::optional<std::pair<trigger::TriggerKind, bool>> mount;
        if (rules_.mount_trigger && classname == "trigger_mount") {
            // The lowest bit of the spawnflags becomes the kind flag: 5 sets it, 4 does not.
            mount.emplace(trigger::TriggerKind::Mount, (spawnflags & 1) != 0);
        }
        // A script struct lives on only as its key and value pairs. The entity is given back at
        // once, and the pairs are moved to the host's list, so `args` holds nothing useful
        // afterwards.
        if (rules_.script_structs && classname == "script_struct") {
            services_.free_entity(host_, h);
            host_.script_struct_blocks().push_back(std::move(args.pairs));
            return {};
        }
        {
            platform::ProfileScope scope("spawn/trigger");
            std::optional<trigger::TriggerKind> kind =
                rules_.cod2_triggers ? trigger::classify_trigger_cod2(classname) : classify_trigger_cod1(classname);
            bool kind_flag = false;
            // The mount kind is used only when the game's own table does not know the classname.
            if (!kind && mount) std::tie(kind, kind_flag) = *mount;
            if (kind) {
                const Status s = trigger::spawn_trigger(host_, ctx_, h, *kind, kind_flag, classname, args, trigger_level_);
                if (!s) return to_script_error(s.error());
                // Linked again after the trigger step, so the area links match the entity as that
                // step left it.
                area::relink_entity(host_, ctx_, h.number, h.generation);
            }
        }
        {
            platform::ProfileScope scope("spawn/link");
            services_.spawn_set_model(host_, ctx_, args, h, classname);
        }
        if (rules_.cod1_movers) {
            services_.spawn_cod1_movers(host_, ctx_, args, h, classname);
            spawn_misc_spawner(host_, ctx_, h, classname);
        }
        if (rules_.weapon_hook && classname.size() >= 7 && classname.starts_with("weapon_")) {
            // The hook gets the name without its prefix: "weapon_mp40" passes "mp40", and a bare
            // "weapon_" passes an empty name.
            gsc::VmResult<void> r = services_.weapon_hook(host_, ctx_, h, std::string_view(classname).substr(7));
            if (!r) return r;
        }
        // The item table is asked first, so a classname it knows is never treated as a turret.
        const std::optional<std::uint32_t> item = item_index_by_classname(host_.weapon_list, classname);
        if (item) {
            gsc::VmResult<void> r = spawn_map_item(h, *item, classname);
            if (!r) return r;
        } else if (classname == "misc_mg42" || classname == "misc_turret") {
            // A turret block without "weaponinfo" is no error: its entity stays, with its keys
            // set, but is not made a turret.
            if (const std::string* weapon = world::spawn_arg_exact(args, "weaponinfo")) {
                // The weapon is registered before the turret is built from it, and a failure here
                // stops before the turret step.
                gsc::VmResult<void> r = services_.resolve_item_by_name(host_, ctx_, *weapon);
                if (!r) return r;
                platform::ProfileScope scope("spawn/turret");
                r = services_.spawn_turret(host_, ctx_, h, *weapon, turret_keys(args));
                if (!r) return r;
                entity::note_entity_value(ctx_, Value::entity(h.ent_id()));
            }
        }
        // Has to come before the brush model is linked; otherwise a freed entity would be recorded
        // as the owner of the model.
        if (freed_after_keys(classname)) {
            services_.free_entity(host_, h);
            return {};
        }
        link_map_brush_model(args, h, classname);
        return {};
    }

private:
    // Makes the entity an item and then either drops it to the floor now or leaves that to a
    // think, as the rules say.
    gsc::VmResult<void> spawn_map_item(EntityHandle h, std::uint32_t index, std::string_view classname) {
        const bool weapon = item_kind(host_.weapon_list, index) == ItemKind::Weapon;
        const std::optional<std::string_view> weapon_name = wire::weapon_name_by_index(host_.weapon_list, index);
        // Weapons are registered under the weapon's own name, other items under their classname. A
        // weapon index without a name falls back to the classname too.
        const std::string_view registration = weapon && weapon_name ? *weapon_name : classname;
        gsc::VmResult<void> r = services_.resolve_item_by_name(host_, ctx_, registration);
        if (!r) return r;
        entity::GameEntity* e = host_.table().entity_by_handle(h.number, h.generation);
        // The entity is looked up after registration and by generation, so one that is gone by now
        // ends the spawn without an error.
        if (!e) return {};
        entity::KindState record;
        record.entity = world::ENTITY_NUM_WORLD;
        // The index is held in bits 8 to 15, so item 5 is stored as 0x500; only its low eight bits
        // fit.
        record.index_word = (index & 0xFFu) << 8;
        e->kind_state = record;
        entity::note_entity_value(ctx_, Value::entity(h.ent_id()));
        if (rules_.item_drop_at_spawn) {
            // Both boxes are 2 units high, but a weapon's is centred on its origin while another
            // item's stands on it.
            const float z0 = weapon ? -1.0f : 0.0f;
            const float z1 = weapon ? 1.0f : 2.0f;
            // The box is set and linked before the drop, so the drop step finds the item with its
            // final bounds.
            set_entity_link_shape(host_, ctx_, h,
                                  EntityLinkShape{0x407c0108u, {-1, -1, z0}, {1, 1, z1}, entity::EntityShape::Box});
            platform::ProfileScope scope("spawn/item drop");
            services_.drop_item_to_floor(host_, ctx_, h, weapon);
            return {};
        }
        // Placement is put off to a think 200 ticks of the level clock later: at time 1000 it is
        // due at 1200. By then the blocks that follow this one have been spawned as well.
        e->pending_placement = true;
        e->think = entity::Think{THINK_FINISH_SPAWNING_ITEM, 0};
        e->next_think = host_.level_clock.time + 200;
        return {};
    }

    // Ties an inline model "*N" to its entity. It does nothing without a collision world or a
    // model key, or for a model that is not of that form.
    void link_map_brush_model(const world::SpawnArgs& args, EntityHandle h, std::string_view classname) {
        world::CollisionWorld* cw = host_.geometry.collision_world;
        const std::string* model = world::spawn_arg(args, "model");
        if (!cw || !model) return;
        const std::optional<std::uint64_t> n = world::parse_inline_model_number(*model);
        // Model 0 is the world itself and must not be given to an entity.
        if (!n || *n == 0) return;
        set_brush_model_owner(*cw, *n, h.number);
        link_brush_model(*cw, *n);
        const std::uint8_t enabled = classname == "script_vehicle_collmap" ? 0 : 1;
        // Has to run before the new state is stored, since it compares with the old one. The count
        // goes up only for a real change, and the range check comes first so that the state is not
        // read past the last model.
        if (*n < cw->submodels.size() && cw->submodel_enabled_at(*n) != enabled) ++host_.geometry.collision_changes;
        cw->set_submodel_enabled(*n, enabled);
    }

    host::GameHost& host_;
    gsc::vm::ScriptCtx& ctx_;
    // Kept by reference, so the host's rules must outlive the spawner.
    const SpawnRules& rules_;
    SpawnServices& services_;
    // A member rather than a local of the constructor, so the boxes live as long as the trigger
    // level that is given them.
    std::vector<world::InlineModelBoxes> models_;
    trigger::TriggerSpawnLevel trigger_level_;
};

}  // namespace

std::uint32_t north_yaw_configstring(const host::GameHost& host) { return host.rules().spawn.north_yaw; }

// Succeeds without doing anything under rules that do not register map items, so callers need not
// ask first.
gsc::VmResult<void> register_spawn_item(host::GameHost& host, std::string_view name, const WeaponDefs& defs) {
    if (!host.rules().registers_map_items) return {};
    if (host.rules().items_as_cod2_weapons) {
        // Static, so a single registration object serves all calls.
        static builtins::Cod2ItemRegistration cod2;
        return host::resolve_item_by_name(host, name, defs, cod2);
    }
    return host::resolve_item_by_name(host, name, defs);
}

// Frees through the host's record hooks and not through the table alone, so that the host takes
// part in the release.
void free_spawned_entity(host::GameHost& host, entity::EntityHandle handle) {
    host::WorldRecordHooks hooks(host);
    entity::free_entity(host.table(), hooks, handle.number, handle.generation);
}

gsc::VmResult<void> spawn_map_turret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                     std::string_view weapon, const TurretSpawnArgs& args) {
    const Status s = spawn_turret_entity(host, ctx, handle, weapon, args);
    if (!s) return to_script_error(s.error());
    return {};
}

// None means that there is no collision world to trace in, which is not the same as a trace that
// hit nothing.
std::optional<world::TraceResult> spawn_trace_box(host::GameHost& host, const math::Vec3& start,
                                                  const math::Vec3& end, const math::Vec3& mins,
                                                  const math::Vec3& maxs, std::uint32_t mask) {
    if (!host.geometry.collision_world) return std::nullopt;
    return world::trace_box_world(*host.geometry.collision_world, start, end, mins, maxs, mask);
}

// `result` has to come from a trace in this host's own collision world. Without one the answer is
// that no entity was hit.
std::uint32_t spawn_trace_hit_entity(host::GameHost& host, const world::TraceResult& result) {
    if (!host.geometry.collision_world) return world::ENTITY_NUM_NONE;
    return world::trace_hit_entity_num(*host.geometry.collision_world, result);
}

std::optional<world::TraceResult> spawn_trace_line(host::GameHost& host, const math::Vec3& start,
                                                   const math::Vec3& end, std::uint32_t mask) {
    if (!host.geometry.collision_world) return std::nullopt;
    return world::trace_line_world(*host.geometry.collision_world, start, end, mask, 0);
}

// Ends in an internal error when the host was set up without services, rather than returning a
// null reference.
SpawnServices& spawn_services(host::GameHost& host) {
    if (host.spawning.services == nullptr) internal_error("a game host without spawn services");
    return *host.spawning.services;
}

// The switch has no default, so the compiler can warn when a game kind is added and not handled
// here. The error after it catches a value outside the enum.
SpawnServices& level_spawn_services(GameKind game) {
    switch (game) {
        case GameKind::Cod1: return level_spawn_services_cod1();
        case GameKind::Cod2: return level_spawn_services_cod2();
        case GameKind::Cod4: return level_spawn_services_cod4();
    }
    internal_error("a game kind without spawn services");
}

std::vector<world::SpawnArgs> parse_entity_lump(std::string_view text) { return world::split_entity_blocks(text); }

// Both checks on the lump come before any change to the host, so a bad lump leaves the level
// settings as they were.
gsc::VmResult<void> spawn_map_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::string_view lump) {
    std::vector<world::SpawnArgs> blocks = parse_entity_lump(lump);
    if (blocks.empty()) return gsc::VmError::custom("empty entity lump");
    if (!is_worldspawn(blocks.front())) return gsc::VmError::custom("first entity block is not worldspawn");
    const SpawnRules& rules = host.rules().spawn;
    apply_worldspawn(host, rules, blocks.front());
    SpawnServices& services = spawn_services(host);
    {
        platform::ProfileScope scope("spawn/vehicle info");
        // Comes before the first block, because a "script_vehicle" block asks at once whether
        // there are vehicle definitions.
        services.prepare_vehicle_spawns(host, ctx);
    }
    BlockSpawner spawner(host, ctx, rules);
    // Starts at 1, since block 0 is the worldspawn and gets no entity here.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        gsc::VmResult<void> r = spawner.spawn(blocks[i]);
        if (!r) return r;
    }
    platform::ProfileScope scope("spawn/collmaps");
    // Runs after the loop, when the entities of all blocks exist; a block that fails means it is
    // not reached.
    services.load_vehicle_collmaps(host, ctx);
    return {};
}

// Sets one key of a block as a field of the entity. The built-in entity fields are asked first and
// the custom keys only when none matches, so a custom key cannot replace a field. Keys known to
// neither are dropped silently.
void apply_spawn_key(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, std::string_view key,
                     std::string_view value) {
    const std::string name = fold_name(key);
    const entity::FieldLookups lookups = host.field_lookups();
    const entity::FieldInfo info = lookups.entity(*lookups.maps, name);
    std::uint32_t kind = info.kind;
    // Client fields have no meaning on a map entity, so such a key is ignored.
    if (kind == entity::FIELD_KIND_CLIENT) return;
    if (kind == entity::FIELD_KIND_NONE) {
        const std::optional<std::uint32_t> custom = lookup_custom_spawn_key(host, name);
        if (!custom) return;
        kind = *custom;
    }
    if (kind == entity::FIELD_KIND_MODEL && value.starts_with('*')) {
        if (entity::GameEntity* e = host.table().entity_by_handle(handle.number, handle.generation)) {
            // "*3" stores collision model 3 and writes no model field. A text such as "*" stores
            // none, and the key counts as handled either way.
            e->collision_model = brush_model_number(value);
        }
        return;
    }
    if (kind == entity::FIELD_KIND_MODEL && !value.empty()) {
        // Reserves a configstring for the model while the map is spawning. If that fails there is
        // only a warning, and the field is still written below.
        const gsc::VmResult<std::uint64_t> index = engine::configstring_index_for(
            host.own.configstring_cursors, host.configstrings(), engine::ConfigStringKind::Model, value);
        if (!index) log::warn(TARGET, "gsc: model {} not indexed: {}", value, index.error().text());
    }
    const std::optional<Value> v = parse_spawn_value(ctx, kind, value);
    if (!v) return;
    host.set_field_unchecked(ctx, handle.number, handle.generation, ctx.intern_exact(name), *v);
}

// Turns a key's text into a value of the field's kind. Other kinds give none, and
// `apply_spawn_key` then leaves the field alone.
std::optional<Value> parse_spawn_value(gsc::vm::ScriptCtx& ctx, std::uint32_t kind, std::string_view value) {
    switch (kind) {
    case entity::FIELD_KIND_INT: return Value::integer(parse_int_lenient(value));
    case entity::FIELD_KIND_FLOAT: return Value::number(static_cast<float>(parse_float_lenient(value)));
    case entity::FIELD_KIND_NAME_TEXT:
    case entity::FIELD_KIND_STRING:
    case entity::FIELD_KIND_MODEL: return Value::string(ctx.intern_exact(value));
    case entity::FIELD_KIND_VECTOR:
    case 7: return Value::vector(read_spawn_vector(value));
    default: return std::nullopt;
    }
}

// Reads up to three numbers parted by white space and stops at the first thing that does not fit,
// leaving the rest at zero. "10 20" gives (10, 20, 0), and "1,2,3" gives (1, 0, 0) because a comma
// is not white space.
math::Vec3 read_spawn_vector(std::string_view text) {
    math::Vec3 out{0.0f, 0.0f, 0.0f};
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t pos = 0;
    for (int component = 0; component < 3; ++component) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        const std::size_t start = pos;
        // A sign, a point or an exponent letter alone is no number; without a digit the component
        // stays zero and reading ends.
        bool digit = false;
        while (pos < text.size()) {
            const char c = text[pos];
            const bool first = pos == start;
            // Lets a sign stand inside a number only right after the exponent letter, so "1e-3" is
            // read whole while "1-3" gives 1 and ends the vector.
            const bool after_exponent = !first && (text[pos - 1] == 'e' || text[pos - 1] == 'E');
            if (c >= '0' && c <= '9') {
                digit = true;
            } else if (c == '.') {
            } else if ((c == '+' || c == '-') && (first || after_exponent)) {
            } else if ((c == 'e' || c == 'E') && !first) {
            } else {
                break;
            }
            ++pos;
        }
        if (!digit) break;
        out[static_cast<std::size_t>(component)] = static_cast<float>(parse_float_lenient(text.substr(start, pos - start)));
        if (pos >= text.size() || !is_space(text[pos])) break;
    }
    return out;
}

std::optional<std::uint32_t> lookup_custom_spawn_key(const host::GameHost& host, std::string_view key) {
    // A custom key table set on the host replaces the built-in lists entirely: a key it does not
    // hold is unknown even if a list below names it.
    if (host.spawning.custom_keys) {
        const auto it = host.spawning.custom_keys->find(key);
        if (it == host.spawning.custom_keys->end()) return std::nullopt;
        return it->second;
    }
    if (listed(FLOAT_KEYS, key)) return entity::FIELD_KIND_FLOAT;
    if (listed(INT_KEYS, key)) return entity::FIELD_KIND_INT;
    if (listed(NAME_KEYS, key)) return entity::FIELD_KIND_NAME_TEXT;
    return std::nullopt;
}

// Packs a light into one word: red in the lowest byte, then green and blue, with a quarter of the
// intensity on top. Light "300" with color "1 0.5 0" gives bytes 255, 127, 0 and 75, which is
// 0x4B007FFF. With both keys absent the word is 0; with only one, the other defaults to 100 or to
// white.
std::uint32_t read_light_color(const world::SpawnArgs* args) {
    if (!args) return 0;
    const std::string* light = world::spawn_arg_exact(*args, "light");
    const std::string* color = world::spawn_arg_exact(*args, "color");
    if (!light && !color) return 0;
    const double intensity = parse_float_lenient(light ? std::string_view(*light) : std::string_view("100"));
    std::array<double, 3> rgb{0.0, 0.0, 0.0};
    const std::vector<std::string_view> words = split_white_space(color ? std::string_view(*color) : "1 1 1");
    // Components the text does not give stay 0, and words after the third are ignored.
    for (std::size_t i = 0; i < 3 && i < words.size(); ++i) rgb[i] = parse_float_lenient(words[i]);
    const auto byte = [](double v) {
        // Capped before masking, so a strong light stays at full strength: "2000" gives 500, which
        // becomes 255 and not 244.
        return static_cast<std::uint32_t>(std::min(net::trunc_f64_to_i32(v), 255)) & 0xFFu;
    };
    return byte(rgb[0] * 255.0) | (byte(rgb[1] * 255.0) << 8) | (byte(rgb[2] * 255.0) << 16) |
           (byte(intensity * 0.25) << 24);
}

// Makes a bare entity to carry a looped effect: a classname, an origin and the always-send flag.
// The effect itself is kept in the host's table under the packed handle, and the new entity is
// returned to the script.
gsc::VmResult<Value> spawn_looped_fx(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& origin,
                                     const wire::LoopedEffect& effect) {
    Result<EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) return to_script_error(spawned.error());
    const EntityHandle h = *spawned;
    if (std::optional<gsc::VmError> e = fields::host_set_field_unchecked(
            host, ctx, h.number, h.generation, ctx.intern_exact("classname"), Value::string(ctx.intern_exact("noclass")))) {
        return *e;
    }
    if (std::optional<gsc::VmError> e = fields::host_set_field_unchecked(host, ctx, h.number, h.generation,
                                                                         ctx.intern_exact("origin"), Value::vector(origin))) {
        return *e;
    }
    if (entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation)) e->always_send = true;
    host.looped_effects.insert_or_assign(h.packed(), effect);
    return Value::entity(h.ent_id());
}

// Stores the contents and the box before relinking, because the link has to be made from the new
// bounds. Use this instead of setting the fields alone, which would leave the entity linked with
// its old box.
void set_entity_link_shape(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                           const EntityLinkShape& shape) {
    if (entity::GameEntity* e = host.table().entity_by_handle(handle.number, handle.generation)) {
        e->contents = shape.contents;
        e->mins = shape.mins;
        e->maxs = shape.maxs;
        e->shape = shape.shape;
    }
    area::relink_entity(host, ctx, handle.number, handle.generation);
}

void set_brush_model_owner(world::CollisionWorld& world, std::uint64_t model, std::uint32_t entity) {
    world.set_submodel_owner(static_cast<std::size_t>(model), entity);
}

// Links the model at its own origin without rotation. A number past the last model is ignored, so
// a map may name a model that does not exist.
void link_brush_model(world::CollisionWorld& world, std::uint64_t model) {
    if (model >= world.submodels.size()) return;
    world::link_entity(world, model, world.submodels[static_cast<std::size_t>(model)].origin, math::Vec3{0, 0, 0});
}

}  // namespace brov::game
