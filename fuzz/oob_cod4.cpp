// CoD4 connectionless payloads on any bytes into the out-of-band words, from
// the address of a connecting client whose qport is 1000, on a host without
// a level with an rcon password "pw". An input whose first byte is 1 gets
// the stats header of that client before the rest, so that stats chunks of
// every number and length reach the upload. Nothing may raise; every reply
// carries the out-of-band marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/cvars.h"
#include "fuzz/demo_install_testing.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/oob.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_oob_cod4 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::hosts::cod4;
    brov::fuzz::quiet_logs();
    Cod4Host host = testing::console_host_cod4();
    brov::engine::set_cvar(host.cvars, "rcon_password", "pw");
    testing::connect_client_cod4(host, 0, brov::engine::ConnState::Connecting);
    testing::connect_client_cod4(host, 1, brov::engine::ConnState::Active);

    std::vector<std::uint8_t> payload;
    if (size > 0 && data[0] == 1) {
        payload = {'s', 't', 'a', 't', 's', 0, 0xE8, 0x03};
        payload.insert(payload.end(), data + 1, data + size);
    } else {
        payload.assign(data, data + size);
    }
    handle_oob_cod4(host, testing::client_address_cod4(1), payload, brov::platform::Instant{});
    for (const brov::engine::OutgoingPacket& packet : host.outgoing) {
        if (packet.bytes.size() < 4 || packet.bytes[0] != 0xFF) std::abort();
    }
    return 0;
}

}  // namespace brov_fuzz_oob_cod4
