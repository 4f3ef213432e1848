#pragma once
// The xmodel tests' view of a fixture file that a writer returned as a
// string (tests only).

#include <cstdint>
#include <span>
#include <string>

namespace brov::world {

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace brov::world
