/*
 * Turns a position into a key of raw float bits and hashes that key for the memo's maps.
 */
#include "bots/cod4/probe_memo.h"

#include <bit>

namespace brov::bots::cod4 {

ProbeKey probe_key(const math::Vec3& origin) {
    return ProbeKey{{std::bit_cast<std::uint32_t>(origin[0]), std::bit_cast<std::uint32_t>(origin[1]),
                     std::bit_cast<std::uint32_t>(origin[2])}};
}

// Reads the same three words that equality compares, so equal keys hash equally; changing one
// means changing both.
std::size_t ProbeKeyHash::operator()(const ProbeKey& key) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t word : key.bits) {
        h ^= word;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
}

}  // namespace brov::bots::cod4
