#pragma once
// Internal impossibilities. `internal_error` runs the installed hook with the
// fixed message, then throws `InternalError`. Only the containment points of
// the server (a frame, a console line, a client's datagram) and the tops of
// thread bodies catch it; nothing else does.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brov {

class InternalError : public std::exception {
public:
    explicit InternalError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Called on the raising thread before the exception unwinds. The message is
// the fixed text given to `internal_error`; `location` names the raising site.
using InternalErrorHook = std::function<void(std::string_view message, std::string_view location)>;

// Installs `hook` and returns the one it replaces, so the new one can fall back
// to it. The process starts with a hook that writes the standard report on
// standard error.
InternalErrorHook set_internal_error_hook(InternalErrorHook hook);

// Writes "internal error: <message> at <location>" on standard error; the
// hook the process starts with.
void default_internal_error_report(std::string_view message, std::string_view location);

// Installs the process's terminate handler: it flushes the logs, writes on
// standard error what ended the process (an internal error was reported by
// the hook already, so only other exceptions get a line), and aborts.
void install_terminate_handler();

[[noreturn]] void internal_error(std::string_view message, const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE());

// Checked indexing for positions that an impossibility would put out of range.
template <typename C>
auto& at(C& container, std::size_t index, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (index >= container.size()) internal_error("index out of range", file, line);
    return container[index];
}

}  // namespace brov
