/*
 * Calls the CoD4 random, string table and stats functions directly and compares their results with
 * values worked out here. The random tests put a seeded generator into a loaded level and run an
 * oracle from the same seed beside it, so a builtin call that draws has to be matched by one
 * oracle draw, in the same order. The string table test needs only a host state and follows the
 * column index kept in it from one lookup to the next. The stats test works on a bare block
 * without a level.
 */
#include "game/cod4/script_builtins.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/cod4/level_setup.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "math/game_random.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;

// The unit draw as written out for each mode, from the generators' own
// steps: the xorshift product rounded to a float and scaled by 2^-64, or
// the lagged value scaled by 2^-31 in double; both capped below 1.
struct UnitOracle {
    bool xorshift = true;
    std::uint64_t state = 0;
    math::LaggedState lagged{};

    // Moves on only the state of the chosen mode; the other mode's field stays unused.
    float next() {
        float f = 0.0f;
        if (xorshift) {
            f = static_cast<float>(math::xorshift64_star_step(state)) * 5.421011e-20f;
        } else {
            // The product stays in double and is rounded to float once, at the end. The tests
            // compare for exact equality, so an earlier rounding could fail them.
            f = static_cast<float>(static_cast<double>(math::random_next_lagged(lagged)) * 4.656612873077393e-10);
        }
        // These bits are the largest float below 1. A lagged value of 2147483647 scales to about
        // 0.9999999995, which rounds to 1.0 as a float; uncapped, a count of 1000 would then give
        // 1000, which is out of range.
        const float largest = std::bit_cast<float>(0x3F7FFFFFu);
        return f > largest ? largest : f;
    }
};

// Both members are factories, so each test starts a mode again from its first draw.
struct RandomMode {
    const char* name;
    std::function<math::GameRandom()> source;
    std::function<UnitOracle()> oracle;
};

// The two functions of a mode must use the same seed, or the builtin and its oracle part at the
// first draw. The xorshift oracle starts from 12345 itself, so the match also shows that the
// source takes this seed unchanged.
const std::vector<RandomMode>& random_modes() {
    static const std::vector<RandomMode> modes = {
        {"xorshift 12345", [] { return math::GameRandom::xorshift(12345); },
         [] { return UnitOracle{true, 12345, {}}; }},
        {"lagged 5", [] { return math::GameRandom::lagged(5); },
         [] { return UnitOracle{false, 0, math::seed_crt_random(5)}; }},
    };
    return modes;
}

// Loads a level on construction. A failed load leaves no level, and since the members below
// dereference it, the tests assert it first.
struct RandomLevel {
    RandomLevel() { fixture.load(); }

    // Runs one builtin without a receiver, in a script context of its own. A script error fails
    // the test but returns a default value, so the remaining checks still run.
    Value call(host::BuiltinFn fn, std::vector<Value> args) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        gsc::VmResult<Value> r = fn(fixture.state(), scratch.ctx, gsc::Receiver::none(), args);
        EXPECT_TRUE(r);
        return r ? *r : Value();
    }
    // The level's shared generator by reference: assigning to it reseeds what the builtins draw
    // from.
    math::GameRandom& source() { return *fixture.state().randoms.game; }

    testing::Cod4Level fixture;
};

TEST(Cod4RandomBuiltins, EachModeDrawsAndScalesAsItsGeneratorSays) {
    RandomLevel level;
    ASSERT_TRUE(level.fixture.level);
    for (const RandomMode& mode : random_modes()) {
        SCOPED_TRACE(mode.name);
        level.source() = mode.source();
        UnitOracle oracle = mode.oracle();

        // No draw for a count of 0 or below: the next unit is still the first.
        EXPECT_EQ(level.call(builtin_randomint_cod4, {Value::integer(0)}).as_int(), 0);
        EXPECT_EQ(level.call(builtin_randomint_cod4, {Value::integer(-5)}).as_int(), 0);
        float u = oracle.next();
        EXPECT_EQ(level.call(builtin_randomfloat_cod4, {Value::integer(1)}).as_float(), u);

        // randomint(1) is always 0 but draws.
        EXPECT_EQ(level.call(builtin_randomint_cod4, {Value::integer(1)}).as_int(), 0);
        (void)oracle.next();

        // Each round makes six calls and six oracle draws. A builtin that drew twice, or not at
        // all, would shift the comparisons after it.
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            u = oracle.next();
            EXPECT_EQ(level.call(builtin_randomint_cod4, {Value::integer(1000)}).as_int(),
                      static_cast<std::int32_t>(1000.0f * u));
            u = oracle.next();
            // A float count is cut to a whole number before scaling: 2.9 counts as 2, so the
            // result is 0 or 1. Scaling 2.9 itself would give 2 for a unit of 0.9.
            EXPECT_EQ(level.call(builtin_randomint_cod4, {Value::number(2.9f)}).as_int(),
                      static_cast<std::int32_t>(2.0f * u));
            u = oracle.next();
            // The upper bound is excluded: the width is 7 - (-3) = 10, and a unit of 0.95 gives -3
            // + 9 = 6.
            EXPECT_EQ(level.call(builtin_randomintrange_cod4, {Value::integer(-3), Value::integer(7)}).as_int(),
                      -3 + static_cast<std::int32_t>(10.0f * u));
            u = oracle.next();
            // Reversed bounds return the first one, yet still use up a draw, so the oracle has to
            // step as well.
            EXPECT_EQ(level.call(builtin_randomintrange_cod4, {Value::integer(5), Value::integer(1)}).as_int(), 5);
            u = oracle.next();
            EXPECT_EQ(level.call(builtin_randomfloat_cod4, {Value::number(2.5f)}).as_float(), 2.5f * u);
            u = oracle.next();
            // Reversed float bounds do scale: a unit of 0.25 gives 0.25 * -10 + 10 = 7.5. The sum
            // is done in double and rounded once.
            EXPECT_EQ(level.call(builtin_randomfloatrange_cod4, {Value::integer(10), Value::number(0.0f)}).as_float(),
                      static_cast<float>(static_cast<double>(u) * -10.0 + 10.0));
        }
    }
}

// Seed 0 has to behave as seed 1 does, which the equal first units show.
TEST(Cod4RandomBuiltins, AStuckXorshiftStateDrawsZeroForEver) {
    // The shared source never takes 0 as its state; the step itself keeps
    // 0 at 0 and its product reads as a unit of 0.
    EXPECT_EQ(math::GameRandom::xorshift(0).next_float(), math::GameRandom::xorshift(1).next_float());
    std::uint64_t state = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(math::xorshift_product_float(math::xorshift64_star_step(state)), 0.0f);
    EXPECT_EQ(state, 0u);
}

TEST(Cod4RandomBuiltins, ACountNearTheTopDrawsBelowIt) {
    RandomLevel level;
    ASSERT_TRUE(level.fixture.level);
    for (const RandomMode& mode : random_modes()) {
        SCOPED_TRACE(mode.name);
        level.source() = mode.source();
        for (int i = 0; i < 50; ++i) {
            // 3e9 does not fit a 32-bit integer; the result still has to stay in range and not
            // wrap to a negative number.
            const std::int32_t r = level.call(builtin_randomint_cod4, {Value::number(3e9f)}).as_int();
            EXPECT_GE(r, 0);
            EXPECT_LT(r, 2147483647);
            // The width, 4294967295, reads as -1 in 32 bits, and the expected result is the lower
            // bound, as for reversed bounds.
            const std::int32_t wide =
                level.call(builtin_randomintrange_cod4, {Value::integer(-2147483647 - 1), Value::integer(2147483647)})
                    .as_int();
            EXPECT_EQ(wide, -2147483647 - 1);
        }
    }
}

// Two rows of two cells, stored row by row: column 0 holds `first` and "b", column 1 "one" and
// "two". Each call makes a new object under the same name, which lets the test swap the table.
std::shared_ptr<const StringTableRecordCod4> column_table(std::string first) {
    return std::make_shared<const StringTableRecordCod4>(
        StringTableRecordCod4{"mp/t.csv", {std::move(first), "one", "b", "two"}, 2, 2});
}

TEST(Cod4StringTables, AColumnIndexIsBuiltOnceAndRebuiltForANewTable) {
    std::unique_ptr<HostState> state = new_cod4_host_state();
    const auto first = column_table("a");
    state->string_tables = std::make_shared<const StringTableMapCod4>(StringTableMapCod4{{"mp/t.csv", first}});
    // Both the table name and the searched cell are given in another case than the stored one.
    EXPECT_EQ(string_table_lookup(*state, "MP/T.csv", 0, "A", 1).value(), std::optional<std::string>("one"));
    ASSERT_EQ(state->table_column_index.size(), 1u);
    const TableColumnIndex& index = state->table_column_index.begin()->second;
    // The index is kept under the lowercased name and the searched column, so other spellings of
    // the name share it.
    EXPECT_EQ(state->table_column_index.begin()->first, (std::pair<std::string, std::int32_t>{"mp/t.csv", 0}));
    EXPECT_EQ(index.table, first);
    // Remembers where the rows live, to check that the next lookup finds the same entry and adds
    // no second one.
    const auto* rows = &index.rows;
    EXPECT_EQ(string_table_lookup(*state, "mp/t.csv", 0, "b", 1).value(), std::optional<std::string>("two"));
    EXPECT_EQ(&state->table_column_index.begin()->second.rows, rows);
    EXPECT_EQ(state->table_column_index.size(), 1u);

    // The same name, another table object: the index follows it.
    const auto second = column_table("c");
    state->string_tables = std::make_shared<const StringTableMapCod4>(StringTableMapCod4{{"mp/t.csv", second}});
    // "a" was only in the first table. Finding it here would mean that the old rows still answer.
    EXPECT_EQ(string_table_lookup(*state, "mp/t.csv", 0, "a", 1).value(), std::nullopt);
    EXPECT_EQ(string_table_lookup(*state, "mp/t.csv", 0, "C", 1).value(), std::optional<std::string>("one"));
    EXPECT_EQ(state->table_column_index.begin()->second.table, second);
    EXPECT_EQ(state->table_column_index.begin()->second.rows.size(), 2u);

    // Without loaded tables every name is missing.
    state->string_tables.reset();
    // The index of the second table is still cached but must not answer. A missing table is an
    // error, while a missing cell above is a success without a value.
    gsc::VmResult<std::optional<std::string>> missing = string_table_lookup(*state, "MP/T.csv", 0, "a", 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "string table mp/t.csv is not loaded");
}

// Index 0 is the byte at offset 4 and index 2000 the word at 2004. Index 3497 is the last one
// accepted: 2004 + 4 * 1497 = 7992.
TEST(Cod4Stats, IndexesAddressTheirBytesAndWords) {
    StatsBlock block{};
    // A byte stat keeps the low eight bits: 0x1FF is stored as 0xFF and reads back as 255, not -1.
    stat_write(block, 0, 0x1FF);
    stat_write(block, 2000, -2);
    stat_write(block, 3497, 0x01020304);
    // Both indexes are past the end, so these writes must leave the block as it is.
    stat_write(block, 3498, 9);
    stat_write(block, 3499, 9);
    StatsBlock expected{};
    expected[4] = 0xFF;
    for (std::size_t k = 0; k < 4; ++k) expected[2004 + k] = 0xFF;
    expected[2004] = 0xFE;
    expected[7992] = 4;
    expected[7993] = 3;
    expected[7994] = 2;
    expected[7995] = 1;
    // Comparing the whole block also catches a write that touched a byte outside its stat.
    EXPECT_EQ(block, expected);
    EXPECT_EQ(stat_read(block, 0), 255);
    EXPECT_EQ(stat_read(block, 2000), -2);
    EXPECT_EQ(stat_read(block, 3497), 0x01020304);
    EXPECT_EQ(stat_read(block, 3498), std::nullopt);
    EXPECT_EQ(stat_read(block, 3499), std::nullopt);
}

}  // namespace
}  // namespace brov::game::cod4
