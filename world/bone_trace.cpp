/*
 * Finds which bone box of a posed skeleton a segment strikes, giving the bone index, the fraction
 * along the segment, a world-space normal and the hit location. trace_bones turns a pose into one
 * basis per bone for trace_bases, which computes in double with selectable rounding;
 * trace_bone_boxes takes ready rotations and translations and computes in single. Both move the
 * segment into each bone's frame, clip it against the box and keep the best hit so far. When
 * nothing is hit, only the result's state is written.
 */
#include "world/bone_trace.h"

#include <cmath>
#include <optional>
#include <vector>

#include "base/internal_error.h"
#include "math/quat.h"

namespace brov::world {
namespace {

// The bone's priority when it takes part against a best priority so far:
// it has a box and ranks at least as high.
std::optional<std::uint8_t> competing(const SkeletonBone& bone, const HitPriorities& priorities,
                                      std::uint8_t best) {
    if (!has_box(bone)) return std::nullopt;
    // A hit location past the end of the table ranks 0, which keeps the bone out of both traces.
    const std::uint8_t p = bone.hit_location < priorities.size() ? priorities[bone.hit_location] : 0;
    if (p < best) return std::nullopt;
    return p;
}

// A row's dot product in the order the exact traces use; the caller rounds.
double row_dot(const math::Vec3d& d, const math::Vec3& row) {
    // Floating-point addition is not associative, so regrouping these terms can change the last
    // bits of the result.
    return d[2] * row[2] + (d[1] * row[1] + d[0] * row[0]);
}

// Unlike bone_trace_local_exact, this subtracts in single before widening, so the difference is
// already rounded when the products are formed.
math::Vec3 to_local_rounded(const math::Vec3& point, const BoneBasis& basis) {
    const math::Vec3 d = math::sub(point, basis.origin);
    const math::Vec3d wide = math::widen(d);
    return {static_cast<float>(row_dot(wide, basis.axis[0])),
            static_cast<float>(row_dot(wide, basis.axis[1])),
            static_cast<float>(row_dot(wide, basis.axis[2]))};
}

// The slab test of one box in the bone's frame. `Round` is the rounding of
// each step: to single in mode 0, none in mode 1.
template <typename Round>
void trace_bases(BoneTraceResult& result, std::span<const SkeletonBone> bones,
                 std::span<const BoneBasis> bases, const math::Vec3& start, const math::Vec3& end,
                 const HitPriorities& priorities, float max_fraction, bool round_to_single, Round round) {
    result.state = BoneTraceState::NoHit;
    // Bones of priority 0 or 1 fall below this starting value and never take part.
    std::uint8_t best_priority = 2;
    bool hit = false;
    float limit = max_fraction;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const SkeletonBone& bone = bones[i];
        const std::optional<std::uint8_t> competes = competing(bone, priorities, best_priority);
        if (!competes) continue;
        const std::uint8_t g = *competes;
        const BoneBasis& basis = at(bases, i);
        const math::Vec3 ls =
            round_to_single ? to_local_rounded(start, basis) : bone_trace_local_exact(start, basis);
        const math::Vec3 le =
            round_to_single ? to_local_rounded(end, basis) : bone_trace_local_exact(end, basis);

        double enter = 0.0;
        // Starting at the limit rather than 1 makes a box entered at or beyond the best hit a
        // miss, even for a higher priority. After a hit at 0.5, a bone entered at 0.7 is dropped.
        double exit = limit;
        bool start_inside = true;
        bool end_inside = true;
        int plane_axis = -1;
        double plane_sign = 0.0;
        bool missed = false;
        for (int side = 0; side < 2 && !missed; ++side) {
            const double sign = side == 0 ? -1.0 : 1.0;
            const math::Vec3& plane = side == 0 ? bone.mins : bone.maxs;
            for (int k = 0; k < 3; ++k) {
                // Both values are distances from the face, positive outside the box. With mins -1,
                // a start at -3 gives l = 2 and an end at 1 gives e = -2, so n is 4 and the
                // segment enters at 0.5.
                const double l = round((double{ls[k]} - plane[k]) * sign);
                const double e = round((double{le[k]} - plane[k]) * sign);
                if (l > 0.0) {
                    if (e > 0.0) {
                        missed = true;
                        // This leaves only the axis loop; the missed flag in the outer condition
                        // ends the side loop.
                        break;
                    }
                    start_inside = false;
                    const double n = round(l - e);
                    if (l > enter * n) {
                        enter = round(l / n);
                        if (exit <= enter) {
                            missed = true;
                            break;
                        }
                        plane_axis = k;
                        plane_sign = sign;
                    }
                } else if (e > 0.0) {
                    const double n = round(l - e);
                    // Here n is negative, so the comparison means l / n < exit without dividing
                    // first.
                    if (l > exit * n) {
                        exit = round(l / n);
                        if (enter >= exit) {
                            missed = true;
                            break;
                        }
                    }
                    end_inside = false;
                }
            }
        }
        if (missed) continue;
        if (start_inside) {
            // A segment that starts inside a box and leaves it does not hit that bone. One wholly
            // inside ends the whole trace at once, replacing any earlier hit.
            if (!end_inside) continue;
            result = {i, 0.0f, {0.0f, 0.0f, 0.0f}, bone.hit_location, BoneTraceState::Inside};
            return;
        }
        if (hit && g == best_priority && enter >= result.fraction) continue;
        math::Vec3 normal{0.0f, 0.0f, 0.0f};
        if (plane_axis >= 0) {
            // The basis rows are the bone's axes in world space, so the face normal is a signed
            // row: entering through the mins face of axis 0 gives minus row 0.
            const math::Vec3& row = basis.axis[static_cast<std::size_t>(plane_axis)];
            const float s = static_cast<float>(plane_sign);
            normal = {s * row[0], s * row[1], s * row[2]};
        }
        result = {i, static_cast<float>(enter), normal, bone.hit_location, BoneTraceState::Hit};
        hit = true;
        best_priority = g;
        limit = static_cast<float>(enter);
    }
}

}  // namespace

math::Vec3 bone_trace_local_exact(const math::Vec3& point, const BoneBasis& basis) {
    const math::Vec3d d = math::sub(math::widen(point), math::widen(basis.origin));
    return {static_cast<float>(row_dot(d, basis.axis[0])), static_cast<float>(row_dot(d, basis.axis[1])),
            static_cast<float>(row_dot(d, basis.axis[2]))};
}

// Bases are matched to bones by index, so both pose paths must yield them in skeleton order. Mode
// 0 rounds each step to single; every other value keeps double and, for a quantised pose, uses the
// other transform function.
void trace_bones(BoneTraceResult& result, const Skeleton& skeleton, const BonePose& pose,
                 const math::Vec3& start, const math::Vec3& end, const HitPriorities& priorities,
                 float max_fraction, std::uint8_t mode) {
    std::vector<BoneBasis> bases;
    if (pose.quantised) {
        const std::vector<BoneWorldFrame> frames =
            mode == 0 ? bone_world_transforms(skeleton.bones, *pose.quantised)
                      : bone_world_transforms_b(skeleton.bones, *pose.quantised);
        bases.reserve(frames.size());
        for (const BoneWorldFrame& f : frames) bases.push_back({f.origin, f.axis});
    } else {
        bases = bases_from_world_pose(bone_tag_transforms(pose, skeleton));
    }
    if (mode == 0)
        trace_bases(result, skeleton.bones, bases, start, end, priorities, max_fraction, true,
                    [](double v) { return static_cast<double>(static_cast<float>(v)); });
    else
        trace_bases(result, skeleton.bones, bases, start, end, priorities, max_fraction, false,
                    [](double v) { return v; });
}

// With prefer_priority set, a bone of higher priority can replace a nearer hit. Without it, a
// later bone must be nearer, or equally near with a higher priority.
void trace_bone_boxes(BoneTraceResult& result, std::span<const SkeletonBone> bones,
                      std::span<const BoneWorld> world, const math::Vec3& start, const math::Vec3& end,
                      const HitPriorities& priorities, float max_fraction, bool prefer_priority) {
    result.state = BoneTraceState::NoHit;
    std::uint8_t best_priority = 2;
    bool hit = false;
    float best = 0.0f;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const SkeletonBone& bone = bones[i];
        const std::optional<std::uint8_t> competes = competing(bone, priorities, best_priority);
        if (!competes) continue;
        const std::uint8_t d = *competes;
        const BoneWorld& w = at(world, i);
        // The conjugate is the inverse only for a unit quaternion, so w.q must be normalised.
        const math::Quat inverse = math::quat_conjugate(w.q);
        const math::Vec3 ls = math::rotate_by_quat(inverse, math::sub(start, w.t));
        const math::Vec3 le = math::rotate_by_quat(inverse, math::sub(end, w.t));
        const math::Vec3 dir = math::sub(le, ls);

        float f = 0.0f;
        float exit = 1.0f;
        bool start_inside = true;
        math::Vec3 local_normal{0.0f, 0.0f, 0.0f};
        bool missed = false;
        for (std::size_t j = 0; j < 3; ++j) {
            // An almost parallel segment never crosses this pair of faces in a useful way, so only
            // the start is tested, which also avoids dividing by zero.
            if (std::fabs(dir[j]) < 0.000001f) {
                if (ls[j] < bone.mins[j] || bone.maxs[j] < ls[j]) {
                    missed = true;
                    break;
                }
                continue;
            }
            const float inv = 1.0f / dir[j];
            const float r = (bone.mins[j] - ls[j]) * inv;
            const float v = (bone.maxs[j] - ls[j]) * inv;
            // A negative direction reverses the order of the faces. For a box from -1 to 1, start
            // 3 and direction -4, r is 1 and v is 0.5, so lo is 0.5.
            const float lo = v < r ? v : r;
            const float hi = v < r ? r : v;
            // A start exactly on a face gives lo = 0 and still counts as inside.
            if (lo > f) {
                f = lo;
                start_inside = false;
                const float sign = dir[j] >= 0.0f ? -1.0f : 1.0f;
                math::Vec3 unit{0.0f, 0.0f, 0.0f};
                unit[j] = 1.0f;
                local_normal = {unit[0] * sign, unit[1] * sign, unit[2] * sign};
            }
            if (hi < exit) exit = hi;
            if (f > exit) {
                missed = true;
                break;
            }
        }
        if (missed) continue;
        const bool end_inside = bone.mins[0] <= le[0] && le[0] <= bone.maxs[0] && bone.mins[1] <= le[1] &&
                                le[1] <= bone.maxs[1] && bone.mins[2] <= le[2] && le[2] <= bone.maxs[2];
        if (start_inside) {
            if (!end_inside) continue;
            result = {i, 0.0f, {0.0f, 0.0f, 0.0f}, bone.hit_location, BoneTraceState::Inside};
            return;
        }
        if (!hit) {
            // A first hit exactly at max_fraction is accepted, whereas trace_bases needs a smaller
            // fraction.
            if (f > max_fraction) continue;
        } else {
            // After a hit of priority 3 at 0.4, a bone of priority 5 at 0.6 wins only with
            // prefer_priority and a max_fraction of at least 0.6. Another bone of priority 3 at
            // 0.4 leaves the earlier one in place.
            const float limit = prefer_priority && d > best_priority ? max_fraction : best;
            if (f > limit) continue;
            if (!(d > best_priority || f < best)) continue;
        }
        result = {i, f, math::rotate_by_quat(w.q, local_normal), bone.hit_location, BoneTraceState::Hit};
        hit = true;
        best_priority = d;
        best = f;
    }
}

void trace_bone_boxes_b(BoneTraceResult& result, std::span<const SkeletonBone> bones,
                        std::span<const BoneWorld> world, const math::Vec3& start, const math::Vec3& end,
                        const HitPriorities& priorities, float max_fraction) {
    trace_bone_boxes(result, bones, world, start, end, priorities, max_fraction, true);
}

}  // namespace brov::world
