/*
 * Checks which goal the bot gets in four gametypes by filling in a gametype view by hand, sending
 * it through choose_objective_goal and comparing the answer with an expected goal. The fixtures
 * are local values and no state passes between tests. Within a test the same view is often changed
 * step by step, so an expectation depends on the assignments above it, and moving one changes what
 * the later ones check.
 */
#include "bots/objective/uo.h"

#include <gtest/gtest.h>

namespace brov::bots {
namespace {

// The box is 40 units on a side, centred on the walk point horizontally and with its floor at the
// walk point's height, so a zone at {100, 0, 0} spans x 80 to 120 and z 0 to 40.
ObjectiveZone uo_zone(const math::Vec3& walk) {
    return ObjectiveZone{{walk[0] - 20, walk[1] - 20, walk[2]}, {walk[0] + 20, walk[1] + 20, walk[2] + 40}, walk};
}

// Works on a copy of the view, so a caller can pass a temporary or use one view for several modes.
// The domination, headquarters and base assault views convert at the call; capture the flag is
// wrapped in CtfViewBox first.
ObjectiveGoal uo_choose(const BotRecord& record, const BotView& view, GametypeObjectiveView mode) {
    BotView v = view;
    v.gametype_objective = std::move(mode);
    return choose_objective_goal(record, v);
}

TEST(GametypeViews, DominationWithEveryFlagOwnedGoesToTheSpreadFlag) {
    DomObjectiveView dom;
    for (float x : {100.0f, 200.0f, 300.0f}) dom.flags.push_back(DomFlag{uo_zone({x, 0, 0}), true, 0});
    // 64 modulo 3 flags is 1, which matches the expected second flag at x 200.
    dom.spread = 64;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, dom), ObjectiveGoal(GoTo{{200, 0, 0}, 0.0f, 1}));
    dom.flags.clear();
    // An empty flag list has nothing to spread over and must give no objective.
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, dom), ObjectiveGoal(NoObjective{}));
}

TEST(GametypeViews, DominationOrdersUnownedFlagsByDistanceThenIndex) {
    DomObjectiveView dom;
    // The unowned flags sort as index 3 (50 units), then 1 and 2, which tie at 100 and fall back
    // to index order. Spread 0, 1 and 2 walk that order, and 3 wraps round to the flag at y 50.
    dom.flags = {DomFlag{uo_zone({0, 300, 0}), true, 0}, DomFlag{uo_zone({0, 100, 0}), false, 0},
                 DomFlag{uo_zone({0, -100, 0}), false, 0}, DomFlag{uo_zone({0, 50, 0}), false, 0}};
    const struct {
        std::uint64_t spread;
        float y;
    } cases[] = {{0, 50}, {1, 100}, {2, -100}, {3, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spread);
        dom.spread = c.spread;
        EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, dom), ObjectiveGoal(HoldZone{uo_zone({0, c.y, 0})}));
    }
    BotRecord preferring;
    // The loop leaves spread at 3, which by itself selects the flag at y 50, so the answer at y
    // -100 shows that the preference beats the spread.
    preferring.preferred_flag = 2;
    EXPECT_EQ(uo_choose(preferring, BotView{}, dom), ObjectiveGoal(HoldZone{uo_zone({0, -100, 0})}));
    preferring.preferred_flag = 0;  // owned: not a candidate
    dom.spread = 0;
    EXPECT_EQ(uo_choose(preferring, BotView{}, dom), ObjectiveGoal(HoldZone{uo_zone({0, 50, 0})}));
    BotRecord holding;
    // A held point wins even though unowned flags remain.
    holding.held_point = math::Vec3{9, 9, 9};
    EXPECT_EQ(uo_choose(holding, BotView{}, dom), ObjectiveGoal(ReturnTo{{9, 9, 9}}));
}

TEST(GametypeViews, HeadquartersByRadioState) {
    HqObjectiveView hq;
    hq.radio = {1, 2, 3};
    hq.inner_radius = 120;
    hq.capture_radius = 50;
    hq.second_point = {1, 2, 3};
    hq.radio_state = RADIO_NONE;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, hq), ObjectiveGoal(NoObjective{}));
    // With no radio the fallback decides: unset it gives no objective, set it becomes the
    // destination.
    hq.fallback = math::Vec3{7, 7, 7};
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, hq), ObjectiveGoal(GoTo{{7, 7, 7}, 0.0f, 0}));
    hq.radio_state = RADIO_OURS;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, hq), ObjectiveGoal(GoTo{{1, 2, 3}, 0.0f, 1}));
    hq.radio_state = RADIO_NOT_OURS;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, hq), ObjectiveGoal(HoldRadio{{1, 2, 3}, 120, 50, {1, 2, 3}}));
}

BaseEntry uo_base(const math::Vec3& at, bool own) {
    BaseEntry b;
    b.position = at;
    b.own = own;
    return b;
}

// A bot armed with a rifle, so the arms decision attacks.
BotView uo_armed() {
    BotView view;
    view.self.has_primary = true;
    view.self.primary_weapon = 5;
    return view;
}

TEST(GametypeViews, DefuseCountdownLimits) {
    // The limits fit 20 frames a second against the 210 frame hold: 40 frames already done leave
    // 170, or 8.5 seconds, and the countdown must be strictly longer. A fresh defuse needs 10.5
    // seconds, and the start at 1900 units accounts for 11 more. With 300 frames done nothing is
    // left, but the remainder must not go negative, or a countdown of 0.0 would pass.
    const struct {
        std::uint32_t use_frames;
        float distance;
        float countdown;
        bool defuses;
    } cases[] = {{40, 100, 8.5f, false}, {40, 100, 8.6f, true},   {0, 1900, 21.5f, false},
                 {0, 1900, 21.6f, true}, {300, 100, 0.01f, true}, {300, 100, 0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.use_frames << " " << c.countdown);
        BasObjectiveView bas;
        BaseEntry own = uo_base({0, 0, 0}, true);
        own.planted = true;
        own.countdown = c.countdown;
        own.use_spot = UseSpot{{c.distance, 0, 0}, {c.distance, 10, 0}};
        bas.bases = {own};
        BotRecord record;
        record.use_frames = c.use_frames;
        const ObjectiveGoal goal = uo_choose(record, uo_armed(), bas);
        EXPECT_EQ(std::holds_alternative<UseAt>(goal), c.defuses);
        if (c.defuses) {
            EXPECT_EQ(goal, ObjectiveGoal(UseAt{{c.distance, 0, 0}, {c.distance, 10, 0}, 112.0f, 210}));
        }
    }
}

TEST(GametypeViews, PlantedEnemyBaseRadiusByCountdown) {
    const struct {
        // A countdown of 20 keeps the bot 520 units off, 25 lets it go right up, and an unknown
        // countdown is treated like the short one. The destination is the use spot's first point
        // at 990, not the base position at 1000.
        std::optional<float> countdown;
        float radius;
    } cases[] = {{25.0f, 0.0f}, {20.0f, 520.0f}, {std::nullopt, 520.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countdown.value_or(-1));
        BasObjectiveView bas;
        BaseEntry enemy = uo_base({1000, 0, 0}, false);
        enemy.planted = true;
        enemy.countdown = c.countdown;
        enemy.use_spot = UseSpot{{990, 0, 0}, {1000, 0, 0}};
        bas.bases = {enemy};
        EXPECT_EQ(uo_choose(BotRecord{}, uo_armed(), bas), ObjectiveGoal(GoTo{{990, 0, 0}, c.radius, 0}));
    }
}

TEST(GametypeViews, UnarmedBotsTakeTheNearestPickupClearOfIntactBases) {
    BasObjectiveView bas;
    bas.bases = {uo_base({250, 0, 0}, false), uo_base({-3000, 0, 0}, true)};
    bas.launcher_pickups = {{0, 0, 0}};
    bas.gun_pickups = {{0, 1400, 0}, {0, 1600, 0}};
    BotView unarmed;  // current weapon 0
    // The launcher pickup lies 250 from an intact base: the gun pickup.
    EXPECT_EQ(uo_choose(BotRecord{}, unarmed, bas), ObjectiveGoal(Post{{0, 1400, 0}, {0, 1400, 0}}));
    // A breached base no longer rules out pickups near it, so the launcher pickup at distance 0
    // now beats the gun pickup at 1400.
    bas.bases[0].breached = true;
    EXPECT_EQ(uo_choose(BotRecord{}, unarmed, bas), ObjectiveGoal(Post{{0, 0, 0}, {0, 0, 0}}));
    // Past 1500 units nothing qualifies: the bot attacks the enemy base.
    BasObjectiveView far = bas;
    far.gun_pickups = {{0, 1600, 0}};
    far.launcher_pickups.clear();
    EXPECT_EQ(uo_choose(BotRecord{}, unarmed, far), ObjectiveGoal(GoTo{{250, 0, 0}, 0.0f, 0}));
    // A spot the bot avoids disqualifies it.
    BotRecord avoiding;
    // The spot is 63 across and 95 up from the launcher pickup, about 114 in a straight line, so
    // it only counts as the same place when the horizontal and vertical distances are tested
    // separately.
    avoiding.avoided_spots.push_back(AvoidedSpot{{63, 0, 95}, 0});
    EXPECT_EQ(uo_choose(avoiding, unarmed, bas), ObjectiveGoal(Post{{0, 1400, 0}, {0, 1400, 0}}));
}

TEST(GametypeViews, ALauncherOnlyBotNotEngagedAttacks) {
    BasObjectiveView bas;
    BaseEntry enemy = uo_base({1000, 0, 0}, false);
    enemy.approach_points = {{600, 0, 0}, {400, 0, 0}};
    enemy.aim_spot = math::Vec3{1000, 0, 40};
    bas.bases = {enemy};
    // This pickup is 10 units from the bot, yet the first expectation ignores it; only the engaged
    // record below turns to it.
    bas.gun_pickups = {{10, 0, 0}};
    BotView view;
    view.has_launcher = true;
    view.launcher_weapon = 9;
    BotRecord record;
    // The approach points ordered by distance to the reference (the target
    // itself without own bases): 600 first.
    EXPECT_EQ(uo_choose(record, view, bas), ObjectiveGoal(StrikeBaseFrom{{600, 0, 0}, math::Vec3{1000, 0, 40}, {1000, 0, 0}}));
    // Engaged, without a loaded pistol: the narrow pickup search.
    record.engaged_target = EngagedTarget{3, 600};
    EXPECT_EQ(uo_choose(record, view, bas), ObjectiveGoal(Post{{10, 0, 0}, {10, 0, 0}}));
}

TEST(GametypeViews, CaptureTheFlagCarrier) {
    CtfObjectiveView ctf;
    ctf.carrying = true;
    // With its own flag home the carrier goes to score at the enemy goal zone, even though a
    // dropped flag is also reported.
    ctf.own_home = true;
    ctf.enemy_goal_zone = uo_zone({500, 0, 0});
    ctf.own_goal_zone = uo_zone({-500, 0, 0});
    ctf.own_dropped_zone = uo_zone({1500, 0, 0});
    ctf.own_dropped = true;  // whatever else holds
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(StandAt{{500, 0, 0}}));

    // With its own flag away and dropped, a lone carrier goes to the drop at 1500, while one with
    // company heads for the enemy goal zone. Setting ctf_hold_on to 0 turns that trip into holding
    // the zone.
    ctf.own_home = false;
    ctf.alone = true;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(StandAt{{1500, 0, 0}}));
    ctf.alone = false;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(GoTo{{500, 0, 0}, 0.0f, 0}));
    BotRecord no_hold;
    no_hold.ctf_hold_on = 0;
    EXPECT_EQ(uo_choose(no_hold, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(HoldZone{uo_zone({500, 0, 0})}));

    // With nothing dropped to fetch, a lone carrier falls back to its own goal zone, or to the
    // enemy one when carrier_side is set.
    ctf.own_dropped = false;
    ctf.alone = true;
    BotRecord side;
    side.carrier_side = true;
    EXPECT_EQ(uo_choose(BotRecord{}, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(ReturnTo{{-500, 0, 0}}));
    EXPECT_EQ(uo_choose(side, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(ReturnTo{{500, 0, 0}}));
}

TEST(GametypeViews, CaptureTheFlagWithoutTheFlag) {
    CtfObjectiveView ctf;
    ctf.own_home = true;
    ctf.own_home_zone = uo_zone({-300, 0, 0});
    ctf.enemy_home = true;
    ctf.enemy_home_zone = uo_zone({900, 0, 0});
    ctf.spread = 1;
    BotRecord guard;
    // Guard mode does not decide alone: spread 1 sends the bot to its own flag and spread 2 to the
    // enemy's. A meet mark then overrides the spread 2 choice.
    guard.home_guard_mode = true;
    EXPECT_EQ(uo_choose(guard, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(GoTo{{-300, 0, 0}, 0.0f, 3}));
    ctf.spread = 2;
    EXPECT_EQ(uo_choose(guard, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(StandAt{{900, 0, 0}}));
    ctf.meet_mark = math::Vec3{4, 4, 4};
    EXPECT_EQ(uo_choose(guard, BotView{}, CtfViewBox(ctf)), ObjectiveGoal(MeetAt{{4, 4, 4}}));
}

}  // namespace
}  // namespace brov::bots
