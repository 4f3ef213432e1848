#pragma once
// The two pieces of text the CoD2 and CoD4 hosts build their serverinfo and
// systeminfo from: an info string of sorted pairs and a checksum list.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brov::engine {

// The pairs sorted by key compared in ASCII lower case (a prefix first,
// equal keys in their order), written as an info string.
std::string sorted_info_text(std::vector<std::pair<std::string, std::string>> pairs);

// Appends each checksum as a signed 32-bit decimal number and one blank.
void append_checksum_list(std::span<const std::uint32_t> checksums, std::string& text);

}  // namespace brov::engine
