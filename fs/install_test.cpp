/*
 * Checks the directory listing, game detection, case-blind lookup, the two readers and the UTF-8
 * replacement against files laid down in temporary directories or bytes held in memory. Where many
 * inputs share one check, a table of cases is looped over and SCOPED_TRACE names the row that
 * failed. The tests need a POSIX file system that keeps names differing only in case apart and
 * accepts names that are not UTF-8, since they create "Main" beside "MAIN", a name holding the
 * byte 0xff, and a named pipe.
 */
#include "fs/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::fs {
namespace {
namespace stdfs = std::filesystem;

using brov::testing::TempDir;

TEST(DetectGame, TellsTheGameFromTheTopLevel) {
    struct Case {
        const char* what;
        std::vector<std::string> dirs;
        std::vector<std::string> files;
        GameKind kind;
    };
    // The rows pin precedence as well as names: the first holds both a "zone" directory and
    // main/iw_00.iwd and must be Cod4, because detect_game tests the Cod4 signs before it uses the
    // .iwd result. The rows with a directory called iw3mp.exe or iw_00.iwd show that a right name
    // of the wrong type counts for nothing.
    const Case cases[] = {
        {"zone dir", {"zone", "main"}, {"main/iw_00.iwd"}, GameKind::Cod4},
        {"ZONE dir", {"ZONE"}, {}, GameKind::Cod4},
        {"IW3MP.EXE file", {}, {"IW3MP.EXE"}, GameKind::Cod4},
        {"iw3mp.exe directory", {"iw3mp.exe"}, {}, GameKind::Cod1},
        {"main iwd", {}, {"main/iw_00.iwd"}, GameKind::Cod2},
        {"MAIN/IW_00.IWD", {}, {"MAIN/IW_00.IWD"}, GameKind::Cod2},
        {"iwd directory", {"main/iw_00.iwd"}, {}, GameKind::Cod1},
        {"cod2mp_s.exe", {"main"}, {"cod2mp_s.exe"}, GameKind::Cod2},
        {"cod1 install", {"uo"}, {"main/pak0.pk3"}, GameKind::Cod1},
        {"empty", {}, {}, GameKind::Cod1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each row; with a shared one, the "zone" of the first row would
        // turn every later answer into Cod4.
        brov::testing::TempDir t;
        for (const auto& d : c.dirs) t.dir(d);
        for (const auto& f : c.files) t.file(f);
        EXPECT_EQ(detect_game(t.path()), c.kind);
    }
    // A directory that cannot be listed gives no entries, which detect_game answers with Cod1
    // before any other test.
    EXPECT_EQ(detect_game("/nonexistent/brov/install"), GameKind::Cod1);
}

// read_dir_entries takes the type from symlink_status, which does not follow the link, so `is_dir`
// stays false and the "zone" rule does not fire. find_entry_ignoring_case differs here: it follows
// links.
TEST(DetectGame, SymlinkedZoneIsNoDirectory) {
    brov::testing::TempDir t;
    t.dir("elsewhere");
    stdfs::create_directory_symlink(t.path() / "elsewhere", t.path() / "zone");
    EXPECT_EQ(detect_game(t.path()), GameKind::Cod1);
}

TEST(ReadDirEntries, NamesAreLowerCasedText) {
    brov::testing::TempDir t;
    t.file("MiXeD.Pk3");
    // The byte 0xff occurs in no valid UTF-8, so it must come back as U+FFFD, the bytes ef bf bd.
    t.file(std::string("bad\xff", 4));
    t.dir("Sub");
    auto entries = read_dir_entries(t.path());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.is_dir);
    // Listing order is up to the platform, so the result is sorted to match `want`, which is
    // written in byte order.
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, bool>> want = {
        {"bad\xef\xbf\xbd", false}, {"mixed.pk3", false}, {"sub", true}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(read_dir_entries(t.path() / "missing").empty());
}

TEST(FindEntryIgnoringCase, PrefersExactThenFirstSpelling) {
    brov::testing::TempDir t;
    t.dir("Main");
    t.dir("MAIN");
    t.file("zone");
    // No entry is spelt "main", so the byte-wise smallest match wins: "MAIN" sorts before "Main"
    // because 'A' (0x41) is less than 'a' (0x61).
    EXPECT_EQ(find_entry_ignoring_case(t.path(), "main", EntryKind::Directory), t.path() / "MAIN");
    EXPECT_EQ(find_entry_ignoring_case(t.path(), "Main", EntryKind::Directory), t.path() / "Main");
    EXPECT_EQ(find_entry_ignoring_case(t.path(), "ZONE", EntryKind::File), t.path() / "zone");
    // The exact name exists but is a file, so the kind test rejects it both in the direct lookup
    // and in the scan.
    EXPECT_FALSE(find_entry_ignoring_case(t.path(), "zone", EntryKind::Directory));
    EXPECT_FALSE(find_entry_ignoring_case(t.path(), "uo"));
    EXPECT_FALSE(find_entry_ignoring_case(t.path(), ".."));
    EXPECT_FALSE(find_entry_ignoring_case(t.path() / "missing", "main"));
}

TEST(ResolveIgnoringCase, WalksComponents) {
    brov::testing::TempDir t;
    t.file("Main/Maps/MP_Harbor.BSP");
    EXPECT_EQ(resolve_ignoring_case(t.path(), "main/maps/mp_harbor.bsp"), t.path() / "Main/Maps/MP_Harbor.BSP");
    // The empty component and "." drop out, leaving "main" and "MAPS"; `last_kind` applies to
    // "MAPS" only.
    EXPECT_EQ(resolve_ignoring_case(t.path(), "main//./MAPS", EntryKind::Directory), t.path() / "Main/Maps");
    // Refused although the path would lead to an existing directory: ".." ends the resolution
    // before the disk is looked at.
    EXPECT_FALSE(resolve_ignoring_case(t.path(), "main/../main/maps"));
    EXPECT_FALSE(resolve_ignoring_case(t.path(), "main/maps/mp_harbor.bsp/x"));
}

TEST(ReadDiskFile, ReadsRegularFilesOnly) {
    TempDir dir;
    { std::ofstream(dir / "a.txt", std::ios::binary) << std::string("x\0y", 3); }
    stdfs::create_directories(dir / "sub");
    // Nobody writes to this pipe, so a plain blocking open would hang the test; read_disk_file has
    // to turn it down by its type first.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto bytes = read_disk_file(dir / "a.txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("x\0y", 3));
    struct Case {
        stdfs::path path;
        std::string error;
    } cases[] = {
        {dir / "missing", "No such file or directory (os error 2)"},
        {dir / "sub", "Is a directory (os error 21)"},
        {dir / "pipe", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = read_disk_file(c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
}

TEST(ReadStreamRest, ReadsFromWhereTheStreamIs) {
    // Lengths about the first block's, of a stream that seeks and of one
    // whose size is unknown.
    std::string text(70000, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 breaks that period, so a block stored at
    // the wrong offset shows up as a difference.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    // 65536 is the first buffer size when the length is unknown. At exactly that length the first
    // read fills the buffer, it doubles to 131072, and the second read ends with no bytes; one
    // less and one more test either side.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                               std::size_t{65537}, text.size()}) {
        SCOPED_TRACE(length);
        const std::string whole = text.substr(0, length);
        std::istringstream seeking(whole);
        // Taking one byte first puts the start at 1, so the reader must seek back there and not to
        // 0. An empty stream is left alone, as get() would set its fail bit.
        if (length > 0) seeking.get();
        EXPECT_EQ(read_stream_rest(seeking), whole.substr(length > 0 ? 1 : 0));
        EXPECT_FALSE(seeking.bad());
        std::stringbuf buffer(whole);
        // Only the reading hooks are overridden. The seek functions of std::streambuf then report
        // failure, tellg() gives -1, and read_stream_rest takes its path for an unknown size.
        struct NoSeek : std::streambuf {
            explicit NoSeek(std::streambuf* from) : from_(from) {}
            int_type underflow() override { return from_->sgetc(); }
            int_type uflow() override { return from_->sbumpc(); }
            std::streambuf* from_;
        } no_seek(&buffer);
        std::istream unsized(&no_seek);
        EXPECT_EQ(read_stream_rest(unsized), whole);
        EXPECT_FALSE(unsized.bad());
    }
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string R = "\xef\xbf\xbd";
    // The number of replacements matters. e2 82 is a valid beginning of a longer sequence and
    // collapses into one, while ed a0 80 gives three: a0 may not follow ed, so each byte is
    // invalid by itself.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xff\xfe", R + R},
        {"a\xc3\xa9z", "a\xc3\xa9z"},
        {"\xe2\x82", R},            // truncated three-byte sequence
        {"\xe2\x82x", R + "x"},
        {"\xed\xa0\x80", R + R + R}, // surrogate
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xc0\xaf", R + R},         // overlong
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(utf8_lossy(c.in), c.out);
    }
}

}  // namespace
}  // namespace brov::fs
