#pragma once
// The ZIP archive reader of the file set, on zlib.
//
// One central-directory walk serves both the pak checksums (which need only
// the CRC-32 of each entry) and the reader's entry index. Entries are read
// with positioned reads (`pread`) and zlib's raw inflate, so one opened
// reader is shared by any number of threads without a lock. Only stored
// (method 0) and deflated (method 8) entries that are not encrypted read;
// ZIP64 archives are not supported (their 32-bit fields are taken as they
// stand). Every multi-byte field is little-endian.
//
// Nothing here trusts the archive: every offset and length is checked
// against the bytes that are there, and a bad archive is an error value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace brov::fs {

// Random-access bytes: an open file or a buffer in memory. Reads are
// positioned, so a source is safe to use from several threads at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The length in bytes, or the file system's error.
    virtual Result<std::uint64_t> size() const = 0;
    // Fills `out` from `offset`; an error when fewer bytes are there.
    virtual Status read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// An open file, closed with the object.
class FileSource final : public ByteSource {
public:
    // Opens `path` for reading; the error names the path and the system's text.
    static Result<std::unique_ptr<FileSource>> open(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    Result<std::uint64_t> size() const override;
    Status read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    explicit FileSource(int fd) : fd_(fd) {}
    int fd_;
};

// Bytes held by the source itself.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Result<std::uint64_t> size() const override { return static_cast<std::uint64_t>(bytes_.size()); }
    Status read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::vector<std::uint8_t> bytes_;
};

// The largest archive comment plus the end record: the tail searched for it.
inline constexpr std::uint64_t ZIP_END_SEARCH_SPAN = 65535 + 22;

// What the end-of-central-directory record says.
struct ZipEndRecord {
    std::uint64_t file_size = 0;
    std::uint16_t total_entries = 0;  // u16 at +10
    std::uint32_t dir_size = 0;       // u32 at +12
    std::uint32_t dir_offset = 0;     // u32 at +16
};

// Finds the end record nearest the end of the file in its last 65,557
// bytes (only the signature is tested). Errors: "no end of central directory
// record", or the source's read error.
Result<ZipEndRecord> find_zip_end_record(const ByteSource& source);

// The raw central directory and the number of entries its end record declares.
struct ZipCentralDirectory {
    ZipEndRecord end;
    std::vector<std::uint8_t> bytes;
};

// The end record, then the central directory's bytes. Errors: those of
// `find_zip_end_record`, "central directory past the end of the file" when
// offset + size (in 64 bits) exceeds the file, or the read error.
Result<ZipCentralDirectory> read_zip_central_directory(const ByteSource& source);

// What the central directory stores for each entry, as stored.
struct ZipEntryFields {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
};

// One central-directory entry as the walk sees it. `raw_name` views the
// directory's bytes; none when the name runs past the end of the directory.
struct ZipCentralRecord : ZipEntryFields {
    std::uint32_t position = 0;  // offset within the central directory
    std::optional<std::string_view> raw_name;
};

// Walks as many entries as the end record declares, in directory order,
// calling `on_entry` for each. An entry that does not fit in 46 bytes or
// lacks the signature 50 4B 01 02 stops the walk with "bad central directory
// entry at {}" (its position).
Status walk_zip_central_directory(const ZipCentralDirectory& dir,
                                  const std::function<void(const ZipCentralRecord&)>& on_entry);

// An entry name as text: itself when it is valid UTF-8, else each byte read
// as code page 437.
std::string decode_zip_entry_name(std::string_view raw);

// One entry of an opened archive.
struct ZipEntryInfo : ZipEntryFields {
    std::string name;  // decoded (see `decode_zip_entry_name`)
};

// An opened archive with its central directory read. Immutable after
// opening; reads may run on several threads at once.
class ZipReader {
public:
    static Result<std::shared_ptr<const ZipReader>> open(const std::filesystem::path& path);
    static Result<std::shared_ptr<const ZipReader>> from_source(std::unique_ptr<ByteSource> source);

    const std::vector<ZipEntryInfo>& entries() const { return entries_; }
    // The entry with this decoded name (byte for byte); the first of equal
    // names; null when there is none.
    const ZipEntryInfo* find(std::string_view name) const;

    // The entry's bytes, at most `limit` of them. An entry that inflates to
    // more than `limit` bytes gives exactly `limit` bytes, unchecked, so a
    // caller that passes its cap + 1 learns that the cap is exceeded (the
    // limit is a bound on work too: nothing past it is inflated); so does
    // one that ends at exactly `limit` bytes, more than it declares. A read
    // that ends below the limit is checked against the declared size and
    // the CRC-32.
    // Errors: an encrypted entry, a method other than stored or deflated, a
    // bad local header, a corrupt or short stream, a size or CRC mismatch, a
    // read error.
    Result<std::vector<std::uint8_t>> read(const ZipEntryInfo& entry, std::uint64_t limit) const;

private:
    ZipReader() = default;
    std::unique_ptr<ByteSource> source_;
    std::uint64_t size_ = 0;
    std::vector<ZipEntryInfo> entries_;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> by_name_;
};

}  // namespace brov::fs
