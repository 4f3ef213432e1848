/*
 * Turns a navigation job into a byte key and a cache file path. Every input is written into the
 * key in a fixed order, the key is hashed to 64 bits, and the hash goes into the file name after a
 * filtered form of the job's name. The result carries the full key beside the path, since two
 * different keys can share a hash. The directory is one process-wide setting behind a mutex, and
 * while it is unset no path is made.
 */
#include "nav/cache_key.h"

#include <bit>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/file_hash.h"

namespace brov::nav {

namespace {

struct CacheKeyDirSetting {
    std::mutex mutex;
    std::optional<std::filesystem::path> dir;
};

// The local static is created on first use, which C++ makes safe across threads, and every caller
// then shares the same mutex and directory.
CacheKeyDirSetting& cache_key_dir_setting() {
    static CacheKeyDirSetting s;
    return s;
}

// Shifting fixes the order as low byte first on any machine: 0x01020304 is written as 04 03 02 01.
void cache_key_put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void cache_key_put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length goes first so that neighbouring fields cannot run together: "ab" then "c" gives other
// bytes than "a" then "bc".
void cache_key_put_text(std::vector<std::uint8_t>& out, const std::string& text) {
    cache_key_put32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void cache_key_put_points(std::vector<std::uint8_t>& out, const std::vector<math::Vec3>& points) {
    cache_key_put32(out, static_cast<std::uint32_t>(points.size()));
    for (const math::Vec3& p : points) {
        for (float f : p) cache_key_put32(out, std::bit_cast<std::uint32_t>(f));
    }
}

// The length of the UTF-8 sequence a lead byte starts; a stray byte counts
// as one character.
std::size_t cache_key_utf8_length(unsigned char lead) {
    // A lead of 0xF8 or more fails this range, reaches the next test and counts as 1 there.
    // Continuation bytes, 0x80 to 0xBF, fall through to the last line.
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

void set_nav_cache_dir(std::optional<std::filesystem::path> dir) {
    CacheKeyDirSetting& s = cache_key_dir_setting();
    std::lock_guard lock(s.mutex);
    s.dir = std::move(dir);
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// directory.
std::optional<std::filesystem::path> nav_cache_dir() {
    CacheKeyDirSetting& s = cache_key_dir_setting();
    std::lock_guard lock(s.mutex);
    return s.dir;
}

// Each character gives one output byte, so `limit` counts characters and not input bytes: a
// two-byte letter becomes a single underscore. Slashes and dots are replaced too, so "../a"
// becomes "___a" and adds no directory level. Different labels can give the same text.
std::string filter_nav_file_name(std::string_view label, std::size_t limit) {
    std::string out;
    std::size_t i = 0;
    while (i < label.size() && out.size() < limit) {
        const auto c = static_cast<unsigned char>(label[i]);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out.push_back(kept ? static_cast<char>(c) : '_');
        std::size_t length = cache_key_utf8_length(c);
        // A sequence cut short or broken by a byte that does not continue it
        // ends where the break is, so no later character is swallowed.
        std::size_t taken = 1;
        // For the bytes E2 41 the lead promises three, but 41 does not continue it, so one byte is
        // taken and the result is "_A". At least one byte is always taken, so the outer loop moves
        // on.
        while (taken < length && i + taken < label.size() &&
               (static_cast<unsigned char>(label[i + taken]) & 0xC0) == 0x80) {
            ++taken;
        }
        i += taken;
    }
    return out;
}

// Changing the order or width of any field changes the keys, and with them the file names.
std::vector<std::uint8_t> nav_cache_key_bytes(const NavJobInput& input, std::uint64_t build_identity,
                                              std::uint64_t map_identity) {
    std::vector<std::uint8_t> out;
    cache_key_put32(out, 1);
    cache_key_put64(out, build_identity);
    cache_key_put64(out, map_identity);
    cache_key_put_text(out, input.name);
    cache_key_put32(out, input.move_flavour);
    // The 1 or 0 in front keeps a job without a hook apart from one whose hook identity is empty.
    if (input.hook_identity) {
        cache_key_put32(out, 1);
        cache_key_put_text(out, *input.hook_identity);
    } else {
        cache_key_put32(out, 0);
    }
    for (std::uint64_t size : input.sizes) cache_key_put64(out, size);
    cache_key_put_points(out, input.seed_points);
    cache_key_put_points(out, input.bound_points);
    cache_key_put_points(out, input.fill_points);
    cache_key_put32(out, static_cast<std::uint32_t>(input.entity_flags.size()));
    for (std::uint8_t flag : input.entity_flags) cache_key_put32(out, flag);
    cache_key_put32(out, static_cast<std::uint32_t>(input.world_words.size()));
    for (std::uint32_t word : input.world_words) cache_key_put32(out, word);
    return out;
}

std::uint64_t nav_cache_key_hash(std::span<const std::uint8_t> key) {
    // This is 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps at 64
    // bits. An empty key returns the starting value.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : key) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::optional<NavCacheKeyAndPath> nav_cache_key_and_path_in(const NavJobInput& input, std::uint64_t map_identity,
                                                            const std::optional<std::filesystem::path>& directory,
                                                            std::optional<std::uint64_t> build_identity) {
    if (!directory || map_identity == 0 || !build_identity) return std::nullopt;
    NavCacheKeyAndPath result;
    result.key = nav_cache_key_bytes(input, *build_identity, map_identity);
    // Room for 16 hex digits and the terminator. Zero padding keeps the width constant, so a hash
    // of 0x1f ends in "000000000000001f".
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(nav_cache_key_hash(result.key)));
    result.path = *directory / (filter_nav_file_name(input.name) + "-" + hash + ".nav");
    return result;
}

std::optional<NavCacheKeyAndPath> nav_cache_key_and_path(const NavJobInput& input, std::uint64_t map_identity) {
    const std::optional<std::filesystem::path> directory = nav_cache_dir();
    // Checked here as well, so that the program's file hash is not asked for when no path could
    // result.
    if (!directory || map_identity == 0) return std::nullopt;
    return nav_cache_key_and_path_in(input, map_identity, directory, platform::program_file_hash());
}

}  // namespace brov::nav
