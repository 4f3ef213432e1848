// Feeds outside datagrams to the packet entry: the connectionless word
// parser, and each empty game host's entry, which must drop any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/game.h"
#include "server/empty_hosts.h"

namespace {

template <typename Host>
void enter(std::span<const std::uint8_t> bytes) {
    Host host;
    brov::platform::Instant t = brov::platform::Clock::now();
    brov::engine::packet_entry(host, brov::platform::SocketAddress::v4(0x7f000001, 28960), bytes,
                                       brov::engine::PacketTimes{t, t, t});
    if (!host.outgoing.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto word = brov::engine::parse_connectionless(bytes)) {
        // The word and the rest are slices of the datagram, after the marker.
        auto* begin = reinterpret_cast<const char*>(data);
        if (word->word.data() != begin + 4) __builtin_trap();
        if (word->rest.data() + word->rest.size() != data + size) __builtin_trap();
        if (4 + word->word.size() + word->rest.size() > size) __builtin_trap();
    }
    enter<brov::server::EmptyHostCod1>(bytes);
    enter<brov::server::EmptyHostCod2>(bytes);
    enter<brov::server::EmptyHostCod4>(bytes);
    return 0;
}
