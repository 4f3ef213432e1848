/*
 * Checks the simulated walk against scripted movement, so that outcomes follow from the walk's own
 * decisions and not from a real player move. `walk_on` installs a hook that plays a scripted
 * ground, runs one request and returns the result, the trail and the recorded commands, from which
 * tests read how each step was driven. The scripted ground moves the walker, while the collision
 * world passed along serves the walk's own queries, such as jump clearance, so a test can make the
 * two differ. The timing tests call `run_pmove_probe` directly.
 */
#include "nav/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "nav/probe_params.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

using testing::RecordedCommand;
using testing::RecordingMoveHook;
using testing::ScriptedGround;
using testing::scripted_hook;

// A world whose traces meet nothing: the scripted ground stands in for it.
const world::CollisionWorld& walk_open_world() {
    static const world::CollisionWorld w =
        world::build_collision_world(tools::scene_brushes({}, {-8192, -8192, -8192}, {8192, 8192, 8192}).record, {});
    return w;
}

struct WalkRun {
    WalkResult result;
    WalkTrail trail;
    std::vector<RecordedCommand> commands;
};

WalkRun walk_on(const ScriptedGround& ground, const WalkRequest& request,
                const world::CollisionWorld& world = walk_open_world()) {
    const auto hook = scripted_hook(ground);
    // The hook stays installed until this function returns, so a later walk in the same test
    // starts without it.
    const ScopedMoveHook installed(hook);
    WalkRun run;
    // A marker that survives unless the walk arrives, so a test can tell whether an end was
    // written.
    run.result.end = {-1, -1, -1};
    simulate_walk_move(run.result, world, request, run.trail);
    run.commands = hook->commands();
    return run;
}

WalkRequest walk_to(const math::Vec3& start, float tx, float ty, WalkStyle style = WalkStyle::Walk,
                    std::int32_t mode = 0, float tz = 0.0f) {
    WalkRequest r;
    r.start = start;
    r.target_x = tx;
    r.target_y = ty;
    r.arrival_mode = mode;
    r.target_z = tz;
    r.style = style;
    return r;
}

[[maybe_unused]] void walk_dump(const WalkRun& run) {
    for (const RecordedCommand& c : run.commands) {
        std::printf("%d up %d fw %d -> %g %g %g g%d\n", c.cmd.time, c.cmd.up, c.cmd.forward, c.origin[0], c.origin[1],
                    c.origin[2], c.on_ground);
    }
}

// Counts commands, not steps. The trial step of JumpGaps carries up 0 and is not counted, so one
// jump gives 1.
std::size_t walk_jump_commands(const std::vector<RecordedCommand>& commands) {
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [](const RecordedCommand& c) { return c.cmd.up == 127; }));
}

TEST(SimulatedWalk, ATargetWithinEightUnitsArrivesAtOnceEvenBehindAWall) {
    ScriptedGround walled;
    walled.wall_x = 2.0f;
    struct Case {
        float tx;
        std::int32_t mode;
        float tz;
    };
    // The second case arrives although its height is 300 away, because mode 0 looks only at the
    // plane; the third passes mode 1 with a difference of 7, below 8.
    const Case cases[] = {{5.0f, 0, 0.0f}, {7.9f, 0, 300.0f}, {5.0f, 1, 7.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tx << " " << c.mode << " " << c.tz);
        const WalkRun run = walk_on(walled, walk_to({0, 0, 0}, c.tx, 0, WalkStyle::Walk, c.mode, c.tz));
        EXPECT_EQ(run.result, (WalkResult{WalkStatus::Arrived, 0, {0, 0, 0}}));
        EXPECT_TRUE(run.commands.empty());
    }
}

TEST(SimulatedWalk, ATargetThreeAwayAndTwentyUpInModeOneArrivesOnlyAtItsHeight) {
    // A 20-unit step at x = 2: too high to walk up, low enough to jump on.
    ScriptedGround step;
    step.floor = [](float x, float) { return x >= 2.0f ? 20.0f : 0.0f; };
    // The plane distance of 3 would do at once, but the height is 20 off, so steps are run. Being
    // more than 18 too low and less than 16 away asks for the jump directly, without waiting for a
    // stall.
    const WalkRun up = walk_on(step, walk_to({0, 0, 0}, 3, 0, WalkStyle::Walk, 1, 20));
    EXPECT_FALSE(up.commands.empty());
    EXPECT_EQ(up.result.status, WalkStatus::Arrived);
    EXPECT_EQ(up.result.jumped, 1);
    EXPECT_LT(std::fabs(up.result.end[2] - 20.0f), 8.0f);
    // On a flat floor the walker stands within 8 units in the plane but never
    // reaches the height.
    const WalkRun flat = walk_on(ScriptedGround{}, walk_to({0, 0, 0}, 3, 0, WalkStyle::Walk, 1, 20));
    EXPECT_FALSE(flat.commands.empty());
    EXPECT_NE(flat.result.status, WalkStatus::Arrived);
}

TEST(SimulatedWalk, OffALedgeDropsPastTheDropLimitWithAnInitialMotionPastEightTenthsOfIt) {
    // The depths lie on either side of each limit: 250 between 249 and 251, 200 between 199 and
    // 230, and 128 - 6 = 122 between 121 and 123.
    struct Case {
        float fall_min;
        float depth;
        bool moving;
        WalkStatus status;
    };
    // The default falls give a drop limit of 250; with an initial motion 200.
    const Case cases[] = {
        {256, 249, false, WalkStatus::Arrived}, {256, 251, false, WalkStatus::Dropped},
        {256, 230, false, WalkStatus::Arrived}, {256, 230, true, WalkStatus::Dropped},
        {256, 199, true, WalkStatus::Arrived},
        {128, 121, false, WalkStatus::Arrived}, {128, 123, false, WalkStatus::Dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fall_min << " " << c.depth << " " << c.moving);
        const ScopedFallHeights falls({c.fall_min, 480});
        ScriptedGround ledge;
        const float depth = c.depth;
        ledge.floor = [depth](float x, float) { return x < 40.0f ? 0.0f : -depth; };
        WalkRequest request = walk_to({0, 0, 0}, 200, 0);
        // This is the velocity the walk would give itself toward this target, so the two cases of
        // depth 230 differ only in the drop rule applied.
        if (c.moving) request.initial_motion = math::Vec3{190, 0, 0};
        const WalkRun run = walk_on(ledge, request);
        if (run.result.status != c.status) walk_dump(run);
        EXPECT_EQ(run.result.status, c.status);
        if (c.status == WalkStatus::Arrived) {
            EXPECT_EQ(run.result.end[2], -c.depth);
        }
    }
}

TEST(SimulatedWalk, IntoAWallTwoShortStepsEndItWalkAndCrouchJumpFirstTryOneJump) {
    ScriptedGround wall;
    wall.wall_x = 64.0f;
    struct Case {
        WalkStyle style;
        float tx;
        // Doubles as the expected number of jump commands, since a walk makes at most one jump of
        // its own and holds it for a single step.
        std::uint8_t jumped;
    };
    // Backpedal takes no stall jump, and JumpGaps jumps only when a trial step loses the ground,
    // which a wall does not cause.
    const Case cases[] = {
        {WalkStyle::Walk, 300, 1},
        {WalkStyle::CrouchJump, 300, 1},
        {WalkStyle::Backpedal, 300, 0},
        {WalkStyle::JumpGaps, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const WalkRun run = walk_on(wall, walk_to({0, 0, 0}, c.tx, 0, c.style));
        if (run.result.jumped != c.jumped) walk_dump(run);
        EXPECT_EQ(run.result.status, WalkStatus::Failed);
        EXPECT_EQ(run.result.jumped, c.jumped);
        EXPECT_EQ(walk_jump_commands(run.commands), c.jumped);
        EXPECT_EQ(run.result.end, (math::Vec3{-1, -1, -1}));
        if (c.style == WalkStyle::CrouchJump) {
            // Its jump crouches in the air.
            EXPECT_TRUE(std::any_of(run.commands.begin(), run.commands.end(), [](const RecordedCommand& k) {
                return k.cmd.up == -127 && (k.cmd.buttons2 & 0x80) != 0;
            }));
        }
    }
    // A wall low enough to jump: the one jump clears it.
    wall.wall_top = 30.0f;
    const WalkRun over = walk_on(wall, walk_to({0, 0, 0}, 300, 0));
    EXPECT_EQ(over.result.status, WalkStatus::Arrived);
    EXPECT_EQ(over.result.jumped, 1);
    EXPECT_EQ(walk_jump_commands(over.commands), 1u);
}

TEST(SimulatedWalk, TheStallJumpChecksClearanceFirstUnlessFreeJumpIsOn) {
    // The scripted walker stands 8 units deep in the real floor, so the
    // clearance check's box starts in solid.
    const world::CollisionWorld floor = world::build_collision_world(tools::nav_room_floor().record, {});
    ScriptedGround wall;
    wall.wall_x = 64.0f;
    wall.floor = [](float, float) { return -8.0f; };
    // Both runs fail at the wall, so the status cannot tell them apart; only `jumped` shows
    // whether the clearance check was skipped.
    for (const bool free : {false, true}) {
        SCOPED_TRACE(free);
        const ScopedFreeJump flag(free);
        const WalkRun run = walk_on(wall, walk_to({0, 0, -8}, 300, 0), floor);
        EXPECT_EQ(run.result.status, WalkStatus::Failed);
        EXPECT_EQ(run.result.jumped, free ? 1 : 0);
    }
}

TEST(SimulatedWalk, JumpGapsJumpsOnlyWhereTheNextStepWouldLeaveTheGround) {
    ScriptedGround gap;
    gap.floor = [](float x, float) -> std::optional<float> {
        // No floor at all, so a walker that falls in finds nothing to land on.
        if (x > 60.0f && x < 160.0f) return std::nullopt;
        return 0.0f;
    };
    const WalkRun jumps = walk_on(gap, walk_to({0, 0, 0}, 300, 0, WalkStyle::JumpGaps));
    EXPECT_EQ(jumps.result.status, WalkStatus::Arrived);
    EXPECT_EQ(jumps.result.jumped, 1);
    EXPECT_EQ(walk_jump_commands(jumps.commands), 1u);
    // The jump left from the last ground before the gap.
    const auto first_jump = std::find_if(jumps.commands.begin(), jumps.commands.end(),
                                         [](const RecordedCommand& k) { return k.cmd.up == 127; });
    ASSERT_NE(first_jump, jumps.commands.end());
    // The same step ran first on a copy, which left the ground; the step
    // before ended on the last ground before the gap.
    ASSERT_GE(first_jump - jumps.commands.begin(), 2);
    const RecordedCommand& trial = *(first_jump - 1);
    const RecordedCommand& last_ground = *(first_jump - 2);
    // Equal start times show that the trial moved only the copied context's clock; had it advanced
    // the real one, the jump would start 50 ms later.
    EXPECT_EQ(trial.previous_time, first_jump->previous_time);
    EXPECT_EQ(trial.on_ground, 0);
    EXPECT_EQ(last_ground.on_ground, 1);
    EXPECT_LE(last_ground.origin[0], 60.0f);
    // One 50 ms step at 190 units a second covers 9.5 units, so a further step would have crossed
    // the edge at 60.
    EXPECT_GT(last_ground.origin[0] + 9.5f, 60.0f);
    // A plain walk falls into the gap; on a flat floor JumpGaps never jumps.
    const WalkRun plain = walk_on(gap, walk_to({0, 0, 0}, 300, 0));
    if (plain.result.status != WalkStatus::Dropped) walk_dump(plain);
    EXPECT_EQ(plain.result.status, WalkStatus::Dropped);
    const WalkRun flat = walk_on(ScriptedGround{}, walk_to({0, 0, 0}, 300, 0, WalkStyle::JumpGaps));
    // Comparing with the result's own end leaves only the status and `jumped` under test.
    EXPECT_EQ(flat.result, (WalkResult{WalkStatus::Arrived, 0, flat.result.end}));
    EXPECT_EQ(walk_jump_commands(flat.commands), 0u);
}

TEST(SimulatedWalk, AnArrivalUnderAnUpFacingSurfaceFails) {
    const world::CollisionWorld roofed =
        world::build_collision_world(tools::nav_room_terrain_roof(100.0f, true).record, {});
    ASSERT_EQ(roofed.terrain_triangles.size(), 2u);
    ScriptedGround floor;
    floor.floor = [](float, float) { return 1.0f; };
    // Under the roof, and in the open beside it.
    EXPECT_EQ(walk_on(floor, walk_to({-200, 0, 1}, 0, 0), roofed).result.status, WalkStatus::Failed);
    // Differs from the walk above only in its target, so neither the start nor the scripted floor
    // can explain the other outcome.
    EXPECT_EQ(walk_on(floor, walk_to({-200, 0, 1}, -120, 0), roofed).result.status, WalkStatus::Arrived);
}

TEST(SimulatedWalk, InModeOneALadderClimbPastBothHeightsFails) {
    struct Case {
        float ladder_top;
        WalkStatus status;
    };
    // The walker climbs, steps off the ladder's top and falls back beside
    // the target at the start's height.
    const Case cases[] = {{30.0f, WalkStatus::Arrived}, {60.0f, WalkStatus::Failed}};
    // Start and target are both at height 0, so the limit is 39 above them: a climb to 30 stays
    // below it and one to 60 goes past.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ladder_top);
        ScriptedGround ladder;
        ladder.ladder_x = std::array<float, 2>{-1.0f, 1.0f};
        ladder.ladder_top = c.ladder_top;
        const WalkRun run = walk_on(ladder, walk_to({0, 0, 0}, 10, 0, WalkStyle::Walk, 1, 0));
        EXPECT_EQ(run.result.status, c.status);
    }
}

TEST(SimulatedWalk, ASpeedScaleOtherThanOneBuildsOneWeaponFromItsText) {
    struct Case {
        float scale;
        std::vector<std::string> texts;
    };
    // Zero and negative scales build nothing, just like 1, and the walk keeps the default weapon.
    const Case cases[] = {{1.0f, {}}, {0.0f, {}}, {-2.0f, {}}, {0.9f, {"0.9"}}, {1.25f, {"1.25"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto hook = scripted_hook(ScriptedGround{});
        const ScopedMoveHook installed(hook);
        WalkRequest request = walk_to({0, 0, 0}, 100, 0);
        request.speed_scale = c.scale;
        WalkResult result;
        WalkTrail trail;
        simulate_walk_move(result, walk_open_world(), request, trail);
        // A scaled walk leaves one entry however many commands it runs, because the weapon is made
        // before the loop and kept in the context.
        EXPECT_EQ(hook->weapon_texts(), c.texts);
        const std::vector<RecordedCommand> commands = hook->commands();
        ASSERT_FALSE(commands.empty());
        // The recorded flag must agree on every command, so a weapon lost partway, or present in
        // an unscaled walk, is caught.
        for (const RecordedCommand& k : commands) EXPECT_EQ(k.weapon, !c.texts.empty());
    }
}

TEST(SimulatedWalk, OnALadderAStepRunsAsFiveFourThreeOrSixCommandsByTheCommandTime) {
    ScriptedGround ladder;
    ladder.ladder_x = std::array<float, 2>{-1.0f, 1.0f};
    ladder.ladder_top = 1000.0f;
    const auto hook = scripted_hook(ladder);
    const ScopedMoveHook installed(hook);
    // Steps are run directly on a fresh state, so neither budget nor steering plays a part.
    ProbeState state;
    init_probe_state(state, {0, 0, 0}, 0.0f);
    MoveContext context;
    MoveIntent climb;
    climb.forward = 127;
    // The first step finds the ladder; then four steps in rotation.
    for (int step = 0; step < 6; ++step) run_pmove_probe(context, walk_open_world(), state, climb);
    // The first step is one command to 50. The steps starting at 50, 100, 150, 200 and 250 then
    // run as 4, 3, 6, 5 and 4 commands: the split table is entered at index 1, since 50 / 50 is 1.
    // The first end after 50 is 50 + 50 * 1 / 4 = 62, truncated.
    const std::vector<std::int32_t> expected = {50,  62,  75,  87,  100, 116, 133, 150, 158, 166, 175, 183, 191,
                                                200, 210, 220, 230, 240, 250, 262, 275, 287, 300};
    EXPECT_EQ(hook->command_times(), expected);
    EXPECT_EQ(context.command_time, 300);
    // Each command starts where the one before ended.
    const std::vector<RecordedCommand> commands = hook->commands();
    for (std::size_t n = 1; n < commands.size(); ++n) {
        EXPECT_EQ(commands[n].previous_time, commands[n - 1].cmd.time);
    }
}

TEST(SimulatedWalk, ExplicitTimingRunsThreeCommandsOfItsDurations) {
    const auto hook = scripted_hook(ScriptedGround{});
    const ScopedMoveHook installed(hook);
    ProbeState state;
    init_probe_state(state, {0, 0, 0}, 0.0f);
    MoveContext context;
    context.explicit_timing = true;
    // The running sums are 17, 33 and 50; as the three add up to 50, the second step starts at 50
    // and repeats the pattern up to 100.
    context.durations = {17, 16, 17};
    run_pmove_probe(context, walk_open_world(), state, MoveIntent{});
    run_pmove_probe(context, walk_open_world(), state, MoveIntent{});
    EXPECT_EQ(hook->command_times(), (std::vector<std::int32_t>{17, 33, 50, 67, 83, 100}));
}

TEST(SimulatedWalk, WithAHookEveryCommandGoesToItAndNoneToTheDefaultProbe) {
    const auto fallback = scripted_hook(ScriptedGround{});
    const ScopedDefaultMoveProbe default_probe(fallback);
    const WalkRun run = walk_on(ScriptedGround{}, walk_to({0, 0, 0}, 100, 0));
    EXPECT_FALSE(run.commands.empty());
    // Both probes were in place during the walk, so this shows that the hook takes precedence and
    // not merely that it works.
    EXPECT_TRUE(fallback->commands().empty());
    // Without a hook the default gets them.
    WalkResult result;
    WalkTrail trail;
    // The hook from `walk_on` was removed on its return, which leaves only the default probe for
    // this walk.
    simulate_walk_move(result, walk_open_world(), walk_to({0, 0, 0}, 100, 0), trail);
    EXPECT_EQ(result.status, WalkStatus::Arrived);
    EXPECT_FALSE(fallback->commands().empty());
}

TEST(SimulatedWalk, TheStepBudgetBoundsEveryWalk) {
    // A treadmill: the body bobs 3 units a step (progress, never a stall)
    // and never gets anywhere; an endless ladder; an endless fall.
    const auto treadmill = [](ProbeBody& body, const ProbeCmd& cmd, std::int32_t) {
        // Three units up or down exceed the stall radius of 2, and the ground is never lost, so
        // only the budget can end this walk.
        body.origin[2] = body.origin[2] == 0.0f ? 3.0f : 0.0f;
        body.has_ground = true;
        (void)cmd;
    };
    const auto endless_ladder = [](ProbeBody& body, const ProbeCmd&, std::int32_t ms) {
        body.on_ladder = true;
        body.has_ground = false;
        body.origin[2] += 0.1f * static_cast<float>(ms);
    };
    const auto endless_fall = [](ProbeBody& body, const ProbeCmd&, std::int32_t) {
        body.has_ground = false;
        body.origin[0] += 5.0f;
        // At half a unit a step the walker passes the default limit of 250 on step 501, well
        // inside the budget, so this walk ends by the drop rule.
        body.origin[2] -= 0.5f;
    };
    const std::vector<testing::ProbeScript> scripts = {treadmill, endless_ladder, endless_fall};
    for (std::size_t n = 0; n < scripts.size(); ++n) {
        for (const std::int32_t mode : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << n << " " << mode);
            const auto hook = std::make_shared<RecordingMoveHook>(scripts[n]);
            const ScopedMoveHook installed(hook);
            WalkResult result;
            WalkTrail trail;
            simulate_walk_move(result, walk_open_world(), walk_to({0, 0, 0}, 10000, 0, WalkStyle::Walk, mode, 0),
                               trail);
            EXPECT_NE(result.status, WalkStatus::Arrived);
            const std::int64_t k = 2105;  // floor(2 × 10000 / 9.5)
            const std::int64_t budget = std::max<std::int64_t>(k + 4, mode != 0 ? 60 : 0);
            std::set<std::int32_t> steps;
            // Rounds each end time up to its 50 ms step, so the commands of a split ladder step
            // count once: 62, 75, 87 and 100 all give 2.
            for (const RecordedCommand& c : hook->commands()) steps.insert((c.cmd.time + 49) / 50);
            EXPECT_LE(static_cast<std::int64_t>(steps.size()), k + budget + 22);
            EXPECT_GE(steps.size(), 1u);
        }
    }
}

TEST(SimulatedWalk, TheYawOfAHeadingAsACommandAngle) {
    struct Case {
        float degrees;
        std::int32_t units;
    };
    // The product for 359.9 is about 65517.8 and is truncated, not rounded. NaN and the two huge
    // values are answered before any cast, the latter with the nearest 32-bit limit.
    const Case cases[] = {{0.0f, 0},
                          {90.0f, 16384},
                          {359.9f, 65517},
                          {-45.0f, -8192},
                          {std::nanf(""), 0},
                          {1e30f, 2147483647},
                          {-1e30f, std::numeric_limits<std::int32_t>::min()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(heading_to_angle_units(c.degrees), c.units);
    }
}

}  // namespace
}  // namespace brov::nav
