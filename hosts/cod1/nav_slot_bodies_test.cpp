/*
 * Checks which client slots become player boxes and what size those boxes have. One table of cases
 * fills the slots and the connections side by side, the same order goes through
 * client_slot_bodies_cod1, and the bodies then go through the navigation's own box collector. The
 * result is thus tested as its consumer reads it, not just entry by entry.
 */
#include "hosts/cod1/nav_slot_bodies.h"

#include <gtest/gtest.h>

#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {
namespace {

// A slot's record and its client's connection state, which the engine's
// table beside the slots holds.
struct NavSlot {
    std::optional<ClientSlotCod1> slot;
    engine::ConnState state = game::cod1::CS_ACTIVE;
};

// Without the emplace the slot is taken but has no player record, which is a different case from a
// free slot (nullopt).
NavSlot nav_slot(engine::ConnState state, bool with_player) {
    NavSlot out{ClientSlotCod1{}, state};
    if (with_player) out.slot->player.emplace();
    return out;
}

TEST(ClientSlotBodies, OnlyInGamePlayersTheThinkMovesStandInTheBoxes) {
    struct Case {
        const char* name;
        NavSlot slot;
        bool passed_over;
    };
    // Takes the slot by value, so a case can alter its own copy inside the initialiser list. The
    // slot must hold a record, since it is dereferenced unchecked.
    const auto with = [](NavSlot slot, const auto& change) {
        change(*slot.slot);
        return slot;
    };
    const Case cases[] = {
        {"standing at the origin", nav_slot(game::cod1::CS_ACTIVE, true), false},
        {"free", NavSlot{std::nullopt}, true},
        {"not in game yet", nav_slot(game::cod1::CS_PRIMED, true), true},
        // In game without a player record: the slot whose first word reads 2.
        {"no player record", nav_slot(game::cod1::CS_ACTIVE, false), true},
        {"a zombie", nav_slot(engine::ConnState::Dropped, true), true},
        {"following another player",
         with(nav_slot(game::cod1::CS_ACTIVE, true),
              [](ClientSlotCod1& s) { s.player->think.following = true; }),
         true},
        {"small box at x = 100",
         with(nav_slot(game::cod1::CS_ACTIVE, true),
              [](ClientSlotCod1& s) {
                  s.player->move.ps.origin = {100, 0, 0};
                  s.player->move.ps.small_box = true;
              }),
         false},
    };
    // Both tables grow in step, because the function matches them by index alone.
    std::vector<std::optional<ClientSlotCod1>> slots;
    std::vector<engine::ClientConn> clients;
    for (const Case& c : cases) {
        slots.push_back(c.slot.slot);
        clients.push_back(new_client_conn_cod1());
        clients.back().state = c.slot.state;
    }

    const std::vector<nav::ClientSlotBody> bodies = client_slot_bodies_cod1(slots, clients);
    ASSERT_EQ(bodies.size(), slots.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(bodies[i].passed_over, cases[i].passed_over);
    }

    // The second argument is the slot to leave out. bodies.size() is past the last slot, so nobody
    // is left out and the two cases not passed over give two boxes, in slot order.
    const std::vector<nav::WalkBox> boxes = nav::collect_client_slot_boxes(bodies, bodies.size(), {});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].mins, (math::Vec3{-15, -15, 0}));
    EXPECT_EQ(boxes[0].maxs, (math::Vec3{15, 15, 70}));
    // The small box reaches 8 units either side of the origin: 100 - 8 = 92 on x.
    EXPECT_EQ(boxes[1].mins, (math::Vec3{92, -8, -8}));
    // Leaving out slot 0 drops the standing player, so the small box moves up to the first place.
    const std::vector<nav::WalkBox> skipped = nav::collect_client_slot_boxes(bodies, 0, {});
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].mins, boxes[1].mins);
}

}  // namespace
}  // namespace brov::hosts::cod1
