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

// The handler's next step, in each game's own numbering. CoD1: after "ack",
// after "done", fall back, drop. CoD2/CoD4: nothing, fall back (send the
// gamestate again), drop.
enum class WwwStepCod1 : std::uint8_t { Acked = 0, Done = 1, FallBack = 2, Drop = 3 };
enum class WwwStepCod2 : std::uint8_t { None = 0, FallBack = 1, Drop = 2 };

// `reason` is set for a drop only.
template <typename Step>
struct WwwAnswerOf {
    Step value{};
    std::string_view reason;
};
using WwwAnswerCod1 = WwwAnswerOf<WwwStepCod1>;
using WwwAnswerCod2 = WwwAnswerOf<WwwStepCod2>;  // CoD2, CoD4

inline constexpr WwwStepCod1 WWW_COD1_DROP = WwwStepCod1::Drop;
inline constexpr WwwStepCod2 WWW_FALL_BACK = WwwStepCod2::FallBack;  // CoD2, CoD4
inline constexpr WwwStepCod2 WWW_DROP = WwwStepCod2::Drop;           // CoD2, CoD4

WwwAnswerCod1 www_download_ack_cod1(WwwFlags& flags, std::string_view subcommand,
                                    std::string_view client_name, std::string_view file_name);
// Also clears the state's name and stream at "done", "fail" and "chkfail".
// CoD2 keeps www_redirected until the next download step; CoD4 clears it at
// once, so a later report there is unexpected.
WwwAnswerCod2 www_download_ack_cod2(DownloadState& state, std::string_view subcommand,
                                    std::string_view client_name);
WwwAnswerCod2 www_download_ack_cod4(DownloadState& state, std::string_view subcommand,
                                    std::string_view client_name);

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
