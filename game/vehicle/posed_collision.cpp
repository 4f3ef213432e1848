/*
 * Turns a vehicle's current pose into collision triangles and traces segments against them. The
 * pose values form a key; while key and model name stay the same, the cached triangle and piece
 * lists are shared again, and only rotation and origin are read anew. The gathering step wraps
 * these lists with driver, box and axis into one shape per hittable vehicle. The trace then moves
 * the segment into model space instead of moving the triangles into the world, which is what lets
 * a driving vehicle keep its lists.
 */
#include "game/vehicle/posed_collision.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "game/entity/live_handle.h"
#include "game/host/game_host.h"
#include "game/vehicle/model_bounds.h"
#include "game/vehicle/vehicle_trace.h"
#include "world/bone_transforms.h"
#include "world/collision/statics.h"
#include "world/collision/trace.h"

namespace brov::game::vehicle {
namespace {

// With a float comparison a NaN angle would never equal itself, and its vehicle would be posed
// anew on every call. The price is that 0 and -0 differ, which costs one extra rebuild.
bool same_bits(const math::Vec3& a, const math::Vec3& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

// Model space at rest to model space as posed, through the piece's bone.
math::Vec3 pose_vertex(const world::BoneWorld& posed, const world::SkeletonCollisionPiece& piece,
                       const math::Vec3& v) {
    // Subtracting the rest position and undoing the rest rotation gives the vertex in the bone's
    // own frame; the posed bone then carries it back out. For a bone at rest at (0, 0, 40) and now
    // yawed by 90, (40, -5, 40) becomes (40, -5, 0), then (5, 40, 0), then (5, 40, 40).
    const math::Vec3 in_bone = math::rotate_by_quat(math::quat_conjugate(piece.rest_rotation), sub(v, piece.rest_position));
    return add(posed.t, math::rotate_by_quat(posed.q, in_bone));
}

struct PosedLists {
    std::vector<PosedTriangle> triangles;
    std::vector<PosedPiece> pieces;
};

PosedLists pose_pieces(const world::Skeleton& skeleton, const world::PosedVehicleModel& posed) {
    PosedLists out;
    // A piece's bone indexes the posed list, so it has to lie below both sizes; a piece on a bone
    // beyond them is left out.
    const std::size_t m = std::min(posed.world.size(), skeleton.bones.size());
    for (const world::SkeletonCollisionPiece& piece : skeleton.collision) {
        // Word A is what a trace mask is tested against, so a piece with 0 there could never be
        // hit.
        if (piece.word_a == 0 || piece.bone >= m) continue;
        const world::BoneWorld& bone = posed.world[piece.bone];
        PosedPiece part;
        // All pieces share one flat triangle list, and each records its half-open range in it: two
        // pieces of two triangles give 0 to 2 and 2 to 4.
        part.first_triangle = out.triangles.size();
        for (const world::CollisionTriangle& t : piece.triangles) {
            out.triangles.push_back({{pose_vertex(bone, piece, t.p0), pose_vertex(bone, piece, t.p1),
                                      pose_vertex(bone, piece, t.p2)},
                                     piece.word_a,
                                     piece.word_b});
        }
        part.end_triangle = out.triangles.size();
        // Posing is p = q * l + t, so the way back is l = q' * p - q' * t, with q' the conjugate.
        // That is the inverse only for a unit quaternion. A bone at (0, 0, 40) with a pure yaw
        // gets the translation (0, 0, -40).
        part.rotation = math::quat_conjugate(bone.q);
        const math::Vec3 back = math::rotate_by_quat(part.rotation, bone.t);
        part.translation = {-back[0], -back[1], -back[2]};
        // The box is copied unposed: it is fixed to the bone, and the segment is brought to it by
        // the inverse above.
        part.mins = piece.mins;
        part.maxs = piece.maxs;
        out.pieces.push_back(part);
    }
    return out;
}

math::Vec3 into_piece(const PosedPiece& piece, const math::Vec3& p) {
    return add(math::rotate_by_quat(piece.rotation, p), piece.translation);
}

}  // namespace

// The order of the five triples matters beyond comparing keys, because the same array is handed to
// the model poser as its tag angles. The time and the constant of the pose values are left out, so
// a change in them alone keeps the cached lists.
VehiclePoseKey vehicle_pose_key(const VehiclePoseParams& params) {
    VehiclePoseKey key;
    key.angles = {params.body, params.turret, params.barrel, params.secondary_base, params.secondary_gun};
    key.type = params.type;
    return key;
}

bool same_pose_key(const VehiclePoseKey& a, const VehiclePoseKey& b) {
    if (a.type != b.type) return false;
    for (std::size_t i = 0; i < a.angles.size(); ++i) {
        if (!same_bits(a.angles[i], b.angles[i])) return false;
    }
    return true;
}

// Each row is the image of one unit axis under the rotation, which holds for unit length only. For
// a quarter turn about up, z and w are both sqrt(0.5), and the first row becomes (1 - 1, 2 * 0.5,
// 0) = (0, 1, 0).
math::Axis quat_axis(const math::Quat& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)},
             {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
             {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)}}};
}

std::optional<PosedVehicleCollision> posed_vehicle_collision(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             entity::EntityHandle handle) {
    if (host.vehicles.vehicles.count(handle) == 0) return std::nullopt;
    const std::string name = vehicle_model_name(host, ctx, handle);
    const std::optional<std::shared_ptr<const world::Skeleton>> skeleton = vehicle_skeleton(host, name);
    // The result can be empty or hold a null pointer, and both mean there is no skeleton to pose.
    if (!skeleton || !*skeleton) return std::nullopt;
    const VehiclePose pose = vehicle_pose_params(host, handle, 0);
    if (!pose.found) return std::nullopt;
    const VehiclePoseKey key = vehicle_pose_key(pose.params);

    PosedVehicleCollision out;
    // These two are taken from the current pose even on a cache hit; the key doesn't cover them.
    out.rotation = pose.rotation;
    out.origin = pose.origin;
    auto& cache = host.vehicles.vehicle_pose_cache;
    if (const auto it = cache.find(handle);
        it != cache.end() && it->second.model == name && same_pose_key(it->second.key, key)) {
        out.triangles = it->second.triangles;
        out.pieces = it->second.pieces;
    } else {
        world::VehicleTagAngles angles;
        angles.angles = key.angles;
        angles.kind = key.type;
        const world::PosedVehicleModel posed = world::pose_vehicle_model(pose.rotation, *skeleton, angles, pose.origin);
        PosedLists lists = pose_pieces(**skeleton, posed);
        // The lists are const and shared between the cache and the results handed out, so a shape
        // that still holds an older pose keeps it intact after the entry is replaced.
        out.triangles = std::make_shared<const std::vector<PosedTriangle>>(std::move(lists.triangles));
        out.pieces = std::make_shared<const std::vector<PosedPiece>>(std::move(lists.pieces));
        // Each handle has one entry, so a new pose or model overwrites the last one. A result
        // without triangles is cached as well.
        cache.insert_or_assign(handle, VehiclePoseCacheEntry{name, key, out.triangles, out.pieces});
    }
    out.triangle_count = out.triangles->size();
    out.piece_count = out.pieces->size();
    return out;
}

std::vector<VehicleTraceShape> gather_vehicle_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<entity::EntityHandle> handles;
    for (const std::optional<entity::EntityHandle>& slot : host.vehicles.slots) {
        if (slot) handles.push_back(*slot);
    }
    std::vector<VehicleTraceShape> out;
    for (const entity::EntityHandle handle : handles) {
        const entity::GameEntity* e = host.table().get(handle.number, handle.generation);
        if (e == nullptr || e->world_unlinked) continue;
        // An entity whose shape is None passes even with contents 0; only one that has a shape is
        // dropped for them.
        if (e->shape != entity::EntityShape::None && e->contents == 0) continue;
        const std::optional<PosedVehicleCollision> posed = posed_vehicle_collision(host, ctx, handle);
        if (!posed || posed->triangle_count == 0) continue;
        const auto it = host.vehicles.vehicles.find(handle);
        if (it == host.vehicles.vehicles.end()) continue;
        const Vehicle& v = it->second;
        VehicleTraceShape shape;
        // Seat 1 is the driver's.
        if (const std::optional<std::uint64_t>& driver = v.seats[1]) {
            // The separate flag is needed because 0 is also a possible driver number.
            shape.driver_present = 1;
            shape.driver = static_cast<std::uint32_t>(*driver);
        }
        shape.triangles = posed->triangles;
        shape.triangle_count = posed->triangle_count;
        shape.pieces = posed->pieces;
        shape.piece_count = posed->piece_count;
        shape.vehicle = handle;
        // The box is optional: without one the shape is still listed, with box_found left at 0.
        if (const std::optional<world::ModelBounds> box = model_bounds(host, vehicle_model_name(host, ctx, handle))) {
            shape.box_found = 1;
            shape.box_mins = box->mins;
            shape.box_maxs = box->maxs;
        }
        shape.origin = posed->origin;
        shape.axis = quat_axis(posed->rotation);
        shape.takes_damage = v.takes_damage;
        shape.content_flag = false;
        out.push_back(std::move(shape));
    }
    return out;
}

std::optional<host::ShapeHit> trace_vehicle_shape(const VehicleTraceShape& shape, const math::Vec3& start,
                                                    const math::Vec3& end, std::uint32_t mask, float limit) {
    if (!shape.triangles || !shape.pieces) return std::nullopt;
    // Into the model's space along its forward, left and up rows.
    const auto local = [&](const math::Vec3& p) {
        // The rows are orthonormal, so dot products with them undo the rotation. Lengths are kept,
        // and a fraction found in model space holds unchanged for the world segment.
        const math::Vec3 d = sub(p, shape.origin);
        math::Vec3 out{};
        for (int r = 0; r < 3; ++r) out[r] = d[0] * shape.axis[r][0] + d[1] * shape.axis[r][1] + d[2] * shape.axis[r][2];
        return out;
    };
    const math::Vec3 ls = local(start);
    const math::Vec3 le = local(end);
    const std::vector<PosedTriangle>& triangles = *shape.triangles;
    world::TraceResult result = world::fresh_trace_result(end);
    // Starting from the caller's limit instead of a full segment makes hits beyond it not count.
    result.fraction = limit;
    bool any = false;
    for (const PosedPiece& piece : *shape.pieces) {
        if (piece.first_triangle >= piece.end_triangle || piece.end_triangle > triangles.size()) continue;
        // The first triangle can speak for the whole range, as posing gives all triangles of a
        // piece the same word A.
        if ((triangles[piece.first_triangle].contents & mask) == 0) continue;
        // The box is in the piece bone's frame; the triangles are in model
        // space.
        if (world::segment_outside_box(into_piece(piece, ls), into_piece(piece, le), piece.mins, piece.maxs,
                                       result.fraction)) {
            continue;
        }
        // The result is carried from triangle to triangle and piece to piece, so a later box test
        // works with the fraction reached so far.
        for (std::uint64_t t = piece.first_triangle; t < piece.end_triangle; ++t) {
            if (world::clip_triangle(result, ls, le, triangles[t], static_cast<std::uint32_t>(t), false)) any = true;
        }
    }
    if (!any) return std::nullopt;
    host::ShapeHit hit;
    hit.fraction = result.fraction;
    const math::Vec3& n = result.normal;
    for (int c = 0; c < 3; ++c) {
        // The rows weighted by the normal's components turn it back into the world; a direction
        // takes no origin. With a forward row of (0, 1, 0), a model normal of (1, 0, 0) comes out
        // as (0, 1, 0).
        hit.normal[c] = n[0] * shape.axis[0][c] + n[1] * shape.axis[1][c] + n[2] * shape.axis[2][c];
    }
    hit.surface_flags = result.surface_flags;
    return hit;
}

}  // namespace brov::game::vehicle
