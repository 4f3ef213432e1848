/*
 * Checks the turret record and its posed tags on a small five-bone model. The model is written as
 * file entries into a memory source and read back by load_xmodel_bones, so the bones arrive as
 * loaded data. Expected placements are worked out by hand in model space, then carried into the
 * world by a double-precision reference.
 */
#include "world/turret_pose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/asset_source_testing.h"
#include "math/x87.h"
#include "tools/fixtures/xmodel_writer.h"
#include "world/xmodel_load.h"

namespace brov::world {
namespace {

const char* const TAGS[] = {"tag_aim", "tag_aim_animated", "tag_flash", "tag_player"};

// A tripod with the gun's aim tags 30 up, the muzzle 40 ahead of the aim
// and the gunner's seat 20 behind and 10 below it; `renamed` (when given)
// loses its name.
std::vector<ModelBone> turret_bones(const char* renamed = nullptr) {
    tools::XModelFixture m = tools::simple_xmodel("turret_test", {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
    const auto name = [&](const char* tag) {
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined.
        return renamed && std::string(tag) == renamed ? "tag_other" : tag;
    };
    // The muzzle and the seat both hang from bone 1, "tag_aim", so their offsets add to its 30:
    // the muzzle rests at (40, 0, 32) and the seat at (-20, 0, 20). The tests below start from
    // these sums.
    m.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec(name("tag_aim"), 0, {0, 0, 30}),
                     tools::bone_spec(name("tag_aim_animated"), 0, {0, 0, 30}),
                     tools::bone_spec(name("tag_flash"), 1, {40, 0, 2}),
                     tools::bone_spec(name("tag_player"), 1, {-20, 0, -10})};
    fs::testing::MemorySource source;
    for (const tools::ZipEntry& e : tools::xmodel_entries(m)) source.put(e.name, e.data);
    Result<std::vector<ModelBone>> bones = load_xmodel_bones(source, "turret_test");
    // gtest's ASSERT macros need a void function, so a failed load is recorded here and an empty
    // list returned.
    EXPECT_TRUE(bones) << bones.error().message();
    return bones ? std::move(*bones) : std::vector<ModelBone>{};
}

TEST(TurretModel, NeedsAllFourTags) {
    const std::optional<TurretModel> full = turret_model_record(turret_bones());
    ASSERT_TRUE(full);
    // Indices follow the order of the bone list, where "tag_origin" takes 0.
    EXPECT_EQ(full->tag_aim, 1u);
    EXPECT_EQ(full->tag_aim_animated, 2u);
    EXPECT_EQ(full->tag_flash, 3u);
    EXPECT_EQ(full->tag_player, 4u);
    for (const char* tag : TAGS) {
        SCOPED_TRACE(tag);
        // One tag is renamed per round, so each of the four is shown to be required by itself.
        EXPECT_FALSE(turret_model_record(turret_bones(tag)));
    }
}

// The tag's model-space placement `o`, `axis` turned by the entity's
// angles and moved to its origin, in double.
void expect_placed(const TagTransform& got, const math::Vec3& o, const math::Axis& axis,
                   const math::Vec3& angles, const math::Vec3& origin) {
    // Built by the same conversion calls as in pose_turret_gun, so the comparison is about how
    // frame, axis and origin are combined.
    const math::Axis e = math::radians_to_axis(
        math::deg_to_rad_x87(angles[0]), math::deg_to_rad_x87(angles[1]), math::deg_to_rad_x87(angles[2]));
    for (int k = 0; k < 3; ++k) {
        const double want =
            double{o[0]} * e[0][k] + double{o[1]} * e[1][k] + double{o[2]} * e[2][k] + origin[k];
        // Looser than the axis bound because coordinates reach the hundreds: floats near 300 lie
        // about 3e-5 apart, against about 6e-8 just below 1.
        EXPECT_NEAR(got.origin[k], want, 1e-4) << "origin " << k;
        for (int r = 0; r < 3; ++r) {
            const double row =
                double{axis[r][0]} * e[0][k] + double{axis[r][1]} * e[1][k] + double{axis[r][2]} * e[2][k];
            EXPECT_NEAR(got.axis[r][k], row, 1e-6) << "axis " << r << k;
        }
    }
}

constexpr math::Axis IDENTITY_AXIS{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// Rows are the turned x, y and z axes: forward (1, 0, 0) becomes (0, 1, 0), as a yaw of 90 does.
constexpr math::Axis QUARTER_ABOUT_Z{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};

TEST(TurretGun, ZeroAimsKeepTheBindPoseUnderTheEntity) {
    const TurretModel model = *turret_model_record(turret_bones());
    // No turn, a plain quarter yaw, and a mix of all three angles that would expose a wrong order
    // of turns.
    const math::Vec3 angles_cases[] = {{0, 0, 0}, {0, 90, 0}, {10, -35, 5}};
    for (const math::Vec3& angles : angles_cases) {
        SCOPED_TRACE(::testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
        const math::Vec3 origin{100, 200, 300};
        const std::array<TagTransform, 2> tags = pose_turret_gun(model, origin, angles, {0, 0, 0});
        expect_placed(tags[0], {40, 0, 32}, IDENTITY_AXIS, angles, origin);
        expect_placed(tags[1], {-20, 0, 20}, IDENTITY_AXIS, angles, origin);
    }
    const std::vector<BoneWorldFrame> frames = pose_turret_skeleton(model, {0, 0, 0});
    // Exact equality is possible because zero angles give sines of 0 and cosines of 1, and the
    // offsets are small whole numbers.
    EXPECT_EQ(frames[model.tag_flash].origin, (math::Vec3{40, 0, 32}));
    EXPECT_EQ(frames[model.tag_flash].q, math::IDENTITY_QUAT);
}

TEST(TurretGun, AYawAimTurnsTheGunBeforeTheEntity) {
    const TurretModel model = *turret_model_record(turret_bones());
    const std::vector<BoneWorldFrame> frames = pose_turret_skeleton(model, {0, 90, 0});
    const float s = static_cast<float>(std::sqrt(0.5));
    // The quaternion holds half angles, so yaw 90 gives sin 45 in z and cos 45 in w, both the
    // square root of 0.5.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(frames[model.tag_aim].q[k], (math::Quat{0, 0, s, s})[k], 1e-7);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(frames[model.tag_aim_animated].q[k], (math::Quat{0, 0, s, s})[k], 1e-7);
    for (const math::Vec3& angles : {math::Vec3{0, 0, 0}, math::Vec3{0, 90, 0}, math::Vec3{-20, 45, 10}}) {
        SCOPED_TRACE(::testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
        const math::Vec3 origin{-8, 16, 4};
        const std::array<TagTransform, 2> tags = pose_turret_gun(model, origin, angles, {0, 90, 0});
        // The aim swings the muzzle from (40, 0, 32) to (0, 40, 32) in model space, and the
        // entity's angles apply to that result. "tag_aim" sits on the z axis, so yaw leaves the
        // heights alone.
        expect_placed(tags[0], {0, 40, 32}, QUARTER_ABOUT_Z, angles, origin);
        expect_placed(tags[1], {0, -20, 20}, QUARTER_ABOUT_Z, angles, origin);
    }
}

TEST(TurretGun, TheMuzzlePitchTurnsOnlyTheMuzzle) {
    const TurretModel model = *turret_model_record(turret_bones());
    // Only the third aim value is set. The muzzle turns about its own origin, so its axis changes
    // while its position stays.
    const std::array<TagTransform, 2> tags = pose_turret_gun(model, {0, 0, 0}, {0, 0, 0}, {0, 0, 90});
    // Pitch down by a quarter: forward points at -z.
    expect_placed(tags[0], {40, 0, 32}, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}, {0, 0, 0}, {0, 0, 0});
    // The seat's parent is "tag_aim", not the muzzle, so it keeps its bind placement.
    expect_placed(tags[1], {-20, 0, 20}, IDENTITY_AXIS, {0, 0, 0}, {0, 0, 0});
}

}  // namespace
}  // namespace brov::world
