#pragma once
// What a game install holds, seen from its top level: the directory listing
// that install detection reads, the game it tells, and the lookup of a
// directory entry whose name is fixed but whose case is not (installs are
// copied from Windows, so "main" may stand on disk as "Main" or "MAIN").

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"

namespace brov::fs {

// One entry of a listing. `name` is the file name as text (bytes that are not
// valid UTF-8 become U+FFFD) with the ASCII letters lower-cased; `is_dir` is
// true for a directory that is not a symbolic link.
struct DirEntry {
    std::string name;
    bool is_dir = false;
    std::filesystem::path path;
};

// The entries of `dir` in the platform's listing order. Empty when the
// directory cannot be listed; entries the platform fails to deliver are
// skipped. Never throws.
std::vector<DirEntry> read_dir_entries(const std::filesystem::path& dir);

// Tells the game of an install from its top level: a directory "zone" or a
// file "iw3mp.exe" is Cod4; a file iw_*.iwd in the directory "main", or a file
// "cod2mp_s.exe", is Cod2; anything else, an empty, missing or unreadable
// directory included, is Cod1. Names compare ignoring ASCII case.
GameKind detect_game(const std::filesystem::path& game_dir);

// What `find_entry_ignoring_case` accepts.
enum class EntryKind { Any, Directory, File };

// The path of the entry of `dir` named `name` ignoring ASCII case, of the kind
// asked for (a directory reached through a symbolic link counts as one). An
// entry spelt exactly as asked wins; among other spellings the one that sorts
// first byte-wise is taken, so the answer does not depend on listing order.
// None when `dir` holds no such entry or cannot be listed.
std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& dir,
                                                              std::string_view name,
                                                              EntryKind kind = EntryKind::Any);

// Resolves `relative` ("main/maps/mp_x.bsp") under `base` one component at a
// time with `find_entry_ignoring_case`; every component but the last must be a
// directory. Empty components and "." are skipped; ".." is refused (none).
std::optional<std::filesystem::path> resolve_ignoring_case(const std::filesystem::path& base,
                                                           std::string_view relative,
                                                           EntryKind last_kind = EntryKind::Any);

// The bytes of the regular file at `path`. Errors: the system's, as
// `os_error` gives them; a directory is "Is a directory (os error 21)" and
// any other entry that is no regular file "not a regular file".
Result<std::string> read_disk_file(const std::filesystem::path& path);
// What is left of the opened stream, read in large blocks; `in.bad()` tells
// a read failure afterwards.
std::string read_stream_rest(std::istream& in);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);
// Equality ignoring ASCII case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);


}  // namespace brov::fs
