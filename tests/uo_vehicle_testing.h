#pragma once
// What the United Offensive vehicle process tests share: the protocol they
// speak, a vehicle's entity type as the wire carries it, and the button
// that takes a seat and leaves it.

#include <cstdint>

namespace brov::test {

inline constexpr std::int32_t PROTOCOL_UO = 22;
// A live vehicle's entity type as the wire carries it (8 bits of 268).
inline constexpr std::uint32_t VEHICLE_ETYPE_ON_WIRE = 12;
inline constexpr std::uint8_t USE = 0x40;

}  // namespace brov::test
