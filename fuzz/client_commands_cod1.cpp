// Arbitrary numbered reliable commands from a connected CoD1/UO client: the
// command pass with its numbering, the flood rule, every word's parser
// ("mr", "fdc", "tell", the download words, the votes) and handler, with and
// without a level over the demo install, then the download step over its
// archives. Whatever comes, the last command number only grows by one per
// command, a false answer leaves the slot free, and no download reads past
// the archives.
//
// Input: byte 0 picks the set-up (bit 0 a level, bits 1-2 the protocol,
// bit 3 a pure server, bit 4 an active client); then records of a step
// byte (low 2 bits: the number's distance from the last one run, minus 1;
// the rest: server milliseconds to advance, times 20), a length byte and
// that many bytes of text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/demo_install_testing.h"
#include "game/host/game_host.h"
#include "game/script/load.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "net/msg.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_client_commands_cod1 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::hosts::cod1;
    // The host's fixtures; the game's, which the host's namespace also reaches, share the name.
    namespace testing = brov::hosts::cod1::testing;
    brov::fuzz::quiet_logs();
    const std::shared_ptr<brov::fs::FileSet> files = brov::fuzz::demo_files();
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    constexpr std::int32_t PROTOCOLS[] = {1, 6, 22, 1};
    const std::int32_t protocol = PROTOCOLS[(mode >> 1) & 3];
    ServerStateCod1 server = testing::server_cod1(4, protocol);
    server.files = files;
    server.info.paks.pure = (mode & 8) != 0 ? 1 : 0;
    const brov::engine::ConnState state = (mode & 16) != 0 ? CS_ACTIVE : CS_PRIMED;
    testing::place_client(server, 0, testing::PUBLIC_CLIENT, "^1Bob", state);
    testing::place_client(server, 1, testing::v4(203, 0, 113, 8), "Al", CS_ACTIVE, 1001);
    if ((mode & 1) != 0) {
        // A served level's commands read the mounted archives (the votes'
        // maps and gametypes).
        testing::install_level(server, protocol);
        brov::game::script::attach_level_files(*server.level, files);
    }

    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t step = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::string_view text(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        server.server_time += (step >> 2) * 20;

        // The parsers alone, on the same text.
        (void)parse_menu_response_cod1(text, server.info.serverinfo_id);
        (void)parse_follow_argument_cod1(text, server.slots.size());

        const ClientSlotCod1& before = *server.slots[0];
        const std::int32_t last = before.last_client_command;
        const std::int32_t number = last + (step & 3) - 1;
        const bool going_on = execute_client_commands_cod1(server, 0, number, text);
        if (!going_on) {
            if (server.slots[0]) std::abort();
            break;
        }
        const std::int32_t now_last = server.slots[0]->last_client_command;
        if (now_last != (number > last ? number : last)) std::abort();
    }

    if (server.slots[0]) {
        // What the commands asked for goes out through the one download step.
        MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
        brov::net::MsgBuf msg;
        if (protocol == 1)
            download_step_cod11(server.engine.clients[0], *server.slots[0], msg, server.server_time, 90000,
                                frame);
        else
            download_step_cod15(server.engine.clients[0], *server.slots[0], msg, server.server_time, 90000,
                                frame);
        // Three blocks at that rate, or one refusal or redirect.
        if (msg.bytes.size() > 3 * (9 + 2048) + 1100) std::abort();
    }
    return 0;
}

}  // namespace brov_fuzz_client_commands_cod1
