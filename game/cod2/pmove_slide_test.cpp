/*
 * Drives whole player commands through small brush rooms and checks where the player ends up and
 * which step events were sent. The scenes put one obstacle in the player's path, so that the final
 * height and x tell whether the move stepped, slid or stopped. Events are read from the player's
 * four-slot ring by comparing the sequence number before and after a command.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/cod2/pmove.h"
#include "game/cod2/pmove_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::command;
using testing::FLOOR_Z;
using testing::PmoveEvent;
using testing::standing_player;

// A 16-unit step across x −100..0 and a 50-unit ledge across x 100..200,
// both in the y range −250..−50.
const testing::Scene& steps() {
    // Loaded on first use and shared by the tests, which read it and copy its context before
    // adding shapes.
    static const std::unique_ptr<testing::Scene> scene = testing::load_scene(testing::room_with({
        {{-100.0f, -250.0f, 0.0f}, {0.0f, -50.0f, 16.0f}, 0},
        {{100.0f, -250.0f, 0.0f}, {200.0f, -50.0f, 50.0f}, 0},
    }));
    return *scene;
}

// Runs forward commands every 50 ms and collects the events they add.
std::vector<PmoveEvent> walk_events(Cod2PlayerState& ps, const world::TraceContext& ctx,
                                    std::int32_t duration, std::uint32_t buttons = 0) {
    std::vector<PmoveEvent> events;
    Cod2UserCmd old = command(ps.commandTime, 127, 0, buttons);
    const std::int32_t end = ps.commandTime + duration;
    while (ps.commandTime < end) {
        const std::int32_t seq = ps.eventSequence;
        pmove_from_entity_cod2(ps, command(ps.commandTime + 50, 127, 0, buttons), old, ctx, {}, 0.0f);
        // Events are read after each command because the ring keeps four; a fifth from the same
        // command would overwrite the first.
        for (std::int32_t e = seq; e != ps.eventSequence; ++e) {
            events.push_back({ps.events[static_cast<std::size_t>(e & 3)], ps.eventParms[static_cast<std::size_t>(e & 3)]});
        }
    }
    return events;
}

// The box is stopped 15 units before the face, at x −115, so an x beyond −100 shows the player on
// top. The 16-unit climb is within the standing limit of 18 and reports 16 + 128 = 144.
TEST(Cod2PmoveSlide, AStandingPlayerClimbsASixteenUnitStep) {
    Cod2PlayerState ps = standing_player({-140.0f, -150.0f, FLOOR_Z});
    const std::vector<PmoveEvent> events = walk_events(ps, steps().context(), 600);
    EXPECT_GT(ps.origin[0], -100.0f);
    EXPECT_EQ(ps.origin[2], 16.0f + FLOOR_Z);
    EXPECT_NE(std::find(events.begin(), events.end(), PmoveEvent{EV_STEP_VIEW, 144}), events.end());
}

// Flag 0x1 lowers the step limit to 10, so the 16-unit face holds. The flag is checked at the end,
// since a player who had stood up would have the 18-unit limit. The 5-unit minimum shows that he
// crawled at all.
TEST(Cod2PmoveSlide, TheSameStepBlocksAPronePlayer) {
    Cod2PlayerState ps = standing_player({-125.0f, -150.0f, FLOOR_Z});
    ps.pm_flags = 0x1;
    ps.viewHeightTarget = 11;
    ps.viewHeightCurrent = 11.0f;
    const std::vector<PmoveEvent> events = walk_events(ps, steps().context(), 2000, 0x100);
    EXPECT_EQ(ps.pm_flags & 0x1, 0x1);
    EXPECT_GT(ps.origin[0], -125.0f + 5.0f);
    EXPECT_LE(ps.origin[0], -100.0f - 15.0f);
    EXPECT_EQ(ps.origin[2], FLOOR_Z);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const PmoveEvent& e) { return e.event == EV_STEP_VIEW; }),
              0);
}

// Jump is pressed in the first command only, 25 units before contact with the ledge. From a peak
// of 39, a further full step of 18 would reach 57 and clear the 50-unit top, so the cap on jump
// steps is what keeps him off.
TEST(Cod2PmoveSlide, AJumpingPlayerNeverStepsPastTheJumpHeight) {
    Cod2PlayerState ps = standing_player({60.0f, -150.0f, FLOOR_Z});
    Cod2UserCmd old = command(ps.commandTime, 127);
    float top = ps.origin[2];
    for (int i = 0; i < 40; ++i) {
        const std::uint32_t buttons = i == 0 ? 0x400u : 0u;
        pmove_from_entity_cod2(ps, command(ps.commandTime + 25, 127, 0, buttons), old, steps().context(), {}, 0.0f);
        top = std::max(top, ps.origin[2]);
    }
    EXPECT_EQ(ps.jumpOriginZ == 0.0f || ps.jumpOriginZ == FLOOR_Z, true);
    EXPECT_LE(top, FLOOR_Z + 39.0f + 0.01f);
    EXPECT_LT(ps.origin[2], 50.0f);
    EXPECT_LE(ps.origin[0], 100.0f - 15.0f);
}

// A 16-unit step across y −250..−50 from x 0 whose top rises toward +x on
// a slope of normal z `nz`, up to 64: a player walking into it is stopped by
// the face, steps up over it and comes down on the slope.
std::unique_ptr<testing::Scene> ramp(float nz) {
    // Gives the cut a unit normal. The plane passes through height 16 at x 0 and climbs s / nz per
    // unit of x, about 1.73 for nz 0.5.
    const float s = std::sqrt(1.0f - nz * nz);
    testing::ExtraBrush b{{0.0f, -250.0f, 0.0f}, {100.0f, -50.0f, 64.0f}, 0};
    b.cuts = {{{-s, 0.0f, nz}, 16.0f * nz}};
    return testing::load_scene(testing::room_with({b}));
}

TEST(Cod2PmoveSlide, AStepDownOntoASlopeSteeperThanNormalZ03IsRefused) {
    struct Case {
        float nz;
        bool climbs;
    };
    // The values close in on the 0.3 limit from both sides.
    const Case cases[] = {{0.25f, false}, {0.29f, false}, {0.31f, true}, {0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nz);
        const std::unique_ptr<testing::Scene> scene = ramp(c.nz);
        ASSERT_NE(scene, nullptr);
        // Starts half a unit short of contact; speed 190 covers 9.5 units in 50 ms, so a single
        // command meets the face.
        Cod2PlayerState ps = standing_player({-15.5f, -150.0f, FLOOR_Z});
        ps.velocity = {190.0f, 0.0f, 0.0f};
        Cod2UserCmd old = command(ps.commandTime, 127);
        const std::int32_t seq = ps.eventSequence;
        pmove_from_entity_cod2(ps, command(ps.commandTime + 50, 127), old, scene->context(), {}, 0.0f);
        bool stepped = false;
        for (std::int32_t e = seq; e != ps.eventSequence; ++e) {
            stepped = stepped || ps.events[static_cast<std::size_t>(e & 3)] == EV_STEP_VIEW;
        }
        if (c.climbs) {
            // Up the step and onto the slope above it.
            EXPECT_GT(ps.origin[2], 16.0f + FLOOR_Z);
            EXPECT_TRUE(stepped);
        } else {
            // Held at the face as the plain slide left it.
            EXPECT_EQ(ps.origin[2], FLOOR_Z);
            EXPECT_LE(ps.origin[0], -15.0f);
            EXPECT_FALSE(stepped);
        }
    }
}

TEST(Cod2PmoveSlide, APlayerStartingInsideABodyWalksOut) {
    // Another player's body: a capsule shape with the body contents.
    const world::EntityShape body{7, {-150.0f, -150.0f, FLOOR_Z}, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f},
                                  CONTENTS_BODY_COD2};
    world::TraceContext ctx = steps().context();
    ctx.shapes = std::span<const world::EntityShape>(&body, 1);
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    Cod2UserCmd old = command(ps.commandTime);
    std::vector<std::uint32_t> touched;
    // Sideways commands lead toward −y. The first trace starts inside the body, which records
    // entity 7 and takes bodies out of the mask, so the first command lists it just once. Thirty
    // units, two half widths, put the player clear of it.
    for (int i = 0; i < 20; ++i) {
        const auto t = pmove_from_entity_cod2(ps, command(ps.commandTime + 50, 0, 127), old, ctx, {}, 0.0f);
        if (i == 0) touched = t;
    }
    EXPECT_EQ(touched, (std::vector<std::uint32_t>{7}));
    EXPECT_LT(ps.origin[1], -150.0f - 30.0f);
    EXPECT_EQ(ps.origin[0], -150.0f);
}

}  // namespace
}  // namespace brov::game::cod2
