/*
 * Turns a client's reports about a redirected download into the server's next step, and dispatches
 * the wider set of download commands. One template walks a report for the three games, and the
 * table passed to it carries their differences. The walk works on three flags: CoD1 callers hand
 * them in directly, while for CoD2 and CoD4 they are copied out of the download state and written
 * back. A redirect must be set before a report counts, and "ack" must come before "done", "fail"
 * or "chkfail".
 */
#include "engine/wwwdl.h"

#include "base/log.h"
#include "engine/downloads.h"
#include "base/text.h"

namespace brov::engine {

namespace {

// What differs between the games in a walk. It is a template because the step numbers differ: a
// drop is 3 for CoD1 but 2 for CoD2 and CoD4.
template <typename Step>
struct GameWords {
    std::string_view unexpected;
    std::string_view disconnected;
    Step acked;      // the answer after "ack"
    Step done;       // the answer after "done"
    Step fall_back;  // the answer after "fail"
    Step drop;
    bool clears_redirect;  // CoD4 clears www_redirected at "done" and "fail"
};

constexpr GameWords<WwwStepCod1> COD1{.unexpected = "GMI_EXE_UNEXPECTEDWWWDOWLOADMESSAGE",
                                      .disconnected = "GMI_EXE_DOWNLOADDISCONNECTED",
                                      .acked = WwwStepCod1::Acked,
                                      .done = WwwStepCod1::Done,
                                      .fall_back = WwwStepCod1::FallBack,
                                      .drop = WwwStepCod1::Drop,
                                      .clears_redirect = false};
constexpr GameWords<WwwStepCod2> COD2{.unexpected = "PC_PATCH_1_1_UNEXPECTEDDOWLOADMESSAGE",
                                      .disconnected = "PC_PATCH_1_1_DOWNLOADDISCONNECTED",
                                      .acked = WwwStepCod2::None,
                                      .done = WwwStepCod2::None,
                                      .fall_back = WwwStepCod2::FallBack,
                                      .drop = WwwStepCod2::Drop,
                                      .clears_redirect = false};
// Shares its steps with COD2; only the two texts and `clears_redirect` differ.
constexpr GameWords<WwwStepCod2> COD4{.unexpected = "Unexpected www download message.",
                                      .disconnected = "Client dropped to download files.",
                                      .acked = WwwStepCod2::None,
                                      .done = WwwStepCod2::None,
                                      .fall_back = WwwStepCod2::FallBack,
                                      .drop = WwwStepCod2::Drop,
                                      .clears_redirect = true};

// The one walk of a report. `end_transfer` runs where the web download is
// over ("done", "fail", "chkfail").
template <typename Step, typename EndTransfer>
WwwAnswerOf<Step> www_ack(const GameWords<Step>& game, WwwFlags& flags, std::string_view subcommand,
                          std::string_view client_name, std::string_view file_name,
                          EndTransfer&& end_transfer) {
    // Leaves the flags as they were, so a report out of order costs the client a drop but does not
    // move the walk.
    auto unexpected = [&] {
        log::warn(WWWDL_TARGET, "SV_WWWDownload: unexpected wwwdl '{}' for client '{}'", subcommand, client_name);
        return WwwAnswerOf<Step>{game.drop, game.unexpected};
    };
    // Comes before the words are looked at, so even "bbl8r" gets the unexpected reason when no
    // redirect is pending.
    if (!flags.redirected) return unexpected();
    if (equal_folded(subcommand, "ack")) {
        if (flags.acked) log::warn(WWWDL_TARGET, "WARNING: dupe wwwdl ack from client '{}'", client_name);
        flags.acked = true;
        return WwwAnswerOf<Step>{game.acked, {}};
    }
    // Tested before the `acked` check because a client may leave at either point, before or after
    // its "ack".
    if (equal_folded(subcommand, "bbl8r")) return WwwAnswerOf<Step>{game.drop, game.disconnected};
    // Unknown words sent before the "ack" also end here, so they are logged as unexpected, not as
    // unknown.
    if (!flags.acked) return unexpected();
    bool done = equal_folded(subcommand, "done");
    bool checksum = equal_folded(subcommand, "chkfail");
    if (!done && !checksum && !equal_folded(subcommand, "fail")) {
        log::warn(WWWDL_TARGET, "SV_WWWDownload: unknown wwwdl subcommand '{}' for client '{}'", subcommand,
                  client_name);
        // The reason is the same as for an unexpected report; only the log record tells the two
        // cases apart.
        return WwwAnswerOf<Step>{game.drop, game.unexpected};
    }
    if (checksum) {
        log::warn(WWWDL_TARGET,
                  "WARNING: client '{}' reports that the redirect download for '{}' had wrong checksum.\n"
                  "         you should check your download redirect configuration.",
                  client_name, file_name);
    }
    // Clearing this makes a second "done" a drop: CoD1 and CoD2 stop it at the `acked` check, CoD4
    // already at the `redirected` check.
    flags.acked = false;
    if (game.clears_redirect) flags.redirected = false;
    end_transfer();
    // Returns before `fallback` is set, so a "done" leaves that flag at its earlier value.
    if (done) return WwwAnswerOf<Step>{game.done, {}};
    // Reached by "fail" and "chkfail" alone. The flag outlives this transfer, so that the next
    // request can be served in band instead of being redirected again.
    flags.fallback = true;
    return WwwAnswerOf<Step>{game.fall_back, {}};
}

// Runs the walk on a copy of the state's flags. They are written back after the walk, so their
// values hold whatever `download_stop` does to the same three fields in between.
WwwAnswerCod2 www_ack_state(const GameWords<WwwStepCod2>& game, DownloadState& state,
                            std::string_view subcommand, std::string_view client_name) {
    WwwFlags flags{state.www_redirected, state.www_acked, state.www_fallback};
    // The name is read before the transfer ends, for the checksum warning.
    std::string file_name = state.name;
    WwwAnswerCod2 answer =
        www_ack(game, flags, subcommand, client_name, file_name, [&] { download_stop(state); });
    state.www_redirected = flags.redirected;
    state.www_acked = flags.acked;
    state.www_fallback = flags.fallback;
    return answer;
}

}  // namespace

WwwAnswerCod1 www_download_ack_cod1(WwwFlags& flags, std::string_view subcommand,
                                    std::string_view client_name, std::string_view file_name) {
    // The end of the transfer does nothing here: a CoD1 caller passes no download state, so it has
    // to clean up its own after "done" or a fall back.
    return www_ack(COD1, flags, subcommand, client_name, file_name, [] {});
}

WwwAnswerCod2 www_download_ack_cod2(DownloadState& state, std::string_view subcommand,
                                    std::string_view client_name) {
    return www_ack_state(COD2, state, subcommand, client_name);
}

WwwAnswerCod2 www_download_ack_cod4(DownloadState& state, std::string_view subcommand,
                                    std::string_view client_name) {
    return www_ack_state(COD4, state, subcommand, client_name);
}

DownloadCommandAnswer download_command(bool cod4, DownloadState& state, std::span<const std::string> words,
                                       std::string_view client, std::string_view client_name, std::int32_t now) {
    using Action = DownloadCommandAnswer::Action;
    // An empty command yields the default answer, with `handled` false.
    if (words.empty()) return {};
    std::string_view word = words[0];
    // A missing argument becomes an empty view, so a bare "wwwdl" runs as an unknown report and
    // not as an index past the end.
    std::string_view arg = words.size() >= 2 ? std::string_view(words[1]) : std::string_view();
    DownloadCommandAnswer answer{true, Action::None, {}};
    if (equal_folded(word, "download")) {
        download_request(state, arg);
    } else if (equal_folded(word, "nextdl")) {
        // The cast wraps a negative number: a parsed -1 becomes block 4294967295.
        if (!download_ack_block(state, static_cast<std::uint32_t>(parse_int_lenient(arg)), now))
            answer = {true, Action::Drop, "broken download"};
    } else if (equal_folded(word, "retransdl")) {
        download_retransmit(state.stream, static_cast<std::uint32_t>(parse_int_lenient(arg)));
    } else if (equal_folded(word, "stopdl")) {
        // Logged before the stop, which clears the name.
        if (!state.name.empty()) log::info(DOWNLOAD_TARGET, "clientDownload: {} : file {} aborted", client, state.name);
        download_stop(state);
    } else if (equal_folded(word, "donedl")) {
        if (cod4) {
            log::info(DOWNLOAD_TARGET, "clientDownload: {} Done", client);
            download_stop(state);
        } else {
            // CoD2 leaves the state alone here, so the name is still set after "donedl".
            answer.action = Action::ResendGamestate;
        }
    } else if (equal_folded(word, "wwwdl")) {
        WwwAnswerCod2 www = cod4 ? www_download_ack_cod4(state, arg, client_name)
                                 : www_download_ack_cod2(state, arg, client_name);
        if (www.value == WWW_FALL_BACK) answer.action = Action::ResendGamestate;
        // Replaces the whole answer to carry the reason. That view points at a string literal in
        // the game's table, so it stays valid after the call. A step of None passes both tests and
        // leaves the action at None.
        if (www.value == WWW_DROP) answer = {true, Action::Drop, www.reason};
    } else {
        answer.handled = false;
    }
    return answer;
}

}  // namespace brov::engine
