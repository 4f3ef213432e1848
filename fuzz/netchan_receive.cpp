// Feeds arbitrary datagrams to the netchan's receive check of each game.
#include "net/netchan.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_netchan_receive {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::net;
    const std::span<const std::uint8_t> in(data, size);
    for (const NetchanConfig& config : {NETCHAN_COD1, NETCHAN_COD2}) {
        Netchan chan(config, 0x1234ABCD, 7);
        for (std::size_t i = 0; i < chan.reliable_commands.size(); ++i) {
            chan.reliable_commands[i] = i % 3 == 0 ? "" : "cmd \xC3\xA9 \xE2\x82\xAC";
        }
        chan.incoming_sequence = 5;
        const auto packet = netchan_receive(chan, in);
        if (packet) {
            if (packet->payload.size() + NETCHAN_CLIENT_HEADER != size) __builtin_trap();
            if (packet->sequence <= chan.incoming_sequence) __builtin_trap();
        }
    }
    return 0;
}

}  // namespace brov_fuzz_netchan_receive
