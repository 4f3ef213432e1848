#pragma once
// The bots' per-level state of the CoD1 server record: the tracking of the
// script brushes whose changes ask for a navigation rebuild, and the handle
// of the rebuild job while one runs.
//
// A rebuild job runs on a thread of its own that the server never waits for:
// a level change must not stall on a graph build. So the handle shares with
// the thread, by `std::shared_ptr`, everything the thread touches (the stop
// flag, the delivered graph, and whatever inputs the work captured), and
// releasing it only asks the thread to stop, lets the graph go and detaches
// the thread; the thread ends on its own and frees what is left.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

    NavRebuildJob(NavRebuildJob&& other) noexcept = default;
    NavRebuildJob& operator=(NavRebuildJob&& other) noexcept;
    NavRebuildJob(const NavRebuildJob&) = delete;
    NavRebuildJob& operator=(const NavRebuildJob&) = delete;
    ~NavRebuildJob() { release(); }

    // Sets the stop flag, releases the delivered graph, if any, and lets the
    // thread go without waiting for it. A released (or moved-from) handle
    // does nothing.
    void release();
    bool held() const { return shared_ != nullptr; }
    // The delivered graph; null before delivery and after release.
    std::shared_ptr<const void> delivered_graph() const;

private:
    NavRebuildJob(std::shared_ptr<NavRebuildShared> shared, std::thread thread)
        : shared_(std::move(shared)), thread_(std::move(thread)) {}

    std::shared_ptr<NavRebuildShared> shared_;
    std::thread thread_;
};

struct ScriptBrushTracking {
    // The script brush models whose change waits for a rebuild.
    std::vector<std::uint32_t> pending;
    bool rebuilt = false;
    std::optional<NavRebuildJob> job;
};

struct BotsLevelStateCod1 {
    ScriptBrushTracking script_brushes;
};

// Back to a level's start: nothing pending, not rebuilt, and a held rebuild
// job released.
void reset_bots_level_state(BotsLevelStateCod1& bots);

}  // namespace brov::hosts::cod1
