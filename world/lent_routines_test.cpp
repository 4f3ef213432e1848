/*
 * Checks the two tests of world/lent_routines.h, the flag test with a table of small brushes and
 * the classname test with near misses of the one accepted string.
 */
#include "world/lent_routines.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::world {
namespace {

TEST(BrushHasFlag8Side, AxialFacesAndFurtherSides) {
    // Materials 0..4 with surface flags 0x10, 0x7, 0x8, 0x18, 0.
    const std::vector<ClipMaterial> materials = {{0x10, 1}, {0x7, 1}, {0x8, 0}, {0x18, 0}, {0, 0x8}};
    struct Case {
        const char* name;
        std::array<std::uint16_t, 6> axial;
        std::vector<std::uint16_t> sides;
        bool want;
    };
    // The material table has five entries, so index 5 is the first one out of range. Material 4
    // carries 0x8 in its second field only, which is why naming it must not count.
    const Case cases[] = {
        {"flags 0x10 and 0x7 do not count", {0, 1, 0, 1, 4, 4}, {}, false},
        {"flag 0x8 counts", {0, 1, 0, 2, 4, 4}, {}, true},
        {"flag 0x18 counts", {3, 0, 0, 0, 0, 0}, {}, true},
        {"content flags do not count", {4, 4, 4, 4, 4, 4}, {4}, false},
        {"only a further side is flagged", {0, 0, 0, 0, 0, 0}, {1, 4, 2}, true},
        {"index equal to the length", {5, 5, 5, 5, 5, 5}, {5}, false},
        {"index beyond the length", {0xFFFF, 9, 0, 0, 0, 0}, {0xFFFF, 1000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The brush only views c.sides, which stays alive in the cases array.
        ClipBrushMaterials brush{c.axial, c.sides};
        EXPECT_EQ(brush_has_flag8_side(materials, brush), c.want);
    }
    // An empty table flags nothing.
    EXPECT_FALSE(brush_has_flag8_side({}, ClipBrushMaterials{{2, 2, 2, 2, 2, 2}, {}}));
}

TEST(IsGlobalIntermission, ExactBytes) {
    EXPECT_TRUE(is_global_intermission("mp_global_intermission"));
    // The near misses vary letter case, a trailing space, one byte less and one byte more.
    for (const char* text : {"MP_GLOBAL_INTERMISSION", "mp_global_intermission ", "mp_global_intermissio",
                             "mp_global_intermissionx", "", "mp_intermission"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(is_global_intermission(text));
    }
}

}  // namespace
}  // namespace brov::world
