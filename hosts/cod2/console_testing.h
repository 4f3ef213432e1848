#pragma once
// Test helper of the CoD2 console: one line through the dispatcher, its
// printed text read back whole.

#include <string>
#include <string_view>

#include "engine/oob.h"
#include "hosts/cod2/console.h"

namespace brov::hosts::cod2::testing {

// Everything the capture got, its full chunks first.
inline std::string captured(const engine::ConsoleCapture& capture) {
    std::string out;
    for (const std::string& chunk : capture.chunks) out += chunk;
    return out + capture.current;
}

// Runs `line` and returns what it printed.
inline std::string run_console(Cod2Host& host, std::string_view line) {
    engine::ConsoleCapture capture;
    cod2_console_dispatch(host, line, capture);
    return captured(capture);
}

}  // namespace brov::hosts::cod2::testing
