#include "game/cod2/client_objectives.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "game/cod2/end_frame.h"

namespace brov::game::cod2 {
namespace {

using objective::Objective;
using objective::ObjectiveSlots;
using objective::ObjectiveState;

void expect_same_slots(const ObjectiveSlots& got, const ObjectiveSlots& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].state, expected[i].state);
        EXPECT_EQ(got[i].position, expected[i].position);
        EXPECT_EQ(got[i].icon, expected[i].icon);
        EXPECT_EQ(got[i].entity, expected[i].entity);
        EXPECT_EQ(got[i].team, expected[i].team);
    }
}

// Against a list holding one copy per slot, grown to each slot given: over
// frames that give some slots copies of changing objectives and teams
// (those above 3 included) and pass others by, a passed-by slot for
// several frames while its team's set is made again among them.
TEST(Cod2ClientObjectiveCopies, EachSlotSeesWhatAListOfOwnCopiesHolds) {
    std::mt19937 random(239);
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    ObjectiveSlots level{};
    ClientObjectiveCopies copies;
    std::vector<ObjectiveSlots> expected;
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        for (int change = 0; change < 3; ++change) {
            Objective& slot = level[below(16)];
            slot.state = static_cast<ObjectiveState>(std::array<std::uint32_t, 4>{0, 1, 2, 4}[below(4)]);
            slot.position = {static_cast<float>(frame), static_cast<float>(change), 1.0f};
            slot.icon = below(8);
            slot.entity = below(1024);
            slot.team = below(5);
        }
        copies.begin_frame();
        // Slot 9 is given nothing from frame 50 to 59; the others now and
        // then; slots above 12 only late, so the list grows past untouched
        // slots.
        const std::size_t slots = frame < 100 ? 12 : 20;
        for (std::size_t slot = 0; slot < slots; ++slot) {
            if (slot == 9 && frame >= 50 && frame < 60) continue;
            if (below(4) == 0) continue;
            const std::uint32_t team = below(6);
            copies.give(slot, level, team);
            if (expected.size() <= slot) expected.resize(slot + 1);
            expected[slot] = copy_client_objectives(level, team);
        }
        ASSERT_EQ(copies.size(), expected.size());
        const ClientObjectivesView view(copies);
        ASSERT_EQ(view.size(), expected.size());
        for (std::size_t slot = 0; slot < expected.size(); ++slot) {
            SCOPED_TRACE(slot);
            expect_same_slots(copies[slot], expected[slot]);
            EXPECT_EQ(&view[slot], &copies[slot]);
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(Cod2ClientObjectivesView, OneSetPerSlotFromAList) {
    std::vector<ObjectiveSlots> list(2);
    list[1][3].state = ObjectiveState::Current;
    const ClientObjectivesView view(list);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(&view[1], &list[1]);
    EXPECT_EQ(view[1][3].state, ObjectiveState::Current);
    EXPECT_EQ(ClientObjectivesView(ClientObjectiveCopies{}).size(), 0u);
}

}  // namespace
}  // namespace brov::game::cod2
