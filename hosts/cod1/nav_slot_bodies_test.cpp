#include "hosts/cod1/nav_slot_bodies.h"

#include <gtest/gtest.h>

#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {
namespace {

ClientSlotCod1 nav_slot(std::uint8_t state, bool with_player) {
    ClientSlotCod1 slot;
    slot.state = state;
    if (with_player) slot.player.emplace();
    return slot;
}

TEST(ClientSlotBodies, OnlyInGamePlayersTheThinkMovesStandInTheBoxes) {
    std::vector<std::optional<ClientSlotCod1>> slots;
    slots.emplace_back(nav_slot(game::cod1::CS_ACTIVE, true));   // standing at the origin
    slots.emplace_back(std::nullopt);                            // free
    slots.emplace_back(nav_slot(game::cod1::CS_PRIMED, true));   // not in game yet
    slots.emplace_back(nav_slot(game::cod1::CS_ACTIVE, false));  // no player record
    slots.emplace_back(nav_slot(game::cod1::CS_ACTIVE, true));
    slots.back()->is_zombie = true;
    slots.emplace_back(nav_slot(game::cod1::CS_ACTIVE, true));
    slots.back()->player->think.following = true;
    slots.emplace_back(nav_slot(game::cod1::CS_ACTIVE, true));
    slots.back()->player->move.ps.origin = {100, 0, 0};
    slots.back()->player->move.ps.small_box = 1;

    const std::vector<nav::ClientSlotBody> bodies = client_slot_bodies_cod1(slots);
    ASSERT_EQ(bodies.size(), slots.size());
    const std::vector<bool> passed{false, true, true, true, true, true, false};
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i].passed_over, passed[i]) << i;

    const std::vector<nav::WalkBox> boxes = nav::collect_client_slot_boxes(bodies, bodies.size(), {});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].mins, (math::Vec3{-15, -15, 0}));
    EXPECT_EQ(boxes[0].maxs, (math::Vec3{15, 15, 70}));
    EXPECT_EQ(boxes[1].mins, (math::Vec3{92, -8, -8}));
    const std::vector<nav::WalkBox> skipped = nav::collect_client_slot_boxes(bodies, 0, {});
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].mins, boxes[1].mins);
}

}  // namespace
}  // namespace brov::hosts::cod1
