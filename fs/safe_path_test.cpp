/*
 * Runs tables of names through the path checks and the stock archive test, comparing accepted
 * paths by component so that separators play no part.
 */
#include "fs/safe_path.h"
#include "fs/file_set.h"

#include <gtest/gtest.h>

namespace brov::fs {
namespace {

std::vector<std::string> components(const std::filesystem::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p) out.push_back(part.string());
    return out;
}

TEST(SafePath, AcceptsPlainRelativePaths) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"maps//mp/./x.gsc", {"maps", "mp", "x.gsc"}},
        {"a/./b", {"a", "b"}},
        {"games_mp.log", {"games_mp.log"}},
        {"logs\\games_mp.log", {"logs", "games_mp.log"}},
        {"sub\\dir//games_mp.log", {"sub", "dir", "games_mp.log"}},
        {"dir/", {"dir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = safe_relative_path(c.text);
        ASSERT_TRUE(p);
        EXPECT_EQ(components(*p), c.parts);
        EXPECT_TRUE(p->is_relative());
    }
}

TEST(SafePath, RefusesEverythingElse) {
    // The list covers both separators at the front, a drive colon, two dots inside a name, text
    // that leaves no component, and control bytes including a tab and a newline.
    for (const char* text : {"a..b/c", "./", "//", "\\x", "c:\\x", "x/../y", "", ".", "/", "..\\x", "/etc/passwd",
                             "a\x01", "a\x7f", "a\tb", "a/b\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(safe_relative_path(text));
        // The join has to refuse whatever the check refuses, since it adds only the base.
        EXPECT_FALSE(join_safe_relative("/base", text));
    }
    EXPECT_EQ(join_safe_relative("/base", "a\\b"), std::filesystem::path("/base/a/b"));
}

TEST(SafePath, StockIwArchives) {
    struct Case {
        const char* name;
        bool stock;
    };
    // Among the rejected rows, 25 is past the range, 7 lacks its leading zero, and the .iwd ending
    // breaks the exact match that plain iw names need.
    const Case cases[] = {
        {"MAIN\\IW_07", true},
        {"main/iw_24", true},
        {"main/iw_00", true},
        {"main/localized_english_iw03.iwd", true},
        {"main/iw_25", false},
        {"main/iw_7", false},
        {"main/iw_07.iwd", false},
        {"mods/localized_english_iw03.iwd", false},
        {"main/xlocalized_english_iw03.iwd", false},
        {"main/localized_english_iw25.iwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_stock_iw_archive(c.name, "main"), c.stock);
    }
}

}  // namespace
}  // namespace brov::fs
