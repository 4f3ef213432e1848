#pragma once
// The lines a host logs for the script errors a level recorded.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace brov::engine {

// One line per recorded script error ("{file}::{function}:{offset}: {text}"
// as the runtime locates them), then "... and {} more, past the record cap"
// when more were counted than kept.
std::vector<std::string> capped_record_lines(std::span<const std::string> located, std::size_t counted);

}  // namespace brov::engine
