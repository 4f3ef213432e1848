/*
 * Exercises the stages of posing a hit rig: turning the aim, stamping bones with snapshots,
 * choosing the aim target, building the pose input, stepping phases, posing from anims and tracing
 * the posed bones. The aim tests use states with one yaw throughout, so a single number tells the
 * result. The rig tests give the anims separate bones or axes and a slide of one unit per frame,
 * so a coordinate shows both which anim posed a bone and at which frame. Internal errors are
 * checked by their exact text.
 */
#include "game/cod1/hit_pose.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/anim/animtree.h"
#include "game/anim/animtree_testing.h"
#include "game/host/game_host.h"
#include "game/traces/shapes_testing.h"
#include "world/skeleton_testing.h"

namespace brov::game::cod1 {
namespace {

// The same yaw goes into every angle triple, so a check of one triple stands for the turn as a
// whole; the origin stays at zero, which keeps movement out of the angle tests.
AimState aim_with_yaw(float yaw) {
    AimState s{};
    for (auto& a : s.angles) a = {0.0f, yaw, 0.0f};
    return s;
}

TEST(ClampTurnTowards, AQuarterTurnInOneFrameTurnsEighteenDegreesPerFrame) {
    AimState current = aim_with_yaw(0.0f);
    const AimState target = aim_with_yaw(90.0f);
    // The limit is 18 degrees per 50 ms: 18, 36, 54, 72, then 90 on the fifth frame. The sixth
    // frame checks that an aim that has arrived stays there.
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        current = clamp_turn_towards(current, target, 50);
        const float expected = frame < 5 ? 18.0f * static_cast<float>(frame) : 90.0f;
        for (const auto& a : current.angles) EXPECT_EQ(a[1], expected);
    }
    // Downwards the same, and no wrap at 360: 350 towards 10 is 340 away.
    const AimState back = clamp_turn_towards(aim_with_yaw(350.0f), aim_with_yaw(10.0f), 50);
    // The difference is taken as plain numbers, 10 - 350 = -340, so the turn goes down by the
    // limit: 350 - 18 = 332. A turn by the shorter way would have gone up instead.
    EXPECT_EQ(back.angles[0][1], 332.0f);
}

TEST(ClampTurnTowards, ThePositionMovesATenthOfAUnitPerMillisecond) {
    AimState current{};
    AimState target{};
    target.origin = {100.0f, 0.0f, 0.0f};
    // 50 ms at a tenth of a unit each allow 5 of the 100 units, so the step factor is close to 5 /
    // 100 = 0.05.
    const AimState moved = clamp_turn_towards(current, target, 50);
    // The fast inverse square root is within 0.2 % of the exact one.
    EXPECT_NEAR(moved.origin[0], 5.0f, 0.01f);
    EXPECT_EQ(moved.origin[1], 0.0f);
    EXPECT_EQ(moved.origin[2], 0.0f);
    // The step factor exactly as the bit trick gives it.
    const float l = 10000.0f;
    // The squared distance, 100 x 100, goes through the integer estimate of 1 / sqrt, and the next
    // line refines it with one Newton step. The grouping of the products matters, because the
    // result is compared bit for bit and another order could round differently.
    const float r0 = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<std::uint32_t>(l) >> 1));
    const float k = (((l * -0.5f) * r0 * r0 + 1.5f) * r0) * (50.0f * 0.1f);
    EXPECT_EQ(moved.origin[0], 100.0f * k);

    target.origin = {3.0f, 4.0f, 0.0f};  // 5 units: k is about 1
    // 60 ms allow 6 units, more than the 5 between the two positions, so the move must end on the
    // target exactly rather than pass it.
    const AimState reached = clamp_turn_towards(current, target, 60);
    EXPECT_EQ(reached.origin, target.origin);
    // No movement when already there.
    EXPECT_EQ(clamp_turn_towards(target, target, 50).origin, target.origin);
}

TEST(ClampTurnTowards, OutlandishCoordinatesStayDefined) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Squaring 1e30 already overflows a float to infinity, so the finite values here put the
    // distance computation outside its normal range just as the infinities do.
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(v);
        AimState target = aim_with_yaw(v);
        target.origin = {v, v, v};
        // Whatever the position becomes, the angles still turn by at most
        // the limit (a NaN target compares as neither side).
        const AimState out = clamp_turn_towards(AimState{}, target, 50);
        // The turn starts at 0, so a target far to either side gives +18 or -18; the NaN
        // alternative is there for the NaN target.
        EXPECT_TRUE(std::isnan(out.angles[0][1]) || std::fabs(out.angles[0][1]) == 18.0f);
    }
}

TEST(StampAimSnapshots, TracesOfOneFrameShareTheSnapshotOfTheBonesTheyWant) {
    AimStampCache cache;
    HitPoseState state;
    // stored_aim stays at yaw 0 through the whole test. Any progress beyond 18 degrees must
    // therefore come from the cache's last_smoothed.
    state.stored_aim = aim_with_yaw(0.0f);
    state.elapsed_ms = 50;
    state.aim_target = [] { return std::optional<AimState>(aim_with_yaw(90.0f)); };

    const std::vector<std::size_t> first{0, 1};
    const auto a = stamp_aim_snapshots(cache, 3, first, 1000, state);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], (std::pair<std::int32_t, std::size_t>{1000, 0}));
    // Both bones were stamped by one request, so they share its time and its snapshot index.
    EXPECT_EQ(a[1], a[0]);
    ASSERT_EQ(cache.snapshots.size(), 1u);
    EXPECT_TRUE(cache.snapshots[0].has_aim);
    EXPECT_EQ(cache.snapshots[0].state.angles[0][1], 18.0f);

    // The same bones again: the same snapshot, none taken.
    const auto b = stamp_aim_snapshots(cache, 3, first, 1010, state);
    // The request comes at 1010, yet the answer still carries 1000: a stamp keeps the time at
    // which its bone was first wanted.
    EXPECT_EQ(b, a);
    EXPECT_EQ(cache.snapshots.size(), 1u);

    // A bone first wanted now gets a new snapshot turned on from the last.
    const std::vector<std::size_t> later{2, 0};
    const auto c = stamp_aim_snapshots(cache, 3, later, 1020, state);
    EXPECT_EQ(c[0], (std::pair<std::int32_t, std::size_t>{1020, 1}));
    EXPECT_EQ(c[1], a[0]);
    ASSERT_EQ(cache.snapshots.size(), 2u);
    // 18 from the first snapshot plus another 18 for this one, although both requests belong to
    // one frame of 50 ms: the limit applies per snapshot.
    EXPECT_EQ(cache.snapshots[1].state.angles[0][1], 36.0f);
    ASSERT_TRUE(cache.last_smoothed);
    EXPECT_EQ(cache.last_smoothed->angles[0][1], 36.0f);
}

TEST(StampAimSnapshots, APlayerWithoutAStoredAimIsNotTurned) {
    AimStampCache cache;
    HitPoseState state;
    int asked = 0;
    // Counts its calls, so the test can tell a target that was never asked for from one that was
    // found and dropped.
    state.aim_target = [&] {
        ++asked;
        return std::optional<AimState>(aim_with_yaw(90.0f));
    };
    const std::vector<std::size_t> wanted{0};
    stamp_aim_snapshots(cache, 1, wanted, 0, state);
    // A snapshot is still recorded, marked as having no aim, so the bone has a valid index to be
    // posed from.
    ASSERT_EQ(cache.snapshots.size(), 1u);
    EXPECT_FALSE(cache.snapshots[0].has_aim);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(cache.last_smoothed);
}

TEST(StampAimSnapshots, ABonePastTheSkeletonIsTheInternalErrorStamped) {
    AimStampCache cache;
    // With two bones the valid ids are 0 and 1. Id 0 comes first and can be stamped, so the error
    // has to come from id 5.
    const std::vector<std::size_t> wanted{0, 5};
    try {
        // The call must throw; if it returns, FAIL ends the test. The text is then compared whole,
        // because it is what tells this internal error from others.
        stamp_aim_snapshots(cache, 2, wanted, 0, HitPoseState{});
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(std::string(e.what()), "stamped");
    }
}

TEST(PoseHitRigCached, AnEmptyWantedListIsAnInternalError) {
    const auto rig = host::testing::two_bone_rig();
    AimStampCache cache;
    try {
        // The braces make an empty span. With no bone there is no (time, snapshot) pair to take a
        // base pose from.
        pose_hit_rig_cached(*rig, HitPoseState{}, cache, {}, 0);
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(std::string(e.what()), "want names a bone");
    }
}

TEST(PoseHitRigCached, WithoutAnAimTheRigStandsInItsRestPose) {
    const auto rig = host::testing::two_bone_rig();
    AimStampCache cache;
    const std::vector<std::size_t> wanted{0, 1};
    const world::BonePose posed = pose_hit_rig_cached(*rig, HitPoseState{}, cache, wanted, 0);
    const world::BonePose rest = rig_rest_pose(*rig);
    ASSERT_EQ(posed.local.size(), rest.local.size());
    for (std::size_t b = 0; b < rest.local.size(); ++b) {
        EXPECT_EQ(posed.local[b].t, rest.local[b].t);
        EXPECT_EQ(posed.local[b].q, rest.local[b].q);
    }
    // The quantised pose is filled in even when neither anims nor an aim change the rig.
    EXPECT_TRUE(posed.quantised.has_value());
}

TEST(SelectAimPose, TheFlagAndTheViewMarkerPickTheAim) {
    // Kind 0 answers 10 and kind 1 answers 20, so a yaw of 0 in the table can only be the cleared
    // aim, made without asking for a pose.
    const auto pose = [](std::uint8_t kind) { return aim_with_yaw(kind == 0 ? 10.0f : 20.0f); };
    struct Case {
        std::uint8_t flag;
        std::uint8_t marker;
        std::optional<float> yaw;
    };
    // 63 and 64 sit on either side of the marker's limit. Flag 2 shows that the cleared aim
    // belongs to flag 1 alone: with the marker at 64 it still gets the pose of kind 1. No yaw in a
    // case means that no aim is expected.
    for (const Case c : {Case{1, 64, 0.0f}, Case{1, 63, 20.0f}, Case{2, 64, 20.0f}, Case{0, 64, std::nullopt},
                         Case{0, 63, 10.0f}}) {
        const std::optional<AimState> aim = select_aim_pose(c.flag, c.marker, pose);
        // Stops the test on a mismatch, so that the yaw below is never read from an absent aim.
        ASSERT_EQ(aim.has_value(), c.yaw.has_value()) << int(c.flag) << " " << int(c.marker);
        if (aim) {
            EXPECT_EQ(aim->angles[3][1], *c.yaw);
        }
    }
}

TEST(PlayerAimTarget, AMountedViewTakesItsOwnAim) {
    HitPoseState state;
    state.aim.aim_pose = [](std::uint8_t) { return aim_with_yaw(5.0f); };
    state.aim.mounted_aim = [] { return aim_with_yaw(45.0f); };
    // mounted_aim is set but ignored while `mounted` is false; it is the flag that decides, not
    // the presence of the function.
    EXPECT_EQ(player_aim_target(state)->angles[0][1], 5.0f);
    state.aim.mounted = true;
    EXPECT_EQ(player_aim_target(state)->angles[0][1], 45.0f);
    // Without either way the state's own target answers.
    HitPoseState plain;
    EXPECT_FALSE(player_aim_target(plain));
    plain.aim_target = [] { return std::optional<AimState>(aim_with_yaw(7.0f)); };
    EXPECT_EQ(player_aim_target(plain)->angles[0][1], 7.0f);
}

TEST(BuildPlayerPoseInput, TheYawOnTheGridTheStoredAimFirstAndTheClocksSampled) {
    struct Case {
        float yaw;
        float expected;
    };
    // The yaw is cut to 16 bits and values past half a turn have 360 taken off. A NaN becomes 0,
    // and 1e30 ends on 65535, the last grid step, which is about 359.9945 and so -0.0055 after the
    // subtraction.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 270 is 49151 on the grid, less 360.
    // 90 lands just under 16384: 16383 on the grid.
    for (const Case c : {Case{90.0f, 16383.0f * 0.005493164f}, Case{270.0f, 49151.0f * 0.005493164f - 360.0f},
                         Case{nan, 0.0f}, Case{1e30f, 65535.0f * 0.005493164f - 360.0f}}) {
        HitPoseState state;
        state.yaw = c.yaw;
        EXPECT_FLOAT_EQ(build_player_pose_input(state, 0).yaw, c.expected) << c.yaw;
    }
    HitPoseState state;
    state.stored_aim = aim_with_yaw(1.0f);
    state.aim_target = [] { return std::optional<AimState>(aim_with_yaw(2.0f)); };
    EXPECT_EQ(build_player_pose_input(state, 0).aim->angles[0][1], 1.0f);
    // With the stored aim gone the input falls back to aim_target, and takes its yaw of 2 as it
    // is, with no turn limit: the limit belongs to the stamping, not to this step.
    state.stored_aim.reset();
    EXPECT_EQ(build_player_pose_input(state, 0).aim->angles[0][1], 2.0f);
    // A state without an anim source has no clocks, so there is nothing to sample.
    EXPECT_TRUE(build_player_pose_input(state, 0).legs_samples.empty());
    HitAnimSource anims;
    anims.legs_clock = anim::new_anim_clock(3, 0);
    anims.torso_clock = anim::new_anim_clock(4, 0);
    state.anims = anims;
    // The source has no script here, yet both clocks are sampled; the script matters only when the
    // samples are blended into the pose.
    const HitPoseInput input = build_player_pose_input(state, 100);
    ASSERT_FALSE(input.legs_samples.empty());
    EXPECT_EQ(input.legs_samples.back().anim, 3);
    ASSERT_FALSE(input.torso_samples.empty());
    EXPECT_EQ(input.torso_samples.back().anim, 4);
}

TEST(AdvanceAnimPhases, StepsEveryWholeFiftyMilliseconds) {
    struct Case {
        std::int32_t elapsed;
        float expected;
    };
    // rate 2, speed 1: 0.1 a step (0.05 rounded to single, times 2).
    const double g = 1.0 * (2.0 * 0.05000000074505806);
    // Only whole steps count: 49 ms give none, 50 give one and 149 give two. The phase is rounded
    // to a float after each step, which is why the last case casts the first sum before adding the
    // second.
    const Case cases[] = {
        {49, 0.0f},
        {50, static_cast<float>(g)},
        {149, static_cast<float>(static_cast<double>(static_cast<float>(g)) + g)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        AnimPhaseNode node{2.0f, 1.0f, false, false, 0.0f, 1000};
        advance_anim_phases(std::span<AnimPhaseNode>(&node, 1), 1000 + c.elapsed);
        EXPECT_EQ(node.phase, c.expected);
        // The last time stays at 1000, so moving it on is left to the caller; a second call for
        // the same time would count the same steps again.
        EXPECT_EQ(node.last_time, 1000);
    }
}

TEST(AdvanceAnimPhases, LoopingWrapsAndNonLoopingStopsAtOne) {
    AnimPhaseNode looping{2.0f, 1.0f, true, true, 0.95f, 0};
    AnimPhaseNode once{2.0f, 1.0f, false, true, 0.95f, 0};
    AnimPhaseNode backwards{2.0f, -1.0f, true, true, 0.05f, 0};
    std::vector<AnimPhaseNode> nodes{looping, once, backwards};
    // Two steps of 0.1 each. Looping: 0.95 to 1.05, wrapped to 0.05, then 0.15. Not looping: 1.05
    // is cut to 1 and stays there. Backwards: 0.05 to -0.05, wrapped to 0.95, then 0.85.
    advance_anim_phases(nodes, 100);
    EXPECT_GE(nodes[0].phase, 0.0f);
    EXPECT_LT(nodes[0].phase, 1.0f);
    EXPECT_NEAR(nodes[0].phase, 0.15f, 1e-6f);
    EXPECT_EQ(nodes[1].phase, 1.0f);
    EXPECT_GE(nodes[2].phase, 0.0f);
    EXPECT_LT(nodes[2].phase, 1.0f);
    EXPECT_NEAR(nodes[2].phase, 0.85f, 1e-6f);
}

TEST(AdvanceAnimPhases, UnboundedRatesEndWithoutLoopingForEver) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float rate : {inf, -inf, nan, 1e30f, -1e30f}) {
        SCOPED_TRACE(rate);
        AnimPhaseNode node{rate, 1.0f, true, false, 0.5f, 0};
        // A million milliseconds are 20,000 steps. At a rate of 1e30 one step is about 5e28, where
        // taking off 1 changes nothing in a float, so wrapping by repeated subtraction would never
        // end.
        advance_anim_phases(std::span<AnimPhaseNode>(&node, 1), 1'000'000);
        EXPECT_TRUE(std::isnan(node.phase) || (node.phase >= 0.0f && node.phase < 1.0f));
    }
}

// ---------------------------------------------------------------------------
// Rig posing from the anims.

constexpr const char* SEAT_TREE = R"(
pb_seat
pb_seat_a
pb_walk
)";

// Anim numbers of the numbering below.
constexpr std::int32_t SEAT = 1, WALK = 2;

// A one-part anim moving `bone` from 0 at frame 0 to `end` at frame 10,
// so that along its one axis the bone stands as far as the frame it is
// posed at.
std::shared_ptr<world::XAnimV14> sliding(std::string name, std::string bone, math::Vec3 end,
                                         std::uint32_t frames, float rate, bool looping) {
    auto anim = std::make_shared<world::XAnimV14>();
    anim->name = std::move(name);
    anim->frames = frames;
    anim->framerate = rate;
    anim->looping = looping;
    world::XAnimPart part;
    part.name = std::move(bone);
    // The second key lies at frame 10, the last of an 11-frame anim. With an end of 10 on one
    // axis, the slide at frame 2.5 is 2.5.
    part.trans_keys = {world::XAnimTransKey{0, {0.0f, 0.0f, 0.0f}},
                       world::XAnimTransKey{10, {end[0], end[1], end[2]}}};
    anim->parts.push_back(std::move(part));
    return anim;
}

std::shared_ptr<const HitRig> rig_of(const std::vector<world::SkeletonPart>& parts) {
    return std::make_shared<const HitRig>(HitRig{world::build_skeleton(parts)});
}

// Shares a three-bone body, its rig, a small anim script and a table of anims by name. Tests may
// replace anims in the table before posing, because the lookup handed to the input reads it at
// call time.
class RigPoseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Result<anim::AnimTree> tree = anim::build_animtree(SEAT_TREE);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // tree being there.
        ASSERT_TRUE(tree) << tree.error().message();
        auto script = std::make_shared<anim::PlayerAnimScript>();
        script->tree = std::move(*tree);
        // Maps anim numbers to tree nodes: number 1 is pb_seat and 2 is pb_walk, matching SEAT and
        // WALK, with slot 0 as filler. pb_seat_a gets no number, so no sample can name it and it
        // can pose a bone only through a cached blend.
        script->numbering.order = {0, node_of(*script, "pb_seat"), node_of(*script, "pb_walk")};
        script_ = script;
        // The offsets are local to the parent: the hip stands 40 above the root and the head 20
        // above the hip. An anim's slide is added to these, so a head slid 5 along z is expected
        // at 25.
        body_ = {world::testing::model_bone("tag_origin", -1),
                 world::testing::model_bone("j_hip", 0, {0, 0, 40}),
                 world::testing::model_bone("j_head", 1, {0, 0, 20})};
        rig_ = rig_of({world::SkeletonPart{"body", body_, std::nullopt}});
        // The blend's anim slides the head along x, the seat anim itself
        // along z, the walk the hip along y.
        set_seat_anim(11, 20.0f, false);
        anims_["pb_seat"] = sliding("pb_seat", "j_head", {0, 0, 10}, 11, 20.0f, false);
        anims_["pb_walk"] = sliding("pb_walk", "j_hip", {0, 10, 0}, 11, 20.0f, false);
    }

    static std::uint32_t node_of(const anim::PlayerAnimScript& script, std::string_view name) {
        return anim::testing::node_named(script.tree, name);
    }

    void set_seat_anim(std::uint32_t frames, float rate, bool looping) {
        anims_["pb_seat_a"] = sliding("pb_seat_a", "j_head", {10, 0, 0}, frames, rate, looping);
    }

    // The blend is keyed by the tree node of pb_seat, not by its anim number, and puts pb_seat_a
    // in its place at full weight.
    CachedBlend seat_blend() const {
        return {node_of(*script_, "pb_seat"),
                {anim::AimGroup{1.0f, {{node_of(*script_, "pb_seat_a"), 1.0f}}}}};
    }

    HitPoseInput input_with(std::vector<anim::AnimSample> legs) const {
        HitPoseInput input;
        input.script = script_;
        // Captures the fixture, so an input must not outlive its test. A name missing from the
        // table gives null.
        input.xanims = [this](std::string_view name) -> std::shared_ptr<const world::XAnimV14> {
            const auto found = anims_.find(std::string(name));
            return found == anims_.end() ? nullptr : found->second;
        };
        input.legs_samples = std::move(legs);
        return input;
    }

    std::shared_ptr<const anim::PlayerAnimScript> script_;
    std::vector<world::ModelBone> body_;
    std::shared_ptr<const HitRig> rig_;
    std::map<std::string, std::shared_ptr<const world::XAnimV14>> anims_;
};

// These are indices into both body_ and the posed rig, as the body's bones come first in the
// skeleton.
constexpr std::size_t HIP = 1, HEAD = 2;

TEST_F(RigPoseTest, ACachedBlendPosesItsAnimAtTheEntrysPhaseOrTime) {
    struct Case {
        const char* what;
        std::uint32_t frames;
        float rate;
        bool looping;
        anim::AnimSample entry;
        bool fixed;
        float frame;  // (frames - 1) x phase, or the time rule
    };
    // An entry holds its fixed mark, phase, anim, time in seconds and weight. First case: 0.25 x
    // (11 - 1) = 2.5, where its time would have given 10. By time: 0.25 s x 20 = 5; 1.5 s x 10 =
    // 15, wrapped over 10 to 5; 0.7 s x 20 = 14, limited to 10. With one frame the wrap length is
    // 0, so no wrap may be tried.
    const Case cases[] = {
        {"fixed: the phase", 11, 20.0f, false, {1, 0.25f, SEAT, 0.7f, 1.0f}, true, 2.5f},
        {"only the entry fixed: the time", 11, 20.0f, false, {1, 0.25f, SEAT, 0.25f, 1.0f}, false, 5.0f},
        {"only the input fixed: the time", 11, 20.0f, false, {0, 0.25f, SEAT, 0.25f, 1.0f}, true, 5.0f},
        {"looping: wrapped over frames - 1", 11, 10.0f, true, {0, 0.0f, SEAT, 1.5f, 1.0f}, false, 5.0f},
        {"not looping: limited to frames - 1", 11, 20.0f, false, {0, 0.0f, SEAT, 0.7f, 1.0f}, false, 10.0f},
        {"a negative time is 0", 11, 20.0f, false, {0, 0.0f, SEAT, -1.0f, 1.0f}, false, 0.0f},
        {"one looping frame is not wrapped", 1, 10.0f, true, {0, 0.0f, SEAT, 1.5f, 1.0f}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_seat_anim(c.frames, c.rate, c.looping);
        HitPoseInput input = input_with({c.entry});
        input.cached_blends[0] = seat_blend();
        input.fixed_phases = c.fixed;
        const world::BonePose posed = pose_hit_rig(*rig_, input);
        EXPECT_FLOAT_EQ(posed.local[HEAD].t[0], c.frame);
        // Not the seat anim itself.
        EXPECT_EQ(posed.local[HEAD].t[2], 20.0f);
    }
}

TEST_F(RigPoseTest, AnEntryOfACachedAnimIsPosedFromTheBlendAndTheOthersAsTheClocksPlayThem) {
    // Seat at 0.25 s x 20 is frame 5 and walk at 0.1 s x 20 is frame 2, which are the slides
    // expected below.
    const std::vector<anim::AnimSample> legs{{0, 0.0f, SEAT, 0.25f, 1.0f}, {0, 0.0f, WALK, 0.1f, 1.0f}};
    struct Case {
        const char* what;
        std::optional<CachedBlend> first;
        std::optional<CachedBlend> second;
        bool from_blend;
    };
    // A blend for a node that neither entry plays, with no groups. As the first blend it is
    // present but matches nothing, so the seat entry has to fall through to the second.
    const CachedBlend other{node_of(*script_, "pb_seat_a"), {}};
    const Case cases[] = {
        {"no blend", std::nullopt, std::nullopt, false},
        {"the first", seat_blend(), std::nullopt, true},
        {"the second, its anim played", std::nullopt, seat_blend(), true},
        {"the first of another anim", other, seat_blend(), true},
        {"only the first, of another anim", other, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HitPoseInput input = input_with(legs);
        input.cached_blends = {c.first, c.second};
        const world::BonePose posed = pose_hit_rig(*rig_, input);
        if (c.from_blend) {
            // Posed from the blend, the head slides along x and keeps its height; posed from the
            // seat anim itself, it stays at x 0 and rises from 20 to 25.
            EXPECT_FLOAT_EQ(posed.local[HEAD].t[0], 5.0f);
            EXPECT_EQ(posed.local[HEAD].t[2], 20.0f);
        } else {
            EXPECT_EQ(posed.local[HEAD].t[0], 0.0f);
            EXPECT_FLOAT_EQ(posed.local[HEAD].t[2], 25.0f);
        }
        // The walk plays as its clock does either way.
        EXPECT_FLOAT_EQ(posed.local[HIP].t[1], 2.0f);
        EXPECT_EQ(posed.local[HIP].t[2], 40.0f);
    }

    // The second blend whose anim no entry plays is not used: the seat
    // entry's anim is its own.
    HitPoseInput walking = input_with({legs[1]});
    walking.cached_blends[1] = seat_blend();
    const world::BonePose walked = pose_hit_rig(*rig_, walking);
    EXPECT_EQ(walked.local[HEAD].t, (math::Vec3{0.0f, 0.0f, 20.0f}));
    EXPECT_FLOAT_EQ(walked.local[HIP].t[1], 2.0f);
}

TEST_F(RigPoseTest, TheBuiltInputCarriesTheSourcesBlends) {
    HitPoseState state;
    HitAnimSource source;
    source.script = script_;
    source.cached_blends[1] = seat_blend();
    source.fixed_phases = true;
    state.anims = source;
    const HitPoseInput input = build_player_pose_input(state, 0);
    // The source sets only its second blend, so a build that moved or merged the two slots would
    // show here.
    EXPECT_FALSE(input.cached_blends[0]);
    ASSERT_TRUE(input.cached_blends[1]);
    EXPECT_EQ(input.cached_blends[1]->first, seat_blend().first);
    EXPECT_TRUE(input.fixed_phases);
}

// The attached models: each bone posed from the anims' part of its name
// within its own model, as when every model is posed on a skeleton of its
// own and the poses are paired with the rig's bones.
TEST_F(RigPoseTest, TheAttachedModelsArePosedAsOnTheirOwnSkeletons) {
    using world::testing::model_bone;
    // A helmet hung on the head with a visor of its own, and a pack on the
    // hip whose strap the body also has.
    const std::vector<world::ModelBone> helmet = {model_bone("tag_origin", -1),
                                                  model_bone("j_visor", 0, {2, 0, 3})};
    // This pack shares one bone name with the helmet and one with the body, the two cases that
    // must come out differently: j_visor stays a bone of its own, while j_head becomes the body's
    // head.
    const std::vector<world::ModelBone> pack = {model_bone("tag_origin", -1),
                                                model_bone("j_visor", 0, {0, 4, 0}),
                                                model_bone("j_head", 0, {1, 1, 1})};
    const auto rig =
        rig_of({world::SkeletonPart{"body", body_, std::nullopt},
                world::SkeletonPart{"helmet", helmet, "j_head"}, world::SkeletonPart{"pack", pack, "j_hip"}});
    anims_["pb_walk"] = sliding("pb_walk", "j_visor", {0, 10, 0}, 11, 20.0f, false);
    anims_["pb_seat"] = sliding("pb_seat", "j_head", {0, 0, 10}, 11, 20.0f, false);
    // The walk moves only j_visor and the seat only j_head. Each is the sole anim with a part for
    // its bone, so the weight of 0.5 does not halve the slide.
    const HitPoseInput input = input_with({{0, 0.0f, WALK, 0.1f, 0.5f}, {0, 0.0f, SEAT, 0.25f, 0.5f}});
    const world::BonePose posed = pose_hit_rig(*rig, input);

    // The two lists: the body alone, and each attached model alone.
    const std::vector<std::pair<std::size_t, std::vector<world::ModelBone>>> models = {
        {0, body_}, {1, helmet}, {2, pack}};
    std::size_t compared = 0;
    for (const auto& [p, bones] : models) {
        // Built from the model alone, so its pose is indexed by the model's own bone order, while
        // the full rig needs bone_maps to find the same bone.
        const auto own = rig_of({world::SkeletonPart{"own", bones, std::nullopt}});
        const world::BonePose alone = pose_hit_rig(*own, input);
        // Roots hang on their tags, and a bone the body has too is the
        // body's; the rest are the model's own bones.
        for (std::size_t i = p == 0 ? 0 : 1; i < bones.size(); ++i) {
            SCOPED_TRACE(bones[i].name + " of model " + std::to_string(p));
            const std::size_t bone = rig->skeleton.bone_maps[p][i];
            // The body's bones fill the first places of the rig, so a lower index means that this
            // bone was merged into the body's.
            if (p > 0 && bone < body_.size()) continue;
            EXPECT_EQ(posed.local[bone].t, alone.local[i].t);
            EXPECT_EQ(posed.local[bone].q, alone.local[i].q);
            EXPECT_EQ((*posed.quantised)[bone].t, (*alone.quantised)[i].t);
            EXPECT_EQ((*posed.quantised)[bone].q, (*alone.quantised)[i].q);
            ++compared;
        }
    }
    // Guards against a loop that skips everything and passes: three body bones, the helmet's visor
    // and the pack's visor. The pack's head is left out as merged.
    EXPECT_EQ(compared, 3u + 1u + 1u);
    // Both visors slide, the pack's though the helmet's comes first by name;
    // the pack's head is the body's.
    const std::size_t helmet_visor = rig->skeleton.bone_maps[1][1];
    const std::size_t pack_visor = rig->skeleton.bone_maps[2][1];
    EXPECT_NE(helmet_visor, pack_visor);
    EXPECT_FLOAT_EQ(posed.local[helmet_visor].t[1], 2.0f);
    // The pack's visor rests at y 4 and slides by 2; the helmet's rests at y 0 and ends at 2.
    EXPECT_FLOAT_EQ(posed.local[pack_visor].t[1], 6.0f);
    EXPECT_EQ(rig->skeleton.bone_maps[2][2], HEAD);
}

TEST(PosedBodyPartHit, ABodyWithoutARigIsHitAsItsBoxAtLocationNone) {
    // The context's cache knows no rig of the body's model, and the source
    // has no file of it.
    host::testing::PosedBodies posed;
    host::PoseContext context = posed.context(host::PoseMode::AxisDouble);
    host::HitBody body = host::testing::PosedBodies::body(3, {100.0f, 0.0f, 0.0f});
    body.model = HitRigKey{"nobody", {}, 0};
    const std::vector<host::HitBody> bodies{body};
    // Key 7 and entity 3 differ so that a mix-up shows: the body is found by entity, the hit
    // reports the key. The fraction is where the ray meets the box, 85 / 200 = 0.425.
    const std::vector<cod1::CandidateBody> candidates{{7, 3, {85, -15, 0}, {115, 15, 70}, 0.425f}};
    const std::optional<cod1::BodyPartHit> hit = posed_body_part_hit(
        {0, 0, 40}, {200, 0, 40}, candidates, bodies, combat::RIFLE_LOCATION_PRIORITY, &context);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->client_key, 7);
    EXPECT_EQ(hit->location, combat::HitLocation::None);
    EXPECT_EQ(hit->part_name, "none");
    EXPECT_FLOAT_EQ(hit->fraction, 0.425f);
    // With no rig there is nothing to pose, so the poser must not have been asked.
    EXPECT_EQ(posed.poser.calls, 0);

    // A candidate with no body of its own is no hit.
    const std::vector<cod1::CandidateBody> stranger{{8, 9, {85, -15, 0}, {115, 15, 70}, 0.425f}};
    EXPECT_FALSE(posed_body_part_hit({0, 0, 40}, {200, 0, 40}, stranger, bodies,
                                     combat::RIFLE_LOCATION_PRIORITY, &context));
}

TEST(PosedBodyPartHit, ARiggedBodyIsPosedAndHitOnItsBones) {
    host::testing::PosedBodies posed;
    // No state is set for the owner, so the body is posed with no aim and no anims, in its rest
    // pose. The context keeps a plain pointer to this poser, which must therefore outlive it.
    HitRigPoser poser(1000);
    host::PoseContext context = posed.context(host::PoseMode::AxisDouble);
    context.poser = &poser;
    const std::vector<host::HitBody> bodies{host::testing::PosedBodies::body(2, {100.0f, 0.0f, 0.0f})};
    const std::vector<cod1::CandidateBody> candidates{{2, 2, {85, -15, 0}, {115, 15, 70}, 0.425f}};
    // Through the head's box 60 up, and below it past the legs (no bone).
    const std::optional<cod1::BodyPartHit> head = posed_body_part_hit(
        {0, 0, 60}, {200, 0, 60}, candidates, bodies, combat::RIFLE_LOCATION_PRIORITY, &context);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->location, combat::HitLocation::Head);
    EXPECT_EQ(head->client_key, 2);
    // This ray still crosses the candidate's box, which spans 0 to 70 in height, but meets no
    // bone. The box is no fallback for a body that has a rig.
    EXPECT_FALSE(posed_body_part_hit({0, 0, 20}, {200, 0, 20}, candidates, bodies,
                                     combat::RIFLE_LOCATION_PRIORITY, &context));
}

}  // namespace
}  // namespace brov::game::cod1
