// Arbitrary sequences and texts into the CoD2 reliable client commands of
// connected slots, with and without a recording game state: no command may
// raise an internal error (which escapes as an exception and aborts).
//
// Input: one byte of set-up (bit 0: a game state; bits 1-2: the first
// client's state), then records of a slot byte, a sequence step byte (a
// signed step from the slot's last command), a length byte and the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.h"
#include "hosts/cod2/client_commands.h"
#include "hosts/cod2/host_testing.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_client_command_cod2 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::hosts::cod2;
    if (size < 1) return 0;
    static const bool quiet = [] {
        brov::log::init("off", "never");
        return true;
    }();
    (void)quiet;
    Cod2Host host(testing::new_server(4));
    if (data[0] & 1) testing::install_recorder(host);
    testing::place_client(host, 0, static_cast<brov::engine::ConnState>((data[0] >> 1) & 3));
    testing::place_client(host, 1, brov::engine::ConnState::Active, "Ann",
                          brov::platform::SocketAddress::v4(0x0a000002, 28960), 2);
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::size_t slot = data[at] % 4;
        const auto step = static_cast<std::int8_t>(data[at + 1]);
        const std::size_t length = data[at + 2];
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        const std::string_view text(reinterpret_cast<const char*>(data + at), take);
        at += take;
        const std::int32_t sequence = host.slots[slot].last_client_command + step;
        cod2_client_command(host, slot, sequence, text);
        host.server_time += 100;
    }
    return 0;
}

}  // namespace brov_fuzz_client_command_cod2
