// Reads arbitrary bytes as the editor's key list: every entered kind is one
// of the four type words' and no key keeps an ASCII capital.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/script/load.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_radiant_keys {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brov::game::script::RadiantKeyKinds kinds;
    brov::game::script::parse_radiant_keys(kinds, text);
    for (const auto& [key, kind] : kinds) {
        if (kind != 0 && kind != 2 && kind != 3 && kind != 5) __builtin_trap();
        if (key.empty()) __builtin_trap();
        for (const char c : key) {
            if (c >= 'A' && c <= 'Z') __builtin_trap();
        }
    }
    return 0;
}

}  // namespace brov_fuzz_radiant_keys
