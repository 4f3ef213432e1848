#pragma once
// A parallel section for tests and benchmarks: runs the body on the given
// number of threads, each after an optional seeded random delay, so that
// the order in which workers finish varies from run to run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "game/cod4/player_poses.h"

namespace brov::game::cod4::testing {

class ThreadSection final : public ParallelSectionCod4 {
public:
    explicit ThreadSection(std::size_t workers, std::uint32_t delay_seed = 0, bool delays = false)
        : workers_(workers), rng_(delay_seed), delays_(delays) {}
    std::size_t worker_count() const override { return workers_; }
    void run(std::size_t workers, const std::function<void()>& body) override {
        ++runs;
        std::vector<std::thread> threads;
        std::uniform_int_distribution<int> micros(0, 2000);
        for (std::size_t i = 0; i < workers; ++i) {
            const int wait = delays_ ? micros(rng_) : 0;
            threads.emplace_back([&body, wait] {
                if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
                body();
            });
        }
        for (std::thread& t : threads) t.join();
    }
    // Its threads live for one run each, so there is nothing to ready.
    void wake() override {}
    void rest() override {}
    int runs = 0;

private:
    std::size_t workers_;
    std::mt19937 rng_;
    bool delays_;
};

}  // namespace brov::game::cod4::testing
