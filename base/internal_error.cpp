/*
 * Reports an impossibility through a replaceable hook and then throws, and has a terminate handler
 * that names an uncaught exception before aborting. The hook lives in one slot under one mutex:
 * installing swaps it, raising copies it out.
 */
#include "base/internal_error.h"

#include <fmt/format.h>

#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace brov {
namespace {

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

InternalErrorHook& hook_slot() {
    static InternalErrorHook hook = default_internal_error_report;
    return hook;
}

}  // namespace

void default_internal_error_report(std::string_view message, std::string_view location) {
    std::string text = fmt::format("internal error: {} at {}\n", message, location);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

InternalErrorHook set_internal_error_hook(InternalErrorHook hook) {
    std::lock_guard<std::mutex> lock(hook_mutex());
    InternalErrorHook previous = std::move(hook_slot());
    hook_slot() = std::move(hook);
    return previous;
}

namespace {

[[noreturn]] void on_terminate() {
    log::flush();
    // Null when terminate was called with no exception in flight; then no line is written and the
    // process still aborts.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const InternalError&) {
            // The hook wrote the report before the error unwound.
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terminated by an uncaught exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "terminated by an uncaught exception of unknown type\n");
        }
    }
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void install_terminate_handler() { std::set_terminate(on_terminate); }

void internal_error(std::string_view message, const char* file, int line) {
    InternalErrorHook hook;
    {
        std::lock_guard<std::mutex> lock(hook_mutex());
        // The hook runs from this copy after the lock is released, so it may install another hook
        // without deadlocking. Several threads can therefore be inside the same hook at once.
        hook = hook_slot();
    }
    std::string location = fmt::format("{}:{}", file, line);
    // An empty hook is skipped and the throw still happens; a hook that throws replaces the
    // InternalError with its own exception.
    if (hook) hook(message, location);
    throw InternalError(std::string(message));
}

}  // namespace brov
