/*
 * Answers what a moving box, capsule or line hits in a collision world, and what a still box or a
 * point lies in. The moving traces go through trace_world, which passes one TraceResult from piece
 * to piece so that later pieces work against the nearest hit so far; the short wrappers only fix
 * its mask, static model, pass and box arguments. The still tests repeat the clip map and walk
 * steps in trace_world_only, and box_in_solid then adds the movable pieces. point_contents instead
 * gathers content bits with an OR, so there the order of pieces does not affect the answer.
 */
#include "world/collision/query.h"

#include <algorithm>
#include <vector>

#include "base/internal_error.h"
#include "math/vec3.h"
#include "world/collision/bvh_walk.h"
#include "world/collision/clip.h"
#include "world/collision/clip_world.h"
#include "world/collision/entities.h"
#include "world/collision/statics.h"
#include "world/collision/walk.h"

namespace brov::world {

namespace {

// Both ends are inclusive. The negated test also rejects a NaN coordinate, which fails both
// comparisons.
bool box_holds(const math::Vec3& mins, const math::Vec3& maxs, const math::Vec3& p) {
    for (int i = 0; i < 3; ++i) {
        if (!(p[i] >= mins[i] && p[i] <= maxs[i])) return false;
    }
    return true;
}

// A point exactly on a plane counts as inside, and an empty plane list holds any point, so callers
// test the bounds as well.
bool inside_planes(std::span<const CollisionPlane> planes, const math::Vec3& p) {
    for (const CollisionPlane& plane : planes) {
        if (!(plane.dist >= math::dot_xy_then_z(plane.normal, p))) return false;
    }
    return true;
}

bool volume_holds(const std::vector<ConvexVolume>& volumes, const math::Vec3& p) {
    for (const ConvexVolume& v : volumes) {
        if (box_holds(v.mins, v.maxs, p) && inside_planes(v.planes, p)) return true;
    }
    return false;
}

// Overwrites the hit fields instead of merging them, so it has to run first, on a fresh result;
// run after another step it would erase a nearer hit. The end position is not touched.
void clip_world_step(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                     const math::Vec3& maxs, std::uint32_t mask, TraceResult& result) {
    if (!world.clip_world) return;
    const ClipTraceResult r = world.clip_world->clipmap_trace_box(start, end, mins, maxs, mask);
    result.fraction = r.fraction;
    result.normal = r.normal;
    result.surface_flags = r.surface_flags;
    result.startsolid = r.startsolid;
    result.allsolid = r.allsolid;
    // For this hit kind hit_index carries the contents bits and is not an index into any list;
    // pm_trace_cod2 reads them back from there.
    if (r.fraction < 1.0f || r.startsolid != 0) {
        result.hit_kind = TraceHit::ClipWorld;
        result.hit_index = r.contents;
    }
}

// A placed copy's result replaces the trace's when it is all solid or
// nearer; otherwise only its startsolid carries over.
void merge_copy_result(TraceResult& result, const TraceResult& r) {
    // The comparison is strict, so at equal fractions the earlier hit stays. With 0.4 held and a
    // copy at 0.6 that starts solid, the fraction stays 0.4 and only startsolid becomes 1.
    if (r.allsolid != 0 || result.fraction > r.fraction) {
        // Both flags are joined before the overwrite, so a start in solid found by an earlier
        // piece is not lost when a nearer copy takes over.
        const std::uint8_t startsolid = (result.startsolid != 0 || r.startsolid != 0) ? 1 : 0;
        result.entity_known = r.entity_known;
        result.entity_num = r.entity_num;
        result.hit_kind = r.hit_kind;
        result.hit_index = r.hit_index;
        result.fraction = r.fraction;
        result.endpos = r.endpos;
        result.normal = r.normal;
        result.surface_flags = r.surface_flags;
        result.hit_fraction = r.hit_fraction;
        result.startsolid = startsolid;
        result.allsolid = r.allsolid;
    } else if (r.startsolid != 0) {
        result.startsolid = 1;
    }
}

TraceShape box_shape(const math::Vec3& mins, const math::Vec3& maxs) {
    TraceShape shape;
    shape.kind = TraceShape::Kind::Box;
    shape.mins = mins;
    shape.maxs = maxs;
    return shape;
}

// Moves the point into the copy's own frame, so that the world's brushes can be tested where they
// are stored. The origin is taken off first, then each row of the axis is dotted with the offset:
// with rows (0,1,0), (-1,0,0), (0,0,1) an offset of (10,0,0) becomes (0,-10,0).
math::Vec3 into_copy_frame(const PlacedCopy& record, const math::Vec3& point) {
    math::Vec3 a{};
    for (int i = 0; i < 3; ++i) a[i] = point[i] - record.origin[i];
    if (record.rotated == 0) return a;
    math::Vec3 moved{};
    for (int i = 0; i < 3; ++i) {
        const math::Vec3 row{record.axis[static_cast<std::size_t>(3 * i)], record.axis[static_cast<std::size_t>(3 * i + 1)],
                         record.axis[static_cast<std::size_t>(3 * i + 2)]};
        moved[i] = static_cast<float>(math::dot_xy_then_z_in_double(row, a));
    }
    return moved;
}

}  // namespace

std::vector<ClipBounds> gather_flagged_brush_bounds(const CollisionWorld& world) {
    if (!world.clip_world) return {};
    return world.clip_world->flagged_brush_bounds();
}

TraceResult trace_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::uint32_t mask, std::uint8_t static_models, const TracePass& pass,
                        std::uint8_t box) {
    TraceRequest request;
    request.start = start;
    request.end = end;
    request.mins = mins;
    request.maxs = maxs;
    request.mask = mask;
    request.static_models = static_models;
    request.pass = pass;
    request.box = box;
    return trace_world(world, request);
}

// The steps share `result`, and their order matters: the clip map step overwrites it, the later
// ones refine it, and the end position is computed last from the final fraction.
TraceResult trace_world(const CollisionWorld& world, const TraceRequest& request) {
    const math::Vec3& start = request.start;
    const math::Vec3& end = request.end;
    const std::uint32_t mask = request.mask;
    // The two kinds of pass exclude different things: a model pass skips one moved submodel, an
    // entity pass skips placed copies with that entity number and is handed on to the entity
    // models.
    const bool has_pass_model = request.pass.kind == TracePass::Kind::Model;
    const bool has_pass_entity = request.pass.kind == TracePass::Kind::Entity;

    const CapsuleShape capsule = capsule_shape(request.mins, request.maxs, request.box);
    if (request.box == 0) {
        grow_traced_bounds(start, end, request.mins, request.maxs);
    } else {
        const math::Vec3& h = capsule.half_extents;
        // With a non-zero box the bounds are a cube around the capsule's centre, reaching twice
        // the largest half extent each way: half extents (15, 15, 35) give 70 on each axis.
        const float d = 2.0f * std::max(std::max(h[0], h[1]), h[2]);
        math::Vec3 lo{};
        math::Vec3 hi{};
        for (int i = 0; i < 3; ++i) {
            lo[i] = capsule.centre[i] - d;
            hi[i] = capsule.centre[i] + d;
        }
        grow_traced_bounds(start, end, lo, hi);
    }

    TraceResult result = fresh_trace_result(end);
    clip_world_step(world, start, end, request.mins, request.maxs, mask, result);

    const TraceWork work = make_trace_work(request, capsule);
    walk_trace_leafs(world, work, result);
    // Taken after the clip map and the walk but before the remaining pieces, so the end position
    // below can tell whether one of those shortened the trace further.
    const float walk_fraction = result.fraction;

    // Only the exact value 1 turns static models on; another non-zero value leaves them out.
    if (request.static_models == 1 && world.static_models_root != NO_STATIC_MODELS_ROOT) {
        clip_static_models(world, world.static_models_root, work, result);
    }

    const TraceShape shape = trace_shape(request, capsule);
    if (world.has_moved_submodels.load(std::memory_order_acquire) != 0) {
        world.moved_submodels.read([&](const std::vector<MovedSubmodel>& list) {
            for (const MovedSubmodel& record : list) {
                math::Vec3 lo{};
                math::Vec3 hi{};
                for (int i = 0; i < 3; ++i) {
                    // The swept bounds reach only as far as the nearest hit so far, so they are
                    // worked out again for each record. From x 0 to 100 at fraction 0.5, with mins
                    // -15 and maxs 15, they run from -16 to 66, including the extra unit on each
                    // side.
                    const float cur = start[i] + result.fraction * (end[i] - start[i]);
                    lo[i] = std::min(start[i], cur) + request.mins[i] - 1.0f;
                    hi[i] = std::max(start[i], cur) + request.maxs[i] + 1.0f;
                }
                bool meets = true;
                for (int i = 0; i < 3; ++i) {
                    if (!(record.placement.maxs[i] >= lo[i] && record.placement.mins[i] <= hi[i])) meets = false;
                }
                if (!meets) continue;
                if (world.submodel_enabled.load(record.model, 1) == 0) continue;
                if (has_pass_model && request.pass.model == record.model) continue;
                clip_submodel_brushes(world, record.model, &record.placement, start, end, shape, mask, result);
            }
        });
    }

    if (world.has_placed_copies.load(std::memory_order_acquire) != 0) {
        world.placed_copies.read([&](const std::vector<PlacedCopy>& list) {
            for (const PlacedCopy& record : list) {
                if ((record.contents & mask) == 0) continue;
                // Once the trace is all solid, the rest of the copies are not tested.
                if (result.allsolid != 0) break;
                if (has_pass_entity && record.entity_num == request.pass.entity) continue;
                // A copy is clipped into a result of its own, so it must be merged; the submodel
                // step above writes into `result` directly.
                const TraceResult r = clip_entity_model(world, record, start, end, request.mins, request.maxs, mask,
                                                        request.box, 0);
                merge_copy_result(result, r);
            }
        });
    }

    trace_entity_models(world, start, end, shape, mask, has_pass_entity, request.pass.entity, result);

    const double f = result.fraction;
    // Variant 1 rounds intermediate values to float where the others keep double. Dropping a cast
    // here changes the last bits of the end position.
    const bool variant1 = world.collision_variant == 1;
    for (int i = 0; i < 3; ++i) {
        const double s = start[i];
        double d = 0.0;
        // A hit by a later piece uses end minus start directly. Otherwise, a full miss included,
        // the difference is taken between the two points shifted by the capsule's centre, which
        // rounds differently. Apart from rounding both agree: from 0 to 100 at fraction 0.25
        // either gives 25.
        if (result.fraction < walk_fraction) {
            d = static_cast<double>(end[i]) - s;
            if (variant1) d = static_cast<float>(d);
        } else {
            double a = static_cast<double>(end[i]) + static_cast<double>(capsule.centre[i]);
            if (variant1) a = static_cast<float>(a);
            const float b = capsule.centre[i] + start[i];
            d = static_cast<float>(a - static_cast<double>(b));
        }
        result.endpos[i] = static_cast<float>(s + f * d);
    }
    return result;
}

// Includes static models, which trace_box leaves out; the two are otherwise the same.
TraceResult trace_box_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                            const math::Vec3& maxs, std::uint32_t mask) {
    return trace_world(world, start, end, mins, maxs, mask, 1, TracePass::nothing(), 0);
}

TraceResult trace_box(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                      const math::Vec3& maxs, std::uint32_t mask) {
    return trace_world(world, start, end, mins, maxs, mask, 0, TracePass::nothing(), 0);
}

TraceResult trace_point_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end) {
    // An attached clip map supplies its own default mask; the constant serves only worlds without
    // one.
    const std::uint32_t mask = world.clip_world ? world.clip_world->clip_world_default_mask() : DEFAULT_POINT_MASK;
    return trace_world(world, start, end, math::Vec3{}, math::Vec3{}, mask, 1, TracePass::nothing(), 0);
}

TraceResult trace_line_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                             std::uint32_t mask, std::uint8_t static_models) {
    return trace_world(world, start, end, math::Vec3{}, math::Vec3{}, mask, static_models, TracePass::nothing(), 0);
}

// Unlike trace_point_world, the mask stays the same whether or not a clip map is attached.
TraceResult trace_point_mask_2802091(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end) {
    return trace_world(world, start, end, math::Vec3{}, math::Vec3{}, 0x2802091u, 1, TracePass::nothing(), 0);
}

TraceResult forward_walk_trace(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask, const TracePass& pass) {
    return trace_world(world, start, end, mins, maxs, mask, 0, pass, 0);
}

TraceResult trace_line_world_with(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                                  std::uint32_t mask, std::uint8_t static_models, const TracePass& pass) {
    return trace_world(world, start, end, math::Vec3{}, math::Vec3{}, mask, static_models, pass, 0);
}

// The wrapper that sets the box argument to 1; the others here pass 0.
TraceResult trace_axial_box(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                            const math::Vec3& maxs, std::uint32_t mask, const TracePass& pass) {
    return trace_world(world, start, end, mins, maxs, mask, 0, pass, 1);
}

TraceResult trace_box_player_solid(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                                   const math::Vec3& mins, const math::Vec3& maxs) {
    return trace_world(world, start, end, mins, maxs, PLAYER_SOLID_MASK, 0, TracePass::nothing(), 0);
}

// Start and end are the same point, so the sweep has no length and callers here read startsolid.
// Static models, moved submodels, placed copies and entity models are not visited by separate
// steps as they are in trace_world.
TraceResult trace_world_only(const CollisionWorld& world, const math::Vec3& point, const math::Vec3& mins,
                             const math::Vec3& maxs, std::uint32_t mask, std::uint8_t world_only) {
    grow_traced_bounds(point, point, mins, maxs);
    TraceResult result = fresh_trace_result(point);
    // Must come before the walk, since it overwrites the result's hit fields.
    clip_world_step(world, point, point, mins, maxs, mask, result);
    TraceRequest request;
    request.start = point;
    request.end = point;
    request.mins = mins;
    request.maxs = maxs;
    request.mask = mask;
    request.box = 1;
    TraceWork work = make_trace_work(request);
    // The request has no field set for this, so it goes on the work after that is built and before
    // the walk starts.
    work.world_only = world_only;
    walk_trace_leafs(world, work, result);
    return result;
}

bool trace_world_only_result(const CollisionWorld& world, const math::Vec3& point, const math::Vec3& mins,
                             const math::Vec3& maxs, std::uint32_t mask) {
    return trace_world_only(world, point, mins, maxs, mask, 1).startsolid != 0;
}

// Stops at the first piece that reports a start in solid. There is no pass argument, so a caller
// cannot exclude its own model or entity.
bool box_in_solid(const CollisionWorld& world, const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                  std::uint32_t mask) {
    if (trace_world_only(world, point, mins, maxs, mask, 0).startsolid != 0) return true;
    const TraceShape shape = box_shape(mins, maxs);
    bool solid = false;
    if (world.has_moved_submodels.load(std::memory_order_acquire) != 0) {
        world.moved_submodels.read([&](const std::vector<MovedSubmodel>& list) {
            for (const MovedSubmodel& record : list) {
                if (world.submodel_enabled.load(record.model, 1) == 0) continue;
                // A fresh result for each record keeps one submodel's outcome from affecting the
                // next test.
                TraceResult r = fresh_trace_result(point);
                clip_submodel_brushes(world, record.model, &record.placement, point, point, shape, mask, r);
                if (r.startsolid != 0) {
                    solid = true;
                    // This leaves only the lambda, so the answer travels out through `solid` and
                    // is checked after the read ends.
                    return;
                }
            }
        });
        if (solid) return true;
    }
    if (world.has_placed_copies.load(std::memory_order_acquire) != 0) {
        world.placed_copies.read([&](const std::vector<PlacedCopy>& list) {
            for (const PlacedCopy& record : list) {
                if ((record.contents & mask) == 0) continue;
                if (clip_entity_model(world, record, point, point, mins, maxs, mask, 1, 0).startsolid != 0) {
                    solid = true;
                    return;
                }
            }
        });
        if (solid) return true;
    }
    TraceResult r = fresh_trace_result(point);
    trace_entity_models(world, point, point, shape, mask, false, 0, r);
    return r.startsolid != 0;
}

// Overlapping brushes all add their bits, so the walk looks at each leaf whose bounds hold the
// point instead of settling for the first brush found.
std::uint32_t contents_in_tree(const CollisionWorld& world, std::uint32_t node_index, const math::Vec3& point,
                               std::uint8_t world_only) {
    std::uint32_t contents = 0;
    const auto enter = [&](std::uint32_t index, const BvhNode& node) {
        // Refusing the static models root cuts off the whole subtree under it.
        return index != world.static_models_root && box_holds(node.mins, node.maxs, point);
    };
    const auto leaf = [&](std::uint32_t, const BvhNode& node) {
        for (std::uint32_t k = 0; k < node.count; ++k) {
            const BvhItem& item = at(world.bvh_items, static_cast<std::size_t>(node.first) + k);
            if (item.kind != BVH_ITEM_BRUSH) continue;
            if (!box_holds(item.mins, item.maxs, point)) continue;
            const CollisionBrush& brush = at(world.brushes, item.index);
            if (world.submodel_enabled.load(brush.model, 1) == 0) continue;
            if (world_only != 0 && brush.model != 0) continue;
            // A moved submodel's stored planes describe its old place, so it is skipped here;
            // point_contents tests it at its present placement.
            if (world.submodel_moved.load(brush.model, 0) != 0) continue;
            if (inside_planes(brush.planes, point)) contents |= brush.contents;
        }
        return true;
    };
    for_each_bvh_leaf(world, node_index, BvhChildOrder::stored(), enter, leaf);
    return contents;
}

// The content bits come from the volumes, the clip map, the world tree, the placed copies and the
// moved submodels, in that order. Entity models and static models add nothing.
std::uint32_t point_contents(const CollisionWorld& world, const math::Vec3& point) {
    grow_traced_bounds(point, point, math::Vec3{}, math::Vec3{});
    std::uint32_t contents = 0;
    // These volumes carry no contents of their own: being in either list stands for one fixed bit,
    // bit 5 or bit 31.
    if (volume_holds(world.bit5_volumes, point)) contents |= 0x20u;
    if (volume_holds(world.bit31_volumes, point)) contents |= 0x80000000u;
    if (world.clip_world) contents |= world.clip_world->clipmap_point_contents(point);
    // Node 0 is the root for the walks below, so an empty tree ends here, before the copies and
    // moved submodels are looked at.
    if (world.bvh_nodes.empty()) return contents;
    contents |= contents_in_tree(world, 0, point, 0);
    if (world.has_placed_copies.load(std::memory_order_acquire) != 0) {
        world.placed_copies.read([&](const std::vector<PlacedCopy>& list) {
            for (const PlacedCopy& record : list) {
                if (record.contents == 0) continue;
                // Each copy is the world tree seen from another frame. The last argument limits it
                // to brushes of model 0, so submodels are not repeated in every copy. The record's
                // own contents only decide whether it is tested; the bits come from the brushes.
                contents |= contents_in_tree(world, 0, into_copy_frame(record, point), 1);
            }
        });
    }
    if (world.has_moved_submodels.load(std::memory_order_acquire) != 0) {
        world.moved_submodels.read([&](const std::vector<MovedSubmodel>& list) {
            // Scratch space shared by the brushes of all records, which saves an allocation for
            // each brush.
            std::vector<CollisionPlane> moved;
            for (const MovedSubmodel& record : list) {
                if (!box_holds(record.placement.mins, record.placement.maxs, point)) continue;
                if (world.submodel_enabled.load(record.model, 1) == 0) continue;
                const SubmodelCollision& submodel = at(world.submodels, record.model);
                // end_brush is one past the last brush, so equal values mean an empty submodel.
                for (std::uint32_t b = submodel.first_brush; b < submodel.end_brush; ++b) {
                    const CollisionBrush& brush = at(world.brushes, b);
                    // Here the planes are moved to the point's frame, the reverse of the placed
                    // copies, where the point is moved.
                    translate_brush_planes(brush.planes, record.placement, submodel.origin, moved);
                    if (inside_planes(moved, point)) contents |= brush.contents;
                }
            }
        });
    }
    return contents;
}

}  // namespace brov::world
