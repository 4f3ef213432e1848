#pragma once
// The fuzz targets' reader of their input bytes, little-endian. Past the end
// every read yields 0: `byte` then stays at the end, `take` moves on, so that
// `more` can tell how far short a multi-byte read fell.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "math/vec3.h"

namespace brov::fuzz {

struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    bool done() const { return pos >= size; }
    bool more(std::size_t bytes) const { return pos + bytes <= size; }
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= std::uint32_t{byte()} << (8 * i);
        return w;
    }
    float f32() {
        const std::uint32_t w = word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    math::Vec3 vec() { return {f32(), f32(), f32()}; }
    // `bytes` (at most 4) as one little-endian number.
    std::uint32_t take(std::size_t bytes) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i, ++pos) v |= std::uint32_t{pos < size ? data[pos] : std::uint8_t{0}} << (8 * i);
        return v;
    }
};

// The next record of a stream whose records each follow a two-byte
// little-endian length, cut at the end; a lone last byte ends the stream
// with an empty record.
inline std::span<const std::uint8_t> next_length_record(std::span<const std::uint8_t>& rest) {
    if (rest.size() < 2) {
        rest = {};
        return {};
    }
    const std::size_t wanted = std::size_t{rest[0]} | std::size_t{rest[1]} << 8;
    rest = rest.subspan(2);
    const std::span<const std::uint8_t> record = rest.subspan(0, wanted < rest.size() ? wanted : rest.size());
    rest = rest.subspan(record.size());
    return record;
}

}  // namespace brov::fuzz
