#include "engine/info_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brov::engine {
namespace {

TEST(InfoText, SortedInfoText) {
    EXPECT_EQ(sorted_info_text({{"sv_maxPing", "0"}, {"sv_maxclients", "8"}, {"sv_hostname", "h"}}),
              "\\sv_hostname\\h\\sv_maxclients\\8\\sv_maxPing\\0");
    // Keys equal but for case keep their order; a prefix comes first.
    EXPECT_EQ(sorted_info_text({{"Key", "1"}, {"b", "2"}, {"key", "3"}, {"ke", "4"}}),
              "\\b\\2\\ke\\4\\Key\\1\\key\\3");
    // Bytes compare as unsigned values: '_' before the letters, a byte
    // past ASCII after them.
    EXPECT_EQ(sorted_info_text({{"k\xc3\xa9", "1"}, {"kZ", "2"}, {"k_", "3"}}), "\\k_\\3\\kZ\\2\\k\xc3\xa9\\1");
    // Quotes, semicolons and backslashes go from values.
    EXPECT_EQ(sorted_info_text({{"a", "x\"y;z\\w"}}), "\\a\\xyzw");
    // More than 20 pairs: 25 keys equal but for case keep their order
    // behind one that sorts first.
    std::vector<std::pair<std::string, std::string>> many;
    std::string expected = "\\a\\first";
    for (int i = 24; i >= 0; --i) {
        std::string key = "keyab";
        for (int bit = 0; bit < 5; ++bit) {
            if (i & (1 << bit)) key[bit] = static_cast<char>(key[bit] - 'a' + 'A');
        }
        many.emplace_back(key, std::to_string(i));
        expected += "\\" + key + "\\" + std::to_string(i);
    }
    many.emplace_back("a", "first");
    EXPECT_EQ(sorted_info_text(many), expected);
}

TEST(InfoText, ChecksumListIsSignedDecimalEachFollowedByABlank) {
    std::string text = "x";
    const std::uint32_t sums[] = {1, 0xFFFFFFFFu, 0x80000000u};
    append_checksum_list(sums, text);
    EXPECT_EQ(text, "x1 -1 -2147483648 ");
}

}  // namespace
}  // namespace brov::engine
