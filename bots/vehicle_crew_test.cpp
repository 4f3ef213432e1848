/*
 * Tests that run the boarding and crew steps tick by tick on hand-built views and inputs, then
 * check the usercmd written and the state left in the record. The record carries the counters from
 * one call to the next, so the order and number of calls are part of what is tested, and a case
 * that must start clean takes a new `BotRecord`. No world is simulated: a command to walk or drive
 * moves nothing, and positions change only where a test writes them. Most tests hand their inputs
 * straight to the steps; a few build them from the view with `vehicle_crew_inputs` or run the
 * whole fight step, to check the wiring between the parts.
 */
#include "bots/vehicle_crew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bots/aim.h"
#include "bots/fight.h"
#include "bots/goal.h"
#include "bots/objective_actions_testing.h"
#include "bots/queries.h"

namespace brov::bots {
namespace {

// Bits of the usercmd's `buttons`. Tests mask with them when other buttons do not matter, and
// compare the whole field with `USE` when no other button may be down.
constexpr std::uint8_t USE = 0x40;
constexpr std::uint8_t FIRE = 0x01;

// The base of the hand-built views: a living bot on the ground with no enemy, no objective and no
// seat set. `seated_view` starts from it too, so a change here reaches the crew tests as well.
BotView on_foot(const math::Vec3& origin = {}) {
    BotView view;
    view.self.origin = origin;
    view.self.alive_playing = true;
    view.self.on_ground = true;
    return view;
}

// A 10 x 10 box at `origin`, unturned.
VehicleBox small_box(std::uint32_t id, const math::Vec3& origin) {
    // The half width of 5 is what the distances below rest on: from the origin, a box centred at x
    // = 505 on the x axis is 500 away.
    return VehicleBox{id, origin, 0.0f, {-5, -5, 0}, {5, 5, 60}, false, {}};
}

VehicleCrewInputs boxes_of(std::vector<VehicleBox> boxes) {
    VehicleCrewInputs in;
    in.boxes = std::move(boxes);
    return in;
}

// Turns usercmd angle units back into degrees, 65536 to the full turn, so 16384 gives 90. The wrap
// matters for angles just below zero, which may be stored as nearly a full turn and would
// otherwise fail a comparison with 0.
float decoded_degrees(std::int32_t units) {
    return wrap_degrees(static_cast<float>(units) * 360.0f / 65536.0f);
}

// Walks one boarding attempt through its whole life: approach, 40 ticks of pressing, giving up,
// the cooldown, and the next attempt at the same vehicle.
TEST(VehicleBoarding, ApproachesThenPressesOnAlternateTicksThenGivesUp) {
    BotRecord bot;
    BotView view = on_foot();
    const VehicleCrewInputs in = boxes_of({small_box(7, {100, 0, 0})});
    BotUsercmd cmd;
    // 95 units are still out of reach, so the next call only chooses the vehicle and counts an
    // approach tick. Moving the bot to x = 5 brings the distance to 90, which is within reach.
    ASSERT_FLOAT_EQ(vehicle_box_distance(view.self.origin, in.boxes[0]), 95.0f);
    EXPECT_FALSE(boarding_step(bot, view, in, cmd));
    EXPECT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(7));
    EXPECT_EQ(bot.crew.approach_ticks, 1u);

    view.self.origin = {5, 0, 0};
    for (std::uint32_t tick = 1; tick <= 40; ++tick) {
        SCOPED_TRACE(tick);
        // A fresh command for each tick, so a use bit left from the tick before cannot pass for a
        // new press.
        cmd = BotUsercmd{};
        ASSERT_TRUE(boarding_step(bot, view, in, cmd));
        // Odd ticks press and even ticks release, which makes 20 separate presses in the 40 ticks
        // rather than one long hold. The bot keeps walking at the box on both.
        EXPECT_EQ((cmd.buttons & USE) != 0, tick % 2 == 1);
        EXPECT_EQ(cmd.forwardmove, 127);
        EXPECT_EQ(cmd.rightmove, 0);
        EXPECT_EQ(decoded_degrees(cmd.angles[1]), 0.0f);
    }
    cmd = BotUsercmd{};
    // The 41st tick within reach gives up. It returns false, so this call does not fill in the
    // command, and it starts the cooldown at its full 600.
    EXPECT_FALSE(boarding_step(bot, view, in, cmd));
    EXPECT_EQ(bot.chosen_vehicle, std::nullopt);
    EXPECT_EQ(bot.crew.boarding_cooldown, 600u);
    // The cooldown is counted down before it is tested: these 599 calls take it from 600 to 1, and
    // the call after them reaches 0 and already chooses and presses in that same tick.
    for (std::uint32_t tick = 1; tick <= 599; ++tick) {
        EXPECT_FALSE(boarding_step(bot, view, in, cmd));
        ASSERT_EQ(bot.chosen_vehicle, std::nullopt) << tick;
    }
    EXPECT_TRUE(boarding_step(bot, view, in, cmd));
    EXPECT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(7));
}

// The bot stays 95 units from the box, just out of reach, so only the approach counter runs. It is
// 1 after the first call and 400 after the loop; the 401st call takes it past the limit.
TEST(VehicleBoarding, MoreThan400ApproachTicksDropTheTargetWithTheCooldown) {
    BotRecord bot;
    const BotView view = on_foot();
    const VehicleCrewInputs in = boxes_of({small_box(3, {100, 0, 0})});
    BotUsercmd cmd;
    for (std::uint32_t tick = 1; tick <= 400; ++tick) {
        EXPECT_FALSE(boarding_step(bot, view, in, cmd));
        ASSERT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(3)) << tick;
    }
    EXPECT_FALSE(boarding_step(bot, view, in, cmd));
    EXPECT_EQ(bot.chosen_vehicle, std::nullopt);
    EXPECT_EQ(bot.crew.boarding_cooldown, 600u);
}

TEST(VehicleBoarding, BoxDistanceCountsOnlyXAndYInTheVehiclesFrame) {
    const VehicleBox wide{1, {0, 0, 0}, 0.0f, {-100, -20, 0}, {100, 20, 60}, false, {}};
    VehicleBox turned = wide;
    turned.yaw = 90.0f;
    struct Row {
        std::string name;
        VehicleBox box;
        math::Vec3 point;
        float expected;
    };
    // Beside: 90 - 20 = 70. Beyond the corner: 3 past the front and 4 past the side, so the
    // distance is the diagonal 5. Turned by 90 degrees, the point (0, 90) lies along the vehicle's
    // length, within its 100, while (90, 0) lies across it and is 90 - 20 = 70 away.
    const std::vector<Row> rows = {
        {"inside", wide, {50, 10, 30}, 0.0f},
        {"inside, far above", wide, {50, 10, 5000}, 0.0f},
        {"beside", wide, {0, 90, 0}, 70.0f},
        {"beyond the front and the side", wide, {103, 24, 0}, 5.0f},
        {"turned 90 degrees: the same point is inside", turned, {0, 90, 0}, 0.0f},
        {"turned 90 degrees: along x is beside", turned, {90, 0, 0}, 70.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(vehicle_box_distance(r.point, r.box), r.expected, 1e-3f);
    }
}

// At distance 0 there is nothing to walk to and no direction to walk in, so the forward move stays
// 0 while the first press still comes on the first tick.
TEST(VehicleBoarding, ABotInsideTheBoxPressesAtOnceWithoutWalking) {
    BotRecord bot;
    const BotView view = on_foot({2, 1, 0});
    const VehicleCrewInputs in = boxes_of({small_box(9, {0, 0, 0})});
    BotUsercmd cmd;
    ASSERT_TRUE(boarding_step(bot, view, in, cmd));
    EXPECT_EQ(cmd.buttons, USE);
    EXPECT_EQ(cmd.forwardmove, 0);
}

// The limit is chosen per box, not once for the list. Box 4 is 500 away and fails the range of
// 400. Box 5 is 800 away and passes only under the limit of 900, which needs both its own
// objective mark and the objective's wish for a vehicle.
TEST(VehicleBoarding, TheObjectivesVehicleIsTakenFrom900WhenTheRangeIs400) {
    BotRecord bot;
    // The objective goes to a point 3000 units away: range 400.
    BotView view = testing::view_choosing(8, {3000, 0, 0});
    view.self.alive_playing = true;
    ASSERT_EQ(boarding_range(bot, view), 400.0f);
    VehicleBox objective = small_box(5, {805, 0, 0});
    objective.objective = true;
    VehicleCrewInputs in = boxes_of({small_box(4, {505, 0, 0}), objective});
    BotUsercmd cmd;
    (void)boarding_step(bot, view, in, cmd);
    EXPECT_EQ(bot.chosen_vehicle, std::nullopt) << "the objective does not want a vehicle";
    // The same record can be used again because a search that finds nothing starts no cooldown;
    // otherwise the next call would not search at all.
    in.objective_wants_vehicle = true;
    (void)boarding_step(bot, view, in, cmd);
    EXPECT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(5));
}

TEST(VehicleBoarding, ALaterStrictlyCloserBoxWinsAndAVanishedTargetIsDropped) {
    struct Row {
        std::string name;
        std::vector<VehicleBox> boxes;
        std::optional<std::size_t> expected;
    };
    // The limit is exclusive: a box at 905 is exactly 900 away and is refused, one at 904 is 899
    // away and is taken. In the equal row both boxes are 195 away, and the earlier one stays
    // because a later one must be strictly closer.
    const std::vector<Row> rows = {
        {"closer later", {small_box(1, {300, 0, 0}), small_box(2, {200, 0, 0})}, 1},
        {"equal later", {small_box(1, {200, 0, 0}), small_box(2, {-200, 0, 0})}, 0},
        {"farther later", {small_box(1, {200, 0, 0}), small_box(2, {300, 0, 0})}, 0},
        {"all beyond 900", {small_box(1, {905, 0, 0})}, std::nullopt},
        {"just inside 900", {small_box(1, {904, 0, 0})}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(find_vehicle_to_board(r.boxes, {0, 0, 0}, 900.0f, false), r.expected);
    }

    BotRecord bot;
    const BotView view = on_foot();
    BotUsercmd cmd;
    (void)boarding_step(bot, view, boxes_of({small_box(1, {300, 0, 0})}), cmd);
    ASSERT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(1));
    (void)boarding_step(bot, view, boxes_of({small_box(2, {300, 0, 0})}), cmd);
    // The call that finds id 1 gone from the list drops the target but does not pick box 2 in its
    // place. As the cooldown is left at 0, a later call is free to search at once, unlike after a
    // failed attempt.
    EXPECT_EQ(bot.chosen_vehicle, std::nullopt);
    EXPECT_EQ(bot.crew.boarding_cooldown, 0u);
}

// Boarding only sets the target; the walk towards it comes from the goal choice, which heads for
// the vehicle's origin, here (400, 30, 0), and not for the nearest edge of its box.
TEST(VehicleBoarding, TheGoalChoiceGoesToTheBoardingTargetsOrigin) {
    BotRecord bot;
    BotView view = on_foot();
    BotUsercmd cmd;
    (void)boarding_step(bot, view, boxes_of({small_box(6, {400, 30, 0})}), cmd);
    ASSERT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(6));
    EXPECT_EQ(pick_reaction_goal(bot, view), (MoveGoal{MoveGoal::Kind::GoTo, {400, 30, 0}}));
    // The chosen vehicle is still set at this point, since no crew step has run to clear it. The
    // seat in the view alone must keep the goal choice from using it.
    view.vehicle_seat = VehicleSeatState{};
    EXPECT_NE(pick_reaction_goal(bot, view).kind, MoveGoal::Kind::GoTo) << "seated bots board nothing";
}

// A seated bot's inputs: the seat at `seat` with the vehicle at the origin
// facing +x.
VehicleCrewInputs seated(std::uint64_t seat, SeatKind kind = SeatKind::Other) {
    // What is not set here keeps its default: no gun, no own target, no flags, a speed and
    // stand-still time of 0, and no steer point. Such a seat is idle until a test adds something.
    VehicleCrewInputs in;
    CrewSeatInputs s;
    s.seat = seat;
    s.kind = kind;
    in.seat = s;
    return in;
}

BotView seated_view(const math::Vec3& view_angles = {}) {
    BotView view = on_foot();
    view.self.view_angles = view_angles;
    // The view's seat block only marks the bot as seated. Most crew tests put the details of the
    // seat into the inputs, so both must be given.
    view.vehicle_seat = VehicleSeatState{};
    return view;
}

// At a projectile speed of 0 the gun aims straight at the target. At 1000 the flight over 1000
// units takes about a second, in which the target moves 200 units sideways, so the yaw comes to
// about 11.3 degrees.
TEST(VehicleCrewAim, AGunnerLeadsAProjectileByTheTargetsTravel) {
    for (const float speed : {0.0f, 1000.0f}) {
        SCOPED_TRACE(speed);
        BotRecord bot;
        bot.shoot = false;  // no error offset
        BotView view = seated_view();
        view.sight.seen = true;
        view.sight.entity = 3;
        view.sight.point = {1000, 0, 0};
        view.sight.velocity = {0, 200, 0};
        VehicleCrewInputs in = seated(3);
        in.seat->has_gun = true;
        in.seat->projectile_speed = speed;
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
        // Turns the yaw back into a sideways offset at the target's distance. The tolerance of 8
        // below leaves room for a flight time refined over the led point: about 1020 units, 1.02
        // seconds and 204 units of lead.
        const float lead = std::tan(decoded_degrees(cmd.angles[1]) * 0.017453292f) * 1000.0f;
        if (speed == 0.0f) {
            EXPECT_NEAR(lead, 0.0f, 0.5f);
        } else {
            EXPECT_NEAR(lead, 200.0f, 8.0f);
        }
        // Gun and target are at the same height, so the pitch has to stay level however large the
        // lead is.
        EXPECT_NEAR(decoded_degrees(cmd.angles[0]), 0.0f, 0.01f);
    }
}

TEST(VehicleCrewAim, TheReactionIsRenewedPerTargetAndLapsesAfterTheMemory) {
    BotRecord bot;
    // A fixed non-zero seed: a xorshift generator started from zero would stay at zero.
    bot.rng = 0x1234567;
    BotView view = seated_view();
    view.sight.seen = true;
    view.sight.entity = 3;
    view.sight.point = {1000, 0, 0};
    const VehicleCrewInputs in = seated(3);
    const SkillProfile& p = bot.skill;

    // Rolls on a copy of the generator, so the prediction does not use up the number the crew step
    // is about to draw. It holds only for the very next draw and must be taken again before each
    // renewal.
    const auto expected_delay = [&] {
        std::uint64_t copy = bot.rng;
        return p.reaction_base + static_cast<std::uint32_t>(xorshift64_star(copy) % p.reaction_span);
    };
    std::uint32_t delay = expected_delay();
    BotUsercmd cmd;
    crew_step(bot, view, in, cmd);
    // Bound to the record, so the checks below see what each later step writes without reading it
    // anew.
    const CrewReaction& r = bot.crew.reaction;
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.target_id, 3u);
    // The tick that starts the reaction already counts as its first, hence one less than the drawn
    // delay.
    EXPECT_EQ(r.delay_ticks, delay - 1);
    EXPECT_EQ(r.aim_error, p.cone_start);
    EXPECT_EQ(cmd.buttons & FIRE, 0);

    // The delay runs out, then the error shrinks to its floor.
    for (std::uint32_t k = 1; k < delay; ++k) crew_step(bot, view, in, cmd);
    ASSERT_EQ(r.delay_ticks, 0u);
    // The error waits for the delay: it is still at its start value on the tick the delay reaches
    // 0, and shrinks from the next tick on.
    EXPECT_EQ(r.aim_error, p.cone_start);
    float error = p.cone_start;
    for (int k = 0; k < 30; ++k) {
        crew_step(bot, view, in, cmd);
        // Each tick multiplies the error by the decay and stops it at the floor. The 30 ticks must
        // be enough for the default skill to get there, which the check after the loop confirms.
        error = std::max(error * p.cone_decay, p.cone_floor);
        ASSERT_FLOAT_EQ(r.aim_error, error) << k;
    }
    EXPECT_EQ(r.aim_error, p.cone_floor);

    // The same id keeps the state; another renews it.
    crew_step(bot, view, in, cmd);
    EXPECT_EQ(r.delay_ticks, 0u);
    // Only the target's id changes, not its place, so the new delay and the widened error can come
    // from the id alone.
    view.sight.entity = 4;
    delay = expected_delay();
    crew_step(bot, view, in, cmd);
    EXPECT_EQ(r.target_id, 4u);
    EXPECT_EQ(r.delay_ticks, delay - 1);
    EXPECT_EQ(r.aim_error, p.cone_start);

    // Without a target it lapses after `memory_ticks`.
    view.sight.seen = false;
    // The reaction outlives the loss of the target by exactly `memory_ticks` steps; the one after
    // them ends it.
    for (std::uint32_t k = 1; k <= p.memory_ticks; ++k) {
        crew_step(bot, view, in, cmd);
        ASSERT_TRUE(r.active) << k;
    }
    crew_step(bot, view, in, cmd);
    EXPECT_FALSE(r.active);
}

// Without a delay or an aim error, and with the target dead ahead, the only thing left to hold
// fire is the parity of the seated tick. The count is 1 on the first step, so a gunner that does
// not fire continuously shoots on ticks 2, 4 and 6.
TEST(VehicleCrewAim, AGunnerFiresOnlyOnEvenSeatedTicksUnlessItFiresContinuously) {
    for (const bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        BotRecord bot;
        bot.skill.reaction_base = 0;
        bot.skill.reaction_span = 0;
        bot.skill.cone_start = 0.0f;
        bot.skill.cone_floor = 0.0f;
        BotView view = seated_view();
        view.sight.seen = true;
        view.sight.entity = 2;
        view.sight.point = {1000, 0, 0};
        VehicleCrewInputs in = seated(4);
        in.seat->flags.fire_continuously = continuous;
        for (std::uint32_t tick = 1; tick <= 6; ++tick) {
            BotUsercmd cmd;
            crew_step(bot, view, in, cmd);
            EXPECT_EQ((cmd.buttons & FIRE) != 0, continuous || tick % 2 == 0) << tick;
        }
    }
}

// A driver at the origin with its vehicle at `yaw`, steering for a point
// 1000 units along +x.
BotUsercmd drive_once(float yaw, bool turns_on_spot) {
    // A new record for each call, so no unstick window from an earlier row can take over the
    // steering. The bearing to the steer point is 0, which makes the angle still to turn the
    // negative of `yaw`.
    BotRecord bot;
    const BotView view = seated_view();
    VehicleCrewInputs in = seated(1);
    in.seat->vehicle_yaw = yaw;
    in.seat->flags.turns_on_spot = turns_on_spot;
    in.steer_point = math::Vec3{1000, 0, 0};
    BotUsercmd cmd;
    crew_step(bot, view, in, cmd);
    return cmd;
}

TEST(VehicleCrewDrive, SixDegreesIsTheSteerDeadBandAndSpotTurnersWaitBeyond50) {
    struct Row {
        std::string name;
        float yaw;
        bool spot;
        std::int8_t steer;
        std::int8_t throttle;
    };
    // The dead band includes its edge: at 6 degrees the vehicle goes straight, at 6.01 it steers
    // at full lock, negative being left. The limit of 50 also includes its edge. Beyond it a
    // vehicle that turns on the spot drops the throttle, while one that does not must keep driving
    // in order to turn.
    const std::vector<Row> rows = {
        {"exactly 6 to the left", -6.0f, false, 0, 127}, {"exactly 6 to the right", 6.0f, false, 0, 127},
        {"6.01 to the left", -6.01f, false, -127, 127},  {"6.01 to the right", 6.01f, false, 127, 127},
        {"spot turner at 50", -50.0f, true, -127, 127},  {"spot turner at 51", -51.0f, true, -127, 0},
        {"car at 51", 51.0f, false, 127, 127},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const BotUsercmd cmd = drive_once(r.yaw, r.spot);
        EXPECT_EQ(cmd.rightmove, r.steer);
        EXPECT_EQ(cmd.forwardmove, r.throttle);
        EXPECT_EQ(cmd.buttons & USE, 0);
    }
}

// The inputs keep the vehicle at one place while it is told to drive, so each window ends in
// another manoeuvre until the bot gives up on the vehicle.
TEST(VehicleCrewDrive, TheFourthUnstickManoeuvreMakesTheBotLeave) {
    BotRecord bot;
    const BotView view = seated_view();
    VehicleCrewInputs in = seated(1);
    in.steer_point = math::Vec3{1000, 0, 0};
    std::uint32_t reverse_ticks = 0;
    // The bound of 400 only keeps a failure from looping forever; if it is reached, the count
    // checked after the loop is short of 4.
    for (int tick = 1; tick <= 400 && bot.crew.unstick.manoeuvres < 4; ++tick) {
        ASSERT_FALSE(bot.crew.leave_request) << tick;
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
        if (cmd.forwardmove == -127) {
            ++reverse_ticks;
            EXPECT_EQ(cmd.rightmove, 127) << "no steer of its own: +127";
        }
    }
    EXPECT_EQ(bot.crew.unstick.manoeuvres, 4u);
    // The fourth starts on a tick that presses to leave instead.
    EXPECT_EQ(reverse_ticks, 3u * 30u);
    EXPECT_TRUE(bot.crew.leave_request);
}

// The angle of 90 degrees is beyond the limit of 50, so the vehicle is meant to turn without
// throttle. This path is stricter than the one for driving: a second failure is enough to leave,
// where a stuck driver gets three manoeuvres first.
TEST(VehicleCrewDrive, AStalledSpotTurnerThatFailsTheTurnAgainLeaves) {
    BotRecord bot;
    const BotView view = seated_view();
    VehicleCrewInputs in = seated(1);
    in.seat->flags.turns_on_spot = true;
    in.seat->still_ms = 100;
    in.steer_point = math::Vec3{0, 1000, 0};  // 90 degrees to the left
    for (int tick = 1; tick <= 30; ++tick) {
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
    }
    EXPECT_EQ(bot.crew.unstick.manoeuvres, 1u);
    EXPECT_FALSE(bot.crew.leave_request);
    // The manoeuvre began on the 30th tick, so 29 more complete its 30 ticks. By then the stall is
    // noted, but it is not yet a reason to leave.
    for (int tick = 1; tick <= 29; ++tick) {
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
    }
    EXPECT_TRUE(bot.crew.unstick.stalled);
    EXPECT_FALSE(bot.crew.leave_request);
    // The bot gets another full window of 30 ticks for the turn. It makes the second manoeuvre
    // count, and with the stall noted this one also raises the leave request.
    for (int tick = 1; tick <= 30; ++tick) {
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
    }
    EXPECT_EQ(bot.crew.unstick.manoeuvres, 2u);
    EXPECT_TRUE(bot.crew.leave_request);
}

// The steer point is about 21.8 degrees to the left, outside the dead band, so the steer of -127
// before the reverse makes its absence during the reverse visible.
TEST(VehicleCrewDrive, FortyBlockedTicksAheadWithTheBackFreeReverseWithoutSteering) {
    BotRecord bot;
    const BotView view = seated_view();
    VehicleCrewInputs in = seated(1);
    in.seat->flags.blocked_ahead = true;
    in.steer_point = math::Vec3{1000, 400, 0};
    for (int tick = 1; tick <= 39; ++tick) {
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
        ASSERT_EQ(cmd.forwardmove, 127) << tick;
        ASSERT_EQ(cmd.rightmove, -127) << tick;
    }
    // The 40th blocked tick already reverses, and the reverse lasts 30 ticks, 40 to 69. Unlike the
    // manoeuvre of a vehicle that is merely stuck, it backs off straight.
    for (int tick = 40; tick <= 69; ++tick) {
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
        ASSERT_EQ(cmd.forwardmove, -127) << tick;
        ASSERT_EQ(cmd.rightmove, 0) << tick;
    }
    BotUsercmd cmd;
    crew_step(bot, view, in, cmd);
    EXPECT_EQ(cmd.forwardmove, 127);
    EXPECT_EQ(bot.crew.unstick.manoeuvres, 1u);

    // With the back blocked too nothing starts.
    BotRecord other;
    // Reversing needs a free back. With both ways blocked, even twice the 40 ticks start nothing.
    in.seat->flags.blocked_behind = true;
    for (int tick = 1; tick <= 80; ++tick) crew_step(other, view, in, cmd);
    EXPECT_EQ(other.crew.unstick.manoeuvres, 0u);
}

// The enemy, the running reaction, the continuous fire and the steer point are all there to be
// overridden: a bot that leaves may send nothing but the use button.
TEST(VehicleCrewLeave, UseIsPressedInTurnBySeatIndexAndMovesAreCleared) {
    for (std::uint64_t seat = 1; seat <= 6; ++seat) {
        for (const std::int32_t still : {0, 50, 100, 150, 200, 250, 49}) {
            SCOPED_TRACE(std::to_string(seat) + " " + std::to_string(still));
            BotRecord bot;
            BotView view = seated_view();
            view.sight.seen = true;
            view.sight.point = {500, 0, 0};
            VehicleCrewInputs in = seated(seat);
            in.seat->still_ms = still;
            in.seat->flags.must_leave = true;
            in.seat->flags.fire_continuously = true;
            in.steer_point = math::Vec3{1000, 300, 0};
            bot.crew.reaction = CrewReaction{true, 0.0f, 1.0f, 0, 0, 0.0f, 5, 0};
            BotUsercmd cmd;
            crew_step(bot, view, in, cmd);
            EXPECT_TRUE(bot.crew.leave_request);
            // The stand-still time is cut into steps of 50 ms, and each seat has one step in four.
            // Seat 2 presses at 50 and again at 250, seat 5 shares the step of seat 1, and 49
            // still counts as step 0 because the division drops the rest.
            const bool turn = (still / 50) % 4 == static_cast<std::int32_t>((seat - 1) % 4);
            EXPECT_EQ(cmd.buttons, turn ? USE : 0);
            EXPECT_EQ(cmd.forwardmove, 0);
            EXPECT_EQ(cmd.rightmove, 0);
        }
    }
}

TEST(VehicleCrewLeave, AnIdleDriverWhoseSeatLeavesWhenIdleWantsOut) {
    BotRecord bot;
    const BotView view = seated_view();
    VehicleCrewInputs in = seated(1);
    in.seat->flags.leave_when_idle = true;
    BotUsercmd cmd;
    crew_step(bot, view, in, cmd);
    EXPECT_TRUE(bot.crew.leave_request);
    // The press comes in the same tick as the request, since a stand-still time of 0 is the
    // driver's turn.
    EXPECT_EQ(cmd.buttons, USE);

    // A new record, so the leave request raised above cannot decide this case. The steer point
    // means the driver is not idle, and the flag then has no effect.
    BotRecord driving;
    in.steer_point = math::Vec3{1000, 0, 0};
    crew_step(driving, view, in, cmd);
    EXPECT_FALSE(driving.crew.leave_request);

    // Without the flag and without an objective to have arrived at, the
    // driver stays.
    BotRecord waiting;
    in.seat->flags.leave_when_idle = false;
    in.steer_point.reset();
    crew_step(waiting, view, in, cmd);
    EXPECT_FALSE(waiting.crew.leave_request);
    EXPECT_EQ(cmd.forwardmove, 0);
}

// With an objective goal and nowhere left to steer, a driver counts as arrived once the vehicle is
// slow enough. The limit is exclusive: 29 leaves, 30 stays.
TEST(VehicleCrewLeave, AnIdleDriverHasArrivedAtTheObjectivesGoalAndForgetsAMemorySpot) {
    for (const float speed : {0.0f, 29.0f, 30.0f}) {
        SCOPED_TRACE(speed);
        BotRecord bot;
        BotView view = testing::view_choosing(8, {3000, 0, 0});
        view.self.alive_playing = true;
        view.vehicle_seat = VehicleSeatState{};
        VehicleCrewInputs in = seated(1);
        in.seat->vehicle_speed = speed;
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
        EXPECT_EQ(bot.crew.leave_request, speed < 30.0f);
    }

    // An idle driver sent by a memory spot stays in the seat. It drops the memory and puts the
    // point on the avoided list for 1200, so the same spot is not picked again straight away.
    BotRecord bot;
    bot.hunt_mode = MemoryKind::Seen;
    bot.hunt_target_point = {600, 0, 0};
    bot.hunt_delay = 50;
    const BotView view = seated_view();
    BotUsercmd cmd;
    crew_step(bot, view, seated(1), cmd);
    ASSERT_EQ(bot.avoided_spots.size(), 1u);
    EXPECT_EQ(bot.avoided_spots[0].point, (math::Vec3{600, 0, 0}));
    EXPECT_EQ(bot.avoided_spots[0].word, 1200u);
    EXPECT_EQ(bot.hunt_mode, MemoryKind::None);
    EXPECT_FALSE(bot.crew.leave_request);
}

// The bot stands inside the vehicle's box throughout, so nothing but the cooldown keeps it from
// boarding. The whole fight step is used because it is what notices that the seat is gone.
TEST(VehicleCrewLeave, AfterLeavingNoVehicleIsSoughtFor1200Ticks) {
    BotRecord bot;
    bot.shoot = false;
    BotView view = seated_view();
    view.boardable_vehicles = {BoardableVehicle{8, {0, 0, 0}, 0.0f, {-50, -50, 0}, {50, 50, 60}, 0}};
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_EQ(bot.crew.seated_ticks, 1u);
    EXPECT_EQ(bot.crew.entries, 1u);
    view.vehicle_seat.reset();
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_EQ(bot.crew.seated_ticks, 0u);
    // Leaving sets 1200, and the boarding branch of the same tick already takes one off. Ticks 2
    // to 1199 bring the count to 1, and the 1200th reaches 0, chooses the vehicle and presses use
    // at once.
    EXPECT_EQ(bot.crew.boarding_cooldown, 1199u);
    for (int tick = 2; tick <= 1199; ++tick) {
        (void)bot_grenade_and_fight(bot, view);
        ASSERT_EQ(bot.chosen_vehicle, std::nullopt) << tick;
    }
    const BotUsercmd cmd = bot_grenade_and_fight(bot, view);
    EXPECT_EQ(bot.chosen_vehicle, std::optional<std::uint32_t>(8));
    EXPECT_EQ(cmd.buttons & USE, USE);
}

TEST(VehicleCrewSeat, APassiveSeatKeepsTheViewAndDoesNothing) {
    BotRecord bot;
    BotView view = seated_view({10, 35, 0});
    view.sight.seen = true;
    view.sight.point = {200, 0, 0};
    VehicleCrewInputs in = seated(2);
    in.seat->flags.passive = true;
    in.steer_point = math::Vec3{1000, 0, 0};
    BotUsercmd cmd;
    crew_step(bot, view, in, cmd);
    BotUsercmd expected;
    expected.angles = usercmd_angles(10, 35, view);
    // Comparing the whole command shows that no move or button slipped in despite the enemy and
    // the steer point. The angles are the bot's own view angles, passed through the same
    // conversion.
    EXPECT_EQ(cmd, expected);
    EXPECT_FALSE(bot.crew.reaction.active);

    // A leave request makes it press in its turn.
    bot.crew.leave_request = true;
    // 50 ms is the turn of seat 2, so the request shows as a press in this very step. Being
    // passive does not keep a bot in its seat.
    in.seat->still_ms = 50;
    crew_step(bot, view, in, cmd);
    EXPECT_EQ(cmd.buttons, USE);
}

// The expected state is a default one with only the cooldown put back, so a field added to the
// crew state must be cleared on death too or this fails. The tick of death does not count the
// cooldown down either.
TEST(VehicleCrewSeat, DeathClearsTheBoardingAndCrewStateButNotTheCooldown) {
    BotRecord bot;
    bot.shoot = false;
    bot.chosen_vehicle = 3;
    bot.crew.boarding_box = small_box(3, {0, 0, 0});
    bot.crew.seated_ticks = 40;
    bot.crew.reaction.active = true;
    bot.crew.leave_request = true;
    bot.crew.boarding_cooldown = 500;
    BotView view = on_foot();
    view.self.dead = true;
    view.self.alive_playing = false;
    (void)bot_grenade_and_fight(bot, view);
    VehicleCrewState expected;
    expected.boarding_cooldown = 500;
    EXPECT_EQ(bot.crew, expected);
    EXPECT_EQ(bot.chosen_vehicle, std::nullopt);
}

TEST(VehicleCrewSeat, TheFirstSeatedTickCountsAnEntryAndEndsTheBoarding) {
    BotRecord bot;
    bot.chosen_vehicle = 4;
    bot.crew.boarding_box = small_box(4, {0, 0, 0});
    const BotView view = seated_view();
    VehicleCrewInputs in = seated(1);
    // Away from the default of zero, so the check on `stuck_anchor` proves that it was taken from
    // the vehicle on entry.
    in.seat->vehicle_origin = {30, 40, 0};
    BotUsercmd cmd;
    crew_step(bot, view, in, cmd);
    EXPECT_EQ(bot.chosen_vehicle, std::nullopt);
    EXPECT_EQ(bot.crew.boarding_box, std::nullopt);
    EXPECT_EQ(bot.crew.entries, 1u);
    EXPECT_EQ(bot.crew.seat_seen, 1u);
    EXPECT_EQ(bot.crew.stuck_anchor, (math::Vec3{30, 40, 0}));
    // The seat is the same as on the tick before, so only the tick count goes up and no second
    // entry is counted.
    crew_step(bot, view, in, cmd);
    EXPECT_EQ(bot.crew.entries, 1u);
    EXPECT_EQ(bot.crew.seated_ticks, 2u);
}

TEST(VehicleCrewInputs, TheViewsSeatBlockGivesTheSeatAndItsFlags) {
    BotRecord bot;
    BotView view = on_foot({1, 2, 3});
    view.boardable_vehicles = {BoardableVehicle{12, {5, 6, 7}, 30.0f, {-1, -2, -3}, {1, 2, 3}, 1}};
    VehicleCrewInputs in = vehicle_crew_inputs(bot, view);
    ASSERT_EQ(in.boxes.size(), 1u);
    EXPECT_EQ(in.boxes[0], (VehicleBox{12, {5, 6, 7}, 30.0f, {-1, -2, -3}, {1, 2, 3}, false, {1, 0, 0}}));
    EXPECT_FALSE(in.seat);

    VehicleSeatState s;
    s.seat = 1;
    s.has_turret = true;
    s.driver_turret = true;
    s.turret_yaw = 15.0f;
    s.vehicle_origin = {100, 0, 0};
    s.turret_tags = TurretTags{{100, 0, 60}, {1, 0, 0}, 900.0f, {}};
    s.projectile_speed = 900.0f;
    s.blocked_ahead = true;
    s.crowded = true;
    s.route_short = true;
    view.vehicle_seat = s;
    // A missed shot must still give a target to aim at, only one that may not be fired at. The
    // spot that is not good is reported separately, as not reachable.
    view.vehicle_target.state = VehicleTargetState::Missed;
    view.vehicle_target.entity = 9;
    view.vehicle_target.spot_ok = false;
    in = vehicle_crew_inputs(bot, view);
    ASSERT_TRUE(in.seat);
    // Refers into `in`, which is assigned again further down; the checks after that read `in.seat`
    // instead.
    const CrewSeatInputs& seat = *in.seat;
    EXPECT_EQ(seat.kind, SeatKind::Turret);
    EXPECT_TRUE(seat.has_gun);
    EXPECT_EQ(seat.gun_position, (math::Vec3{100, 0, 60}));
    // Building the inputs is not free of effects: each seated call with a slow vehicle adds 50 ms
    // to the record, so it should be called once per tick. The call on foot above added nothing.
    EXPECT_EQ(seat.still_ms, 50) << "a vehicle below speed 1 stands still";
    ASSERT_TRUE(seat.own_target);
    EXPECT_EQ(seat.own_target->entity, 9u);
    EXPECT_TRUE(seat.own_target->no_fire);
    EXPECT_FALSE(seat.own_target->reachable);
    EXPECT_TRUE(seat.flags.driver_aims_gun);
    EXPECT_TRUE(seat.flags.turns_on_spot);
    EXPECT_TRUE(seat.flags.blocked_ahead);
    EXPECT_FALSE(seat.flags.blocked_behind);
    EXPECT_TRUE(seat.flags.blocked_turning);
    EXPECT_TRUE(seat.flags.leave_when_idle);
    EXPECT_FALSE(seat.flags.must_leave);
    EXPECT_FALSE(seat.flags.passive);

    // A passenger of a moving vehicle rides; seat 2 without a gun is
    // passive; vehicles switched off make a seat leave when idle.
    s = VehicleSeatState{};
    s.seat = 4;
    // Well above 1, so the 50 ms counted by the previous call on the same record must go back to
    // 0.
    s.vehicle_speed = 200.0f;
    s.vehicles_off = true;
    view.vehicle_seat = s;
    view.vehicle_target.state = VehicleTargetState::None;
    in = vehicle_crew_inputs(bot, view);
    EXPECT_EQ(in.seat->kind, SeatKind::Other);
    EXPECT_EQ(in.seat->still_ms, 0);
    EXPECT_FALSE(in.seat->own_target);
    EXPECT_TRUE(in.seat->flags.ride);
    EXPECT_TRUE(in.seat->flags.leave_when_idle);
    EXPECT_FALSE(in.seat->flags.must_leave);
    s.seat = 2;
    view.vehicle_seat = s;
    EXPECT_TRUE(vehicle_crew_inputs(bot, view).seat->flags.passive);
}

// A driver of an unturned vehicle at the origin with a steer point 1000
// units ahead, its inputs built from the view's seat block `s`.
VehicleCrewInputs driver_inputs_from(BotRecord& bot, BotView& view, const VehicleSeatState& s) {
    // Changes the caller's view, which the test then passes on to the crew step, so the view and
    // the inputs agree on the seat and the steer point.
    view.vehicle_seat = s;
    view.self.steer_point = math::Vec3{1000, 0, 0};
    return vehicle_crew_inputs(bot, view);
}

TEST(VehicleCrewInputs, ADriverOfAVehicleAnotherBotChoseWaitsForItThe200FirstSeatedTicks) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        BotRecord bot;
        BotView view = seated_view();
        VehicleSeatState s;
        s.seat = 1;
        s.vehicle_speed = 100.0f;
        s.shared = shared;
        const VehicleCrewInputs in = driver_inputs_from(bot, view, s);
        // Without the hold the first tick drives; the unstick windows of a
        // vehicle that never moves are no business of this test.
        const std::uint32_t held = shared ? 200 : 0;
        // The inputs are built once and reused, so the end of the hold comes from the seated ticks
        // in the record and not from the flag, which stays set. Ticks 1 to 200 stand still and
        // tick 201 drives.
        for (std::uint32_t tick = 1; tick <= held + 1; ++tick) {
            BotUsercmd cmd;
            crew_step(bot, view, in, cmd);
            ASSERT_EQ(cmd.forwardmove, tick <= held ? 0 : 127) << tick;
        }
    }
}

TEST(VehicleCrewInputs, ADriverMustLeaveAVehicleThatIsCapturing) {
    for (const bool capturing : {false, true}) {
        SCOPED_TRACE(capturing);
        BotRecord bot;
        BotView view = seated_view();
        VehicleSeatState s;
        s.seat = 1;
        s.vehicle_speed = 100.0f;
        s.capturing = capturing;
        const VehicleCrewInputs in = driver_inputs_from(bot, view, s);
        BotUsercmd cmd;
        crew_step(bot, view, in, cmd);
        EXPECT_EQ(bot.crew.leave_request, capturing);
        // The steer point is straight ahead in both cases, so the missing throttle is due to the
        // capture alone.
        EXPECT_EQ(cmd.forwardmove, capturing ? 0 : 127);
    }
}

// The same firing rhythm as in the gunner test above, but here it starts from the weapon in the
// view, which checks that `vehicle_crew_inputs` turns `full_auto` into continuous fire.
TEST(VehicleCrewInputs, APassengerFiresEveryTickWithAnAutomaticWeaponAndEveryOtherWithASemiAutomatic) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        BotRecord bot;
        bot.skill.reaction_base = 0;
        bot.skill.reaction_span = 0;
        bot.skill.cone_start = 0.0f;
        bot.skill.cone_floor = 0.0f;
        BotView view = seated_view();
        view.self.full_auto = automatic;
        view.sight.seen = true;
        view.sight.entity = 2;
        view.sight.point = {1000, 0, 0};
        VehicleSeatState s;
        s.seat = 4;
        view.vehicle_seat = s;
        const VehicleCrewInputs in = vehicle_crew_inputs(bot, view);
        for (std::uint32_t tick = 1; tick <= 6; ++tick) {
            BotUsercmd cmd;
            crew_step(bot, view, in, cmd);
            EXPECT_EQ((cmd.buttons & FIRE) != 0, automatic || tick % 2 == 0) << tick;
        }
    }
}

}  // namespace
}  // namespace brov::bots
