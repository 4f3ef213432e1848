#pragma once
// The "wwwdl" client command: what a client reports about the web download
// a redirect sent it to ("ack", "bbl8r", "done", "fail", "chkfail"), how each
// report changes its download state, and what the game's command handler
// must do next. The subcommand is compared in full, ASCII case ignored.
// Every out-of-order or unknown report ends in a drop with the game's
// reason; a repeated "ack" is only logged. Log records are warnings under
// "brov_server::engine::download". Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/downloads.h"

namespace brov::engine {

inline constexpr std::string_view WWWDL_TARGET = "brov_server::engine::download";

// The handler's next step. CoD1 values: 0 after "ack", 1 after "done", 2
// fall back, 3 drop; CoD2/CoD4: 0 nothing, 1 fall back (send the gamestate
// again), 2 drop. `reason` is set for a drop only.
struct WwwAnswer {
    std::uint8_t value = 0;
    std::string_view reason;
};

inline constexpr std::uint8_t WWW_COD1_DROP = 3;
inline constexpr std::uint8_t WWW_FALL_BACK = 1;  // CoD2, CoD4
inline constexpr std::uint8_t WWW_DROP = 2;       // CoD2, CoD4

WwwAnswer www_download_ack_cod1(WwwFlags& flags, std::string_view subcommand, std::string_view client_name,
                                std::string_view file_name);
// Also clears the state's name and stream at "done", "fail" and "chkfail".
// CoD2 keeps www_redirected until the next download step; CoD4 clears it at
// once, so a later report there is unexpected.
WwwAnswer www_download_ack_cod2(DownloadState& state, std::string_view subcommand, std::string_view client_name);
WwwAnswer www_download_ack_cod4(DownloadState& state, std::string_view subcommand, std::string_view client_name);

// What a CoD2/CoD4 client-command handler does after a download command.
struct DownloadCommandAnswer {
    enum class Action : std::uint8_t { None, ResendGamestate, Drop };
    // False for a word that is not a download command.
    bool handled = false;
    Action action = Action::None;
    std::string_view reason;  // Drop only
};

// The download commands of a CoD2 (`cod4` false) or CoD4 client: "download"
// stores the request; "nextdl" acknowledges the block read with
// `parse_int_lenient` and drops the client with "broken download" when it is
// not the one expected; "retransdl" with the acked block sends the window
// again; "stopdl" logs "clientDownload: {} : file {} aborted" (the client,
// the name) when a name is set and stops; "donedl" resends the gamestate
// (CoD2) or logs "clientDownload: {} Done" and stops (CoD4); "wwwdl" runs
// the game's acknowledgement, a fall back resending the gamestate. `words`
// are the command's words, the first any case; `client` is how the log
// names the client.
DownloadCommandAnswer download_command(bool cod4, DownloadState& state, std::span<const std::string> words,
                                       std::string_view client, std::string_view client_name, std::int32_t now);

}  // namespace brov::engine
