/*
 * Turns a map entity into a live vehicle: it looks up the vehicle type, builds a Vehicle record
 * with weapons, sounds, hint, model tags and starting physics, and stores it in the host's vehicle
 * map under the entity handle. The record must be in that map before the collision steps run,
 * because they find the vehicle by handle and do nothing without it. A vehicle starts with the box
 * of its type; if an entity carrying a matching collision model is found, that model replaces the
 * box and the entity is linked again. The collision model step can be deferred and run later for
 * all occupied slots.
 */
#include "game/vehicle/spawn.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "game/area/relink.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/game_draws.h"
#include "game/host/game_host.h"
#include "game/spawn.h"
#include "game/vehicle/vehicle.h"
#include "game/weapon/level_weapons.h"
#include "world/collision/entities.h"
#include "world/xmodel_load.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;

constexpr std::size_t HINT_SLOTS = 32;
// Angles up to this size, either sign, are kept exactly as given; physics_angle wraps only larger
// ones.
constexpr float ANGLE_KEEP_LIMIT = 131072.0f;
constexpr std::uint32_t BASE_CONTENTS = 0x2080;
constexpr std::uint32_t COLLMAP_CONTENTS = 0xA00000;

std::string string_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name) {
    return entity_states::read_string_field(host, ctx, h, name).value_or(std::string());
}

// A failed write is logged and dropped, so it does not stop the spawn that asked for it.
void write_field_logged(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name,
                        const gsc::Value& value) {
    const std::optional<gsc::VmError> error =
        fields::write_script_field(host, ctx, h.number, h.generation, ctx.intern_exact(name), value);
    if (error) log::warn(VEHICLE_TARGET, "vehicle {}: {}: {}", h.number, name, error->text());
}

// The entity's own "delay" argument wins over the cvar, even when it is 0. With neither present
// the delay is 0.
float spawn_delay(host::GameHost& host, const world::SpawnArgs& args) {
    if (const std::string* delay = world::spawn_arg_exact(args, "delay"))
        return static_cast<float>(parse_float_lenient(*delay));
    const Cvar* cvar = cvar_find(host.cvars(), "g_vehicleBurnTime");
    return cvar ? static_cast<float>(parse_float_lenient(cvar->value)) : 0.0f;
}

// Index 0 stands for no weapon: an empty name gives it directly, and a negative lookup result is
// clamped to it. Only A to Z are lowered before the lookup, so the result does not depend on the
// locale.
std::uint64_t weapon_index(const host::GameHost& host, const std::string& name) {
    if (name.empty()) return 0;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return static_cast<std::uint64_t>(std::max(0, weapon_number_in_list(host.weapon_list.names, lower)));
}

// Returns an offset from the first hint string, not a configstring index. The scan looks for equal
// text in the whole range before taking a free place, so vehicles with the same hint share one.
// With "a", "", "b" stored, "b" returns 2, while "c" is written to place 1 and returns 1. An empty
// hint matches the first empty place and writes nothing. When no place matches or is free, the
// result is NO_HINT.
std::uint32_t hint_index(host::GameHost& host, const std::string& hint) {
    const std::uint64_t first = host.configstring_layout().hint_strings_first;
    engine::ConfigStrings& cs = host.configstrings();
    std::optional<std::uint32_t> empty;
    for (std::uint32_t i = 0; i < HINT_SLOTS; ++i) {
        const std::uint64_t index = first + i;
        if (index >= cs.table.size()) break;
        if (cs.table[index] == hint) return i;
        if (!empty && cs.table[index].empty()) empty = i;
    }
    if (!empty) return NO_HINT;
    if (!hint.empty()) engine::set_configstring(cs, first + *empty, hint);
    return *empty;
}

// Non-finite input becomes 0 so it cannot spread through the physics state. fmod keeps the sign:
// 131432 is 365 full turns plus 32 and gives 32, and -131432 gives -32.
float physics_angle(float a) {
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) <= ANGLE_KEEP_LIMIT) return a;
    return std::fmod(a, 360.0f);
}

// Both outputs are cleared first, so 0 means no sound whichever check ends the function early.
void fire_sounds_of(host::GameHost& host, std::uint64_t index, std::uint32_t& loop, std::uint32_t& stop) {
    loop = 0;
    stop = 0;
    if (index == 0 || !host.assets.weapons || index >= host.assets.weapons->slots.size()) return;
    const std::optional<weapon::WeaponDef>& def = host.assets.weapons->slots[index];
    if (!def) return;
    if (def->sounds.loopFireSound && !def->sounds.loopFireSound->empty())
        loop = vehicle_sound_index(host.own.configstring_cursors, host.configstrings(), *def->sounds.loopFireSound);
    if (def->sounds.stopFireSound && !def->sounds.stopFireSound->empty())
        stop = vehicle_sound_index(host.own.configstring_cursors, host.configstrings(), *def->sounds.stopFireSound);
}

}  // namespace

// A null source or a failed load gives a default model with no tags found, so callers need no
// error path. The name is reduced to what the loader takes: "xmodel\seated" becomes
// "xmodel/seated" and then "seated", and repeated prefixes are stripped too.
VehicleModel load_vehicle_model(const fs::AssetSource* source, std::string_view name) {
    VehicleModel model;
    if (source == nullptr) return model;
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    constexpr std::string_view PREFIX = "xmodel/";
    std::string_view rest = path;
    while (rest.starts_with(PREFIX)) rest.remove_prefix(PREFIX.size());
    Result<std::vector<world::ModelBone>> bones = world::load_xmodel_bones(*source, rest);
    if (!bones) {
        log::warn(VEHICLE_TARGET, "vehicle model {}: {}", rest, bones.error().joined());
        return model;
    }
    // The returned pointer refers into the loaded bone list, so it is valid only within this
    // function. Names match without regard to case, and the first match wins.
    auto find = [&](std::string_view tag) -> const world::ModelBone* {
        for (const world::ModelBone& b : *bones)
            if (equal_folded(b.name, tag)) return &b;
        return nullptr;
    };
    for (std::size_t i = 0; i < WHEEL_TAGS.size(); ++i) {
        // The leading 1 marks the tag as found; wheels without a bone keep their default entry.
        if (const world::ModelBone* b = find(WHEEL_TAGS[i])) model.wheels[i] = WheelTag{1, b->world_translation};
    }
    model.has_barrel = find("tag_barrel") != nullptr;
    model.has_secondary_gun = find("tag_secondary_gun") != nullptr;
    return model;
}

// An error comes back only when a weapon item fails to resolve. A full slot table or an unknown
// type is logged and still returns success, so a caller that needs the vehicle must check the map
// for the handle.
gsc::VmResult<void> uo_vehicle_spawn(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle,
                                     const world::SpawnArgs& args, bool defer_collmap) {
    VehicleWorld& world = host.vehicles;
    write_field_logged(host, ctx, handle, "delay", gsc::Value::number(spawn_delay(host, args)));
    const std::string type_name = string_field(host, ctx, handle, "vehicletype");
    // The slot is only found here and is claimed further down, so the early returns leave the slot
    // table as it was.
    const auto free_slot = std::find_if(world.slots.begin(), world.slots.end(),
                                        [](const std::optional<EntityHandle>& s) { return !s.has_value(); });
    if (free_slot == world.slots.end()) {
        log::error(VEHICLE_TARGET, "Hit max vehicle count [{}]", VEHICLE_SLOT_COUNT);
        return {};
    }
    const std::optional<std::size_t> info_index = find_vehicle_info(world.infos, type_name);
    if (!info_index) {
        log::error(VEHICLE_TARGET, "Can't find info for script vehicle [{}]",
                   string_field(host, ctx, handle, "targetname"));
        return {};
    }
    const std::shared_ptr<const VehicleInfo> info = world.infos[*info_index];
    const std::string* flags_text = world::spawn_arg(args, "spawnflags");
    const std::int32_t spawnflags = flags_text ? parse_int_lenient(*flags_text) : 0;

    Vehicle v;
    v.turret_weapon_index = weapon_index(host, info->turret_weapon);
    v.alt_weapon_index = weapon_index(host, info->turret_alt_weapon);
    v.gunner_weapon_index = weapon_index(host, info->turret_gunner_weapon);
    // This runs before the sound entities are spawned, so a weapon that fails to resolve leaves
    // none of them behind.
    for (const std::string* weapon : {&info->turret_weapon, &info->turret_alt_weapon, &info->turret_gunner_weapon}) {
        if (weapon->empty()) continue;
        gsc::VmResult<void> item = spawn_services(host).resolve_item_by_name(host, ctx, *weapon);
        if (!item) return item;
    }
    // Only the lowest spawnflags bit matters: 1 or 3 adds the usable contents, 2 does not. Loading
    // a collision model later replaces this whole value.
    v.contents = BASE_CONTENTS | ((spawnflags & 1) != 0 ? VEHICLE_USABLE_CONTENTS : 0);
    v.hint_index = hint_index(host, info->use_hint_string);

    // The idle and engine channels need both their low and high sounds, since one alone cannot be
    // blended. The last two channels get an entity regardless.
    const std::array<bool, 4> wanted = {
        info->sound_indexes[LOW_IDLE_SND] != 0 && info->sound_indexes[HIGH_IDLE_SND] != 0,
        info->sound_indexes[LOW_ENGINE_SND] != 0 && info->sound_indexes[HIGH_ENGINE_SND] != 0,
        true,
        true,
    };
    for (std::size_t channel = 0; channel < wanted.size(); ++channel) {
        if (!wanted[channel]) continue;
        Result<EntityHandle> sound = host.table().spawn_entity(ctx);
        // A sound entity that cannot be spawned costs only its own channel, which stays off; the
        // vehicle still spawns.
        if (!sound) {
            log::error(VEHICLE_TARGET, "vehicle sound blend: {}", sound.error().joined());
            continue;
        }
        v.sound_entities[channel] = *sound;
        v.sound_channels[channel].on = 1;
    }
    // Entries 0 and 1 hold the loop and stop sounds of the alternate weapon, 2 and 3 those of the
    // gunner weapon.
    fire_sounds_of(host, v.alt_weapon_index, v.fire_sounds[0], v.fire_sounds[1]);
    fire_sounds_of(host, v.gunner_weapon_index, v.fire_sounds[2], v.fire_sounds[3]);

    const math::Vec3 origin = script_vector_field(host, ctx, handle, "origin");
    const math::Vec3 angles = script_vector_field(host, ctx, handle, "angles");
    v.physics.model = load_vehicle_model(host.assets.source.get(), string_field(host, ctx, handle, "model"));
    // Only the physics blocks get the wrapped angles; the vehicle's own angles keep the field
    // values unchanged.
    const math::Vec3 physics_angles = {physics_angle(angles[0]), physics_angle(angles[1]), physics_angle(angles[2])};

    *free_slot = handle;
    v.slot = static_cast<std::uint64_t>(free_slot - world.slots.begin());
    v.info_index = *info_index;
    // Previous and current values start equal in both blocks, so the new vehicle shows no movement
    // or turn.
    for (KinematicBlock* block : {&v.physics.published, &v.physics.saved}) {
        block->origin = origin;
        block->prev_origin = origin;
        block->angles = physics_angles;
        block->prev_angles = physics_angles;
    }
    v.extras.weapon = static_cast<std::uint32_t>(v.turret_weapon_index);
    // Copied after the weapon is set, so the two start out identical.
    v.prev_extras = v.extras;
    v.origin = origin;
    v.angles = angles;
    v.spawn_args = args;
    // The first think is due 50 ms after the spawn: at level time 10000 it is 10050.
    v.next_think_time = host.level_clock.time + 50;
    // An existing record under the same handle is replaced. The local record is moved from here,
    // so later code must go through the map.
    world.vehicles.insert_or_assign(handle, std::move(v));
    // When deferred, the vehicle is linked with its type's box until attach_vehicle_collmaps runs.
    if (!defer_collmap) load_vehicle_collmap(host, ctx, handle);
    link_vehicle_entity(host, ctx, handle);
    return {};
}

// Refreshes only the tag data, and a failed load replaces the old tags with the default model. The
// collision model is not looked up again.
void reload_vehicle_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return;
    it->second.physics.model = load_vehicle_model(host.assets.source.get(), string_field(host, ctx, handle, "model"));
}

// Finds a live collision entity whose targetname equals the vehicle's model field, ignoring case.
// The text is compared without stripping, so "xmodel/seated" does not match "seated". The first
// match decides: if it has no model, or model 0, the search ends with a warning and the vehicle
// keeps its current shape.
void load_vehicle_collmap(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const std::string model = string_field(host, ctx, handle, "model");
    std::vector<EntityHandle> live;
    host.table().collect_live_entity_handles(entity::Slab::Entities, live);
    for (const EntityHandle h : live) {
        if (entity_states::read_string_field(host, ctx, h, "classname") !=
            std::optional<std::string>("script_vehicle_collmap"))
            continue;
        if (!equal_folded(string_field(host, ctx, h, "targetname"), model)) continue;
        const entity::GameEntity* e = host.table().get(h.number, h.generation);
        if (e == nullptr || !e->collision_model || *e->collision_model == 0) {
            log::warn(VEHICLE_TARGET, "WARNING: Cannot use empty vehicle collmap for [{}]", model);
            return;
        }
        const auto it = host.vehicles.vehicles.find(handle);
        if (it != host.vehicles.vehicles.end()) {
            // These fields must be set before the two link calls below, which read them to choose
            // the shape and contents.
            it->second.has_collmap = 1;
            it->second.collmap_model = *e->collision_model;
            it->second.contents = COLLMAP_CONTENTS;
        }
        link_vehicle_collision(host, handle);
        link_vehicle_entity(host, ctx, handle);
        return;
    }
}

void attach_vehicle_collmaps(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    // Walks a copy, so changes to the slot table during loading cannot disturb the loop.
    const auto slots = host.vehicles.slots;
    for (const std::optional<EntityHandle>& slot : slots)
        if (slot) load_vehicle_collmap(host, ctx, *slot);
}

void link_vehicle_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return;
    const Vehicle& v = it->second;
    EntityLinkShape shape;
    shape.contents = v.contents;
    const world::CollisionWorld* cw = host.geometry.collision_world;
    // The submodel bounds are used only if the index exists in the loaded collision world;
    // otherwise the type's box serves as a fallback.
    if (v.has_collmap != 0 && cw != nullptr && v.collmap_model < cw->submodels.size()) {
        shape.mins = cw->submodels[v.collmap_model].mins;
        shape.maxs = cw->submodels[v.collmap_model].maxs;
        shape.shape = entity::EntityShape::Vehicle;
    } else {
        const VehicleInfo& info = info_of(host.vehicles, v);
        shape.mins = info.mins;
        shape.maxs = info.maxs;
        shape.shape = entity::EntityShape::Box;
    }
    set_entity_link_shape(host, ctx, handle, shape);
}

void link_vehicle_collision(host::GameHost& host, EntityHandle handle) {
    const auto it = host.vehicles.vehicles.find(handle);
    world::CollisionWorld* cw = host.geometry.collision_world;
    if (it == host.vehicles.vehicles.end() || cw == nullptr || it->second.has_collmap == 0) return;
    const Vehicle& v = it->second;
    // The counter rises only when the submodel really changes from enabled to disabled, so
    // repeated calls do not report further changes.
    if (cw->submodel_enabled_at(v.collmap_model) != 0) {
        cw->set_submodel_enabled(v.collmap_model, 0);
        ++host.geometry.collision_changes;
    }
    std::optional<world::EntityModelPlacement> placement;
    const entity::GameEntity* e = host.table().get(handle.number, handle.generation);
    // The placement comes from the vehicle record, not the entity's fields, so the record must be
    // current first. A stale or unlinked entity leaves the placement empty.
    if (e != nullptr && !e->world_unlinked) placement = world::EntityModelPlacement{v.origin, v.angles, v.contents};
    world::link_entity_model(*cw, handle.number, v.collmap_model, placement);
}

}  // namespace brov::game::vehicle
