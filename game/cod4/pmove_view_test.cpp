#include "game/cod4/pmove_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game/cod4/pmove.h"
#include "game/cod4/pmove_testing.h"
#include "math/x87_angle_steps.h"

namespace brov::game::cod4 {
namespace {

using ViewLd = long double;

ViewLd view_ld_of(const math::Ext80& e) {
    const ViewLd m = std::ldexp(static_cast<ViewLd>(e.mantissa), e.exponent);
    return e.sign != 0 ? -m : m;
}

// The command angle nearest `degrees`.
std::uint16_t command_angle(double degrees) {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::lround(degrees * 65536.0 / 360.0)) & 0xFFFF);
}

TEST(CommandViewAngle, MatchesTheHardwareExtendedFloat) {
    static_assert(std::numeric_limits<ViewLd>::digits == 64, "the oracle needs the x87 64-bit significand");
    std::mt19937 rng(16701);
    std::uniform_int_distribution<int> command(0, 0xFFFF);
    std::uniform_real_distribution<float> delta(-720.0f, 720.0f);
    const ViewLd k = static_cast<ViewLd>(0.0027777778f);
    for (int i = 0; i < 200; ++i) {
        const auto c = static_cast<std::uint16_t>(command(rng));
        const float d = i % 7 == 0 ? 0.0f : delta(rng);
        SCOPED_TRACE(c);
        SCOPED_TRACE(d);
        const ViewLd sum = static_cast<ViewLd>(c * 0.0054931640625) + static_cast<ViewLd>(d);
        const ViewLd q = sum * k;
        const ViewLd t = (q - std::floor(q + static_cast<ViewLd>(0.5f))) * static_cast<ViewLd>(360.0f);
        const math::Ext80 got = command_view_angle_x87(c, d);
        EXPECT_EQ(view_ld_of(got), t);
        // The view angle is the same turn once more, rounded to single.
        const ViewLd q2 = t * k;
        const ViewLd v = (q2 - std::floor(q2 + static_cast<ViewLd>(0.5f))) * static_cast<ViewLd>(360.0f);
        EXPECT_EQ(math::x87_to_f32(math::vector_op_x87_b(got, math::x87_from_f32(0.0f))), static_cast<float>(v));
    }
}

// Pairs met again and again, many on the same kept slot and many sharing
// the command or the delta: each turn is the hardware's for its own pair.
TEST(CommandViewAngle, AKeptTurnIsTheOneItsCommandAndDeltaGive) {
    std::mt19937 rng(2391);
    std::uniform_int_distribution<int> command(0, 0xFFFF);
    std::uniform_real_distribution<float> delta(-720.0f, 720.0f);
    std::vector<std::uint16_t> commands{0, 0x8000};
    std::vector<float> deltas{0.0f, -0.0f};
    while (commands.size() < 12) commands.push_back(static_cast<std::uint16_t>(command(rng)));
    while (deltas.size() < 25) deltas.push_back(delta(rng));
    const ViewLd k = static_cast<ViewLd>(0.0027777778f);
    for (int i = 0; i < 6000; ++i) {
        const std::uint16_t c = commands[rng() % commands.size()];
        const float d = deltas[rng() % deltas.size()];
        SCOPED_TRACE(c);
        SCOPED_TRACE(d);
        const ViewLd sum = static_cast<ViewLd>(c * 0.0054931640625) + static_cast<ViewLd>(d);
        const ViewLd q = sum * k;
        const ViewLd t = (q - std::floor(q + static_cast<ViewLd>(0.5f))) * static_cast<ViewLd>(360.0f);
        const math::Ext80 got = command_view_angle_x87(c, d);
        ASSERT_EQ(view_ld_of(got), t);
        // The move's view angle comes from the same kept turn.
        testing::MoveRigCod4 rig;
        rig.ps.delta_angles = {0.0f, d, d};
        rig.pm.cmd.angles = {0, c, c};
        pmove_view_angles_step_cod4(rig.pm, 50);
        const ViewLd q2 = t * k;
        const ViewLd v = (q2 - std::floor(q2 + static_cast<ViewLd>(0.5f))) * static_cast<ViewLd>(360.0f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.ps.viewangles[1]), std::bit_cast<std::uint32_t>(static_cast<float>(v)));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.ps.viewangles[2]), std::bit_cast<std::uint32_t>(static_cast<float>(v)));
    }
}

TEST(ViewAngleTurns, WrapThroughTheSingleThreeHundredSixtieth) {
    struct Case {
        double x;
        double n180;
        double n360;
    };
    const std::vector<Case> cases{{0.0, 0.0, 0.0}, {-90.0, -90.00000217929482, 269.99999737739563},
                                  {540.0, -179.99999564141035, 179.99999564141035}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(angle_180_cod4(c.x), c.n180, 1e-4);
        EXPECT_NEAR(angle_360_cod4(c.x), c.n360, 1e-4);
        EXPECT_GE(angle_360_cod4(c.x), 0.0);
        EXPECT_LT(angle_360_cod4(c.x), 360.0);
        EXPECT_GE(angle_180_cod4(c.x), -180.0);
        EXPECT_LT(angle_180_cod4(c.x), 180.0);
    }
}

// A standing player in an empty world turning his view.
class ViewStep : public ::testing::Test {
protected:
    void SetUp() override {
        rig.pm.rules.view_pitch_down = 85.0f;
        rig.pm.rules.view_pitch_up = 85.0f;
    }
    void look(double pitch, double yaw) {
        rig.pm.cmd.angles = {command_angle(pitch), command_angle(yaw), 0};
        pmove_view_angles_step_cod4(rig.pm, 50);
    }
    PlayerStateCod4& ps() { return rig.ps; }
    testing::MoveRigCod4 rig;
};

TEST_F(ViewStep, ThePitchStopsAtItsLimitsAndTheDeltaHoldsItThere) {
    struct Case {
        double command;
        float pitch;
    };
    const std::vector<Case> cases{{89.0, 85.0f}, {-89.0, -85.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ps().delta_angles = {};
        look(c.command, 0.0);
        EXPECT_EQ(ps().viewangles[0], c.pitch);
        const float delta = ps().delta_angles[0];
        // The command angle wraps at 360: the delta is right up to whole turns.
        EXPECT_NEAR(angle_180_cod4(delta - (c.pitch - c.command)), 0.0, 0.01);
        look(c.command, 0.0);
        EXPECT_EQ(ps().viewangles[0], c.pitch);
    }
    // Inside the limits the view is the command.
    ps().delta_angles = {};
    look(30.0, 0.0);
    EXPECT_NEAR(ps().viewangles[0], 30.0f, 0.01f);
    EXPECT_EQ(ps().delta_angles[0], 0.0f);
}

TEST_F(ViewStep, AFrozenPlayerKeepsHisViewAndALinkedOneOnlyLeans) {
    for (std::int32_t type : {5, 7, 8}) {
        SCOPED_TRACE(type);
        ps().pm_type = type;
        ps().viewangles = {1.0f, 2.0f, 3.0f};
        ps().delta_angles = {};
        look(89.0, 120.0);
        EXPECT_EQ(ps().viewangles, (math::Vec3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(ps().delta_angles, (std::array<float, 3>{}));
    }
}

TEST_F(ViewStep, ATurretHoldsTheViewInsideItsArcs) {
    ps().eFlags = 0x100;
    ps().viewAngleClampBase = {0.0f, 0.0f};
    // A range of 180 or more does not clamp.
    ps().viewAngleClampRange = {180.0f, 200.0f};
    look(60.0, 150.0);
    EXPECT_NEAR(ps().viewangles[1], 150.0f, 0.01f);
    EXPECT_EQ(ps().delta_angles[1], 0.0f);

    // Inside a range the yaw stops at the arc, and the delta follows it.
    ps().viewangles = {};
    ps().viewAngleClampRange = {20.0f, 30.0f};
    look(40.0, 50.0);
    EXPECT_NEAR(ps().viewangles[1], 30.0f, 1e-4f);
    EXPECT_NEAR(ps().delta_angles[1], -20.0f, 0.01f);
    EXPECT_NEAR(ps().viewangles[0], 20.0f, 1e-4f);
    EXPECT_NEAR(ps().delta_angles[0], -20.0f, 0.01f);
    look(40.0, 50.0);
    EXPECT_NEAR(ps().viewangles[1], 30.0f, 0.01f);
    // The other way round.
    ps().viewangles = {};
    ps().delta_angles = {};
    look(0.0, -50.0);
    EXPECT_NEAR(ps().viewangles[1], 330.0f, 1e-3f);
    EXPECT_NEAR(ps().delta_angles[1], 20.0f, 0.01f);
}

TEST_F(ViewStep, AMantleCapTakesWholeCapsOffTheTurn) {
    rig.pm.rules.mantle_enable = true;
    rig.pm.rules.mantle_view_yawcap = 10.0f;
    ps().pm_flags = 4;
    ps().mantleState.yaw = 0.0f;
    // 31 = 3 * 10 + 1 degrees off the mantle's yaw: 1 goes to the delta.
    look(0.0, -31.0);
    EXPECT_NEAR(ps().delta_angles[1], 1.0f, 0.01f);
    EXPECT_NEAR(ps().viewangles[1], 350.0f, 1e-3f);
    // Within the cap nothing is taken.
    ps().delta_angles = {};
    look(0.0, -8.0);
    EXPECT_EQ(ps().delta_angles[1], 0.0f);
    EXPECT_NEAR(ps().viewangles[1], -8.0f, 0.01f);
    // Without the enable flag the cap is not applied.
    rig.pm.rules.mantle_enable = false;
    look(0.0, -31.0);
    EXPECT_EQ(ps().delta_angles[1], 0.0f);
}

TEST_F(ViewStep, TheLadderCapFacesTheLadderWhenAirborne) {
    rig.pm.rules.ladder_yawcap = 40.0f;
    ps().pm_flags = 8;
    ps().vLadderVec = {1.0f, 0.0f, 0.0f};
    ps().groundEntityNum = world::ENTITY_NUM_NONE;
    look(0.0, 90.0);
    EXPECT_NEAR(ps().viewangles[1], 140.0f, 1e-3f);
    EXPECT_NEAR(ps().delta_angles[1], 50.0f, 0.01f);
    // On the ground the cap does not hold.
    ps().delta_angles = {};
    ps().groundEntityNum = 0;
    look(0.0, 90.0);
    EXPECT_NEAR(ps().viewangles[1], 90.0f, 0.01f);
}

TEST_F(ViewStep, AProneViewIsHeldToPlusOrMinusFortyFiveDegreesOfPitch) {
    ps().pm_flags = 1;
    ps().proneDirectionPitch = 0.0f;
    rig.pm.rules.prone_yawcap = 85.0f;
    look(60.0, 0.0);
    EXPECT_EQ(ps().viewangles[0], static_cast<float>(math::angle_normalize_180_x87(45.0)));
    EXPECT_NEAR(ps().delta_angles[0], -15.0f, 0.01f);
}

// A prone player's direction and view settled against a position test.
struct ProneFitsDouble {
    // Every test passes where the tested yaw lies within `room` of `centre`.
    double centre = 0.0;
    double room = 360.0;
    int calls = 0;
    ProneFitsCod4 fits() {
        return [this](float yaw, float, bool) {
            ++calls;
            return std::abs(angle_180_cod4(yaw - centre)) <= room;
        };
    }
};

TEST(SettleProneYaw, TheDirectionFollowsTheViewAt55DegreesASecond) {
    struct Case {
        float view;
        std::int32_t msec;
        float direction;
    };
    // Cap 45: a view 60 away drags the direction 5.5 degrees in 100 ms and
    // 2.75 in 50; one 30 away does not drag it.
    const std::vector<Case> cases{{60.0f, 100, 5.5f}, {60.0f, 50, 2.75f}, {-60.0f, 100, 354.5f}, {30.0f, 100, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        SCOPED_TRACE(c.msec);
        PlayerStateCod4 ps;
        ps.proneDirection = 0.0f;
        ps.viewangles[1] = c.view;
        ProneFitsDouble free;
        settle_prone_yaw_cod4(ps, c.msec, 45.0f, c.view, false, free.fits());
        EXPECT_NEAR(angle_180_cod4(ps.proneDirection - c.direction), 0.0, 1e-3);
        // The view stays within the cap of the direction.
        EXPECT_LE(std::abs(angle_180_cod4(ps.proneDirection - ps.viewangles[1])), 45.0 + 1e-3);
        EXPECT_EQ(ps.pm_flags & PMF_PRONE_SETTLED_COD4, 0);
    }
}

TEST(SettleProneYaw, AWallBesideTurnsTheViewBackADegreeAtATime) {
    PlayerStateCod4 ps;
    ps.proneDirection = 0.0f;
    ps.viewangles[1] = 60.0f;
    // Only a body lying within 2 degrees of the direction fits.
    ProneFitsDouble wall;
    wall.room = 2.0;
    settle_prone_yaw_cod4(ps, 100, 45.0f, 60.0f, false, wall.fits());
    EXPECT_EQ(ps.proneDirection, 0.0f);
    EXPECT_NE(ps.pm_flags & PMF_PRONE_SETTLED_COD4, 0);
    // Whole degrees back from 60 until the swung body fits.
    const float yaw = ps.viewangles[1];
    EXPECT_NEAR(yaw, std::round(yaw), 1e-3f);
    EXPECT_LT(yaw, 10.0f);
    EXPECT_NEAR(ps.delta_angles[1], yaw - 60.0f, 1e-3f);
    const auto swung = [](double view) {
        const double e = angle_180_cod4(0.0 - view);
        const double l = std::abs(e) / 240.0;
        return std::abs(angle_180_cod4(angle_360_cod4(0.0 - e * (1.0 - l))));
    };
    EXPECT_LE(swung(yaw), 2.0);
    EXPECT_GT(swung(yaw + 1.0), 2.0);
}

TEST(SettleProneYaw, ADirectionThatIsNoAngleEndsTheSettling) {
    PlayerStateCod4 ps;
    ps.proneDirection = std::numeric_limits<float>::quiet_NaN();
    ps.viewangles[1] = 60.0f;
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        ProneFitsDouble refusing;
        refusing.room = -1.0;
        settle_prone_yaw_cod4(ps, 100, 45.0f, 60.0f, follow, refusing.fits());
        EXPECT_LT(refusing.calls, 8);
    }
}

TEST_F(ViewStep, AProneMoveRunsThePositionTestsOfTheMove) {
    ps().pm_flags = 1;
    ps().proneDirection = 0.0f;
    ps().groundEntityNum = 0;
    rig.pm.rules.prone_yawcap = 45.0f;
    look(0.0, 80.0);
    EXPECT_LE(std::abs(angle_180_cod4(ps().proneDirection - ps().viewangles[1])), 45.0 + 1e-3);
}

}  // namespace
}  // namespace brov::game::cod4
