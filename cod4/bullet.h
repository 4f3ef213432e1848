#pragma once
// The random source behind CoD4 bullet spread: the minimal-standard generator
// behind a 32-entry shuffle, with the shuffle table rebuilt from the state at
// every call, so a draw depends on nothing but the state passed in.

#include <cstdint>

namespace brov::cod4 {

// One draw in [0, 0.99999988]; replaces `state` with the state of the next draw.
// Every signed value is a valid state (0 stays 0 and draws 0).
float ran1_random(std::int32_t& state);

}  // namespace brov::cod4
