#include "bots/cod4/tick_schedule.h"

#include <algorithm>

#include "base/text.h"

namespace brov::bots::cod4 {

std::int32_t bot_frame_msec_cod4(std::string_view sv_fps) {
    std::int32_t fps = parse_int_lenient(sv_fps);
    if (fps < 10 || fps > 1000) fps = 20;
    return std::max<std::int32_t>(1, 1000 / fps);
}

std::vector<std::int32_t> bot_tick_times_cod4(std::optional<std::int32_t>& next, std::int32_t now,
                                              std::int32_t frame_msec) {
    std::int64_t first = now;
    if (next) {
        const std::int64_t ahead = std::int64_t{*next} - now;
        if (ahead >= 0 && ahead <= 50) first = *next;
    }
    const std::int64_t end = std::int64_t{now} + frame_msec;
    std::vector<std::int32_t> times;
    std::int64_t t = first;
    for (; t < end; t += 50) times.push_back(static_cast<std::int32_t>(t));
    next = static_cast<std::int32_t>(t);
    return times;
}

}  // namespace brov::bots::cod4
