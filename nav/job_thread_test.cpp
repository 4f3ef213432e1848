/*
 * Checks the job's world copy and its thread entry. The first two tests compare copies with the
 * live world, once for cleared solid flags and once while another thread keeps moving two
 * submodels. The third runs whole jobs against a temporary cache directory, with a new registry
 * each time, so a graph that is not built again must come from a file. The last calls the thread
 * entry directly on the test's own thread to inspect the outcome of a failing build.
 */
#include "nav/job_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "nav/cache_key.h"
#include "nav/job.h"
#include "nav/job_input.h"
#include "nav/job_testing.h"
#include "testing/temp_dir.h"

namespace brov::nav {
namespace {

world::ModelPlacement lifted_by(float z) {
    world::ModelPlacement placement;
    placement.origin = {0, 0, z};
    placement.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return placement;
}

// Both submodels get the same height within one update, so a copy that shows two heights has
// caught the list halfway. Clearing first keeps the list at two items however often this runs.
void place_models(world::CollisionWorld& w, float z) {
    w.moved_submodels.update(w.has_moved_submodels, [&](auto& items) {
        items.clear();
        items.push_back({1, lifted_by(z)});
        items.push_back({2, lifted_by(z)});
    });
}

TEST(NavJobWorld, ClearsTheListedEntitiesInTheCopyOnlyAndIgnoresNumbersPastTheFlags) {
    world::CollisionWorld live = world::door_room();
    ASSERT_GT(live.submodel_enabled.size(), 1u);
    // With one flag already 0 in the live world, the test also notices a copy that resets flags to
    // 1 instead of carrying them over.
    live.set_submodel_enabled(0, 0);
    const auto shared = std::make_shared<const world::CollisionWorld>(std::move(live));
    struct Case {
        std::vector<std::uint64_t> non_solid;
        std::set<std::size_t> cleared;
    };
    const std::size_t past = shared->submodel_enabled.size();
    // The last case puts entity 1 between two numbers past the list, so skipping the first must
    // not end the loop early.
    for (const Case& c : {Case{{}, {}}, Case{{1}, {1}}, Case{{past, 1, past + 7}, {1}}}) {
        SCOPED_TRACE(c.non_solid.size());
        LevelNavSource source;
        source.collision = shared;
        source.non_solid_entities = c.non_solid;
        const world::CollisionWorld copy = nav_job_world(source);
        ASSERT_EQ(copy.submodel_enabled.size(), shared->submodel_enabled.size());
        for (std::size_t i = 0; i < copy.submodel_enabled.size(); ++i) {
            SCOPED_TRACE(i);
            const std::uint8_t live_flag = shared->submodel_enabled_at(i);
            EXPECT_EQ(copy.submodel_enabled_at(i), c.cleared.count(i) ? 0 : live_flag);
        }
        EXPECT_EQ(shared->submodel_enabled_at(1), 1);
        EXPECT_EQ(shared->submodel_enabled_at(0), 0);
    }
}

TEST(CopyCollisionWorld, HoldsOnePlacementOrTheOtherWhileAMoverRuns) {
    world::CollisionWorld live = world::door_room();
    place_models(live, 0);
    // The word lists for height 0 and height 64 are taken before the mover starts. They are the
    // two states a copy may show.
    const std::vector<std::uint32_t> shut = world_state_words(live);
    place_models(live, 64);
    const std::vector<std::uint32_t> open = world_state_words(live);
    ASSERT_NE(shut, open);
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    std::thread mover([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Even rounds put both submodels at 0 and odd rounds at 64.
            place_models(live, i % 2 ? 64.0f : 0.0f);
            moves.fetch_add(1);
        }
    });
    // Copies start only once the mover runs.
    while (moves.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        const world::CollisionWorld copy = copy_collision_world(live);
        const std::vector<world::MovedSubmodel> items = copy.moved_submodels.snapshot();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].placement.origin, items[1].placement.origin);
        const std::vector<std::uint32_t> words = world_state_words(copy);
        // Covers the whole state, not just the two origins compared above.
        EXPECT_TRUE(words == shut || words == open);
    }
    stop.store(true);
    // The mover works on this test's local variables, so it has to end before they do.
    mover.join();
}

// Each rig lives for the process: a job thread may outlive its test.
struct ThreadRig {
    NavRegistry registry;
    testing::BuildDouble double_build;
};

ThreadRig& thread_rig() {
    // A deque does not move its elements when it grows at the end, so a running thread's registry
    // and double stay at their addresses.
    static std::deque<ThreadRig> rigs;
    return rigs.emplace_back();
}

// Restores the process's cache directory.
class CacheDirScope {
public:
    // The initialiser reads the old directory before the body replaces it.
    explicit CacheDirScope(const std::filesystem::path& dir) : previous_(nav_cache_dir()) { set_nav_cache_dir(dir); }
    ~CacheDirScope() { set_nav_cache_dir(previous_); }

private:
    std::optional<std::filesystem::path> previous_;
};

TEST(NavJobThreadEntry, TheDoorShutAndOpenWriteTwoFilesAndEachLoadsItsOwn) {
    const brov::testing::TempDir dir;
    // Declared after the directory, so it is destroyed first and the old setting is back before
    // the directory object goes.
    const CacheDirScope cache(dir.path());
    world::CollisionWorld open_world = world::door_room();
    place_models(open_world, 64);
    LevelNavSource shut = testing::door_room_source();
    LevelNavSource open = shut;
    // Label, seed points and map identity stay the same as in the shut source, so the door's
    // position is what must lead to a second file.
    open.collision = std::make_shared<const world::CollisionWorld>(copy_collision_world(open_world));
    testing::BuildDouble double_build;
    double_build.phases = 0;
    const auto run = [&](const LevelNavSource& source) {
        // A new registry for each run rules out a graph kept in memory. The double is shared by
        // the runs, so its build count adds up.
        ThreadRig& rig = thread_rig();
        NavJob job = spawn_nav_job("Door", source, 0, nullptr, nullptr, true,
                                   {&rig.registry, double_build.builder()});
        return poll_nav_job(job, true);
    };
    ASSERT_NE(run(shut), nullptr);
    ASSERT_NE(run(open), nullptr);
    // If both worlds had the same key, the second run would have loaded the first one's file and
    // the count would be 1.
    EXPECT_EQ(double_build.builds(), 2);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    for (const std::string& f : files) EXPECT_EQ(f.rfind("door-", 0), 0u) << f;
    // Fresh registries: each job finds its own file.
    ASSERT_NE(run(shut), nullptr);
    ASSERT_NE(run(open), nullptr);
    // Still 2 after four runs, so the last two graphs were loaded from the cache.
    EXPECT_EQ(double_build.builds(), 2);
}

TEST(NavJobThreadEntry, StoresTheErrorOnceAndNoGraph) {
    ThreadRig& rig = thread_rig();
    rig.double_build.phases = 0;
    rig.double_build.fail = true;
    // The key and path stay unset here because nav_job_main fills them in from the input.
    NavJobContext job;
    const world::CollisionWorld snapshot = nav_job_world(testing::door_room_source());
    job.input = build_nav_job_input("failing", snapshot, testing::door_room_source(), 0);
    job.snapshot = std::make_shared<const world::CollisionWorld>(copy_collision_world(snapshot));
    job.lists = std::make_shared<const LevelNavSource>(testing::door_room_source());
    auto outcome = std::make_shared<NavJobOutcome>();
    nav_job_thread_entry(std::move(job), std::make_shared<NavJobState>(), {}, &rig.registry,
                         rig.double_build.builder(), outcome);
    // Done is set after a failure too; otherwise a poll that waits for it would never return.
    EXPECT_TRUE(outcome->done.load());
    EXPECT_EQ(outcome->graph, nullptr);
    EXPECT_TRUE(outcome->error);
    // The entry has given up its own reference, which leaves the test as the only owner.
    EXPECT_EQ(outcome.use_count(), 1);
}

}  // namespace
}  // namespace brov::nav
