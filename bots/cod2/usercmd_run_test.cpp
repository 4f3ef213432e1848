/*
 * Runs the shared table of usercmd run checks on the CoD2 command type, through the CoD2 wrapper.
 */
#include "bots/cod2/usercmd_run.h"

#include <gtest/gtest.h>

#include "nav/usercmd_run_testing.h"

namespace brov::bots::cod2 {
namespace {

// Leaves out server_time, which differs along a run; a field added to the command has to be
// compared here too.
bool cod2_run_same_but_time(const brov::cod2::Cod2UserCmd& a, const brov::cod2::Cod2UserCmd& b) {
    return a.buttons == b.buttons && a.angles == b.angles && a.weapon == b.weapon &&
           a.second_index == b.second_index && a.forward_move == b.forward_move && a.right_move == b.right_move;
}

TEST(UsercmdRunCod2, SpreadsTheCommandOverTheFrame) {
    brov::cod2::Cod2UserCmd sample;
    sample.server_time = -7;
    sample.buttons = 0x80000001u;
    sample.angles = {100, -200, 65535};
    sample.weapon = 3;
    sample.second_index = 4;
    sample.forward_move = 127;
    sample.right_move = -127;
    // The named arguments are passed on as lvalues, so the output vector binds by reference and
    // the caller sees what was written.
    nav::testing::expect_usercmd_run_table<brov::cod2::Cod2UserCmd, &brov::cod2::Cod2UserCmd::server_time>(
        [](auto&&... args) { usercmd_run(args...); }, sample, cod2_run_same_but_time);
}

}  // namespace
}  // namespace brov::bots::cod2
