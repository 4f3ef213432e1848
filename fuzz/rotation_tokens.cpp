// Feeds outside text to the rotation token reader until it is used up, and
// steps the CoD1 and CoD2 map rotations over it: each step ends, leaves a remainder no
// longer than the rotation, and gives a map or a warning.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/rotation.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod2/cycle/rotation.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_rotation_tokens {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const bool escape = size > 0 && (data[0] & 1) != 0;
    std::size_t guard = 0;
    while (auto token = brov::engine::next_rotation_token(text, escape)) {
        if (token->size() > 3 * brov::engine::MAX_ROTATION_TOKEN) __builtin_trap();
        if (++guard > size + 1) __builtin_trap();  // every token consumes input
    }
    if (!text.empty()) __builtin_trap();

    const std::string rotation(reinterpret_cast<const char*>(data), size);
    std::string current;
    for (int step = 0; step < 4; ++step) {
        brov::engine::RotationAdvance advance = brov::engine::advance_map_rotation(rotation, current, {}, escape);
        if (current.size() > rotation.size()) __builtin_trap();
        if (advance.map.has_value() == !advance.error.empty()) __builtin_trap();
    }
    std::string current_cod2;
    for (int step = 0; step < 4; ++step) {
        brov::hosts::cod2::RotationStepCod2 next = brov::hosts::cod2::map_rotate_cod2(rotation, current_cod2);
        if (next.current.size() > rotation.size()) __builtin_trap();
        if (next.map.has_value() == !next.message.empty()) __builtin_trap();
        current_cod2 = std::move(next.current);
    }
    return 0;
}

}  // namespace brov_fuzz_rotation_tokens
