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

using LD = long double;
using math::fbits;

LD L(float x) { return static_cast<LD>(x); }
float r32(LD x) { return static_cast<float>(x); }

LD ld_wrap_180(LD x) {
    const LD q = x * L(math::X87_INV_360);
    const LD whole = std::floor(q + L(0.5f));
    return (q - whole) * L(360.0f);
}

float ld_clamp(float lo, float hi, float a, float b) {
    const LD d = ld_wrap_180(L(a) - L(b));
    if (L(lo) - d >= 0) return lo;
    if (d - L(hi) < 0) return r32(d);
    return hi;
}

// The sine and cosine of degrees through the single radian value.
std::pair<LD, LD> ld_sin_cos(float degrees) {
    const float a = r32(static_cast<LD>(0.017453292519943295) * L(degrees));
    return {L(math::sinf(a)), L(math::cosf(a))};
}

std::array<math::Vec3, 3> ld_axis(float pitch, float yaw, float roll) {
    const auto [sy, cy] = ld_sin_cos(yaw);
    const auto [sp, cp] = ld_sin_cos(pitch);
    const auto [sr, cr] = ld_sin_cos(roll);
    const LD t1 = sp * sr;
    const LD t2 = sp * cr;
    return {math::Vec3{r32(cy * cp), r32(sy * cp), r32(-sp)},
            math::Vec3{r32(cy * t1 - sy * cr), r32(t1 * sy + cy * cr), r32(cp * sr)},
            math::Vec3{r32(cy * t2 + sy * sr), r32(t2 * sy - sr * cy), r32(cr * cp)}};
}

// The blend of weighted key points, step for step as the level's blender.
struct LdAcc {
    float weight = 0.0f;
    math::Vec3 value{};
};

void ld_blend(const math::BlendNode& node, float w, LdAcc& acc, bool reset, bool normalise) {
    const auto nonzero = [](float x) { return x != 0.0f; };
    if (node.is_leaf) {
        if (reset) acc = LdAcc{};
        acc.weight = w + acc.weight;
        for (int i = 0; i < 3; ++i) acc.value[i] = r32(L(w) * L(node.value[i]) + L(acc.value[i]));
        return;
    }
    const math::BlendChild* first = nullptr;
    std::size_t count = 0;
    for (const math::BlendChild& c : node.children) {
        if (!nonzero(c.weight)) continue;
        if (first == nullptr) first = &c;
        ++count;
    }
    if (count == 0) {
        if (reset) acc = LdAcc{};
        return;
    }
    if (count == 1) {
        ld_blend(first->node, w, acc, reset, normalise);
        return;
    }
    LdAcc local{};
    LdAcc& t = reset ? acc : local;
    bool is_first = true;
    for (const math::BlendChild& c : node.children) {
        if (!nonzero(c.weight)) continue;
        ld_blend(c.node, c.weight, t, is_first, true);
        is_first = false;
    }
    if (reset) {
        if (!nonzero(t.weight)) return;
        const LD k = L(normalise ? w : 1.0f) / L(t.weight);
        for (float& v : t.value) v = r32(L(v) * k);
        if (normalise) t.weight = w;
        return;
    }
    if (!nonzero(local.weight)) return;
    const LD k = L(w) / L(local.weight);
    for (int i = 0; i < 3; ++i) acc.value[i] = r32(L(local.value[i]) * k + L(acc.value[i]));
}

struct LdLayerPoint {
    math::Vec3 point{};
    std::uint32_t key = 0;
    float fraction = 0.0f;
};

std::optional<LdLayerPoint> ld_layer_point(const GunnerLayer& layer, LD yaw_over_step) {
    if (layer.empty()) return std::nullopt;
    const auto m = static_cast<std::uint32_t>(layer.size());
    LD t = static_cast<LD>(m) * L(0.5f) + yaw_over_step;
    if (t < 0) return LdLayerPoint{layer[0], 0, 0.0f};
    if (t > static_cast<LD>(m - 1)) t = static_cast<LD>(m - 1);
    const auto key = static_cast<std::uint32_t>(r32(t));
    const float f = r32(t - static_cast<LD>(key));
    if (key >= m || (f != 0.0f && key + 1 >= m)) return std::nullopt;
    if (f == 0.0f) return LdLayerPoint{layer[key], key, f};
    math::Vec3 point{};
    for (std::size_t k = 0; k < 3; ++k) {
        const LD from = L(layer[key][k]);
        point[k] = r32(from + (L(layer[key + 1][k]) - from) * L(f));
    }
    return LdLayerPoint{point, key, f};
}

std::optional<math::Vec3> ld_gunner(const std::array<math::Vec3, 3>& axis, const math::Vec3& origin,
                                    const brov::cod4::BoneTransformCod4& tag, const math::Vec3& client,
                                    const std::vector<GunnerLayer>& layers, float step) {
    const std::array<float, 4>& q = tag.rotation;
    const LD w = L(tag.rotation_scale);
    const LD xw = L(q[0]) * w, yw = L(q[1]) * w, zw = L(q[2]) * w;
    const float a = r32(L(q[1]) * yw);
    const float b = r32(L(q[3]) * zw);
    const float fx = r32(L(1.0f) - (L(a) + L(q[2]) * zw));
    const float fy = r32(L(b) + xw * L(q[1]));
    float yaw = 0.0f;
    if (fx != 0.0f || fy != 0.0f)
        yaw = r32(static_cast<LD>(math::atan2(fy, fx)) * L(180.0f) / static_cast<LD>(math::X87_PI_D));
    const math::Vec3& up = axis[2];
    const LD d = L(r32((L(client[0]) - L(origin[0])) * L(up[0]))) + (L(client[1]) - L(origin[1])) * L(up[1]) +
                 (L(client[2]) - L(origin[2])) * L(up[2]);
    const float h = r32(d - L(tag.translation[2]));
    const LD yaw_over_step = L(yaw) / L(step);

    std::vector<std::optional<LdLayerPoint>> points(layers.size());
    std::vector<float> weights(layers.size(), 0.0f);
    bool decided = false;
    for (std::size_t n = layers.size(); n-- > 0;) {
        points[n] = ld_layer_point(layers[n], yaw_over_step);
        if (!points[n]) return std::nullopt;
        const float z = points[n]->point[2];
        if (!(z >= h)) continue;
        if (n + 1 == layers.size()) {
            weights[n] = 1.0f;
        } else {
            const float below = points[n + 1]->point[2];
            const float above = r32(L(h) - L(below));
            weights[n] = r32(L(above) / (L(z) - L(below)));
            weights[n + 1] = r32(L(1.0f) - L(weights[n]));
        }
        decided = true;
        break;
    }
    if (!decided) weights[0] = 1.0f;

    math::BlendNode root;
    root.is_leaf = false;
    for (std::size_t n = 0; n < layers.size(); ++n) {
        math::BlendChild layer;
        layer.node.is_leaf = false;
        layer.weight = points[n] ? weights[n] : 0.0f;
        if (points[n] && weights[n] != 0.0f) {
            const float f = points[n]->fraction;
            math::BlendChild first;
            first.weight = r32(L(1.0f) - L(f));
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
    LdAcc blended;
    ld_blend(root, 1.0f, blended, true, false);

    const auto [s, c] = ld_sin_cos(yaw);
    const LD dx = L(blended.value[0]), dy = L(blended.value[1]);
    const float x1 = r32(c * dx - s * dy);
    const float y1 = r32(s * dx + c * dy);
    const float x2 = r32(L(x1) + L(tag.translation[0]));
    const float y2 = r32(L(y1) + L(tag.translation[1]));
    const float z = r32(d);
    math::Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k)
        out[k] = r32(((L(x2) * L(axis[0][k]) + L(y2) * L(axis[1][k])) + L(z) * L(axis[2][k])) + L(origin[k]));
    return out;
}

void expect_same_bits(const math::Vec3& got, const math::Vec3& want) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(fbits(got[k]), fbits(want[k])) << "component " << k;
}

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
        EXPECT_EQ(fbits(out), fbits(ld_clamp(c.lo, c.hi, c.view, c.base)));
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
        const float lo = -bound(rng), hi = bound(rng), view = angle(rng), base = angle(rng);
        SCOPED_TRACE(::testing::Message() << lo << " " << hi << " " << view << " " << base);
        ASSERT_EQ(fbits(clamp_angle_x87(lo, hi, view, base)), fbits(ld_clamp(lo, hi, view, base)));
    }
}

TEST(TurretAimClamp, ClampsPitchAndYawToTheTurretsLimitsAroundItsAngles) {
    TurretRecord turret;
    turret.pitch_limits = {-10.0f, 20.0f};
    turret.yaw_limits = {-45.0f, 60.0f};
    const math::Vec3 aim = turret_aim_clamp_cod4(turret, {-30.0f, 100.0f, 7.0f}, {0.0f, 90.0f, 0.0f});
    EXPECT_EQ(fbits(aim[0]), fbits(-10.0f));
    EXPECT_EQ(fbits(aim[1]), fbits(ld_clamp(-45.0f, 60.0f, 100.0f, 90.0f)));
    EXPECT_EQ(fbits(aim[2]), fbits(0.0f));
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
    std::uniform_real_distribution<float> angle(-400.0f, 400.0f);
    for (int i = 0; i < 10000; ++i) {
        const float p = angle(rng), y = angle(rng), r = angle(rng);
        SCOPED_TRACE(::testing::Message() << p << " " << y << " " << r);
        const std::array<math::Vec3, 3> got = angles_to_axis_x87(p, y, r);
        const std::array<math::Vec3, 3> want = ld_axis(p, y, r);
        for (std::size_t v = 0; v < 3; ++v)
            for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(fbits(got[v][k]), fbits(want[v][k])) << v << " " << k;
    }
}

TEST(AnimKeyWeightsX87, OneWeightAtAWholeKeyAndTwoOtherwise) {
    using Weights = std::vector<std::pair<std::uint32_t, float>>;
    EXPECT_EQ(anim_key_weights_x87(3, 0.0f), (Weights{{3, 1.0f}}));
    EXPECT_EQ(anim_key_weights_x87(3, 0.25f), (Weights{{3, 0.75f}, {4, 0.25f}}));
    const Weights nan = anim_key_weights_x87(2, std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(nan.size(), 2u);
    EXPECT_EQ(nan[1].first, 3u);
    EXPECT_TRUE(std::isnan(nan[1].second));
    // 1 - f rounds once from the extended difference.
    EXPECT_EQ(fbits(anim_key_weights_x87(0, 0.1f)[0].second), fbits(r32(L(1.0f) - L(0.1f))));
}

// Three height layers of five keys, low to high.
std::vector<GunnerLayer> three_layers(std::mt19937& rng) {
    std::uniform_real_distribution<float> offset(-30.0f, 30.0f);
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
        tag.rotation = {unit(rng), unit(rng), unit(rng), unit(rng)};
        tag.rotation_scale = scale(rng);
        tag.translation = {unit(rng) * 20.0f, unit(rng) * 20.0f, unit(rng) * 20.0f};
        const float up = height(rng);
        const math::Vec3 client{origin[0] + axis[2][0] * up + unit(rng) * 30.0f,
                                origin[1] + axis[2][1] * up + unit(rng) * 30.0f, origin[2] + axis[2][2] * up};
        std::vector<GunnerLayer> layers = three_layers(rng);
        // Now and then a layer of one key.
        if (i % 7 == 0) layers[1].resize(1);
        const float step = steps[i % 4];
        const std::optional<math::Vec3> got = gunner_origin_x87(axis, origin, tag, client, layers, step);
        const std::optional<math::Vec3> want = ld_gunner(axis, origin, tag, client, layers, step);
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
    std::array<math::Vec3, 3> axis = angles_to_axis_x87(0.0f, 30.0f, 0.0f);
    math::Vec3 origin{100.0f, -50.0f, 8.0f};
    brov::cod4::BoneTransformCod4 tag{{0.0f, 0.0f, 0.1f, 0.99f}, {4.0f, -2.0f, 10.0f}, 2.0f};
    std::vector<GunnerLayer> layers{
        {{-10.0f, 1.0f, -30.0f}, {-8.0f, 2.0f, -31.0f}, {-6.0f, 3.0f, -32.0f}},
        {{-12.0f, 4.0f, 0.0f}, {-9.0f, 5.0f, 1.0f}, {-7.0f, 6.0f, 2.0f}},
        {{-14.0f, 7.0f, 30.0f}, {-11.0f, 8.0f, 31.0f}, {-8.0f, 9.0f, 32.0f}},
    };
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
    for (const Case c : {Case{"between the bottom two", -5.0f}, Case{"between the top two", 25.0f},
                         Case{"above the top", 80.0f}, Case{"below every layer", -90.0f}}) {
        SCOPED_TRACE(c.what);
        const math::Vec3 client{rig.origin[0] + rig.axis[2][0] * c.up, rig.origin[1] + rig.axis[2][1] * c.up,
                                rig.origin[2] + c.up};
        const std::optional<math::Vec3> got = rig.at(c.up, rig.layers);
        const std::optional<math::Vec3> want = ld_gunner(rig.axis, rig.origin, rig.tag, client, rig.layers, 10.0f);
        ASSERT_TRUE(got && want);
        expect_same_bits(*got, *want);
    }
    // Every layer below the gunner: layer 0 serves, as if it were the only one.
    expect_same_bits(*rig.at(200.0f, rig.layers), *rig.at(200.0f, {rig.layers[0]}));
    EXPECT_NE(*rig.at(200.0f, rig.layers), *rig.at(200.0f, {rig.layers[2]}));
}

TEST(GunnerOriginX87, ATagWithoutYawAndTheRefusedPlacements) {
    GunnerRig rig;
    {
        SCOPED_TRACE("fx = fy = 0: the tag yaw is 0, so the offset is not turned");
        rig.tag = {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f};
        std::vector<GunnerLayer> one{{{5.0f, 0.0f, -100.0f}, {6.0f, 0.0f, -100.0f}, {7.0f, 0.0f, -100.0f}}};
        // Yaw 0 puts t at the middle key: 3 × 0.5 = 1.5 → key 1, half way to 2.
        const std::optional<math::Vec3> got = rig.at(0.0f, one);
        ASSERT_TRUE(got);
        const math::Vec3 local{6.5f, 0.0f, 0.0f};
        for (std::size_t k = 0; k < 3; ++k) {
            const float want = r32(((L(local[0]) * L(rig.axis[0][k]) + L(local[1]) * L(rig.axis[1][k])) +
                                    L(local[2]) * L(rig.axis[2][k])) +
                                   L(rig.origin[k]));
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
        EXPECT_EQ(fbits(out[k]), fbits(static_cast<float>(a + (static_cast<double>(to[k]) - a) * 0.3f))) << k;
    }
    EXPECT_EQ(lerp_vec3(from, to, 0.0f), from);
    EXPECT_EQ(lerp_vec3(from, to, 1.0f), to);
}

TEST(BoneLocalsFromAngles, GivenBonesTakeTheirAnglesAndTheRestTheirBase) {
    std::vector<brov::cod4::BoneTransformCod4> base(6);
    for (std::size_t b = 0; b < base.size(); ++b) {
        base[b].rotation = {0.0f, 0.0f, static_cast<float>(b) * 0.1f, 1.0f};
        base[b].translation = {static_cast<float>(b), 0.0f, 1.0f};
    }
    const std::array<BoneAngles, 3> angles{
        BoneAngles{2, {10.0f, 0.0f, 0.0f}}, BoneAngles{4, {0.0f, 45.0f, 0.0f}}, BoneAngles{9, {0.0f, 0.0f, 5.0f}}};
    const std::vector<BoneLocalCod4> locals = bone_locals_from_angles(base, 1, angles);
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
    EXPECT_TRUE(bone_locals_from_angles(base, 6, angles).empty());
}

}  // namespace
}  // namespace brov::game::cod4
