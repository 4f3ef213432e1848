/*
 * Checks three helpers the bots use in a fight: whether a teammate stands in the line of fire,
 * whether a remembered firing spot can be used again, and how fast a grenade leaves the hand. Each
 * test walks a table of named cases, with SCOPED_TRACE putting the case name into a failure
 * message. The cases sit in pairs on both sides of a limit, so a changed comparison or a changed
 * pad shows up as one failing row.
 */
#include "hosts/cod1/bot_spots.h"

#include <cmath>

#include <gtest/gtest.h>

#include "world/collision/scene_testing.h"

namespace brov::hosts::cod1 {
namespace {

// A standing teammate at (x, y, 0).
PlayerBox standing_mate(float x, float y, std::optional<std::uint32_t> vehicle = std::nullopt) {
    // The box is 30 wide and 70 tall, so a mate at x 200 spans 185 to 215, and a line at eye
    // height 60 passes below its top.
    return PlayerBox{{x - 15, y - 15, 0}, {x + 15, y + 15, 70}, vehicle};
}

TEST(LineOfFireBlocked, AnEightUnitPadAroundEachTeammate) {
    const math::Vec3 eye{0, 0, 60};
    const math::Vec3 target{400, 0, 60};
    struct Case {
        const char* name;
        PlayerBox mate;
        std::optional<std::uint32_t> own_vehicle;
        bool blocked;
    };
    // The line runs along y 0. A mate at y 23 has its near edge at 8, which the pad of 8 brings to
    // exactly 0, and touching counts as blocked. At y 24 the edge is at 9 and 1 unit stays clear.
    // The mate at x 500 starts at 485, or 477 with the pad, past the target at 400.
    const Case cases[] = {
        {"exactly on the line", standing_mate(200, 0), std::nullopt, true},
        {"its box edge 8 off the line", standing_mate(200, 23), std::nullopt, true},
        {"its box edge 9 off the line", standing_mate(200, 24), std::nullopt, false},
        {"behind the target", standing_mate(500, 0), std::nullopt, false},
        {"in the bot's own vehicle", standing_mate(200, 0, 3), 3u, false},
        {"in another vehicle", standing_mate(200, 0, 4), 3u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerBox mates[] = {c.mate};
        EXPECT_EQ(line_of_fire_blocked(mates, c.own_vehicle, eye, target), c.blocked);
    }
    EXPECT_TRUE(segment_crosses_box({0, 0, 0}, {0, 0, 100}, {-1, -1, 50}, {1, 1, 60}, 0.0f))
        << "an axis the segment does not move along holds its start inside";
    EXPECT_FALSE(segment_crosses_box({5, 0, 0}, {5, 0, 100}, {-1, -1, 50}, {1, 1, 60}, 0.0f));
}

TEST(ReuseClearShotSpot, ARememberedSpotFor3000Ms) {
    const world::CollisionWorld room = world::room();
    const math::Vec3 origin{0, 0, 0};
    const math::Vec3 eye_offset{0, 0, 60};
    const math::Vec3 target{200, 100, 60};
    struct Case {
        const char* name;
        bots::SpotMemoryEntry remembered;
        std::vector<PlayerBox> mates;
        bool reused;
    };
    // The clock passed in below is 4000, so a time of 1001 is 2999 ms old and 1000 is already too
    // old. The mate at (100, 100) spans y 85 to 115, across the line that runs along y 100 from
    // the spot to the target.
    const Case cases[] = {
        {"2999 ms old and clear", {true, {0, 100, 0}, 1001}, {}, true},
        {"3000 ms old", {true, {0, 100, 0}, 1000}, {}, false},
        {"not present", {false, {0, 100, 0}, 1001}, {}, false},
        {"16 across from the bot", {true, {0, 16, 0}, 1001}, {}, false},
        {"a teammate in the way from there", {true, {0, 100, 0}, 1001}, {standing_mate(100, 100)}, false},
        {"the world in the way from there", {true, {0, 100, 500}, 1001}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<math::Vec3> spot =
            reuse_clear_shot_spot(c.remembered, 4000, origin, eye_offset, c.mates, std::nullopt, target, room);
        EXPECT_EQ(spot, c.reused ? std::optional(c.remembered.point) : std::nullopt);
    }
    EXPECT_FALSE(reuse_clear_shot_spot(std::nullopt, 4000, origin, eye_offset, {}, std::nullopt, target, room));
}

TEST(GrenadeLaunchVelocity, TruncatedThrowPlusTheThrowersMotionAlongIt) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        math::Vec3 throw_velocity;
        math::Vec3 thrower;
        math::Vec3 launch;
    };
    // Truncation goes toward zero: -50.9 becomes -50, where rounding down would give -51. The
    // throw is truncated before the motion is added, so 200.9 against a motion of 50 gives 200 -
    // 50 = 150.
    const Case cases[] = {
        {"a still thrower leaves the truncated throw", 0, {100.7f, -50.9f, 20.2f}, {0, 0, 0}, {100, -50, 20}},
        {"motion along the throw adds in full", 0, {300.5f, 0, 0}, {40, 0, 0}, {340, 0, 0}},
        {"motion across the throw adds nothing", 1, {300.5f, 0, 0}, {0, 40, 0}, {300, 0, 0}},
        {"motion against the throw takes off", 1, {0, 0, 200.9f}, {0, 0, -50}, {0, 0, 150}},
        {"a zero throw has no direction", 0, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const math::Vec3 launch = grenade_launch_velocity(c.mode, c.throw_velocity, c.thrower);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(launch[i], c.launch[i], 0.001f);
    }
    // Diagonally, each mode takes its own unit direction; both project the
    // thrower's motion (30, 40) onto (3, 4)/5 as about (30, 40).
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const math::Vec3 launch = grenade_launch_velocity(mode, {300.5f, 400.5f, 0}, {30, 40, 0});
        // The throw truncates to (300, 400), and adding (30, 40) gives (330, 440). The tolerance
        // is wider than in the table because (300.5, 400.5) does not point exactly along (3, 4).
        EXPECT_NEAR(launch[0], 330.0f, 0.05f);
        EXPECT_NEAR(launch[1], 440.0f, 0.05f);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
