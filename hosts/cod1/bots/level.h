#pragma once
// The bots' per-level state of the CoD1 server record: the navigation
// upkeep's record of the script brushes (the brush revision the graph was
// built for, a change waiting to hold still) and the handle of the rebuild
// job while one runs.
//
// A rebuild job runs on a thread of its own that the server never waits for:
// a level change must not stall on a graph build. So the handle shares with
// the thread, by `std::shared_ptr`, everything the thread touches (the stop
// flag, the delivered graph, and whatever inputs the work captured), and
// releasing it only asks the thread to stop, lets the graph go and detaches
// the thread; the thread ends on its own and frees what is left.
//
// The record's bot state also holds the bots' own memory of the level's
// objectives (bots/cod1/objective_memory.h); the record's headers outside
// hosts/cod1/bots/ reach it through this one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bots/cod1/objective_memory.h"
#include "bots/plan_input.h"
#include "bots/posts/posts_common.h"
#include "nav/job.h"

namespace brov::hosts::cod1 {

// What a rebuild job and its handle share. The graph's type is the
// navigation code's; the handle only holds and releases it.
struct NavRebuildShared {
    // Set once by the handle's release; the job polls it and gives up.
    std::atomic<std::uint8_t> stop{0};
    std::mutex mutex;
    // The graph the job delivered, under `mutex`; null until then.
    std::shared_ptr<const void> graph;
};

class NavRebuildJob {
public:
    // Runs `work` on a new thread with the shared part; the thread holds the
    // shared part and `work` (with what it captured) until it returns.
    static NavRebuildJob start(std::function<void(NavRebuildShared&)> work);
    // Holds a navigation job, whose own thread does the work; the release
    // abandons it.
    static NavRebuildJob over(nav::NavJob job);

    NavRebuildJob(NavRebuildJob&& other) noexcept;
    NavRebuildJob& operator=(NavRebuildJob&& other) noexcept;
    NavRebuildJob(const NavRebuildJob&) = delete;
    NavRebuildJob& operator=(const NavRebuildJob&) = delete;
    ~NavRebuildJob() { release(); }

    // Sets the stop flag, releases the delivered graph, if any, and lets the
    // thread go without waiting for it. A released (or moved-from) handle
    // does nothing.
    void release();
    bool held() const { return shared_ != nullptr || navigation_.has_value(); }
    // The delivered graph; null before delivery and after release.
    std::shared_ptr<const void> delivered_graph() const;
    // The navigation job held; null for a job started from work, and after
    // release.
    nav::NavJob* navigation() { return navigation_ ? &*navigation_ : nullptr; }
    const nav::NavJob* navigation() const { return navigation_ ? &*navigation_ : nullptr; }

private:
    NavRebuildJob(std::shared_ptr<NavRebuildShared> shared, std::thread thread)
        : shared_(std::move(shared)), thread_(std::move(thread)) {}
    explicit NavRebuildJob(nav::NavJob job) : navigation_(std::move(job)) {}

    std::shared_ptr<NavRebuildShared> shared_;
    std::thread thread_;
    std::optional<nav::NavJob> navigation_;
};

// A change of the level's brush revision that waits to hold still: the
// revision seen and the level time it was first seen at.
struct PendingBrushChange {
    std::uint32_t revision = 0;
    std::int32_t first_seen = 0;
};

struct ScriptBrushTracking {
    // The brush revision the current graph was built for; set when a load
    // or rebuild job starts.
    std::uint32_t built_revision = 0;
    std::optional<PendingBrushChange> pending;
    std::optional<NavRebuildJob> job;
    // The brushes followed and the nodes they cover; read for the bots'
    // avoid lists.
    bots::ScriptBrushTracker tracker;
};

// What the bots' deal keeps between frames: each retrieval objective's
// runner of the last frame (in objective order), and the guard posts'
// caches and per-bot post records.
struct BotDealStateCod1 {
    std::vector<std::optional<std::uint64_t>> retrieval_runner_picks;
    bots::posts::GuardPostState guard_posts;
};

struct BotsLevelStateCod1 {
    ScriptBrushTracking script_brushes;
    BotDealStateCod1 deal;
};

// Back to a level's start: nothing pending, no brush followed and a held
// rebuild job released without its graph installed; the built revision stays until the next load
// job sets it. The guard posts start empty; the runner picks are replaced
// by the next retrieval frame.
void reset_bots_level_state(BotsLevelStateCod1& bots);

}  // namespace brov::hosts::cod1
