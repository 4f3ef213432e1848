// CoD1 console lines on any bytes: the command buffer runs them to the end,
// a quit or a fatal level change, with the level's changes behind a
// recording level side whose answer the first byte picks, or (bit 32) the
// real map restart and level change over the demo install with the level
// start behind the recording side and a client in game; bit 64 places
// players for the commands that name them. Whatever runs, a
// run that neither quit nor failed leaves the buffer empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/error.h"
#include "fuzz/demo_install_testing.h"
#include "game/host/game_host.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots_testing.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_console_cod1 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::hosts::cod1;
    // The host's fixtures; the game's, which the host's namespace also reaches, share the name.
    namespace testing = brov::hosts::cod1::testing;
    brov::fuzz::quiet_logs();
    testing::RecordedServer r = testing::recorded_server("mp_x");
    const std::uint8_t mode = size > 0 ? data[0] : 0;
    r.side->game_record = (mode & 1) != 0;
    r.server.no_level = (mode & 1) == 0;
    if (mode & 2) r.side->level_change = LevelChangeResult::refused(brov::make_error("refused"));
    if (mode & 4) r.side->level_change = LevelChangeResult::fatal(brov::make_error("fatal"));
    if (mode & 8) r.server.console.capture.emplace();
    if (mode & 16) r.server.protocol.number = 22;
    if (mode & 32) {
        const std::shared_ptr<brov::fs::FileSet> demo = brov::fuzz::demo_files();
        r.side->real_level_change = true;
        r.server.files = demo;
        testing::place_client(r.server, 0);
    }
    if (mode & 64) {
        // The players the kick, ban, status and bot commands look for: a
        // public client, one on the local network, a zombie and a bot.
        testing::place_client(r.server, 1, testing::PUBLIC_CLIENT, "^1Bob");
        testing::place_client(r.server, 2, testing::v4(192, 168, 0, 9), "all", CS_CONNECTED);
        r.server.zombies[3].emplace(testing::place_client(r.server, 3, testing::PUBLIC_CLIENT, "gone"));
        r.server.slots[3].reset();
        r.server.engine.clients[3].state = brov::engine::ConnState::Dropped;
        ClientSlotCod1& bot = testing::place_client(r.server, 4, testing::PUBLIC_CLIENT, "[BOT] Smith");
        brov::engine::ClientConn& bot_conn = r.server.engine.clients[4];
        bot_conn.bot = true;
        bot.pseudo_port = 5;
        r.server.bots.manager.records[4].name = "[BOT] Smith";
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    r.server.console.buffer.push_back(text.empty() ? text : text.substr(1));
    Cbuf_Execute_cod1(r.server, brov::platform::Instant{});
    if (!r.server.quitting && !r.server.fatal_error && !r.server.console.buffer.empty()) std::abort();
    if (r.server.console.capture) {
        for (const std::string& chunk : r.server.console.capture->chunks) {
            if (chunk.size() > brov::engine::CONSOLE_CHUNK_LIMIT) std::abort();
        }
        if (r.server.console.capture->current.size() > brov::engine::CONSOLE_CHUNK_LIMIT) std::abort();
    }
    return 0;
}

}  // namespace brov_fuzz_console_cod1
