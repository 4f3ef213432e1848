#include "game/cod1/gunner_anims.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "game/anim/animtree_testing.h"
#include "game/anim/player_anim_script.h"
#include "game/cod1/turret.h"
#include "math/quat.h"
#include "tools/fixtures/xanim_writer.h"
#include "world/xanim.h"

namespace brov::game::cod1 {
namespace {

TEST(GunnerAnimWeights, AShortBlendEndsInOneStepAndALongOneMovesItsShare) {
    std::vector<GunnerAnimInstance> instances(1);
    instances[0].nodes = {{1, {2, 3}}};
    instances[0].weights[1] = {0.0f, 1.0f, 10.0f};
    instances[0].weights[2] = {0.5f, 1.0f, 0.04f};
    instances[0].weights[3] = {0.2f, 0.0f, 0.04f};
    advance_anim_weights(instances);
    ASSERT_EQ(instances.size(), 1u);
    const auto& w = instances[0].weights;
    EXPECT_FLOAT_EQ(w.at(1).weight, 0.005f);
    EXPECT_FLOAT_EQ(w.at(1).time_left, 9.95f);
    EXPECT_EQ(w.at(2), (GunnerAnimWeight{1.0f, 1.0f, 0.0f}));
    // The child that reached 0 towards 0 is gone.
    EXPECT_FALSE(w.contains(3));
}

TEST(GunnerAnimWeights, AnOffParentSnapsItsChildrenAndEmptyInstancesGo) {
    std::vector<GunnerAnimInstance> instances(2);
    instances[0].nodes = {{1, {2}}};
    instances[0].weights[1] = {0.3f, 0.0f, 0.01f};
    instances[0].weights[2] = {0.4f, 0.0f, 5.0f};
    instances[1].nodes = {{7, {8}}};
    instances[1].weights[7] = {0.3f, 0.6f, 0.0f};
    instances[1].weights[8] = {0.2f, 0.9f, 5.0f};
    advance_anim_weights(instances);
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].weights.at(7), (GunnerAnimWeight{0.6f, 0.6f, 0.0f}));
    EXPECT_EQ(instances[0].weights.size(), 2u);
}

// A gunner's turret anim of two heights, each of three turret yaws; the
// heights' anims lift the root to -30 and 10, and the yaws' anims move it
// sideways and turn it by about 10 degrees either way.
constexpr const char* GUNNER_POSE_TREE = R"(gunner
{
	pb_mg
	{
		pb_mg_high
		{
			pb_mg_high_r
			pb_mg_high_c
			pb_mg_high_l
		}
		pb_mg_low
		{
			pb_mg_low_r
			pb_mg_low_c
			pb_mg_low_l
		}
	}
}
)";

constexpr const char* GUNNER_POSE_SCRIPT = R"(ANIMATIONS
STATE combat
{
	idle
	{
		mounted mg42
		{
			both pb_mg turretanim
		}
	}
}
)";

constexpr std::uint32_t GUNNER_POSE_ANIM = 1;
// The stored rotation z of a turn of about 10 degrees about z.
constexpr std::int16_t GUNNER_POSE_TURN = 2856;

// The demo-like gun: at (216, -120, 0) facing +y, pivoting 40 units up, the
// player's tag 40 behind the base; arcs 50 left, 30 right, 20 up, 25 down
// and 30 degrees between the yaws' anims. The gunner stands 12 below the
// base.
class GunnerPoseCod1Test : public ::testing::Test {
protected:
    void SetUp() override {
        Result<game::anim::AnimTree> tree = game::anim::build_animtree(GUNNER_POSE_TREE);
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        Result<game::anim::ParsedAnimScript> parsed = game::anim::parse_player_anim_script(GUNNER_POSE_SCRIPT);
        ASSERT_TRUE(parsed) << parsed.error().message();
        script_.parsed = std::move(*parsed);
        script_.numbering.order = {0, game::anim::testing::node_named(script_.tree, "pb_mg")};
        for (const auto& [height, z] : {std::pair{"high", 10.0f}, std::pair{"low", -30.0f}}) {
            const std::string base = std::string("pb_mg_") + height;
            add(base + "_r", {-8.0f, 6.0f, z}, -GUNNER_POSE_TURN);
            add(base + "_c", {-8.0f, 0.0f, z}, 0);
            add(base + "_l", {-8.0f, -6.0f, z}, GUNNER_POSE_TURN);
        }
        record_.tag_positions = game::TurretTagPositions{
            math::Vec3{0.0f, 0.0f, 40.0f}, math::Vec3{-40.0f, 0.0f, 0.0f}, math::Vec3{80.0f, 0.0f, 40.0f},
            math::Vec3{0.0f, 0.0f, 40.0f}, math::Vec3{80.0f, 0.0f, 40.0f}};
        record_.yaw_limits = {-30.0f, 50.0f};
        record_.pitch_limits = {-20.0f, 25.0f};
        record_.anim_hor_rotate_inc = 30.0f;
    }

    std::uint64_t node(std::string_view name) const { return game::anim::testing::node_named(script_.tree, name); }

    void add(const std::string& name, const std::array<float, 3>& offset, std::int16_t turn) {
        const std::vector<std::uint8_t> bytes = tools::write_xanim_bytes(tools::root_motion_xanim(2, 30, offset, turn));
        Result<world::XAnimV14> anim = world::read_xanim(name, bytes);
        ASSERT_TRUE(anim) << anim.error().message();
        anims_[name] = std::make_shared<const world::XAnimV14>(std::move(*anim));
    }

    game::anim::XAnimByName lookup() const {
        return [this](std::string_view name) -> std::shared_ptr<const world::XAnimV14> {
            const auto found = anims_.find(std::string(name));
            return found == anims_.end() ? nullptr : found->second;
        };
    }

    std::optional<game::anim::TurretGunnerPose> pose_for_view(const math::Vec3& view) {
        (void)aim_turret(record_, 1, view, TURRET_ANGLES);
        return turret_gunner_pose_cod1(script_, lookup(), record_, TURRET_ORIGIN, TURRET_ANGLES, GUNNER_POSE_ANIM,
                                       0.0f, GUNNER_ORIGIN);
    }

    static constexpr math::Vec3 TURRET_ORIGIN{216.0f, -120.0f, 0.0f};
    static constexpr math::Vec3 TURRET_ANGLES{0.0f, 90.0f, 0.0f};
    static constexpr math::Vec3 GUNNER_ORIGIN{216.0f, -170.0f, -12.0f};

    game::anim::PlayerAnimScript script_;
    std::map<std::string, std::shared_ptr<const world::XAnimV14>> anims_;
    game::TurretRecord record_;
};

// Where the gunner should stand, worked out in double from the geometry:
// the player tag turned about the pivot by the aim (yaw about z after pitch
// about y, pitch down positive), the root offset turned by the aim's yaw,
// then the turret's yaw of 90 about its origin; his height stays his own.
std::array<double, 3> gunner_spot_of(double pitch, double yaw, const math::Vec3& offset) {
    const double rad = std::numbers::pi / 180.0;
    const double cp = std::cos(pitch * rad), sp = std::sin(pitch * rad);
    const double cy = std::cos(yaw * rad), sy = std::sin(yaw * rad);
    const double dx = -40.0, dz = -40.0;  // the tag from the pivot
    const double px = dx * cp + dz * sp;
    const double tag_x = px * cy, tag_y = px * sy;
    const double ox = offset[0] * cy - offset[1] * sy, oy = offset[0] * sy + offset[1] * cy;
    const double vx = tag_x + ox, vy = tag_y + oy;
    return {216.0 - vy, -120.0 + vx, -12.0};
}

TEST_F(GunnerPoseCod1Test, TheAimPlacesAndTurnsTheGunnerBitForBit) {
    struct Member {
        float weight;
        std::vector<std::pair<const char*, float>> leaves;
    };
    struct Case {
        const char* name;
        math::Vec3 view;
        // The aim the arcs leave.
        float aim_pitch;
        float aim_yaw;
        // The height group, low first: each member's weight and its leaves.
        std::vector<Member> group;
        // The blended root offset in the gun's frame and the root's turn in
        // degrees, for the geometric check.
        math::Vec3 offset;
        float root_yaw;
        // The pose's bits.
        std::array<std::uint32_t, 3> position;
        std::array<std::uint32_t, 4> orientation;
    };
    const Case cases[] = {
        // Between the heights (k = 18 / 40), halfway between the centre and
        // the right-hand anim.
        {"centre", {0.0f, 90.0f, 0.0f}, 0.0f, 0.0f,
         {{0.55f, {{"pb_mg_low_c", 0.5f}, {"pb_mg_low_r", 0.5f}}},
          {0.45f, {{"pb_mg_high_c", 0.5f}, {"pb_mg_high_r", 0.5f}}}},
         {-8.0f, 3.0f, -12.0f}, -5.0f,
         {0x43550000, 0xc3280000, 0xc13fffff}, {0x00000000, 0x00000000, 0x3f2cf357, 0x3f3cbe57}},
        // At either arc the selection is clamped to the end anim.
        {"left arc", {0.0f, 140.0f, 0.0f}, 0.0f, 50.0f,
         {{0.55f, {{"pb_mg_low_l", 1.0f}}}, {0.45f, {{"pb_mg_high_l", 1.0f}}}},
         {-8.0f, -6.0f, -12.0f}, 10.0f,
         {0x4380503d, 0xc31241ee, 0xc13fffff}, {0x00000000, 0x00000000, 0x3f774704, 0x3e84832c}},
        // Past the arc the aim, and so the pose, is the arc's.
        {"beyond the left arc", {0.0f, 170.0f, 0.0f}, 0.0f, 50.0f,
         {{0.55f, {{"pb_mg_low_l", 1.0f}}}, {0.45f, {{"pb_mg_high_l", 1.0f}}}},
         {-8.0f, -6.0f, -12.0f}, 10.0f,
         {0x4380503d, 0xc31241ee, 0xc13fffff}, {0x00000000, 0x00000000, 0x3f774704, 0x3e84832c}},
        {"right arc", {0.0f, 60.0f, 0.0f}, 0.0f, -30.0f,
         {{0.55f, {{"pb_mg_low_r", 1.0f}}}, {0.45f, {{"pb_mg_high_r", 1.0f}}}},
         {-8.0f, 6.0f, -12.0f}, -10.0f,
         {0x433acdc9, 0xc31e91b8, 0xc13fffff}, {0x00000000, 0x00000000, 0x3ed860b6, 0x3f6803f3}},
        // Looking 40 down, past the 25 of the bottom arc, lifts the tag out
        // of the gunner's reach: the low height alone.
        {"beyond the right and bottom arcs", {40.0f, 30.0f, 0.0f}, 25.0f, -30.0f,
         {{1.0f, {{"pb_mg_low_r", 1.0f}}}}, {-8.0f, 6.0f, -30.0f}, -10.0f,
         {0x433439af, 0xc329f6ab, 0xc13fffff}, {0x00000000, 0x00000000, 0x3ed860b6, 0x3f6803f3}},
        // Looking up past the top arc drops the tag: nearer the high anims,
        // and a sixth of the way from the centre to the right.
        {"beyond the top arc", {-30.0f, 100.0f, 0.0f}, -20.0f, 10.0f,
         {{0.268287f, {{"pb_mg_low_c", 0.833333f}, {"pb_mg_low_r", 0.166667f}}},
          {0.731713f, {{"pb_mg_high_c", 0.833333f}, {"pb_mg_high_r", 0.166667f}}}},
         {-8.0f, 1.0f, 0.0f}, -1.665f,
         {0x435c8e47, 0xc3179887, 0xc13fffff}, {0x00000000, 0x00000000, 0x3f41b1e7, 0x3f2762f7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<game::anim::TurretGunnerPose> pose = pose_for_view(c.view);
        ASSERT_TRUE(pose);
        EXPECT_EQ(record_.aim_pitch, c.aim_pitch);
        EXPECT_EQ(record_.aim_yaw, c.aim_yaw);
        ASSERT_EQ(pose->lists.height_group.size(), c.group.size());
        for (std::size_t m = 0; m < c.group.size(); ++m) {
            const game::anim::GunnerMember& member = pose->lists.height_group[m];
            EXPECT_NEAR(member.weight, c.group[m].weight, 1e-6f);
            ASSERT_EQ(member.leaves.size(), c.group[m].leaves.size());
            for (std::size_t l = 0; l < member.leaves.size(); ++l) {
                EXPECT_EQ(member.leaves[l].first, node(c.group[m].leaves[l].first));
                EXPECT_NEAR(member.leaves[l].second, c.group[m].leaves[l].second, 1e-6f);
            }
        }
        const std::array<double, 3> spot = gunner_spot_of(c.aim_pitch, c.aim_yaw, c.offset);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose->position[i], spot[i], 1e-3);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(pose->position[i]), c.position[i]) << "position " << i;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(pose->orientation[i]), c.orientation[i]) << "orientation " << i;
        }
        // He faces along the turret's yaw, the aim's and his root's turn.
        const math::Vec3 facing = math::quat_to_angles(pose->orientation);
        EXPECT_NEAR(facing[0], 0.0f, 1e-4f);
        EXPECT_NEAR(facing[1], 90.0f + c.aim_yaw + c.root_yaw, 0.01f);
        EXPECT_EQ(pose->record, node("pb_mg"));
    }
}

TEST_F(GunnerPoseCod1Test, NoPoseWithoutTheGunsTagsATurretAnimOrAYawStep) {
    EXPECT_TRUE(pose_for_view({0.0f, 90.0f, 0.0f}));
    game::TurretRecord untagged = record_;
    untagged.tag_positions.reset();
    EXPECT_FALSE(turret_gunner_pose_cod1(script_, lookup(), untagged, TURRET_ORIGIN, TURRET_ANGLES,
                                         GUNNER_POSE_ANIM, 0.0f, GUNNER_ORIGIN));
    // The root has no turret anim; the toggle bit is no part of the number.
    EXPECT_FALSE(turret_gunner_pose_cod1(script_, lookup(), record_, TURRET_ORIGIN, TURRET_ANGLES, 0, 0.0f,
                                         GUNNER_ORIGIN));
    EXPECT_TRUE(turret_gunner_pose_cod1(script_, lookup(), record_, TURRET_ORIGIN, TURRET_ANGLES,
                                        GUNNER_POSE_ANIM | game::anim::ANIM_TOGGLE_BIT, 0.0f, GUNNER_ORIGIN));
    record_.anim_hor_rotate_inc = 0.0f;
    EXPECT_FALSE(pose_for_view({0.0f, 90.0f, 0.0f}));
}

TEST_F(GunnerPoseCod1Test, TheGunnerTakesThePoseAndItsTreeBecomesTheCurrentRecord) {
    const std::optional<game::anim::TurretGunnerPose> pose = pose_for_view({0.0f, 90.0f, 0.0f});
    ASSERT_TRUE(pose);
    const auto* fading = reinterpret_cast<const game::anim::AnimTree*>(0x20);
    std::vector<GunnerAnimInstance> instances;
    std::optional<GunnerAnimRecord> current = GunnerAnimRecord{fading, {}};
    std::optional<GunnerAnimRecord> previous;
    take_gunner_pose(instances, current, previous, *pose);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->tree, &script_.tree);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->tree, fading);
    EXPECT_TRUE(previous->nodes.empty());
    // The walked heights and their leaves head for their weights over one
    // 50 ms step; the record lists the families that carry weight.
    ASSERT_EQ(instances.size(), 1u);
    const GunnerAnimInstance& set = instances[0];
    EXPECT_EQ(set.tree, &script_.tree);
    ASSERT_TRUE(set.weights.contains(node("pb_mg_low")));
    EXPECT_NEAR(set.weights.at(node("pb_mg_low")).goal, 0.55f, 1e-6f);
    EXPECT_NEAR(set.weights.at(node("pb_mg_low")).time_left, 0.05f, 1e-6f);
    EXPECT_NEAR(set.weights.at(node("pb_mg_high_r")).goal, 0.5f, 1e-6f);
    advance_anim_weights(instances);
    EXPECT_NEAR(instances[0].weights.at(node("pb_mg_high")).weight, 0.45f, 1e-6f);
    // A second pose of the same tree keeps the records as they are.
    take_gunner_pose(instances, current, previous, *pose);
    EXPECT_EQ(current->tree, &script_.tree);
    EXPECT_EQ(previous->tree, fading);
    EXPECT_FALSE(current->nodes.empty());
}

TEST(GunnerAnimClock, TheTorsoClockOfTheTurretAnimTakesThePosesTarget) {
    game::anim::AnimClock clock = game::anim::new_anim_clock(7, 1000);
    clock.weight = game::anim::held_blend(0.75f, 1000);
    EXPECT_EQ(anim_weight_at(clock, 7 | game::anim::ANIM_TOGGLE_BIT, 1230), 0.75f);
    EXPECT_EQ(anim_weight_at(clock, 8, 1230), 0.0f);
    // Another anim leaves the clock alone.
    set_anim_clock_target(clock, 8, 1.5f, true, 1230);
    EXPECT_EQ(clock.weight.to, 0.75f);
    // Its own: from its weight now, at the last whole step of the clock.
    set_anim_clock_target(clock, 7, 1.5f, true, 1230);
    EXPECT_EQ(clock.weight.from, 0.75f);
    EXPECT_EQ(clock.weight.to, 1.5f);
    EXPECT_EQ(clock.weight.start_ms, 1200);
    EXPECT_EQ(clock.weight.by_steps, 1);
}

}  // namespace
}  // namespace brov::game::cod1
