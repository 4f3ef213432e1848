#pragma once
// A bot decides one user command per server frame, where a real client sends
// several, each stamped with its own server time. `usercmd_run` turns the
// decided command into such a run: the same command repeated with its server
// times spread evenly over the 50 ms of the frame. One template serves every
// game's command record; the record names its time field through `TimeField`
// and every other field is copied as it stands.

#include <cstdint>
#include <vector>

#include "base/internal_error.h"

namespace brov::nav {

// Appends one copy of `command` for each k from `first` to `last` inclusive,
// ascending, stamped base + (k * 50) / count in 32-bit signed arithmetic (the
// product wraps, the division truncates toward zero). Nothing is appended
// when last < first. A count of 0, or of -1 with k * 50 at the lowest 32-bit
// value, cannot be divided by and is an internal error; bot hosts pass
// first 1 and last count.
template <typename Command, auto TimeField>
void usercmd_run(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                 const Command& command, std::vector<Command>& out) {
    if (count == 0) internal_error("usercmd run over a count of 0");
    if (last < first) return;
    for (std::int64_t k = first; k <= last; ++k) {
        const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(k) * 50u);
        if (count == -1 && product == INT32_MIN) internal_error("usercmd run time overflows");
        Command copy = command;
        copy.*TimeField = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                                    static_cast<std::uint32_t>(product / count));
        out.push_back(copy);
    }
}

}  // namespace brov::nav
