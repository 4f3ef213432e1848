/*
 * Turns a job into one shared graph without letting equal jobs do the work twice. A job first
 * takes a finished graph or claims its input under the registry's lock, then reads or builds with
 * the lock released, and files the result under the lock before the claim is dropped. A build
 * without a mantle source or move hook also looks for the kept memo of an earlier build. The job
 * context has to outlive the call, because the claim and the build arguments refer into it.
 */
#include "nav/load_or_build.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "base/float_text.h"
#include "base/log.h"
#include "nav/build.h"
#include "nav/disk.h"
#include "nav/memo.h"
#include "nav/probe_params.h"

namespace brov::nav {

NavGraph build_nav_graph_from(const NavBuildArgs& args) {
    std::vector<FillRegion> regions;
    regions.reserve(args.lists.fill_regions.size());
    for (const NavBox& box : args.lists.fill_regions) regions.push_back({box.mins, box.maxs});
    return build_nav_graph(args.world, args.lists.seed_points, args.lists.bound_points, regions,
                           args.lists.no_go_volumes, args.mantle_source, args.lip);
}

namespace {

// Takes the job's input off the in-progress list and wakes every waiter,
// however the job ends.
class InProgressEntry {
public:
    InProgressEntry(NavRegistry& registry, const NavJobInput& input) : registry_(registry), input_(input) {}
    ~InProgressEntry() {
        {
            const std::lock_guard<std::mutex> hold(registry_.lock);
            auto& list = registry_.in_progress;
            list.erase(std::remove(list.begin(), list.end(), input_), list.end());
        }
        registry_.changed.notify_all();
    }
    InProgressEntry(const InProgressEntry&) = delete;
    InProgressEntry& operator=(const InProgressEntry&) = delete;

private:
    NavRegistry& registry_;
    const NavJobInput& input_;
};

// The registry's graph for the input once no equal job works on it, or none
// after the input was entered as in progress.
std::shared_ptr<const NavGraph> finished_or_claim(NavRegistry& registry, const NavJobInput& input) {
    std::unique_lock<std::mutex> hold(registry.lock);
    // Each wake-up looks again from the start. After a success the waiter finds the graph; after a
    // failure there is neither graph nor claim, so the first waiter to get the lock claims the
    // input and the rest go back to waiting.
    for (;;) {
        if (auto graph = find_finished_graph(registry, input)) return graph;
        const auto& list = registry.in_progress;
        if (std::find(list.begin(), list.end(), input) == list.end()) break;
        registry.changed.wait(hold);
    }
    registry.in_progress.push_back(input);
    return nullptr;
}

std::size_t nav_edge_count(const NavGraph& graph) {
    std::size_t edges = 0;
    for (const auto& list : graph.edges) edges += list.size();
    return edges;
}

NavGraph build_for_job(NavRegistry& registry, const NavJobContext& job, const NavGraphBuilder& build) {
    const bool no_memo = job.mantle_source != nullptr || job.move_hook != nullptr;
    // The memo is filed under its own key rather than the input, so a job whose input has changed
    // can still find the table of an earlier build.
    const NavJobInput memo_key = nav_memo_key(job.input, job.map_identity);
    MemoWorldIdentity identity = memo_world_identity(memo_key);
    std::shared_ptr<const KeptMemo> previous;
    if (!no_memo) {
        const std::lock_guard<std::mutex> hold(registry.lock);
        previous = find_kept_memo(registry, identity);
    }
    const NavBuildArgs args{*job.snapshot, *job.lists, job.mantle_source.get(), job.lip};
    auto built = build_graph_with_movement(job.move_flavour, job.move_hook, [&] {
        return log_nav_memo_stats(std::move(previous), *job.snapshot, job.move_flavour, no_memo,
                                  [&] { return build(args); });
    });
    // A build that throws never gets here, so it leaves neither a memo nor a file.
    if (built.kept) {
        const std::lock_guard<std::mutex> hold(registry.lock);
        keep_memo(registry, std::move(identity), std::move(built.kept));
    }
    if (job.key_and_path) save_nav_cache_file(job.key_and_path->key, job.key_and_path->path, built.graph);
    // A member is not moved out by a plain return, so without the move the whole graph would be
    // copied.
    return std::move(built.graph);
}

}  // namespace

std::shared_ptr<const NavGraph> load_or_build_nav(NavRegistry& registry, const NavJobContext& job,
                                                  const NavGraphBuilder& build) {
    if (auto graph = finished_or_claim(registry, job.input)) return graph;
    // Made only after the early return above, so a job that was handed a graph cannot strike out
    // another job's claim.
    const InProgressEntry entry(registry, job.input);
    const auto start = std::chrono::steady_clock::now();
    std::optional<NavGraph> graph;
    const char* word = "loaded";
    if (job.key_and_path) {
        graph = read_nav_cache_file(job.key_and_path->key, job.key_and_path->path,
                                    {job.move_flavour, thread_fall_heights(), job.move_hook});
    }
    if (!graph) {
        graph.emplace(build_for_job(registry, job, build));
        word = "built";
    }
    auto shared = std::make_shared<const NavGraph>(std::move(*graph));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log::info(NAV_CACHE_LOG_TARGET, "nav graph for {}: {} nodes, {} edges, spacing {}, {} in {} ms", job.input.name,
              shared->positions.size(), nav_edge_count(*shared), float_text(shared->spacing), word, elapsed.count());
    {
        // Filed while the claim still stands. In the other order a waiter could wake to neither
        // graph nor claim and build again.
        const std::lock_guard<std::mutex> hold(registry.lock);
        keep_finished_graph(registry, job.input, shared);
    }
    return shared;
}

}  // namespace brov::nav
