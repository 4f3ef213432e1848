#pragma once
// The loose-file index: every plain file below the search directories, keyed
// by its game path, built once at mount time so that a lookup touches no
// disk. Files of later search directories come first under each key; the
// pure filter decides which of them may serve.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace brov::fs {

// The most loose files one mount indexes.
inline constexpr std::size_t LOOSE_FILE_CAP = 131072;
// Directories deeper than this below a search directory are not entered, so
// files down to 16 levels are indexed.
inline constexpr int LOOSE_MAX_DEPTH = 15;

struct LooseFile {
    std::filesystem::path disk_path;
    std::string game_path;     // relative to its search directory, "/"-joined, case as listed
    std::uint32_t dir_index = 0;
};

struct LooseIndex {
    // Per search directory: 1 for a CoD4 directory named "main" (ASCII case
    // ignored), whose loose files only serve "ban.txt" and *.cfg.
    std::vector<std::uint8_t> dir_flags;
    // Key (normalised game path) to its files, later search directories first.
    std::unordered_map<std::string, std::vector<LooseFile>, NameHash, std::equal_to<>> files;
    PureKind pure_kind = PureKind::Vanilla;
};

// Walks the search directories from the last to the first (entries of each
// directory sorted byte-wise by name) and indexes up to `LOOSE_FILE_CAP`
// files; archives (`archive_ext`, "pk3" or "iwd", ASCII case ignored) at the
// top of a search directory are left out, and names that are not UTF-8 are
// skipped. Vanilla indexes nothing. Hitting the cap warns "more than 131072
// loose files on the search path; indexed the first". Never fails.
LooseIndex build_loose_index(std::span<const std::filesystem::path> dirs, std::string_view archive_ext,
                             PureKind pure_kind);

// The first file of `key` that the pure filter accepts, or null.
const LooseFile* find_loose_file(const LooseIndex& index, std::string_view key);

// The text after the last "." of the last component, or empty ("a/.cfg" is
// "cfg", "a.b/c" is "").
std::string_view game_path_extension(std::string_view path);

// The names (case as listed) of the files of search directory `dir_index`
// directly under the key prefix `prefix` ("maps/mp/"), sorted by their
// lower-cased text.
std::vector<std::string> loose_names_in_dir(const LooseIndex& index, std::uint32_t dir_index,
                                            std::string_view prefix);

}  // namespace brov::fs
