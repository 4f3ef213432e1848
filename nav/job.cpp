/*
 * Runs a graph build in the background and hands its result to the thread that polls. Spawning
 * copies what the build needs, makes the job input and looks it up in the registry; on a hit the
 * handle is ready and no thread starts. Otherwise a thread works on shared state and leaves a
 * graph or an error in the outcome, which the poll collects after joining. Because the handle and
 * the thread share ownership of that state, an abandoned thread can outlive its handle.
 */
#include "nav/job.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "base/float_text.h"
#include "base/hash.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "nav/cache_key.h"
#include "nav/job_input.h"
#include "nav/job_thread.h"
#include "nav/probe_params.h"

namespace brov::nav {

// A moved-from optional thread stays engaged with an empty thread, so the
// moves empty it themselves.
NavJob::NavJob(NavJob&& other) noexcept
    : state_(std::move(other.state_)),
      ready_(std::move(other.ready_)),
      thread_(std::move(other.thread_)),
      outcome_(std::move(other.outcome_)) {
    other.thread_.reset();
}

NavJob& NavJob::operator=(NavJob&& other) noexcept {
    // Without this check a self-move would abandon the job's own work.
    if (this != &other) {
        // The old thread must be let go first: assigning over a std::thread that is still joinable
        // ends the process.
        abandon();
        state_ = std::move(other.state_);
        ready_ = std::move(other.ready_);
        thread_ = std::move(other.thread_);
        other.thread_.reset();
        outcome_ = std::move(other.outcome_);
    }
    return *this;
}

void NavJob::abandon() {
    // Relaxed order is enough, as the flag is only a request to stop and publishes no other data.
    if (state_) state_->abandoned.store(1, std::memory_order_relaxed);
    ready_.reset();
    if (thread_) {
        // Detached and not joined, so dropping a job does not wait for its build.
        if (thread_->joinable()) thread_->detach();
        thread_.reset();
    }
    outcome_.reset();
}

NavJob spawn_nav_job(std::string_view label, const LevelNavSource& source, std::uint8_t move_flavour,
                     std::shared_ptr<const MantleSource> mantle_source, std::shared_ptr<const MoveProbe> move_hook,
                     bool lip, const NavJobSeams& seams) {
    NavRegistry& registry = seams.registry ? *seams.registry : nav_registry();
    auto snapshot = std::make_shared<const world::CollisionWorld>(nav_job_world(source));
    NavJobContext job;
    {
        // The input takes its hook identity from the calling thread's hook, so the hook is
        // installed just while the input is built.
        const ScopedMoveHook hook(move_hook);
        job.input = build_nav_job_input(label, *snapshot, source, move_flavour, {mantle_source != nullptr, lip});
    }
    NavJob handle;
    handle.state_ = std::make_shared<NavJobState>();
    {
        // Held for the lookup only, and released before the thread starts.
        const std::lock_guard<std::mutex> hold(registry.lock);
        if (auto graph = find_finished_graph(registry, job.input)) {
            handle.ready_ = std::move(graph);
            return handle;
        }
    }
    // The job gets its own copy of the lists, since the caller's source need not live as long as
    // the thread. The world travels separately, as the snapshot.
    auto lists = std::make_shared<LevelNavSource>();
    lists->seed_points = source.seed_points;
    lists->no_go_volumes = source.no_go_volumes;
    lists->non_solid_entities = source.non_solid_entities;
    lists->bound_points = source.bound_points;
    lists->fill_regions = source.fill_regions;
    lists->map_identity = source.map_identity;
    job.snapshot = std::move(snapshot);
    job.lists = std::move(lists);
    job.map_identity = source.map_identity;
    job.mantle_source = std::move(mantle_source);
    job.lip = lip;
    job.move_flavour = move_flavour;
    job.move_hook = std::move(move_hook);
    // Made before the thread, because a poll reads the outcome whenever a thread is set.
    handle.outcome_ = std::make_shared<NavJobOutcome>();
    try {
        // The fall heights belong to the calling thread, so they are read here and passed by
        // value. The registry goes as a plain pointer and must outlive the thread, even an
        // abandoned one.
        handle.thread_.emplace(nav_job_thread_entry, std::move(job), handle.state_, thread_fall_heights(), &registry,
                               seams.build, handle.outcome_);
    } catch (const std::system_error&) {
        internal_error("failed to spawn thread");
    }
    return handle;
}

std::shared_ptr<const NavGraph> poll_nav_job(NavJob& job, bool wait) {
    if (job.thread_ && (wait || job.outcome_->done.load(std::memory_order_acquire))) {
        // Thread and outcome are taken out of the job before the error is looked at, so after a
        // rethrow or a warning the job no longer counts as running and later polls give null.
        std::thread thread = std::move(*job.thread_);
        job.thread_.reset();
        thread.join();
        const std::shared_ptr<NavJobOutcome> outcome = std::move(job.outcome_);
        if (outcome->error) {
            if (wait) std::rethrow_exception(outcome->error);
            log::warn(NAV_CACHE_LOG_TARGET, "the nav graph build panicked: bots go without one");
        } else {
            job.ready_ = outcome->graph;
        }
    }
    return job.ready_;
}

// List order is part of the text: the same brushes in another order give other text and another
// label. An empty list gives a bare pair of brackets.
std::string brush_list_text(std::span<const world::ModelEntity> brushes) {
    const auto vec = [](const math::Vec3& v) {
        return fmt::format("[{}, {}, {}]", float_text(v[0]), float_text(v[1]), float_text(v[2]));
    };
    std::string text = "[";
    for (std::size_t i = 0; i < brushes.size(); ++i) {
        const world::ModelEntity& b = brushes[i];
        if (i > 0) text += ", ";
        text += fmt::format("ModelEntity {{ model: {}, ordinal: {}, origin: {}, angles: {} }}", b.model, b.ordinal,
                            vec(b.origin), vec(b.angles));
    }
    text += "]";
    return text;
}

std::string cod4_brushes_label(std::span<const world::ModelEntity> brushes) {
    if (brushes.empty()) return {};
    return fmt::format(" (brushes {:016x})", hash_str_default(brush_list_text(brushes)));
}

}  // namespace brov::nav
