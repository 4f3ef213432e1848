/*
 * Checks how backslash-separated text is cut into pairs and how values are read back. The first
 * two tests parse with the default split and look values up, singly and by key list; the last one
 * runs texts through two opposite splits and compares the complete set of pairs.
 */
#include "base/keyvalue.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brov {
namespace {

TEST(KeyValueNonEmpty, FoldsTheProbeAndSkipsEmptyValues) {
    // The doubled backslash after pickupModel is an empty value token, so Sound is still read as a
    // key. The spaces around bang belong to the value.
    const KeyValueFile file = parse_keyvalue_file("WEAPONFILE\\worldModel\\gun\\pickupModel\\\\Sound\\ bang ");
    ASSERT_NE(keyvalue_nonempty(file, "WORLDMODEL"), nullptr);
    EXPECT_EQ(*keyvalue_nonempty(file, "WORLDMODEL"), "gun");
    EXPECT_EQ(*keyvalue_nonempty(file, "sound"), " bang ");
    EXPECT_EQ(keyvalue_nonempty(file, "pickupModel"), nullptr);
    EXPECT_EQ(keyvalue_nonempty(file, "absent"), nullptr);
}

TEST(ValuesOfKeys, GivenValuesInTheOrderOfTheKeys) {
    const KeyValueFile file =
        parse_keyvalue_file("worldModel\\w\\attachModel\\\\pickupModel\\P\\projectileModel\\x y\\other\\o");
    struct Case {
        const char* what;
        std::vector<std::string_view> keys;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"the key order, not the file's", {"projectileModel", "worldModel"}, {"x y", "w"}},
        {"an empty value and an absent key skipped", {"attachModel", "missing", "PickupModel"}, {"P"}},
        {"a key given twice", {"worldmodel", "WorldModel"}, {"w", "w"}},
        {"no keys", {}, {}},
    };
    // Lookups fold case, so "PickupModel" and "worldmodel" find their pairs although the text
    // spells them differently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(values_of_keys(c.keys, file), c.values);
    }
    const std::array<std::string_view, 2> keys{"worldModel", "other"};
    // An array is passed here where the table passes vectors; both convert to the span parameter.
    EXPECT_TRUE(values_of_keys(keys, KeyValueFile{}).empty());
    EXPECT_EQ(values_of_keys(keys, file), (std::vector<std::string>{"w", "o"}));
}

// The splits a reader may ask for, each against the shared form of one text.
TEST(KeyValueSplit, LeadingBackslashesHeaderAndLoneKey) {
    // Each of the three switches is the reverse of its default.
    const KeyValueSplit one_backslash{
        .skip_all_leading_backslashes = false, .skip_header = false, .keep_lone_key = true};
    struct Case {
        const char* what;
        std::string_view text;
        KeyValueSplit split;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // Escapes halve the backslashes: the second text is two of them, then a, one more, then 1.
    // Dropping one leaves the tokens "", "a" and "1", so the empty key gets "a" and the lone "1"
    // is kept empty. In the lone first pair case the last "a" folds onto the stored key, and the
    // first value stays.
    const Case cases[] = {
        {"every leading backslash skipped", "\\\\a\\1", {}, {{"a", "1"}}},
        {"one leading backslash dropped", "\\\\a\\1", one_backslash, {{"", "a"}, {"1", ""}}},
        {"the header skipped", "weaponfile\\a\\1", {}, {{"a", "1"}}},
        {"the header kept as a key", "weaponfile\\a\\1", one_backslash, {{"weaponfile", "a"}, {"1", ""}}},
        {"a lone last key dropped", "a\\1\\b", {}, {{"a", "1"}}},
        {"a lone last key kept empty", "a\\1\\B", one_backslash, {{"a", "1"}, {"b", ""}}},
        {"a lone first pair kept", "A\\1\\a", one_backslash, {{"a", "1"}}},
        {"only backslashes", "\\\\", one_backslash, {{"", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyValueFile file = parse_keyvalue_file(c.text, c.split);
        // The count comes first because the loop below looks up expected keys only and would not
        // notice an extra pair.
        EXPECT_EQ(file.size(), c.pairs.size());
        for (const auto& [key, value] : c.pairs) {
            ASSERT_NE(file.find(key), nullptr) << key;
            EXPECT_EQ(*file.find(key), value);
        }
    }
    // With the default split nothing is left after the leading backslashes, so not even an empty
    // key is stored.
    EXPECT_TRUE(parse_keyvalue_file("\\\\").empty());
}

}  // namespace
}  // namespace brov
