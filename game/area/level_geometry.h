#pragma once
// What the level keeps of where its entities stand: the area tree they are
// linked in (the level load builds it), the level's collision and map worlds
// (owned by the level; null without one), each inline model's brushes as
// their side planes (built at level load), a count of every change of a
// collision-world model's enabled flag and a count of the script's brush
// changes. Entity boxes are not kept here: relinking reads the entity's own
// bounds, and a trigger's volume is its trigger record's. The level holds one
// `LevelGeometry` (`host.geometry`). Main thread only.

#include <cstdint>
#include <vector>

#include "game/area/area_tree.h"
#include "world/collision/world.h"

namespace brov::world {
struct MapWorld;
}

namespace brov::game::area {

struct LevelGeometry {
    AreaTree area_tree;
    world::CollisionWorld* collision_world = nullptr;
    world::MapWorld* map_world = nullptr;
    // Per inline model, its brushes.
    std::vector<std::vector<std::vector<world::CollisionPlane>>> brush_plane_lists;
    std::uint64_t collision_changes = 0;
    // One more for every `delete`, `solid` and `notsolid` of an entity whose
    // brush model the collision world holds, changed or not: the bots
    // rebuild their graph once it has held still.
    std::uint32_t brush_revision = 0;
};

}  // namespace brov::game::area
