#pragma once
// What a CoD4 connection holds beside the front door's `ClientConn` and the
// engine's `ClientNet`, and the time-out step that drops silent clients and
// frees dropped ones. Main thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/downloads.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The silent frames in a row past the limit that a client outlasts.
inline constexpr std::int32_t TIMEOUT_STEPS_COD4 = 5;

struct Cod4Slot {
    // The stats the client uploads, and whether the upload is complete.
    std::vector<std::uint8_t> stats;
    bool stats_received = false;
    // What the client reported with its last move: its position (float bits)
    // and its command time.
    std::array<std::uint32_t, 4> move_words{};
    // The server time of the last usercmd run.
    std::int32_t last_usercmd_time = 0;
    // The number of the last reliable client command run; the netchan's
    // scramble of every message to the client uses it.
    std::int32_t last_client_command = 0;
    std::int32_t timeout_count = 0;
    engine::DownloadState download;
};

// The time-outs of every record in use: a dropped one is freed once
// `sv_zombietime` seconds passed since its last packet; an active one
// silent past `sv_timeout` seconds (connected and primed ones past
// `sv_connectTimeout`) is dropped with "EXE_TIMEDOUT" on the sixth step in
// a row. The limits are computed in 64 bits, so no setting overflows them.
void check_timeouts_cod4(Cod4Host& host);

}  // namespace brov::hosts::cod4
