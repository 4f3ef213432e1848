/*
 * Blends weighted trees of anims into bone poses: leaves add scaled rotations, translations and
 * weights per bone, and blend nodes divide the sums out again. `quantise_pose` drives the first
 * half, running `eval_quantised` over the quantised records when the pose has them and then
 * `eval_float` for the local transforms. The second half walks `AnimTreeEvalNode` trees through
 * the template `TreeWalk`, where the arithmetic is a type parameter and sampling is left to the
 * caller's leaf step. Rounding points and the order of additions are part of the result
 * throughout, so rearranging a formula changes output bits.
 */
#include "game/anim/dobj_anim.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>

#include "base/internal_error.h"
#include "math/bounded_f64.h"
#include "math/x87.h"

namespace brov::game::anim {

namespace {

// The dequantisation scale of a 16-bit rotation component.
constexpr double K = 32769.0 / 1073741824.0;

// Drops a double to single precision and widens it again, marking a point where a value passes
// through a float.
double rounded(double v) { return static_cast<double>(static_cast<float>(v)); }

// A NaN weight fails the comparison, so it is left out just like zero and negative weights.
bool takes_part(const AnimBlendNode& node) { return node.weight > 0.0f; }

std::size_t bone_of(std::uint32_t bone, std::size_t count) {
    if (bone >= count) internal_error("an anim bone map names a bone past the pose");
    return bone;
}

void zero(std::span<world::QuantBone> out) {
    for (world::QuantBone& o : out) o = world::QuantBone{{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, {}, false};
}

// The products are formed in double and the modes differ in how they are summed: mode 2 starts
// from y² + w² and works outwards, the others go from x to w. Floating-point addition is not
// associative, so the grouping must stay as written.
double square_sum(const math::Quat& q, std::uint8_t mode) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    if (mode == 2) return z * z + (x * x + (y * y + w * w));
    const double sum = ((x * x + y * y) + z * z) + w * w;
    return mode == 1 ? rounded(sum) : sum;
}

// The factor that brings a rotation sum of square sum `sum` to length `r`.
double length_factor(double sum, float r, std::uint8_t mode) {
    const double s = std::sqrt(sum);
    const double big_s = r;
    // Mode 2 stays in double throughout. Mode 1 divides two singles, and mode 0 rounds only the
    // root and then divides in double.
    if (mode == 2) return big_s / s;
    if (mode == 1) return static_cast<double>(r / static_cast<float>(s));
    return big_s / rounded(s);
}

double weight_factor(double numerator, float weight, std::uint8_t mode) {
    const double u = numerator / static_cast<double>(weight);
    return mode == 1 ? rounded(u) : u;
}

// The key pair around time `x` and the fraction between them; `frame_of(i)`
// is key i's frame. The fraction is rounded in mode 1.
struct KeyPair {
    // `lo` equal to `hi` means that one key applies as it is, with `f` 0; callers test for that
    // and skip the interpolation.
    std::size_t lo = 0;
    std::size_t hi = 0;
    double f = 0.0;
};

// The keys must not be empty and must be sorted by frame; the leaf code checks for emptiness
// before calling. Times outside the keys hold the nearest end. With keys at frames 0, 10 and 20,
// time 15 gives `lo` 1, `hi` 2 and `f` 0.5.
template <typename Keys>
KeyPair key_pair(const Keys& keys, double x, std::uint8_t mode) {
    const std::size_t n = keys.size();
    const auto frame = [&](std::size_t i) { return static_cast<double>(keys[i].frame); };
    if (n == 1 || x <= frame(0)) return {0, 0, 0.0};
    if (x >= frame(n - 1)) return {n - 1, n - 1, 0.0};
    // The last key at or before x; a NaN time has none and takes the first.
    const auto after = std::upper_bound(keys.begin(), keys.end(), x,
                                        [](double t, const auto& key) { return t < static_cast<double>(key.frame); });
    const std::size_t count = static_cast<std::size_t>(after - keys.begin());
    if (count == 0) return {0, 0, 0.0};
    const std::size_t lo = count - 1;
    const std::size_t hi = lo + 1;
    // With keys at frames 10, 10 and 20 and time 15, the search lands behind both tens, so the
    // divisor is 10 and not 0.
    double f = (x - frame(lo)) / (frame(hi) - frame(lo));
    if (mode == 1) f = rounded(f);
    return {lo, hi, f};
}

// The 16-bit components of rotation key `i`: the part's packed keys when
// there is one per key, else the key's quaternion scaled by 32767.
std::array<std::int16_t, 4> packed_key(const world::XAnimPart& part, std::size_t i) {
    if (part.packed_rot_keys.size() == part.rot_keys.size()) return part.packed_rot_keys[i];
    std::array<std::int16_t, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) {
        // The clamp comes before the cast because converting a float outside the 16-bit range is
        // undefined. A component of 1.01 scales to about 33095 and is held at 32767.
        const float scaled = std::round(part.rot_keys[i].quat[k] * 32767.0f);
        out[k] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return out;
}

// Adds one anim, weighted by `r`, onto `out`. Clearing happens before the check for a missing
// anim, so a caller that asked for cleared output gets zeros even then.
void eval_leaf_quantised(const AnimBlendNode& node, float r, std::span<world::QuantBone> out, bool clear,
                         std::uint8_t mode) {
    if (clear) zero(out);
    if (node.anim == nullptr) return;
    const double s = r;
    // Multiplying `K` in here turns packed units straight into weighted ones. 32767 times 32769 is
    // 2^30 - 1, so a full component of 32767 comes out just below `r`. Mode 0 forms the product in
    // double, the others in single precision.
    const double v = mode == 0 ? K * s : static_cast<double>(static_cast<float>(K) * r);
    const double x = mode == 0 ? node.time : rounded(node.time);
    const std::size_t parts = std::min(node.anim->parts.size(), node.bone_map.size());
    for (std::size_t i = 0; i < parts; ++i) {
        if (!node.bone_map[i]) continue;
        world::QuantBone& o = out[bone_of(*node.bone_map[i], out.size())];
        const world::XAnimPart& part = node.anim->parts[i];
        if (part.rot_keys.empty()) {
            // A part without rotation keys counts as the identity rotation, whose only component
            // is w = 1, so `r` goes to w alone.
            o.q[3] = o.q[3] + r;
        } else {
            const KeyPair k = key_pair(part.rot_keys, x, mode);
            const auto lo = packed_key(part, k.lo);
            if (k.lo == k.hi) {
                for (std::size_t c = 0; c < 4; ++c) {
                    o.q[c] = static_cast<float>(static_cast<double>(lo[c]) * v + static_cast<double>(o.q[c]));
                }
            } else {
                const auto hi = packed_key(part, k.hi);
                for (std::size_t c = 0; c < 4; ++c) {
                    // Widened to int first, as the difference of two 16-bit values can reach
                    // 65535, which 16 bits cannot hold.
                    const double d = static_cast<double>(static_cast<int>(hi[c]) - static_cast<int>(lo[c]));
                    o.q[c] = static_cast<float>((d * k.f + static_cast<double>(lo[c])) * v + static_cast<double>(o.q[c]));
                }
            }
        }
        if (!part.trans_keys.empty()) {
            const KeyPair k = key_pair(part.trans_keys, x, mode);
            const auto& lo = part.trans_keys[k.lo].pos;
            const auto& hi = part.trans_keys[k.hi].pos;
            for (std::size_t c = 0; c < 3; ++c) {
                const double l = lo[c];
                const double moved = k.lo == k.hi ? l : (static_cast<double>(hi[c]) - l) * k.f + l;
                o.t[c] = static_cast<float>(moved * s + static_cast<double>(o.t[c]));
            }
        }
        // The weight grows even when the part has no translation keys; such a part counts as a
        // zero translation and pulls the average towards 0.
        o.weight = o.weight + r;
    }
}

// Adds the finished sum `t` of a blend node onto `o` as a contribution of weight `r`. The rotation
// is brought to length `r`, the translation to its weighted mean times `r`. A translation sum of 4
// at weight 2 with `r` 0.5 uses the factor 0.25 and adds 1.
void fold_into(world::QuantBone& o, const world::QuantBone& t, float r, std::uint8_t mode) {
    const double s = r;
    const double sum = square_sum(t.q, mode);
    if (sum != 0.0) {  // a NaN sum is not 0
        const double p = length_factor(sum, r, mode);
        for (std::size_t c = 0; c < 4; ++c) {
            o.q[c] = static_cast<float>(static_cast<double>(t.q[c]) * p + static_cast<double>(o.q[c]));
        }
    }
    if (t.weight != 0.0f) {
        const double u = weight_factor(s, t.weight, mode);
        o.weight = o.weight + r;
        for (std::size_t c = 0; c < 3; ++c) {
            o.t[c] = static_cast<float>(static_cast<double>(t.t[c]) * u + static_cast<double>(o.t[c]));
        }
    }
}

// The counterpart of `fold_into` for sums that already lie in the output: values are replaced
// instead of added to.
void normalise_in_place(world::QuantBone& o, float r, std::uint8_t mode) {
    const double s = r;
    const double sum = square_sum(o.q, mode);
    if (sum != 0.0) {  // a NaN sum is not 0
        const double p = length_factor(sum, r, mode);
        for (float& c : o.q) c = static_cast<float>(static_cast<double>(c) * p);
    }
    if (o.weight != 0.0f) {
        // Must be computed before the next line overwrites the accumulated weight that it divides
        // by.
        const double u = weight_factor(s, o.weight, mode);
        o.weight = r;
        for (float& c : o.t) c = static_cast<float>(static_cast<double>(c) * u);
    }
}

// Gives the plain weighted mean, so the rotation is not brought to unit length here. The weight
// keeps its accumulated value, and a bone nothing contributed to stays as it is.
void divide_by_weight(world::QuantBone& o, std::uint8_t mode) {
    if (o.weight == 0.0f) return;
    const double u = weight_factor(1.0, o.weight, mode);
    for (float& c : o.q) c = static_cast<float>(static_cast<double>(c) * u);
    for (float& c : o.t) c = static_cast<float>(static_cast<double>(c) * u);
}

// x / sqrt((x² + z²) + (y² + w²)) per component, in single precision.
std::array<float, 4> unit_rotation(const std::array<float, 4>& h) {
    const float len = std::sqrt((h[0] * h[0] + h[2] * h[2]) + (h[1] * h[1] + h[3] * h[3]));
    return {h[0] / len, h[1] / len, h[2] / len, h[3] / len};
}

}  // namespace

// `clear` says that `out` holds nothing worth keeping and may be overwritten, otherwise the result
// is added to it. `normalise` scales a blend of several children to weight `r`. A leaf ignores
// `normalise`, since it already contributes exactly `r`.
void eval_quantised(const AnimBlendNode& node, float r, std::span<world::QuantBone> out, bool clear, bool normalise,
                    std::uint8_t mode) {
    if (mode > 2) internal_error("an anim blend mode past 2");
    if (node.kind == AnimBlendNode::Kind::Leaf) {
        eval_leaf_quantised(node, r, out, clear, mode);
        return;
    }
    std::vector<const AnimBlendNode*> active;
    for (const AnimBlendNode& child : node.children) {
        if (takes_part(child)) active.push_back(&child);
    }
    if (active.empty()) {
        if (clear) zero(out);
        return;
    }
    if (active.size() == 1) {
        // A sole active child takes over the weight of its parent, not its own: at weight 0.3 it
        // still counts in full, as there is nothing to blend it with.
        eval_quantised(*active.front(), r, out, clear, normalise, mode);
        return;
    }
    std::vector<world::QuantBone> temporary;
    std::span<world::QuantBone> target = out;
    // `out` already holds the sums of earlier siblings here. The children need a buffer of their
    // own, or normalising them would rescale the siblings too.
    if (!clear) {
        temporary.resize(out.size());
        zero(temporary);
        target = temporary;
    }
    for (std::size_t i = 0; i < active.size(); ++i) {
        // The first child clears the target and the rest add to it, so the children must run in
        // order.
        eval_quantised(*active[i], active[i]->weight, target, i == 0, true, mode);
    }
    for (std::size_t b = 0; b < out.size(); ++b) {
        if (!normalise) {
            divide_by_weight(out[b], mode);
        } else if (!clear) {
            fold_into(out[b], temporary[b], r, mode);
        } else {
            normalise_in_place(out[b], r, mode);
        }
    }
}

// Adds the nodes onto `acc`, which the caller must have zeroed. A leaf adds its sample times its
// weight. A nested blend is first summed on its own and then enters as one unit rotation and one
// mean translation with the blend's weight.
void eval_float(std::span<AnimBoneAccum> acc, std::span<const AnimBlendNode> nodes) {
    for (const AnimBlendNode& node : nodes) {
        if (!takes_part(node)) continue;
        const float d = node.weight;
        if (node.kind == AnimBlendNode::Kind::Leaf) {
            if (node.anim == nullptr) continue;
            const std::size_t parts = std::min(node.anim->parts.size(), node.bone_map.size());
            for (std::size_t i = 0; i < parts; ++i) {
                if (!node.bone_map[i]) continue;
                AnimBoneAccum& a = acc[bone_of(*node.bone_map[i], acc.size())];
                const world::XAnimSample sample =
                    world::sample_xanim_track(node.anim->parts[i], static_cast<float>(node.time));
                const std::array<float, 4> q = sample.rotation.value_or(std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f});
                const std::array<float, 3> t = sample.translation.value_or(std::array<float, 3>{});
                for (std::size_t c = 0; c < 4; ++c) a.q[c] += q[c] * d;
                for (std::size_t c = 0; c < 3; ++c) a.t[c] += t[c] * d;
                a.weight += d;
            }
            continue;
        }
        std::vector<AnimBoneAccum> inner(acc.size());
        eval_float(inner, node.children);
        for (std::size_t b = 0; b < acc.size(); ++b) {
            const AnimBoneAccum& h = inner[b];
            if (!(h.weight > 0.0f)) continue;
            // An all-zero rotation has no direction, and normalising it would divide by 0. The
            // bone's translation and weight are left out along with it.
            if (h.q[0] == 0.0f && h.q[1] == 0.0f && h.q[2] == 0.0f && h.q[3] == 0.0f) continue;
            const std::array<float, 4> unit = unit_rotation(h.q);
            for (std::size_t c = 0; c < 4; ++c) acc[b].q[c] += unit[c] * d;
            // Two leaves of weights 1 and 3 with x at 0 and 4 sum to 12 at weight 4, so their mean
            // 3 enters, scaled by `d`.
            for (std::size_t c = 0; c < 3; ++c) acc[b].t[c] += (h.t[c] / h.weight) * d;
            acc[b].weight += d;
        }
    }
}

// Applies the same `takes_part` filter as `eval_quantised`, so leaves that are left out of the
// blend mark nothing. The weight of the node passed in is not checked.
void mark_driven(const AnimBlendNode& node, std::span<std::uint8_t> touched) {
    if (node.kind == AnimBlendNode::Kind::Blend) {
        for (const AnimBlendNode& child : node.children) {
            if (takes_part(child)) mark_driven(child, touched);
        }
        return;
    }
    for (const auto& bone : node.bone_map) {
        if (bone) touched[bone_of(*bone, touched.size())] = 1;
    }
}

void quantise_pose(world::BonePose& pose, std::span<const AnimBlendNode> layers) {
    if (pose.quantised) {
        std::vector<world::QuantBone>& records = *pose.quantised;
        // The evaluation below clears all records, including those of bones that no layer drives,
        // so the old values are needed to put them back.
        const std::vector<world::QuantBone> saved = records;
        AnimBlendNode root;
        root.kind = AnimBlendNode::Kind::Blend;
        root.weight = 1.0f;
        root.children.assign(layers.begin(), layers.end());
        std::vector<std::uint8_t> touched(records.size(), 0);
        mark_driven(root, touched);
        eval_quantised(root, 1.0f, records, true, false, pose.mode);
        for (std::size_t b = 0; b < records.size(); ++b) {
            // A driven bone keeps its new value, whose `absolute` was reset when the records were
            // cleared. The others get their old value back, with `absolute` dropped as well.
            if (touched[b] != 0) continue;
            records[b] = saved[b];
            records[b].absolute = false;
        }
    }
    // The local transforms are computed afresh in float from the same layers; nothing is taken
    // over from the quantised records.
    std::vector<AnimBoneAccum> acc(pose.local.size());
    eval_float(acc, layers);
    for (std::size_t b = 0; b < acc.size(); ++b) {
        const float w = acc[b].weight;
        if (!(w > 0.0f)) continue;
        const math::Vec3& base = at(pose.base_offsets, b);
        world::BoneLocal& local = pose.local[b];
        // The blended translation is an offset from the bone's base. A sum of 6 at weight 2 over a
        // base of 1 gives 4. Bones without weight were skipped above and keep their local
        // transform.
        for (std::size_t c = 0; c < 3; ++c) local.t[c] = acc[b].t[c] / w + base[c];
        local.q = unit_rotation(acc[b].q);
    }
}

// ---------------------------------------------------------------------------
// The CoD2 and CoD4 trees.

namespace {

// Relaxed ordering is enough for this counter, because no other data is published through it.
std::atomic<std::uint64_t> g_cod2_fallbacks{0};

// The arithmetic of one game: `round` at every point the game stores a
// single, `keep` at the intermediate ones (a rounding too unless the mode
// keeps doubles).
struct Cod4Arith {
    using V = double;
    bool keep_doubles = false;
    V w(float x) const { return x; }
    V mul(V a, V b) const { return a * b; }
    V add(V a, V b) const { return a + b; }
    V sub(V a, V b) const { return a - b; }
    V div(V a, V b) const { return a / b; }
    float round(V a) const { return static_cast<float>(a); }
    V keep(V a) const { return keep_doubles ? a : rounded(a); }
    bool nonzero(V a) const { return a != 0.0; }
};

// Computes in the 80-bit extended format of the x87, in software. `keep` goes through a float, so
// intermediates marked with it carry single precision.
struct Cod2ExactArith {
    using V = math::Ext80;
    V w(float x) const { return math::x87_from_f32(x); }
    V mul(V a, V b) const { return math::x87_mul(a, b); }
    V add(V a, V b) const { return math::x87_add(a, b); }
    V sub(V a, V b) const { return math::x87_sub(a, b); }
    V div(V a, V b) const { return math::x87_div(a, b); }
    float round(V a) const { return math::x87_to_f32(a); }
    V keep(V a) const { return w(round(a)); }
    bool nonzero(V a) const { return !math::x87_is_zero(a); }
};

// Offers the same operations on `BoundedF64`. A walk with it is provisional: `eval_anim_tree_cod2`
// accepts the outcome only if the inexact flag is still 0 afterwards.
struct Cod2FastArith {
    using V = math::BoundedF64;
    V w(float x) const { return V::exact(x); }
    V mul(V a, V b) const { return math::bounded_mul(a, b); }
    V add(V a, V b) const { return math::bounded_add(a, b); }
    V sub(V a, V b) const { return math::bounded_sub(a, b); }
    V div(V a, V b) const { return math::bounded_div(a, b); }
    float round(V a) const { return math::bounded_to_f32(a); }
    V keep(V a) const { return w(round(a)); }
    // Only ever asked of rounded values, which are exact.
    bool nonzero(V a) const { return a.v != 0.0; }
};

// The walk itself, written once for the three arithmetic types. It holds references and a span, so
// it must not outlive the call that builds it, and its const methods still write to `touched`.
template <typename A>
struct TreeWalk {
    const A& a;
    std::span<const std::uint8_t> mask;
    const AnimLeafStep& leaf;
    std::vector<std::uint8_t>& touched;

    using V = typename A::V;

    // ((x·x + y·y) + z·z) + w·w, kept.
    V norm(const std::array<float, 4>& q) const {
        V n = a.add(a.mul(a.w(q[0]), a.w(q[0])), a.mul(a.w(q[1]), a.w(q[1])));
        n = a.add(n, a.mul(a.w(q[2]), a.w(q[2])));
        return a.keep(a.add(n, a.mul(a.w(q[3]), a.w(q[3]))));
    }

    // rsqrt(n) · S, kept.
    V scale(V n, V s) const {
        const float n32 = a.round(n);
        const V h = a.keep(a.mul(n, a.w(0.5f)));
        // Halving and subtracting the bits of the float gives a first estimate of 1/sqrt(n), and
        // the next line refines it with one Newton step. For n = 4 the estimate is about 0.4831
        // and the step gives about 0.4992 instead of 0.5. The result is deliberately not exact, so
        // `std::sqrt` cannot replace it. Callers skip n = 0.
        const V y0 = a.w(std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<std::uint32_t>(n32) >> 1)));
        const V r = a.keep(a.mul(y0, a.sub(a.w(1.5f), a.mul(a.mul(h, y0), y0))));
        return a.keep(a.mul(r, s));
    }

    void zero(std::span<AnimBoneAccum> out) const { std::fill(out.begin(), out.end(), AnimBoneAccum{}); }

    void eval_node(const AnimTreeEvalNode& node, float r, std::span<AnimBoneAccum> out, bool clear,
                   bool normalise) const {
        const V s = a.w(r);
        if (node.kind == AnimTreeEvalNode::Kind::Leaf) {
            if (clear) zero(out);
            for (const auto& [present, bone] : node.bone_map) {
                if (present == 0) continue;
                // `touched` has one entry per bone of the pose, so its size is the bound. The
                // check has to come before the write below.
                if (bone >= touched.size()) internal_error("an anim bone map names a bone past the pose");
                touched[bone] = 1;
            }
            // Runs after the clearing, because the leaf step is handed sums that may already hold
            // earlier siblings.
            leaf(node, r, out);
            return;
        }
        std::vector<const AnimTreeEvalNode*> active;
        for (const AnimTreeEvalNode& child : node.children) {
            // Negative and NaN weights take part here, unlike in `takes_part`, which admits only
            // weights above 0.
            if (child.weight != 0.0f || std::isnan(child.weight)) active.push_back(&child);
        }
        if (active.empty()) {
            if (clear) zero(out);
            return;
        }
        if (active.size() == 1) {
            eval_node(*active.front(), r, out, clear, normalise);
            return;
        }
        std::vector<AnimBoneAccum> temporary;
        std::span<AnimBoneAccum> target = out;
        if (!clear) {
            temporary.resize(out.size());
            target = temporary;
        }
        // As in `eval_quantised`, only the first child clears, and the children always normalise
        // to their own weight.
        for (std::size_t i = 0; i < active.size(); ++i) eval_node(*active[i], active[i]->weight, target, i == 0, true);
        const std::size_t bones = std::min(out.size(), mask.size());
        for (std::size_t b = 0; b < bones; ++b) {
            // Only bones with a mask byte of exactly 1 are finished, and those past the end of the
            // mask are not. When the children went to `temporary`, the sums of the other bones
            // stay there and do not reach `out`.
            if (mask[b] != 1) continue;
            AnimBoneAccum& o = out[b];
            if (normalise && !clear) {
                const AnimBoneAccum& t = temporary[b];
                const V n = norm(t.q);
                if (a.nonzero(n)) {
                    const V k = scale(n, s);
                    for (std::size_t c = 0; c < 4; ++c) o.q[c] = a.round(a.add(a.w(o.q[c]), a.mul(a.w(t.q[c]), k)));
                }
                // Rotation and translation are guarded separately: a rotation sum of zero length
                // does not keep the translation and weight from being added.
                if (t.weight != 0.0f) {
                    const V u = a.keep(a.div(s, a.w(t.weight)));
                    for (std::size_t c = 0; c < 3; ++c) o.t[c] = a.round(a.add(a.w(o.t[c]), a.mul(a.w(t.t[c]), u)));
                    o.weight = a.round(a.add(a.w(o.weight), s));
                }
            } else if (normalise) {
                const V n = norm(o.q);
                if (a.nonzero(n)) {
                    const V k = scale(n, s);
                    for (float& c : o.q) c = a.round(a.mul(a.w(c), k));
                }
                if (o.weight != 0.0f) {
                    // Taken from the accumulated weight before that is replaced by `r` two lines
                    // down.
                    const V u = a.keep(a.div(s, a.w(o.weight)));
                    for (float& c : o.t) c = a.round(a.mul(a.w(c), u));
                    o.weight = r;
                }
            } else if (o.weight != 0.0f) {
                // Reached only with the flags `eval_tree` starts with, directly or through a chain
                // of sole children. The sums become weighted means, and rotations are not brought
                // to unit length.
                const V u = a.keep(a.div(a.w(1.0f), a.w(o.weight)));
                for (float& c : o.q) c = a.round(a.mul(a.w(c), u));
                for (float& c : o.t) c = a.round(a.mul(a.w(c), u));
            }
        }
    }
};

template <typename A>
AnimTreePose eval_tree(const A& arith, const AnimTreeEvalNode& root, std::size_t bone_count,
                       std::span<const std::uint8_t> mask, const AnimLeafStep& leaf) {
    AnimTreePose pose;
    pose.bones.resize(bone_count);
    // Sized before the walk, since leaves check their bone numbers against it.
    pose.touched.assign(bone_count, 0);
    const TreeWalk<A> walk{arith, mask, leaf, pose.touched};
    // The root counts with weight 1 whatever its own `weight` says.
    walk.eval_node(root, 1.0f, pose.bones, true, false);
    return pose;
}

}  // namespace

// Exposes the approximation in `scale` by itself, with a factor of 1 and intermediates rounded to
// single. No node is walked, so the empty mask, leaf step and marks are never used.
float anim_rsqrt(float n) {
    const Cod4Arith a{};
    const std::vector<std::uint8_t> none;
    std::vector<std::uint8_t> touched;
    const AnimLeafStep no_leaf;
    const TreeWalk<Cod4Arith> walk{a, none, no_leaf, touched};
    return static_cast<float>(walk.scale(n, 1.0));
}

AnimTreePose eval_anim_tree_cod4(std::uint8_t mode, const AnimTreeEvalNode& root, std::size_t bone_count,
                                 std::span<const std::uint8_t> mask, const AnimLeafStep& leaf) {
    // Mode 0 rounds the kept intermediates to single precision, mode 1 leaves them as doubles.
    if (mode > 1) internal_error("a CoD4 anim tree mode past 1");
    return eval_tree(Cod4Arith{mode == 1}, root, bone_count, mask, leaf);
}

AnimTreePose eval_anim_tree_pose_a(const AnimTreeEvalNode& root, std::size_t bone_count,
                                   std::span<const std::uint8_t> mask, const AnimLeafStep& leaf) {
    return eval_tree(Cod2FastArith{}, root, bone_count, mask, leaf);
}

AnimTreePose eval_anim_tree_pose_b(const AnimTreeEvalNode& root, std::size_t bone_count,
                                   std::span<const std::uint8_t> mask, const AnimLeafStep& leaf) {
    return eval_tree(Cod2ExactArith{}, root, bone_count, mask, leaf);
}

// Tries the fast arithmetic first and repeats the whole walk in the exact one when the flag was
// raised. Both leaf steps should describe the same anims, each in its own arithmetic, as either
// can supply the result.
AnimTreePose eval_anim_tree_cod2(const AnimTreeEvalNode& root, std::size_t bone_count,
                                 std::span<const std::uint8_t> mask, const AnimLeafStep& fast_leaf,
                                 const AnimLeafStep& exact_leaf) {
    // The flag must be cleared before the fast walk, or a value left from earlier work would force
    // the fallback. It is read right after the walk, before other bounded arithmetic can change
    // it.
    std::uint8_t* flag = math::inexact_flag_ptr();
    *flag = 0;
    AnimTreePose fast = eval_anim_tree_pose_a(root, bone_count, mask, fast_leaf);
    if (*flag == 0) return fast;
    g_cod2_fallbacks.fetch_add(1, std::memory_order_relaxed);
    // Starts again from an empty pose; nothing of the fast result is reused, as a doubtful
    // rounding may have spread to later bones.
    return eval_anim_tree_pose_b(root, bone_count, mask, exact_leaf);
}

// The total over all calls in the process so far, as the counter is never reset here.
std::uint64_t cod2_exact_fallbacks() { return g_cod2_fallbacks.load(std::memory_order_relaxed); }

}  // namespace brov::game::anim
