// Feeds outside text to the rotation token reader until it is used up, and
// steps the CoD1, CoD2 and CoD4 map rotations over it: each step ends, leaves a remainder no
// longer than the rotation, and gives a map or a warning. The CoD4 steps run
// the console's rotation with the map change and the restart as doubles:
// each step ends in exactly one of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cvars.h"
#include "engine/oob.h"
#include "engine/rotation.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod2/cycle/rotation.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/rotation.h"
#include "hosts/cod4/host.h"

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
    using brov::hosts::cod4::Cod4Host;
    static Cod4Host host = brov::hosts::cod4::testing::console_host_cod4();
    brov::hosts::cod4::set_cvar_cod4(host, "sv_mapRotation", rotation);
    brov::hosts::cod4::set_cvar_cod4(host, "sv_mapRotationCurrent", "");
    const std::string kept = brov::engine::cvar_string_or(host.cvars_in_use(), "sv_mapRotation", "");
    for (int step = 0; step < 4; ++step) {
        int ends = 0;
        const brov::hosts::cod4::RotationActionsCod4 doubles{
            [&ends](std::string_view map, brov::engine::ConsoleCapture&) {
                if (map.empty()) __builtin_trap();
                ++ends;
                return brov::ok();
            },
            [&ends] {
                ++ends;
                return brov::ok();
            }};
        brov::engine::ConsoleCapture capture;
        if (!brov::hosts::cod4::map_rotate_cod4(host, capture, doubles)) __builtin_trap();
        if (ends != 1) __builtin_trap();
        const std::string current = brov::engine::cvar_string_or(host.cvars_in_use(), "sv_mapRotationCurrent", "");
        if (current.size() > kept.size()) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_rotation_tokens
