/*
 * Turns entities into boxes and traces lines against them, from a plain bounding box up to the
 * posed bones of a player. Lines are moved into the local frame of a shape or body, clipped there,
 * and the normal is turned back to world space; the fraction needs no change because moving and
 * turning keep proportions. trace_missile_step runs the world, the entity shapes and then the
 * bodies, handing the fraction reached so far to each later step. target_visibility puts the same
 * three kinds of test between five points on a target and an eye. The box functions at the start
 * read origins through script fields and drop or keep an entity by their own rules.
 */
#include "game/traces/shapes.h"

#include <cmath>
#include <limits>

#include "game/combat/combat_tables.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/stable_merge_sort.h"
#include "math/quat.h"
#include "platform/tick_profile.h"
#include "world/bone_transforms.h"
#include "world/collision/brush_list.h"
#include "world/collision/query.h"

namespace brov::game::host {

namespace {

using math::Vec3;

constexpr float FLOAT_MAX = std::numeric_limits<float>::max();

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// A missing field and a field of another kind both come back as zero, so a caller cannot tell them
// from an entity standing at the world origin.
Vec3 read_vector_or_zero(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, gsc::Atom atom) {
    const std::optional<gsc::Value> v = fields::read_script_field(host, ctx, h.number, h.generation, atom);
    if (!v || v->kind() != gsc::ValueKind::Vector) return Vec3{};
    return v->as_vector();
}

// Rows times the local vector: n.x forward + n.y left + n.z up.
Vec3 axis_to_world(const math::Axis& axis, const Vec3& n) {
    // The reverse turn of BodyFrame::to_local, without the origin, since a normal is a direction.
    // With a yaw of 90 the first row is {0, 1, 0}, so the local normal {1, 0, 0} becomes {0, 1,
    // 0}.
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = n[0] * axis[0][i] + n[1] * axis[1][i] + n[2] * axis[2][i];
    return out;
}

std::string_view location_name(std::uint8_t index) {
    // The index is a byte from a bone hit and may lie past the table, so it is checked before use.
    return index < combat::HIT_LOCATION_COUNT ? combat::HIT_LOCATION_NAMES[index] : std::string_view{"none"};
}

bool owned_by(const HitBody& body, const std::optional<entity::EntityHandle>& pass) {
    // Without a pass handle nothing counts as owned, so no body is skipped. Whole handles are
    // compared, not just entity numbers.
    return pass && body.owner == *pass;
}

// The frame a posed body's segment is taken into.
struct BodyFrame {
    // The mode decides which fields count: q in Quaternion mode, axis in the others. The one not
    // in use keeps its default, so both methods have to branch on the mode.
    PoseMode mode = PoseMode::AxisDouble;
    Vec3 origin{};
    math::Axis axis{};
    math::Quat q = math::IDENTITY_QUAT;

    Vec3 to_local(const Vec3& p) const {
        // The conjugate undoes the turn of a unit quaternion, and the origin has to come off first
        // because the body turns about it.
        if (mode == PoseMode::Quaternion) return math::rotate_by_quat(math::quat_conjugate(q), sub(p, origin));
        Vec3 out{};
        for (int r = 0; r < 3; ++r) {
            double d[3];
            for (int i = 0; i < 3; ++i) {
                // AxisDouble widens before subtracting, the other axis mode after it. For 16777216
                // - (-1) single precision gives 16777216 while double keeps 16777217, so merging
                // the two branches would change results.
                d[i] = mode == PoseMode::AxisDouble ? static_cast<double>(p[i]) - static_cast<double>(origin[i])
                                 : static_cast<double>(p[i] - origin[i]);
            }
            const double dot = d[0] * static_cast<double>(axis[r][0]) + d[1] * static_cast<double>(axis[r][1]) +
                               d[2] * static_cast<double>(axis[r][2]);
            // The products are summed in double and rounded to float once at the end.
            out[r] = static_cast<float>(dot);
        }
        return out;
    }
    Vec3 to_world_normal(const Vec3& n) const {
        return mode == PoseMode::Quaternion ? math::rotate_by_quat(q, n) : axis_to_world(axis, n);
    }
};

BodyFrame body_frame(PoseMode mode, const Vec3& origin, const Vec3& angles) {
    BodyFrame f;
    f.mode = mode;
    f.origin = origin;
    if (mode == PoseMode::Quaternion) {
        // The quaternion takes the angles in the order 1, 0, 2 and in radians, while the axis
        // below takes them as 0, 1, 2 in degrees.
        f.q = math::euler_to_quat(0, math::deg_to_rad_x87(angles[1]), math::deg_to_rad_x87(angles[0]),
                                  math::deg_to_rad_x87(angles[2]));
    } else {
        f.axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
    }
    return f;
}

// start and end must already be in the body's frame, and the normal in the result is in that frame
// too; the caller does both conversions. No hit becomes an empty optional.
std::optional<world::BoneTraceResult> trace_pose_bones(const HitRig& rig, const world::BonePose& pose,
                                                       const Vec3& start, const Vec3& end,
                                                       const world::HitPriorities& classes, float limit,
                                                       PoseMode mode) {
    world::BoneTraceResult r;
    if (mode == PoseMode::Quaternion) {
        const std::vector<world::BoneWorld> matrices = world::bone_tag_transforms(pose, rig.skeleton);
        world::trace_bone_boxes(r, rig.skeleton.bones, matrices, start, end, classes, limit, false);
    } else {
        // The mode is passed on as its number, so the enumerator values of PoseMode are part of
        // the contract with trace_bones and cannot be reordered freely.
        world::trace_bones(r, rig.skeleton, pose, start, end, classes, limit, static_cast<std::uint8_t>(mode));
    }
    if (r.state == world::BoneTraceState::NoHit) return std::nullopt;
    return r;
}

// `body` is an index into the caller's span, so the span must stay as it is while candidates are
// in use. `coarse` is the fraction at which the line enters the wide box around that body.
struct Candidate {
    std::size_t body = 0;
    float coarse = 0.0f;
};

void sort_candidates(std::vector<Candidate>& c) {
    // Strictly less, so equal values never change places and bodies at the same distance stay in
    // list order.
    const auto before = [](const Candidate& a, const Candidate& b) { return a.coarse < b.coarse; };
    // Short lists use insertion sort. For 0.5, 0.2, 0.5 the second value moves to the front, and
    // the third stays put because it is not less than its neighbour.
    if (c.size() <= 20) {
        for (std::size_t i = 1; i < c.size(); ++i) {
            const Candidate x = c[i];
            std::size_t j = i;
            for (; j > 0 && before(x, c[j - 1]); --j) c[j] = c[j - 1];
            c[j] = x;
        }
        return;
    }
    stable_merge_sort(c, before);
}

std::optional<BodyHit> box_only_hit(const Vec3& start, const Vec3& end, const HitBody& body, float below) {
    const Vec3 lo = add(body.origin, body.mins);
    const Vec3 hi = add(body.origin, body.maxs);
    const std::optional<float> t = intersect_ray_box(start, end, lo, hi);
    // Written as a negated less-than, so a hit exactly at `below` is refused, and so is a fraction
    // that is not a number.
    if (!t || !(*t < below)) return std::nullopt;
    // A plain box knows nothing of body parts, so the location is "none".
    return BodyHit{"none", body.owner, *t, box_hit_normal(start, end, *t, lo, hi)};
}

}  // namespace

// Finds the face from the hit point alone, by picking the nearest of the six planes. For a box of
// -8..8 and a line from x -50 to 50, fraction 0.42 gives x -8, so the distance to the low x face
// is 0 and the normal is {-1, 0, 0}.
Vec3 box_hit_normal(const Vec3& start, const Vec3& end, float fraction, const Vec3& mins, const Vec3& maxs) {
    Vec3 p{};
    for (int i = 0; i < 3; ++i) p[i] = start[i] + fraction * (end[i] - start[i]);
    const float dist[6] = {std::fabs(p[0] - mins[0]), std::fabs(maxs[0] - p[0]), std::fabs(p[1] - mins[1]),
                           std::fabs(maxs[1] - p[1]), std::fabs(p[2] - mins[2]), std::fabs(maxs[2] - p[2])};
    Vec3 normal{0, 0, 1};
    float best = FLOAT_MAX;
    for (int face = 0; face < 6; ++face) {
        // On an edge or corner the first face wins, because an equal distance does not replace it:
        // x before y before z, low side before high. If no distance compares as smaller, the
        // upward normal stays.
        if (dist[face] < best) {
            best = dist[face];
            normal = Vec3{};
            // The faces come in pairs per axis: face 3 gives axis 1 and, being odd, the high side,
            // so {0, 1, 0}.
            normal[static_cast<std::size_t>(face / 2)] = face % 2 == 0 ? -1.0f : 1.0f;
        }
    }
    return normal;
}

// Tries three sources in turn: the trigger record, the client box, and last a box of no size at
// the origin. An unreadable origin counts as zero, so there is always a box to return.
std::pair<Vec3, Vec3> entity_absolute_bounds(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                             std::uint32_t generation, gsc::Atom origin_atom) {
    const Vec3 origin = read_vector_or_zero(host, ctx, entity::EntityHandle{number, generation}, origin_atom);
    // A trigger's volume is its record's, which spawning and the trigger
    // builtins keep; the map is keyed by the handle, so a freed trigger's
    // old handle finds nothing.
    const auto found = host.triggers.find(entity::EntityHandle{number, generation}.packed());
    if (found != host.triggers.end()) {
        return {add(origin, found->second.shape.mins), add(origin, found->second.shape.maxs)};
    }
    // The number alone is not enough: the handle must also resolve to an entity that is a client
    // now, or the lookup falls through to the point box.
    if (number < 64) {
        const entity::GameEntity* e = host.table().get(number, generation);
        const ClientGameState* record = host.client_record(number);
        if (e != nullptr && e->is_client()) {
            // A client without a record gets height 70. At origin {100, 0, 0} that makes the box
            // {85, -15, 0} to {115, 15, 70}, with the origin at the feet.
            const float height = record != nullptr ? record->player_height : 70.0f;
            return {add(origin, Vec3{-15, -15, 0}), add(origin, Vec3{15, 15, height})};
        }
    }
    return {origin, origin};
}

// Gives exactly one box per handle in the same order, so a caller may match the two lists by
// index.
std::vector<std::pair<Vec3, Vec3>> entity_bounds_list(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      std::span<const entity::EntityHandle> handles) {
    std::vector<std::pair<Vec3, Vec3>> out;
    out.reserve(handles.size());
    for (const entity::EntityHandle& h : handles) {
        const gsc::Atom origin = ctx.atoms().intern_atom("origin");
        out.push_back(entity_absolute_bounds(host, ctx, h.number, h.generation, origin));
    }
    return out;
}

// Entities that are too low are left out, so positions in the result do not line up with the
// handles.
std::vector<std::pair<Vec3, Vec3>> entity_bounds_above_floor(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             std::span<const entity::EntityHandle> handles) {
    const gsc::Atom origin = ctx.atoms().intern_atom("origin");
    std::vector<std::pair<Vec3, Vec3>> out;
    for (const entity::EntityHandle& h : handles) {
        const std::pair<Vec3, Vec3> box = entity_absolute_bounds(host, ctx, h.number, h.generation, origin);
        // The top of the box is compared, not the origin. A client of height 70 whose origin is 50
        // below the limit still counts, as its top is 20 above it; a top exactly on the limit does
        // not.
        if (box.second[2] > HIDDEN_BELOW_Z) out.push_back(box);
    }
    return out;
}

// The first match in the order of the handles, which need not be the nearest one. Later handles
// are not read once a box is found.
std::optional<std::pair<Vec3, Vec3>> first_entity_above(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        std::span<const entity::EntityHandle> handles) {
    const gsc::Atom origin = ctx.atoms().intern_atom("origin");
    for (const entity::EntityHandle& h : handles) {
        const std::pair<Vec3, Vec3> box = entity_absolute_bounds(host, ctx, h.number, h.generation, origin);
        if (box.second[2] > HIDDEN_BELOW_Z) return box;
    }
    return std::nullopt;
}

// Builds either model boxes or boxes of one fixed size, as each request asks. Handles can be
// dropped, so the box carries its own handle for matching back. mins and maxs stay relative to the
// origin, which is stored apart.
std::vector<EntityBox> entity_boxes_of_handles(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               std::span<const BoxRequest> requests,
                                               std::span<const std::pair<Vec3, Vec3>> model_bounds,
                                               const Vec3& fixed_mins, const Vec3& fixed_maxs) {
    const gsc::Atom origin_atom = ctx.atoms().intern_atom("origin");
    std::vector<EntityBox> out;
    for (const BoxRequest& request : requests) {
        const entity::EntityHandle h = request.handle;
        // Read directly and not through read_vector_or_zero, because an entity without a vector
        // origin is skipped here and must not turn up as a box at zero.
        const std::optional<gsc::Value> v = fields::read_script_field(host, ctx, h.number, h.generation, origin_atom);
        if (!v || v->kind() != gsc::ValueKind::Vector) continue;
        EntityBox box;
        box.number = h.number;
        box.handle = h;
        box.origin = v->as_vector();
        if (request.model_bounds) {
            const entity::GameEntity* e = host.table().get(h.number, h.generation);
            // A dead handle and an entity without a collision model both fall back to model 0.
            const std::uint32_t model = e != nullptr && e->collision_model ? *e->collision_model : 0;
            // Guards the lookups below. With four bounds, model 3 is used and model 4 is dropped;
            // with none at all, even model 0 is dropped.
            if (model >= model_bounds.size()) continue;
            // Kind 1 marks model 0, kind 0 any other model and kind 2 the fixed box.
            box.kind = model == 0 ? 1 : 0;
            box.model = model;
            box.mins = model_bounds[model].first;
            box.maxs = model_bounds[model].second;
        } else {
            box.kind = 2;
            box.mins = fixed_mins;
            box.maxs = fixed_maxs;
        }
        out.push_back(box);
    }
    return out;
}

Vec3 world_to_local(const Vec3& point, const math::Axis& axis, const Vec3& origin) {
    BodyFrame f;
    // Takes the mode that subtracts in double. With a yaw of 90 and origin {10, 0, 0}, the point
    // {10, 5, 0} becomes {5, 0, 0}: five units straight ahead.
    f.mode = PoseMode::AxisDouble;
    f.origin = origin;
    f.axis = axis;
    return f.to_local(point);
}

std::optional<ShapeHit> trace_against_entity(const EntityTraceShape& shape, const Vec3& start, const Vec3& end,
                                             std::uint32_t mask, float limit) {
    // A cheap test first: when it returns true the line is given up without looking at the
    // brushes. The bounds are shifted by the origin but not turned by the axis, so they must
    // already enclose the shape as it stands turned.
    if (shape.has_bounds &&
        world::clip_box_to_brush(start, end, add(shape.origin, shape.mins), add(shape.origin, shape.maxs), limit)) {
        return std::nullopt;
    }
    Vec3 ls{};
    Vec3 le{};
    const Vec3 ds = sub(start, shape.origin);
    const Vec3 de = sub(end, shape.origin);
    // Works in float throughout, unlike BodyFrame::to_local, so the two can differ in the last
    // digits and are not interchangeable where exact results matter.
    for (int r = 0; r < 3; ++r) {
        ls[r] = ds[0] * shape.axis[r][0] + ds[1] * shape.axis[r][1] + ds[2] * shape.axis[r][2];
        le[r] = de[0] * shape.axis[r][0] + de[1] * shape.axis[r][1] + de[2] * shape.axis[r][2];
    }
    // A shape with its own plane list needs the variant that takes the planes; an empty list
    // selects the one that works from the brushes alone.
    const std::optional<world::BrushListHit> hit =
        shape.planes.empty() ? world::clip_brush_list(ls, le, shape.brushes, mask, limit)
                             : world::clip_brush_list_b(ls, le, shape.brushes, shape.planes, mask, limit);
    if (!hit) return std::nullopt;
    return ShapeHit{hit->fraction, axis_to_world(shape.axis, hit->normal), hit->surface_flags};
}

// Without a pose context every body is a plain box. With one, a wide box picks the candidates,
// they are sorted by entry, and each is posed and traced bone by bone. Bodies owned by `pass` are
// skipped either way.
std::optional<BodyHit> trace_hit_bodies_posed(const Vec3& start, const Vec3& end,
                                              std::optional<entity::EntityHandle> pass, std::span<const HitBody> bodies,
                                              float limit, const world::HitPriorities& classes,
                                              const PoseContext* pose) {
    if (pose == nullptr) {
        std::optional<BodyHit> best;
        for (const HitBody& body : bodies) {
            if (owned_by(body, pass)) continue;
            const float below = best ? best->fraction : std::numeric_limits<float>::infinity();
            // Each accepted hit becomes the bound for the next body, and since that bound is
            // strict, the earlier body keeps a tie.
            if (std::optional<BodyHit> hit = box_only_hit(start, end, body, below)) best = hit;
        }
        return best;
    }
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const HitBody& body = bodies[i];
        if (owned_by(body, pass)) continue;
        const std::optional<float> t =
            intersect_ray_box(start, end, add(body.origin, Vec3{-64, -64, -32}), add(body.origin, Vec3{64, 64, 72}));
        if (t && *t < limit) candidates.push_back({i, *t});
    }
    sort_candidates(candidates);
    float best = limit;
    std::optional<BodyHit> out;
    for (const Candidate& c : candidates) {
        // Stopping here depends on the sort: every later candidate enters its wide box no sooner
        // than this one. With a best of 0.4 and a coarse value of 0.45, no bone inside the
        // remaining boxes can be nearer.
        if (!(c.coarse < best)) break;
        const HitBody& body = bodies[c.body];
        const std::shared_ptr<const HitRig> rig = pose->rigs != nullptr && pose->source != nullptr
                                                      ? build_hit_rig(*pose->rigs, *pose->source, body.model)
                                                      : nullptr;
        // A body with no rig, or a context with no poser, falls back to its plain box. It still
        // competes with posed bodies through the same `best`.
        if (rig == nullptr || pose->poser == nullptr) {
            if (std::optional<BodyHit> hit = box_only_hit(start, end, body, best)) {
                best = hit->fraction;
                out = hit;
            }
            continue;
        }
        const std::uint32_t owner = body.owner.number;
        // The owner's number is the index into the view angles, so it is checked against their
        // count; other owners are posed with an empty bone list and the body's own angles.
        const bool with_angles = owner < pose->player_view_angles.size() && !rig->skeleton.bones.empty();
        std::vector<std::size_t> bones;
        std::optional<Vec3> view;
        if (with_angles) {
            bones.resize(rig->skeleton.bones.size());
            // Names every bone in order, so a rig with three bones gives 0, 1, 2.
            for (std::size_t b = 0; b < bones.size(); ++b) bones[b] = b;
            view = pose->player_view_angles[owner];
        }
        const platform::ProfileSpan span = platform::tick_profile_open("trace/pose");
        const world::BonePose posed = pose->poser->pose_hit_body(*rig, body, bones, view);
        // The section is closed by hand and covers only the posing, so a return added between the
        // two calls would skip the close.
        platform::tick_profile_end_section(span);
        // The poser and the frame have to agree on the same view, otherwise the line would be
        // turned into a different frame than the bones.
        const BodyFrame frame = body_frame(pose->mode, body.origin, view ? *view : body.angles);
        const std::optional<world::BoneTraceResult> hit = trace_pose_bones(
            *rig, posed, frame.to_local(start), frame.to_local(end), classes, best, pose->mode);
        // Strict again, so a later candidate at the same fraction does not replace the one already
        // found.
        if (!hit || !(hit->fraction < best)) continue;
        best = hit->fraction;
        out = BodyHit{location_name(hit->hit_location), body.owner, hit->fraction, frame.to_world_normal(hit->normal)};
    }
    return out;
}

// The order of the steps matters: the world sets the first fraction, shapes and bodies may
// overwrite the result, and the start-solid rule comes last so that it has the final word on
// fraction and normal.
MissileStepResult trace_missile_step(const MissileTraceOptions& options, const world::CollisionWorld& world,
                                     std::span<const HitBody> bodies, std::span<const EntityTraceShape> shapes,
                                     const Vec3& start, const Vec3& end, const PoseContext* pose) {
    MissileStepResult out;
    out.trace = world::trace_point_mask_2802091(world, start, end);
    // When the start is solid and its contents include 0x800, the whole world result is replaced
    // by a fresh one to `end`. The shapes and bodies are still tested afterwards.
    if (options.ignore_start_in_0x800 && out.trace.startsolid != 0 &&
        (world::point_contents(world, start) & 0x800u) != 0) {
        out.trace = world::fresh_trace_result(end);
        out.trace.hit_kind = world::TraceHit::Nothing;
    }
    for (const EntityTraceShape& shape : shapes) {
        // Leaves out the pass entity's own shape and shapes of kind 1 that it owns; an owned shape
        // of another kind is still hit. Without the option pass_number has no effect on shapes.
        if (options.skip_shapes &&
            (shape.number == options.pass_number || (shape.kind == 1 && shape.owner == options.pass_number))) {
            continue;
        }
        // The fraction so far is the limit, so each accepted shape tightens it for the next and
        // the list needs no sorting.
        const std::optional<ShapeHit> hit = trace_against_entity(shape, start, end, MISSILE_MASK, out.trace.fraction);
        if (!hit) continue;
        out.trace.fraction = hit->fraction;
        // The end point belongs to the old fraction and has to be worked out again whenever the
        // fraction changes.
        out.trace.endpos = world::interpolated_endpos(start, end, hit->fraction);
        out.trace.normal = hit->normal;
        out.trace.entity_known = 1;
        out.trace.entity_num = shape.number;
        out.trace.surface_flags = hit->surface_flags;
        out.surface = shape.surface;
        out.shape_hit = true;
    }
    if (std::optional<BodyHit> hit = trace_hit_bodies_posed(start, end, options.body_pass, bodies,
                                                            out.trace.fraction, HIT_LOCATION_CLASSES, pose)) {
        out.kind = 1;
        out.location = hit->location;
        out.trace.fraction = hit->fraction;
        out.trace.endpos = world::interpolated_endpos(start, end, hit->fraction);
        out.trace.normal = hit->normal;
        out.trace.entity_known = 1;
        out.trace.entity_num = hit->owner.number;
        // A shape may have been recorded just before, so its flag and surface are taken back when
        // a body becomes the result.
        out.shape_hit = false;
        out.surface = {};
    }
    if (options.zero_start_solid && out.trace.startsolid != 0) {
        out.trace.fraction = 0.0f;
        const Vec3 back = sub(start, end);
        // The normal points back along the path: from {0, 0, 0} to {10, 0, 0} it is {-1, 0, 0}. A
        // step of no length would divide by zero, so it gets a zero normal.
        const float length = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
        out.trace.normal = length > 0.0f ? Vec3{back[0] / length, back[1] / length, back[2] / length} : Vec3{};
    }
    return out;
}

// Samples the centre and four corners of an upright panel that faces the eye, and grades how many
// have a clear line. p1 and p2 give its low and high ends.
float target_visibility(const world::CollisionWorld* world, const Vec3& eye, const Vec3& p1, const Vec3& p2,
                        std::optional<entity::EntityHandle> target, std::span<const EntityTraceShape> shapes,
                        std::span<const HitBody> bodies, const PoseContext* pose) {
    const Vec3 c{(p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, (p1[2] + p2[2]) / 2};
    const float h = (p2[2] - p1[2]) / 2;
    const float dx = eye[0] - p1[0];
    const float dy = eye[1] - p1[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    Vec3 side{};
    // A sideways step of 15 units at right angles to the view. For an eye at {0, 0, 60} and p1
    // {100, 0, 0} the direction is {-1, 0}, so the step is {0, -15, 0}. If the eye is straight
    // above or below, the length is 0, the step stays zero, and the corners fall together in
    // pairs.
    if (std::isnormal(length)) side = Vec3{15.0f * (-dy / length), 15.0f * (dx / length), 0.0f};
    const Vec3 samples[5] = {
        c,
        Vec3{c[0] + side[0], c[1] + side[1], c[2] + side[2] + h},
        Vec3{c[0] + side[0], c[1] + side[1], c[2] + side[2] - h},
        Vec3{c[0] - side[0], c[1] - side[1], c[2] - side[2] + h},
        Vec3{c[0] - side[0], c[1] - side[1], c[2] - side[2] - h},
    };
    int clear = 0;
    for (const Vec3& s : samples) {
        // A null world just leaves this step out. The line runs from the sample to the eye, and
        // any fraction below 1 means it was stopped on the way.
        if (world != nullptr && world::trace_line_world(*world, s, eye, MISSILE_MASK, 1).fraction < 1.0f) continue;
        bool blocked = false;
        for (const EntityTraceShape& shape : shapes) {
            if (trace_against_entity(shape, s, eye, MISSILE_MASK, 1.0f)) {
                blocked = true;
                break;
            }
        }
        if (blocked) continue;
        // The target is the pass handle here, so its own body does not hide it; no such exception
        // is made for the shapes above.
        if (trace_hit_bodies_posed(s, eye, target, bodies, 1.0f, HIT_LOCATION_CLASSES, pose)) continue;
        ++clear;
    }
    // Three clear samples are already enough for 1, since 3 / 3 = 1; two give about 0.67 and one
    // about 0.33. Four or five would exceed 1 in the division and are caught here.
    if (clear >= 4) return 1.0f;
    if (clear == 0) return 0.0f;
    return static_cast<float>(clear) / 3.0f;
}

}  // namespace brov::game::host
