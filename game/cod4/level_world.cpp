#include "game/cod4/level_world.h"

#include <utility>

#include "base/error.h"
#include "cod4/collision/collision_world.h"
#include "world/bsp.h"
#include "world/collision/soup.h"
#include "world/mapworld.h"

namespace brov::game::cod4 {

std::shared_ptr<level::LevelWorld> build_level_world_cod4(std::shared_ptr<const world::ClipWorld> clip_map) {
    const world::BspFileV59 empty_map;
    auto level = std::make_shared<level::LevelWorld>([&] { return world::build_collision_world_from_triangles(empty_map, {}); });
    const auto* cod4_world = dynamic_cast<const brov::cod4::collision::CollisionWorldCod4*>(clip_map.get());
    level->collision.attach_clip_world(std::move(clip_map));
    // An empty map has no areas, so the only way the map world can fail is
    // closed to it.
    Result<world::MapWorld> map = world::build_map_world(empty_map);
    if (!map) internal_error("the map world of an empty map failed to build");
    level->map = std::move(*map);
    // The inline models live in the clip map; their bounds are what the
    // spawn of a brush trigger or mover gives it.
    if (cod4_world != nullptr) {
        for (const brov::cod4::collision::ClipSubmodel& model : cod4_world->submodels)
            level->map.model_bounds.emplace_back(model.mins, model.maxs);
    }
    return level;
}

}  // namespace brov::game::cod4
