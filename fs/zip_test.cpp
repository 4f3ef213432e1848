/*
 * Writes small archives to a temporary directory and checks what the reader makes of them:
 * contents, read limits, refusals and decoded names. The refusal cases patch the archive's bytes
 * in memory and open them through a memory source, while the other tests open the file by path.
 * Entry pointers from `find` belong to the reader, so each reader outlives the reads made through
 * it.
 */
#include "fs/zip.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/fixture_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {
namespace {

using brov::testing::TempDir;

TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
    brov::testing::TempDir dir;
    std::string big(100000, 'x');
    // Breaks up the run of 'x' at every seventh byte; as 7 and 26 share no factor, the letters go
    // through the whole alphabet (a, h, o, v, c, ...).
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(tools::write_zip(
        dir / "a.zip", {{"stored.txt", "stored bytes", false}, {"big.txt", big, true}, {"empty", "", true}}));
    auto reader = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(reader) << reader.error().message();
    ASSERT_EQ((*reader)->entries().size(), 3u);
    const ZipEntryInfo* stored = (*reader)->find("stored.txt");
    const ZipEntryInfo* deflated = (*reader)->find("big.txt");
    ASSERT_TRUE(stored && deflated);
    EXPECT_EQ(deflated->method, 8);
    EXPECT_EQ(deflated->uncompressed_size, big.size());
    EXPECT_EQ((*reader)->find("Big.txt"), nullptr);

    auto s = (*reader)->read(*stored, 1000);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(text_of(*s), "stored bytes");
    // One more than the declared size, so the read ends below its limit and the size and CRC-32
    // are checked.
    auto d = (*reader)->read(*deflated, big.size() + 1);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(text_of(*d), big);
    auto e = (*reader)->read(*(*reader)->find("empty"), 10);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->empty());
}

TEST(ZipReader, StopsAtTheLimit) {
    brov::testing::TempDir dir;
    std::string big(50000, 'q');
    ASSERT_TRUE(tools::write_zip(dir / "a.zip", {{"d", big, true}, {"s", big, false}}));
    auto reader = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(reader);
    for (const char* name : {"d", "s"}) {
        SCOPED_TRACE(name);
        // 1001 of 50000 bytes: the cut must be exact both for inflated and for stored data, and is
        // a success, not an error.
        auto limited = (*reader)->read(*(*reader)->find(name), 1001);
        ASSERT_TRUE(limited) << limited.error().message();
        EXPECT_EQ(limited->size(), 1001u);
        auto exact = (*reader)->read(*(*reader)->find(name), big.size() + 1);
        ASSERT_TRUE(exact);
        EXPECT_EQ(exact->size(), big.size());
    }
}

TEST(ZipReader, RefusesCorruptEntriesAndOtherMethods) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_zip(dir / "a.zip", {{"s", "0123456789", false}}));
    std::vector<std::uint8_t> good = tools::read_fixture_bytes(dir / "a.zip");
    // The stored data follows the 30-byte local header and the 1-byte name.
    ASSERT_EQ(good[31], '0');

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        auto b = good;
        // The length stays the same, so only the CRC-32 can tell.
        b[31] = '9';
        cases.push_back({"data changed under the CRC", b});
    }
    {
        // Method 12 in the central directory entry (+10 from its start).
        auto b = good;
        // With no archive comment the end record is the last 22 bytes, so its directory offset at
        // +16 starts 6 bytes from the end. Two of its four bytes are enough for an archive this
        // small.
        std::size_t cd = b[b.size() - 6] | (b[b.size() - 5] << 8);
        b[cd + 10] = 12;
        cases.push_back({"other method", b});
    }
    {
        auto b = good;
        std::size_t cd = b[b.size() - 6] | (b[b.size() - 5] << 8);
        // Bit 0 of the flags at +8 marks an encrypted entry.
        b[cd + 8] |= 1;
        cases.push_back({"encrypted", b});
    }
    {
        auto b = good;
        b[0] = 'X';
        cases.push_back({"bad local header", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = ZipReader::from_source(std::make_unique<MemorySource>(c.bytes));
        // Opening must succeed in every case: the damage shows only when the entry is read.
        ASSERT_TRUE(reader) << reader.error().message();
        EXPECT_FALSE((*reader)->read(*(*reader)->find("s"), 100));
    }
}

TEST(ZipReader, DecodesNamesAsUtf8ElseCodePage437) {
    brov::testing::TempDir dir;
    // Byte 82 alone is not UTF-8 and becomes é by code page 437. The third name holds a genuine
    // U+FFFD, which must not be taken for a failed decode.
    ASSERT_TRUE(tools::write_zip(dir / "a.zip", {{"caf\x82.txt", "a"}, {"caf\xc3\xa9.bin", "b"},
                                                             {"\xe4\xb8\xad\xef\xbf\xbd", "c"}, {"\xb0\xff", "d"}}));
    auto reader = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(reader) << reader.error().message();
    std::vector<std::string> names;
    for (const ZipEntryInfo& e : (*reader)->entries()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xc3\xa9.txt", "caf\xc3\xa9.bin", "\xe4\xb8\xad\xef\xbf\xbd",
                                               "\xe2\x96\x91\xc2\xa0"}));
    EXPECT_EQ(decode_zip_entry_name("\x80\xe0"), "\xc3\x87\xce\xb1");
}

}  // namespace
}  // namespace brov::fs
