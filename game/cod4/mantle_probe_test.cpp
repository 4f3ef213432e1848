/*
 * Tests the mantle probe with a scripted clip world, whose one answer stands for the wall ahead,
 * and with doubles for the player move. The doubles count their calls, so the tests can tell an
 * answer given before any simulation from one given after a certain number of moves. The drop
 * probe tests go one layer higher: they pass hooks in place of the move double and check that the
 * world and the parameters reach them.
 */
#include "game/cod4/mantle_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/trace_ops.h"
#include "world/collision/clip_world_testing.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using world::testing::ScriptedClipWorld;

// Starts a mantle at move `start_at` (none for 0) and puts the player on
// ground at `ground_at`, moving it up by one per move.
struct MoveDouble : MantleMoveContext {
    int start_at = 0;
    int ground_at = 0;
    bool allows_jump = false;
    int calls = 0;
    std::vector<UsercmdCod4> cmds;
    void move(PlayerStateCod4& ps, const UsercmdCod4& cmd) override {
        ++calls;
        cmds.push_back(cmd);
        // The probe takes each command's time from commandTime, so without this line the commands
        // would all carry 50.
        ps.commandTime = cmd.serverTime;
        // Rising by one per move makes the end height tell how many moves were run.
        ps.origin[2] += 1.0f;
        // With start_at 3 and ground_at 6 the flag is on in moves 3, 4 and 5, and move 6 clears it
        // and gives ground together.
        const bool mantling = start_at != 0 && calls >= start_at && calls < ground_at;
        ps.pm_flags = mantling ? MANTLE_IN_PROGRESS : 0;
        ps.groundEntityNum = (ground_at != 0 && calls >= ground_at) ? 1022u : world::ENTITY_NUM_NONE;
    }
    bool jump_allowed(const PlayerStateCod4&) const override { return allows_jump; }
};

ScriptedClipWorld mantle_wall(std::uint32_t surface_flags) {
    ScriptedClipWorld clip;
    clip.answer.fraction = 0.25f;
    clip.answer.normal = {-1, 0, 0};
    clip.answer.surface_flags = surface_flags;
    return clip;
}

TEST(MantleProbe, OpenSpaceAndPlainWallsGiveNoneWithoutSimulating) {
    ScriptedClipWorld open;
    MoveDouble moves;
    EXPECT_FALSE(mantle_probe(open, {0, 0, 0}, 0.0f, 15.0f, 0, moves));
    EXPECT_EQ(moves.calls, 0);
    // This bit lies outside MANTLE_SURFACE_FLAGS, so the wall is hit but cannot be mantled.
    const ScriptedClipWorld plain = mantle_wall(0x1000000u);
    EXPECT_FALSE(mantle_probe(plain, {0, 0, 0}, 0.0f, 15.0f, 0, moves));
    EXPECT_EQ(moves.calls, 0);
    ScriptedClipWorld inside = mantle_wall(0x2000000u);
    // The surface would allow a mantle here; starting inside something solid is the sole reason
    // for none.
    inside.answer.startsolid = 1;
    EXPECT_FALSE(mantle_probe(inside, {0, 0, 0}, 0.0f, 15.0f, 0, moves));
    EXPECT_EQ(moves.calls, 0);
    EXPECT_EQ(plain.last_mask, MANTLE_PROBE_MASK);
}

TEST(MantleProbe, AMantleStartedAtMoveThreeEndsOnGroundAtMoveSix) {
    const ScriptedClipWorld clip = mantle_wall(0x4000000u);
    MoveDouble moves;
    moves.start_at = 3;
    moves.ground_at = 6;
    const std::optional<Vec3> spot = mantle_probe(clip, {10, 20, 30}, 90.0f, 15.0f, 16384, moves);
    ASSERT_TRUE(spot);
    // The start height 30, the 1/8 the probe player is raised, and one unit for each of the six
    // moves.
    EXPECT_EQ(*spot, (Vec3{10, 20, 30.125f + 6}));
    ASSERT_EQ(moves.calls, 6);
    EXPECT_EQ(moves.cmds[0].serverTime, 50);
    // The sixth command, at 6 * 50 ms.
    EXPECT_EQ(moves.cmds[5].serverTime, 300);
    EXPECT_EQ(moves.cmds[0].angles[1], 16384);
    // The third command is made before the move that starts the mantle, so it still pushes
    // forward; the fourth is the first to see the change.
    EXPECT_EQ(moves.cmds[2].forwardmove, 127);
    // Once the mantle runs nothing pushes forward.
    EXPECT_EQ(moves.cmds[3].forwardmove, 0);
    EXPECT_EQ(moves.cmds[0].buttons & MANTLE_JUMP_BUTTON, 0);
}

TEST(MantleProbe, TwentyMovesWithoutAMantleOrAFruitlessJumpGiveNone) {
    const ScriptedClipWorld clip = mantle_wall(0x2000000u);
    MoveDouble idle;
    // The half width of 0 also takes the probe through its smallest box.
    EXPECT_FALSE(mantle_probe(clip, {}, 0.0f, 0.0f, 0, idle));
    EXPECT_EQ(idle.calls, 20);
    MoveDouble jumper;
    jumper.allows_jump = true;
    EXPECT_FALSE(mantle_probe(clip, {}, 0.0f, 15.0f, 0, jumper));
    // The double never mantles, so the first jump already ends the probe, well before the limit of
    // 20 moves.
    EXPECT_EQ(jumper.calls, 1);
    EXPECT_EQ(jumper.cmds[0].buttons & MANTLE_JUMP_BUTTON, MANTLE_JUMP_BUTTON);
}

// The ledge probe's walk runs the mantle probe through the CoD4 player
// movement it is given, over the walk's world and with its move parameters.
TEST(MantleDropProbe, TheLedgeProbeWalksByTheMantleProbeThroughTheGivenMovement) {
    world::CollisionWorld world;
    world.attach_clip_world(std::make_shared<ScriptedClipWorld>(mantle_wall(0x2000000u)));
    int calls = 0;
    std::vector<const world::CollisionWorld*> worlds;
    std::vector<float> speeds;
    ProbeMoveHooks hooks;
    hooks.trace = [](const ProbeTraceContext&, const Vec3&, const Vec3&, const Vec3&, const Vec3&,
                     std::uint32_t, std::uint32_t) { return world::TraceResult{}; };
    hooks.pmove = [&](PlayerStateCod4& ps, const UsercmdCod4& cmd,
                      UsercmdCod4& previous, const ProbeTraceContext& context,
                      const ProbeTrace&, const nav::MoveParams& settings, const Vec3&) {
        ++calls;
        worlds.push_back(context.world);
        speeds.push_back(settings.speed);
        previous = cmd;
        ps.commandTime = cmd.serverTime;
        // The move's place within its walk, 1 to 6: call 6 gives 6 and call 7 starts again at 1,
        // so a second walk goes just like the first.
        const int k = calls % 6 == 0 ? 6 : calls % 6;
        ps.pm_flags = k >= 3 && k < 6 ? MANTLE_IN_PROGRESS : 0;
        ps.groundEntityNum = k == 6 ? 1022u : world::ENTITY_NUM_NONE;
        // A fixed landing, whatever the start, so the result shows that the position left by the
        // hook is the one handed back.
        if (k == 6) ps.origin = {100, 0, 40};
        return std::vector<std::int32_t>{};
    };
    NavLedgeProbe probe;
    // The world is a local variable, so the shared pointer gets a deleter that does nothing.
    probe.world = std::shared_ptr<const world::CollisionWorld>(&world, [](const world::CollisionWorld*) {});
    probe.params.drop_probe = true;
    probe.params.speed = 150;
    // Jumping is refused throughout, so these mantles start from the hook's flag alone, at the
    // third move of a walk.
    probe.drop = mantle_drop_probe(hooks, [](const PlayerStateCod4&) { return false; });
    const std::optional<Vec3> landing = nav_ledge_probe(probe, {0, 0, 0}, 0.0f);
    ASSERT_TRUE(landing);
    EXPECT_EQ(*landing, (Vec3{100, 0, 40}));
    // Two walks of six moves: along the yaw, then towards the first landing.
    EXPECT_EQ(calls, 12);
    for (const world::CollisionWorld* w : worlds) EXPECT_EQ(w, &world);
    for (const float s : speeds) EXPECT_EQ(s, 150.0f);
}

TEST(MantleDropProbe, NoneWithoutAClipMapOrAMovement) {
    world::CollisionWorld bare;
    world::CollisionWorld with_clip;
    with_clip.attach_clip_world(std::make_shared<ScriptedClipWorld>(mantle_wall(0x2000000u)));
    int calls = 0;
    ProbeMoveHooks hooks;
    hooks.trace = [](const ProbeTraceContext&, const Vec3&, const Vec3&, const Vec3&, const Vec3&,
                     std::uint32_t, std::uint32_t) { return world::TraceResult{}; };
    hooks.pmove = [&](PlayerStateCod4&, const UsercmdCod4&, UsercmdCod4&,
                      const ProbeTraceContext&, const ProbeTrace&, const nav::MoveParams&,
                      const Vec3&) {
        ++calls;
        return std::vector<std::int32_t>{};
    };
    const auto no_jump = [](const PlayerStateCod4&) { return false; };
    const nav::MoveParams params;
    // The hooks are complete here and only the clip map is absent.
    EXPECT_FALSE(mantle_drop_probe(hooks, no_jump)({}, 0.0f, 15.0f, bare, params, 0));
    EXPECT_EQ(calls, 0);
    // Now the clip map is there, and first the hooks and then the flag reader are empty; the count
    // must still be 0 afterwards.
    EXPECT_FALSE(mantle_drop_probe({}, no_jump)({}, 0.0f, 15.0f, with_clip, params, 0));
    EXPECT_FALSE(mantle_drop_probe(hooks, {})({}, 0.0f, 15.0f, with_clip, params, 0));
    EXPECT_EQ(calls, 0);
    // With both, the walk moves (and, never mantling, gives up after 20).
    EXPECT_FALSE(mantle_drop_probe(hooks, no_jump)({}, 0.0f, 15.0f, with_clip, params, 0));
    EXPECT_EQ(calls, 20);
}

}  // namespace
}  // namespace brov::game::cod4
