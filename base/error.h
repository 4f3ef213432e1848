#pragma once
// Errors of fallible work: an `Error` is a message with a chain of contexts,
// and `Result<T>` holds either a value or an `Error`.
//
// The chain is kept innermost first. `message()` is the outermost text; the
// start-up print shows it, then "Caused by:" and each cause below it.
// `fmt::format("{}", e)` is the outermost message, `"{:#}"` the whole chain
// joined by ": " from the outside in.

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/outcome.h"

namespace brov {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Adds an outer context; the old outermost message becomes its cause.
    Error& context(std::string outer) & {
        chain_.push_back(std::move(outer));
        return *this;
    }
    Error&& context(std::string outer) && {
        chain_.push_back(std::move(outer));
        return std::move(*this);
    }

    const std::string& message() const { return chain_.back(); }
    // Causes from the outermost cause to the root cause; empty for a plain error.
    std::vector<std::string> causes() const {
        return std::vector<std::string>(chain_.rbegin() + 1, chain_.rend());
    }
    // The root cause (the first message the error was made with).
    const std::string& root() const { return chain_.front(); }

    // "outer: cause: root".
    std::string joined() const;
    // "Error: outer" and, when there are causes, "\n\nCaused by:\n    cause" lines.
    std::string report() const;

private:
    std::vector<std::string> chain_;  // innermost first
};

// Makes an error from a formatted message.
template <typename... Args>
Error make_error(fmt::format_string<Args...> f, Args&&... args) {
    return Error(fmt::format(f, std::forward<Args>(args)...));
}

// The error of a failed system call: the system's text for `err` (an errno
// value) and " (os error N)", as the process reports every such failure.
Error os_error(int err);

template <typename T>
class [[nodiscard]] Result : public Outcome<T, Error> {
public:
    using Outcome<T, Error>::Outcome;

    // Adds a context to a held error; a value passes unchanged.
    Result&& context(std::string outer) && {
        if (!this->has_value()) this->error().context(std::move(outer));
        return std::move(*this);
    }
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const {}

    // A success holds no error, so making one costs nothing; asked for its
    // error all the same, it answers an empty message as it always has.
    Error& error() & {
        if (!error_) error_.emplace(std::string());
        return *error_;
    }
    const Error& error() const& {
        static const Error NONE{std::string()};
        return error_ ? *error_ : NONE;
    }
    Error&& error() && { return std::move(error()); }

    Result&& context(std::string outer) && {
        if (!ok_) error_->context(std::move(outer));
        return std::move(*this);
    }

private:
    std::optional<Error> error_;
    bool ok_ = true;
};

using Status = Result<void>;

inline Status ok() { return Status(); }

}  // namespace brov

// Propagates an error out of the enclosing function, else yields the value.
#define BROV_TRY(expr)                                          \
    ({                                                          \
        auto brov_try_result_ = (expr);                         \
        if (!brov_try_result_) return std::move(brov_try_result_).error(); \
        std::move(brov_try_result_).value();                    \
    })

// As BROV_TRY, adding the context text to a propagated error.
#define BROV_TRY_CONTEXT(expr, ...)                                                   \
    ({                                                                                \
        auto brov_try_result_ = (expr);                                               \
        if (!brov_try_result_)                                                        \
            return std::move(std::move(brov_try_result_).error()).context(__VA_ARGS__); \
        std::move(brov_try_result_).value();                                          \
    })

template <>
struct fmt::formatter<brov::Error> {
    bool alternate = false;
    constexpr auto parse(format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        if (it != ctx.end() && *it != '}') throw format_error("invalid format for brov::Error");
        return it;
    }
    template <typename Ctx>
    auto format(const brov::Error& e, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", alternate ? e.joined() : e.message());
    }
};
