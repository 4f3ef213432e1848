#pragma once
// What the file system tests lay down and read back: a zip archive, a loose
// file, and the CRC-32 and the text of some bytes (tests only).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {

inline void archive(const std::filesystem::path& path, std::vector<tools::ZipEntry> entries) {
    auto st = tools::write_zip(path, entries);
    ASSERT_TRUE(st) << st.error().message();
}

inline void loose(const std::filesystem::path& path, std::string_view data = "x") {
    ASSERT_TRUE(tools::write_fixture_file(path, data));
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace brov::fs
