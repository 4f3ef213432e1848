/*
 * Runs the shared usercmd run table over both CoD4 overloads, once for the movement's command and
 * once for the record the think takes. Each test fills a sample, hands it to the table helper with
 * a lambda that calls the overload, and gives it a comparison that ignores the server time.
 */
#include "bots/cod4/usercmd_run.h"

#include <gtest/gtest.h>

#include <cstring>

#include "nav/usercmd_run_testing.h"

namespace brov::bots::cod4 {
namespace {

// Takes `a` by value so its time can be overwritten with that of `b`; the equality then covers the
// other fields.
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
    // The bare name usercmd_run stands for two overloads, so a generic lambda leaves the choice to
    // the argument types.
    nav::testing::expect_usercmd_run_table<game::cod4::UsercmdCod4, &game::cod4::UsercmdCod4::serverTime>(
        [](auto&&... args) { usercmd_run(args...); }, sample, cod4_run_same_but_time);
}

TEST(UsercmdRunCod4, SpreadsTheThinkRecordOverTheFrame) {
    brov::cod4::Cod4UserCmd sample;
    sample.server_time = -7;
    sample.buttons = 0x80004001u;
    sample.angles = {100, 200, 65535};
    sample.field7 = 1;
    sample.field8 = 2;
    sample.field9 = 0x1234;
    sample.field5 = 3;
    sample.field6 = 4;
    sample.forward_move = 127;
    sample.right_move = -127;
    sample.field10 = 5;
    sample.last = 8;
    // memcmp compares the whole record byte by byte, so a field lost in the copy shows without
    // being listed here.
    const auto same_but_time = [](brov::cod4::Cod4UserCmd a, const brov::cod4::Cod4UserCmd& b) {
        a.server_time = b.server_time;
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    nav::testing::expect_usercmd_run_table<brov::cod4::Cod4UserCmd, &brov::cod4::Cod4UserCmd::server_time>(
        [](auto&&... args) { usercmd_run(args...); }, sample, same_but_time);
}

}  // namespace
}  // namespace brov::bots::cod4
