/*
 * Checks how local bone records become world frames and how angles become axes. Tests that apply
 * to both transform routines loop over TRANSFORM_VARIANTS, and SCOPED_TRACE names the routine and
 * case in a failure. Skeletons are built by skeleton_of; expected rotations come from hamilton and
 * rows_of, which work in double apart from the code under test. Comparisons are exact where the
 * arithmetic has to repeat step for step, by bit pattern where the sign of zero counts, and within
 * a tolerance where rounding may differ.
 */
#include "world/bone_transforms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "base/internal_error.h"
#include "math/bits_testing.h"
#include "math/math.h"
#include "world/skeleton_testing.h"

namespace brov::world {
namespace {

using testing::model_bone;
using testing::quarter_turn;

using Frames = std::vector<BoneWorldFrame> (*)(std::span<const SkeletonBone>, std::span<const QuantBone>);
// Pairs a routine with the name that a failure prints. Both routines share the Frames signature,
// so one test body can call either.
struct Variant {
    const char* name;
    Frames frames;
};
const Variant TRANSFORM_VARIANTS[] = {{"first routine", &bone_world_transforms},
                            {"second routine", &bone_world_transforms_b}};

Skeleton skeleton_of(const std::vector<ModelBone>& bones) {
    const std::vector<SkeletonPart> parts{{"part", bones, std::nullopt}};
    return build_skeleton(parts);
}

constexpr math::Axis IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// The rotation matrix of a unit quaternion in rows, in double.
std::array<std::array<double, 3>, 3> rows_of(const std::array<double, 4>& q) {
    // Row r is where the turn sends unit axis r. A quarter turn that takes x to y is (0, 0,
    // 0.7071, 0.7071) with w last; row 0 then comes to 1 - 2 * 0.5 = 0, 2 * 0.5 = 1 and 0, the y
    // axis.
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
             {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
             {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
}

// Multiplies a by b in double, with w last. The product turns by b first and by a second, so
// swapping the arguments gives another rotation unless the two turns commute.
std::array<double, 4> hamilton(const math::Quat& a, const math::Quat& b) {
    const double ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const double bx = b[0], by = b[1], bz = b[2], bw = b[3];
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

TEST(BoneWorldTransforms, IdentityRecordsAccumulateTheOffsets) {
    const std::vector<ModelBone> bones{model_bone("root", -1, {1, 2, 3}), model_bone("a", 0, {0, 0, 10}),
                                       model_bone("b", 1, {4, 0, 0}), model_bone("c", 0, {0, -5, 0})};
    const Skeleton sk = skeleton_of(bones);
    const std::vector<QuantBone> quantised = quantise_bone_quats(sk.bones);
    // Each origin is the parent's plus the bone's own offset: a is (1, 2, 3) + (0, 0, 10), b adds
    // (4, 0, 0) to that, and c starts from the root again. Small whole numbers are exact in float,
    // so the sums are compared for equality.
    const math::Vec3 origins[] = {{1, 2, 3}, {1, 2, 13}, {5, 2, 13}, {1, -3, 3}};
    for (const Variant& v : TRANSFORM_VARIANTS) {
        SCOPED_TRACE(v.name);
        const std::vector<BoneWorldFrame> frames = v.frames(sk.bones, quantised);
        ASSERT_EQ(frames.size(), bones.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].q, math::IDENTITY_QUAT);
            EXPECT_EQ(frames[i].axis, IDENTITY);
            EXPECT_EQ(frames[i].origin, origins[i]);
        }
        // Two records for four bones give two frames; the bones left over are no error.
        EXPECT_EQ(v.frames(sk.bones, std::span(quantised).first(2)).size(), 2u);
    }
}

// Pins the order of multiplication: an ordinary record gives parent times own, a record marked
// absolute gives own times parent. The child's record is filled by hand in each pass.
TEST(BoneWorldTransforms, AbsoluteRecordsTurnAfterTheParent) {
    const std::vector<ModelBone> bones{model_bone("root", -1, {0, 0, 1}, quarter_turn(2)),
                                       model_bone("child", 0, {2, 0, 0})};
    const Skeleton sk = skeleton_of(bones);
    const math::Quat p = quarter_turn(2);
    const math::Quat i = quarter_turn(0);
    for (const Variant& v : TRANSFORM_VARIANTS) {
        SCOPED_TRACE(v.name);
        std::array<math::Quat, 2> got{};
        for (bool absolute : {false, true}) {
            SCOPED_TRACE(static_cast<int>(absolute));
            // Built afresh for each pass, since the child's record is overwritten below. Between
            // passes only the flag changes, so it alone accounts for a different result.
            std::vector<QuantBone> quantised = quantise_bone_quats(sk.bones);
            quantised[1].q = i;
            quantised[1].absolute = absolute;
            const std::vector<BoneWorldFrame> frames = v.frames(sk.bones, quantised);
            const std::array<double, 4> expected = absolute ? hamilton(i, p) : hamilton(p, i);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(frames[1].q[k], expected[k], 1e-7) << k;
            const auto rows = rows_of(expected);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(frames[1].axis[r][c], rows[r][c], 1e-6) << r << c;
            // The child's offset turns with the parent only.
            EXPECT_NEAR(frames[1].origin[0], 0.0f, 1e-6);
            // The root's turn takes (2, 0, 0) to (0, 2, 0), and its origin (0, 0, 1) is added,
            // giving (0, 2, 1) under either flag.
            EXPECT_NEAR(frames[1].origin[1], 2.0f, 1e-6);
            EXPECT_EQ(frames[1].origin[2], 1.0f);
            got[absolute] = frames[1].q;
        }
        // Turns that commute would pass the checks above even with the flag ignored; unequal
        // products show that this pair tells the orders apart.
        EXPECT_NE(got[0], got[1]);
    }
}

// Four zeros have no length to divide by, so normalising them unguarded would yield NaN. The child
// inherits the zeros through the product, and both frames are expected to report the identity rows
// as their axis.
TEST(BoneWorldTransforms, AZeroQuaternionGivesTheIdentityAxis) {
    const std::vector<ModelBone> bones{model_bone("root", -1), model_bone("child", 0, {1, 0, 0})};
    const Skeleton sk = skeleton_of(bones);
    std::vector<QuantBone> quantised = quantise_bone_quats(sk.bones);
    quantised[0].q = {0, 0, 0, 0};
    for (const Variant& v : TRANSFORM_VARIANTS) {
        SCOPED_TRACE(v.name);
        const std::vector<BoneWorldFrame> frames = v.frames(sk.bones, quantised);
        EXPECT_EQ(frames[0].axis, IDENTITY);
        EXPECT_EQ(frames[1].q, (math::Quat{0, 0, 0, 0}));  // zero times anything
        EXPECT_EQ(frames[1].axis, IDENTITY);
    }
    EXPECT_EQ(bases_from_world_pose(std::vector<BoneWorld>{{{1, 2, 3}, {0, 0, 0, 0}}})[0].axis, IDENTITY);
}

TEST(BoneWorldTransforms, TheTwoRoutinesAgreeToRounding) {
    // A seeded spread of turned chains: both routines are the same rotation
    // in two groupings, so they stay within a few units of each other.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat soonest in such a generator, and leaves 24 bits,
        // which a float holds exactly. Dividing by 2^24 and rescaling gives [-1, 1): 0 becomes -1
        // and 8388608 becomes 0.
        return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<ModelBone> bones;
        for (int b = 0; b < 6; ++b) {
            // A braced list is evaluated from left to right, so the order of the draws is fixed;
            // plain call arguments could be drawn in another order.
            math::Quat q{next(), next(), next(), next()};
            const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (float& c : q) c /= n;
            // Parent b - 1 makes bone 0 a root and strings the other five below it, so rounding
            // builds up over six levels.
            bones.push_back(
                model_bone("b" + std::to_string(b), b - 1, {next() * 10, next() * 10, next() * 10}, q));
        }
        const Skeleton sk = skeleton_of(bones);
        const std::vector<QuantBone> quantised = quantise_bone_quats(sk.bones);
        const std::vector<BoneWorldFrame> a = bone_world_transforms(sk.bones, quantised);
        const std::vector<BoneWorldFrame> b = bone_world_transforms_b(sk.bones, quantised);
        for (std::size_t i = 0; i < a.size(); ++i) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[i].q[k], b[i].q[k], 1e-6);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[i].axis[r][c], b[i].axis[r][c], 1e-6);
            // Origins get a wider tolerance because they are larger. Six offsets of up to about
            // 17.3 each can reach about 104, where neighbouring floats lie about 0.0000076 apart,
            // while q and axis components stay around 1 or below.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[i].origin[k], b[i].origin[k], 1e-4);
        }
    }
}

TEST(BoneWorldTransforms, AParentAfterItsBoneIsAnInternalError) {
    std::vector<SkeletonBone> bones(2);
    // Bone 1 exists, so the number is within the list; it is refused because a parent's frame has
    // to be finished before its children use it.
    bones[0].parent = 1;
    const std::vector<QuantBone> quantised(2);
    EXPECT_THROW(bone_world_transforms(bones, quantised), InternalError);
    EXPECT_THROW(bone_world_transforms_b(bones, quantised), InternalError);
}

TEST(BoneTagTransforms, ComposeTheLocalPoseAsTheChainDoes) {
    const std::vector<ModelBone> bones{
        model_bone("root", -1, {1, 2, 3}, quarter_turn(2)), model_bone("a", 0, {0, 3, 1}, quarter_turn(0)),
        model_bone("b", 1, {2, 0, 0}, quarter_turn(1)), model_bone("c", 0, {5, 0, 0})};
    const Skeleton sk = skeleton_of(bones);
    const BonePose pose = bind_pose(sk, false, 1);
    const std::vector<BoneWorld> world = bone_tag_transforms(pose, sk);
    ASSERT_EQ(world.size(), bones.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        SCOPED_TRACE(i);
        // One call follows a single bone's chain, the other does the whole list. They are compared
        // with no tolerance, so both must multiply and add in the same order.
        const BoneWorld chain = find_bone_chain(pose.local, sk, static_cast<std::int64_t>(i));
        EXPECT_EQ(world[i].t, chain.t);
        EXPECT_EQ(world[i].q, chain.q);
    }
    const std::vector<BoneBasis> bases = bases_from_world_pose(world);
    ASSERT_EQ(bases.size(), world.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bases[i].origin, world[i].t);
        // A root's exact frame takes its axis by the same rule.
        std::vector<SkeletonBone> root(1);
        QuantBone record;
        record.q = world[i].q;
        EXPECT_EQ(bases[i].axis, bone_world_transforms(root, std::vector<QuantBone>{record})[0].axis);
    }
}

TEST(SetTagAngles, TurnsAFoundTagAndDropsTheQuantisedArray) {
    const std::vector<ModelBone> bones{model_bone("tag_origin", -1), model_bone("tag_turret", 0, {0, 0, 4})};
    const Skeleton sk = skeleton_of(bones);
    BonePose pose = bind_pose(sk, true, 1);
    set_tag_angles(sk, pose, "tag_gun", {10, 20, 30});
    EXPECT_TRUE(pose.quantised);
    EXPECT_EQ(pose.local[1].q, math::IDENTITY_QUAT);

    // Once a rotation in local changes, the quantised data no longer matches it, so it has to be
    // gone afterwards.
    set_tag_angles(sk, pose, "tag_turret", {10, 20, 30});
    EXPECT_FALSE(pose.quantised);
    constexpr float RAD = 0.017453292f;
    // The angles enter as second, first, third: {10, 20, 30} is passed on as 20, 10, 30. Equality
    // is exact, so the conversion to radians has to round the same way on both sides.
    EXPECT_EQ(pose.local[1].q, math::euler_to_quat(0, 20 * RAD, 10 * RAD, 30 * RAD));
    EXPECT_EQ(pose.local[1].t, (math::Vec3{0, 0, 4}));
    EXPECT_EQ(pose.local[0].q, math::IDENTITY_QUAT);

    BonePose untouched = bind_pose(Skeleton{}, true, 1);
    set_tag_angles(Skeleton{}, untouched, "tag_turret", {1, 2, 3});
    EXPECT_TRUE(untouched.quantised);
}

TEST(VehiclePose, TurnsTheTagsByTheirAnglesAndKind) {
    const std::vector<ModelBone> bones{model_bone("tag_origin", -1),
                                       model_bone("tag_body", 0),
                                       model_bone("tag_turret", 1, {0, 0, 10}),
                                       model_bone("tag_barrel", 2, {5, 0, 0}),
                                       model_bone("tag_secondary_base", 1, {0, 3, 0}),
                                       model_bone("tag_secondary_player", 1, {0, -3, 0}),
                                       model_bone("tag_secondary_gun", 4, {1, 0, 0})};
    const auto sk = std::make_shared<const Skeleton>(skeleton_of(bones));
    VehicleTagAngles angles;
    angles.angles[1] = {0, 90, 0};
    angles.angles[3] = {0, 0, 45};
    const math::Quat turret = math::angles_to_vectors_deg({0, 90, 0});
    const math::Quat fourth = math::angles_to_vectors_deg({0, 0, 45});
    struct Case {
        // The kind decides which tag takes slot 3 of the angles. `turned` and `still` are
        // positions in `bones`: kind 1 turns bone 4 and leaves bone 5, while kinds 0 and 2 do the
        // reverse.
        std::uint32_t kind;
        std::size_t turned;
        std::size_t still;
    };
    for (const Case& c : {Case{1, 4, 5}, Case{0, 5, 4}, Case{2, 5, 4}}) {
        SCOPED_TRACE(c.kind);
        angles.kind = c.kind;
        const PosedVehicleModel posed = pose_vehicle_model({1, 2, 3, 4}, sk, angles, {7, 8, 9});
        EXPECT_EQ(posed.value, (std::array<float, 4>{1, 2, 3, 4}));
        EXPECT_EQ(posed.position, (math::Vec3{7, 8, 9}));
        EXPECT_EQ(posed.kind, c.kind);
        EXPECT_EQ(posed.model, sk);
        ASSERT_EQ(posed.world.size(), bones.size());
        EXPECT_EQ(posed.world[2].q, turret);
        // The barrel's offset swings with the turret: x becomes y.
        EXPECT_NEAR(posed.world[3].t[0], 0.0f, 1e-6);
        EXPECT_NEAR(posed.world[3].t[1], 5.0f, 1e-6);
        EXPECT_EQ(posed.world[3].t[2], 10.0f);
        EXPECT_EQ(posed.world[c.turned].q, fourth);
        EXPECT_EQ(posed.world[c.still].q, math::IDENTITY_QUAT);
    }
}

using math::fbits;

TEST(ModeAngles, OtherModesAreTheX87Axis) {
    const math::Vec3 cases[] = {{0, 0, 0}, {30, 45, 60}, {-10.5f, 170.25f, 89.9f}, {90, -90, 180}};
    for (std::uint8_t mode : {0, 1, 3, 255}) {
        for (const math::Vec3& a : cases) {
            SCOPED_TRACE(::testing::Message() << int(mode) << ": " << a[0] << " " << a[1] << " " << a[2]);
            const math::Axis want = math::radians_to_axis(
                math::deg_to_rad_x87(a[0]), math::deg_to_rad_x87(a[1]), math::deg_to_rad_x87(a[2]));
            const math::Axis got = axis_from_mode_angles(mode, a);
            // Bits are compared because == takes 0.0 and -0.0 as equal and a NaN as unequal to
            // itself.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(fbits(got[r][c]), fbits(want[r][c])) << r << c;
        }
    }
}

TEST(ModeAngles, ModeTwoMatchesItsFormulaToTheBit) {
    // Bits from an independent evaluation of the formula.
    struct Case {
        math::Vec3 angles;
        // Nine floats as bit patterns, row after row: row 1, column 2 is entry 1 * 3 + 2 = 5.
        std::array<std::uint32_t, 9> rows;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f},
         {0x3f800000u, 0x00000000u, 0x80000000u, 0x00000000u, 0xbf800000u, 0x80000000u, 0x00000000u,
          0x00000000u, 0x3f800000u}},
        {{30.0f, 45.0f, 60.0f},
         {0x3f1cc470u, 0x3f1cc470u, 0xbf000000u, 0x3d42040bu, 0xbf28e4b2u, 0xbf400000u, 0x3f4a05aeu,
          0xbedf0669u, 0x3eddb3d6u}},
        {{-10.5f, 170.25f, 89.9f},
         {0xbf7813d8u, 0x3e2a829cu, 0x3e3a9bf3u, 0xbe379c61u, 0x3d05743eu, 0xbf7bb67eu, 0x3e2dbc18u,
          0x3f7c49c5u, 0x3ae0eddfu}},
        {{90.0f, -90.0f, 180.0f},
         {0x2709adedu, 0x333bbd2eu, 0xbf800000u, 0x3f800000u, 0xb40ccde2u, 0xa789adedu, 0x340ccde2u,
          0x3f800000u, 0x333bbd2eu}},
        {{0.001f, 359.0f, -45.0f},
         {0x3f7ff605u, 0xbc8ef8c6u, 0xb79268a9u, 0xbc49fd8eu, 0xbf34fde8u, 0x3f3504f3u, 0x3c4a6511u,
          0x3f34fde1u, 0x3f3504f3u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
        const math::Axis got = axis_from_mode_angles(2, c.angles);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(fbits(got[r][k]), c.rows[r * 3 + k]) << r << k;
    }
}

TEST(QuantisedYaw, ModeTwoSnapsNearA16BitUnit) {
    const auto yaw_of = [](double degrees) { return static_cast<float>(degrees * M_PI / 180.0); };
    const auto direction = [](float degrees) {
        // Both factors are float, so the product is rounded to float before it is widened for cos
        // and sin; multiplying in double could move the last bits and break the exact comparisons.
        const double r = degrees * 0.017453292f;
        return math::Vec3{static_cast<float>(math::cos(r)), static_cast<float>(math::sin(r)), -0.0f};
    };
    const math::Vec3 ninety = direction(90.0f);
    // 90° and a yaw 0.0002° from it (0.036 units) both land on unit 16384.
    EXPECT_EQ(axis_from_quantised_yaw(yaw_of(90.0), 2), ninety);
    EXPECT_EQ(axis_from_quantised_yaw(yaw_of(90.0002), 2), ninety);
    // The equality above cannot tell -0.0 from 0.0, so the sign of z is checked on its own.
    EXPECT_TRUE(std::signbit(axis_from_quantised_yaw(yaw_of(90.0), 2)[2]));
    // 90.1° is 0.2 units from the nearest: used as it is.
    const float yaw = yaw_of(90.1);
    const math::Vec3 off = axis_from_quantised_yaw(yaw, 2);
    // The yaw goes to degrees and back to radians, so the expected value passes through the same
    // two roundings.
    EXPECT_EQ(off, direction(yaw * 57.29578f));
    EXPECT_NE(off, ninety);
}

TEST(QuantisedYaw, OtherModesAreTheForwardRow) {
    for (float yaw : {0.0f, 0.5f, 1.5707964f, -2.0f, 3.0f}) {
        for (std::uint8_t mode : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << yaw << " " << int(mode));
            // Row 0 of the full axis for a turn by yaw alone, which the shorter routine has to
            // match bit for bit.
            const math::Vec3 want = math::radians_to_axis(0.0f, yaw, 0.0f)[0];
            const math::Vec3 got = axis_from_quantised_yaw(yaw, mode);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(fbits(got[k]), fbits(want[k])) << k;
        }
    }
}

}  // namespace
}  // namespace brov::world
