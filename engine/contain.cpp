/*
 * Keeps the state and the bookkeeping for errors caught while the server runs. A contained panic
 * either queues a reload of the current map or, when panics come too often or no map is known,
 * leaves a fatal text in the log object for its owner. Panics from connectionless packets take a
 * separate path that only limits logging to one line a second.
 */
#include "engine/contain.h"

#include "base/internal_error.h"
#include "base/log.h"
#include "gsc/vm/builtin_containment.h"
#include "net/connectionless.h"

namespace brov::engine {
namespace {

constexpr std::string_view TARGET = "brov_server::engine::contain";

// One copy per thread, so enabling containment on one thread leaves this state untouched on the
// others.
thread_local ContainState thread_contain_state;

// Whole seconds from `earlier` to `later`, zero when `later` is earlier.
std::int64_t whole_seconds_between(platform::Instant earlier, platform::Instant later) {
    if (later <= earlier) return 0;
    // The cast drops fractions: 1.9 seconds count as 1.
    return std::chrono::duration_cast<std::chrono::seconds>(later - earlier).count();
}

}  // namespace

ContainState& contain_state() { return thread_contain_state; }

void enable_containment() {
    thread_contain_state.enabled = true;
    gsc::vm::set_builtin_containment(true);
}

bool in_containment() { return thread_contain_state.depth != 0; }

bool contain_loud() { return !thread_contain_state.quiet; }

std::string panic_payload_text(std::exception_ptr error) {
    if (!error) return "a non-text panic";
    try {
        // An exception_ptr cannot be inspected directly, so the error is thrown again and sorted
        // by type. InternalError comes first so that its own message() is used.
        std::rethrow_exception(error);
    } catch (const InternalError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        // Building a std::string from a null pointer is undefined, so a thrown null gets the
        // fallback text.
        return s ? std::string(s) : std::string("a non-text panic");
    } catch (...) {
        return "a non-text panic";
    }
}

bool record_panic(ContainLog& log, platform::Instant now) {
    // Times are appended in order, so the oldest is in front and the loop can stop at the first
    // one still inside the window.
    while (!log.recent.empty() && whole_seconds_between(log.recent.front(), now) > PANIC_WINDOW_SECONDS - 1) {
        log.recent.pop_front();
    }
    log.recent.push_back(now);
    // The panic just added is counted, so the third within the window still returns true and the
    // fourth returns false.
    return log.recent.size() < 4;
}

bool oob_log_quiet(const ContainLog& log, platform::Instant now) {
    if (!log.last_oob_line) return false;
    return whole_seconds_between(*log.last_oob_line, now) < 1;
}

void log_oob_panic(ContainLog& log, const platform::SocketAddress& from, std::string_view message, platform::Instant now) {
    // Five panics within one second log the first and count four; the next one after that second
    // reports those four.
    if (oob_log_quiet(log, now)) {
        ++log.not_logged;
        return;
    }
    std::uint32_t n = log.not_logged;
    log.not_logged = 0;
    log::error(TARGET, "connectionless packet from {} panicked ({}); dropped it ({} more not logged)", from.text(),
               message, n);
    // Set only when a line is written, so suppressed panics do not prolong the quiet second.
    log.last_oob_line = now;
}

void report_contained_panic(ContainLog& log, platform::CommandQueue& command_queue, std::int32_t server_time,
                            std::optional<std::string_view> serverinfo, std::string_view context,
                            std::string_view message, platform::Instant now) {
    std::optional<std::string_view> map;
    if (serverinfo) {
        map = net::info_value_for_key(*serverinfo, "mapname");
        if (map && map->empty()) map.reset();
    }
    // Recorded before the map is considered, so a panic without a map counts toward the limit too.
    bool within = record_panic(log, now);
    if (within && map) {
        log::error(TARGET, "{} panicked at level time {} ({}); loading {} again", context, server_time, message, *map);
        platform::queue_command_line(command_queue, fmt::format("map {}", *map));
        return;
    }
    // Reached on the fourth panic in the window, or on any panic without a map name, where the
    // count may be as low as 1.
    log.fatal_text = fmt::format("{} panicked at level time {} ({}), {} times in {} s", context, server_time, message,
                                 log.recent.size(), PANIC_WINDOW_SECONDS);
}

}  // namespace brov::engine
