#include "bots/cod1/survey_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brov::bots::cod1 {
namespace {

TEST(BoxTouchesHazard, AVolumeWithoutPlanesHoldsEveryPoint) {
    const std::vector<game::level::BrushPlanes> none;
    const std::vector<game::level::BrushPlanes> open(1);
    EXPECT_FALSE(box_touches_hazard(none, {0, 0, 0}));
    EXPECT_TRUE(box_touches_hazard(open, {1e6f, -1e6f, 0}));
    // One plane x <= 10: a box standing 14 beyond still reaches it, 16 not.
    const std::vector<game::level::BrushPlanes> half{{world::CollisionPlane{{1, 0, 0}, 10}}};
    EXPECT_TRUE(box_touches_hazard(half, {24, 0, 0}));
    EXPECT_FALSE(box_touches_hazard(half, {26, 0, 0}));
}

TEST(PickLauncher, TheHeldLauncherElseTheFirstOfTheMask) {
    // Entries 1 and 3 are launchers, 2 a rifle, 4 missing.
    std::vector<std::optional<game::weapon::WeaponDef>> weapons(5);
    for (const std::size_t i : {1, 2, 3}) weapons[i].emplace();
    weapons[1]->weaponClass = "rocketlauncher";
    weapons[2]->weaponClass = "rifle";
    weapons[3]->weaponClass = "rocketlauncher";
    struct Case {
        std::uint32_t current;
        std::uint64_t mask;
        std::pair<bool, std::uint8_t> expected;
    };
    const Case cases[] = {
        {3, 0b1110, {true, 3}},   // the held launcher, though 1 comes first
        {2, 0b1110, {true, 1}},   // a rifle in hand: the first launcher
        {3, 0b0110, {true, 1}},   // the held launcher is not in the mask
        {2, 0b10100, {false, 64}},  // a rifle and a missing entry only
        {70, 0b1000, {true, 3}},  // a current index past 63
        {0, 0, {false, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " / " + std::to_string(c.mask));
        EXPECT_EQ(pick_launcher(c.current, c.mask, weapons), c.expected);
    }
}

}  // namespace
}  // namespace brov::bots::cod1
