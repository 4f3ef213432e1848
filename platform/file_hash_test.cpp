#include "platform/file_hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/hash.h"

namespace brov::platform {
namespace {

TEST(ProgramFileHash, SipHashWithZeroKeysOverTheBytes) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "brov_state_words_hash.bin";
    const std::string bytes("brov\0bytes", 10);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(file_hash(path), siphash13(SipKeys{0, 0}, bytes.data(), bytes.size()));
    std::filesystem::remove(path);
    EXPECT_EQ(file_hash(path), std::nullopt);
    EXPECT_EQ(file_hash(std::filesystem::temp_directory_path()), std::nullopt);
    // The running test program can be read, and its value is kept.
    const std::optional<std::uint64_t> own = program_file_hash();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(program_file_hash(), own);
    EXPECT_EQ(file_hash("/proc/self/exe"), own);
}

}  // namespace
}  // namespace brov::platform
