/*
 * Checks that client poses come back complete and in client order for sequential and threaded
 * sections, and that bone poses are picked from the right source. The parallel tests use a
 * `compute` that returns its client index and thread, so order and place of execution can be read
 * from the results. The pose tests run a tiny skeleton and asset store through
 * `collect_named_entries`, with `LEAF` in place of real animation sampling.
 */
#include "game/cod4/player_poses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "game/cod4/player_poses_testing.h"

namespace brov::game::cod4 {
namespace {

struct Pose {
    std::size_t client = 0;
    std::thread::id thread;
};

TEST(ComputePlayerPosesParallelCod4, NoClientsGiveAnEmptyListOnTheCallingThread) {
    testing::ThreadSection section(4);
    // A plain int is enough, because with no clients `compute` must not be called on any thread.
    int calls = 0;
    const std::function<Pose(std::size_t)> compute = [&](std::size_t i) {
        ++calls;
        return Pose{i, std::this_thread::get_id()};
    };
    EXPECT_TRUE(compute_player_poses_parallel_cod4(0, compute, section).empty());
    EXPECT_EQ(section.runs, 0);
    EXPECT_EQ(calls, 0);
}

TEST(ComputePlayerPosesParallelCod4, OneClientOrOneWorkerIsSequential) {
    const std::function<Pose(std::size_t)> compute = [](std::size_t i) { return Pose{i, std::this_thread::get_id()}; };
    // The smaller of the two numbers is 1 in both pairs, below the 2 needed to start a section.
    for (const auto& [clients, workers] : {std::pair<std::size_t, std::size_t>{1, 4}, {8, 1}}) {
        SCOPED_TRACE(::testing::Message() << clients << " " << workers);
        testing::ThreadSection section(workers);
        const std::vector<Pose> out = compute_player_poses_parallel_cod4(clients, compute, section);
        EXPECT_EQ(section.runs, 0);
        ASSERT_EQ(out.size(), clients);
        for (std::size_t i = 0; i < clients; ++i) {
            EXPECT_EQ(out[i].client, i);
            EXPECT_EQ(out[i].thread, std::this_thread::get_id());
        }
    }
    // The default section has one worker.
    EXPECT_EQ(compute_player_poses_parallel_cod4(3, compute).size(), 3u);
}

TEST(ComputePlayerPosesParallelCod4, EightClientsOnFourWorkersComeBackInClientOrder) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        testing::ThreadSection section(4, seed, true);
        std::mt19937 rng(seed * 7919u);
        // The generator is shared by the workers and is not thread-safe, so each draw is locked.
        // The sleep comes after the lock is released; otherwise the waits would run one after the
        // other.
        std::mutex rng_mutex;
        std::mutex seen_mutex;
        std::set<std::thread::id> threads;
        const std::function<Pose(std::size_t)> compute = [&](std::size_t i) {
            int wait = 0;
            {
                const std::lock_guard lock(rng_mutex);
                wait = std::uniform_int_distribution<int>(0, 500)(rng);
            }
            // Random waits let clients finish out of order, so the order checked below depends on
            // the sort by index. Twenty seeds vary the timing.
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            {
                const std::lock_guard lock(seen_mutex);
                threads.insert(std::this_thread::get_id());
            }
            return Pose{i, std::this_thread::get_id()};
        };
        const std::vector<Pose> out = compute_player_poses_parallel_cod4(8, compute, section);
        EXPECT_EQ(section.runs, 1);
        ASSERT_EQ(out.size(), 8u);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].client, i);
        // The calling thread computed nothing itself: all the work went to the section's threads.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
}

// A two-bone skeleton and two animations: the leaf double marks the bones
// its animation maps and writes a recognisable rotation.
world::Skeleton two_bones() {
    // `name_index` has to match the positions in `bones`, since one serves lookups by name and the
    // other the walk by index.
    world::Skeleton s;
    s.bones.resize(2);
    s.bones[0].name = "tag_origin";
    s.bones[1].name = "j_head";
    s.name_index.emplace("tag_origin", 0);
    s.name_index.emplace("j_head", 1);
    return s;
}

PoseAssetsCod4 assets() {
    PoseAssetsCod4 a;
    auto run = std::make_shared<world::XAnimV14>();
    run->name = "pb_run";
    // The second name is not in the skeleton, so it produces an absent pair in the leaf's bone
    // map.
    a.anims.insert_or_assign("pb_run", PoseAnimCod4{run, {"tag_origin", "no_such_bone"}});
    auto idle = std::make_shared<world::XAnimV14>();
    idle->name = "pb_idle";
    a.anims.insert_or_assign("pb_idle", PoseAnimCod4{idle, {"tag_origin"}});
    BonePose32 first{};
    first.t = {1.0f, 0.0f, 0.0f};
    BonePose32 second{};
    second.t = {2.0f, 0.0f, 0.0f};
    a.models.insert_or_assign("head_a", std::vector<AttachedPoseEntry>{{"j_head", first}});
    // Also lists "tag_origin", which the animations drive, so a test can show that the tree's pose
    // wins over a model's.
    a.models.insert_or_assign("head_b", std::vector<AttachedPoseEntry>{{"j_head", second}, {"tag_origin", second}});
    return a;
}

const anim::AnimLeafStep LEAF = [](const anim::AnimTreeEvalNode& leaf, float r, std::span<anim::AnimBoneAccum> out) {
    for (const auto& [present, bone] : leaf.bone_map) {
        // Without the check on `present`, the {0, 0} pair of an unknown bone would write to bone
        // 0.
        if (present == 0 || bone >= out.size()) continue;
        out[bone].q = {0.0f, 0.0f, 0.0f, 1.0f};
        out[bone].weight += r;
    }
};

TEST(CollectNamedEntries, AMissingAnimationGivesNone) {
    // The first group is fully resolvable; the missing name in the second still voids the whole
    // result.
    const std::vector<AnimGroupCod4> groups{{1.0f, {{"pb_run", 1.0f, 0.5f}}}, {0.5f, {{"pb_missing", 1.0f, 0.0f}}}};
    EXPECT_FALSE(collect_named_entries(assets(), two_bones(), {"head_a"}, groups, true, LEAF).has_value());
}

TEST(CollectNamedEntries, UndrivenBonesTakeTheFirstModelsEntry) {
    // The upper-case name must find "pb_run", as the store folds case.
    const std::vector<AnimGroupCod4> groups{{1.0f, {{"PB_RUN", 1.0f, 0.5f}}}, {0.5f, {{"pb_idle", 1.0f, 0.0f}}}};
    // The unknown model is listed first and must be passed over without hiding "head_a".
    const auto out = collect_named_entries(assets(), two_bones(), {"missing", "head_a", "head_b"}, groups, true, LEAF);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].found, 1);
    EXPECT_NE((*out)[0].pose.t[0], 2.0f);  // the tree's pose, not head_b's entry
    EXPECT_EQ((*out)[1].found, 1);
    EXPECT_EQ((*out)[1].pose.t[0], 1.0f);  // head_a is listed before head_b
    // The same models in reverse order: now "head_b" supplies the head, with 2 in place of 1.
    const auto swapped = collect_named_entries(assets(), two_bones(), {"head_b", "head_a"}, groups, true, LEAF);
    EXPECT_EQ((*swapped)[1].pose.t[0], 2.0f);
}

TEST(CollectNamedEntries, ABoneNamedByNeitherIsNotFound) {
    const std::vector<AnimGroupCod4> groups{{1.0f, {{"pb_idle", 1.0f, 0.0f}}}};
    // With no models attached, the head has no source left, yet it keeps its slot in the result
    // with `found` at 0.
    const auto out = collect_named_entries(assets(), two_bones(), {}, groups, false, LEAF);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].found, 1);
    EXPECT_EQ((*out)[1].found, 0);
}

TEST(BasePoseEntryCod4, AddsFalseAsTheLastFlag) {
    // The flag is turned into a letter, so the "f" at the end shows that the added argument was
    // false and came last.
    const auto routine = [](int a, const std::string& b, bool last) { return std::to_string(a) + b + (last ? "t" : "f"); };
    EXPECT_EQ(base_pose_entry_cod4(routine, 3, std::string("x")), "3xf");
}

}  // namespace
}  // namespace brov::game::cod4
