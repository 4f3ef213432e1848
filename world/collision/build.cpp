/*
 * Turns a checked map record and a set of placed static models into one collision world. Brushes,
 * terrain, patches and static models are gathered in that order; each kept piece is appended to
 * its kind's list and gets a bounding item that carries its index there. Entity text supplies each
 * inline model's origin and trigger mark, which shift or drop its pieces. Pieces of model 0 are
 * also recorded in tables from map number to world index. The hierarchy is built from the finished
 * lists and items, then the leaf walk from the tables and boxes, and last the terrain triangle
 * marks from the leaf walk.
 */
#include "world/collision/build.h"


#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "base/internal_error.h"
#include "base/log.h"
#include "world/collision/bvh.h"
#include "world/collision/grow_box.h"
#include "world/entity_text.h"
#include "world/patch_math.h"

namespace brov::world {

namespace {

math::Vec3 moved(const math::Vec3& p, const math::Vec3& o) { return {p[0] + o[0], p[1] + o[1], p[2] + o[2]}; }

// Adds the same amount to each component, so a box grows by passing a negative value for its mins
// and a positive one for its maxs.
math::Vec3 widened(const math::Vec3& p, float by) { return {p[0] + by, p[1] + by, p[2] + by}; }

// False if any bound is NaN or infinite. The static model pass then measures the partition from
// its triangles, since such corners cannot be transformed into a usable box.
bool finite_box(const StaticPartition& p) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(p.mins[i]) || !std::isfinite(p.maxs[i])) return false;
    }
    return true;
}

// The axis vectors are the images of the model's own x, y and z, so each is scaled by one
// component of `v` and summed before the origin is added. With origin (10, 0, 0) and axis[0] = (0,
// 1, 0), the point (2, 0, 0) lands at (10, 2, 0).
math::Vec3 to_world(const StaticModelPlacement& m, const math::Vec3& v) {
    math::Vec3 w{};
    for (int i = 0; i < 3; ++i) {
        w[i] = m.origin[i] + v[0] * m.axis[0][i] + v[1] * m.axis[1][i] + v[2] * m.axis[2][i];
    }
    return w;
}

// Ranges are half open, so an empty range and an end equal to the list size both pass. The static
// model pass indexes partitions and triangles without further tests and relies on this having run
// first.
void check_static_set(const StaticCollisionSet& set) {
    for (const StaticPartition& p : set.static_partitions) {
        if (p.first_triangle > p.end_triangle || p.end_triangle > set.static_triangles.size()) {
            internal_error("a static partition's triangles lie outside the set");
        }
    }
    for (const StaticModelPlacement& m : set.static_models) {
        if (m.first_partition > m.end_partition || m.end_partition > set.static_partitions.size()) {
            internal_error("a static model's partitions lie outside the set");
        }
    }
}

PieceBox box_of(const BvhItem& item) { return {item.mins, item.maxs}; }

}  // namespace

// The result has one entry per map model, and a model that no entity names keeps its defaults. If
// several entities name the same model, the last readable origin wins, while the trigger mark
// stays set once any of them sets it.
std::vector<ModelInfo> read_model_infos(const BspFileV59& map) {
    std::vector<ModelInfo> infos(map.models.size());
    for (const EntityKeyMap& entity : parse_entity_string(map.entity_string)) {
        const auto model = entity.find("model");
        if (model == entity.end()) continue;
        const std::string& value = model->second;
        if (value.size() <= 1 || value[0] != '*') continue;
        const auto n = parse_inline_model_number(value);
        // Model 0 is the world itself and takes no origin or trigger mark from an entity; numbers
        // past the model list are ignored.
        if (!n || *n == 0 || *n >= infos.size()) continue;
        ModelInfo& info = infos[*n];
        if (const auto origin = entity.find("origin"); origin != entity.end()) {
            if (const auto v = parse_vec3(origin->second)) info.origin = *v;
        }
        if (const auto cls = entity.find("classname"); cls != entity.end()) {
            // A prefix test on seven characters, so a class such as "trigger_multiple" counts as
            // well as plain "trigger".
            if (std::string_view(cls->second).substr(0, 7) == "trigger") info.is_trigger = 1;
        }
    }
    return infos;
}

// Returns the brush's planes, moved by `o`, in the order of its sides, with the box they span. The
// order matters because the caller builds a list of surface flags per side that is matched to the
// planes by position.
BrushSidePlanes brush_side_planes(const BspFileV59& map, std::uint32_t brush_index, const math::Vec3& o) {
    const BspBrush& brush = map.brush(brush_index);
    if (brush.side_count < 6) internal_error("a brush with fewer than six sides");
    BrushSidePlanes out;
    out.planes.reserve(brush.side_count);
    std::array<float, 6> d{};
    for (std::size_t i = 0; i < 6; ++i) {
        // The first six sides hold a float distance in the bits of `plane_or_dist`, ordered min x,
        // max x, min y, max y, min z, max z; from the seventh side on, the same field is a plane
        // index.
        d[i] = std::bit_cast<float>(map.brush_side(std::size_t{brush.first_side} + i).plane_or_dist);
    }
    const float minx = d[0] + o[0];
    const float maxx = d[1] + o[0];
    const float miny = d[2] + o[1];
    const float maxy = d[3] + o[1];
    const float minz = d[4] + o[2];
    const float maxz = d[5] + o[2];
    // Min faces point outward along the negative axis, so the distance changes sign. A stored min
    // x of -16 with origin x 100 gives minx = 84 and a plane with normal (-1, 0, 0) and distance
    // -84.
    out.planes.push_back({{-1.0f, 0.0f, 0.0f}, -minx});
    out.planes.push_back({{1.0f, 0.0f, 0.0f}, maxx});
    out.planes.push_back({{0.0f, -1.0f, 0.0f}, -miny});
    out.planes.push_back({{0.0f, 1.0f, 0.0f}, maxy});
    out.planes.push_back({{0.0f, 0.0f, -1.0f}, -minz});
    out.planes.push_back({{0.0f, 0.0f, 1.0f}, maxz});
    out.mins = {minx, miny, minz};
    out.maxs = {maxx, maxy, maxz};
    for (std::size_t i = 6; i < brush.side_count; ++i) {
        const BspBrushSide& side = map.brush_side(std::size_t{brush.first_side} + i);
        const BspPlane& plane = map.plane(side.plane_or_dist);
        const math::Vec3& n = plane.normal;
        const float yy = n[1] * o[1];
        const float xx = n[0] * o[0];
        const float zz = n[2] * o[2];
        // Moving a plane by `o` adds the dot product of its normal with `o`: normal (0.6, 0.8, 0),
        // origin (10, 20, 0) and distance 5 give 16 + 6 + 0 + 5 = 27. Float addition depends on
        // grouping, so reordering the terms can change the last bits of the distance.
        const float dist = ((yy + xx) + zz) + plane.dist;
        out.planes.push_back({n, dist});
    }
    return out;
}

// Undoes the axis part of `to_world`. The nine values are the inverse matrix row by row, and a
// world offset multiplies it from the left as a row vector. For axes of length 2 along x, y and z,
// each diagonal cofactor is 4 and the determinant 8, so the diagonal becomes 0.5.
std::array<float, 9> inverse_axis_of(const std::array<math::Vec3, 3>& a) {
    // Cofactors of the matrix with rows a[0], a[1], a[2].
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float c10 = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    const float c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    const float c12 = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    const float c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    const float c21 = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    const float c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float det = (a[0][0] * c00 + a[0][1] * c01) + a[0][2] * c02;
    const float inv = 1.0f / det;
    // The inverse is the transposed cofactor matrix over the determinant.
    return {c00 * inv, c10 * inv, c20 * inv, c01 * inv, c11 * inv, c21 * inv, c02 * inv, c12 * inv, c22 * inv};
}

CollisionWorld build_collision_world(const BspFileV59& map, const StaticCollisionSet& statics) {
    if (const Status checked = check_bsp_record(map, false); !checked) {
        internal_error("a collision world built from a record that fails the map checks");
    }
    // Runs before any work because the later loops trust the ranges it checks.
    check_static_set(statics);

    CollisionWorld world;
    const std::size_t model_count = map.models.size();
    const std::vector<ModelInfo> infos = read_model_infos(map);

    // These tables go from a piece's number in the map to its index in the world lists, which
    // differ because pieces can be dropped. An entry is filled only when a piece of model 0 is
    // kept, and the leaf walk reads them at the end.
    std::vector<PieceMapEntry> brush_map(map.brushes.size());
    std::vector<PieceMapEntry> terrain_map(map.terrain_partitions.size());
    std::vector<PieceMapEntry> patch_map(map.patch_partitions.size());

    // Brushes, model by model.
    for (std::size_t m = 0; m < model_count; ++m) {
        const BspModel& model = map.model(m);
        const ModelInfo& info = infos[m];
        SubmodelCollision sub;
        sub.first_brush = sub.end_brush = static_cast<std::uint32_t>(world.brushes.size());
        sub.origin = info.origin;
        GrowBox model_box;
        bool any = false;
        // A trigger model adds no brushes, but its submodel entry is still pushed below, so that
        // `submodels` stays indexed by model number.
        if (info.is_trigger == 0) {
            for (std::uint32_t b = 0; b < model.brush_count; ++b) {
                const std::uint32_t map_brush = model.first_brush + b;
                const BspBrush& brush = map.brush(map_brush);
                const BspMaterial& material = map.material(brush.material);
                const std::uint32_t c = material.content_flags;
                // This test comes before the three lists below, so a brush it drops reaches none
                // of them. A brush that passes may enter several.
                if ((c & BRUSH_KEEP_CONTENTS) == 0) continue;
                BrushSidePlanes sides = brush_side_planes(map, map_brush, info.origin);
                std::vector<std::uint32_t> side_flags;
                side_flags.reserve(brush.side_count);
                for (std::size_t s = 0; s < brush.side_count; ++s) {
                    const std::uint32_t mat = map.brush_side(std::size_t{brush.first_side} + s).material;
                    // A side whose material number lies past the table takes the surface flags of
                    // the brush's own material, which keeps one flag entry per side.
                    side_flags.push_back(mat < map.materials.size() ? map.materials[mat].surface_flags
                                                                    : material.surface_flags);
                }
                if (m == 0 && (c & 0x80000000u) != 0) {
                    // Both volume lists copy the planes and must be filled before the collision
                    // brush below moves them away.
                    world.bit31_volumes.push_back({sides.planes, {}, sides.mins, sides.maxs});
                }
                if ((c & 0x20u) != 0) {
                    world.bit5_volumes.push_back({sides.planes, side_flags, sides.mins, sides.maxs});
                }
                if ((c & COLLISION_BRUSH_CONTENTS) != 0) {
                    const auto index = static_cast<std::uint32_t>(world.brushes.size());
                    CollisionBrush cb;
                    cb.planes = std::move(sides.planes);
                    cb.side_surface_flags = std::move(side_flags);
                    cb.material = material.name;
                    cb.surface_flags = material.surface_flags;
                    cb.contents = c;
                    cb.map_brush = map_brush;
                    cb.model = static_cast<std::uint32_t>(m);
                    world.brushes.push_back(std::move(cb));
                    // Only the planes were moved out of `sides`; its box is still intact here.
                    world.bvh_items.push_back({BVH_ITEM_BRUSH, index, sides.mins, sides.maxs});
                    model_box.grow(sides.mins, sides.maxs);
                    any = true;
                    if (m == 0) brush_map[map_brush] = {1, index};
                }
            }
        }
        sub.end_brush = static_cast<std::uint32_t>(world.brushes.size());
        if (any) {
            for (int i = 0; i < 3; ++i) {
                // The brush planes already include the origin, while the submodel's box is kept
                // relative to it. With origin x 100 and a world min of 84, the stored min is -16.
                sub.mins[i] = model_box.mins[i] - info.origin[i];
                sub.maxs[i] = model_box.maxs[i] - info.origin[i];
            }
        }
        world.submodels.push_back(sub);
    }

    // Partition owners.
    std::vector<std::uint32_t> terrain_owner(map.terrain_partitions.size(), 0);
    std::vector<std::uint32_t> patch_owner(map.patch_partitions.size(), 0);
    for (std::size_t m = 0; m < model_count; ++m) {
        const BspModel& model = map.model(m);
        // The sum is taken in 64 bits so that a large start plus count cannot wrap and pass the
        // range test.
        const std::uint64_t end = std::uint64_t{model.first_partition_ref} + model.partition_ref_count;
        if (end > map.partition_refs.size()) continue;
        for (std::uint32_t r = 0; r < model.partition_ref_count; ++r) {
            const BspPartitionRef& ref = map.partition_ref(std::size_t{model.first_partition_ref} + r);
            if (ref.kind == BSP_PARTITION_PATCH) {
                at(patch_owner, ref.index) = static_cast<std::uint32_t>(m);
            } else {
                at(terrain_owner, ref.index) = static_cast<std::uint32_t>(m);
            }
        }
    }

    const std::optional<PiecesInLeafs> marks = pieces_in_leafs(map);
    const auto origin_of = [&](std::uint32_t m) { return at(infos, m).origin; };
    const auto trigger = [&](std::uint32_t m) { return at(infos, m).is_trigger != 0; };

    // Terrain.
    for (std::size_t t = 0; t < map.terrain_partitions.size(); ++t) {
        const std::uint32_t m = terrain_owner[t];
        // Leaf marks filter world partitions alone; those of other models are kept regardless. If
        // the map yields no marks, nothing is dropped here.
        if (m == 0 && marks && marks->terrain[t] == 0) continue;
        if (trigger(m)) continue;
        const BspTerrainPartition& part = map.terrain_partition(t);
        const BspMaterial& material = map.material(part.material);
        const std::uint32_t c = material.content_flags;
        // Kept if bit 0 or bit 16 is set, or if the flags are exactly 4. Flags of 6 are therefore
        // dropped: neither bit is set and the value is not 4.
        if ((c & 0x10001u) == 0 && c != 4) continue;
        const math::Vec3 o = origin_of(m);
        std::vector<math::Vec3> verts;
        verts.reserve(part.vertex_count);
        for (std::uint32_t v = 0; v < part.vertex_count; ++v) {
            verts.push_back(moved(map.collision_vert(std::size_t{part.first_vertex} + v), o));
        }
        if (part.index_count < 3) continue;
        std::vector<std::array<std::uint16_t, 3>> triples;
        triples.reserve(part.index_count / 3u);
        // A trailing incomplete triple is ignored: eight indices give two triangles, since the
        // third would need index nine.
        for (std::uint32_t i = 0; i + 3 <= part.index_count; i += 3) {
            const std::size_t base = std::size_t{part.first_index} + i;
            triples.push_back({map.collision_index(base), map.collision_index(base + 1), map.collision_index(base + 2)});
        }
        const std::uint32_t p = build_terrain_collision(world.terrain, verts, triples);
        // Just the two tested bits are stored, and the exact value 4 becomes 1: flags 0x10005
        // store 0x10001.
        const std::uint32_t contents = (c & 0x10001u) != 0 ? (c & 0x10001u) : 1u;
        GrowBox box;
        for (const auto& tri : triples) {
            const math::Vec3& a = at(verts, tri[0]);
            // The second and third corners are swapped, so the stored triangle has the opposite
            // winding to the triple passed to `build_terrain_collision`. The three triangle lists
            // are pushed together and must stay parallel.
            const math::Vec3& b = at(verts, tri[2]);
            const math::Vec3& d = at(verts, tri[1]);
            world.terrain_triangles.push_back({a, b, d});
            world.terrain_triangle_surface_flags.push_back(material.surface_flags);
            world.terrain_triangle_contents.push_back(contents);
            box.add(a);
            box.add(b);
            box.add(d);
        }
        // Flat terrain would have a box with no thickness along one axis; the margin makes it at
        // least half a unit thick.
        world.bvh_items.push_back({BVH_ITEM_TERRAIN, p, widened(box.mins, -0.25f), widened(box.maxs, 0.25f)});
        // Indexed by the built partition `p`, not by the map number `t`, so one entry has to
        // follow each partition built.
        world.terrain_partition_models.push_back(m);
        if (m == 0) terrain_map[t] = {1, p};
    }

    // Patches.
    for (std::size_t k = 0; k < map.patch_partitions.size(); ++k) {
        const std::uint32_t m = patch_owner[k];
        if (m == 0 && marks && marks->patches[k] == 0) continue;
        if (trigger(m)) continue;
        const BspPatchPartition& part = map.patch_partition(k);
        const BspMaterial& material = map.material(part.material);
        const math::Vec3 o = origin_of(m);
        const std::size_t count = std::size_t{part.width} * part.height;
        std::vector<math::Vec3> points;
        points.reserve(count);
        for (std::size_t v = 0; v < count; ++v) points.push_back(moved(map.collision_vert(part.first_vertex + v), o));
        PatchBuildWork work;
        // Each patch is built with wide arithmetic and, if that succeeds, again with narrow
        // arithmetic. The second shape is kept only where it differs from the first.
        std::optional<PatchShape> v0 =
            build_patch_collision(part.width, part.height, part.patch_word, points, PatchArithmetic::Wide, &work);
        std::optional<PatchShape> v1;
        if (v0) {
            v1 = build_patch_collision(part.width, part.height, part.patch_word, points, PatchArithmetic::Narrow,
                                       &work);
        }
        // Tested before the missing shape, so a patch over the limit is recorded as refused
        // instead of merely logged. The loop then ends and later patches are not built, while the
        // rest of the world still is.
        if (work.over_limit) {
            world.refused_patch = CollisionWorldData::RefusedPatch{static_cast<std::uint32_t>(k), part.width,
                                                                   part.height};
            break;
        }
        if (!v0) {
            log::warn("brov_common::collision::build", "lump 24 patch {} ({}x{}) builds no collision", k, part.width,
                      part.height);
            continue;
        }
        if (v1 && patch_shapes_equal(*v0, *v1)) v1.reset();
        math::Vec3 lo = v0->mins;
        math::Vec3 hi = v0->maxs;
        if (v1) {
            for (int i = 0; i < 3; ++i) {
                // The item's box must cover both variants, as either may reach further; a NaN
                // bound in one does not displace a number in the other.
                lo[i] = patch_math::min_ignoring_nan(lo[i], v1->mins[i]);
                hi[i] = patch_math::max_ignoring_nan(hi[i], v1->maxs[i]);
            }
        }
        const auto index = static_cast<std::uint32_t>(world.patches.size());
        world.bvh_items.push_back({BVH_ITEM_PATCH, index, lo, hi});
        PatchCollision patch;
        patch.variant0 = std::move(*v0);
        patch.variant1 = std::move(v1);
        patch.content_flags = material.content_flags;
        patch.surface_flags = material.surface_flags;
        patch.patch_number = static_cast<std::uint32_t>(k);
        patch.model = m;
        world.patches.push_back(std::move(patch));
        if (m == 0) patch_map[k] = {1, index};
    }

    // Static models.
    world.static_triangles = statics.static_triangles;
    world.static_partitions = statics.static_partitions;
    for (const StaticModelPlacement& model : statics.static_models) {
        if (model.first_partition == model.end_partition) continue;
        GrowBox box;
        for (std::uint64_t pi = model.first_partition; pi < model.end_partition; ++pi) {
            const StaticPartition& part = statics.static_partitions[pi];
            if (!finite_box(part)) {
                // Without a finite box the bounds come from the vertices themselves, which need
                // only the model's placement and not the partition's rotation.
                for (std::uint64_t ti = part.first_triangle; ti < part.end_triangle; ++ti) {
                    for (const math::Vec3& v : statics.static_triangles[ti].vertices) box.add(to_world(model, v));
                }
                continue;
            }
            // The partition's box lies in its own rotated and shifted frame. Each corner is
            // brought back by subtracting the translation first and then applying the conjugate
            // rotation; the reverse order would give a different point.
            const math::Quat conj = math::quat_conjugate(part.rotation);
            for (int corner = 0; corner < 8; ++corner) {
                // The three bits of `corner` choose max or min per axis: corner 5 takes max x, min
                // y and max z.
                const math::Vec3 c{(corner & 1) != 0 ? part.maxs[0] : part.mins[0],
                               (corner & 2) != 0 ? part.maxs[1] : part.mins[1],
                               (corner & 4) != 0 ? part.maxs[2] : part.mins[2]};
                const math::Vec3 local{c[0] - part.translation[0], c[1] - part.translation[1],
                                   c[2] - part.translation[2]};
                box.add(to_world(model, math::rotate_by_quat(conj, local)));
            }
        }
        // Happens when the partitions had no finite box and no triangles. The index below is taken
        // from the world's list, so skipped models leave no gaps in it.
        if (box.empty()) continue;
        const auto index = static_cast<std::uint32_t>(world.static_models.size());
        world.static_models.push_back({model.first_partition, model.end_partition, model.origin,
                                       inverse_axis_of(model.axis)});
        world.bvh_items.push_back({BVH_ITEM_STATIC_MODEL, index, widened(box.mins, -0.25f), widened(box.maxs, 0.25f)});
    }

    // The per-model lists come before the hierarchy, whose summary bytes read
    // the pieces' owners.
    world.submodel_enabled = AtomicBytes(model_count, 1);
    world.submodel_moved = AtomicBytes(model_count, 0);
    world.submodel_owner.assign(model_count, ENTITY_NUM_WORLD);
    world.submodel_contents.assign(model_count, 0xFFFFFFFFFFFFFFFFull);

    // Per-kind boxes, from the items before the hierarchy reorders them.
    std::vector<PieceBox> brush_boxes(world.brushes.size());
    std::vector<PieceBox> terrain_boxes(world.terrain.partitions.size());
    std::vector<PieceBox> patch_boxes(world.patches.size());
    // Items carry their index within their kind, which gives each box its slot. Static models fall
    // to the default case because the leaf walk is given boxes for the other three kinds only.
    for (const BvhItem& item : world.bvh_items) {
        switch (item.kind) {
        case BVH_ITEM_BRUSH: at(brush_boxes, item.index) = box_of(item); break;
        case BVH_ITEM_TERRAIN: at(terrain_boxes, item.index) = box_of(item); break;
        case BVH_ITEM_PATCH: at(patch_boxes, item.index) = box_of(item); break;
        default: break;
        }
    }

    build_world_bvh(world);

    world.leaf_walk = build_leaf_walk(map, brush_map, terrain_map, patch_map,
                                      PieceBoxes{brush_boxes, terrain_boxes, patch_boxes});
    const LeafWalkTables& tables = world.leaf_walk;
    // The callback reads `world.leaf_walk` through a reference, so the tables must be in place
    // before this call.
    world.terrain_triangle_in_leafs = terrain_triangle_in_leafs(
        world.terrain, world.terrain_partition_models, tables.present(),
        [&tables](const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t partition) {
            return box_leafs_all_hold(tables, mins, maxs, LEAF_ITEM_TERRAIN, partition);
        });
    return world;
}

}  // namespace brov::world
