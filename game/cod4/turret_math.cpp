/*
 * Works out a turret's aim and where its gunner stands, doing the sums in x87 extended precision
 * and rounding to float at chosen points. Those roundings and the order of the sums shape the last
 * bits of the results, so regrouping an expression can change them. For the gunner, the tag's yaw
 * picks a key point in each height layer, his height picks the layers to blend, and the blended
 * offset is turned onto the tag and carried into the world. The remaining helpers build axes, mix
 * vectors and list bone poses.
 */
#include "game/cod4/turret_math.h"

#include <algorithm>
#include <cmath>

#include "game/cod4/frame_routines.h"
#include "game/turret.h"
#include "math/math.h"
#include "math/x87.h"
#include "math/x87_angle_steps.h"

namespace brov::game::cod4 {

namespace {

using math::Ext80;
using math::x87_add;
using math::x87_div;
using math::x87_mul;
using math::x87_sub;
using math::x87_to_f32;

Ext80 ext(float x) { return math::x87_from_f32(x); }

// The sign tests of the retail compare-and-branch: zero counts as neither.
bool turret_ext_negative(const Ext80& x) { return !math::x87_is_zero(x) && x.sign != 0; }

// The layer's point and key at the tag yaw; none when the key falls outside.
struct LayerPoint {
    math::Vec3 point{};
    // The lower of the two keys around the yaw. `fraction` is the share of the next key; at 0 this
    // key stands alone.
    std::uint32_t key = 0;
    float fraction = 0.0f;
};

// Spreads a layer's keys evenly over yaw, one step apart. With 4 keys, a step of 10 and a yaw of
// -5, t is 2 - 0.5 = 1.5: key 1 at fraction 0.5, halfway to key 2.
std::optional<LayerPoint> layer_point(const GunnerLayer& layer, const Ext80& yaw_over_step) {
    if (layer.empty()) return std::nullopt;
    const auto count = static_cast<std::uint32_t>(layer.size());
    // A yaw of 0 falls on count / 2, so with two keys it is the second one.
    Ext80 t = x87_add(x87_mul(math::x87_from_f64(static_cast<double>(count)), ext(0.5f)), yaw_over_step);
    // Yaws beyond either end hold the end key instead of failing.
    if (turret_ext_negative(t)) return LayerPoint{layer[0], 0, 0.0f};
    const Ext80 last = math::x87_from_f64(static_cast<double>(count - 1));
    if (math::x87_cmp(t, last) > 0) t = last;
    const float rounded = x87_to_f32(t);
    // A NaN or a value past the range truncates to a key the check below
    // refuses.
    const auto key = rounded >= 0.0f && rounded < 4294967296.0f ? static_cast<std::uint32_t>(rounded) : count;
    // Taken from the unrounded t, while the key came from the float. When t lies just under a
    // whole number the key can be that number and the fraction a tiny negative.
    const float fraction = x87_to_f32(x87_sub(t, math::x87_from_f64(static_cast<double>(key))));
    if (key >= count) return std::nullopt;
    // Keeps the read of layer[key + 1] below inside the layer.
    if (fraction != 0.0f && key + 1 >= count) return std::nullopt;
    if (fraction == 0.0f) return LayerPoint{layer[key], key, fraction};
    const math::Vec3& from = layer[key];
    const math::Vec3& to = layer[key + 1];
    math::Vec3 point{};
    for (std::size_t k = 0; k < 3; ++k) point[k] = math::missile_helper_b_cod4(fraction, from[k], to[k]);
    return LayerPoint{point, key, fraction};
}

}  // namespace

// Limits the angle d, formed from `a` and `b`, to lo..hi. For d = -100 in -60..60, lo - d is 40,
// not negative, so lo comes back. Landing exactly on a bound returns that bound.
float clamp_angle_x87(float lo, float hi, float a, float b) {
    const Ext80 d = math::vector_op_x87_b(ext(a), ext(b));
    if (!turret_ext_negative(x87_sub(ext(lo), d))) return lo;
    if (turret_ext_negative(x87_sub(d, ext(hi)))) return x87_to_f32(d);
    return hi;
}

// The arcs are measured against the turret entity's own angles, not the world's. The roll is fixed
// at 0.
math::Vec3 turret_aim_clamp_cod4(const TurretRecord& turret, const math::Vec3& view, const math::Vec3& entity_angles) {
    return {clamp_angle_x87(turret.pitch_limits.min, turret.pitch_limits.max, view[0], entity_angles[0]),
            clamp_angle_x87(turret.yaw_limits.min, turret.yaw_limits.max, view[1], entity_angles[1]), 0.0f};
}

// Takes degrees and returns the forward, left and up rows. A yaw of 90 gives forward (0, 1, 0) and
// left (-1, 0, 0), up to rounding. A positive pitch tips forward down.
std::array<math::Vec3, 3> angles_to_axis_x87(float pitch, float yaw, float roll) {
    const auto [sy, cy] = math::missile_helper_a_cod4(yaw);
    const auto [sp, cp] = math::missile_helper_a_cod4(pitch);
    const auto [sr, cr] = math::missile_helper_a_cod4(roll);
    const Ext80 t1 = x87_mul(sp, sr);
    const Ext80 t2 = x87_mul(sp, cr);
    std::array<math::Vec3, 3> axis{};
    axis[0] = {x87_to_f32(x87_mul(cy, cp)), x87_to_f32(x87_mul(sy, cp)), x87_to_f32(math::x87_neg(sp))};
    axis[1] = {x87_to_f32(x87_sub(x87_mul(cy, t1), x87_mul(sy, cr))),
               x87_to_f32(x87_add(x87_mul(t1, sy), x87_mul(cy, cr))), x87_to_f32(x87_mul(cp, sr))};
    axis[2] = {x87_to_f32(x87_add(x87_mul(cy, t2), x87_mul(sy, sr))),
               x87_to_f32(x87_sub(x87_mul(t2, sy), x87_mul(sr, cy))), x87_to_f32(x87_mul(cr, cp))};
    return axis;
}

// Key 1 at fraction 0.25 gives {1, 0.75} and {2, 0.25}. At fraction 0 the next key is not named at
// all, which matters on the last key, where there is none.
std::vector<std::pair<std::uint32_t, float>> anim_key_weights_x87(std::uint32_t key, float fraction) {
    std::vector<std::pair<std::uint32_t, float>> weights{{key, x87_to_f32(x87_sub(ext(1.0f), ext(fraction)))}};
    if (fraction != 0.0f) weights.emplace_back(key + 1, fraction);
    return weights;
}

// The tag is in the turret's own space, the two origins in world space. Layers are walked from the
// last index to the first, and the blend suits points that rise in that order. Returns none
// without a usable yaw step, without layers, or when a walked layer has no key point.
std::optional<math::Vec3> gunner_origin_x87(const std::array<math::Vec3, 3>& turret_axis,
                                            const math::Vec3& turret_origin,
                                            const brov::cod4::BoneTransformCod4& tag,
                                            const math::Vec3& client_origin, std::span<const GunnerLayer> layers,
                                            float yaw_step) {
    // The tag's yaw from the first column of its rotation.
    const std::array<float, 4>& q = tag.rotation;
    // The scale stands where a unit quaternion's rotation matrix has 2. For a 30 degree yaw, z is
    // 0.2588 and w 0.9659: fx is 1 - 2 * 0.067 = 0.866, fy is 2 * 0.25 = 0.5, and atan2 gives 30
    // back.
    const Ext80 w = ext(tag.rotation_scale);
    const Ext80 xw = x87_mul(ext(q[0]), w);
    const Ext80 yw = x87_mul(ext(q[1]), w);
    const Ext80 zw = x87_mul(ext(q[2]), w);
    const float a = x87_to_f32(x87_mul(ext(q[1]), yw));
    const float b = x87_to_f32(x87_mul(ext(q[3]), zw));
    const float fx = x87_to_f32(x87_sub(ext(1.0f), x87_add(ext(a), x87_mul(ext(q[2]), zw))));
    const float fy = x87_to_f32(x87_add(ext(b), x87_mul(xw, ext(q[1]))));
    // Stays 0 when the tag points straight up or down and so has no yaw.
    float tag_yaw = 0.0f;
    if (fx != 0.0f || fy != 0.0f) {
        const Ext80 turned = x87_mul(math::x87_from_f64(math::atan2(static_cast<double>(fy), static_cast<double>(fx))),
                                     ext(180.0f));
        tag_yaw = x87_to_f32(x87_div(turned, math::x87_from_f64(math::X87_PI_D)));
    }

    // A weapon without a yaw step between its anims has no key to pick.
    if (yaw_step == 0.0f || !std::isfinite(yaw_step)) return std::nullopt;

    // The gunner's height along the turret's up axis, over the tag's.
    const math::Vec3& up = turret_axis[2];
    const auto term = [&](std::size_t k) {
        return x87_mul(x87_sub(ext(client_origin[k]), ext(turret_origin[k])), ext(up[k]));
    };
    // Only the first product is rounded to float before the sum; the other two go in at full
    // precision.
    const Ext80 height = x87_add(x87_add(ext(x87_to_f32(term(0))), term(1)), term(2));
    // Only used to choose layers. The position at the end takes the full `height`.
    const float h = x87_to_f32(x87_sub(height, ext(tag.translation[2])));

    // The layers from the top down: the first that reaches the gunner's
    // height, blended with the one just above it in the walk.
    const Ext80 yaw_over_step = x87_div(ext(tag_yaw), ext(yaw_step));
    // Layers past the chosen one are not walked; their points stay empty and their weights 0.
    std::vector<std::optional<LayerPoint>> points(layers.size());
    std::vector<float> layer_weights(layers.size(), 0.0f);
    bool decided = false;
    for (std::size_t n = layers.size(); n-- > 0;) {
        points[n] = layer_point(layers[n], yaw_over_step);
        if (!points[n]) return std::nullopt;
        const float z_this = points[n]->point[2];
        // Written as a negated test, so a NaN height also moves on to the next layer.
        if (!(z_this >= h)) continue;
        if (n + 1 == layers.size()) {
            layer_weights[n] = 1.0f;
        } else {
            // The layer walked before this one fell short, so z_before < h <= z_this and the
            // divisor is above 0. With points at 0 and 30 and h = 12, this layer gets 0.4 and the
            // earlier one 0.6.
            const float z_before = points[n + 1]->point[2];
            const float above = x87_to_f32(x87_sub(ext(h), ext(z_before)));
            const float weight = x87_to_f32(x87_div(ext(above), x87_sub(ext(z_this), ext(z_before))));
            layer_weights[n] = weight;
            layer_weights[n + 1] = x87_to_f32(x87_sub(ext(1.0f), ext(weight)));
        }
        decided = true;
        break;
    }
    // The walk met every layer below the gunner: the bottom one serves.
    if (!decided) {
        // With no layers the walk never ran, and index 0 below would not exist.
        if (layers.empty()) return std::nullopt;
        layer_weights[0] = 1.0f;
    }

    // The blend of the chosen layers' key points.
    math::BlendNode root;
    root.is_leaf = false;
    // Each layer gets a child, used or not, with unused ones weighing 0.
    for (std::size_t n = 0; n < layers.size(); ++n) {
        math::BlendChild child;
        child.node.is_leaf = false;
        const bool chosen = points[n] && layer_weights[n] != 0.0f;
        child.weight = chosen ? layer_weights[n] : 0.0f;
        if (points[n]) {
            for (const auto& [key, weight] : anim_key_weights_x87(points[n]->key, points[n]->fraction)) {
                math::BlendChild leaf;
                leaf.weight = chosen ? weight : 0.0f;
                // The raw key points go in here, not the interpolated one, since the leaf weights
                // do that mixing again.
                leaf.node.value = layers[n][key];
                child.node.children.push_back(std::move(leaf));
            }
        }
        root.children.push_back(std::move(child));
    }
    math::BlendAccumulator blended;
    math::x87_level_math(root, 1.0f, blended, true, false);
    // The blend's z is dropped: the gunner keeps his own height.
    const float dx = blended.value[0];
    const float dy = blended.value[1];

    // The offset turned by the tag's yaw onto the tag.
    const auto [s, c] = math::missile_helper_a_cod4(tag_yaw);
    // An offset of (-50, 0) at yaw 30 turns into (-43.30, -25). Added to a tag at (17.32, 10), it
    // gives (-25.98, -15) in turret space.
    const float x1 = x87_to_f32(x87_sub(x87_mul(c, ext(dx)), x87_mul(s, ext(dy))));
    const float y1 = x87_to_f32(x87_add(x87_mul(s, ext(dx)), x87_mul(c, ext(dy))));
    const float x2 = x87_to_f32(x87_add(ext(x1), ext(tag.translation[0])));
    const float y2 = x87_to_f32(x87_add(ext(y1), ext(tag.translation[1])));

    const math::Vec3 local{x2, y2, x87_to_f32(height)};
    std::array<float, 9> axis{};
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t k = 0; k < 3; ++k) axis[row * 3 + k] = turret_axis[row][k];
    math::Vec3 origin{};
    for (std::size_t k = 0; k < 3; ++k) origin[k] = math::missile_helper_c_cod4(local, axis, turret_origin, k);
    return origin;
}

// Computed in double and rounded once per component. `t` is not limited to 0..1, so values outside
// it extrapolate.
math::Vec3 lerp_vec3(const math::Vec3& from, const math::Vec3& to, float t) {
    math::Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const double a = from[k];
        out[k] = static_cast<float>(a + (static_cast<double>(to[k]) - a) * static_cast<double>(t));
    }
    return out;
}

// Entry 0 of the result belongs to `first_bone`: with 4 bones and a first bone of 1 it holds bones
// 1, 2 and 3. A first bone past the end gives an empty list.
std::vector<BoneLocalCod4> bone_locals_from_angles(std::span<const brov::cod4::BoneTransformCod4> base,
                                                   std::uint32_t first_bone, const std::array<BoneAngles, 3>& angles) {
    std::vector<BoneLocalCod4> locals;
    for (std::size_t bone = first_bone; bone < base.size(); ++bone) {
        const auto given = std::find_if(angles.begin(), angles.end(),
                                        [&](const BoneAngles& entry) { return entry.bone == bone; });
        if (given != angles.end()) {
            // The angles replace the base rotation and the translation becomes zero; the last
            // field, 1 here and 0 below, tells the two kinds apart.
            locals.push_back(BoneLocalCod4{angles_to_quat(given->angles), {}, 1});
        } else {
            locals.push_back(BoneLocalCod4{base[bone].rotation, base[bone].translation, 0});
        }
    }
    return locals;
}

}  // namespace brov::game::cod4
