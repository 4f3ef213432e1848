#pragma once
// Map entity spawning: a level's entity lump becomes entities of the game
// host. The first block must be the worldspawn, whose keys set the level's
// configstrings and gravity; every later block, in lump order, spawns an
// entity, has each key written into its script fields by the field's kind,
// and is handed to the set-up of its classname (triggers, items, turrets,
// brush models). Where the five game profiles differ a table of this module,
// keyed by the host's rules profile, decides.
//
// The set-ups other subsystems own (models, movers, vehicles, the weapon
// hook, item registration, turrets) are reached through `SpawnServices`,
// which each game answers in its own folder.
//
// The level load calls `spawn_map_entities` once per level, with a fresh
// script context; notifies and calls queued in it meanwhile are the caller's
// to discard. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/game_kind.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link_services.h"
#include "game/pickup.h"
#include "game/wire/looped_effect.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"
#include "world/entity_text.h"

namespace brov::game {

// The spawn steps of other subsystems, and the world traces the item code
// runs. Each game answers every step in its own services; what several
// games answer alike is one of the routines below the class, which their
// services call. An error a step returns ends the spawning with it.
class SpawnServices {
public:
    virtual ~SpawnServices() = default;

    // Registers an item's weapons and models for the level: on the CoD1
    // family and CoD2 `register_spawn_item` over `weapon_defs`; a CoD4 host
    // registers nothing here.
    virtual gsc::VmResult<void> resolve_item_by_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     std::string_view name) = 0;
    // The model set-up every spawned entity goes through
    // (`builtins::spawn_set_model` on every game).
    virtual void spawn_set_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& args,
                                 entity::EntityHandle entity, std::string_view classname) = 0;
    // The CoD1 family's door, func and mover set-ups; each tests the
    // classname itself. The script `spawn` passes an empty list, which
    // stands for no spawn keys (a map block always holds its classname):
    // the set-ups then read the entity's fields where a key would be read.
    virtual void spawn_cod1_movers(host::GameHost&, gsc::vm::ScriptCtx&, const world::SpawnArgs&, entity::EntityHandle,
                                   std::string_view) = 0;
    // The weapon hook, given the classname after "weapon_".
    virtual gsc::VmResult<void> weapon_hook(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                            std::string_view) = 0;
    // Drops an item spawned at level load to the floor (the games that drop
    // at spawn time; `game::drop_item_to_floor`).
    virtual void drop_item_to_floor(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                    bool tilt) = 0;
    // Builds the turret of a "misc_turret" or "misc_mg42" firing `weapon`
    // (`spawn_map_turret` on every game).
    virtual gsc::VmResult<void> spawn_turret(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             entity::EntityHandle handle, std::string_view weapon,
                                             const TurretSpawnArgs& args) = 0;
    // The UO vehicles: preparation before the blocks, whether the level has
    // vehicle definitions, the spawn of one "script_vehicle" (with its own
    // copy of the block) and the collision maps after the last block. The
    // CoD1 family's services run the vehicle code (game/vehicle/spawn.h).
    virtual void prepare_vehicle_spawns(host::GameHost& host, gsc::vm::ScriptCtx& ctx) = 0;
    virtual bool has_vehicle_definitions(const host::GameHost& host) const = 0;
    virtual gsc::VmResult<void> spawn_vehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                              entity::EntityHandle handle, world::SpawnArgs args) = 0;
    virtual void load_vehicle_collmaps(host::GameHost& host, gsc::vm::ScriptCtx& ctx) = 0;
    // A box trace through the collision world with the mask; none without a
    // collision world (`spawn_trace_box`).
    virtual std::optional<world::TraceResult> trace_box(host::GameHost& host, const math::Vec3& start,
                                                        const math::Vec3& end, const math::Vec3& mins,
                                                        const math::Vec3& maxs, std::uint32_t mask) = 0;
    // The entity a trace hit: 1022 the world, 1023 nothing
    // (`spawn_trace_hit_entity`).
    virtual std::uint32_t trace_hit_entity(host::GameHost& host, const world::TraceResult& result) = 0;
    // A line trace with the mask; none without a collision world
    // (`spawn_trace_line`).
    virtual std::optional<world::TraceResult> trace_line(host::GameHost& host, const math::Vec3& start,
                                                         const math::Vec3& end, std::uint32_t mask) = 0;
    // Angles turned so that an item lies on the plane with normal `normal`;
    // with `weapon`, a weapon item's roll.
    virtual math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) = 0;
    // Where a tag of a player's model is in the world; none when the tag
    // cannot be found (`player_tag_world_position`).
    virtual std::optional<math::Vec3> player_tag_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          entity::EntityHandle player, std::string_view tag) = 0;
    // Whether the use-target search offers the entity as a mover.
    virtual bool mover_usable(host::GameHost&, entity::EntityHandle) = 0;
    // The nearest usable vehicle on a player's view ray within reach, with
    // its distance.
    virtual std::optional<std::pair<entity::EntityHandle, float>> vehicle_use_target(host::GameHost&,
                                                                                     gsc::vm::ScriptCtx&,
                                                                                     std::uint32_t, const math::Vec3&,
                                                                                     const math::Vec3&) = 0;
    // A player's weapons as the pickup rules work on them; none while the
    // client has no such record.
    virtual std::optional<WeaponState> client_weapons(host::GameHost&, std::uint32_t) = 0;
    // Stores the weapons back, with the changes against `before`.
    virtual void write_back_weapons(host::GameHost&, std::uint32_t, const WeaponState&, const WeaponState&) = 0;
    // The level's weapon definitions by weapon index.
    virtual WeaponDefs weapon_defs(host::GameHost&) = 0;
    // Queues a player event of a client.
    virtual void add_player_event(host::GameHost&, std::uint32_t, std::uint32_t, std::uint32_t) = 0;
    // Frees an entity with every host record that names it
    // (`free_spawned_entity` on every game).
    virtual void free_entity(host::GameHost& host, entity::EntityHandle handle) = 0;
};

// The host's services. A new level starts with its game's
// (`level_spawn_services`); a host without any is an internal error.
SpawnServices& spawn_services(host::GameHost& host);

// The services a new level of each game starts with, each defined in that
// game's own folder.
SpawnServices& level_spawn_services_cod1();
SpawnServices& level_spawn_services_cod2();
SpawnServices& level_spawn_services_cod4();
SpawnServices& level_spawn_services(GameKind game);

// The spawn steps several games answer alike.
// The item registration of the CoD1 family and CoD2: nothing on a profile
// that registers no map items; the CoD2 weapon registration on a profile
// whose items are CoD2 weapons; else `host::resolve_item_by_name` over
// `defs`.
gsc::VmResult<void> register_spawn_item(host::GameHost& host, std::string_view name, const WeaponDefs& defs);
// `spawn_turret_entity`, its failure as a script error.
gsc::VmResult<void> spawn_map_turret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                     std::string_view weapon, const TurretSpawnArgs& args);
// The traces through the host's collision world; none without one (1023
// for the hit entity).
std::optional<world::TraceResult> spawn_trace_box(host::GameHost& host, const math::Vec3& start,
                                                  const math::Vec3& end, const math::Vec3& mins,
                                                  const math::Vec3& maxs, std::uint32_t mask);
std::uint32_t spawn_trace_hit_entity(host::GameHost& host, const world::TraceResult& result);
std::optional<world::TraceResult> spawn_trace_line(host::GameHost& host, const math::Vec3& start,
                                                   const math::Vec3& end, std::uint32_t mask);
// Frees the entity through the world's record hooks (triggers, area tree,
// placed models, movers).
void free_spawned_entity(host::GameHost& host, entity::EntityHandle handle);

// The configstring worldspawn's "northyaw" goes to.
std::uint32_t north_yaw_configstring(const host::GameHost& host);

// The blocks of an entity lump, in text order: the entity text grammar of
// `world::split_entity_blocks`. Never fails; an empty block stays a block.
std::vector<world::SpawnArgs> parse_entity_lump(std::string_view text);

// Spawns the whole lump. Fails with Custom "empty entity lump" when the text
// has no block, "first entity block is not worldspawn" when the first block's
// exact "classname" is not "worldspawn" (ASCII case ignored), or with the
// error of a step it calls (the entity table, a field write, an item or
// turret registration); entities spawned before a failure stay.
gsc::VmResult<void> spawn_map_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::string_view lump);

// Writes one key/value pair of a map block into the entity by the kind of
// the field the lower-cased key names (an engine field, else the custom key
// table). A pair that names no field, a client field or a kind without a
// conversion is dropped; a "model" of "*N" sets the brush model and writes no
// field.
void apply_spawn_key(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, std::string_view key,
                     std::string_view value);

// The value a field of `kind` takes from a map text: integers and floats
// read leniently, texts interned as strings, vectors of up to three numbers.
// None for the kinds without a conversion (1, 6, 8) and unknown kinds.
std::optional<gsc::Value> parse_spawn_value(gsc::vm::ScriptCtx& ctx, std::uint32_t kind, std::string_view value);

// Up to three numbers separated by white space; a component that does not
// read ends the reading and leaves the rest 0 ("1,2,3" gives (1, 0, 0)).
math::Vec3 read_spawn_vector(std::string_view text);

// The field kind of a custom map key (already lower-cased): from the host's
// table when the install gave one, else from the built-in table.
std::optional<std::uint32_t> lookup_custom_spawn_key(const host::GameHost& host, std::string_view key);

// The packed colour of a map light: red, green, blue in bits 0 to 23 and a
// quarter of the intensity in bits 24 to 31, each at most 255. 0 without
// args or without both "light" and "color".
std::uint32_t read_light_color(const world::SpawnArgs* args);

// Spawns the entity of a looped effect at `origin` ("noclass", always sent)
// and enters the effect in the host's map; the error of the entity table or
// of a field write otherwise.
gsc::VmResult<gsc::Value> spawn_looped_fx(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& origin,
                                          const wire::LoopedEffect& effect);

// Stores an entity's contents, bounds and shape when it is live, then
// relinks it.
struct EntityLinkShape {
    std::uint32_t contents = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    entity::EntityShape shape = entity::EntityShape::Box;
};
void set_entity_link_shape(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                           const EntityLinkShape& shape);

// The brush-model table writes; models past the tables are ignored.
void set_brush_model_owner(world::CollisionWorld& world, std::uint64_t model, std::uint32_t entity);
// Places the model's collision record at its stored origin, unrotated.
void link_brush_model(world::CollisionWorld& world, std::uint64_t model);

}  // namespace brov::game
