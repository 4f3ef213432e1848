/*
 * Runs real job threads against a private registry and a build double, and checks what polling,
 * dropping and moving a job handle do. The double's phase limit fixes the timing: a test stops a
 * build at a known phase, waits until the double reports that point, acts on the handle, and then
 * raises the limit. Results are read from the poll or from the registry's finished list, the
 * latter under the registry's lock. The last test covers the label made from a brush list and
 * starts no job.
 */
#include "nav/job.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>

#include "base/hash.h"
#include "base/internal_error.h"
#include "nav/job_testing.h"
#include "testing/log_capture.h"

namespace brov::nav {
namespace {

// Each test keeps its registry and double for the whole process: an
// abandoned thread may still read them after the test ends.
struct JobRig {
    NavRegistry registry;
    testing::BuildDouble double_build;
    // Both parts point into the rig, the registry by address and the builder through the double's
    // own pointer, so a rig must stay where it is while a thread can use it.
    NavJobSeams seams() { return {&registry, double_build.builder()}; }
    NavJob spawn(std::string_view label, const LevelNavSource& source = testing::door_room_source()) {
        return spawn_nav_job(label, source, 0, nullptr, nullptr, true, seams());
    }
};

// Adding to the end of a deque leaves its existing elements in place, so references held by
// earlier tests and their threads stay valid.
JobRig& job_rig() {
    static std::deque<JobRig> rigs;
    return rigs.emplace_back();
}

// Waits on what the job reports: its thread's end.
void job_wait_done(const NavJob& job) {
    while (!job.thread_done()) std::this_thread::yield();
}

TEST(NavJob, AnEqualJobBackToBackWaitsForTheFirstAndAThirdIsReadyAtOnce) {
    JobRig& rig = job_rig();
    rig.double_build.hold_phases();
    NavJob first = rig.spawn("Back");
    // The double counts a build before it waits for its first phase. One build with phases held
    // therefore means the first job is inside its build, and the equal input spawned next finds it
    // in progress.
    rig.double_build.wait_until([](int builds, int) { return builds == 1; });
    NavJob second = rig.spawn("Back");
    EXPECT_TRUE(second.running());
    rig.double_build.allow_phases(INT_MAX);
    const auto a = poll_nav_job(first, true);
    const auto b = poll_nav_job(second, true);
    ASSERT_NE(a, nullptr);
    // The same pointer, not merely an equal graph: the second job waited for the first one's
    // result, and the build count stays at 1.
    EXPECT_EQ(a, b);
    EXPECT_EQ(rig.double_build.builds(), 1);
    NavJob third = rig.spawn("Back");
    // The graph is already in the registry, so the job has nothing left to run and even a poll
    // without waiting returns it.
    EXPECT_FALSE(third.running());
    EXPECT_EQ(poll_nav_job(third, false), a);
}

TEST(NavJob, PollingWithoutWaitGivesNothingWhileTheThreadRunsThenTheGraph) {
    JobRig& rig = job_rig();
    rig.double_build.hold_phases();
    NavJob job = rig.spawn("Polled");
    rig.double_build.wait_until([](int builds, int) { return builds == 1; });
    for (int i = 0; i < 50; ++i) EXPECT_EQ(poll_nav_job(job, false), nullptr);
    EXPECT_TRUE(job.running());
    rig.double_build.allow_phases(INT_MAX);
    // Waiting on the thread instead of on a poll leaves the result uncollected, so the poll
    // without waiting below is the one that picks it up.
    job_wait_done(job);
    const auto graph = poll_nav_job(job, false);
    ASSERT_NE(graph, nullptr);
    EXPECT_FALSE(job.running());
    // Collecting the graph does not use it up; later polls return the same one.
    EXPECT_EQ(poll_nav_job(job, false), graph);
}

TEST(NavJob, ADroppedJobStopsAtItsNextParallelPhaseAndANewOneIsUnaffected) {
    JobRig& rig = job_rig();
    rig.double_build.phases = 3;
    // One of three phases may run, so the build finishes phase 1 and blocks before phase 2. The
    // handle goes away at the end of the block below, while the build is still stuck there.
    rig.double_build.allow_phases(1);
    {
        NavJob job = rig.spawn("Dropped");
        rig.double_build.wait_until([](int, int phases) { return phases == 1; });
    }
    // The thread goes on to its next phase and stops there.
    rig.double_build.allow_phases(INT_MAX);
    // Dropping the handle does not wait for its thread, so the counts are final only once the
    // registry has nothing in progress.
    testing::wait_until_idle(rig.registry);
    // The build stops inside the parallel map of phase 2, before that phase is counted.
    EXPECT_EQ(rig.double_build.phases_done(), 1);
    {
        // The block releases the lock before the next job needs the registry.
        const std::lock_guard<std::mutex> hold(rig.registry.lock);
        EXPECT_TRUE(rig.registry.finished.empty());
    }
    NavJob again = rig.spawn("Dropped");
    ASSERT_NE(poll_nav_job(again, true), nullptr);
    // One phase from the dropped build plus three from the new one.
    EXPECT_EQ(rig.double_build.phases_done(), 4);
    EXPECT_EQ(rig.double_build.builds(), 2);
}

TEST(NavJob, AMovedJobCarriesItsThreadAndAJobMovedOverAnotherAbandonsIt) {
    JobRig& rig = job_rig();
    rig.double_build.hold_phases();
    NavJob first = rig.spawn("Moved");
    rig.double_build.wait_until([](int builds, int) { return builds == 1; });
    NavJob moved = std::move(first);
    EXPECT_FALSE(first.running());
    EXPECT_TRUE(moved.running());
    // A ready job put over the running one abandons it: its build stops.
    moved = rig.spawn("Other");
    // The limit goes up only after the first job was replaced, so that build meets its stop in its
    // first phase and cannot finish.
    rig.double_build.allow_phases(INT_MAX);
    EXPECT_NE(poll_nav_job(moved, true), nullptr);
    testing::wait_until_idle(rig.registry);
    const std::lock_guard<std::mutex> hold(rig.registry.lock);
    // A single entry shows that the abandoned build stored no graph.
    ASSERT_EQ(rig.registry.finished.size(), 1u);
    EXPECT_EQ(rig.registry.finished[0].first.name, "other");
}

TEST(NavJob, AFailedBuildIsLoggedOnceWithoutWaitAndRaisedWithIt) {
    JobRig& rig = job_rig();
    rig.double_build.fail = true;
    {
        const brov::testing::LogCapture log("nav_job_failed.log");
        NavJob job = rig.spawn("Failing");
        job_wait_done(job);
        // The first poll to see the ended thread logs the failure, and the repeats must stay
        // silent.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(poll_nav_job(job, false), nullptr);
        EXPECT_FALSE(job.running());
        const std::string text = log.text();
        const std::string line = "the nav graph build panicked: bots go without one";
        ASSERT_NE(text.find(line), std::string::npos) << text;
        // The second search starts one character past the first match, so it finds a repeat of the
        // line if there is one.
        EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
        EXPECT_NE(text.find("WARN"), std::string::npos) << text;
    }
    NavJob job = rig.spawn("Failing");
    EXPECT_THROW((void)poll_nav_job(job, true), InternalError);
}

TEST(NavJob, TheJobsWorldClearsTheNonSolidEntitiesAndTheInputKeepsTheThreadsFalls) {
    JobRig& rig = job_rig();
    rig.double_build.phases = 0;
    LevelNavSource source = testing::door_room_source();
    // Entity 1 has a flag to clear, while 1000 lies past the flag list and is ignored.
    source.non_solid_entities = {1, 1000};
    // Set on the spawning thread, where the input is built, so the heights show up in the recorded
    // name.
    const ScopedFallHeights falls({200, 400});
    NavJob job = rig.spawn("Flags", source);
    ASSERT_NE(poll_nav_job(job, true), nullptr);
    const std::lock_guard<std::mutex> hold(rig.registry.lock);
    ASSERT_EQ(rig.registry.finished.size(), 1u);
    const NavJobInput& input = rig.registry.finished[0].first;
    EXPECT_EQ(input.name, "flags (falls 200 400)");
    ASSERT_GT(input.entity_flags.size(), 1u);
    EXPECT_EQ(input.entity_flags[0], 1);
    EXPECT_EQ(input.entity_flags[1], 0);
    // The host's own world is untouched.
    EXPECT_EQ(source.collision->submodel_enabled_at(1), 1);
}

TEST(Cod4BrushesLabel, EmptyForNoBrushesElseTheHashOfTheListsText) {
    EXPECT_EQ(cod4_brushes_label({}), "");
    const std::vector<world::ModelEntity> brushes{{1, 3, {1.5f, 0, -2}, {0, 90, 0}}, {2, 4, {}, {}}};
    const std::string text = brush_list_text(brushes);
    EXPECT_EQ(text,
              "[ModelEntity { model: 1, ordinal: 3, origin: [1.5, 0, -2], angles: [0, 90, 0] }, "
              "ModelEntity { model: 2, ordinal: 4, origin: [0, 0, 0], angles: [0, 0, 0] }]");
    std::string bytes = text;
    // The hash covers the text followed by one 0xFF byte. Hashing the text alone would give a
    // different label.
    bytes.push_back('\xFF');
    const std::uint64_t hash = siphash13({0, 0}, bytes.data(), bytes.size());
    EXPECT_EQ(cod4_brushes_label(brushes), fmt::format(" (brushes {:016x})", hash));
    EXPECT_EQ(cod4_brushes_label(brushes), cod4_brushes_label(brushes));
    std::vector<world::ModelEntity> moved = brushes;
    // A change of one coordinate, from 0 to 1, alters the text and with it the label.
    moved[1].origin[2] = 1;
    EXPECT_NE(cod4_brushes_label(moved), cod4_brushes_label(brushes));
}

}  // namespace
}  // namespace brov::nav
