// CoD2 console lines on any bytes, through the dispatcher of stdin and rcon,
// on a host with a recording game state and clients in every state: an
// active public client, a primed LAN one, a connecting one, a zombie and a
// bot. Lines whose first word is quit are skipped (the harness cannot end).
// Nothing may raise; the capture's chunks keep to their limit.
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
#include "hosts/cod2/console.h"
#include "hosts/cod2/host_testing.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_console_cod2 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::hosts::cod2;
    using brov::engine::ConnState;
    brov::fuzz::quiet_logs();
    Cod2Host host(testing::new_server());
    testing::install_recorder(host);
    testing::place_client(host, 0, ConnState::Active, "^1Bob");
    testing::place_client(host, 1, ConnState::Primed, "all", brov::platform::SocketAddress::v4(0xc0a80009, 28960));
    testing::place_client(host, 2, ConnState::Connecting, "New");
    testing::place_client(host, 3, ConnState::Dropped, "gone");
    testing::place_client(host, 4, ConnState::Active, "[BOT] Smith");
    host.engine.clients[4].bot = true;

    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : brov::engine::split_command_text(text)) {
        const std::vector<std::string> words = brov::tokenize_command_text(line);
        if (!words.empty() && brov::equal_folded(words[0], "quit")) continue;
        brov::engine::ConsoleCapture capture;
        cod2_console_dispatch(host, line, capture);
        for (const std::string& chunk : capture.chunks) {
            if (chunk.size() > brov::engine::CONSOLE_CHUNK_LIMIT) std::abort();
        }
    }
    if (host.quitting) std::abort();
    return 0;
}

}  // namespace brov_fuzz_console_cod2
