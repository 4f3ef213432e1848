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

// The stats a client uploads: chunks 0 to 5 of 1240 bytes, then chunk 6 of
// 752, chunk i starting at byte 1240 i.
inline constexpr std::size_t STATS_BYTES_COD4 = 8192;
inline constexpr std::size_t STATS_CHUNK_BYTES_COD4 = 1240;
inline constexpr std::size_t STATS_LAST_CHUNK_BYTES_COD4 = 752;
inline constexpr std::uint8_t STATS_CHUNKS_COD4 = 7;
inline constexpr std::uint8_t STATS_COMPLETE_COD4 = 0x7F;

struct Cod4Slot {
    // The stats the client uploads, and one bit per chunk that arrived.
    std::vector<std::uint8_t> stats = std::vector<std::uint8_t>(STATS_BYTES_COD4);
    std::uint8_t stats_flags = 0;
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
    // The userinfo's "cl_wwwDownload" wish.
    bool www_download = false;
    // Flood protection: the commands left before the window ends (server
    // ms).
    std::int32_t flood_budget = 0;
    std::int32_t flood_window_end = 0;
};

// The time-outs of every record in use: a dropped one is freed once
// `sv_zombietime` seconds passed since its last packet; an active one
// silent past `sv_timeout` seconds (connected and primed ones past
// `sv_connectTimeout`) is dropped with "EXE_TIMEDOUT" on the sixth step in
// a row. The limits are computed in 64 bits, so no setting overflows them.
void check_timeouts_cod4(Cod4Host& host);

}  // namespace brov::hosts::cod4
