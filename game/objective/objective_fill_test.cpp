/*
 * Tests the objective builtins that fill a slot, and the team HUD element builtin, by calling them
 * by script name through `BuiltinFixture`. Each test builds a fixture for a chosen rules profile,
 * makes calls, then compares either the error text or the fields of the level's slots. Differences
 * between games are checked by running the same call under another profile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/builtins/builtins_testing.h"
#include "game/objective/objective.h"

namespace brov::game::objective {
namespace {

using builtins::testing::BuiltinFixture;
using gsc::Value;

// Takes floats so that tests can pass fractions and check the truncation.
Value vec(float x, float y, float z) { return Value::vector({x, y, z}); }

// Several rows hold two faults on purpose, which pins the order of the checks: a string as
// position together with the icon "^bad" must report the position. "active" fails here because
// this profile lacks the state, and "Current" because names are compared with their case.
TEST(ObjectiveAdd, IndexAndStateChecks) {
    BuiltinFixture f(RULES_COD1_1_1);
    struct Case {
        std::vector<Value> args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{Value::integer(16), f.str("current")}, "objective index out of range"},
        {{Value::integer(-1), f.str("current")}, "objective index out of range"},
        {{Value::number(1.0f), f.str("current")}, "objective index must be an integer"},
        {{Value::integer(1)}, "objective_add takes an index and a state"},
        {{Value::integer(1), f.str("active")}, "unknown objective state"},
        {{Value::integer(1), f.str("done")}, "unknown objective state"},
        {{Value::integer(1), f.str("Current")}, "unknown objective state"},
        {{Value::integer(1), Value::integer(4)}, "objective state must be a string"},
        {{Value::integer(1), f.str("current"), f.str("x"), f.str("^bad")}, "objective position takes a vector"},
        {{Value::integer(1), f.str("current"), vec(0, 0, 0), f.str("^bad")}, "bad objective icon name"},
        {{Value::integer(1), f.str("current"), vec(0, 0, 0), f.str(std::string(64, 'a'))}, "bad objective icon name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f.error_of("objective_add", c.args), c.text);
    }
    // Most rows name slot 1 with otherwise valid leading arguments, so a write made before the
    // failing check would show up here.
    EXPECT_EQ(f.level->objectives[1].state, ObjectiveState::Empty);
}

// The same arguments go to two fixtures that differ only in their rules, so the profile alone
// decides the result.
TEST(ObjectiveAdd, ActiveIsACodFourState) {
    BuiltinFixture f(RULES_COD4);
    ASSERT_TRUE(f.call("objective_add", {Value::integer(2), f.str("active")}));
    EXPECT_EQ(f.level->objectives[2].state, ObjectiveState::Active);
    BuiltinFixture g(RULES_COD2);
    EXPECT_EQ(g.error_of("objective_add", {Value::integer(2), g.str("active")}), "unknown objective state");
}

// Team 2 and entity 5 are planted first to prove that the call replaces the record instead of
// updating it. Truncation goes toward zero, so -3.9 gives -3 where rounding down would give -4.
TEST(ObjectiveAdd, ReplacesTheRecordWithATruncatedOriginAndItsIcon) {
    BuiltinFixture f(RULES_COD1_1_1);
    f.level->objectives[3].team = 2;
    f.level->objectives[3].entity = 5;
    ASSERT_TRUE(f.call("objective_add", {Value::integer(3), f.str("current"), vec(10.7f, -3.9f, 0.5f),
                                         f.str("objective_icon")}));
    const objective::Objective& o = f.level->objectives[3];
    EXPECT_EQ(o.state, ObjectiveState::Current);
    EXPECT_EQ(o.position, (math::Vec3{10, -3, 0}));
    EXPECT_EQ(o.entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(o.team, 0u);
    // The level is fresh, so this is the first shader registered and gets number 1; 0 is left for
    // the empty name, as the next call checks.
    EXPECT_EQ(o.icon, 1u);
    ASSERT_TRUE(f.call("objective_icon", {Value::integer(3), f.str("")}));
    EXPECT_EQ(f.level->objectives[3].icon, 0u);
    // After the window the icon must have been precached, with its case on
    // the CoD1 family.
    f.level->level_start.precache_window_open = false;
    EXPECT_EQ(f.error_of("objective_icon", {Value::integer(3), f.str("Objective_Icon_2")}),
              "shader \"Objective_Icon_2\" not precached");
}

// The order matters: the entity must survive the change to current before the change to invisible
// can be seen to drop it.
TEST(ObjectiveState, InvisibleDropsTheEntityCurrentKeepsIt) {
    BuiltinFixture f(RULES_UO);
    f.level->objectives[0].entity = 9;
    ASSERT_TRUE(f.call("objective_state", {Value::integer(0), f.str("current")}));
    EXPECT_EQ(f.level->objectives[0].entity, 9u);
    ASSERT_TRUE(f.call("objective_state", {Value::integer(0), f.str("invisible")}));
    EXPECT_EQ(f.level->objectives[0].entity, world::ENTITY_NUM_NONE);
    // A missing state gives the same message as a state of the wrong type.
    EXPECT_EQ(f.error_of("objective_state", {Value::integer(0)}), "objective state must be a string");
}

// The two builtins accept different names: "spectator" is refused for an objective but gives 3 for
// a HUD element, while "none" resets an objective to 0 and is refused for a HUD element.
TEST(ObjectiveTeam, TeamNamesAndTeamHudElements) {
    BuiltinFixture f(RULES_COD1_1_1);
    EXPECT_EQ(f.error_of("objective_team", {Value::integer(0), f.str("spectator")}), "not a team name");
    EXPECT_EQ(f.error_of("objective_team", {Value::integer(0)}), "objective_team takes a team name");
    ASSERT_TRUE(f.call("objective_team", {Value::integer(0), f.str("allies")}));
    EXPECT_EQ(f.level->objectives[0].team, 2u);
    // Team 2 was set just before, so the 0 that follows comes from this call and not from the
    // default.
    ASSERT_TRUE(f.call("objective_team", {Value::integer(0), f.str("none")}));
    EXPECT_EQ(f.level->objectives[0].team, 0u);

    const gsc::VmResult<Value> made = f.call("newteamhudelem", {f.str("spectator")});
    ASSERT_TRUE(made);
    const gsc::EntId e = made->as_entity();
    EXPECT_EQ(f.level->table().hud_elem(e.number, e.generation)->fields.teamOwner, 3u);
    EXPECT_EQ(f.error_of("newteamhudelem", {f.str("none")}), "not a team name");
    EXPECT_EQ(f.error_of("newteamhudelem", {Value::integer(1)}), "newTeamHudElem takes a team name");

    // A HUD element is an entity the objective may follow.
    ASSERT_TRUE(f.call("objective_onentity", {Value::integer(4), *made}));
    EXPECT_EQ(f.level->objectives[4].entity, e.number);
    // HUD element numbers start above 1023, the value meaning no entity, so a link to one can't be
    // mistaken for an empty link.
    EXPECT_GE(e.number, 1024u);
    EXPECT_EQ(f.error_of("objective_onentity", {Value::integer(4), Value::integer(1)}),
              "objective_onentity takes an entity");
    // Same number with the next generation: a handle that does not match the living element must
    // be refused, even though its number is in use.
    EXPECT_EQ(f.error_of("objective_onentity", {Value::integer(4), Value::entity({e.number, e.generation + 1})}),
              "no such entity");
}

}  // namespace
}  // namespace brov::game::objective
