#include "bots/act.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "bots/aim_motor.h"
#include "bots/engage_testing.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/objective_actions.h"
#include "bots/objective_actions_testing.h"

namespace brov::bots {
namespace {

using testing::ENGAGE_ENEMY;
using testing::engage_view;

constexpr std::uint8_t ACT_RIFLE = 3;
constexpr std::uint8_t ACT_FRAG = 9;

// A bot that may throw: standing, ready, a frag grenade and a lob solution.
BotView throw_view(const math::Vec3& origin, const std::optional<math::Vec3>& enemy) {
    BotView view = engage_view(origin, enemy);
    view.self.alive_playing = true;
    view.self.on_ground = true;
    view.self.select_weapon = ACT_RIFLE;
    view.has_grenade = true;
    view.self.has_frag = true;
    view.self.frag_weapon = ACT_FRAG;
    view.lob_plan = LobPlan{true, -20.0f, 0.0f};
    return view;
}

BotRecord ready_bot() {
    BotRecord bot;
    bot.throw_phase = 0;
    bot.fight_step.enemy_seen_ticks = 20;
    return bot;
}

TEST(ActThrowDecision, EveryGateMustHold) {
    struct Case {
        const char* name;
        void (*change)(BotRecord&, BotView&);
        bool throws;
    };
    const Case cases[] = {
        {"all hold", [](BotRecord&, BotView&) {}, true},
        {"cooldown 1 before the decrease", [](BotRecord& b, BotView&) { b.throw_phase = 1; }, true},
        {"cooldown 2", [](BotRecord& b, BotView&) { b.throw_phase = 2; }, false},
        {"peaceful", [](BotRecord& b, BotView&) { b.shoot = false; }, false},
        {"a switch pending", [](BotRecord& b, BotView&) { b.fight.pending_weapon_switch = 4; }, false},
        {"a gun deployed", [](BotRecord&, BotView& v) { v.fight.gun_deployed = true; }, false},
        {"speed 59.9", [](BotRecord&, BotView& v) { v.self.speed = 59.9f; }, true},
        {"speed 60", [](BotRecord&, BotView& v) { v.self.speed = 60.0f; }, false},
        {"on a ladder", [](BotRecord&, BotView& v) { v.self.on_ladder = true; }, false},
        {"weapon not ready", [](BotRecord&, BotView& v) { v.fight.weapon_ready = false; }, false},
        {"no lob solution", [](BotRecord&, BotView& v) { v.lob_plan = LobPlan{}; }, false},
        {"no grenade", [](BotRecord&, BotView& v) { v.has_grenade = false; }, false},
        {"seen 19 ticks", [](BotRecord& b, BotView&) { b.fight_step.enemy_seen_ticks = 19; }, false},
        {"exactly 250 away", [](BotRecord&, BotView& v) { v.sight.point = {250, 0, 0}; }, false},
        {"just past 250", [](BotRecord&, BotView& v) { v.sight.point = {250.1f, 0, 0}; }, true},
        {"exactly 800 away", [](BotRecord&, BotView& v) { v.sight.point = {0, 800, 0}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord bot = ready_bot();
        BotView view = throw_view({0, 0, 0}, math::Vec3{400, 0, 0});
        c.change(bot, view);
        BotUsercmd cmd;
        const bool thrown = decide_throw(bot, view, cmd);
        EXPECT_EQ(thrown, c.throws);
        if (!thrown) continue;
        EXPECT_EQ(bot.throw_phase, 200u);
        EXPECT_EQ(bot.fight_step.grenade_phase, GrenadePhase::Switching);
        EXPECT_EQ(bot.fight_step.return_weapon, ACT_RIFLE);
        EXPECT_EQ(bot.fight_step.throw_target, view.sight.point);
        EXPECT_EQ(bot.fight_step.throw_filter, (ThrowFilter{1, ENGAGE_ENEMY}));
        EXPECT_EQ(cmd.weapon, ACT_FRAG);
    }
}

TEST(ActThrowDecision, AfterAThrowNoOtherIsConsideredFor199Ticks) {
    BotRecord bot = ready_bot();
    const BotView view = throw_view({0, 0, 0}, math::Vec3{400, 0, 0});
    BotUsercmd cmd;
    ASSERT_TRUE(decide_throw(bot, view, cmd));
    bot.fight_step.grenade_phase = GrenadePhase::None;
    for (int tick = 1; tick <= 198; ++tick) ASSERT_FALSE(decide_throw(bot, view, cmd)) << tick;
    // 199 ticks later the count stands at 1 before the decrease.
    EXPECT_EQ(bot.throw_phase, 2u);
    EXPECT_FALSE(decide_throw(bot, view, cmd));
    EXPECT_TRUE(decide_throw(bot, view, cmd));
}

TEST(ActThrowDecision, TheSeenMemoryIsATargetWhileSlowAndFresh) {
    struct Case {
        const char* name;
        float speed;
        std::uint8_t kind;
        std::uint32_t age;
        bool throws;
    };
    const Case cases[] = {
        {"age 4", 0.0f, 1, 4, true},     {"age 60", 99.9f, 1, 60, true}, {"age 3", 0.0f, 1, 3, false},
        {"age 61", 0.0f, 1, 61, false},  {"speed 100", 100.0f, 1, 10, false},
        {"heard", 0.0f, 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord bot = ready_bot();
        bot.fight_step.last_enemy_speed = c.speed;
        bot.hunt_mode = static_cast<MemoryKind>(c.kind);
        bot.hunt_target_point = {0, 500, 0};
        bot.hunt_delay = bot.skill.sighting_memory_steps - c.age;
        const BotView view = throw_view({0, 0, 0}, std::nullopt);
        BotUsercmd cmd;
        EXPECT_EQ(decide_throw(bot, view, cmd), c.throws);
        if (c.throws) {
            EXPECT_EQ(bot.fight_step.throw_filter, (ThrowFilter{2, 0}));
        }
    }
}

// A list-form objective record with a kind-4 stand point at (400, 0, 0)
// and a listed point 299 units from it.
BotView use_at_view(const math::Vec3& origin) {
    BotView view = throw_view(origin, std::nullopt);
    view.objective_act.record = ListRecordForm{{{400, 299, 0}}};
    view.sd_objective.tag = SD_INPUTS;
    view.sd_objective.planted = PlantedBomb{{400, 0, 0}, {420, 0, 40}};
    view.sd_objective.defender = true;
    view.sd_objective.defuser = true;
    return view;
}

TEST(ActObjectiveThrow, TheStandPointOfAUseObjectiveNearAListedPoint) {
    BotRecord bot = ready_bot();
    const BotView view = use_at_view({0, 0, 0});
    const ActionObjective o = action_objective(choose_objective_goal(bot, view));
    ASSERT_EQ(o.kind, 4);
    ASSERT_EQ(o.point, (math::Vec3{400, 0, 0}));
    EXPECT_EQ(objective_throw_point(bot, view), (math::Vec3{400, 0, 0}));
    BotView far = view;
    far.objective_act.record = ListRecordForm{{{400, 300, 0}}};
    EXPECT_FALSE(objective_throw_point(bot, far));
    BotView other = view;
    other.objective_act.record = OtherRecordForm{};
    EXPECT_FALSE(objective_throw_point(bot, other));
    BotRecord thrown = bot;
    thrown.fight_step.throw_record = math::Vec3{400, 0, 0};
    EXPECT_FALSE(objective_throw_point(thrown, view));
    BotRecord held = bot;
    held.held_point = math::Vec3{420, 0, 0};
    EXPECT_FALSE(objective_throw_point(held, view));
    held.held_point = math::Vec3{432, 0, 0};
    EXPECT_EQ(objective_throw_point(held, view), (math::Vec3{400, 0, 0}));
}

TEST(ActObjectiveThrow, TheTargetHoldRecordsThePointFromIts21stTick) {
    // The hold through the act step: a bot whose throw cooldown is 0 after
    // the decrease but who may not throw (weapon not ready) holds its look.
    BotRecord holder = ready_bot();
    BotView busy = use_at_view({0, 0, 0});
    busy.fight.weapon_ready = false;
    for (int tick = 1; tick <= 21; ++tick) {
        SCOPED_TRACE(tick);
        BotUsercmd planned;
        planned.forwardmove = 100;
        const BotUsercmd cmd = engage_enemy(planned, holder, busy);
        EXPECT_EQ(holder.fight_step.target_hold, static_cast<std::uint32_t>(tick));
        EXPECT_EQ(cmd.forwardmove, 100);
        EXPECT_EQ(holder.fight_step.throw_record.has_value(), tick >= 21);
    }
}

TEST(ActLookSteer, AimsHigherWithoutALobAndAtTheSolutionWithOne) {
    struct Case {
        float distance;
        float raise;
    };
    // The raise grows with the distance, held within 5 and 25 degrees.
    for (const Case c : {Case{100.0f, 5.0f}, Case{300.0f, 9.375f}, Case{700.0f, 21.875f}, Case{900.0f, 25.0f}}) {
        SCOPED_TRACE(c.distance);
        BotRecord bot;
        bot.skill.turn_step = 90.0f;
        bot.fight_step.grenade_phase = GrenadePhase::Switching;
        bot.fight_step.throw_target = math::Vec3{c.distance, 0, 0};
        bot.fight_step.throw_filter = ThrowFilter{2, 0};
        BotView view = throw_view({0, 0, 0}, std::nullopt);
        view.lob_plan = LobPlan{};
        EXPECT_EQ(look_steer(bot, view), usercmd_angles(-c.raise, 0.0f, view));
        view.lob_plan = LobPlan{true, -30.0f, 10.0f};
        view.fight.kick = {2.0f, 1.0f};
        EXPECT_EQ(look_steer(bot, view), usercmd_angles(-32.0f, 9.0f, view));
    }
}

TEST(ActHoldStill, TheObjectiveTheGunOrTheSpawnPauseHoldTheBot) {
    BotRecord bot;
    BotView view = throw_view({0, 0, 0}, std::nullopt);
    EXPECT_FALSE(holds_still(bot, view));
    BotView gun = view;
    gun.fight.gun_deployed = true;
    EXPECT_TRUE(holds_still(bot, gun));
    BotRecord paused = bot;
    paused.fight_step.spawn_pause = 5;
    EXPECT_TRUE(holds_still(paused, view));
    BotView seen = throw_view({0, 0, 0}, math::Vec3{400, 0, 0});
    EXPECT_FALSE(holds_still(paused, seen));
    // An objective that gives a reason to move ends the pause's hold.
    BotView reason = view;
    reason.objective_act.zone = ActionZone{};
    reason.objective_act.target = ActionTarget{0, true};
    EXPECT_EQ(holds_still(paused, reason), !objective_gives_reason(paused, reason));
    // At the pick-up spot it visits: within 24 across and 48 up.
    struct Pick {
        math::Vec3 spot;
        bool holds;
    };
    for (const Pick p : {Pick{{23.9f, 0, 0}, true}, Pick{{24, 0, 0}, false}, Pick{{0, 0, 47.9f}, true},
                         Pick{{0, 0, 48}, false}}) {
        SCOPED_TRACE(::testing::Message() << p.spot[0] << " " << p.spot[2]);
        BotRecord visiting = bot;
        visiting.visit.visiting = true;
        BotView pick = view;
        pick.pickup.spot = p.spot;
        EXPECT_EQ(holds_still(visiting, pick), p.holds);
        EXPECT_FALSE(holds_still(bot, pick));
    }
    // The objective's own hold.
    const BotView rally = testing::view_choosing(3, {0, 0, 0}, {10, 0, 0});
    EXPECT_EQ(holds_still(bot, rally), objective_holds_bot(bot, rally));
}

TEST(ActHoldStill, AtTheSpotWithinItsBounds) {
    struct Case {
        math::Vec3 origin;
        bool at;
    };
    for (const Case c : {Case{{31, 0, 0}, true}, Case{{32, 0, 0}, false}, Case{{0, 0, 95}, true},
                         Case{{0, 0, 96}, false}}) {
        SCOPED_TRACE(::testing::Message() << c.origin[0] << " " << c.origin[2]);
        BotRecord bot;
        BotView view = testing::view_choosing(3, {500, 500, 0}, c.origin);
        view.objective_act.spot = math::Vec3{0, 0, 0};
        EXPECT_EQ(at_objective_spot(bot, view), c.at);
        view.objective_act.action_running = true;
        EXPECT_FALSE(at_objective_spot(bot, view));
    }
}

TEST(ActOrder, AnActionEndsTheTickBeforeTheThrowAndAThrowBeforeTheFight) {
    // A bot standing in its bomb zone plants: the tick ends before the
    // throw decision, so the throw cooldown stays.
    BotRecord planter = ready_bot();
    planter.throw_phase = 5;
    BotView zone = testing::view_choosing(2, {0, 0, 0}, {0, 0, 0});
    zone.self.alive_playing = true;
    const BotUsercmd planted = engage_enemy(BotUsercmd{}, planter, zone);
    EXPECT_NE(planted.buttons & 0x40, 0);
    EXPECT_EQ(planter.throw_phase, 5u);

    // A throw starts and ends the tick: the fight's deployed-gun counters
    // do not drop.
    BotRecord thrower = ready_bot();
    thrower.fight.gun_cooldown = 5;
    const BotView view = throw_view({0, 0, 0}, math::Vec3{400, 0, 0});
    const BotUsercmd thrown = engage_enemy(BotUsercmd{}, thrower, view);
    EXPECT_EQ(thrown.weapon, ACT_FRAG);
    EXPECT_EQ(thrower.fight.gun_cooldown, 5u);

    // Otherwise they drop once per tick.
    BotRecord fighter = ready_bot();
    fighter.throw_phase = 100;
    fighter.fight.gun_cooldown = 5;
    fighter.fight.gun_hold = 3;
    (void)engage_enemy(BotUsercmd{}, fighter, view);
    EXPECT_EQ(fighter.fight.gun_cooldown, 4u);
    EXPECT_EQ(fighter.fight.gun_hold, 2u);
    EXPECT_EQ(fighter.throw_phase, 99u);
}

TEST(GoalWander, TheNearestPointButTheLastOne) {
    BotRecord bot;
    BotView view;
    view.self.origin = {0, 0, 0};
    const std::vector<math::Vec3> points{{100, 0, 0}, {50, 0, 0}, {0, 50, 0}, {-300, 0, 0}};
    EXPECT_EQ(nearest_other_wander_point(bot, view, points), (math::Vec3{50, 0, 0}));
    bot.fight_step.last_wander = math::Vec3{50, 1, 0};
    EXPECT_EQ(nearest_other_wander_point(bot, view, points), (math::Vec3{0, 50, 0}));
    bot.fight_step.last_wander = math::Vec3{50, 1.01f, 0};
    EXPECT_EQ(nearest_other_wander_point(bot, view, points), (math::Vec3{50, 0, 0}));
    const std::vector<math::Vec3> one{{50, 0, 0}};
    bot.fight_step.last_wander = math::Vec3{50, 0, 0};
    EXPECT_FALSE(nearest_other_wander_point(bot, view, one));
    EXPECT_FALSE(nearest_other_wander_point(bot, view, {}));
}

}  // namespace
}  // namespace brov::bots
