#pragma once
// Where the CoD1 and UO console's output goes: into the capture while an
// rcon command runs, and always to the log. The console commands, the
// client slots and the level cycle all print through here, so it sits
// below each of them. Main thread only; nothing here fails.

#include <string_view>

#include "engine/oob.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

inline constexpr std::string_view CONSOLE_TARGET = "brov_server::server::console_cmds";

// The console output of a command: into the capture when one is open, and
// to the log at info level without its trailing white space.
void console_print_cod1(ServerStateCod1& server, std::string_view text);

// Appends to a capture: when `current` and the text together would reach
// 16,368 bytes, `current` (even an empty one) becomes a chunk first; then
// the longest prefix of the text that fits in 16,367 bytes less `current`
// and ends on a character boundary is appended, and the rest is dropped.
void push_console_output_cod1(engine::ConsoleCapture& capture, std::string_view text);

}  // namespace brov::hosts::cod1
