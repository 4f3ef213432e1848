/*
 * Copies the kept lines and appends at most one more; the strict comparison also keeps the
 * unsigned subtraction from wrapping.
 */
#include "engine/record_lines.h"

#include <fmt/format.h>

namespace brov::engine {

std::vector<std::string> capped_record_lines(std::span<const std::string> located, std::size_t counted) {
    std::vector<std::string> lines(located.begin(), located.end());
    if (counted > located.size()) lines.push_back(fmt::format("... and {} more, past the record cap", counted - located.size()));
    return lines;
}

}  // namespace brov::engine
