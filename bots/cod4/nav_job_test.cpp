/*
 * Tests the environment switch, the job's label and cache file name, and the per-tick step from
 * first gather to reset. A build double stands in for the graph build and counts its runs, and
 * each rig has its own registry, so tests do not see each other's jobs. Most tests wait for the
 * job so that one call shows the full result; the background test holds the build to look at the
 * ticks in between. Each test pins the environment variable where its outcome depends on it.
 */
#include "bots/cod4/nav_job.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "base/internal_error.h"
#include "nav/cache_key.h"
#include "nav/job_testing.h"

namespace brov::bots::cod4 {
namespace {

// Sets `BR_NAV_COD4` (or unsets it) for the scope's life.
class Cod4NavEnv {
public:
    explicit Cod4NavEnv(const char* value) {
        // Copied into a string before the change, since `setenv` may invalidate the pointer
        // `getenv` returned.
        if (const char* old = std::getenv("BR_NAV_COD4")) previous_ = old;
        if (value) ::setenv("BR_NAV_COD4", value, 1);
        else ::unsetenv("BR_NAV_COD4");
    }
    ~Cod4NavEnv() {
        // Restores the earlier value, or unsets the variable if there was none, so one test's
        // setting does not reach the next.
        if (previous_) ::setenv("BR_NAV_COD4", previous_->c_str(), 1);
        else ::unsetenv("BR_NAV_COD4");
    }

private:
    std::optional<std::string> previous_;
};

// `level` holds a reference to this rig's own `source`, so `source` must be declared first, and a
// copied rig would still refer to the first one's source.
struct Cod4JobRig {
    nav::NavRegistry registry;
    nav::testing::BuildDouble double_build;
    nav::LevelNavSource source = nav::testing::door_room_source();
    Cod4NavLevel level{source, {}, {source.collision, {}, {}}, {}};
    Cod4JobRig() { double_build.phases = 0; }

    // The input of the job the level's start made.
    nav::NavJobInput started(std::string_view map, std::string_view brushes = "") {
        nav::NavJob job = start_cod4_nav_job(map, brushes, level, {&registry, double_build.builder()});
        (void)nav::poll_nav_job(job, true);
        const std::lock_guard<std::mutex> hold(registry.lock);
        return registry.finished.back().first;
    }
};

TEST(ReadNavCod4Env, OnlyExactlyOneGivesTheCod4Move) {
    Cod4JobRig rig;
    struct Case {
        const char* value;
        bool hook;
    };
    // The near misses cover a trailing blank, a leading zero, a word and an empty value; a looser
    // parse would accept some of them.
    for (const Case& c : {Case{nullptr, false}, Case{"1 ", false}, Case{"true", false}, Case{"", false},
                          Case{"01", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const Cod4NavEnv env(c.value);
        const auto hook = read_nav_cod4_env(rig.level);
        EXPECT_EQ(hook != nullptr, c.hook);
        if (hook) {
            // `rfind` from position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(hook->key().rfind("cod4 ", 0), 0u);
        }
    }
}

TEST(StartCod4NavJob, NamesTheJobWithItsFallsMantlesAndNoLipAndPutsTheFallsBack) {
    const Cod4NavEnv env(nullptr);
    Cod4JobRig rig;
    // Values unlike the job's 128 and 300, so a missing restore would show.
    const nav::ScopedFallHeights own({200, 400});
    const nav::NavJobInput input = rig.started("MP_Demo", " (brushes 00000000000000ab)");
    // The rig's ledge probe has no drop walk: it finds no ledge to mantle.
    EXPECT_EQ(input.name, "cod4 mp_demo (brushes 00000000000000ab) (falls 128 300) (no lip)");
    EXPECT_EQ(input.move_flavour, 1);
    EXPECT_FALSE(input.hook_identity.has_value());
    EXPECT_EQ(nav::thread_fall_heights(), (nav::FallHeights{200, 400}));
    EXPECT_EQ(rig.started("mp_demo").name, "cod4 mp_demo (falls 128 300) (no lip)");
    // A drop walk that finds nothing still adds "(mantles)": the label follows whether one is set,
    // not what it returns.
    rig.level.ledge.drop = [](const math::Vec3&, float, float, const world::CollisionWorld&, const nav::MoveParams&,
                              std::int32_t) { return std::optional<math::Vec3>(); };
    EXPECT_EQ(rig.started("mp_demo").name, "cod4 mp_demo (falls 128 300) (mantles) (no lip)");
    // The file name keeps the label's first 48 characters, blanks and brackets as '_'.
    const auto path = nav::nav_cache_key_and_path_in(input, 0x5eed, std::filesystem::path("/cache"), 7);
    ASSERT_TRUE(path.has_value());
    const std::string file = path->path.filename().string();
    // Cuts off the last dash and what follows. The 48 characters end inside the falls: "(falls 128
    // 300)" keeps only the "1" of 128.
    EXPECT_EQ(file.substr(0, file.rfind('-')), "cod4_mp_demo__brushes_00000000000000ab___falls_1");
}

TEST(StartCod4NavJob, TheCod4MoveChangesTheFilesHashNotItsName) {
    Cod4JobRig rig;
    nav::NavJobInput plain;
    nav::NavJobInput hooked;
    {
        // Set but not exactly "1", so this job runs without the hook.
        const Cod4NavEnv env("1 ");
        plain = rig.started("mp_demo");
    }
    {
        const Cod4NavEnv env("1");
        hooked = rig.started("mp_demo");
    }
    ASSERT_TRUE(hooked.hook_identity.has_value());
    EXPECT_EQ(hooked.name, plain.name);
    const auto path_of = [](const nav::NavJobInput& input) {
        return nav::nav_cache_key_and_path_in(input, 0x5eed, std::filesystem::path("/cache"), 7)->path.filename().string();
    };
    const std::string a = path_of(plain);
    const std::string b = path_of(hooked);
    // Equal up to the last dash and different as a whole, so the hook shows only in the part after
    // it and the two builds do not share a file.
    EXPECT_EQ(a.substr(0, a.rfind('-')), b.substr(0, b.rfind('-')));
    EXPECT_NE(a, b);
}

// A CoD4 level's tick over the door room, with a gatherer that counts its
// calls. Kept for the process: a job thread may outlive its test.
struct Cod4TickRig {
    nav::NavRegistry registry;
    nav::testing::BuildDouble double_build;
    std::vector<world::ModelEntity> brushes{{1, 3, {0, 0, 0}, {0, 0, 0}}};
    int gathered = 0;
    nav::BotNavState state;
    // The rig's polls wait, so a tick that starts a job ends with its graph;
    // the background poll has its own test.
    Cod4TickRig() {
        double_build.phases = 0;
        state.nav_background = false;
    }

    // The tick views the rig's `brushes` and its gatherer captures `this`, so the rig must stay in
    // place while the tick is used. An edit to `brushes` shows in the next tick made.
    Cod4NavTick tick(std::int32_t level_time, bool with_assets = true) {
        Cod4NavTick t;
        t.level_time = level_time;
        t.map_name = "mp_door";
        t.brushes = brushes;
        // A new handle each time: a changed handle alone must not cause another gather while a
        // source is held.
        if (with_assets) t.asset_handle = std::make_shared<const int>(1);
        t.gather = [this](const std::shared_ptr<const void>&, std::span<const world::SpawnArgs>,
                          std::vector<world::ModelEntity>) {
            ++gathered;
            return std::make_shared<const nav::LevelNavSource>(nav::testing::door_room_source());
        };
        t.seams = {&registry, double_build.builder()};
        return t;
    }
};

Cod4TickRig& cod4_tick_rig() {
    // A deque keeps references to its elements valid when it grows at the end, so earlier rigs
    // stay put while later tests add theirs.
    static std::deque<Cod4TickRig> rigs;
    return rigs.emplace_back();
}

TEST(StartNavJobCod4, LevelTimeZeroOrNoAssetsGathersNothingAndStartsNothing) {
    const Cod4NavEnv env(nullptr);
    Cod4TickRig& rig = cod4_tick_rig();
    // Level time zero, a negative level time, and a running level without assets.
    for (const auto& [time, assets] : {std::pair{0, true}, std::pair{-50, true}, std::pair{50, false}}) {
        SCOPED_TRACE(time);
        start_nav_job_cod4(rig.state, rig.tick(time, assets));
        EXPECT_EQ(rig.gathered, 0);
        EXPECT_EQ(rig.state.cod4_nav_source, nullptr);
        EXPECT_FALSE(rig.state.nav_job.has_value());
        EXPECT_EQ(rig.state.nav_graph, nullptr);
    }
    EXPECT_EQ(rig.double_build.builds(), 0);
}

TEST(StartNavJobCod4, KeepsTheGraphForTheSameBrushesAndStartsAgainForNewOnes) {
    const Cod4NavEnv env(nullptr);
    Cod4TickRig& rig = cod4_tick_rig();
    start_nav_job_cod4(rig.state, rig.tick(50));
    EXPECT_EQ(rig.gathered, 1);
    // The first poll waited: the graph is there when the step returns.
    const auto first = rig.state.nav_graph;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rig.state.cod4_brush_key, nav::cod4_brushes_label(rig.brushes));
    EXPECT_NE(rig.state.cod4_asset_handle, nullptr);
    EXPECT_EQ(rig.state.nav_generation, 0u);

    // The brushes are unchanged, so the recheck clears its flag and keeps graph, generation and
    // source.
    rig.state.cod4_brush_recheck = true;
    start_nav_job_cod4(rig.state, rig.tick(100));
    EXPECT_FALSE(rig.state.cod4_brush_recheck);
    EXPECT_EQ(rig.state.nav_graph, first);
    EXPECT_EQ(rig.state.nav_generation, 0u);
    EXPECT_EQ(rig.gathered, 1);

    // A recheck waits for the level to run.
    rig.brushes[0].origin[2] = 64;
    rig.state.cod4_brush_recheck = true;
    start_nav_job_cod4(rig.state, rig.tick(0));
    EXPECT_TRUE(rig.state.cod4_brush_recheck);
    EXPECT_EQ(rig.state.nav_graph, first);

    // One tick does the whole cycle: it drops the old source, resets the state, gathers, starts a
    // second job and waits for its graph.
    start_nav_job_cod4(rig.state, rig.tick(150));
    EXPECT_EQ(rig.state.nav_generation, 1u);
    EXPECT_EQ(rig.gathered, 2);
    EXPECT_EQ(rig.state.cod4_brush_key, nav::cod4_brushes_label(rig.brushes));
    ASSERT_NE(rig.state.nav_graph, nullptr);
    EXPECT_NE(rig.state.nav_graph, first);
    EXPECT_EQ(rig.double_build.builds(), 2);
    const std::lock_guard<std::mutex> hold(rig.registry.lock);
    ASSERT_EQ(rig.registry.finished.size(), 2u);
    // Only the start is compared, because the falls and other marks follow the brush label.
    EXPECT_EQ(rig.registry.finished[1].first.name.rfind("cod4 mp_door" + rig.state.cod4_brush_key, 0), 0u);
}

TEST(StartNavJobCod4, WithTheBackgroundFlagTheTickNeverWaitsAndTheGraphComesOnALaterTick) {
    const Cod4NavEnv env(nullptr);
    Cod4TickRig& rig = cod4_tick_rig();
    rig.state.nav_background = true;
    rig.double_build.phases = 1;
    // Holds the build in its single phase, so the job is surely still running when the first two
    // ticks are checked.
    rig.double_build.hold_phases();
    start_nav_job_cod4(rig.state, rig.tick(50));
    ASSERT_TRUE(rig.state.nav_job.has_value());
    EXPECT_TRUE(rig.state.nav_job->running());
    EXPECT_EQ(rig.state.nav_graph, nullptr);
    // This tick finds the job unfinished and returns without a graph; the build count at the end
    // shows that it started no second one.
    start_nav_job_cod4(rig.state, rig.tick(100));
    EXPECT_EQ(rig.state.nav_graph, nullptr);
    // Must come before the loop below, which would otherwise spin forever on a held build.
    rig.double_build.allow_phases(INT_MAX);
    while (!rig.state.nav_job->thread_done()) std::this_thread::yield();
    // The thread is done by now, so even a poll that does not wait can take the graph.
    start_nav_job_cod4(rig.state, rig.tick(150));
    EXPECT_NE(rig.state.nav_graph, nullptr);
    EXPECT_EQ(rig.double_build.builds(), 1);
    EXPECT_EQ(rig.gathered, 1);
}

TEST(StartNavJobCod4, AFailedBuildIsRaisedOnceAndNotStartedAgainBeforeAReset) {
    const Cod4NavEnv env(nullptr);
    Cod4TickRig& rig = cod4_tick_rig();
    rig.double_build.fail = true;
    // The throw leaves the step before the graph is assigned, but the job was already stored in
    // the state.
    EXPECT_THROW(start_nav_job_cod4(rig.state, rig.tick(50)), InternalError);
    EXPECT_EQ(rig.state.nav_graph, nullptr);
    // Polls the same failed job: no second throw, no graph and still one build.
    start_nav_job_cod4(rig.state, rig.tick(100));
    EXPECT_EQ(rig.state.nav_graph, nullptr);
    EXPECT_EQ(rig.double_build.builds(), 1);
    // The reset is what permits a new start, so with the failure switched off the next tick builds
    // a second time and gets its graph.
    nav::reset_bot_nav_state(rig.state);
    rig.double_build.fail = false;
    start_nav_job_cod4(rig.state, rig.tick(150));
    EXPECT_NE(rig.state.nav_graph, nullptr);
    EXPECT_EQ(rig.double_build.builds(), 2);
}

}  // namespace
}  // namespace brov::bots::cod4
