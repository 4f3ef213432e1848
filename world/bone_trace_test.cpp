/*
 * Runs the bone traces on small hand-built skeletons whose entry fractions can be worked out on
 * paper. A typical test builds a skeleton from a short bone list, puts it in its bind pose and
 * expects the same answer from both exact modes and the single-precision form. Results start out
 * filled with values that no trace writes, so a miss shows as a changed state and nothing else.
 * Further cases cover the priority tables, the form that prefers priority over distance, poses
 * without a quantised array, a world pose that is too short and the rounding of the point
 * transform.
 */
#include "world/bone_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "world/skeleton_testing.h"

namespace brov::world {
namespace {

using testing::boxed;
using testing::model_bone;
using testing::quarter_turn;

// Wraps the bones as the one part of a skeleton; the bone numbers the tests expect are positions
// in this list.
Skeleton trace_skeleton(const std::vector<ModelBone>& bones) {
    const std::vector<SkeletonPart> parts{{"trace", bones, std::nullopt}};
    return build_skeleton(parts);
}

// A result that no trace writes, so untouched fields show.
BoneTraceResult sentinel() { return {77, 9.5f, {7, 8, 9}, 42, static_cast<BoneTraceState>(99)}; }

// One outcome with the name of the form that made it, which goes into SCOPED_TRACE so that a
// failure in a shared loop tells which form went wrong.
struct Traced {
    const char* how;
    BoneTraceResult result;
};

// The three ways the game traces the same pose: the exact trace in both
// modes and the single-precision one on the world pose.
std::vector<Traced> trace_all(const Skeleton& sk, const math::Vec3& start, const math::Vec3& end,
                              const HitPriorities& priorities = FLAT_HIT_PRIORITIES,
                              float max_fraction = 1.0f, BonePose pose = {}) {
    // An empty pose stands for the bind pose. It has to be filled before the traces run, since the
    // exact form reads the quantised array and the single-precision one gets a world pose composed
    // from `local`.
    if (pose.local.empty()) pose = bind_pose(sk, true, 1);
    std::vector<Traced> out{{"trace_bones mode 0", sentinel()},
                            {"trace_bones mode 1", sentinel()},
                            {"trace_bone_boxes", sentinel()}};
    trace_bones(out[0].result, sk, pose, start, end, priorities, max_fraction, 0);
    trace_bones(out[1].result, sk, pose, start, end, priorities, max_fraction, 1);
    trace_bone_boxes(out[2].result, sk.bones, bone_tag_transforms(pose, sk), start, end, priorities,
                     max_fraction, false);
    return out;
}

// The state must have turned from 99 to NoHit while 77, 9.5 and the other sentinel values survive.
// This therefore suits only a result that has not held a hit before.
void expect_miss(const BoneTraceResult& r) {
    const BoneTraceResult s = sentinel();
    EXPECT_EQ(r.state, BoneTraceState::NoHit);
    EXPECT_EQ(r.bone, s.bone);
    EXPECT_EQ(r.fraction, s.fraction);
    EXPECT_EQ(r.normal, s.normal);
    EXPECT_EQ(r.hit_location, s.hit_location);
}

// A boxless root and a unit box at the origin with a location of priority 3.
std::vector<ModelBone> unit_box(math::Quat root_turn = math::IDENTITY_QUAT) {
    return {model_bone("tag_origin", -1, {}, root_turn),
            boxed(model_bone("box", 0), {-1, -1, -1}, {1, 1, 1}, 5)};
}

// A fraction is the entry distance over the segment length: from x = -2 to 2 the face at -1 is met
// after 1 of 4 units, at 0.25. The expected fractions are powers of two, exact in single, so they
// are compared without a tolerance. The slab cases pin the edge: y = 1 lies on the face and still
// hits, 1.001 misses. The limits 0.2 and 0.3 lie on either side of 0.25.
TEST(BoneTrace, SegmentsAgainstAUnitBox) {
    struct Case {
        const char* name;
        math::Vec3 start, end;
        BoneTraceState state;
        float fraction;
        math::Vec3 normal;
        float max_fraction = 1.0f;
    };
    const Case cases[] = {
        {"through along x", {-2, 0, 0}, {2, 0, 0}, BoneTraceState::Hit, 0.25f, {-1, 0, 0}},
        {"through against x", {2, 0, 0}, {-2, 0, 0}, BoneTraceState::Hit, 0.25f, {1, 0, 0}},
        {"up through z", {0, 0, -3}, {0, 0, 1}, BoneTraceState::Hit, 0.5f, {0, 0, -1}},
        {"ending inside", {-2, 0.5f, 0}, {0, 0.5f, 0}, BoneTraceState::Hit, 0.5f, {-1, 0, 0}},
        {"parallel on the face", {-2, 1, 0}, {2, 1, 0}, BoneTraceState::Hit, 0.25f, {-1, 0, 0}},
        {"parallel inside the slab", {-2, 0.999f, 0}, {2, 0.999f, 0}, BoneTraceState::Hit, 0.25f, {-1, 0, 0}},
        {"parallel outside the slab", {-2, 1.001f, 0}, {2, 1.001f, 0}, BoneTraceState::NoHit, 0, {}},
        {"passing by", {-2, 3, 0}, {2, 3, 0}, BoneTraceState::NoHit, 0, {}},
        {"short of the box", {-3, 0, 0}, {-1.5f, 0, 0}, BoneTraceState::NoHit, 0, {}},
        {"leaving the box", {0, 0, 0}, {3, 0, 0}, BoneTraceState::NoHit, 0, {}},
        {"beyond the fraction limit", {-2, 0, 0}, {2, 0, 0}, BoneTraceState::NoHit, 0, {}, 0.2f},
        {"within the fraction limit", {-2, 0, 0}, {2, 0, 0}, BoneTraceState::Hit, 0.25f, {-1, 0, 0}, 0.3f},
        {"inside throughout", {0.5f, 0, 0}, {-0.5f, 0.2f, 0.9f}, BoneTraceState::Inside, 0, {}},
    };
    const Skeleton sk = trace_skeleton(unit_box());
    for (const Case& c : cases) {
        for (const Traced& t : trace_all(sk, c.start, c.end, FLAT_HIT_PRIORITIES, c.max_fraction)) {
            SCOPED_TRACE(std::string(c.name) + ", " + t.how);
            const BoneTraceResult& r = t.result;
            // For a miss the row's fraction and normal are not looked at, as the result must still
            // hold the sentinel's.
            if (c.state == BoneTraceState::NoHit) {
                expect_miss(r);
                continue;
            }
            // An Inside result is checked in full too: it names the bone and location, and its
            // fraction and normal are the zeros of the row.
            EXPECT_EQ(r.state, c.state);
            EXPECT_EQ(r.bone, 1u);
            EXPECT_EQ(r.hit_location, 5);
            EXPECT_EQ(r.fraction, c.fraction);
            EXPECT_EQ(r.normal, c.normal);
        }
    }
}

// The half extents differ so that the fraction tells which local face was met: the y extent of 2
// gives (5 - 2) / 10 = 0.3, where x would give 0.4 and z 0.2. A single cannot hold 0.3 exactly and
// the turn may round, hence the tolerances.
TEST(BoneTrace, ATurnedBoxReportsItsFaceInModelSpace) {
    const std::vector<ModelBone> bones{model_bone("tag_origin", -1, {}, quarter_turn(2)),
                                       boxed(model_bone("box", 0), {-1, -2, -3}, {1, 2, 3}, 5)};
    const Skeleton sk = trace_skeleton(bones);
    // World x runs along the box's local -y, whose half extent is 2.
    for (const Traced& t : trace_all(sk, {-5, 0, 0}, {5, 0, 0})) {
        SCOPED_TRACE(t.how);
        EXPECT_EQ(t.result.state, BoneTraceState::Hit);
        EXPECT_NEAR(t.result.fraction, 0.3f, 1e-6);
        EXPECT_NEAR(t.result.normal[0], -1.0f, 1e-6);
        EXPECT_NEAR(t.result.normal[1], 0.0f, 1e-6);
        EXPECT_NEAR(t.result.normal[2], 0.0f, 1e-6);
    }
}

// Bone 1 is hit at 0.25 first; then the hull of bone 2 holds both ends, as -2 and 2 lie within -5
// to 5. Inside must replace the whole earlier hit, with fraction and normal back at zero, although
// both boxes rank 3.
TEST(BoneTrace, StartingAndEndingInsideStopsEvenAfterAHit) {
    std::vector<ModelBone> bones = unit_box();
    bones.push_back(boxed(model_bone("hull", 0), {-5, -5, -5}, {5, 5, 5}, 9));
    bones.push_back(boxed(model_bone("after", 0, {-1.5f, 0, 0}), {-1, -1, -1}, {1, 1, 1}, 6));
    const Skeleton sk = trace_skeleton(bones);
    for (const Traced& t : trace_all(sk, {-2, 0, 0}, {2, 0, 0})) {
        SCOPED_TRACE(t.how);
        EXPECT_EQ(t.result.state, BoneTraceState::Inside);
        EXPECT_EQ(t.result.bone, 2u);
        EXPECT_EQ(t.result.fraction, 0.0f);
        EXPECT_EQ(t.result.normal, (math::Vec3{0, 0, 0}));
        EXPECT_EQ(t.result.hit_location, 9);
    }
}

// Pins the lowest priority that takes part and the end of the tables. Location 0 ranks 1 in both
// and misses, yet hits once raised to 2; location 18 ranks 0; 19, 40 and 255 lie beyond the 19
// entries and must count as 0 instead of indexing the array.
TEST(BoneTrace, PrioritiesOfTheTables) {
    struct Case {
        const char* table_name;
        HitPriorities table;
        std::uint8_t location;
        bool hit;
    };
    HitPriorities zero_counts = FLAT_HIT_PRIORITIES;
    zero_counts[0] = 2;
    const Case cases[] = {
        {"flat", FLAT_HIT_PRIORITIES, 0, false},      {"flat", FLAT_HIT_PRIORITIES, 1, true},
        {"flat", FLAT_HIT_PRIORITIES, 17, true},      {"flat", FLAT_HIT_PRIORITIES, 18, false},
        {"flat", FLAT_HIT_PRIORITIES, 19, false},     {"flat", FLAT_HIT_PRIORITIES, 255, false},
        {"graded", GRADED_HIT_PRIORITIES, 0, false},  {"graded", GRADED_HIT_PRIORITIES, 1, true},
        {"graded", GRADED_HIT_PRIORITIES, 17, true},  {"graded", GRADED_HIT_PRIORITIES, 18, false},
        {"graded", GRADED_HIT_PRIORITIES, 40, false}, {"location 0 at 2", zero_counts, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<ModelBone> bones = unit_box();
        // Only the location varies. The geometry alone would give a hit at 0.25 each time, so a
        // miss comes from the priority.
        bones[1].hit_location = c.location;
        const Skeleton sk = trace_skeleton(bones);
        for (const Traced& t : trace_all(sk, {-2, 0, 0}, {2, 0, 0}, c.table)) {
            SCOPED_TRACE(::testing::Message()
                         << c.table_name << " location " << int(c.location) << ", " << t.how);
            if (c.hit) {
                EXPECT_EQ(t.result.state, BoneTraceState::Hit);
                EXPECT_EQ(t.result.hit_location, c.location);
            } else {
                expect_miss(t.result);
            }
        }
    }
}

// Locations 5 and 6 both rank 3 here. The box moved by -0.5 begins at x = -1.5 and is met at 0.5 /
// 4 = 0.125, the unmoved one at 0.25; both orders are tried so that the index cannot decide it.
// With both at the origin they tie at 0.25 and the later box must not replace the first.
TEST(BoneTrace, TheNearerOfEqualPrioritiesWinsAndTheFirstOfEquals) {
    struct Case {
        const char* name;
        math::Vec3 first, second;
        std::uint64_t bone;
        float fraction;
    };
    const Case cases[] = {
        {"nearer second", {0, 0, 0}, {-0.5f, 0, 0}, 2, 0.125f},
        {"nearer first", {-0.5f, 0, 0}, {0, 0, 0}, 1, 0.125f},
        {"equally near", {0, 0, 0}, {0, 0, 0}, 1, 0.25f},
    };
    for (const Case& c : cases) {
        const std::vector<ModelBone> bones{model_bone("tag_origin", -1),
                                           boxed(model_bone("a", 0, c.first), {-1, -1, -1}, {1, 1, 1}, 5),
                                           boxed(model_bone("b", 0, c.second), {-1, -1, -1}, {1, 1, 1}, 6)};
        const Skeleton sk = trace_skeleton(bones);
        for (const Traced& t : trace_all(sk, {-2, 0, 0}, {2, 0, 0})) {
            SCOPED_TRACE(std::string(c.name) + ", " + t.how);
            EXPECT_EQ(t.result.state, BoneTraceState::Hit);
            EXPECT_EQ(t.result.bone, c.bone);
            EXPECT_EQ(t.result.fraction, c.fraction);
        }
    }
}

// The limb spans x from -3 to -1 and the head from 1 to 3. The segment runs 8 units from -4, so it
// meets the limb at 1 / 8 = 0.125 and the head at 5 / 8 = 0.625.
TEST(BoneTrace, AFartherHigherPriorityBox) {
    // A limb (graded 3) near the start, a head (graded 9) farther on.
    const auto skeleton = [](bool head_first) {
        const ModelBone limb = boxed(model_bone("limb", 0, {-2, 0, 0}), {-1, -1, -1}, {1, 1, 1}, 17);
        const ModelBone head = boxed(model_bone("head", 0, {2, 0, 0}), {-1, -1, -1}, {1, 1, 1}, 1);
        std::vector<ModelBone> bones{model_bone("tag_origin", -1)};
        if (head_first)
            bones.insert(bones.end(), {head, limb});
        else
            bones.insert(bones.end(), {limb, head});
        return trace_skeleton(bones);
    };
    const math::Vec3 start{-4, 0, 0}, end{4, 0, 0};
    const Skeleton sk = skeleton(false);
    const BonePose pose = bind_pose(sk, true, 1);
    const std::vector<BoneWorld> world = bone_tag_transforms(pose, sk);

    // The mode is a byte, so the messages cast it to int to print a number instead of a character.
    for (std::uint8_t mode : {0, 1}) {
        BoneTraceResult r = sentinel();
        trace_bones(r, sk, pose, start, end, GRADED_HIT_PRIORITIES, 1.0f, mode);
        EXPECT_EQ(r.bone, 1u) << int(mode);  // the head lies past the exit limit
        EXPECT_EQ(r.fraction, 0.125f) << int(mode);
    }
    BoneTraceResult plain = sentinel();
    trace_bone_boxes(plain, sk.bones, world, start, end, GRADED_HIT_PRIORITIES, 1.0f, false);
    EXPECT_EQ(plain.bone, 1u);

    // Priority 9 beats 3 although 0.625 is farther than 0.125, because the search for a higher
    // rank runs on to the limit of 1.0.
    BoneTraceResult preferring = sentinel();
    trace_bone_boxes_b(preferring, sk.bones, world, start, end, GRADED_HIT_PRIORITIES, 1.0f);
    EXPECT_EQ(preferring.bone, 2u);
    EXPECT_EQ(preferring.fraction, 0.625f);
    EXPECT_EQ(preferring.hit_location, 1);
    // The head at 0.625 lies beyond the limit of 0.5, so nothing replaces the limb.
    BoneTraceResult limited = sentinel();
    trace_bone_boxes_b(limited, sk.bones, world, start, end, GRADED_HIT_PRIORITIES, 0.5f);
    EXPECT_EQ(limited.bone, 1u);

    // Met first in index order, the head keeps the hit: the limb ranks lower.
    for (const Traced& t : trace_all(skeleton(true), start, end, GRADED_HIT_PRIORITIES)) {
        SCOPED_TRACE(t.how);
        EXPECT_EQ(t.result.bone, 1u);
        EXPECT_EQ(t.result.fraction, 0.625f);
    }
}

// Tells the two sources of frames apart by making them disagree: the root moves by 10 in `local`
// while the quantised array keeps the box at the origin. With the array, the segment from -2 to 2
// hits at 0.25. Without it that segment misses, and one from 8 to 12 meets the face at 9, again
// after 1 of 4 units.
TEST(BoneTrace, WithoutAQuantisedArrayTheSinglePoseIsTraced) {
    const Skeleton sk = trace_skeleton(unit_box());
    BonePose pose = bind_pose(sk, true, 1);
    pose.local[0].t = {10, 0, 0};  // only the single-precision pose moves
    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        BoneTraceResult exact = sentinel();
        trace_bones(exact, sk, pose, {-2, 0, 0}, {2, 0, 0}, FLAT_HIT_PRIORITIES, 1.0f, mode);
        EXPECT_EQ(exact.state, BoneTraceState::Hit);
        EXPECT_EQ(exact.fraction, 0.25f);

        BonePose single = pose;
        single.quantised.reset();
        BoneTraceResult fallback = sentinel();
        trace_bones(fallback, sk, single, {-2, 0, 0}, {2, 0, 0}, FLAT_HIT_PRIORITIES, 1.0f, mode);
        expect_miss(fallback);
        // The miss left the sentinel in place apart from the state, so the same result can be
        // traced into again.
        trace_bones(fallback, sk, single, {8, 0, 0}, {12, 0, 0}, FLAT_HIT_PRIORITIES, 1.0f, mode);
        EXPECT_EQ(fallback.state, BoneTraceState::Hit);
        EXPECT_EQ(fallback.fraction, 0.25f);
    }
}

TEST(BoneTrace, EmptyAndShortPoses) {
    BoneTraceResult r = sentinel();
    // With no bone to visit the state is still set, and nothing else.
    trace_bones(r, Skeleton{}, BonePose{}, {0, 0, 0}, {1, 0, 0}, FLAT_HIT_PRIORITIES, 1.0f, 0);
    expect_miss(r);
    const Skeleton sk = trace_skeleton(unit_box());
    // One record covers the boxless root but not bone 1, whose box ranks 3 and so needs its
    // transform; the trace must throw instead of reading past the span.
    const std::vector<BoneWorld> short_world(1);
    EXPECT_THROW(
        trace_bone_boxes(r, sk.bones, short_world, {-2, 0, 0}, {2, 0, 0}, FLAT_HIT_PRIORITIES, 1.0f, false),
        InternalError);
}

TEST(BoneTraceLocal, RoundsOncePerComponent) {
    BoneBasis basis;
    basis.origin = {1.0f, 0.0f, 0.0f};
    basis.axis = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    // The difference is (0, 3, 2): row 0 picks its y, row 1 its negated x and row 2 its z, which
    // gives (3, 0, 2).
    EXPECT_EQ(bone_trace_local_exact({1, 3, 2}, basis), (math::Vec3{3, 0, 2}));
    // A difference a single would round away: 1 - 2^-25 ties to 1 in
    // single, so a single-precision transform would give 0 here.
    basis.axis = {{{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Row 0 adds 1 - 2^-25 and -1, which leaves -2^-25. It is no unit vector; it makes the large
    // parts cancel so that one lost bit would be the whole result.
    basis.origin = {0x1p-25f, 0, 0};
    EXPECT_EQ(bone_trace_local_exact({1.0f, -1.0f, 0}, basis)[0], -0x1p-25f);
}

}  // namespace
}  // namespace brov::world
