/*
 * Composes a skeleton's bones from the root down into model-space transforms. A parent has to come
 * before its children, so one forward pass is enough: each step reads its parent's finished
 * transform from the vector being built. The two exact routines share that pass and differ in
 * grouping and rounding, while the single-precision path works on the local records, where vehicle
 * tags are turned before it runs. Regrouping a sum or dropping an `f32` can change the last bit of
 * a result, so the arithmetic must stay as written. Two angle-to-axis functions at the end do not
 * use the skeleton.
 */
#include "world/bone_transforms.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/internal_error.h"
#include "math/math.h"
#include "world/float_steps.h"

namespace brov::world {
namespace {

using math::Axis;

constexpr Axis IDENTITY_AXIS{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// The parent of bone i, which must come before it; none for a root.
const BoneWorldFrame* parent_frame(const std::vector<BoneWorldFrame>& frames, const SkeletonBone& bone,
                                   std::size_t i) {
    // A negative parent marks a root and must be tested before the cast, which would turn it into
    // a huge index. `frames` holds just the i frames finished so far, so p < i also keeps the
    // access in range.
    if (bone.parent < 0) return nullptr;
    const auto p = static_cast<std::size_t>(bone.parent);
    if (p >= i) internal_error("a bone's parent does not precede it");
    return &frames[p];
}

// Rule A: the squares in single, the norm summed in double and rounded, the
// diagonal sums in double, the off-diagonal terms in single.
Axis axis_rule_a(const math::Quat& q) {
    // The scale 2 / n makes up for the length, so q need not be a unit quaternion. For (0, 0, 1,
    // 1), n = 2 and s = 1, hence zz = 1 and wz = 1, and the rows are (0, 1, 0), (-1, 0, 0), (0, 0,
    // 1): a quarter turn about z.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float n = f32(double{w} * w + (double{z * z} + (double{y * y} + double{x * x})));
    // Besides the zero quaternion this catches one so small that its norm rounds to zero in
    // single. Without it s would be infinite and the rows would fill with NaN.
    if (n == 0.0f) return IDENTITY_AXIS;
    const float s = 2.0f / n;
    // Each product is rounded to single and only then widened, so the double sums on the diagonal
    // start from rounded terms.
    const double xx = (x * x) * s;
    const double yy = (y * y) * s;
    const double zz = (z * z) * s;
    const float wz = f32((double{w} * z) * s);
    const float sx = s * x;
    const float sy = s * y;
    return {{{f32(1.0 - (yy + zz)), (sx * y) + wz, (sx * z) - (sy * w)},
             {(sx * y) - wz, f32(1.0 - (zz + xx)), (sy * z) + (sx * w)},
             {(sy * w) + (sx * z), (sy * z) - (sx * w), f32(1.0 - (xx + yy))}}};
}

// Rule B: the norm kept in double; `root` keeps z² unrounded.
Axis axis_rule_b(const math::Quat& q, bool root) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // With n in double the zero test catches less than rule A's: w = 1e-30 squares to 1e-60, which
    // is zero in single but not here.
    const double n = double{w} * w + ((double{x * x} + double{y * y}) + double{z} * z);
    if (n == 0.0) return IDENTITY_AXIS;
    const double s = 2.0 / n;
    const float xx = f32(double{x * x} * s);
    const float yy = f32(double{y * y} * s);
    // A child's z² passes through single before it is scaled, a root's does not. The norm above
    // takes the unrounded z² in both cases.
    const double zz = root ? (double{z} * z) * s : double{f32(double{z} * z)} * s;
    const double xs = double{x} * s;
    const double ys = s * double{y};
    const float xz = f32(xs * z);
    const float xw = f32(xs * w);
    const double zws = (double{z} * w) * s;
    return {{{f32(1.0 - (double{yy} + zz)), f32(zws + xs * y), f32(double{xz} - w * ys)},
             {f32(xs * y - zws), f32(1.0 - (double{xx} + zz)), f32(double{xw} + ys * z)},
             {f32(w * ys + double{xz}), f32(ys * z - double{xw}), 1.0f - (xx + yy)}}};
}

// Runs one routine's step over the bones in order; `step` gets the bone,
// its record and its parent's frame (null for a root).
template <typename Step>
std::vector<BoneWorldFrame> frames_of(std::span<const SkeletonBone> bones,
                                      std::span<const QuantBone> quantised, Step step) {
    // The shorter list sets the length; bones or records past it get no frame.
    const std::size_t count = std::min(bones.size(), quantised.size());
    std::vector<BoneWorldFrame> frames;
    frames.reserve(count);
    // The parent is looked up in the vector under construction, so frames have to be made in index
    // order. The step is done with that pointer before push_back changes the vector.
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(step(bones[i], quantised[i], parent_frame(frames, bones[i], i)));
    return frames;
}

}  // namespace

std::vector<BoneWorldFrame> bone_world_transforms(std::span<const SkeletonBone> bones,
                                                  std::span<const QuantBone> quantised) {
    // A root takes its record as it stands, without the bone's offset. A child adds the offset to
    // the record's translation and carries the sum through its parent's axis; `absolute` changes
    // only the rotation, not this origin.
    return frames_of(
        bones, quantised, [](const SkeletonBone& b, const QuantBone& in, const BoneWorldFrame* parent) {
            BoneWorldFrame f;
            if (!parent) {
                f.q = in.q;
                f.axis = axis_rule_a(f.q);
                f.origin = in.t;
                return f;
            }
            const double px = parent->q[0], py = parent->q[1], pz = parent->q[2], pw = parent->q[3];
            const double ix = in.q[0], iy = in.q[1], iz = in.q[2], iw = in.q[3];
            // The products differ in the sign of their cross terms, while w is the same sum in
            // both. Take a parent turned a quarter about z, (0, 0, s, s), and a record turned a
            // quarter about x, (s, 0, 0, s), with s² = 0.5: the absolute case gives (0.5, -0.5,
            // 0.5, 0.5), the relative one (0.5, 0.5, 0.5, 0.5).
            if (in.absolute) {
                f.q = {f32((px * iw + (pw * ix + pz * iy)) - py * iz),
                       f32((py * iw - pz * ix) + (pw * iy + px * iz)),
                       f32(((pz * iw + py * ix) - px * iy) + pw * iz),
                       f32(((pw * iw - px * ix) - py * iy) - pz * iz)};
            } else {
                f.q = {f32((pw * ix + (px * iw + py * iz)) - pz * iy),
                       f32((pw * iy - px * iz) + (py * iw + pz * ix)),
                       f32(((pw * iz + px * iy) - py * ix) + pz * iw),
                       f32(((pw * iw - px * ix) - py * iy) - pz * iz)};
            }
            f.axis = axis_rule_a(f.q);
            const math::Vec3 l{in.t[0] + b.offset[0], in.t[1] + b.offset[1], in.t[2] + b.offset[2]};
            const Axis& r = parent->axis;
            // With the parent at (10, 0, 0) and turned a quarter about z, l = (2, 0, 0) follows
            // row 0, (0, 1, 0), and the origin becomes (10, 2, 0).
            for (int k = 0; k < 3; ++k)
                f.origin[k] =
                    f32(double{parent->origin[k]} +
                        (double{l[0]} * r[0][k] + (double{l[1]} * r[1][k] + double{l[2]} * r[2][k])));
            return f;
        });
}

std::vector<BoneWorldFrame> bone_world_transforms_b(std::span<const SkeletonBone> bones,
                                                    std::span<const QuantBone> quantised) {
    return frames_of(
        bones, quantised, [](const SkeletonBone& b, const QuantBone& in, const BoneWorldFrame* parent) {
            BoneWorldFrame f;
            if (!parent) {
                f.q = in.q;
                f.axis = axis_rule_b(f.q, true);
                f.origin = in.t;
                return f;
            }
            const double px = parent->q[0], py = parent->q[1], pz = parent->q[2], pw = parent->q[3];
            const double ix = in.q[0], iy = in.q[1], iz = in.q[2], iw = in.q[3];
            if (in.absolute) {
                f.q = {f32((pz * iy + (pw * ix + px * iw)) - py * iz),
                       f32((pw * iy + (py * iw - pz * ix)) + px * iz),
                       f32(pw * iz + ((py * ix + iw * pz) - px * iy)),
                       f32(((pw * iw - ix * px) - py * iy) - pz * iz)};
            } else {
                f.q = {f32((py * iz + (pw * ix + px * iw)) - iy * pz),
                       f32((py * iw + (pw * iy - px * iz)) + ix * pz),
                       f32(iw * pz + ((px * iy + iz * pw) - ix * py)),
                       f32(((pw * iw - ix * px) - iy * py) - iz * pz)};
            }
            f.axis = axis_rule_b(f.q, false);
            // Only x keeps its double sum; y and z are rounded to single before the products.
            // Treating the three alike could move the last bit of an origin.
            const double lx = double{in.t[0]} + double{b.offset[0]};
            const double ly = f32(double{in.t[1]} + double{b.offset[1]});
            const double lz = f32(double{in.t[2]} + double{b.offset[2]});
            const Axis& r = parent->axis;
            for (int k = 0; k < 3; ++k)
                f.origin[k] = f32(((lx * r[0][k] + ly * r[1][k]) + lz * r[2][k]) + parent->origin[k]);
            return f;
        });
}

std::vector<BoneWorld> bone_tag_transforms(const BonePose& pose, const Skeleton& skeleton) {
    const std::size_t count = std::min(pose.local.size(), skeleton.bones.size());
    std::vector<BoneWorld> world;
    world.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The record's translation is the whole step from the parent: the bone's `offset` is not
        // added here, as it is in the exact routines.
        const BoneLocal& l = pose.local[i];
        const std::int32_t parent = skeleton.bones[i].parent;
        if (parent < 0) {
            world.push_back({l.t, l.q});
            continue;
        }
        // This has to come before the lookup, since `world` holds only the i transforms made so
        // far.
        if (static_cast<std::size_t>(parent) >= i) internal_error("a bone's parent does not precede it");
        const BoneWorld& p = world[static_cast<std::size_t>(parent)];
        const math::Vec3 r = math::rotate_by_quat(p.q, l.t);
        world.push_back({{p.t[0] + r[0], p.t[1] + r[1], p.t[2] + r[2]}, math::quat_mul(p.q, l.q)});
    }
    return world;
}

std::vector<BoneBasis> bases_from_world_pose(std::span<const BoneWorld> world) {
    std::vector<BoneBasis> bases;
    bases.reserve(world.size());
    // The axes come from rule A, the conversion of the first exact routine; no frame of the second
    // is involved.
    for (const BoneWorld& w : world) bases.push_back({w.t, axis_rule_a(w.q)});
    return bases;
}

void set_tag_angles(const Skeleton& skeleton, BonePose& pose, std::string_view name,
                    const math::Vec3& angles) {
    const std::optional<std::size_t> b = bone_index_by_name(skeleton, name);
    if (!b) return;
    constexpr float RAD = 0.017453292f;
    // The angles arrive as pitch, yaw, roll but are passed as yaw, pitch, roll. The assignment
    // replaces the tag's local rotation and leaves its translation, so a second call overrides the
    // first instead of adding to it.
    at(pose.local, *b).q = math::euler_to_quat(0, angles[1] * RAD, angles[0] * RAD, angles[2] * RAD);
    // The array still holds the tag's old rotation, and the exact trace uses it in place of
    // `local` when present, so keeping it would hide the turn.
    pose.quantised.reset();
}

void pose_vehicle_tags(BonePose& pose, const Skeleton& skeleton, const VehicleTagAngles& angles) {
    // A tag the skeleton lacks is skipped by itself and the others still turn. The fourth angle
    // goes to one secondary tag chosen by `kind`; the other keeps the rotation it had.
    set_tag_angles(skeleton, pose, "tag_body", angles.angles[0]);
    set_tag_angles(skeleton, pose, "tag_turret", angles.angles[1]);
    set_tag_angles(skeleton, pose, "tag_barrel", angles.angles[2]);
    set_tag_angles(skeleton, pose, angles.kind == 1 ? "tag_secondary_base" : "tag_secondary_player",
                   angles.angles[3]);
    set_tag_angles(skeleton, pose, "tag_secondary_gun", angles.angles[4]);
}

PosedVehicleModel pose_vehicle_model(const std::array<float, 4>& value, std::shared_ptr<const Skeleton> model,
                                     const VehicleTagAngles& angles, const math::Vec3& position) {
    if (!model) internal_error("a vehicle posed without its model");
    // Each call starts from a new bind pose, so angles of an earlier call do not carry over.
    BonePose pose = bind_pose(*model, true, 1);
    pose_vehicle_tags(pose, *model, angles);
    PosedVehicleModel out;
    out.value = value;
    // Composed after the tags are turned and before `model` is moved from, which leaves that
    // pointer null. `position` is stored but not added, so these transforms stay in model space.
    out.world = bone_tag_transforms(pose, *model);
    out.model = std::move(model);
    out.position = position;
    out.kind = angles.kind;
    return out;
}

Axis axis_from_mode_angles(std::uint8_t mode, const math::Vec3& angles) {
    if (mode != 2)
        return math::radians_to_axis(math::deg_to_rad_x87(angles[0]), math::deg_to_rad_x87(angles[1]),
                                     math::deg_to_rad_x87(angles[2]));
    constexpr float RAD = 0.017453292f;
    // Each angle is multiplied in single and then widened; its sine and cosine are taken in double
    // and rounded to single before the products below.
    const double p = angles[0] * RAD, y = angles[1] * RAD, r = angles[2] * RAD;
    const float sp = f32(math::sin(p)), cp = f32(math::cos(p));
    const float sy = f32(math::sin(y)), cy = f32(math::cos(y));
    const float sr = f32(math::sin(r)), cr = f32(math::cos(r));
    const double srsp = sr * sp;
    const double spcr = sp * cr;
    // With yaw 90 and the rest 0, sy = 1 and cy is about 0, so forward is about (0, 1, 0), right
    // (1, 0, 0) and up (0, 0, 1). At zero angles right is (0, -1, 0). A positive pitch below 180
    // tips forward downwards, as its z is -sp.
    return {{{cp * cy, cp * sy, -sp},
             {f32(double{cr} * sy - srsp * cy), f32(-double{cr} * cy - srsp * sy), f32(-double{cp} * sr)},
             {f32(double{sy} * sr + cy * spcr), f32(sy * spcr - double{cy} * sr), cr * cp}}};
}

math::Vec3 axis_from_quantised_yaw(float yaw, std::uint8_t mode) {
    if (mode != 2) return math::radians_to_axis(0.0f, yaw, 0.0f)[0];
    float d = yaw * 57.29578f;
    // u counts units of 1/65536 of a circle. About 90.0001 degrees gives 16384.018, within 0.05 of
    // 16384, and snaps to 16384 * 0.0054931640625 = 90; about 90.001 gives 16384.18 and stays as
    // it is.
    const double u = double{d} * 182.04444444444445;
    const double nearest = std::round(u);
    if (std::fabs(u - nearest) < 0.05) d = f32(nearest * 0.0054931640625);
    const double r = d * 0.017453292f;
    // The negative zero matches the -sp that mode 2 of `axis_from_mode_angles` yields at pitch 0.
    return {f32(math::cos(r)), f32(math::sin(r)), -0.0f};
}

}  // namespace brov::world
