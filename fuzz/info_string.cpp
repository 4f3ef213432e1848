// Feeds outside text to the info-string readers: the whole input is the text
// form, and the parsed keys (plus a few fixed ones) are looked up in it again.
#include "net/connectionless.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_info_string {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pairs = brov::net::parse_info_string(text);
    std::size_t total = 0;
    for (const auto& [key, value] : pairs) {
        // Every slice lies inside the input.
        if (key.data() < text.data() || key.data() + key.size() > text.data() + text.size()) __builtin_trap();
        if (value.data() < text.data() || value.data() + value.size() > text.data() + text.size()) __builtin_trap();
        if (key.empty()) __builtin_trap();
        const auto found = brov::net::info_value_for_key(text, key);
        if (found) total += found->size();
    }
    for (std::string_view key : {"name", "", "challenge", "protocol"}) {
        if (auto v = brov::net::info_value_for_key(text, key)) total += v->size();
    }
    return total == static_cast<std::size_t>(-1) ? 1 : 0;
}

}  // namespace brov_fuzz_info_string
