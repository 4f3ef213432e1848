#pragma once
// CoD4 fastfiles: the 12-byte file header, the zlib stream whose inflated
// bytes are the zone's memory image, and the little-endian readers of the
// structures the zone walker takes from that image.
//
// An opened fastfile (`FastfileHeader`) carries the XFile header (the zone's
// size and the sizes of its nine memory blocks), the script strings and the
// asset list, and a `ZoneStream` positioned at the first asset's data. The
// stream only moves forward and never hands out a byte past its `limit`
// (the end the XFile size gives), so a forged size cannot make a reader
// allocate or read more than the stream really holds.
//
// All numbers are little-endian. Text from a zone is Latin-1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace brov::cod4 {

// The nine memory blocks of a zone, by block number.
enum class ZoneBlock : std::uint8_t {
    Temp = 0,
    Runtime = 1,
    LargeRuntime = 2,
    PhysicalRuntime = 3,
    Virtual = 4,
    Large = 5,
    Physical = 6,
    Vertex = 7,
    Index = 8,
};
inline constexpr std::size_t ZONE_BLOCK_COUNT = 9;

// The block's name as messages print it ("Virtual").
std::string_view zone_block_name(ZoneBlock block);

// A packed address: block << 28 | position.
inline constexpr std::uint32_t packed_address(ZoneBlock block, std::uint32_t position) {
    return static_cast<std::uint32_t>(block) << 28 | (position & 0x0FFFFFFFu);
}

enum class TokenKind : std::uint8_t { Null, Inline, Insert, Offset };

// A decoded pointer field. `address` is the packed address of an `Offset`
// (the raw value less one: block in the top four bits, which may name no
// block at all); 0 for the other kinds.
struct PointerToken {
    TokenKind kind = TokenKind::Null;
    std::uint32_t address = 0;

    std::uint32_t block_bits() const { return address >> 28; }
    std::uint32_t offset() const { return address & 0x0FFFFFFFu; }
    bool operator==(const PointerToken&) const = default;
};

// 0 is `Null`, 0xFFFFFFFF `Inline`, 0xFFFFFFFE `Insert`, any other v an
// `Offset` to v - 1.
PointerToken decode_pointer_token(std::uint32_t value);

// Bytes that several kept records hold at once.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Bytes taken from a zone block with the packed address of their first byte.
struct ZoneBytes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t address = 0;
};

// The little-endian 32-bit value at `offset`. Callers read only inside
// structures they took whole, so four bytes past the end are an internal
// error.
std::uint32_t read_u32_at(const ZoneBytes& buffer, std::size_t offset);
float read_f32_at(const ZoneBytes& buffer, std::size_t offset);
// The four floats at `offset`, +4, +8 and +12; past the end is an internal
// error.
std::array<float, 4> read_f32x4_at(const ZoneBytes& buffer, std::size_t offset);
// The byte at `offset`; past the end is an internal error.
std::uint8_t read_u8_at(const ZoneBytes& buffer, std::size_t offset);
// The little-endian 16-bit value at `offset`; past the end is an internal
// error.
std::uint16_t read_u16_at(const ZoneBytes& buffer, std::size_t offset);
// `read_u32_at` decoded as a pointer token.
PointerToken read_pointer_token(const ZoneBytes& buffer, std::size_t offset);
// Element `index` of an array of `size`-byte elements held in `buffer`,
// addressed at the source's address + index * size. A range past the end is
// an internal error.
ZoneBytes slice_zone_array(const ZoneBytes& buffer, std::size_t index, std::size_t size);

// The product of the dimensions (1 for none), or "array size [a, b, c]
// overflows" when it does not fit in 64 bits.
Result<std::uint64_t> checked_array_size(std::initializer_list<std::uint64_t> dimensions);

// The inflated bytes of a zone, read strictly forward. The counting and the
// limit live here; a subclass only delivers bytes.
class ZoneStream {
  public:
    virtual ~ZoneStream() = default;

    // Inflated bytes handed out so far: the current inflated offset.
    std::uint64_t inflated() const { return inflated_; }
    // The inflated offset that reads must not pass: 44 until the XFile
    // header is read, then the XFile size + 44.
    std::uint64_t limit() const { return limit_; }
    void set_limit(std::uint64_t limit) { limit_ = limit; }

    // Bytes available now, at least one unless the data have ended (then
    // empty); an error when they cannot be had (a corrupt stream, a file
    // that ends inside it). The span stays valid until `consume`.
    virtual Result<std::span<const std::uint8_t>> available() = 0;
    // Hands out `n` bytes of the last `available` span.
    void consume(std::size_t n) {
        drop(n);
        inflated_ += n;
    }
    // After the data have ended: fails with "bytes after the zlib stream"
    // when the source holds anything more.
    virtual Status check_source_end() = 0;

  protected:
    virtual void drop(std::size_t n) = 0;

  private:
    std::uint64_t inflated_ = 0;
    std::uint64_t limit_ = 44;
};

// A stream over inflated bytes held in memory (tests and fuzzing).
class MemoryZoneStream final : public ZoneStream {
  public:
    explicit MemoryZoneStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Result<std::span<const std::uint8_t>> available() override;
    Status check_source_end() override { return ok(); }

  protected:
    void drop(std::size_t n) override { at_ += n; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Reads exactly `dest.size()` bytes. Fails with "{} bytes at inflated offset
// {:#x} pass the XFile size" before reading anything when they would pass
// the limit, and with the context "zone truncated at inflated offset {:#x}"
// over the stream's error when the data end or fail first.
Status read_inflated_exact_srv(ZoneStream& stream, std::span<std::uint8_t> dest);
// `n` bytes into a new buffer that grows as it fills (1 MiB, then by what
// was read), so a forged length never allocates more than twice what the
// stream holds.
Result<std::vector<std::uint8_t>> read_inflated_vec_srv(ZoneStream& stream, std::uint64_t n);
// A NUL-terminated string of at most `max` bytes before its NUL (none: no
// bound but the limit), returned without the NUL. Fails with "no NUL in the
// {} bytes a string may take at inflated offset {:#x}"; a stream error is
// returned as it is.
Result<std::vector<std::uint8_t>> read_inflated_cstring_srv(ZoneStream& stream,
                                                            std::optional<std::uint64_t> max);

inline constexpr std::uint8_t MAX_ASSET_TYPE = 32;

struct AssetEntry {
    PointerToken header;
    std::uint8_t asset_type = 0;
};

// An opened fastfile, moved whole into the zone walk.
struct FastfileHeader {
    std::vector<std::optional<std::string>> script_strings;
    std::vector<AssetEntry> assets;
    std::unique_ptr<ZoneStream> stream;
    std::uint32_t xfile_size = 0;
    std::uint32_t second_size = 0;
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> block_sizes{};
    // Where block `Virtual` stands after the asset list's footprint.
    std::uint32_t asset_list_end = 0;
};

// Opens a fastfile: file header, XFile header, script strings and asset
// list. Every error's outermost context is the path.
Result<FastfileHeader> open_fastfile(const std::filesystem::path& path);
// As `open_fastfile` on an open descriptor read from its current offset;
// `display` is the outermost context of every error.
Result<FastfileHeader> open_fastfile_fd(UniqueFd fd, const std::string& display);
// Reads the XFile header, script strings and asset list from a stream at
// inflated offset 0 and sets its limit; the rest of `open_fastfile`.
Result<FastfileHeader> read_zone_header(std::unique_ptr<ZoneStream> stream);

// Reads on to the end of the inflated data and checks that the data and the
// file end where the XFile size says: "inflated data runs past the XFile
// size ({:#x})", "bytes after the zlib stream", "inflated {} bytes, XFile
// size says {}". Returns the final inflated offset.
Result<std::uint64_t> finish_zone_stream_srv(FastfileHeader header);

}  // namespace brov::cod4
