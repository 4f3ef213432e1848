#include "game/cod2/identify.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "math/x87.h"

namespace brov::game::cod2 {
namespace {

// A standing player box at (x, y).
IdentifyCandidate candidate_player_at(std::uint64_t client, float x, float y, std::uint32_t team,
                                      std::int32_t health = 100) {
    IdentifyCandidate c;
    c.client = client;
    c.mins = {x - 15.0f, y - 15.0f, 0.0f};
    c.maxs = {x + 15.0f, y + 15.0f, 70.0f};
    c.team = team;
    c.health = health;
    return c;
}

constexpr math::Vec3 EYE{0.0f, 0.0f, 60.0f};
constexpr math::Vec3 END{8192.0f, 0.0f, 60.0f};

TEST(Cod2Identify, TheNearestPlayerOnTheRayIsIdentifiedWithItsHealth) {
    const std::vector<IdentifyCandidate> candidates = {candidate_player_at(0, 0.0f, 0.0f, 2),
                                                       candidate_player_at(1, 400.0f, 0.0f, 2, 70),
                                                       candidate_player_at(2, 200.0f, 0.0f, 2, 40)};
    const auto r = identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, true, 2}, candidates);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 2);
    EXPECT_EQ(r->second, 40);
}

TEST(Cod2Identify, TwoAtOneDistanceGiveTheLowerSlot) {
    // Both boxes start at the same x; the earlier in the list wins.
    IdentifyCandidate a = candidate_player_at(3, 200.0f, 10.0f, 1);
    IdentifyCandidate b = candidate_player_at(5, 200.0f, -10.0f, 1);
    const std::vector<IdentifyCandidate> candidates = {a, b};
    const auto r = identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, true, 1}, candidates);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 3);
}

TEST(Cod2Identify, AWallBeforeThePlayerOrAnotherTeamForAPlayingViewerGivesNone) {
    const std::vector<IdentifyCandidate> candidates = {candidate_player_at(1, 200.0f, 0.0f, 1)};
    // The world stops the ray at 100 units.
    EXPECT_FALSE(identify_nearest_client(EYE, END, 100.0f / 8192.0f, IdentifyViewer{0, true, 1}, candidates));
    EXPECT_FALSE(identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, true, 2}, candidates));
    // A viewer that is not playing identifies any team.
    const auto dead = identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, false, 2}, candidates);
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->first, 1);
}

TEST(Cod2Identify, TheViewerItselfIsNeverACandidate) {
    const std::vector<IdentifyCandidate> candidates = {candidate_player_at(0, 200.0f, 0.0f, 1)};
    EXPECT_FALSE(identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, false, 1}, candidates));
}

TEST(Cod2Identify, TheViewForwardIsTheAxisOfTheAnglesAsTheyAreAtEachCall) {
    // Angles from a small pool, so that the same bits come back, views turn
    // between calls and kept answers meet others in their place; -0 and +0
    // are different bits of one angle.
    std::mt19937 random(77u);
    std::vector<math::Vec3> pool;
    for (int i = 0; i < 300; ++i) {
        const auto angle = [&] {
            return static_cast<float>(static_cast<int>(random() % 72000) - 36000) / 100.0f;
        };
        pool.push_back({angle(), angle(), angle()});
    }
    pool.push_back({0.0f, 90.0f, 0.0f});
    pool.push_back({-0.0f, 90.0f, 0.0f});
    brov::cod2::Cod2PlayerState ps;
    for (int call = 0; call < 5000; ++call) {
        const math::Vec3& angles = pool[random() % pool.size()];
        ps.viewangles = angles;
        const math::Vec3 forward = view_forward_cod2(ps);
        const math::Vec3 fresh = math::angles_to_axis(angles[0], angles[1], angles[2])[0];
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(forward[i]), std::bit_cast<std::uint32_t>(fresh[i]))
                << "call " << call << " axis " << i;
        }
    }
}

}  // namespace
}  // namespace brov::game::cod2
