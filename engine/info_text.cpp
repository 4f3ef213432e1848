/*
 * Turns key/value pairs and checksums into the flat text the hosts publish. The two functions
 * share no state: one returns a new string, the other extends the caller's.
 */
#include "engine/info_text.h"

#include <algorithm>

#include "base/text.h"
#include "net/connectionless.h"

namespace brov::engine {

std::string sorted_info_text(std::vector<std::pair<std::string, std::string>> pairs) {
    const auto folded_less = [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) {
                                                // Where plain char is signed, a byte past ASCII
                                                // would be negative and sort before the letters
                                                // without this cast.
                                                return static_cast<unsigned char>(fold_ascii(x)) <
                                                       static_cast<unsigned char>(fold_ascii(y));
                                            });
    };
    // "Key" and "key" compare equal here, so an unstable sort could swap them.
    std::stable_sort(pairs.begin(), pairs.end(), folded_less);
    net::InfoString info;
    for (auto& [key, value] : pairs) net::info_put_string(info, key, std::move(value));
    return net::format_info_string(info);
}

void append_checksum_list(std::span<const std::uint32_t> checksums, std::string& text) {
    for (std::uint32_t sum : checksums) {
        text += i32_to_string(static_cast<std::int32_t>(sum));
        text += ' ';
    }
}

}  // namespace brov::engine
