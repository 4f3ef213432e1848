#pragma once
// The process's navigation set-up: the probe the walk tests run when a
// thread has no movement hook of its game is the CoD1/UO player move.

namespace brov::hosts {

// Installs the CoD1/UO probe as the navigation default probe; called once
// at start-up, before any thread probes.
void install_default_nav_probe();

}  // namespace brov::hosts
