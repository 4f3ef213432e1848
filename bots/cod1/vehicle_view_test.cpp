/*
 * Checks the vehicle view helpers as plain geometry and filtering, with no level, world or players
 * behind them. Most cases share one box, 120 long and 60 wide, so an expected distance is the
 * point's offset minus 60 or 30. Table-driven cases name themselves through SCOPED_TRACE, and
 * limits are tested on both sides. The pick tests use a bot in slot 3 at the world origin, so a
 * vehicle's coordinates give its range directly.
 */
#include "bots/cod1/vehicle_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::bots::cod1 {
namespace {

// A jeep-sized box, 120 long and 60 wide, standing on its origin.
OccupiedVehicle occupied_at(std::uint32_t entity, math::Vec3 origin, std::vector<std::uint32_t> teams,
                            std::uint64_t mask = 1ULL << 10) {
    // The mask is set apart from the teams. Its default puts slot 10 aboard, so the bot in slot 3
    // is not an occupant unless a case passes its own mask.
    OccupiedVehicle v;
    v.entity = entity;
    v.origin = origin;
    v.mins = {-60, -30, 0};
    v.maxs = {60, 30, 40};
    v.occupant_teams = std::move(teams);
    v.occupant_mask = mask;
    return v;
}

TEST(VehicleBoxCentre, TurnsTheLocalCentreByTheYaw) {
    // The local centre is (20, 0, 10). A yaw of 90 turns it to (0, 20, 10), and adding the origin
    // gives (100, 20, 10). Yaw leaves height alone, so z is compared exactly.
    const math::Vec3 c = vehicle_box_centre({100, 0, 0}, 90.0f, {0, -10, 0}, {40, 10, 20});
    EXPECT_NEAR(c[0], 100.0f, 1e-4f);
    EXPECT_NEAR(c[1], 20.0f, 1e-4f);
    EXPECT_EQ(c[2], 10.0f);
}

TEST(VehicleFootprintDistance, MeasuresInTheVehicleFrame) {
    struct Case {
        math::Vec3 point;
        float yaw;
        float distance;
    };
    // (63, 34) lies 3 past the front and 4 past the side, so 5 from the corner. At yaw 90 the
    // point (0, 70) lies along the vehicle's length, 10 past its end. The height of 500 adds
    // nothing.
    for (const Case& c : {Case{{0, 0, 0}, 0, 0}, Case{{63, 34, 0}, 0, 5}, Case{{70, 0, 0}, 0, 10},
                          Case{{0, 70, 0}, 90, 10}, Case{{0, 40, 500}, 0, 10}}) {
        SCOPED_TRACE(c.point[0] + c.point[1]);
        EXPECT_NEAR(vehicle_footprint_distance(c.point, {0, 0, 0}, c.yaw, {-60, -30, 0}, {60, 30, 40}), c.distance,
                    1e-3f);
    }
}

TEST(TeammatesAroundVehicle, OnlyTeammatesOnFootAheadBehindOrNear) {
    const DrivenVehicle jeep{{0, 0, 0}, 0.0f, 100.0f, {-60, -30, 0}, {60, 30, 40}};
    // look = 100 * 0.6 + 120 = 180; ahead up to 240, behind down to -240.
    struct Case {
        const char* name;
        LivePlayer player;
        std::uint32_t team;
        VehicleBlockers blockers;
    };
    // The bot is slot 3 and the other players slot 4. At y = 71 the player is 41 from the side at
    // y = 30, one unit outside the near limit.
    const Case cases[] = {
        {"ahead", {4, {230, 0, 0}, 1}, 1, {true, false, false}},
        {"past the look", {4, {250, 0, 0}, 1}, 1, {false, false, false}},
        {"behind and near", {4, {-70, 10, 0}, 1}, 1, {false, true, true}},
        {"beside beyond 40", {4, {100, 71, 0}, 1}, 1, {false, false, false}},
        {"enemy", {4, {100, 0, 0}, 2}, 1, {false, false, false}},
        {"the bot itself", {3, {100, 0, 0}, 1}, 1, {false, false, false}},
        {"too high", {4, {100, 0, 105}, 1}, 1, {false, false, false}},
        {"team 0 bot", {4, {100, 0, 0}, 0}, 0, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VehicleBlockers b = teammates_around_vehicle(jeep, 3, c.team, std::span<const LivePlayer>(&c.player, 1));
        EXPECT_EQ(b.ahead, c.blockers.ahead);
        EXPECT_EQ(b.behind, c.blockers.behind);
        EXPECT_EQ(b.near, c.blockers.near);
    }
}

TEST(PickVehicleTarget, SkipsOwnAndTeammateVehiclesAndKeepsTheRange) {
    struct Case {
        const char* name;
        std::uint32_t team;
        std::vector<OccupiedVehicle> vehicles;
        float min_range;
        float max_range;
        std::optional<std::uint32_t> picked;
    };
    // Origins sit at z = -20 because the box centre is 20 above the origin. The centre then lies
    // at height 0, and x alone is the distance, which makes 320 and 1500 exact limits.
    const std::vector<Case> cases = {
        {"teammates only", 1, {occupied_at(1, {500, 0, -20}, {1, 1})}, 320, 1500, std::nullopt},
        {"one enemy aboard", 1, {occupied_at(1, {500, 0, -20}, {1, 2})}, 320, 1500, 1u},
        {"team 0 takes any", 0, {occupied_at(1, {500, 0, -20}, {0})}, 320, 1500, 1u},
        {"own vehicle", 0, {occupied_at(1, {500, 0, -20}, {2}, 1ULL << 3)}, 320, 1500, std::nullopt},
        {"no occupant", 0, {occupied_at(1, {500, 0, -20}, {})}, 320, 1500, std::nullopt},
        {"exactly 320", 2, {occupied_at(1, {320, 0, -20}, {1})}, 320, 1500, 1u},
        {"below 320", 2, {occupied_at(1, {319, 0, -20}, {1})}, 320, 1500, std::nullopt},
        {"exactly 1500", 2, {occupied_at(1, {1500, 0, -20}, {1})}, 320, 1500, 1u},
        {"past 1500", 2, {occupied_at(1, {1501, 0, -20}, {1})}, 320, 1500, std::nullopt},
        {"turret to 3000", 2, {occupied_at(1, {3000, 0, -20}, {1})}, 0, 3000, 1u},
        {"nearer wins", 2, {occupied_at(1, {900, 0, -20}, {1}), occupied_at(2, {600, 0, -20}, {1})}, 320, 1500, 2u},
        {"equal: earlier", 2, {occupied_at(1, {0, 600, -20}, {1}), occupied_at(2, {600, 0, -20}, {1})}, 320, 1500, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picked = pick_vehicle_target(3, c.team, {0, 0, 0}, c.vehicles, c.min_range, c.max_range, {});
        ASSERT_EQ(picked.has_value(), c.picked.has_value());
        if (picked) {
            EXPECT_EQ(picked->vehicle->entity, *c.picked);
        }
    }
}

TEST(PickVehicleTarget, AnUnseenVehicleGivesWayToTheNextNearest) {
    const std::vector<OccupiedVehicle> vehicles{occupied_at(1, {600, 0, -20}, {1}), occupied_at(2, {900, 0, -20}, {1})};
    // Rejects the nearer vehicle, so the pick has to go on to the one at 900 instead of ending
    // with nothing.
    const VehicleSight sight = [](const OccupiedVehicle& v, const math::Vec3&) { return v.entity != 1; };
    const auto picked = pick_vehicle_target(3, 2, {0, 0, 0}, vehicles, 320, 1500, sight);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->vehicle->entity, 2u);
    EXPECT_EQ(picked->distance_squared, 900.0f * 900.0f);
}

TEST(HitCountsOnVehicle, WithinTwentyFourOfTheFootprintAndInsideThePaddedHeight) {
    const OccupiedVehicle v = occupied_at(1, {0, 0, 100}, {1});
    struct Case {
        math::Vec3 hit;
        bool counts;
    };
    // The box spans heights 100 to 140, padded to 76 and 164, with both ends excluded. In front,
    // 83 is 23 from the footprint and counts, while 84 is exactly 24 away and does not.
    for (const Case& c : {Case{{83, 0, 120}, true}, Case{{84, 0, 120}, false}, Case{{0, 0, 163.9f}, true},
                          Case{{0, 0, 164}, false}, Case{{0, 0, 76.1f}, true}, Case{{0, 0, 76}, false}}) {
        SCOPED_TRACE(c.hit[0] + c.hit[2]);
        EXPECT_EQ(hit_counts_on_vehicle(c.hit, v), c.counts);
    }
}

}  // namespace
}  // namespace brov::bots::cod1
