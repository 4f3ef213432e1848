/*
 * Computes poses, forces and expiries for the CoD4 frame from the values it is handed, changing
 * only the lists passed by mutable reference. Tag lookups feed two paths: an entity's angles
 * become an axis for positions and barrel aim, and a quaternion for tag rotations and frame
 * rebasing. Much of the arithmetic fixes where a value is double, extended or rounded to single,
 * so regrouping an expression can change the result's last bits. A missing model, tag or force
 * comes back as an empty optional.
 */
#include "game/cod4/frame_routines.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/text.h"
#include "game/cod4/rounding.h"
#include "game/host/game_host.h"
#include "math/math.h"

namespace brov::game::cod4 {

namespace {

constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double HALF_DEG_TO_RAD = 0.008726646259971648;
constexpr double TWO_OVER_PI = 0.636620283126831;

// Lengths are summed in double and each component is rounded once. The negated test also catches
// NaN, so a zero or NaN quaternion is returned as it came instead of being divided.
math::Quat normalised(const math::Quat& q) {
    const double len = std::sqrt(double{q[0]} * q[0] + double{q[1]} * q[1] + double{q[2]} * q[2] + double{q[3]} * q[3]);
    if (!(len > 0.0)) return q;
    return {f32(q[0] / len), f32(q[1] / len), f32(q[2] / len), f32(q[3] / len)};
}

// Only the searched name is folded, so the map's keys must already be in folded form. The result
// points into `models` and is borrowed from it.
const ModelTags* find_model(const ModelMap& models, std::string_view name) {
    const auto it = models.find(fold_name(name));
    return it == models.end() ? nullptr : &it->second;
}

std::optional<TagPose> tag_pose(const ModelMap& models, const EntityPose& pose, std::string_view tag) {
    return model_tag_pose(models, pose.model, tag);
}

}  // namespace

std::optional<TagPose> model_tag_pose(const ModelMap& models, std::string_view model_name, std::string_view tag) {
    const ModelTags* model = find_model(models, model_name);
    if (model == nullptr || model->tag_names.empty()) return std::nullopt;
    const auto it = std::find_if(model->tag_names.begin(), model->tag_names.end(),
                                 [&](const std::string& name) { return equal_folded(name, tag); });
    if (it == model->tag_names.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(it - model->tag_names.begin());
    // Names and poses are parallel lists, but the poses may be absent or fewer. With three names
    // and two poses, the third tag gives none. The search does not go on to a later tag of the
    // same name.
    if (!model->tag_poses || index >= model->tag_poses->size()) return std::nullopt;
    return (*model->tag_poses)[index];
}

std::vector<host::Cod4BrushModelRef> brush_model_refs_cod4(std::span<const BrushModelEntityState> models) {
    std::vector<host::Cod4BrushModelRef> out;
    out.reserve(models.size());
    brush_model_refs_into_cod4(models, out);
    return out;
}

void brush_model_refs_into_cod4(std::span<const BrushModelEntityState> models, std::vector<host::Cod4BrushModelRef>& out) {
    const auto vec = [](const std::array<std::uint32_t, 3>& bits) {
        return math::Vec3{std::bit_cast<float>(bits[0]), std::bit_cast<float>(bits[1]), std::bit_cast<float>(bits[2])};
    };
    // Clearing keeps the vector's capacity, so a caller that passes the same one each time avoids
    // reallocating once it has grown enough.
    out.clear();
    for (const BrushModelEntityState& m : models) out.push_back({m.model, m.number, vec(m.origin), vec(m.angles)});
}

math::Vec3 unit_or_zero_cod4(const math::Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float scale = 1.0f / length;
    // A zero vector makes the factor infinite, and a length that overflows makes it 0; both end
    // here, as does NaN. Components of 1e20, for instance, square past the single range and give
    // the zero vector, not a unit one.
    if (!std::isfinite(scale) || !(scale > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * scale, v[1] * scale, v[2] * scale};
}

// The rows are the entity's own axes in world space. Yaw 90 gives a forward of about (0, 1, 0) and
// a left of about (-1, 0, 0); a positive pitch tips forward downwards, hence the minus on its z.
math::Axis cod4_entity_axis(const math::Vec3& angles) {
    const float p = f32(angles[0] * DEG_TO_RAD);
    const float y = f32(angles[1] * DEG_TO_RAD);
    const float r = f32(angles[2] * DEG_TO_RAD);
    const double sp = math::sinf(p), cp = math::cosf(p);
    const double sy = math::sinf(y), cy = math::cosf(y);
    const double sr = math::sinf(r), cr = math::cosf(r);
    return {{
        {f32(cy * cp), f32(sy * cp), f32(-sp)},
        {f32(sp * sr * cy - sy * cr), f32(sp * sr * sy + cy * cr), f32(sr * cp)},
        {f32(sp * cr * cy + sy * sr), f32(sp * cr * sy - cy * sr), f32(cp * cr)},
    }};
}

// An entity at (10, 0, 0) with yaw 90 puts the local point (2, 0, 0) at about (10, 2, 0). The one
// rounding per component comes after the whole sum.
math::Vec3 entity_local_to_world(const EntityPose& pose, const math::Vec3& local) {
    const math::Axis axis = cod4_entity_axis(pose.angles);
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = f32(double{pose.origin[i]} + double{local[0]} * axis[0][i] + double{local[1]} * axis[1][i] +
                     double{local[2]} * axis[2][i]);
    }
    return out;
}

std::optional<TagTransform> entity_tag_world_transform(const ModelMap& models, const EntityPose& pose,
                                                       std::string_view tag) {
    const std::optional<TagPose> local = tag_pose(models, pose, tag);
    if (!local) return std::nullopt;
    return TagTransform{entity_local_to_world(pose, local->position),
                        math::quat_mul(angles_to_quat(pose.angles), normalised(local->rotation))};
}

std::optional<BarrelAim> turret_barrel_aim(const ModelMap& models, const EntityPose& pose,
                                           const QuatToMatrix& quat_to_matrix, const AxisToAngles& to_angles) {
    const std::optional<TagPose> local = tag_pose(models, pose, "tag_barrel");
    if (!local) return std::nullopt;
    // The tag's rotation goes to the callback as stored, without the normalising done in
    // `entity_tag_world_transform`. Both callbacks must be set, since calling an empty
    // std::function throws.
    const math::Axis tag = quat_to_matrix(local->rotation);
    const math::Axis ent = cod4_entity_axis(pose.angles);
    math::Axis world{};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t col = 0; col < 3; ++col) {
            // Rows are axes, so each tag axis is expanded along the entity's forward, left and up.
            // This makes the tag matrix the left factor.
            world[row][col] = tag[row][0] * ent[0][col] + tag[row][1] * ent[1][col] + tag[row][2] * ent[2][col];
        }
    }
    return BarrelAim{entity_local_to_world(pose, local->position), to_angles(world)};
}

std::optional<math::Vec3> missile_attractor_force(const AttractorSlot& slot, const math::Vec3& to_attractor,
                                                  const math::Vec3& forward, float step) {
    // h is the distance ahead along the flight line. `forward` must be a unit vector, or the
    // `side` computed from h below is not perpendicular to it.
    const double h = double{forward[0]} * to_attractor[0] + double{forward[1]} * to_attractor[1] +
                     double{forward[2]} * to_attractor[2];
    if (h <= 0.0) return std::nullopt;
    const float d = std::sqrt(to_attractor[0] * to_attractor[0] + to_attractor[1] * to_attractor[1] +
                              to_attractor[2] * to_attractor[2]);
    if (d > slot.max_dist) return std::nullopt;
    const math::Vec3 side{f32(to_attractor[0] - h * forward[0]), f32(to_attractor[1] - h * forward[1]),
                          f32(to_attractor[2] - h * forward[2])};
    const float u = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    const bool repulsor = !slot.attractor;
    math::Vec3 direction{};
    // Almost on the flight line there is no usable sideways direction, and dividing by u would
    // blow up. An attractor then has nothing to correct, while a repulsor takes a fixed axis.
    if (u < 0.00001f) {
        if (!repulsor) return std::nullopt;
        direction = {0.0f, 0.0f, -1.0f};
    } else if (side[2] / u > 0.0f && repulsor) {
        // Repulsor magnitudes are zero or negative, so this downward axis yields an upward push.
        direction = {0.0f, 0.0f, -1.0f};
    } else {
        direction = {side[0] / u, side[1] / u, side[2] / u};
    }
    // Maps the angle off the flight line to a share from 0 to about 1: u equal to h is 45 degrees
    // and gives about 0.5.
    const float a = f32(math::atan2(double{u} / h, 1.0) * TWO_OVER_PI);
    // Strength fades linearly with distance: strength 100 at 250 of a maximum of 1000 leaves 75,
    // and nothing is left at the maximum itself.
    const double m = double{slot.strength} * (1.0 - double{d} / double{slot.max_dist});
    double magnitude = 0.0;
    if (repulsor) {
        // A repulsor pushes hardest when dead ahead, where a is 0 and the magnitude is -m, and
        // fades as it moves to the side.
        magnitude = m * (double{a} - 1.0);
    } else {
        magnitude = m * a;
        // The cap shrinks with the sideways offset relative to the distance ahead, which limits
        // the pull near the flight line. With u half of h it is 10 times step.
        const double limit = double{u} * step / h * 20.0;
        if (limit < magnitude) magnitude = limit;
    }
    const float mag = f32(magnitude);
    return math::Vec3{direction[0] * mag, direction[1] * mag, direction[2] * mag};
}

std::array<float, 9> x87_lerp_residuals(const math::Vec3& start, const math::Vec3& end, float fraction,
                                        const math::Vec3& p) {
    std::array<float, 9> out{};
    const math::Ext80 f = math::x87_from_f32(fraction);
    for (std::size_t i = 0; i < 3; ++i) {
        const math::Ext80 s = math::x87_from_f32(start[i]);
        const math::Ext80 e = math::x87_from_f32(end[i]);
        const math::Ext80 l = math::x87_add(s, math::x87_mul(math::x87_sub(e, s), f));
        // Taken before l is rounded to single, so r keeps low bits that out[i] loses. Start 0, end
        // 10, fraction 0.5 and p 5 give l 5 and r -5, hence outputs 5, 0 and 0.
        const math::Ext80 r = math::x87_sub(l, e);
        out[i] = math::x87_to_f32(l);
        // Uses the rounded out[i], not l, so it must follow the store above.
        out[3 + i] = math::x87_to_f32(math::x87_add(r, math::x87_from_f32(out[i])));
        out[6 + i] = math::x87_to_f32(math::x87_add(math::x87_from_f32(p[i]), r));
    }
    return out;
}

math::Quat angles_to_quat(const math::Vec3& angles) {
    const float hp = f32(angles[0] * HALF_DEG_TO_RAD);
    const float hy = f32(angles[1] * HALF_DEG_TO_RAD);
    // Roll is scaled in single precision, while pitch and yaw are scaled in double and then
    // rounded. Making the three alike could change the last bits of the quaternion.
    const float hr = angles[2] * static_cast<float>(HALF_DEG_TO_RAD);
    const double sp = math::sinf(hp), cp = math::cosf(hp);
    const double sy = math::sinf(hy), cy = math::cosf(hy);
    const double sr = math::sinf(hr), cr = math::cosf(hr);
    return {f32(sr * cp * cy - cr * sp * sy), f32(cr * sp * cy + sr * cp * sy), f32(cr * cp * sy - sr * sp * cy),
            f32(cr * cp * cy + sr * sp * sy)};
}

FramePose pose_rebase(const FramePose& old_frame, const FramePose& new_frame, const FramePose& pose) {
    // The turn from the old frame to the new one, in world space. It applies to both the offset
    // and the rotation, so the carried thing stays rigid with the frame. If a frame moves from the
    // origin at yaw 0 to (100, 0, 0) at yaw 90, a thing at (10, 0, 0) ends near (100, 10, 0).
    const math::Quat r = math::quat_mul(angles_to_quat(new_frame.angles),
                                        math::quat_conjugate(angles_to_quat(old_frame.angles)));
    const math::Vec3 offset{pose.origin[0] - old_frame.origin[0], pose.origin[1] - old_frame.origin[1],
                            pose.origin[2] - old_frame.origin[2]};
    const math::Vec3 moved = math::rotate_by_quat(r, offset);
    return FramePose{{new_frame.origin[0] + moved[0], new_frame.origin[1] + moved[1], new_frame.origin[2] + moved[2]},
                     math::quat_to_angles(math::quat_mul(r, angles_to_quat(pose.angles)))};
}

std::vector<entity::EntityHandle> expire_timed_entities(std::vector<TimedEntity>& timed, std::int32_t level_time) {
    std::vector<entity::EntityHandle> expired;
    std::erase_if(timed, [&](const TimedEntity& t) {
        // Kind 1 can outlast the short period through its expiry; other kinds ignore that field. A
        // record started at 1000 stays at 1300 and goes at 1301, unless it is kind 1 with a later
        // expiry. The 64-bit difference cannot overflow.
        const bool keep = (t.kind == 1 && level_time < t.expiry) ||
                          static_cast<std::int64_t>(level_time) - t.start < 301;
        if (!keep) expired.push_back(t.entity);
        return !keep;
    });
    return expired;
}

namespace {
bool listed(std::span<const entity::EntityHandle> handles, entity::EntityHandle h) {
    return std::find(handles.begin(), handles.end(), h) != handles.end();
}
}  // namespace

void drop_vehicles_of(std::vector<HelicopterCod4>& vehicles, std::span<const entity::EntityHandle> handles) {
    std::erase_if(vehicles, [&](const HelicopterCod4& v) { return listed(handles, v.entity); });
}

// The pointers refer into `vehicles`, so they must not be used after that vector grows or loses
// elements, as in `drop_vehicles_of`.
std::vector<const HelicopterCod4*> live_vehicles_except(const std::vector<HelicopterCod4>& vehicles,
                                                       std::span<const entity::EntityHandle> handles) {
    std::vector<const HelicopterCod4*> out;
    for (const HelicopterCod4& v : vehicles) {
        if (!listed(handles, v.entity)) out.push_back(&v);
    }
    return out;
}

std::vector<BoneDelta> bone_pose_deltas(std::span<const TagPose> first, std::span<const TagPose> second) {
    const std::size_t n = std::min(first.size(), second.size());
    std::vector<BoneDelta> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TagPose& a = first[i];
        const TagPose& b = second[i];
        // The comparison is exact and uses the stored rotations, so the same turn at a different
        // quaternion length counts as changed. A skipped bone keeps the defaults: unchanged,
        // identity, no translation.
        if (a.rotation == b.rotation && a.position == b.position) continue;
        // first ⊗ conj(second): the turn that, after the second pose's, gives
        // the first's. The reverse order turns in the bone's own frame, which
        // the translation below (in the model's frame) does not match when
        // the two rotations do not commute.
        const math::Quat d = math::quat_mul(normalised(a.rotation), math::quat_conjugate(normalised(b.rotation)));
        const math::Vec3 moved = math::rotate_by_quat(d, b.position);
        // With equal rotations d is about the identity, so positions (1, 2, 5) and (1, 2, 3) give
        // a translation of about (0, 0, 2).
        out[i] = BoneDelta{true, d, {a.position[0] - moved[0], a.position[1] - moved[1], a.position[2] - moved[2]}};
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> attachments_of_entity(const AttachMap& map,
                                                                         entity::EntityHandle entity) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    // The map is keyed by attachment, not by entity, so finding one entity's entries takes a full
    // walk. The texts are copied and outlive later changes to the map.
    for (const auto& [key, entry] : map) {
        if (entry.entity == entity) out.emplace_back(key, entry.text);
    }
    return out;
}

}  // namespace brov::game::cod4
