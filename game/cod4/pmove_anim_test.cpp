// Footsteps, the bob cycle and the anim choice of the CoD4 move, over the
// project's CoD4 player anim script and tree.
#include "game/cod4/pmove_anim.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/internal_error.h"
#include "game/anim/animtree.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "game/cod4/pmove_anim_testing.h"
#include "game/cod4/pmove_testing.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4 {
namespace {

using testing::MoveRigCod4;

// The tables are shared and writable, so a test that edits a row must put it back.
anim::PlayerAnimScript& anim4_tables() { return testing::player_anim_tables_cod4(); }

// An unknown name marks the test as failed but still returns -1, so the caller goes on.
std::int32_t anim4_number(std::string_view name) {
    const std::int32_t n = testing::player_anim_number_cod4(name);
    EXPECT_NE(n, -1) << name;
    return n;
}

// Drops the toggle bit 0x200, so that a test can compare anim numbers without counting starts.
std::int32_t anim4_plain(std::int32_t a) { return a & 0x1ff; }

// Returns the same value on every draw, so the chosen variant is that value modulo the number of
// anims.
class FixedRandomCod4 final : public PmoveRandomCod4 {
public:
    explicit FixedRandomCod4(std::uint64_t v) : value(v) {}
    std::uint64_t next() override { return value; }
    std::uint64_t value;
};

// A standing player on ground of surface type 3 running forward at 190,
// with the test tables.
struct AnimRig {
    AnimRig() {
        context.script = &anim4_tables();
        // Points into this same object, so a copied rig would still use the context of the one it
        // was copied from.
        rig.pm.anim = &context;
        rig.ps.speed = 190;
        // Step 6 reads the velocity and does not change it, so the speed stays at 190 through all
        // iterations.
        rig.ps.velocity = {190.0f, 0.0f, 0.0f};
        rig.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        rig.ps.viewHeightTarget = 60;
        rig.ps.commandTime = 1000;
    }
    // One iteration of step 6 alone, 50 ms on.
    void step(std::int8_t forward = 127, std::int8_t right = 0, std::int32_t buttons = 0) {
        time += 50;
        UsercmdCod4 cmd = testing::cmd_at_cod4(time, buttons, forward, right);
        rig.pm.cmd = cmd;
        // The locals start fresh on each iteration, so the surface has to be written again below.
        // Tests that call a function directly fill the locals themselves.
        rig.pml = PmoveLocalsCod4{};
        rig.pml.msec = 50;
        rig.pml.frametime = 0.05f;
        rig.pml.ground_trace.surface_flags = surface;
        rig.ps.commandTime = time;
        // Naming step 6 alone keeps the other move steps from altering the velocity, stance or
        // ground set by the test.
        const std::array<std::uint8_t, 1> list{6};
        run_pmove_steps_cod4(rig.pm, rig.pml, list);
    }
    MoveRigCod4 rig;
    PlayerAnimContextCod4 context;
    std::uint32_t surface = 3u << 20;
    std::int32_t time = 1000;
};

// AnimRig::step picks the step by this number, so the tests built on it mean nothing if the
// table's order changes.
TEST(PmFootstepsCod4, StepSixIsTheFootstepStep) { EXPECT_EQ(pmove_steps_cod4()[6], &pm_footsteps_cod4); }

TEST(PmFootstepsCod4, RunningForwardAdvancesTheBobCycleAndSteps) {
    AnimRig a;
    std::int32_t events_seen = 0;
    for (int i = 1; i <= 16; ++i) {
        SCOPED_TRACE(i);
        // Read before the step, because the expected value is built on the whole number stored so
        // far and not on a running sum of 16.75.
        const std::int32_t before = a.rig.ps.bobCycle;
        a.step();
        EXPECT_EQ(a.rig.pm.xyspeed, 190.0f);
        // 0.335 x 50 = 16.75 a step, kept as a whole number.
        EXPECT_EQ(a.rig.ps.bobCycle, static_cast<std::int32_t>(before + 16.75) & 255);
        // The step point rule is worked out here on its own, so that the code's result is checked
        // against it.
        const bool flipped = (((before + 64) ^ (a.rig.ps.bobCycle + 64)) & 0x80) != 0;
        if (flipped) {
            ++events_seen;
            // Stops the test if no event came, since back() below needs a list that is not empty.
            ASSERT_EQ(a.rig.ps.events.eventSequence, events_seen);
            const auto events = testing::events_of_cod4(a.rig.ps);
            EXPECT_EQ(events.back(), (testing::EventCod4{EV_FOOTSTEP_RUN_COD4, 3}));
        }
        // Also run when nothing flipped, which proves that no event comes between step points.
        EXPECT_EQ(a.rig.ps.events.eventSequence, events_seen);
    }
    // The cycle moves 16 a step, so it reaches 64 on the 4th step and 192 on the 12th, and wraps
    // to 0 on the 16th.
    EXPECT_EQ(events_seen, 2);
    EXPECT_EQ(a.rig.ps.anim_class, 10);
    EXPECT_EQ(anim4_plain(a.rig.ps.legsAnim), anim4_number("pl_run"));
}

// One player set-up and the first footstep event expected from it.
struct StepCase {
    const char* name;
    std::int32_t view;
    std::int32_t pm_flags;
    float leanf;
    std::int32_t sprint_start;
    std::uint32_t surface;
    std::int32_t event;  // 0: none in 16 steps
};

TEST(PmFootstepsCod4, FootstepEvents) {
    // Only the walk case leans: the slow bob factor 0.305 against 0.4 of the speed gives 38.1 per
    // 50 ms, so 64 is passed on the second step. The silent cases fail either the stance and aim
    // check in pm_footsteps_cod4 or the surface check in pm_footstep_event_cod4.
    const StepCase cases[] = {
        {"running", 60, 0, 0.0f, 0, 3u << 20, EV_FOOTSTEP_RUN_COD4},
        {"sprinting", 60, 0x8000, 0.0f, 100, 3u << 20, EV_FOOTSTEP_SPRINT_COD4},
        {"slow by leaning", 60, 0, 0.25f, 0, 3u << 20, EV_FOOTSTEP_WALK_COD4},
        {"steady aim never steps", 60, 0x40, 0.0f, 0, 3u << 20, 0},
        {"crouched never steps", 40, 0, 0.0f, 0, 3u << 20, 0},
        {"crouched low never steps", 22, 0, 0.0f, 0, 3u << 20, 0},
        {"prone never steps", 11, 0x1, 0.0f, 0, 3u << 20, 0},
        {"a surface without footsteps", 60, 0, 0.0f, 0, (3u << 20) | 0x2000, 0},
        {"a surface without a type", 60, 0, 0.0f, 0, 0, 0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnimRig a;
        a.rig.ps.viewHeightTarget = c.view;
        a.rig.ps.pm_flags = c.pm_flags;
        a.rig.ps.leanf = c.leanf;
        a.rig.ps.sprintState.lastSprintStart = c.sprint_start;
        a.surface = c.surface;
        // Sixteen iterations are a full cycle for a plain run, so both step points are met.
        for (int i = 0; i < 16; ++i) a.step();
        if (c.event == 0) {
            EXPECT_EQ(a.rig.ps.events.eventSequence, 0);
        } else {
            ASSERT_GT(a.rig.ps.events.eventSequence, 0);
            // The first event is enough, because the number of steps in this time depends on the
            // bob speed of the case.
            EXPECT_EQ(testing::events_of_cod4(a.rig.ps).front(), (testing::EventCod4{c.event, 3}));
        }
    }
}

// Calls the event function directly, which reaches the prone and steady aim events that
// pm_footsteps_cod4 holds back by its own check.
TEST(PmFootstepsCod4, FootstepEventChoosesByStance) {
    struct Case {
        std::int32_t pm_flags;
        float leanf;
        std::int32_t sprint_start;
        std::int32_t event;
    };
    // The first three cases carry a started sprint as well, which shows that prone and walk win
    // over it.
    for (const Case c : {Case{0x1, 0.0f, 100, EV_FOOTSTEP_PRONE_COD4}, Case{0x40, 0.0f, 100, EV_FOOTSTEP_WALK_COD4},
                         Case{0, -0.5f, 100, EV_FOOTSTEP_WALK_COD4}, Case{0, 0.0f, 100, EV_FOOTSTEP_SPRINT_COD4},
                         Case{0, 0.0f, 0, EV_FOOTSTEP_RUN_COD4}}) {
        SCOPED_TRACE(c.event);
        AnimRig a;
        a.rig.ps.pm_flags = c.pm_flags;
        a.rig.ps.leanf = c.leanf;
        a.rig.ps.sprintState.lastSprintStart = c.sprint_start;
        a.rig.pml.ground_trace.surface_flags = 7u << 20;
        // 60 to 70 passes the step point at 64, so only the false check keeps this silent.
        pm_footstep_event_cod4(a.rig.pm, a.rig.pml, 60, 70, false);
        EXPECT_EQ(a.rig.ps.events.eventSequence, 0) << "unchecked";
        // 10 to 20 becomes 74 to 84 after the offset, and bit 7 stays clear.
        pm_footstep_event_cod4(a.rig.pm, a.rig.pml, 10, 20, true);
        EXPECT_EQ(a.rig.ps.events.eventSequence, 0) << "no step point passed";
        pm_footstep_event_cod4(a.rig.pm, a.rig.pml, 60, 70, true);
        // Compares the whole list, so the two silent calls above must have left nothing behind.
        EXPECT_EQ(testing::events_of_cod4(a.rig.ps), (std::vector<testing::EventCod4>{{c.event, 7}}));
    }
}

TEST(PmFootstepsCod4, LadderFootstep) {
    struct Case {
        const char* name;
        float fraction;
        std::uint32_t surface;
        std::int32_t parm;
    };
    // The last case gives a type together with fraction 1: a trace that meets nothing must not
    // lend its surface to the event.
    for (const Case c : {Case{"a typed ladder", 0.5f, 5u << 20, 5}, Case{"no type", 0.5f, 0, 21},
                         Case{"nothing met", 1.0f, 5u << 20, 21}}) {
        SCOPED_TRACE(c.name);
        AnimRig a;
        // The ladder vector points back along x, so the probe runs 31 units forward, from 10 to
        // 41.
        a.rig.ps.origin = {10.0f, 0.0f, 0.0f};
        a.rig.ps.vLadderVec = {-1.0f, 0.0f, 0.0f};
        a.rig.host.script = [&](const movement::testing::TraceRequest&) {
            MoveTraceCod4 t;
            t.fraction = c.fraction;
            t.surface_flags = c.surface;
            return t;
        };
        pm_ladder_footstep_cod4(a.rig.pm);
        // One trace and no retry; the assertion also guards the index below.
        ASSERT_EQ(a.rig.host.requests.size(), 1u);
        const auto& r = a.rig.host.requests[0];
        EXPECT_EQ(r.end, (math::Vec3{41.0f, 0.0f, 0.0f}));
        EXPECT_EQ(r.mins, (math::Vec3{-9.0f, -9.0f, 8.0f}));
        EXPECT_EQ(r.maxs, (math::Vec3{9.0f, 9.0f, 70.0f}));
        // The two bits taken out are the body bit and 0x10000, together 0x2010000.
        EXPECT_EQ(r.mask, MASK_PLAYER_COD4 & ~0x2010000u);
        EXPECT_EQ(testing::events_of_cod4(a.rig.ps), (std::vector<testing::EventCod4>{{EV_FOOTSTEP_RUN_COD4, c.parm}}));
    }
}

// The motion, stance and stick of one iteration, and the move type and strafe class it must leave.
// The strafe class counts only when the stick is moved.
struct LegsCase {
    const char* name;
    std::int32_t view;
    std::int32_t pm_flags;
    math::Vec3 velocity;
    std::int8_t forward;
    std::int8_t right;
    bool flinching;
    std::int32_t move_type;
    std::uint8_t dir_class;
};

TEST(PmFootstepsCod4, LegsRequests) {
    // The move types are positions in the name table. Flinching adds 1 to the column, so run 10
    // becomes 36, and a sprint goes from 20 to 42. The diagonal has forward 64 against right 127,
    // a ratio of 0.45, and so counts as a strafe to the right.
    const LegsCase cases[] = {
        {"standing idle", 60, 0, {0, 0, 0}, 0, 0, false, 1, 0},
        {"crouched idle", 40, 0x2, {0, 0, 0}, 0, 0, false, 2, 0},
        {"prone idle", 11, 0x1, {0, 0, 0}, 0, 0, false, 3, 0},
        {"standing flinch", 60, 0, {0, 0, 0}, 0, 0, true, 32, 0},
        {"running forward fast", 60, 0, {190, 0, 0}, 127, 0, false, 10, 0},
        {"running forward slow", 60, 0x40, {190, 0, 0}, 127, 0, false, 4, 0},
        {"running forward flinching", 60, 0, {190, 0, 0}, 127, 0, true, 36, 0},
        {"backward", 60, 0x20, {-190, 0, 0}, -127, 0, false, 11, 0},
        {"sprinting", 60, 0x8000, {190, 0, 0}, 127, 0, false, 20, 0},
        {"sprinting flinching", 60, 0x8000, {190, 0, 0}, 127, 0, true, 42, 0},
        {"crouched forward", 40, 0x2, {190, 0, 0}, 127, 0, false, 12, 0},
        {"prone backward", 11, 0x21, {-190, 0, 0}, -127, 0, false, 9, 0},
        {"strafing left", 60, 0, {0, 190, 0}, 0, -127, false, 10, 1},
        {"strafing right", 60, 0, {0, -190, 0}, 0, 127, false, 10, 2},
        {"diagonal is a strafe", 60, 0, {190, 190, 0}, 64, 127, false, 10, 2},
        {"turning in place crouched", 40, 0x2, {60, 0, 0}, 0, 0, false, 2, 0},
    };
    for (const LegsCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnimRig a;
        a.rig.ps.viewHeightTarget = c.view;
        a.rig.ps.pm_flags = c.pm_flags;
        a.rig.ps.velocity = c.velocity;
        // 9 lies outside the classes 0 to 2, so an expected value can only have been written by
        // this step.
        a.rig.ps.move_dir_class = 9;
        if (c.flinching) {
            // With a duration of 1000 the flinch lasts while the timer is above 500, so 600 is
            // inside it.
            a.rig.ps.damageTimer = 600;
            a.rig.ps.damageDuration = 1000;
        }
        a.step(c.forward, c.right);
        EXPECT_EQ(a.rig.ps.anim_class, c.move_type);
        // Idle and turning requests leave the strafe class alone, so there is nothing to compare
        // for them.
        if (c.forward != 0 || c.right != 0) {
            EXPECT_EQ(a.rig.ps.move_dir_class, c.dir_class);
        }
    }
}

TEST(PmFootstepsCod4, ClimbingAndTheTurret) {
    for (const float vz : {50.0f, -50.0f}) {
        SCOPED_TRACE(vz);
        AnimRig a;
        // In the air with the ladder flag, which is the way into the climbing branch. The jump
        // time is left unset, so the 300 ms wait does not apply.
        a.rig.ps.groundEntityNum = world::ENTITY_NUM_NONE;
        a.rig.ps.pm_flags = 0x8;
        a.rig.ps.velocity = {0.0f, 0.0f, vz};
        a.step();
        // The sign of the vertical speed chooses between climbup 18 and climbdown 19.
        EXPECT_EQ(a.rig.ps.anim_class, vz < 0 ? 19 : 18);
        // 50 x (50 / 95.25 x 0.45) = 11.8, truncated toward zero: the cycle
        // moves by whole steps.
        EXPECT_EQ(a.rig.ps.bobCycle, vz < 0 ? 245 : 11);
    }
    {
        SCOPED_TRACE("just after a jump: nothing");
        AnimRig a;
        a.rig.ps.groundEntityNum = world::ENTITY_NUM_NONE;
        a.rig.ps.pm_flags = 0x8;
        // The step runs at 1050, only 50 ms after this jump, so the ladder branch returns before
        // it requests an anim.
        a.rig.ps.jumpTime = 1000;
        a.step();
        EXPECT_EQ(a.rig.ps.anim_class, 0);
    }
    {
        SCOPED_TRACE("on a turret: the rest of the stance");
        AnimRig a;
        a.rig.ps.eFlags = 0x100;
        // The view height is still 60, so class 2 can only come from the ducked flag, which the
        // turret request reads.
        a.rig.ps.pm_flags = 0x2;
        a.step();
        EXPECT_EQ(a.rig.ps.anim_class, 2);
        // The stick is forward and the velocity is 190, yet a mounted player returns before the
        // bob cycle moves.
        EXPECT_EQ(a.rig.ps.bobCycle, 0);
    }
}

// Items of a one-entry script, for the condition table.
std::vector<anim::ScriptClause> anim4_items(std::string_view conditions) {
    // Wraps the conditions in the smallest script that parses: one entry in the state "combat"
    // with one legs command. The anim name is never looked up, because the condition test starts
    // nothing.
    const std::string text = "ANIMATIONS\nSTATE combat\n{\n e\n {\n  " + std::string(conditions) +
                             "\n  {\n   legs pl_x\n  }\n }\n}\n";
    Result<anim::ParsedAnimScript> p = anim::parse_player_anim_script(text);
    // A script that does not parse gives no items, which the caller's size check reports.
    if (!p) return {};
    // The clauses are returned by value, since the parsed script ends with this function.
    return p->states.find("combat")->front().clauses;
}

// The conditions of one item, the player values offered to it and whether it must be admitted.
// Fields that a case does not test stay 0.
struct CondCase {
    const char* conditions;
    std::int32_t weapon_class;
    std::int32_t anim_type;
    std::int32_t pm_type;
    std::int32_t pm_flags;
    std::int32_t eFlags;
    std::int32_t buttons;
    std::uint8_t dir_class;
    std::uint8_t anim_class;
    bool match;
};

TEST(MatchAnimItemCod4, Conditions) {
    // Conditions with several values pass on any one of them, "all not" turns the list around, and
    // two conditions parted by a comma must both hold. The offer carries no weapon name, so
    // "weapons m16" is refused.
    const CondCase cases[] = {
        {"default", 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"weaponclass all not pistol", 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"weaponclass all not pistol", 4, 0, 0, 0, 0, 0, 0, 0, false},
        {"weaponclass all not pistol", 9, 0, 0, 0, 0, 0, 0, 0, true},
        {"weaponclass all not pistol", 10, 0, 0, 0, 0, 0, 0, 0, false},
        {"weaponclass all", 7, 0, 0, 0, 0, 0, 0, 0, true},
        {"weaponclass pistol smg", 2, 0, 0, 0, 0, 0, 0, 0, true},
        {"weaponclass pistol smg", 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"perk laststand", 0, 0, 6, 0, 0, 0, 0, 0, true},
        {"perk laststand", 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"perk all not laststand", 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"playeranimtype smg", 0, 3, 0, 0, 0, 0, 0, 0, true},
        {"playeranimtype smg", 0, 4, 0, 0, 0, 0, 0, 0, false},
        {"playeranimtype briefcase", 0, 14, 0, 0, 0, 0, 0, 0, true},
        {"weapon_position ads", 0, 0, 0, 0x10, 0, 0, 0, 0, true},
        {"weapon_position hip", 0, 0, 0, 0x10, 0, 0, 0, 0, false},
        {"mounted mg42", 0, 0, 0, 0, 0x200, 0, 0, 0, true},
        {"mounted mg42", 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"firing", 0, 0, 0, 0, 0, 0x1, 0, 0, true},
        {"firing", 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"strafing left", 0, 0, 0, 0, 0, 0, 1, 0, true},
        {"strafing left", 0, 0, 0, 0, 0, 0, 3, 0, false},
        {"movetype run runbk", 0, 0, 0, 0, 0, 0, 0, 11, true},
        {"movetype all not run", 0, 0, 0, 0, 0, 0, 0, 10, false},
        {"weaponclass rifle, perk laststand", 0, 0, 6, 0, 0, 0, 0, 0, true},
        {"weaponclass rifle, perk laststand", 1, 0, 6, 0, 0, 0, 0, 0, false},
        {"weapons m16", 0, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const CondCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.conditions << " class " << c.weapon_class);
        const std::vector<anim::ScriptClause> items = anim4_items(c.conditions);
        // Needed before the match: an empty list would admit nothing and let the refusing cases
        // pass for the wrong reason.
        ASSERT_EQ(items.size(), 1u);
        // A bare player state is enough, since the match reads only the player, the buttons and
        // the context.
        PlayerStateCod4 ps;
        ps.pm_type = c.pm_type;
        ps.pm_flags = c.pm_flags;
        ps.eFlags = c.eFlags;
        ps.move_dir_class = c.dir_class;
        ps.anim_class = c.anim_class;
        PlayerAnimContextCod4 ctx;
        ctx.weapon_class = static_cast<std::uint8_t>(c.weapon_class);
        ctx.anim_type = static_cast<std::uint8_t>(c.anim_type);
        EXPECT_EQ(match_anim_item_cod4(ps, c.buttons, ctx, items) != nullptr, c.match);
    }
}

TEST(CombatAnimClassCod4, ItemsByConditionAndClientNumber) {
    AnimRig a;
    PlayerStateCod4& ps = a.rig.ps;
    {
        // The calls build on each other: the anim type, weapon class and pm_type set for one stay
        // in place for the next. Because no timers are set, each call can replace the anim before
        // it at once.
        SCOPED_TRACE("the script's conditional items of \"run\"");
        EXPECT_TRUE(combat_anim_class_cod4(ps, 0, a.context, 10, false));
        EXPECT_EQ(anim4_plain(ps.legsAnim), anim4_number("pl_run"));
        a.context.anim_type = 3;
        EXPECT_TRUE(combat_anim_class_cod4(ps, 0, a.context, 10, false));
        EXPECT_EQ(anim4_plain(ps.legsAnim), anim4_number("pl_run_smg"));
        // The smg anim type is still set, so the return to the plain run comes from the weapon
        // class alone.
        a.context.weapon_class = 4;
        EXPECT_TRUE(combat_anim_class_cod4(ps, 0, a.context, 10, false));
        EXPECT_EQ(anim4_plain(ps.legsAnim), anim4_number("pl_run"));
        ps.pm_type = 6;
        EXPECT_TRUE(combat_anim_class_cod4(ps, 0, a.context, 10, false));
        EXPECT_EQ(anim4_plain(ps.legsAnim), anim4_number("pl_run_laststand"));
        // 6 is the last pm_type that plays combat anims; 7 is refused before the script is
        // searched.
        ps.pm_type = 7;
        EXPECT_FALSE(combat_anim_class_cod4(ps, 0, a.context, 10, false));
    }
    {
        SCOPED_TRACE("two players, one item, different variants");
        PlayerStateCod4 p0;
        PlayerStateCod4 p1;
        p1.clientNum = 1;
        PlayerStateCod4 p5;
        // Client 5 wraps around the variants: 5 modulo 3 is index 2, the third anim.
        p5.clientNum = 5;
        EXPECT_TRUE(combat_anim_class_cod4(p0, 0, a.context, 1, false));
        EXPECT_TRUE(combat_anim_class_cod4(p1, 0, a.context, 1, false));
        EXPECT_TRUE(combat_anim_class_cod4(p5, 0, a.context, 1, false));
        EXPECT_EQ(anim4_plain(p0.legsAnim), anim4_number("pl_idle"));
        EXPECT_EQ(anim4_plain(p1.legsAnim), anim4_number("pl_idle_b"));
        EXPECT_EQ(anim4_plain(p5.legsAnim), anim4_number("pl_idle_c"));
        EXPECT_EQ(p0.legsTimer, 0) << "combat anims set no timers";
    }
    {
        SCOPED_TRACE("no tables, or an entry the script lacks");
        PlayerStateCod4 p;
        PlayerAnimContextCod4 none;
        EXPECT_FALSE(combat_anim_class_cod4(p, 0, none, 1, false));
        // Move type 0 is a valid index with a placeholder name, so it passes the range check and
        // fails in the script lookup.
        EXPECT_FALSE(combat_anim_class_cod4(p, 0, a.context, 0, false));
        // A refused request must leave the anim class as it was.
        EXPECT_EQ(p.anim_class, 0);
    }
    // pm_type is still 7 here, which alone would return false; the error shows that the move type
    // is checked first.
    EXPECT_THROW(combat_anim_class_cod4(ps, 0, a.context, 43, false), InternalError);
    EXPECT_THROW(anim_move_type_name_cod4(43), InternalError);
    EXPECT_THROW(pm_legs_anim_cod4(a.rig.pm, {3, false, false, 6}), InternalError);
}

TEST(StartPlayerAnimCod4, TimersToggleAndTheBothCommand) {
    anim::PlayerAnimScript& tables = anim4_tables();
    const std::vector<anim::ScriptEntry>& combat = *tables.parsed.states.find("combat");
    // Takes the last clause of the named entry without matching any conditions, so that the start
    // can be tested on its own.
    const auto entry = [&](std::string_view name) -> const anim::ScriptClause& {
        for (const anim::ScriptEntry& e : combat)
            if (e.name == name) return e.clauses.back();
        ADD_FAILURE() << name;
        // After the failure is recorded a valid reference must still be returned.
        return combat.front().clauses.front();
    };
    const anim::ScriptClause& walk = entry("walk");
    const std::int32_t walk_n = anim4_number("pl_walk");
    {
        SCOPED_TRACE("a running legs anim waits unless forced");
        PlayerStateCod4 ps;
        // 50 is the lowest timer value that counts as running.
        ps.legsTimer = 50;
        EXPECT_EQ(start_player_anim_cod4(ps, tables, walk, 0, ANIM_START_SET_TIMERS_COD4), -1);
        EXPECT_EQ(ps.legsAnim, 0);
        // The walk row has no length yet, so the duration is the 500 floor plus 50.
        EXPECT_EQ(start_player_anim_cod4(ps, tables, walk, 0, ANIM_START_SET_TIMERS_COD4 | ANIM_START_FORCE_COD4),
                  550);
        EXPECT_EQ(ps.legsAnim, walk_n | 0x200);
        EXPECT_EQ(ps.legsTimer, 550);
        // One below the limit, so the next start passes without force.
        ps.legsTimer = 49;
        // The duration is returned even when no timer is written.
        EXPECT_EQ(start_player_anim_cod4(ps, tables, walk, 0, 0), 550);
        EXPECT_EQ(ps.legsAnim, walk_n) << "the toggle flips on each start";
        EXPECT_EQ(ps.legsTimer, 49) << "no timer without bit 0";
        EXPECT_EQ(start_player_anim_cod4(ps, tables, walk, 0, ANIM_START_KEEP_RUNNING_COD4), -1);
        EXPECT_EQ(ps.legsAnim, walk_n) << "an equal running anim is kept";
    }
    {
        SCOPED_TRACE("the anim's length when above 500 ms");
        PlayerStateCod4 ps;
        // The length is read only from a row whose state is not None, so both fields have to be
        // set.
        tables.rows.at(static_cast<std::size_t>(walk_n)).state = anim::AnimRowState::Anim;
        tables.rows.at(static_cast<std::size_t>(walk_n)).length_ms = 800;
        EXPECT_EQ(start_player_anim_cod4(ps, tables, walk, 0, ANIM_START_SET_TIMERS_COD4), 850);
        tables.rows.at(static_cast<std::size_t>(walk_n)).length_ms = 400;
        // The start above left 850 in the timer, which would refuse the next one.
        ps.legsTimer = 0;
        EXPECT_EQ(start_player_anim_cod4(ps, tables, walk, 0, ANIM_START_SET_TIMERS_COD4), 550);
        // Puts the shared row back to its empty state, or later tests would get other durations
        // for this anim.
        tables.rows.at(static_cast<std::size_t>(walk_n)) = anim::AnimRow{};
    }
    {
        SCOPED_TRACE("a both command also clears the torso");
        PlayerStateCod4 ps;
        // A torso anim other than 0, so that clearing it is a visible change.
        ps.torsoAnim = anim4_number("pt_fire");
        const std::vector<anim::ScriptClause>* sprint = nullptr;
        for (const anim::ScriptEntry& e : combat)
            if (e.name == "sprint") sprint = &e.clauses;
        ASSERT_NE(sprint, nullptr);
        // The first of the two clauses is used below, so the test stops if the script's sprint
        // entry changes shape.
        ASSERT_EQ(sprint->size(), 2u);
        EXPECT_EQ(start_player_anim_cod4(ps, tables, sprint->front(), 0, ANIM_START_SET_TIMERS_COD4), 550);
        EXPECT_EQ(anim4_plain(ps.legsAnim), anim4_number("pb_sprint_pistol"));
        // Anim 0 with the toggle flipped: the clear counts as a start like any other. The torso
        // timer below gets the same 550 as the legs.
        EXPECT_EQ(ps.torsoAnim, 0x200);
        EXPECT_EQ(ps.torsoTimer, 550);
    }
}

TEST(PlayPlayerAnimEventCod4, VariantsTimersAndTorso) {
    {
        SCOPED_TRACE("without a random source the first anim");
        AnimRig a;
        play_player_anim_event_cod4(a.rig.pm, static_cast<std::int32_t>(PlayerAnimEventCod4::Jump), false, false);
        EXPECT_EQ(anim4_plain(a.rig.ps.legsAnim), anim4_number("pe_jump"));
        // Events set the timers, unlike the combat anims, so the jump holds its place against the
        // legs requests that follow.
        EXPECT_EQ(a.rig.ps.legsTimer, 550);
    }
    {
        SCOPED_TRACE("the random value picks the variant");
        AnimRig a;
        // With three jump variants, 5 modulo 3 picks index 2, the third.
        FixedRandomCod4 random(5);
        a.rig.pm.random = &random;
        play_player_anim_event_cod4(a.rig.pm, static_cast<std::int32_t>(PlayerAnimEventCod4::Jump), false, false);
        EXPECT_EQ(anim4_plain(a.rig.ps.legsAnim), anim4_number("pe_jump_c"));
    }
    {
        SCOPED_TRACE("a torso event while the legs run");
        AnimRig a;
        // Blocks the legs only; the torso has its own timer, still 0, and may start.
        a.rig.ps.legsTimer = 300;
        play_player_anim_event_cod4(a.rig.pm, static_cast<std::int32_t>(PlayerAnimEventCod4::FireWeapon), false, false);
        EXPECT_EQ(a.rig.ps.torsoAnim, anim4_number("pt_fire") | 0x200);
        EXPECT_EQ(a.rig.ps.torsoTimer, 550);
        EXPECT_EQ(a.rig.ps.legsAnim, 0);
    }
    {
        SCOPED_TRACE("the flag forces a start over a running anim");
        AnimRig a;
        // Well above 50, so the first call is refused and the second passes only through its last
        // argument.
        a.rig.ps.legsTimer = 300;
        play_player_anim_event_cod4(a.rig.pm, static_cast<std::int32_t>(PlayerAnimEventCod4::Land), false, false);
        EXPECT_EQ(a.rig.ps.legsAnim, 0);
        play_player_anim_event_cod4(a.rig.pm, static_cast<std::int32_t>(PlayerAnimEventCod4::Land), false, true);
        EXPECT_EQ(anim4_plain(a.rig.ps.legsAnim), anim4_number("pe_land"));
    }
    {
        SCOPED_TRACE("dead players and moves without tables play nothing");
        AnimRig a;
        a.rig.ps.pm_type = 7;
        play_player_anim_event_cod4(a.rig.pm, 1, false, false);
        // Set back to a playing type, so that the missing anim context alone stops the next call.
        a.rig.ps.pm_type = 0;
        a.rig.pm.anim = nullptr;
        play_player_anim_event_cod4(a.rig.pm, 1, false, false);
        EXPECT_EQ(a.rig.ps.legsAnim, 0);
        // The context is still null, yet the call throws, because the event number is checked
        // before anything else.
        EXPECT_THROW(play_player_anim_event_cod4(a.rig.pm, 10, false, false), InternalError);
    }
}

}  // namespace
}  // namespace brov::game::cod4
