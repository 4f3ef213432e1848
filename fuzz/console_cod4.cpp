// CoD4 console lines on any bytes, through the dispatcher of stdin, rcon and
// vstr, on a host without a level and clients in every state: an active
// client, a primed one, a connecting one, a zombie and a bot. The map words
// change nothing yet. Lines whose first word is quit are skipped (the
// harness cannot end). Nothing may raise; the capture's chunks keep to their
// limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_text.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "fuzz/demo_install_testing.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/console_testing.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_console_cod4 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::hosts::cod4;
    using brov::engine::ConnState;
    brov::fuzz::quiet_logs();
    Cod4Host host = testing::console_host_cod4();
    testing::connect_client_cod4(host, 0, ConnState::Active, "\\name\\^1Bob\\rate\\25000");
    testing::connect_client_cod4(host, 1, ConnState::Primed);
    testing::connect_client_cod4(host, 2, ConnState::Connecting);
    testing::connect_client_cod4(host, 3, ConnState::Dropped);
    testing::connect_client_cod4(host, 4, ConnState::Active, "\\name\\[BOT] Smith");
    host.engine.clients[4].bot = true;

    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : brov::engine::split_command_text(text)) {
        const std::vector<std::string> words = brov::tokenize_command_text(line);
        if (!words.empty() && brov::equal_folded(words[0], "quit")) continue;
        brov::engine::ConsoleCapture capture;
        cod4_console_dispatch(host, line, capture);
        for (const std::string& chunk : capture.chunks) {
            if (chunk.size() > brov::engine::CONSOLE_CHUNK_LIMIT) std::abort();
        }
    }
    return 0;
}

}  // namespace brov_fuzz_console_cod4
