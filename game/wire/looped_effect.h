#pragma once
// The record of a looped effect entity (`playloopedfx`), which the entity
// pass sends as a looped effect state: the effect, where it points and how
// it repeats are carried in the state's spare vectors.

#include <array>
#include <cstdint>
#include <map>

namespace brov::game::wire {

struct LoopedEffect {
    // Sent as "_union.scale".
    std::uint32_t effect_index = 0;
    // Sent as "origin2[0..2]", then "angles2[0]" and "angles2[1]".
    std::array<float, 5> values{};
    std::int32_t event_parm = 0;
};

// Keyed by the packed entity handle.
using LoopedEffectMap = std::map<std::uint64_t, LoopedEffect>;

}  // namespace brov::game::wire
