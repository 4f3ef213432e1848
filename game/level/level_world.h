#pragma once
// The level world: what the server keeps of a map for as long as its level
// runs, beside the game. It holds the collision and map worlds and the few
// places and volumes of the map the bots steer by: where players spawn, which
// volumes hurt, which brush models are rubble, where the Base Assault objects
// stand.
//
// A level world is built once per level, filled in by the set-up while it is
// still owned alone, and then shared read-only (`SharedLevelWorld`) between
// the server record and the bots. The readers of entity text here have no
// errors: an entity whose keys do not fit a rule is skipped, and every key and
// value comparison is exact (bytes, case kept).

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fs/asset_source.h"
#include "math/vec3.h"
#include "world/bsp.h"
#include "world/collision/world.h"
#include "world/entity_text.h"
#include "world/mapworld.h"
#include "world/props.h"

namespace brov::game::level {

struct SpawnPoint {
    math::Vec3 origin{};
    float yaw = 0.0f;  // degrees
};

// Where a player spawns on a map that names no spawn point.
inline constexpr SpawnPoint FALLBACK_SPAWN_POINT{{0.0f, 0.0f, 64.0f}, 0.0f};

// A convex volume as its planes; a point is inside when it lies on the inner
// side of every plane.
using BrushPlanes = std::vector<world::CollisionPlane>;

// Per brush model of a map, in model order, its brushes as their planes.
using TriggerRecords = std::vector<std::vector<BrushPlanes>>;

// The map's placed static props and the hash of the entity string they were
// read from, so a later reader can tell whether they still match the map.
struct LevelStaticProps {
    std::vector<world::PropBox> boxes;
    std::uint64_t entity_string_hash = 0;
};

class LevelWorld {
public:
    // The collision world cannot be moved, so it is built in place from
    // what `build` returns.
    template <typename Build>
        requires std::same_as<std::invoke_result_t<Build>, world::CollisionWorld>
    explicit LevelWorld(Build&& build) : collision(std::forward<Build>(build)()) {}

    world::CollisionWorld collision;
    world::MapWorld map;
    SpawnPoint spawn_point;
    std::vector<math::Vec3> spawn_origins;
    std::vector<BrushPlanes> hazard_volumes;
    std::vector<std::uint64_t> rubble_models;
    std::vector<math::Vec3> base_assault_origins;
    // None when the level was built without an asset source.
    std::optional<LevelStaticProps> static_props;
    // No CoD1 level fills it; it stays for the record's other builders.
    std::vector<std::uint32_t> extra_words;
};

using SharedLevelWorld = std::shared_ptr<const LevelWorld>;

// Builds the level world of a loaded CoD1 or UO map. With a `source` (null
// for none) the map's misc_model props are loaded through it (a prop whose
// model fails to load is logged and left out) and placed; without one the
// level has no static props. Fails when a patch surface takes more work to
// build than a patch may (`PATCH_MAX_CELLS`, `PATCH_MAX_PLANE_TESTS`: the
// error names the surface's partition and size), or when the map world
// cannot be built ("building the map world" over the cause).
Result<std::unique_ptr<LevelWorld>> build_level_world_cod1(const world::BspFileV59& map,
                                                           const fs::AssetSource* source);

// The spawn point a player starts from: the first entity, class by class in
// the order "mp_deathmatch_spawn", "mp_teamdeathmatch_spawn", "mp_dm_spawn",
// "mp_tdm_spawn", "mp_deathmatch_intermission", "info_player_start", whose
// "origin" parses. Its yaw is the second word of "angles" (0 when missing or
// not a number). None when no entity of those classes has an origin.
std::optional<SpawnPoint> find_spawn_point(std::string_view entity_string);
std::optional<SpawnPoint> find_spawn_point(std::span<const world::EntityKeyMap> entities);

// Whether a class name is a player spawn: "info_player_start", or a name
// that begins with "mp_" and contains "_spawn".
bool is_player_spawn_class(std::string_view classname);

// The origins of the player spawn entities whose "origin" parses, in entity
// order.
std::vector<math::Vec3> collect_spawn_origins(std::span<const world::EntityKeyMap> entities);

// The origins of the Base Assault objects: entities whose
// "script_gameobjectname" holds the word "bas" and whose "origin" parses, in
// entity order.
std::vector<math::Vec3> collect_base_assault_origins(std::span<const world::EntityKeyMap> entities);

// For every model of `map`, its brushes as their planes at the model's own
// position; model 0, the world, gets an empty list.
TriggerRecords collect_trigger_records(const world::BspFileV59& map);

// Moves the brushes of every hurt trigger ("trigger_hurt") and minefield
// ("trigger_multiple" with "targetname" "minefield") out of `records`, in
// entity order. The trigger's "model" must name a brush model ("*" and a
// decimal number, "+" allowed) below the count of `records`; anything else
// is skipped. A model's list is left empty once taken, so a model that two
// triggers name counts once.
std::vector<BrushPlanes> take_hazard_volumes(std::span<const world::EntityKeyMap> entities, TriggerRecords& records);

// The brush-model numbers of the entities whose "script_noteworthy" is
// "rubble" and whose "model" names a brush model, in entity order.
std::vector<std::uint64_t> collect_rubble_models(std::span<const world::EntityKeyMap> entities);

}  // namespace brov::game::level
