#pragma once
// Readers of the little-endian fields inside the raw records the map build
// takes from a walked zone. The walk fixed every record's length, so a
// field past its record is a broken walk: an internal error, never a value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "base/internal_error.h"

namespace brov::cod4 {

using MapVec3 = std::array<float, 3>;

inline const std::uint8_t* map_field(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    if (offset > bytes.size() || bytes.size() - offset < width) internal_error("map record field past its record");
    return bytes.data() + offset;
}

inline std::uint8_t map_u8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return *map_field(bytes, offset, 1);
}
inline std::uint16_t map_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return ByteCursor::load_u16(map_field(bytes, offset, 2));
}
inline std::int16_t map_i16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(map_u16(bytes, offset));
}
inline std::uint32_t map_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return ByteCursor::load_u32(map_field(bytes, offset, 4));
}
inline std::int32_t map_i32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(map_u32(bytes, offset));
}
inline float map_f32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return ByteCursor::load_f32(map_field(bytes, offset, 4));
}
inline MapVec3 map_vec3(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return {map_f32(bytes, offset), map_f32(bytes, offset + 4), map_f32(bytes, offset + 8)};
}
// The whole u16 values of `bytes` (an odd last byte ignored).
inline std::vector<std::uint16_t> map_u16_list(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = ByteCursor::load_u16(bytes.data() + 2 * i);
    return out;
}

}  // namespace brov::cod4
