#pragma once
// What the United Offensive vehicle process tests share: the protocol they
// speak, a vehicle's entity type as the wire carries it, and the button
// that takes a seat and leaves it, and the vehicle's seat words as a
// client's snapshot shows them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "net/cod1_netfields.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::test {

inline constexpr std::int32_t PROTOCOL_UO = 22;
// A live vehicle's entity type as the wire carries it (8 bits of 268).
inline constexpr std::uint32_t VEHICLE_ETYPE_ON_WIRE = 12;
inline constexpr std::uint8_t USE = 0x40;

// The first vehicle's seat mask (`animMovetype`) and driver slot
// (`otherEntityNum`) in a snapshot; none without a vehicle.
struct JeepWords {
    std::uint32_t seats = 0;
    std::uint32_t driver = 0;
};

inline std::optional<JeepWords> jeep_in(const tools::Cod1Snapshot& snap) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(PROTOCOL_UO);
    const auto word = [&](const std::vector<std::uint32_t>& words, std::string_view name) -> std::uint32_t {
        const std::optional<std::size_t> row = net::find_row(set.entity, name);
        return row && *row < words.size() ? words[*row] : 0;
    };
    for (const auto& [number, words] : snap.frame.entities) {
        if (word(words, "eType") != VEHICLE_ETYPE_ON_WIRE) continue;
        return JeepWords{word(words, "animMovetype"), word(words, "otherEntityNum")};
    }
    return std::nullopt;
}

}  // namespace brov::test
