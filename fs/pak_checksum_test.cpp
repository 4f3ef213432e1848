/*
 * Checks the hash, the archive reading and ordering, and the report verifiers against known
 * digests and small archives written to temporary directories. Broken archives are made by
 * patching the bytes of a good one at fixed offsets of its end record, so those tests depend on
 * the ZIP layout. The table-driven cases name themselves through SCOPED_TRACE, so a failure shows
 * which row it came from.
 */
#include "fs/pak_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fs/fixture_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {
namespace {

using tools::ZipEntry;
using brov::testing::TempDir;

// Writes the high half of each byte first, the form in which the RFC prints its digests.
std::string hex(const std::array<std::uint8_t, 16>& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The input lengths reach the different padding paths: 0 to 26 bytes fit one padded block, 62
// bytes need two tail blocks, and 80 bytes take one full block plus a tail of 16.
TEST(Md4, PassesTheRfc1320Suite) {
    struct Case {
        std::string_view input;
        std::string_view digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(hex(md4(bytes_of(c.input))), c.digest);
    }
}

// The digest above for "" read as little-endian words is E0CFD631, 31E96AD1, D7593CB7 and
// C089C0E0; their XOR is C6F640B7.
TEST(Md4, FoldsTheEmptyInput) { EXPECT_EQ(md4_fold(std::string_view()), 0xC6F640B7u); }

TEST(PakChecksum, KnownCrcList) {
    std::vector<std::uint32_t> crcs = {0x12345678, 0x9ABCDEF0};
    PakChecksums sums = checksum_with_feed(crcs, 0);
    EXPECT_EQ(sums.checksum, 0x705484DCu);
    // The feed is 0, yet the pure sum differs from the plain one because the feed's four zero
    // bytes are hashed too.
    EXPECT_EQ(sums.pure, 0x2834C2FBu);
    PakArchive archive;
    archive.crcs = crcs;
    EXPECT_EQ(pak_pure_checksum(archive, 0), 0x2834C2FBu);
    // An empty CRC list hashes no bytes, so the result is the fold of the empty input.
    EXPECT_EQ(checksum_with_feed({}, 0).checksum, 0xC6F640B7u);
}

TEST(ReadArchiveCrcs, ListsNonEmptyEntriesInDirectoryOrder) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_zip(dir / "a.pk3", {{"maps/", "", true, true},
                                                             {"maps/one.txt", "one"},
                                                             {"empty.txt", ""},
                                                             {"two.bin", "two two", false}}));
    // Holds just the two entries with content, so its CRC list and checksum must equal those of
    // the larger archive.
    ASSERT_TRUE(tools::write_zip(dir / "b.pk3", {{"maps/one.txt", "one"}, {"two.bin", "two two"}}));
    auto a = read_archive_crcs(dir / "a.pk3");
    auto b = read_archive_crcs(dir / "b.pk3");
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_TRUE(b) << b.error().message();
    std::vector<std::uint32_t> expected = {crc_of("one"), crc_of("two two")};
    EXPECT_EQ(*a, expected);
    EXPECT_EQ(*b, expected);
    EXPECT_EQ(checksum_with_feed(*a, 0).checksum, checksum_with_feed(*b, 0).checksum);
    auto count = archive_entry_count(dir / "a.pk3");
    ASSERT_TRUE(count);
    // The end record counts the directory and the empty file too: four entries against two CRCs.
    EXPECT_EQ(*count, 4);
}

TEST(ReadArchiveCrcs, ReportsBrokenArchives) {
    brov::testing::TempDir dir;
    // The archive every case starts from: two entries.
    ASSERT_TRUE(tools::write_zip(dir / "good.pk3", {{"a.txt", "alpha"}, {"b.txt", "beta"}}));
    std::vector<std::uint8_t> good = tools::read_fixture_bytes(dir / "good.pk3");
    ASSERT_GT(good.size(), 22u);
    // An end record without a comment is 22 bytes long and closes the file. The offsets patched
    // below are counted from here.
    std::size_t end_at = good.size() - 22;
    ASSERT_EQ(good[end_at], 0x50);
    // The directory size is a little-endian field at offset 12 of the end record. Three of its
    // four bytes are enough for an archive this small.
    std::uint32_t dir_size = good[end_at + 12] | (good[end_at + 13] << 8) | (good[end_at + 14] << 16);

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"21 bytes", std::vector<std::uint8_t>(21, 0x50), "no end of central directory record"});
    {
        // A full end record 21 bytes long cannot exist.
        std::vector<std::uint8_t> b = {0x50, 0x4B, 0x05, 0x06};
        b.resize(21, 0);
        cases.push_back({"21-byte signature", b, "no end of central directory record"});
    }
    {
        // A real record, then more bytes than the search span.
        std::vector<std::uint8_t> b(good.end() - 22, good.end());
        // A ZIP comment has at most 65535 bytes, so an end record must start within the last 65557
        // bytes of a file. This one starts 65579 bytes before the end.
        b.resize(22 + 65557, 0);
        cases.push_back({"record outside the tail", b, "no end of central directory record"});
    }
    {
        std::vector<std::uint8_t> b = good;
        // Offset 0xFFFFFFF0 plus the size wraps in 32 bits.
        b[end_at + 16] = 0xF0, b[end_at + 17] = 0xFF, b[end_at + 18] = 0xFF, b[end_at + 19] = 0xFF;
        cases.push_back({"offset wraps", b, "central directory past the end of the file"});
    }
    {
        std::vector<std::uint8_t> b = good;
        // Offset 10 is the low byte of the total entry count. Raising it from 2 to 3 makes the
        // walk look for a third record where the directory ends, so the position in the error
        // equals the directory size.
        b[end_at + 10] = 3;
        cases.push_back({"one entry too many", b, "bad central directory entry at " + std::to_string(dir_size)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs from disk and from memory, and both sources must give the same message.
        ASSERT_TRUE(tools::write_fixture_bytes(dir / "bad.pk3", c.bytes));
        auto crcs = read_archive_crcs(dir / "bad.pk3");
        // This must be fatal, because the next line reads an error that exists only on failure.
        ASSERT_FALSE(crcs);
        EXPECT_EQ(crcs.error().message(), c.error);
        auto mem = read_archive_crcs(MemorySource(c.bytes));
        ASSERT_FALSE(mem);
        EXPECT_EQ(mem.error().message(), c.error);
    }
    EXPECT_FALSE(read_archive_crcs(dir / "missing.pk3"));
}

TEST(ReadArchiveCrcs, TakesTheFalseEndRecordInTheComment) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_zip(dir / "c.pk3", {{"a.txt", "alpha"}}));
    std::vector<std::uint8_t> bytes = tools::read_fixture_bytes(dir / "c.pk3");
    ASSERT_TRUE(read_archive_crcs(MemorySource(bytes)).value().size() == 1);
    // A comment holding an end record of an empty archive (libzip refuses
    // such comments, so it is appended here).
    std::vector<std::uint8_t> comment = {'n', 'o', 't', 'e', 0x50, 0x4B, 0x05, 0x06};
    // The 18 zero bytes complete a 22-byte record after the signature. With "note" in front, the
    // comment is 26 bytes long and the false record ends exactly at the end of the file.
    comment.resize(comment.size() + 18, 0);
    // Sets the low byte of the real record's comment length. It must come before the insert, since
    // the position is counted from the current end.
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(comment.size());
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    ASSERT_TRUE(tools::write_fixture_bytes(dir / "c.pk3", bytes));
    auto crcs = read_archive_crcs(dir / "c.pk3");
    ASSERT_TRUE(crcs) << crcs.error().message();
    EXPECT_TRUE(crcs->empty());  // the false record declares no entry
}

TEST(PakArchive, LocalizedNames) {
    struct Case {
        std::string_view name;
        bool localized;
    } cases[] = {{"localized_english_iw07", true}, {"LOCALIZED_x", true}, {"localized_", true},
                 {"localizedx", false},            {"localize_d", false}, {"pak0", false}};
    // "localizedx" and "localize_d" are exactly 10 bytes long, so they pass the length test and
    // fail on the text; "pak0" is too short.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(is_localized_archive_name(c.name), c.localized);
    }
}

TEST(ScanPakArchives, PutsLocalizedArchivesLastAndSkipsUnreadable) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_zip(dir / "main/iw_00.iwd", {{"a", "a"}}));
    ASSERT_TRUE(tools::write_zip(dir / "main/localized_english_iw07.iwd", {{"b", "b"}}));
    // Its key "0LOCALIZEDX.IWD" sorts below "0LOCALIZED_ENGLISH_IW07.IWD", since X comes before
    // the underscore in ASCII. The listing therefore puts the localized archive first, and it is
    // the scan that moves it to the end.
    ASSERT_TRUE(tools::write_zip(dir / "main/localizedx.iwd", {{"c", "c"}}));
    ASSERT_TRUE(tools::write_zip(dir / "mod/localize_d.iwd", {{"d", "d"}}));
    ASSERT_TRUE(tools::write_fixture_file(dir / "mod/broken.iwd", "not an archive"));
    std::vector<std::filesystem::path> dirs = {dir / "main", dir / "mod"};
    std::vector<PakArchive> archives = scan_pak_archives(dirs, true);
    std::vector<std::string> names;
    for (const PakArchive& a : archives) names.push_back(a.dir_name + "/" + a.base_name);
    // The last search directory comes first, and the broken file leaves no gap in the result.
    EXPECT_EQ(names, (std::vector<std::string>{"mod/localize_d", "main/localizedx", "main/iw_00",
                                               "main/localized_english_iw07"}));
    EXPECT_TRUE(archives.back().localized);
    EXPECT_EQ(archives[2].crcs, std::vector<std::uint32_t>{crc_of("a")});
    EXPECT_EQ(archives[2].checksum, checksum_with_feed(archives[2].crcs, 0).checksum);
}

TEST(ArchiveSortKey, OrdersAsTheGameDoes) {
    EXPECT_EQ(archive_sort_key("MP_Custom.pk3", false), "zzcustom.pk3");
    EXPECT_EQ(archive_sort_key("Localized_English_Pak0.pk3", false), " english_pak0.pk3");
    EXPECT_EQ(archive_sort_key("pak1.PK3", false), "pak1.pk3");
    EXPECT_EQ(archive_sort_key("localized_french_iw00.iwd", true), "1LOCALIZED_FRENCH_IW00.IWD");
    EXPECT_EQ(archive_sort_key("localized_english_iw00.iwd", true), "0LOCALIZED_ENGLISH_IW00.IWD");
    // Both the colon and the backslash become a slash, and the key gets the "0" of an archive that
    // is not localized.
    EXPECT_EQ(archive_sort_key("iw_00:a\\b.iwd", true), "0IW_00/A/B.IWD");
}

TEST(ArchiveSortKey, LocalizedArchivesOfOtherLanguagesSortAfterTheRest) {
    std::vector<std::string> names = {"localized_french_iw01.iwd", "iw_07.iwd", "localized_english_iw00.iwd",
                                      "Localized_French_iw00.iwd", "iw_00.iwd", "localized_english_iw02.iwd"};
    // Sorts ascending, the reverse of list_archive_files, so the names at the end here are the
    // first in a real listing.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return archive_sort_key(a, true) < archive_sort_key(b, true);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"iw_00.iwd", "iw_07.iwd", "localized_english_iw00.iwd",
                                               "localized_english_iw02.iwd", "Localized_French_iw00.iwd",
                                               "localized_french_iw01.iwd"}));
    // Lower-case mode: map archives after every other name.
    EXPECT_EQ(archive_sort_key("MP_Harbor.pk3", false), "zzharbor.pk3");
    EXPECT_GT(archive_sort_key("MP_a.pk3", false), archive_sort_key("pak9.pk3", false));
    // The leading space of the localized key is below every letter.
    EXPECT_LT(archive_sort_key("localized_x.pk3", false), archive_sort_key("a.pk3", false));
}

TEST(VerifyPureChecksums, Cod2AndCod4Rule) {
    std::vector<std::uint32_t> server = {7, 9, 11};
    auto check = [&](std::vector<std::string_view> tokens, std::uint32_t feed) {
        return verify_pure_checksums(tokens, server, feed);
    };
    // With no checksums the count is 0, so the check value must equal the feed.
    EXPECT_TRUE(check({"cp", "@", "5"}, 5));
    EXPECT_FALSE(check({"cp", "@", "5"}, 4));
    EXPECT_FALSE(check({"cp", "@", "7", "9", "7", "3"}, 0));  // 7 repeats
    // 7 ^ 9 ^ count 2 with feed 0 is 12.
    EXPECT_TRUE(check({"cp", "@", "7", "9", "12"}, 0));
    // The check value is correct for 7 and 8, so the refusal comes from the membership test. The
    // temporary string lives until the end of the full expression, which keeps the view in the
    // token list valid during the call.
    EXPECT_FALSE(check({"cp", "@", "7", "8", std::to_string(7 ^ 8 ^ 2)}, 0));  // 8 is not the server's
    EXPECT_FALSE(check({"cp", "x", "5"}, 5));
    // An empty token has no first character to look at, so it must be refused without reading one.
    EXPECT_FALSE(check({"cp", "", "5"}, 5));
    EXPECT_FALSE(check({"cp", "@"}, 0));
}

TEST(VerifyPureChecksums, Cod1Rule) {
    PureCheckCod1 check;
    check.server_sums = {-5, 100};
    check.first_found = 1;
    check.first_sum = -5;
    check.second_found = 1;
    check.second_sum = 100;
    check.feed = 3;
    // The value works out as 3 ^ 0xFFFFFFFB ^ 100 ^ 2 = 0xFFFFFF9E, written as -98. The string has
    // to be a named variable because the token lists below hold views into it.
    std::string last = std::to_string(static_cast<std::int32_t>(3u ^ static_cast<std::uint32_t>(-5) ^ 100u ^ 2u));
    std::vector<std::string_view> good = {"cp", "-5", "100", "@", "-5", "100", last};
    EXPECT_TRUE(verify_pure_checksums_cod1(good, check));
    struct Case {
        std::string name;
        std::vector<std::string_view> tokens;
    } cases[] = {
        {"five tokens", {"cp", "-5", "100", "@", last}},
        {"token 1 with @", {"cp", "@-5", "100", "@", "-5", "100", last}},
        {"token 2 with @", {"cp", "-5", "@100", "@", "-5", "100", last}},
        {"token 3 without @", {"cp", "-5", "100", "x", "-5", "100", last}},
        {"wrong module sum", {"cp", "-6", "100", "@", "-5", "100", last}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verify_pure_checksums_cod1(c.tokens, check));
    }
    PureCheckCod1 no_module = check;
    // The tokens are the ones accepted above, so the cleared flag alone causes the refusal.
    no_module.second_found = 0;
    EXPECT_FALSE(verify_pure_checksums_cod1(good, no_module));
}

}  // namespace
}  // namespace brov::fs
