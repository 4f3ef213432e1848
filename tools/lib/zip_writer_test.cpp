/*
 * Reads archives from write_zip back through libzip and, for the one without entries, also
 * compares the raw bytes. The paths lie in the temporary directory and carry the process id, which
 * keeps concurrent runs apart; each test removes its own when it reaches the end.
 */
#include "tools/lib/zip_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <iterator>

namespace brov::tools {
namespace {
namespace fs = std::filesystem;

TEST(ZipWriter, EntriesReadBackThroughLibzip) {
    fs::path path = fs::temp_directory_path() / ("brov-zip-" + std::to_string(getpid()) + ".pk3");
    ASSERT_TRUE(write_zip(path, {{"maps/a.txt", std::string(1000, 'a'), true}, {"b.cfg", "set x 1\n", false}}));
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_get_num_entries(z, 0), 2);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "b.cfg", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
    EXPECT_EQ(st.size, 8u);
    ASSERT_EQ(zip_stat(z, "maps/a.txt", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_close(z);
    fs::remove(path);
}

TEST(ZipWriter, EmptyArchiveIsTheBareEndRecord) {
    fs::path dir = fs::temp_directory_path() / ("brov-demo-" + std::to_string(getpid()));
    ASSERT_TRUE(make_demo_install(dir));
    std::ifstream in(dir / "main" / "pak0.pk3", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 22 bytes in all: the signature and 18 zeros, the last two of them the length of the absent
    // comment.
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    int err = 0;
    // Opening it with libzip as well shows that another reader accepts the handmade record as an
    // archive.
    zip_t* z = zip_open((dir / "main" / "pak0.pk3").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_get_num_entries(z, 0), 0);
    zip_close(z);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace brov::tools
