#include "game/cod4/nav_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/cod4/nav_inputs.h"

namespace brov::game::cod4 {
namespace {

constexpr float PROBE_NAN = std::numeric_limits<float>::quiet_NaN();

struct MoveCall {
    PlayerStateCod4 state;  // as the move got it
    UsercmdCod4 cmd;
    UsercmdCod4 previous;
    // The number of brush models in the context the move received.
    std::size_t solids = 0;
};

struct TraceCall {
    math::Vec3 start, end, mins, maxs;
    std::uint32_t pass = 0;
    std::uint32_t mask = 0;
};

// A recording CoD4 move: it advances the timers by the command's length,
// moves the body 10 units along x and leaves what the test asks for.
struct RecordingMove {
    std::vector<MoveCall> moves;
    std::vector<TraceCall> traces;
    // 1023 stands for no ground entity, so by default the step makes its own ground trace after
    // the move.
    std::uint32_t ground = 1023;
    std::int32_t view_height = -1;  // kept when negative
    // The answer to whatever trace is requested; tests set it to steer the ground normal.
    world::TraceResult ground_trace;

    // Both lambdas capture this object by pointer, so it has to outlive the input that holds the
    // hooks.
    ProbeMoveHooks hooks() {
        ProbeMoveHooks h;
        h.pmove = [this](PlayerStateCod4& ps, const UsercmdCod4& cmd, UsercmdCod4& previous,
                         const ProbeTraceContext& context, const ProbeTrace&, const nav::MoveParams&,
                         const math::Vec3&) {
            // Logged before the state changes below, so the record shows what the step handed
            // over.
            moves.push_back({ps, cmd, previous, context.solids.size()});
            // Has to run before commandTime is advanced: the difference is the length of the
            // command, for example 1050 - 1000 = 50.
            ps.pm_time += cmd.serverTime - ps.commandTime;
            // The body does not carry the bob cycle, so this counter survives through the cache
            // slot alone: 0 in a logged state means it was rebuilt, 1 or more that it was
            // continued.
            ps.bobCycle += 1;
            ps.commandTime = cmd.serverTime;
            // Moves the body on each step, so a record still keyed on the old origin would be
            // noticed by the next step.
            ps.origin[0] += 10;
            ps.groundEntityNum = ground;
            if (view_height >= 0) ps.viewHeightTarget = view_height;
            previous = cmd;
            return std::vector<std::int32_t>{7};
        };
        h.trace = [this](const ProbeTraceContext&, const math::Vec3& start, const math::Vec3& end,
                         const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t pass, std::uint32_t mask) {
            traces.push_back({start, end, mins, maxs, pass, mask});
            return ground_trace;
        };
        return h;
    }
};

std::unique_ptr<NavBrushInput> input_with(RecordingMove& move) {
    // One brush model, so a test can see that the input's models reach the trace context.
    std::vector<world::ModelEntity> models = {world::ModelEntity{3, 1, {}, {}}};
    return nav_brush_input(std::make_shared<const world::CollisionWorld>(), nav::MoveParams{},
                                   std::move(models), move.hooks());
}

nav::ProbeCmd walk(std::int32_t time) {
    nav::ProbeCmd cmd;
    cmd.time = time;
    // A part-strength forward value, which the translation turns into 127.
    cmd.forward = 40;
    return cmd;
}

TEST(NavProbe, CommandButtonsAndMoves) {
    // The last two cases separate the prone and crouch bits. With 0x40 in the second byte the
    // result holds 0x100, so moving down adds nothing; with 0x80 the bit 0x200 is already set and
    // moving down leaves it as it is.
    struct Case {
        std::string name;
        std::uint8_t first;
        std::uint8_t second;
        std::int8_t up;
        std::int32_t buttons;
    } cases[] = {
        {"nothing", 0, 0, 0, 0},
        {"first byte bits", 0x01 | 0x10 | 0x20 | 0x40, 0, 0, 0x1 | 0x800 | 0x4 | 0x8},
        {"dropped first byte bits", 0x02 | 0x04 | 0x08 | 0x80, 0, 0, 0},
        {"second byte bits", 0, 0x08 | 0x10 | 0x20 | 0x40 | 0x80, 0, 0x10 | 0x40 | 0x80 | 0x100 | 0x200},
        {"dropped second byte bits", 0, 0x01 | 0x02 | 0x04, 0, 0},
        {"up", 0, 0, 1, 0x400},
        {"down alone", 0, 0, -1, 0x200},
        {"down with bit 6", 0, 0x40, -1, 0x100},
        {"down with bit 7", 0, 0x80, -1, 0x200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav::ProbeCmd cmd;
        cmd.buttons = c.first;
        cmd.buttons2 = c.second;
        cmd.up = c.up;
        EXPECT_EQ(probe_cmd_cod4(cmd).buttons, c.buttons);
    }
    nav::ProbeCmd cmd;
    cmd.time = 1234;
    // The low 16 bits survive: 0x12345 loses its top digit, -1 becomes 0xFFFF and 65536, a full
    // turn, becomes 0.
    cmd.angles = {0x12345, -1, 65536};
    cmd.forward = 5;
    cmd.right = -100;
    const UsercmdCod4 out = probe_cmd_cod4(cmd);
    EXPECT_EQ(out.serverTime, 1234);
    EXPECT_EQ(out.angles, (std::array<std::uint16_t, 3>{0x2345, 0xFFFF, 0}));
    EXPECT_EQ(out.forwardmove, 127);
    EXPECT_EQ(out.rightmove, -127);
    cmd.forward = 0;
    cmd.right = 1;
    EXPECT_EQ(probe_cmd_cod4(cmd).forwardmove, 0);
    EXPECT_EQ(probe_cmd_cod4(cmd).rightmove, 127);
}

TEST(NavProbe, AFreshStateFromTheBody) {
    nav::ProbeBody body;  // a new probe body
    body.origin = {1, 2, 3};
    body.velocity = {4, 5, 6};
    body.yaw = 1.0f;
    body.pitch = -0.5f;
    body.jump_origin_height = 12;
    PlayerStateCod4 ps = fresh_probe_state(body, 5000);
    EXPECT_EQ(ps.commandTime, 5000);
    // The body's jump age was left at its default, which ends up at the limit of 10000.
    EXPECT_EQ(ps.jumpTime, 5000 - 10000);
    EXPECT_EQ(ps.pm_flags, 0);
    EXPECT_EQ(ps.pm_time, 0);
    // Gravity 800 and speed 190 are the defaults of a new probe body, as the test sets neither.
    EXPECT_EQ(ps.gravity, 800);
    EXPECT_EQ(ps.speed, 190);
    EXPECT_EQ(ps.groundEntityNum, 1023u);
    EXPECT_EQ(ps.origin, body.origin);
    EXPECT_EQ(ps.velocity, body.velocity);
    EXPECT_EQ(ps.velocity_xy, (std::array<float, 2>{4, 5}));
    // Pitch comes first and yaw second, converted from radians to degrees, with no roll. The
    // expected values repeat the same float multiplication, so exact equality holds.
    EXPECT_EQ(ps.viewangles, (math::Vec3{-0.5f * 57.29578f, 1.0f * 57.29578f, 0}));
    EXPECT_EQ(ps.viewHeightTarget, 60);
    EXPECT_EQ(ps.viewHeightCurrent, 60.0f);
    EXPECT_EQ(ps.jumpOriginZ, 12.0f);
    EXPECT_EQ(ps.moveSpeedScaleMultiplier, 1.0f);
    EXPECT_EQ(ps.holdBreathScale, 1.0f);
    EXPECT_EQ(ps.throwBackGrenadeOwner, 1023u);
    EXPECT_EQ(ps.vLadderVec, (math::Vec3{0, 0, 0}));

    body.on_ladder = true;
    body.ladder = {0, 1, 0};
    body.timer_flag = true;
    // The timer and the jump age below carry fractions to show that they are cut and not rounded:
    // 250.9 gives 250, and 300.7 gives 5000 - 300 = 4700.
    body.move_timer = 250.9f;
    body.has_ground = true;
    body.ground_entity = 17;
    body.stance = world::Stance::Prone;
    body.time_since_jump = 300.7f;
    ps = fresh_probe_state(body, 5000);
    // The ladder, prone and timer bits must combine without disturbing one another.
    EXPECT_EQ(ps.pm_flags, 0x8 | 0x1 | 0x4000);
    EXPECT_EQ(ps.pm_time, 250);
    EXPECT_EQ(ps.groundEntityNum, 17u);
    EXPECT_EQ(ps.vLadderVec, (math::Vec3{0, 1, 0}));
    EXPECT_EQ(ps.jumpTime, 4700);
    EXPECT_EQ(ps.viewHeightTarget, 11);
    body.stance = world::Stance::Crouch;
    body.time_since_jump = PROBE_NAN;
    ps = fresh_probe_state(body, 5000);
    // The crouch bit replaces the prone bit, since the state is built anew and not edited.
    EXPECT_EQ(ps.pm_flags, 0x8 | 0x2 | 0x4000);
    EXPECT_EQ(ps.viewHeightTarget, 40);
    EXPECT_EQ(ps.jumpTime, -5000);
}

TEST(NavProbe, TheCacheCarriesTheStateWhileTheBodyIsUntouched) {
    RecordingMove move;
    auto input = input_with(move);
    nav::ProbeBody body;
    std::array<std::int32_t, 3> delta{};
    nav::ProbeStateCache cache;

    // The slot is empty here, so the state is built from the body and its command time is the
    // previous_time argument.
    nav_probe_move_cod4(*input, body, delta, cache, 1000, walk(1050));
    ASSERT_EQ(move.moves.size(), 1u);
    EXPECT_EQ(move.moves[0].state.pm_time, 0);
    EXPECT_EQ(move.moves[0].state.commandTime, 1000);
    EXPECT_EQ(move.moves[0].previous, UsercmdCod4{});
    EXPECT_EQ(move.moves[0].solids, 1u);
    ASSERT_TRUE(cache);
    const ProbeRecord* record = std::any_cast<ProbeRecord>(cache.get());
    ASSERT_NE(record, nullptr);
    // The key must be the origin after the move, because that is what the next step finds in the
    // body.
    EXPECT_EQ(record->origin_key, body.origin);
    EXPECT_EQ(record->previous, probe_cmd_cod4(walk(1050)));
    // The timer started at 0 and the recording move added the 50 of the command. The timer flag is
    // not set, so a state rebuilt from this body would start at 0 again.
    EXPECT_EQ(body.move_timer, 50.0f);

    nav_probe_move_cod4(*input, body, delta, cache, 1050, walk(1100));
    ASSERT_EQ(move.moves.size(), 2u);
    // Shows that the state came from the slot: a rebuild would give a timer of 0, a bob cycle of 0
    // and an empty previous command.
    EXPECT_EQ(move.moves[1].state.pm_time, 50);
    EXPECT_EQ(move.moves[1].state.bobCycle, 1);
    EXPECT_EQ(move.moves[1].previous, probe_cmd_cod4(walk(1050)));
    EXPECT_EQ(body.origin[0], 20.0f);

    // Somebody moved the body: the next step starts afresh.
    body.origin[1] = 64;
    nav_probe_move_cod4(*input, body, delta, cache, 1100, walk(1150));
    // One changed coordinate is enough to discard the record, the previous command included.
    EXPECT_EQ(move.moves[2].state.bobCycle, 0);
    EXPECT_EQ(move.moves[2].state.commandTime, 1100);
    EXPECT_EQ(move.moves[2].previous, UsercmdCod4{});

    // A shared record is copied out and left to its other holder.
    nav::ProbeStateCache other = cache;
    nav_probe_move_cod4(*input, body, delta, cache, 1150, walk(1200));
    // The step before started afresh at 0 and left 1 in the record, which is now continued.
    EXPECT_EQ(move.moves[3].state.bobCycle, 1);
    // The step stores a new record in place of the shared one. The other holder still reads 1,
    // although the move raised its own copy to 2.
    EXPECT_NE(other, cache);
    EXPECT_EQ(std::any_cast<ProbeRecord>(other.get())->state.bobCycle, 1);
}

TEST(NavProbe, ASlotOfAnotherTypeOrANaNBodyStartsAfresh) {
    RecordingMove move;
    auto input = input_with(move);
    nav::ProbeBody body;
    std::array<std::int32_t, 3> delta{};
    // A valid slot with a foreign type inside must be ignored and replaced, not reported as an
    // error.
    nav::ProbeStateCache cache = std::make_shared<std::any>(std::string("someone else's"));
    nav_probe_move_cod4(*input, body, delta, cache, 0, walk(50));
    EXPECT_EQ(move.moves[0].state.bobCycle, 0);
    ASSERT_NE(std::any_cast<ProbeRecord>(cache.get()), nullptr);

    // Puts the NaN first into the origin and then into the velocity, since either one alone must
    // prevent a match.
    for (int nan_in : {0, 1}) {
        SCOPED_TRACE(nan_in);
        nav::ProbeBody odd;
        (nan_in == 0 ? odd.origin : odd.velocity)[2] = PROBE_NAN;
        nav::ProbeStateCache slot;
        move.moves.clear();
        // Several steps are needed: the first would start afresh anyway, and the later ones find a
        // record whose NaN key is not equal to the body's own NaN.
        for (std::int32_t step = 0; step < 3; ++step) {
            nav_probe_move_cod4(*input, odd, delta, slot, step * 50, walk(step * 50 + 50));
            EXPECT_EQ(move.moves.back().state.bobCycle, 0);
            EXPECT_EQ(move.moves.back().state.commandTime, step * 50);
        }
    }
}

TEST(NavProbe, GroundNormalFromTheGroundEntityOrATraceJustBelow) {
    RecordingMove move;
    auto input = input_with(move);
    nav::ProbeBody body;
    body.origin = {0, 0, 100};
    std::array<std::int32_t, 3> delta{};
    nav::ProbeStateCache cache;

    move.ground = 42;
    nav_probe_move_cod4(*input, body, delta, cache, 0, walk(50));
    // With a ground entity the step must not trace; the normal is simply straight up.
    EXPECT_TRUE(move.traces.empty());
    EXPECT_EQ(body.ground_normal, (math::Vec3{0, 0, 1}));
    EXPECT_TRUE(body.has_ground);
    EXPECT_EQ(body.ground_entity, 42);

    struct Case {
        std::string name;
        float fraction;
        std::uint8_t startsolid;
        std::optional<math::Vec3> normal;
    } cases[] = {
        {"slope within reach", 0.5f, 0, math::Vec3{0, 0.6f, 0.8f}},
        {"nothing below", 1.0f, 0, std::nullopt},
        {"started in solid", 0.0f, 1, std::nullopt},
    };
    // Back to no ground entity, so each case below depends on the trace's answer.
    move.ground = 1023;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        move.traces.clear();
        move.ground_trace = world::TraceResult{};
        move.ground_trace.fraction = c.fraction;
        move.ground_trace.startsolid = c.startsolid;
        // The same normal is set in all cases, so a missing result comes from the fraction or the
        // start in solid and not from an empty normal.
        move.ground_trace.normal = {0, 0.6f, 0.8f};
        nav_probe_move_cod4(*input, body, delta, cache, 0, walk(50));
        EXPECT_EQ(body.ground_normal, c.normal);
        EXPECT_FALSE(body.has_ground);
        EXPECT_EQ(body.ground_entity, 42);  // kept without a ground entity
        ASSERT_EQ(move.traces.size(), 1u);
        const TraceCall& t = move.traces[0];
        // The trace starts where the move left the body, not where the step began.
        EXPECT_EQ(t.start, body.origin);
        EXPECT_EQ(t.end, (math::Vec3{body.origin[0], body.origin[1], body.origin[2] - 0.25f}));
        EXPECT_EQ(t.mins, (math::Vec3{-15, -15, 0}));
        // 70 is the height of the standing box. The half width of 15 is fixed in the step and does
        // not come from the input's parameters.
        EXPECT_EQ(t.maxs, (math::Vec3{15, 15, 70}));
        EXPECT_EQ(t.pass, 1023u);
        EXPECT_EQ(t.mask, 0x2810011u);
    }
}

TEST(NavProbe, StanceAndTheTraceBoxFollowTheViewHeight) {
    // Covers both crouch heights, 40 and 22, and 23 as a height that matches no stance and so
    // counts as standing. The box height proves that the stance was written before the trace box
    // was chosen.
    struct Case {
        std::int32_t view_height;
        world::Stance stance;
        float box_height;
    } cases[] = {{60, world::Stance::Stand, 70},
                 {40, world::Stance::Crouch, 50},
                 {22, world::Stance::Crouch, 50},
                 {11, world::Stance::Prone, 30},
                 {23, world::Stance::Stand, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_height);
        // A new recorder for each case keeps the trace count at one; its default of no ground
        // entity is what makes the trace happen.
        RecordingMove move;
        move.view_height = c.view_height;
        auto input = input_with(move);
        nav::ProbeBody body;
        std::array<std::int32_t, 3> delta{};
        nav::ProbeStateCache cache;
        nav_probe_move_cod4(*input, body, delta, cache, 0, walk(50));
        EXPECT_EQ(body.stance, c.stance);
        ASSERT_EQ(move.traces.size(), 1u);
        EXPECT_EQ(move.traces[0].maxs[2], c.box_height);
    }
}

TEST(NavProbe, WriteBackOfTheBody) {
    RecordingMove move;
    auto input = input_with(move);
    nav::ProbeBody body;
    body.stance = world::Stance::Crouch;
    body.time_since_jump = 120;
    // 65536 is a full turn. It must come back as 65536 and not as 0, so delta angles are not
    // wrapped on the way through degrees.
    std::array<std::int32_t, 3> delta{100, -200, 65536};
    nav::ProbeStateCache cache;
    nav::ProbeCmd cmd = walk(1050);
    cmd.up = 1;
    nav_probe_move_cod4(*input, body, delta, cache, 1000, cmd);
    const PlayerStateCod4& sent = move.moves[0].state;
    EXPECT_EQ(sent.delta_angles[0], static_cast<float>(100 * 0.0054931640625));
    EXPECT_EQ(sent.delta_angles[1], static_cast<float>(-200 * 0.0054931640625));
    // The recording move leaves the angles alone, so the conversion to degrees and back must
    // return the same units.
    EXPECT_EQ(delta, (std::array<std::int32_t, 3>{100, -200, 65536}));
    // Comes from the upward move of the command, which became the button bit 0x400.
    EXPECT_TRUE(body.jump_held);
    EXPECT_TRUE(body.crouched);
    // The fresh state got a view height of 40 from the crouched body, the recorder kept it, and it
    // reads back as crouching.
    EXPECT_EQ(body.stance, world::Stance::Crouch);
    EXPECT_EQ(body.time_since_jump, 170.0f);  // 1050 - (1000 - 120)
    EXPECT_EQ(body.origin[0], 10.0f);
}

TEST(NavProbe, DeltaAnglesBackInUnits) {
    // Exact as a float as well, so 0.5 and 2.5 times the unit are true ties. They must round away
    // from zero, to 1 and 3; rounding to even would give 0 and 2.
    const float unit = 0.0054931640625f;
    struct Case {
        float degrees;
        std::int32_t units;
    } cases[] = {
        {0.5f * unit, 1},          {-0.5f * unit, -1}, {1.5f * unit, 2},
        {2.5f * unit, 3},          {0.25f * unit, 0},  {1e12f, 2147483647},
        {-1e12f, -2147483647 - 1}, {PROBE_NAN, 0},     {std::numeric_limits<float>::infinity(), 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(delta_angle_units(c.degrees), c.units);
    }
}

TEST(NavProbe, AnInputWithoutAMoveIsAnInternalError) {
    // The default hooks are empty. The null world does no harm here because the step checks its
    // hooks before it uses anything else.
    auto input = nav_brush_input(nullptr, nav::MoveParams{}, {});
    nav::ProbeBody body;
    std::array<std::int32_t, 3> delta{};
    nav::ProbeStateCache cache;
    EXPECT_THROW(nav_probe_move_cod4(*input, body, delta, cache, 0, walk(50)), InternalError);
}

TEST(NavProbeCod4Pmove, TheProbesMoveWalksOnTheProbesFloor) {
    // A floor at z 0 and nothing else; like the clip map's traces, a hit
    // stops 0.125 units short of it.
    std::size_t traced = 0;
    // Just the underside of the box is compared with the floor, so the result depends on the z
    // values alone and holds at any x and y.
    const ProbeTrace floor = [&](const ProbeTraceContext&, const math::Vec3& start, const math::Vec3& end,
                                 const math::Vec3& mins, const math::Vec3&, std::uint32_t, std::uint32_t) {
        ++traced;
        world::TraceResult r = world::fresh_trace_result(end);
        const float low_start = start[2] + mins[2];
        const float low_end = end[2] + mins[2];
        // A hit needs a downward move that begins at or above the floor, with a little slack for
        // rounding, and ends closer than 0.125 to it. A level move is not stopped.
        if (low_end < 0.125f && low_start >= -0.01f && low_start > low_end) {
            // From 10 down to -10 the fraction is 9.875 / 20 = 0.49375, which stops the box at
            // 0.125. A start already below 0.125 would give a negative fraction, so it is raised
            // to 0.
            r.fraction = std::max(0.0f, (low_start - 0.125f) / (low_start - low_end));
            r.normal = {0.0f, 0.0f, 1.0f};
        } else if (low_start < -0.01f) {
            r.fraction = 0.0f;
            r.startsolid = 1;
            r.normal = {0.0f, 0.0f, 1.0f};
        }
        return r;
    };
    nav::ProbeBody body;
    // Starts at the height where a downward trace stops, so the body is resting on the floor from
    // the first step.
    body.origin = {0.0f, 0.0f, 0.125f};
    body.speed = 190.0f;
    body.gravity = 800.0f;
    body.has_ground = 1;
    body.ground_entity = world::ENTITY_NUM_WORLD;
    PlayerStateCod4 ps = fresh_probe_state(body, 1000);
    UsercmdCod4 previous;
    const InitPmoveCod4 move = probe_pmove_cod4();
    // Twenty commands of 50 each, from 1000 to 2000, with the same state and previous command
    // carried through all of them.
    for (std::int32_t t = 1050; t <= 2000; t += 50) {
        UsercmdCod4 cmd;
        cmd.serverTime = t;
        cmd.forwardmove = 127;
        const std::vector<std::int32_t> events = move(ps, cmd, previous, ProbeTraceContext{}, floor, nav::MoveParams{}, {});
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(previous.serverTime, t);
    }
    // Guards against a move that advances without consulting the supplied trace.
    EXPECT_GT(traced, 0u);
    EXPECT_EQ(ps.commandTime, 2000);
    // One second at a speed of 190 would cover about 190 units, so 100 leaves room for speeding up
    // from rest.
    EXPECT_GT(ps.origin[0], 100.0f);
    EXPECT_NEAR(ps.origin[1], 0.0f, 0.01f);
    EXPECT_NEAR(ps.origin[2], 0.125f, 0.2f);
    // The floor function sets no entity itself, and the probe's move charges such a hit to the
    // world.
    EXPECT_EQ(ps.groundEntityNum, world::ENTITY_NUM_WORLD);
}

}  // namespace
}  // namespace brov::game::cod4
