/*
 * Places brush submodels, either as the map's own submodels displaced from home or as entity
 * models that borrow a submodel's brushes, and clips traces against them. The link functions
 * compute a placement first, then swap the record inside the list's update; traces check the
 * list's atomic flag, then read the list. trace_submodel and trace_entity_models both end in
 * clip_submodel_brushes, which moves the planes to an unrotated placement but carries the trace
 * into the home frame for a rotated one. The trace_hit functions at the end turn a finished
 * result's hit kind and index into an entity number or contents.
 */
#include "world/collision/entities.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "math/vec3.h"
#include "math/x87.h"
#include "world/collision/clip.h"
#include "world/collision/statics.h"

namespace brov::world {

namespace {

// Takes a vector from the model's frame to world space as a weighted sum of the axis rows. The
// inverse is the dot product with each row, which home_frame uses below, so the two must stay a
// matching pair.
math::Vec3 along_axis(const std::array<math::Vec3, 3>& axis, const math::Vec3& v) {
    math::Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = (v[0] * axis[0][i] + v[1] * axis[1][i]) + v[2] * axis[2][i];
    return out;
}

// Touching boxes count as meeting. The negated form makes a NaN bound fail the test, so such a box
// is passed over.
bool meets(const math::Vec3& lo, const math::Vec3& hi, const math::Vec3& mins, const math::Vec3& maxs) {
    for (int i = 0; i < 3; ++i) {
        if (!(maxs[i] >= lo[i] && mins[i] <= hi[i])) return false;
    }
    return true;
}

// Tells the clip functions whether the hit already in the result lies on a brush of the same
// submodel. The kind is tested first because hit_index indexes other tables for other kinds.
bool same_model_hit(const CollisionWorld& world, const TraceResult& result, std::uint32_t model) {
    return result.hit_kind == TraceHit::Brush && at(world.brushes, result.hit_index).model == model;
}

// Expects p and q to be capsule centres, with shape.centre already added. half_height runs from
// the centre to the top and includes the rounded end: maxs z 72 with centre z 36 gives 36,
// whatever the radius.
TerrainCapsule capsule_between(const math::Vec3& p, const math::Vec3& q, const TraceShape& shape) {
    TerrainCapsule capsule;
    capsule.start = p;
    capsule.end = q;
    for (int i = 0; i < 3; ++i) capsule.delta[i] = q[i] - p[i];
    capsule.delta_length_squared = math::dot_xy_then_z(capsule.delta, capsule.delta);
    capsule.radius = shape.radius;
    capsule.half_height = shape.maxs[2] - shape.centre[2];
    return capsule;
}

}  // namespace

// Finds the world box of a turned submodel by turning all eight corners of its box, which is
// relative to the origin, and taking their extremes. The result encloses the turned box and may be
// larger than it.
ModelPlacement compute_model_placement(const SubmodelCollision& submodel, const math::Vec3& origin,
                                       const math::Vec3& angles) {
    ModelPlacement placement;
    placement.origin = origin;
    const math::Axis axis =
        math::radians_to_axis(math::deg_to_rad_x87(angles[0]), math::deg_to_rad_x87(angles[1]), math::deg_to_rad_x87(angles[2]));
    for (int r = 0; r < 3; ++r) placement.axis[r] = axis[r];
    // The first corner seeds both bounds; without this the initial zeros of mins and maxs would
    // count as a corner and stretch the box to the world origin.
    bool first = true;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of the corner number choose mins or maxs for each axis: corner 5 is binary 101,
        // so it takes maxs x, mins y and maxs z.
        const math::Vec3 c{(corner & 1) ? submodel.maxs[0] : submodel.mins[0],
                       (corner & 2) ? submodel.maxs[1] : submodel.mins[1],
                       (corner & 4) ? submodel.maxs[2] : submodel.mins[2]};
        math::Vec3 p{};
        for (int i = 0; i < 3; ++i) {
            p[i] = ((origin[i] + c[0] * axis[0][i]) + c[1] * axis[1][i]) + c[2] * axis[2][i];
        }
        for (int i = 0; i < 3; ++i) {
            if (first || p[i] < placement.mins[i]) placement.mins[i] = p[i];
            if (first || p[i] > placement.maxs[i]) placement.maxs[i] = p[i];
        }
        first = false;
    }
    // Only exact zeros count as unrotated. A yaw of 360 is marked rotated and takes the home-frame
    // path in clip_submodel_brushes.
    placement.rotated = (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) ? 0 : 1;
    return placement;
}

// Submodel 0 and numbers past the table are ignored. Home is an exact float comparison, so a
// submodel returned with a tiny offset stays on the moved list.
void link_entity(CollisionWorld& world, std::uint64_t n, const math::Vec3& origin, const math::Vec3& angles) {
    if (n == 0 || n >= world.submodels.size()) return;
    if (n >= world.submodel_moved.size()) internal_error("a submodel past the moved flags");
    const SubmodelCollision& submodel = world.submodels[n];
    const bool home = origin[0] == submodel.origin[0] && origin[1] == submodel.origin[1] &&
                      origin[2] == submodel.origin[2] && angles[0] == 0.0f && angles[1] == 0.0f &&
                      angles[2] == 0.0f;
    const ModelPlacement placement = home ? ModelPlacement{} : compute_model_placement(submodel, origin, angles);
    // The moved flag of the submodel changes inside the same update as its record, which keeps the
    // two in step for other writers. Erasing before adding leaves at most one record per submodel.
    world.moved_submodels.update(world.has_moved_submodels, [&](std::vector<MovedSubmodel>& list) {
        std::erase_if(list, [&](const MovedSubmodel& r) { return r.model == n; });
        if (home) {
            world.submodel_moved.store(n, 0);
            return;
        }
        world.submodel_moved.store(n, 1);
        list.push_back(MovedSubmodel{n, placement});
    });
}

// The check on n comes before the removal, so a call without a placement still needs a valid
// submodel number to clear the entity's records. That number need not match the submodel of the
// records being cleared.
void link_entity_model(CollisionWorld& world, std::uint32_t e, std::uint64_t n,
                       const std::optional<EntityModelPlacement>& placement) {
    if (n == 0 || n >= world.submodels.size()) return;
    std::optional<EntityModel> record;
    if (placement) {
        record = EntityModel{n, e, placement->contents,
                             compute_model_placement(world.submodels[n], placement->origin, placement->angles)};
    }
    world.entity_models.update(world.has_entity_models, [&](std::vector<EntityModel>& list) {
        // Records are matched by entity alone, so linking an entity to another submodel drops the
        // old one too. The new record goes to the end of the list, and trace_entity_models visits
        // records in list order.
        std::erase_if(list, [&](const EntityModel& r) { return r.entity_num == e; });
        if (record) list.push_back(*record);
    });
}

// Returns a copy of the removed record, or nothing when the entity has none.
std::optional<EntityModel> unlink_entity_model(CollisionWorld& world, std::uint32_t e) {
    std::optional<EntityModel> removed;
    world.entity_models.update(world.has_entity_models, [&](std::vector<EntityModel>& list) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const EntityModel& r) { return r.entity_num == e; });
        if (it == list.end()) return;
        removed = *it;
        list.erase(it);
    });
    return removed;
}

TraceResult trace_submodel(const CollisionWorld& world, std::uint64_t n, const math::Vec3& start, const math::Vec3& end,
                           const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    grow_traced_bounds(start, end, mins, maxs);
    TraceResult result = fresh_trace_result(end);
    // Submodel 0, an unknown number or a disabled submodel gives the fresh, clear result.
    if (n == 0 || n >= world.submodels.size() || world.submodel_enabled.load(n, 1) == 0) return result;
    std::optional<ModelPlacement> placement;
    // The flag spares the lock when no submodel has moved. The placement is copied out so that
    // clipping runs after the read has ended and holds no pointer into the list.
    if (world.has_moved_submodels.load(std::memory_order_acquire) != 0) {
        world.moved_submodels.read([&](const std::vector<MovedSubmodel>& list) {
            for (const MovedSubmodel& r : list) {
                if (r.model == n) {
                    placement = r.placement;
                    break;
                }
            }
        });
    }
    TraceShape shape;
    shape.kind = TraceShape::Kind::Box;
    shape.mins = mins;
    shape.maxs = maxs;
    clip_submodel_brushes(world, n, placement ? &*placement : nullptr, start, end, shape, mask, result);
    result.endpos = interpolated_endpos(start, end, result.fraction);
    return result;
}

// Re-expresses each plane relative to the home origin, turns its normal and adds the new origin. A
// face at x 210 has normal (-1, 0, 0) and dist -210; with home x 110 the relative dist is -100,
// and at x 10 the result is -110, a face at x 110. The planes must not view `out`, which is
// cleared first.
void translate_brush_planes(std::span<const CollisionPlane> planes, const ModelPlacement& placement,
                            const math::Vec3& home_origin, std::vector<CollisionPlane>& out) {
    out.clear();
    for (const CollisionPlane& plane : planes) {
        CollisionPlane moved;
        moved.normal = along_axis(placement.axis, plane.normal);
        moved.dist = math::dot_xy_then_z(moved.normal, placement.origin) + (plane.dist - math::dot_xy_then_z(plane.normal, home_origin));
        out.push_back(moved);
    }
}

// Tightens `result` in place, so a hit already in it limits what later brushes can add. Brushes
// sharing no contents bit with the mask are skipped.
void clip_submodel_brushes(const CollisionWorld& world, std::uint64_t n, const ModelPlacement* placement,
                           const math::Vec3& start, const math::Vec3& end, const TraceShape& shape, std::uint32_t mask,
                           TraceResult& result) {
    const SubmodelCollision& submodel = at(world.submodels, n);
    if (submodel.first_brush > submodel.end_brush || submodel.end_brush > world.brushes.size()) {
        internal_error("a submodel past the brushes");
    }
    const std::uint8_t variant = world.collision_variant;
    const bool above_zero = result.fraction > 0.0f;
    const bool capsule = shape.kind == TraceShape::Kind::Capsule;
    // Once the fraction drops to zero nothing can be nearer and the loop ends. A result that
    // arrives at zero does not trigger this, so its brushes are still clipped.
    const auto stopped = [&] { return above_zero && result.fraction <= 0.0f; };

    // Turning two points is done once, whereas turning planes would be repeated for each brush. A
    // rigid move keeps proportions, so the fraction found in the home frame holds in world space.
    // The box extents are not turned: the box is aligned to the model's axes here.
    if (placement != nullptr && placement->rotated != 0) {
        const auto home_frame = [&](const math::Vec3& point) {
            math::Vec3 p{};
            // Subtracts the placed origin, undoes the rotation by dotting with the axis rows, then
            // adds the home origin, because the brush planes are stored at the home position.
            for (int i = 0; i < 3; ++i) p[i] = point[i] + shape.centre[i] - placement->origin[i];
            math::Vec3 out{};
            for (int i = 0; i < 3; ++i) out[i] = submodel.origin[i] + static_cast<float>(math::dot_xy_then_z_in_double(p, placement->axis[i]));
            return out;
        };
        const math::Vec3 ps = home_frame(start);
        const math::Vec3 qs = home_frame(end);
        const TerrainCapsule moving = capsule_between(ps, qs, shape);
        for (std::uint32_t b = submodel.first_brush; b < submodel.end_brush; ++b) {
            if (stopped()) break;
            const CollisionBrush& brush = world.brushes[b];
            if ((brush.contents & mask) == 0) continue;
            // Asked again for each brush, since the previous clip may have replaced the hit.
            const bool same = same_model_hit(world, result, brush.model);
            if (capsule) {
                clip_capsule_brush(result, moving, shape.offset, brush.planes, brush.side_surface_flags,
                                   TraceHit::Brush, b, variant, same);
            } else {
                clip_box_brush(result, ps, qs, shape.mins, shape.maxs, brush.planes, brush.side_surface_flags,
                               TraceHit::Brush, b, variant, same);
            }
        }
        // The normal was found in the home frame and must be turned to world space. The range
        // check leaves alone a hit the caller brought in from another submodel's brush, whose
        // normal is already in world space.
        if (result.hit_kind == TraceHit::Brush && result.hit_index >= submodel.first_brush &&
            result.hit_index < submodel.end_brush) {
            result.normal = along_axis(placement->axis, result.normal);
        }
        return;
    }

    std::vector<CollisionPlane> moved;
    std::vector<CollisionPlane> grown;
    math::Vec3 cs{};
    math::Vec3 ce{};
    for (int i = 0; i < 3; ++i) {
        cs[i] = start[i] + shape.centre[i];
        ce[i] = end[i] + shape.centre[i];
    }
    for (std::uint32_t b = submodel.first_brush; b < submodel.end_brush; ++b) {
        if (stopped()) break;
        const CollisionBrush& brush = world.brushes[b];
        if ((brush.contents & mask) == 0) continue;
        std::span<const CollisionPlane> planes = brush.planes;
        if (placement != nullptr) {
            // `planes` views `moved` until the next brush refills it, so the span must not be kept
            // beyond this iteration.
            translate_brush_planes(brush.planes, *placement, submodel.origin, moved);
            planes = moved;
        }
        if (!capsule) {
            clip_box_brush(result, start, end, shape.mins, shape.maxs, planes, brush.side_surface_flags,
                           TraceHit::Brush, b, variant, same_model_hit(world, result, brush.model));
            continue;
        }
        // The capsule is clipped as a centre point, so each plane is pushed out by the radius
        // instead. The copy is needed because the planes may belong to the shared, read-only
        // world.
        grown.assign(planes.begin(), planes.end());
        for (CollisionPlane& plane : grown) plane.dist += shape.radius;
        clip_trace_to_planes(result, cs, ce, grown, brush.side_surface_flags, shape.offset, TraceHit::Brush, b);
    }
}

void trace_entity_models(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                         const TraceShape& shape, std::uint32_t mask, bool skip, std::uint32_t pass_entity,
                         TraceResult& result) {
    if (world.has_entity_models.load(std::memory_order_acquire) == 0) return;
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        // The swept box is widened by one unit on each side, so models just beside the path still
        // reach the exact clip.
        lo[i] = std::min(start[i], end[i]) + shape.mins[i] - 1.0f;
        hi[i] = std::max(start[i], end[i]) + shape.maxs[i] + 1.0f;
    }
    world.entity_models.read([&](const std::vector<EntityModel>& list) {
        float best = result.fraction;
        for (const EntityModel& record : list) {
            if ((record.contents & mask) == 0) continue;
            if (skip && record.entity_num == pass_entity) continue;
            if (!meets(lo, hi, record.placement.mins, record.placement.maxs)) continue;
            // Each record gets its own result. Two entities may share one submodel, and clipping
            // both into one result would lose whose hit it is and could turn the same normal
            // twice.
            TraceResult fresh = fresh_trace_result(end);
            clip_submodel_brushes(world, record.model, &record.placement, start, end, shape, mask, fresh);
            // The comparison is strict, so on equal fractions the earlier record wins; an allsolid
            // result replaces the current one regardless. The startsolid flag is merged first
            // because the assignment overwrites it.
            if (fresh.allsolid != 0 || fresh.fraction < best) {
                const std::uint8_t startsolid = result.startsolid != 0 || fresh.startsolid != 0 ? 1 : 0;
                result = fresh;
                result.entity_known = (fresh.fraction < 1.0f || fresh.startsolid != 0) ? 1 : 0;
                result.entity_num = record.entity_num;
                result.startsolid = startsolid;
                best = fresh.fraction;
            } else if (fresh.startsolid != 0) {
                // A farther hit passes on only its startsolid: with best at 0.25 and a fresh 0.5
                // that starts inside, the 0.25 hit and its entity stay.
                result.startsolid = 1;
            }
            if (fresh.allsolid != 0) break;
        }
    });
}

// An entity recorded by trace_entity_models wins over the hit kind. Brush, terrain and patch hits
// are traced to their submodel, and that submodel's owner is the answer.
std::uint32_t trace_hit_entity_num(const CollisionWorld& world, const TraceResult& result) {
    if (result.entity_known == 1) return result.entity_num;
    std::uint64_t model = 0;
    switch (result.hit_kind) {
        case TraceHit::Entity:
            return result.hit_index;
        case TraceHit::Nothing:
            // A NaN fraction fails the comparison and counts as no hit.
            return result.fraction < 1.0f ? ENTITY_NUM_WORLD : ENTITY_NUM_NONE;
        case TraceHit::Brush:
            model = at(world.brushes, result.hit_index).model;
            break;
        case TraceHit::TerrainTriangle: {
            const auto& parts = world.terrain.partitions;
            // The last partition starting at or before the triangle.
            const auto it = std::upper_bound(parts.begin(), parts.end(), result.hit_index,
                                             [](std::uint32_t t, const TerrainPartition& p) { return t < p.first_triangle; });
            // With partitions starting at triangles 0, 10 and 25, triangle 12 makes the search
            // stop at 25, and one step back gives position 1. The list must be sorted by
            // first_triangle; a triangle before the first start falls to position 0.
            const std::size_t position = it == parts.begin() ? 0 : static_cast<std::size_t>(it - parts.begin()) - 1;
            model = position < world.terrain_partition_models.size() ? world.terrain_partition_models[position] : 0;
            break;
        }
        case TraceHit::TerrainPartition:
            model = at(world.terrain_partition_models, result.hit_index);
            break;
        case TraceHit::Patch:
            model = at(world.patches, result.hit_index).model;
            break;
        case TraceHit::Triangle:
        case TraceHit::ClipWorld:
            return ENTITY_NUM_WORLD;
    }
    return world.submodel_owner_at(static_cast<std::size_t>(model));
}

std::uint32_t entity_model_handle(const CollisionWorld& /*world*/, const TraceResult& result) {
    return result.surface_flags;
}

std::uint32_t trace_hit_contents(const CollisionWorld& world, const TraceResult& result) {
    // A submodel's contents override applies to hits on the submodel itself, not to an entity
    // model borrowing its brushes. All bits set means no override, which is why the table is wider
    // than the 32-bit contents returned.
    if (result.entity_known == 0 &&
        (result.hit_kind == TraceHit::Brush || result.hit_kind == TraceHit::Patch)) {
        const std::uint32_t model = result.hit_kind == TraceHit::Brush ? at(world.brushes, result.hit_index).model
                                                                       : at(world.patches, result.hit_index).model;
        if (model != 0 && model < world.submodel_contents.size() &&
            world.submodel_contents[model] != 0xFFFFFFFFFFFFFFFFull) {
            return static_cast<std::uint32_t>(world.submodel_contents[model]);
        }
    }
    switch (result.hit_kind) {
        case TraceHit::Brush:
            return at(world.brushes, result.hit_index).contents;
        case TraceHit::TerrainTriangle:
            return at(world.terrain_triangle_contents, result.hit_index);
        case TraceHit::Patch:
            return at(world.patches, result.hit_index).content_flags;
        case TraceHit::Triangle:
            return at(world.static_triangles, result.hit_index).contents;
        case TraceHit::ClipWorld:
            // For a clip map hit, hit_index holds the contents themselves, not an index.
            return result.hit_index;
        case TraceHit::Nothing:
        case TraceHit::TerrainPartition:
        case TraceHit::Entity:
            return 0;
    }
    return 0;
}

}  // namespace brov::world
