#pragma once
// A value or the error that ended the work, for any error type: the one
// shape behind `Result<T>` and the script compiler's and VM's results.
// `Outcome<void, E>` is nothing or an error; a default one holds nothing.
// Reading the side that is not held is an internal error.

#include <optional>
#include <utility>
#include <variant>

#include "base/internal_error.h"

namespace brov {

template <typename T, typename E>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Outcome(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(held(0)); }
    const T& value() const& { return std::get<0>(held(0)); }
    T&& value() && { return std::get<0>(std::move(held(0))); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(held(1)); }
    const E& error() const& { return std::get<1>(held(1)); }
    E&& error() && { return std::get<1>(std::move(held(1))); }

private:
    std::variant<T, E>& held(std::size_t side) {
        if (v_.index() != side) internal_error("a result read on the side it does not hold");
        return v_;
    }
    const std::variant<T, E>& held(std::size_t side) const {
        if (v_.index() != side) internal_error("a result read on the side it does not hold");
        return v_;
    }

    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Outcome<void, E> {
public:
    Outcome() = default;
    Outcome(E error) : error_(std::move(error)) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (error_) internal_error("a result read on the side it does not hold");
    }

    E& error() & { return held(); }
    const E& error() const& { return held(); }
    E&& error() && { return std::move(held()); }

private:
    E& held() {
        if (!error_) internal_error("a result read on the side it does not hold");
        return *error_;
    }
    const E& held() const {
        if (!error_) internal_error("a result read on the side it does not hold");
        return *error_;
    }

    std::optional<E> error_;
};

}  // namespace brov
