/*
 * Turns text into connectionless packets and incoming payloads into calls. `oob_dispatch_cod2`
 * tries a payload as voice first, then as one command line whose first word picks the handler once
 * the rate limiter has let it pass. `getinfo` and `getstatus` are answered through
 * `oob_info_status_cod2`, which the master heartbeat also uses to push a status unasked. The two
 * status builders share `status_text` and differ in the mod test and the client line. Console
 * output is collected in a `ConsoleCapture` and split up for print packets.
 */
#include "engine/oob.h"

#include "base/command_text.h"
#include "base/log.h"
#include "engine/connect.h"
#include "fs/install.h"
#include "net/connectionless.h"

namespace brov::engine {

// Moves full chunks out until the rest fits the limit. The cut steps back over UTF-8 continuation
// bytes (10xxxxxx): if a two-byte character starts on the last byte before the limit, the cut
// falls one byte earlier. The loop runs only while the text is longer than the limit, which keeps
// the index `cut` in range.
void push_console_output(ConsoleCapture& capture, std::string_view text) {
    capture.current += text;
    while (capture.current.size() > CONSOLE_CHUNK_LIMIT) {
        std::size_t cut = CONSOLE_CHUNK_LIMIT;
        while (cut > 0 && (static_cast<unsigned char>(capture.current[cut]) & 0xC0) == 0x80) --cut;
        // No character start was found; cutting at the limit anyway keeps the loop moving, as an
        // empty chunk would never shorten the text.
        if (cut == 0) cut = CONSOLE_CHUNK_LIMIT;
        capture.chunks.push_back(capture.current.substr(0, cut));
        capture.current.erase(0, cut);
    }
}

std::vector<std::string> oob_print_packet(const ConsoleCapture& capture) {
    std::vector<std::string> texts;
    texts.reserve(capture.chunks.size() + 1);
    for (const std::string& chunk : capture.chunks) texts.push_back("print\n" + chunk);
    // The rest is added even when empty, so the result has at least one text, a bare "print\n" for
    // a fresh capture.
    texts.push_back("print\n" + capture.current);
    return texts;
}

std::vector<std::uint8_t> make_oob_packet_cod2(std::string_view text) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF};
    encode_latin1_append(text, bytes);
    return bytes;
}

std::vector<std::uint8_t> make_oob_packet_cod4(std::string_view bytes) { return net::make_oob_packet(bytes); }

void latin1_append_line(std::string& out, std::span<const std::uint8_t> payload) {
    std::size_t end = 0;
    while (end < payload.size() && end < COMMAND_LINE_LIMIT && payload[end] != 0 && payload[end] != '\n') ++end;
    latin1_to_utf8_append(out, payload.first(end));
}

// A voice packet starts with a line whose first word is a lone v, in either case, and its data
// follows that line's NUL or newline: "v\nAB" yields "AB". The result points into `payload` and
// must not outlive it.
std::optional<std::span<const std::uint8_t>> recognize_voice_packet(std::span<const std::uint8_t> payload) {
    std::size_t pos = 0;
    auto blank = [](std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\f'; };
    while (pos < payload.size() && blank(payload[pos])) ++pos;
    std::size_t end = pos;
    while (end < payload.size() && payload[end] != 0 && payload[end] != '\n') ++end;
    if (end >= payload.size()) return std::nullopt;
    std::size_t word_end = pos;
    while (word_end < end && !blank(payload[word_end])) ++word_end;
    if (word_end - pos != 1 || (payload[pos] != 'v' && payload[pos] != 'V')) return std::nullopt;
    return payload.subspan(end + 1);
}

namespace {

std::string_view info_cvar_text(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return cvar ? std::string_view(cvar->value) : std::string_view();
}

void append_pair(std::string& info, std::string_view key, std::string_view value) {
    std::string clean = net::sanitize_info_text(value);
    // Tested after sanitizing, so a value with nothing left drops its key as well; an empty
    // challenge leaves no trace in the reply.
    if (clean.empty()) return;
    info += '\\';
    info += key;
    info += '\\';
    info += clean;
}

std::string_view serverinfo_text(const ServerHost& host) {
    return host.configstrings.table.empty() ? std::string_view() : std::string_view(host.configstrings.table[0]);
}

// The first `count` characters of UTF-8 text.
std::string_view leading_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Steps by code point rather than byte, so 15 two-byte characters come to 30 bytes and the cut
    // does not fall inside a character.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
    return text.substr(0, pos);
}

template <typename Line>
std::string status_text(const ServerHost& host, const CvarStore& cvars, std::string_view challenge, bool mod,
                        Line&& line) {
    std::string info(serverinfo_text(host));
    append_pair(info, "challenge", challenge);
    const Cvar* password = cvar_find(cvars, "g_password");
    append_pair(info, "pswrd", password && !password->value.empty() ? "1" : "0");
    append_pair(info, "mod", mod ? "1" : "0");
    std::string text = "statusResponse\n" + info + "\n";
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const ClientConn& client = host.engine.clients[slot];
        if (!client.in_use || client.state == ConnState::Dropped) continue;
        text += line(slot, client);
    }
    return text;
}

std::string_view userinfo_name_full(const ClientConn& client) {
    return net::info_value_for_key(client.userinfo, "name").value_or(std::string_view());
}

// `states` belongs to the caller so that it is still there when the returned view is used. A slot
// not in use counts as 0 whatever its state.
net::InfoServerView info_view(const ServerHost& host, std::vector<std::uint8_t>& states) {
    states.clear();
    for (const ClientConn& client : host.engine.clients) states.push_back(client.in_use ? static_cast<std::uint8_t>(client.state) : 0);
    net::InfoServerView view;
    view.cvars = &host.cvars;
    view.host_name = info_cvar_text(host.cvars, "sv_hostname");
    view.map_name = info_cvar_text(host.cvars, "mapname");
    view.gametype = info_cvar_text(host.cvars, "g_gametype");
    view.slot_states = states;
    view.archive_names = host.iwd_names;
    return view;
}

}  // namespace

std::string status_response_cod2(const ServerHost& host, std::string_view challenge) {
    std::vector<std::uint8_t> states;
    bool mod = net::pure_and_game_info(info_view(host, states));
    return status_text(host, host.cvars, challenge, mod, [](std::size_t, const ClientConn& client) {
        // The first field is a constant 0 here; `status_response` puts the client's score there
        // and cuts the name to 15 characters.
        return fmt::format("0 {} \"{}\"\n", client.ping, userinfo_name_full(client));
    });
}

std::string status_response(const ServerHost& host, const CvarStore& cvars, std::string_view challenge) {
    const Cvar* pure = cvar_find(cvars, "sv_pure");
    bool mod = parse_int_lenient(pure ? std::string_view(pure->value) : std::string_view()) == 0 ||
               !info_cvar_text(cvars, "fs_game").empty();
    return status_text(host, cvars, challenge, mod, [&](std::size_t slot, const ClientConn& client) {
        return fmt::format("{} {} \"{}\"\n", host.game_side->client_score(host, slot), client.ping,
                           leading_characters(userinfo_name_full(client), 15));
    });
}

void oob_info_status_cod2(ServerHost& host, const platform::SocketAddress& to, bool status, std::string_view challenge) {
    if (status) {
        host.send(to, make_oob_packet_cod2(status_response_cod2(host, challenge)));
        return;
    }
    std::vector<std::uint8_t> states;
    std::string text = net::info_response_cod2(info_view(host, states), challenge);
    if (text.empty()) return;
    host.send(to, make_oob_packet_cod2(text));
}

void oob_dispatch_cod2(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                       platform::Instant arrival) {
    // Comes before tokenizing because voice data is not command text. A recognized packet ends
    // here even when it is dropped as too short.
    if (std::optional<std::span<const std::uint8_t>> voice = recognize_voice_packet(payload)) {
        if (voice->size() < 2 || host.engine.clients.empty()) return;
        host.game_side->voice_packet(host, from, *voice);
        return;
    }
    std::string line;
    latin1_append_line(line, payload);
    std::vector<std::string> args = tokenize_command_text(line);
    if (args.empty()) return;
    std::string word = fs::ascii_lower(args[0]);
    // Kept for `master_heartbeat_cod2`, which uses it as the challenge of its status replies; a
    // command without an argument resets it to empty.
    host.last_command_arg = args.size() >= 2 ? args[1] : std::string();
    if (query_rate_limited(host.engine.limiter, word, from, arrival)) {
        log::debug(COD2_OOB_TARGET, "cod2: {}: {} rate limited", from.text(), word);
        return;
    }
    std::string_view arg1 = args.size() >= 2 ? std::string_view(args[1]) : std::string_view();
    if (word == "rcon") {
        rcon_cod2(host, from, args, arrival);
    } else if (word == "getinfo") {
        oob_info_status_cod2(host, from, false, arg1);
    } else if (word == "connect") {
        connect<GameKind::Cod2>(host, from, arg1, arrival);
    } else if (word == "getstatus") {
        oob_info_status_cod2(host, from, true, arg1);
    } else if (word == "disconnect") {
        // A client leaving a server it is not connected to: nothing to do.
    } else if (word == "getchallenge") {
        cod2_reject_banned(host, from);
    } else {
        log::debug(COD2_OOB_TARGET, "cod2: {}: unhandled oob {}", from.text(), word);
    }
}

}  // namespace brov::engine
