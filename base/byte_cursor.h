#pragma once
// The project's reader of little-endian bytes: files and datagrams are read
// through it, never by casting unaligned data. Every value is little-endian
// with no alignment or padding.
//
// A `ByteCursor` walks a span: a read that would pass the end fails with its
// offset and leaves the position where it was. The static `load_*` functions
// decode bytes the caller has already bounds-checked (a fixed header, a
// record whose size was tested) and never fail.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "base/error.h"
#include "base/text.h"

namespace brov {

class ByteCursor {
    // Defined first, so that the constant evaluator sees it from the loads.
    // One unaligned load on a little-endian machine, so that the bit readers
    // of the hot paths cost no more than a memcpy; byte by byte elsewhere.
    template <typename T>
    static constexpr T load(const std::uint8_t* p) {
        using U = std::make_unsigned_t<T>;
        U v = 0;
        if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
            for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | p[i]);
        } else {
            std::memcpy(&v, p, sizeof v);
        }
        return static_cast<T>(v);
    }

public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The value of the 2, 4 or 8 bytes from `p`, all of which must be readable.
    static constexpr std::uint16_t load_u16(const std::uint8_t* p) { return load<std::uint16_t>(p); }
    static constexpr std::uint32_t load_u32(const std::uint8_t* p) { return load<std::uint32_t>(p); }
    static constexpr std::uint64_t load_u64(const std::uint8_t* p) { return load<std::uint64_t>(p); }
    // IEEE single taken bit for bit from the 4 bytes from `p`.
    static constexpr float load_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_u32(p)); }
    // The value of the 4 bytes at `at`, or 0 when fewer than 4 bytes are
    // there: for readers whose records may be short and read as zero.
    static constexpr std::uint32_t load_u32_or_zero(std::span<const std::uint8_t> bytes, std::uint64_t at) {
        if (bytes.size() < 4 || at > bytes.size() - 4) return 0;
        return load_u32(bytes.data() + at);
    }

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
        return load<T>(at);
    }

    std::span<const std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

}  // namespace brov
