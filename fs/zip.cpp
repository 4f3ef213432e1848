/*
 * Reads ZIP archives from a file or from memory through one ByteSource interface. Opening finds
 * the end record near the end of the file, loads the central directory it points to and walks it
 * into entries_ and by_name_; after that the reader is handed out as const. Reading an entry goes
 * back to the source, uses the local header to find the data, and copies or inflates it. A result
 * cut at the caller's limit comes back as success without a size or CRC check.
 */
#include "fs/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/utf8_append.h"

namespace brov::fs {

namespace {

// Multi-byte fields in a ZIP are little-endian, so this value is the bytes P, K, 5, 6 in the file.
constexpr std::uint32_t END_SIGNATURE = 0x06054B50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t CENTRAL_RECORD_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        std::size_t start = pos;
        // next_code_point moves pos past what it consumed, so the loop advances and the substring
        // below is exactly the decoded bytes.
        char32_t c = next_code_point(text, pos);
        // A literal U+FFFD is valid; an ill-formed sequence decodes to it too.
        if (c == REPLACEMENT_CHARACTER && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sources.

Result<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
    return std::unique_ptr<FileSource>(new FileSource(fd));
}

FileSource::~FileSource() { ::close(fd_); }

Result<std::uint64_t> FileSource::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return make_error("cannot read file size: {}", std::strerror(errno));
    // Opening a directory for reading succeeds, so it has to be turned away here.
    if (!S_ISREG(st.st_mode)) return make_error("not a regular file");
    return static_cast<std::uint64_t>(st.st_size);
}

Status FileSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t want = std::min<std::size_t>(out.size() - done, std::size_t{1} << 30);
        // pread leaves the descriptor's file offset alone, so reads do not disturb one another. It
        // may return fewer bytes than asked, hence the loop, and 0 means the file ended early.
        ssize_t got = ::pread(fd_, out.data() + done, want, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return make_error("read error: {}", std::strerror(errno));
        }
        if (got == 0) return make_error("unexpected end of file");
        done += static_cast<std::size_t>(got);
    }
    return ok();
}

Status MemorySource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // The offset is tested first so that the subtraction cannot wrap. With 10 bytes, offset 8 and
    // a length of 3, 3 exceeds the 2 left and the read fails.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return make_error("unexpected end of file");
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return ok();
}

// ---------------------------------------------------------------------------
// The central-directory walk.

Result<ZipEndRecord> find_zip_end_record(const ByteSource& source) {
    std::uint64_t file_size = BROV_TRY(source.size());
    std::uint64_t tail_size = std::min(file_size, ZIP_END_SEARCH_SPAN);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
    BROV_TRY(source.read_exact(file_size - tail_size, tail));
    if (file_size <= END_RECORD_SIZE - 1) return make_error("no end of central directory record");
    // The hit nearest the end wins, even inside a comment.
    for (std::size_t at = tail.size() - END_RECORD_SIZE + 1; at-- > 0;) {
        const std::uint8_t* p = tail.data() + at;
        if (ByteCursor::load_u32(p) != END_SIGNATURE) continue;
        ZipEndRecord end;
        end.file_size = file_size;
        end.total_entries = ByteCursor::load_u16(p + 10);
        end.dir_size = ByteCursor::load_u32(p + 12);
        end.dir_offset = ByteCursor::load_u32(p + 16);
        return end;
    }
    return make_error("no end of central directory record");
}

Result<ZipCentralDirectory> read_zip_central_directory(const ByteSource& source) {
    ZipCentralDirectory dir;
    dir.end = BROV_TRY(find_zip_end_record(source));
    // Two 32-bit values could wrap when added, so the sum is taken in 64 bits. Passing this test
    // also keeps the resize below within the size of the file.
    if (std::uint64_t{dir.end.dir_offset} + dir.end.dir_size > dir.end.file_size)
        return make_error("central directory past the end of the file");
    dir.bytes.resize(dir.end.dir_size);
    BROV_TRY(source.read_exact(dir.end.dir_offset, dir.bytes));
    return dir;
}

Status walk_zip_central_directory(const ZipCentralDirectory& dir,
                                  const std::function<void(const ZipCentralRecord&)>& on_entry) {
    const std::vector<std::uint8_t>& d = dir.bytes;
    std::uint64_t p = 0;
    // The end record's count drives the walk; directory bytes after the last counted entry are not
    // looked at.
    for (std::uint32_t i = 0; i < dir.end.total_entries; ++i) {
        if (p + CENTRAL_RECORD_SIZE > d.size() || ByteCursor::load_u32(d.data() + p) != CENTRAL_SIGNATURE)
            return make_error("bad central directory entry at {}", p);
        const std::uint8_t* e = d.data() + p;
        ZipCentralRecord rec;
        rec.position = static_cast<std::uint32_t>(p);
        rec.flags = ByteCursor::load_u16(e + 8);
        rec.method = ByteCursor::load_u16(e + 10);
        rec.crc32 = ByteCursor::load_u32(e + 16);
        rec.compressed_size = ByteCursor::load_u32(e + 20);
        rec.uncompressed_size = ByteCursor::load_u32(e + 24);
        rec.local_header_offset = ByteCursor::load_u32(e + 42);
        std::uint16_t name_len = ByteCursor::load_u16(e + 28);
        std::uint16_t extra_len = ByteCursor::load_u16(e + 30);
        std::uint16_t comment_len = ByteCursor::load_u16(e + 32);
        // raw_name points into dir.bytes and stays valid only as long as they do. If the name runs
        // past the end it is left unset, and the callback still gets the record.
        if (p + CENTRAL_RECORD_SIZE + name_len <= d.size())
            rec.raw_name = std::string_view(reinterpret_cast<const char*>(e + CENTRAL_RECORD_SIZE), name_len);
        on_entry(rec);
        p += CENTRAL_RECORD_SIZE + name_len + extra_len + comment_len;
    }
    return ok();
}

std::string decode_zip_entry_name(std::string_view raw) {
    if (valid_utf8(raw)) return std::string(raw);
    std::string out;
    out.reserve(raw.size() * 2);
    for (char ch : raw) {
        unsigned char b = static_cast<unsigned char>(ch);
        // For example, byte 0x81 selects CP437_HIGH[1], U+00FC, and is written as C3 BC.
        append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{CP437_HIGH[b - 0x80]});
    }
    return out;
}

// ---------------------------------------------------------------------------
// The reader.

Result<std::shared_ptr<const ZipReader>> ZipReader::open(const std::filesystem::path& path) {
    std::unique_ptr<FileSource> file = BROV_TRY(FileSource::open(path));
    return from_source(std::move(file));
}

Result<std::shared_ptr<const ZipReader>> ZipReader::from_source(std::unique_ptr<ByteSource> source) {
    std::shared_ptr<ZipReader> reader(new ZipReader());
    ZipCentralDirectory dir = BROV_TRY(read_zip_central_directory(*source));
    reader->size_ = dir.end.file_size;
    // The callback cannot stop the walk, so the first nameless record is remembered and reported
    // afterwards. A bad signature further on fails the walk itself and is reported instead.
    std::optional<std::uint32_t> bad_name_at;
    reader->entries_.reserve(dir.end.total_entries);
    BROV_TRY(walk_zip_central_directory(dir, [&](const ZipCentralRecord& rec) {
        if (!rec.raw_name) {
            if (!bad_name_at) bad_name_at = rec.position;
            return;
        }
        ZipEntryInfo info;
        static_cast<ZipEntryFields&>(info) = rec;
        info.name = decode_zip_entry_name(*rec.raw_name);
        reader->entries_.push_back(std::move(info));
    }));
    if (bad_name_at) return make_error("bad central directory entry at {}", *bad_name_at);
    // try_emplace keeps the first entry when a name occurs twice; later ones stay in entries_ but
    // cannot be found by name.
    for (std::size_t i = 0; i < reader->entries_.size(); ++i) reader->by_name_.try_emplace(reader->entries_[i].name, i);
    reader->source_ = std::move(source);
    return std::shared_ptr<const ZipReader>(std::move(reader));
}

const ZipEntryInfo* ZipReader::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &entries_[it->second];
}

// At most `limit` bytes come back. When the entry holds more, the result is a prefix of exactly
// `limit` bytes with no size or CRC check, so a caller that must tell a whole entry from a cut one
// can pass a limit one above its maximum and refuse a result of that size.
Result<std::vector<std::uint8_t>> ZipReader::read(const ZipEntryInfo& entry, std::uint64_t limit) const {
    if (entry.flags & 1) return make_error("{}: encrypted entry", entry.name);
    if (entry.method != 0 && entry.method != 8)
        return make_error("{}: unsupported compression method {}", entry.name, entry.method);

    std::uint8_t local[LOCAL_HEADER_SIZE];
    if (std::uint64_t{entry.local_header_offset} + LOCAL_HEADER_SIZE > size_)
        return make_error("{}: local header past the end of the file", entry.name);
    BROV_TRY(source_->read_exact(entry.local_header_offset, local));
    if (ByteCursor::load_u32(local) != LOCAL_SIGNATURE) return make_error("{}: bad local header", entry.name);
    // The name and extra lengths come from the local header, because they may differ from those in
    // the central directory. A header at 100 with a name of 8 and an extra field of 4 puts the
    // data at 142.
    std::uint64_t data_at = std::uint64_t{entry.local_header_offset} + LOCAL_HEADER_SIZE +
                            ByteCursor::load_u16(local + 26) + ByteCursor::load_u16(local + 28);
    if (data_at + entry.compressed_size > size_) return make_error("{}: entry data past the end of the file", entry.name);

    std::vector<std::uint8_t> out;
    auto check = [&]() -> Status {
        if (out.size() != entry.uncompressed_size) return make_error("{}: size mismatch", entry.name);
        uLong crc = crc32(0L, Z_NULL, 0);
        std::size_t done = 0;
        while (done < out.size()) {
            // crc32 takes a uInt length, so large buffers go through in pieces of at most 1 GiB.
            uInt n = static_cast<uInt>(std::min<std::size_t>(out.size() - done, std::size_t{1} << 30));
            crc = crc32(crc, out.data() + done, n);
            done += n;
        }
        if (static_cast<std::uint32_t>(crc) != entry.crc32) return make_error("{}: CRC-32 mismatch", entry.name);
        return ok();
    };

    if (entry.method == 0) {
        // A stored entry larger than its declared size counts as cut when it exactly fills the
        // limit. With a limit of 10, 10 stored bytes and 4 declared, the 10 bytes return unchecked
        // instead of failing as a size mismatch.
        if (entry.compressed_size > limit ||
            (entry.compressed_size == limit && entry.compressed_size > entry.uncompressed_size)) {
            out.resize(static_cast<std::size_t>(limit));
            BROV_TRY(source_->read_exact(data_at, out));
            return out;
        }
        out.resize(entry.compressed_size);
        BROV_TRY(source_->read_exact(data_at, out));
        BROV_TRY(check());
        return out;
    }

    z_stream zs{};
    // Negative window bits select raw deflate, as ZIP stores it, without a zlib header or trailer.
    if (inflateInit2(&zs, -15) != Z_OK) return make_error("{}: cannot start inflate", entry.name);
    // Declared after inflateInit2 succeeded, so each return below releases the inflate state.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};

    constexpr std::size_t IN_CHUNK = 64 * 1024;
    std::vector<std::uint8_t> in(std::min<std::size_t>(IN_CHUNK, entry.compressed_size));
    std::uint64_t in_left = entry.compressed_size;
    std::uint64_t in_at = data_at;
    // The buffer is allocated once at the declared size (within the limit
    // and 64 MiB); it grows only when the stream really delivers more, which
    // a one-byte probe finds out without reallocating a correct entry.
    std::size_t initial = static_cast<std::size_t>(
        std::min<std::uint64_t>({limit, std::max<std::uint64_t>(entry.uncompressed_size, 1), std::uint64_t{1} << 26}));
    out.resize(initial);
    std::size_t produced = 0;
    for (;;) {
        // Input is refilled only once zlib has used up the last chunk, because the refill
        // overwrites the same buffer.
        if (zs.avail_in == 0 && in_left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in_left, in.size()));
            BROV_TRY(source_->read_exact(in_at, std::span<std::uint8_t>(in.data(), n)));
            in_at += n;
            in_left -= n;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        std::uint8_t probe = 0;
        bool probing = produced == out.size();
        std::size_t room = 1;
        if (probing) {
            if (out.size() >= limit) {
                // Output is full at the limit while the stream goes on.
                return out;
            }
            zs.next_out = &probe;
            zs.avail_out = 1;
        } else {
            room = std::min<std::size_t>(out.size() - produced, std::size_t{1} << 30);
            zs.next_out = out.data() + produced;
            zs.avail_out = static_cast<uInt>(room);
        }
        int rc = inflate(&zs, Z_NO_FLUSH);
        if (probing) {
            if (zs.avail_out == 0) {
                // The probe caught a byte beyond the buffer. With 10 declared and a limit of 100,
                // the buffer grows to 20 and the 11th byte goes to index 10.
                std::uint64_t grown = std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.size() * 2, 1));
                out.resize(static_cast<std::size_t>(grown));
                out[produced++] = probe;
            }
        } else {
            produced += room - zs.avail_out;
        }
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR means that no progress was possible, which is fatal only when no input
        // remains; otherwise the next pass goes on with more.
        if (rc == Z_BUF_ERROR) {
            if (zs.avail_in == 0 && in_left == 0) return make_error("{}: truncated deflate stream", entry.name);
            continue;
        }
        if (rc != Z_OK) return make_error("{}: corrupt deflate stream", entry.name);
        if (zs.avail_in == 0 && in_left == 0 && zs.avail_out > 0)
            return make_error("{}: truncated deflate stream", entry.name);
    }
    // Cuts off the unused end of the buffer, so that check() compares the real byte count.
    out.resize(produced);
    // An entry that ends exactly at the limit but past its declared size
    // delivered more than it declared, as one whose stream goes on would.
    if (produced >= limit && produced > entry.uncompressed_size) return out;
    BROV_TRY(check());
    return out;
}

}  // namespace brov::fs
