#pragma once
// Containment of internal errors on the main thread. A containment point runs
// its work and catches an internal error that unwinds out of it, so that one
// bad frame, console line or datagram does not end the server. Containment is
// off on every thread until the main loop turns it on for its own; until then
// a point runs its work directly and an error goes on unwinding.
//
// `ContainLog` is the per-server record of reported errors: the frame, the
// console and a client's drop reload the map up to three times in 60 seconds;
// the fourth, or one while the serverinfo has no "mapname", leaves a fatal
// text that the main loop turns into exit status 1.

#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/receive.h"
#include "platform/stdin_console.h"

namespace brov::engine {

// Whether a point is quiet: a loud point lets the internal-error hook log
// the error; a quiet one keeps it silent.
inline constexpr bool CONTEXT_LOUD = false;
inline constexpr bool CONTEXT_QUIET = true;

struct ContainState {
    bool enabled = false;
    std::uint32_t depth = 0;
    bool quiet = CONTEXT_LOUD;
};

// The calling thread's state.
ContainState& contain_state();

// Turns containment on for the calling thread, and the interpreter's builtin
// containment with it.
void enable_containment();

// Whether a containment point is active on the calling thread.
bool in_containment();
// Whether the innermost active point is loud.
bool contain_loud();

// The message of a caught error: the text of an internal error, of a standard
// exception, or of a thrown string; "a non-text panic" for anything else.
std::string panic_payload_text(std::exception_ptr error);

// Runs `work` as a containment point, quiet or loud: none when it ended
// normally, else the caught error's message. The thread's depth and quiet
// flag are restored either way. With containment off the work runs
// directly.
template <typename F>
std::optional<std::string> contain(bool quiet, F&& work) {
    ContainState& state = contain_state();
    if (!state.enabled) {
        std::forward<F>(work)();
        return std::nullopt;
    }
    struct Restore {
        ContainState& state;
        bool saved;
        ~Restore() {
            --state.depth;
            state.quiet = saved;
        }
    } restore{state, state.quiet};
    state.quiet = quiet;
    ++state.depth;
    try {
        std::forward<F>(work)();
    } catch (...) {
        return panic_payload_text(std::current_exception());
    }
    return std::nullopt;
}

struct ContainLog {
    std::deque<platform::Instant> recent;             // reported errors of the last 60 s, oldest first
    std::optional<std::string> fatal_text;  // set when the server must end
    std::optional<platform::Instant> last_oob_line;   // when `log_oob_panic` last wrote a line
    std::uint32_t not_logged = 0;           // connectionless errors since then without a line
};

inline constexpr std::uint32_t PANIC_WINDOW_SECONDS = 60;

// Drops the instants older than 59 whole seconds from the front, appends
// `now`, and answers whether fewer than 4 remain.
bool record_panic(ContainLog& log, platform::Instant now);

// True when a connectionless-error line was written less than a whole second
// before `now`.
bool oob_log_quiet(const ContainLog& log, platform::Instant now);

// The rate-limited line for an error in a connectionless datagram's handler:
// "connectionless packet from {} panicked ({}); dropped it ({} more not
// logged)", at most once a second.
void log_oob_panic(ContainLog& log, const platform::SocketAddress& from, std::string_view message, platform::Instant now);

// The report of an error caught at the frame, the console or a client's
// drop: with a map name in `serverinfo` and within the limit, logs "{}
// panicked at level time {} ({}); loading {} again" and queues "map {}";
// otherwise sets the fatal text.
void report_contained_panic(ContainLog& log, platform::CommandQueue& command_queue, std::int32_t server_time,
                            std::optional<std::string_view> serverinfo, std::string_view context,
                            std::string_view message, platform::Instant now);

// The same on a server record: its `contain_log`, `command_queue`,
// `server_time` and `serverinfo()` (configstring 0, or none).
template <typename Server>
void contain_panic(Server& server, std::string_view context, std::string_view message, platform::Instant now) {
    std::optional<std::string_view> info = server.serverinfo();
    report_contained_panic(server.contain_log, server.command_queue, server.server_time, info, context, message, now);
}

}  // namespace brov::engine
