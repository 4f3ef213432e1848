/*
 * Poses a skeleton, samples animations into it and traces a segment against its bone boxes, with
 * results meant to match x87 arithmetic bit for bit. The steps are templates over an arithmetic: a
 * fast one on doubles that carry an error bound, and an exact one on software 80-bit values. The
 * self-checking entry points clear a shared inexact flag, run the fast form and repeat the work
 * exactly if the flag was raised. Animation steps add weighted rotations and offsets into local
 * poses, `world_poses` chains those from parent to child, and `eval_bones` traces against the
 * result.
 */
#include "cod2/player/dobj.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::cod2 {
namespace {

// The two arithmetics every step is written once for. `V` is an unnarrowed
// value; `narrow` is the store to a single.
struct FastArith {
    using V = math::BoundedF64;
    // A single or double operand enters with an error of zero; only the operations on it can widen
    // the bound.
    static V w(float x) { return V::exact(x); }
    static V wd(double x) { return V::exact(x); }
    static V mul(V a, V b) { return math::bounded_mul(a, b); }
    static V add(V a, V b) { return math::bounded_add(a, b); }
    static V sub(V a, V b) { return math::bounded_sub(a, b); }
    static V div(V a, V b) { return math::bounded_div(a, b); }
    // Negation is exact, so the bound carries over unchanged.
    static V neg(V a) { return {-a.v, a.e}; }
    static float narrow(V a) { return math::bounded_to_f32(a); }
    // The root of an exact operand, with the double's rounding and the
    // x87's folded into the bound.
    static V sqrt(V a) {
        // An operand that already has an error, or a root that is not finite, gets an infinite
        // bound, which makes a later `greater` raise the flag.
        const double r = std::sqrt(a.v);
        if (a.e != 0.0 || !std::isfinite(r)) return {r, INFINITY};
        // The fused operation gives a.v - r² with a single rounding, so zero means that r is the
        // exact root, as with 4 and 2. Otherwise the bound adds the rounding of a double and of an
        // 80-bit value, widened a little for the rounding of the bound itself.
        if (std::fma(-r, r, a.v) == 0.0) return {r, 0.0};
        return {r, (r * 0x1p-52 + r * 0x1p-62) * (1.0 + 0x1p-50)};
    }
    // a > b, raising the flag when the bounds cannot tell.
    static bool greater(V a, V b) {
        // Two exact values compare without doubt. Otherwise the gap must exceed twice the summed
        // bounds plus the rounding of the subtraction; equal values with any error raise the flag.
        // Writing the test as a negation makes a NaN raise it too.
        const double e = a.e + b.e;
        if (e != 0.0 && !(std::fabs(a.v - b.v) > (std::fabs(a.v) + std::fabs(b.v)) * 0x1p-52 + 2.0 * e)) {
            dobj_inexact_flag() = 1;
        }
        return a.v > b.v;
    }
};

// The same operations on the software extended type. Both structs must offer the same names, since
// the templates below call them blindly.
struct ExactArith {
    using V = math::Ext80;
    static V w(float x) { return math::x87_from_f32(x); }
    static V wd(double x) { return math::x87_from_f64(x); }
    static V mul(V a, V b) { return math::x87_mul(a, b); }
    static V add(V a, V b) { return math::x87_add(a, b); }
    static V sub(V a, V b) { return math::x87_sub(a, b); }
    static V div(V a, V b) { return math::x87_div(a, b); }
    static V neg(V a) { return math::x87_neg(a); }
    static float narrow(V a) { return math::x87_to_f32(a); }
    static V sqrt(V a) { return math::x87_sqrt(a); }
    static bool greater(V a, V b) { return math::x87_cmp(a, b) > 0; }
};

// ---------------------------------------------------------------------------
// Per-bone steps.

template <typename A>
DObjQuat quat_product(const DObjQuat& a, const DObjQuat& b) {
    // The order of the additions is part of the result: each sum rounds on the way, so regrouping
    // the terms could change the last bit. Each component is narrowed once, at the end. As a
    // rotation the product applies `a` first and then `b`.
    const auto p = [](float x, float y) { return A::mul(A::w(x), A::w(y)); };
    const float x = A::narrow(A::sub(A::add(A::add(p(a[0], b[3]), p(a[3], b[0])), p(a[2], b[1])), p(a[1], b[2])));
    const float y = A::narrow(A::add(A::add(A::sub(p(a[1], b[3]), p(a[2], b[0])), p(a[3], b[1])), p(a[0], b[2])));
    const float z = A::narrow(A::add(A::sub(A::add(p(a[2], b[3]), p(a[1], b[0])), p(a[0], b[1])), p(a[3], b[2])));
    const float wv = A::narrow(A::sub(A::sub(A::sub(p(a[3], b[3]), p(a[0], b[0])), p(a[1], b[1])), p(a[2], b[2])));
    return {x, y, z, wv};
}

// Stores 2 / |q|² in `weight`, so that `quat_to_matrix` needs no normalised quaternion. For q =
// (0, 0, 0, 2) the squared length is 4 and the weight 0.5.
template <typename A>
void quat_scale(DObjPose& pose) {
    const auto sq = [&](std::size_t c) { return A::mul(A::w(pose.q[c]), A::w(pose.q[c])); };
    const float n = A::narrow(A::add(A::add(A::add(sq(0), sq(1)), sq(2)), sq(3)));
    // A quaternion of zero length has no direction and would divide by zero; it becomes the
    // identity, whose weight is 2.
    if (n == 0.0f) {
        pose.q[3] = 1.0f;
        pose.weight = 2.0f;
        return;
    }
    pose.weight = A::narrow(A::div(A::w(2.0f), A::w(n)));
}

// Needs `weight` as `quat_scale` leaves it. The rows are the bone's axes in the outer space: q =
// (0, 0, 1, 1) has weight 1 and gives the rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1), a quarter turn
// about z. Each product is narrowed before its next use, which fixes the rounding.
template <typename A>
DObjMatrix quat_to_matrix(const DObjPose& pose) {
    const auto f = [](float a, float b) { return A::narrow(A::mul(A::w(a), A::w(b))); };
    const DObjQuat& q = pose.q;
    const float s = pose.weight;
    const float xs = f(q[0], s), ys = f(q[1], s), zs = f(q[2], s);
    const float xx = f(xs, q[0]), xy = f(xs, q[1]), xz = f(xs, q[2]), xw = f(xs, q[3]);
    const float yy = f(ys, q[1]), yz = f(ys, q[2]), yw = f(ys, q[3]);
    const float zz = f(zs, q[2]), zw = f(zs, q[3]);
    // The inner sum stays unnarrowed until it has been taken from 1; narrowing it first would
    // round twice.
    const auto one_minus = [](float a, float b) { return A::narrow(A::sub(A::w(1.0f), A::add(A::w(a), A::w(b)))); };
    const auto plus = [](float a, float b) { return A::narrow(A::add(A::w(a), A::w(b))); };
    const auto minus = [](float a, float b) { return A::narrow(A::sub(A::w(a), A::w(b))); };
    return {{{one_minus(yy, zz), plus(xy, zw), minus(xz, yw)},
             {minus(xy, zw), one_minus(xx, zz), plus(yz, xw)},
             {plus(xz, yw), minus(yz, xw), one_minus(xx, yy)}}};
}

// Multiplies `t` as a row vector by the matrix, which turns it by the parent's rotation, then adds
// the parent's origin before the one narrowing.
template <typename A>
DObjVec bone_origin(const DObjPose& parent, const DObjMatrix& m, const DObjVec& t) {
    DObjVec out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto p = [&](std::size_t r) { return A::mul(A::w(t[r]), A::w(m[r][c])); };
        out[c] = A::narrow(A::add(A::add(A::add(p(0), p(1)), p(2)), A::w(parent.t[c])));
    }
    return out;
}

template <typename A>
std::vector<DObjPose> world_poses(std::span<const world::SkeletonBone> bones, std::span<const DObjPose> local,
                                  std::span<const std::uint8_t> controlled,
                                  std::optional<std::span<const std::uint8_t>> needed) {
    // Bones without a local pose, or poses without a bone, are left out of the result.
    const std::size_t n = std::min(bones.size(), local.size());
    if (needed && needed->size() < n) internal_error("a needed-bone mask shorter than the bones it covers");
    std::vector<DObjPose> out(n);
    std::vector<std::optional<DObjMatrix>> matrices(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A skipped bone keeps its default pose, and a child would be built on that. The mask
        // therefore has to include the ancestors of each needed bone.
        if (needed && (*needed)[i] == 0) continue;
        const DObjPose& l = local[i];
        const std::int32_t parent = bones[i].parent;
        // A root's local pose is already its world pose: its bone offset is not added, and only
        // the weight is worked out.
        if (parent < 0) {
            out[i] = l;
            quat_scale<A>(out[i]);
            continue;
        }
        const auto p = static_cast<std::size_t>(parent);
        // One pass is enough because a parent comes before its children, so `out[p]` is finished
        // when it is read.
        if (p >= i) internal_error("a bone's parent is not below it");
        const DObjPose& wp = out[p];
        DObjPose& w = out[i];
        const bool is_controlled = i < controlled.size() && controlled[i] != 0;
        // The operand order picks the space of the local rotation. Normally it is applied first
        // and the parent's after it; for a controlled bone the parent's comes first, so the local
        // rotation turns about the outer axes. Bones past the end of `controlled` count as not
        // controlled.
        w.q = is_controlled ? quat_product<A>(wp.q, l.q) : quat_product<A>(l.q, wp.q);
        // Must follow the new rotation, because the matrix built for this bone's children uses the
        // weight.
        quat_scale<A>(w);
        DObjVec t{};
        // The animated translation is relative to the bone's fixed offset, and the sum is narrowed
        // before it is rotated.
        for (std::size_t c = 0; c < 3; ++c) t[c] = A::narrow(A::add(A::w(l.t[c]), A::w(bones[i].offset[c])));
        // Siblings share their parent's matrix, which is built when the first child asks for it.
        if (!matrices[p]) matrices[p] = quat_to_matrix<A>(wp);
        w.t = bone_origin<A>(wp, *matrices[p], t);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Animation steps.

// The dequantisation scale: the single nearest 1/32767.
constexpr double ROTATION_SCALE = 3.0518509447574615e-05;
constexpr std::int64_t UNIT_SQUARED = 1073676289;  // 32767²

// Drops the fraction, so 3.7 gives frame 3. Converting a NaN or an out-of-range float to an
// integer is undefined in C++, so those are answered first: 0 for a NaN, the nearest limit for the
// rest.
std::int64_t frame_index(float pos) {
    if (std::isnan(pos)) return 0;
    if (pos >= 0x1p63f) return std::numeric_limits<std::int64_t>::max();
    if (pos < -0x1p63f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(pos);
}

// `d` is the chosen key. When `interpolate` is set, `d + 1` has to be a valid key as well.
struct KeyPick {
    std::size_t d = 0;
    bool interpolate = false;
};

// The key at or before frame k (searched among all but the last), and
// whether to blend it with the next.
template <typename Frame>
KeyPick pick_key(std::size_t count, const Frame& frame, std::int64_t k, bool last_key) {
    // With a single key, or at the very end, the last key is taken as it is.
    if (count == 1 || last_key) return {count - 1, false};
    // Stopping at `count - 2` leaves a next key to blend with. For key frames 0, 5 and 10 and k =
    // 7 the search returns key 1, blended with key 2; a k before the first key returns key 0.
    std::size_t lo = 0, hi = count - 2;
    while (lo < hi) {
        // The midpoint rounds up because `lo = mid` would otherwise stop making progress once `lo`
        // and `hi` are neighbours.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (static_cast<std::int64_t>(frame(mid)) <= k)
            lo = mid;
        else
            hi = mid - 1;
    }
    return {lo, true};
}

// The x87 has infinities and NaNs that the extended model lacks; a position
// that is not finite can only come from such inputs, and for those doubles
// give what the x87 gives (the payload of a NaN aside).
struct SpecialArith {
    using V = double;
    static V w(float x) { return x; }
    static V wd(double x) { return x; }
    static V mul(V a, V b) { return a * b; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V div(V a, V b) { return a / b; }
    static float narrow(V a) { return static_cast<float>(a); }
};

// One sampled part added into `acc`; `B` is the arithmetic of the blends,
// which turns to `SpecialArith` for a position that is not finite.
template <typename A, typename B>
void add_part(const world::XAnimPart& part, float pos, std::int64_t k, bool last_key, float rw, float wt,
              DObjPose& acc) {
    // A part without rotations counts as the identity and adds its weight to w. This is the same
    // amount a decoded w of 32767 adds through `rw`, which is `wt` scaled by about 1/32767.
    if (part.packed_rot_keys.empty()) {
        acc.q[3] = A::narrow(A::add(A::w(acc.q[3]), A::w(wt)));
    } else {
        const std::size_t keys = part.rot_keys.size();
        if (part.packed_rot_keys.size() < keys) internal_error("an anim part with fewer rotations than key frames");
        const KeyPick kp = pick_key(keys, [&](std::size_t i) { return brov::at(part.rot_keys, i).frame; }, k, last_key);
        const auto q0 = dobj_decode_rotation(dobj_quantised_rotation(brov::at(part.packed_rot_keys, kp.d)));
        if (!kp.interpolate) {
            for (std::size_t c = 0; c < 4; ++c) {
                acc.q[c] = A::narrow(A::add(A::mul(A::wd(q0[c]), A::w(rw)), A::w(acc.q[c])));
            }
        } else {
            const auto q1 = dobj_decode_rotation(dobj_quantised_rotation(brov::at(part.packed_rot_keys, kp.d + 1)));
            const int den = brov::at(part.rot_keys, kp.d + 1).frame - brov::at(part.rot_keys, kp.d).frame;
            // The fraction of the way from one key to the next: position 7 between frames 5 and 10
            // gives 2 / 5 = 0.4.
            const float f =
                B::narrow(B::div(B::sub(B::w(pos), B::wd(part.rot_keys[kp.d].frame)), B::wd(den)));
            for (std::size_t c = 0; c < 4; ++c) {
                // The components are integers, so their difference is exact before the blend
                // begins. The blended quaternion is not brought back to unit length; `quat_scale`
                // allows for that through the weight.
                const auto blended = B::add(B::wd(q0[c]), B::mul(B::wd(q1[c] - q0[c]), B::w(f)));
                acc.q[c] = B::narrow(B::add(B::mul(blended, B::w(rw)), B::w(acc.q[c])));
            }
        }
    }
    // Without translation keys the accumulated offset stays as it was.
    if (!part.trans_keys.empty()) {
        const auto& keys = part.trans_keys;
        const KeyPick kp = pick_key(keys.size(), [&](std::size_t i) { return keys[i].frame; }, k, last_key);
        const DObjVec& p0 = brov::at(keys, kp.d).pos;
        if (!kp.interpolate) {
            for (std::size_t c = 0; c < 3; ++c) {
                acc.t[c] = A::narrow(A::add(A::mul(A::w(p0[c]), A::w(wt)), A::w(acc.t[c])));
            }
        } else {
            const DObjVec& p1 = brov::at(keys, kp.d + 1).pos;
            const int den = keys[kp.d + 1].frame - keys[kp.d].frame;
            const float f = B::narrow(B::div(B::sub(B::w(pos), B::wd(keys[kp.d].frame)), B::wd(den)));
            for (std::size_t c = 0; c < 3; ++c) {
                // Unlike the rotation keys these are floats, so even the difference is formed in
                // the blend arithmetic, and nothing is narrowed before the sum.
                const auto blended = B::add(B::mul(B::sub(B::w(p1[c]), B::w(p0[c])), B::w(f)), B::w(p0[c]));
                acc.t[c] = B::narrow(B::add(B::mul(blended, B::w(wt)), B::w(acc.t[c])));
            }
        }
    }
    // While poses accumulate, `weight` holds the sum of the blend weights. `world_poses` gives its
    // output a different meaning, 2 / |q|².
    acc.weight = A::narrow(A::add(A::w(acc.weight), A::w(wt)));
}

// Adds one animation at the relative time `t`, scaled by `wt`, on top of what `acc` holds. Several
// animations blend by repeated calls, and the order counts because each addition rounds to a
// single.
template <typename A>
void anim_step(const world::XAnimV14& anim, DObjBoneMap bone_map, float t, float wt, std::span<DObjPose> acc,
               std::span<const std::uint8_t> mask) {
    // The guard keeps an animation without frames from wrapping to a huge last index.
    const std::uint32_t last = anim.frames == 0 ? 0 : anim.frames - 1;
    // The extended type cannot hold an infinity or a NaN, so the exact form multiplies such a time
    // in plain doubles.
    const float pos = std::isfinite(t) || !std::is_same_v<A, ExactArith>
                          ? A::narrow(A::mul(A::wd(last), A::w(t)))
                          : SpecialArith::narrow(SpecialArith::mul(last, t));
    const std::int64_t k = frame_index(pos);
    const float rw = A::narrow(A::mul(A::w(wt), A::wd(ROTATION_SCALE)));
    // At the very end, and for an animation of fewer than two frames, the last key is used without
    // a blend.
    const bool last_key = t == 1.0f || anim.frames < 2;
    const std::size_t parts = std::min(anim.parts.size(), bone_map.size());
    for (std::size_t j = 0; j < parts; ++j) {
        const auto [present, b] = bone_map[j];
        if (present == 0) continue;
        // A bone outside the mask is an internal error, but one outside `acc`, or one the mask
        // turns off, is merely skipped.
        if (b >= mask.size()) internal_error("an anim bone map names a bone past the bone mask");
        if (b >= acc.size() || mask[b] == 0) continue;
        if (std::isfinite(pos) || !std::is_same_v<A, ExactArith>) {
            add_part<A, A>(anim.parts[j], pos, k, last_key, rw, wt, acc[b]);
        } else {
            add_part<A, SpecialArith>(anim.parts[j], pos, k, last_key, rw, wt, acc[b]);
        }
    }
}

// ---------------------------------------------------------------------------
// The bone-box trace.

template <typename A>
typename A::V dot(const DObjVec& a, const DObjVec& b) {
    // The sum is returned unnarrowed, so a caller can go on computing, as the trace does when it
    // multiplies by `inv`, and round only once.
    const auto p = [&](std::size_t c) { return A::mul(A::w(a[c]), A::w(b[c])); };
    return A::add(A::add(p(0), p(1)), p(2));
}

template <typename A>
DObjVec vec_sub(const DObjVec& a, const DObjVec& b) {
    DObjVec out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = A::narrow(A::sub(A::w(a[c]), A::w(b[c])));
    return out;
}

template <typename A>
float scale_component(float c, float s) {
    return A::narrow(A::mul(A::w(c), A::w(s)));
}

// h ≤ 0 for the unnarrowed h, the flag raised when its bound leaves the sign
// open.
bool at_most_zero(const math::BoundedF64& h) {
    // The test of `greater` with zero as the second operand: the flag rises when |h| is not
    // clearly larger than its error.
    if (h.e != 0.0 && !(std::fabs(h.v) > std::fabs(h.v) * 0x1p-52 + 2.0 * h.e)) dobj_inexact_flag() = 1;
    return h.v <= 0.0;
}
// A set sign covers negative values and minus zero; the second test adds plus zero.
bool at_most_zero(const math::Ext80& h) { return h.sign != 0 || math::x87_is_zero(h); }

template <typename A>
BoneBoxHit inside_result(std::size_t bone, std::uint8_t location, const DObjVec& start, const DObjVec& d) {
    BoneBoxHit hit;
    hit.bone = bone;
    hit.fraction = 0.0f;
    hit.hit_location = location;
    hit.kind = BoneBoxHitKind::Inside;
    // With horizontal motion the normal points from the vertical axis through the origin towards
    // the start: a start at (3, 4) has length 5 and gives (0.6, 0.8, 0). Purely vertical motion
    // gets a vertical normal against its direction.
    if (d[0] != 0.0f || d[1] != 0.0f) {
        const float big_h = A::narrow(A::add(A::mul(A::w(start[0]), A::w(start[0])), A::mul(A::w(start[1]), A::w(start[1]))));
        const float l = A::narrow(A::sqrt(A::w(big_h)));
        // A start on that axis has no horizontal direction, so the division is skipped.
        if (l != 0.0f) {
            const float r1 = A::narrow(A::div(A::w(1.0f), A::w(l)));
            hit.normal = {scale_component<A>(start[0], r1), scale_component<A>(start[1], r1), 0.0f};
        } else {
            hit.normal = {start[0], start[1], 0.0f};
        }
    } else {
        hit.normal = {0.0f, 0.0f, d[2] >= 0.0f ? -1.0f : 1.0f};
    }
    return hit;
}

// Each bone passes a priority test, then a test against the sphere around its box, and only then
// the six faces in the bone's own axes. Hits of higher priority replace earlier ones whatever
// their distance; among equals the smaller fraction wins.
template <typename A>
BoneBoxHit eval_bones(std::span<const world::SkeletonBone> bones, std::span<const DObjPose> poses,
                      const DObjVec& start, const DObjVec& end, const HitPriorityTable& priority,
                      float max_fraction) {
    const DObjVec d = vec_sub<A>(end, start);
    const float len = A::narrow(dot<A>(d, d));
    if (len == 0.0f) return BoneBoxHit{};
    const float inv = A::narrow(A::div(A::w(1.0f), A::w(len)));
    // The horizontal part of start · d, kept unnarrowed because only its sign counts. Zero or less
    // means that the motion does not begin by leading away from the vertical axis through the
    // origin.
    const auto h = A::add(A::mul(A::w(start[0]), A::w(d[0])), A::mul(A::w(start[1]), A::w(d[1])));
    // The threshold starts at 2, so bones of priority 0 or 1 cannot be hit, and it rises with each
    // hit of a higher priority.
    std::uint8_t threshold = 2;
    float best = max_fraction;
    bool recorded = false;
    std::size_t hit_bone = 0;
    std::size_t hit_axis = 0;
    float hit_sign = 1.0f;
    std::uint8_t hit_location = 0;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const world::SkeletonBone& bone = bones[i];
        DObjVec cen{};
        for (std::size_t c = 0; c < 3; ++c) {
            cen[c] = A::narrow(A::mul(A::add(A::w(bone.mins[c]), A::w(bone.maxs[c])), A::w(0.5f)));
        }
        const DObjVec e = vec_sub<A>(bone.maxs, cen);
        // This is the squared radius, as `dist` below is a squared distance. A box shrunk to a
        // point gives zero and is skipped.
        const float radius = A::narrow(dot<A>(e, e));
        if (radius == 0.0f) continue;
        // Hit locations above 18 lie outside the priorities used and get 0, below any threshold.
        const std::uint8_t p = bone.hit_location <= 18 ? priority[bone.hit_location] : 0;
        if (p < threshold) continue;
        if (i >= poses.size()) internal_error("a traced bone has no world pose");
        const DObjPose& pose = poses[i];
        const DObjMatrix m = quat_to_matrix<A>(pose);
        const DObjVec wc = bone_origin<A>(pose, m, cen);
        const DObjVec a = vec_sub<A>(start, wc);
        // The fraction at which the line passes closest to the box centre. Outside 0 to 1 the
        // nearer end of the segment is measured instead.
        const float t = A::narrow(A::mul(A::neg(dot<A>(a, d)), A::w(inv)));
        float dist = 0.0f;
        if (t >= 1.0f) {
            const DObjVec b = vec_sub<A>(end, wc);
            dist = A::narrow(dot<A>(b, b));
        } else if (t <= 0.0f) {
            dist = A::narrow(dot<A>(a, a));
        } else {
            DObjVec q{};
            for (std::size_t c = 0; c < 3; ++c) q[c] = A::narrow(A::add(A::mul(A::w(t), A::w(d[c])), A::w(a[c])));
            dist = A::narrow(dot<A>(q, q));
        }
        const float g = A::narrow(A::sub(A::w(radius), A::w(dist)));
        // Written as a negation so that a NaN is rejected along with a miss.
        if (!(g > 0.0f)) continue;
        float leave = max_fraction;
        if (p == threshold) {
            // For t inside the segment, s is half the path through the sphere, as a fraction: with
            // g = 4 and a squared length of 100, s = 0.2, and t = 0.5 means entry at 0.3. The box
            // lies within its sphere, so a bone of equal priority that starts no earlier than
            // `best` cannot win.
            const float s = A::narrow(A::sqrt(A::w(A::narrow(A::mul(A::w(g), A::w(inv))))));
            if (!A::greater(A::w(best), A::sub(A::w(t), A::w(s)))) continue;
            leave = best;
        }
        const DObjVec us = vec_sub<A>(start, pose.t);
        const DObjVec ue = vec_sub<A>(end, pose.t);
        DObjVec ls{}, le{};
        for (std::size_t k = 0; k < 3; ++k) {
            // Dotting with the matrix rows undoes the bone's rotation, so the box can be tested
            // along its own axes.
            ls[k] = A::narrow(dot<A>(us, m[k]));
            le[k] = A::narrow(dot<A>(ue, m[k]));
        }
        float f = 0.0f;
        std::size_t axis = 0;
        float sign = 1.0f;
        bool starts_inside = true;
        bool ends_inside = true;
        bool skip = false;
        // Faces 0 to 2 are the minimum sides and 3 to 5 the maximum ones; the sign makes a
        // positive distance mean outside. `f` rises to the latest entry while `leave` falls to the
        // earliest exit, and the box is missed once they meet.
        for (std::size_t face = 0; face < 6 && !skip; ++face) {
            const std::size_t k = face % 3;
            const float sgn = face < 3 ? -1.0f : 1.0f;
            const float mk = face < 3 ? bone.mins[k] : bone.maxs[k];
            const float d1 = A::narrow(A::mul(A::sub(A::w(ls[k]), A::w(mk)), A::w(sgn)));
            const float d2 = A::narrow(A::mul(A::sub(A::w(le[k]), A::w(mk)), A::w(sgn)));
            if (d1 > 0.0f && d2 > 0.0f) {
                skip = true;
            } else if (d1 > 0.0f) {
                starts_inside = false;
                // Here d1 > 0 and d2 ≤ 0, so n is positive and the product test asks whether d1 /
                // n exceeds `f` without dividing. With d1 = 2 and d2 = -6, n is 8 and the entry
                // lies at 0.25.
                const float n = A::narrow(A::sub(A::w(d1), A::w(d2)));
                // Products of two singles are exact in double.
                if (static_cast<double>(d1) > static_cast<double>(f) * static_cast<double>(n)) {
                    const float r = A::narrow(A::div(A::w(d1), A::w(n)));
                    if (leave <= r) {
                        skip = true;
                    } else {
                        f = r;
                        axis = k;
                        sign = sgn;
                    }
                }
            } else if (d2 > 0.0f) {
                ends_inside = false;
                // Here n is negative, so the same comparison asks whether d1 / n is below `leave`.
                // With d1 = -3 and d2 = 1, n is -4 and the exit lies at 0.75.
                const float n = A::narrow(A::sub(A::w(d1), A::w(d2)));
                if (static_cast<double>(d1) > static_cast<double>(leave) * static_cast<double>(n)) {
                    const float r = A::narrow(A::div(A::w(d1), A::w(n)));
                    leave = r;
                    if (f >= r) skip = true;
                }
            }
        }
        if (skip) continue;
        if (starts_inside) {
            // A segment wholly inside a box ends the search at once, even over a hit already
            // recorded, provided that it does not lead away from the axis. Other starts inside a
            // box are ignored, so a trace can leave it.
            if (ends_inside && at_most_zero(h)) return inside_result<A>(i, bone.hit_location, start, d);
            continue;
        }
        // Lower priorities were dropped above, so a different one is higher and wins even with a
        // larger fraction. On an equal fraction the earlier bone stays.
        if (p != threshold || f < best) {
            recorded = true;
            hit_bone = i;
            hit_axis = axis;
            hit_sign = sign;
            hit_location = bone.hit_location;
            threshold = p;
            best = f;
        }
    }
    if (!recorded) return BoneBoxHit{};
    const DObjMatrix m = quat_to_matrix<A>(poses[hit_bone]);
    BoneBoxHit hit;
    hit.bone = hit_bone;
    hit.fraction = best;
    // The matrix row of the struck axis, with the face's sign, is the outward normal turned out of
    // the bone's space.
    for (std::size_t c = 0; c < 3; ++c) hit.normal[c] = scale_component<A>(m[hit_axis][c], hit_sign);
    hit.hit_location = hit_location;
    hit.kind = BoneBoxHitKind::Enters;
    return hit;
}

// ---------------------------------------------------------------------------
// Angles to a rotation.

// π / 360 as the game's double.
constexpr double HALF_DEGREE = 0.008726646259971648;

// Takes angles in degrees and multiplies out the three half-angle rotations. A second angle of 90
// with the others 0 gives about (0, 0, 0.7071, 0.7071), the same turn about z as in the matrix.
template <typename A>
DObjQuat angles_to_quat(const DObjVec& angles) {
    const auto half = [](float a) { return A::narrow(A::mul(A::w(a), A::wd(HALF_DEGREE))); };
    // Sine and cosine take the narrowed half angle in double and do not depend on `A`, so the fast
    // and exact forms differ only in the arithmetic around them.
    const auto sin32 = [](float a) { return static_cast<float>(math::sin(static_cast<double>(a))); };
    const auto cos32 = [](float a) { return static_cast<float>(math::cos(static_cast<double>(a))); };
    const float hp = half(angles[0]), hy = half(angles[1]), hr = half(angles[2]);
    const float sp = sin32(hp), cp = cos32(hp), sy = sin32(hy), cy = cos32(hy), sr = sin32(hr), cr = cos32(hr);
    const auto prod = [](float a, float b) { return A::narrow(A::mul(A::w(a), A::w(b))); };
    const float a = prod(-sp, sy), b = prod(sp, cy), c = prod(cp, sy), d = prod(cp, cy);
    const auto sum = [](float p, float q, float r, float s) {
        return A::narrow(A::add(A::mul(A::w(p), A::w(q)), A::mul(A::w(r), A::w(s))));
    };
    const auto diff = [](float p, float q, float r, float s) {
        return A::narrow(A::sub(A::mul(A::w(p), A::w(q)), A::mul(A::w(r), A::w(s))));
    };
    return {sum(cr, a, sr, d), sum(cr, b, sr, c), diff(cr, c, sr, b), diff(cr, d, sr, a)};
}

}  // namespace

DObjQuat angles_to_quat_cod2(const DObjVec& angles) {
    // The flag is shared and only ever raised by the steps, so it has to be cleared first; a
    // leftover value would force the slow path without need.
    dobj_inexact_flag() = 0;
    const DObjQuat fast = angles_to_quat<FastArith>(angles);
    if (dobj_inexact_flag() == 0) return fast;
    return angles_to_quat<ExactArith>(angles);
}

DObjQuat angles_to_quat_exact_cod2(const DObjVec& angles) { return angles_to_quat<ExactArith>(angles); }

// The single-step fast forms neither clear nor read the flag. A caller that chains them has to do
// both and repeat the chain with the exact forms when it was raised.
DObjQuat dobj_quat_product_fast(const DObjQuat& a, const DObjQuat& b) { return quat_product<FastArith>(a, b); }
DObjQuat dobj_quat_product_exact(const DObjQuat& a, const DObjQuat& b) { return quat_product<ExactArith>(a, b); }
void dobj_quat_scale_fast(DObjPose& pose) { quat_scale<FastArith>(pose); }
void dobj_quat_scale_exact(DObjPose& pose) { quat_scale<ExactArith>(pose); }
DObjMatrix dobj_quat_to_matrix_fast(const DObjPose& pose) { return quat_to_matrix<FastArith>(pose); }
DObjMatrix dobj_quat_to_matrix_exact(const DObjPose& pose) { return quat_to_matrix<ExactArith>(pose); }
DObjVec dobj_bone_origin_fast(const DObjPose& parent, const DObjMatrix& m, const DObjVec& offset) {
    return bone_origin<FastArith>(parent, m, offset);
}
DObjVec dobj_bone_origin_exact(const DObjPose& parent, const DObjMatrix& m, const DObjVec& offset) {
    return bone_origin<ExactArith>(parent, m, offset);
}

std::vector<DObjPose> dobj_world_poses_cod2(std::span<const world::SkeletonBone> bones,
                                            std::span<const DObjPose> local, std::span<const std::uint8_t> controlled,
                                            std::optional<std::span<const std::uint8_t>> needed) {
    dobj_inexact_flag() = 0;
    std::vector<DObjPose> fast = world_poses<FastArith>(bones, local, controlled, needed);
    if (dobj_inexact_flag() == 0) return fast;
    // The exact run starts over from the untouched inputs, so nothing of the doubtful fast result
    // survives.
    return world_poses<ExactArith>(bones, local, controlled, needed);
}

std::vector<DObjPose> dobj_world_poses_exact_cod2(std::span<const world::SkeletonBone> bones,
                                                  std::span<const DObjPose> local,
                                                  std::span<const std::uint8_t> controlled,
                                                  std::optional<std::span<const std::uint8_t>> needed) {
    return world_poses<ExactArith>(bones, local, controlled, needed);
}

// Adds into `acc` in place and leaves the flag to the caller. Repeating the step exactly needs the
// accumulator as it was before, or the animation would be counted twice.
void dobj_anim_step_fast_cod2(const world::XAnimV14& anim, DObjBoneMap bone_map, float t, float wt,
                              std::span<DObjPose> acc, std::span<const std::uint8_t> mask) {
    anim_step<FastArith>(anim, bone_map, t, wt, acc, mask);
}

void dobj_anim_step_exact_cod2(const world::XAnimV14& anim, DObjBoneMap bone_map, float t, float wt,
                               std::span<DObjPose> acc, std::span<const std::uint8_t> mask) {
    anim_step<ExactArith>(anim, bone_map, t, wt, acc, mask);
}

// Packs x, y and z into bits 0 to 47 and the sign of the fourth value into bit 63; its magnitude
// is dropped. Going through an unsigned 16-bit type keeps a negative component from spreading ones
// over its neighbours.
std::uint64_t dobj_quantised_rotation(const std::array<std::int16_t, 4>& packed) {
    const auto field = [](std::int16_t v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)); };
    return field(packed[0]) | field(packed[1]) << 16 | field(packed[2]) << 32 |
           (packed[3] < 0 ? std::uint64_t{1} << 63 : 0);
}

std::array<std::int32_t, 4> dobj_decode_rotation(std::uint64_t word) {
    const auto field = [&](int shift) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> shift)));
    };
    const std::int32_t x = field(0), y = field(16), z = field(32);
    // Three squares can add up to about 3 · 2³⁰, too much for 32 bits.
    const std::int64_t s = std::int64_t{x} * x + std::int64_t{y} * y + std::int64_t{z} * z;
    std::int32_t w = 0;
    // w is rebuilt from the unit length: x = y = z = 0 gives 32767. When the three components
    // already reach or pass that length, w stays 0. The root is taken in single precision and
    // rounded with halves upwards.
    if (s < UNIT_SQUARED) {
        const float root = std::sqrt(static_cast<float>(UNIT_SQUARED - s));
        const double r = std::floor(static_cast<double>(root) + 0.5);
        w = static_cast<std::int32_t>(std::clamp(r, -32768.0, 32767.0));
    }
    if ((word >> 63) != 0) w = -w;
    return {x, y, z, w};
}

BoneBoxHit dobj_eval_bones_cod2(std::span<const world::SkeletonBone> bones, std::span<const DObjPose> poses,
                                const DObjVec& start, const DObjVec& end, const HitPriorityTable& priority,
                                float max_fraction) {
    dobj_inexact_flag() = 0;
    // The exact run must receive the same `max_fraction` and poses, since the flag may stand for a
    // doubtful choice of bone and not just a doubtful last bit.
    const BoneBoxHit fast = eval_bones<FastArith>(bones, poses, start, end, priority, max_fraction);
    if (dobj_inexact_flag() == 0) return fast;
    return eval_bones<ExactArith>(bones, poses, start, end, priority, max_fraction);
}

BoneBoxHit dobj_eval_bones_exact_cod2(std::span<const world::SkeletonBone> bones, std::span<const DObjPose> poses,
                                      const DObjVec& start, const DObjVec& end, const HitPriorityTable& priority,
                                      float max_fraction) {
    return eval_bones<ExactArith>(bones, poses, start, end, priority, max_fraction);
}

DObjVec dobj_vec_sub_fast(const DObjVec& a, const DObjVec& b) { return vec_sub<FastArith>(a, b); }
math::BoundedF64 dobj_dot_fast(const DObjVec& a, const DObjVec& b) { return dot<FastArith>(a, b); }
math::Ext80 dobj_dot_exact(const DObjVec& a, const DObjVec& b) { return dot<ExactArith>(a, b); }
DObjVec dobj_scale_vec_fast(const DObjVec& v, float s) {
    return {scale_component<FastArith>(v[0], s), scale_component<FastArith>(v[1], s),
            scale_component<FastArith>(v[2], s)};
}
float dobj_scale_component_exact(float c, float s) { return scale_component<ExactArith>(c, s); }

}  // namespace brov::cod2
