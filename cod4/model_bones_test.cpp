/*
 * Builds one small model byte by byte and checks both bone forms decoded from it. The refusal
 * tests spoil a fresh copy of that model in one respect at a time, so each failure has a single
 * cause. The model leaves some optional arrays short on purpose, so the same data also covers the
 * defaults.
 */
#include "cod4/model_bones.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "cod4/xanimcalc.h"
#include "math/quat.h"

namespace brov::cod4 {
namespace {

using assets::model::XModel;

// Low byte first, as the reader expects. The shift works on the unsigned value, so -2 is written
// as FE FF.
void put_i16(std::vector<std::uint8_t>& out, std::int16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
}

void put_f32(std::vector<std::uint8_t>& out, float f) {
    const auto v = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Bone names are indexes into this table: 1 to 4 name the strings after the empty one, while the
// 40 in `body_model` lies past the end and has to give an empty name.
const std::vector<std::optional<std::string>> BONE_STRINGS{"", "tag_origin", "pelvis", "j_spine", "j_head"};

// body_x: one root and three bones below it: bone 1 (parent 0, turned 90
// degrees about z, moved 10 along x), bone 2 (parent 1, moved 5 along x),
// bone 3 (parent 1, no move).
XModel body_model() {
    XModel m;
    m.name = "body_x";
    m.num_bones = 4;
    m.num_root_bones = 1;
    m.bone_names = {1, 2, 3, 40};
    // Distances back from bones 1, 2 and 3, not indexes: 1 - 1 = 0, 2 - 1 = 1 and 3 - 2 = 1.
    m.parent_list = {1, 1, 2};
    // Components are x, y, z, w. 23170 is about 32767 / √2, which makes the first a quarter turn
    // about z; the 513 is there for the rounding check in `BaseTransforms`.
    for (const std::array<std::int16_t, 4> q :
         {std::array<std::int16_t, 4>{0, 0, 23170, 23170}, {513, 0, 0, 32767}, {0, 0, 0, 32767}}) {
        for (auto c : q) put_i16(m.bone_quats, c);
    }
    // Each translation takes 16 bytes, so a fourth float is written although only three are read.
    for (const std::array<float, 4> t : {std::array<float, 4>{10, 0, 0, 0}, {5, 0, 0, 0}, {0, 0, 0, 0}}) {
        for (auto c : t) put_f32(m.bone_trans, c);
    }
    // Two classes for four bones: bones 2 and 3 have to fall back to 0.
    m.part_classes = {7, 8};
    // The root's 32 bytes: a rotation of length 2, to show that it gets normalised, then the
    // translation (1, 2, 3) and a last float that is not read.
    for (float f : {0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 2.0f, 3.0f, 0.0f}) put_f32(m.base_mats, f);
    // Six bounds values and four unread floats make one 40-byte entry, so only bone 0 has bounds.
    for (int i = 0; i < 6; ++i) put_f32(m.bone_info, static_cast<float>(i));
    for (int i = 0; i < 4; ++i) put_f32(m.bone_info, 0.0f);
    return m;
}

TEST(ModelBones, CompactBonesOfAModel) {
    auto bones = model_bones_cod4(body_model());
    ASSERT_TRUE(bones);
    EXPECT_EQ(bones->root_bone_count, 1u);
    ASSERT_EQ(bones->bones.size(), 3u);
    EXPECT_EQ(bones->bones[0].parent, 0u);
    EXPECT_EQ(bones->bones[1].parent, 1u);
    EXPECT_EQ(bones->bones[2].parent, 1u);
    EXPECT_EQ(bones->bones[0].rotation, (std::array<std::int16_t, 4>{0, 0, 23170, 23170}));
    EXPECT_EQ(bones->bones[1].translation, (std::array<float, 3>{5, 0, 0}));
}

TEST(ModelBones, RefusedBoneData) {
    struct Case {
        const char* what;
        void (*spoil)(XModel&);
    };
    // Lambdas without captures convert to the plain function pointers of `Case`. Each entry breaks
    // one condition and leaves the rest of the model valid.
    const Case cases[] = {
        {"more roots than bones", [](XModel& m) { m.num_root_bones = 5; }},
        {"a parent missing", [](XModel& m) { m.parent_list.pop_back(); }},
        {"a parent too many", [](XModel& m) { m.parent_list.push_back(1); }},
        {"short rotations", [](XModel& m) { m.bone_quats.pop_back(); }},
        {"short translations", [](XModel& m) { m.bone_trans.resize(16 * 2 + 11); }},
        {"a parent offset 0", [](XModel& m) { m.parent_list[1] = 0; }},
        {"a parent offset past the bone", [](XModel& m) { m.parent_list[2] = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XModel m = body_model();
        c.spoil(m);
        EXPECT_FALSE(model_bones_cod4(m));
    }
    // The compact form asks for enough bytes, not an exact number, so one surplus byte in each
    // array is accepted; the list form refuses it.
    XModel longer = body_model();
    longer.bone_quats.push_back(0);
    longer.bone_trans.push_back(0);
    EXPECT_TRUE(model_bones_cod4(longer));
}

TEST(ModelBones, BaseTransforms) {
    const auto bones = model_bones_cod4(body_model());
    ASSERT_TRUE(bones);
    const auto transforms = bone_matrices_from_quats(*bones);
    ASSERT_EQ(transforms.size(), 4u);
    EXPECT_EQ(transforms[0].rotation, (std::array<float, 4>{0, 0, 0, 1}));
    // The factor is given by its bits, 2^-15 × (1 + 2^-15), the float nearest to 1 / 32767, so the
    // comparisons below can be exact.
    const float k = std::bit_cast<float>(0x38000100u);
    EXPECT_EQ(transforms[1].rotation, (std::array<float, 4>{0, 0, 23170.0f * k, 23170.0f * k}));
    EXPECT_EQ(transforms[2].rotation[0], 513.0f * k);
    EXPECT_NE(transforms[2].rotation[0], 513.0f / 32767.0f);  // the product, not the quotient
    for (const auto& t : transforms) {
        EXPECT_EQ(t.translation, (std::array<float, 3>{}));
        EXPECT_EQ(t.rotation_scale, 0.0f);
    }

    // With no further bones the result still has one identity for each root.
    ModelBonesCod4 roots_only;
    roots_only.root_bone_count = 3;
    const auto identities = bone_matrices_from_quats(roots_only);
    ASSERT_EQ(identities.size(), 3u);
    for (const auto& t : identities) EXPECT_EQ(t.rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(ModelBoneList, BonesInWorldAndLocalForm) {
    auto list = model_bone_list_cod4(BONE_STRINGS, body_model());
    ASSERT_TRUE(list) << list.error().joined();
    ASSERT_EQ(list->size(), 4u);
    const auto& root = (*list)[0];
    EXPECT_EQ(root.name, "tag_origin");
    EXPECT_EQ(root.parent, -1);
    EXPECT_EQ(root.local_rotation, (std::array<float, 4>{0, 0, 0, 1}));  // (0, 0, 0, 2) normalised
    EXPECT_EQ(root.world_translation, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(root.bounds_min, (std::array<float, 3>{0, 1, 2}));
    EXPECT_EQ(root.bounds_max, (std::array<float, 3>{3, 4, 5}));
    EXPECT_EQ(root.part_class, 7);

    const auto& turned = (*list)[1];
    EXPECT_EQ(turned.parent, 0);
    EXPECT_EQ(turned.local_rotation, quat_from_components_cod4({0, 0, 23170, 23170}));
    // The expected value is computed with the same calls in the same order, because float results
    // compare equal only when they are rounded the same way.
    EXPECT_EQ(turned.world_rotation,
              normalised_quat_cod4(math::quat_mul(root.world_rotation, turned.local_rotation)));
    // The root is not turned, so the bone's move adds up exactly: 1 + 10 = 11, with y and z taken
    // from the root.
    EXPECT_EQ(turned.world_translation, (std::array<float, 3>{11, 2, 3}));
    EXPECT_EQ(turned.part_class, 8);

    const auto& child = (*list)[2];
    EXPECT_EQ(child.name, "j_spine");
    EXPECT_EQ(child.parent, 1);
    // A bone's position depends on its parent's rotation, not its own, so the move along x is
    // turned by bone 1 and ends up along y.
    const math::Vec3 moved = math::rotate_by_quat(turned.world_rotation, {5, 0, 0});
    EXPECT_EQ(child.world_translation, (std::array<float, 3>{11 + moved[0], 2 + moved[1], 3 + moved[2]}));
    EXPECT_NEAR(child.world_translation[1], 7.0f, 1e-3f);   // turned towards y
    EXPECT_EQ(child.bounds_min, (std::array<float, 3>{}));  // past the bone info
    EXPECT_EQ(child.part_class, 0);                         // past the part classes

    EXPECT_EQ((*list)[3].name, "");  // an index past the strings
    EXPECT_EQ((*list)[3].parent, 1);

    XModel without_mats = body_model();
    // One byte less than the 28 that are read. The model is still accepted and its root falls back
    // to the identity at the origin.
    without_mats.base_mats.resize(27);
    auto bare = model_bone_list_cod4(BONE_STRINGS, without_mats);
    ASSERT_TRUE(bare);
    EXPECT_EQ((*bare)[0].world_translation, (std::array<float, 3>{}));
    EXPECT_EQ((*bare)[0].world_rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(ModelBoneList, Refusals) {
    struct Case {
        const char* message;
        void (*spoil)(XModel&);
    };
    // Sizes must match exactly here, so a surplus rotation byte is refused like a missing one. For
    // bone 3 the offsets 0 and 4 lie just outside the valid range of 1 to 3.
    const Case cases[] = {
        {"body_x: 3 root bones of 2",
         [](XModel& m) {
             m.num_bones = 2;
             m.num_root_bones = 3;
         }},
        {"body_x: bone arrays not kept", [](XModel& m) { m.bone_names.pop_back(); }},
        {"body_x: bone arrays not kept", [](XModel& m) { m.parent_list.pop_back(); }},
        {"body_x: bone arrays not kept", [](XModel& m) { m.bone_quats.push_back(0); }},
        {"body_x: bone arrays not kept", [](XModel& m) { m.bone_trans.resize(16); }},
        {"body_x: bone 3 parent offset 0", [](XModel& m) { m.parent_list[2] = 0; }},
        {"body_x: bone 3 parent offset 4", [](XModel& m) { m.parent_list[2] = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        XModel m = body_model();
        c.spoil(m);
        auto r = model_bone_list_cod4(BONE_STRINGS, m);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().joined(), c.message);
    }
}

// The bone 5 of six with the parent offsets the messages name.
TEST(ModelBoneList, ParentOffsetOfTheSixthBone) {
    // Bone 5 accepts offsets 1 to 5, so 0 and 6 are the nearest refused values on either side.
    // Bones 1 to 4 use offset 1 and pass, so the message has to name bone 5.
    for (const std::uint8_t offset : {0, 6}) {
        SCOPED_TRACE(offset);
        XModel m;
        m.name = "body_x";
        m.num_bones = 6;
        m.num_root_bones = 1;
        m.bone_names.assign(6, 1);
        m.parent_list = {1, 1, 1, 1, offset};
        // The sizes have to be exact for five non-root bones, or the arrays would be refused
        // before any offset is looked at.
        m.bone_quats.assign(8 * 5, 0);
        m.bone_trans.assign(16 * 5, 0);
        auto r = model_bone_list_cod4(BONE_STRINGS, m);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().joined(), fmt::format("body_x: bone 5 parent offset {}", offset));
        EXPECT_FALSE(model_bones_cod4(m));
    }
}

}  // namespace
}  // namespace brov::cod4
