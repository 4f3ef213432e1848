#pragma once
// The remote console gate that every game's "rcon" passes: pacing (one
// admitted request per IP each 500 ms), a bad-password score that blocks an
// IP at 8 and decays by 1 per 30 s, and caps of 4096 addresses per table.
// Passwords are compared in constant time and never logged. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/challenges.h"
#include "platform/receive.h"
#include "platform/socket_address.h"

namespace brov::engine {

inline constexpr std::size_t RCON_TABLE_CAP = 4096;
inline constexpr std::size_t RCON_COMMAND_LIMIT = 1024;

struct RconScore {
    float score = 0.0f;
    platform::Instant at{};
};

struct RconGuard {
    std::unordered_map<IpKey, platform::Instant, IpKeyHash> last_request;
    std::unordered_map<IpKey, RconScore, IpKeyHash> scores;
};

enum class RconOutcome : std::uint8_t { Ignored, NoPassword, BadPassword, TooLong, Command };

struct RconVerdict {
    RconOutcome outcome = RconOutcome::Ignored;
    std::string command;  // Command only
};

// Equality of two byte texts whose running time depends on the length of
// `given` only, never on where the texts differ or on `secret`'s bytes.
bool constant_time_equal(std::string_view given, std::string_view secret);

// The IP's score at `now`: the stored score minus the seconds since it was
// stored divided by 30, not below 0; 0 without an entry.
float rcon_score(const RconGuard& guard, const platform::SocketAddress& ip, platform::Instant now);

// Removes every score entry that has decayed to 0 at `now`.
void purge_rcon_scores(RconGuard& guard, platform::Instant now);

// Each argument followed by one space; an empty argument or one holding a
// byte below 33 is put between double quotes. None when the text, trailing
// space included, is 1024 bytes or longer.
std::optional<std::string> join_rcon_command(std::span<const std::string> args);

// The gate: `args[0]` is "rcon", `args[1]` the password, the rest the
// command. Paced or blocked requests, and new addresses while a table is
// full (unless their password is right), are Ignored.
RconVerdict rcon_gate(RconGuard& guard, std::string_view rcon_password, std::span<const std::string> args,
                      const platform::SocketAddress& from, platform::Instant arrival);

struct ServerHost;

// The CoD2 "rcon": the gate, a log line naming the sender and the verdict
// (never the password), then the replies, one "print\n" datagram per
// capture chunk. An Ignored request gets nothing and logs nothing; a command
// too long to run gets "print\ncommand too long\n".
void rcon_cod2(ServerHost& host, const platform::SocketAddress& from, std::span<const std::string> args, platform::Instant arrival);

// The CoD4 console-line step: takes every queued console text out of the
// record's queue, splits each into commands at ";" outside quotes, runs them
// in order through the console dispatcher with a capture each, and logs each
// non-empty output text (trailing white space removed) at info.
void run_console_lines_cod4(ServerHost& host);

}  // namespace brov::engine
