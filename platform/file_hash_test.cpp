/*
 * Checks the file hash against the one-shot hash of the same bytes in memory, and the program's
 * identity against the hash of its build id, asked for twice to see that it stays the same.
 */
#include "platform/file_hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/hash.h"

namespace brov::platform {
namespace {

TEST(FileHash, SipHashWithZeroKeysOverTheBytesReadInPieces) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "brov_state_words_hash.bin";
    // Empty, short, and past one read piece with a word left over.
    std::string large(200'003, '\0');
    // The product alone repeats its low byte each 256 bytes; the shift moves the pattern on by one
    // each 512, so byte 0 is 0 and byte 512 is 1.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + (i >> 9));
    for (const std::string& bytes : {std::string(), std::string("brov\0bytes", 10), large}) {
        SCOPED_TRACE(bytes.size());
        {
            // The inner scope destroys the stream, which flushes and closes the file before it is
            // hashed.
            std::ofstream out(path, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_EQ(file_hash(path), siphash13(SipKeys{0, 0}, bytes.data(), bytes.size()));
    }
    std::filesystem::remove(path);
    EXPECT_EQ(file_hash(path), std::nullopt);
    EXPECT_EQ(file_hash(std::filesystem::temp_directory_path()), std::nullopt);
}

TEST(ProgramFileHash, IsTheHashOfTheLinkersBuildIdAndIsKept) {
    // The project links every program with a build id.
    const auto id = program_build_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_GE(id->size(), 8u);
    const std::optional<std::uint64_t> own = program_file_hash();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own, siphash13(SipKeys{0, 0}, id->data(), id->size()));
    EXPECT_EQ(program_file_hash(), own);
}

}  // namespace
}  // namespace brov::platform
