/*
 * Checks how CoD2 movement treats the ground, at two depths. The friction, landing factor and
 * ground trace tests call a single step directly on a stepper built over the test's own player
 * state, so they must first set by hand what that step reads. The jump and ladder tests send whole
 * commands through pmove_from_entity_cod2 and judge the state that comes back. Both kinds trace
 * against one shared, read-only room, and each case starts from a fresh player.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "game/cod2/pmove.h"
#include "game/cod2/pmove_steps.h"
#include "game/cod2/pmove_testing.h"
#include "testing/log_capture.h"

namespace brov::game::cod2 {
namespace {

using testing::command;
using testing::FLOOR_Z;
using testing::PAD_Z;
using testing::standing_player;

// The room with a pad of surface type 5 in one corner (top at z 8) and a
// ladder wall in another.
const testing::Scene& rooms() {
    // Loaded on the first call and kept for the whole run, so the tests share one world and change
    // only their own players.
    static const std::unique_ptr<testing::Scene> scene = testing::load_scene(testing::room_with({
        {{-250.0f, -250.0f, 0.0f}, {-50.0f, -50.0f, 8.0f}, testing::SURFACE_TYPE_5},
        {{130.0f, -200.0f, 0.0f}, {140.0f, -100.0f, 200.0f}, 0x8u},
    }));
    return *scene;
}

// The horizontal speed here is about 0.71, under the limit of one, while the vertical 30 alone
// would be far over it. The full stop therefore shows that a walking player's vertical speed is
// left out of the measure but is still cleared.
TEST(Cod2PmoveGround, FrictionBelowSpeedOneStopsAllThreeAxes) {
    Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
    ps.velocity = {0.5f, 0.5f, 30.0f};
    auto s = testing::stepper(ps, rooms().context());
    // No ground trace runs in this test, so the walking flag has to be set by hand.
    s->pml.walking = true;
    detail::friction(s->pm, s->pml);
    EXPECT_EQ(ps.velocity, (math::Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(Cod2PmoveGround, LandingFactorIsRoundedOnce) {
    // Bits of the single nearest 1 + t × 0.0008823529060464352, worked out
    // in double and rounded once; 2.5 from 1700 ms on.
    struct Case {
        std::int32_t pm_time;
        std::uint32_t bits;
    };
    const Cod2PmoveSettings settings;
    // The bits are compared because a second rounding may move the result by only the last bit. At
    // 850 the sum is 1.75; at 1800 it would pass 2.58, but the cap holds it at 2.5.
    for (const Case c : {Case{0, 0x3f800000u}, Case{1, 0x3f801ceau}, Case{100, 0x3f8b4b4bu}, Case{850, 0x3fe00000u},
                         Case{1234, 0x4005af49u}, Case{1699, 0x401ff18bu}, Case{1700, 0x40200000u},
                         Case{1800, 0x40200000u}}) {
        SCOPED_TRACE(c.pm_time);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(detail::landing_factor(settings, c.pm_time)), c.bits);
    }
    // With the slowdown off the time no longer matters: 1234 ms, about 2.09 above, gives exactly
    // 1.
    Cod2PmoveSettings off;
    off.jump_slowdown_enable = 0;
    EXPECT_EQ(detail::landing_factor(off, 1234), 1.0f);
}

// One landing: the fall speed and surface going in, then the state expected afterwards. An event
// of 0 means that no event may be raised, and parm is then not checked.
struct Landing {
    float fall_speed;  // the vertical speed before the landing
    bool on_pad;
    std::int32_t event;
    std::int32_t parm;
    std::int32_t pm_time;
    float velocity_factor;
};

void land_with(const Landing& c, const Cod2PmoveSettings& settings = {}) {
    Cod2PlayerState ps = standing_player(c.on_pad ? math::Vec3{-150.0f, -150.0f, PAD_Z}
                                                  : math::Vec3{150.0f, 150.0f, FLOOR_Z});
    // The player already rests at ground height, so clearing the ground entity is what makes the
    // trace find new ground and count it as a landing.
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    // The sideways 100 shows that the velocity factor scales horizontal motion as well as the
    // fall.
    ps.velocity = {100.0f, 0.0f, c.fall_speed};
    auto s = testing::stepper(ps, rooms().context());
    s->pm.settings = settings;
    detail::ground_trace(s->pm, s->pml);
    EXPECT_EQ(ps.groundEntityNum, 1022);
    if (c.event == 0) {
        EXPECT_EQ(ps.eventSequence, 0);
    } else {
        // A failed assertion leaves only this helper, so the caller's table goes on with its next
        // row.
        ASSERT_EQ(ps.eventSequence, 1);
        EXPECT_EQ(ps.events[0], c.event);
        EXPECT_EQ(ps.eventParms[0], c.parm);
    }
    EXPECT_EQ(ps.pm_time, c.pm_time);
    EXPECT_EQ(ps.velocity[0], 100.0f * c.velocity_factor);
    EXPECT_EQ(ps.velocity[2], c.fall_speed * c.velocity_factor);
}

TEST(Cod2PmoveGround, LandingsByFallHeight) {
    // With no height lost in the step the fall height is v² / 1600: 900 gives
    // 506.25 (at least the maximum 480: damage 100), 700 gives 306.25
    // (damage trunc(50.25 / 224 × 100) = 22, pm_time 22 × 35 + 500 and the
    // factor 770 / −1000 × 0.3 + 0.5), 160 gives 16 (parameter
    // trunc(4 / 26 × 4 + 4) = 4), 120 gives 9 and 100 gives 6.25.
    const float pain_factor = static_cast<float>(static_cast<double>(770.0f / -1000.0f) * 0.30000001192092896 + 0.5);
    // The 5 added to an event is the pad's surface type. The plain floor adds nothing and stays
    // silent for the two footstep heights, yet still reports the pain landing. At 60 the height is
    // 2.25, too little for an event even on the pad.
    const Landing cases[] = {
        {-900.0f, true, EV_LANDING_PAIN_DEFAULT + 5, 100, 0, 0.67f},
        {-900.0f, false, EV_LANDING_PAIN_DEFAULT, 100, 0, 0.67f},
        {-700.0f, true, EV_LANDING_PAIN_DEFAULT + 5, 22, 1270, pain_factor},
        {-160.0f, true, EV_LANDING_DEFAULT + 5, 4, 0, 0.67f},
        {-120.0f, true, EV_FOOTSTEP_RUN_DEFAULT + 5, 0, 0, 1.0f},
        {-100.0f, true, EV_FOOTSTEP_WALK_DEFAULT + 5, 0, 0, 1.0f},
        {-120.0f, false, 0, 0, 0, 1.0f},
        {-100.0f, false, 0, 0, 0, 1.0f},
        {-60.0f, true, 0, 0, 0, 1.0f},
    };
    for (const Landing& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fall_speed << (c.on_pad ? " on the pad" : " on the floor"));
        land_with(c);
    }
}

TEST(Cod2PmoveGround, BadFallDamageBoundsWarnAndHurtNobody) {
    brov::testing::LogCapture capture("cod2_pmove_fall_bounds.log");
    // Equal bounds leave a damage range of zero width to divide by. The fall of 506.25 must then
    // count as a plain landing, with its parameter, (506.25 − 12) / 26 × 4 + 4 = 80, held to 24.
    Cod2PmoveSettings settings;
    settings.fall_damage_min_height = 480.0f;
    settings.fall_damage_max_height = 480.0f;
    land_with({-900.0f, true, EV_LANDING_DEFAULT + 5, 24, 0, 0.67f}, settings);
    const std::string text = capture.text();
    EXPECT_NE(text.find("brov_cod2::pmove::ground] bg_fallDamageMaxHeight must be greater than "
                        "bg_fallDamageMinHeight"),
              std::string::npos)
        << text;
}

// Plays one 50 ms command per entry and counts those that change jumpTime, which a jump stamps
// with its command time. The player is passed by reference, so a second call carries on where the
// first ended.
std::int32_t jumps_in(Cod2PlayerState& ps, const std::vector<std::uint32_t>& buttons) {
    Cod2UserCmd old = command(ps.commandTime);
    std::int32_t jumps = 0;
    for (const std::uint32_t b : buttons) {
        const std::int32_t before = ps.jumpTime;
        pmove_from_entity_cod2(ps, command(ps.commandTime + 50, 0, 0, b), old, rooms().context(), {}, 0.0f);
        if (ps.jumpTime != before) ++jumps;
    }
    return jumps;
}

TEST(Cod2PmoveGround, JumpRules) {
    {
        SCOPED_TRACE("a jump rises to the jump height");
        Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
        Cod2UserCmd old = command(1000);
        float top = ps.origin[2];
        // At gravity 800 a jump of 39 peaks after about 312 ms, so these 450 ms run past the top
        // and the highest origin has to be kept along the way.
        for (int i = 0; i < 45; ++i) {
            pmove_from_entity_cod2(ps, command(1000 + 10 * (i + 1), 0, 0, 0x400), old, rooms().context(), {}, 0.0f);
            top = std::max(top, ps.origin[2]);
        }
        EXPECT_EQ(ps.jumpTime, 1010);
        EXPECT_EQ(ps.jumpOriginZ, FLOOR_Z);
        EXPECT_NEAR(top - FLOOR_Z, 39.0f, 0.5f);
    }
    {
        SCOPED_TRACE("within 500 ms of the last jump");
        Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
        // The command ends at 1050, only 350 ms after this jump.
        ps.jumpTime = 700;
        EXPECT_EQ(jumps_in(ps, {0x400}), 0);
    }
    for (const std::int32_t target : {40, 11}) {
        SCOPED_TRACE(target);
        Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
        // Flag, view heights and held button all agree on the stance, so the player is not already
        // rising when the jump is tried.
        ps.pm_flags = target == 40 ? 0x2 : 0x1;
        ps.viewHeightTarget = target;
        ps.viewHeightCurrent = static_cast<float>(target);
        EXPECT_EQ(jumps_in(ps, {0x400u | (target == 40 ? 0x200u : 0x100u)}), 0);
    }
    {
        SCOPED_TRACE("holding the button jumps once; a released command arms it again");
        Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
        // These 1500 ms outlast both the flight and the 500 ms wait, so only the held button can
        // prevent a second jump.
        std::vector<std::uint32_t> held(30, 0x400u);
        EXPECT_EQ(jumps_in(ps, held), 1);
        std::vector<std::uint32_t> again{0};
        again.insert(again.end(), 20, 0x400u);
        EXPECT_EQ(jumps_in(ps, again), 1);
    }
}

TEST(Cod2PmoveGround, ALadderIsEnteredFromTheGroundOnlyMovingForward) {
    for (const std::int8_t forward : {127, 0, -127}) {
        SCOPED_TRACE(static_cast<int>(forward));
        // The box reaches 15 units ahead, to x 129, one unit short of the ladder face at 130.
        Cod2PlayerState ps = standing_player({114.0f, -150.0f, FLOOR_Z});
        Cod2UserCmd old = command(1000, forward);
        pmove_from_entity_cod2(ps, command(1050, forward), old, rooms().context(), {}, 0.0f);
        EXPECT_EQ((ps.pm_flags & 0x20) != 0, forward > 0);
        if (forward > 0) {
            // The vector points out of the ladder face, back towards the player.
            EXPECT_EQ(ps.vLadderVec, (math::Vec3{-1.0f, 0.0f, 0.0f}));
        }
    }
}

TEST(Cod2PmoveGround, AnAllSolidStartTriesOneUnitUpFirst) {
    // The feet start half a unit inside the floor. One unit up puts them at 0.5, clear of it, and
    // the trace down then rests them at FLOOR_Z with x and y unchanged.
    Cod2PlayerState ps = standing_player({150.0f, 150.0f, -0.5f});
    auto s = testing::stepper(ps, rooms().context());
    detail::ground_trace(s->pm, s->pml);
    EXPECT_EQ(ps.origin[0], 150.0f);
    EXPECT_EQ(ps.origin[1], 150.0f);
    EXPECT_EQ(ps.origin[2], FLOOR_Z);
    EXPECT_TRUE(s->pml.walking);
}

}  // namespace
}  // namespace brov::game::cod2
