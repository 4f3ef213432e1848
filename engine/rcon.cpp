/*
 * Decides whether a remote console request may run, runs it and sends its output back, and also
 * runs console lines queued on the server itself. A CoD2 request passes through rcon_gate, which
 * checks pacing and score, compares the password and joins the command words, and rcon_cod2 then
 * turns the verdict into log lines and print datagrams. The guard's two tables, last admitted
 * request and bad-password score, are keyed by IP and carry the state from one request to the
 * next. Queued lines skip the gate, and their output goes to the log instead of the network.
 */
#include "engine/rcon.h"

#include <chrono>

#include "base/log.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "engine/oob.h"

namespace brov::engine {

// Differences are gathered with OR, so an early mismatch does not end the loop. The length flag is
// needed because the index wraps around the secret: "abcabc" matches "abc" at every byte and is
// refused by the flag alone.
bool constant_time_equal(std::string_view given, std::string_view secret) {
    // Walks the whole of `given` whatever the bytes; an empty secret is
    // compared against a single zero byte so the loop has something to read.
    static constexpr char ZERO = 0;
    // The stand-by zero byte also keeps the modulo below from dividing by zero.
    std::string_view other = secret.empty() ? std::string_view(&ZERO, 1) : secret;
    unsigned difference = given.size() == secret.size() ? 0u : 1u;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(other[i % other.size()]);
    }
    return difference == 0;
}

namespace {

float seconds_since(platform::Instant then, platform::Instant now) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - then).count();
    return static_cast<float>(static_cast<double>(elapsed) / 1e9);
}

// Decay is worked out on reading and the stored entry stays as it is. A score of 3 stored 60 s ago
// reads as 1, and after 120 s it reads as 0, not -1.
float decayed(const RconScore& entry, platform::Instant now) {
    float value = entry.score - seconds_since(entry.at, now) / 30.0f;
    return value < 0.0f ? 0.0f : value;
}

}  // namespace

float rcon_score(const RconGuard& guard, const platform::SocketAddress& ip, platform::Instant now) {
    auto found = guard.scores.find(ip_key(ip));
    return found == guard.scores.end() ? 0.0f : decayed(found->second, now);
}

void purge_rcon_scores(RconGuard& guard, platform::Instant now) {
    for (auto it = guard.scores.begin(); it != guard.scores.end();) {
        if (decayed(it->second, now) <= 0.0f) {
            it = guard.scores.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<std::string> join_rcon_command(std::span<const std::string> args) {
    std::string text;
    for (const std::string& arg : args) {
        bool quote = arg.empty();
        // Without the cast, bytes from 128 up could be negative where char is signed and would
        // count as below 33.
        for (char c : arg) quote = quote || static_cast<unsigned char>(c) < 33;
        if (quote) text += '"';
        text += arg;
        if (quote) text += '"';
        text += ' ';
        // Tested after the trailing space is added: a single word of 1022 bytes gives 1023 and
        // fits, one of 1023 gives 1024 and is refused.
        if (text.size() >= RCON_COMMAND_LIMIT) return std::nullopt;
    }
    return text;
}

// An early return of an empty verdict means Ignored and leaves the sender's entries untouched, so
// ignored requests neither restart the 500 ms pause nor raise the score.
RconVerdict rcon_gate(RconGuard& guard, std::string_view rcon_password, std::span<const std::string> args,
                      const platform::SocketAddress& from, platform::Instant arrival) {
    using namespace std::chrono_literals;
    IpKey key = ip_key(from);
    if (auto last = guard.last_request.find(key); last != guard.last_request.end() && arrival - last->second < 500ms) {
        return {};
    }
    // Comes before the password check, so a blocked IP is ignored even with the right password.
    if (rcon_score(guard, from, arrival) >= 8.0f) return {};

    RconVerdict verdict;
    // Must precede the comparison: constant_time_equal finds two empty texts equal, so a bare
    // "rcon" would otherwise match an unset password.
    if (rcon_password.empty()) {
        verdict.outcome = RconOutcome::NoPassword;
    } else {
        std::string_view given = args.size() >= 2 ? std::string_view(args[1]) : std::string_view();
        if (constant_time_equal(given, rcon_password)) {
            std::optional<std::string> command =
                join_rcon_command(args.size() > 2 ? args.subspan(2) : std::span<const std::string>());
            if (command) {
                verdict.outcome = RconOutcome::Command;
                verdict.command = std::move(*command);
            } else {
                verdict.outcome = RconOutcome::TooLong;
            }
        } else {
            verdict.outcome = RconOutcome::BadPassword;
        }
    }

    // The tables are swept only when one has reached its cap, and before admission, so that
    // expired entries make room for this sender. Entries younger than 500 ms stay because they
    // still hold their IP back.
    if (guard.last_request.size() >= RCON_TABLE_CAP || guard.scores.size() >= RCON_TABLE_CAP) {
        for (auto it = guard.last_request.begin(); it != guard.last_request.end();) {
            if (arrival - it->second >= 500ms) {
                it = guard.last_request.erase(it);
            } else {
                ++it;
            }
        }
        purge_rcon_scores(guard, arrival);
    }

    // TooLong counts as right, since it is reached only after the password has matched.
    bool right = verdict.outcome == RconOutcome::Command || verdict.outcome == RconOutcome::TooLong;
    // A new address needs room in both tables because a bad password adds an entry to each.
    bool admitted = guard.last_request.count(key) != 0 || right || guard.scores.count(key) != 0 ||
                    (guard.last_request.size() < RCON_TABLE_CAP && guard.scores.size() < RCON_TABLE_CAP);
    if (!admitted) return {};
    guard.last_request[key] = arrival;
    if (verdict.outcome == RconOutcome::BadPassword) {
        // The old score is decayed to now before 1 is added, and the pair is stored with the new
        // time: 3 points from 30 s ago become 2 + 1 = 3. A right password leaves the score alone.
        float score = rcon_score(guard, from, arrival) + 1.0f;
        guard.scores[key] = RconScore{score, arrival};
    }
    return verdict;
}

void rcon_cod2(ServerHost& host, const platform::SocketAddress& from, std::span<const std::string> args, platform::Instant arrival) {
    const Cvar* password = cvar_find(host.cvars, "rcon_password");
    RconVerdict verdict = rcon_gate(host.engine.rcon, password ? std::string_view(password->value) : std::string_view(),
                                    args, from, arrival);
    ConsoleCapture capture;
    switch (verdict.outcome) {
    case RconOutcome::Ignored:
        // Returns before the send loop, which would otherwise answer an empty capture with one
        // bare print.
        return;
    case RconOutcome::NoPassword:
        log::info(CONN_TARGET, "Bad rcon from {}: no rcon_password set", from.text());
        push_console_output(capture, "The server must set 'rcon_password' for clients to use 'rcon'.\n");
        break;
    case RconOutcome::BadPassword:
        log::info(CONN_TARGET, "Bad rcon from {}: bad password", from.text());
        if (args.size() >= 2 && !args[1].empty()) {
            push_console_output(capture, "Invalid password.\n");
        } else {
            push_console_output(capture, "You must log in with 'rcon login <password>' before using 'rcon'.\n");
        }
        break;
    case RconOutcome::TooLong:
        log::info(CONN_TARGET, "Rcon from {}: command too long", from.text());
        push_console_output(capture, "command too long\n");
        break;
    case RconOutcome::Command:
        // Logs the first word after the password; args[1] is the password itself and must stay out
        // of the log.
        log::info(CONN_TARGET, "Rcon from {}:\n{}", from.text(), args.size() > 2 ? args[2] : std::string());
        host.game_side->console_dispatch(host, verdict.command, capture);
        break;
    }
    for (const std::string& text : oob_print_packet(capture)) host.send(from, make_oob_packet_cod2(text));
}

void run_console_lines_cod4(ServerHost& host) {
    platform::CommandQueue lines;
    // Swapping empties the host's queue before anything runs, so lines that a command adds wait
    // for the next call and cannot disturb this loop.
    lines.swap(host.command_queue);
    for (const std::string& line : lines) {
        for (const std::string& command : split_command_text(line)) {
            ConsoleCapture capture;
            host.game_side->console_dispatch(host, command, capture);
            for (const std::string& text : oob_print_packet(capture)) {
                // Removes the six bytes of "print\n" that oob_print_packet puts before each text;
                // what is left is empty if the command printed nothing.
                std::string_view rest = std::string_view(text).substr(6);
                if (rest.empty()) continue;
                log::info(CONN_TARGET, "{}", trim_white_space_end(rest));
            }
        }
    }
}

}  // namespace brov::engine
