#pragma once
// The states of a connection and of its pure check, the same for every game
// the engine serves. A game keeps its own record of a client beside the
// engine's and names its states with these.

#include <cstdint>

namespace brov::engine {

// Connection states: dropped (kept until the timeout step frees it),
// connecting, gamestate sent, active. The values are the wire's (status
// replies carry them).
enum class ConnState : std::uint8_t { Dropped = 0, Connecting = 1, Primed = 2, Active = 3 };

// The pure check of a client's archives: failed, passed, or still pending
// (no report since the client last asked to be checked again).
enum class PureState : std::uint8_t { Failed = 0, Passed = 1, Pending = 2 };

}  // namespace brov::engine
