#pragma once
// Test support for the navigation job and load-or-build: a build double
// that counts its builds, runs its phases through the parallel map (where an
// abandoned job stops) and can be held at a phase or made to fail; and a
// level source over the door room. Threads of a test wait on what the
// double and the registry report, never on time.

#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/internal_error.h"
#include "nav/graph_testing.h"
#include "nav/load_or_build.h"
#include "nav/memo_backends.h"
#include "nav/parallel.h"
#include "nav/registry.h"
#include "world/collision/scene_testing.h"

namespace brov::nav::testing {

class BuildDouble {
public:
    // Each build runs this many phases.
    int phases = 2;
    // A build raises an internal error after its phases.
    bool fail = false;

    // Lets phases up to `count` in all run (phases wait past it).
    void allow_phases(int count) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            allowed_ = count;
        }
        changed_.notify_all();
    }
    void hold_phases() { allow_phases(phases_done_); }

    int builds() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return builds_;
    }
    int phases_done() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return phases_done_;
    }
    // Blocks until `pred(builds, phases_done)` holds.
    void wait_until(const std::function<bool(int, int)>& pred) const {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return pred(builds_, phases_done_); });
    }

    NavGraph build(const NavBuildArgs& args) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ++builds_;
        }
        changed_.notify_all();
        static const std::vector<int> items(32, 1);
        for (int p = 0; p < phases; ++p) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return phases_done_ < allowed_; });
            }
            (void)parallel_map(items, [](int i) { return i; });
            {
                const std::lock_guard<std::mutex> hold(lock_);
                ++phases_done_;
            }
            changed_.notify_all();
        }
        if (fail) internal_error("the build double failed");
        // One memoised question, so a kept memo shows in the memo line.
        (void)memo_flag_probe(args.world, {0, 0, 1});
        return finished_graph_from({{0, 0, 0}, {32, 0, 0}}, {{0, 1}, {1, 0}}, 32.0f);
    }

    NavGraphBuilder builder() {
        return [this](const NavBuildArgs& args) { return build(args); };
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    int builds_ = 0;
    int phases_done_ = 0;
    int allowed_ = INT_MAX;
};

inline LevelNavSource door_room_source() {
    static const auto world = std::make_shared<const world::CollisionWorld>(world::door_room());
    LevelNavSource source;
    source.collision = world;
    source.seed_points = {{0, 0, 8}};
    source.map_identity = 0x5eed;
    return source;
}

// Blocks until no input of `registry` is in progress.
inline void wait_until_idle(NavRegistry& registry) {
    std::unique_lock<std::mutex> hold(registry.lock);
    registry.changed.wait(hold, [&] { return registry.in_progress.empty(); });
}

}  // namespace brov::nav::testing
