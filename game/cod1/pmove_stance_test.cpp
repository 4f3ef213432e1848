/*
 * Runs the stance, prone, ladder and jump steps over small collision worlds built in memory and
 * checks what each leaves in the player state, the event list and the turn requests. A test builds
 * a room, takes a trace context that points into it, prepares a player, calls one step and
 * compares the results. The room must outlive its context. Where the rules are shared, a test
 * repeats the same case for each variant with a fresh player; where they differ, the expected
 * value depends on the variant. Only the last test goes through the whole move; the others call
 * the steps directly.
 */
#include "game/cod1/pmove_stance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "game/cod1/pmove_core.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

#include "game/cod1/pmove_testing.h"

namespace brov::game::cod1 {
namespace {

using math::Vec3;

// By the step header, 0 is CoD1 1.1 and 2 is United Offensive; 1 is CoD1 1.5. The split that
// matters most below is zero against nonzero: `Cod1Steps::view_height`, for one, does nothing for
// variant 0.
constexpr std::uint8_t STANCE_VARIANTS[] = {0, 1, 2};

world::CollisionWorld stance_room(const std::vector<tools::RoomBrush>& brushes = {}) {
    return world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
}

// Keeps only the address of `w`, so the world has to be a named object that lives as long as the
// context. A room built in the argument itself would be gone after the full expression. Bodies,
// the entity to pass and the touch list keep their defaults unless a test sets them.
world::TraceContext stance_context(const world::CollisionWorld& w) {
    world::TraceContext c;
    c.world = &w;
    return c;
}

// Players stand one unit above the floor, as a box resting on it tests
// solid in place.
constexpr float FLOOR = 1.0f;

// A ceiling `height` units above the players' feet.
tools::RoomBrush ceiling_at(float height) { return {{-256, -256, FLOOR + height}, {256, 256, 256}, 1, {}}; }

// Long past its last jump, so a jump is allowed at once.
PlayerMoveState standing_jump_ready(const Vec3& origin, std::uint8_t variant) {
    PlayerMoveState s = standing_player(origin, variant);
    s.ms_since_jump = 1000.0f;
    return s;
}

// All three eye heights are set to the prone 11, so the player has settled and no eye transition
// is left to run when the test starts. The jump time comes from `standing_jump_ready`.
PlayerMoveState lying(const Vec3& origin, std::uint8_t variant) {
    PlayerMoveState s = standing_jump_ready(origin, variant);
    s.stance = Stance::Prone;
    s.view_height_current = 11.0f;
    s.view_height_target = 11.0f;
    s.view_height_lerp_target = 11.0f;
    return s;
}

// ---------------------------------------------------------------------------
// Stance

TEST(Stance, StandingUpFromProneUnderALowCeiling) {
    struct Case {
        float ceiling;
        Stance stance;
        MoveEvents events;
    };
    // No button is pressed, so the prone player asks to stand. The ceilings lie at z = 61, 46 and
    // 201 over feet at z = 1. Under 60 units of room he gets up only as far as a crouch and no
    // event is raised; under 45 he stays prone and that refusal is reported; under 200 he stands.
    const Case cases[] = {
        {60.0f, Stance::Crouch, {}},
        {45.0f, Stance::Prone, {{EV_STANCE_FORCE_PRONE, 0}}},
        {200.0f, Stance::Stand, {}},
    };
    for (const Case& k : cases) {
        const world::CollisionWorld w = stance_room({ceiling_at(k.ceiling)});
        const world::TraceContext c = stance_context(w);
        for (const std::uint8_t variant : STANCE_VARIANTS) {
            SCOPED_TRACE(::testing::Message() << k.ceiling << " " << int(variant));
            PlayerMoveState s = lying({0, 0, FLOOR}, variant);
            MoveCommand cmd;
            MoveEvents events;
            pm_check_stance_cod1(s, cmd, c, 0.05f, events);
            EXPECT_EQ(s.stance, k.stance);
            EXPECT_EQ(events, k.events);
            // `ducked` goes with the crouch alone. A player kept prone has it false, although he
            // is lower than a crouching one.
            EXPECT_EQ(s.ducked, k.stance == Stance::Crouch);
        }
    }
}

TEST(Stance, ARefusedProneRaisesItsEventOnEveryMoveUnlessWbutton1) {
    // Against the west wall the body, which lies behind the view, has no room.
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        for (const bool ducked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << ducked);
            PlayerMoveState s = standing_jump_ready({-240, 0, FLOOR}, variant);
            s.ducked = ducked;
            s.stance = ducked ? Stance::Crouch : Stance::Stand;
            const std::int32_t want = ducked ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND;
            MoveEvents events;
            // The same player and event list go through all four moves. Moves 0 and 1 each push an
            // event, moves 2 and 3 carry `wbutton1` and push none, so exactly two events remain,
            // while `deploy_refused` is set after all four.
            for (int move = 0; move < 4; ++move) {
                // Made anew for each move because the stance check takes the command by mutable
                // reference, and a change it made would otherwise carry into the next move.
                MoveCommand cmd;
                cmd.prone_pressed = true;
                // The ducked player keeps crouch pressed while he asks for prone, so the refusal
                // expected for him is the crouch event and not the stand event.
                cmd.crouch_pressed = ducked;
                cmd.wbutton1 = move >= 2;
                pm_check_stance_cod1(s, cmd, c, 0.05f, events);
                EXPECT_TRUE(s.deploy_refused);
                EXPECT_NE(s.stance, Stance::Prone);
            }
            EXPECT_EQ(events, (MoveEvents{{want, 0}, {want, 0}}));
        }
    }
}

TEST(Stance, ProneFitsInOpenRoom) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        PlayerMoveState s = standing_jump_ready({0, 0, FLOOR}, variant);
        MoveCommand cmd;
        cmd.prone_pressed = true;
        MoveEvents events;
        pm_check_stance_cod1(s, cmd, c, 0.05f, events);
        EXPECT_EQ(s.stance, Stance::Prone);
        EXPECT_TRUE(events.empty());
        EXPECT_FALSE(s.deploy_refused);
        // The floor is flat, so going prone must leave the torso level.
        EXPECT_FLOAT_EQ(s.torso_pitch, 0.0f);
    }
}

TEST(ViewHeight, Cod15FollowsTheCurvesToTheStanceHeight) {
    PlayerMoveState s = standing_jump_ready({0, 0, 0}, 1);
    s.view_height_target = 40.0f;
    // The first call only starts the transition: the eye is still at 60 afterwards, and these 50
    // ms do not count toward the 200.
    pm_update_view_height_cod1(s, 50);
    EXPECT_TRUE(s.view_height_lerp);
    EXPECT_TRUE(s.view_height_lerp_down);
    EXPECT_EQ(s.view_height_current, 60.0f);
    // 50 of 200 ms: 25 percent, between 4: 58.5 and 30: 56.
    pm_update_view_height_cod1(s, 50);
    // The 25 percent reached lies 21 of the 26 percent from the curve point at 4 to the one at 30,
    // so the eye is at 58.5 − 2.5 × 21/26, about 56.48.
    EXPECT_FLOAT_EQ(s.view_height_current, 58.5f + (56.0f - 58.5f) * (21.0f / 26.0f));
    // 50 + 150 ms makes the full 200, which must put the eye exactly on the target and end the
    // transition.
    pm_update_view_height_cod1(s, 150);
    EXPECT_FALSE(s.view_height_lerp);
    EXPECT_EQ(s.view_height_current, 40.0f);
}

TEST(ViewHeight, Cod11ReachesTheCrouchedHeightIn150Milliseconds) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    PlayerMoveState s = standing_jump_ready({0, 0, 0}, 0);
    // The transition's target starts at the standing 60, so the crouch pressed below is a change
    // of target.
    s.view_height_lerp_target = 60.0f;
    MoveCommand cmd;
    cmd.crouch_pressed = true;
    MoveEvents events;
    std::vector<float> heights;
    for (int i = 0; i < 5; ++i) {
        // For variant 0 the stance check itself moves the eye, so `pm_update_view_height_cod1` is
        // not called here. The first of the five moves starts the transition and the three after
        // it cover its 150 ms.
        pm_check_stance_cod1(s, cmd, c, 0.05f, events);
        heights.push_back(s.view_height_current);
    }
    // Start, 33 percent, 66 percent, then the target.
    EXPECT_EQ(heights[0], 60.0f);
    EXPECT_GT(heights[1], heights[2]);
    EXPECT_EQ(heights[3], 40.0f);
    EXPECT_EQ(heights[4], 40.0f);
    EXPECT_FALSE(s.view_height_lerp);
    EXPECT_TRUE(s.ducked);
}

// ---------------------------------------------------------------------------
// Prone direction and pitch

constexpr float DEG = 0.017453292519943295f;

TEST(ProneDirection, AViewTurned100DegreesIsHeldAt85FromTheBody) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        PlayerMoveState s = lying({0, 0, FLOOR}, variant);
        s.prone_direction = 0.0f;
        s.yaw_radians = 100.0f * DEG;
        // Both yaws are equal, so the step sees a view that already stands at 100 degrees and not
        // one that turns there during this move.
        s.prev_yaw_radians = s.yaw_radians;
        pm_update_prone_direction_cod1(s, MoveCommand{}, c, 0.05f);
        // The body turns at most 55 degrees a second toward the view.
        EXPECT_NEAR(s.prone_direction, 2.75f, 0.01f);
        ASSERT_TRUE(s.turns.report_yaw.has_value());
        // The cap is measured from the body after its turn: 55 degrees a second for 0.05 s is
        // 2.75, so the view is held at 87.75.
        EXPECT_NEAR(*s.turns.report_yaw, s.prone_direction + 85.0f, 0.01f);
        // Variant 0 gives the correction in degrees, the others in 16-bit angle units, 65536 to
        // the full circle or about 182.04 a degree. The signed cast turns a value in the upper
        // half of the range back into a negative angle: −12.25 degrees is about −2230 units. One
        // unit is about 0.0055 degrees, well inside the 0.02 tolerance below.
        const float rest = variant == 0 ? s.turns.yaw_delta
                                        : static_cast<std::int16_t>(*s.turns.yaw_units) / 182.04444885253906f;
        // CoD1 1.1 sends what the view was past the cap before the body
        // turned, the later variants what it is past the turned body.
        EXPECT_NEAR(rest, variant == 0 ? -15.0f : -(100.0f - 85.0f - s.prone_direction), 0.02f);
        // The state's own yaw must follow the reported one, so later steps of the same move work
        // with the held view.
        EXPECT_NEAR(s.yaw_radians, *s.turns.report_yaw * DEG, 1e-5f);
        EXPECT_FALSE(s.deploy_refused);
    }
}

TEST(ProneDirection, TheViewPitchStaysWithin45OfTheTorso) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    struct Case {
        float view_pitch, torso_pitch;
        std::optional<float> held;
    };
    // The limit moves with the torso: a torso at 20 allows a view down to 65, so a view at 80 is
    // turned back by 15. A view at 30 over a level torso is within the limit, and then neither a
    // report nor a delta may appear.
    const Case cases[] = {{60, 0, 45}, {-70, 0, -45}, {30, 0, std::nullopt}, {80, 20, 65}};
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << k.view_pitch);
            PlayerMoveState s = lying({0, 0, FLOOR}, variant);
            s.prone_torso_pitch = k.torso_pitch;
            // The state holds the view pitch negated and in radians, while the turn requests use
            // degrees with down as positive; hence the sign change here and in the last check.
            s.pitch_radians_neg = -k.view_pitch * DEG;
            pm_update_prone_direction_cod1(s, MoveCommand{}, c, 0.05f);
            if (!k.held) {
                EXPECT_FALSE(s.turns.report_pitch.has_value());
                EXPECT_EQ(s.turns.pitch_delta, 0.0f);
                continue;
            }
            ASSERT_TRUE(s.turns.report_pitch.has_value());
            EXPECT_NEAR(*s.turns.report_pitch, *k.held, 0.01f);
            EXPECT_NEAR(s.turns.pitch_delta, *k.held - k.view_pitch, 0.01f);
            EXPECT_NEAR(s.pitch_radians_neg, -*s.turns.report_pitch * DEG, 1e-6f);
        }
    }
}

TEST(PronePitch, On20DegreeSlopeThePitchesReach20After029Seconds) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        // Lying and looking down the slope, which falls toward +x.
        PlayerMoveState s = lying({0, 0, FLOOR}, variant);
        // The normal leans toward +x, so the ground falls that way. Only this field describes the
        // slope; the room's floor stays flat, and the fit test traces against that.
        s.ground_normal = {std::sin(20.0f * DEG), 0.0f, std::cos(20.0f * DEG)};
        MoveEvents events;
        // Ten moves of 29 ms are 0.29 s. After nine, at 0.261 s, both pitches must still be under
        // 19, and after ten both must be at 20. At a steady rate from level that leaves about 69
        // to 73 degrees a second, so a changed rate fails on one side or the other.
        for (int i = 1; i <= 10; ++i) {
            pm_update_prone_pitch_cod1(s, c, 0.029f, events);
            if (i == 9) {
                EXPECT_LT(s.prone_direction_pitch, 19.0f);
                EXPECT_LT(s.prone_torso_pitch, 19.0f);
            }
        }
        EXPECT_NEAR(s.prone_direction_pitch, 20.0f, 0.01f);
        EXPECT_NEAR(s.prone_torso_pitch, 20.0f, 0.01f);
        // The player is on the ground and fits throughout, so tilting the body must not raise a
        // stance event.
        EXPECT_TRUE(events.empty());
    }
}

TEST(PronePitch, APronePlayerPushedOffALedgeIsForcedToCrouch) {
    // The ledge he fell from is behind him, where his legs lie.
    const world::CollisionWorld w = stance_room({{{-200, -64, 0}, {-16, 64, 40}, 1, {}}});
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        PlayerMoveState s = lying({0, 0, 20}, variant);
        // The refusal applies to a body in the air, so the player has to be off the ground for the
        // event to be raised.
        s.on_ground = false;
        s.ground_plane = false;
        MoveEvents events;
        pm_update_prone_pitch_cod1(s, c, 0.05f, events);
        EXPECT_EQ(events, (MoveEvents{{EV_STANCE_FORCE_CROUCH, 0}}));
        EXPECT_TRUE(s.deploy_refused);
        // Clear of the ledge he still fits.
        PlayerMoveState away = lying({100, 0, 20}, variant);
        away.on_ground = false;
        MoveEvents none;
        pm_update_prone_pitch_cod1(away, c, 0.05f, none);
        EXPECT_TRUE(none.empty());
    }
}

TEST(VectorPitch, DegreesBelowTheHorizon) {
    struct Case {
        Vec3 v;
        float want;
    };
    // Angles above the horizon wrap into [0, 360): {0, 1, 1} points 45 degrees up and gives 315,
    // not −45. The zero vector has no direction and gives 90, the same as straight down.
    const Case cases[] = {{{1, 0, 0}, 0}, {{1, 0, -1}, 45}, {{0, 1, 1}, 315}, {{0, 0, 1}, 270}, {{0, 0, -1}, 90},
                          {{0, 0, 0}, 90}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.v[0] << " " << k.v[1] << " " << k.v[2]);
        EXPECT_FLOAT_EQ(vector_pitch_deg(k.v), k.want);
    }
}

// ---------------------------------------------------------------------------
// Ladders

// A ladder face at x = 30, facing −x.
tools::RoomBrush ladder_wall() { return {{30, -64, 0}, {60, 64, 200}, 1, {}, 8u}; }

TEST(Ladder, FoundAt8UnitsOnTheGroundAnd30InTheAir) {
    const world::CollisionWorld w = stance_room({ladder_wall()});
    const world::TraceContext c = stance_context(w);
    // The positions come in pairs one unit to either side of the reach, 14 and 12 around 13 on the
    // ground, −8 and −10 around −9 in the air. The last two rows set the wait after a jump the
    // same way: 299 ms is too soon, 300 is enough. The airborne rows have no forward input, which
    // only the ground case needs.
    struct Case {
        float x;
        bool on_ground;
        float forward;
        float ms_since_jump;
        bool found;
    };
    // The ladder trace's box reaches 9 units ahead of the origin.
    const Case cases[] = {
        {14, true, 1, 1000, true},    // 30 − 9 − 8 = 13 < 14
        {12, true, 1, 1000, false},
        {14, true, 0, 1000, false},   // on the ground only when walking into it
        {-8, false, 0, 1000, true},   // 30 − 9 − 30 = −9 < −8
        {-10, false, 0, 1000, false},
        {10, false, 0, 299, false},   // just after a jump
        {10, false, 0, 300, true},
    };
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << k.x << " " << k.on_ground << " " << k.forward
                                            << " " << k.ms_since_jump);
            PlayerMoveState s = standing_jump_ready({k.x, 0, FLOOR}, variant);
            s.on_ground = k.on_ground;
            s.ms_since_jump = k.ms_since_jump;
            MoveCommand cmd;
            cmd.forward = k.forward;
            const std::optional<Vec3> n = pm_check_ladder_cod1(s, cmd, c);
            EXPECT_EQ(n.has_value(), k.found);
            EXPECT_EQ(s.on_ladder, k.found);
            if (k.found) {
                // The normal points from the ladder toward the player. The climb, the yaw cap and
                // the jump off the ladder all work from this vector.
                EXPECT_EQ(s.ladder_vec, (Vec3{-1, 0, 0}));
            }
        }
    }
}

TEST(Ladder, NotWhileProneAndNotOnAPlainWall) {
    // The same box as `ladder_wall` without its last field, so that field alone makes the
    // difference between a wall and a ladder.
    const world::CollisionWorld plain = stance_room({{{30, -64, 0}, {60, 64, 200}, 1, {}}});
    const world::CollisionWorld ladder = stance_room({ladder_wall()});
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        // At x = 14 and walking forward a ladder would be in reach, so the refusals below come
        // from the plain wall and from the prone stance, not from the distance.
        PlayerMoveState s = standing_jump_ready({14, 0, FLOOR}, variant);
        MoveCommand cmd;
        cmd.forward = 1.0f;
        EXPECT_FALSE(pm_check_ladder_cod1(s, cmd, stance_context(plain)).has_value());
        PlayerMoveState low = lying({14, 0, FLOOR}, variant);
        EXPECT_FALSE(pm_check_ladder_cod1(low, cmd, stance_context(ladder)).has_value());
    }
}

// A thread that asked over a level without ladders still finds one on the
// next level that has it, and the other way round, however they alternate;
// a copy of a level is a level of its own.
TEST(Ladder, FoundOnEachLevelThatHasOneWhateverTheLevelAskedBefore) {
    const world::CollisionWorld plain = stance_room({{{30, -64, 0}, {60, 64, 200}, 1, {}}});
    const world::CollisionWorld ladder = stance_room({ladder_wall()});
    // The copy has the same content at another address, so an answer remembered for one world must
    // not be lost or mixed up when the other is asked.
    const world::CollisionWorld ladder_copy = ladder;
    // The order covers a change in both directions, the same level twice in a row, and the step
    // from the copy to its original.
    const world::CollisionWorld* const order[] = {&plain,       &ladder, &plain, &plain,
                                                  &ladder_copy, &ladder, &plain};
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        // Each run on a thread of its own, which has asked about no level
        // before its first.
        std::vector<bool> found;
        // The thread is joined within the same statement, so what the lambda captures by reference
        // stays alive while it runs, and `found` is complete before it is compared.
        std::thread([&] {
            for (const world::CollisionWorld* w : order) {
                PlayerMoveState s = standing_jump_ready({14, 0, FLOOR}, variant);
                MoveCommand cmd;
                cmd.forward = 1.0f;
                found.push_back(pm_check_ladder_cod1(s, cmd, stance_context(*w)).has_value() && s.on_ladder);
            }
        }).join();
        EXPECT_EQ(found, (std::vector<bool>{false, true, false, false, true, true, false})) << int(variant);
    }
}

// A collecting check over a level without ladders still leaves what its
// trace leaves: variants 1 and 2 touch a body the trace starts in and ignore
// bodies from then on; a body out of the trace's way is not touched.
TEST(Ladder, ACollectingCheckTouchesABodyItStartsInOnALevelWithoutLadders) {
    const world::CollisionWorld w = stance_room();
    struct Case {
        float body_x;
        bool touched;
    };
    // The body is 30 units wide. At 4 it overlaps the player standing at x = 0; at 100 it begins
    // at x = 85, far beyond the few units the ladder check looks ahead.
    const Case cases[] = {{4, true}, {100, false}};
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << k.body_x);
            const world::EntityShape body{5, {k.body_x, 0, FLOOR}, {-15, -15, 0}, {15, 15, 70},
                                          world::CONTENTS_BODY};
            world::TouchList touches;
            world::TraceContext c = stance_context(w);
            c.shapes = std::span<const world::EntityShape>(&body, 1);
            // The player is entity 0 and the body is entity 5, so the trace passes over the player
            // but not over the body.
            c.pass_entity = 0;
            c.touches = &touches;
            PlayerMoveState s = standing_jump_ready({0, 0, FLOOR}, variant);
            MoveCommand cmd;
            cmd.forward = 1.0f;
            EXPECT_FALSE(pm_check_ladder_cod1(s, cmd, c).has_value());
            // Variant 0 touches nothing and goes on seeing bodies, even when the trace starts
            // inside one.
            const bool rule = variant != 0 && k.touched;
            const std::vector<std::uint32_t> expected = rule ? std::vector<std::uint32_t>{5}
                                                             : std::vector<std::uint32_t>{};
            EXPECT_EQ(touches.entities(), expected);
            // The switch to ignoring bodies has to come together with the touch. It stays in the
            // touch list, so traces that share the list later depend on it.
            EXPECT_EQ(touches.bodies_ignored(), rule);
        }
    }
}

TEST(Ladder, AYawCapOf45StopsA90DegreeTurnAt45) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        for (const float turn : {90.0f, -90.0f, 30.0f}) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << turn);
            PlayerMoveState s = standing_jump_ready({0, 0, 100}, variant);
            s.on_ground = false;
            s.on_ladder = true;
            s.ladder_vec = {-1, 0, 0};  // facing the ladder is yaw 0
            s.ladder_yaw_cap = 45;
            s.yaw_radians = turn * DEG;
            pm_ladder_yaw_cap_cod1(s, c);
            if (std::fabs(turn) <= 45.0f) {
                EXPECT_FALSE(s.turns.report_yaw.has_value());
                continue;
            }
            ASSERT_TRUE(s.turns.report_yaw.has_value());
            // The report is an absolute yaw in [0, 360), so a turn to the right is held at 315 and
            // not at −45. The delta is signed and leads back to the cap: −45 from a view at 90,
            // +45 from one at −90.
            EXPECT_NEAR(*s.turns.report_yaw, turn > 0 ? 45.0f : 315.0f, 0.01f);
            EXPECT_NEAR(s.turns.yaw_delta, turn > 0 ? -45.0f : 45.0f, 0.01f);
        }
    }
}

TEST(Ladder, ClimbingForwardRisesAndAJumpLeavesTheLadder) {
    const world::CollisionWorld w = stance_room({ladder_wall()});
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        Cod1Steps steps;
        PlayerMoveState s = standing_jump_ready({14, 0, 40}, variant);
        s.on_ground = false;
        s.ground_plane = false;
        s.on_ladder = true;
        s.ladder_vec = {-1, 0, 0};
        MoveCommand cmd;
        cmd.forward = 1.0f;
        MoveEvents events;
        pm_ladder_move_cod1(steps, s, cmd, s.ladder_vec, c, 0.05f, events);
        EXPECT_GT(s.velocity[2], 0.0f);
        EXPECT_GT(s.origin[2], 40.0f);
        // A fresh command without forward input, so the motion checked below comes from the jump
        // and not from climbing.
        MoveCommand jump;
        jump.up_pressed = true;
        // The same player goes on from the climb. He is put back on the ladder with the wait after
        // a jump long over, so that the second call takes the jump branch.
        s.ms_since_jump = 1000.0f;
        s.on_ladder = true;
        pm_ladder_move_cod1(steps, s, jump, s.ladder_vec, c, 0.05f, events);
        EXPECT_FALSE(s.on_ladder);
        // `pm_ladder_move_cod1` resets the time after its air move, so the value is exactly zero
        // and does not include this move's 50 ms.
        EXPECT_EQ(s.ms_since_jump, 0.0f);
        // Looking at the ladder, the jump pushes off it.
        EXPECT_LT(s.velocity[0], 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Jump

TEST(Jump, RefusedWithin500MillisecondsOfTheLastJump) {
    // 499 is refused and 499.5 is allowed, so the limit is "more than 499", which for whole
    // milliseconds means 500 or later.
    for (const float since : {0.0f, 499.0f, 499.5f}) {
        SCOPED_TRACE(since);
        PlayerMoveState s = standing_jump_ready({0, 0, 0}, 1);
        s.ms_since_jump = since;
        MoveCommand cmd;
        cmd.up_pressed = true;
        MoveEvents events;
        EXPECT_EQ(pm_check_jump_cod1(s, cmd, std::nullopt, events), since > 499.0f);
    }
}

TEST(Jump, SpeedEventAndSpread) {
    struct Case {
        std::uint8_t variant;
        bool slowdown;
        std::int32_t pm_time;
        float speed;
    };
    // The slowdown divides the squared speed: 62400 / 2.5 is 24960, a jump at about 158 instead of
    // 249.8. It needs both the flag and a low enough `pm_time`; at 1900 the full speed is back.
    const Case cases[] = {
        {0, false, 0, std::sqrt(62400.0f)},
        {1, false, 0, std::sqrt(62400.0f)},
        {2, false, 0, std::sqrt(62400.0f)},
        {1, true, 1800, std::sqrt(static_cast<float>(62400.0 / 2.5))},
        {1, true, 1900, std::sqrt(62400.0f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << int(k.variant) << " " << k.pm_time);
        PlayerMoveState s = standing_jump_ready({0, 0, 10}, k.variant);
        s.jump_slowdown = k.slowdown;
        s.pm_time = k.pm_time;
        // The surface type sits in the bits from 20 up. Type 3 here must choose the event
        // `EV_JUMP_DEFAULT + 3`.
        s.ground_surface_flags = 3u << 20;
        s.aim_spread_scale = 200.0f;
        MoveCommand cmd;
        cmd.up_pressed = true;
        cmd.forward = -1.0f;
        MoveEvents events;
        ASSERT_TRUE(pm_check_jump_cod1(s, cmd, std::nullopt, events));
        // Compared exactly, without a tolerance, because the client predicts the same jump and a
        // difference in the last bit would already be a disagreement.
        EXPECT_EQ(s.velocity[2], k.speed);
        EXPECT_EQ(events, (MoveEvents{{EV_JUMP_DEFAULT + 3, 0}}));
        EXPECT_EQ(s.aim_spread_scale, 255.0f);
        EXPECT_FALSE(s.on_ground);
        EXPECT_TRUE(s.jump_held);
        EXPECT_EQ(s.legs_event.kind, PendingJump::IgnoresLock);
        // The backward flag follows the command's forward input, which is −1 here.
        EXPECT_TRUE(s.legs_event.backward);
        // From an origin at z = 10, variant 0 records a peak 39 units above it, while the later
        // variants record the height of the take-off itself.
        EXPECT_EQ(s.jump_peak, k.variant == 0 ? 49.0f : 10.0f);
    }
    // Pins the single-precision result itself, as the table above gets its expected speeds from
    // the same `std::sqrt` and would move along with it.
    EXPECT_EQ(std::sqrt(62400.0f), 249.79993f);
}

TEST(Jump, HeldJumpClearsTheButtonAndLowStancesRefuse) {
    PlayerMoveState s = standing_jump_ready({0, 0, 0}, 1);
    s.jump_held = true;
    MoveCommand cmd;
    cmd.up_pressed = true;
    MoveEvents events;
    EXPECT_FALSE(pm_check_jump_cod1(s, cmd, std::nullopt, events));
    // A button still held from the last jump is also cleared in the command, so steps that read
    // the command later in the move do not see a jump request.
    EXPECT_FALSE(cmd.up_pressed);
    for (const float target : {40.0f, 11.0f}) {
        PlayerMoveState low = standing_jump_ready({0, 0, 0}, 2);
        // Only the eye target is lowered, to the crouched 40 and the prone 11; the stance stays as
        // the helper left it. The refusal therefore depends on the target height, even while the
        // eye itself is still on its way.
        low.view_height_target = target;
        MoveCommand up;
        up.up_pressed = true;
        EXPECT_FALSE(pm_check_jump_cod1(low, up, std::nullopt, events));
    }
    EXPECT_TRUE(events.empty());
}

TEST(Cod1Steps, AJumpThroughTheWholeMoveLeavesTheGround) {
    const world::CollisionWorld w = stance_room();
    const world::TraceContext c = stance_context(w);
    for (const std::uint8_t variant : STANCE_VARIANTS) {
        SCOPED_TRACE(int(variant));
        Cod1Steps steps;
        ClientMoveCod1 client;
        client.ps = standing_jump_ready({0, 0, 0}, variant);
        UserCmdCod1 u;
        // The command's time, 50 ms, matches the 0.05 s passed to the move, and the client must
        // record it as the time of the jump.
        u.server_time = 50;
        u.up_move = 127;
        pmove_cod1(steps, client, u, 0.05f, &c, weapon::WeaponTable(1));
        EXPECT_TRUE(client.ps.jumped);
        EXPECT_GT(client.ps.origin[2], 0.0f);
        EXPECT_EQ(client.jump_time, 50);
    }
}

}  // namespace
}  // namespace brov::game::cod1
