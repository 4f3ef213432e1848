#pragma once
// Archives of a search path and their checksums.
//
// The pak checksum of an archive is the folded MD4 of the CRC-32 list of its
// central directory; the pure checksum is the same over a level's checksum
// feed followed by that list. Clients report pure checksums back, and the
// verifiers here decide whether a report is acceptable. Only an archive's
// tail and central directory are read, never entry data.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fs/zip.h"

namespace brov::fs {

// One mounted pk3 or iwd archive.
struct PakArchive {
    std::filesystem::path path;      // as the directory listing gave it
    std::string dir_name;            // final component of its directory ("main"); may be empty
    std::string base_name;           // file name without extension ("pak0"), case kept
    std::vector<std::uint32_t> crcs; // CRC-32 of each entry with a nonzero size, directory order
    std::uint32_t checksum = 0;      // md4_fold of `crcs`
    bool localized = false;          // base name, lower-cased, is "localized_" and more
};

// What the CoD1 server prepares once per level to judge clients' reports.
struct PureCheckCod1 {
    std::vector<std::int32_t> server_sums;  // non-localized archives, highest index first
    std::uint32_t first_found = 0;          // the client-game module's archive exists
    std::int32_t first_sum = 0;
    std::uint32_t second_found = 0;         // the user-interface module's archive exists
    std::int32_t second_sum = 0;
    std::int32_t feed = 0;
};

// The RFC 1320 digest of `bytes`.
std::array<std::uint8_t, 16> md4(std::span<const std::uint8_t> bytes);
// The digest read as four little-endian words, XORed together.
std::uint32_t md4_fold(std::span<const std::uint8_t> bytes);
std::uint32_t md4_fold(std::string_view bytes);

struct PakChecksums {
    std::uint32_t checksum = 0;  // over the CRC bytes alone
    std::uint32_t pure = 0;      // over the feed, then the CRC bytes
};
// Both checksums of a CRC list; each CRC and the feed are hashed as four
// little-endian bytes.
PakChecksums checksum_with_feed(std::span<const std::uint32_t> crcs, std::uint32_t feed);
std::uint32_t pak_pure_checksum(const PakArchive& archive, std::uint32_t feed);

// True when `base_name`, ASCII-lower-cased, has at least 10 bytes and starts
// with "localized_".
bool is_localized_archive_name(std::string_view base_name);

// The CRC-32 of every entry whose uncompressed size is not 0, in directory
// order. Errors: "no end of central directory record", "central directory
// past the end of the file", "bad central directory entry at {}", or the
// file's read error.
Result<std::vector<std::uint32_t>> read_archive_crcs(const ByteSource& source);
Result<std::vector<std::uint32_t>> read_archive_crcs(const std::filesystem::path& path);

// The number of entries the end record of the archive at `path` declares.
Result<std::uint16_t> archive_entry_count(const std::filesystem::path& path);

// The key by which the archives of one directory are ordered (greatest
// first). pk3: ASCII lower case, "mp_" becomes "zz", "localized_" becomes
// " ". iwd: ASCII upper case with ":" and "\" as "/", prefixed "1" for a
// localized archive of a language other than ENGLISH, else "0".
std::string archive_sort_key(std::string_view file_name, bool iwd);

// The files of `dir` with the extension "pk3" (or "iwd"), ASCII case
// ignored, in descending order of `archive_sort_key` (stable). The error is
// the platform's when `dir` cannot be listed.
Result<std::vector<std::filesystem::path>> list_archive_files(const std::filesystem::path& dir, bool iwd);

// The archives of `dirs`, from the last directory to the first, each
// directory's in `list_archive_files` order, localized archives after all
// the others. Unreadable archives are left out with the warning
// "skipping unreadable {} {}: {}"; unlistable directories in silence.
std::vector<PakArchive> scan_pak_archives(std::span<const std::filesystem::path> dirs, bool iwd);

// CoD2 and CoD4: the words of the client's command (the command word first),
// the server's pure checksums and the level's feed. Accepts when token 1
// starts with "@", the checksums (tokens 2 to the last but one) are distinct
// and all the server's, and feed ^ checksums ^ count equals the last token.
bool verify_pure_checksums(std::span<const std::string_view> tokens, std::span<const std::uint32_t> server_sums,
                           std::uint32_t feed);

// CoD1: the words of the client's "cp" command, "cp" first. Both module
// archives must exist, tokens 1 and 2 are their sums (not starting with
// "@"), token 3 starts with "@", and tokens 4 on follow the CoD2 rule.
bool verify_pure_checksums_cod1(std::span<const std::string_view> tokens, const PureCheckCod1& check);

}  // namespace brov::fs
