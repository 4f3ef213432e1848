/*
 * Pins down the entity text grammar and the readers built on it, mostly through tables of small
 * inputs with their exact results. The cases run from cutting text into blocks, through repeated
 * keys and vector parsing, to boxes, model entities and walks over entity lists. The last two
 * tests cover the word splitter and strict float parser that parse_vec3 relies on, and the two key
 * lookups with opposite precedence. Many rows record how malformed text is read, so a change in
 * leniency shows up here even when well-formed maps still load.
 */
#include "world/entity_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brov::world {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Braces are cut before quotes are looked at, which the last two rows show: in "x{ the brace ends
// the first entity with a=x, and the rest of that line, "b" "c", becomes the first line of a
// second entity. Empty bodies still count, so entity positions in the list follow the open braces.
TEST(EntityText, CutsEntitiesAtBraces) {
    const struct {
        const char* name;
        const char* text;
        std::vector<Pairs> entities;
    } rows[] = {
        {"two entities, one pair a line",
         "{\n\"classname\" \"worldspawn\"\n\"message\" \"hi\"\n}\n{\r\n\"classname\" \"light\"\r\n}\n",
         {{{"classname", "worldspawn"}, {"message", "hi"}}, {{"classname", "light"}}}},
        {"empty entity counts", "{}{\n\"a\" \"b\"\n}", {{}, {{"a", "b"}}}},
        {"text ending in an open brace", "{\n\"a\" \"b\"\n}\n{", {{{"a", "b"}}, {}}},
        {"no open brace", "\"a\" \"b\"\n}", {}},
        {"text before the first brace dropped", "\"x\" \"y\"\n{\n\"a\" \"b\"\n}", {{{"a", "b"}}}},
        {"two pairs on a line give the first", "{\n\"a\" \"1\" \"b\" \"2\"\n}", {{{"a", "1"}}}},
        {"missing closing quote runs to the trimmed end", "{\n  \"a\" \"open value  \n}", {{{"a", "open value"}}}},
        {"comment without quotes skipped", "{\n// a comment\n\"a\" \"b\"\n}", {{{"a", "b"}}}},
        {"comment with three quotes read", "{\n// \"x\" \"y\n}", {{{"x", "y"}}}},
        {"text after the closing brace ignored", "{\n\"a\" \"b\"\n} \"c\" \"d\"\n", {{{"a", "b"}}}},
        {"a closing brace in a value ends the body", "{\n\"a\" \"x}y\"\n\"b\" \"c\"\n}", {{{"a", "x"}}}},
        {"an open brace in a value starts an entity", "{\n\"a\" \"x{\"b\" \"c\"\n}", {{{"a", "x"}}, {{"b", "c"}}}},
    };
    // Both shapes must give the same number of entities, empty ones included, so that an index
    // into one list means the same entity in the other.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<SpawnArgs> blocks = split_entity_blocks(row.text);
        ASSERT_EQ(blocks.size(), row.entities.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].pairs, row.entities[i]) << i;
        EXPECT_EQ(parse_entity_string(row.text).size(), row.entities.size());
    }
}

// One text with three origin lines separates the rules: the pair list keeps all three, the map
// keeps "4 5 6" under "origin" and holds "Origin" as a key of its own, and the first-key reader
// answers "1 2 3".
TEST(EntityText, RepeatedKeysInBothShapes) {
    const char* text = "{\n\"origin\" \"1 2 3\"\n\"Origin\" \"7 7 7\"\n\"origin\" \"4 5 6\"\n}";
    const std::vector<SpawnArgs> blocks = split_entity_blocks(text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].pairs,
              (Pairs{{"origin", "1 2 3"}, {"Origin", "7 7 7"}, {"origin", "4 5 6"}}));
    const std::vector<EntityKeyMap> maps = parse_entity_string(text);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].at("origin"), "4 5 6");
    EXPECT_EQ(entity_origin(maps[0]), (math::Vec3{4, 5, 6}));

    // First-key readers take the first; "Origin" matches none of them.
    SpawnArgs args = blocks[0];
    // read_model_entity gives none without an inline model, so one is added to a copy before its
    // choice of origin can be seen.
    args.pairs.push_back({"model", "*0"});
    const auto read = read_model_entity(args, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->origin, (math::Vec3{1, 2, 3}));
    // Radius and height are valid here, so only the capital letter in the key can make the box
    // fail.
    SpawnArgs capital{{{"Origin", "1 2 3"}, {"radius", "1"}, {"height", "1"}}};
    EXPECT_FALSE(entity_spawn_box(capital, {}));
    // The classname matches, so find_info_player_start can only fail on the origin key.
    EntityKeyMap capital_map{{"Origin", "1 2 3"}, {"classname", "info_player_start"}};
    EXPECT_FALSE(entity_origin(capital_map));
    EXPECT_FALSE(find_info_player_start(std::span(&capital_map, 1)));
}

// The number of words is checked first, then only the first three are parsed: "1,2,3" is a single
// word and fails, while the x in "1 2 3 x" is never read. Values out of range are not errors; 1e50
// becomes infinity and 1e-50 becomes 0.
TEST(EntityText, ParseVec3) {
    const struct {
        const char* text;
        std::optional<math::Vec3> value;
    } rows[] = {
        {"  -8   16.5  1e2 ", math::Vec3{-8, 16.5f, 100}},
        {"+1 2 3", math::Vec3{1, 2, 3}},
        {"1 2 3 4", math::Vec3{1, 2, 3}},
        {"1 2 3 x", math::Vec3{1, 2, 3}},
        {"0.1 2 3", math::Vec3{0.1f, 2, 3}},
        {"1\t2\n3", math::Vec3{1, 2, 3}},
        {"1,2,3", std::nullopt},
        {"1 2", std::nullopt},
        {"1x 2 3", std::nullopt},
        {"+-1 2 3", std::nullopt},
        {"+ 2 3", std::nullopt},
        {"", std::nullopt},
        {"1e50 -1e50 1e-50", math::Vec3{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_vec3(row.text), row.value);
    }
    // NaN compares unequal to itself, so this input cannot be a row of the table above and is
    // checked by component.
    const auto words = parse_vec3("inf -Infinity nan");
    ASSERT_TRUE(words);
    EXPECT_EQ((*words)[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ((*words)[1], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan((*words)[2]));
}

TEST(EntityText, SpawnBox) {
    const std::vector<InlineModelBoxes> models = {
        {{0, 0, 0}, {1, 1, 1}}, {{-2, -2, 0}, {2, 2, 4}}, {{-8, -8, -8}, {8, 8, 8}}};
    const auto box = [&](Pairs pairs) { return entity_spawn_box(SpawnArgs{std::move(pairs)}, models); };
    // x runs from 10 - 5 to 10 + 5, y from 20 - 5 to 20 + 5, and z from the origin's 30 up to 30 +
    // 7.5.
    const auto cylinder = box({{"origin", "10 20 30"}, {"radius", "5"}, {"height", "7.5"}});
    ASSERT_TRUE(cylinder);
    EXPECT_EQ(cylinder->mins, (math::Vec3{5, 15, 30}));
    EXPECT_EQ(cylinder->maxs, (math::Vec3{15, 25, 37.5f}));

    // Model 1 spans (-2, -2, 0) to (2, 2, 4), which gives x from 8 to 12. The radius of 5 would
    // have given 5 to 15, so the result also shows that the radius is ignored.
    const auto inline_model = box({{"origin", "10 20 30"}, {"model", "*1"}, {"radius", "5"}, {"height", "7"}});
    ASSERT_TRUE(inline_model);
    EXPECT_EQ(inline_model->mins, (math::Vec3{8, 18, 30}));
    EXPECT_EQ(inline_model->maxs, (math::Vec3{12, 22, 34}));
    EXPECT_TRUE(box({{"origin", "0 0 0"}, {"model", "*+2"}}));

    // No radius fallback once the model starts with "*".
    for (const char* model : {"*3", "*", "*+", "*-1", "*1x", "*18446744073709551616"}) {
        // "*3" is one past the three models, and 18446744073709551616 is 2 to the 64th, one more
        // than 64 bits hold; the others are not plain unsigned numbers.
        SCOPED_TRACE(model);
        EXPECT_FALSE(box({{"origin", "0 0 0"}, {"model", model}, {"radius", "5"}, {"height", "7"}}));
    }
    // A model not starting with "*" takes radius and height.
    const auto xmodel = box({{"origin", "0 0 0"}, {"model", "xmodel/tree"}, {"radius", "2"}, {"height", "3"}});
    ASSERT_TRUE(xmodel);
    EXPECT_EQ(xmodel->maxs, (math::Vec3{2, 2, 3}));
    // An empty model counts as no inline model, so the cylinder is still used.
    EXPECT_TRUE(box({{"origin", "0 0 0"}, {"model", ""}, {"radius", "2"}, {"height", "3"}}));
    EXPECT_FALSE(box({{"origin", "0 0 0"}, {"radius", "2"}}));
    // Radius and height are parsed as whole values without splitting into words, so a trailing
    // space that parse_vec3 would accept makes the box fail.
    EXPECT_FALSE(box({{"origin", "0 0 0"}, {"radius", "2 "}, {"height", "3"}}));
    EXPECT_FALSE(box({{"origin", "0 0"}, {"radius", "2"}, {"height", "3"}}));
}

TEST(EntityText, ModelEntity) {
    const auto read = [](Pairs pairs, std::uint32_t ordinal) {
        return read_model_entity(SpawnArgs{std::move(pairs)}, ordinal);
    };
    const auto full = read({{"model", "*12"}, {"origin", "1 2 3"}, {"angles", "0 90 0"}}, 4);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->model, 12u);
    EXPECT_EQ(full->ordinal, 5u);
    EXPECT_EQ(full->origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(full->angles, (math::Vec3{0, 90, 0}));
    // Origin and angles take separate routes to zero: "bad" does not parse, and the angles key is
    // missing.
    const auto bare = read({{"model", "*99"}, {"origin", "bad"}}, 0);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->origin, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(bare->angles, (math::Vec3{0, 0, 0}));
    EXPECT_FALSE(read({{"model", ""}}, 0));
    EXPECT_FALSE(read({{"model", "x"}}, 0));
    EXPECT_FALSE(read({{"origin", "1 2 3"}}, 0));
}

// Five entities serve all three readers. The first start has a bad origin, so the third entity
// answers; "base" is not the word "bas", and the last entity has the word but no origin, so one
// gameobject origin remains.
TEST(EntityText, ListReaders) {
    const std::vector<EntityKeyMap> entities = parse_entity_string(
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"bad\"\n}\n"
        "{\n\"classname\" \"mp_spawn\"\n\"origin\" \"1 1 1\"\n\"angles\" \"0 45 0\"\n"
        "\"script_gameobjectname\" \"dm bas\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"2 2 2\"\n}\n"
        "{\n\"classname\" \"mp_spawn\"\n\"origin\" \"3 3 3\"\n\"script_gameobjectname\" \"base\"\n}\n"
        "{\n\"script_gameobjectname\" \"bas\"\n}\n");
    EXPECT_EQ(find_info_player_start(entities), (math::Vec3{2, 2, 2}));
    EXPECT_EQ(read_gameobject_origins(entities), (std::vector<math::Vec3>{{1, 1, 1}}));

    // The same cursor is passed to every call. It stands at 2 after the first match and at 4 after
    // the second; the third call passes the entity without a classname, reaches 5 and gives none.
    std::size_t cursor = 0;
    const auto accept = [](std::string_view c) { return c == "mp_spawn"; };
    const auto first = read_entity_placements_cod2(entities, &cursor, accept);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, (math::Vec3{1, 1, 1}));
    EXPECT_EQ(first->second, (math::Vec3{0, 45, 0}));
    const auto second = read_entity_placements_cod2(entities, &cursor, accept);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, (math::Vec3{3, 3, 3}));
    EXPECT_EQ(second->second, (math::Vec3{0, 0, 0}));
    EXPECT_FALSE(read_entity_placements_cod2(entities, &cursor, accept));
}

TEST(TextWords, SplitAndStrictFloats) {
    // The bytes C2 A0 are the UTF-8 form of the no-break space, which separates words like a blank
    // and leaves no empty word behind.
    EXPECT_EQ(split_white_space("  a\tbc \xC2\xA0 d "), (std::vector<std::string_view>{"a", "bc", "d"}));
    EXPECT_TRUE(split_white_space(" \n ").empty());
    EXPECT_EQ(parse_float_strict("16.5"), 16.5f);
    EXPECT_EQ(parse_float_strict("+3"), 3.0f);
    EXPECT_EQ(parse_float_strict("0.1"), 0.1f);
    // 1e-46 is less than half the smallest subnormal float, so it rounds to zero instead of being
    // refused.
    EXPECT_EQ(parse_float_strict("1e-46"), 0.0f);
    EXPECT_EQ(parse_float_strict("-0.0000000000000000000000000000000000000000000001"), -0.0f);
    // This integer lies exactly halfway between the largest finite float and 2 to the 128th; the
    // tie rounds to even, which is infinity.
    EXPECT_EQ(parse_float_strict("340282356779733661637539395458142568448"),
              std::numeric_limits<float>::infinity());
    EXPECT_FALSE(parse_float_strict(" 1"));
    EXPECT_FALSE(parse_float_strict("1 "));
    EXPECT_FALSE(parse_float_strict("1x"));
    EXPECT_FALSE(parse_float_strict("++1"));
    EXPECT_FALSE(parse_float_strict("0x10"));
    EXPECT_FALSE(parse_float_strict(""));
}

// Four spellings of one key with values 1 to 4 show which line each lookup picks: the folded one
// matches all of them and takes the last, the exact one takes the first with the same case.
TEST(SpawnArgLookup, FoldedLastWinsAndExactFirstWins) {
    SpawnArgs args;
    args.pairs = {{"wait", "1"}, {"WAIT", "2"}, {"wait", "3"}, {"Wait", "4"}};
    EXPECT_EQ(*spawn_arg(args, "wait"), "4");
    EXPECT_EQ(*spawn_arg_exact(args, "wait"), "1");
    EXPECT_EQ(*spawn_arg_exact(args, "WAIT"), "2");
    EXPECT_EQ(spawn_arg(args, "random"), nullptr);
    // "WaIt" equals none of the stored spellings byte for byte, although spawn_arg would match it.
    EXPECT_EQ(spawn_arg_exact(args, "WaIt"), nullptr);
}

}  // namespace
}  // namespace brov::world
