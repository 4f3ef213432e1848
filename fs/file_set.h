#pragma once
// The file set: the mounted game data of one install.
//
// A mount finds the pk3 (CoD1, UO) or iwd (CoD2, CoD4) archives of a list of
// search directories, indexes every entry under its key (the normalised game
// path) and every loose file below the directories, and fixes which copy of a
// game path serves it:
//   - archives that are not localized, from the last search directory to the
//     first, within a directory the greatest sort key first; then the
//     localized archives in the same order;
//   - a loose file beats an archive of an earlier directory and every
//     localized archive, and loses to an archive of its own or a later
//     directory.
// After the mount only the referenced flags, the fake checksum, the
// xmodelsurfs switch, the overlay, the cache of opened archives and the asset
// store change; every index is read-only and shared by the level-load
// threads without a lock. Lookups never fail: a problem gives none.
//
// Game paths are outside input. A path that has a ".." component (split at
// "/" and "\") or starts with a drive prefix (an ASCII letter and ":")
// resolves to nothing, whatever the archives store under that name; leading
// "/" and "\" are stripped by the normalisation, so "/etc/passwd" is the key
// "etc/passwd" inside the mounted data.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fs/loose.h"
#include "fs/pak_checksum.h"
#include "fs/zip.h"

namespace brov::fs {

// An archive entry that serves a key: the archive's index and the entry's
// stored name (as the ZIP reader finds it).
struct ArchiveEntryRef {
    std::uint32_t archive = 0;
    std::string name;
};

// What serves a key. `entry_name` and `loose` point into the file set.
struct Resolved {
    enum class Kind : std::uint8_t { None, Loose, Archive };
    Kind kind = Kind::None;
    const LooseFile* loose = nullptr;    // Loose
    std::uint32_t archive = 0;           // Archive
    std::string_view entry_name;         // Archive
    bool alias = false;                  // Archive, found only under the "@" -> "_" alias

    explicit operator bool() const { return kind != Kind::None; }
};

// The typed asset store handed out through the asset source: parsed assets
// by (asset kind, folded name), shared. Empty after the mount.
struct AssetStore {
    std::mutex mutex;
    std::map<std::pair<std::uint8_t, std::string>, std::shared_ptr<const void>, std::less<>> assets;
};

using GamePathIndex = std::unordered_map<std::string, ArchiveEntryRef, NameHash, std::equal_to<>>;

// The mounted data. Built by the mounts below and handed out boxed: it holds
// locks and atomics, so it neither copies nor moves.
struct FileSet {
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    std::vector<std::filesystem::path> dirs;           // search directories, later ones win
    std::vector<std::filesystem::path> archive_paths;  // index-aligned with `archives`
    std::vector<PakArchive> archives;                  // ascending precedence
    std::vector<std::optional<std::size_t>> archive_dirs;  // index in `dirs`; none for localized
    LooseIndex loose;
    std::vector<std::atomic<std::uint8_t>> referenced;  // relaxed; 1 once drawn from
    GamePathIndex path_index;
    GamePathIndex alias_index;  // key with "@" -> "_" to the entry whose key has "@"
    std::unordered_map<std::string, std::vector<std::uint8_t>, NameHash, std::equal_to<>> overlay;
    std::mutex open_archives_mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<const ZipReader>> open_archives;
    AssetStore asset_store;
    std::atomic<std::uint32_t> fake_checksum{0};
    bool vanilla = false;
    bool iwd = false;
    std::atomic<bool> xmodelsurfs_unreferenced{false};

    PureKind pure_kind() const { return loose.pure_kind; }
};

// The hint every mount error names.
inline constexpr std::string_view MOUNT_DIR_HINT =
    "pass --game-dir <install> or set COD_DIR to the folder that holds main/ (zone/ for CoD4)";

// [parent/main, mod_dir] when mod_dir is not itself "main" (4 bytes, ASCII
// case ignored) and its parent holds a directory "main" (found ignoring
// case); else [mod_dir].
std::vector<std::filesystem::path> cod1_search_dirs(const std::filesystem::path& mod_dir);

// How a pk3 game's own rules read the scanned archives before they are
// indexed: in vanilla mode they drop every archive that is not stock, and
// they say which purity rules loose files answer to. The file set knows no
// game's stock names; the CoD1 family's rules live with its protocol.
using Pk3Rules = PureKind (*)(std::vector<PakArchive>& scanned, bool vanilla);

// The mounts find each directory they are given ignoring ASCII case when it
// is not there as spelt ("Main", "UO").
//
// CoD1 and UO (pk3): `cod1_search_dirs` of `mod_dir`, read by `rules`.
// Errors: "cannot read mod dir {}: {}" with the hint, and those of
// `mount_archives`. An `extra_dir` (fs_game) that is a directory is searched
// last, except in vanilla mode ("vanilla: not searching {}").
Result<std::unique_ptr<FileSet>> mount_pk3(const std::filesystem::path& mod_dir,
                                           const std::optional<std::filesystem::path>& extra_dir, bool vanilla,
                                           Pk3Rules rules);

// CoD2 and the CoD4 level build (iwd): [main_dir, mod_dir]. Looks for the
// wavelet tables in main_dir's parent first. Errors: "cannot read game dir
// {}: {}" with the hint, and those of `mount_archives`.
Result<std::unique_ptr<FileSet>> mount_game_dir(const std::filesystem::path& main_dir,
                                                const std::optional<std::filesystem::path>& mod_dir);
// The same mount over main_dir and, of `others`, those that are directories
// (the last spelling ignoring case), in order: the last mounted is searched
// first. `mount_game_dir` is this with its mod folder as the one other.
Result<std::unique_ptr<FileSet>> mount_search_dirs(const std::filesystem::path& main_dir,
                                                   std::span<const std::filesystem::path> others);

// The mount proper; pk3 mounts (not `iwd`) are read by `rules`, which they
// need. Errors: "no .{} archives found in {}" and "no readable .{} archives
// in {}" (the kind word, the first directory). Unreadable archives are
// skipped with "skipping unreadable {} {}: {}".
Result<std::unique_ptr<FileSet>> mount_archives(std::span<const std::filesystem::path> dirs, bool vanilla, bool iwd,
                                                Pk3Rules rules = nullptr);

// Full Unicode lower case (a final capital sigma becomes the final small
// sigma); bytes that are not UTF-8 stay as they are.
std::string game_text_lower(std::string_view text);

// The key of a game path: leading "/" and "\" dropped, full Unicode lower
// case, every "\" turned into "/".
std::string normalize_game_path(std::string_view path);

// True for a ".." component (split at "/" and "\") or a leading drive
// prefix (an ASCII letter and ":").
bool is_unsafe_game_path(std::string_view path);

// What serves `key` (already normalised); none for an unsafe key.
Resolved pk3_resolve(const FileSet& fs, std::string_view key);

// The archive that serves a game path; null for a loose file or nothing.
const PakArchive* archive_of_path(const FileSet& fs, std::string_view path);

// The shared opened reader of archive `index`, opened at most once per file
// set; null when it cannot be opened (nothing is cached then).
std::shared_ptr<const ZipReader> open_archive(FileSet& fs, std::uint32_t index);

// (declared size << 32) | CRC-32 from the central directory of the archive
// entry that serves `name`; none for an overlay key, a loose file or nothing.
std::optional<std::uint64_t> resolve_map_file(FileSet& fs, std::string_view name);
// `resolve_map_file` of `check_map_file`'s path.
std::optional<std::uint64_t> find_map_in_paks(FileSet& fs, std::string_view map);

// The map's file: "maps/{map}{ext}" then "maps/mp/{map}{ext}" (ext ".d3dbsp"
// for iwd, else ".bsp", map lower-cased). A loose hit gives that path, an
// archive hit the entry's stored name; an alias-only hit is passed over.
std::optional<std::string> check_map_file(const FileSet& fs, std::string_view map);

// Clears every referenced flag and empties the asset store (level change).
void reset_for_level(FileSet& fs);
void set_xmodelsurfs_unreferenced(FileSet& fs, bool on);

// --- The pure filter and referenced archives.

// Whether reading the loose file of `key` spoils purity (Cod11, Cod15 only).
bool loose_read_taints(const LooseIndex& index, std::string_view key);
// Whether reading `key` from an archive marks that archive referenced.
bool references_archive(const FileSet& fs, std::string_view key);

// --- Listings. They never fail; archives that cannot be opened add nothing.

// The names directly inside `dir` ("maps/mp"), from archives and loose
// files, in precedence order, duplicates (by lower-cased text) removed,
// spelt as first met.
std::vector<std::string> list_dir_files(FileSet& fs, std::string_view dir);
// "dir/name" for overlay names (sorted) then `list_dir_files`, for names
// ending with `suffix` (ASCII case ignored; empty: all).
std::vector<std::string> list_dir_entries(FileSet& fs, std::string_view dir, std::string_view suffix);
// Every key of archives, servable loose files and the overlay that starts
// with `prefix` (key form, "maps/mp/"), at any depth, sorted, once. Unsafe
// keys are not listed.
std::vector<std::string> list_game_files(const FileSet& fs, std::string_view prefix);

}  // namespace brov::fs
