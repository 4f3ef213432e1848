#include "net/named_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "base/internal_error.h"
#include "net/cod1_netfields.h"

namespace brov::net {
namespace {

constexpr FieldNames<6> NAMED_ROWS_TEST_NAMES{{"eType", "_union.scale", "pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]",
                                               "noSuchField"}};

static_assert(NAMED_ROWS_TEST_NAMES.id("_union.scale") == 1);
static_assert(NAMED_ROWS_TEST_NAMES.triple("pos.trBase") == 2);

// Every known table, and a copy of each at another address, gives each name
// the row a lookup by name gives it: the union fallback, the absent name.
TEST(NamedRows, AgreeWithTheLookupByName) {
    for (std::size_t slot = 0; slot < KNOWN_TABLE_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        const NetFieldTable table = known_table(slot);
        ASSERT_EQ(known_table_slot(table), slot);
        const std::vector<NetField> copy(table.begin(), table.end());
        EXPECT_EQ(known_table_slot(copy), std::nullopt);
        const auto known = named_rows<NAMED_ROWS_TEST_NAMES>(table);
        const auto copied = named_rows<NAMED_ROWS_TEST_NAMES>(copy);
        for (std::size_t id = 0; id < NAMED_ROWS_TEST_NAMES.size(); ++id) {
            SCOPED_TRACE(NAMED_ROWS_TEST_NAMES.names[id]);
            EXPECT_EQ(known.row(id), state_field_index(table, NAMED_ROWS_TEST_NAMES.names[id]));
            EXPECT_EQ(copied.row(id), known.row(id));
        }
    }
}

// A table of the caller's own is resolved each time it is asked about, so a
// changed table is never answered from an older one.
TEST(NamedRows, OwnTablesResolvedWhenAsked) {
    std::vector<NetField> rows{{"x", 0, 0}, {"eType", 8, 4}, {"scale", 8, 8}};
    EXPECT_EQ(named_rows<NAMED_ROWS_TEST_NAMES>(rows).row(0), 1u);
    EXPECT_EQ(named_rows<NAMED_ROWS_TEST_NAMES>(rows).row(1), 2u);
    rows[0].name = "eType";
    EXPECT_EQ(named_rows<NAMED_ROWS_TEST_NAMES>(rows).row(0), 0u);
    EXPECT_EQ(named_rows<NAMED_ROWS_TEST_NAMES>(rows).row(5), std::nullopt);
}

// Asked about in any order, each known table, a copy of it elsewhere and a
// front part of it (the same first row, fewer rows) get the rows a fresh
// resolution gives that very table: the last table asked about answers only
// for itself.
TEST(NamedRows, TablesAskedAboutInTurnEachGetTheirOwnRows) {
    std::vector<std::vector<NetField>> copies;
    for (std::size_t slot = 0; slot < KNOWN_TABLE_COUNT; ++slot) {
        const NetFieldTable table = known_table(slot);
        copies.emplace_back(table.begin(), table.end());
    }
    std::mt19937 rng(1024);
    std::array<std::size_t, 3> asked{};
    for (int round = 0; round < 600; ++round) {
        const std::size_t slot = rng() % KNOWN_TABLE_COUNT;
        const std::size_t form = rng() % 3;
        const NetFieldTable known = known_table(slot);
        const NetFieldTable table = form == 0   ? known
                                    : form == 1 ? NetFieldTable(copies[slot])
                                                : known.first(rng() % known.size());
        ++asked[form];
        // Twice, so the second ask is answered by the last table's rows.
        for (int again = 0; again < 2; ++again) {
            const auto got = named_rows<NAMED_ROWS_TEST_NAMES>(table);
            ASSERT_EQ(got.rows, resolve_named_rows(table, NAMED_ROWS_TEST_NAMES).rows)
                << "round " << round << ", slot " << slot << ", form " << form;
        }
    }
    for (const std::size_t n : asked) EXPECT_GT(n, 100u);
}

constexpr std::array<NetField, 3> NAMED_ROWS_OWN_TABLE{{{"scale", 8, 0}, {"x", 0, 0}, {"eType", 8, 4}}};

// A game's own static table is answered from its rows found once; a copy of
// it, changed, a front part of it and the known tables still get their own.
TEST(NamedRows, AGamesOwnTableIsResolvedOnceAndOnlyForItself) {
    using Rows = std::array<std::int16_t, NAMED_ROWS_TEST_NAMES.size()>;
    const auto with = [](NetFieldTable table) {
        return named_rows_with<NAMED_ROWS_TEST_NAMES, NAMED_ROWS_OWN_TABLE>(table).rows;
    };
    const NetFieldTable own(NAMED_ROWS_OWN_TABLE);
    EXPECT_EQ(with(own), resolve_named_rows(own, NAMED_ROWS_TEST_NAMES).rows);
    EXPECT_EQ(with(own)[0], 2);
    std::vector<NetField> copy(own.begin(), own.end());
    copy[1].name = "eType";
    EXPECT_EQ(with(copy)[0], 1);
    EXPECT_EQ(with(own.first(2))[0], NO_ROW);
    EXPECT_EQ(with(own)[0], 2);
    for (std::size_t slot = 0; slot < KNOWN_TABLE_COUNT; ++slot) {
        const NetFieldTable table = known_table(slot);
        EXPECT_EQ(with(table), Rows(resolve_named_rows(table, NAMED_ROWS_TEST_NAMES).rows)) << slot;
    }
}

TEST(NamedRows, SetAndGetSkipAbsentRowsAndCheckTheWords) {
    const auto rows = named_rows<NAMED_ROWS_TEST_NAMES>(ENTITY_FIELDS_COD1);
    std::vector<std::uint32_t> words(ENTITY_FIELDS_COD1.size(), 0);
    EXPECT_TRUE(rows.set(words, NAMED_ROWS_TEST_NAMES.id("eType"), 7));
    EXPECT_EQ(words[*state_field_index(ENTITY_FIELDS_COD1, "eType")], 7u);
    EXPECT_EQ(rows.get(words, NAMED_ROWS_TEST_NAMES.id("eType")), 7u);
    EXPECT_FALSE(rows.set(words, NAMED_ROWS_TEST_NAMES.id("noSuchField"), 7));
    EXPECT_EQ(rows.get(words, NAMED_ROWS_TEST_NAMES.id("noSuchField")), std::nullopt);
    std::vector<std::uint32_t> short_words(1, 0);
    EXPECT_THROW(rows.set(short_words, NAMED_ROWS_TEST_NAMES.id("eType"), 7), InternalError);
}

}  // namespace
}  // namespace brov::net
