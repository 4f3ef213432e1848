#pragma once
// The read position that every model and animation file reader walks. The
// files are little-endian with no alignment or padding, so each read takes
// its bytes one by one; a read that would pass the end fails with its
// offset and leaves the position where it was.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "base/error.h"
#include "base/text.h"

namespace brov {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t position() const { return pos_; }
    std::uint64_t size() const { return bytes_.size(); }

    Result<std::uint8_t> u8() { return fixed<std::uint8_t>(); }
    Result<std::int8_t> i8() { return fixed<std::int8_t>(); }
    Result<std::uint16_t> u16() { return fixed<std::uint16_t>(); }
    Result<std::int16_t> i16() { return fixed<std::int16_t>(); }
    Result<std::uint32_t> u32() { return fixed<std::uint32_t>(); }
    Result<std::int32_t> i32() { return fixed<std::int32_t>(); }
    // IEEE single taken bit for bit.
    Result<float> f32() {
        const std::uint32_t bits = BROV_TRY(u32());
        return std::bit_cast<float>(bits);
    }
    Result<std::array<float, 3>> f32x3() {
        std::array<float, 3> out{};
        for (float& v : out) v = BROV_TRY(f32());
        return out;
    }

    // Checks and fails as a read of n bytes would, without looking at them.
    Status skip(std::uint64_t n) {
        BROV_TRY(take(n));
        return ok();
    }

    // The bytes up to the next zero byte as UTF-8 (ill-formed sequences
    // become U+FFFD), the position moved past the zero. Without a zero
    // before the end: "unterminated string at offset {}" (the string's start).
    Result<std::string> read_cstring() {
        const std::uint64_t start = pos_;
        for (std::uint64_t i = start; i < bytes_.size(); ++i) {
            if (bytes_[i] != 0) continue;
            pos_ = i + 1;
            return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes_.data() + start), i - start));
        }
        return make_error("unterminated string at offset {}", start);
    }

private:
    // The n bytes at the position, which then moves past them.
    Result<const std::uint8_t*> take(std::uint64_t n) {
        if (n > bytes_.size() || pos_ > bytes_.size() - n)
            return make_error("unexpected EOF at offset {} reading {} bytes (len {})", pos_, n, bytes_.size());
        const std::uint8_t* at = bytes_.data() + pos_;
        pos_ += n;
        return at;
    }

    template <typename T>
    Result<T> fixed() {
        const std::uint8_t* at = BROV_TRY(take(sizeof(T)));
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<std::make_unsigned_t<T>>((v << 8) | at[i]);
        return static_cast<T>(v);
    }

    std::span<const std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

}  // namespace brov
