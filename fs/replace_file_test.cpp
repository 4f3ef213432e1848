#include "fs/replace_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/disk_writes.h"
#include "testing/temp_dir.h"

namespace brov::fs {
namespace {

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What keeps a file's text for a while drops it by the count: each write
// moves it once the bytes are in the file; a write that never opened a file
// changed nothing.
TEST(ReplaceFile, EachWriteMovesTheDiskWriteCountAfterTheBytesLand) {
    const brov::testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "a.cfg";
    std::uint64_t before = disk_write_count();
    EXPECT_EQ(replace_file_contents(path, "set a 1"), 0);
    EXPECT_GT(disk_write_count(), before);
    EXPECT_EQ(file_text(path), "set a 1");

    before = disk_write_count();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_all_fd(fd, "\nset b 2"));
    ::close(fd);
    EXPECT_GT(disk_write_count(), before);
    EXPECT_EQ(file_text(path), "set a 1\nset b 2");

    before = disk_write_count();
    EXPECT_NE(replace_file_contents(dir.path() / "missing/a.cfg", "x"), 0);
    EXPECT_EQ(disk_write_count(), before);
}

}  // namespace
}  // namespace brov::fs
