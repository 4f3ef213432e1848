/*
 * Runs the shared table of usercmd run expectations on the CoD1 command type, then pins down the
 * 32-bit arithmetic at its limits. The sample command and its comparison serve the table, which
 * needs to tell a changed time from a damaged field.
 */
#include "bots/cod1/usercmd_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/internal_error.h"
#include "nav/usercmd_run_testing.h"

namespace brov::bots::cod1 {
namespace {

using brov::cod1::UserCmdCod1;

// The fields hold mostly distinct values, some at the limits of their range such as 127 and -128,
// so a lost or swapped field shows. The time of -7 is a marker that the run should replace.
UserCmdCod1 cod1_run_sample() {
    UserCmdCod1 c;
    c.server_time = -7;
    c.angles = {100, -200, 65535};
    c.buttons = 1;
    c.wbuttons = 2;
    c.weapon = 3;
    c.flags = 4;
    c.forward_move = 127;
    c.right_move = -128;
    c.up_move = 5;
    c.last = 6;
    return c;
}

// Leaves out server_time, the one field that the run sets. A field added to the command must be
// added here too, or its loss goes unnoticed.
bool cod1_run_same_but_time(const UserCmdCod1& a, const UserCmdCod1& b) {
    return a.angles == b.angles && a.buttons == b.buttons && a.wbuttons == b.wbuttons && a.weapon == b.weapon &&
           a.flags == b.flags && a.forward_move == b.forward_move && a.right_move == b.right_move &&
           a.up_move == b.up_move && a.last == b.last;
}

TEST(UsercmdRunCod1, SpreadsTheCommandOverTheFrame) {
    nav::testing::expect_usercmd_run_table<UserCmdCod1, &UserCmdCod1::server_time>(
        [](auto&&... args) { usercmd_run(args...); }, cod1_run_sample(), cod1_run_same_but_time);
}

TEST(UsercmdRunCod1, TheProductWrapsInThirtyTwoBits) {
    std::vector<UserCmdCod1> out;
    // 50 * 50000000 wraps to -1794967296; divided by 1 and added to 0.
    usercmd_run(0, 1, 50000000, 50000000, cod1_run_sample(), out);
    ASSERT_EQ(out.size(), 1u);
    // Converting 2500000000 to a signed 32-bit value subtracts 2^32 and gives the wrapped
    // -1794967296.
    EXPECT_EQ(out[0].server_time, static_cast<std::int32_t>(2500000000u));
}

TEST(UsercmdRunCod1, ACountThatCannotBeDividedByIsAnInternalError) {
    std::vector<UserCmdCod1> out;
    // A count of 0 has no quotient. The second call divides the lowest 32-bit value by -1, whose
    // result of 2^31 doesn't fit.
    EXPECT_THROW(usercmd_run(0, 0, 1, 1, cod1_run_sample(), out), InternalError);
    // 2^30 * 50 wraps to the lowest 32-bit value.
    EXPECT_THROW(usercmd_run(0, -1, 1073741824, 1073741824, cod1_run_sample(), out), InternalError);
    // Both failures come before a command is appended.
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace brov::bots::cod1
