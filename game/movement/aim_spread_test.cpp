/*
 * Feeds settle_aim_spread one movement frame at a time and checks the aim-spread scale it returns,
 * which lies between 0 and 255. The expected values are worked out by hand as scale + (gain -
 * decay) x 255, with both rates multiplied by the frame's seconds. The cases start from the same
 * two builders, one for the weapon's rates and one for a motionless grounded move, and change just
 * the fields under test. Two further tests cover a missing weapon and the settling over a full
 * second.
 */
#include "game/movement/aim_spread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov::game::movement {
namespace {

// A short angle of `degrees` (65536 steps to a turn).
std::int32_t short_of(float degrees) { return static_cast<std::int32_t>(degrees * 65536.0f / 360.0f) & 0xFFFF; }

// The posture values multiply decay_rate and don't replace it: prone decays at 2 x 3 = 6 a second
// and ducked at 2 x 1.5 = 3.
HipSpreadRates rates() {
    HipSpreadRates r;
    r.decay_rate = 2.0f;
    r.prone_decay = 3.0f;
    r.ducked_decay = 1.5f;
    r.turn_add = 0.5f;
    r.move_add = 1.0f;
    return r;
}

AimSpreadMove still(std::int32_t msec = 50) {
    AimSpreadMove m;
    m.msec = msec;
    m.on_ground = true;
    return m;
}

TEST(AimSpread, TheScaleSettlesByTheWeaponsRates) {
    struct Case {
        std::string name;
        float scale;
        AimSpreadMove move;
        float expected;
    };
    std::vector<Case> cases;
    // Standing: 2/s over 50 ms is a tenth of the range.
    cases.push_back({"standing still", 255.0f, still(), 229.5f});
    // Both posture flags are set to show that prone wins. 6 a second over 50 ms takes 0.3 x 255 =
    // 76.5 off; applying both factors would take 114.75.
    AimSpreadMove prone = still();
    prone.prone = true;
    prone.ducked = true;
    cases.push_back({"prone decays by the prone rate", 255.0f, prone, 178.5f});
    AimSpreadMove ducked = still();
    ducked.ducked = true;
    cases.push_back({"ducked decays by the ducked rate", 255.0f, ducked, 216.75f});
    // In the air: half the decay, and 2.56 a second more.
    AimSpreadMove air = still();
    air.on_ground = false;
    cases.push_back({"in the air", 100.0f, air, 100.0f + (0.128f - 0.05f) * 255.0f});
    AimSpreadMove aimed_air = air;
    aimed_air.fully_aimed = true;
    cases.push_back({"aimed in the air only decays", 100.0f, aimed_air, 100.0f - 0.05f * 255.0f});
    AimSpreadMove running = still();
    running.moving = true;
    running.velocity = {9.0f, 9.0f, 0.0f};
    cases.push_back({"moving above the speed threshold", 100.0f, running, 100.0f + (0.05f - 0.1f) * 255.0f});
    // The two speeds bracket the threshold: (9, 9) is about 12.7 units a second and gains spread,
    // (7, 7) is about 9.9 and doesn't.
    AimSpreadMove creeping = running;
    creeping.velocity = {7.0f, 7.0f, 0.0f};
    cases.push_back({"moving at or below the threshold", 100.0f, creeping, 100.0f - 0.1f * 255.0f});
    AimSpreadMove pushed = running;
    pushed.moving = false;
    cases.push_back({"sliding without a command to move", 100.0f, pushed, 100.0f - 0.1f * 255.0f});
    // Ten degrees of yaw in 50 ms: 10 x 0.01 x 0.5 / 0.05 = 1 a second.
    AimSpreadMove turning = still();
    turning.yaw = short_of(10.0f);
    cases.push_back({"turning", 100.0f, turning, 100.0f + (0.05f - 0.1f) * 255.0f});
    // The turn is taken the short way round: 350 degrees back is 10.
    AimSpreadMove wrapped = still();
    wrapped.old_yaw = short_of(355.0f);
    wrapped.yaw = short_of(5.0f);
    cases.push_back({"turning across north", 100.0f, wrapped, 100.0f + (0.05f - 0.1f) * 255.0f});
    // Decay alone would bring 250 down to 224.5, so reaching 255 also shows that pitch counts as
    // turning.
    AimSpreadMove fast_turn = still();
    fast_turn.pitch = short_of(90.0f);
    cases.push_back({"never above 255", 250.0f, fast_turn, 255.0f});
    // One frame's decay is 25.5, which would take 3 down to -22.5 without the lower clamp.
    cases.push_back({"never below 0", 3.0f, still(), 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HipSpreadRates r = rates();
        // The tolerance absorbs the truncation in short_of: ten degrees is 1820.4 steps and
        // becomes 1820.
        EXPECT_NEAR(settle_aim_spread(c.scale, &r, c.move), c.expected, 0.01f);
    }
}

TEST(AimSpread, NoWeaponOrNoDecayRateDropsTheScaleToZero) {
    EXPECT_EQ(settle_aim_spread(255.0f, nullptr, still()), 0.0f);
    // The move is in the air, where spread would normally grow, so the result 0 shows that the
    // missing decay rate is tested before any gain.
    HipSpreadRates none = rates();
    none.decay_rate = 0.0f;
    AimSpreadMove air = still();
    air.on_ground = false;
    EXPECT_EQ(settle_aim_spread(200.0f, &none, air), 0.0f);
}

TEST(AimSpread, ASecondStandingStillSettlesFromFull) {
    HipSpreadRates r = rates();
    r.decay_rate = 1.0f;
    float scale = 255.0f;
    float last = scale;
    // Twenty frames of 50 ms at 1 a second take 12.75 each. The strict comparison needs the scale
    // to stay above 0 until the last frame, so decay that was too fast would fail as well.
    for (int frame = 0; frame < 20; ++frame) {
        scale = settle_aim_spread(scale, &r, still());
        EXPECT_LT(scale, last) << frame;
        last = scale;
    }
    EXPECT_NEAR(scale, 0.0f, 0.01f);
}

}  // namespace
}  // namespace brov::game::movement
