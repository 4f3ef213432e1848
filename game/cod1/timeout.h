#pragma once
// The 1.5 and UO timeout's end: the running timeout charged to the calling
// team's bank, the recovery that follows it and the recovery's end, each
// written to the timeout configstrings the clients show.

#include <cstdint>
#include <string_view>

#include "game/host_types/game_host_fwd.h"

namespace brov::game::cod1 {

// The text every live client gets when a timeout ends.
inline constexpr std::string_view TIMEOUT_EXPIRED_COMMAND = "e \"PATCH_1_5_TIMEOUT_EXPIRED\"";

// Ends what is due of the level's timeout at `now` (the real server time of
// the frame) and says whether it changed anything. A recovery whose end lies
// before `now` is cleared, the timeout configstring emptied and `timescale`
// set to "1". Otherwise a timeout that has run its length is charged to the
// calling team's bank (the axis bank unless allies called it), a recovery of
// `g_timeoutRecovery` ms (0 when missing) starts, the timeout configstring
// gets the recovery in decimal and the next one the ending message, and every
// client 0 to 63 whose entity is live gets `TIMEOUT_EXPIRED_COMMAND` queued,
// each command with its own game command sequence number.
bool check_timeout_expiry(game::level::LevelState& level, std::int32_t now);

}  // namespace brov::game::cod1
