#include "base/keyvalue.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brov {
namespace {

TEST(KeyValueNonEmpty, FoldsTheProbeAndSkipsEmptyValues) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(values_of_keys(c.keys, file), c.values);
    }
    const std::array<std::string_view, 2> keys{"worldModel", "other"};
    EXPECT_TRUE(values_of_keys(keys, KeyValueFile{}).empty());
    EXPECT_EQ(values_of_keys(keys, file), (std::vector<std::string>{"w", "o"}));
}

}  // namespace
}  // namespace brov
