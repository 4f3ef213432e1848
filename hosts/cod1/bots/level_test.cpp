/*
 * Checks that letting go of a rebuild job's handle stops the job and frees its graph without
 * waiting for the thread, be it by `release`, a level start or the end of the server record. The
 * probe job delivers a graph, waits for the stop flag and then stands at a gate that the test
 * opens. A weak pointer tells whether the graph is gone, and `finished` still being false tells
 * that nobody waited for the thread.
 */
#include "hosts/cod1/bots/level.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state_testing.h"

namespace brov::hosts::cod1 {
namespace {

// Generous bounds: a correct job passes each wait at once, and a broken one
// ends the test instead of hanging it.
constexpr auto WAIT_BOUND = std::chrono::seconds(20);

// Asks `done` before it looks at the clock or sleeps, so a condition that already holds passes at
// once. Running out of time gives false; the probe job ignores that and goes on, so its thread
// ends even when a test fails.
template <typename Done>
bool wait_for(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + WAIT_BOUND;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a test job reports, shared with its thread as the job's inputs are.
struct Probe {
    std::atomic<bool> delivered{false};
    std::atomic<bool> saw_stop{false};
    std::atomic<bool> gate{false};
    std::atomic<bool> finished{false};
};

// Delivers `graph`, waits for the stop flag, then for the test's gate, and
// finishes. A release that waited for the thread would return only after
// the gate's bound ran out, with the job finished.
NavRebuildJob start_probe_job(std::shared_ptr<Probe> probe, std::shared_ptr<const int> graph) {
    return NavRebuildJob::start([probe, graph = std::move(graph)](NavRebuildShared& shared) mutable {
        {
            std::lock_guard lock(shared.mutex);
            // Moved out of the closure, which is why the lambda is `mutable`: a copy kept there
            // would hold the graph for as long as the thread runs, and the weak pointers would not
            // expire on release.
            shared.graph = std::move(graph);
        }
        // Set only after the graph is stored, so a test that sees it true can read the graph.
        probe->delivered = true;
        wait_for([&] { return shared.stop.load() != 0; });
        probe->saw_stop = shared.stop.load() != 0;
        wait_for([&] { return probe->gate.load(); });
        probe->finished = true;
    });
}

TEST(NavRebuildJob, ReleaseStopsTheJobDropsTheGraphAndDoesNotWait) {
    auto probe = std::make_shared<Probe>();
    auto graph = std::make_shared<const int>(42);
    std::weak_ptr<const int> watch = graph;
    // The test gives its own reference away, so `watch` follows what the job and its handle hold
    // and nothing else.
    NavRebuildJob job = start_probe_job(probe, std::move(graph));
    ASSERT_TRUE(wait_for([&] { return probe->delivered.load(); }));
    EXPECT_EQ(job.delivered_graph().get(), watch.lock().get());

    job.release();
    EXPECT_FALSE(job.held());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(job.delivered_graph(), nullptr);
    EXPECT_FALSE(probe->finished.load());

    probe->gate = true;
    EXPECT_TRUE(wait_for([&] { return probe->finished.load(); }));
    EXPECT_TRUE(probe->saw_stop.load());
    job.release();  // a released handle does nothing
}

TEST(NavRebuildJob, AMovedHandleReleasesOnce) {
    auto probe = std::make_shared<Probe>();
    std::optional<NavRebuildJob> first = start_probe_job(probe, std::make_shared<const int>(1));
    NavRebuildJob second = std::move(*first);
    // Destroys the moved-from handle. It must not touch the stop flag, which now belongs to
    // `second`; the job would otherwise see a stop before `second` is released.
    first.reset();
    ASSERT_TRUE(wait_for([&] { return probe->delivered.load(); }));
    EXPECT_TRUE(second.held());
    EXPECT_FALSE(probe->saw_stop.load());
    second.release();
    probe->gate = true;
    EXPECT_TRUE(wait_for([&] { return probe->finished.load(); }));
    EXPECT_TRUE(probe->saw_stop.load());
}

TEST(BotsLevelStateCod1, ALevelStartReleasesAHeldJob) {
    testing::RecordedServer r = testing::recorded_server();
    auto probe = std::make_shared<Probe>();
    auto graph = std::make_shared<const int>(7);
    std::weak_ptr<const int> watch = graph;
    r.server.bots.level.script_brushes.job = start_probe_job(probe, std::move(graph));
    ASSERT_TRUE(wait_for([&] { return probe->delivered.load(); }));

    // The level start has to drop the held job although its thread still stands at the gate: the
    // optional is empty and the graph gone while `finished` is false.
    level_bots_start_cod1(r.server, testing::empty_level_world());
    EXPECT_FALSE(r.server.bots.level.script_brushes.job.has_value());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(probe->finished.load());
    probe->gate = true;
    EXPECT_TRUE(wait_for([&] { return probe->finished.load(); }));
    EXPECT_TRUE(probe->saw_stop.load());
}

TEST(BotsLevelStateCod1, ALevelStartEmptiesTheGuardPostsAndKeepsTheRunnerPicks) {
    testing::RecordedServer r = testing::recorded_server();
    BotDealStateCod1& deal = r.server.bots.level.deal;
    deal.guard_posts.graph_identity = 3;
    deal.guard_posts.memory[1] = bots::posts::GuardPostMemory{};
    deal.retrieval_runner_picks = {std::optional<std::uint64_t>(2)};
    level_bots_start_cod1(r.server, testing::empty_level_world());
    EXPECT_FALSE(deal.guard_posts.graph_identity.has_value());
    EXPECT_TRUE(deal.guard_posts.memory.empty());
    // The next retrieval frame replaces them; another gametype keeps them.
    EXPECT_EQ(deal.retrieval_runner_picks, (std::vector<std::optional<std::uint64_t>>{2}));
}

TEST(BotsLevelStateCod1, ReleasingTheRecordReleasesAHeldJob) {
    auto probe = std::make_shared<Probe>();
    auto graph = std::make_shared<const int>(7);
    std::weak_ptr<const int> watch = graph;
    {
        // The record lives only in this block. Its end destroys the held handle, whose destructor
        // releases the job; the probe survives because the test and the thread share it.
        testing::RecordedServer r = testing::recorded_server();
        r.server.bots.level.script_brushes.job = start_probe_job(probe, std::move(graph));
        ASSERT_TRUE(wait_for([&] { return probe->delivered.load(); }));
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(probe->finished.load());
    probe->gate = true;
    EXPECT_TRUE(wait_for([&] { return probe->finished.load(); }));
    EXPECT_TRUE(probe->saw_stop.load());
}

}  // namespace
}  // namespace brov::hosts::cod1
