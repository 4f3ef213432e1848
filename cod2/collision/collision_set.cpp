/*
 * Derives a reduced copy of the world record, builds the common collision world from it and then
 * attaches the clip map. The source record is left unchanged, and arrays that other records index
 * are copied whole so that their indices stay valid.
 */
#include "cod2/collision/collision_set.h"

#include "base/internal_error.h"
#include "world/collision/soup.h"

namespace brov::cod2 {

world::BspFileV59 cod2_collision_set_record(const world::BspFileV59& world) {
    world::BspFileV59 set;
    set.materials = world.materials;
    // The mask clears bits 0x4 and 0x20000000 and keeps the others.
    for (world::BspMaterial& m : set.materials) m.content_flags &= COD2_CONTENTS_KEPT;
    set.entity_string = world.entity_string;
    set.planes = world.planes;
    set.nodes = world.nodes;
    set.leaf_areas = world.leaf_areas;
    set.brush_sides = world.brush_sides;
    set.brushes = world.brushes;
    set.models = world.models;
    set.terrain_partitions = world.terrain_partitions;
    set.collision_verts = world.collision_verts;
    set.collision_indices = world.collision_indices;
    set.partition_refs = world.partition_refs;
    set.leaf_partitions = world.leaf_partitions;
    // Keeps the number of leaf lists but leaves their entries at the default, so the source's
    // lists are not carried over.
    set.leaf_lists.assign(world.leaf_lists.size(), world::BspLeafList{});
    if (set.models.empty()) internal_error("collision set of a world without models");
    // Model 0 is the world itself. Later models keep their brush ranges, which is why the brush
    // array is not trimmed.
    set.models[0].brush_count = 0;
    // The set holds no surfaces, so the models' surface ranges would name
    // records it does not have; the common builder reads none of them.
    for (world::BspModel& m : set.models) {
        m.first_soup = 0;
        m.soup_count = 0;
    }
    return set;
}

std::unique_ptr<world::CollisionWorld> cod2_build_collision_set(const world::BspFileV59& world,
                                                                std::shared_ptr<const world::ClipWorld> clip_map) {
    const world::BspFileV59 set = cod2_collision_set_record(world);
    auto collision = std::make_unique<world::CollisionWorld>(world::build_collision_world_from_triangles(set, {}));
    collision->attach_clip_world(std::move(clip_map));
    return collision;
}

}  // namespace brov::cod2
