/*
 * Checks the packed word field by field, then the choice of friend within small teams. The choice
 * tests start from one builder of eligible teammates and change single members of it. Slot 0 is
 * the viewer throughout, and a lambda stands for the view test.
 */
#include "game/cod1/compass.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::game::cod1 {
namespace {

std::uint32_t x_field(std::uint32_t word) { return (word >> 6) & 0x1ffu; }
std::uint32_t y_field(std::uint32_t word) { return (word >> 15) & 0x1ffu; }

TEST(PackCompassFriendInfo, OffsetsAreShortenedAndPacked) {
    struct Case {
        float x, y;
        std::uint32_t fx, fy;
    };
    // In the first row y is past its reach by a factor of 0.512, so x shrinks to 153 and packs as
    // 155 / 4 + 255 = 293. The next three show the division toward zero: -1 and -3 still share 255
    // with zero, while -6 drops to 254. The last is clamped to -1022, which packs as 0.
    const Case cases[] = {
        {300.0f, 2000.0f, 293, 511},
        {-1.0f, 0.0f, 255, 255},
        {-3.0f, 0.0f, 255, 255},
        {-6.0f, 0.0f, 254, 255},
        {-5000.0f, 0.0f, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y);
        // The offset is rounded half up: half a unit less is X itself.
        const std::uint32_t word = pack_compass_friend_info(5, 10.0f, 20.0f, 10.0f + c.x - 0.5f, 20.0f + c.y - 0.5f, 0.0f);
        EXPECT_EQ(word & 63u, 5u);
        EXPECT_EQ(x_field(word), c.fx);
        EXPECT_EQ(y_field(word), c.fy);
    }
}

TEST(PackCompassFriendInfo, YawTakes256StepsATurn) {
    EXPECT_EQ(pack_compass_friend_info(70, 0, 0, 0, 0, 90.0f) >> 24, 64u);
    EXPECT_EQ(pack_compass_friend_info(70, 0, 0, 0, 0, -90.0f) >> 24, 192u);
    // Six bits hold the number, so 70 wraps to 6.
    EXPECT_EQ(pack_compass_friend_info(70, 0, 0, 0, 0, 0.0f) & 63u, 6u);
}

std::vector<CompassCandidateCod1> team_of(std::size_t count, std::uint32_t team) {
    std::vector<CompassCandidateCod1> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].has_player = true;
        out[i].status = entity::SessionState::Playing;
        out[i].session_playing = true;
        out[i].team = team;
        out[i].flag_byte = 1;
        out[i].origin = {100.0f * static_cast<float>(i), 0.0f, 0.0f};
    }
    return out;
}

TEST(UpdateCompassFriends, AllVisibleGivesNoFriend) {
    const std::vector<CompassCandidateCod1> team = team_of(4, 2);
    const std::function<bool(std::size_t)> visible = [](std::size_t) { return true; };
    const CompassAnswerCod1 answer = update_compass_friends_cod1(team, 0, world::ENTITY_NUM_NONE, {}, &visible);
    EXPECT_EQ(answer.result, COMPASS_NO_FRIEND);
    EXPECT_FALSE(answer.found);
}

TEST(UpdateCompassFriends, HiddenTeammatesTakeTurns) {
    std::vector<CompassCandidateCod1> team = team_of(5, 2);
    team[2].team = 1;
    // Slot 0 counts as seen here, which keeps the viewer from being picked as its own friend when
    // the search wraps round.
    const std::function<bool(std::size_t)> visible = [](std::size_t k) { return k != 1 && k != 3; };
    std::uint32_t previous = world::ENTITY_NUM_NONE;
    std::vector<std::uint32_t> shown;
    for (int frame = 0; frame < 4; ++frame) {
        const CompassAnswerCod1 answer = update_compass_friends_cod1(team, 0, previous, {}, &visible);
        ASSERT_TRUE(answer.found);
        EXPECT_EQ(answer.result, 1u);
        // Feeding the number back moves the search on: after 1 it reaches 3, and after 3 it wraps
        // past the numbers without a candidate to 1.
        previous = answer.found->number;
        shown.push_back(previous);
    }
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{1, 3, 1, 3}));
}

// Each step edits the same team and builds on the edits before it, so their order matters.
TEST(UpdateCompassFriends, EligibilityOfTheViewer) {
    std::vector<CompassCandidateCod1> team = team_of(3, 2);
    const std::function<bool(std::size_t)> hidden = [](std::size_t) { return false; };
    team[0].status = entity::SessionState::Spectator;
    EXPECT_EQ(update_compass_friends_cod1(team, 0, 0, {}, &hidden).result, COMPASS_NOT_ELIGIBLE);
    team[0].status = entity::SessionState::Playing;
    team[0].team = 3;
    EXPECT_EQ(update_compass_friends_cod1(team, 0, 0, {}, &hidden).result, COMPASS_NO_FRIEND);
    team[0].team = 2;
    EXPECT_EQ(update_compass_friends_cod1(team, 0, 0, {}, nullptr).result, COMPASS_NO_FRIEND);
    // With slot 1 excluded, the search from 0 goes on to slot 2.
    team[1].exclusion = true;
    const CompassAnswerCod1 answer = update_compass_friends_cod1(team, 0, 0, {}, &hidden);
    ASSERT_TRUE(answer.found);
    EXPECT_EQ(answer.found->number, 2u);
}

}  // namespace
}  // namespace brov::game::cod1
