/*
 * Console text goes untrimmed into the open capture and, with trailing white space cut, to the
 * log.
 */
#include "hosts/cod1/console_output.h"

#include <algorithm>
#include <cstddef>

#include "base/log.h"
#include "base/text.h"
#include "hosts/cod1/server_state.h"

namespace brov::hosts::cod1 {

namespace {

constexpr std::size_t CONSOLE_OUTPUT_LIMIT = engine::CONSOLE_CHUNK_LIMIT;

}  // namespace

void console_print_cod1(ServerStateCod1& server, std::string_view text) {
    if (server.console.capture) push_console_output_cod1(*server.console.capture, text);
    if (log::enabled(CONSOLE_TARGET, log::Level::Info)) log::info(CONSOLE_TARGET, "{}", trim_white_space_end(text));
}

void push_console_output_cod1(engine::ConsoleCapture& capture, std::string_view text) {
    if (capture.current.size() + text.size() >= CONSOLE_OUTPUT_LIMIT + 1) {
        capture.chunks.push_back(std::move(capture.current));
        // A moved-from string has unspecified content, so it is emptied explicitly before its size
        // is used below.
        capture.current.clear();
    }
    // This cannot wrap: `current` was either just emptied or fits the limit together with the
    // text.
    const std::size_t room = CONSOLE_OUTPUT_LIMIT - capture.current.size();
    std::size_t take = std::min(text.size(), room);
    while (take > 0 && take < text.size() && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    capture.current.append(text.substr(0, take));
}

}  // namespace brov::hosts::cod1
