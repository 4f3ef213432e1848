/*
 * Turns the values a vehicle publishes into a posed skeleton and finds tags on it in world space.
 * The path runs from the entity's model name to a cached skeleton, then from the vehicle's extras
 * to five tag angles, and both meet in pose_vehicle_entity. posed_tag then reads single bones from
 * that result. The skeleton cache lives in the host and is filled on first use, so a lookup can
 * load a file and write to the host.
 */
#include "game/vehicle/pose.h"

#include <algorithm>
#include <string>

#include "base/log.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/vehicle/records.h"
#include "game/vehicle/vehicle.h"
#include "world/xmodel_load.h"

namespace brov::game::vehicle {
namespace {

constexpr std::string_view XMODEL_PREFIX = "xmodel/";

// Maps a body tilt byte to degrees with 127 as level: 0 gives -30, 254 gives 30 and 255 slightly
// more, about 30.24.
float tilt(float byte) { return static_cast<float>(truncate_saturating(byte) - 127) * 30.0f / 127.0f; }

}  // namespace

// The extras pack unrelated values into two vectors: origin2 holds the body pitch byte, the
// secondary base yaw and the body roll byte, while angles2 holds the barrel pitch, the turret yaw
// and the secondary gun pitch. Each result is in pitch, yaw, roll order.
VehiclePoseParams pose_params_from_extras(const VehicleExtras& extras, std::uint32_t type) {
    VehiclePoseParams p;
    p.body = {tilt(extras.origin2[0]), 0.0f, tilt(extras.origin2[2])};
    p.turret = {0.0f, extras.angles2[1], 0.0f};
    p.barrel = {extras.angles2[0], 0.0f, 0.0f};
    p.secondary_base = {0.0f, extras.origin2[1], 0.0f};
    p.secondary_gun = {extras.angles2[2], 0.0f, 0.0f};
    p.leanf = extras.leanf;
    // Milliseconds to seconds: 1500 becomes 1.5.
    p.time = static_cast<float>(extras.time) * 0.001f;
    p.type = type;
    return p;
}

std::string vehicle_model_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, handle.number, handle.generation, ctx.intern_exact("model"));
    if (!v || v->kind() != gsc::ValueKind::String) return {};
    return std::string(ctx.atoms().text(v->as_atom()));
}

world::Skeleton build_skeleton_from_models(std::span<const std::vector<world::ModelBone>> models) {
    std::vector<world::SkeletonPart> parts;
    parts.reserve(models.size());
    for (const std::vector<world::ModelBone>& m : models) parts.push_back(world::SkeletonPart{"vehicle", m, std::nullopt});
    return world::build_skeleton(parts);
}

std::optional<std::shared_ptr<const world::Skeleton>> vehicle_skeleton(host::GameHost& host, std::string_view name) {
    auto& cache = host.vehicles.vehicle_skeletons;
    // The key is the name as given, before slashes are changed, so two spellings of one path get
    // separate entries.
    if (const auto it = cache.find(name); it != cache.end()) return it->second;
    std::optional<std::shared_ptr<const world::Skeleton>> value;
    if (host.assets.source) {
        std::string path(name);
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::size_t at = path.find(XMODEL_PREFIX);
        // Drops whatever stands before the prefix: "mods\xmodel\jeep" becomes "xmodel/jeep", and
        // the rest below is "jeep". Without the prefix the path is empty.
        path = at == std::string::npos ? std::string() : path.substr(at);
        // The asset source reads "xmodel/" + the rest.
        const std::string_view rest = std::string_view(path).substr(path.empty() ? 0 : XMODEL_PREFIX.size());
        world::XModelResult model = world::read_game_file_forward(*host.assets.source, rest);
        if (!model) {
            log::warn(SEAT_TARGET, "vehicle model {}: {}", path, model.error().joined());
        } else {
            const std::vector<world::ModelBone>* one = &(*model)->bones;
            auto skeleton = std::make_shared<world::Skeleton>(build_skeleton_from_models(std::span(one, 1)));
            // The collision pieces ride on the skeleton for the posed
            // collision.
            world::attach_model_collision(*skeleton, **model);
            value = std::move(skeleton);
        }
    }
    // Failures are stored as well, including a lookup made with no asset source, so the name is
    // not tried or logged again.
    cache.emplace(std::string(name), value);
    return value;
}

VehiclePose vehicle_pose_params(const host::GameHost& host, entity::EntityHandle handle, std::uint32_t which) {
    VehiclePose pose;
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return pose;
    const Vehicle& v = it->second;
    const VehicleInfo& info = info_of(host.vehicles, v);
    pose.found = true;
    // Only the extras depend on `which`, and any value but 1 means the current ones. Origin and
    // angles below are the current ones in both cases.
    pose.params = pose_params_from_extras(which == 1 ? v.prev_extras : v.extras, info.type);
    pose.origin = v.origin;
    pose.rotation = math::angles_to_vectors_deg(v.angles);
    return pose;
}

std::optional<world::PosedVehicleModel> pose_vehicle_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                            entity::EntityHandle handle, std::uint32_t which) {
    // Checked first, so that a handle that is no vehicle neither reads the script field nor loads
    // a model.
    if (host.vehicles.vehicles.count(handle) == 0) return std::nullopt;
    const std::optional<std::shared_ptr<const world::Skeleton>> skeleton =
        vehicle_skeleton(host, vehicle_model_name(host, ctx, handle));
    if (!skeleton || !*skeleton) return std::nullopt;
    const VehiclePose pose = vehicle_pose_params(host, handle, which);
    if (!pose.found) return std::nullopt;
    world::VehicleTagAngles angles;
    // The order is fixed by position: body, turret, barrel, secondary base, secondary gun.
    angles.angles = {pose.params.body, pose.params.turret, pose.params.barrel, pose.params.secondary_base,
                     pose.params.secondary_gun};
    angles.kind = pose.params.type;
    return world::pose_vehicle_model(pose.rotation, *skeleton, angles, pose.origin);
}

std::optional<PosedTag> posed_tag(const world::PosedVehicleModel& posed, std::string_view tag) {
    if (!posed.model) return std::nullopt;
    const std::optional<std::size_t> b = world::bone_index_by_name(*posed.model, tag);
    // The skeleton's bone index is checked against the pose too, which may hold fewer bones.
    if (!b || *b >= posed.world.size()) return std::nullopt;
    const world::BoneWorld& w = posed.world[*b];
    // Bones are relative to the model, so the offset is rotated first and moved to the model's
    // position after. With a yaw of 90 degrees and the model at (100, 0, 0), a tag at (10, 0, 0)
    // lands at (100, 10, 0).
    const math::Vec3 r = math::rotate_by_quat(posed.value, w.t);
    return PosedTag{math::quat_mul(posed.value, w.q),
                    {posed.position[0] + r[0], posed.position[1] + r[1], posed.position[2] + r[2]}};
}

// This is the rotated x axis, with w stored last. A yaw of 90 degrees has z and w near 0.707 and
// gives (0, 1, 0). The formula does not normalize, so another length skews the result.
math::Vec3 quat_forward(const math::Quat& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
}

}  // namespace brov::game::vehicle
