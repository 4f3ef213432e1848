/*
 * Checks that the per-thread probe settings start at their defaults, that scopes undo their
 * changes in nested order and after an exception, and that a captured context carries over to
 * another thread. The hooks serve only as distinct pointers to compare; no player move is run
 * through them. The last tests feed the trace recorder by hand and compare the resulting boxes,
 * including how an inner recording reaches the one around it.
 */
#include "nav/probe_params.h"

#include <gtest/gtest.h>

#include <thread>

#include "nav/probe_testing.h"

namespace brov::nav {
namespace {

using testing::RecordingMoveHook;

TEST(ThreadProbeParams, ANewThreadStartsFromTheDefaults) {
    // Checked on a thread of its own, so no other test's scope can show.
    struct Seen {
        // Each starting value differs from the default expected below, so a field that was not
        // filled in would fail its check.
        std::uint8_t version = 9;
        FallHeights falls{1, 1};
        bool hook = true;
        bool stall = true;
        bool free = true;
    } seen;
    // The join ends the thread before the checks read seen, so the capture by reference needs no
    // lock.
    std::thread([&] {
        seen = {thread_game_version(), thread_fall_heights(), thread_move_hook() != nullptr, probe_stall_jump(),
                probe_free_jump()};
    }).join();
    EXPECT_EQ(seen.version, 0);
    EXPECT_EQ(seen.falls.fall_min_height, 256.0f);
    EXPECT_EQ(seen.falls.fall_max_height, 480.0f);
    EXPECT_FALSE(seen.hook);
    EXPECT_FALSE(seen.stall);
    EXPECT_FALSE(seen.free);
}

TEST(ThreadProbeParams, EveryScopedSetterPutsTheOldValueBackNestedScopesToo) {
    const auto hook_a = std::make_shared<RecordingMoveHook>(testing::ProbeScript{}, "a");
    const auto hook_b = std::make_shared<RecordingMoveHook>(testing::ProbeScript{}, "b");
    {
        const ScopedGameVersion outer(2);
        const ScopedFallHeights falls_outer({128, 300});
        const ScopedMoveHook hook_outer(hook_a);
        const ScopedStallJump stall_outer(true);
        const ScopedFreeJump free_outer(true);
        {
            // Every inner value differs from the outer one, so a setter that did nothing would
            // show here and a missing restore would show after the block.
            const ScopedGameVersion inner(1);
            const ScopedFallHeights falls_inner({200, 400});
            const ScopedMoveHook hook_inner(hook_b);
            const ScopedStallJump stall_inner(false);
            const ScopedFreeJump free_inner(false);
            EXPECT_EQ(thread_game_version(), 1);
            EXPECT_EQ(thread_fall_heights(), (FallHeights{200, 400}));
            EXPECT_EQ(thread_move_hook(), hook_b);
            EXPECT_FALSE(probe_stall_jump());
            EXPECT_FALSE(probe_free_jump());
        }
        EXPECT_EQ(thread_game_version(), 2);
        EXPECT_EQ(thread_fall_heights(), (FallHeights{128, 300}));
        EXPECT_EQ(thread_move_hook(), hook_a);
        EXPECT_TRUE(probe_stall_jump());
        EXPECT_TRUE(probe_free_jump());
    }
    // Back to what the thread had before the test; this holds only if nothing else on this thread
    // left a setting changed.
    EXPECT_EQ(thread_game_version(), 0);
    EXPECT_EQ(thread_fall_heights(), FallHeights{});
    EXPECT_EQ(thread_move_hook(), nullptr);
    EXPECT_FALSE(probe_stall_jump());
    EXPECT_FALSE(probe_free_jump());
}

TEST(ThreadProbeParams, TheActiveProbeIsTheHookElseTheDefaultElseAnInternalError) {
    // Takes away any default already installed, so that with no hook on the thread there is
    // nothing to fall back on.
    const ScopedDefaultMoveProbe no_default(nullptr);
    EXPECT_THROW((void)active_move_probe(), InternalError);
    const auto fallback = std::make_shared<RecordingMoveHook>(testing::ProbeScript{}, "default");
    // Stacked on the null scope above; destruction runs in reverse, so null comes back first and
    // then the default from before the test.
    const ScopedDefaultMoveProbe installed(fallback);
    EXPECT_EQ(active_move_probe(), fallback);
    const auto hook = std::make_shared<RecordingMoveHook>(testing::ProbeScript{}, "hook");
    const ScopedMoveHook with_hook(hook);
    // The default is still installed here, which shows that the hook takes precedence over it.
    EXPECT_EQ(active_move_probe(), hook);
}

TEST(BuildGraphWithMovement, RunsTheBuildWithTheFlavourAndHookAndPutsBothBack) {
    const auto job_hook = std::make_shared<RecordingMoveHook>(testing::ProbeScript{}, "job");
    const auto own_hook = std::make_shared<RecordingMoveHook>(testing::ProbeScript{}, "own");
    // The caller's own version and hook differ from both the defaults and the build's, so a reset
    // to defaults would not pass for a restore.
    const ScopedGameVersion own_version(2);
    const ScopedMoveHook own(own_hook);
    const int built = build_graph_with_movement(1, job_hook, [&] {
        EXPECT_EQ(thread_game_version(), 1);
        EXPECT_EQ(thread_move_hook(), job_hook);
        return 7;
    });
    EXPECT_EQ(built, 7);
    EXPECT_EQ(thread_game_version(), 2);
    EXPECT_EQ(thread_move_hook(), own_hook);
    // A build that fails restores them too.
    EXPECT_THROW(build_graph_with_movement(0, nullptr, []() -> int { internal_error("build failed"); }),
                 InternalError);
    // The failed build ran with version 0 and no hook; unwinding the exception destroyed both
    // scopes and brought these values back.
    EXPECT_EQ(thread_game_version(), 2);
    EXPECT_EQ(thread_move_hook(), own_hook);
}

TEST(BotHostContext, CapturedOnOneThreadInstalledOnAnotherAndTheScopeRestoresItsOwn) {
    const auto hook = std::make_shared<RecordingMoveHook>();
    const ScopedGameVersion version(2);
    const ScopedFallHeights falls({128, 300});
    const ScopedMoveHook installed(hook);
    // The values are copied here, while the three scopes above are in force.
    const BotHostContext context = BotHostContext::capture();

    struct Seen {
        std::uint8_t version = 0;
        FallHeights falls;
        std::shared_ptr<const MoveProbe> hook;
    };
    Seen inside;
    Seen after;
    std::thread([&] {
        // The second thread gets settings of its own, so the checks can tell its values coming
        // back from a plain return to the defaults.
        const auto other = std::make_shared<RecordingMoveHook>();
        const ScopedGameVersion own_version(1);
        const ScopedFallHeights own_falls({200, 400});
        const ScopedMoveHook own_hook(other);
        {
            const ScopedBotHostContext scope(context);
            inside = {thread_game_version(), thread_fall_heights(), thread_move_hook()};
        }
        after = {thread_game_version(), thread_fall_heights(), thread_move_hook()};
        // Checked on the thread itself because other exists only inside this lambda.
        EXPECT_EQ(after.hook, other);
    }).join();
    EXPECT_EQ(inside.version, 2);
    EXPECT_EQ(inside.falls, (FallHeights{128, 300}));
    EXPECT_EQ(inside.hook, hook);
    EXPECT_EQ(after.version, 1);
    EXPECT_EQ(after.falls, (FallHeights{200, 400}));
}

TEST(TraceRecording, NestedRecordingsTheInnerHoldsItsOwnTheOuterBoth) {
    const math::Vec3 zero{};
    TracedBox inner;
    TracedBox outer;
    {
        TraceRecording outer_recording;
        // A zero-size box moved 10 units along x: only the outer recording is open, so this extent
        // must not appear in the inner box.
        world::grow_traced_bounds({0, 0, 0}, {10, 0, 0}, zero, zero);
        {
            TraceRecording inner_recording;
            // A box reaching 1 unit each way moves from z 0 to 20 at y -5, which covers x -1 to 1,
            // y -6 to -4 and z -1 to 21.
            world::grow_traced_bounds({0, -5, 0}, {0, -5, 20}, {-1, -1, -1}, {1, 1, 1});
            inner = inner_recording.close();
        }
        outer = outer_recording.close();
    }
    EXPECT_EQ(inner, (TracedBox{{-1, -6, -1}, {1, -4, 21}}));
    // The union of both traces: x runs from the inner -1 to the outer 10, and y from the inner -6
    // up to the outer 0.
    EXPECT_EQ(outer, (TracedBox{{-1, -6, -1}, {10, 0, 21}}));
    EXPECT_EQ(world::thread_traced_bounds().recording, 0);
    // Nothing traced: the empty box.
    TraceRecording empty;
    EXPECT_EQ(empty.close(), TracedBox{});
}

TEST(TraceRecording, ARecordingLeftOpenPutsTheRecorderBack) {
    {
        TraceRecording outer;
        world::grow_traced_bounds({0, 0, 0}, {1, 1, 1}, {}, {});
        {
            TraceRecording abandoned;
            // Far away from the outer trace, so if this box leaked out the outer maxs would be 60
            // instead of 1.
            world::grow_traced_bounds({50, 50, 50}, {60, 60, 60}, {}, {});
        }
        // The abandoned recording widened nothing.
        EXPECT_EQ(outer.close(), (TracedBox{{0, 0, 0}, {1, 1, 1}}));
    }
    // Closing the outer recording put back the state from before it, in which recording was off.
    EXPECT_EQ(world::thread_traced_bounds().recording, 0);
}

}  // namespace
}  // namespace brov::nav
