// Runs a sequence of reads over the input, the kind and width of each read
// taken from the input itself, and checks the sticky overflow contract.
#include "net/msg.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_msg_reader {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::net;
    MsgReader r(std::span<const std::uint8_t>(data, size));
    for (std::size_t i = 0; i < size; ++i) {
        const bool was_overflowed = r.overflowed();
        const std::uint8_t op = data[i];
        std::uint32_t value = 0;
        switch (op & 3) {
        case 0: {
            // Widths from -64 to 63 cover the caps and the signed forms.
            const std::int32_t bits = static_cast<std::int8_t>(op) >> 1;
            value = read_msg_bits(r, bits);
            break;
        }
        case 1: value = msg_read_byte(r); break;
        case 2: value = msg_read_short(r); break;
        case 3: value = msg_read_long(r); break;
        }
        if (was_overflowed && (value != 0 || !r.overflowed())) __builtin_trap();
        if (r.byte_cursor() > r.size()) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_msg_reader
