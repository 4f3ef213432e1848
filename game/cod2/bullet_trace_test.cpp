/*
 * Checks the trace stage by stage on a fake host, then the hit pose input, the vector helpers and
 * the cache of posed hit boxes. Trace tests place players whose boxes are given in body-local
 * coordinates, shoot mostly 100 unit lines so that a fraction reads as a distance, and look at the
 * hit and at the host's pose requests. The cache tests need no host: they call pose_hit_boxes with
 * a poser that counts its calls.
 */
#include "game/cod2/bullet_trace.h"

#include <gtest/gtest.h>

#include <random>

#include "game/cod2/combat_testing.h"
#include "game/cod2/hit_boxes.h"
#include "game/combat/combat_tables.h"
#include "testing/log_capture.h"
#include "world/collision/build.h"
#include "world/collision/clip_world_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::FakeCombatHost;

// The box is centred on the bone's point, so the default half size of 1 gives a cube two units
// wide.
world::SkeletonBone box_bone(std::uint8_t location, const math::Vec3& half = {1, 1, 1}) {
    world::SkeletonBone b;
    b.name = "bone";
    b.mins = {-half[0], -half[1], -half[2]};
    b.maxs = half;
    b.hit_location = location;
    return b;
}

// A body of boxes at body-local points.
std::shared_ptr<const PosedHitBoxes> body(const std::vector<std::pair<std::uint8_t, math::Vec3>>& boxes) {
    auto rig = std::make_shared<Cod2HitRig>();
    auto posed = std::make_shared<PosedHitBoxes>();
    for (const auto& [location, at] : boxes) {
        // Bone and pose are appended together because the trace pairs them by index. The rotation
        // is the identity, so each box stays aligned with the body's axes.
        rig->skeleton.bones.push_back(box_bone(location));
        posed->poses.push_back(brov::cod2::DObjPose{{0, 0, 0, 1}, at, 2.0f});
    }
    posed->rig = rig;
    return posed;
}

// The map called none starts empty, which means no antilag. Tests that need antilag entries write
// them into this same map.
struct TraceScene {
    FakeCombatHost host;
    AntilagOrigins none;
    // The boxes are relative to the body: with the origin at (0, 200, 0), a box at (50, 0, 40) is
    // met in the world at (50, 200, 40). Without the posable mark the trace would take the player
    // as a capsule.
    void posable_player(std::uint64_t c, const math::Vec3& origin,
                        const std::vector<std::pair<std::uint8_t, math::Vec3>>& boxes) {
        host.add_player(c, origin);
        host.state->hit_poses[c].posable = 1;
        host.bodies[c] = body(boxes);
    }
    // The default mask has the body bit set and the default pass kind of 0 skips nobody.
    BulletHit trace(const math::Vec3& s, const math::Vec3& e, std::uint32_t pass_kind = 0, std::uint64_t pass = 0,
                    std::uint32_t mask = MASK_SHOT_COD2, const HitPriorityMap& p = combat::default_hit_priority()) {
        return cod2_bullet_trace(host, s, e, pass_kind, pass, mask, p, none);
    }
};

TEST(Cod2BulletTrace, HitsAPosedBoxInBodySpace) {
    TraceScene s;
    s.posable_player(1, {0, 0, 0}, {{4, {50, 0, 40}}});
    const BulletHit hit = s.trace({0, 0, 40}, {100, 0, 40});
    EXPECT_EQ(hit.hit_client, 1u);
    EXPECT_EQ(hit.client, 1u);
    EXPECT_EQ(hit.part, 4);
    EXPECT_EQ(hit.surface_flags, 0x700000u);
    EXPECT_EQ(hit.contents, 0x2000000u);
    // The box reaches from 49 to 51 on x, so a line of 100 units enters it at 0.49.
    EXPECT_NEAR(hit.fraction, 0.49f, 1e-6f);
    EXPECT_EQ(hit.normal, (math::Vec3{-1, 0, 0}));
    // The body turns with the view yaw: the same box seen from the side.
    s.host.records[1]->ps.viewangles[1] = 90.0f;
    // Yaw 90 turns the body's +x to the world's +y, so the box is now around (0, 50, 40). The
    // looser tolerance below leaves room for rounding in the turned axis.
    const BulletHit turned = s.trace({0, 0, 40}, {0, 100, 40});
    EXPECT_EQ(turned.hit_client, 1u);
    EXPECT_NEAR(turned.fraction, 0.49f, 1e-5f);
    // The old line finds nothing where the box used to be, which shows that the boxes really
    // turned.
    EXPECT_FALSE(s.trace({0, 0, 40}, {100, 0, 40}).hit_client);
}

TEST(Cod2BulletTrace, EqualFractionsKeepTheEarlierStageAndTheLowerClient) {
    TraceScene s;
    // Shifted half a unit to either side, both boxes still cover y = 0 and have their near face at
    // x = 49. The fractions are therefore equal, and the order of the clients decides.
    s.posable_player(1, {0, 0.5f, 0}, {{4, {50, 0, 40}}});
    s.posable_player(2, {0, -0.5f, 0}, {{4, {50, 0, 40}}});
    const BulletHit first = s.trace({0, 0, 40}, {100, 0, 40});
    ASSERT_EQ(first.hit_client, 1u);
    EXPECT_EQ(first.client, 1u);
    // A world hit at the very same fraction stays the result.
    world::CollisionWorld collision = world::build_collision_world(world::BspFileV59{}, {});
    auto clip = std::make_shared<world::testing::ScriptedClipWorld>();
    // The fraction is copied from the body hit, not typed as 0.49, because the tie has to hold to
    // the last bit.
    clip->answer.fraction = first.fraction;
    clip->answer.normal = {0, 0, 1};
    clip->answer.surface_flags = 0x300000;
    clip->answer.contents = 1;
    collision.attach_clip_world(clip);
    s.host.world = &collision;
    const BulletHit world_hit = s.trace({0, 0, 40}, {100, 0, 40});
    EXPECT_EQ(world_hit.hit_client, 0u);
    EXPECT_EQ(world_hit.fraction, first.fraction);
    EXPECT_EQ(world_hit.surface_flags, 0x300000u);
    // The clip world sees the mask without the body bit.
    EXPECT_EQ(clip->last_mask, MASK_SHOT_COD2 & 0x3dffffffu);
    // And an entity at the same fraction loses to the world too.
    s.host.entity_answer = [&](const math::Vec3&, const math::Vec3&) {
        // The entity stage runs after the world stages, so a tie leaves the world hit in place.
        return std::optional<Cod2EntityHit>(Cod2EntityHit{{300, 1}, first.fraction, {1, 0, 0}, 0});
    };
    EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}).hit_entity, 0u);
}

TEST(Cod2BulletTrace, ShooterIsNeverHitAndTheMaskGatesTheBodies) {
    TraceScene s;
    s.posable_player(1, {0, 0, 0}, {{4, {50, 0, 40}}});
    const BulletHit passed = s.trace({0, 0, 40}, {100, 0, 40}, 1, 1);
    EXPECT_EQ(passed.hit_client, 0u);
    ASSERT_TRUE(s.host.passes.back());
    // The same pass number goes to the entity stage as a handle, so one setting leaves the shooter
    // out of both stages.
    EXPECT_EQ(s.host.passes.back()->number, 1u);
    s.host.pose_requests.clear();
    // This mask lacks bit 0x2000000. The missing pose request shows that the body stage was not
    // entered at all, which a mere miss would not prove.
    EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}, 0, 0, 0x802831).hit_client, 0u);
    EXPECT_TRUE(s.host.pose_requests.empty());
    EXPECT_FALSE(s.host.passes.back());
}

TEST(Cod2BulletTrace, RifleRanksTheHeadOverANearerArm) {
    TraceScene s;
    // Location 6 is met at 29 units and the head, location 2, at 59. The rifle table lets the head
    // win within one body although it is further along the line; with the default table the nearer
    // box wins here.
    s.posable_player(1, {0, 0, 0}, {{6, {30, 0, 40}}, {2, {60, 0, 40}}});
    EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}, 0, 0, MASK_SHOT_COD2, combat::rifle_hit_priority()).part, 2);
    EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}, 0, 0, MASK_SHOT_COD2, combat::default_hit_priority()).part, 6);
    // The gun is never struck.
    TraceScene gun;
    gun.posable_player(1, {0, 0, 0}, {{18, {30, 0, 40}}});
    EXPECT_EQ(gun.trace({0, 0, 40}, {100, 0, 40}).hit_client, 0u);
}

TEST(Cod2BulletTrace, AntilagMarksAndOriginsDecideTheBody) {
    TraceScene s;
    s.posable_player(1, {0, 0, 0}, {{4, {50, 0, 40}}});
    // The player still stands in the line; the mark alone takes the body out of the trace.
    s.none[1] = AntilagEntry{AntilagKind::LeftOut, {}};
    EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}).hit_client, 0u);
    // Rewound to y = 200, the body's broad box covers y 136 to 264, so the line along y = 0 misses
    // although the player's own record still says y = 0.
    s.none[1] = AntilagEntry{AntilagKind::Rewound, {0, 200, 0}};
    EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}).hit_client, 0u);
    const BulletHit moved = s.trace({0, 200, 40}, {100, 200, 40});
    EXPECT_EQ(moved.hit_client, 1u);
    // The pose is asked for at the rewound origin, not at the one in the player state.
    EXPECT_EQ(s.host.pose_requests.back().origin, (math::Vec3{0, 200, 0}));
}

TEST(Cod2BulletTrace, StoredInputPosesTheBodyAtTheTraceOrigin) {
    TraceScene s;
    s.posable_player(1, {10, 0, 0}, {{4, {50, 0, 40}}});
    StoredHitPoseInput stored;
    stored.flag = true;
    // The number 77 marks the stored input, so the request below can be told from one built out of
    // the player state.
    stored.input.legs_anim = 77;
    stored.input.origin = {3, 3, 3};
    s.host.stored[1] = stored;
    (void)s.trace({0, 0, 40}, {100, 0, 40});
    ASSERT_EQ(s.host.pose_requests.size(), 1u);
    EXPECT_EQ(s.host.pose_requests[0].legs_anim, 77u);
    // Everything else comes from the stored input, but its origin (3, 3, 3) must give way to the
    // origin used for the trace.
    EXPECT_EQ(s.host.pose_requests[0].origin, (math::Vec3{10, 0, 0}));
}

TEST(Cod2BulletTrace, OnlyPlayersInPlayAreCandidates) {
    // A fresh scene for each type keeps the pose requests apart. Their absence shows that such
    // players are dropped before any posing.
    for (const std::int32_t pm_type : {PM_SPECTATOR, PM_INTERMISSION, PM_DEAD, PM_DEAD_LINKED}) {
        SCOPED_TRACE(pm_type);
        TraceScene s;
        s.posable_player(1, {0, 0, 0}, {{4, {50, 0, 40}}});
        s.host.records[1]->ps.pm_type = pm_type;
        EXPECT_EQ(s.trace({0, 0, 40}, {100, 0, 40}).hit_client, 0u);
        EXPECT_TRUE(s.host.pose_requests.empty());
    }
}

TEST(Cod2BulletTrace, ABodyThatCannotBePosedIsACapsule) {
    TraceScene s;
    // Added without the posable mark, so the capsule branch is taken. The near side lies 15 units
    // before the centre at 50, which gives 35 of 100 units.
    s.host.add_player(1, {50, 0, 0});
    const BulletHit hit = s.trace({0, 0, 40}, {100, 0, 40});
    EXPECT_EQ(hit.hit_client, 1u);
    EXPECT_EQ(hit.part, 0);
    EXPECT_EQ(hit.surface_flags, 0u);
    EXPECT_EQ(hit.contents, 0x2000000u);
    EXPECT_NEAR(hit.fraction, 0.35f, 0.01f);
    EXPECT_TRUE(s.host.pose_requests.empty());
    // Outside the broad box a posable body is never posed.
    TraceScene far;
    // At y = 500 the broad box begins at 436, far from the line, so the body is rejected before
    // the costly pose.
    far.posable_player(1, {0, 500, 0}, {{4, {50, 0, 40}}});
    EXPECT_EQ(far.trace({0, 0, 40}, {100, 0, 40}).hit_client, 0u);
    EXPECT_TRUE(far.host.pose_requests.empty());
}

TEST(Cod2BulletTrace, PoseInputCarriesTheProneTorsoAndTheDeathFlag) {
    Cod2PlayerState ps;
    ps.fTorsoHeight = 3.0f;
    ps.fTorsoPitch = 4.0f;
    ps.fWaistPitch = 5.0f;
    ps.viewangles = {10, 20, 30};
    ps.eFlags = 0x8;
    ps.pm_flags = 0x40;
    ps.movementDir = -45;
    // With this view height the torso values are carried over; with the 60 set further down they
    // come out as 0.
    ps.viewHeightTarget = 11;
    const HitPoseInput prone = hit_pose_input(ps, {1, 2, 3}, 4);
    EXPECT_EQ(prone.torso_height, 3.0f);
    EXPECT_EQ(prone.torso_pitch, 4.0f);
    EXPECT_EQ(prone.waist_pitch, 5.0f);
    // The view roll of 30 is not passed on.
    EXPECT_EQ(prone.roll, 0.0f);
    EXPECT_EQ(prone.pose_flags, 0x40008u);
    EXPECT_EQ(prone.movement_dir, -45.0f);
    ps.viewHeightTarget = 60;
    ps.pm_type = PM_DEAD;
    const HitPoseInput standing = hit_pose_input(ps, {1, 2, 3}, 4);
    EXPECT_EQ(standing.torso_height, 0.0f);
    EXPECT_EQ(standing.torso_pitch, 0.0f);
    EXPECT_EQ(standing.waist_pitch, 0.0f);
    // The two changes together add 0x20000 to the pose flags, while the 0x40008 from before stays.
    EXPECT_EQ(standing.pose_flags, 0x60008u);
    // The stored input truncates the origin.
    Cod2ClientRecord record;
    record.ps = ps;
    record.ps.origin = {1.75f, -2.5f, 3.0f};
    StoredHitPoseInput slot;
    store_hit_pose_input(slot, &record, 4, true);
    EXPECT_EQ(slot.flag, true);
    // Truncation goes towards zero: -2.5 becomes -2, where rounding down would give -3.
    EXPECT_EQ(slot.input.origin, (math::Vec3{1, -2, 3}));
    StoredHitPoseInput without;
    store_hit_pose_input(without, &record, 4, false);
    // The record is the same as before, so the last argument alone decides the flag.
    EXPECT_EQ(without.flag, false);
}

TEST(Cod2BulletTrace, NormalizeSumsInDouble) {
    EXPECT_EQ(normalize_vec3({0, 0, 0}), (math::Vec3{0, 0, 0}));
    EXPECT_EQ(normalize_vec3({3, 0, 4}), (math::Vec3{0.6f, 0.0f, 0.8f}));
    // The square, 1e-60, is nonzero in double but rounds to 0 in single precision, so the vector
    // comes back unscaled instead of being divided by zero.
    EXPECT_EQ(normalize_vec3({1e-30f, 0, 0}), (math::Vec3{1e-30f, 0, 0}));
}

// On x86-64 the hardware extended float is the oracle of the transforms.
TEST(Cod2BulletTrace, BodyTransformsEqualTheExtendedOracle) {
    // A fixed seed repeats the same random sequence on each run, so a failing n can be found
    // again.
    std::mt19937 gen(96);
    std::uniform_real_distribution<float> coord(-4000.0f, 4000.0f);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    for (int n = 0; n < 2000; ++n) {
        const math::Vec3 p{coord(gen), coord(gen), coord(gen)};
        const math::Vec3 o{coord(gen), coord(gen), coord(gen)};
        const math::Axis axis = math::angles_to_entity_axis(angle(gen), angle(gen), angle(gen));
        const math::Vec3 local = world_to_local_x87(p, axis, o);
        // The volatile locals force each step to be stored on its own, in the same order as the
        // code under test, so the compiler cannot merge or regroup the arithmetic.
        volatile long double d0 = static_cast<long double>(p[0]) - o[0];
        volatile long double d1 = static_cast<long double>(p[1]) - o[1];
        volatile long double d2 = static_cast<long double>(p[2]) - o[2];
        // The differences are rounded to single here because world_to_local_x87 does so before it
        // multiplies.
        const math::Vec3 d{static_cast<float>(d0), static_cast<float>(d1), static_cast<float>(d2)};
        for (std::size_t j = 0; j < 3; ++j) {
            volatile long double a = static_cast<long double>(d[0]) * axis[j][0];
            volatile long double b = static_cast<long double>(d[1]) * axis[j][1];
            volatile long double c = static_cast<long double>(d[2]) * axis[j][2];
            volatile long double ab = a + b;
            volatile long double sum = ab + c;
            // Exact equality is intended: a result one bit off means a changed order or an extra
            // rounding.
            ASSERT_EQ(local[j], static_cast<float>(sum)) << n;
        }
        // The local point is used as a plain direction, so the result is compared with the column
        // sums and not with p.
        const math::Vec3 world = local_to_world_x87(local, axis);
        for (std::size_t i = 0; i < 3; ++i) {
            volatile long double a = static_cast<long double>(local[0]) * axis[0][i];
            volatile long double b = static_cast<long double>(local[1]) * axis[1][i];
            volatile long double c = static_cast<long double>(local[2]) * axis[2][i];
            volatile long double ab = a + b;
            volatile long double sum = ab + c;
            ASSERT_EQ(world[i], static_cast<float>(sum)) << n;
        }
    }
}

// A poser over a fixed rig that counts what it is asked.
class CountingPoser final : public Cod2HitPoser {
public:
    std::shared_ptr<const Cod2HitRig> rig = std::make_shared<Cod2HitRig>();
    bool fails = false;
    int builds = 0;
    int poses = 0;
    // Keeps the all flag of each evaluation in call order, so a test can see both how often and
    // for which bones the boxes were worked out.
    std::vector<bool> evaluations;
    bool has_rig_source() const override { return true; }
    // Each client gets the same model name, which lets two clients meet in the one rig map.
    std::optional<std::string> entity_model(std::uint64_t) override { return std::string("body_mp"); }
    Result<std::shared_ptr<const Cod2HitRig>> build_hit_rig_cod2(std::string_view) override {
        ++builds;
        if (fails) return Error("body_mp not found");
        return rig;
    }
    bool has_hit_pose_anims() const override { return true; }
    void pose_for_anim_flags(Cod2HitPoseState&, const HitPoseInput&, std::int32_t) override { ++poses; }
    std::optional<std::vector<brov::cod2::DObjPose>> cod2_hit_bone_boxes(Cod2HitPoseState&, const Cod2HitRig&,
                                                                         const HitPoseInput&, bool all) override {
        evaluations.push_back(all);
        return std::vector<brov::cod2::DObjPose>(1);
    }
};

TEST(Cod2HitBoxes, PosedOncePerFrameAndUpgradedForAllBones) {
    CountingPoser poser;
    Cod2HitRigMap rigs;
    Cod2HitPoseState slot;
    const HitPoseInput input;
    const auto first = pose_hit_boxes(rigs, poser, slot, 1, input, false, 7, 50);
    ASSERT_TRUE(first);
    const auto again = pose_hit_boxes(rigs, poser, slot, 1, input, false, 7, 50);
    ASSERT_TRUE(again);
    // Equal boxes and unchanged counters show that the second call in the frame was served from
    // the slot.
    EXPECT_EQ(again->boxes, first->boxes);
    EXPECT_EQ(poser.poses, 1);
    EXPECT_EQ(poser.evaluations, (std::vector<bool>{false}));
    EXPECT_EQ(slot.cached_mode, HitBoxCacheCod2::SomeBones);
    // All bones: evaluated again without a new pose, then served.
    const auto all = pose_hit_boxes(rigs, poser, slot, 1, input, true, 7, 50);
    EXPECT_NE(all->boxes, first->boxes);
    EXPECT_EQ(slot.cached_mode, HitBoxCacheCod2::AllBones);
    EXPECT_EQ(poser.poses, 1);
    // Boxes worked out for all bones also serve a request for some, so no third evaluation is
    // recorded.
    EXPECT_EQ(pose_hit_boxes(rigs, poser, slot, 1, input, false, 7, 50)->boxes, all->boxes);
    EXPECT_EQ(poser.evaluations, (std::vector<bool>{false, true}));
    // A new frame poses anew.
    (void)pose_hit_boxes(rigs, poser, slot, 1, input, false, 8, 50);
    EXPECT_EQ(poser.poses, 2);
    // The rig map outlives the frame: the new pose reuses the rig built by the first call.
    EXPECT_EQ(poser.builds, 1);
}

TEST(Cod2HitBoxes, AModelWithoutARigIsWarnedAboutOnce) {
    brov::testing::LogCapture log("cod2_no_hit_rig.log");
    CountingPoser poser;
    poser.fails = true;
    Cod2HitRigMap rigs;
    Cod2HitPoseState slot;
    EXPECT_FALSE(pose_hit_boxes(rigs, poser, slot, 1, {}, false, 7, 50));
    // Another client and another frame, yet no second build: the failure is remembered for the
    // model in the rig map.
    EXPECT_FALSE(pose_hit_boxes(rigs, poser, slot, 2, {}, false, 8, 50));
    EXPECT_EQ(poser.builds, 1);
    const std::string text = log.text();
    const std::string line = "cod2: no hit rig for body_mp: body_mp not found";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    // Searching on from just behind the first match proves that the warning was written once,
    // although both calls failed.
    EXPECT_EQ(text.find(line, at + 1), std::string::npos);
}

}  // namespace
}  // namespace brov::game::cod2
