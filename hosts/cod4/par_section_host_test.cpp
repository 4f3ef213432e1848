/*
 * Runs the pose computation through the host's parallel section on a thread that plays the frame
 * thread, once with two threads and once with one. The tests check which threads ran the bodies,
 * that results stay in client order, and that workers see the frame thread's game version.
 */
#include "hosts/cod4/par_section_host.h"

#include <gtest/gtest.h>

#include <exception>
#include <set>
#include <thread>

#include "bots/pool.h"
#include "nav/probe_params.h"

namespace brov::hosts::cod4 {
namespace {

struct TracedBody {
    std::size_t client = 0;
    std::thread::id thread;
    std::uint8_t version = 0;
};

TEST(ParSectionHostCod4, SpreadsTheBodiesOverTheBotsWorkersInClientOrder) {
    std::exception_ptr error;
    // The settings are made inside the new thread, since the thread count and game version are
    // read from the thread that calls the section.
    std::thread frame([&] {
        try {
            const bots::ScopedBotsThreadCount two(2);
            const nav::ScopedGameVersion version(1);
            ParSectionHostCod4& section = par_section_host_cod4();
            EXPECT_EQ(section.worker_count(), 2u);
            const std::thread::id self = std::this_thread::get_id();
            std::atomic<bool> worker_ran{false};
            std::atomic<bool> frame_ran{false};
            // Each side holds its first body until the other has run one.
            const std::function<TracedBody(std::size_t)> compute = [&](std::size_t client) {
                // Both sides wait for each other, so neither can finish all six bodies alone and
                // the check for two thread ids does not depend on timing. If no worker ever ran,
                // this loop would not end.
                const bool on_frame = std::this_thread::get_id() == self;
                (on_frame ? frame_ran : worker_ran).store(true);
                while (!(on_frame ? worker_ran : frame_ran).load()) std::this_thread::yield();
                return TracedBody{client, std::this_thread::get_id(), nav::thread_game_version()};
            };
            const std::vector<TracedBody> out = game::cod4::compute_player_poses_parallel_cod4(6, compute, section);
            ASSERT_EQ(out.size(), 6u);
            std::set<std::thread::id> threads;
            for (std::size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(out[i].client, i);
                EXPECT_EQ(out[i].version, 1) << "the frame thread's context";
                threads.insert(out[i].thread);
            }
            EXPECT_EQ(threads.size(), 2u);
            // The frame thread counts as one of the two, so the pool holds a single worker.
            EXPECT_EQ(bots::bot_pool_workers(), 1u);
            section.rest();
            EXPECT_EQ(bots::bot_pool_spinning(), std::optional<bool>(false));
            section.wake();
            EXPECT_EQ(bots::bot_pool_spinning(), std::optional<bool>(true));
        } catch (...) {
            // An exception that leaves a thread's function ends the process, so it is carried over
            // and thrown again on the test's thread after the join.
            error = std::current_exception();
        }
    });
    frame.join();
    if (error) std::rethrow_exception(error);
}

TEST(ParSectionHostCod4, OneThreadRunsTheBodyOnTheFrameThread) {
    std::thread frame([] {
        const bots::ScopedBotsThreadCount one(1);
        const std::function<std::thread::id(std::size_t)> compute = [](std::size_t) {
            return std::this_thread::get_id();
        };
        for (const std::thread::id& id : game::cod4::compute_player_poses_parallel_cod4(4, compute,
                                                                                         par_section_host_cod4())) {
            // The loop runs on the frame thread itself, so a body run anywhere else would show
            // another id.
            EXPECT_EQ(id, std::this_thread::get_id());
        }
        // With a count of one, no worker has been started for this thread.
        EXPECT_EQ(bots::bot_pool_workers(), 0u);
    });
    frame.join();
}

}  // namespace
}  // namespace brov::hosts::cod4
