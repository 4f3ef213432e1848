/*
 * Checks how a parsed vertex and its bones' rest poses become a skinned vertex: which weights are
 * kept and in what order, which bone moves the position and directions, and which out-of-range
 * bone is reported. Each test builds vertices with one helper, converts them as a surface and
 * compares the results exactly.
 */
#include "cod2/model_surface.h"

#include <gtest/gtest.h>

namespace brov::cod2 {
namespace {

Cod2Vertex vertex(std::uint16_t bone, std::uint8_t byte, std::vector<Cod2ExtraWeight> extra = {}) {
    Cod2Vertex v;
    v.bone = bone;
    v.weight_byte = byte;
    v.extra = std::move(extra);
    v.uv = {0.25f, 0.75f};
    v.normal = {0, 0, 1};
    v.color = 0x11223344u;
    v.first_direction = {1, 0, 0};
    v.second_direction = {0, 1, 0};
    v.position = {3, -4, 5};
    return v;
}

TEST(Cod2Surface, WeightsComeInFileOrderAsStored) {
    struct Case {
        const char* what;
        Cod2Vertex vertex;
        std::uint32_t bones;
        std::array<float, 4> weights;
    };
    // The own byte counts in 256ths and an extra weight in 65536ths: 128 and 0x8000 both give 0.5.
    // In the last case 0xC000 on bone 3 leads with 0.75, bones 0 and 1 tie at 0.25 and keep file
    // order, and the fifth weight is dropped. Bones pack from the low byte up, giving 0x02010003.
    const Case cases[] = {
        {"alone: 1.0 whatever the byte", vertex(2, 7), 0x02u, {1.0f, 0, 0, 0}},
        {"halves in file order", vertex(1, 128, {{2, 0x8000}}), 0x0201u, {0.5f, 0.5f, 0, 0}},
        {"heaviest first, not normalised", vertex(0, 64, {{1, 0x4000}, {2, 0x2000}, {3, 0xC000}, {1, 0x0100}}),
         0x02010003u, {0.75f, 0.25f, 0.25f, 0.125f}},
    };
    const std::vector<Cod2RestPose> pose(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = convert_surface_cod2({{}, {c.vertex}}, pose, 4, 0);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->vertices[0].bones, c.bones);
        EXPECT_EQ(r->vertices[0].weights, c.weights);
    }
    const auto pairs = weight_pairs_cod2(vertex(1, 128, {{2, 0x8000}}));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].bone, 2u);
    EXPECT_EQ(pairs[1].weight, 0.5f);
}

TEST(Cod2Surface, BonesPastTheCountFailNamingTheFirstOne) {
    const std::vector<Cod2RestPose> pose(3);
    const auto extra = convert_surface_cod2({{}, {vertex(1, 0, {{3, 1}, {4, 1}})}}, pose, 3, 0);
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().message(), "bone 3 past 3 bones");
    // The first vertex passes, and the second has two bad bones: its own, 5, is named before the
    // extra 4.
    const auto first = convert_surface_cod2({{}, {vertex(0, 0), vertex(5, 0, {{4, 1}})}}, pose, 3, 0);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "bone 5 past 3 bones");
}

TEST(Cod2Surface, TheIdentityPoseCopiesEveryVector) {
    // Without a rotation the scale has nothing to act on, so even 0 must leave the vectors exact.
    for (float scale : {0.0f, 2.0f, 17.5f}) {
        SCOPED_TRACE(scale);
        const std::vector<Cod2RestPose> pose{{math::IDENTITY_QUAT, {0, 0, 0}, scale}};
        const auto r = convert_surface_cod2({{{0, 0, 0}, {2, 1, 0}}, {vertex(0, 0)}}, pose, 1, 7);
        ASSERT_TRUE(r) << r.error().message();
        const world::SkinnedVertex& v = r->vertices[0];
        EXPECT_EQ(v.position, (math::Vec3{3, -4, 5}));
        EXPECT_EQ(v.normal, (math::Vec3{0, 0, 1}));
        EXPECT_EQ(v.binormal, (math::Vec3{1, 0, 0}));
        EXPECT_EQ(v.tangent, (math::Vec3{0, 1, 0}));
        EXPECT_EQ(v.uv, (std::array<float, 2>{0.25f, 0.75f}));
        EXPECT_EQ(v.color, 0x11223344u);
        EXPECT_EQ(r->indices, (std::vector<std::uint16_t>{0, 0, 0, 2, 1, 0}));
        EXPECT_EQ(r->index, 7u);
    }
}

TEST(Cod2Surface, TheFirstWeightsBonePosesTheVertex) {
    // Bone 1: a half turn about z (scale 2 for a unit quaternion) at (10, 0, 0);
    // the vertex's heavier weight is on bone 0, which does not move it.
    const std::vector<Cod2RestPose> pose{{}, {{0, 0, 1, 0}, {10, 0, 0}, 2.0f}};
    const auto r = convert_surface_cod2({{}, {vertex(1, 16, {{0, 0xF000}})}}, pose, 2, 0);
    ASSERT_TRUE(r) << r.error().message();
    const world::SkinnedVertex& v = r->vertices[0];
    // Bone 0 weighs 0.9375 against 0.0625, so it takes the low byte, yet bone 1 still poses the
    // vertex: (3, -4, 5) turns to (-3, 4, 5), then moves by 10 to (7, 4, 5).
    EXPECT_EQ(v.bones, 0x0100u);
    EXPECT_EQ(v.position, (math::Vec3{7, 4, 5}));
    EXPECT_EQ(v.binormal, (math::Vec3{-1, 0, 0}));
    EXPECT_EQ(v.tangent, (math::Vec3{0, -1, 0}));
}

}  // namespace
}  // namespace brov::cod2
