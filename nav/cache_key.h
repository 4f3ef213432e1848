#pragma once
// Which cache file may hold a job's graph. The key bytes capture the build,
// the map and the whole job input; the file carries them and is taken only
// when they match byte for byte, so the file name need only spread files
// apart: the label's readable part and a hash of the key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nav/job_input.h"

namespace brov::nav {

// The process-wide cache directory, set once at start-up and replaced whole
// under its lock; none means no graph is read from or saved to disk.
void set_nav_cache_dir(std::optional<std::filesystem::path> dir);
std::optional<std::filesystem::path> nav_cache_dir();

// The label's first `limit` characters (UTF-8 decoded), ASCII letters and
// digits kept and every other character, whatever its length, one '_'.
std::string filter_nav_file_name(std::string_view label, std::size_t limit = 48);

// The key bytes, little-endian, in the input's field order after the key
// version, the build identity and the map identity.
std::vector<std::uint8_t> nav_cache_key_bytes(const NavJobInput& input, std::uint64_t build_identity,
                                              std::uint64_t map_identity);

// FNV-1a, 64 bits; the cache file's checksum too.
std::uint64_t nav_cache_key_hash(std::span<const std::uint8_t> key);

struct NavCacheKeyAndPath {
    std::vector<std::uint8_t> key;
    std::filesystem::path path;
};

// None without a directory, a map identity or a build identity.
std::optional<NavCacheKeyAndPath> nav_cache_key_and_path_in(const NavJobInput& input, std::uint64_t map_identity,
                                                            const std::optional<std::filesystem::path>& directory,
                                                            std::optional<std::uint64_t> build_identity);
// The same with the process's cache directory and the running program's
// file hash.
std::optional<NavCacheKeyAndPath> nav_cache_key_and_path(const NavJobInput& input, std::uint64_t map_identity);

}  // namespace brov::nav
