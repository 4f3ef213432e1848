/*
 * Runs load-or-build jobs against fresh registries with a build double that counts its runs, and
 * checks the outcome by how often the build ran, what the registry holds afterwards and which line
 * was logged. The tests cover where a graph comes from, how a failed or abandoned job ends, and
 * when a kept memo is reused. The last test leaves jobs aside and files memos directly. A second
 * registry within a test knows no finished graphs, which separates what the file provides from
 * what memory provides.
 */
#include "nav/load_or_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.h"
#include "nav/job_testing.h"
#include "nav/job_thread.h"
#include "nav/memo.h"
#include "nav/phases.h"
#include "nav/probe_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brov::nav {
namespace {

// A job context over the door room as a spawn would make it, with the key
// and path in `dir` when one is given.
NavJobContext load_build_job(const std::string& label, const std::optional<std::filesystem::path>& dir = {},
                             const LevelNavSource& source = testing::door_room_source()) {
    world::CollisionWorld snapshot = nav_job_world(source);
    NavJobContext job;
    // The input is taken from the snapshot before the snapshot is moved into the job. Its name is
    // the label in lower case, which is why a job labelled "Three" is looked for in the log as
    // "three".
    job.input = build_nav_job_input(label, snapshot, source, 0);
    job.snapshot = std::make_shared<const world::CollisionWorld>(std::move(snapshot));
    job.lists = std::make_shared<const LevelNavSource>(source);
    job.map_identity = source.map_identity;
    // Without a directory this comes out empty, and the job then neither reads nor writes a file.
    job.key_and_path = nav_cache_key_and_path_in(job.input, job.map_identity, dir, 7);
    return job;
}

std::size_t load_build_count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Only its presence matters to the tests: a mantle source that is not null turns the memo off,
// whatever it answers.
class NoMantles final : public MantleSource {
public:
    std::optional<math::Vec3> mantle_end(const world::CollisionWorld&, const math::Vec3&, float) const override {
        return std::nullopt;
    }
};

TEST(LoadOrBuild, ThreeEqualJobsTogetherBuildOnceAndShareOneGraph) {
    const brov::testing::LogCapture log("load_build_three.log");
    NavRegistry registry;
    testing::BuildDouble double_build;
    double_build.hold_phases();
    const NavJobContext job = load_build_job("Three");
    // Sized up front so that each thread writes its own element and the vector never reallocates
    // under them.
    std::vector<std::shared_ptr<const NavGraph>> graphs(3);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { graphs[0] = load_or_build_nav(registry, job, double_build.builder()); });
    // The first has claimed the input before the others start.
    double_build.wait_until([](int builds, int) { return builds == 1; });
    // These may reach the registry while the first still builds, and wait, or after it has
    // finished, and find the graph. The checks hold for both.
    for (int i = 1; i < 3; ++i)
        threads.emplace_back([&, i] { graphs[i] = load_or_build_nav(registry, job, double_build.builder()); });
    double_build.allow_phases(INT_MAX);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(double_build.builds(), 1);
    ASSERT_NE(graphs[0], nullptr);
    EXPECT_EQ(graphs[1], graphs[0]);
    EXPECT_EQ(graphs[2], graphs[0]);
    const std::string text = log.text();
    // Just the job that did the work logs the line, so one match means the other two took its
    // graph.
    EXPECT_EQ(load_build_count(text, "nav graph for three: 2 nodes, 2 edges, spacing 32, built in "), 1u) << text;
    EXPECT_NE(text.find("brov_server::nav::cache"), std::string::npos) << text;
    EXPECT_TRUE(registry.in_progress.empty());
}

TEST(LoadOrBuild, AFreshRegistryLoadsTheFileAndWithoutAPathNothingIsWritten) {
    const brov::testing::TempDir dir;
    testing::BuildDouble double_build;
    {
        NavRegistry first_run;
        const brov::testing::LogCapture log("load_build_first_run.log");
        (void)load_or_build_nav(first_run, load_build_job("Saved", dir.path()), double_build.builder());
        EXPECT_NE(log.text().find("nav graph for saved: 2 nodes, 2 edges, spacing 32, built in "), std::string::npos);
    }
    {
        // The new registry holds no finished graph and the build count stays at 1, so the graph
        // can only have come from the file.
        NavRegistry second_run;
        const brov::testing::LogCapture log("load_build_second_run.log");
        const auto graph = load_or_build_nav(second_run, load_build_job("Saved", dir.path()), double_build.builder());
        EXPECT_EQ(double_build.builds(), 1);
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->positions.size(), 2u);
        EXPECT_NE(log.text().find("nav graph for saved: 2 nodes, 2 edges, spacing 32, loaded in "), std::string::npos)
            << log.text();
    }
    const brov::testing::TempDir empty;
    NavRegistry registry;
    const brov::testing::LogCapture log("load_build_no_path.log");
    NavJobContext job = load_build_job("Unsaved");
    ASSERT_FALSE(job.key_and_path.has_value());
    const auto built = load_or_build_nav(registry, job, double_build.builder());
    EXPECT_EQ(double_build.builds(), 2);
    EXPECT_NE(log.text().find("nav graph for unsaved: 2 nodes, 2 edges, spacing 32, built in "), std::string::npos);
    // The second equal job takes the registry's graph and logs nothing.
    const std::size_t logged = log.text().size();
    EXPECT_EQ(load_or_build_nav(registry, job, double_build.builder()), built);
    EXPECT_EQ(double_build.builds(), 2);
    EXPECT_EQ(log.text().size(), logged);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

TEST(LoadOrBuild, TheTwentyFifthGraphPushesTheOldestOutAndItsFileIsReadAgain) {
    const brov::testing::TempDir dir;
    NavRegistry registry;
    testing::BuildDouble double_build;
    double_build.phases = 0;
    // The names map0 to map24 make twenty-five different inputs. With the first one pushed out, 24
    // remain and map1 is the oldest.
    for (int i = 0; i < 25; ++i)
        (void)load_or_build_nav(registry, load_build_job("map" + std::to_string(i), dir.path()), double_build.builder());
    EXPECT_EQ(double_build.builds(), 25);
    ASSERT_EQ(registry.finished.size(), NAV_REGISTRY_GRAPHS_KEPT);
    EXPECT_EQ(registry.finished.front().first.name, "map1");
    const brov::testing::LogCapture log("load_build_pushed_out.log");
    (void)load_or_build_nav(registry, load_build_job("map0", dir.path()), double_build.builder());
    // The registry has let map0 go but its file remains, so the count stays at 25. Filing it again
    // pushes out map1 and leaves map2 at the front.
    EXPECT_EQ(double_build.builds(), 25);
    EXPECT_NE(log.text().find("nav graph for map0: 2 nodes, 2 edges, spacing 32, loaded in "), std::string::npos)
        << log.text();
    EXPECT_EQ(registry.finished.back().first.name, "map0");
    EXPECT_EQ(registry.finished.front().first.name, "map2");
}

TEST(LoadOrBuild, AFailedBuildLeavesNoInProgressEntrySoALaterJobBuilds) {
    NavRegistry registry;
    testing::BuildDouble double_build;
    double_build.fail = true;
    const NavJobContext job = load_build_job("Fails");
    // The exception runs the claim's destructor on its way out, which empties the in-progress
    // list. Without that the second call below would wait for ever.
    EXPECT_THROW((void)load_or_build_nav(registry, job, double_build.builder()), InternalError);
    EXPECT_TRUE(registry.in_progress.empty());
    EXPECT_TRUE(registry.finished.empty());
    double_build.fail = false;
    EXPECT_NE(load_or_build_nav(registry, job, double_build.builder()), nullptr);
    EXPECT_EQ(double_build.builds(), 2);
}

TEST(LoadOrBuild, AnAbandonedBuildLeavesTheListsAsTheyWereAndSavesNothing) {
    const brov::testing::TempDir dir;
    NavRegistry registry;
    testing::BuildDouble double_build;
    const NavJobContext job = load_build_job("Abandoned", dir.path());
    auto state = std::make_shared<NavJobState>();
    // Set before the job starts, so the build unwinds before one phase is done. Memo and file are
    // written only after a build returns, so both stay absent.
    state->abandoned.store(1);
    {
        const ScopedNavJobState installed(state);
        EXPECT_THROW((void)load_or_build_nav(registry, job, double_build.builder()), NavJobCancelled);
    }
    EXPECT_EQ(double_build.phases_done(), 0);
    EXPECT_TRUE(registry.in_progress.empty());
    EXPECT_TRUE(registry.finished.empty());
    EXPECT_TRUE(registry.memos.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LoadOrBuild, OnlyAJobWithoutMantlesOrAMoveHookBuildsUnderAMemo) {
    testing::BuildDouble double_build;
    const auto hook = std::make_shared<testing::RecordingMoveHook>();
    struct Case {
        const char* name;
        bool mantles;
        bool hook;
    };
    // Either one is enough to switch the memo off, so each is tried alone and then both together.
    for (const Case& c : {Case{"mantles", true, false}, Case{"hook", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        NavRegistry registry;
        const brov::testing::LogCapture log("load_build_no_memo.log");
        NavJobContext job = load_build_job(c.name);
        if (c.mantles) job.mantle_source = std::make_shared<NoMantles>();
        if (c.hook) job.move_hook = hook;
        ASSERT_NE(load_or_build_nav(registry, job, double_build.builder()), nullptr);
        EXPECT_TRUE(registry.memos.empty());
        // The memo logs this line whenever its table is drained for keeping, so its absence shows
        // more than an empty registry does: no table was drained at all.
        EXPECT_EQ(log.text().find("nav memo:"), std::string::npos) << log.text();
    }
}

TEST(LoadOrBuild, ACod1RebuildAfterABrushWentNonSolidFindsTheFirstBuildsMemo) {
    NavRegistry registry;
    testing::BuildDouble double_build;
    double_build.phases = 0;
    LevelNavSource source = testing::door_room_source();
    {
        const brov::testing::LogCapture log("load_build_memo_first.log");
        (void)load_or_build_nav(registry, load_build_job("Rebuilt", {}, source), double_build.builder());
        // One entry of 72 bytes comes to 0 whole megabytes.
        EXPECT_NE(log.text().find("nav memo: 0 calls reused, 1 run, 1 kept in 0 MB"), std::string::npos) << log.text();
    }
    ASSERT_EQ(registry.memos.size(), 1u);
    // The change gives a different input, so the finished graph is not taken, while the memo's
    // identity stays the same and finds the first table.
    source.non_solid_entities = {1};
    const NavJobContext again = load_build_job("Rebuilt", {}, source);
    EXPECT_FALSE(again.input == load_build_job("Rebuilt").input);
    const brov::testing::LogCapture log("load_build_memo_again.log");
    (void)load_or_build_nav(registry, again, double_build.builder());
    EXPECT_EQ(double_build.builds(), 2);
    EXPECT_NE(log.text().find("nav memo: 1 calls reused, 0 run, 1 kept in 0 MB"), std::string::npos) << log.text();
    // The new memo took the old one's place.
    EXPECT_EQ(registry.memos.size(), 1u);
}

TEST(LoadOrBuild, AKeptMemoIsReusedOnlyUnderTheJobsVersionByteAndFalls) {
    testing::BuildDouble double_build;
    double_build.phases = 0;
    struct Case {
        const char* name;
        std::uint8_t variant;
        FallHeights falls;
        const char* line;
    };
    // The job runs with version byte 0 and default falls, so the first row matches. The other two
    // each differ in one respect, which is enough to make the build start from an empty memo.
    const Case cases[] = {
        {"same", 0, {}, "nav memo: 1 calls reused, 0 run"},
        {"other version byte", 2, {}, "nav memo: 0 calls reused, 1 run"},
        {"other falls", 0, {128, 300}, "nav memo: 0 calls reused, 1 run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavRegistry registry;
        const NavJobContext job = load_build_job("Versions");
        (void)load_or_build_nav(registry, job, double_build.builder());
        ASSERT_EQ(registry.memos.size(), 1u);
        auto changed = std::make_shared<KeptMemo>(*registry.memos[0].memo);
        changed->move_variant = c.variant;
        changed->fall_heights = c.falls;
        registry.memos[0].memo = changed;
        // Otherwise the second call would return the finished graph and never open a memo.
        registry.finished.clear();
        const brov::testing::LogCapture log("load_build_memo_versions.log");
        (void)load_or_build_nav(registry, job, double_build.builder());
        EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    }
}

TEST(NavRegistryMemos, TheOldestGoPastTheCapButTheNewestAlwaysStays) {
    NavRegistry registry;
    // The cap is three entries. One for "a" and two for "b" reach it exactly and both stay, so a
    // total equal to the cap is still allowed.
    registry.memo_bytes_cap = 3 * NAV_MEMO_ENTRY_BYTES;
    const auto memo_of = [](std::size_t entries) {
        auto memo = std::make_shared<KeptMemo>();
        memo->entries.resize(entries);
        return std::shared_ptr<const KeptMemo>(memo);
    };
    const auto identity = [](const char* name) {
        NavJobInput key;
        key.name = name;
        return memo_world_identity(key);
    };
    keep_memo(registry, identity("a"), memo_of(1));
    keep_memo(registry, identity("b"), memo_of(2));
    ASSERT_EQ(registry.memos.size(), 2u);
    // Filed again under "a": the old "a" goes, the new one is newest.
    keep_memo(registry, identity("a"), memo_of(1));
    ASSERT_EQ(registry.memos.size(), 2u);
    EXPECT_EQ(registry.memos[0].identity.name, "b");
    // One more entry passes the cap: the oldest goes.
    keep_memo(registry, identity("c"), memo_of(1));
    ASSERT_EQ(registry.memos.size(), 2u);
    // Two for "b", one for "a" and one for "c" make 4, over the cap of 3. Dropping "b" leaves 2,
    // so "a" survives.
    EXPECT_EQ(registry.memos[0].identity.name, "a");
    // A memo past the cap on its own stays, alone.
    keep_memo(registry, identity("huge"), memo_of(4));
    ASSERT_EQ(registry.memos.size(), 1u);
    EXPECT_EQ(registry.memos[0].identity.name, "huge");
}

}  // namespace
}  // namespace brov::nav
