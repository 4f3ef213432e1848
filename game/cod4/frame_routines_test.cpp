#include "game/cod4/frame_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace brov::game::cod4 {
namespace {

ModelMap turret_models() {
    ModelMap models;
    ModelTags tags;
    tags.tag_names = {"tag_origin", "TAG_BARREL"};
    tags.tag_poses = std::vector<TagPose>{TagPose{}, TagPose{math::IDENTITY_QUAT, {10, 0, 5}}};
    models.emplace("weapon_mg", tags);
    return models;
}

TEST(Cod4FrameRoutines, BarrelTagFoundWhateverItsCase) {
    const ModelMap models = turret_models();
    const EntityPose pose{{100, 200, 300}, {0, 0, 0}, "Weapon_MG"};
    const auto identity = [](const math::Quat&) { return math::Axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; };
    math::Axis seen{};
    const auto angles = [&](const math::Axis& a) {
        seen = a;
        return math::Vec3{1, 2, 3};
    };
    const std::optional<BarrelAim> aim = turret_barrel_aim(models, pose, identity, angles);
    ASSERT_TRUE(aim);
    EXPECT_EQ(aim->position, (math::Vec3{110, 200, 305}));
    EXPECT_EQ(aim->angles, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(seen[0], (math::Vec3{1, 0, 0}));
    EXPECT_FALSE(turret_barrel_aim(models, EntityPose{{}, {}, "other"}, identity, angles));

    ModelMap no_poses = models;
    no_poses.begin()->second.tag_poses.reset();
    EXPECT_FALSE(turret_barrel_aim(no_poses, pose, identity, angles));
    EXPECT_TRUE(entity_tag_world_transform(models, pose, "tag_barrel"));
    EXPECT_FALSE(entity_tag_world_transform(models, pose, "tag_flash"));
}

TEST(Cod4FrameRoutines, TagWorldTransformTurnsWithTheEntity) {
    const ModelMap models = turret_models();
    const EntityPose pose{{0, 0, 0}, {0, 90, 0}, "weapon_mg"};
    const std::optional<TagTransform> t = entity_tag_world_transform(models, pose, "tag_barrel");
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->position[0], 0.0f, 1e-5f);
    EXPECT_NEAR(t->position[1], 10.0f, 1e-5f);
    EXPECT_NEAR(t->position[2], 5.0f, 1e-5f);
    const math::Quat q = angles_to_quat({0, 90, 0});
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(t->rotation[i], q[i], 1e-6f);
}

TEST(Cod4FrameRoutines, AnglesToQuat) {
    const math::Quat q = angles_to_quat({0, 90, 0});
    const float s45 = static_cast<float>(std::sin(M_PI / 4));
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_NEAR(q[2], s45, 1e-7f);
    EXPECT_NEAR(q[3], s45, 1e-7f);
    const math::Quat r = angles_to_quat({0, 0, 0});
    EXPECT_EQ(r, math::IDENTITY_QUAT);
}

AttractorSlot slot(bool attractor, float strength, float max_dist) {
    AttractorSlot s;
    s.kind = ATTRACTOR_FIXED;
    s.strength = strength;
    s.max_dist = max_dist;
    s.attractor = attractor ? 1 : 0;
    return s;
}

TEST(Cod4FrameRoutines, AttractorForce) {
    const math::Vec3 forward{1, 0, 0};
    // Dead ahead, an attractor has nothing to steer by.
    EXPECT_FALSE(missile_attractor_force(slot(true, 100, 1000), {500, 0, 0}, forward, 1.0f));
    // Beyond maxDist or behind: no force.
    EXPECT_FALSE(missile_attractor_force(slot(true, 100, 1000), {1500, 0, 0}, forward, 1.0f));
    EXPECT_FALSE(missile_attractor_force(slot(true, 100, 1000), {-100, 50, 0}, forward, 1.0f));
    EXPECT_FALSE(missile_attractor_force(slot(false, 100, 1000), {-100, 50, 0}, forward, 1.0f));

    // A repulsor dead ahead acts along the vertical only. Its direction is
    // (0, 0, -1) and its magnitude strength * (1 - d / maxDist) * (a - 1)
    // with a = 0 there, which is negative; the two signs cancel, so the force
    // the missile code receives is +z (up), not down. That product is the
    // rule as it stands and is what is checked here.
    const std::optional<math::Vec3> ahead = missile_attractor_force(slot(false, 100, 1000), {500, 0, 0}, forward, 1.0f);
    ASSERT_TRUE(ahead);
    EXPECT_EQ((*ahead)[0], -0.0f);
    EXPECT_EQ((*ahead)[1], -0.0f);
    EXPECT_FLOAT_EQ((*ahead)[2], 50.0f);

    // At right angles an attractor pulls sideways by about strength * (1 - d / maxDist).
    const std::optional<math::Vec3> side = missile_attractor_force(slot(true, 100, 1000), {1, 500, 0}, forward, 1000.0f);
    ASSERT_TRUE(side);
    EXPECT_EQ((*side)[0], 0.0f);
    EXPECT_NEAR((*side)[1], 100.0f * (1.0f - 500.001f / 1000.0f), 0.2f);
    // A small step limits the pull to u * step / h * 20.
    const std::optional<math::Vec3> limited = missile_attractor_force(slot(true, 100, 1000), {400, 30, 0}, forward, 0.01f);
    ASSERT_TRUE(limited);
    EXPECT_FLOAT_EQ((*limited)[1], static_cast<float>(30.0 * 0.01f / 400.0 * 20.0));
}

TEST(Cod4FrameRoutines, LerpResidualsMatchTheHardwareExtendedFloat) {
    struct Case {
        math::Vec3 start, end;
        float fraction;
        math::Vec3 p;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 2, 3}, 0.5f, {0, 0, 0}},
        {{1.1f, -7.3f, 1e-3f}, {1e6f, 3.3f, -1e-3f}, 0.3333333f, {0.1f, 0.2f, 0.3f}},
        {{123.456f, 1e-20f, -5e5f}, {-654.321f, 3e20f, 5e5f}, 0.999999f, {1e10f, -1e-10f, 7.77f}},
        {{3.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.0f}, 0.7f, {-3, 3, 0}},
        {{16777216.0f, -0.1f, 2.5f}, {16777218.0f, 0.1f, -2.5f}, 0.25f, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const std::array<float, 9> got = x87_lerp_residuals(c.start, c.end, c.fraction, c.p);
        for (std::size_t i = 0; i < 3; ++i) {
            const long double s = c.start[i];
            const long double e = c.end[i];
            const long double l = s + (e - s) * static_cast<long double>(c.fraction);
            const long double r = l - e;
            const float o0 = static_cast<float>(l);
            const float o1 = static_cast<float>(r + static_cast<long double>(o0));
            const float o2 = static_cast<float>(static_cast<long double>(c.p[i]) + r);
            EXPECT_EQ(std::memcmp(&got[i], &o0, 4), 0) << i;
            EXPECT_EQ(std::memcmp(&got[3 + i], &o1, 4), 0) << i;
            EXPECT_EQ(std::memcmp(&got[6 + i], &o2, 4), 0) << i;
        }
    }
}

TEST(Cod4FrameRoutines, TimedExpiry) {
    const entity::EntityHandle a{80, 1};
    const entity::EntityHandle b{81, 1};
    const entity::EntityHandle c{82, 1};
    std::vector<TimedEntity> timed = {{0, 0, a, 0}, {1, 1000, b, 0}, {0, 0, c, 100}};
    EXPECT_TRUE(expire_timed_entities(timed, 300).empty());
    EXPECT_EQ(expire_timed_entities(timed, 301), std::vector<entity::EntityHandle>{a});
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].entity, b);
    EXPECT_EQ(expire_timed_entities(timed, 999), std::vector<entity::EntityHandle>{c});
    EXPECT_EQ(expire_timed_entities(timed, 1000), std::vector<entity::EntityHandle>{b});
    EXPECT_TRUE(timed.empty());
}

TEST(Cod4FrameRoutines, VehicleFilters) {
    std::vector<HelicopterCod4> vehicles = {{{100, 1}, 50, 0}, {{101, 1}, 60, 0}, {{102, 2}, 70, 0}};
    const std::vector<entity::EntityHandle> skip = {{101, 1}, {102, 1}};
    const std::vector<const HelicopterCod4*> live = live_vehicles_except(vehicles, skip);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->health, 50);
    EXPECT_EQ(live[1]->health, 70);
    drop_vehicles_of(vehicles, skip);
    ASSERT_EQ(vehicles.size(), 2u);
    EXPECT_EQ(vehicles[1].entity, (entity::EntityHandle{102, 2}));
}

TEST(Cod4FrameRoutines, BonePoseDeltas) {
    const TagPose still{math::IDENTITY_QUAT, {1, 2, 3}};
    const TagPose turned{angles_to_quat({0, 90, 0}), {0, 5, 0}};
    const TagPose base{math::IDENTITY_QUAT, {5, 0, 0}};
    const std::vector<TagPose> first = {still, turned};
    const std::vector<TagPose> second = {still, base};
    const std::vector<BoneDelta> d = bone_pose_deltas(first, second);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FALSE(d[0].changed);
    EXPECT_TRUE(d[1].changed);
    // The rotation carries (5, 0, 0) to (0, 5, 0), so nothing is left to move.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(d[1].translation[i], 0.0f, 1e-5f);

    // Rotations that do not commute: a bone rolled 90 degrees at rest and
    // turned 90 degrees in yaw when posed. The delta still carries the
    // second pose onto the first, rotation and place.
    const TagPose rolled{angles_to_quat({0, 0, 90}), {3, 4, 5}};
    const TagPose yawed{angles_to_quat({0, 90, 0}), {-1, 2, 7}};
    const std::vector<TagPose> posed = {yawed};
    const std::vector<TagPose> rest = {rolled};
    const BoneDelta m = bone_pose_deltas(posed, rest).at(0);
    ASSERT_TRUE(m.changed);
    const math::Quat q = math::quat_mul(m.rotation, rolled.rotation);
    const float sign = q[3] * yawed.rotation[3] < 0.0f ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(sign * q[i], yawed.rotation[i], 1e-5f) << i;
    const math::Vec3 moved = math::rotate_by_quat(m.rotation, rolled.position);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(moved[i] + m.translation[i], yawed.position[i], 1e-5f) << i;
}

// Angles read back from `angles_to_quat` (through `math::quat_to_angles`)
// are the angles it was given, away from straight up and down.
TEST(Cod4FrameRoutines, AnglesSurviveTheQuaternionRoundTrip) {
    const math::Vec3 table[] = {{0, 0, 0},       {0, 90, 0},       {30, 0, 0},     {0, 0, 45},
                                {10, 20, 30},    {-45, -135, 60},  {80, 179, -179}, {-85.5f, 1, 2},
                                {0.25f, -0.5f, 0.75f}, {45, 90, -90}};
    for (const math::Vec3& angles : table) {
        SCOPED_TRACE(::testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
        const math::Vec3 back = math::quat_to_angles(angles_to_quat(angles));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i], angles[i], 0.01f) << i;
    }
}

void expect_near(const math::Vec3& got, const math::Vec3& want, float tolerance) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(Cod4FrameRoutines, PoseRebaseCarriesAPoseWithItsFrame) {
    struct Case {
        FramePose old_frame, new_frame, pose, want;
    };
    const Case cases[] = {
        // The frame stands still: the pose stays where it is.
        {{{5, 6, 7}, {10, 20, 30}}, {{5, 6, 7}, {10, 20, 30}}, {{1, 2, 3}, {4, 5, 6}}, {{1, 2, 3}, {4, 5, 6}}},
        // The frame moves without turning: the pose moves by as much.
        {{{0, 0, 0}, {0, 0, 0}}, {{10, -20, 5}, {0, 0, 0}}, {{1, 2, 3}, {0, 45, 0}}, {{11, -18, 8}, {0, 45, 0}}},
        // The frame turns a quarter about the vertical and moves: a point one
        // unit ahead of it ends up one unit along the new heading, and its
        // own yaw turns with it.
        {{{0, 0, 0}, {0, 0, 0}}, {{10, 0, 0}, {0, 90, 0}}, {{1, 0, 0}, {0, 30, 0}}, {{10, 1, 0}, {0, 120, 0}}},
        // Old frame turned, new frame upright: the turn is undone about the
        // old origin.
        {{{2, 2, 0}, {0, 90, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{2, 3, 0}, {0, 90, 0}}, {{1, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pose.origin[0] << " " << c.new_frame.angles[1]);
        const FramePose got = pose_rebase(c.old_frame, c.new_frame, c.pose);
        expect_near(got.origin, c.want.origin, 1e-4f);
        expect_near(got.angles, c.want.angles, 1e-3f);
    }
    // A pose equal to the old frame becomes the new frame.
    const FramePose old_frame{{100, -50, 20}, {15, -60, 25}};
    const FramePose new_frame{{-30, 70, 5}, {-20, 140, -35}};
    const FramePose got = pose_rebase(old_frame, new_frame, old_frame);
    expect_near(got.origin, new_frame.origin, 1e-4f);
    expect_near(got.angles, new_frame.angles, 1e-2f);
}

TEST(Cod4FrameRoutines, AttachmentsOfEntityInKeyOrder) {
    const entity::EntityHandle a{3, 1};
    const entity::EntityHandle b{4, 1};
    AttachMap map;
    map.emplace(0x9000000000000001ull, AttachEntry{a, "tag_weapon"});
    map.emplace(7, AttachEntry{b, "tag_head"});
    map.emplace(2, AttachEntry{a, "tag_helmet"});
    map.emplace(5, AttachEntry{entity::EntityHandle{3, 2}, "stale"});
    using Out = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(attachments_of_entity(map, a), (Out{{2, "tag_helmet"}, {0x9000000000000001ull, "tag_weapon"}}));
    EXPECT_EQ(attachments_of_entity(map, b), (Out{{7, "tag_head"}}));
    EXPECT_TRUE(attachments_of_entity(map, entity::EntityHandle{9, 1}).empty());
    EXPECT_TRUE(attachments_of_entity(AttachMap{}, a).empty());
}

TEST(Cod4FrameRoutines, LocalToWorld) {
    const EntityPose pose{{10, 20, 30}, {0, 0, 0}, ""};
    EXPECT_EQ(entity_local_to_world(pose, {1, 2, 3}), (math::Vec3{11, 22, 33}));
    const math::Axis axis = cod4_entity_axis({90, 0, 0});
    EXPECT_NEAR(axis[0][2], -1.0f, 1e-7f);
    EXPECT_NEAR(axis[2][0], 1.0f, 1e-7f);
}

}  // namespace
}  // namespace brov::game::cod4
