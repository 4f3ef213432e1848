/*
 * Opens a fastfile, inflates its body and reads the zone header, the script strings and the asset
 * list, then later checks that the data end where they should. open_fastfile checks the 12-byte
 * head and passes a zlib-backed ZoneStream to read_zone_header, which returns it inside the
 * FastfileHeader so that reading can go on from the first byte after the asset list.
 * finish_zone_stream_srv comes last and consumes the header. The reading helpers share the
 * stream's inflated count and limit and refuse to pass the limit. Bad input comes back as an error
 * Result, while a read outside a loaded buffer is an internal error.
 */
#include "cod4/zone.h"

#include <fcntl.h>
#include <fmt/ranges.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "base/text.h"

namespace brov::cod4 {

namespace {

constexpr std::size_t BUFFER_BYTES = 64 * 1024;
// Eleven 32-bit words: two sizes and nine block sizes. The XFile size doesn't include them, so
// they are added wherever it is compared with the inflated count.
constexpr std::uint64_t XFILE_HEADER_BYTES = 44;
constexpr std::uint32_t MAX_XFILE_SIZE = 0x40000000;
// The largest offset that fits in the low 28 bits of a pointer token, whose top four bits pick the
// block.
constexpr std::uint32_t MAX_BLOCK_SIZE = 0x0FFFFFFF;
// Bounds both lists, so the token array takes at most 4 MiB and the count arithmetic can't
// overflow.
constexpr std::uint32_t MAX_LIST_COUNT = 0x100000;
constexpr std::uint64_t MIB = 0x100000;

// A file read through one 64 KiB buffer; the inflater reads the buffer in
// place, so the 12 header bytes and the zlib stream share it.
class BufferedFile {
  public:
    explicit BufferedFile(int fd) : fd_(fd), buffer_(BUFFER_BYTES) {}

    // Refills an exhausted buffer; 0 at the end of the file.
    Result<std::size_t> refill() {
        // Both marks are cleared before reading, so after a failed read unread() is empty and
        // doesn't offer old bytes again. Any bytes not yet taken are lost, so call this only once
        // the buffer is used up.
        pos_ = 0;
        len_ = 0;
        for (;;) {
            const ssize_t got = ::read(fd_.get(), buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return os_error(errno);
            len_ = static_cast<std::size_t>(got);
            return len_;
        }
    }
    // The span points into the buffer and holds only until the next refill. advance() doesn't
    // check its argument, so n must not exceed the span's size.
    std::span<std::uint8_t> unread() { return {buffer_.data() + pos_, len_ - pos_}; }
    void advance(std::size_t n) { pos_ += n; }
    void close() { fd_.reset(-1); }

  private:
    UniqueFd fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// The inflater of a fastfile's body: a zlib stream (zlib header, 2^15
// window) from file offset 12 on, inflated through a 64 KiB buffer.
class FileZoneStream final : public ZoneStream {
  public:
    explicit FileZoneStream(int fd) : file_(fd), out_(BUFFER_BYTES) {}
    ~FileZoneStream() override {
        // inflateEnd may run only after a successful inflateInit2, which started_ records; the
        // head can be rejected before start() is called.
        if (started_) inflateEnd(&zs_);
    }
    // A copy would share zlib's internal state through zs_, and both destructors would free it.
    FileZoneStream(const FileZoneStream&) = delete;
    FileZoneStream& operator=(const FileZoneStream&) = delete;

    // Lets the opener take the 12 head bytes from the same buffer. Whatever was read beyond them
    // stays there as the first zlib input.
    BufferedFile& file() { return file_; }

    Status start() {
        if (inflateInit2(&zs_, 15) != Z_OK) return Error("zlib: cannot start inflating");
        started_ = true;
        return ok();
    }

    Result<std::span<const std::uint8_t>> available() override {
        // One inflate call may use up input without giving output, so the loop runs until there
        // are bytes, an error or the end. Output still waiting is returned without touching zlib,
        // and the empty span comes only after the last byte has been dropped.
        while (out_at_ == out_len_) {
            if (ended_) return std::span<const std::uint8_t>();
            if (file_.unread().empty()) {
                const std::size_t got = BROV_TRY(file_.refill());
                if (got == 0) return Error("zlib: the file ends inside the stream");
            }
            std::span<std::uint8_t> in = file_.unread();
            zs_.next_in = in.data();
            zs_.avail_in = static_cast<uInt>(in.size());
            zs_.next_out = out_.data();
            zs_.avail_out = static_cast<uInt>(out_.size());
            const int rc = inflate(&zs_, Z_NO_FLUSH);
            // avail_in is what zlib left over. Advancing by the difference keeps bytes after the
            // stream's end in the buffer, where check_source_end finds them.
            file_.advance(in.size() - zs_.avail_in);
            out_at_ = 0;
            out_len_ = out_.size() - zs_.avail_out;
            if (rc == Z_STREAM_END) {
                // The final call can both end the stream and produce output, so the end is only
                // noted here and those bytes are handed out first.
                ended_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return make_error("zlib: {}", zs_.msg != nullptr ? zs_.msg : "corrupt stream");
            }
        }
        return std::span<const std::uint8_t>(out_.data() + out_at_, out_len_ - out_at_);
    }

    Status check_source_end() override {
        // Expects available() to have been drained to its empty span. Spare bytes may already be
        // buffered or still be in the file, so both places are checked before the descriptor is
        // closed.
        if (!file_.unread().empty()) return Error("bytes after the zlib stream");
        const std::size_t got = BROV_TRY(file_.refill());
        if (got != 0) return Error("bytes after the zlib stream");
        file_.close();
        return ok();
    }

  protected:
    void drop(std::size_t n) override { out_at_ += n; }

  private:
    BufferedFile file_;
    z_stream zs_{};
    std::vector<std::uint8_t> out_;
    std::size_t out_at_ = 0;
    std::size_t out_len_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

Result<std::uint32_t> read_u32(ZoneStream& stream) {
    std::uint8_t b[4];
    BROV_TRY(read_inflated_exact_srv(stream, b));
    return ByteCursor::load_u32(b);
}

}  // namespace

std::string_view zone_block_name(ZoneBlock block) {
    // Indexed by the enum's value, so the order must follow ZoneBlock.
    static constexpr std::array<std::string_view, ZONE_BLOCK_COUNT> NAMES = {
        "Temp",     "Runtime", "LargeRuntime", "PhysicalRuntime", "Virtual", "Large",
        "Physical", "Vertex",  "Index"};
    return brov::at(NAMES, static_cast<std::size_t>(block));
}

PointerToken decode_pointer_token(std::uint32_t value) {
    switch (value) {
        case 0:
            return {TokenKind::Null, 0};
        case 0xFFFFFFFFu:
            return {TokenKind::Inline, 0};
        case 0xFFFFFFFEu:
            return {TokenKind::Insert, 0};
        default:
            // Zero means null, so offsets are stored one higher than they are: 0x40000011 stands
            // for offset 0x10 in block 4. The two top values are markers and are caught before
            // this case.
            return {TokenKind::Offset, value - 1};
    }
}

std::uint32_t read_u32_at(const ZoneBytes& buffer, std::size_t offset) {
    // Comparing the remaining size avoids computing offset + 4, which could wrap for a huge
    // offset.
    if (offset > buffer.bytes.size() || buffer.bytes.size() - offset < 4) {
        internal_error("zone structure read past its end");
    }
    return ByteCursor::load_u32(buffer.bytes.data() + offset);
}

float read_f32_at(const ZoneBytes& buffer, std::size_t offset) {
    return std::bit_cast<float>(read_u32_at(buffer, offset));
}

std::array<float, 4> read_f32x4_at(const ZoneBytes& buffer, std::size_t offset) {
    return {read_f32_at(buffer, offset), read_f32_at(buffer, offset + 4), read_f32_at(buffer, offset + 8),
            read_f32_at(buffer, offset + 12)};
}

std::uint8_t read_u8_at(const ZoneBytes& buffer, std::size_t offset) {
    return brov::at(buffer.bytes, offset);
}

std::uint16_t read_u16_at(const ZoneBytes& buffer, std::size_t offset) {
    // The shift binds tighter than the or, so bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(read_u8_at(buffer, offset) | read_u8_at(buffer, offset + 1) << 8);
}

PointerToken read_pointer_token(const ZoneBytes& buffer, std::size_t offset) {
    return decode_pointer_token(read_u32_at(buffer, offset));
}

ZoneBytes slice_zone_array(const ZoneBytes& buffer, std::size_t index, std::size_t size) {
    const std::size_t n = buffer.bytes.size();
    // With index at most n / size the product below can't overflow. With 10 bytes and size 4,
    // index 2 passes here with start 8, and the next check refuses it because only 2 bytes remain.
    // Size 0 skips the division and gives an empty slice.
    if (size != 0 && index > n / size) internal_error("zone array slice past its end");
    const std::size_t start = index * size;
    if (start > n || n - start < size) internal_error("zone array slice past its end");
    ZoneBytes slice;
    slice.bytes.assign(buffer.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       buffer.bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    // The copy keeps the address its first byte had in the zone, so addresses taken from the slice
    // agree with those of the whole buffer.
    slice.address = buffer.address + static_cast<std::uint32_t>(start);
    return slice;
}

Result<std::uint64_t> checked_array_size(std::initializer_list<std::uint64_t> dimensions) {
    std::uint64_t product = 1;
    for (std::uint64_t d : dimensions) {
        // Factors are multiplied from left to right, so an overflow is reported even when a later
        // factor is 0. An empty list gives 1.
        if (__builtin_mul_overflow(product, d, &product)) {
            return make_error("array size [{}] overflows", fmt::join(dimensions, ", "));
        }
    }
    return product;
}

Result<std::span<const std::uint8_t>> MemoryZoneStream::available() {
    return std::span<const std::uint8_t>(bytes_.data() + at_, bytes_.size() - at_);
}

Status read_inflated_exact_srv(ZoneStream& stream, std::span<std::uint8_t> dest) {
    const std::uint64_t start = stream.inflated();
    // Both counts are unsigned, so this relies on the inflated count never being above the limit;
    // the readers here keep that by checking before they consume.
    if (stream.limit() - start < dest.size()) {
        return make_error("{} bytes at inflated offset {:#x} pass the XFile size", dest.size(), start);
    }
    std::size_t done = 0;
    while (done < dest.size()) {
        auto got = stream.available();
        if (!got) {
            return std::move(got).error().context(
                fmt::format("zone truncated at inflated offset {:#x}", start));
        }
        if (got->empty()) {
            return Error("the inflated data end early")
                .context(fmt::format("zone truncated at inflated offset {:#x}", start));
        }
        const std::size_t n = std::min(got->size(), dest.size() - done);
        std::memcpy(dest.data() + done, got->data(), n);
        // The bytes are copied first because the span belongs to the stream, and consuming may let
        // its buffer be reused.
        stream.consume(n);
        done += n;
    }
    return ok();
}

Result<std::vector<std::uint8_t>> read_inflated_vec_srv(ZoneStream& stream, std::uint64_t n) {
    if (stream.limit() - stream.inflated() < n) {
        return make_error("{} bytes at inflated offset {:#x} pass the XFile size", n, stream.inflated());
    }
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        const std::uint64_t read = out.size();
        // Each step reads at most 1 MiB or as much as is already held, so 5 MiB arrive as 1, 1, 2
        // and 1. A large claimed size in a short file thus fails before memory for all of it is
        // taken.
        const std::uint64_t chunk = std::min(n - read, std::max(MIB, read));
        out.resize(static_cast<std::size_t>(read + chunk));
        BROV_TRY(read_inflated_exact_srv(
            stream, std::span<std::uint8_t>(out.data() + read, static_cast<std::size_t>(chunk))));
    }
    return out;
}

Result<std::vector<std::uint8_t>> read_inflated_cstring_srv(ZoneStream& stream,
                                                            std::optional<std::uint64_t> max) {
    const std::uint64_t start = stream.inflated();
    std::uint64_t cap = stream.limit() - start;
    // max counts the text without its NUL while cap includes it. With max 3, "abc" and its NUL
    // fit, but four characters with no NUL among them fail. A larger max leaves the stream's limit
    // in charge.
    if (max && *max < cap) cap = *max + 1;
    std::vector<std::uint8_t> out;
    std::uint64_t read = 0;
    while (read < cap) {
        std::span<const std::uint8_t> got = BROV_TRY(stream.available());
        // Data that end early leave the loop and get the same error as a string that is too long.
        if (got.empty()) break;
        const std::size_t look = static_cast<std::size_t>(std::min<std::uint64_t>(got.size(), cap - read));
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(got.data(), 0, look));
        if (nul != nullptr) {
            const std::size_t k = static_cast<std::size_t>(nul - got.data());
            out.insert(out.end(), got.data(), nul);
            // The NUL is consumed but not stored, so the stream stands at the first byte after the
            // string.
            stream.consume(k + 1);
            return out;
        }
        out.insert(out.end(), got.data(), got.data() + look);
        stream.consume(look);
        read += look;
    }
    return make_error("no NUL in the {} bytes a string may take at inflated offset {:#x}", cap, start);
}

Result<FastfileHeader> read_zone_header(std::unique_ptr<ZoneStream> stream) {
    FastfileHeader header;
    ZoneStream& s = *stream;
    header.xfile_size = BROV_TRY(read_u32(s));
    header.second_size = BROV_TRY(read_u32(s));
    for (std::uint32_t& size : header.block_sizes) size = BROV_TRY(read_u32(s));

    if (header.xfile_size > MAX_XFILE_SIZE) return make_error("XFile size {:#x}", header.xfile_size);
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < ZONE_BLOCK_COUNT; ++b) {
        if (header.block_sizes[b] > MAX_BLOCK_SIZE)
            return make_error("block {} size {:#x}", b, header.block_sizes[b]);
        // The sum is needed besides the single check: five blocks of the largest allowed size each
        // pass but together go over 0x40000000.
        total += header.block_sizes[b];
    }
    if (total > MAX_XFILE_SIZE) return make_error("blocks total {:#x} bytes", total);
    // Set once the 44 bytes have been read, so the inflated count starts at or below the limit
    // even for an XFile size of 0.
    s.set_limit(std::uint64_t{header.xfile_size} + XFILE_HEADER_BYTES);

    const std::uint32_t string_count = BROV_TRY(read_u32(s));
    const std::uint32_t strings_pointer = BROV_TRY(read_u32(s));
    const std::uint32_t asset_count = BROV_TRY(read_u32(s));
    const std::uint32_t assets_pointer = BROV_TRY(read_u32(s));
    if (string_count > MAX_LIST_COUNT) return make_error("script string count {}", string_count);
    if (asset_count > MAX_LIST_COUNT) return make_error("asset count {}", asset_count);

    const std::uint64_t virtual_size = header.block_sizes[static_cast<std::size_t>(ZoneBlock::Virtual)];
    // Counts the bytes that the lists take in the Virtual block, in step with the stream, so that
    // offset tokens can be matched to strings.
    std::uint64_t v = 0;
    // A null pointer means the list takes no bytes in the stream, whatever its count says.
    if (strings_pointer != 0) {
        const std::vector<std::uint8_t> tokens =
            BROV_TRY(read_inflated_vec_srv(s, std::uint64_t{4} * string_count));
        v = std::uint64_t{4} * string_count;
        // Maps the virtual offset where an inline string starts to its place in the list.
        std::unordered_map<std::uint64_t, std::size_t> starts;
        for (std::uint32_t i = 0; i < string_count; ++i) {
            const std::uint32_t token = ByteCursor::load_u32(tokens.data() + 4 * std::size_t{i});
            if (token == 0xFFFFFFFFu || token == 0xFFFFFFFEu) {
                const std::uint64_t room = virtual_size > v ? virtual_size - v : 0;
                // One byte of the room is for the NUL. With no room left an empty string still
                // gets through here, and the check after both lists refuses the overrun.
                const std::uint64_t max = room > 0 ? room - 1 : 0;
                const std::vector<std::uint8_t> bytes = BROV_TRY(read_inflated_cstring_srv(s, max));
                starts.emplace(v, i);
                // Counts the raw bytes and the NUL, not the UTF-8 text, which can be longer than
                // its Latin-1 source.
                v += bytes.size() + 1;
                header.script_strings.emplace_back(latin1_to_utf8(bytes));
            } else if (token == 0) {
                header.script_strings.emplace_back(std::nullopt);
            } else {
                const std::uint32_t a = token - 1;
                auto found = starts.end();
                // With two strings the tokens take 8 bytes, so the first text starts at offset 8
                // and a second token 0x40000009 repeats it. The offset must be in block 4,
                // Virtual, and hit the start of an inline string already read; one inside a string
                // or further on is refused.
                if ((a & 0xF0000000u) == 0x40000000u) found = starts.find(a & 0x0FFFFFFFu);
                if (found == starts.end()) {
                    return make_error("script string {}: token {:#x} names no earlier string", i, token);
                }
                header.script_strings.push_back(brov::at(header.script_strings, found->second));
            }
        }
    }
    if (assets_pointer != 0) {
        // Rounds up to a multiple of 4, as the asset entries are aligned: 13 becomes 16. Only the
        // virtual offset moves; no bytes are skipped in the stream.
        v = (v + 3) & ~std::uint64_t{3};
        for (std::uint32_t j = 0; j < asset_count; ++j) {
            const std::uint32_t type = BROV_TRY(read_u32(s));
            const std::uint32_t token = BROV_TRY(read_u32(s));
            // Checked before the narrowing below, which would turn a type such as 0x102 into 2.
            if (type > MAX_ASSET_TYPE) return make_error("asset {}: unknown type {:#x}", j, type);
            header.assets.push_back({decode_pointer_token(token), static_cast<std::uint8_t>(type)});
        }
        v += std::uint64_t{8} * asset_count;
    }
    if (v > virtual_size)
        return make_error("the asset list takes {:#x} virtual bytes, the block {:#x}", v, virtual_size);
    // The cast can't lose bits, since v is at most the Virtual block's size and so at most
    // 0x0FFFFFFF.
    header.asset_list_end = static_cast<std::uint32_t>(v);
    // Moving the pointer doesn't move the stream object, so s stayed valid for all the reads
    // above.
    header.stream = std::move(stream);
    return header;
}

Result<FastfileHeader> open_fastfile_fd(UniqueFd fd, const std::string& display) {
    // The stream owns the descriptor from here on, so an early return closes it.
    auto stream = std::make_unique<FileZoneStream>(fd.release());
    BufferedFile& file = stream->file();
    std::uint8_t head[12];
    std::size_t have = 0;
    // A read may return fewer than 12 bytes, so the head is gathered over as many refills as it
    // takes.
    while (have < sizeof head) {
        if (file.unread().empty()) {
            auto got = file.refill();
            if (!got) return std::move(got).error().context("fastfile header").context(display);
            if (*got == 0) {
                return make_error("the file ends after {} of 12 bytes", have)
                    .context("fastfile header")
                    .context(display);
            }
        }
        const std::size_t n = std::min(file.unread().size(), sizeof head - have);
        std::memcpy(head + have, file.unread().data(), n);
        file.advance(n);
        have += n;
    }
    const std::string_view magic(reinterpret_cast<const char*>(head), 8);
    if (magic == "IWffu100") {
        const std::uint32_t version = ByteCursor::load_u32(head + 8);
        if (version != 5) return make_error("fastfile version {}, expected {}", version, 5).context(display);
    } else if (magic == "IWff0100") {
        return make_error("signed fastfile ({}) not supported", magic).context(display);
    } else {
        return make_error("not a fastfile: magic [{:02x}]", fmt::join(head, head + 8, ", ")).context(display);
    }
    // Started only after the head has been accepted, with the buffer now standing at byte 12,
    // where the zlib header begins.
    if (Status started = stream->start(); !started) return std::move(started).error().context(display);
    return read_zone_header(std::move(stream)).context(display);
}

Result<FastfileHeader> open_fastfile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno).context(path.string());
    return open_fastfile_fd(UniqueFd(fd), path.string());
}

// Takes the header by value, so the stream and its file are released on return, whether the checks
// pass or not.
Result<std::uint64_t> finish_zone_stream_srv(FastfileHeader header) {
    ZoneStream& s = *header.stream;
    const std::uint64_t limit = s.limit();
    // One byte past the limit is enough to tell that the data run on.
    std::uint64_t budget = limit - s.inflated() + 1;
    while (budget > 0) {
        std::span<const std::uint8_t> got = BROV_TRY(s.available());
        if (got.empty()) break;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(got.size(), budget));
        s.consume(n);
        budget -= n;
    }
    if (s.inflated() > limit) return make_error("inflated data runs past the XFile size ({:#x})", limit);
    // Reached only when available() gave its empty span, since using up the whole budget would
    // have passed the limit.
    BROV_TRY(s.check_source_end());
    const std::uint64_t expected = std::uint64_t{header.xfile_size} + XFILE_HEADER_BYTES;
    // Data past the limit were refused above, so this catches a stream that ended too early.
    if (s.inflated() != expected)
        return make_error("inflated {} bytes, XFile size says {}", s.inflated(), expected);
    return s.inflated();
}

}  // namespace brov::cod4
