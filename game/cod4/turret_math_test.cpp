// The gunner and turret arithmetic against the hardware x87 `long double`
// (64-bit significand, round to nearest) doing the same steps, and the
// placements' edges.
#include "game/cod4/turret_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "game/cod4/frame_routines.h"
#include "game/turret.h"
#include "math/bits_testing.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod4 {
namespace {

using OracleFloat = long double;
using math::fbits;

// Widening a float is exact, so the arithmetic done after it runs in extended precision on the
// value the routine was given.
OracleFloat to_oracle_float(float x) { return static_cast<OracleFloat>(x); }
// Each call is one rounding step. Where it stands in an expression decides the last bit of the
// result, so moving, adding or dropping one changes what the tests compare.
float oracle_to_f32(OracleFloat x) { return static_cast<float>(x); }

// Wraps by multiplying with the reciprocal, dropping the nearest whole number of turns and scaling
// back, with nothing rounded to single on the way. For 190, q is about 0.528, floor(1.028) is 1,
// and (0.528 - 1) * 360 is about -170. A value half a turn up lands at the negative end, since
// floor takes q + 0.5 = 1 as a whole turn.
OracleFloat oracle_wrap_180(OracleFloat x) {
    const OracleFloat q = x * to_oracle_float(math::X87_INV_360);
    const OracleFloat whole = std::floor(q + to_oracle_float(0.5f));
    return (q - whole) * to_oracle_float(360.0f);
}

// The bounds are tested against the unrounded difference, and only the inside case rounds. With lo
// -45, hi 60, a 300 and b 90, d is about -150, lo - d is about 105, and lo comes back. A NaN
// difference fails both tests and ends at hi.
float oracle_clamp_arc(float lo, float hi, float a, float b) {
    const OracleFloat d = oracle_wrap_180(to_oracle_float(a) - to_oracle_float(b));
    // Equality belongs to this branch, so a difference exactly on the lower bound returns the bits
    // of lo itself.
    if (to_oracle_float(lo) - d >= 0) return lo;
    // A difference equal to hi is not below it and falls through to the last return, which gives
    // the bits of hi.
    if (d - to_oracle_float(hi) < 0) return oracle_to_f32(d);
    return hi;
}

// The sine and cosine of degrees through the single radian value.
std::pair<OracleFloat, OracleFloat> oracle_sin_cos(float degrees) {
    // The product is formed in extended precision but rounded to a float before the sine and
    // cosine are taken. For 90 degrees this gives about 1.5707964, slightly more than a quarter
    // turn, so the cosine is about -4.4e-8 and not 0.
    const float a = oracle_to_f32(static_cast<OracleFloat>(0.017453292519943295) * to_oracle_float(degrees));
    // The sine and cosine come from the project's float functions, not from the long double
    // library, so the comparisons cover the arithmetic around them.
    return {to_oracle_float(math::sinf(a)), to_oracle_float(math::cosf(a))};
}

// Builds the rows forward, left and up from three sine and cosine pairs. Each component is summed
// in full and then rounded once; rounding a product first could move the last bit.
std::array<math::Vec3, 3> oracle_axis(float pitch, float yaw, float roll) {
    const auto [sy, cy] = oracle_sin_cos(yaw);
    const auto [sp, cp] = oracle_sin_cos(pitch);
    const auto [sr, cr] = oracle_sin_cos(roll);
    // These two products are shared by the left and up rows and stay extended. Storing them as
    // floats would add a rounding that the comparison could see.
    const OracleFloat t1 = sp * sr;
    const OracleFloat t2 = sp * cr;
    return {math::Vec3{oracle_to_f32(cy * cp), oracle_to_f32(sy * cp), oracle_to_f32(-sp)},
            math::Vec3{oracle_to_f32(cy * t1 - sy * cr), oracle_to_f32(t1 * sy + cy * cr), oracle_to_f32(cp * sr)},
            math::Vec3{oracle_to_f32(cy * t2 + sy * sr), oracle_to_f32(t2 * sy - sr * cy), oracle_to_f32(cr * cp)}};
}

// The blend of weighted key points, step for step as the level's blender.
struct OracleAccumulator {
    // Leaves add their weight here and their weighted points to the value, so the value is a sum,
    // not an average, until an inner node scales it.
    float weight = 0.0f;
    math::Vec3 value{};
};

// Walks the tree depth first. A leaf adds its point times w, and an inner node gathers its
// children of nonzero weight and then scales the result. `reset` means the accumulator holds
// nothing worth keeping and may be overwritten; `normalise` picks whether the scaled sum carries
// the weight w or 1.
void oracle_blend(const math::BlendNode& node, float w, OracleAccumulator& acc, bool reset, bool normalise) {
    // A NaN compares unequal to 0, so a child with a NaN weight takes part and is not skipped.
    const auto nonzero = [](float x) { return x != 0.0f; };
    if (node.is_leaf) {
        // The first contribution clears what an earlier use left behind; later siblings must add
        // to it.
        if (reset) acc = OracleAccumulator{};
        acc.weight = w + acc.weight;
        // The product stays extended and the sum is rounded after each leaf, so the order of the
        // leaves can affect the last bit.
        for (int i = 0; i < 3; ++i) acc.value[i] = oracle_to_f32(to_oracle_float(w) * to_oracle_float(node.value[i]) + to_oracle_float(acc.value[i]));
        return;
    }
    // The children of nonzero weight are counted before any blending, because none, one and
    // several take different paths. The first is remembered so that the single case needs no
    // second search.
    const math::BlendChild* first = nullptr;
    std::size_t count = 0;
    for (const math::BlendChild& c : node.children) {
        if (!nonzero(c.weight)) continue;
        if (first == nullptr) first = &c;
        ++count;
    }
    // With nothing to add, the accumulator is still cleared when this node was to start it, or the
    // siblings that follow would add to stale values.
    if (count == 0) {
        if (reset) acc = OracleAccumulator{};
        return;
    }
    // A lone child stands in for its parent: it gets the parent's w, and its own weight is
    // dropped. A single child of weight 0.25 under w = 1 therefore counts with 1, and no scaling
    // step adds a rounding.
    if (count == 1) {
        oracle_blend(first->node, w, acc, reset, normalise);
        return;
    }
    OracleAccumulator local{};
    // On a reset the caller's accumulator doubles as the scratch sum. Otherwise it already holds
    // the earlier siblings, so this group is summed apart and its scale cannot touch them.
    OracleAccumulator& t = reset ? acc : local;
    bool is_first = true;
    for (const math::BlendChild& c : node.children) {
        if (!nonzero(c.weight)) continue;
        // The first child that takes part clears the scratch sum and the others add to it. Nested
        // groups are asked to normalise whatever this call was asked.
        oracle_blend(c.node, c.weight, t, is_first, true);
        is_first = false;
    }
    if (reset) {
        // Weights of opposite sign can cancel to 0. Returning here avoids the division and leaves
        // the sum unscaled.
        if (!nonzero(t.weight)) return;
        // The factor is computed once in extended precision and applied to each component. With
        // children weighing 0.5 and 1.5 and w = 1, the sum is 2 and k is 0.5.
        const OracleFloat k = to_oracle_float(normalise ? w : 1.0f) / to_oracle_float(t.weight);
        for (float& v : t.value) v = oracle_to_f32(to_oracle_float(v) * k);
        if (normalise) t.weight = w;
        return;
    }
    if (!nonzero(local.weight)) return;
    const OracleFloat k = to_oracle_float(w) / to_oracle_float(local.weight);
    for (int i = 0; i < 3; ++i) acc.value[i] = oracle_to_f32(to_oracle_float(local.value[i]) * k + to_oracle_float(acc.value[i]));
}

// The key and fraction are kept beside the interpolated point because the layer scan needs only
// the point's height, while the blend starts again from the two keys.
struct OracleLayerPoint {
    math::Vec3 point{};
    std::uint32_t key = 0;
    float fraction = 0.0f;
};

// Finds the layer's point for a yaw already divided by the step. Yaw 0 falls at half the key
// count: with five keys, a step of 10 and a yaw of 7, t is 2.5 + 0.7 = 3.2, which gives key 3 and
// a fraction of about 0.2. None means that the layer is empty or that a key past its end would be
// needed.
std::optional<OracleLayerPoint> oracle_layer_point(const GunnerLayer& layer, OracleFloat yaw_over_step) {
    if (layer.empty()) return std::nullopt;
    const auto m = static_cast<std::uint32_t>(layer.size());
    OracleFloat t = static_cast<OracleFloat>(m) * to_oracle_float(0.5f) + yaw_over_step;
    // Clamping at the low end gives key 0 with no fraction. A layer of one key resolves to key 0
    // on either side of this test, because anything above 0 is clamped to m - 1 = 0.
    if (t < 0) return OracleLayerPoint{layer[0], 0, 0.0f};
    if (t > static_cast<OracleFloat>(m - 1)) t = static_cast<OracleFloat>(m - 1);
    // t is rounded to a float before it is truncated, so a value just under a whole number can
    // round up to the next key.
    const auto key = static_cast<std::uint32_t>(oracle_to_f32(t));
    // The fraction is taken from the unrounded t, so it is slightly negative after such a round
    // up: t = 1 - 1.1e-8 gives key 1 and f = -1.1e-8.
    const float f = oracle_to_f32(t - static_cast<OracleFloat>(key));
    // The second key is required only when a fraction is left, so standing exactly on the last key
    // is accepted.
    if (key >= m || (f != 0.0f && key + 1 >= m)) return std::nullopt;
    if (f == 0.0f) return OracleLayerPoint{layer[key], key, f};
    math::Vec3 point{};
    for (std::size_t k = 0; k < 3; ++k) {
        // The whole interpolation is extended and rounds once per component.
        const OracleFloat from = to_oracle_float(layer[key][k]);
        point[k] = oracle_to_f32(from + (to_oracle_float(layer[key + 1][k]) - from) * to_oracle_float(f));
    }
    return OracleLayerPoint{point, key, f};
}

// Computes the placement in four stages: the tag's yaw from its quaternion, the height along the
// turret's up axis, a blended key point from the layers, and that point turned and moved into the
// world. Needs at least one layer, since layer 0 is the fallback.
std::optional<math::Vec3> oracle_gunner_origin(const std::array<math::Vec3, 3>& axis, const math::Vec3& origin,
                                    const brov::cod4::BoneTransformCod4& tag, const math::Vec3& client,
                                    const std::vector<GunnerLayer>& layers, float step) {
    const std::array<float, 4>& q = tag.rotation;
    // The scale takes the place of the usual factor 2, which is what a unit quaternion needs. fx
    // and fy below are the x and y of the tag's turned forward axis.
    const OracleFloat w = to_oracle_float(tag.rotation_scale);
    const OracleFloat xw = to_oracle_float(q[0]) * w, yw = to_oracle_float(q[1]) * w, zw = to_oracle_float(q[2]) * w;
    // Only this product and the next are rounded to single on their own; the other products go
    // into their sums unrounded.
    const float a = oracle_to_f32(to_oracle_float(q[1]) * yw);
    const float b = oracle_to_f32(to_oracle_float(q[3]) * zw);
    const float fx = oracle_to_f32(to_oracle_float(1.0f) - (to_oracle_float(a) + to_oracle_float(q[2]) * zw));
    const float fy = oracle_to_f32(to_oracle_float(b) + xw * to_oracle_float(q[1]));
    float yaw = 0.0f;
    // With both components 0 there is no direction to measure, and the yaw stays 0. Negative zeros
    // also compare equal to 0 and take the same way.
    if (fx != 0.0f || fy != 0.0f)
        yaw = oracle_to_f32(static_cast<OracleFloat>(math::atan2(fy, fx)) * to_oracle_float(180.0f) / static_cast<OracleFloat>(math::X87_PI_D));
    const math::Vec3& up = axis[2];
    // d is the gunner's height over the turret origin along the up axis. The first product is
    // rounded to single and the other two are not, so the three terms cannot be reordered freely.
    const OracleFloat d = to_oracle_float(oracle_to_f32((to_oracle_float(client[0]) - to_oracle_float(origin[0])) * to_oracle_float(up[0]))) + (to_oracle_float(client[1]) - to_oracle_float(origin[1])) * to_oracle_float(up[1]) +
                 (to_oracle_float(client[2]) - to_oracle_float(origin[2])) * to_oracle_float(up[2]);
    // The layers' points are relative to the tag, so its height comes off before the comparison. d
    // itself is kept for the final position.
    const float h = oracle_to_f32(d - to_oracle_float(tag.translation[2]));
    const OracleFloat yaw_over_step = to_oracle_float(yaw) / to_oracle_float(step);

    std::vector<std::optional<OracleLayerPoint>> points(layers.size());
    std::vector<float> weights(layers.size(), 0.0f);
    bool decided = false;
    // Scans from the last layer towards layer 0 and stops at the first whose point is at or above
    // h. Layers before the stop are never evaluated and keep an empty point, so a bad key index
    // there does not refuse the placement.
    for (std::size_t n = layers.size(); n-- > 0;) {
        points[n] = oracle_layer_point(layers[n], yaw_over_step);
        if (!points[n]) return std::nullopt;
        const float z = points[n]->point[2];
        // Written as a negated test so that a NaN height is passed over like one that is too low.
        if (!(z >= h)) continue;
        // The last layer has no neighbour after it to mix with, so it takes the full weight.
        if (n + 1 == layers.size()) {
            weights[n] = 1.0f;
        } else {
            // The scan has already passed layer n + 1, so with ordinary numbers its point is under
            // h and the divisor is above 0. With h = 12 between points at 0 and 30, the weights
            // are 0.4 for n and 0.6 for n + 1.
            const float below = points[n + 1]->point[2];
            const float above = oracle_to_f32(to_oracle_float(h) - to_oracle_float(below));
            weights[n] = oracle_to_f32(to_oracle_float(above) / (to_oracle_float(z) - to_oracle_float(below)));
            weights[n + 1] = oracle_to_f32(to_oracle_float(1.0f) - to_oracle_float(weights[n]));
        }
        decided = true;
        break;
    }
    // No layer reached the gunner's height, so layer 0 serves alone.
    if (!decided) weights[0] = 1.0f;

    math::BlendNode root;
    root.is_leaf = false;
    for (std::size_t n = 0; n < layers.size(); ++n) {
        math::BlendChild layer;
        layer.node.is_leaf = false;
        // A layer the scan did not reach or did not choose becomes a child of weight 0, which the
        // blend skips.
        layer.weight = points[n] ? weights[n] : 0.0f;
        if (points[n] && weights[n] != 0.0f) {
            const float f = points[n]->fraction;
            math::BlendChild first;
            // A layer's group holds its key points rather than the interpolated point, so the
            // blend does its own roundings. A fraction of 0.25 gives weights 0.75 and 0.25; a
            // whole key gives a single child.
            first.weight = oracle_to_f32(to_oracle_float(1.0f) - to_oracle_float(f));
            first.node.value = layers[n][points[n]->key];
            layer.node.children.push_back(first);
            if (f != 0.0f) {
                math::BlendChild second;
                second.weight = f;
                second.node.value = layers[n][points[n]->key + 1];
                layer.node.children.push_back(second);
            }
        }
        root.children.push_back(std::move(layer));
    }
    OracleAccumulator blended;
    // When one layer holds all the weight, the root hands it this same call, with w = 1 and no
    // normalising.
    oracle_blend(root, 1.0f, blended, true, false);

    // The blended point lies in the tag's own frame, so it is turned by the tag's yaw before the
    // tag's x and y are added.
    const auto [s, c] = oracle_sin_cos(yaw);
    const OracleFloat dx = to_oracle_float(blended.value[0]), dy = to_oracle_float(blended.value[1]);
    const float x1 = oracle_to_f32(c * dx - s * dy);
    const float y1 = oracle_to_f32(s * dx + c * dy);
    const float x2 = oracle_to_f32(to_oracle_float(x1) + to_oracle_float(tag.translation[0]));
    const float y2 = oracle_to_f32(to_oracle_float(y1) + to_oracle_float(tag.translation[1]));
    // The gunner keeps his own height along the up axis. The blended height is not used.
    const float z = oracle_to_f32(d);
    math::Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k)
        out[k] = oracle_to_f32(((to_oracle_float(x2) * to_oracle_float(axis[0][k]) + to_oracle_float(y2) * to_oracle_float(axis[1][k])) + to_oracle_float(z) * to_oracle_float(axis[2][k])) + to_oracle_float(origin[k]));
    return out;
}

// Compares bit patterns, so a difference in the last place or between 0 and -0 fails where a float
// comparison could pass.
void expect_same_bits(const math::Vec3& got, const math::Vec3& want) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(fbits(got[k]), fbits(want[k])) << "component " << k;
}

// Each case is checked against the oracle and then against a value stated here, so a mistake
// common to the function and the oracle would still show.
TEST(ClampAngleX87, BoundsComeBackUnroundedAndTheInsideRounded) {
    enum class Want { Lo, Hi, Inside, NearMinus170 };
    struct Case {
        const char* what;
        float lo, hi, view, base;
        Want want;
    };
    for (const Case c : {Case{"below", -20.3f, 35.7f, -40.0f, 0.0f, Want::Lo},
                         Case{"above", -20.3f, 35.7f, 50.0f, 0.0f, Want::Hi},
                         Case{"inside", -20.3f, 35.7f, 10.0f, 3.3f, Want::Inside},
                         Case{"190 from the base is -170", -175.1f, 175.1f, 200.0f, 10.0f, Want::NearMinus170},
                         Case{"lo - d exactly 0", -20.0f, 35.0f, -20.0f, 0.0f, Want::Lo}}) {
        SCOPED_TRACE(c.what);
        const float out = clamp_angle_x87(c.lo, c.hi, c.view, c.base);
        EXPECT_EQ(fbits(out), fbits(oracle_clamp_arc(c.lo, c.hi, c.view, c.base)));
        switch (c.want) {
            case Want::Lo: EXPECT_EQ(fbits(out), fbits(c.lo)); break;
            case Want::Hi: EXPECT_EQ(fbits(out), fbits(c.hi)); break;
            case Want::Inside: EXPECT_NEAR(out, 6.7f, 1e-5f); break;
            case Want::NearMinus170: EXPECT_NEAR(out, -170.0f, 1e-4f); break;
        }
    }
}

TEST(ClampAngleX87, MatchesTheHardwareOnSeededAngles) {
    std::mt19937 rng(2311);
    std::uniform_real_distribution<float> angle(-720.0f, 720.0f);
    std::uniform_real_distribution<float> bound(0.0f, 180.0f);
    for (int i = 0; i < 10000; ++i) {
        // The bounds have opposite signs or are 0, and the angles differ by up to four turns, so
        // the wrap has to drop several whole turns.
        const float lo = -bound(rng), hi = bound(rng), view = angle(rng), base = angle(rng);
        SCOPED_TRACE(::testing::Message() << lo << " " << hi << " " << view << " " << base);
        ASSERT_EQ(fbits(clamp_angle_x87(lo, hi, view, base)), fbits(oracle_clamp_arc(lo, hi, view, base)));
    }
}

TEST(TurretAimClamp, ClampsPitchAndYawToTheTurretsLimitsAroundItsAngles) {
    TurretRecord turret;
    turret.pitch_limits = {-10.0f, 20.0f};
    turret.yaw_limits = {-45.0f, 60.0f};
    // The pitch is 30 below the turret's and stops at -10, the yaw is 10 past its 90 and stays
    // inside, and the view's roll of 7 is dropped. The results are offsets from the turret's
    // angles, not world angles.
    const math::Vec3 aim = turret_aim_clamp_cod4(turret, {-30.0f, 100.0f, 7.0f}, {0.0f, 90.0f, 0.0f});
    EXPECT_EQ(fbits(aim[0]), fbits(-10.0f));
    EXPECT_EQ(fbits(aim[1]), fbits(oracle_clamp_arc(-45.0f, 60.0f, 100.0f, 90.0f)));
    EXPECT_EQ(fbits(aim[2]), fbits(0.0f));
    // The yaw is 200 - 90 = 110 past the turret, over the limit of 60.
    const math::Vec3 far = turret_aim_clamp_cod4(turret, {50.0f, 200.0f, 0.0f}, {0.0f, 90.0f, 0.0f});
    EXPECT_EQ(fbits(far[0]), fbits(20.0f));
    EXPECT_EQ(fbits(far[1]), fbits(60.0f));
    // 300 is 210 past the turret's 90, which the wrap makes -150.
    const math::Vec3 wrapped = turret_aim_clamp_cod4(turret, {0.0f, 300.0f, 0.0f}, {0.0f, 90.0f, 0.0f});
    EXPECT_EQ(fbits(wrapped[1]), fbits(-45.0f));
}

TEST(AnglesToAxisX87, AQuarterTurnOfYawAndTheHardwareOnSeededAngles) {
    const std::array<math::Vec3, 3> quarter = angles_to_axis_x87(0.0f, 90.0f, 0.0f);
    EXPECT_NEAR(quarter[0][0], 0.0f, 1e-7f);
    EXPECT_EQ(quarter[0][1], 1.0f);
    EXPECT_EQ(quarter[1][0], -1.0f);
    EXPECT_NEAR(quarter[1][1], 0.0f, 1e-7f);
    EXPECT_EQ(quarter[2], (math::Vec3{0.0f, 0.0f, 1.0f}));
    // The float cosine of the single radian value of 90 degrees is not 0.
    EXPECT_NE(quarter[0][0], 0.0f);

    std::mt19937 rng(907);
    // The range passes a full turn both ways, so angles outside -180 .. 180 are covered too.
    std::uniform_real_distribution<float> angle(-400.0f, 400.0f);
    for (int i = 0; i < 10000; ++i) {
        const float p = angle(rng), y = angle(rng), r = angle(rng);
        SCOPED_TRACE(::testing::Message() << p << " " << y << " " << r);
        const std::array<math::Vec3, 3> got = angles_to_axis_x87(p, y, r);
        const std::array<math::Vec3, 3> want = oracle_axis(p, y, r);
        for (std::size_t v = 0; v < 3; ++v)
            for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(fbits(got[v][k]), fbits(want[v][k])) << v << " " << k;
    }
}

TEST(AnimKeyWeightsX87, OneWeightAtAWholeKeyAndTwoOtherwise) {
    using Weights = std::vector<std::pair<std::uint32_t, float>>;
    EXPECT_EQ(anim_key_weights_x87(3, 0.0f), (Weights{{3, 1.0f}}));
    EXPECT_EQ(anim_key_weights_x87(3, 0.25f), (Weights{{3, 0.75f}, {4, 0.25f}}));
    // A NaN fraction is not equal to 0, so the second key must still be listed.
    const Weights nan = anim_key_weights_x87(2, std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(nan.size(), 2u);
    EXPECT_EQ(nan[1].first, 3u);
    EXPECT_TRUE(std::isnan(nan[1].second));
    // 1 - f rounds once from the extended difference.
    EXPECT_EQ(fbits(anim_key_weights_x87(0, 0.1f)[0].second), fbits(oracle_to_f32(to_oracle_float(1.0f) - to_oracle_float(0.1f))));
}

// Three height layers of five keys, low to high.
std::vector<GunnerLayer> three_height_layers(std::mt19937& rng) {
    std::uniform_real_distribution<float> offset(-30.0f, 30.0f);
    // The jitter of 6 is far less than the spacing of 40, so the height ranges of the layers never
    // overlap.
    std::uniform_real_distribution<float> jitter(-6.0f, 6.0f);
    std::vector<GunnerLayer> layers;
    for (float base : {-40.0f, 0.0f, 40.0f}) {
        GunnerLayer layer;
        for (int key = 0; key < 5; ++key) layer.push_back({offset(rng), offset(rng), base + jitter(rng)});
        layers.push_back(std::move(layer));
    }
    return layers;
}

TEST(GunnerOriginX87, MatchesTheHardwareOnSeededPlacements) {
    std::mt19937 rng(4409);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.0f, 2.5f);
    std::uniform_real_distribution<float> place(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> height(-80.0f, 80.0f);
    std::uniform_real_distribution<float> turn(-180.0f, 180.0f);
    const float steps[] = {10.0f, 12.5f, 30.0f, 45.0f};
    int placed = 0, failed = 0;
    for (int i = 0; i < 10000; ++i) {
        SCOPED_TRACE(i);
        const std::array<math::Vec3, 3> axis = angles_to_axis_x87(unit(rng) * 20.0f, turn(rng), unit(rng) * 10.0f);
        const math::Vec3 origin{place(rng), place(rng), place(rng) * 0.1f};
        brov::cod4::BoneTransformCod4 tag;
        // The quaternion is not normalised and its scale is drawn separately, so the match must
        // hold for tags that are not pure rotations.
        tag.rotation = {unit(rng), unit(rng), unit(rng), unit(rng)};
        tag.rotation_scale = scale(rng);
        tag.translation = {unit(rng) * 20.0f, unit(rng) * 20.0f, unit(rng) * 20.0f};
        const float up = height(rng);
        // The client is moved along the tilted up axis and then sideways, so all three terms of
        // the height sum matter.
        const math::Vec3 client{origin[0] + axis[2][0] * up + unit(rng) * 30.0f,
                                origin[1] + axis[2][1] * up + unit(rng) * 30.0f, origin[2] + axis[2][2] * up};
        std::vector<GunnerLayer> layers = three_height_layers(rng);
        // Now and then a layer of one key.
        if (i % 7 == 0) layers[1].resize(1);
        const float step = steps[i % 4];
        const std::optional<math::Vec3> got = gunner_origin_x87(axis, origin, tag, client, layers, step);
        const std::optional<math::Vec3> want = oracle_gunner_origin(axis, origin, tag, client, layers, step);
        // A refusal has to agree as well, not only the position.
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) {
            ++failed;
            continue;
        }
        ++placed;
        for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(fbits((*got)[k]), fbits((*want)[k])) << "component " << k;
    }
    // The draw covers placements, not only refusals.
    EXPECT_GT(placed, 9000);
}

struct GunnerRig {
    // Yaw alone leaves the up axis vertical, so `up` in the helper below is directly the height
    // over the origin.
    std::array<math::Vec3, 3> axis = angles_to_axis_x87(0.0f, 30.0f, 0.0f);
    math::Vec3 origin{100.0f, -50.0f, 8.0f};
    // The tag's yaw is about 11.4 degrees, so at a step of 10 its layers give t = 1.5 + 1.14,
    // clamped to the last key, 2. Its height of 10 makes h = up - 10.
    brov::cod4::BoneTransformCod4 tag{{0.0f, 0.0f, 0.1f, 0.99f}, {4.0f, -2.0f, 10.0f}, 2.0f};
    std::vector<GunnerLayer> layers{
        {{-10.0f, 1.0f, -30.0f}, {-8.0f, 2.0f, -31.0f}, {-6.0f, 3.0f, -32.0f}},
        {{-12.0f, 4.0f, 0.0f}, {-9.0f, 5.0f, 1.0f}, {-7.0f, 6.0f, 2.0f}},
        {{-14.0f, 7.0f, 30.0f}, {-11.0f, 8.0f, 31.0f}, {-8.0f, 9.0f, 32.0f}},
    };
    // Places the client straight above or below the turret origin; the z term relies on the
    // vertical up axis.
    std::optional<math::Vec3> at(float up, const std::vector<GunnerLayer>& list, float step = 10.0f) const {
        const math::Vec3 client{origin[0] + axis[2][0] * up, origin[1] + axis[2][1] * up, origin[2] + up};
        return gunner_origin_x87(axis, origin, tag, client, list, step);
    }
};

TEST(GunnerOriginX87, HeightsPickTheirLayersAndEveryStepMatchesTheHardware) {
    const GunnerRig rig;
    struct Case {
        const char* what;
        float up;
    };
    // At 80 the compared height is 70, over every layer, so layer 0 serves. At -90 it is -100, and
    // the last layer is already above it and takes the full weight.
    for (const Case c : {Case{"between the bottom two", -5.0f}, Case{"between the top two", 25.0f},
                         Case{"above the top", 80.0f}, Case{"below every layer", -90.0f}}) {
        SCOPED_TRACE(c.what);
        const math::Vec3 client{rig.origin[0] + rig.axis[2][0] * c.up, rig.origin[1] + rig.axis[2][1] * c.up,
                                rig.origin[2] + c.up};
        const std::optional<math::Vec3> got = rig.at(c.up, rig.layers);
        const std::optional<math::Vec3> want = oracle_gunner_origin(rig.axis, rig.origin, rig.tag, client, rig.layers, 10.0f);
        ASSERT_TRUE(got && want);
        expect_same_bits(*got, *want);
    }
    // Every layer below the gunner: layer 0 serves, as if it were the only one.
    expect_same_bits(*rig.at(200.0f, rig.layers), *rig.at(200.0f, {rig.layers[0]}));
    // Shows that the match with layer 0 means something, since the last layer alone would give
    // another position.
    EXPECT_NE(*rig.at(200.0f, rig.layers), *rig.at(200.0f, {rig.layers[2]}));
}

TEST(GunnerOriginX87, ATagWithoutYawAndTheRefusedPlacements) {
    GunnerRig rig;
    {
        SCOPED_TRACE("fx = fy = 0: the tag yaw is 0, so the offset is not turned");
        // With y = 1 and a scale of 1, fx is 1 - 1 = 0, and fy is 0 because x and z are 0.
        rig.tag = {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f};
        std::vector<GunnerLayer> one{{{5.0f, 0.0f, -100.0f}, {6.0f, 0.0f, -100.0f}, {7.0f, 0.0f, -100.0f}}};
        // Yaw 0 puts t at the middle key: 3 × 0.5 = 1.5 → key 1, half way to 2.
        const std::optional<math::Vec3> got = rig.at(0.0f, one);
        ASSERT_TRUE(got);
        // The height is the gunner's own 0, not the -100 of the key points.
        const math::Vec3 local{6.5f, 0.0f, 0.0f};
        for (std::size_t k = 0; k < 3; ++k) {
            const float want = oracle_to_f32(((to_oracle_float(local[0]) * to_oracle_float(rig.axis[0][k]) + to_oracle_float(local[1]) * to_oracle_float(rig.axis[1][k])) +
                                    to_oracle_float(local[2]) * to_oracle_float(rig.axis[2][k])) +
                                   to_oracle_float(rig.origin[k]));
            EXPECT_EQ(fbits((*got)[k]), fbits(want)) << k;
        }
    }
    {
        SCOPED_TRACE("a key index that rounds up onto the last key with a fraction left");
        // A yaw of about -1.1e-7 degrees over a step of 10 puts t just
        // under 1 on a layer of two keys: t rounds to key 1, leaving a
        // fraction, and key 2 is past the layer.
        rig.tag = {{0.0f, 0.0f, -1e-9f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
        std::vector<GunnerLayer> two{{{1.0f, 1.0f, -100.0f}, {2.0f, 2.0f, -100.0f}}};
        EXPECT_EQ(rig.at(0.0f, two), std::nullopt);
    }
    {
        SCOPED_TRACE("no layers, an empty layer, no yaw step");
        // A list without layers, a layer without keys and a step of 0 all give none; the zero step
        // must not be clamped to an end key.
        EXPECT_EQ(rig.at(0.0f, {}), std::nullopt);
        EXPECT_EQ(rig.at(0.0f, {GunnerLayer{}}), std::nullopt);
        EXPECT_EQ(rig.at(0.0f, rig.layers, 0.0f), std::nullopt);
    }
}

TEST(LerpVec3, EachComponentInDoubleRoundedOnce) {
    const math::Vec3 from{1.0f, -3.0f, 0.1f};
    const math::Vec3 to{2.0f, 5.0f, 0.7f};
    const math::Vec3 out = lerp_vec3(from, to, 0.3f);
    for (std::size_t k = 0; k < 3; ++k) {
        const double a = from[k];
        // The 0.3f is a float widened to double, not the double 0.3, so the expected value uses
        // the same t as the call.
        EXPECT_EQ(fbits(out[k]), fbits(static_cast<float>(a + (static_cast<double>(to[k]) - a) * 0.3f))) << k;
    }
    // Both ends must be hit exactly, without a rounding error left over.
    EXPECT_EQ(lerp_vec3(from, to, 0.0f), from);
    EXPECT_EQ(lerp_vec3(from, to, 1.0f), to);
}

TEST(BoneLocalsFromAngles, GivenBonesTakeTheirAnglesAndTheRestTheirBase) {
    std::vector<brov::cod4::BoneTransformCod4> base(6);
    for (std::size_t b = 0; b < base.size(); ++b) {
        // Each bone gets its own rotation and translation, so taking the base of a neighbouring
        // bone would show.
        base[b].rotation = {0.0f, 0.0f, static_cast<float>(b) * 0.1f, 1.0f};
        base[b].translation = {static_cast<float>(b), 0.0f, 1.0f};
    }
    // Bone 9 lies past the six base bones; its angles must have no effect and must not lengthen
    // the result.
    const std::array<BoneAngles, 3> angles{
        BoneAngles{2, {10.0f, 0.0f, 0.0f}}, BoneAngles{4, {0.0f, 45.0f, 0.0f}}, BoneAngles{9, {0.0f, 0.0f, 5.0f}}};
    const std::vector<BoneLocalCod4> locals = bone_locals_from_angles(base, 1, angles);
    // Bones 1 to 5 are returned, so entry n belongs to bone n + 1.
    ASSERT_EQ(locals.size(), 5u);
    for (std::size_t n = 0; n < locals.size(); ++n) {
        const std::size_t bone = n + 1;
        SCOPED_TRACE(bone);
        if (bone == 2 || bone == 4) {
            const math::Vec3 given = bone == 2 ? math::Vec3{10.0f, 0.0f, 0.0f} : math::Vec3{0.0f, 45.0f, 0.0f};
            EXPECT_EQ(locals[n].rotation, angles_to_quat(given));
            EXPECT_EQ(locals[n].translation, (std::array<float, 3>{}));
            EXPECT_EQ(locals[n].flag, 1u);
        } else {
            EXPECT_EQ(locals[n].rotation, base[bone].rotation);
            EXPECT_EQ(locals[n].translation, base[bone].translation);
            EXPECT_EQ(locals[n].flag, 0u);
        }
    }
    // Starting at the bone count leaves nothing to return, even with angles given.
    EXPECT_TRUE(bone_locals_from_angles(base, 6, angles).empty());
}

}  // namespace
}  // namespace brov::game::cod4
