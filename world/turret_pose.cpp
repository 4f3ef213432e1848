/*
 * Poses a turret's bones for an aim and carries two of them into the world. The tag names are
 * resolved to bone indices once, when the record is built, and those indices hold only for the
 * skeleton stored with them. Posing replaces the local turn of the aimed bones and composes
 * model-space frames, which are then turned by the entity's axis and moved to its origin.
 */
#include "world/turret_pose.h"

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::world {
namespace {

// Yaw about z, then pitch about y, then roll about x, from double sines and
// cosines of the single half angles, in single products.
math::Quat aim_rotation(float pitch, float yaw, float roll) {
    constexpr float HALF_DEGREE = 0.008726646f;
    // Both factors are float; a double constant here would change the low bits of the result.
    const double hp = pitch * HALF_DEGREE, hy = yaw * HALF_DEGREE, hr = roll * HALF_DEGREE;
    const float sp = static_cast<float>(math::sin(hp)), cp = static_cast<float>(math::cos(hp));
    const float sy = static_cast<float>(math::sin(hy)), cy = static_cast<float>(math::cos(hy));
    const float sr = static_cast<float>(math::sin(hr)), cr = static_cast<float>(math::cos(hr));
    // These four are the yaw and pitch turn, with x = a, y = c, z = b and w = w0; the return mixes
    // in roll. Yaw 90 alone gives about (0, 0, 0.7071, 0.7071).
    const float a = -sy * sp;
    const float w0 = cy * cp;
    const float b = sy * cp;
    const float c = sp * cy;
    return {cr * a + sr * w0, sr * b + cr * c, cr * b - sr * c, cr * w0 - sr * a};
}

// Vectors are rows, so the bone's frame multiplies the entity's axis from the left. With entity
// yaw 90, a bone at (40, 0, 32) turns to (0, 40, 32) before the origin is added.
TagTransform place(const BoneWorldFrame& frame, const math::Axis& entity, const math::Vec3& origin) {
    TagTransform out;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 3; ++k)
            out.axis[r][k] = static_cast<float>(
                (double{frame.axis[r][0]} * entity[0][k] + double{frame.axis[r][1]} * entity[1][k]) +
                double{frame.axis[r][2]} * entity[2][k]);
    for (std::size_t k = 0; k < 3; ++k)
        out.origin[k] = static_cast<float>(
            ((double{frame.origin[0]} * entity[0][k] + double{frame.origin[1]} * entity[1][k]) +
             double{frame.origin[2]} * entity[2][k]) +
            origin[k]);
    return out;
}

}  // namespace

std::optional<TurretModel> turret_model_record(std::span<const ModelBone> bones) {
    const std::array<SkeletonPart, 1> parts{SkeletonPart{{}, bones, std::nullopt}};
    TurretModel model;
    model.skeleton = build_skeleton(parts);
    const auto aim = bone_index_by_name(model.skeleton, "tag_aim");
    const auto animated = bone_index_by_name(model.skeleton, "tag_aim_animated");
    const auto flash = bone_index_by_name(model.skeleton, "tag_flash");
    const auto player = bone_index_by_name(model.skeleton, "tag_player");
    // Tests whether each lookup found a bone, not its index, so a tag at bone 0 counts.
    if (!aim || !animated || !flash || !player) return std::nullopt;
    model.tag_aim = *aim;
    model.tag_aim_animated = *animated;
    model.tag_flash = *flash;
    model.tag_player = *player;
    return model;
}

std::vector<BoneWorldFrame> pose_turret_skeleton(const TurretModel& model, const TurretAim& aim) {
    std::vector<QuantBone> pose = quantise_bone_quats(model.skeleton.bones);
    const auto turn = [&](std::size_t bone, const math::Quat& q) {
        QuantBone& b = at(pose, bone);
        b.q = q;
        // The bind offset isn't lost: it comes from the skeleton's bones, passed along below.
        b.t = {0.0f, 0.0f, 0.0f};
    };
    const math::Quat gun = aim_rotation(aim[0], aim[1], 0.0f);
    turn(model.tag_aim, gun);
    turn(model.tag_aim_animated, gun);
    // Relative to the parent, so a muzzle hung under "tag_aim" gets the gun's yaw and pitch as
    // well.
    turn(model.tag_flash, aim_rotation(aim[2], 0.0f, 0.0f));
    return bone_world_transforms(model.skeleton.bones, pose);
}

std::array<TagTransform, 2> pose_turret_gun(const TurretModel& model, const math::Vec3& origin,
                                            const math::Vec3& angles, const TurretAim& aim) {
    const std::vector<BoneWorldFrame> frames = pose_turret_skeleton(model, aim);
    const math::Axis entity = math::radians_to_axis(
        math::deg_to_rad_x87(angles[0]), math::deg_to_rad_x87(angles[1]), math::deg_to_rad_x87(angles[2]));
    return {place(at(frames, model.tag_flash), entity, origin),
            place(at(frames, model.tag_player), entity, origin)};
}

}  // namespace brov::world
