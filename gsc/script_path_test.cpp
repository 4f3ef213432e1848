/*
 * Pins down the normalised form of script names and which root paths the check accepts or refuses,
 * including the exact error text, which quotes the input as given.
 */
#include "gsc/script_path.h"

#include <gtest/gtest.h>

namespace brov::gsc {
namespace {

TEST(ScriptPath, Normalise) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The bytes of Ä lie outside A to Z and pass through unchanged, while the B after them is
    // lowered.
    const Case cases[] = {
        {"Maps\\MP\\Foo.GSC", "maps/mp/foo"},
        {".gsc", ""},
        {"", ""},
        {"maps/mp/gametypes/tdm", "maps/mp/gametypes/tdm"},
        {"a.gsc.gsc", "a.gsc"},
        {"gsc", "gsc"},
        {"ÄB", "Äb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalise_script_path(c.in), c.out);
    }
}

TEST(ScriptPath, RootCheckPassesPlainRelativePaths) {
    const char* good[] = {"maps/mp/gametypes/tdm", "Maps\\MP\\mp_carentan.gsc", "codescripts/struct", "x"};
    for (const char* g : good) {
        SCOPED_TRACE(g);
        auto r = check_script_root(g);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, normalise_script_path(g));
    }
}

TEST(ScriptPath, RootCheckRefusesPathsLeavingTheTree) {
    // `.gsc` is refused because it normalises to an empty string, and `Z:x` for its drive letter,
    // although it contains no slash.
    const char* bad[] = {"../x", "maps/../x", "maps//x", "maps/./x", "maps/mp/", "/x", "\\x", "c:\\x", "", ".gsc",
                         "..", "maps\\..\\..\\x", "Z:x"};
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        auto r = check_script_root(b);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  fmt::format("script path {:?} is not a relative path of plain segments", std::string_view(b)));
    }
    EXPECT_EQ(check_script_root("../x").error().message(),
              "script path \"../x\" is not a relative path of plain segments");
}

}  // namespace
}  // namespace brov::gsc
