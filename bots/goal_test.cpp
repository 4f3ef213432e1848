/*
 * Tests the movement goal rules at their borders and against each other. The priority tables go
 * through pick_reaction_goal, so the hold tests and the danger check take part; the wander,
 * objective, memory, pause and escort tests call their own function directly and see that rule
 * alone. Cases start from a default record, whose roles and flags are already on, and switch off
 * what they examine. Distances are chosen one step to either side of a limit.
 */
#include "bots/goal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bots/engage_testing.h"
#include "bots/objective_actions_testing.h"
#include "bots/settings.h"

namespace brov::bots {
namespace {

using Kind = MoveGoal::Kind;

BotView goal_view(const math::Vec3& origin = {}) {
    BotView view = testing::engage_view(origin, std::nullopt);
    // Without this pick_reaction_goal would answer Stay before reaching a single rule.
    view.self.alive_playing = true;
    return view;
}

// A bot that remembers `point` as `kind`, `age` ticks old.
void goal_remember(BotRecord& bot, MemoryKind kind, const math::Vec3& point, std::uint32_t age) {
    bot.hunt_mode = kind;
    bot.hunt_target_point = point;
    // The age is turned into the time left, so the bot's skill must be set before this call: with
    // 70 steps of memory, an age of 60 leaves 10.
    bot.hunt_delay = bot.skill.sighting_memory_steps - age;
}

// Objective kind 3 held by a retrieval defender: the walk point with
// `radius`.
BotView goal_kind3_view(const math::Vec3& point, float radius, const math::Vec3& origin) {
    BotView view = goal_view(origin);
    RetrievalEntry e;
    e.held = true;
    e.walk_point = point;
    // The reach comes out as the radius of the chosen objective, which decides between Near and
    // Free inside the area.
    e.reach = radius;
    view.retrieval_objective = RetrievalObjectiveView{{e}, 0, true, true, false};
    return view;
}

// One row of the priority table: the setup changes a fresh record and view, and the expected goal
// is compared with its point, so an expected `{}` means Stay at the zero point.
struct GoalCase {
    std::string name;
    std::function<void(BotRecord&, BotView&)> setup;
    MoveGoal expected;
};

void run_goal_cases(const std::vector<GoalCase>& cases) {
    for (const GoalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Record and view are made anew for each case, so no setup leaks into the next one.
        BotRecord bot;
        BotView view = goal_view();
        c.setup(bot, view);
        EXPECT_EQ(pick_reaction_goal(bot, view), c.expected);
    }
}

// The rival goals lie at different points, so the point of the result tells which rule won.
const math::Vec3 GOAL_SCRIPTED{500, 0, 0};
const math::Vec3 GOAL_ASSIGNED{0, 500, 0};
const math::Vec3 GOAL_GRENADE{100, 100, 0};
const math::Vec3 GOAL_ENEMY{800, 0, 0};

// A grenade, an enemy, a memory and an objective all at once.
void goal_everything_else(BotRecord& bot, BotView& view) {
    view.explosive = FoundPoint{true, GOAL_GRENADE};
    view.sight.seen = true;
    view.sight.point = GOAL_ENEMY;
    goal_remember(bot, MemoryKind::Heard, {0, -900, 0}, 5);
    // The zone and the target give the bot a reason to go for its objective, as the pause test
    // shows; without them the objective would rank below the enemy and be no real rival.
    view.objective_act.zone = ActionZone{};
    view.objective_act.target = ActionTarget{0, true};
    view.retrieval_objective = testing::view_choosing(10, {0, 900, 0}).retrieval_objective;
}

// The first cases each pair one hold condition with a scripted goal, the highest rule, so that
// Stay can only come from the hold test. The later ones add rivals to show which rule goes first,
// or remove a condition to show that the chain falls through to Free.
TEST(MoveGoalRules, HeldBotsStayAndTheRulesGoInPriorityOrder) {
    run_goal_cases({
        {"dead", [](BotRecord&, BotView& v) { v.self.dead = true; v.goal.scripted_goal = GOAL_SCRIPTED; }, {}},
        {"not in play", [](BotRecord&, BotView& v) { v.self.alive_playing = false; v.goal.scripted_goal = GOAL_SCRIPTED; },
         {}},
        {"throwing",
         [](BotRecord& b, BotView& v) {
             b.fight_step.grenade_phase = GrenadePhase::Holding;
             v.goal.scripted_goal = GOAL_SCRIPTED;
         },
         {}},
        {"busy",
         [](BotRecord&, BotView& v) {
             v.objective_act.action_running = true;
             v.goal.scripted_goal = GOAL_SCRIPTED;
         },
         {}},
        {"linked",
         [](BotRecord&, BotView& v) {
             v.self.pm_normal_linked = true;
             v.goal.scripted_goal = GOAL_SCRIPTED;
         },
         {}},
        {"linked in a gunner's seat",
         [](BotRecord&, BotView& v) {
             v.self.pm_normal_linked = true;
             v.vehicle_seat = VehicleSeatState{};
             // Any seat other than 1 leaves the link in force, so the gunner is held like a bot
             // linked without a seat.
             v.vehicle_seat->seat = 2;
             v.goal.scripted_goal = GOAL_SCRIPTED;
         },
         {}},
        {"linked in the driver's seat",
         [](BotRecord&, BotView& v) {
             v.self.pm_normal_linked = true;
             v.vehicle_seat = VehicleSeatState{};
             // Seat 1 lifts the link alone, and the scripted goal gets through.
             v.vehicle_seat->seat = 1;
             v.goal.scripted_goal = GOAL_SCRIPTED;
         },
         {Kind::GoTo, GOAL_SCRIPTED}},
        {"scripted over assigned and grenade",
         [](BotRecord& b, BotView& v) {
             goal_everything_else(b, v);
             v.goal.scripted_goal = GOAL_SCRIPTED;
             b.assigned_goal = GOAL_ASSIGNED;
         },
         {Kind::GoTo, GOAL_SCRIPTED}},
        {"assigned over grenade",
         [](BotRecord& b, BotView& v) {
             goal_everything_else(b, v);
             b.assigned_goal = GOAL_ASSIGNED;
         },
         {Kind::GoTo, GOAL_ASSIGNED}},
        {"grenade over objective, enemy and memory", goal_everything_else, {Kind::Near, GOAL_GRENADE}},
        {"danger point close by",
         [](BotRecord& b, BotView& v) {
             goal_everything_else(b, v);
             // The grenade ranks above the danger points and has to go for them to be seen.
             v.explosive = FoundPoint{};
             // Both points are near enough to count, so the nearer one at 200 must win although it
             // is listed second. Its Near goal also survives the danger check, which would have
             // stopped a GoTo there.
             v.fight.danger_points = {{300, 0, 0}, {-200, 0, 0}};
         },
         {Kind::Near, {-200, 0, 0}}},
        {"spawn pause", [](BotRecord& b, BotView&) { b.fight_step.spawn_pause = 5; }, {}},
        {"spawn pause with an enemy in sight",
         [](BotRecord& b, BotView& v) {
             b.fight_step.spawn_pause = 5;
             // The enemy ends the pause, and since nothing else is set the sight rule gives the
             // goal.
             v.sight.seen = true;
             v.sight.point = GOAL_ENEMY;
         },
         {Kind::GoTo, GOAL_ENEMY}},
        {"enemy over escort",
         [](BotRecord&, BotView& v) {
             v.sight.seen = true;
             v.sight.point = GOAL_ENEMY;
             // The escort point alone would be taken, as the next case shows, so the enemy's point
             // proves the order.
             v.fight_step.second_point = math::Vec3{0, 0, 700};
         },
         {Kind::GoTo, GOAL_ENEMY}},
        {"escort", [](BotRecord&, BotView& v) { v.fight_step.second_point = math::Vec3{0, 0, 700}; },
         {Kind::GoTo, {0, 0, 700}}},
        {"escort needs both roles",
         [](BotRecord& b, BotView& v) {
             // With one role missing the escort rule yields nothing, and without a wander list or
             // roam point the chain ends in Free.
             b.escort_role_b = false;
             v.fight_step.second_point = math::Vec3{0, 0, 700};
         },
         {Kind::Free, {}}},
        {"vehicle to board", [](BotRecord&, BotView& v) { v.goal.board_vehicle = math::Vec3{0, 600, 0}; },
         {Kind::GoTo, {0, 600, 0}}},
        {"no vehicle to board when seated",
         [](BotRecord&, BotView& v) {
             v.goal.board_vehicle = math::Vec3{0, 600, 0};
             // A default seat is enough: the rule asks whether there is a seat, not which one. The
             // link stays off, so the bot is not held and reaches the vehicle rule.
             v.vehicle_seat = VehicleSeatState{};
         },
         {Kind::Free, {}}},
        {"memory without wander list",
         [](BotRecord& b, BotView& v) {
             goal_remember(b, MemoryKind::Heard, {0, -900, 0}, 5);
             // The roam point is the rival that the memory has to beat.
             v.goal.roam_point = math::Vec3{0, 0, 900};
         },
         {Kind::GoTo, {0, -900, 0}}},
        {"roam point", [](BotRecord&, BotView& v) { v.goal.roam_point = math::Vec3{0, 0, 900}; },
         {Kind::GoTo, {0, 0, 900}}},
        {"objective without wander list and without reason",
         [](BotRecord&, BotView& v) {
             // Only the objective itself is set, without zone and target, so the early objective
             // rule passes it by and the later one, open only without a wander list, takes it
             // ahead of the roam point.
             v.retrieval_objective = testing::view_choosing(10, {0, 900, 0}).retrieval_objective;
             v.goal.roam_point = math::Vec3{0, 0, 900};
         },
         {Kind::GoTo, {0, 900, 0}}},
        {"nothing", [](BotRecord&, BotView&) {}, {Kind::Free, {}}},
    });
}

// The limits apply to the horizontal distance and the height separately. A danger point at (2359,
// 0, 359) is 359 from the goal in both and stops the bot, although it is some 508 away in a
// straight line; 361 in either one lets the bot go.
TEST(MoveGoalRules, DangerCheckTurnsAGoToIntoStayWithin360) {
    const math::Vec3 goal{2000, 0, 0};
    struct Row {
        math::Vec3 danger;
        Kind kind;
    };
    for (const Row& r : {Row{{2359, 0, 359}, Kind::Stay}, Row{{1641, 0, -359}, Kind::Stay},
                         Row{{2361, 0, 0}, Kind::GoTo}, Row{{2000, 0, 361}, Kind::GoTo}}) {
        SCOPED_TRACE(r.danger[0] + r.danger[2]);
        BotRecord bot;
        BotView view = goal_view();
        view.goal.scripted_goal = goal;
        view.fight.danger_points = {r.danger};
        EXPECT_EQ(pick_reaction_goal(bot, view).kind, r.kind);
    }
    BotView near = goal_view();
    near.fight.danger_points = {{2000, 0, 0}};
    // The point sits exactly on the danger, yet a Near goal is left alone.
    EXPECT_EQ(danger_checked(near, MoveGoal{Kind::Near, {2000, 0, 0}}).kind, Kind::Near);
}

// The limits differ in kind: 20.0 still qualifies without the close flag, while 10.5 with it does
// not. The range is exclusive, so 519 (269361 squared) is within and 520 (270400) is not.
TEST(MoveGoalRules, ObjectiveListEntryQualifiesByValueCloseFlagAndRange) {
    struct Row {
        float value;
        bool close;
        math::Vec3 point;
        bool qualifies;
    };
    const std::vector<Row> rows = {
        {20.0f, false, {300, 0, 0}, true}, {20.5f, false, {300, 0, 0}, false},
        {10.4f, true, {300, 0, 0}, true},  {10.5f, true, {300, 0, 0}, false},
        {5.0f, false, {519, 0, 0}, true},  {5.0f, false, {520, 0, 0}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value + r.point[0]);
        BotRecord bot;
        BotView view = goal_view();
        // Differs from a qualifying entry in its first field alone and comes first in the list, so
        // it would be returned if that field were ignored.
        ObjectiveListEntry skipped{0, 1, 1.0f, 1, {100, 0, 0}, 0};
        ObjectiveListEntry entry{1, 1, r.value, 1, r.point, r.close};
        // The last entry qualifies in every row and is nearer than the one under test. When the
        // tested entry wins, list order has beaten distance; when it fails, this one shows that
        // the search went on.
        view.fight.objective_entries = {skipped, entry, ObjectiveListEntry{1, 1, 1.0f, 1, {0, 50, 0}, 0}};
        const MoveGoal goal = pick_reaction_goal(bot, view);
        EXPECT_EQ(goal, (MoveGoal{Kind::Near, r.qualifies ? r.point : math::Vec3{0, 50, 0}}));
    }
    BotRecord bot;
    BotView view = goal_view();
    // Each of these two entries lacks one mark, the kind in the first and the fourth field in the
    // second, so neither gives a goal although both are close and low in value.
    view.fight.objective_entries = {ObjectiveListEntry{1, 2, 1.0f, 1, {10, 0, 0}, 0},
                                    ObjectiveListEntry{1, 1, 1.0f, 0, {10, 0, 0}, 0}};
    EXPECT_EQ(pick_reaction_goal(bot, view).kind, Kind::Free);
}

TEST(MoveGoalRules, RetreatPointStaysWithinReachAndModeTwoComesBeforeTheObjective) {
    // At 20 units across, a point 40 below still counts as reached and one 50 below does not.
    // There is no objective here, so the plan's default mode does not affect the result.
    for (const auto& [below, kind] : {std::pair{40.0f, Kind::Stay}, std::pair{50.0f, Kind::GoTo}}) {
        SCOPED_TRACE(below);
        BotRecord bot;
        bot.retreat_plan = RetreatPlan{};
        BotView view = goal_view();
        view.retreat_result = FoundPoint{true, {20, 0, -below}};
        EXPECT_EQ(pick_reaction_goal(bot, view).kind, kind);
    }
    const math::Vec3 retreat{0, -700, 0};
    const math::Vec3 objective{0, 900, 0};
    // Both modes see the same retreat point and the same objective. The priority plan returns
    // before the objective is asked, the fallback plan only gets its turn after it.
    for (const auto& [mode, expected] :
         {std::pair{RetreatMode::Priority, retreat}, std::pair{RetreatMode::Fallback, objective}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        BotRecord bot;
        bot.retreat_plan = RetreatPlan{{}, 0.0f, 0.0f, mode};
        BotView view = goal_view();
        view.retrieval_objective = testing::view_choosing(10, objective).retrieval_objective;
        // Without a reason to move, the objective would come after both retreat rules and the
        // fallback case would retreat as well.
        view.objective_act.zone = ActionZone{};
        view.objective_act.target = ActionTarget{0, true};
        view.retreat_result = FoundPoint{true, retreat};
        EXPECT_EQ(pick_reaction_goal(bot, view), (MoveGoal{Kind::GoTo, expected}));
    }
}

TEST(MoveGoalWander, NextGoalIsTheOtherPointAfterTheNearerIsReached) {
    const std::vector<math::Vec3> points = {{1000, 0, 0}, {200, 0, 0}};
    BotRecord bot;
    BotView view = goal_view({150, 0, 0});
    view.fight_step.wander_points = points;
    EXPECT_EQ(pick_reaction_goal(bot, view), (MoveGoal{Kind::GoTo, {200, 0, 0}}));
    // The test keeps the reached point itself, because choosing a goal does not record it. The bot
    // has not moved, so only the skipped point changes the answer from 200 to 1000.
    bot.fight_step.last_wander = math::Vec3{200, 0, 0};
    EXPECT_EQ(pick_reaction_goal(bot, view), (MoveGoal{Kind::GoTo, {1000, 0, 0}}));
    // An empty list is still a list: the chain goes to wander_goal, which finds no point and
    // answers Free.
    view.fight_step.wander_points = std::vector<math::Vec3>{};
    EXPECT_EQ(pick_reaction_goal(bot, view).kind, Kind::Free);
}

// Under the hold flag the order is memory, noise, then the list's own point. The list's point at
// 1000 is passed in but must never appear, not even in the row where nothing else is offered.
TEST(MoveGoalWander, HoldFlagReactsToTheNoticedPointTheListsPointOrNothing) {
    const std::vector<math::Vec3> points = {{1000, 0, 0}};
    struct Row {
        std::string name;
        bool noise;
        bool own;
        bool memory;
        MoveGoal expected;
    };
    const std::vector<Row> rows = {
        {"noticed point", true, true, false, {Kind::Near, {0, 300, 0}}},
        {"own point", false, true, false, {Kind::Near, {0, 0, 40}}},
        {"nothing", false, false, false, {Kind::Free, {}}},
        {"memory", true, true, true, {Kind::Near, {-400, 0, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BotRecord bot;
        BotView view = goal_view();
        view.goal.wander_hold = true;
        if (r.noise) {
            view.noise_heard = true;
            view.noise_point = {0, 300, 0};
        }
        if (r.own) view.goal.wander_own_point = math::Vec3{0, 0, 40};
        if (r.memory) goal_remember(bot, MemoryKind::Heard, {-400, 0, 0}, 3);
        EXPECT_EQ(wander_goal(bot, view, points), r.expected);
    }
}

// Exercises the branches in their order: hold-off, approach point, stand point, reached, then the
// switch by kind.
TEST(MoveGoalObjective, KindsGiveTheirPointsAndDistances) {
    struct Row {
        std::string name;
        std::function<BotView()> view;
        std::function<void(BotRecord&)> record;
        std::optional<MoveGoal> expected;
    };
    const math::Vec3 zone{0, 1000, 0};
    // A launcher against an enemy base with no approach point: kind 0, its
    // target the aim spot when the base has one, else the base itself.
    auto strike = [](const math::Vec3& origin, std::optional<math::Vec3> aim) {
        BotView view;
        view.self.origin = origin;
        view.self.alive_playing = true;
        view.has_launcher = true;
        view.launcher_weapon = 9;
        BaseEntry base;
        base.position = {1000, 0, 0};
        // Left empty, the base's own position serves as the target.
        base.aim_spot = aim;
        BasObjectiveView bas;
        bas.bases = {base};
        view.gametype_objective = bas;
        return view;
    };
    auto with_points = [zone](bool approach, std::optional<math::Vec3> stand, const math::Vec3& origin) {
        // Kind 2 is open to both the approach point and the stand point, and the default record
        // allows both, so the rows can remove one at a time.
        BotView view = testing::view_choosing(2, zone, origin);
        view.self.alive_playing = true;
        if (approach) view.goal.approach_point = math::Vec3{0, 600, 0};
        view.objective_act.spot = stand;
        return view;
    };
    // A stand point 31 across and 95 up is reached; one exactly 32 across is not, since the limits
    // are exclusive. For kind 0 a bot at x 601 is 399 from the target at 1000 and reacts, while at
    // x 600 it is exactly 400 away and walks. The kind 0 row with an aim spot expects Stay, which
    // the switch cannot give, so it must come from objective_reached.
    const std::vector<Row> rows = {
        {"no objective", [] { return goal_view(); }, {}, std::nullopt},
        {"approach point", [&] { return with_points(true, math::Vec3{0, 980, 0}, {}); }, {},
         MoveGoal{Kind::GoTo, {0, 600, 0}}},
        {"stand point without the approach role", [&] { return with_points(true, math::Vec3{0, 980, 0}, {}); },
         [](BotRecord& b) { b.approach_role = false; }, MoveGoal{Kind::GoTo, {0, 980, 0}}},
        {"at the stand point", [&] { return with_points(false, math::Vec3{31, 0, 95}, {}); }, {},
         MoveGoal{Kind::Stay, {}}},
        {"just off the stand point", [&] { return with_points(false, math::Vec3{32, 0, 0}, {}); }, {},
         MoveGoal{Kind::GoTo, {32, 0, 0}}},
        {"stand point with spots off", [&] { return with_points(false, math::Vec3{31, 0, 0}, {}); },
         [](BotRecord& b) { b.objective_books.spots_enabled = false; }, MoveGoal{Kind::GoTo, zone}},
        {"inside the zone", [&] { return with_points(false, std::nullopt, zone); }, {}, MoveGoal{Kind::Stay, {}}},
        {"zone point", [&] { return with_points(false, std::nullopt, {}); }, {}, MoveGoal{Kind::GoTo, zone}},
        {"hold-off at the zone point",
         [&] { return with_points(true, std::nullopt, {}); },
         [zone](BotRecord& b) {
             b.fight_step.hold_off_ticks = 10;
             // 31 units off gives 961, below 1024, so the held point takes over as kind 3. That
             // kind has no use for the approach point, which is set in this row and must be
             // ignored.
             b.held_point = math::Vec3{zone[0] + 31, zone[1], zone[2]};
         },
         MoveGoal{Kind::GoTo, {31, 1000, 0}}},
        {"hold-off too far", [&] { return with_points(false, std::nullopt, {}); },
         [zone](BotRecord& b) {
             b.fight_step.hold_off_ticks = 10;
             // 32 units off gives exactly 1024, which no longer counts, and the original objective
             // stays.
             b.held_point = math::Vec3{zone[0] + 32, zone[1], zone[2]};
         },
         MoveGoal{Kind::GoTo, zone}},
        {"radius 520, inside", [] { return goal_kind3_view({0, 0, 0}, 520.0f, {100, 0, 0}); }, {},
         MoveGoal{Kind::Near, {0, 0, 0}}},
        {"radius 519, inside", [] { return goal_kind3_view({0, 0, 0}, 519.0f, {100, 0, 0}); }, {},
         MoveGoal{Kind::Free, {}}},
        {"radius 520, outside", [] { return goal_kind3_view({0, 0, 0}, 520.0f, {1000, 0, 0}); }, {},
         MoveGoal{Kind::GoTo, {0, 0, 0}}},
        {"kind 10 within 80", [] { return testing::view_choosing(10, {79, 0, 0}); }, {},
         MoveGoal{Kind::Near, {79, 0, 0}}},
        {"kind 10 far", [] { return testing::view_choosing(10, {300, 0, 0}); }, {},
         MoveGoal{Kind::GoTo, {300, 0, 0}}},
        {"kind 10 reached", [] { return testing::view_choosing(10, {100, 0, 0}); }, {}, MoveGoal{Kind::Stay, {}}},
        {"kind 8", [] { return testing::view_choosing(8, {0, 0, 400}); }, {}, MoveGoal{Kind::GoTo, {0, 0, 400}}},
        {"kind 0 within 400 of its target", [&] { return strike({601, 0, 0}, std::nullopt); }, {},
         MoveGoal{Kind::Near, {1000, 0, 0}}},
        {"kind 0 at 400 from its target", [&] { return strike({600, 0, 0}, std::nullopt); }, {},
         MoveGoal{Kind::GoTo, {1000, 0, 0}}},
        {"kind 0 with an aim spot", [&] { return strike({0, 0, 0}, math::Vec3{1000, 0, 40}); }, {},
         MoveGoal{Kind::Stay, {}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BotRecord bot;
        // Rows without a record change hold an empty function, and calling one would throw.
        if (r.record) r.record(bot);
        EXPECT_EQ(objective_move_goal(bot, r.view()), r.expected);
    }
}

// A sighting is skipped once it is older than its level's limit: 70 ticks at level 1, 60 at level
// 2, 50 at level 3, with the limit itself still allowed.
TEST(MoveGoalMemory, SeenMemoryAgeByLevelVantagePointAndAvoidedSpots) {
    const math::Vec3 spot{600, 0, 0};
    const math::Vec3 vantage{500, 200, 0};
    struct Row {
        std::uint8_t level;
        std::uint32_t age;
        bool skipped;
    };
    // Level 0 remembers a sighting 70 ticks, so it never reaches its limit.
    for (const Row& r : {Row{0, 70, false}, Row{1, 70, false}, Row{1, 71, true}, Row{2, 60, false},
                         Row{2, 61, true}, Row{3, 50, false}, Row{3, 51, true}}) {
        SCOPED_TRACE(r.level * 1000 + r.age);
        BotRecord bot;
        bot.skill = skill_preset(r.level);
        // Has to follow the skill preset, from which it derives the time left.
        goal_remember(bot, MemoryKind::Seen, spot, r.age);
        BotView view = goal_view();
        EXPECT_EQ(memory_spot_goal(bot, view), r.skipped ? std::nullopt : std::optional(spot));
        view.hunt_kind = 1;
        view.hunt_point = vantage;
        // A hunt point replaces the remembered spot but does not revive a skipped memory.
        EXPECT_EQ(memory_spot_goal(bot, view), r.skipped ? std::nullopt : std::optional(vantage));
    }
    BotRecord without_vantage;
    // With the bit cleared the age is not examined, so a sighting 99 ticks old still gives its
    // spot.
    without_vantage.held_cover_valid = 0;
    goal_remember(without_vantage, MemoryKind::Seen, spot, 99);
    EXPECT_EQ(memory_spot_goal(without_vantage, goal_view()), spot);

    BotRecord there;
    // 63 across and 95 up counts as being there, so the memory gives no goal and the noise gets
    // its turn.
    goal_remember(there, MemoryKind::Heard, {63, 0, 95}, 1);
    BotView view = goal_view();
    EXPECT_EQ(memory_spot_goal(there, view), std::nullopt);
    view.noise_heard = true;
    view.noise_point = {0, 400, 0};
    EXPECT_EQ(memory_spot_goal(there, view), view.noise_point);
    // The avoided spot is 63 across and 95 below the noise, close enough to suppress it; moved to
    // 64 across, it no longer does.
    there.avoided_spots = {AvoidedSpot{{63, 400, -95}, 1200}};
    EXPECT_EQ(memory_spot_goal(there, view), std::nullopt);
    there.avoided_spots = {AvoidedSpot{{64, 400, 0}, 1200}};
    EXPECT_EQ(memory_spot_goal(there, view), view.noise_point);
    // Now the noise itself is within 64 units of the bot, so there is nothing left to check.
    view.noise_point = {0, 63, 0};
    EXPECT_EQ(memory_spot_goal(there, view), std::nullopt);
}

TEST(MoveGoalPause, HoldsOnlyWithoutEnemyAndWithoutObjectiveReason) {
    BotRecord bot;
    BotView view = goal_view();
    EXPECT_FALSE(spawn_pause_holds(bot, view));
    bot.fight_step.spawn_pause = 1;
    EXPECT_TRUE(spawn_pause_holds(bot, view));
    view.objective_act.zone = ActionZone{};
    view.objective_act.target = ActionTarget{0, true};
    EXPECT_FALSE(spawn_pause_holds(bot, view));
    // Clearing the flag takes the objective's reason away although zone and target are still set,
    // and the pause holds again.
    bot.plan_flag_a = false;
    EXPECT_TRUE(spawn_pause_holds(bot, view));
    // The objective still gives no reason at this point, so the enemy alone ends the pause.
    view.sight.seen = true;
    EXPECT_FALSE(spawn_pause_holds(bot, view));
}

// The unchanged setup is shown to give the escort goal first; each row then breaks a single
// condition, so an empty result can be put down to that condition.
TEST(MoveGoalEscort, NeedsRolesFightsNoRetreatAndFoot) {
    struct Row {
        std::string name;
        std::function<void(BotRecord&, BotView&)> change;
    };
    const std::vector<Row> rows = {
        {"first role", [](BotRecord& b, BotView&) { b.escort_role_a = false; }},
        {"fights", [](BotRecord& b, BotView&) { b.shoot = false; }},
        {"retreat", [](BotRecord& b, BotView&) { b.retreat_plan = RetreatPlan{}; }},
        {"enemy", [](BotRecord&, BotView& v) { v.sight.seen = true; }},
        {"seated", [](BotRecord&, BotView& v) { v.vehicle_seat = VehicleSeatState{}; }},
        {"no point", [](BotRecord&, BotView& v) { v.fight_step.second_point.reset(); }},
    };
    BotRecord bot;
    BotView view = goal_view();
    view.fight_step.second_point = math::Vec3{10, 20, 30};
    EXPECT_EQ(objective_escort_goal(bot, view), (MoveGoal{Kind::GoTo, {10, 20, 30}}));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Changing copies keeps the working setup intact for the next row.
        BotRecord b = bot;
        BotView v = view;
        r.change(b, v);
        EXPECT_EQ(objective_escort_goal(b, v), std::nullopt);
    }
}

}  // namespace
}  // namespace brov::bots
