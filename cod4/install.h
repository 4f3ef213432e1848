#pragma once
// The CoD4 install a server reads its data from, and what the server knows of
// its layout (paths under the install's root):
//   zone/<language>/<name>.ff    a stock zone; common_mp.ff marks a language
//   usermaps/<map>/<name>.ff     a user map's zones
//   <mod folder>/mod.ff          the mod's zone
//   main/                        the game folder's archives and loose files
// Installs are copied from Windows, so folders and zone files are found
// without regard to ASCII case. Zone names reach these lookups from the
// console, rcon and the map rotation: every name is checked to be one plain
// path component before it is joined to a folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fs/file_set.h"

namespace brov::cod4 {

struct Cod4Install {
    // The root: the folder that holds main/ and zone/.
    std::filesystem::path game_dir;
    std::filesystem::path zone_dir;  // zone/ as found in game_dir
    // The mod folder, relative to the root; unset at set-up.
    std::optional<std::string> mod_name;
    // Chosen at set-up by `choose_zone_language`.
    std::string zone_language = "english";
    // The user map's folder name under usermaps/; unset at set-up.
    std::optional<std::string> user_map = std::nullopt;
};

// The install when `game_dir` holds a directory "zone" (ASCII case ignored,
// as installs copied from Windows spell it), with its zone language chosen;
// none otherwise, an unreadable directory included.
std::optional<Cod4Install> find_zone_dir_cod4(const std::filesystem::path& game_dir);

// The mod of an fs_game value (already lower-cased): every "\" becomes "/",
// then the "/" at both ends go; an empty result is no mod. Replaces the mod
// the install held.
void fs_game_mod_name(std::string_view fs_game, Cod4Install& install);

// "english" when root/zone/english is a directory; else, of the folders of
// root/zone holding a regular file common_mp.ff, the name first by its
// bytes; else "english" (no such folder, or a zone/ that cannot be listed).
// zone/ and english/ are found ignoring case.
std::string choose_zone_language(const std::filesystem::path& root);

// The folder of `language` under zone/ (found ignoring case) when it is a
// directory, else that of the install's `zone_language`.
std::filesystem::path zone_dir_path(const Cod4Install& install, std::string_view language);
// zone_dir_path/<name>.ff, whether or not it exists.
std::filesystem::path zone_file_path(const Cod4Install& install, std::string_view language, std::string_view name);

// `base` joined with `name` when `name` is one plain component: none for a
// name holding "/" or "\", or one `fs::safe_relative_path` refuses ("..",
// a control byte, ":", DEL, nothing left). An empty base only tests the name.
std::optional<std::filesystem::path> join_checked_path(const std::filesystem::path& base, std::string_view name);

// Where `resolve_zone_path` found a zone.
enum class ZoneOrigin : std::uint8_t { Stock = 0, Mod = 1, UserMap = 2 };

struct ResolvedZone {
    std::filesystem::path path;
    ZoneOrigin origin = ZoneOrigin::Stock;
    bool operator==(const ResolvedZone&) const = default;
};

// The zone file of `name`: none for a name `join_checked_path` refuses; for
// "mod" (any case) the mod's mod.ff or none; the stock file when it is a
// regular file; else usermaps/<base>/<name>.ff (base: the name up to its
// first "_load"), folder and file found ignoring case; else none.
std::optional<ResolvedZone> resolve_zone_path(const Cod4Install& install, std::string_view language,
                                              std::string_view name);

// The folder `relative` (split at "/" and "\", empty components dropped)
// under `base`, each component found ignoring case, in the spelling found;
// none for a "." or ".." component, a component not found, or an end that is
// no directory.
std::optional<std::filesystem::path> find_dir_nocase(const std::filesystem::path& base,
                                                     std::string_view relative);
// The name of the entry of `folder` spelt `name` ignoring ASCII case, as the
// folder spells it: the exact spelling wins, else the byte-wise first.
std::optional<std::string> find_file_nocase(const std::filesystem::path& folder, std::string_view name);

// The path of the zone `name`: "zone name {} refused" for a name
// `join_checked_path` refuses; else what `resolve_zone_path` finds, or the
// stock path `zone_file_path` whether or not it exists.
Result<std::filesystem::path> resolve_zone_file(const Cod4Install& install, std::string_view language,
                                                std::string_view name);
// mod.ff in the mod folder (both found ignoring case); none without a mod,
// its folder or the file.
std::optional<std::filesystem::path> find_mod_ff(const Cod4Install& install);
// root/main (found ignoring case); then, only with a mod: usermaps/<user_map> when it is set and
// found, and the mod folder when found.
std::vector<std::filesystem::path> file_search_dirs_cod4(const Cod4Install& install);
// The file set mounted over `first` and those of `others` that are
// directories, in that order (the last mounted searched first). Errors:
// "cannot read game dir {}: {}" with the hint when `first` is no directory,
// and those of the archive mount.
Result<std::unique_ptr<fs::FileSet>> open_iwd_archives_cod4(const std::filesystem::path& first,
                                                            std::span<const std::filesystem::path> others);


// usermaps/<map> under the install's root (found ignoring case); none for a
// map name `join_checked_path` refuses or a folder that is not there.
std::optional<std::filesystem::path> usermap_dir_cod4(const Cod4Install& install, std::string_view map);

// A zone clients are told the server uses: its name text and the decimal
// size text ("s1 s2" for a user map with its load zone).
struct ReferencedZoneCod4 {
    std::string name;
    std::string checksum;
    bool operator==(const ReferencedZoneCod4&) const = default;
};
// code_post_gfx_mp, common_mp and the map, as `resolve_zone_path` finds them
// ("0" for one found nowhere, a user map's zone with its "_load" zone when
// that is in the user-map folder too), then "<mod>/mod" when the mod has a
// mod.ff. A size that cannot be read counts 0.
std::vector<ReferencedZoneCod4> referenced_ff_list_cod4(const Cod4Install& install, std::string_view language,
                                                        std::string_view map);

// An archive clients are told was read from: "<folder>/<lower-cased base>".
struct ReferencedIwdCod4 {
    std::string name;
    std::uint32_t checksum = 0;
    bool operator==(const ReferencedIwdCod4&) const = default;
};
// Three lists in step, one entry per iwd, and the referenced iwds.
struct IwdListsCod4 {
    std::vector<std::uint32_t> checksums;
    std::vector<std::string> names;  // base names, case kept
    std::vector<std::uint32_t> feed_checksums;
    std::vector<ReferencedIwdCod4> referenced;
};
// The zlib CRC-32 of `crcs` as little-endian bytes, resumed from `feed`.
std::uint32_t iwd_checksum_cod4(std::span<const std::uint32_t> crcs, std::uint32_t feed = 0);
// The iwds of `dirs`, the last directory first, each directory's names
// sorted by their ASCII-lower-cased bytes; names beginning "localized_" (any
// case) and names that are not UTF-8 are left out. Errors: a directory that
// cannot be listed, an iwd that cannot be opened or whose central directory
// is bad, each with its path as context. The referenced list stays empty.
Result<IwdListsCod4> iwd_lists_cod4(std::span<const std::filesystem::path> dirs, std::uint32_t feed);
// The referenced archives of `files` in mounting order, localized ones left
// out, named by folder: "main" for an archive of a folder spelt main in any
// case, "usermaps/<map>" for one of `usermap_dir`, else the mod's name.
std::vector<ReferencedIwdCod4> referenced_iwds_cod4(const fs::FileSet& files, std::string_view mod_name,
                                                    const std::optional<std::filesystem::path>& usermap_dir,
                                                    std::string_view map);

}  // namespace brov::cod4
