// Feeds outside text to the rotation token reader until it is used up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/rotation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const bool escape = size > 0 && (data[0] & 1) != 0;
    std::size_t guard = 0;
    while (auto token = brov::engine::next_rotation_token(text, escape)) {
        if (token->size() > 3 * brov::engine::MAX_ROTATION_TOKEN) __builtin_trap();
        if (++guard > size + 1) __builtin_trap();  // every token consumes input
    }
    if (!text.empty()) __builtin_trap();
    return 0;
}
