#pragma once
// The xmodel and model tests' copy of a fixture file that a writer returned
// as a string (tests only).

#include <cstdint>
#include <string>
#include <vector>

namespace brov::cod2 {

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace brov::cod2
