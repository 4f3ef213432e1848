// Whole moves in fixture rooms, traced through the real level world.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/cod2/pmove.h"
#include "game/cod2/pmove_testing.h"
#include "world/collision/trace_tape.h"

namespace brov::game::cod2 {
namespace {

using testing::command;
using testing::FLOOR_Z;
using testing::standing_player;

// A 180-unit platform over x −250..−100, y 100..250, and a foliage volume
// (contents 2 only) over x −50..150, y −250..−50.
const testing::Scene& scene() {
    // The foliage does not block movement, so a player can stand and walk inside it.
    static const std::unique_ptr<testing::Scene> s = testing::load_scene(testing::room_with({
        {{-250.0f, 100.0f, 0.0f}, {-100.0f, 250.0f, 180.0f}, 0, 1},
        {{-50.0f, -250.0f, 0.0f}, {150.0f, -50.0f, 100.0f}, 0, 2},
    }));
    return *s;
}

// An event with the time at the end of the command that raised it, so times fall on 50 ms steps.
struct Timed {
    std::int32_t time;
    std::int32_t event;
    std::int32_t parm;
};

// Walks in 50 ms commands until the duration has passed and returns the events raised on the way.
// The player keeps its final state, so a later call continues from there; states, when given,
// receives a copy after each command.
std::vector<Timed> walk(Cod2PlayerState& ps, const world::TraceContext& ctx, std::int32_t duration,
                        std::int8_t forward = 127, std::vector<Cod2PlayerState>* states = nullptr) {
    std::vector<Timed> events;
    Cod2UserCmd old = command(ps.commandTime, forward);
    const std::int32_t end = ps.commandTime + duration;
    while (ps.commandTime < end) {
        const std::int32_t seq = ps.eventSequence;
        pmove_from_entity_cod2(ps, command(ps.commandTime + 50, forward), old, ctx, {}, 0.0f);
        // The events form a ring of four, with sequence number 5 in slot 1, for example. Reading
        // the new ones after each command collects them before later commands can overwrite their
        // slots.
        for (std::int32_t e = seq; e != ps.eventSequence; ++e) {
            const auto slot = static_cast<std::size_t>(e & 3);
            events.push_back({ps.commandTime, ps.events[slot], ps.eventParms[slot]});
        }
        if (states != nullptr) states->push_back(ps);
    }
    return events;
}

TEST(Cod2PmoveScene, WalkingIntoAWallStopsAtItAndReplaysFromTheTape) {
    world::TraceTape tape;
    world::TraceContext recording = scene().context();
    // An empty tape on the context records the traces as they are made; a loaded one answers them
    // instead.
    recording.tape = &tape;
    Cod2PlayerState ps = standing_player({150.0f, 20.0f, FLOOR_Z});
    std::vector<Cod2PlayerState> recorded;
    walk(ps, recording, 2000, 127, &recorded);
    // The wall stands at 256 and the box reaches 15 ahead, so the origin must end above 240 and no
    // further than 241.
    EXPECT_LE(ps.origin[0], 256.0f - 15.0f);
    EXPECT_GT(ps.origin[0], 256.0f - 15.0f - 1.0f);
    EXPECT_EQ(ps.velocity[0], 0.0f);
    EXPECT_EQ(ps.origin[2], FLOOR_Z);
    // With nothing recorded, the replay below would prove nothing.
    ASSERT_FALSE(tape.entries().empty());

    // Saving and loading again puts the stored form of the tape under test too.
    auto replay = world::load_trace_tape(world::save_trace_tape(tape));
    ASSERT_TRUE(replay) << replay.error().joined();
    world::TraceContext replaying = scene().context();
    replaying.tape = &*replay;
    Cod2PlayerState again = standing_player({150.0f, 20.0f, FLOOR_Z});
    std::vector<Cod2PlayerState> replayed;
    walk(again, replaying, 2000, 127, &replayed);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_TRUE(testing::same_state(replayed[i], recorded[i])) << "command " << i;
    }
    // The replay must use up the whole tape; entries left over would mean that it made fewer
    // traces than the recording.
    EXPECT_EQ(replay->cursor(), tape.entries().size());
}

TEST(Cod2PmoveScene, PlayersAmongPillarsReplayFromTheTape) {
    // Standing, crouched and prone players turning among thin pillars and
    // pressing against them: their start-solid traces replay as recorded.
    const std::unique_ptr<testing::Scene> room = testing::load_scene(testing::room_with(testing::pillar_brushes()));
    ASSERT_TRUE(room);
    // Builds the same 64 players at each call, on an 8 by 8 grid 54 units apart from −216 to 162.
    // The index modulo 3 picks the stance: 0 standing, 1 crouched, 2 prone.
    const auto players = [] {
        std::vector<Cod2PlayerState> out;
        for (int i = 0; i < 64; ++i) {
            const float x = -216.0f + 54.0f * static_cast<float>(i % 8);
            const float y = -216.0f + 54.0f * static_cast<float>(i / 8);
            Cod2PlayerState ps = standing_player({x, y, FLOOR_Z});
            ps.pm_flags = i % 3 == 1 ? 0x2 : i % 3 == 2 ? 0x1 : 0;
            ps.viewHeightTarget = i % 3 == 1 ? 40 : i % 3 == 2 ? 11 : 60;
            ps.viewHeightCurrent = static_cast<float>(ps.viewHeightTarget);
            out.push_back(ps);
        }
        return out;
    };
    // Moves every player once per frame, 2560 moves in all. One tape serves all of them, so
    // recording and replay must go through the players in the same order. Move 130 in a failure
    // message is player 2 in frame 3, as 130 = 2 × 64 + 2.
    const auto run = [](std::vector<Cod2PlayerState>& ps, const world::TraceContext& ctx) {
        std::vector<Cod2PlayerState> states;
        // Each player needs a previous command of its own, since their moves are interleaved.
        std::vector<Cod2UserCmd> old(ps.size(), command(1000, 127));
        for (std::int32_t f = 1; f <= 40; ++f) {
            for (std::size_t i = 0; i < ps.size(); ++i) {
                const auto n = static_cast<std::int32_t>(i);
                // Crouched and prone players hold their stance button throughout; standing ones
                // press jump in every tenth frame.
                const std::uint32_t stance = n % 3 == 1 ? 0x200u : n % 3 == 2 ? 0x100u : (f % 10 == 0 ? 0x400u : 0u);
                const auto right = static_cast<std::int8_t>(n % 2 == 0 ? 40 : -40);
                // Each view turns 5 degrees per frame from its own start: player 1 begins at 37 +
                // 105 = 142.
                const auto yaw = static_cast<float>((n * 37 + (1000 + 50 * f) / 10) % 360);
                pmove_from_entity_cod2(ps[i], command(1000 + 50 * f, 127, right, stance, yaw), old[i], ctx, {}, 0.0f);
                states.push_back(ps[i]);
            }
        }
        return states;
    };
    world::TraceTape tape;
    world::TraceContext recording = room->context();
    recording.tape = &tape;
    std::vector<Cod2PlayerState> a = players();
    const std::vector<Cod2PlayerState> recorded = run(a, recording);
    auto replay = world::load_trace_tape(world::save_trace_tape(tape));
    ASSERT_TRUE(replay) << replay.error().joined();
    world::TraceContext replaying = room->context();
    replaying.tape = &*replay;
    // The recording run has moved the first set, so the replay needs fresh players.
    std::vector<Cod2PlayerState> b = players();
    const std::vector<Cod2PlayerState> replayed = run(b, replaying);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_TRUE(testing::same_state(replayed[i], recorded[i])) << "move " << i;
    }
}

TEST(Cod2PmoveScene, ADropFromALedgeLandsWithTheEventOfItsHeight) {
    // The platform ends at x −100, so the box clears the edge once the origin passes −85, 35 units
    // ahead.
    Cod2PlayerState ps = standing_player({-120.0f, 175.0f, 180.0f + FLOOR_Z});
    const std::vector<Timed> events = walk(ps, scene().context(), 1500);
    EXPECT_NEAR(ps.origin[2], FLOOR_Z, 0.001f);
    // About 180 units: parameter min(24, trunc((180 − 12) / 26 × 4 + 4)) = 24.
    ASSERT_EQ(events.size(), 1u);
    // The floor has no surface type to add, so the base event is expected.
    EXPECT_EQ(events[0].event, EV_LANDING_DEFAULT);
    EXPECT_EQ(events[0].parm, 24);
}

TEST(Cod2PmoveScene, FoliageRustlesOncePerIntervalWhenMovingFast) {
    Cod2PlayerState ps = standing_player({0.0f, -150.0f, FLOOR_Z});
    // Standing in the foliage for a second must stay silent, which also brings the clock to 2000
    // for the times below.
    const std::vector<Timed> still = walk(ps, scene().context(), 1000, 0);
    EXPECT_TRUE(still.empty());
    // At 190 units per second the player covers at most 114 units in 600 ms and so stays inside
    // the volume, which ends at x 150.
    const std::vector<Timed> events = walk(ps, scene().context(), 600);
    std::vector<std::int32_t> times;
    for (const Timed& e : events) {
        EXPECT_EQ(e.event, EV_FOLIAGE_SOUND);
        EXPECT_EQ(e.parm, 0);
        times.push_back(e.time);
    }
    // Commands end 50 ms apart, so the first gap over 500 is 550. The second rustle can come at
    // 2600 at the earliest, which is the last command of this walk.
    ASSERT_GE(times.size(), 2u);
    // The first rustle fires at once; at full speed (190) the interval is
    // 1500 − 1000 × min(150 / 140, 1) = 500 ms, crossed only after it.
    EXPECT_EQ(times[0], 2050);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 500);
    // The player state keeps the time of the latest rustle, from which the next interval is
    // measured.
    EXPECT_EQ(ps.foliageSoundTime, times.back());
}

}  // namespace
}  // namespace brov::game::cod2
