/*
 * Answers connectionless requests. handle_oob_cod4 turns the payload into a text line, splits it
 * into words, applies the rate limit and picks a handler by the first word. Text handlers work
 * from the words, while voice and stats get the raw payload because binary data follows their
 * word. Stats chunks gather in the client's slot, and store_client_stats_cod4 copies them into the
 * running level once all have arrived. Replies made here go through reply_cod4, and a host that
 * has been killed neither handles requests nor answers the one that killed it.
 */
#include "hosts/cod4/oob.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/log.h"
#include "engine/challenges.h"
#include "engine/clients.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "engine/rcon.h"
#include "engine/voice.h"
#include "game/cod4/host_state.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/host.h"
#include "net/connectionless.h"

namespace brov::hosts::cod4 {

namespace {

// A longer GUID is cut to this length when it is stored with a challenge; a shorter one is kept
// whole.
constexpr std::size_t GUID_CHARS_COD4 = 32;

void reply_cod4(Cod4Host& host, const platform::SocketAddress& to, std::string_view bytes) {
    host.send(to, engine::make_oob_packet_cod4(bytes));
}

// The gate judges the request first. Each outcome except Ignored then writes its text into one
// capture, which is sent at the end, so command output and error messages take the same path.
void rcon_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::string> args,
               platform::Instant arrival) {
    const std::string password = engine::cvar_string_or(host.cvars_in_use(), "rcon_password", "");
    const engine::RconVerdict verdict = engine::rcon_gate(host.engine.rcon, password, args, from, arrival);
    engine::ConsoleCapture capture;
    switch (verdict.outcome) {
    // Dropped without a log line or a reply, as happens to a second request that follows too soon
    // after the last.
    case engine::RconOutcome::Ignored:
        return;
    case engine::RconOutcome::NoPassword:
        // The body is logged as an empty string, so nothing the sender typed, such as a mistyped
        // password, reaches the log.
        log::info(engine::CONN_TARGET, "Bad rcon from {}:\n{}", from.text(), "");
        engine::push_console_output(capture, "The server must set 'rcon_password' for clients to use 'rcon'.\n");
        break;
    case engine::RconOutcome::BadPassword:
        log::info(engine::CONN_TARGET, "Bad rcon from {}:\n{}", from.text(), "");
        // args[1] is the password that was sent. "rcon wrong status" gets "Invalid password.",
        // while a bare "rcon" gets the login hint.
        engine::push_console_output(capture, args.size() >= 2 && !args[1].empty()
                                                 ? "Invalid password.\n"
                                                 : "You must log in with 'rcon login <password>' before using 'rcon'.\n");
        break;
    case engine::RconOutcome::TooLong:
        // args[1] is left out because it holds the password. Only the next word is logged: "rcon
        // <password> map mp_x" logs "map".
        log::info(engine::CONN_TARGET, "Rcon from {}:\n{}", from.text(), args.size() > 2 ? args[2] : std::string());
        engine::push_console_output(capture, "command too long\n");
        break;
    case engine::RconOutcome::Command:
        log::info(engine::CONN_TARGET, "Rcon from {}:\n{}", from.text(), args.size() > 2 ? args[2] : std::string());
        // The command runs to its end here and writes its output into the capture. It can also set
        // host.killed, which is why the flag is tested after the switch.
        if (!verdict.command.empty()) cod4_console_dispatch(host, verdict.command, capture);
        break;
    }
    // A command that killed the server answers nothing.
    if (host.killed) return;
    for (const std::string& text : engine::oob_print_packet(capture)) reply_cod4(host, from, text);
}

// Chunks 0 to 5 carry 1240 bytes and chunk 6 the remaining 752, 8192 in all. The sum is done in
// int, so chunk 255 does not wrap to 0. The caller checks the chunk's range first.
std::size_t stats_chunk_size(std::uint8_t chunk) {
    return chunk + 1 == STATS_CHUNKS_COD4 ? STATS_LAST_CHUNK_BYTES_COD4 : STATS_CHUNK_BYTES_COD4;
}

// After the word and its NUL or LF come the qport in two bytes, low byte first, the chunk number
// in one byte, and then the data. Malformed packets and unknown senders get no reply.
void stats_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload) {
    const auto end = std::find_if(payload.begin(), payload.end(), [](std::uint8_t b) { return b == 0 || b == '\n'; });
    if (end == payload.end()) return;
    const std::span<const std::uint8_t> rest = payload.subspan(static_cast<std::size_t>(end - payload.begin()) + 1);
    // Three header bytes and at least one data byte must follow, which makes the reads of rest[0]
    // to rest[2] valid.
    if (rest.size() < 4) return;
    // A qport of 1000 arrives as 0xE8 0x03 and is rebuilt as 0xE8 | (0x03 << 8).
    const auto qport = static_cast<std::uint16_t>(rest[0] | (rest[1] << 8));
    const std::uint8_t chunk = rest[2];
    const std::span<const std::uint8_t> bytes = rest.subspan(3);

    const std::optional<std::size_t> found = engine::voice_sender(host, from, qport);
    // The full address must match as well: a packet with the right IP and qport but another port
    // is refused.
    if (!found || host.engine.clients[*found].remote != from) {
        log::debug(COD4_OOB_TARGET, "Received stats packet from unknown remote client {}", from.text());
        return;
    }
    if (chunk >= STATS_CHUNKS_COD4) {
        log::warn(COD4_OOB_TARGET, "Invalid stat packet {} of stats data", chunk);
        return;
    }
    const std::size_t size = stats_chunk_size(chunk);
    // Only short data is refused. Bytes beyond the chunk's size are ignored by the copy below.
    if (bytes.size() < size) {
        log::warn(COD4_OOB_TARGET, "Truncated stat packet {} from client", chunk);
        return;
    }
    const std::size_t slot = *found;
    engine::ClientConn& conn = host.engine.clients[slot];
    Cod4Slot& cod4 = brov::at(host.slots, slot);
    // Data is taken only while the client is connecting. In other states the chunk is dropped, but
    // the reply below is still sent.
    if (conn.state == engine::ConnState::Connecting) {
        log::debug(COD4_OOB_TARGET, "Received packet {} of stats data", chunk);
        // The buffer needs its full size before the copy, because chunks may arrive in any order.
        // Once it has that size, the resize changes nothing.
        cod4.stats.resize(STATS_BYTES_COD4);
        // Each chunk starts at a multiple of 1240, the last one included: chunk 6 fills bytes 7440
        // to 8191.
        std::copy_n(bytes.begin(), size, cod4.stats.begin() + static_cast<std::ptrdiff_t>(chunk * STATS_CHUNK_BYTES_COD4));
        const std::uint8_t before = cod4.stats_flags;
        cod4.stats_flags = static_cast<std::uint8_t>(cod4.stats_flags | (1u << chunk));
        conn.last_packet_time = host.server_time;
        // Only the step from incomplete to complete hands the stats to the game, so a chunk sent
        // again later does not trigger another copy.
        if (cod4.stats_flags == STATS_COMPLETE_COD4 && before != STATS_COMPLETE_COD4) {
            store_client_stats_cod4(host, slot);
        }
    }
    // The number is a mask of the chunks still needed. With only chunk 6 stored the flags are 64
    // and the reply is 63; 0 means the upload is complete.
    reply_cod4(host, from, fmt::format("statResponse {}", ~cod4.stats_flags & STATS_COMPLETE_COD4));
}

void info_cod4(Cod4Host& host, const platform::SocketAddress& from, std::string_view challenge) {
    std::vector<std::uint8_t> states;
    for (const engine::ClientConn& client : host.engine.clients) {
        // A free slot is reported as 0, whatever state its last client left in it.
        states.push_back(client.in_use ? static_cast<std::uint8_t>(client.state) : 0);
    }
    const CvarStore& cvars = host.cvars_in_use();
    const std::string host_name = engine::cvar_string_or(cvars, "sv_hostname", "");
    const std::string map_name = engine::cvar_string_or(cvars, "mapname", "");
    const std::string gametype = engine::cvar_string_or(cvars, "g_gametype", "");
    net::InfoServerView view;
    view.cvars = &cvars;
    view.host_name = host_name;
    view.map_name = map_name;
    view.gametype = gametype;
    view.slot_states = states;
    view.archive_names = host.iwd_names;
    const std::string text = net::info_response_cod4(view, challenge);
    // An empty text means that no answer is due.
    if (!text.empty()) reply_cod4(host, from, text);
}

// The GUID is the third word, as in "getchallenge 0 <guid>", and is empty when left out. The
// checks run in a fixed order: slots per address, then the challenge, then bans.
void getchallenge_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::string> args) {
    const std::string guid = args.size() >= 3 ? args[2] : std::string();
    // A refusal here is silent and comes before a challenge is made.
    if (engine::slots_per_address_cod4(host, from, true)) return;
    engine::GameRandomSource server_random(*host.engine.random);
    // This must run before the loop below, which looks for this address's entry to attach the GUID
    // to.
    const std::int32_t challenge =
        engine::challenge_for_cod4(host.engine.challenges, from, host.server_time, host.server_time, server_random);
    if (std::optional<std::string_view> kind = engine::cod4_ban_kind(host, from, guid)) {
        log::info(COD4_OOB_TARGET, "rejected connection from {} banned GUID \"{}\"", from.text(), guid);
        // The kind fills the sentence, as in "You are temporarily banned from this server".
        reply_cod4(host, from, fmt::format("error\nYou are {} banned from this server", *kind));
        return;
    }
    // The GUID goes to the first entry of this address that is not connected; entries already in
    // use keep theirs.
    for (engine::ChallengeEntry& entry : host.engine.challenges.entries) {
        if (entry.address && *entry.address == from && !entry.connected) {
            entry.guid = guid.substr(0, GUID_CHARS_COD4);
            break;
        }
    }
    reply_cod4(host, from, fmt::format("challengeResponse {}", challenge));
}

}  // namespace

void store_client_stats_cod4(Cod4Host& host, std::size_t slot) {
    if (!host.running_level) return;
    game::cod4::HostState& state = game::cod4::cod4_host_state(*host.running_level->state);
    // The game's table can hold fewer blocks than the host has slots.
    if (slot >= state.stats_blocks.size()) return;
    const std::vector<std::uint8_t>& stats = brov::at(host.slots, slot).stats;
    // Copies no more than the shorter side holds. With nothing uploaded that is zero bytes, and
    // the block keeps its contents.
    std::copy_n(stats.begin(), std::min(stats.size(), state.stats_blocks[slot].size()), state.stats_blocks[slot].begin());
}

void handle_oob_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                     platform::Instant arrival) {
    if (host.killed) return;
    std::string line;
    engine::latin1_append_line(line, payload);
    const std::vector<std::string> args = tokenize_command_text(line);
    // An empty payload, or one that begins with NUL or LF, has no words and is dropped here.
    if (args.empty()) return;
    const std::string& word = args[0];
    // The limit applies before dispatch, so a limited request costs a debug line and no handler
    // runs.
    if (engine::query_rate_limited(host.engine.limiter, word, from, arrival)) {
        log::debug(COD4_OOB_TARGET, "cod4: {}: {} rate limited", from.text(), word);
        return;
    }
    // The view points into args, which lives until the handler returns. It is empty when the
    // request has a single word.
    const std::string_view second = args.size() >= 2 ? std::string_view(args[1]) : std::string_view();
    if (word == "v") {
        host.game_side->voice_packet(host, from, payload);
    } else if (word == "rcon") {
        rcon_cod4(host, from, args, arrival);
    } else if (word == "stats") {
        stats_cod4(host, from, payload);
    } else if (word == "getinfo") {
        info_cod4(host, from, second);
    } else if (word == "getstatus") {
        reply_cod4(host, from, engine::status_response(host, host.cvars_in_use(), second));
    } else if (word == "connect") {
        engine::connect<GameKind::Cod4>(host, from, second, arrival);
    } else if (word == "getchallenge") {
        getchallenge_cod4(host, from, args);
    } else {
        log::debug(COD4_OOB_TARGET, "cod4: {}: unhandled oob {}", from.text(), word);
    }
}

}  // namespace brov::hosts::cod4
