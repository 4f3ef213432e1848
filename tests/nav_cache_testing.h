#pragma once
// The process tests of the bots' navigation cache: the graph a server wrote
// into a `--nav-cache` directory, read back as the server would read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "nav/disk.h"
#include "tests/server_process.h"

namespace brov::test {

// The graph of the one file in `cache`, read with the key its own
// container holds (magic, the key's length, the key).
inline std::optional<nav::NavGraph> cached_nav_graph(const TempDir& cache) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(cache.path())) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return std::nullopt;
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return std::nullopt;
    const std::uint32_t key_length =
        static_cast<std::uint32_t>(bytes[8]) | static_cast<std::uint32_t>(bytes[9]) << 8 |
        static_cast<std::uint32_t>(bytes[10]) << 16 | static_cast<std::uint32_t>(bytes[11]) << 24;
    if (bytes.size() - 12 < key_length) return std::nullopt;
    const std::span<const std::uint8_t> key(bytes.data() + 12, key_length);
    return nav::read_nav_cache_file(key, files[0], nav::NavGraphMovement{});
}

}  // namespace brov::test
