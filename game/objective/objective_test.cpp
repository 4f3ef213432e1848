/*
 * Tests the builtins that mark objectives current, place them and delete them, under a single
 * rules profile. Tests plant slot contents directly in the level, run a builtin by name, and
 * compare its result text and the slots afterwards. The planted values differ from the defaults,
 * so a field that was wrongly reset or wrongly kept is noticed.
 */
#include "game/objective/objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/rules_profile.h"

namespace brov::game::objective {
namespace {

using gsc::Value;

// `run` gives the error text, or "succeeded" when the call passes, so both outcomes are compared
// as strings. `slot` returns a reference into the level, which lets a test plant a record as well
// as read it.
struct ObjectiveFixture : builtins::testing::BuiltinFixture {
    ObjectiveFixture() : BuiltinFixture(RULES_COD1_1_1) {}
    std::string run(std::string_view name, const std::vector<Value>& args) { return error_of(name, args); }
    objective::Objective& slot(std::size_t i) { return level->objectives[i]; }
};

Value i(std::int32_t v) { return Value::integer(v); }

// Slot 0 is current and left out, slot 1 is invisible and listed, slot 3 is empty and listed
// twice, slot 5 is active and left out. That covers promotion from two states, demotion, and a
// slot that must not change.
TEST(ObjectiveCurrent, ListedSlotsOnly) {
    ObjectiveFixture f;
    f.slot(0).state = ObjectiveState::Current;
    f.slot(1).state = ObjectiveState::Invisible;
    f.slot(5).state = ObjectiveState::Active;
    EXPECT_EQ(f.run("objective_current", {i(3), i(3), i(1)}), "succeeded");
    EXPECT_EQ(f.slot(0).state, ObjectiveState::Active);
    EXPECT_EQ(f.slot(1).state, ObjectiveState::Current);
    EXPECT_EQ(f.slot(3).state, ObjectiveState::Current);
    EXPECT_EQ(f.slot(5).state, ObjectiveState::Active);
    int current = 0;
    for (const objective::Objective& o : f.level->objectives) current += o.state == ObjectiveState::Current ? 1 : 0;
    // Three arguments but two slots, because the repeated 3 counts once.
    EXPECT_EQ(current, 2);
    // The invisible slot made current and then left out becomes active.
    EXPECT_EQ(f.run("objective_current", {i(3)}), "succeeded");
    EXPECT_EQ(f.slot(1).state, ObjectiveState::Active);
    // An empty list demotes slot 3, the last current one.
    EXPECT_EQ(f.run("objective_current", {}), "succeeded");
    for (const objective::Objective& o : f.level->objectives) EXPECT_NE(o.state, ObjectiveState::Current);
}

// The `objective_current` rows put the valid index 2 before the bad one, so an implementation that
// wrote while parsing would change slot 2 and fail.
TEST(ObjectiveIndex, ErrorsChangeNothing) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* expect;
    };
    const std::vector<Case> cases = {
        {"objective_current", {i(2), i(16)}, "objective index out of range"},
        {"objective_current", {i(2), i(-1)}, "objective index out of range"},
        {"objective_current", {i(2), Value::number(1.0f)}, "objective index must be an integer"},
        {"objective_delete", {Value::number(1.0f)}, "objective index must be an integer"},
        {"objective_delete", {}, "objective index must be an integer"},
        {"objective_position", {i(2)}, "objective position takes a vector"},
        {"objective_position", {i(2), i(4)}, "objective position takes a vector"},
        {"objective_position", {i(99), Value::vector({1, 2, 3})}, "objective index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps one case from hiding a change made by another.
        ObjectiveFixture f;
        f.slot(2) = objective::Objective{ObjectiveState::Active, {5, 6, 7}, 3, 40, 1};
        EXPECT_EQ(f.run(c.name, c.args), c.expect);
        EXPECT_EQ(f.slot(2).state, ObjectiveState::Active);
        EXPECT_EQ(f.slot(2).entity, 40u);
        EXPECT_EQ(f.slot(2).position, (math::Vec3{5, 6, 7}));
    }
}

// The extra argument 9 must be ignored.
TEST(ObjectivePosition, TruncatesAndDetaches) {
    ObjectiveFixture f;
    f.slot(4) = objective::Objective{ObjectiveState::Active, {}, 3, 40, 2};
    EXPECT_EQ(f.run("objective_position", {i(4), Value::vector({1.9f, -2.7f, -0.4f}), i(9)}), "succeeded");
    EXPECT_EQ(f.slot(4).position, (math::Vec3{1, -2, 0}));
    // Needed besides the comparison above, because -0 equals +0: -0.4 truncates to -0, and only
    // the sign bit shows whether it was normalised.
    EXPECT_FALSE(std::signbit(f.slot(4).position[2]));
    EXPECT_EQ(f.slot(4).entity, 1023u);
    EXPECT_EQ(f.slot(4).state, ObjectiveState::Active);
    EXPECT_EQ(f.slot(4).icon, 3u);
    EXPECT_EQ(f.slot(4).team, 2u);
}

// The entity must return to 1023 and not to 0, which is why it is checked apart from the zeroed
// fields.
TEST(ObjectiveDelete, EmptiesTheSlot) {
    ObjectiveFixture f;
    f.slot(1) = objective::Objective{ObjectiveState::Current, {1, 2, 3}, 3, 40, 2};
    EXPECT_EQ(f.run("objective_delete", {i(1), f.str("extra")}), "succeeded");
    EXPECT_EQ(f.slot(1).state, ObjectiveState::Empty);
    EXPECT_EQ(f.slot(1).position, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(f.slot(1).icon, 0u);
    EXPECT_EQ(f.slot(1).team, 0u);
    EXPECT_EQ(f.slot(1).entity, 1023u);
}

}  // namespace
}  // namespace brov::game::objective
