/*
 * Checks the fold of a radio zone into a row and its key, the empty result without an objective,
 * and the lookup by slot.
 */
#include "bots/goal_row.h"

#include <gtest/gtest.h>

#include <bit>

namespace brov::bots {
namespace {

TEST(GoalRow, RadioZoneFoldsIntoKindTwoKeyedByItsValues) {
    BotView view;
    view.self.alive_playing = true;
    HqObjectiveView hq;
    hq.radio = {100.0f, 200.0f, 8.0f};
    hq.inner_radius = 100.0f;
    hq.capture_radius = 50.0f;
    hq.second_point = hq.radio;
    hq.radio_state = RADIO_NOT_OURS;
    view.gametype_objective = hq;
    const std::optional<ObjectiveGoalRow> row = objective_goal_fold(3, BotRecord{}, view);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->slot, 3u);
    EXPECT_EQ(row->kind, 2u);
    EXPECT_EQ(row->point, hq.radio);
    EXPECT_EQ(row->key.words[0], 2u);
    EXPECT_EQ(row->key.words[1], std::bit_cast<std::uint32_t>(100.0f));
    // Word 0 is the kind, so the radio's x, y and z sit in words 1 to 3 and its height of 8 in
    // word 3.
    EXPECT_EQ(row->key.words[3], std::bit_cast<std::uint32_t>(8.0f));
    EXPECT_EQ(row->key.extra, row->post_mode);
    EXPECT_EQ(row->key.flag, 0);
    EXPECT_TRUE(row->wants_avoid_list);
    EXPECT_EQ(row->near_radius, row->post_mode == 3);
}

TEST(GoalRow, NoObjectiveNoRow) {
    EXPECT_FALSE(objective_goal_fold(0, BotRecord{}, BotView{}));
    std::vector<ObjectiveGoalRow> rows(1);
    rows[0].slot = 4;
    // Comparing addresses shows that the lookup points into the vector and does not return a copy.
    EXPECT_EQ(find_goal_row(rows, 4), &rows[0]);
    EXPECT_EQ(find_goal_row(rows, 5), nullptr);
}

}  // namespace
}  // namespace brov::bots
