/*
 * Traces a segment against collision parts by moving the segment into the space where the parts
 * are stored, rather than moving the parts. Entities go from world to entity to body frame,
 * vehicles from world to model frame and, for bones the turret pose moved, back through that
 * bone's delta. These are rigid moves, so a fraction along the segment means the same in each
 * frame. One running best is therefore shared by all the parts of a trace, and it must be passed
 * on from part to part for the nearest to win. The normal of a hit takes the same path in reverse
 * to reach the world.
 */
#include "game/cod4/entity_hits.h"

#include <algorithm>
#include <cmath>

#include "game/cod4/frame_routines.h"
#include "math/x87.h"

namespace brov::game::cod4 {

namespace {

// The order must match the angle list in `damage_tag_positions_cod4`, which is read with the same
// index.
constexpr std::array<std::string_view, 3> DAMAGE_TAGS{"tag_body", "tag_turret", "tag_barrel"};

// A point in the frame of rows `axis` at `origin`, in single precision.
math::Vec3 entity_frame_point(const math::Vec3& p, const math::Vec3& origin, const math::Axis& axis) {
    // Projecting on the rows undoes the rotation only because the rows are unit length and at
    // right angles to each other.
    const math::Vec3 d = math::sub(p, origin);
    return {math::dot_xy_then_z(d, axis[0]), math::dot_xy_then_z(d, axis[1]), math::dot_xy_then_z(d, axis[2])};
}

// A direction of the frame of rows `axis` back in the world.
math::Vec3 rotate_by_axis_inverse(const math::Vec3& n, const math::Axis& axis) {
    math::Vec3 out{};
    // Adds the rows weighted by the components, the transpose of the projection above. At yaw 90
    // the forward row is (0, 1, 0), so a normal of (−1, 0, 0) becomes (0, −1, 0). No origin is
    // added, because a direction has no place.
    for (std::size_t i = 0; i < 3; ++i) out[i] = n[0] * axis[0][i] + n[1] * axis[1][i] + n[2] * axis[2][i];
    return out;
}

// A point of the parent frame in the frame of a body or bone at `origin`
// turned by `rotation`.
math::Vec3 into_rotated_frame(const math::Vec3& p, const math::Vec3& origin, const math::Quat& rotation) {
    // The origin comes off before the turn, the reverse of how a body is placed. The conjugate
    // equals the inverse only for a unit quaternion.
    return math::rotate_by_quat(math::quat_conjugate(rotation), math::sub(p, origin));
}

// The part test on one part with the running best.
bool entity_part_hit(const world::CollisionPart& part, const math::Vec3& start, const math::Vec3& end, std::uint32_t mask,
              world::ClipTraceResult& best) {
    // `best` is both input and output: its fraction limits this test, and callers take true to
    // mean that it now describes this part.
    return world::test_entity_shape_hit_cod4(std::span<const world::CollisionPart>(&part, 1), start, end, mask, best);
}

// The largest distance from the model's origin to a corner of a part box.
float vehicle_parts_radius(const std::vector<world::CollisionPart>& parts) {
    float r2 = 0.0f;
    for (const world::CollisionPart& part : parts) {
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of `corner` pick the low or high side per axis: corner 5 takes maxs
            // for x, mins for y and maxs for z.
            const math::Vec3 c{(corner & 1) != 0 ? part.maxs[0] : part.mins[0],
                               (corner & 2) != 0 ? part.maxs[1] : part.mins[1],
                               (corner & 4) != 0 ? part.maxs[2] : part.mins[2]};
            r2 = std::max(r2, math::dot_xy_then_z(c, c));
        }
    }
    return std::sqrt(r2);
}

}  // namespace

bool bone_hidden_cod4(const std::array<std::uint32_t, 4>& hidden, std::int32_t bone) {
    const std::int32_t b = std::max(bone, 0);
    // Four words hold 128 bits, so index 128 would read a fifth word that does not exist.
    if (b >= HIDDEN_BONE_LIMIT_COD4) return false;
    const auto index = static_cast<std::uint32_t>(b);
    // Bits count down from the top of each word: bone 33 is word 1, bit 30, the value 0x40000000.
    return (hidden[index / 32] & (1u << (31 - index % 32))) != 0;
}

math::Vec3 entity_trace_bounds_cod4(const EntityCollisionCod4& entity_collision, const math::Vec3& point) {
    std::array<math::Ext80, 3> d{};
    for (std::size_t i = 0; i < 3; ++i) {
        d[i] = math::x87_sub(math::x87_from_f32(point[i]), math::x87_from_f32(entity_collision.origin[i]));
    }
    math::Vec3 out{};
    for (std::size_t row = 0; row < 3; ++row) {
        const math::Axis& axis = entity_collision.axis;
        // The terms are added in x, y, z order and stay extended until the final conversion.
        // Another order, or rounding in between, could change the last bit of the result.
        math::Ext80 sum = math::x87_mul(d[0], math::x87_from_f32(axis[row][0]));
        sum = math::x87_add(sum, math::x87_mul(d[1], math::x87_from_f32(axis[row][1])));
        sum = math::x87_add(sum, math::x87_mul(d[2], math::x87_from_f32(axis[row][2])));
        out[row] = math::x87_to_f32(sum);
    }
    return out;
}

std::optional<EntityHitCod4> trace_entities_cod4(const EntityCollisionCod4& entity_collision,
                                                 const math::Vec3& start, const math::Vec3& end,
                                                 float max_fraction, std::uint32_t mask) {
    const math::Vec3 local_start = entity_trace_bounds_cod4(entity_collision, start);
    const math::Vec3 local_end = entity_trace_bounds_cod4(entity_collision, end);
    world::ClipTraceResult best;
    // Starting at the caller's limit makes it act like an earlier hit that each part has to beat.
    best.fraction = max_fraction;
    const EntityHitBodyCod4* hit_body = nullptr;
    std::int32_t hit_bone = 0;
    math::Vec3 body_normal{};
    for (const EntityHitBodyCod4& body : entity_collision.bodies) {
        if (!body.parts) continue;
        const math::Vec3 s = into_rotated_frame(local_start, body.origin, body.rotation);
        const math::Vec3 e = into_rotated_frame(local_end, body.origin, body.rotation);
        for (const world::CollisionPart& part : *body.parts) {
            // Must come before the part test, or a hidden part could shorten `best` and mask a
            // visible one behind it.
            if (bone_hidden_cod4(body.hidden, part.bone)) continue;
            if (!entity_part_hit(part, s, e, mask, best)) continue;
            hit_body = &body;
            hit_bone = part.bone;
            // `best.normal` is in this body's frame, so it is turned now, while the matching
            // rotation is at hand. A nearer hit later overwrites it together with the body and
            // bone.
            body_normal = math::rotate_by_quat(body.rotation, best.normal);
        }
    }
    // The pointer tells whether there was a hit; the fraction in `best` is set even when nothing
    // was met.
    if (hit_body == nullptr) return std::nullopt;
    EntityHitCod4 hit;
    hit.fraction = best.fraction;
    hit.normal = rotate_by_axis_inverse(body_normal, entity_collision.axis);
    hit.contents = best.contents;
    hit.surface_flags = best.surface_flags;
    hit.model_name = hit_body->model_name;
    hit.second_name = hit_body->second_name;
    // A negative bone gets no name here, although the hidden test counts it as bone 0.
    if (hit_bone >= 0 && hit_body->bone_names && static_cast<std::size_t>(hit_bone) < hit_body->bone_names->size()) {
        hit.bone_name = (*hit_body->bone_names)[static_cast<std::size_t>(hit_bone)];
    }
    return hit;
}

std::vector<world::BoneWorld> damage_tag_positions_cod4(const world::Skeleton& skeleton, float turret_yaw,
                                                        float gun_pitch) {
    world::BonePose pose = world::bind_pose(skeleton, false, 1);
    const std::array<math::Vec3, 3> angles{math::Vec3{0, 0, 0}, math::Vec3{0, turret_yaw, 0},
                                           math::Vec3{gun_pitch, 0, 0}};
    for (std::size_t tag = 0; tag < DAMAGE_TAGS.size(); ++tag) {
        // A skeleton lacking one of the tags is accepted and that tag's angles are simply not
        // applied.
        const auto bone = std::find_if(skeleton.bones.begin(), skeleton.bones.end(),
                                       [&](const world::SkeletonBone& b) { return equal_folded(b.name, DAMAGE_TAGS[tag]); });
        if (bone != skeleton.bones.end()) world::set_tag_angles(skeleton, pose, bone->name, angles[tag]);
    }
    return world::bone_tag_transforms(pose, skeleton);
}

// Both lists come from the same skeleton, so entry b of each is the same bone and the deltas can
// be indexed by a part's bone number.
std::vector<BoneDelta> vehicle_bone_deltas_cod4(const world::Skeleton& skeleton, float turret_yaw, float gun_pitch) {
    const std::vector<world::BoneWorld> posed = damage_tag_positions_cod4(skeleton, turret_yaw, gun_pitch);
    const std::vector<world::BoneWorld> rest = world::bone_tag_transforms(world::bind_pose(skeleton, false, 1), skeleton);
    const auto tag_poses = [](const std::vector<world::BoneWorld>& bones) {
        std::vector<TagPose> out;
        out.reserve(bones.size());
        for (const world::BoneWorld& b : bones) out.push_back(TagPose{b.q, b.t});
        return out;
    };
    return bone_pose_deltas(tag_poses(posed), tag_poses(rest));
}

std::optional<VehicleHitCod4> resolve_hit_damage_cod4(const std::vector<HelicopterCod4>& vehicles,
                                                      const VehicleModelsCod4& models, const VehicleLiveFnCod4& live,
                                                      const math::Vec3& start, const math::Vec3& end,
                                                      float max_fraction, std::span<const entity::EntityHandle> pass,
                                                      std::uint32_t mask) {
    if ((mask & VEHICLE_TRACE_MASK_COD4) == 0) return std::nullopt;
    std::vector<const HelicopterCod4*> candidates = live_vehicles_except(vehicles, pass);
    // Only the pointers are sorted, leaving the caller's list as it was. Vehicles are tested by
    // entity number instead of by their place in that list.
    std::stable_sort(candidates.begin(), candidates.end(), [](const HelicopterCod4* a, const HelicopterCod4* b) {
        return a->entity.number < b->entity.number;
    });
    const math::Vec3 delta = math::sub(end, start);
    // The lower bound keeps a segment of no length from dividing by zero; `t` is then 0 and the
    // start point is used.
    const float d2 = std::max(math::dot_xy_then_z(delta, delta), 1e-6f);
    world::ClipTraceResult best;
    best.fraction = max_fraction;
    std::optional<VehicleHitCod4> result;
    for (const HelicopterCod4* v : candidates) {
        // An empty function skips this check and treats each vehicle as live.
        if (live && !live(v->entity.number, v->entity.generation)) continue;
        const VehicleModelCod4* model = models.find(v->model);
        if (model == nullptr || model->parts.empty()) continue;
        const float radius = vehicle_parts_radius(model->parts);
        // Finds the segment's closest point to the vehicle, no farther than the best hit so far.
        // After a hit at 0.229875 of a 1000-unit segment, a vehicle at x = 500 is measured from x
        // = 229.875, and passed over unless its radius reaches about 270. std::clamp needs the
        // upper bound to be at least 0, so `max_fraction` must not be negative.
        const float t = std::clamp(math::dot_xy_then_z(math::sub(v->origin, start), delta) / d2, 0.0f, best.fraction);
        const math::Vec3 nearest{start[0] + t * delta[0], start[1] + t * delta[1], start[2] + t * delta[2]};
        const math::Vec3 off = math::sub(nearest, v->origin);
        // Written as a negated comparison so that a NaN distance passes over the vehicle too.
        if (!(std::sqrt(math::dot_xy_then_z(off, off)) <= radius)) continue;

        const math::Axis axis = math::angles_to_entity_axis(v->angles[0], v->angles[1], v->angles[2]);
        // The parts lie in model space at rest: a part on a bone the pose
        // moved meets the segment carried back by that bone's delta.
        std::vector<BoneDelta> deltas;
        // Without a skeleton the list stays empty and the parts are tested at rest.
        if (model->skeleton) deltas = vehicle_bone_deltas_cod4(*model->skeleton, v->gunYaw, v->gunPitch);
        const math::Vec3 s = entity_frame_point(start, v->origin, axis);
        const math::Vec3 e = entity_frame_point(end, v->origin, axis);
        for (const world::CollisionPart& part : model->parts) {
            // The sign is checked before the cast, which would turn −1 into a huge index. A bone
            // without a changed delta uses the segment as it is and takes on no extra rounding.
            const BoneDelta* moved = part.bone >= 0 && static_cast<std::size_t>(part.bone) < deltas.size() &&
                                             deltas[static_cast<std::size_t>(part.bone)].changed
                                         ? &deltas[static_cast<std::size_t>(part.bone)]
                                         : nullptr;
            const math::Vec3 ps = moved != nullptr ? into_rotated_frame(s, moved->translation, moved->rotation) : s;
            const math::Vec3 pe = moved != nullptr ? into_rotated_frame(e, moved->translation, moved->rotation) : e;
            if (!entity_part_hit(part, ps, pe, mask, best)) continue;
            const math::Vec3 model_normal =
                moved != nullptr ? math::rotate_by_quat(moved->rotation, best.normal) : best.normal;
            // Each accepted part was nearer than the one before, so the last one written is the
            // answer.
            result = VehicleHitCod4{v->entity.number, v->entity.generation, best.fraction,
                                    rotate_by_axis_inverse(model_normal, axis)};
        }
    }
    return result;
}

}  // namespace brov::game::cod4
