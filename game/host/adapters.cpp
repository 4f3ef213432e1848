/*
 * Returns the event number it is given, so the result is never empty.
 */
#include "game/host/adapters.h"

namespace brov::game::host {

std::optional<std::uint32_t> event_number_cod1(std::uint32_t n) { return n; }

}  // namespace brov::game::host
