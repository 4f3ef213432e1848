/*
 * Checks the simulated player moves against a scripted probe, so that each expected yaw and
 * distance can be worked out by hand. A SimScene owns the probe, the body and the no-go volumes,
 * and its level() lends them to the function under test. The probe moves the body in straight
 * lines, changes its ground and ladder flags after a set number of commands and logs what it was
 * given. The tests read the answer, the log or both; since the log only grows, a test that counts
 * walks makes a single call per scene.
 */
#include "nav/follower_sim_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "nav/move_probe_testing.h"
#include "nav/probe_params.h"

namespace brov::nav {
namespace {

// A scripted move: every command walks the body 10 units along its yaw
// (scaled by the forward move), except along `blocked_yaw`, and leaves the
// ground when `falls_at` commands have run. It writes down what it is
// handed.
class ScriptedSimProbe final : public testing::MoveProbeTesting {
public:
    float blocked_yaw = 0.0f;
    // -1 for never; with 2, the third command is the first that ends in the air.
    int falls_at = -1;
    // Commands after which the body is on a ladder, and after which it has
    // landed; -1 for never.
    int ladder_until = -1;
    int lands_at = -1;
    // The logs are mutable because probe_move is const; one entry is added to each per command.
    mutable std::vector<float> yaws;
    mutable std::vector<std::int8_t> forwards;
    mutable std::vector<std::int32_t> times;

    void probe_move(ProbeBody& body, std::array<std::int32_t, 3>& delta, ProbeStateCache& cache,
                    std::int32_t previous_time, const ProbeCmd& cmd) const override {
        (void)delta;
        (void)cache;
        times.push_back(previous_time);
        const float yaw = static_cast<float>(cmd.angles[1]) / 182.04445f;
        yaws.push_back(yaw);
        forwards.push_back(cmd.forward);
        // The log already holds this command, so run is 1 on the first. With ladder_until 0 the
        // body is off the ladder after that command, and with lands_at 3 it has ground from the
        // third.
        const int run = static_cast<int>(times.size());
        if (falls_at >= 0 && run > falls_at) body.has_ground = false;
        if (ladder_until >= 0) body.on_ladder = run <= ladder_until;
        // Comes after the falls_at line, so when both are set this one decides the ground flag.
        if (lands_at >= 0) body.has_ground = run >= lands_at;
        // The flags are already updated here, so a blocked command still counts towards a fall or
        // a landing. The tolerance takes up the rounding of the angle to whole units of about
        // 0.0055 degrees.
        if (std::fabs(yaw - blocked_yaw) < 0.01f) return;
        const float step = 10.0f * static_cast<float>(cmd.forward) / 127.0f;
        body.origin[0] += step * std::cos(yaw * 0.017453292f);
        body.origin[1] += step * std::sin(yaw * 0.017453292f);
    }
    std::string key() const override { return "scripted"; }
};

struct SimScene {
    ScriptedSimProbe probe;
    world::CollisionWorld* no_world = nullptr;
    std::vector<NoGoVolume> volumes;
    SimMoveState state;

    SimScene() {
        state.body.origin = {0, 0, 0};
        state.body.has_ground = true;
    }
    // The result borrows the probe and the volumes, so the scene must outlive it. Replacing or
    // growing the volumes can leave the span stale: fill them first, or call this again
    // afterwards.
    SimMoveWorld level() const {
        SimMoveWorld w;
        w.world = no_world;
        w.no_go_volumes = volumes;
        w.probe = &probe;
        return w;
    }
};

// Yaws the scripted probe saw at the first frame of each four-frame walk.
std::vector<float> sim_walk_yaws(const ScriptedSimProbe& probe) {
    std::vector<float> out;
    // Holds only while each walk runs its full four commands; one cut short would shift the later
    // picks.
    for (std::size_t k = 0; k < probe.yaws.size(); k += 4) out.push_back(probe.yaws[k]);
    return out;
}

TEST(FollowerSimMoves, TheForwardMoveFollowsTheWeaponsSpeedScale) {
    struct Case {
        std::optional<float> scale;
        std::int8_t forward;
    };
    // 127 / 1.25 is 101.6 and gives 102; 127 / 2 is 63.5 and gives 64. Scales of 1 or less leave
    // 127, so 0.5 does not ask for 254.
    const Case cases[] = {{1.25f, 102}, {std::nullopt, 127}, {1.0f, 127}, {0.5f, 127}, {0.9f, 127}, {2.0f, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.value_or(-1.0f));
        SimMoveWorld level;
        level.move_speed_scale = [&](std::uint8_t weapon) {
            return weapon == 3 ? c.scale : std::optional<float>{};
        };
        EXPECT_EQ(sim_forward_move(level, 3), c.forward);
        // An index past the table.
        EXPECT_EQ(sim_forward_move(level, 200), 127);
    }
}

TEST(FollowerSimMoves, AStuckBotTurnsToTheLaterOfTwoEqualCandidates) {
    SimScene scene;
    // Yaw 0 is blocked by default, so the straight walk stalls. At 10 degrees to either side, four
    // steps of 10 end near (39.4, 6.9), about 61 from the point: a progress of 39, well over the 8
    // needed.
    const std::optional<float> yaw = unstick_yaw(scene.level(), scene.state, {100, 0, 0});
    ASSERT_TRUE(yaw.has_value());
    // t + 10 and t - 10 make the same progress; t - 10 comes later.
    EXPECT_EQ(*yaw, -10.0f);
    // The straight walk, 18 candidates, then the cardinal 0 (90 and 270
    // lie 90 away).
    const std::vector<float> walks = sim_walk_yaws(scene.probe);
    ASSERT_EQ(walks.size(), 20u);
    EXPECT_EQ(scene.probe.times[0], 0);
    EXPECT_EQ(scene.probe.times[3], 150);
    EXPECT_EQ(scene.probe.forwards[0], 127);
}

TEST(FollowerSimMoves, OnlyCardinalYawsLessThanNinetyAwayAreTried) {
    SimScene scene;
    // t = 170: the point lies at 170 degrees.
    const float rad = 170.0f * 0.017453292f;
    // Blocks the straight walk, which would otherwise succeed and end the search after four
    // commands.
    scene.probe.blocked_yaw = std::atan2(std::sin(rad), std::cos(rad)) * 57.295776f;
    const math::Vec3 point{100.0f * std::cos(rad), 100.0f * std::sin(rad), 0};
    (void)unstick_yaw(scene.level(), scene.state, point);
    const std::vector<float> walks = sim_walk_yaws(scene.probe);
    ASSERT_EQ(walks.size(), 21u);
    // 90 lies 80 degrees from 170 and 180 lies 10 away, so both are tried. 0 and 270 lie 170 and
    // 100 away and are left out, which makes 1 + 18 + 2 walks.
    EXPECT_NEAR(walks[19], 90.0f, 0.01f);
    EXPECT_NEAR(walks[20], 180.0f, 0.01f);
}

TEST(FollowerSimMoves, NoUnstickWhereTheTestDoesNotApply) {
    struct Case {
        const char* name;
        math::Vec3 point;
        float blocked_yaw;
        int falls_at;
        bool no_go_without_planes;
        math::Vec3 velocity;
    };
    const Case cases[] = {
        {"7.9 from the point", {7.9f, 0, 0}, 0, -1, false, {}},
        {"the straight walk works", {100, 0, 0}, 45, -1, false, {}},
        {"the straight walk leaves the ground", {100, 0, 0}, 0, 2, false, {}},
        {"a no-go volume without planes", {100, 0, 0}, 0, -1, true, {}},
        {"moving", {100, 0, 0}, 0, -1, false, {20, 0, 0}},
        {"the point too high", {20, 0, 34}, 0, -1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimScene scene;
        scene.probe.blocked_yaw = c.blocked_yaw;
        scene.probe.falls_at = c.falls_at;
        scene.state.body.velocity = c.velocity;
        if (c.no_go_without_planes) scene.volumes.push_back({});
        EXPECT_FALSE(unstick_yaw(scene.level(), scene.state, c.point).has_value());
        // Four commands are the straight walk alone, so no candidate yaw was tried.
        EXPECT_LE(scene.probe.yaws.size(), 4u);
    }
}

TEST(FollowerSimMoves, ACandidateWalkStaysInTheBandAndOutOfTheVolumes) {
    SimScene scene;
    const SimMoveWorld level = scene.level();
    // The walk keeps references to the level and the state, so both must be named objects that
    // outlive it. The state is not moved by a walk, which lets the same one serve several yaws
    // from the origin.
    CandidateWalk walk{level, scene.state, 127, -18.0f, 18.0f, 100.0f, {100, 0, 0}};
    const std::optional<std::pair<float, float>> free = pmove_candidate_cmd(0.0f, walk);
    // Blocked along 0: no progress.
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(free->first, 0.0f);
    const std::optional<std::pair<float, float>> aside = pmove_candidate_cmd(90.0f, walk);
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(aside->second, 90.0f);
    // Four steps along y end at (0, 40), about 107.7 from the target, so the progress is -7.7. A
    // walk that loses ground is still reported; the minimum progress is applied by unstick_yaw.
    EXPECT_NEAR(aside->first, 100.0f - std::sqrt(100.0f * 100.0f + 40.0f * 40.0f), 0.01f);
    // A volume over y > 20 whose plane the box must clear.
    scene.volumes = {{{0, -1, 0, -20}}};
    // A new level is needed because the assignment above replaced the list the first one was made
    // from.
    const SimMoveWorld fenced = scene.level();
    const CandidateWalk inside{fenced, scene.state, 127, -18.0f, 18.0f, 100.0f, {100, 0, 0}};
    EXPECT_FALSE(pmove_candidate_cmd(90.0f, inside).has_value());
    EXPECT_TRUE(pmove_candidate_cmd(-90.0f, inside).has_value());
    // Out of the height band.
    const CandidateWalk high{level, scene.state, 127, 1.0f, 18.0f, 100.0f, {100, 0, 0}};
    // The body stays at z 0, under the band's lower limit of 1, though the same yaw passed with
    // the band from -18.
    EXPECT_FALSE(pmove_candidate_cmd(90.0f, high).has_value());
}

TEST(FollowerSimMoves, AJumpOffTheLadderAnswersOnlyWhenItLeavesTheLadderAndLandsNearThePoint) {
    struct Case {
        const char* name;
        int ladder_until;
        int lands_at;
        math::Vec3 point;
        std::optional<float> yaw;
    };
    // The ladder's wall normal points along -x: the yaw facing it is 0. The
    // scripted move walks 10 a command towards the ladder (the jump itself
    // has no forward move).
    const Case cases[] = {
        {"lands near", 0, 3, {-30, 0, 0}, 0.0f},
        {"still on the ladder after the jump", 1, 3, {-30, 0, 0}, std::nullopt},
        {"lands 64 away", 0, 3, {-44, 0, 0}, std::nullopt},
        {"never lands", 0, -1, {-30, 0, 0}, std::nullopt},
        {"the point 19 above", 0, 3, {-30, 0, 19}, std::nullopt},
        {"the point beside the ladder", 0, 3, {-7, 40, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimScene scene;
        // No yaw comes near 999, so nothing is blocked. The default 0 would hold the bot in place
        // on the very yaw it faces here.
        scene.probe.blocked_yaw = 999.0f;
        scene.probe.ladder_until = c.ladder_until;
        scene.probe.lands_at = c.lands_at;
        scene.state.body.on_ladder = true;
        scene.state.body.has_ground = false;
        scene.state.body.ladder = {-1, 0, 0};
        // The jump adds nothing and the next two commands add 10 each, so the bot lands at x = 20.
        // The point at -30 is 50 away and passes, while -44 is exactly 64 away and fails. The
        // point (-7, 40) is only about 48 away, so it is refused for lying to the side.
        EXPECT_EQ(ladder_jump_off_test(scene.level(), scene.state, c.point), c.yaw);
    }
}

TEST(FollowerSimMoves, TheMovementHookRunsInsteadOfTheProbe) {
    SimScene scene;
    auto hook = std::make_shared<ScriptedSimProbe>();
    const ScopedMoveHook installed(hook);
    EXPECT_FALSE(step_leaves_ground(scene.level(), scene.state, 100, 0));
    EXPECT_TRUE(scene.probe.yaws.empty());
    // A single entry shows that the ground question costs one command, not a four-frame walk.
    EXPECT_EQ(hook->yaws.size(), 1u);
}

}  // namespace
}  // namespace brov::nav
