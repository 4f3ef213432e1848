#include "bots/objective_spot.h"

#include <gtest/gtest.h>

#include <optional>

namespace brov::bots {
namespace {

const math::Vec3 ZONE_MIN{0, 0, 0};
const math::Vec3 ZONE_MAX{200, 100, 80};

// Where the walk point may lie: 32 units in from the zone's sides, its
// floor down to 72 below the zone's bottom.
TEST(ObjectiveSpot, TheWalkPointIsOfferedOnlyWellInsideTheZone) {
    struct Row {
        math::Vec3 walk;
        bool offered;
    };
    const Row rows[] = {
        {{100, 50, 0}, true},   {{32, 32, 0}, true},    {{168, 68, 80}, true},  {{100, 50, -72}, true},
        {{31, 50, 0}, false},   {{169, 50, 0}, false},  {{100, 31, 0}, false},  {{100, 69, 0}, false},
        {{100, 50, -73}, false}, {{100, 50, 81}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.walk[0] << " " << row.walk[1] << " " << row.walk[2]);
        const std::optional<ZoneSpot> spot = zone_spot(ObjectiveZone{ZONE_MIN, ZONE_MAX, row.walk});
        ASSERT_EQ(spot.has_value(), row.offered);
        if (spot) {
            EXPECT_EQ(spot->spot, row.walk);
        }
    }
}

// The spot watches the zone's centre on the way in and looks around the
// way out of the zone past the spot.
TEST(ObjectiveSpot, TheLookIsTheCentreAndTheLookAroundPointsAwayFromIt) {
    const std::optional<ZoneSpot> spot = zone_spot(ObjectiveZone{ZONE_MIN, ZONE_MAX, {150, 40, 0}});
    ASSERT_TRUE(spot.has_value());
    EXPECT_EQ(spot->look.look_point, (math::Vec3{100, 50, 40}));
    EXPECT_EQ(spot->look.look_around, (std::array<float, 2>{200, 30}));
    EXPECT_FALSE(spot->look.crouch);
}

// Only a zone to hold offers a spot; whatever the view had before is
// replaced.
TEST(ObjectiveSpot, AZoneToHoldOffersItsSpotAndAnyOtherObjectiveClearsIt) {
    BotRecord record;
    BotView view;
    view.objective_act.spot = math::Vec3{1, 2, 3};
    view.spot_look = ObjectiveSpotLook{};
    fill_objective_spot(view, record);
    EXPECT_FALSE(view.objective_act.spot.has_value());
    EXPECT_FALSE(view.spot_look.has_value());

    DomObjectiveView dom;
    dom.flags.push_back(DomFlag{ObjectiveZone{ZONE_MIN, ZONE_MAX, {100, 50, 0}}, false, 0});
    view.gametype_objective = dom;
    fill_objective_spot(view, record);
    EXPECT_EQ(view.objective_act.spot, std::optional(math::Vec3{100, 50, 0}));
    EXPECT_TRUE(view.spot_look.has_value());

    // Every flag held: the bot goes to one, it holds none.
    dom.flags[0].owned = true;
    view.gametype_objective = dom;
    fill_objective_spot(view, record);
    EXPECT_FALSE(view.objective_act.spot.has_value());
}

}  // namespace
}  // namespace brov::bots
