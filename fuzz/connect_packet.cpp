// Parses arbitrary datagrams as connect packets, and decompresses the input
// itself with the adaptive procedure.
#include "cod1/net/connect_packet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = brov::cod1::parse_connect_packet(std::span<const std::uint8_t>(data, size));
    if (result && result->empty()) __builtin_trap();

    std::vector<std::uint8_t> buffer(data, data + size);
    brov::cod1::huffman_decompress_adaptive(buffer, 0);
    if (size >= 2) {
        const std::size_t count = static_cast<std::size_t>(data[0]) << 8 | data[1];
        if (buffer.size() > count) __builtin_trap();
    }
    return 0;
}
