#include "cod2/net/delta.h"

#include <fmt/format.h>

#include "common/internal_error.h"

namespace brov::cod2 {

std::uint32_t netfield_word_cod2(std::span<const std::uint32_t, PLAYER_WORDS> ps, std::string_view name) {
    const auto row = net::find_row(PLAYER_FIELDS, name);
    if (!row) internal_error(fmt::format("no netfield {}", name));
    return ps[*row];
}

float netfield_value_cod2(std::span<const std::uint32_t, PLAYER_WORDS> ps, std::string_view name) {
    return net::word_to_float(netfield_word_cod2(ps, name));
}

}  // namespace brov::cod2
