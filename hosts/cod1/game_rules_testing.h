#pragma once
// The game's CoD1 test fixtures (brov::game::cod1::testing), which the
// host's tests and benches name as their own `testing::` ones beside the
// host's fixtures.

#include "hosts/cod1/game_rules.h"

namespace brov::game::cod1::testing {}
namespace brov::hosts::cod1::testing {
using namespace brov::game::cod1::testing;
}  // namespace brov::hosts::cod1::testing
