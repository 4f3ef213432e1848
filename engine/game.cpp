/*
 * Tells datagram kinds apart and picks out the command word or the qport without copying. The word
 * and rest that parse_connectionless returns point into the caller's buffer and are valid only as
 * long as it is.
 */
#include "engine/game.h"

#include "base/byte_cursor.h"

namespace brov::engine {
namespace {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        // C0 and C1 could start nothing but overlong forms, so they fall through to the refusal.
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            // The narrower limits apply to the second byte alone: E0 80 80 is refused as overlong,
            // ED A0 80 as a surrogate.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end is refused before its bytes are read; i is below the size,
        // so the subtraction cannot wrap.
        if (bytes.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            std::uint8_t c = bytes[i + k];
            std::uint8_t low = k == 1 ? lo : 0x80;
            std::uint8_t high = k == 1 ? hi : 0xBF;
            if (c < low || c > high) return false;
        }
        i += n + 1;
    }
    return true;
}

}  // namespace

bool has_oob_marker(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF;
}

std::optional<ConnectionlessWord> parse_connectionless(std::span<const std::uint8_t> bytes) {
    if (!has_oob_marker(bytes)) return std::nullopt;
    std::size_t end = 4;
    while (end < bytes.size() && bytes[end] != 0x00 && bytes[end] != 0x0A && bytes[end] != 0x20) ++end;
    std::span<const std::uint8_t> word = bytes.subspan(4, end - 4);
    if (!valid_utf8(word)) return std::nullopt;
    // The separator belongs to neither part: "a b" gives "a" and "b". Without one, rest is empty.
    std::span<const std::uint8_t> rest = end < bytes.size() ? bytes.subspan(end + 1) : bytes.subspan(bytes.size());
    return ConnectionlessWord{std::string_view(reinterpret_cast<const char*>(word.data()), word.size()), rest};
}

std::optional<std::uint16_t> datagram_qport(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6) return std::nullopt;
    return ByteCursor::load_u16(bytes.data() + 4);
}

}  // namespace brov::engine
