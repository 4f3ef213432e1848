/*
 * Checks the movement code from single helpers up to whole user commands: a test builds a room,
 * sets a player state by hand, runs one step or a full move and compares the fields that are left.
 * Small helpers at the top make the world, the trace context that borrows it and the command.
 * RecordingMoveSteps is handed to the move as its set of steps; it logs their names, so call order
 * can be compared, and its watch hook reads the state in mid-move. Trace tapes either record the
 * traces a move makes or answer them in place of the world, which pins down which traces are made
 * and in what order.
 */
#include "game/cod1/pmove.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/movement/lean.h"
#include "game/cod1/move_slices.h"
#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_testing.h"
#include "math/x87.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/trace_tape.h"

namespace brov::game::cod1 {
namespace {

using math::Vec3;

// Values for PlayerMoveState::variant. Several expectations below split on variant == 0 and want 1
// and 2 to agree. The variant belongs to the player state and is set independently of the
// collision flavour.
constexpr std::uint8_t VARIANTS[] = {0, 1, 2};
// Values for set_collision_variant, which is a property of the world and not of the player. Tests
// that loop over this and VARIANTS run all nine pairs, so neither setting can lean on the other.
constexpr std::uint8_t FLAVOURS[] = {0, 1, 2};
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The floor of the plain room is at z = 0 and its wall on the low x side at x = -256, which the
// start positions below count on. The world is returned by value, so give it a name before passing
// it to context_in.
world::CollisionWorld room(const std::vector<tools::RoomBrush>& brushes = {}, std::uint8_t flavour = 0) {
    world::CollisionWorld w = world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
    w.set_collision_variant(flavour);
    return w;
}

// The context keeps the address of the world, a view of the shapes and the tape pointer, and
// copies none of them. All three must outlive it. A temporary world would bind to the reference
// here and leave a dangling pointer once the full expression ends.
world::TraceContext context_in(const world::CollisionWorld& w, std::span<const world::EntityShape> shapes = {},
                               world::TraceTape* tape = nullptr) {
    world::TraceContext c;
    c.world = &w;
    c.shapes = shapes;
    c.tape = tape;
    return c;
}

PlayerMoveState standing(const Vec3& origin, std::uint8_t variant) { return standing_player(origin, variant); }

// Buttons, angles and up_move keep their defaults, so a test that needs them sets them afterwards.
// Move loops pass times 50 apart to go with a frame time of 0.05. Full input is 127, the largest
// value of the signed byte.
UserCmdCod1 usercmd(std::int32_t time, std::int8_t forward = 0, std::int8_t right = 0) {
    UserCmdCod1 u;
    u.server_time = time;
    u.forward_move = forward;
    u.right_move = right;
    return u;
}

// Leaves contents, solid, dead and frozen at their defaults; tests that depend on one of these set
// it after the call.
ClientMoveCod1 client_at(const Vec3& origin, std::uint8_t variant, brov::cod1::LifeState life_state = brov::cod1::LifeState::Playing) {
    ClientMoveCod1 client;
    client.ps = standing(origin, variant);
    client.life_state = life_state;
    return client;
}

// A NaN or an infinity of either sign in one component is enough to make this false.
bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Leaves out the vertical part, so gravity or a small settling onto the floor doesn't disturb the
// speed checks.
float horizontal_speed(const PlayerMoveState& s) { return std::hypot(s.velocity[0], s.velocity[1]); }

// ---------------------------------------------------------------------------
// Entry and record

// Views that share a pitch or a yaw with many others, both zeros, a NaN,
// and every mode, asked in a seeded order so that kept answers meet in
// their slots and replace each other: each answer is the fresh one, bit
// for bit, and with modes 0 and 1 the rows of the view's axis.
TEST(MoveAngleVectors, AKeptAnswerIsTheOneItsViewAndModeGive) {
    // The fixed seed gives the same draws on each run with one standard library. The engine's
    // output is laid down by the standard but that of the distribution is not, so another library
    // may visit other angles.
    std::mt19937 rng(0xa7e5);
    // The range goes past a whole turn (about 6.283 radians) on both sides, so angles that name
    // the same direction with different bits also occur.
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f);
    const float pitches[] = {0.0f, -0.0f, 0.25f, angle(rng), angle(rng), NaN};
    std::vector<std::array<float, 2>> views;
    for (const float pitch : pitches) {
        // Six pitches with 60 yaws each give 360 views. The first two yaws of each block are the
        // two zeros, which compare equal as floats but differ in their bits, so a lookup that
        // compares by value could mix them up.
        for (int k = 0; k < 60; ++k) views.push_back({pitch, k == 0 ? -0.0f : k == 1 ? 0.0f : angle(rng)});
    }
    // The yaws of the first pitch again under every other pitch.
    for (std::size_t k = 0; k < 60; ++k) {
        // The first 60 views belong to pitches[0], so p starts at 1 and adds 300 more, 660 in all.
        // The yaw is copied into a temporary before push_back can reallocate, which is why reading
        // from the growing vector here is fine.
        for (std::size_t p = 1; p < std::size(pitches); ++p) views.push_back({pitches[p], views[k][1]});
    }
    // Comparing bit patterns lets a NaN match itself and tells -0 from +0. A float comparison
    // would get both the other way round: the NaN views would fail and a wrong sign of zero would
    // pass.
    const auto bits = [](const std::array<Vec3, 2>& axes) {
        std::array<std::uint32_t, 6> b{};
        for (std::size_t row = 0; row < 2; ++row) {
            for (std::size_t i = 0; i < 3; ++i) b[row * 3 + i] = std::bit_cast<std::uint32_t>(axes[row][i]);
        }
        return b;
    };
    // 660 views in 3 modes make 1980 combinations, so 20000 draws ask for each about ten times on
    // average, with other views in between.
    for (int n = 0; n < 20000; ++n) {
        const std::array<float, 2>& view = views[rng() % views.size()];
        const auto mode = static_cast<std::uint8_t>(rng() % 3);
        PlayerMoveState s;
        s.pitch_radians_neg = view[0];
        s.yaw_radians = view[1];
        // Computed without the kept answers and from the same state, so it is the reference for
        // the call that may use them.
        const std::array<Vec3, 2> want = fresh_move_angle_vectors(s, mode);
        ASSERT_EQ(bits(move_angle_vectors(s, mode)), bits(want)) << view[0] << " " << view[1] << " " << int{mode};
        // Mode 2 is only held to the fresh answer. For modes 0 and 1 the fresh answer is itself
        // checked against the axis, so a mistake shared by both functions would show. The state
        // stores the pitch negated, hence the second minus sign.
        if (mode != 2) {
            const math::Axis axis = math::radians_to_axis(-view[0], view[1], 0.0f);
            ASSERT_EQ(bits(want), bits({axis[0], axis[1]}));
        }
    }
}

// The low byte is the half width, the next the depth below the origin, and the third the height
// plus 32. For 15, 0 and 70 that is 15, then 1 because a depth of 0 is raised to 1, then 70 + 32 =
// 102 = 0x66, which gives 0x0066010F. The third case has a real depth of 8 and 16 + 32 = 48 =
// 0x30.
TEST(PackSolidBounds, PacksWidthDepthAndHeight) {
    struct Case {
        Vec3 mins, maxs;
        std::uint32_t want;
    };
    const Case cases[] = {
        {{-15, -15, 0}, {15, 15, 70}, 0x0066010Fu},
        {{-15, -15, 0}, {15, 15, 30}, 0x003E010Fu},
        {{-8, -8, -8}, {8, 8, 16}, 0x00300808u},
        {{-15, -15, 0}, {15, 15, 50}, 15u | 1u << 8 | 82u << 16},
        // A NaN height counts as 0; a deep box is held at 255.
        {{-15, -15, 0}, {15, 15, NaN}, 15u | 1u << 8 | 32u << 16},
        {{-15, -15, -1000}, {15, 15, 1000}, 15u | 255u << 8 | 255u << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(pack_solid_bounds(c.mins, c.maxs), c.want);
    }
}

// Contents with either bit of 0x2000001 give a packed box and others give 0. The box follows the
// stance: stance 1 is 50 high, so the value is 82 << 16 | 1 << 8 | 15.
TEST(PmoveCod1, SolidValueFollowsStanceOnlyForBodiesAndSolids) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    const weapon::WeaponTable weapons(1);
    // Indexed by the numeric value of the stance, so the order of these heights has to follow the
    // order of the enum.
    const std::uint32_t heights[] = {70, 50, 30};
    for (std::uint8_t stance = 0; stance < 3; ++stance) {
        for (const std::uint32_t contents : {0x2000000u, 0x1u, 0x4u, 0u}) {
            SCOPED_TRACE(::testing::Message() << int(stance) << " " << contents);
            RecordingMoveSteps steps;
            ClientMoveCod1 client = client_at({0, 0, 0}, 0);
            client.ps.stance = static_cast<Stance>(stance);
            client.contents = contents;
            // A value that neither outcome can produce, so a move that forgot to write solid fails
            // in the zero cases too.
            client.solid = 77;
            pmove_cod1(steps, client, usercmd(50), 0.05f, &c, weapons);
            const bool solid = (contents & 0x2000001u) != 0;
            EXPECT_EQ(client.solid, solid ? (heights[stance] + 32) << 16 | 1u << 8 | 15u : 0u);
        }
    }
}

// The client is set up so that a move would show: it hangs 30 units above the floor, presses
// forward, and its contents would get a packed box in place of 12345. An unchanged solid and
// origin and an empty step log together prove the return comes before any of that work.
TEST(PmoveCod1, IntermissionReturnsAtOnce) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    RecordingMoveSteps steps;
    ClientMoveCod1 client = client_at({0, 0, 30}, 1, brov::cod1::LifeState::Intermission);
    client.contents = 0x2000000u;
    client.solid = 12345;
    const MoveEvents events = pmove_cod1(steps, client, usercmd(50, 127), 0.05f, &c, weapon::WeaponTable(1));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(steps.log.empty());
    EXPECT_EQ(client.solid, 12345u);
    EXPECT_EQ(client.ps.origin, (Vec3{0, 0, 30}));
}

// Button bit 2 holds the player still while the view keeps following the command. Only x and y are
// checked for the position, so settling on the floor is allowed.
TEST(PmoveCod1, FreezeBitTurnsTheViewButKeepsThePlayerInPlace) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        RecordingMoveSteps steps;
        ClientMoveCod1 client = client_at({0, 0, 0}, variant);
        for (int i = 1; i <= 3; ++i) {
            UserCmdCod1 u = usercmd(50 * i, 127, 127);
            u.up_move = 127;
            u.buttons = 2;
            // The last of the three moves asks for 8192 * 3 = 24576 units of 65536 to the turn,
            // which is 135 degrees.
            u.angles[1] = 8192 * i;
            pmove_cod1(steps, client, u, 0.05f, &c, weapon::WeaponTable(1));
        }
        EXPECT_FLOAT_EQ(client.ps.origin[0], 0.0f);
        EXPECT_FLOAT_EQ(client.ps.origin[1], 0.0f);
        EXPECT_NEAR(client.ps.viewangles[1], 135.0f, 1e-3f);
    }
    UserCmdCod1 ads = usercmd(50, 127);
    // With the freeze bit also set, the built command has no attack and no forward movement, while
    // ads_pressed still comes through for variants 1 and 2 and is false for variant 0.
    ads.buttons = 2 | 16 | 1;
    for (const std::uint8_t variant : VARIANTS) {
        const MoveCommand m = build_move_command(ads, variant);
        EXPECT_EQ(m.ads_pressed, variant != 0);
        EXPECT_FALSE(m.attack);
        EXPECT_EQ(m.forward, 0.0f);
    }
}

// The button stays down through all three moves and each one adds an event, so the event follows
// the held state and not the moment of pressing. Three events fit in the ring of four, so none has
// been overwritten when they are read back.
TEST(PmoveCod1, SpectatorPressingProneRaisesForceStandEveryMove) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    RecordingMoveSteps steps;
    ClientMoveCod1 client = client_at({0, 0, 100}, 1, brov::cod1::LifeState::Spectating);
    for (int i = 1; i <= 3; ++i) {
        UserCmdCod1 u = usercmd(50 * i);
        u.wbuttons = 0x40;
        pmove_cod1(steps, client, u, 0.05f, &c, weapon::WeaponTable(1));
    }
    EXPECT_EQ(client.ps.events.sequence, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.ps.events.events[i], EV_STANCE_FORCE_STAND);
        EXPECT_EQ(client.ps.events.parms[i], 0);
    }
}

// An event goes into slot sequence modulo 4 and the sequence then counts up. The fifth push finds
// sequence 4, so it lands in slot 0 over the first one and leaves {5, 2, 3, 4}.
TEST(EventRing, StoresAtSequenceAndCountsWraps) {
    EventRing ring;
    for (int i = 1; i <= 5; ++i) ring.push(i, 10 * i);
    EXPECT_EQ(ring.events, (std::array<std::int32_t, 4>{5, 2, 3, 4}));
    EXPECT_EQ(ring.parms, (std::array<std::int32_t, 4>{50, 20, 30, 40}));
    EXPECT_EQ(ring.sequence, 5);
    for (int i = 6; i <= 255; ++i) ring.push(i, 0);
    EXPECT_EQ(ring.sequence, 255);
    EXPECT_EQ(ring.wraps, 0u);
    // The sequence is at 255 here, so this push uses slot 255 % 4 = 3 and then takes the sequence
    // back to 0. The wrap counter is what tells sequence 0 after 256 events from a ring that was
    // never used.
    ring.push(256, 0);
    EXPECT_EQ(ring.sequence, 0);
    EXPECT_EQ(ring.wraps, 1u);
    EXPECT_EQ(ring.events[3], 256);
}

// ---------------------------------------------------------------------------
// View and lean

TEST(ViewAngles, PitchIsHeldAtTheLimit) {
    // The limit applies to the command pitch plus delta, taken as a signed 16-bit turn. In the
    // third case 20000 + 62536 = 82536, less 65536 is 17000, which is over the limit and is held
    // at 16000. In a vehicle the limit is 12000.
    struct Case {
        bool vehicle;
        std::int32_t cmd_pitch, delta;
        std::int32_t held;
    };
    const Case cases[] = {
        {false, 17000, 0, 16000},  {true, 17000, 0, 12000},   {false, 20000, 62536, 16000},
        {false, -17000, 0, -16000}, {false, 15000, 0, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd_pitch);
        PlayerMoveState s;
        s.vehicle_link = c.vehicle;
        s.delta_angles[0] = c.delta;
        UserCmdCod1 u;
        u.angles[0] = c.cmd_pitch;
        const Vec3 a = view_angles_before_move(s, u);
        // Turns the held value into degrees between -180 and 180; the divisor is 65536 / 360 as a
        // float. Adding 180 before fmod and taking it off afterwards keeps -16000 at about -87.89
        // where a plain wrap could give 272.11.
        const float want = std::fmod(static_cast<float>(c.held) / 182.04444885253906f + 180.0f, 360.0f) - 180.0f;
        EXPECT_FLOAT_EQ(a[0], want);
        // 15000 marks the one case under the limit, where delta_angles must stay as it was. In the
        // others the excess is moved into delta_angles, so the same command gives the held pitch
        // again next time.
        if (c.held != 15000) {
            // C++ keeps the sign of the dividend in a remainder, so the second step lifts negative
            // results into 0..65535. For a command of 17000 held at 16000, -1000 becomes 64536.
            EXPECT_EQ(s.delta_angles[0], ((c.held - c.cmd_pitch) % 65536 + 65536) % 65536);
        } else {
            EXPECT_EQ(s.delta_angles[0], 0);
        }
    }
    PlayerMoveState s;
    UserCmdCod1 u;
    u.angles[0] = 17000;
    // Checks the limit in degrees without the conversion used above: 16000 * 360 / 65536 is about
    // 87.89.
    EXPECT_NEAR(view_angles_before_move(s, u)[0], 87.89f, 0.01f);
}

TEST(ViewAngles, YawWrapsWholeTurns) {
    PlayerMoveState a, b;
    UserCmdCod1 u;
    // 70000 is one whole turn of 65536 plus 4464, so both commands must give the same view. The
    // radians read afterwards were written into the states by the two calls.
    u.angles[1] = 70000;
    UserCmdCod1 v;
    v.angles[1] = 4464;
    EXPECT_NEAR(view_angles_before_move(a, u)[1], view_angles_before_move(b, v)[1], 1e-3f);
    EXPECT_NEAR(a.yaw_radians, b.yaw_radians, 1e-5f);
}

// Kinds {1, 3} bring limits of 60 degrees pitch and 70 degrees yaw. Kinds {1, 2} leave the yaw at
// 90 and only the vehicle pitch limit acts: 12000 units are 65.918 degrees.
TEST(ViewAngles, TurretGunnerSeatLimitsPitchAndYaw) {
    struct Case {
        std::array<std::int32_t, 2> kinds;
        Vec3 want;
    };
    const Case cases[] = {{{1, 3}, {60.0f, 70.0f, 0.0f}}, {{1, 2}, {65.91797f, 90.0f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds[1]);
        PlayerMoveState s;
        s.vehicle_link = true;
        s.vehicle_kinds = c.kinds;
        UserCmdCod1 u;
        u.angles[0] = 14563;  // 80 degrees, over the vehicle pitch limit
        u.angles[1] = 16384;  // 90 degrees
        const Vec3 a = view_angles_before_move(s, u);
        EXPECT_NEAR(a[0], c.want[0], 1e-3f);
        EXPECT_NEAR(a[1], c.want[1], 1e-3f);
        // The stored delta must stay within one turn even after a negative correction. Twenty
        // degrees are 3640.9 units, cut to 3640, so it is kept as 65536 - 3640 = 61896 and not as
        // -3640.
        EXPECT_GE(s.delta_angles[1], 0);
        EXPECT_LT(s.delta_angles[1], 65536);
        if (c.kinds[1] == 3) {
            // The 20 degrees of overshoot went into delta_angles.
            EXPECT_EQ(s.delta_angles[1], 65536 - 3640);
            EXPECT_NEAR(s.yaw_radians, 70.0f * 0.017453292f, 1e-5f);
        }
    }
}

TEST(Lean, ABlockedLeanIsHeldAtTheTraceFraction) {
    // The world has no geometry, so the only thing that can block the lean is the answer on the
    // tape.
    world::CollisionWorld empty;
    for (const std::uint8_t flavour : FLAVOURS) {
        SCOPED_TRACE(int(flavour));
        empty.set_collision_variant(flavour);
        PlayerMoveState s = standing({10, 20, 0}, 0);
        s.view_height_current = 60.0f;
        s.leanf = 0.9f;
        // The trace starts at the player's origin raised by view_height_current. It is written out
        // by hand because the tape key depends on these exact values; change one of the two and
        // the replay no longer finds its entry.
        const Vec3 eye{10, 20, 60};
        // The trace aims at the offset of a full lean of 1, not of the present 0.9. The flavour
        // goes in as well, so the end point has the same bits as the one the code under test works
        // out.
        const Vec3 target = movement::apply_lean_offset(eye, 0.0f, 1.0f, flavour);
        world::TraceResult hit = world::fresh_trace_result(target);
        hit.fraction = 0.75f;
        hit.endpos = world::interpolated_endpos(eye, target, 0.75f);
        hit.normal = {-1, 0, 0};
        // The answer is formatted with the same start and end as the key. Replay takes it without
        // its first character, which substr(1) drops below.
        const std::string answer = world::format_tape_answer(hit, eye, target, 1022);
        world::TraceTape tape = world::TraceTape::replay(
            {{world::tape_trace_key(eye, target, {-8, -8, -8}, {8, 8, 8}, MASK_PLAYER_LIVE, -1), answer.substr(1)}},
            {});
        const world::TraceContext c = context_in(empty, {}, &tape);
        MoveCommand m;
        m.lean_right = true;
        pm_update_lean_cod1(s, m, true, c, 0.05f);
        // The lean held is not the trace fraction itself: a fraction of 0.75 brings leanf down
        // from 0.9 to 0.5. The cursor check that follows shows that exactly one trace was asked
        // for.
        EXPECT_FLOAT_EQ(s.leanf, 0.5f);
        EXPECT_EQ(tape.cursor(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Core

MoveCommand walk_command(std::int8_t forward, std::int8_t right = 0) {
    // The command is built for variant 0 whatever variant the player has. With no buttons pressed,
    // the tests that use it differ only in the player state.
    return build_move_command(usercmd(0, forward, right), 0);
}

TEST(MoveCore, ALongFrameMovesAs66Milliseconds) {
    for (const std::uint8_t variant : VARIANTS) {
        for (const std::uint8_t flavour : FLAVOURS) {
            SCOPED_TRACE(::testing::Message() << int(variant) << "/" << int(flavour));
            const world::CollisionWorld w = room({}, flavour);
            const world::TraceContext c = context_in(w);
            RecordingMoveSteps steps;
            PlayerMoveState a = standing({0, 0, 0}, variant);
            a.velocity = {150, 20, 0};
            // Copied after the velocity is set, so both runs start from equal states and differ
            // only in the frame time they are given.
            PlayerMoveState b = a;
            pmove_core_cod1(steps, a, walk_command(127), c, 0.1f, weapon::WeaponTable(1));
            pmove_core_cod1(steps, b, walk_command(127), c, 0.066f, weapon::WeaponTable(1));
            EXPECT_EQ(a.origin, b.origin);
            // Exact equality holds because the longer frame is cut to 66 ms before anything uses
            // it; ms_since_jump shows the same limit. The final check keeps the comparison from
            // passing with two players who never moved: 150 units a second would cover 9.9 units
            // in that time.
            EXPECT_EQ(a.velocity, b.velocity);
            EXPECT_FLOAT_EQ(a.ms_since_jump, 66.0f);
            EXPECT_GT(a.origin[0], 5.0f);
        }
    }
}

// Each surface height lies between two of the sample points. Water up to 0.5 is still below the
// lowest sample, 10 covers it, 40 covers the middle one, and 80 is over the eyes at 60.
TEST(MoveCore, WaterLevelCountsTheFeetWaistAndEyesUnderWater) {
    const world::CollisionWorld w = room();
    struct Case {
        float surface;
        std::uint32_t want;
    };
    for (const Case& k : {Case{0.5f, 0}, Case{10, 1}, Case{40, 2}, Case{80, 3}}) {
        SCOPED_TRACE(k.surface);
        const world::ContentsVolume water[] = {{{-100, -100, -10}, {100, 100, k.surface}, CONTENTS_WATER}};
        world::TraceContext c = context_in(w);
        // The context only refers to the volume array, which is declared in the same loop body so
        // that it lives until the level has been read.
        c.volumes = water;
        PlayerMoveState s = standing({0, 0, 0}, 1);
        s.view_height_current = 60.0f;
        pm_water_level_cod1(s, c);
        EXPECT_EQ(s.waterlevel, k.want);
    }
}

// Halves go to the even neighbour: 0.5 becomes 0, 1.5 becomes 2 and -2.5 becomes -2. Rounding
// halves away from zero would give 1, 2 and -3.
TEST(MoveCore, VelocitySnapsToWholeNumbersTiesToEven) {
    PlayerMoveState s;
    s.velocity = {0.5f, 1.5f, -2.5f};
    snap_velocity(s);
    EXPECT_EQ(s.velocity, (Vec3{0, 2, -2}));
    struct Case {
        float in;
        std::int32_t want;
    };
    // Values outside the int range are held at its ends and NaN gives 0, where a plain cast would
    // be undefined. 2147483648.0f is the smallest positive float that no longer fits, so it tests
    // the upper edge itself.
    const Case cases[] = {{2.5f, 2},          {3.5f, 4},   {-0.5f, 0},  {NaN, 0},
                          {3e9f, 2147483647}, {-3e9f, std::numeric_limits<std::int32_t>::min()},
                          {INF, 2147483647},  {2147483648.0f, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(round_half_even_to_i32(c.in), c.want);
    }
}

// Speeds on either side of 220 separate the two rules. The fall starts only 6 units up, so
// variants 1 and 2, which go by damage, must not report a hard landing at either speed.
TEST(MoveCore, HardLandingIsBySpeedInCod11AndByDamageLater) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    for (const std::uint8_t variant : VARIANTS) {
        for (const float fall : {-221.0f, -219.0f}) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << fall);
            RecordingMoveSteps steps;
            // Even the slower fall covers 219 * 0.05 = 10.95 units in one move, more than the 6 to
            // the floor, so both land within this move. The assertion below stops the test if they
            // don't, since the other checks would then mean nothing.
            PlayerMoveState s = standing({0, 0, 6}, variant);
            s.on_ground = false;
            s.ground_plane = false;
            s.velocity = {0, 0, fall};
            const MoveEvents events = pmove_core_cod1(steps, s, walk_command(0), c, 0.05f, weapon::WeaponTable(1));
            ASSERT_TRUE(s.on_ground);
            EXPECT_EQ(s.landed_hard, variant == 0 && fall < -220.0f);
            for (const MoveEvent& e : events) EXPECT_NE(e.event, EV_LANDING_PAIN_DEFAULT);
        }
    }
}

TEST(MoveCore, Cod15LandingSlowdownDependsOnTheJumpPeak) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    // With pm_time at 0 the landing sets a new time, and the jump peak decides which: 1800 with a
    // factor of 0.65, or 1200 with 0.5. With time already running, the move's 50 ms come off
    // instead, and the speed is cut at 1900 but not at 1000.
    struct Case {
        float peak;
        std::int32_t pm_time_before;
        std::int32_t pm_time;
        float factor;
        bool slowdown_after;
    };
    const Case cases[] = {
        {-10.0f, 0, 1800, 0.65f, true},   // landed within 18 units of the peak
        {-20.0f, 0, 1200, 0.5f, true},    // from higher
        {0.0f, 1900, 1900 - 50, 0.65f, false},
        {0.0f, 1000, 1000 - 50, 1.0f, true},
    };
    for (const std::uint8_t variant : {std::uint8_t{1}, std::uint8_t{2}}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << k.peak << " " << k.pm_time_before);
            RecordingMoveSteps steps;
            PlayerMoveState s = standing({0, 0, 0}, variant);
            s.jump_slowdown = true;
            s.jump_peak = k.peak;
            s.pm_time = k.pm_time_before;
            s.velocity = {100, 40, 0};
            Vec3 seen{};
            // A value pm_time never takes in these cases, so the check fails if jump_check is
            // never reached.
            std::int32_t seen_pm_time = -1;
            // The velocity has to be read at jump_check, because by the end of the move friction
            // and walking have changed it and the bare factor could no longer be seen. In the
            // first case x is 100 * 0.65 = 65 at this point.
            steps.watch = [&](const std::string& step, PlayerMoveState& st) {
                if (step != "jump_check") return;
                seen = st.velocity;
                seen_pm_time = st.pm_time;
            };
            pmove_core_cod1(steps, s, walk_command(0), c, 0.05f, weapon::WeaponTable(1));
            EXPECT_EQ(seen_pm_time, k.pm_time);
            EXPECT_FLOAT_EQ(seen[0], 100.0f * k.factor);
            EXPECT_FLOAT_EQ(seen[1], 40.0f * k.factor);
        }
    }
}

TEST(MoveCore, SeatWithoutGunnerKindsBlendsAdsIn300Milliseconds) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    // The player carries weapon 1, so the table needs two slots and the second must be filled
    // before its fields are set.
    weapon::WeaponTable weapons(2);
    weapons[1] = weapon::default_weapon_def();
    // A transition time of 0 would make a blend taken from the weapon differ plainly from the
    // fixed 300 ms the seat uses.
    weapons[1]->adsTransInTime = 0.0f;
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        RecordingMoveSteps steps;
        PlayerMoveState s = standing({0, 0, 0}, variant);
        s.vehicle_link = true;
        s.vehicle_kinds = {2, 0};
        s.weapon = 1;
        MoveCommand m = walk_command(0);
        m.ads_pressed = true;
        // Five moves of 50 ms reach 250 of 300 ms. The sixth reaches 1, and letting go then falls
        // over 500 ms, so a single move takes off 0.1.
        for (int i = 0; i < 5; ++i) pmove_core_cod1(steps, s, m, c, 0.05f, weapons);
        EXPECT_FLOAT_EQ(s.weapon_pos_frac, 250.0f / 300.0f);
        pmove_core_cod1(steps, s, m, c, 0.05f, weapons);
        EXPECT_FLOAT_EQ(s.weapon_pos_frac, 1.0f);
        m.ads_pressed = false;
        pmove_core_cod1(steps, s, m, c, 0.05f, weapons);
        EXPECT_FLOAT_EQ(s.weapon_pos_frac, 1.0f - 50.0f / 500.0f);
    }
}

TEST(MoveCore, EachBranchCallsTheStepsInOrder) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    using Log = std::vector<std::string>;
    // The set-up gets the step recorder as well as the state, because the ladder case has to
    // change what a step answers and not a field of the player. The first log is for variant 0,
    // the second for variants 1 and 2; only the forced stance case differs, by view_height.
    struct Case {
        const char* name;
        std::function<void(PlayerMoveState&, RecordingMoveSteps&)> set_up;
        Log cod11;
        Log later;
    };
    const Log free_steps = {"aim_spread", "ladder_yaw_cap", "prone_direction", "stance", "ads",
                            "sprint",     "prone_pitch",    "ladder_check",    "breath", "jump_check",
                            "weapon"};
    // Being on a ladder changes the tail only. The first nine steps, up to and including breath,
    // are shared, then ladder_move takes the place of jump_check.
    Log ladder_steps(free_steps.begin(), free_steps.begin() + 9);
    ladder_steps.insert(ladder_steps.end(), {"ladder_move", "weapon"});
    const Case cases[] = {
        {"seat",
         [](PlayerMoveState& s, RecordingMoveSteps&) { s.vehicle_link = true; },
         {"aim_spread", "sprint", "breath"},
         {"aim_spread", "sprint", "breath"}},
        {"gunner seat",
         [](PlayerMoveState& s, RecordingMoveSteps&) {
             s.vehicle_link = true;
             s.vehicle_kinds = {1, 3};
         },
         {"aim_spread", "sprint", "breath", "weapon"},
         {"aim_spread", "sprint", "breath", "weapon"}},
        {"forced stance",
         [](PlayerMoveState& s, RecordingMoveSteps&) { s.forced_stance = Stance::Crouch; },
         {"aim_spread", "ads", "sprint", "breath"},
         {"aim_spread", "ads", "sprint", "view_height", "breath"}},
        {"linked",
         [](PlayerMoveState& s, RecordingMoveSteps&) { s.linked = true; },
         {"aim_spread", "ladder_yaw_cap", "prone_direction", "ads", "sprint", "stance", "breath", "weapon"},
         {"aim_spread", "ladder_yaw_cap", "prone_direction", "ads", "sprint", "stance", "breath", "weapon"}},
        {"free", [](PlayerMoveState&, RecordingMoveSteps&) {}, free_steps, free_steps},
        {"ladder", [](PlayerMoveState&, RecordingMoveSteps& r) { r.ladder = true; }, ladder_steps,
         ladder_steps},
    };
    for (const std::uint8_t variant : VARIANTS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << k.name);
            RecordingMoveSteps steps;
            PlayerMoveState s = standing({0, 0, 0}, variant);
            s.velocity = {100, 0, 0};
            // The footsteps write xyspeed, so a value no real speed can have shows at the weapon
            // step whether they have run yet.
            s.xyspeed = -1.0f;
            k.set_up(s, steps);
            // Different from the -1 above, so a weapon step that never ran can't be taken for one
            // that ran before the footsteps.
            float xyspeed_at_weapon = -2.0f;
            steps.watch = [&](const std::string& step, PlayerMoveState& st) {
                if (step == "weapon") xyspeed_at_weapon = st.xyspeed;
            };
            pmove_core_cod1(steps, s, walk_command(127), c, 0.05f, weapon::WeaponTable(1));
            // The whole list is compared, so a step that is added, left out or moved fails here. A
            // deliberate change of order means changing the tables above.
            EXPECT_EQ(steps.log, variant == 0 ? k.cod11 : k.later);
            if (std::string(k.name) == "free") {
                // CoD1 1.1 runs the weapon before the footsteps, the later
                // releases after.
                if (variant == 0) {
                    EXPECT_EQ(xyspeed_at_weapon, -1.0f);
                } else {
                    EXPECT_GT(xyspeed_at_weapon, 50.0f);
                }
            }
        }
    }
    RecordingMoveSteps steps;
    PlayerMoveState s = standing({0, 0, 0}, 1);
    // The view update is not part of the core's logs, so it is called on its own. Only its first
    // step is pinned down: prone_move_cancel has to come before whatever else it does.
    update_view_angles(steps, s, usercmd(50), 0.05f, c, weapon::WeaponTable(1));
    ASSERT_FALSE(steps.log.empty());
    EXPECT_EQ(steps.log.front(), "prone_move_cancel");
}

// ---------------------------------------------------------------------------
// Ground, friction, walk, air

tools::RoomBrush ramp(float normal_z) {
    // Makes the normal one unit long: for 0.707 the x part is about -0.7072. With distance 0 the
    // plane passes through x = 0, z = 0, so the surface climbs towards +x and faces -x.
    const float s = std::sqrt(1.0f - normal_z * normal_z);
    return {{0, -250, 0}, {250, 250, 250}, 1, {{{-s, 0, normal_z}, 0.0f}}};
}

// The two slopes sit on either side of 0.7, the least upward part of a normal a player can stand
// on. Both count as a ground plane, but only the flatter one puts the player on the ground.
TEST(GroundTrace, StandsOnASlopeOfNormalZ0707AndSlidesAt069) {
    for (const float z : {0.707f, 0.69f}) {
        const world::CollisionWorld w = room({ramp(z)});
        const world::TraceContext c = context_in(w);
        for (const std::uint8_t variant : VARIANTS) {
            SCOPED_TRACE(::testing::Message() << z << " " << int(variant));
            PlayerMoveState s = standing({100, 0, 200}, variant);
            s.on_ground = false;
            // Rest just above the slope.
            const world::TraceResult drop = world::trace_box_with_entities(
                c, s.origin, {100, 0, 0}, {-15, -15, 0}, {15, 15, 70}, MASK_PLAYER_LIVE);
            ASSERT_LT(drop.fraction, 1.0f);
            // A small gap keeps the start clear of the surface and is still short enough for the
            // ground trace to reach it.
            s.origin = {drop.endpos[0], drop.endpos[1], drop.endpos[2] + 0.1f};
            pm_ground_trace_cod1(s, c, MASK_PLAYER_LIVE, MoveCommand{});
            EXPECT_TRUE(s.ground_plane);
            EXPECT_NEAR(s.ground_normal[2], z, 1e-3f);
            EXPECT_EQ(s.on_ground, z > 0.7f);
            RecordingMoveSteps steps;
            // Ten moves would fill the log for nothing, since this test only looks at where the
            // player ends up.
            steps.record = false;
            const Vec3 start = s.origin;
            for (int i = 0; i < 10; ++i) pmove_core_cod1(steps, s, walk_command(0), c, 0.05f, weapon::WeaponTable(1));
            // With no input the player must hold his place on the flatter slope. On the steeper
            // one he goes down and towards -x, the way the slope faces.
            if (z > 0.7f) {
                EXPECT_NEAR(s.origin[2], start[2], 0.2f);
                EXPECT_NEAR(s.origin[0], start[0], 0.01f);
            } else {
                EXPECT_LT(s.origin[2], start[2] - 5.0f);
                EXPECT_LT(s.origin[0], start[0] - 5.0f);
            }
        }
    }
}

TEST(WalkMove, BackwardAndStrafeSpeedsAreFractionsOfForward) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    struct Case {
        std::int8_t forward, right;
        Vec3 start;
        float fraction;
    };
    // Each run starts on the side opposite to its travel. Twelve moves of 0.05 s at 190 units a
    // second are about 114 units, which would meet a wall if the start were badly placed. Moving
    // right goes towards -y at yaw 0, so that run begins at y = 200.
    const Case cases[] = {{127, 0, {-200, 0, 0}, 1.0f}, {-127, 0, {200, 0, 0}, 0.7f}, {0, 127, {0, 200, 0}, 0.8f}};
    for (const std::uint8_t variant : VARIANTS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << int(k.forward) << "/" << int(k.right));
            RecordingMoveSteps steps;
            steps.record = false;
            PlayerMoveState s = standing(k.start, variant);
            for (int i = 0; i < 12; ++i) {
                pmove_core_cod1(steps, s, walk_command(k.forward, k.right), c, 0.05f, weapon::WeaponTable(1));
            }
            // Twelve moves are enough to settle at the top speed: 190 forward, 133 backward and
            // 152 to the side.
            EXPECT_NEAR(horizontal_speed(s), 190.0f * k.fraction, 1.0f);
        }
    }
}

TEST(WalkMove, UnitedOffensiveSprintIgnoresTheWeaponMoveSpeedScale) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    weapon::WeaponTable weapons(2);
    weapons[1] = weapon::default_weapon_def();
    // At half scale the two outcomes are far apart: 190 * 0.5 = 95 when walking, and 190 * 1.6 =
    // 304 when sprinting because the scale is skipped.
    weapons[1]->moveSpeedScale = 0.5f;
    for (const bool sprinting : {true, false}) {
        SCOPED_TRACE(sprinting);
        RecordingMoveSteps steps;
        steps.record = false;
        PlayerMoveState s = standing({-200, 0, 0}, 2);
        s.weapon = 1;
        for (int i = 0; i < 12; ++i) {
            // Set before each move so that all twelve start with the same sprint state, whatever
            // the previous move left in it.
            s.sprinting = sprinting;
            pmove_core_cod1(steps, s, walk_command(127), c, 0.05f, weapons);
        }
        EXPECT_NEAR(horizontal_speed(s), sprinting ? 190.0f * 1.6f : 95.0f, 1.0f);
    }
}

TEST(WalkMove, StanceSpeedScaleFollowsTheViewHeight) {
    struct Case {
        std::uint8_t variant;
        std::uint8_t stance;
        bool ducked;
        float target;  // viewHeightTarget, or the transition's target for CoD1 1.1
        bool lerp, down, fast;
        std::int32_t elapsed;
        float want;
    };
    // The settled scales are 1, 0.65 and 0.15, and a change blends between two of them over time.
    // Half-way to prone is 200 ms: 0.5 * 0.65 + 0.5 * 0.15 = 0.4. The fast change is complete at
    // 250 ms. A quarter of the way up, at 100 ms, gives 0.275.
    const Case cases[] = {
        {1, 0, false, 60, false, false, false, 0, 1.0f},
        {1, 1, true, 40, false, false, false, 0, 0.65f},
        {2, 2, false, 11, false, false, false, 0, 0.15f},
        {0, 0, false, 0, false, false, false, 0, 1.0f},
        {0, 1, true, 0, false, false, false, 0, 0.65f},
        {0, 2, false, 0, false, false, false, 0, 0.15f},
        // Half-way down to prone, and all the way with the fast change.
        {1, 2, false, 11, true, true, false, 200, 0.5f * 0.65f + 0.5f * 0.15f},
        {1, 2, false, 11, true, true, true, 250, 0.15f},
        // A quarter of the way up from prone.
        {2, 1, false, 40, true, false, false, 100, 0.75f * 0.15f + 0.25f * 0.65f},
        // At the start of a transition the stance rule decides.
        {0, 0, false, 40, true, true, false, 0, 0.65f},
        {0, 0, false, 40, true, false, false, 0, 0.15f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << int(k.variant) << " " << int(k.stance) << " " << k.target << " "
                                        << k.elapsed);
        PlayerMoveState s;
        s.variant = k.variant;
        s.stance = static_cast<Stance>(k.stance);
        s.ducked = k.ducked;
        // Variant 0 gets its height through the transition's target instead, so the two target
        // fields are filled according to the variant. Mixing them up would leave a row testing the
        // default value.
        if (k.variant != 0) s.view_height_target = k.target;
        s.view_height_lerp = k.lerp;
        s.view_height_lerp_target = k.lerp || k.variant == 0 ? k.target : 0.0f;
        s.view_height_lerp_down = k.down;
        s.fast_stance_change = k.fast;
        s.view_height_lerp_ms = k.elapsed;
        // The single and double precision versions answer the same question and must agree on each
        // row, so a change to one has to be made in the other.
        EXPECT_NEAR(stance_speed_scale_f32(s), k.want, 1e-6f);
        EXPECT_NEAR(stance_speed_scale_f64(s), k.want, 1e-6);
    }
}

TEST(WalkMove, ABlockedMoveTakesTheRealDisplacementAsVelocity) {
    for (const std::uint8_t variant : VARIANTS) {
        for (const std::uint8_t flavour : FLAVOURS) {
            SCOPED_TRACE(::testing::Message() << int(variant) << "/" << int(flavour));
            PlayerMoveState s;
            s.variant = variant;
            s.move_start_origin = {10, 20, 0};
            s.origin = {11, 20, 0};
            s.velocity = {100, 0, 0};
            // The player went 1 unit in 0.05 s, which is 20 units a second. His velocity of 100
            // promised 5 units, and 1 is less than half of that, so the real speed replaces it. In
            // the second call he went the full 5 and nothing changes.
            pm_velocity_from_motion_cod1(s, flavour, 0.05f);
            EXPECT_NEAR(s.velocity[0], 20.0f, 1e-4f);
            EXPECT_EQ(s.velocity[1], 0.0f);
            // A move that went at least half as far as the velocity says keeps it.
            s.origin = {15, 20, 0};
            s.velocity = {100, 0, 0};
            pm_velocity_from_motion_cod1(s, flavour, 0.05f);
            EXPECT_EQ(s.velocity, (Vec3{100, 0, 0}));
        }
    }
}

// A dead player still moves through the world, but the view sinks by 180 units a second, from 60
// to 51 in this move, and the weapon is taken away. Apart from aim_spread none of the steps run.
TEST(PmoveCod1, ADeadPlayerSlowsAndSinksTheView) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        RecordingMoveSteps steps;
        ClientMoveCod1 client;
        client.dead = true;
        // Resting where a trace onto the floor leaves a body.
        client.ps = standing({0, 0, 0.125f}, variant);
        client.ps.view_height_current = 60.0f;
        client.ps.velocity = {100, 0, 0};
        client.ps.weapon = 3;
        client.frozen = 0;
        // The command presses forward on purpose: the speed must fall all the same, while the body
        // still slides some way along +x.
        pmove_cod1(steps, client, usercmd(50, 127), 0.05f, &c, weapon::WeaponTable(1));
        EXPECT_TRUE(client.dead_move_ran);
        EXPECT_FLOAT_EQ(client.ps.view_height_current, 60.0f - 180.0f * 0.05f);
        EXPECT_FALSE(client.ps.dead_box);
        EXPECT_LT(client.ps.velocity[0], 100.0f);
        EXPECT_GT(client.ps.origin[0], 0.0f);
        EXPECT_EQ(client.ps.weapon, 0u);
        EXPECT_EQ(steps.log, (std::vector<std::string>{"aim_spread"}));
        // Without a context nothing moves; the weapon goes unless frozen is 1.
        for (const std::uint8_t frozen : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
            // A new client each time, so dead_move_ran can't be left over from the move above. The
            // value 2 shows that the weapon is kept for frozen equal to 1 and not for just any
            // value other than zero.
            ClientMoveCod1 other;
            other.dead = true;
            other.frozen = frozen;
            other.ps.weapon = 3;
            pmove_cod1(steps, other, usercmd(50), 0.05f, nullptr, weapon::WeaponTable(1));
            EXPECT_FALSE(other.dead_move_ran);
            EXPECT_EQ(other.ps.weapon, frozen == 1 ? 3u : 0u);
        }
    }
}

TEST(GroundTrace, AStuckPlayerIsTracedFromTheFirstFreeNudge) {
    const world::CollisionWorld w = room();
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        world::TraceTape tape;
        const world::TraceContext c = context_in(w, {}, &tape);
        // Half a unit into the wall at x = -256.
        PlayerMoveState s = standing({-241.5f, 0, 0.5f}, variant);
        // The left side of the box is at -241.5 - 15 = -256.5, inside the wall, so the ordinary
        // ground trace starts in solid. The tape then shows the search for a free place near the
        // player.
        pm_ground_trace_cod1(s, c, MASK_PLAYER_LIVE, MoveCommand{});
        const Vec3 mins{-15, -15, 0}, maxs{15, 15, 70};
        // The fourth nudge, one unit along x and one up. It puts the left side of the box at
        // -255.5, just clear of the wall, while the three before it leave the box in the wall.
        const Vec3 free{-240.5f, 0, 1.5f};
        ASSERT_GE(tape.entries().size(), 6u);
        const float tried[4][3] = {{0, 0, 1}, {-1, 0, 1}, {0, -1, 1}, {1, 0, 1}};
        // Entry 0 is the ordinary trace, from 0.25 above the origin to 0.25 below, so the nudges
        // begin at 1. Each is a trace that starts and ends at one point. The expected keys are
        // built from the origin after the call and so also need the ground trace to leave it
        // unchanged.
        for (int i = 0; i < 4; ++i) {
            const Vec3 p{s.origin[0] + tried[i][0], s.origin[1] + tried[i][1], s.origin[2] + tried[i][2]};
            EXPECT_EQ(tape.entries()[1 + i].key, world::tape_trace_key(p, p, mins, maxs, MASK_PLAYER_LIVE, -1));
        }
        // The search stops at the first free place, and the next trace goes from there straight
        // down one unit. If the order of the nudges changed, another free place could win and the
        // player would be grounded from elsewhere.
        EXPECT_EQ(tape.entries()[5].key,
                  world::tape_trace_key(free, {free[0], free[1], free[2] - 1.0f}, mins, maxs, MASK_PLAYER_LIVE, -1));
        EXPECT_EQ(tape.entries()[0].key, world::tape_trace_key({-241.5f, 0, 0.75f}, {-241.5f, 0, 0.25f}, mins, maxs,
                                                               MASK_PLAYER_LIVE, -1));
    }
}

TEST(Friction, ASlowPlayerStopsAtOnce) {
    for (const std::uint8_t variant : VARIANTS) {
        for (const std::uint8_t flavour : FLAVOURS) {
            SCOPED_TRACE(::testing::Message() << int(variant) << "/" << int(flavour));
            const world::CollisionWorld w = room({}, flavour);
            PlayerMoveState s = standing({0, 0, 0}, variant);
            // The speed is 0.5, from 0.3 and 0.4 at right angles, which is slow enough to be set
            // to zero outright. Scaling alone would leave a remainder that never quite vanishes.
            s.velocity = {0.3f, 0.4f, 0.0f};
            pm_friction_cod1(s, context_in(w), 0.05f);
            EXPECT_EQ(s.velocity, (Vec3{0, 0, 0}));
            s.velocity = {300.0f, 0.0f, 0.0f};
            pm_friction_cod1(s, context_in(w), 0.05f);
            // One move takes off the share 5.5 * 0.05 = 0.275, so 300 goes down to 217.5.
            EXPECT_NEAR(s.velocity[0], 300.0f * (1.0f - 5.5f * 0.05f), 0.01f);
        }
    }
}

// ---------------------------------------------------------------------------
// Step slide

TEST(StepSlide, ClimbsLedgesUpToTheStepHeight) {
    struct Case {
        float height;
        std::uint8_t stance;
        bool climbs;
    };
    // The heights close in on the limit from both sides: it lies between 17 and 19 for stance 0,
    // and between 9 and 11 for stance 2, the prone one.
    const Case cases[] = {{17, 0, true}, {19, 0, false}, {9, 2, true}, {11, 2, false}};
    for (const Case& k : cases) {
        const world::CollisionWorld w = room({{{0, -250, 0}, {250, 250, k.height}, 1, {}}});
        const world::TraceContext c = context_in(w);
        for (const std::uint8_t variant : VARIANTS) {
            SCOPED_TRACE(::testing::Message() << k.height << " " << int(k.stance) << " " << int(variant));
            RecordingMoveSteps steps;
            PlayerMoveState s = standing({-30, 0, 0}, variant);
            s.stance = static_cast<Stance>(k.stance);
            s.velocity = {320, 0, 0};
            MoveEvents events;
            // Unhindered, 320 * 0.066 = 21.12 units lead from -30 to -8.88. A blocked box stops
            // with its front at the ledge, at x = -15, so -14 in the checks below tells the two
            // outcomes apart.
            pm_step_slide_move_cod1(steps, s, c, 0.066f, false, MASK_PLAYER_LIVE, &events);
            if (k.climbs) {
                EXPECT_NEAR(s.origin[2], k.height, 0.2f);
                EXPECT_GT(s.origin[0], -14.0f);
            } else {
                EXPECT_NEAR(s.origin[2], 0.0f, 0.2f);
                EXPECT_LT(s.origin[0], -14.0f);
            }
        }
    }
}

TEST(StepSlide, ATwelveUnitStepRaisesTheStepViewAndSlowsTheVelocity) {
    const world::CollisionWorld w = room({{{0, -250, 0}, {250, 250, 12}, 1, {}}});
    const world::TraceContext c = context_in(w);
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        RecordingMoveSteps steps;
        PlayerMoveState s = standing({-30, 0, 0}, variant);
        s.velocity = {320, 0, 0};
        MoveEvents events;
        pm_step_slide_move_cod1(steps, s, c, 0.066f, false, MASK_PLAYER_LIVE, &events);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), (MoveEvent{EV_STEP_VIEW, 140}));
        const float rise = s.origin[2];
        EXPECT_NEAR(rise, 12.0f, 0.2f);
        // The factor falls as the step gets higher: 1 for no rise and 0.2 for a full 18 units. It
        // uses the rise that was measured, since the player comes to rest slightly off the ledge's
        // exact height. For 12 units it is (1 - 12 / 18) * 0.8 + 0.2 = 0.467, about 149 units a
        // second.
        EXPECT_FLOAT_EQ(s.velocity[0], 320.0f * ((1.0f - rise / 18.0f) * 0.8f + 0.19999999f));
        EXPECT_NEAR(s.velocity[0], 320.0f * ((1.0 - 12.0 / 18.0) * 0.8 + 0.2), 2.0f);
    }
}

TEST(StepSlide, AStepDownOntoAPlayerIsRefused) {
    // The platform ends at x = 0. The player starts at x = 10 with part of his box still over it
    // and ends near 31.1, clear of the edge, where the only thing under him is the shape with its
    // top at 35.
    const world::CollisionWorld w = room({{{-250, -250, 0}, {0, 250, 40}, 1, {}}});
    // Entity numbers below 64 are players, and 63 and 64 test that border directly. The shapes are
    // otherwise the same, so the number alone decides whether the step down is taken.
    for (const std::uint32_t entity : {5u, 63u, 64u, 70u}) {
        const world::EntityShape shapes[] = {{entity, {45, 0, 0}, {-15, -15, 0}, {15, 15, 35}, 0x2000000u}};
        const world::TraceContext c = context_in(w, shapes);
        for (const std::uint8_t variant : VARIANTS) {
            SCOPED_TRACE(::testing::Message() << entity << " " << int(variant));
            RecordingMoveSteps steps;
            PlayerMoveState s = standing({10, 0, 40}, variant);
            s.velocity = {320, 0, 0};
            // The event list is optional; this test and the next pass null because they look only
            // at where the move ends.
            pm_step_slide_move_cod1(steps, s, c, 0.066f, false, MASK_PLAYER_LIVE, nullptr);
            // Forward travel is the full 21.12 units in both cases. Refusing the step down leaves
            // out the drop only, it doesn't undo the slide.
            EXPECT_NEAR(s.origin[0], 10.0f + 320.0f * 0.066f, 0.1f);
            if (entity < 64) {
                EXPECT_NEAR(s.origin[2], 40.0f, 0.2f);
            } else {
                // Onto the shape's rounded top.
                EXPECT_LT(s.origin[2], 39.0f);
                EXPECT_GT(s.origin[2], 31.0f);
            }
        }
    }
}

TEST(StepSlide, AProneBodyThatDoesNotFitUndoesTheMove) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    RecordingMoveSteps steps;
    // Makes the fit check answer no. The origin and the velocity must both return to their
    // starting values, and the log shows that the check was asked once for the move.
    steps.fits = false;
    PlayerMoveState s = standing({0, 0, 0}, 1);
    s.stance = Stance::Prone;
    s.velocity = {100, 0, 0};
    pm_step_slide_move_cod1(steps, s, c, 0.05f, false, MASK_PLAYER_LIVE, nullptr);
    EXPECT_EQ(s.origin, (Vec3{0, 0, 0}));
    EXPECT_EQ(s.velocity, (Vec3{100, 0, 0}));
    EXPECT_EQ(steps.log, (std::vector<std::string>{"prone_fits"}));
}

// ---------------------------------------------------------------------------
// Fall damage, footsteps

TEST(FallDamage, HeightsDamageAndLandingEvents) {
    struct Case {
        float height;
        std::uint32_t waterlevel;
        std::uint32_t type;
        bool dead;
        std::int32_t damage;
        std::vector<MoveEvent> events;
    };
    // Damage runs evenly from 0 at 128 units to 100 at 300: (214 - 128) / (300 - 128) = 0.5, so
    // 50. Water level 2 halves it to 25 and level 3 removes both damage and events; 400 is held at
    // 100. Below the damage range the event depends on height, surface type and whether the player
    // is dead.
    const Case cases[] = {
        {214, 0, 0, false, 50, {{116, 50}}},
        {214, 0, 5, false, 50, {{121, 50}}},
        {214, 2, 0, false, 25, {{116, 25}}},
        {214, 3, 0, false, 0, {}},
        {400, 0, 0, false, 100, {{116, 100}}},
        {10, 0, 3, false, 0, {{4, 0}}},
        {10, 0, 0, false, 0, {}},
        {6, 0, 3, false, 0, {{27, 0}}},
        {3, 0, 3, false, 0, {}},
        {40, 0, 0, true, 0, {{93, 8}}},
        {40, 0, 2, true, 0, {{95, 8}}},
        {12, 0, 0, false, 0, {{93, 0}}},
        {100, 0, 0, false, 0, {{93, 17}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.height << " wl " << k.waterlevel << " type " << k.type);
        PlayerMoveState s = standing({0, 0, 0}, 1);
        s.move_start_origin = {0, 0, k.height};
        s.fall_damage_min_height = 128.0f;
        s.fall_damage_max_height = 300.0f;
        s.waterlevel = k.waterlevel;
        // The surface type sits in the flags from bit 20 up and is added to the first event of a
        // family: the damage event 116 becomes 121 for type 5, and 93 becomes 95 for type 2.
        s.ground_surface_flags = k.type << 20;
        s.velocity = {100, 50, -10};
        MoveEvents events;
        EXPECT_EQ(pm_fall_damage_cod1(s, 0.0f, k.dead, events), k.damage);
        EXPECT_EQ(events, k.events);
        // A hurtful landing also slows the player: each velocity part drops to a fifth and pm_time
        // is set to 2000, with timed flag 0x100 raised beside it.
        if (k.damage == 50) {
            EXPECT_EQ(s.pm_time, 2000);
            EXPECT_EQ(s.timed_flags & 0x100u, 0x100u);
            EXPECT_FLOAT_EQ(s.velocity[0], 100.0f * 0.2f);
            EXPECT_FLOAT_EQ(s.velocity[2], -10.0f * 0.2f);
        }
        if (k.waterlevel == 3) {
            EXPECT_EQ(s.velocity, (Vec3{100, 50, -10}));
        }
    }
}

TEST(Footsteps, StandingStillResetsTheBobCycle) {
    const world::CollisionWorld w = room();
    PlayerMoveState s = standing({0, 0, 0}, 0);
    s.bob_cycle = 100;
    // The speed is about 0.71, slow enough to count as standing even though forward is pressed, so
    // the cycle returns to 0. At 5 units a second it is neither reset nor moved on.
    s.velocity = {0.5f, 0.5f, 0};
    MoveEvents events;
    pm_footsteps_cod1(s, walk_command(127), context_in(w), 0.05f, events);
    EXPECT_EQ(s.bob_cycle, 0);
    s.bob_cycle = 100;
    s.velocity = {5, 0, 0};
    pm_footsteps_cod1(s, walk_command(127), context_in(w), 0.05f, events);
    EXPECT_EQ(s.bob_cycle, 100);
    EXPECT_TRUE(events.empty());
}

TEST(Footsteps, RunningAdvancesTheCycleAndStepsAtEachHalf) {
    const world::CollisionWorld w = room();
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        PlayerMoveState s = standing({0, 0, 0}, variant);
        s.velocity = {190, 0, 0};
        s.ground_surface_flags = 3u << 20;
        std::vector<int> steps_at;
        for (int move = 1; move <= 16; ++move) {
            // A new list for each move, so a step is tied to the move that caused it.
            MoveEvents events;
            pm_footsteps_cod1(s, walk_command(127), context_in(w), 0.05f, events);
            // Each move adds 16, so sixteen moves make 256 and the cycle is back at 0, as the mask
            // to eight bits expects.
            EXPECT_EQ(s.bob_cycle, (16 * move) & 0xFF);
            for (const MoveEvent& e : events) {
                EXPECT_EQ(e, (MoveEvent{EV_FOOTSTEP_RUN_DEFAULT + 3, 0}));
                steps_at.push_back(s.bob_cycle);
            }
        }
        // The sounds come when the cycle reaches 64 and 192, half a cycle apart, so one cycle is
        // two steps. The fourth and the twelfth move get there.
        EXPECT_EQ(steps_at, (std::vector<int>{64, 192}));
        EXPECT_FLOAT_EQ(s.xyspeed, 190.0f);
    }
}

TEST(Footsteps, EventFamiliesBySurfaceWaterAndPace) {
    struct Case {
        std::uint32_t waterlevel;
        std::uint8_t stance;
        bool walking, sprinting, land;
        std::uint32_t flags;
        std::vector<MoveEvent> want;
    };
    // The pace picks the family and the surface type the place in it: type 5 gives 6 running, 29
    // walking, 52 prone and 75 sprinting. No surface type, flag 0x2000 or no footing on land is
    // silent. Water levels 1 and 2 use their own events whatever the footing, and level 3 is
    // silent.
    const Case cases[] = {
        {0, 0, false, false, true, 5u << 20, {{6, 0}}},
        {0, 0, true, false, true, 5u << 20, {{29, 0}}},
        {0, 2, false, false, true, 5u << 20, {{52, 0}}},
        {0, 0, false, true, true, 5u << 20, {{75, 0}}},
        {0, 0, false, false, false, 5u << 20, {}},
        {0, 0, false, false, true, 5u << 20 | 0x2000u, {}},
        {0, 0, false, false, true, 0, {}},
        {1, 0, false, false, false, 0, {{EV_FOOTSTEP_RUN_WATER, 0}}},
        {2, 0, true, false, false, 0, {{EV_FOOTSTEP_WALK_WATER, 0}}},
        {2, 2, false, false, false, 0, {{EV_FOOTSTEP_PRONE_WATER, 0}}},
        {3, 0, false, false, true, 5u << 20, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.waterlevel << " " << int(k.stance) << " " << k.walking << k.sprinting);
        PlayerMoveState s;
        s.waterlevel = k.waterlevel;
        s.stance = static_cast<Stance>(k.stance);
        s.sprinting = k.sprinting;
        s.ground_surface_flags = k.flags;
        MoveEvents events;
        // Going from 60 to 70 passes 64, one of the two points where a foot comes down. The second
        // call goes from 70 to 80 and passes none, so it must stay silent for the very same state.
        pm_footstep_event_cod1(s, 60, 70, k.walking, k.land, events);
        EXPECT_EQ(events, k.want);
        MoveEvents none;
        pm_footstep_event_cod1(s, 70, 80, k.walking, k.land, none);
        EXPECT_TRUE(none.empty());
    }
}

TEST(Footsteps, ALadderWithoutSurfaceTypeSoundsAsMetal) {
    const world::CollisionWorld w = room();
    PlayerMoveState s = standing({-230, 0, 50}, 0);
    s.on_ground = false;
    s.on_ladder = true;
    s.ladder_vec = {1, 0, 0};
    s.ms_since_jump = 300.0f;
    // On the ladder the climbing speed drives the cycle, since there is no sideways motion at all.
    // It moves on by 47, and 20 to 67 passes 64, so exactly one step is heard.
    s.velocity = {0, 0, 200};
    s.bob_cycle = 20;
    MoveEvents events;
    pm_footsteps_cod1(s, walk_command(127), context_in(w), 0.05f, events);
    EXPECT_EQ(events, (MoveEvents{{EV_FOOTSTEP_RUN_METAL, 0}}));
    EXPECT_EQ(s.bob_cycle, 20 + 47);
}

TEST(MovementDir, TruncatesAndClamps) {
    struct Case {
        float prone_direction;
        std::int32_t want;
    };
    for (const Case& k : {Case{45.9f, 45}, Case{-45.9f, -45}, Case{100.0f, 90}, Case{-100.0f, -90}}) {
        SCOPED_TRACE(k.prone_direction);
        PlayerMoveState s;
        s.stance = Stance::Prone;
        s.prone_direction = k.prone_direction;
        // A prone player's direction comes from prone_direction even with no input. The fraction
        // is cut towards zero, so 45.9 and -45.9 give 45 and -45, and the result is held within 90
        // on either side.
        EXPECT_EQ(pm_movement_dir_cod1(s, 0.0f, 0.0f, 0.05f), k.want);
    }
    // Travel 45.9 degrees to the left of the view, forward input.
    PlayerMoveState s = standing({0, 0, 0}, 0);
    s.move_start_origin = {0, 0, 0};
    const float a = 45.9f * 0.017453292f;
    // The direction of travel is worked out from the displacement since move_start_origin, here 10
    // units at 45.9 degrees. With the same displacement but no input, the result is 0.
    s.origin = {10.0f * std::cos(a), 10.0f * std::sin(a), 0};
    EXPECT_EQ(pm_movement_dir_cod1(s, 1.0f, 0.0f, 0.05f), 45);
    EXPECT_EQ(pm_movement_dir_cod1(s, 0.0f, 0.0f, 0.05f), 0);
    s.origin = {0.1f, 0, 0};
    EXPECT_EQ(pm_movement_dir_cod1(s, 1.0f, 0.0f, 0.05f), 0);
}

// ---------------------------------------------------------------------------
// Fly

TEST(FlyMove, VerticalFlagsGiveTheWishWithoutAxes) {
    struct Case {
        std::uint8_t variant;
        std::uint8_t flags;
        float speed;
        Vec3 want;
    };
    // The flags add up: 0x10 gives 256 upwards, 0x20 gives 512 downwards, and both together give
    // -256. A speed of 0 brings the wish to zero for variant 1.
    const Case cases[] = {
        {1, 0x10, 190, {0, 0, 256}}, {2, 0x10, 190, {0, 0, 256}}, {1, 0x10, 0, {0, 0, 0}},
        // CoD1 1.1 with no axes: no 0/0, the flag terms alone.
        {0, 0x10, 190, {0, 0, 256}}, {0, 0x20, 190, {0, 0, -512}}, {0, 0x30, 190, {0, 0, -256}},
        {2, 0x30, 190, {0, 0, -256}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << int(k.variant) << " " << int(k.flags) << " " << k.speed);
        PlayerMoveState s;
        s.variant = k.variant;
        s.speed = k.speed;
        const std::optional<Vec3> wish = fly_wish_cod1(s, 0, 0, 0, 0, k.flags);
        // The result is dereferenced next, so an empty one has to end the test here.
        ASSERT_TRUE(wish);
        EXPECT_EQ(*wish, k.want);
        RecordingMoveSteps steps;
        const world::CollisionWorld w = room();
        const world::TraceContext c = context_in(w);
        // High enough above the floor that three short moves can go up or down freely, which lets
        // the sign of the velocity be compared with the sign of the wish.
        s.origin = {0, 0, 128};
        for (int i = 0; i < 3; ++i) pm_fly_move_cod1(steps, s, &c, 0, 0, 0, k.flags, 0.05f);
        EXPECT_TRUE(finite(s.velocity));
        EXPECT_TRUE(finite(s.origin));
        if (k.want[2] != 0.0f) {
            EXPECT_EQ(s.velocity[2] > 0.0f, k.want[2] > 0.0f);
        }
    }
    PlayerMoveState s;
    // No axes and no flags give no wish at all. That differs from the case with speed 0 above,
    // which returns a wish whose parts are zero.
    EXPECT_FALSE(fly_wish_cod1(s, 0, 0, 0, 0, 0));
}

TEST(FlyMove, SlowSpectatorsStop) {
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        PlayerMoveState s;
        s.variant = variant;
        s.speed = 190.0f;
        s.velocity = {0.5f, 0.5f, 0.5f};
        fly_accelerate_cod1(s, 0, 0, 0, 0, 0, 0.05f);
        // The speed is about 0.87, low enough to be stopped. Variant 0 clears only the horizontal
        // part and keeps the 0.5 upwards; the others clear all three.
        EXPECT_EQ(s.velocity, variant == 0 ? (Vec3{0, 0, 0.5f}) : (Vec3{0, 0, 0}));
    }
}

TEST(FlyMove, WithoutAContextTheSpectatorPassesThroughWalls) {
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        RecordingMoveSteps steps;
        PlayerMoveState s;
        s.variant = variant;
        s.speed = 190.0f;
        s.origin = {250, 0, 50};
        s.velocity = {1000, 0, 0};
        pm_fly_move_cod1(steps, s, nullptr, 127, 0, 0, 0, 0.066f);
        // The expected position uses the velocity after the call, because the speed is changed
        // first and the player is then moved with the new value.
        EXPECT_FLOAT_EQ(s.origin[0], 250.0f + s.velocity[0] * 0.066f);
        // The wall is at 256 and 15 is half the width of the player's box, so past 271 he has gone
        // right through. The room is not even built here: without a context there is nothing to
        // trace against.
        EXPECT_GT(s.origin[0], 256.0f + 15.0f);
        EXPECT_TRUE(steps.log.empty());
    }
}

// ---------------------------------------------------------------------------
// Whole usercmds

class SliceRecorder final : public PlayerMoveCod1 {
public:
    // Stands between the slicing code and the real runner, so the frame times can be seen while
    // the moves still take place. It keeps a reference, so the inner runner has to outlive it.
    explicit SliceRecorder(PlayerMoveCod1& inner) : inner_(inner) {}
    void pmove_cod1(const UserCmdCod1& command, float frame_time, world::TraceContext& context) override {
        frame_times.push_back(frame_time);
        inner_.pmove_cod1(command, frame_time, context);
    }
    // Passed through so that the slicing code sees the true jump state, which the moves themselves
    // may change between slices.
    bool jump_held() const override { return inner_.jump_held(); }
    std::vector<float> frame_times;

private:
    PlayerMoveCod1& inner_;
};

TEST(PmoveCod1, AUsercmdIsRunInSlicesOf66Milliseconds) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    RecordingMoveSteps steps;
    steps.record = false;
    ClientMoveCod1 client;
    client.ps = standing({-200, 0, 0}, 1);
    // Given a name because the runner is built on it and is used over several moves, unlike the
    // tables made on the spot for single calls.
    const weapon::WeaponTable weapons(1);
    PlayerMoveRunnerCod1<RecordingMoveSteps> runner(steps, client, weapons);
    SliceRecorder recorder(runner);
    run_move_slices_cod1(0, usercmd(1500, 127), recorder, c);
    // Repeats the exact arithmetic: the product is formed in double with the float value of 0.001
    // and only then narrowed. The lists are compared for equality, so multiplying in float, or by
    // a plain 0.001, could miss by the last bit.
    const auto piece = [](int ms) { return static_cast<float>(ms * 0.0010000000474974513); };
    // The command is 1500 ms ahead, but only 1000 ms are run: 15 * 66 = 990 and a last slice of
    // 10.
    std::vector<float> want(15, piece(66));
    want.push_back(piece(10));
    EXPECT_EQ(recorder.frame_times, want);
    EXPECT_GT(client.ps.origin[0], -200.0f + 100.0f);
}

// Feeds the move values no normal client would send and asks only that the results stay finite and
// the delta angles within one turn. Five moves in a row let a bad value from one reach the next.
TEST(PmoveCod1, OutsideExtremesLeaveTheOriginFinite) {
    const world::CollisionWorld w = room();
    const world::TraceContext c = context_in(w);
    const float frame_times[] = {NaN, INF, 1e30f, 0.05f, 0.001f};
    for (const std::uint8_t variant : VARIANTS) {
        for (const float ft : frame_times) {
            for (const bool seat : {false, true}) {
                SCOPED_TRACE(::testing::Message() << int(variant) << " " << ft << " " << seat);
                RecordingMoveSteps steps;
                steps.record = false;
                ClientMoveCod1 client;
                client.ps = standing({0, 0, 0}, variant);
                // The seat angles carry a NaN and both infinities, so the limits that are taken
                // relative to the seat can't count on ordinary numbers either.
                if (seat) client.seat = SeatLinkCod1{{1, 3}, {NaN, INF, -INF}};
                for (int i = 1; i <= 5; ++i) {
                    // -128 has no positive counterpart in a signed byte, so it goes one step
                    // further than the usual -127.
                    UserCmdCod1 u = usercmd(50 * i, -128, -128);
                    u.up_move = -128;
                    // With angles at both ends of the integer range, adding or subtracting a delta
                    // would overflow in plain signed arithmetic.
                    u.angles = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()};
                    u.wbuttons = 0xFF;
                    // All bits except 2, which would freeze the player and keep the movement code
                    // from being tried.
                    u.buttons = 0xFD;
                    pmove_cod1(steps, client, u, ft, &c, weapon::WeaponTable(1));
                }
                EXPECT_TRUE(finite(client.ps.origin));
                EXPECT_TRUE(finite(client.ps.velocity));
                EXPECT_TRUE(finite(client.ps.viewangles));
                for (const std::int32_t d : client.ps.delta_angles) {
                    EXPECT_GE(d, 0);
                    EXPECT_LT(d, 65536);
                }
            }
        }
    }
}

// A free slide half a unit above the floor steps down onto it, which takes
// it no further, so the move falls back to the slide's end and steps down
// from there again: the same trace, which a tape still records twice and
// which answers as it did the first time.
TEST(PmoveCod1, AStepSlideThatFallsBackStepsDownAgainOnItsTapeAndLive) {
    const world::CollisionWorld w = room();
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        // Builds the state anew for each run, so the taped and the live move start alike and
        // differ only in the context.
        const auto run = [&](const world::TraceContext& c) {
            PlayerMoveState s = standing({-100, 0, 0.5f}, variant);
            s.velocity = {150, 40, 0};
            step_slide_cod1(s, c, 0.05f, false, MASK_PLAYER_LIVE, nullptr);
            return s;
        };
        world::TraceTape tape;
        const PlayerMoveState taped = run(context_in(w, {}, &tape));
        const PlayerMoveState live = run(context_in(w));
        EXPECT_EQ(live.origin, taped.origin);
        EXPECT_EQ(live.velocity, taped.velocity);
        const std::vector<world::TapeEntry>& entries = tape.entries();
        // The slide, the step down and the same step down again. The live run needn't show how it
        // gets its second answer, but it must reach the same origin and velocity as the taped one.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].key, entries[2].key);
        EXPECT_LT(live.origin[2], 0.5f);
    }
}

TEST(PmoveCod1, ATapeReplaysTheMovesWithoutTheWorld) {
    // The ledge at x = 0 is there so that the tape holds traces from climbing a step as well as
    // from walking on flat ground.
    const world::CollisionWorld w = room({{{0, -250, 0}, {250, 250, 12}, 1, {}}});
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(int(variant));
        const auto run = [&](const world::TraceContext& c) {
            RecordingMoveSteps steps;
            steps.record = false;
            ClientMoveCod1 client;
            client.ps = standing({-100, 0, 0}, variant);
            for (int i = 1; i <= 10; ++i) {
                // A sidestep on every third move and a slowly turning view keep the traces from
                // all lying along one axis, so the tape has to carry uneven coordinates exactly.
                UserCmdCod1 u = usercmd(50 * i, 127, i % 3 == 0 ? 60 : 0);
                u.angles[1] = 300 * i;
                pmove_cod1(steps, client, u, 0.05f, &c, weapon::WeaponTable(1));
            }
            return client.ps;
        };
        world::TraceTape tape;
        const PlayerMoveState live = run(context_in(w, {}, &tape));
        // Makes sure the recorded run did climb the 12 unit ledge, otherwise the replay would
        // prove much less.
        EXPECT_GT(live.origin[2], 11.0f);
        // The tape goes through its saved form and back, so the match below also shows that saving
        // loses no precision.
        Result<world::TraceTape> loaded = world::load_trace_tape(world::save_trace_tape(tape));
        ASSERT_TRUE(loaded.has_value());
        // An empty world: a trace answered from it and not from the tape would find no floor, and
        // the player would end up elsewhere.
        const world::CollisionWorld nothing;
        const PlayerMoveState replayed = run(context_in(nothing, {}, &*loaded));
        EXPECT_EQ(replayed.origin, live.origin);
        EXPECT_EQ(replayed.velocity, live.velocity);
        EXPECT_EQ(replayed.events.sequence, live.events.sequence);
        // The replay used up exactly as many answers as were recorded, so it asked for no trace
        // more and none fewer.
        EXPECT_EQ(loaded->cursor(), tape.entries().size());
    }
}

}  // namespace
}  // namespace brov::game::cod1
