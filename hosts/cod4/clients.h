#pragma once
// What a CoD4 connection holds beside the front door's `ClientConn` and the
// engine's `ClientNet`, and the time-out step that drops silent clients and
// frees dropped ones. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/downloads.h"
#include "platform/socket_address.h"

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
    // What the client's connection keeps for the game.
    std::string game_bytes;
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

// One entry of the temporary ban list that the console kicks fill: a GUID,
// the sender's address key when it had one, and the server time of the kick.
struct TempBanCod4 {
    std::string guid;
    std::optional<std::string> address_key;
    std::int32_t time = 0;
};
inline constexpr std::size_t TEMP_BANS_COD4 = 16;

// Appends an entry after removing every entry of the same GUID and address
// key (two absent keys are equal); the oldest one leaves when 16 are held.
void add_temp_ban_cod4(Cod4Host& host, std::string guid, std::optional<std::string> address_key, std::int32_t time);

// Whether `key` (a GUID or an address key) names an entry kicked at most
// "sv_kickBanTime" seconds (a float) before the server time.
bool cod4_temporarily_banned(const Cod4Host& host, std::string_view key);

// What the slot's userinfo sets on its connection: the rate, the snapshot
// interval and the www download wish from "rate", "snaps" and
// "cl_wwwDownload", and the voice flag ("cl_voice" above 0 at a rate of 5000
// or more). The slot's records must be in use.
void apply_userinfo_rates_cod4(Cod4Host& host, std::size_t slot);

// Replaces whatever the slot held by a fresh connection in the connected
// state; with a level the game-side client starts again under the cleaned
// player name and keeps `game_bytes`.
void new_connection_record_cod4(Cod4Host& host, std::size_t slot, const platform::SocketAddress& from,
                                std::uint16_t qport, std::int32_t challenge, std::string_view userinfo,
                                std::string_view game_bytes);

// Gives the host the front door's CoD4 game side: connect and release in the
// game, the console, the temporary bans and the voice relay.
void install_game_side_cod4(Cod4Host& host);
// Points the installed game side at `host` again after a move.
void bind_game_side_cod4(Cod4Host& host);

// The time-outs of every record in use: a dropped one is freed once
// `sv_zombietime` seconds passed since its last packet; an active one
// silent past `sv_timeout` seconds (connected and primed ones past
// `sv_connectTimeout`) is dropped with "EXE_TIMEDOUT" on the sixth step in
// a row. The limits are computed in 64 bits, so no setting overflows them.
void check_timeouts_cod4(Cod4Host& host);

}  // namespace brov::hosts::cod4
