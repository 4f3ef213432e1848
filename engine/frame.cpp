/*
 * Derives CoD4's frame length from a cvar and writes captured console output to the log.
 */
#include "engine/frame.h"

#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"

namespace brov::engine {

std::int32_t frame_msec_cod4(const CvarStore& cvars) {
    std::int32_t fps = parse_int_lenient(cvar_string_or(cvars, "sv_fps", "20"));
    if (fps < 10 || fps > 1000) fps = 20;
    // Integer division drops the remainder, so 60 gives 16 ms; the limit of 1000 keeps the result
    // at 1 or more.
    return 1000 / fps;
}

void log_console_output(const ConsoleCapture& capture) {
    for (std::string text : oob_print_packet(capture)) {
        std::string_view view = text;
        if (view.starts_with("print\n")) view.remove_prefix(6);
        std::string_view trimmed = trim_white_space_end(view);
        if (!trimmed.empty()) log::info(CONN_TARGET, "{}", trimmed);
    }
}

}  // namespace brov::engine
