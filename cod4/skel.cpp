/*
 * Builds world-space bone transforms from local poses, turns them into axis matrices, and tests a
 * segment against a sphere. Quaternions are stored x, y, z, w and needn't be unit length: a
 * transform carries rotation_scale, 2 divided by the squared length, which the point and matrix
 * code multiplies by instead of normalising. A child is composed with its parent's finished
 * transform, so parents must come first. Sums are grouped and rounded to single at chosen steps,
 * and regrouping them can change the last bits.
 */
#include "cod4/skel.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::cod4 {

namespace {

// Marks where a value drops to single precision; removing a call that looks redundant can change
// results.
float sk(double x) { return static_cast<float>(x); }

// A zero rotation stands for the identity: w 1 and the scale of a unit quaternion.
void set_rotation_scale(BoneTransformCod4& t, double n) {
    if (n == 0.0) {
        t.rotation[3] = 1.0f;
        t.rotation_scale = 2.0f;
    } else {
        // The scale cancels the length: (0, 0, 2, 2) has squared length 8 and scale 0.25, so z × z
        // × scale is 1, as for the unit quarter turn.
        t.rotation_scale = sk(2.0 / n);
    }
}

BoneTransformCod4 root_transform(const QuatCod4& rotation, const math::Vec3& translation) {
    BoneTransformCod4 t;
    t.rotation = rotation;
    t.translation = translation;
    const double x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
    set_rotation_scale(t, w * w + ((y * y + x * x) + z * z));
    return t;
}

// Recomputes the scale from the rotation, whatever rotation_scale held before.
void apply_root_rule(BoneTransformCod4& t) { t = root_transform(t.rotation, t.translation); }

}  // namespace

math::Vec3 transform_point_cod4(const BoneTransformCod4& parent, const math::Vec3& translation,
                                const math::Vec3& offset) {
    // Turns translation + offset by the parent, then adds the parent's translation. With a parent
    // rotation of (0, 0, 1, 1) and scale 1, zz and zw are 1, so (1, 0, 0) turns to (0, 1, 0).
    const double x = parent.rotation[0], y = parent.rotation[1], z = parent.rotation[2], w = parent.rotation[3];
    const double s = parent.rotation_scale;
    const double vx = sk(static_cast<double>(translation[0]) + offset[0]);
    const double vy = sk(static_cast<double>(translation[1]) + offset[1]);
    // Unlike vx and vy, this sum stays in double.
    const double vz = static_cast<double>(translation[2]) + offset[2];
    const double xs = x * s, ys = s * y;
    const double a = sk(x * s), c = sk(z * s);
    const double xx = sk(xs * x), yy = sk(y * ys), xy = sk(y * a), xw = sk(a * w), yz = sk(ys * z),
                 yw = sk(ys * w), zw = sk(c * w), zz = sk(c * z);
    // The x row uses these unrounded products, while the y row takes the rounded zz.
    const double zz_full = c * z, xz_full = a * z;
    const float ox = sk((((xz_full + yw) * vz) + sk(((xy - zw) * vy) + sk((1.0 - (zz_full + yy)) * vx))) +
                        parent.translation[0]);
    const float oy =
        sk((((yz - xw) * vz) + (((1.0 - (zz + xx)) * vy) + ((zw + xy) * vx))) + parent.translation[1]);
    const float oz =
        sk((((1.0 - (xx + yy)) * vz) + (((yz + xw) * vy) + ((xz_full - yw) * vx))) + parent.translation[2]);
    return {ox, oy, oz};
}

BoneTransformCod4 compose_bone_cod4(const BoneTransformCod4& parent, const QuatCod4& rotation,
                                    const math::Vec3& translation, const math::Vec3& offset) {
    const double px = parent.rotation[0], py = parent.rotation[1], pz = parent.rotation[2], pw = parent.rotation[3];
    const double lx = rotation[0], ly = rotation[1], lz = rotation[2], lw = rotation[3];
    // This is parent ⊗ local, so the local rotation acts in the parent's frame. Lengths multiply,
    // and the new scale makes up for it.
    const double x = ((pw * lx + px * lw) + py * lz) - pz * ly;
    const double y = ((pw * ly - px * lz) + py * lw) + pz * lx;
    const double z = ((px * ly + pw * lz) - py * lx) + pz * lw;
    const double w = ((pw * lw - px * lx) - py * ly) - pz * lz;
    BoneTransformCod4 t;
    t.rotation = {sk(x), sk(y), sk(z), sk(w)};
    // The squared length comes from the unrounded product, not the stored components.
    set_rotation_scale(t, w * w + ((y * y + x * x) + z * z));
    t.translation = transform_point_cod4(parent, translation, offset);
    return t;
}

BoneTransformCod4 compose_control_bone_cod4(const BoneTransformCod4& bone0, const BoneTransformCod4& parent,
                                            const QuatCod4& rotation, const math::Vec3& translation,
                                            const math::Vec3& offset) {
    // The result is bone 0 ⊗ local ⊗ conj(bone 0) ⊗ parent, which turns the bone about bone 0's
    // axes instead of the parent's. With bone 0 at the identity it is local ⊗ parent, the reverse
    // of compose_bone_cod4's order.
    const double bx = bone0.rotation[0], by = bone0.rotation[1], bz = bone0.rotation[2], bw = bone0.rotation[3];
    const double px = parent.rotation[0], py = parent.rotation[1], pz = parent.rotation[2], pw = parent.rotation[3];
    const double lx = rotation[0], ly = rotation[1], lz = rotation[2], lw = rotation[3];
    // conj(bone 0) ⊗ parent, rounded at every step.
    const double tx = sk(bz * py + sk(sk(px * bw - pw * bx) - by * pz));
    const double ty = sk(sk(sk(pz * bx + sk(py * bw)) - pw * by) - px * bz);
    const double tz = sk(sk(sk(pz * bw - py * bx) + by * px) - bz * pw);
    const double tw = sk(pz * bz + (py * by + (px * bx + pw * bw)));
    // local ⊗ that, two components left unrounded.
    const double ux = (ly * tz + (lw * tx + lx * tw)) - ty * lz;
    const double uy = sk(((lw * ty - tz * lx) + tw * ly) + lz * tx);
    const double uz = static_cast<double>(sk(sk(sk(tz * lw) + lx * ty) - tx * ly)) + sk(lz * tw);
    const double uw = sk(sk(sk(sk(lw * tw) - lx * tx) - ly * ty) - lz * tz);
    // bone 0 ⊗ that, unrounded until stored.
    const double x = (uz * by + (bx * uw + ux * bw)) - uy * bz;
    const double y = ux * bz + (uw * by + (bw * uy - uz * bx));
    const double z = uw * bz + ((bx * uy + uz * bw) - ux * by);
    const double w = ((bw * uw - ux * bx) - uy * by) - uz * bz;
    BoneTransformCod4 t;
    t.rotation = {sk(x), sk(y), sk(z), sk(w)};
    set_rotation_scale(t, w * w + ((x * x + y * y) + z * z));
    // The position still follows the parent; bone 0 affects just the rotation.
    t.translation = transform_point_cod4(parent, translation, offset);
    return t;
}

// Works in place: local transforms go in and world transforms come out, so a second run would
// compose the children onto their parents again.
void bone_world_positions_cod4(const ModelBonesCod4& bones, std::span<BoneTransformCod4> transforms) {
    const std::size_t roots = std::min<std::size_t>(bones.root_bone_count, transforms.size());
    for (std::size_t i = 0; i < roots; ++i) apply_root_rule(transforms[i]);
    for (std::size_t k = 0; k < bones.bones.size(); ++k) {
        const ModelBonesCod4::Bone& bone = bones.bones[k];
        // bone.parent indexes the whole array, roots included, and must name a transform that is
        // already finished.
        const BoneTransformCod4 parent = at(transforms, bone.parent);
        BoneTransformCod4& own = at(transforms, bones.root_bone_count + k);
        own = compose_bone_cod4(parent, own.rotation, own.translation, bone.translation);
    }
}

std::vector<BoneTransformCod4> entity_bone_matrices_cod4(const ModelBonesCod4& bones) {
    std::vector<BoneTransformCod4> transforms = bone_matrices_from_quats(bones);
    bone_world_positions_cod4(bones, transforms);
    return transforms;
}

std::vector<BoneTransformCod4> build_skeleton_pose_cod4(std::span<const std::int32_t> parents,
                                                        std::span<const LocalPoseCod4> poses,
                                                        std::span<const math::Vec3> offsets) {
    std::vector<BoneTransformCod4> out;
    out.reserve(poses.size());
    for (std::size_t j = 0; j < poses.size(); ++j) {
        const LocalPoseCod4& pose = poses[j];
        // A parent index that is absent, negative or not below the bone's own makes it a root, so
        // other bones find their parent already in out. With parents {-1, 0, 5}, bone 2 becomes a
        // root.
        const bool root = j >= parents.size() || parents[j] < 0 || static_cast<std::size_t>(parents[j]) >= j;
        if (root) {
            out.push_back(root_transform(pose.rotation, pose.translation));
            continue;
        }
        // Bones past the end of the offset list get a zero offset.
        const math::Vec3 offset = j < offsets.size() ? offsets[j] : math::Vec3{0.0f, 0.0f, 0.0f};
        const BoneTransformCod4& parent = out[static_cast<std::size_t>(parents[j])];
        out.push_back(pose.control
                          ? compose_control_bone_cod4(out[0], parent, pose.rotation, pose.translation, offset)
                          : compose_bone_cod4(parent, pose.rotation, pose.translation, offset));
    }
    return out;
}

std::vector<BoneTransformCod4> build_torso_bone_chain_cod4(const world::Skeleton& skeleton,
                                                           std::span<const BasePoseCod4> base_poses,
                                                           std::span<const std::optional<BasePoseCod4>> anim_poses,
                                                           const std::optional<TorsoAnglesCod4>& angles) {
    // Local poses are chosen in rising priority: base pose, anim pose, then torso angles. The
    // choice is complete before anything is composed, so a replaced pose also moves the bones
    // below it.
    const std::size_t count = skeleton.bones.size();
    std::vector<std::int32_t> parents;
    std::vector<math::Vec3> offsets;
    std::vector<LocalPoseCod4> poses;
    parents.reserve(count);
    offsets.reserve(count);
    poses.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const world::SkeletonBone& bone = skeleton.bones[i];
        parents.push_back(bone.parent);
        offsets.push_back(bone.offset);
        if (i < anim_poses.size() && anim_poses[i]) {
            poses.push_back({anim_poses[i]->rotation, anim_poses[i]->translation, false});
            continue;
        }
        const BasePoseCod4& base = at(base_poses, i);
        LocalPoseCod4 pose{base.rotation, base.translation, false};
        // Composition adds the offset back, so it is taken out here: a base x of 5 with an offset
        // of 3 becomes 2 and returns to 5. Anim translations go in as they are, and root_transform
        // adds no offset.
        if (bone.parent >= 0) {
            for (std::size_t c = 0; c < 3; ++c) pose.translation[c] = pose.translation[c] - bone.offset[c];
        }
        poses.push_back(pose);
    }
    if (angles) {
        for (std::size_t k = 0; k < TORSO_CHAIN_BONES_COD4.size(); ++k) {
            const std::optional<std::size_t> found = world::bone_index_by_name(skeleton, TORSO_CHAIN_BONES_COD4[k]);
            // A chain bone that the skeleton lacks is skipped.
            if (!found) continue;
            const math::Vec3& a = angles->bone_angles[k];
            // Zero translation puts the bone at its offset from the parent, and the true flag
            // selects compose_control_bone_cod4.
            at(poses, *found) = {angles_to_quat_cod4(a[0], a[1], a[2]), {0.0f, 0.0f, 0.0f}, true};
        }
        // The origin's angles and position form an ordinary local pose, without the control flag.
        if (const std::optional<std::size_t> origin = world::bone_index_by_name(skeleton, "tag_origin")) {
            const math::Vec3& a = angles->origin_angles;
            at(poses, *origin) = {angles_to_quat_cod4(a[0], a[1], a[2]), angles->origin, false};
        }
    }
    return build_skeleton_pose_cod4(parents, poses, offsets);
}

BoneTransformCod4 posed_bone_transform_cod4(const QuatCod4& rotation, const math::Vec3& translation) {
    return root_transform(rotation, translation);
}

QuatCod4 angles_to_quat_cod4(float pitch, float yaw, float roll) {
    constexpr double HALF_DEGREE = 0.008726646259971648;
    // These are half angles in radians. a to d hold yaw ⊗ pitch, and roll is multiplied on the
    // right. A yaw of 90 alone gives (0, 0, 0.7071, 0.7071).
    const float hp = sk(pitch * HALF_DEGREE), hy = sk(yaw * HALF_DEGREE), hr = sk(roll * HALF_DEGREE);
    const double sp = math::sinf(hp), cp = math::cosf(hp);
    const double sy = math::sinf(hy), cy = math::cosf(hy);
    const double sr = math::sinf(hr), cr = math::cosf(hr);
    const double a = -sp * sy, b = sy * cp, c = sp * cy, d = cp * cy;
    return {sk(a * cr + d * sr), sk(b * sr + c * cr), sk(b * cr - c * sr), sk(d * cr - a * sr)};
}

namespace {

// The rows are the turned x, y and z axes: rotation (0, 0, 1, 1) with scale 1 gives (0, 1, 0)
// first. The variants differ just in rounding, which can affect entries 0, 1 and 3.
AxisMatrixCod4 axis_matrix(const BoneTransformCod4& t, bool variant_b) {
    const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    const double s = t.rotation_scale;
    const double xs = x * s, ys = y * s, zs = s * z;
    const double xx = sk(x * xs), yy = sk(ys * y);
    const double zz = z * zs, xz = xs * z, xw = xs * w, yz = ys * z, yw = ys * w, zw = zs * w;
    const double xy = variant_b ? static_cast<double>(sk(xs * y)) : y * xs;
    const float m0 = variant_b ? sk(1.0 - (yy + zz)) : sk(1.0 - sk(yy + zz));
    const float m1 = variant_b ? sk(zw + xy) : sk(xy + zw);
    return {m0,           m1,                     sk(xz - yw),  sk(xy - zw), sk(1.0 - (zz + xx)),
            sk(yz + xw), sk(yw + xz),            sk(yz - xw), sk(1.0 - sk(xx + yy))};
}

}  // namespace

AxisMatrixCod4 quat_to_matrix(const BoneTransformCod4& transform) { return axis_matrix(transform, false); }

AxisMatrixCod4 quat_to_matrix_b(const BoneTransformCod4& transform) { return axis_matrix(transform, true); }

bool ray_sphere_hit(const math::Vec3& start, const math::Vec3& delta, const math::Vec3& center, float radius) {
    const double a = static_cast<double>(start[2]) - center[2];
    const double bx = static_cast<double>(start[0]) - center[0];
    const double by = static_cast<double>(start[1]) - center[1];
    const double r = radius;
    // This is the squared distance to the centre minus the squared radius, so a start inside or on
    // the sphere is a hit whatever delta is.
    const double c = a * a + (by * by + bx * bx) - r * r;
    if (c <= 0.0) return true;
    const double dx = delta[0], dy = delta[1], dz = delta[2];
    const double f = a * dz + (by * dy + bx * dx);
    // f is negative when delta heads toward the centre. The negated test also rejects NaN, and a
    // zero delta before d becomes a divisor.
    if (!(f < 0.0)) return false;
    const double d = sk(dz * dz + (dy * dy + dx * dx));
    // A negative value means that the line misses the sphere.
    const double q = f * f - c * d;
    if (q < 0.0) return false;
    const double sa = sk(a), sbx = sk(bx), sby = sk(by);
    const double len = sk(std::sqrt(sa * sa + (sby * sby + sbx * sbx)));
    const double sf = sk(f);
    // The first term is the fraction of delta at which the sphere is entered. The second is
    // negative and lowers it, so ending slightly short still counts: from the origin toward a unit
    // sphere at x = 10, a delta of 8.9 gives about 1.011 - 1.1125, a hit.
    const double t = (-sf - std::sqrt(static_cast<double>(sk(q)))) / d + (sf * 0.125) / len;
    return t < 1.0;
}

}  // namespace brov::cod4
