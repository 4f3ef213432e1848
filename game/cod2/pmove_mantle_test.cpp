// The mantle inside whole CoD2 moves: a player walking at a ledge with the
// jump button held, traced through the real level world of a fixture room.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/cod2/pmove.h"
#include "game/cod2/pmove_testing.h"
#include "game/cod2/mantle.h"
#include "game/movement/mantle_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::command;
using testing::FLOOR_Z;
using testing::standing_player;

Cod2PmoveSettings pmove_mantle_settings() {
    Cod2PmoveSettings s;
    // Climb-ups of 500 ms, climb-overs of 300 ms (straight root tracks).
    s.mantle_anims = std::make_shared<movement::testing::LinearMantleAnims>(500, 300);
    return s;
}

struct MantleRun {
    std::vector<Cod2PlayerState> states;  // after each command
};

// Commands of 50 ms walking forward along +x with the jump button held.
MantleRun pmove_mantle_walk_at(const testing::Scene& scene, std::int32_t duration, const Cod2PmoveSettings& settings) {
    MantleRun run;
    Cod2PlayerState ps = standing_player({40.0f, 0.0f, FLOOR_Z});
    Cod2UserCmd old = command(ps.commandTime, 127);
    const std::int32_t end = ps.commandTime + duration;
    while (ps.commandTime < end) {
        pmove_from_entity_cod2(ps, command(ps.commandTime + 50, 127, 0, movement::BUTTON_MANTLE), old,
                               scene.context(), settings, 0.0f);
        run.states.push_back(ps);
    }
    return run;
}

TEST(Cod2PmoveMantle, AJumpAtALedgeOfMantleHeightEndsOnTop) {
    const auto scene = testing::ledge_room(45.0f);
    ASSERT_TRUE(scene);
    const MantleRun run = pmove_mantle_walk_at(*scene, 1500, pmove_mantle_settings());

    std::size_t first = run.states.size();
    for (std::size_t i = 0; i < run.states.size(); ++i) {
        if ((run.states[i].pm_flags & movement::PMF_MANTLE) != 0) {
            first = i;
            break;
        }
    }
    ASSERT_LT(first, run.states.size()) << "no mantle started";
    const Cod2PlayerState& start = run.states[first];
    EXPECT_NE(start.eFlags & EF_MANTLE_COD2, 0);
    EXPECT_EQ(start.mantleState.yaw, 0.0f);
    // The ledge stands 45 above the feet once they are on the floor; the
    // jump that came with the button may have lifted them.
    const auto row = movement::mantle_anim_row(
        {start.mantleState.yaw, start.mantleState.timer, start.mantleState.transIndex, 0});
    EXPECT_GE(start.mantleState.transIndex, 1);
    EXPECT_LE(start.mantleState.transIndex, 6);
    EXPECT_GT(row.up, 0);
    // Nothing above the ledge: the player need not crouch and can stand at
    // the end; the advance has already cleared the possible-now bit.
    EXPECT_EQ(start.mantleState.flags, static_cast<std::int32_t>(movement::MANTLE_STAND));
    EXPECT_EQ(start.mantleState.timer, 50);

    // The climb-up lasts 500 ms: ten commands, the last of which ends it.
    std::size_t last = first;
    while (last < run.states.size() && (run.states[last].pm_flags & movement::PMF_MANTLE) != 0) ++last;
    ASSERT_LT(last, run.states.size()) << "the mantle never ended";
    EXPECT_EQ(last - first, 9u);
    const Cod2PlayerState& ended = run.states[last];
    EXPECT_EQ(ended.mantleState.timer, 500);
    EXPECT_EQ(ended.eFlags & EF_MANTLE_COD2, 0);
    const auto slot = static_cast<std::size_t>((ended.eventSequence - 1) & 3);
    EXPECT_EQ(ended.events[slot], EV_MANTLE_STAND_COD2);
    EXPECT_NEAR(ended.origin[2], 45.0f + FLOOR_Z, 0.01f);
    // The mantle ends where the ledge search stood the box: over the edge.
    EXPECT_GT(ended.origin[0] + 15.0f, 100.0f);

    // Afterwards the player walks on along the top of the block.
    const Cod2PlayerState& after = run.states.back();
    EXPECT_NE(after.groundEntityNum, world::ENTITY_NUM_NONE);
    EXPECT_NEAR(after.origin[2], 45.0f + FLOOR_Z, 0.01f);
    EXPECT_GT(after.origin[0], ended.origin[0]);
}

TEST(Cod2PmoveMantle, ALedgeTooHighOrNoAnimationsIsNotMantled) {
    struct Case {
        const char* name;
        float height;
        bool anims;
    };
    for (const Case c : {Case{"too high", 90.0f, true}, Case{"no animations", 45.0f, false}}) {
        SCOPED_TRACE(c.name);
        const auto scene = testing::ledge_room(c.height);
        ASSERT_TRUE(scene);
        const MantleRun run =
            pmove_mantle_walk_at(*scene, 2000, c.anims ? pmove_mantle_settings() : Cod2PmoveSettings{});
        for (const Cod2PlayerState& ps : run.states) {
            ASSERT_EQ(ps.pm_flags & movement::PMF_MANTLE, 0);
            ASSERT_EQ(ps.eFlags & EF_MANTLE_COD2, 0);
        }
        const Cod2PlayerState& last = run.states.back();
        EXPECT_LE(last.origin[0], 100.0f - 15.0f);
        EXPECT_NEAR(last.origin[2], FLOOR_Z, 0.01f);
    }
}

}  // namespace
}  // namespace brov::game::cod2
