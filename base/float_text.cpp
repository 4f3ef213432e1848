/*
 * Formats both widths through one template, so that a float is shortened at its own precision:
 * 0.1f gives "0.1", not the longer text of its value as a double.
 */
#include "base/float_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace brov {
namespace {

template <typename F>
std::string shortest_fixed(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double in fixed notation has 309 digits.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    // `to_chars` writes no terminating zero, so `end` sets the length.
    return std::string(buf, end);
}

}  // namespace

std::string float_text(float value) { return shortest_fixed(value); }
std::string float_text(double value) { return shortest_fixed(value); }

}  // namespace brov
