#include "bots/cod4/usercmd_run.h"

#include <gtest/gtest.h>

#include "nav/usercmd_run_testing.h"

namespace brov::bots::cod4 {
namespace {

bool cod4_run_same_but_time(game::cod4::UsercmdCod4 a, const game::cod4::UsercmdCod4& b) {
    a.serverTime = b.serverTime;
    return a == b;
}

TEST(UsercmdRunCod4, SpreadsTheCommandOverTheFrame) {
    game::cod4::UsercmdCod4 sample;
    sample.serverTime = -7;
    sample.buttons = -2;
    sample.angles = {100, 200, 65535};
    sample.weapon = 3;
    sample.offHandIndex = 4;
    sample.extra = {5, 6};
    sample.forwardmove = 127;
    sample.rightmove = -127;
    sample.last = 8;
    sample.meleeChargeYaw = 0x4000;
    sample.meleeChargeDist = 9;
    nav::testing::expect_usercmd_run_table<game::cod4::UsercmdCod4, &game::cod4::UsercmdCod4::serverTime>(
        [](auto&&... args) { usercmd_run(args...); }, sample, cod4_run_same_but_time);
}

}  // namespace
}  // namespace brov::bots::cod4
