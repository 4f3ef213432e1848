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
// hook, item registration, turrets) are reached through `SpawnServices`; a
// host without its own services gets the defaults, which leave the entity as
// the keys made it.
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
// runs. Each game answers the spawn steps in its own services; an error a
// step returns ends the spawning with it. The trace defaults ask the host's
// collision world.
class SpawnServices {
public:
    virtual ~SpawnServices() = default;

    // Registers an item's weapons and models for the level: on the CoD1
    // family and CoD2 `host::resolve_item_by_name` over `weapon_defs`; a CoD4
    // host registers nothing here.
    virtual gsc::VmResult<void> resolve_item_by_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     std::string_view name);
    // The model set-up every spawned entity goes through.
    // The default is `builtins::spawn_set_model`.
    virtual void spawn_set_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& args,
                                 entity::EntityHandle entity, std::string_view classname);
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
    // at spawn time).
    // The default is `game::drop_item_to_floor`.
    virtual void drop_item_to_floor(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                    bool tilt);
    // Builds the turret of a "misc_turret" or "misc_mg42" firing `weapon`;
    // the default is `spawn_turret_entity`.
    virtual gsc::VmResult<void> spawn_turret(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             entity::EntityHandle handle, std::string_view weapon,
                                             const TurretSpawnArgs& args);
    // The UO vehicles: preparation before the blocks, whether the level has
    // vehicle definitions, the spawn of one "script_vehicle" (with its own
    // copy of the block) and the collision maps after the last block.
    // The defaults are the vehicle code's own (game/vehicle/spawn.cpp).
    virtual void prepare_vehicle_spawns(host::GameHost& host, gsc::vm::ScriptCtx& ctx);
    virtual bool has_vehicle_definitions(const host::GameHost& host) const;
    virtual gsc::VmResult<void> spawn_vehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                              entity::EntityHandle handle, world::SpawnArgs args);
    virtual void load_vehicle_collmaps(host::GameHost& host, gsc::vm::ScriptCtx& ctx);
    // A box trace through the collision world with the mask; none without a
    // collision world.
    virtual std::optional<world::TraceResult> trace_box(host::GameHost& host, const math::Vec3& start,
                                                        const math::Vec3& end, const math::Vec3& mins,
                                                        const math::Vec3& maxs, std::uint32_t mask);
    // The entity a trace hit: 1022 the world, 1023 nothing.
    virtual std::uint32_t trace_hit_entity(host::GameHost& host, const world::TraceResult& result);
    // A line trace with the mask; none without a collision world.
    virtual std::optional<world::TraceResult> trace_line(host::GameHost& host, const math::Vec3& start,
                                                         const math::Vec3& end, std::uint32_t mask);
    // Angles turned so that an item lies on the plane with normal `normal`;
    // with `weapon`, a weapon item's roll.
    virtual math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) = 0;
    // Where a tag of a player's model is in the world; none when the tag
    // cannot be found. The default is `player_tag_world_position`.
    virtual std::optional<math::Vec3> player_tag_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          entity::EntityHandle player, std::string_view tag);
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
    // Frees an entity with every host record that names it; the default
    // drops the records of the world code (triggers, area tree, placed
    // models, movers).
    virtual void free_entity(host::GameHost& host, entity::EntityHandle handle);
};

// The services of a host that was given none.
SpawnServices& default_spawn_services();
// The host's services, or the defaults.
SpawnServices& spawn_services(host::GameHost& host);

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
