/*
 * Drives the four perk methods by their script names and reads the effect straight from the client
 * record's perks word, then checks the receiver, number, bool and team conversions that such
 * builtins lean on. The perk tests share a fixture that makes one player and folds a call's result
 * into a string, so a value and an error text are compared in the same way. The conversion tests
 * skip the script call: they hand tables of cases to the helpers and compare the error text or the
 * converted value.
 */
#include "game/cod4/perks.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/builtins/set.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/host/game_host.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using gsc::Value;

// The player joins in slot 3 and perks() reads client record 3. The two numbers must stay equal,
// or the tests would watch a record the builtins never touch.
struct PerkFixture : BuiltinFixture {
    PerkFixture() : BuiltinFixture(RULES_COD4) { player = client(3); }
    gsc::Receiver self() const { return gsc::Receiver::entity(player.ent_id()); }
    std::uint32_t& perks() { return cod4_host_state(*level).client_records[3].perks; }
    // The error is looked at first because the result may be dereferenced only on success. A
    // successful value that is not an integer reads as "undefined", so "0" and "1" can come only
    // from a method that really answered with an integer.
    std::string outcome(std::string_view name, std::vector<Value> args, gsc::Receiver on) {
        const gsc::VmResult<Value> r = level->call_builtin(ctx, atom(name), on, args);
        if (!r) return std::string(r.error().text());
        return r->is_int() ? std::to_string(r->as_int()) : std::string("undefined");
    }
    entity::EntityHandle player;
};

TEST(Cod4Perks, NamesMatchIgnoringCaseAndSetOneBitEach) {
    PerkFixture f;
    EXPECT_EQ(f.outcome("setperk", {f.str("SPECIALTY_ROF")}, f.self()), "undefined");
    // specialty_rof is row 3 of the name table counted from 0, so its bit is 1 << 3, or 8.
    EXPECT_EQ(f.perks(), 1u << 3);
    EXPECT_EQ(f.outcome("hasperk", {f.str("specialty_rof")}, f.self()), "1");
    EXPECT_EQ(f.outcome("hasperk", {f.str("specialty_pistoldeath")}, f.self()), "0");

    // One bit per perk, no count.
    EXPECT_EQ(f.outcome("setperk", {f.str("specialty_rof")}, f.self()), "undefined");
    // The word still holds 8 after the second set, so one unset, in a third spelling, must bring
    // it to 0.
    EXPECT_EQ(f.outcome("unsetperk", {f.str("Specialty_Rof")}, f.self()), "undefined");
    EXPECT_EQ(f.perks(), 0u);
    EXPECT_EQ(f.outcome("hasperk", {f.str("specialty_rof")}, f.self()), "0");

    EXPECT_EQ(f.outcome("setperk", {f.str("specialty_specialgrenade")}, f.self()), "undefined");
    EXPECT_EQ(f.outcome("setperk", {f.str("specialty_gpsjammer")}, f.self()), "undefined");
    // These are the two ends of the table, rows 19 and 0: 524288 + 1 = 524289. An error of one in
    // the row count would show here.
    EXPECT_EQ(f.perks(), (1u << 19) | 1u);
    // The argument is no perk name, yet the call succeeds, because this method does not look at
    // its arguments.
    EXPECT_EQ(f.outcome("clearperks", {f.str("ignored")}, f.self()), "undefined");
    EXPECT_EQ(f.perks(), 0u);
}

TEST(Cod4Perks, AnUnknownNameChangesNothing) {
    PerkFixture f;
    // Bits 0 and 7 are on beforehand, so an unset that cleared something for an unknown name would
    // change the word.
    f.perks() = 0x81;
    // The last name is a real one with a space added. Only case is ignored in the match, so it
    // equals no row.
    for (const char* name : {"specialty_none", "", "specialty_rof "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.outcome("setperk", {f.str(name)}, f.self()), "undefined");
        EXPECT_EQ(f.outcome("unsetperk", {f.str(name)}, f.self()), "undefined");
        EXPECT_EQ(f.outcome("hasperk", {f.str(name)}, f.self()), "0");
        EXPECT_EQ(f.perks(), 0x81u);
    }
}

TEST(Cod4Perks, ReceiverAndNameFaultsChangeNothing) {
    PerkFixture f;
    // 8 is the bit of specialty_rof, the perk named by the unset on the world below. If that call
    // fell through to the player, the word would drop to 0.
    f.perks() = 0x8;
    const gsc::Receiver world = gsc::Receiver::entity({world::ENTITY_NUM_WORLD, 0});
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        gsc::Receiver on;
        const char* error;
    };
    // The first three rows have a good receiver and a bad or absent name, the others a bad
    // receiver. An integer, a float and a missing argument share one error text, and clearperks
    // checks its receiver although it needs no argument.
    const std::vector<Case> cases = {
        {"setperk", {Value::integer(5)}, f.self(), "takes a perk name"},
        {"hasperk", {}, f.self(), "takes a perk name"},
        {"unsetperk", {Value::number(3.0f)}, f.self(), "takes a perk name"},
        {"clearperks", {}, gsc::Receiver::none(), "needs an entity receiver"},
        {"setperk", {f.str("specialty_rof")}, gsc::Receiver::structure(gsc::StructId{1}), "needs an entity receiver"},
        {"clearperks", {}, world, "that entity is not a player"},
        {"unsetperk", {f.str("specialty_rof")}, world, "that entity is not a player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        EXPECT_EQ(f.outcome(c.builtin, c.args, c.on), c.error);
        EXPECT_EQ(f.perks(), 0x8u);
    }
}

// The shared checks of the CoD4-only builtins.
TEST(Cod4BuiltinChecks, ReceiversByKind) {
    BuiltinFixture f(RULES_COD4);
    const entity::EntityHandle player = f.client(2);
    const entity::EntityHandle left = f.client(5);
    const entity::EntityHandle thing = *f.level->table().spawn_entity(f.ctx);
    // The id of client 5 was taken while the slot was in use, so after this it names a player who
    // is gone. Freeing the slot before taking the handle would not give that case.
    f.level->table().free_client_slot(5);
    struct Case {
        const char* name;
        gsc::Receiver on;
        const char* entity_error;
        const char* player_error;
    };
    // An empty error text means that the check passes. The entity check sees only the receiver, so
    // it lets through a stale generation and number 1024; the player check also gets the level and
    // accepts the connected client alone.
    const Case cases[] = {
        {"level or none", gsc::Receiver::none(), "needs an entity receiver", "needs an entity receiver"},
        {"a struct", gsc::Receiver::structure(gsc::StructId{4}), "needs an entity receiver",
         "needs an entity receiver"},
        {"the world", gsc::Receiver::entity({world::ENTITY_NUM_WORLD, 0}), "", "that entity is not a player"},
        {"a HUD element", gsc::Receiver::entity({1024, 0}), "", "that entity is not a player"},
        {"a player who left", gsc::Receiver::entity(left.ent_id()), "", "that entity is not a player"},
        {"a spawned entity", gsc::Receiver::entity(thing.ent_id()), "", "that entity is not a player"},
        {"a stale entity", gsc::Receiver::entity({thing.number, thing.generation + 1}), "",
         "that entity is not a player"},
        {"a player", gsc::Receiver::entity(player.ent_id()), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gsc::VmResult<entity::EntityHandle> e = cod4_entity_receiver(c.on);
        EXPECT_EQ(e ? std::string() : std::string(e.error().text()), c.entity_error);
        const gsc::VmResult<entity::EntityHandle> p = cod4_player_receiver(*f.level, c.on);
        EXPECT_EQ(p ? std::string() : std::string(p.error().text()), c.player_error);
        // The handle must carry the receiver's number and generation unchanged, even for the stale
        // entity, so that later lookups can still tell that it is stale.
        if (e) {
            EXPECT_EQ(e->ent_id(), c.on.entity_id());
        }
    }
}

TEST(Cod4BuiltinChecks, NumbersWholeNumbersAndTeams) {
    BuiltinFixture f(RULES_COD4);
    const gsc::VmResult<float> three = cod4_number_arg(Value::integer(3), "sqrt takes a number");
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, 3.0f);
    // Text is not parsed as a number, and the error is the very text the caller passed in.
    const gsc::VmResult<float> refused = cod4_number_arg(f.str("3"), "sqrt takes a number");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "sqrt takes a number");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fractions are cut toward zero, so -2.9 gives -2, NaN gives 0, and values past the range stop
    // at its ends. 2147483520 is the largest float below 2^31 and must come through unclamped. The
    // lowest integer is written as a subtraction because 2147483648 does not fit an int.
    const std::pair<float, std::int32_t> wholes[] = {
        {2.9f, 2},      {-2.9f, -2}, {nan, 0}, {3e9f, 2147483647}, {2147483520.0f, 2147483520},
        {-3e9f, -2147483647 - 1},
    };
    for (const auto& [x, want] : wholes) {
        SCOPED_TRACE(x);
        EXPECT_EQ(cod4_int_from_number(x), want);
    }

    struct Truth {
        const char* name;
        Value v;
        const char* outcome;
    };
    // Truth means "not equal to zero", which makes NaN true and negative zero false. A string is
    // refused even when it holds digits.
    const Truth truths[] = {
        {"-0.0", Value::number(-0.0f), "false"},      {"NaN", Value::number(nan), "true"},
        {"Int 0", Value::integer(0), "false"},          {"Int 2", Value::integer(2), "true"},
        {"\"1\"", f.str("1"), "cannot cast a string to bool"},
        {"undefined", Value(), "cannot cast undefined to bool"},
        {"vector", Value::vector({0, 0, 0}), "cannot cast a vector to bool"},
    };
    for (const Truth& t : truths) {
        SCOPED_TRACE(t.name);
        const gsc::VmResult<bool> b = builtins::bool_argument(t.v);
        EXPECT_EQ(b ? std::string(*b ? "true" : "false") : std::string(b.error().text()), t.outcome);
    }

    struct Team {
        Value v;
        const char* outcome;
        bool custom;
    };
    // Team names match by exact case, unlike perk names, so "Axis" is refused. A wrong string is a
    // Custom error that quotes it, while a value that is not a string gives a plain type error;
    // the last column tells the two apart.
    const Team teams[] = {
        {f.str("axis"), "1", false},
        {f.str("allies"), "2", false},
        {f.str("none"), "0", false},
        {f.str("Axis"), "Illegal team string 'Axis'. Must be allies, axis, or none.", true},
        {f.str("spectator"), "Illegal team string 'spectator'. Must be allies, axis, or none.", true},
        {Value::integer(1), "takes a team", false},
        {Value(), "takes a team", false},
    };
    for (const Team& t : teams) {
        SCOPED_TRACE(t.outcome);
        const gsc::VmResult<std::uint32_t> team = cod4_team_arg(f.ctx, t.v);
        EXPECT_EQ(team ? std::to_string(*team) : std::string(team.error().text()), t.outcome);
        // The error kind exists only on failure, so the last column has no meaning in the three
        // rows that succeed.
        if (!team) {
            EXPECT_EQ(team.error().kind() == gsc::VmErrorKind::Custom, t.custom);
        }
    }
}

}  // namespace
}  // namespace brov::game::cod4
