#pragma once
// Geometry and bookkeeping routines of the CoD4 level frame (missiles,
// vehicles, turrets), of the CoD4 tag builtins and of the hit damage: tag
// placement in the world, barrel aim, attractor forces, the x87 residuals of
// a missile's lerp, angle quaternions, timed expiry and vehicle filters.
// Each is pure over what it is given; "none" results are ordinary, nothing
// fails. Main thread only where they touch host records.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/traces/entity_traces.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::cod4 {

// A live entity's pose as the routines read it: origin, angles in degrees
// (pitch, yaw, roll) and its model's name.
struct EntityPose {
    math::Vec3 origin{};
    math::Vec3 angles{};
    std::string_view model;
};

// (forward, left, up) of an angle triple: radians from degrees × the double
// pi/180 rounded to single, single-precision sines and cosines, products in
// double rounded to single.
math::Axis cod4_entity_axis(const math::Vec3& angles);

// The brush models of the last frame as the combined trace takes them,
// their positions and angles from the stored bits.
std::vector<host::Cod4BrushModelRef> brush_model_refs_cod4(std::span<const BrushModelEntityState> models);
// The same into `out`, reusing its room.
void brush_model_refs_into_cod4(std::span<const BrushModelEntityState> models, std::vector<host::Cod4BrushModelRef>& out);

// v scaled by 1 / |v| (single precision); zero when that factor is not a
// finite positive number.
math::Vec3 unit_or_zero_cod4(const math::Vec3& v);

// origin + x·forward + y·left + z·up, summed in double and rounded once.
math::Vec3 entity_local_to_world(const EntityPose& pose, const math::Vec3& local);

// The model-space pose of the model's first tag named `tag` (ASCII case
// folded), the model found by its lower-cased name; none without the
// model, the tag or the model's tag poses.
std::optional<TagPose> model_tag_pose(const ModelMap& models, std::string_view model, std::string_view tag);

struct TagTransform {
    math::Vec3 position{};
    math::Quat rotation{};
};
// The tag's world position and rotation: the model found by its lower-cased
// name, the tag by ASCII-case-insensitive name (first in model order). None
// without the model, the tag or the model's tag poses.
std::optional<TagTransform> entity_tag_world_transform(const ModelMap& models, const EntityPose& pose,
                                                       std::string_view tag);

// What the barrel aim borrows from CoD4 movement and combat: a quaternion's
// rotation matrix, and the angles of an axis.
using QuatToMatrix = std::function<math::Axis(const math::Quat&)>;
using AxisToAngles = std::function<math::Vec3(const math::Axis&)>;
struct BarrelAim {
    math::Vec3 position{};
    math::Vec3 angles{};
};
// The world position of the entity's "tag_barrel" (any case) and the
// barrel's world angles: the tag's matrix times the entity's axis, turned
// into angles. None as `entity_tag_world_transform`.
std::optional<BarrelAim> turret_barrel_aim(const ModelMap& models, const EntityPose& pose,
                                           const QuatToMatrix& quat_to_matrix, const AxisToAngles& to_angles);

// The steering force of one slot on a missile, given the vector from the
// missile to the attractor, its forward direction and a step factor. None
// when the attractor is behind, beyond maxDist, or (an attractor) on the
// flight line.
std::optional<math::Vec3> missile_attractor_force(const AttractorSlot& slot, const math::Vec3& to_attractor,
                                                  const math::Vec3& forward, float step);

// Per axis i in the extended format: L = start + (end − start)·fraction,
// R = L − end; out[i] = f32(L), out[3 + i] = f32(R + out[i]),
// out[6 + i] = f32(p_i + R).
std::array<float, 9> x87_lerp_residuals(const math::Vec3& start, const math::Vec3& end, float fraction,
                                        const math::Vec3& p);

// The rotation quaternion (x, y, z, w) of angles in degrees.
math::Quat angles_to_quat(const math::Vec3& angles);

// A frame's or a thing's place: origin and angles in degrees.
struct FramePose {
    math::Vec3 origin{};
    math::Vec3 angles{};
};
// `pose`, given relative to the world as the old frame held it, carried
// along as the frame moved to `new_frame`: with r = q(new) ⊗ conj(q(old))
// (q the `angles_to_quat` of a pose's angles), the rotation r ⊗ q(pose) read
// back as angles (`math::quat_to_angles`) and the position
// new.origin + r(pose.origin − old.origin), all in single precision.
FramePose pose_rebase(const FramePose& old_frame, const FramePose& new_frame, const FramePose& pose);

// Removes every record that is neither (kind 1 before its expiry) nor less
// than 301 ms past its start, keeping the others' order, and returns their
// handles for the caller to free.
std::vector<entity::EntityHandle> expire_timed_entities(std::vector<TimedEntity>& timed, std::int32_t level_time);

// Removes the vehicles whose handle is listed, keeping the others' order.
void drop_vehicles_of(std::vector<HelicopterCod4>& vehicles, std::span<const entity::EntityHandle> handles);
// The vehicles whose handle is not listed, in list order.
std::vector<const HelicopterCod4*> live_vehicles_except(const std::vector<HelicopterCod4>& vehicles,
                                                       std::span<const entity::EntityHandle> handles);

// Per bone: unchanged when both poses are equal in all seven numbers; else
// the rigid move that carries the second pose onto the first: the rotation
// d = first ⊗ conj(second) (both normalised) and the translation
// first.position − d(second.position), so that d ⊗ second = first and
// d(second.position) + translation = first.position. Lists of unequal length
// compare over the shorter.
struct BoneDelta {
    bool changed = false;
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 translation{};
};
std::vector<BoneDelta> bone_pose_deltas(std::span<const TagPose> first, std::span<const TagPose> second);

// The map the attach builtins keep: entries by an 8-byte key, each naming
// an entity and a text.
struct AttachEntry {
    entity::EntityHandle entity{};
    std::string text;
};
using AttachMap = std::map<std::uint64_t, AttachEntry>;
// (key, text) of every entry of that entity, in key order; empty when it has
// none.
std::vector<std::pair<std::uint64_t, std::string>> attachments_of_entity(const AttachMap& map,
                                                                         entity::EntityHandle entity);

}  // namespace brov::game::cod4
