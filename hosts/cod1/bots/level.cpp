/*
 * Starts, moves and lets go of the handle of a rebuild job, and puts a level's bot state back to
 * its start. A handle comes either from `start`, with a thread and a shared part, or from `over`,
 * with a navigation job. `release` covers both kinds, and move assignment, destruction and the
 * level reset all go through it.
 */
#include "hosts/cod1/bots/level.h"

#include <utility>

namespace brov::hosts::cod1 {

NavRebuildJob NavRebuildJob::start(std::function<void(NavRebuildShared&)> work) {
    auto shared = std::make_shared<NavRebuildShared>();
    std::thread thread([shared, work = std::move(work)] { work(*shared); });
    return NavRebuildJob(std::move(shared), std::move(thread));
}

// A moved-from optional stays engaged, so the move empties it itself.
NavRebuildJob::NavRebuildJob(NavRebuildJob&& other) noexcept
    : shared_(std::move(other.shared_)), thread_(std::move(other.thread_)), navigation_(std::move(other.navigation_)) {
    other.navigation_.reset();
}

NavRebuildJob NavRebuildJob::over(nav::NavJob job) { return NavRebuildJob(std::move(job)); }

NavRebuildJob& NavRebuildJob::operator=(NavRebuildJob&& other) noexcept {
    if (this != &other) {
        // The old job goes first: assigning to a `std::thread` that is still joinable ends the
        // program.
        release();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
        navigation_ = std::move(other.navigation_);
        other.navigation_.reset();
    }
    return *this;
}

void NavRebuildJob::release() {
    if (shared_) {
        shared_->stop.store(1, std::memory_order_release);
        std::shared_ptr<const void> graph;
        {
            std::lock_guard lock(shared_->mutex);
            graph = std::move(shared_->graph);
        }
        // The graph goes outside the lock: its destructor may be long.
        graph.reset();
        shared_.reset();
    }
    // A joinable `std::thread` may not be destroyed, so it is detached here; a moved-from or
    // default one is not joinable and is skipped.
    if (thread_.joinable()) thread_.detach();
    navigation_.reset();
}

std::shared_ptr<const void> NavRebuildJob::delivered_graph() const {
    if (!shared_) return nullptr;
    std::lock_guard lock(shared_->mutex);
    return shared_->graph;
}

void reset_bots_level_state(BotsLevelStateCod1& bots) {
    ScriptBrushTracking& tracking = bots.script_brushes;
    tracking.pending.reset();
    tracking.job.reset();
    bots::reset_script_brush_tracker(tracking.tracker);
    bots.deal.guard_posts = bots::posts::GuardPostState{};
}

}  // namespace brov::hosts::cod1
