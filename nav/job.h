#pragma once
// The navigation job: the background task that gets a level its graph
// without stalling a frame. Spawning (on the frame thread) copies the
// host's collision world and lists, builds the job input and either answers
// at once with a graph the process already holds or starts one job thread;
// the frame thread then polls the job once per frame. Dropping a job
// abandons it: its thread is detached and its build stops quietly at the
// next parallel phase.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "nav/graph.h"
#include "nav/job_thread.h"
#include "nav/level_source.h"
#include "nav/load_or_build.h"
#include "nav/parallel.h"
#include "nav/registry.h"
#include "world/entity_text.h"

namespace brov::nav {

// Where a job looks things up and what it builds with: the process's
// registry and the real build unless a test hands its own.
struct NavJobSeams {
    NavRegistry* registry = nullptr;
    NavGraphBuilder build;
};

class NavJob {
public:
    NavJob() = default;
    NavJob(NavJob&& other) noexcept;
    NavJob& operator=(NavJob&& other) noexcept;
    NavJob(const NavJob&) = delete;
    NavJob& operator=(const NavJob&) = delete;
    // Abandons the job.
    ~NavJob() { abandon(); }

    // Whether a thread is still to be joined.
    bool running() const { return thread_.has_value(); }
    // Whether the job's thread has ended (and a poll would join it).
    bool thread_done() const { return outcome_ && outcome_->done.load(std::memory_order_acquire); }

private:
    friend NavJob spawn_nav_job(std::string_view, const LevelNavSource&, std::uint8_t,
                                std::shared_ptr<const MantleSource>, std::shared_ptr<const MoveProbe>, bool,
                                const NavJobSeams&);
    friend std::shared_ptr<const NavGraph> poll_nav_job(NavJob& job, bool wait);
    void abandon();

    std::shared_ptr<NavJobState> state_;
    std::shared_ptr<const NavGraph> ready_;
    std::optional<std::thread> thread_;
    std::shared_ptr<NavJobOutcome> outcome_;
};

// Called on the frame thread. The job's world is a copy of the source's
// collision world with the solid flag of each of the source's non-solid
// entities cleared; the input records the thread's fall heights and, while
// it is built, `move_hook` as the thread's movement hook. Ready at once when
// the registry holds a graph for an equal input; else one job thread runs
// load-or-build. A thread the platform refuses is the internal error
// "failed to spawn thread".
NavJob spawn_nav_job(std::string_view label, const LevelNavSource& source, std::uint8_t move_flavour,
                     std::shared_ptr<const MantleSource> mantle_source, std::shared_ptr<const MoveProbe> move_hook,
                     bool lip, const NavJobSeams& seams = {});

// The graph once it is there, else none; with `wait` blocks until the job
// thread ends. A build that failed is raised again with `wait`; without it
// it is logged once as a warning and the job gives nothing from then on.
std::shared_ptr<const NavGraph> poll_nav_job(NavJob& job, bool wait);

// The script-brush list's debug text: each record with its fields, floats
// in their shortest form, so the same list gives the same text in every run.
std::string brush_list_text(std::span<const world::ModelEntity> brushes);

// The CoD4 label's script-brush part, also how the CoD4 bots notice that the
// brush set changed: empty for no brushes, else " (brushes {:016x})" with the
// SipHash-1-3 under zero keys of the list's debug text and the byte 0xFF.
std::string cod4_brushes_label(std::span<const world::ModelEntity> brushes);

}  // namespace brov::nav
