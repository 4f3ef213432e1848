#pragma once
// The builtins through which a gametype finds and shapes its entities: the
// lookups (`getent`, `getentarray`, with its cache of string searches on
// plain fields), the `spawn` dispatcher with the initialisers it picks by
// classname, the small queries on one entity, and the model, visibility,
// delete, link, spawn-point, hint-string and use methods. Every failure is
// a VmError raised before anything changes, unless a builtin's comment says
// otherwise. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "math/vec3.h"
#include "world/collision/world.h"
#include "world/entity_text.h"

namespace brov::game::builtins {

#define BROV_ENTITY_BUILTIN(name)                                                                             \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_ENTITY_BUILTIN(getent);
BROV_ENTITY_BUILTIN(getentarray);
// The row of `spawn`: an entity receiver runs `builtin_spawn_player`, any
// other receiver `spawn_entity_function`.
BROV_ENTITY_BUILTIN(spawn);
// The player form of `spawn`, defined with the client builtins.
BROV_ENTITY_BUILTIN(spawn_player);
BROV_ENTITY_BUILTIN(getorigin);
BROV_ENTITY_BUILTIN(getentitynumber);
BROV_ENTITY_BUILTIN(isalive);
BROV_ENTITY_BUILTIN(setmodel);
BROV_ENTITY_BUILTIN(show);
BROV_ENTITY_BUILTIN(hide);
// Shows the entity to one player alone (the CoD2 snapshots send it to that
// client only); `show` ends it.
BROV_ENTITY_BUILTIN(showtoplayer);
BROV_ENTITY_BUILTIN(delete);
BROV_ENTITY_BUILTIN(linkto);
BROV_ENTITY_BUILTIN(unlink);
BROV_ENTITY_BUILTIN(enablelinkto);
BROV_ENTITY_BUILTIN(placespawnpoint);
BROV_ENTITY_BUILTIN(enablegrenadetouchdamage);
BROV_ENTITY_BUILTIN(disablegrenadetouchdamage);
BROV_ENTITY_BUILTIN(sethintstring);
BROV_ENTITY_BUILTIN(useby);
// The live entity of a number below 1024, or undefined.
BROV_ENTITY_BUILTIN(getentbynum);
BROV_ENTITY_BUILTIN(worldentnumber);
// The lock of a two-position mover: a locked one is not opened by its touch.
BROV_ENTITY_BUILTIN(lockdoor);
BROV_ENTITY_BUILTIN(unlockdoor);
BROV_ENTITY_BUILTIN(isdoorlocked);
// The middle of a brush-model entity's box where its origin puts it.
BROV_ENTITY_BUILTIN(getbrushmodelcenter);
// A point given in the entity's frame (forward, left, up) in the world.
BROV_ENTITY_BUILTIN(localtoworldcoords);

#undef BROV_ENTITY_BUILTIN

// `spawn` as a function: creates an entity of the classname at the origin,
// writes classname, origin and a non-zero spawnflags, and runs the
// classname's initialiser. An entity already allocated stays when a later
// field write or the item resolution fails.
gsc::VmResult<gsc::Value> spawn_entity_function(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                std::span<const gsc::Value> args);

// How the print builtins show an entity: for a live entity of a client with
// client fields, its name field followed by "^7" ("^7" alone when the name
// is no string); none for every other value, a stale handle included.
std::optional<std::string> player_name_for_print(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 const gsc::Value& value);

// Gives the entity the box, contents and link of its trigger record and
// relinks it; nothing without a record. `spawnflags` sets the contents of
// the multiple and once kinds.
void link_trigger_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                         std::int32_t spawnflags);

// The model set-up of "script_model" and "script_brushmodel" entities from
// their spawn keys; other classnames are left alone.
void spawn_set_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                     entity::EntityHandle entity, std::string_view classname);

// The inline brush model selected by a "model" key: "*" and a decimal number
// (a leading "+" taken); any other text, an empty number or an overflow 0.
std::uint32_t inline_model_number(std::string_view key);

// Where a spawn point at `origin` comes to rest, and whether it is in solid
// there.
struct DroppedSpawnPoint {
    math::Vec3 position{};
    bool start_solid = false;
};
DroppedSpawnPoint drop_spawn_point(const world::CollisionWorld& world, const math::Vec3& origin);

// Reloads a turret's model tags and model name after its model changed;
// nothing for an entity without a turret record. Tags that do not load leave
// the record without tags.
void refresh_turret_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// Drops the entity's link record; a turret's record becomes detached.
void remove_entity_link(host::GameHost& host, entity::EntityHandle entity);

// The live entity's inline brush-model number when not 0; otherwise none.
std::optional<std::uint32_t> entity_brush_model_index(host::GameHost& host, entity::EntityHandle entity);

// Whether the upright capsule of `size` at `origin` reaches inside one of
// the brushes (each as its planes; a brush without planes contains every
// point) at the point `p`. An empty list gives false.
bool capsule_in_brushes(std::span<const std::vector<world::CollisionPlane>> brushes, const math::Vec3& p,
                        const math::Vec3& origin, const math::Vec3& size);

}  // namespace brov::game::builtins
