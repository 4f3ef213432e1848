/*
 * Drives the objective actions one tick at a time: each test builds a bot record and a view, calls
 * the functions under test with an objective made by hand, and checks the returned usercmd
 * together with the record's books. The record carries state from call to call, so the order and
 * number of calls in a test are part of what it checks, and a loop of calls stands for that many
 * ticks. The view stays as the test left it, because nothing here moves or turns the bot except
 * the test itself. Most limits are probed from both sides, with one value just inside and one
 * exactly on the limit, which pins down whether the comparison is strict.
 */
#include "bots/objective_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bots/aim_motor.h"
#include "bots/engage_testing.h"
#include "bots/objective_actions_testing.h"
#include "bots/settings.h"

namespace brov::bots {
namespace {

using testing::engage_view;
using testing::view_choosing;

// Tests compare whole button bytes with this value instead of masking it out, so a pass also shows
// that the planned fire and other bits were dropped.
constexpr std::uint8_t USE_BIT = 0x40;

// Radius, height, limit and flag keep their zero defaults, so a test whose kind reads one of them
// has to set it afterwards.
ActionObjective objective_of(std::int32_t kind, const math::Vec3& point, const math::Vec3& second = {}) {
    ActionObjective o;
    o.kind = kind;
    o.point = point;
    o.second = second;
    return o;
}

// The point is independent of the box. Cases can therefore put it far outside and show which of
// the two a kind measures against.
ActionObjective zone_objective(std::int32_t kind, const math::Vec3& min, const math::Vec3& max,
                               const math::Vec3& point) {
    ActionObjective o = objective_of(kind, point);
    o.min = min;
    o.max = max;
    return o;
}

// Aimed actions give way to a seen enemy, so tests that expect an action rely on this view having
// none, and the others switch `sight.seen` on themselves.
BotView act_view(const math::Vec3& origin = {}) { return engage_view(origin, std::nullopt); }

// The fixed seed makes anything drawn from the record's generator repeat from run to run.
// Everything else stays at the record's defaults, which many cases depend on, such as spots being
// enabled and objectives being played.
BotRecord act_record(std::uint64_t seed = 1) {
    BotRecord r;
    r.rng = seed;
    return r;
}

// The view turned as the bot turned it, read back from the usercmd of a
// view without delta angles.
void follow_view(BotView& v, const BotUsercmd& cmd) {
    // Usercmd angles are 16-bit turns, 65536 steps for 360 degrees, so dividing by 65536 / 360 =
    // 182.04445 gives degrees. A view with delta angles would need them added back first.
    v.self.view_angles = {static_cast<float>(cmd.angles[0]) / 182.04445f,
                          static_cast<float>(cmd.angles[1]) / 182.04445f, 0.0f};
}

// Puts the view exactly on the point, so the first call after it already counts as aligned and no
// ticks are spent turning. It uses the same angle function as the callers of the actions,
// including its pitch limit, and must run after the origin is set.
void look_at(BotView& v, const math::Vec3& point) {
    const std::array<float, 2> a = angles_to_point(v, point);
    v.self.view_angles = {a[0], a[1], 0.0f};
}

TEST(ObjectiveReached, EachKindByItsOwnTest) {
    struct Case {
        std::string name;
        ActionObjective objective;
        math::Vec3 origin;
        bool reached;
    };
    // Serves as the zone point of the kind 2 cases and the point of the flag cases. Being far from
    // each origin used with it, it shows that those kinds do not measure the distance to their
    // point.
    const math::Vec3 far{5000, 5000, 0};
    const math::Vec3 zmin{-20, -20, -10};
    const math::Vec3 zmax{20, 20, 60};
    // Kind 3 is reached in a ring, not a disc: from the radius, inclusive, up to radius + 150,
    // exclusive. Radius 100 gives 100 to 250 and radius 200 gives up to 350, so a bot standing too
    // close has not arrived.
    ActionObjective r3 = objective_of(3, {0, 0, 0});
    r3.radius = 100.0f;
    ActionObjective r3b = r3;
    r3b.radius = 200.0f;
    ActionObjective r4 = objective_of(4, {0, 0, 0});
    r4.radius = 16.0f;
    // Kind 6 takes 16 off both measures: radius 100 leaves 84 across and height 50 leaves 34 up or
    // down, both strict.
    ActionObjective r6 = objective_of(6, {0, 0, 0});
    r6.radius = 100.0f;
    r6.height = 50.0f;
    // For kinds 0, 1 and 12 arrival is the flag alone. The point is thousands of units away from
    // the bot and the cases still expect true.
    ActionObjective flag_on = objective_of(0, far);
    flag_on.flag = 1;
    ActionObjective flag1 = flag_on;
    flag1.kind = 1;
    ActionObjective flag12 = flag_on;
    flag12.kind = 12;
    // Kind 2 shrinks the box by 8 on each side, so ±20 becomes ±12 with the edge included.
    // Vertically the bot may stand up to 70 below the box bottom, but not above its top. Kind 5
    // ignores the box and wants less than 16 across and 32 up or down from the zone's point. Kind
    // 7 takes its horizontal distance from the second point and its height from the first, and
    // widens 16 to 48 when the two coincide.
    const std::vector<Case> cases{
        {"2 inside the shrunk box", zone_objective(2, zmin, zmax, far), {12, -12, 0}, true},
        {"2 in the 8-unit margin", zone_objective(2, zmin, zmax, far), {12.5f, 0, 0}, false},
        {"2 above the box", zone_objective(2, zmin, zmax, far), {0, 0, 60.5f}, false},
        {"2 box bottom 70 above", zone_objective(2, {-20, -20, 70}, {20, 20, 100}, far), {0, 0, 0}, true},
        {"2 box bottom 70.5 above", zone_objective(2, {-20, -20, 70.5f}, {20, 20, 100}, far), {0, 0, 0}, false},
        {"5 near the zone point", zone_objective(5, zmin, zmax, {2000, 0, 0}), {2015.9f, 0, 31.9f}, true},
        {"5 16 from the zone point", zone_objective(5, zmin, zmax, {2000, 0, 0}), {2016, 0, 0}, false},
        {"5 32 below the zone point", zone_objective(5, zmin, zmax, {2000, 0, 0}), {2000, 0, -32}, false},
        {"3 at the radius", r3, {100, 0, 0}, true},
        {"3 inside the radius", r3, {99.9f, 0, 0}, false},
        {"3 below 250", r3, {249.9f, 0, 0}, true},
        {"3 at 250", r3, {250, 0, 0}, false},
        {"3 below radius + 150", r3b, {0, 349.9f, 0}, true},
        {"3 at radius + 150", r3b, {0, 350, 0}, false},
        {"4 inside the radius", r4, {0, 0, 15.9f}, true},
        {"4 at the radius", r4, {16, 0, 0}, false},
        {"6 inside", r6, {83.9f, 0, 33.9f}, true},
        {"6 at radius - 16", r6, {84, 0, 0}, false},
        {"6 at height - 16", r6, {0, 0, -34}, false},
        {"7 near the second point", objective_of(7, {500, 0, 63.9f}, {0, 0, 0}), {15.9f, 0, 0}, true},
        {"7 16 from the second point", objective_of(7, {500, 0, 0}, {0, 0, 0}), {16, 0, 0}, false},
        {"7 64 below the first point", objective_of(7, {500, 0, 64}, {0, 0, 0}), {0, 0, 0}, false},
        {"7 points coincide, 47.9", objective_of(7, {0, 0, 0}, {0, 0, 0}), {47.9f, 0, 0}, true},
        {"7 points coincide, 48", objective_of(7, {0, 0, 0}, {0, 0, 0}), {48, 0, 0}, false},
        {"10 at 79.9", objective_of(10, {0, 0, 0}), {79.9f, 0, 0}, false},
        {"10 at 80", objective_of(10, {0, 0, 0}), {80, 0, 0}, true},
        {"10 at 249.9", objective_of(10, {0, 0, 0}), {0, 0, 249.9f}, true},
        {"10 at 250", objective_of(10, {0, 0, 0}), {250, 0, 0}, false},
        {"11 inside", objective_of(11, {0, 0, 0}), {63.9f, 0, 95.9f}, true},
        {"11 at 64", objective_of(11, {0, 0, 0}), {64, 0, 0}, false},
        {"11 at 96 up", objective_of(11, {0, 0, 0}), {0, 0, 96}, false},
        {"0 flag set", flag_on, {0, 0, 0}, true},
        {"1 flag set", flag1, {0, 0, 0}, true},
        {"12 flag set", flag12, {0, 0, 0}, true},
        {"12 flag clear", objective_of(12, {0, 0, 0}), {0, 0, 0}, false},
        {"8 on the point", objective_of(8, {0, 0, 0}), {0, 0, 0}, false},
        {"9 on the point", objective_of(9, {0, 0, 0}), {0, 0, 0}, false},
        {"none", objective_of(-1, {0, 0, 0}), {0, 0, 0}, false},
    };
    // Only the origin varies in the view, so a failing case points at the geometry and not at the
    // bot's state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(objective_reached(act_view(c.origin), c.objective), c.reached);
    }
}

TEST(HeldPointRule, AHeldPointNearTheReferencePointMakesAHoldThere) {
    struct Case {
        std::string name;
        ActionObjective objective;
        std::optional<math::Vec3> held;
        std::int32_t kind;
    };
    // The distance is strict and includes height: 31.9 sideways converts, 32 straight up does not.
    // The two kind 7 cases swap the points to show that the held point is compared with the second
    // one. Without a held point or a reference point the objective passes through with its kind
    // unchanged.
    const std::vector<Case> cases{
        {"kind 8, 31.9 away", objective_of(8, {100, 0, 0}), math::Vec3{100, 31.9f, 0}, 3},
        {"kind 8, 32 away", objective_of(8, {100, 0, 0}), math::Vec3{100, 0, 32}, 8},
        {"kind 7 measures its second point", objective_of(7, {900, 0, 0}, {100, 0, 0}), math::Vec3{100, 0, 0}, 3},
        {"kind 7 not its first point", objective_of(7, {100, 0, 0}, {900, 0, 0}), math::Vec3{100, 0, 0}, 7},
        {"kind 10 has no reference point", objective_of(10, {100, 0, 0}), math::Vec3{100, 0, 0}, 10},
        {"no held point", objective_of(8, {100, 0, 0}), std::nullopt, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = act_record();
        r.marked_point = c.held;
        const ActionObjective o = held_point_rule(r, c.objective);
        EXPECT_EQ(o.kind, c.kind);
        // A converted objective gets the reference point, not the held one. In the first case the
        // held point is 31.9 off and the result is still (100, 0, 0).
        if (c.kind == 3) {
            EXPECT_EQ(o.point, (math::Vec3{100, 0, 0}));
            EXPECT_EQ(o.radius, 0.0f);
        }
    }
}

TEST(HeldPointRule, AReachedZoneHeldAtItsPointRunsNoUse) {
    BotRecord r = act_record();
    // The same zone and origin without this held point start a use, as the hold-use tests show.
    // The held point turns the zone into a kind 3 hold, which has no use action, so the tick goes
    // on.
    r.marked_point = math::Vec3{0, 0, 0};
    const ActionObjective zone = zone_objective(2, {-50, -50, -10}, {50, 50, 60}, {0, 0, 0});
    EXPECT_FALSE(act_on_objective(r, act_view({0, 0, 0}), zone, BotUsercmd{}));
}

// No action is reported as running here, which is what makes the use unconfirmed and gives it the
// short limit of 20 ticks.
TEST(HoldUseAction, AnUnconfirmedUseEndsAfter20TicksThenCoolsDownFor10) {
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    v.self.view_angles = {10.0f, 33.0f, 0.0f};
    // The enemy is seen just while the aim state is built, to give the engagement something to
    // end. The ticks themselves run with nobody in sight.
    v.sight.seen = true;
    r.fight.engagement.aim = new_aim_state(v.sight, nullptr, 4.0f);
    r.fight.burst = 3;
    r.fight.crouch = 5;
    v.sight.seen = false;
    const ActionObjective zone = zone_objective(2, {-50, -50, -10}, {50, 50, 60}, {0, 0, 0});
    BotUsercmd planned;
    // Planned buttons that must not survive, since the action takes the whole command.
    planned.buttons = 0x11;
    planned.forwardmove = 40;
    for (int tick = 1; tick <= 20; ++tick) {
        SCOPED_TRACE(tick);
        const std::optional<BotUsercmd> cmd = act_on_objective(r, v, zone, planned);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->buttons, USE_BIT);
        // The action looks up at pitch −60 whatever the view's pitch was (10 here), and keeps the
        // view's own yaw of 33.
        EXPECT_EQ(cmd->angles, usercmd_angles(-60.0f, 33.0f, v));
        EXPECT_EQ(r.objective_books.action_ticks, static_cast<std::uint32_t>(tick));
    }
    // Pressing use ends the fight in progress: the aim state goes, the enemy counts as lost, and
    // the burst and crouch counters are cleared. Leaving them would let a later tick resume a
    // burst from before the use.
    EXPECT_FALSE(r.fight.engagement.aim);
    EXPECT_TRUE(r.fight.lost_enemy.active);
    EXPECT_EQ(r.fight.burst, 0u);
    EXPECT_EQ(r.fight.crouch, 0u);
    EXPECT_EQ(r.objective_books.stuck.anchor, v.self.origin);
    // Tick 21 finds the limit spent, counts the failure and sets the cooldown to 10. Ticks 22 to
    // 30 count it down to 1, and the failure count stays at 1 because no new use starts.
    for (int tick = 21; tick <= 30; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_FALSE(act_on_objective(r, v, zone, planned));
        EXPECT_EQ(r.objective_books.failures, 1u);
    }
    // Tick 31 brings the cooldown to 0 and the use begins again in that same tick, so the pause is
    // exactly ten ticks long.
    EXPECT_TRUE(act_on_objective(r, v, zone, planned));
}

TEST(HoldUseAction, AConfirmedUseLastsUntilItsLimitAndCountsAsAFailure) {
    struct Case {
        std::string name;
        bool zone_and_target;
        std::uint32_t presses;
    };
    // A confirmed use runs for 120 ticks unless both a zone and a target are present. In that case
    // the target's own limit, 45 here, takes over.
    for (const Case& c : {Case{"no target: 120 ticks", false, 120}, Case{"the target's limit", true, 45}}) {
        SCOPED_TRACE(c.name);
        BotRecord r = act_record();
        BotView v = act_view({0, 0, 0});
        // Marks the use as confirmed. Without it both cases would stop after 20 presses.
        v.objective_act.action_running = true;
        if (c.zone_and_target) {
            v.objective_act.zone = ActionZone{};
            v.objective_act.target = ActionTarget{45, 1};
        }
        const ActionObjective zone = zone_objective(2, {-50, -50, -10}, {50, 50, 60}, {0, 0, 0});
        // The loop ends on the first call that returns nothing, and that call also does the
        // closing work checked below. The bound of 200 lies above both limits, so a use that does
        // not end fails the count instead of hanging the test.
        std::uint32_t presses = 0;
        while (presses < 200 && act_on_objective(r, v, zone, BotUsercmd{})) ++presses;
        EXPECT_EQ(presses, c.presses);
        // Running out of time is a failure even when the use was confirmed. The tick count returns
        // to 0 so that the next attempt gets its full time.
        EXPECT_EQ(r.objective_books.failures, 1u);
        EXPECT_EQ(r.objective_books.cooldown, 10u);
        EXPECT_EQ(r.objective_books.action_ticks, 0u);
    }
}

TEST(AimedUseAction, TheUseKeyWaitsUntilTheViewHasBeenAlignedTwice) {
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    // The target lies along yaw 0, so the view starts 60 degrees off and the turn takes several
    // ticks.
    v.self.view_angles = {0.0f, -60.0f, 0.0f};
    ActionObjective use = objective_of(4, {0, 0, 0}, {200, 0, 0});
    // The bot stands on the stand point, well inside this radius, so kind 4 counts as reached and
    // the action runs from the first tick.
    use.radius = 50.0f;
    use.limit = 100;
    std::vector<std::uint8_t> buttons;
    for (int tick = 0; tick < 10; ++tick) {
        const std::optional<BotUsercmd> cmd = act_on_objective(r, v, use, BotUsercmd{});
        ASSERT_TRUE(cmd);
        buttons.push_back(cmd->buttons);
        // Feeds the turn back into the view. Alignment is judged on the view a tick starts with,
        // so without this step the yaw would stay at −60 and use would not be pressed.
        follow_view(v, *cmd);
    }
    // 60 degrees at 15 a tick: aligned on the fifth and sixth ticks, used
    // from the sixth on.
    const std::vector<std::uint8_t> expected{0, 0, 0, 0, 0, USE_BIT, USE_BIT, USE_BIT, USE_BIT, USE_BIT};
    EXPECT_EQ(buttons, expected);
    // Ticks spent turning do not count against the limit: ten calls with five presses leave five.
    EXPECT_EQ(r.objective_books.action_ticks, 5u);
}

TEST(AimedUseAction, ASeenEnemyResetsTheAlignmentAndLetsTheTickGoOn) {
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    v.sight.seen = true;
    // One alignment already counted, so the reset below is a real change and not the default
    // value.
    r.objective_books.aligned = 1;
    ActionObjective use = objective_of(4, {0, 0, 0}, {200, 0, 0});
    use.radius = 50.0f;
    use.limit = 100;
    EXPECT_FALSE(act_on_objective(r, v, use, BotUsercmd{}));
    EXPECT_EQ(r.objective_books.aligned, 0u);
    // With shooting switched off a seen enemy no longer holds the action back, so the same view
    // and objective now produce a command.
    r.shoot = false;
    EXPECT_TRUE(act_on_objective(r, v, use, BotUsercmd{}));
}

TEST(AimedUseAction, AConfirmedUseStartsTheKind4CountAndReleasesTheKey) {
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    // The game already reports the use as confirmed, so the key is not needed. The list form
    // matters as well, because the count of kind 4 ticks lasts just as long as the record keeps
    // it.
    v.objective_act.confirm = true;
    v.objective_act.record = ListRecordForm{};
    ActionObjective use = objective_of(4, {0, 0, 0}, {200, 0, 0});
    use.radius = 50.0f;
    use.limit = 100;
    look_at(v, use.second);
    const std::optional<BotUsercmd> first = act_on_objective(r, v, use, BotUsercmd{});
    ASSERT_TRUE(first);
    // The first aligned tick only counts the alignment, confirmed or not.
    EXPECT_EQ(first->buttons, 0);
    EXPECT_EQ(r.objective_books.aligned, 1u);
    const std::optional<BotUsercmd> second = act_on_objective(r, v, use, BotUsercmd{});
    ASSERT_TRUE(second);
    // On the second aligned tick the key would normally go down. The confirmation releases it
    // instead, starts the kind 4 count at 1, and clears the alignment and the action ticks.
    EXPECT_EQ(second->buttons, 0);
    EXPECT_EQ(r.objective_books.kind4_ticks, 1u);
    EXPECT_EQ(r.objective_books.aligned, 0u);
    EXPECT_EQ(r.objective_books.action_ticks, 0u);
    // Once started, the count goes up on each call by itself, without waiting for two fresh
    // alignments: 1 becomes 2 here although the alignment was just cleared.
    act_on_objective(r, v, use, BotUsercmd{});
    EXPECT_EQ(r.objective_books.kind4_ticks, 2u);
    // Another record form ends the count, so a stale value cannot carry over into a different
    // objective.
    v.objective_act.record = OtherRecordForm{};
    act_on_objective(r, v, use, BotUsercmd{});
    EXPECT_EQ(r.objective_books.kind4_ticks, 0u);
}

TEST(PickActionWeapon, ByHeldMaskSecondMaskPreferredAndCurrentWeapon) {
    struct Case {
        std::string name;
        std::array<std::uint8_t, 2> weapons;
        std::uint64_t held;
        std::uint64_t second;
        bool preference;
        std::optional<std::uint8_t> preferred;
        std::uint8_t current;
        ActionWeapon pick;
    };
    // Bits 3 and 5 match the two weapons used in most cases. With both held, the held mask does
    // not decide and the choice falls to the next rule.
    const std::uint64_t both = (1u << 3) | (1u << 5);
    // Rules apply in turn until one separates the pair. A weapon not held beats a held one. Next,
    // the preference flag says whether the weapon in the second mask or the one outside it is
    // taken. Then a pair member preferred by the game loses to the other one. Last comes the
    // weapon in hand, with the first of the pair as the fallback. Weapon 64 has no bit in a 64-bit
    // mask and shifting by 64 is undefined in C++, so it must count as absent even from a full
    // mask.
    const std::vector<Case> cases{
        {"a missing", {0, 5}, both, 0, false, std::nullopt, 0, {false, 0}},
        {"b missing", {3, 0}, both, 0, false, std::nullopt, 0, {false, 3}},
        {"only a held", {3, 5}, 1u << 3, 0, false, std::nullopt, 0, {true, 5}},
        {"only b held", {3, 5}, 1u << 5, 0, false, std::nullopt, 0, {true, 3}},
        {"second mask a, no preference", {3, 5}, both, 1u << 3, false, std::nullopt, 0, {true, 5}},
        {"second mask a, preference", {3, 5}, both, 1u << 3, true, std::nullopt, 0, {true, 3}},
        {"game prefers a", {3, 5}, both, 0, false, 3, 0, {true, 5}},
        {"game prefers b", {3, 5}, both, 0, false, 5, 0, {true, 3}},
        {"game prefers neither", {3, 5}, both, 0, false, 9, 0, {true, 3}},
        {"b in hand", {3, 5}, both, 0, false, std::nullopt, 5, {true, 5}},
        {"a in hand", {3, 5}, both, 0, false, std::nullopt, 3, {true, 3}},
        {"neither in hand", {3, 5}, 0, 0, false, std::nullopt, 7, {true, 3}},
        {"weapon 64 counts as not held", {64, 5}, ~0ull, 0, false, std::nullopt, 0, {true, 64}},
        {"weapon 64 not in the second mask", {64, 5}, 0, ~0ull, false, std::nullopt, 0, {true, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotView v = act_view();
        v.objective_act.action_weapons = c.weapons;
        v.objective_act.held_mask = c.held;
        v.objective_act.second_mask = c.second;
        v.objective_act.preferred_weapon = c.preferred;
        v.self.select_weapon = c.current;
        EXPECT_EQ(pick_action_weapon(v, c.preference), c.pick);
    }
}

TEST(LookAndUseAction, SelectsTheActionWeaponFirstThenUsesAndNotesTheSpot) {
    BotRecord r = act_record();
    const math::Vec3 first{100, 0, 0};
    BotView v = act_view({0, 0, 0});
    // The list holds the same point that the objective looks at. The stand point is the second
    // one, where the bot already is.
    v.objective_act.record = ListRecordForm{{first}};
    v.objective_act.action_weapons = {3, 5};
    // Neither action weapon is in hand, so the choice falls back to the first, weapon 3, and a
    // switch has to come before the use.
    v.self.select_weapon = 7;
    look_at(v, first);
    const ActionObjective look = objective_of(7, first, {0, 0, 0});
    BotUsercmd planned;
    planned.buttons = 0x01;
    const std::optional<BotUsercmd> switching = act_on_objective(r, v, look, planned);
    ASSERT_TRUE(switching);
    EXPECT_EQ(switching->weapon, 3);
    // The planned fire button is dropped during the switch, so the bot does not shoot while
    // changing weapons.
    EXPECT_EQ(switching->buttons, 0);
    // The test completes the switch itself. The action presses use only once the view reports the
    // chosen weapon in hand.
    v.self.select_weapon = 3;
    std::vector<std::uint8_t> buttons;
    // Two presses are the whole action for kind 7, and the second also closes it: failure counted,
    // cooldown set, tick and alignment counts cleared.
    for (int tick = 0; tick < 2; ++tick) {
        const std::optional<BotUsercmd> cmd = act_on_objective(r, v, look, planned);
        ASSERT_TRUE(cmd);
        buttons.push_back(cmd->buttons);
    }
    EXPECT_EQ(buttons, (std::vector<std::uint8_t>{USE_BIT, USE_BIT}));
    EXPECT_EQ(r.objective_books.failures, 1u);
    EXPECT_EQ(r.objective_books.cooldown, 10u);
    EXPECT_EQ(r.objective_books.action_ticks, 0u);
    EXPECT_EQ(r.objective_books.aligned, 0u);
    EXPECT_TRUE(r.objective_books.give_up.set);
    // The spot noted is the point looked at, not the place where the bot stood.
    EXPECT_EQ(r.objective_books.give_up.point, first);
}

TEST(NoteFailedSpot, ThreeFailuresInARowAtOneSpotAvoidItFor1200Ticks) {
    struct Case {
        std::string name;
        std::vector<math::Vec3> points;
        bool avoided;
        std::uint32_t repeats;
    };
    // A failure at a new spot replaces the remembered one and starts again at 1. In the third case
    // the counts run 1, 2, then 1 because 64 is not less than 64; in the fourth they run 1, 1, 2.
    // Reaching 3 adds the avoided spot and clears the tracker, which is why the avoided cases end
    // with 0 repeats.
    const std::vector<Case> cases{
        {"three at one spot", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true, 0},
        {"each within 64/96 of the last", {{0, 0, 0}, {63.9f, 0, 0}, {63.9f, 0, 95.9f}}, true, 0},
        {"the third 64 away", {{0, 0, 0}, {0, 0, 0}, {64, 0, 0}}, false, 1},
        {"the second 96 above", {{0, 0, 0}, {0, 0, 96}, {0, 0, 96}}, false, 2},
        {"two only", {{0, 0, 0}, {0, 0, 0}}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = act_record();
        for (const math::Vec3& p : c.points) note_failed_spot(r, p);
        ASSERT_EQ(r.avoided_spots.size(), c.avoided ? 1u : 0u);
        if (c.avoided) {
            // The avoided spot takes the point of the latest failure, which can differ from the
            // first one in the row.
            EXPECT_EQ(r.avoided_spots[0].point, c.points.back());
            EXPECT_EQ(r.avoided_spots[0].word, 1200u);
            EXPECT_FALSE(r.objective_books.give_up.set);
        }
        EXPECT_EQ(r.objective_books.give_up.repeats, c.repeats);
    }
}

TEST(ObjectiveProgress, FourHundredTicksWithoutGettingCloserAvoidTheKind7Point) {
    const math::Vec3 first{500, 0, 0};
    const ActionObjective look = objective_of(7, first, {600, 0, 0});
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    v.objective_act.record = ListRecordForm{};
    // The first call sets the best distance to 500 with a count of 0 and each later one adds 1, so
    // 400 calls leave 399, one short of giving up.
    for (int tick = 0; tick < 400; ++tick) act_on_objective(r, v, look, BotUsercmd{});
    EXPECT_TRUE(r.avoided_spots.empty());
    EXPECT_EQ(r.objective_books.progress.count, 399u);
    // 31.9 units closer is no progress.
    v.self.origin = {31.9f, 0, 0};
    // The distance is now 468.1, a gain of 31.9, which is below the 32 that counts as progress.
    // The count reaches 400, the first point is avoided and the tracker is cleared.
    act_on_objective(r, v, look, BotUsercmd{});
    ASSERT_EQ(r.avoided_spots.size(), 1u);
    EXPECT_EQ(r.avoided_spots[0].point, first);
    EXPECT_EQ(r.avoided_spots[0].word, 1200u);
    EXPECT_FALSE(r.objective_books.progress.set);

    // A fresh record shows the other side of the limit, since the first one has just had its
    // tracker cleared.
    BotRecord s = act_record();
    v.self.origin = {0, 0, 0};
    act_on_objective(s, v, look, BotUsercmd{});
    act_on_objective(s, v, look, BotUsercmd{});
    v.self.origin = {32, 0, 0};
    act_on_objective(s, v, look, BotUsercmd{});
    EXPECT_EQ(s.objective_books.progress.count, 0u);
    // A gain of exactly 32 is progress: the best distance becomes 500 − 32 = 468 and the count of
    // 1 returns to 0. The distance is taken to the first point; the second would give 568.
    EXPECT_EQ(s.objective_books.progress.best, 468.0f);
}

TEST(DestroyAction, ReloadsAnEmptySpecialWeaponElseAimsAndFires) {
    const math::Vec3 target{300, 0, 0};
    ActionObjective strike = objective_of(0, {280, 0, 0}, target);
    // For kinds 0, 1 and 12 the flag says that the bot can strike from here. Without it the
    // destroy action does not run.
    strike.flag = 1;
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    v.objective_act.special_weapon = 9;
    v.self.select_weapon = 9;
    v.self.clip_ammo = 0;
    v.self.aims_down_sight = true;
    v.self.ads_frac = 1.0f;
    BotUsercmd planned;
    // Fire and sights are planned, along with a second-byte bit. The assertions below show that
    // the action builds its buttons anew and keeps none of these by accident.
    planned.buttons = 0x11;
    planned.buttons2 = 0x80;
    const std::optional<BotUsercmd> reload = act_on_objective(r, v, strike, planned);
    ASSERT_TRUE(reload);
    // An empty clip is handled before aiming: the view has not been turned to the target and the
    // command still asks for a reload, with fire and sights released.
    EXPECT_EQ(reload->buttons, 0);
    EXPECT_EQ(reload->buttons2, 0x08);

    struct Case {
        std::string name;
        std::int32_t kind;
        std::function<void(BotRecord&, BotView&)> change;
        std::uint8_t buttons;
    };
    // In the expected byte 0x01 is fire and 0x10 is sights. A weapon with sights keeps them up
    // while waiting and fires only when fully sighted, while one without sights fires at once. A
    // fire cooldown or a busy secondary state blocks just the shot, but a busy weapon drops the
    // sights too.
    const std::vector<Case> cases{
        {"kind 0 fires", 0, [](BotRecord&, BotView&) {}, 0x11},
        {"kind 12 fires", 12, [](BotRecord&, BotView&) {}, 0x11},
        {"kind 1 with its flag fires", 1, [](BotRecord&, BotView&) {}, 0x11},
        {"not fully sighted", 0, [](BotRecord&, BotView& w) { w.self.ads_frac = 0.9f; }, 0x10},
        {"without sights", 0, [](BotRecord&, BotView& w) { w.self.aims_down_sight = false; }, 0x01},
        {"fire cooldown", 0, [](BotRecord& b, BotView&) { b.fight.cd = 1; }, 0x10},
        {"secondary busy", 0, [](BotRecord&, BotView& w) { w.objective_act.secondary_busy = 5; }, 0x10},
        {"weapon busy", 0, [](BotRecord&, BotView& w) { w.self.busy = 5; }, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord b = act_record();
        // Each case starts from the view of the reload check, then gets ammunition and a view on
        // the target. The case's own change comes last so that it wins over this setup.
        BotView w = v;
        w.self.clip_ammo = 5;
        look_at(w, target);
        ActionObjective o = strike;
        o.kind = c.kind;
        c.change(b, w);
        // Saved before the calls because the cooldown case starts at 1 and must still be at 1
        // after them.
        const std::uint32_t cd = b.fight.cd;
        const std::optional<BotUsercmd> once = act_on_objective(b, w, o, planned);
        ASSERT_TRUE(once);
        // Even with everything ready, the first aligned tick holds fire. The shot needs a second
        // one in a row.
        EXPECT_EQ(once->buttons & 0x01, 0) << "aligned once only";
        const std::optional<BotUsercmd> twice = act_on_objective(b, w, o, planned);
        ASSERT_TRUE(twice);
        EXPECT_EQ(twice->buttons, c.buttons);
        EXPECT_EQ(twice->buttons2, 0);
        // A shot sets the fire cooldown to 2. When nothing is fired the action leaves it alone and
        // does not count it down either.
        EXPECT_EQ(b.fight.cd, (c.buttons & 0x01) != 0 ? 2u : cd);
    }
}

TEST(DestroyAction, SwitchesToTheSpecialWeaponAndWaitsWithoutOne) {
    ActionObjective strike = objective_of(0, {280, 0, 0}, {300, 0, 0});
    strike.flag = 1;
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    v.self.select_weapon = 4;
    // With no special weapon there is nothing to strike with, so the tick is left to the rest of
    // the bot.
    EXPECT_FALSE(act_on_objective(r, v, strike, BotUsercmd{}));
    v.objective_act.special_weapon = 9;
    BotUsercmd planned;
    planned.buttons = 0x11;
    const std::optional<BotUsercmd> cmd = act_on_objective(r, v, strike, planned);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->buttons, 0);
    // The switch is left in the record as pending, and the planned fire and sights are dropped
    // while it lasts.
    EXPECT_EQ(r.fight.pending_weapon_switch, std::optional<std::uint8_t>{9});
    v.self.select_weapon = 9;
    act_on_objective(r, v, strike, BotUsercmd{});
    // The pending switch is cleared once the weapon is in hand. Otherwise the request would
    // outlive its purpose.
    EXPECT_FALSE(r.fight.pending_weapon_switch);
    v.sight.seen = true;
    r.objective_books.aligned = 3;
    // A seen enemy takes the tick back and the alignment starts over, so a strike after the fight
    // has to aim afresh.
    EXPECT_FALSE(act_on_objective(r, v, strike, BotUsercmd{}));
    EXPECT_EQ(r.objective_books.aligned, 0u);
    strike.flag = 0;
    v.sight.seen = false;
    // The enemy is gone again, so the cleared flag is what keeps the action from running here.
    EXPECT_FALSE(act_on_objective(r, v, strike, BotUsercmd{}));
}

TEST(DestroyAction, Kind1WithoutItsFlagCounts40TicksNearThePointAndRestarts) {
    // The approach point is 30 across and 50 up from the bot, which counts as near. The flag stays
    // clear, meaning there is no spot to strike at from here.
    const ActionObjective approach = objective_of(1, {30, 0, 50}, {300, 0, 0});
    BotRecord r = act_record();
    const BotView v = act_view({0, 0, 0});
    // Waiting does not take the tick, so the bot goes on with its other work while the count
    // rises.
    for (int tick = 0; tick < 39; ++tick) EXPECT_FALSE(act_on_objective(r, v, approach, BotUsercmd{}));
    EXPECT_EQ(r.objective_books.destroy_ticks, 39u);
    EXPECT_EQ(r.objective_books.failures, 0u);
    // The 40th tick counts one failure and returns the count to 0.
    act_on_objective(r, v, approach, BotUsercmd{});
    EXPECT_EQ(r.objective_books.destroy_ticks, 0u);
    EXPECT_EQ(r.objective_books.failures, 1u);
    act_on_objective(r, v, approach, BotUsercmd{});
    // Counting resumes on the very next call, with no cooldown in between.
    EXPECT_EQ(r.objective_books.destroy_ticks, 1u);
    // Moving 50 down makes the height difference 100 while the horizontal distance stays 30. That
    // is no longer near, and the count is cleared, not paused.
    act_on_objective(r, act_view({0, 0, -50}), approach, BotUsercmd{});
    EXPECT_EQ(r.objective_books.destroy_ticks, 0u);
}

TEST(ObjectiveBooks, TheCrossingPointIsMirroredThroughTheZoneTheBotStandsIn) {
    const ActionZone zone{{0, 0, 0}, {200, 100, 100}, {100, 50, 4}, 1};
    BotRecord r = act_record();
    BotView v = act_view({50, 20, 10});
    v.objective_act.record = ZoneListRecordForm{{zone}, 0};
    // Kind −1 on purpose: the crossing point is kept up to date even when the bot has no
    // objective.
    const ActionObjective none;
    act_on_objective(r, v, none, BotUsercmd{});
    // Mirroring through the zone's point (100, 50) gives 2 × 100 − 50 = 150 and 2 × 50 − 20 = 80.
    // The height is the zone point's 4, not the bot's 10.
    EXPECT_EQ(r.objective_books.crossing_point, (math::Vec3{150, 80, 4}));
    v.self.origin = {52, 21, 10};
    act_on_objective(r, v, none, BotUsercmd{});
    // A fresh mirror would give (148, 79). The old point is kept, so the goal does not drift with
    // each step the bot takes.
    EXPECT_EQ(r.objective_books.crossing_point, (math::Vec3{150, 80, 4}));
    v.self.origin = {140, 75, 10};
    act_on_objective(r, v, none, BotUsercmd{});
    // At (140, 75), about 11 units from the old crossing point, a new one is made on the other
    // side: 200 − 140 = 60 and 100 − 75 = 25.
    EXPECT_EQ(r.objective_books.crossing_point, (math::Vec3{60, 25, 4}));
    // x = 300 lies beyond the box's 200, so the bot is in no zone and the point is dropped.
    v.self.origin = {300, 75, 10};
    act_on_objective(r, v, none, BotUsercmd{});
    EXPECT_FALSE(r.objective_books.crossing_point);

    struct Case {
        std::string name;
        ObjectiveRecordForm record;
    };
    ActionZone inactive = zone;
    inactive.active = 0;
    const std::vector<Case> cleared{{"an inactive zone", ZoneListRecordForm{{inactive}, 0}},
                                    {"another form", ListRecordForm{}}};
    for (const Case& c : cleared) {
        SCOPED_TRACE(c.name);
        BotRecord s = act_record();
        // A leftover point from an earlier tick, to show that these records clear it and do not
        // merely fail to set one.
        s.objective_books.crossing_point = math::Vec3{1, 2, 3};
        BotView w = act_view({50, 20, 10});
        w.objective_act.record = c.record;
        act_on_objective(s, w, none, BotUsercmd{});
        EXPECT_FALSE(s.objective_books.crossing_point);
    }
}

TEST(ObjectiveBooks, WithoutAnObjectiveNothingRunsAndTheKind11BooksClear) {
    BotRecord r = act_record();
    r.objective_books.carrier_toggle = true;
    // Each book gets a value other than its default, so the checks below can tell a reset from a
    // field that was not touched.
    r.objective_books.progress = ProgressTracker{true, {1, 2, 3}, 40.0f, 7};
    r.objective_books.action_ticks = 4;
    r.objective_books.aligned = 2;
    r.objective_books.destroy_ticks = 9;
    r.objective_books.cooldown = 3;
    BotView v = act_view();
    // A running action is reported, yet without an objective it must not produce a use command.
    v.objective_act.action_running = true;
    EXPECT_FALSE(act_on_objective(r, v, ActionObjective{}, BotUsercmd{}));
    EXPECT_FALSE(r.objective_books.carrier_toggle);
    EXPECT_FALSE(r.objective_books.progress.set);
    EXPECT_EQ(r.objective_books.action_ticks, 0u);
    EXPECT_EQ(r.objective_books.aligned, 0u);
    EXPECT_EQ(r.objective_books.destroy_ticks, 0u);
    // The cooldown is the exception: it is counted down from 3 to 2, not cleared, so losing the
    // objective for a moment does not shorten the pause.
    EXPECT_EQ(r.objective_books.cooldown, 2u);
}

TEST(ObjectiveBooks, TheZoneMatchFindsTheKind5ZoneByItsExactPoint) {
    struct Case {
        std::string name;
        std::int32_t kind;
        math::Vec3 point;
        std::optional<std::uint64_t> match;
    };
    // The match is an index into the record's zones, found by exact equality, so 0.001 off finds
    // nothing and clears the old value. Kinds other than 5 do not touch it, and the earlier 7
    // stays.
    const std::vector<Case> cases{
        {"second zone", 5, {10, 0, 0}, 1},
        {"first zone", 5, {0, 0, 0}, 0},
        {"no zone at exactly that point", 5, {10, 0.001f, 0}, std::nullopt},
        {"another kind leaves it", 2, {0, 0, 0}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = act_record();
        r.objective_books.zone_match = 7;
        // Far from each zone, so that nothing is reached and no use action mixes with the
        // bookkeeping.
        BotView v = act_view({5000, 0, 0});
        // Both zones are inactive, which shows that the match goes by the point alone.
        v.objective_act.record =
            ZoneListRecordForm{{ActionZone{{}, {}, {0, 0, 0}, 0}, ActionZone{{}, {}, {10, 0, 0}, 0}}, 0};
        act_on_objective(r, v, zone_objective(c.kind, {-1, -1, -1}, {1, 1, 1}, c.point), BotUsercmd{});
        EXPECT_EQ(r.objective_books.zone_match, c.match);
    }
}

TEST(ObjectiveBooks, TheCarrierToggleOfKind11) {
    BotRecord r = act_record();
    BotView v = act_view({0, 0, 0});
    v.objective_act.record = CarrierRecordForm{1};
    // 10 units away is within kind 11's reach of 64 across, so the bot counts as arrived on each
    // of these calls.
    const ActionObjective carry = objective_of(11, {10, 0, 0});
    act_on_objective(r, v, carry, BotUsercmd{});
    EXPECT_TRUE(r.objective_books.carrier_toggle);
    act_on_objective(r, v, carry, BotUsercmd{});
    // The toggle flips on each tick spent at the point, so a second tick there undoes the first.
    EXPECT_FALSE(r.objective_books.carrier_toggle);
    act_on_objective(r, v, carry, BotUsercmd{});
    // The call before this one set the toggle again. At 100 units the bot has not arrived, so it
    // is kept without flipping.
    act_on_objective(r, v, objective_of(11, {100, 0, 0}), BotUsercmd{});
    EXPECT_TRUE(r.objective_books.carrier_toggle);
    // Any change to another kind clears the toggle, so a later kind 11 objective starts from
    // false.
    act_on_objective(r, v, objective_of(3, {100, 0, 0}), BotUsercmd{});
    EXPECT_FALSE(r.objective_books.carrier_toggle);
}

TEST(ObjectiveHoldsBot, TheActionFlagWinsThenReleaseThenTheSpotOrTheArrival) {
    const math::Vec3 p{1000, 0, 0};
    struct Case {
        std::string name;
        std::int32_t kind;
        math::Vec3 origin;
        std::function<void(BotRecord&, BotView&)> change;
        bool holds;
    };
    // Puts the spot at the world origin, 1000 units from the objective, so that being at the spot
    // and having arrived cannot both hold.
    const auto spot = [](BotRecord&, BotView& v) { v.objective_act.spot = math::Vec3{0, 0, 0}; };
    // A running action decides first, then a release. For kinds 3 and 6 an enabled spot then
    // replaces the arrival test, within 32 across and 96 up, so a bot that has arrived but is away
    // from its spot is not held. Without a usable spot the arrival decides. Kind 8 takes the
    // arrival, which is false for it, until a held point at the objective turns it into a kind 3
    // hold and its spot counts.
    const std::vector<Case> cases{
        {"action reported, even released", -1, {},
         [](BotRecord&, BotView& v) {
             v.objective_act.action_running = true;
             v.objective_act.release = true;
         },
         true},
        {"released", 3, {900, 0, 0}, [](BotRecord&, BotView& v) { v.objective_act.release = true; }, false},
        {"no objective", -1, {}, [](BotRecord&, BotView&) {}, false},
        {"kind 3 arrived", 3, {900, 0, 0}, [](BotRecord&, BotView&) {}, true},
        {"kind 3 not arrived", 3, {0, 0, 0}, [](BotRecord&, BotView&) {}, false},
        {"kind 3 at its spot", 3, {31.9f, 0, 95.9f}, spot, true},
        {"kind 3 32 from its spot", 3, {32, 0, 0}, spot, false},
        {"kind 3 arrived, away from its spot", 3, {900, 0, 0}, spot, false},
        {"kind 3, spots disabled", 3, {900, 0, 0},
         [&](BotRecord& r, BotView& v) {
             spot(r, v);
             r.objective_books.spots_enabled = false;
         },
         true},
        {"kind 3, not playing objectives", 3, {0, 0, 0},
         [&](BotRecord& r, BotView& v) {
             spot(r, v);
             r.plan_flag_a = false;
         },
         false},
        {"kind 6 at its spot", 6, {0, 0, 0}, spot, true},
        {"kind 8 at its spot takes the arrival", 8, {0, 0, 0}, spot, false},
        {"kind 8 held point makes a hold", 8, {0, 0, 0},
         [&](BotRecord& r, BotView& v) {
             spot(r, v);
             r.marked_point = p;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = act_record();
        BotView v = view_choosing(c.kind, p, c.origin);
        // Applied after the view is built, so a case can override what the chosen goal set up.
        c.change(r, v);
        EXPECT_EQ(objective_holds_bot(r, v), c.holds);
    }
}

TEST(ObjectiveHoldsBot, TheFightGateConsultsIt) {
    BotRecord r = act_record();
    BotView v = act_view();
    // With this hunt kind alone the gate stays shut. The running action is then the one difference
    // between the two checks, so it is what opens the gate.
    v.hunt_kind = 1;
    EXPECT_FALSE(engage_ready(r, v));
    v.objective_act.action_running = true;
    EXPECT_TRUE(engage_ready(r, v));
}

TEST(ObjectiveGivesReason, CarrierEntriesOrAnActiveZoneAndTarget) {
    struct Case {
        std::string name;
        std::function<void(BotRecord&, BotView&)> change;
        bool reason;
    };
    // Two separate reasons exist: an active carrier record while the bot has the carrier role and
    // plays objectives, or a zone together with an active target. Each of the other cases removes
    // one condition and expects the reason to vanish.
    const std::vector<Case> cases{
        {"nothing", [](BotRecord&, BotView&) {}, false},
        {"active carrier form", [](BotRecord&, BotView& v) { v.objective_act.record = CarrierRecordForm{1}; }, true},
        {"inactive carrier form", [](BotRecord&, BotView& v) { v.objective_act.record = CarrierRecordForm{0}; },
         false},
        {"without the carrier role",
         [](BotRecord& r, BotView& v) {
             r.objective_books.carrier_role = false;
             v.objective_act.record = CarrierRecordForm{1};
         },
         false},
        {"not playing objectives",
         [](BotRecord& r, BotView& v) {
             r.plan_flag_a = false;
             v.objective_act.record = CarrierRecordForm{1};
         },
         false},
        {"zone and active target",
         [](BotRecord&, BotView& v) {
             v.objective_act.zone = ActionZone{};
             v.objective_act.target = ActionTarget{0, 1};
         },
         true},
        {"zone and inactive target",
         [](BotRecord&, BotView& v) {
             v.objective_act.zone = ActionZone{};
             v.objective_act.target = ActionTarget{0, 0};
         },
         false},
        {"active target without its zone",
         [](BotRecord&, BotView& v) { v.objective_act.target = ActionTarget{0, 1}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = act_record();
        BotView v = act_view();
        c.change(r, v);
        EXPECT_EQ(objective_gives_reason(r, v), c.reason);
    }
}

TEST(PointWithinReach, Within24AcrossAnd48UpStrictly) {
    struct Case {
        math::Vec3 offset;
        bool reach;
    };
    // The horizontal limit is a true distance and not a test per axis: (16.9, 16.9) is 23.9 away
    // and within reach, while (17, 17) is 24.04 away and is not, although both its parts are below
    // 24. The −48 case shows that the height limit also holds downwards.
    for (const Case& c : {Case{{23.9f, 0, 47.9f}, true}, Case{{24, 0, 0}, false}, Case{{0, 0, -48}, false},
                          Case{{16.9f, 16.9f, 0}, true}, Case{{17, 17, 0}, false}}) {
        SCOPED_TRACE(::testing::Message() << c.offset[0] << " " << c.offset[1] << " " << c.offset[2]);
        // Both points are shifted by 100, so the result has to come from their difference and not
        // from either position.
        EXPECT_EQ(point_within_reach({100, 100, 100}, {100 + c.offset[0], 100 + c.offset[1], 100 + c.offset[2]}),
                  c.reach);
    }
}

}  // namespace
}  // namespace brov::bots
