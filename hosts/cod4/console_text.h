#pragma once
// Console table fields appended in place, as fmt's "{:N}" and "{:<N}" write
// them, without parsing a format for every field: status and listbots may
// run at every level of a config chain, thousands of times a line.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace brov::hosts::cod4 {

// A number right-aligned in `width` bytes, as "{:N}" writes it: the sign
// counts in the width, and a wider number is not cut.
template <typename Int>
void append_right_aligned_int_cod4(std::string& text, Int value, std::size_t width) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto size = static_cast<std::size_t>(end - digits);
    if (size < width) text.append(width - size, ' ');
    text.append(digits, size);
}

// A number left-aligned in `width` bytes, as "{:<N}" writes it.
template <typename Int>
void append_left_aligned_int_cod4(std::string& text, Int value, std::size_t width) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto size = static_cast<std::size_t>(end - digits);
    text.append(digits, size);
    if (size < width) text.append(width - size, ' ');
}

// ASCII text left-aligned in `width` bytes, as "{:<N}" writes it (for ASCII
// fmt's display width is the byte count). The caller passes only ASCII.
inline void append_left_aligned_ascii_cod4(std::string& text, std::string_view ascii, std::size_t width) {
    text += ascii;
    if (ascii.size() < width) text.append(width - ascii.size(), ' ');
}

}  // namespace brov::hosts::cod4
