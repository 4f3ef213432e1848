#include "engine/wwwdl.h"

#include "base/log.h"
#include "engine/downloads.h"
#include "base/text.h"

namespace brov::engine {

namespace {

struct GameWords {
    std::string_view unexpected;
    std::string_view disconnected;
    std::uint8_t done;       // the answer after "done"
    std::uint8_t fall_back;  // the answer after "fail"
    std::uint8_t drop;
    bool clears_redirect;  // CoD4 clears www_redirected at "done" and "fail"
};

constexpr GameWords COD1{"GMI_EXE_UNEXPECTEDWWWDOWLOADMESSAGE", "GMI_EXE_DOWNLOADDISCONNECTED", 1, 2, 3, false};
constexpr GameWords COD2{"PC_PATCH_1_1_UNEXPECTEDDOWLOADMESSAGE", "PC_PATCH_1_1_DOWNLOADDISCONNECTED", 0, 1, 2, false};
constexpr GameWords COD4{"Unexpected www download message.", "Client dropped to download files.", 0, 1, 2, true};

// The one walk of a report. `end_transfer` runs where the web download is
// over ("done", "fail", "chkfail").
template <typename EndTransfer>
WwwAnswer www_ack(const GameWords& game, WwwFlags& flags, std::string_view subcommand, std::string_view client_name,
                  std::string_view file_name, EndTransfer&& end_transfer) {
    auto unexpected = [&] {
        log::warn(WWWDL_TARGET, "SV_WWWDownload: unexpected wwwdl '{}' for client '{}'", subcommand, client_name);
        return WwwAnswer{game.drop, game.unexpected};
    };
    if (!flags.redirected) return unexpected();
    if (equal_folded(subcommand, "ack")) {
        if (flags.acked) log::warn(WWWDL_TARGET, "WARNING: dupe wwwdl ack from client '{}'", client_name);
        flags.acked = true;
        return WwwAnswer{0, {}};
    }
    if (equal_folded(subcommand, "bbl8r")) return WwwAnswer{game.drop, game.disconnected};
    if (!flags.acked) return unexpected();
    bool done = equal_folded(subcommand, "done");
    bool checksum = equal_folded(subcommand, "chkfail");
    if (!done && !checksum && !equal_folded(subcommand, "fail")) {
        log::warn(WWWDL_TARGET, "SV_WWWDownload: unknown wwwdl subcommand '{}' for client '{}'", subcommand,
                  client_name);
        return WwwAnswer{game.drop, game.unexpected};
    }
    if (checksum) {
        log::warn(WWWDL_TARGET,
                  "WARNING: client '{}' reports that the redirect download for '{}' had wrong checksum.\n"
                  "         you should check your download redirect configuration.",
                  client_name, file_name);
    }
    flags.acked = false;
    if (game.clears_redirect) flags.redirected = false;
    end_transfer();
    if (done) return WwwAnswer{game.done, {}};
    flags.fallback = true;
    return WwwAnswer{game.fall_back, {}};
}

WwwAnswer www_ack_state(const GameWords& game, DownloadState& state, std::string_view subcommand,
                        std::string_view client_name) {
    WwwFlags flags{state.www_redirected, state.www_acked, state.www_fallback};
    // The name is read before the transfer ends, for the checksum warning.
    std::string file_name = state.name;
    WwwAnswer answer = www_ack(game, flags, subcommand, client_name, file_name, [&] { download_stop(state); });
    state.www_redirected = flags.redirected;
    state.www_acked = flags.acked;
    state.www_fallback = flags.fallback;
    return answer;
}

}  // namespace

WwwAnswer www_download_ack_cod1(WwwFlags& flags, std::string_view subcommand, std::string_view client_name,
                                std::string_view file_name) {
    return www_ack(COD1, flags, subcommand, client_name, file_name, [] {});
}

WwwAnswer www_download_ack_cod2(DownloadState& state, std::string_view subcommand, std::string_view client_name) {
    return www_ack_state(COD2, state, subcommand, client_name);
}

WwwAnswer www_download_ack_cod4(DownloadState& state, std::string_view subcommand, std::string_view client_name) {
    return www_ack_state(COD4, state, subcommand, client_name);
}

DownloadCommandAnswer download_command(bool cod4, DownloadState& state, std::span<const std::string> words,
                                       std::string_view client, std::string_view client_name, std::int32_t now) {
    using Action = DownloadCommandAnswer::Action;
    if (words.empty()) return {};
    std::string_view word = words[0];
    std::string_view arg = words.size() >= 2 ? std::string_view(words[1]) : std::string_view();
    DownloadCommandAnswer answer{true, Action::None, {}};
    if (equal_folded(word, "download")) {
        download_request(state, arg);
    } else if (equal_folded(word, "nextdl")) {
        if (!download_ack_block(state, static_cast<std::uint32_t>(parse_int_lenient(arg)), now))
            answer = {true, Action::Drop, "broken download"};
    } else if (equal_folded(word, "retransdl")) {
        download_retransmit(state.stream, static_cast<std::uint32_t>(parse_int_lenient(arg)));
    } else if (equal_folded(word, "stopdl")) {
        if (!state.name.empty()) log::info(DOWNLOAD_TARGET, "clientDownload: {} : file {} aborted", client, state.name);
        download_stop(state);
    } else if (equal_folded(word, "donedl")) {
        if (cod4) {
            log::info(DOWNLOAD_TARGET, "clientDownload: {} Done", client);
            download_stop(state);
        } else {
            answer.action = Action::ResendGamestate;
        }
    } else if (equal_folded(word, "wwwdl")) {
        WwwAnswer www = cod4 ? www_download_ack_cod4(state, arg, client_name) : www_download_ack_cod2(state, arg, client_name);
        if (www.value == WWW_FALL_BACK) answer.action = Action::ResendGamestate;
        if (www.value == WWW_DROP) answer = {true, Action::Drop, www.reason};
    } else {
        answer.handled = false;
    }
    return answer;
}

}  // namespace brov::engine
