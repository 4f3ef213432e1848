/*
 * Checks that the installer sets the CoD1 probe.
 */
#include "hosts/nav_setup.h"

#include <gtest/gtest.h>

#include "nav/probe_params.h"

namespace brov::hosts {
namespace {

TEST(NavSetup, TheDefaultProbeIsTheCod1Move) {
    // Clears the default first, so the probe found comes from the installer.
    const nav::ScopedDefaultMoveProbe none(nullptr);
    install_default_nav_probe();
    const std::shared_ptr<const nav::MoveProbe> probe = nav::default_move_probe();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->key(), "cod1");
}

}  // namespace
}  // namespace brov::hosts
