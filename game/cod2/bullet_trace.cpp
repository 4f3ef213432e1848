/*
 * Carries one best hit through the stages of a trace and lets a later stage replace it only when
 * its fraction is strictly smaller. That best fraction also limits the work on bodies, where
 * posing is the costly step to avoid. For a posed body the line is moved into the body's yaw
 * frame, tested against its boxes, and the normal is turned back to world space. The small vector
 * helpers fix where values are rounded to single precision, so their order of operations is part
 * of the result.
 */
#include "game/cod2/bullet_trace.h"

#include <cmath>

#include "base/internal_error.h"
#include "game/cod2/antilag.h"
#include "game/cod2/hit_boxes.h"
#include "game/combat/combat_tables.h"
#include "math/unit_vec.h"
#include "platform/tick_profile.h"
#include "world/collision/capsule_clip.h"
#include "world/collision/clip_world.h"
#include "world/collision/query.h"
#include "world/collision/world.h"

namespace brov::game::cod2 {

namespace {

// Bit 0x2000000, which asks for bodies, is among the bits cleared here, so the two world stages
// never get it. Bodies are left to the last stage.
constexpr std::uint32_t WORLD_MASK = 0x3dffffffu;

// Widening a single to extended precision is exact, so rounding comes only from the arithmetic and
// the final conversion back.
math::Ext80 ext(float x) { return math::x87_from_f32(x); }

}  // namespace

math::Vec3 normalize_vec3(const math::Vec3& v) { return math::unit_vec3_and_len(v, true).unit; }

// The grouping matters: the first two products are added before the third, and the sum is rounded
// to single once. Another order can change the last bit.
float dot_ext_x87(const math::Vec3& a, const math::Vec3& b) {
    const math::Ext80 p0 = math::x87_mul(ext(a[0]), ext(b[0]));
    const math::Ext80 p1 = math::x87_mul(ext(a[1]), ext(b[1]));
    const math::Ext80 p2 = math::x87_mul(ext(a[2]), ext(b[2]));
    return math::x87_to_f32(math::x87_add(math::x87_add(p0, p1), p2));
}

// Takes column i of the axis where world_to_local_x87 takes rows. For a rotation the transpose is
// the inverse, so this undoes that turn.
float transposed_dot_x87(const math::Vec3& n, const math::Axis& axis, std::size_t i) {
    return dot_ext_x87(n, {axis[0][i], axis[1][i], axis[2][i]});
}

// The difference to the origin is rounded to single before the products; keeping it extended would
// give other low bits. With yaw 90 and the origin at zero, the world point (0, 100, 40) becomes
// about (100, 0, 40).
math::Vec3 world_to_local_x87(const math::Vec3& p, const math::Axis& axis, const math::Vec3& origin) {
    math::Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i) d[i] = math::x87_to_f32(math::x87_sub(ext(p[i]), ext(origin[i])));
    return {dot_ext_x87(d, axis[0]), dot_ext_x87(d, axis[1]), dot_ext_x87(d, axis[2])};
}

// Adds no origin, so it suits normals and other directions, not points.
math::Vec3 local_to_world_x87(const math::Vec3& n, const math::Axis& axis) {
    return {transposed_dot_x87(n, axis, 0), transposed_dot_x87(n, axis, 1), transposed_dot_x87(n, axis, 2)};
}

// The moving shape has no size, so the capsule is met by a plain line. The end point is worked out
// from the fraction along the line.
CapsuleTrace trace_capsule_entity(const math::Vec3& start, const math::Vec3& end, const EntityClip& clip) {
    world::TraceResult result = world::fresh_trace_result(end);
    const world::CapsuleShape moving = world::capsule_shape({0, 0, 0}, {0, 0, 0}, 0);
    world::EntityShape shape;
    shape.entity_num = clip.number;
    shape.origin = clip.origin;
    shape.mins = clip.mins;
    shape.maxs = clip.maxs;
    shape.contents = clip.contents;
    world::clip_entity_capsule(result, start, end, moving, 0.0f, shape);
    CapsuleTrace out;
    out.fraction = result.fraction;
    out.normal = result.normal;
    for (std::size_t i = 0; i < 3; ++i) out.endpos[i] = start[i] + result.fraction * (end[i] - start[i]);
    return out;
}

// Without a collision world the first two stages are skipped and entities and bodies are still
// tested.
BulletHit cod2_bullet_trace(Cod2CombatHost& host, const math::Vec3& start, const math::Vec3& end,
                            std::uint32_t pass_kind, std::uint64_t pass_number, std::uint32_t mask,
                            const HitPriorityMap& priority, const AntilagOrigins& antilag) {
    BulletHit hit;
    const world::CollisionWorld* collision = host.collision();
    {
        platform::ProfileScope span("trace/world");
        if (collision != nullptr && collision->clip_world) {
            const world::ClipTraceResult r =
                collision->clip_world->clipmap_trace_box(start, end, {0, 0, 0}, {0, 0, 0}, mask & WORLD_MASK);
            hit.fraction = r.fraction;
            hit.normal = r.normal;
            hit.surface_flags = r.surface_flags;
            hit.contents = r.contents;
        }
    }
    {
        platform::ProfileScope span("trace/statics");
        if (collision != nullptr) {
            const world::TraceResult r = world::trace_line_world(*collision, start, end, mask & WORLD_MASK, 1);
            if (r.fraction < hit.fraction) {
                // Starting from an empty hit drops the surface flags and contents of the stage
                // that lost, so a result never mixes two stages.
                hit = BulletHit{};
                hit.fraction = r.fraction;
                hit.normal = r.normal;
                hit.surface_flags = r.surface_flags;
                hit.contents = 1;
            }
        }
    }
    {
        platform::ProfileScope span("trace/entities");
        std::optional<entity::EntityHandle> pass;
        if (pass_kind == 1) pass = host.live_client_handle(pass_number);
        if (const std::optional<Cod2EntityHit> e = host.trace_line_to_entity(start, end, pass);
            e && e->fraction < hit.fraction) {
            hit = BulletHit{};
            hit.hit_entity = 1;
            hit.entity = e->entity;
            hit.fraction = e->fraction;
            hit.normal = e->normal;
            hit.surface_flags = e->surface_flags;
            hit.contents = 1;
        }
    }
    // Leaving here also means that no candidates are gathered and no body is posed.
    if ((mask & CONTENTS_BODY_MASK) == 0) return hit;

    platform::ProfileScope span("trace/bodies");
    std::optional<std::uint64_t> excluded;
    if (pass_kind == 1) excluded = pass_number;
    const std::vector<std::uint64_t> candidates =
        cod2_antilag_candidates(host, 0, host.client_count(), excluded);
    cod2::Cod2HostState& state = host.cod2_state();
    // A later body has to be strictly nearer to win, so the order of the candidates settles ties.
    for (const std::uint64_t c : candidates) {
        const Cod2ClientRecord* record = host.client_record(c);
        if (record == nullptr) internal_error("a target plays");
        math::Vec3 origin = record->ps.origin;
        // A left-out client is skipped altogether. A client with any other entry is tested at the
        // recorded origin, and one without an entry where its player state puts it.
        if (const auto found = antilag.find(c); found != antilag.end()) {
            if (found->second.kind == AntilagKind::LeftOut) continue;
            origin = found->second.origin;
        }
        // A client number beyond the pose slots counts as not posable and gets the capsule.
        const bool posable = c < state.hit_poses.size() && state.hit_poses[static_cast<std::size_t>(c)].posable;
        if (posable) {
            // A cheap test before the pose. With the body at y = 500 the box covers y 436 to 564,
            // so a line along y = 0 goes no further. A hit box reaching outside these margins
            // cannot be struck by a line that misses them.
            const math::Vec3 lo{origin[0] - 64.0f, origin[1] - 64.0f, origin[2] - 32.0f};
            const math::Vec3 hi{origin[0] + 64.0f, origin[1] + 64.0f, origin[2] + 72.0f};
            if (!combat::segment_touches_box(start, end, lo, hi, hit.fraction)) continue;
            std::optional<std::shared_ptr<const PosedHitBoxes>> boxes;
            {
                platform::ProfileScope pose("bodies/pose");
                const StoredHitPoseInput* stored = host.stored_hit_pose_input(c);
                HitPoseInput input = stored != nullptr && stored->flag
                                         ? stored->input
                                         : hit_pose_input(record->ps, origin, static_cast<std::uint32_t>(c));
                // A stored input brings its own origin. The line below is moved relative to the
                // trace origin, so the pose has to use the same one.
                input.origin = origin;
                boxes = host.pose_hit_boxes(c, input, false);
            }
            // A posable body without boxes or a rig is passed over; it does not fall back to the
            // capsule.
            if (!boxes || !*boxes || !(*boxes)->rig) continue;
            platform::ProfileScope bones("bodies/bones");
            const math::Axis axis = math::angles_to_entity_axis(0.0f, record->ps.viewangles[1], 0.0f);
            const math::Vec3 local_start = world_to_local_x87(start, axis, origin);
            const math::Vec3 local_end = world_to_local_x87(end, axis, origin);
            const PosedHitBoxes& posed = **boxes;
            const std::vector<world::SkeletonBone>& skeleton = posed.rig->skeleton.bones;
            // Bones and poses are paired by index, so both spans are cut to the shorter list.
            const std::size_t n = std::min(skeleton.size(), posed.poses.size());
            const brov::cod2::BoneBoxHit b = brov::cod2::dobj_eval_bones_cod2(
                std::span<const world::SkeletonBone>(skeleton.data(), n),
                std::span<const brov::cod2::DObjPose>(posed.poses.data(), n), local_start, local_end, priority,
                hit.fraction);
            if (b.kind != brov::cod2::BoneBoxHitKind::None && b.fraction < hit.fraction) {
                hit = BulletHit{};
                hit.hit_client = 1;
                hit.client = c;
                hit.fraction = b.fraction;
                hit.normal = local_to_world_x87(b.normal, axis);
                hit.surface_flags = 0x700000u;
                hit.contents = CONTENTS_BODY_MASK;
                hit.part = b.hit_location;
            }
        } else {
            // The capsule ignores the view yaw. Its hit sets neither part nor surface flags, so
            // both keep their defaults.
            EntityClip clip;
            clip.number = static_cast<std::uint32_t>(c);
            clip.origin = origin;
            clip.mins = record->ps.mins;
            clip.maxs = record->ps.maxs;
            clip.contents = CONTENTS_BODY_MASK;
            const CapsuleTrace t = trace_capsule_entity(start, end, clip);
            if (t.fraction < hit.fraction) {
                hit = BulletHit{};
                hit.hit_client = 1;
                hit.client = c;
                hit.fraction = t.fraction;
                hit.normal = t.normal;
                hit.contents = CONTENTS_BODY_MASK;
            }
        }
    }
    return hit;
}

}  // namespace brov::game::cod2
