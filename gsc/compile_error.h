#pragma once
// Error records of the script compiler front end, and the small value-or-error
// type its stages return.
//
// A `ParseError` (lexer and parser) and a `CompileError` (checks and the
// function compiler) are both a message and the source line it refers to;
// they stay plain records rather than `brov::Error` because the loader turns
// them into its own load error with the script's path.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace brov::gsc {

// The error of the checks and the compiler of one function or file.
struct CompileError {
    std::string msg;
    std::uint32_t line = 0;

    friend bool operator==(const CompileError&, const CompileError&) = default;
};

// Either a value or the single error that ended the work.
template <typename T, typename E>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Outcome(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

}  // namespace brov::gsc
