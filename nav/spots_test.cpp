/*
 * Runs the visible-offset search over a plain floor world, checking which offset it returns, how
 * much of the caller's span it consumes and how boxes near the sight line block it.
 */
#include "nav/spots.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

// Built on first use and then shared by the tests, which only read it.
const world::CollisionWorld& spots_floor_world() {
    static const world::CollisionWorld w = world::build_collision_world(tools::nav_room_floor().record, {});
    return w;
}

TEST(FirstVisibleOffset, AnEmptyListGivesNone) {
    std::span<const math::Vec3> offsets;
    EXPECT_EQ(first_visible_offset(offsets, {0, 0, 40}, {300, 0, 40}, {}, spots_floor_world()), std::nullopt);
}

TEST(FirstVisibleOffset, GivesTheOffsetNotTheCandidateAndConsumesWhatItTried) {
    const std::vector<math::Vec3> list{{0, 0, -100}, {0, 16, 0}, {0, 32, 0}};
    std::span<const math::Vec3> offsets(list);
    // The first candidate sits under the floor: the world trace stops it.
    const auto found = first_visible_offset(offsets, {10, 20, 40}, {300, 0, 40}, {}, spots_floor_world());
    EXPECT_EQ(found, (math::Vec3{0, 16, 0}));
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets.front(), (math::Vec3{0, 32, 0}));
}

TEST(FirstVisibleOffset, ASightLineWithinEightUnitsOfABoxFailsThoughTheTraceIsClear) {
    // A box beside the line from (0, 0, 40) to (300, 0, 40), its near face
    // `gap` units from it; the world has nothing there.
    struct Case {
        float gap;
        bool passes;
    };
    // After growing by 8 the near face is at y = gap - 8: -0.5 crosses the line at y = 0, exactly
    // 0 still counts as a hit, and 0.5 misses.
    const Case cases[] = {{7.5f, false}, {8.0f, false}, {8.5f, true}, {40.0f, true}};
    for (const Case& c : cases) {
        const std::vector<WalkBox> boxes{{{100, c.gap, 0}, {140, c.gap + 30, 80}}};
        const std::vector<math::Vec3> list{{0, 0, 0}};
        std::span<const math::Vec3> offsets(list);
        const auto found = first_visible_offset(offsets, {0, 0, 40}, {300, 0, 40}, boxes, spots_floor_world());
        EXPECT_EQ(found.has_value(), c.passes) << "gap " << c.gap;
        EXPECT_TRUE(offsets.empty());
    }
}

}  // namespace
}  // namespace brov::nav
