// Parses arbitrary datagrams as connect packets (no longer than the longest
// connect string allows), decompresses the input
// itself with the adaptive procedure, and reads it as a CoD2/CoD4 userinfo
// for the rate and snapshot interval, which stay in their ranges.
#include "cod1/net/connect_packet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/clients.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_connect_packet {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = brov::cod1::parse_connect_packet(std::span<const std::uint8_t>(data, size));
    if (result && result->empty()) __builtin_trap();
    // Latin-1 to UTF-8 at most doubles the decoded bytes, which the count limits.
    if (result && result->size() > 2 * brov::cod1::CONNECT_STRING_LIMIT) __builtin_trap();

    std::vector<std::uint8_t> buffer(data, data + size);
    brov::cod1::huffman_decompress_adaptive(buffer, 0);
    if (size >= 2) {
        const std::size_t count = static_cast<std::size_t>(data[0]) << 8 | data[1];
        if (buffer.size() > count) __builtin_trap();
    }

    const std::string_view userinfo(reinterpret_cast<const char*>(data), size);
    for (const bool lan : {false, true}) {
        const brov::engine::RateSnaps got = brov::engine::read_rate_snaps_userinfo(userinfo, lan, size % 3);
        if (got.rate != 99999 && (got.rate < 1000 || got.rate > 90000)) __builtin_trap();
        if (got.snapshot_interval < 33 || got.snapshot_interval > 1000) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_connect_packet
