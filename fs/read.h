#pragma once
// Reading game files out of the mounted data: the bytes of a game path under
// a size cap, whether a path exists, marking an archive used without reading
// it, one entry of an archive that is not mounted, and plain disk files for
// downloads.
//
// Reads never fail loudly: a missing file, an archive that cannot be opened,
// a bad entry, a read error or a file over the cap all give none. Only the
// cap cases leave a warning (target `brov_common::pk3`):
//   "{path}: declared size {n} exceeds {cap} bytes"   an entry declares too much
//   "{path}: entry inflates past {cap} bytes"         an entry delivers too much
//   "{disk path}: past {cap} bytes"                   a loose file is too long
// An entry's cap is enforced twice, by its declared size and by the bytes that
// actually inflate, so an understated header cannot deliver more than the cap.
//
// Every function here may run on several threads at once over one file set:
// the archive cache has its own lock, the referenced flags and the fake
// checksum are relaxed atomics, and opened archives read with `pread`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_set.h"
#include "fs/zip.h"

namespace brov::fs {

// The read cap of the file set's read operation (64 MiB).
inline constexpr std::uint64_t GAME_FILE_READ_CAP = 67108864;
// A disk file of this size or more does not open.
inline constexpr std::uint64_t DISK_FILE_SIZE_LIMIT = 2147483648;

// The bytes of `path` (any game path; it is normalised here), at most `cap`
// of them, or none. An overlay file serves first and marks nothing. When
// `mark` is set, reading from an archive that `references_archive` counts
// marks the archive referenced and notes the key in the thread's access
// log, before the entry is read (so the mark stays when the read fails).
// Reading a loose file that taints purity sets `fake_checksum` to a value
// from 1 to 32,768. A CRC-32 mismatch reads as none.
std::optional<std::vector<std::uint8_t>> read_file_limited(FileSet& fs, std::string_view path, std::uint64_t cap,
                                                           bool mark);

// `read_file_limited` with the 64 MiB cap and marking: the file set's read.
std::optional<std::vector<std::uint8_t>> read_game_file_capped(FileSet& fs, std::string_view path);

// True when the overlay holds the path's key or `pk3_resolve` finds it.
// Marks nothing.
bool pk3_has_file(const FileSet& fs, std::string_view path);

// Marks the archive that serves `path` referenced (when `references_archive`
// counts the key) and notes the key in the thread's access log, without
// reading. The overlay is not consulted, so an overlaid key still marks its
// archive; a loose file changes nothing.
void mark_file_referenced(FileSet& fs, std::string_view path);

// One entry of the archive file `archive`, which need not be mounted: the
// first entry, in central-directory order, whose decoded and normalised
// name equals `key` (already normalised by the caller). None when the
// archive does not open, no entry matches, the read fails or the entry
// holds more than `cap` bytes; nothing is logged.
std::optional<std::vector<std::uint8_t>> read_iwd_entry(std::string_view key, std::uint64_t cap,
                                                        const std::filesystem::path& archive);
// The same on an archive already open.
std::optional<std::vector<std::uint8_t>> read_iwd_entry(std::string_view key, std::uint64_t cap,
                                                        const ZipReader& reader);

// An open regular file with the size it had when it was opened.
struct DiskFile {
    std::unique_ptr<ByteSource> reader;
    std::uint64_t size = 0;
};

// Opens a regular file for reading. None when it does not open, when the
// path's last component is a symbolic link (never followed), when it is not
// a regular file (a directory, a FIFO, a device) or when it holds
// 2,147,483,648 bytes or more.
std::optional<DiskFile> open_disk_file(const std::filesystem::path& path);

// `base` joined with `name` when the name ends in ".iwd" or ".ff" (ASCII
// case ignored) and `safe_relative_path` (common/safe_path.h) accepts it;
// else none.
std::optional<std::filesystem::path> download_file_path(const std::filesystem::path& base, std::string_view name);

// The one opener of every download: `root` joined with `relative` (a path
// the caller made safe, such as `safe_relative_path` gives) opened with
// `open_disk_file`'s rules, and none unless the opened descriptor's resolved
// path lies under the root's resolved path. A directory link that leads out
// of the root is refused, as is a symbolic link as the file itself; the root
// itself may be reached through links.
std::optional<DiskFile> open_download_file(const std::filesystem::path& root, const std::filesystem::path& relative);

// The file a CoD4 client may download: none without a base directory;
// otherwise `download_file_path` opened under the base with
// `open_download_file`.
std::optional<DiskFile> open_download_file_cod4(const std::optional<std::filesystem::path>& base,
                                                std::string_view name);

}  // namespace brov::fs
