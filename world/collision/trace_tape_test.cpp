/*
 * Checks the tape's text form piece by piece, then a whole recorded movement against its replay.
 * The early tests pin exact key and answer strings in both directions, along with input the
 * parsers must refuse; the middle ones load small hand-written tapes and compare the messages of
 * internal errors. The last test runs one fixed set of queries twice, first against a built world
 * while recording, then from the reloaded text with an empty world, and compares the results bit
 * by bit.
 */
#include "world/collision/trace_tape.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"
#include "world/collision/move_trace.h"
#include "world/collision/query.h"
#include "world/collision/slide_move.h"

namespace brov::world {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The message of the internal error `f` raises; fails when it raises none.
template <typename F>
std::string internal_error_of(F&& f) {
    try {
        f();
    } catch (const InternalError& e) {
        return e.message();
    }
    ADD_FAILURE() << "no internal error";
    return "";
}

TEST(TraceTapeKeys, BoxKeyHoldsTwelveNumbersTheMaskAndThePassEntity) {
    struct Case {
        std::int32_t pass;
        const char* tail;
    };
    const Case cases[] = {{-1, " -"}, {1022, " w"}, {1023, " n"}, {81, " 81"}, {0, " 0"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pass);
        // Keys are matched as text, so spelling matters: 1e-7 is written without an exponent,
        // infinities and NaN have fixed words, and the mask is hexadecimal without a prefix.
        EXPECT_EQ(tape_trace_key({0.5f, 1, 1e-7f}, {INF, -INF, std::nanf("")}, {-15, -15, 0}, {15, 15, 70}, 0x2810011,
                                 k.pass),
                  std::string("t 0.5 1 0.0000001 inf -inf NaN -15 -15 0 15 15 70 2810011") + k.tail);
    }
    EXPECT_EQ(tape_trace_key({}, {}, {}, {}, 0x1, -1), "t 0 0 0 0 0 0 0 0 0 0 0 0 1 -");
}

TEST(TraceTapeKeys, PointKey) {
    // The sign of zero stays in the key, so a query at 0 does not match one recorded at -0.
    EXPECT_EQ(tape_point_key({1, -0.0f, 2.25f}), "c 1 -0 2.25");
}

TEST(TraceTapeAnswers, FormatsClearAndHitResults) {
    const math::Vec3 start{0, 0, 100};
    const math::Vec3 end{0, 0, 0};
    EXPECT_EQ(format_tape_answer(fresh_trace_result(end), start, end, ENTITY_NUM_NONE), "1");

    TraceResult body = fresh_trace_result(end);
    body.fraction = 0.25f;
    body.endpos = interpolated_endpos(start, end, 0.25f);
    body.normal = {0, 0, 1};
    body.hit_kind = TraceHit::Entity;
    body.hit_index = 81;
    EXPECT_EQ(format_tape_answer(body, start, end, 81), " 0.25 ~ 0 0 1 0 b 81");

    // Everything but the sign of one zero is that of a clear trace; that sign alone forces the
    // long form.
    TraceResult negative_zero = fresh_trace_result(end);
    negative_zero.normal = {-0.0f, 0, 0};
    EXPECT_EQ(format_tape_answer(negative_zero, start, end, ENTITY_NUM_NONE), " 1 e -0 0 0 0 - n");

    TraceResult solid = fresh_trace_result(end);
    solid.fraction = 0.0f;
    // This point is neither the end nor the interpolated point, so it is written as three numbers.
    // In the expected text the w inside "saw" marks the clip world hit, while the last w is entity
    // 1022.
    solid.endpos = {1, 2, 3.5f};
    solid.startsolid = 1;
    solid.allsolid = 1;
    solid.surface_flags = 0x2a0;
    solid.hit_kind = TraceHit::ClipWorld;
    solid.hit_index = 0x20;
    EXPECT_EQ(format_tape_answer(solid, start, end, ENTITY_NUM_WORLD), " 0 1 2 3.5 0 0 0 2a0 saw w");
}

TEST(TraceTapeAnswers, ParseRebuildsTheResult) {
    const math::Vec3 start{0.1f, 0.2f, 100.3f};
    const math::Vec3 end{7.7f, -3.1f, 0.9f};
    const std::optional<TraceResult> clear = parse_tape_answer("1", start, end);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->fraction, 1.0f);
    EXPECT_EQ(clear->endpos, end);
    EXPECT_EQ(clear->hit_kind, TraceHit::Nothing);
    EXPECT_EQ(clear->hit_fraction, -1.0f);

    const std::optional<TraceResult> body = parse_tape_answer("0.25 ~ 0 0 1 0 b 81", start, end);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->endpos, interpolated_endpos(start, end, 0.25f));
    EXPECT_EQ(body->hit_kind, TraceHit::Entity);
    EXPECT_EQ(body->hit_index, 81u);
    EXPECT_EQ(body->normal, (math::Vec3{0, 0, 1}));

    const std::optional<TraceResult> world = parse_tape_answer("0.5 1 2 3 0 -0 1 10 s w", start, end);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->endpos, (math::Vec3{1, 2, 3}));
    // For floats 0 == -0 holds, so only the bits show that the sign survived.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(world->normal[1]), 0x80000000u);
    EXPECT_EQ(world->surface_flags, 0x10u);
    EXPECT_EQ(world->startsolid, 1);
    EXPECT_EQ(world->allsolid, 0);
    // The letters field holds just s, and fraction 0.5 already implies entity 1022, so no hit kind
    // is restored.
    EXPECT_EQ(world->hit_kind, TraceHit::Nothing);

    // Recorded numbers without the body letter are not entity hits, yet keep
    // their number: the world hit in solid at fraction 1, a brush model.
    struct Numbered {
        const char* answer;
        std::uint32_t entity;
    };
    // Fraction 1 implies entity 1023, so 1022 and 40 have to be stored beside it. A fraction below
    // 1 implies 1022, so 40 has to be stored, and the last case needs nothing stored.
    for (const Numbered& k : {Numbered{"1 e 0 0 0 0 s 1022", ENTITY_NUM_WORLD}, Numbered{"0.5 ~ 0 0 1 0 - 40", 40},
                              Numbered{"1 e 0 0 0 0 s 40", 40}, Numbered{"0.5 ~ 0 0 1 0 - 1022", ENTITY_NUM_WORLD}}) {
        SCOPED_TRACE(k.answer);
        const std::optional<TraceResult> hit = parse_tape_answer(k.answer, start, end);
        ASSERT_TRUE(hit);
        EXPECT_NE(hit->hit_kind, TraceHit::Entity);
        // The world passed here is empty, so the number has to come from the parsed result.
        EXPECT_EQ(trace_hit_entity_num(CollisionWorld{}, *hit), k.entity);
    }

    const std::optional<TraceResult> volume = parse_tape_answer("0.5 e 1 0 0 0 aw w", start, end);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->endpos, end);
    EXPECT_EQ(volume->hit_kind, TraceHit::ClipWorld);
    EXPECT_EQ(volume->hit_index, 0x20u);
    EXPECT_EQ(volume->allsolid, 1);
}

TEST(TraceTapeAnswers, UnreadableAnswers) {
    // The first two have too few tokens. A trailing space leaves an empty entity token, a leading
    // one an empty fraction, and a doubled one an empty second token that is then read as a
    // coordinate. "0.25 1 2 0 0 1 0 b 81" has 9 tokens: three go to the end point and one to the
    // fraction, leaving 5 where 6 are needed. "1e" is a number only up to its e, g is no
    // hexadecimal digit, and 4294967296 is one more than 32 bits can hold.
    const char* cases[] = {
        "",  "0.25", "x ~ 0 0 1 0 b 81", "0.25 ~ 0 0 1 0 b +", "0.25 ~ 0 0 1 0 b ", "0.25 ~ 0 0 1 0 b 81 7",
        "0.25 ~ 0 0 1 0 b", "0.25 1 2 0 0 1 0 b 81", "0.25 ~ 0 0 1 g b 81", "0.25 ~ 0 0 1 0 b 4294967296",
        " 0.25 ~ 0 0 1 0 b 81", "0.25  ~ 0 0 1 0 b 81", "0.25 ~ 0 0 1e 0 b 81",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_tape_answer(text, {}, {1, 1, 1}));
    }
}

TEST(TraceTapeAnswers, EntityAndHexTokens) {
    EXPECT_EQ(parse_tape_entity("-"), 0xFFFFFFFFu);
    EXPECT_EQ(parse_tape_entity("w"), 1022u);
    EXPECT_EQ(parse_tape_entity("n"), 1023u);
    EXPECT_EQ(parse_tape_entity("+81"), 81u);
    EXPECT_EQ(parse_tape_entity("4294967295"), 0xFFFFFFFFu);
    // A lone "-" is the entity token for -1, but "-1" is refused, as from_chars reads no minus
    // sign for an unsigned type.
    for (const char* bad : {"+", "", "4294967296", "-1", "8 1", "x"}) EXPECT_FALSE(parse_tape_entity(bad)) << bad;
    EXPECT_EQ(parse_tape_hex("+1a"), 0x1au);
    EXPECT_EQ(parse_tape_hex("FfFfFfFf"), 0xFFFFFFFFu);
    // 100000000 in base 16 needs 33 bits, and "0x1" stops at the x after reading 0.
    for (const char* bad : {"-1", "", "+", "100000000", "0x1", "1g"}) EXPECT_FALSE(parse_tape_hex(bad)) << bad;
}

TraceTape tape_of(const std::string& text) {
    Result<TraceTape> tape = load_trace_tape(text);
    EXPECT_TRUE(tape.has_value());
    // TraceTape declares its own move operations, which removes the implicit copies, so the value
    // has to be moved out.
    return std::move(tape).value();
}

TEST(TraceTapeReplay, AQueryPastTheTapeFails) {
    std::string text;
    for (int i = 0; i < 32; ++i) text += "c 0 0 " + std::to_string(i) + "\t1\n";
    TraceTape tape = tape_of(text);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(tape_replay_point(tape, "c 0 0 " + std::to_string(i)), 1u);
    // All 32 entries are used up, so the cursor is 32 and the message, counting from one, speaks
    // of query 33.
    EXPECT_EQ(internal_error_of([&] { tape_replay_point(tape, "c 0 0 32"); }),
              "trace tape: query 33 past the tape's 32 asked `c 0 0 32`");
}

TEST(TraceTapeReplay, AKeyDifferingInOneDigitFails) {
    TraceTape tape = tape_of("c 1 2 3\t0\nc 1 2 3.5\t1\n");
    EXPECT_EQ(tape_replay_point(tape, "c 1 2 3"), 0u);
    EXPECT_EQ(internal_error_of([&] { tape_replay_point(tape, "c 1 2 3.6"); }),
              "trace tape: query 2 (line 2) asked `c 1 2 3.6`, the tape holds `c 1 2 3.5`");
}

TEST(TraceTapeReplay, UnreadableAnswersNameTheirLine) {
    struct Case {
        const char* answer;
        bool point;
    };
    const Case cases[] = {{"0.25 ~ 0 0 1 0 b +", false}, {"0.25 ~ 0 0 1 0 b ", false},
                          {"0.25 ~ 0 0 1 0 b 81 9", false}, {"-1", true}, {"", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        const std::string key = k.point ? "c 0 0 0" : tape_trace_key({}, {1, 1, 1}, {}, {}, 1, -1);
        TraceTape tape = tape_of("c 9 9 9\t0\n\n" + key + "\t" + k.answer + "\n");
        // Entries are taken in order, so this one must be consumed before the tested key can
        // match.
        tape_replay_point(tape, "c 9 9 9");
        const std::string message = internal_error_of([&] {
            if (k.point) {
                tape_replay_point(tape, key);
            } else {
                tape_replay_trace(tape, key, {}, {1, 1, 1});
            }
        });
        EXPECT_EQ(message, std::string("trace tape line 3: unreadable answer `") + k.answer + "`");
    }
    TraceTape plus = tape_of("c 0 0 0\t+1a\n");
    EXPECT_EQ(tape_replay_point(plus, "c 0 0 0"), 0x1au);
}

TEST(TraceTapeFile, SavesOneEntryPerLineWithoutTheLeadingSpace) {
    TraceTape tape;
    tape.append("t 1", " 0.25 ~ 0 0 1 0 b 81");
    tape.append("c 1 2 3", "1a");
    tape.append("t 2", "1");
    EXPECT_EQ(save_trace_tape(tape), "t 1\t0.25 ~ 0 0 1 0 b 81\nc 1 2 3\t1a\nt 2\t1\n");
    const Result<TraceTape> loaded = load_trace_tape(save_trace_tape(tape));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded.value().replaying());
    ASSERT_EQ(loaded.value().entries().size(), 3u);
    EXPECT_EQ(loaded.value().entries()[0].answer, "0.25 ~ 0 0 1 0 b 81");
    EXPECT_EQ(loaded.value().line_of(2), 3u);

    const Result<TraceTape> bad = load_trace_tape("c 1 2 3\t0\nno tab here\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "trace tape line 2: no TAB between the key and the answer");
}

// Floats are compared as bits because == would accept 0 for -0 and reject two equal NaNs.
void expect_same_bits(const TraceResult& a, const TraceResult& b) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.fraction), std::bit_cast<std::uint32_t>(b.fraction));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.endpos[i]), std::bit_cast<std::uint32_t>(b.endpos[i]));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.normal[i]), std::bit_cast<std::uint32_t>(b.normal[i]));
    }
    EXPECT_EQ(a.surface_flags, b.surface_flags);
    EXPECT_EQ(a.startsolid, b.startsolid);
    EXPECT_EQ(a.allsolid, b.allsolid);
}

// The tape keeps what movement reads of a result; the hit kind comes back
// only as far as the entity number needs it, which the caller compares.
// One movement's queries: traces in every direction through the room with
// its bodies and box, point contents, and a few slide moves.
struct Movement {
    std::vector<TraceResult> traces;
    std::vector<std::uint32_t> contents;
    // Holds position and velocity in turn after each slide: six vectors for the three variants.
    std::vector<math::Vec3> origins;
};

// Both runs must issue the same queries in the same order, because the replay tape moves forward
// one entry per query. Input that differs between the runs would end in a key mismatch.
Movement run_movement(const TraceContext& context) {
    Movement m;
    const math::Vec3 mins{-15, -15, 0};
    const math::Vec3 maxs{15, 15, 70};
    for (int i = 0; i < 24; ++i) {
        // The 24 directions lie 0.2617994 radians apart, and 24 such steps make about 6.28319, one
        // full turn.
        const float a = static_cast<float>(i) * 0.2617994f;
        const math::Vec3 start{static_cast<float>(i) * 3.1f - 30.0f, 0.7f, 20.0f + static_cast<float>(i)};
        const math::Vec3 end{start[0] + 400.0f * std::cos(a), start[1] + 400.0f * std::sin(a), start[2] - 25.0f};
        m.traces.push_back(pm_trace(context, start, end, mins, maxs, PLAYER_SOLID_MASK));
        m.contents.push_back(pm_point_contents(context, end));
    }
    PmoveStateCod1 state;
    state.origin = {-100, 0, 1};
    state.velocity = {320, 90, 0};
    state.gravity = 800;
    for (const std::uint8_t variant : {0, 1, 2}) {
        // The state is not reset between variants: each slide starts where the previous one
        // stopped, so a wrong bit would carry into the later queries and their keys.
        state.variant = variant;
        slide_move_cod1(state, context, 0.05f, true, PLAYER_SOLID_MASK);
        m.origins.push_back(state.origin);
        m.origins.push_back(state.velocity);
    }
    return m;
}

TEST(TraceTapeFile, ARecordedMovementReplaysBitForBitWithoutTheWorld) {
    const CollisionWorld world = build_collision_world(tools::scene_room_with_wall_45().record, {});
    const std::vector<EntityShape> shapes{{7, {60, 40, 0}, {-15, -15, 0}, {15, 15, 70}, 0x2000000},
                                          {8, {-80, -60, 0}, {-15, -15, 0}, {15, 15, 50}, 0x1},
                                          {9, {-20, 0, 0}, {-15, -15, 0}, {15, 15, 70}, 0x2000000}};
    const std::vector<EntityBox> boxes{{10, 11, {-200, 100, 0}, {-150, 150, 40}, 0x1}};
    const std::vector<ContentsVolume> volumes{{{0, 0, 0}, {200, 200, 100}, 0x40}};

    TraceTape recording;
    TouchList touches;
    TraceContext live;
    live.world = &world;
    live.shapes = shapes;
    live.volumes = volumes;
    live.boxes = boxes;
    live.touches = &touches;
    live.tape = &recording;
    live.pass_entity = 3;
    const Movement recorded = run_movement(live);
    // Keeps the comparison of touch lists at the end from passing on two empty lists.
    EXPECT_FALSE(touches.entities().empty());

    // Going through the saved text makes number formatting and parsing part of what is compared.
    Result<TraceTape> loaded = load_trace_tape(save_trace_tape(recording));
    ASSERT_TRUE(loaded.has_value());
    TraceTape replay = std::move(loaded).value();
    const CollisionWorld empty;
    TouchList replay_touches;
    // The copy keeps the shapes, volumes, boxes and pass entity; world, touch list and tape are
    // then replaced. The touch list must be a separate one, or it would already hold the recorded
    // entities.
    TraceContext replayed = live;
    replayed.world = &empty;
    replayed.touches = &replay_touches;
    replayed.tape = &replay;
    const Movement again = run_movement(replayed);

    ASSERT_EQ(again.traces.size(), recorded.traces.size());
    for (std::size_t i = 0; i < recorded.traces.size(); ++i) {
        SCOPED_TRACE(i);
        expect_same_bits(recorded.traces[i], again.traces[i]);
        // Each number is looked up against its own run's world, so the replayed one has to come
        // out right with an empty world.
        EXPECT_EQ(trace_hit_entity_num(world, recorded.traces[i]), trace_hit_entity_num(empty, again.traces[i]));
    }
    EXPECT_EQ(again.contents, recorded.contents);
    ASSERT_EQ(again.origins.size(), recorded.origins.size());
    for (std::size_t i = 0; i < recorded.origins.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(again.origins[i][k]),
                      std::bit_cast<std::uint32_t>(recorded.origins[i][k]));
        }
    }
    EXPECT_EQ(replay_touches.entities(), touches.entities());
    // A query too many would have raised an internal error; this catches the opposite, recorded
    // entries that the replay never asked for.
    EXPECT_EQ(replay.cursor(), replay.entries().size());
}

}  // namespace
}  // namespace brov::world
