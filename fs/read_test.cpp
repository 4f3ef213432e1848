/*
 * Checks the readers against real files: the tests write archives and loose files into a temporary
 * directory, patch some archives so that a header lies, then mount the directory or open a file
 * directly. Results are judged by the returned bytes, the log text and the side effects on
 * `referenced`, `fake_checksum` and the thread's access log. Archives are written and patched
 * before mount() runs over them. Entries around the size cap are costly to build, so ReadCaps
 * makes them once and shares one set among its tests.
 */
#include "fs/read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "fs/asset_source.h"
#include "fs/fixture_testing.h"
#include "fs/mount_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_patch.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {
namespace {

using brov::testing::LogCapture;

namespace stdfs = std::filesystem;
using tools::ZipEntry;
using brov::testing::TempDir;

// The log tests below spell this value out as 67108864 and 67108865, so a change to the constant
// must change those strings too.
constexpr std::uint64_t CAP = GAME_FILE_READ_CAP;

// A file of `size` bytes that takes no disk space.
void sparse(const stdfs::path& path, std::uint64_t size) {
    stdfs::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary); }
    stdfs::resize_file(path, size);
}

// Returns null after recording a failure, because the ASSERT macros cannot be used in a function
// that returns a value. Callers therefore check the set before they use it.
std::unique_ptr<FileSet> mount(const stdfs::path& main) {
    auto r = testing::mount_pk3_fixture(main, std::nullopt, false);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return nullptr;
    }
    return std::move(*r);
}

// Finds the index by name so that tests do not depend on mount order; the same index selects the
// archive's mark in `referenced`. An unknown name records a failure and yields 0, so the test goes
// on.
std::size_t archive_index(const FileSet& fs, std::string_view base) {
    for (std::size_t i = 0; i < fs.archives.size(); ++i)
        if (fs.archives[i].base_name == base) return i;
    ADD_FAILURE() << "no archive " << base;
    return 0;
}

// ---------------------------------------------------------------------------
// The caps, on entries libzip deflated from zeros (a few kilobytes each).

class ReadCaps : public ::testing::Test {
protected:
    // Runs once for the suite, since each archive deflates about 64 MiB of zeros. A failed
    // ASSERT_TRUE leaves early with set_ still null, which is why the tests check set_ first.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        stdfs::path main = dir_->path() / "main";
        archive(main / "pak0.pk3", {{"big/exact.bin", std::string(CAP, '\0')}});
        archive(main / "pak1.pk3", {{"big/over.bin", std::string(CAP + 1, '\0')}});
        // The entry really holds CAP + 1 bytes while its header, once patched, declares 10. It
        // therefore passes a check of the declared size and can be caught only by counting the
        // bytes that come out.
        archive(main / "pak2.pk3", {{"big/liar.bin", std::string(CAP + 1, '\0')}});
        auto patched = tools::patch_zip_declared_size(main / "pak2.pk3", "big/liar.bin", 10);
        ASSERT_TRUE(patched) << patched.error().message();
        sparse(main / "loose/over.txt", CAP + 1);
        sparse(main / "loose/exact.txt", CAP);
        set_ = mount(main).release();
    }
    static void TearDownTestSuite() {
        // The set goes before the directory that holds its mounted files. Deleting a null pointer
        // does nothing, so an early exit from the setup is covered.
        delete set_;
        delete dir_;
    }
    static brov::testing::TempDir* dir_;
    static FileSet* set_;
};
brov::testing::TempDir* ReadCaps::dir_ = nullptr;
FileSet* ReadCaps::set_ = nullptr;

TEST_F(ReadCaps, AnEntryOfExactlyTheCapReadsIntoOneBufferOfItsDeclaredSize) {
    ASSERT_TRUE(set_);
    auto bytes = read_game_file_capped(*set_, "big/exact.bin");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), CAP);
    // Capacity is compared as well as size, because a buffer that had grown on the way could keep
    // spare room after being cut to the right size.
    EXPECT_EQ(bytes->capacity(), CAP);
}

TEST_F(ReadCaps, AnEntryDeclaringOneByteMoreIsRefusedBeforeReading) {
    ASSERT_TRUE(set_);
    LogCapture capture("fs_read.log", "trace");
    EXPECT_FALSE(read_game_file_capped(*set_, "Big/Over.bin"));
    EXPECT_NE(capture.text().find("Big/Over.bin: declared size 67108865 exceeds 67108864 bytes"), std::string::npos)
        << capture.text();
}

TEST_F(ReadCaps, AnEntryThatInflatesPastTheCapIsRefusedWhateverItDeclares) {
    ASSERT_TRUE(set_);
    LogCapture capture("fs_read.log", "trace");
    EXPECT_FALSE(read_game_file_capped(*set_, "big/liar.bin"));
    EXPECT_NE(capture.text().find("big/liar.bin: entry inflates past 67108864 bytes"), std::string::npos)
        << capture.text();
}

TEST_F(ReadCaps, ALooseFileOverTheCapIsRefusedWithItsDiskPath) {
    ASSERT_TRUE(set_);
    LogCapture capture("fs_read.log", "trace");
    EXPECT_FALSE(read_game_file_capped(*set_, "loose/over.txt"));
    std::string disk = (dir_->path() / "main/loose/over.txt").string();
    EXPECT_NE(capture.text().find(disk + ": past 67108864 bytes"), std::string::npos) << capture.text();

    auto exact = read_game_file_capped(*set_, "loose/exact.txt");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), CAP);
}

// ---------------------------------------------------------------------------
// Small reads.

TEST(Read, StoredAndDeflatedEntriesReadIntoBuffersOfTheirDeclaredSize) {
    brov::testing::TempDir game;
    std::string data;
    // The letters cycle from a to w, and 5000 is 217 cycles of 23 plus 9 letters. The text
    // deflates well, while neighbouring bytes still differ.
    for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 23);
    archive(game / "main/pak0.pk3", {{"stored.bin", data, false}, {"deflated.bin", data, true}});
    auto set = mount(game / "main");
    ASSERT_TRUE(set);
    for (std::string_view name : {"stored.bin", "deflated.bin"}) {
        SCOPED_TRACE(name);
        auto bytes = read_game_file_capped(*set, name);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(text_of(*bytes), data);
        EXPECT_EQ(bytes->capacity(), data.size());
    }
    EXPECT_FALSE(read_game_file_capped(*set, "missing.bin"));
    // This path names a file that exists on disk, so its absence cannot be the reason for the
    // refusal.
    EXPECT_FALSE(read_game_file_capped(*set, "../main/pak0.pk3"));
}

TEST(Read, AnEntryWhoseBytesDisagreeWithItsHeadersReadsAsNone) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"short.bin", std::string(100, 'q'), true}, {"ok.bin", "fine"}});
    // The header now declares 5 bytes for a stream of 100. The patch has to precede the mount so
    // that the set sees the changed header.
    ASSERT_TRUE(tools::patch_zip_declared_size(game / "main/pak0.pk3", "short.bin", 5));
    auto set = mount(game / "main");
    ASSERT_TRUE(set);
    EXPECT_FALSE(read_game_file_capped(*set, "short.bin"));
    auto ok = read_game_file_capped(*set, "ok.bin");
    ASSERT_TRUE(ok);
    EXPECT_EQ(text_of(*ok), "fine");
}

TEST(Read, OverlayShadowsTheArchiveAndMarksNothing) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"maps/mp/gametypes/dm.gsc", "archived"}});
    auto set = mount(game / "main");
    ASSERT_TRUE(set);
    set->overlay["maps/mp/gametypes/dm.gsc"] = {'n', 'e', 'w'};
    set->overlay["only/overlay.gsc"] = {'o'};
    set->overlay["big/overlay.gsc"] = std::vector<std::uint8_t>(10, 'b');

    auto log = std::make_shared<AccessLog>();
    AccessLogGuard guard(log);
    auto bytes = read_game_file_capped(*set, "Maps/MP/gametypes/dm.gsc");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(text_of(*bytes), "new");
    // Only pak0 is mounted, so index 0 is its mark. An overlay hit leaves both the mark and the
    // log alone, although the archive holds the same name.
    EXPECT_EQ(set->referenced.at(0).load(), 0);
    EXPECT_TRUE(log->paths().empty());

    EXPECT_FALSE(read_file_limited(*set, "big/overlay.gsc", 9, true));
    EXPECT_TRUE(read_file_limited(*set, "big/overlay.gsc", 10, true));

    // The query covers names held by the overlay alone, and the check of the mark after it shows
    // that asking does not count as a reference.
    EXPECT_TRUE(pk3_has_file(*set, "only/overlay.gsc"));
    EXPECT_TRUE(pk3_has_file(*set, "maps/mp/gametypes/dm.gsc"));
    EXPECT_FALSE(pk3_has_file(*set, "nothing.gsc"));
    EXPECT_EQ(set->referenced.at(0).load(), 0);

    // Marking by name reaches the archive even though the overlay would win a read of the same
    // name.
    mark_file_referenced(*set, "maps/mp/gametypes/dm.gsc");
    EXPECT_EQ(set->referenced.at(0).load(), 1);
    EXPECT_EQ(log->paths(), std::vector<std::string>{"maps/mp/gametypes/dm.gsc"});
}

TEST(Read, AnArchiveReadMarksAndNotesTheKeyEvenWhenTheReadFails) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"maps/mp/mp_harbor.bsp", std::string(200, 'm')}, {"x.cfg", "c"}});
    archive(game / "main/pak1.pk3", {{"other.bin", "o"}});
    // Declaring 3 bytes for 200 makes the read fail although the entry is found, so the checks
    // below show that finding it is enough for the mark.
    ASSERT_TRUE(tools::patch_zip_declared_size(game / "main/pak0.pk3", "maps/mp/mp_harbor.bsp", 3));
    auto set = mount(game / "main");
    ASSERT_TRUE(set);
    std::size_t pak0 = archive_index(*set, "pak0");
    std::size_t pak1 = archive_index(*set, "pak1");

    auto log = std::make_shared<AccessLog>();
    AccessLogGuard guard(log);
    EXPECT_FALSE(read_game_file_capped(*set, "MAPS/mp/mp_harbor.bsp"));
    EXPECT_EQ(set->referenced.at(pak0).load(), 1);
    EXPECT_EQ(set->referenced.at(pak1).load(), 0);
    EXPECT_EQ(log->paths(), std::vector<std::string>{"maps/mp/mp_harbor.bsp"});

    // Without the mark flag, and for a key that counts for no archive,
    // nothing is marked or noted.
    set->referenced.at(pak1).store(0);
    EXPECT_TRUE(read_file_limited(*set, "other.bin", CAP, false));
    EXPECT_EQ(set->referenced.at(pak1).load(), 0);
    set->referenced.at(pak0).store(0);
    EXPECT_TRUE(read_game_file_capped(*set, "x.cfg"));
    EXPECT_EQ(set->referenced.at(pak0).load(), 0);
    EXPECT_EQ(log->paths().size(), 1u);
}

TEST(Read, ATaintingLooseFileSetsTheFakeChecksumAndAnotherLeavesIt) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"a.txt", "a"}});
    loose(game / "main/maps/mp/loose.gsc", "script");
    loose(game / "main/server.cfg", "set x 1");
    auto set = mount(game / "main");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->pure_kind(), PureKind::Cod11);

    // A value outside the range 1 to 32768 that a tainting file produces, so a write by the .cfg
    // read would show.
    set->fake_checksum.store(0xDEADBEEF);
    auto cfg = read_game_file_capped(*set, "server.cfg");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(text_of(*cfg), "set x 1");
    EXPECT_EQ(set->fake_checksum.load(), 0xDEADBEEFu);

    // The sum may differ from read to read, so the range is tried repeatedly. The reset to 0 makes
    // a read that sets nothing fail the lower bound.
    for (int i = 0; i < 20; ++i) {
        set->fake_checksum.store(0);
        auto gsc = read_game_file_capped(*set, "maps/mp/loose.gsc");
        ASSERT_TRUE(gsc);
        EXPECT_EQ(text_of(*gsc), "script");
        std::uint32_t sum = set->fake_checksum.load();
        EXPECT_GE(sum, 1u);
        EXPECT_LE(sum, 32768u);
    }
}

TEST(Read, AThreadWithoutALogReadsWithNoEffectOnAnyLog) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"maps/a.bsp", "a"}});
    auto set = mount(game / "main");
    ASSERT_TRUE(set);
    auto other = std::make_shared<AccessLog>();
    // No AccessLogGuard is alive on this thread, so `other` exists but is not installed and has to
    // stay empty.
    ASSERT_EQ(current_access_log(), nullptr);
    EXPECT_TRUE(read_game_file_capped(*set, "maps/a.bsp"));
    EXPECT_TRUE(other->paths().empty());
    EXPECT_EQ(current_access_log(), nullptr);
}

// ---------------------------------------------------------------------------
// One entry of an unmounted archive.

TEST(ReadIwdEntry, FindsTheEntryByItsNormalisedName) {
    brov::testing::TempDir dir;
    stdfs::path iwd = dir / "iw_00.iwd";
    archive(iwd, {{"maps/mp/other.d3dbsp", "other"}, {"Maps\\MP\\mp_crash.d3dbsp", "crash"}, {"dup.txt", "one"}});
    LogCapture capture("fs_read.log", "trace");
    auto bytes = read_iwd_entry("maps/mp/mp_crash.d3dbsp", CAP, iwd);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(text_of(*bytes), "crash");
    EXPECT_FALSE(read_iwd_entry("maps/mp/none.d3dbsp", CAP, iwd));
    // The entry is 5 bytes long, so a limit of 4 refuses it and a limit of 5 admits it.
    EXPECT_FALSE(read_iwd_entry("maps/mp/mp_crash.d3dbsp", 4, iwd));
    EXPECT_TRUE(read_iwd_entry("maps/mp/mp_crash.d3dbsp", 5, iwd));
    EXPECT_FALSE(read_iwd_entry("maps/mp/mp_crash.d3dbsp", CAP, dir / "missing.iwd"));
    // A missing entry, an entry over the limit and a missing archive are ordinary outcomes here,
    // so none may log a warning.
    EXPECT_EQ(capture.text().find("WARN"), std::string::npos) << capture.text();
}

// ---------------------------------------------------------------------------
// Disk files.

TEST(OpenDiskFile, OpensRegularFilesBelowTwoGibibytesOnly) {
    brov::testing::TempDir dir;
    loose(dir / "plain.iwd", "hello");
    auto file = open_disk_file(dir / "plain.iwd");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5u);
    std::vector<std::uint8_t> got(5);
    ASSERT_TRUE(file->reader->read_exact(0, got));
    EXPECT_EQ(text_of(got), "hello");

    stdfs::create_directories(dir / "folder");
    EXPECT_FALSE(open_disk_file(dir / "folder"));
    EXPECT_FALSE(open_disk_file(dir / "missing"));

    // The limit is exclusive: a file of DISK_FILE_SIZE_LIMIT bytes is refused and one a byte
    // shorter opens.
    sparse(dir / "huge.iwd", DISK_FILE_SIZE_LIMIT);
    EXPECT_FALSE(open_disk_file(dir / "huge.iwd"));
    sparse(dir / "largest.iwd", DISK_FILE_SIZE_LIMIT - 1);
    auto largest = open_disk_file(dir / "largest.iwd");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size, DISK_FILE_SIZE_LIMIT - 1);

    stdfs::create_symlink(dir / "plain.iwd", dir / "link.iwd");
    EXPECT_FALSE(open_disk_file(dir / "link.iwd"));
}

TEST(Download, OnlySafeArchiveNamesUnderTheBaseOpen) {
    brov::testing::TempDir dir;
    stdfs::path base = dir / "base";
    loose(base / "usermaps/m/m.ff", "ff");
    loose(base / "X.IWD", "iwd");
    loose(base / "x.txt", "txt");
    // Real files lie outside the base so that the escaping names have something to hit; otherwise
    // the refusals could pass merely because nothing was there.
    loose(dir / "x.iwd", "outside");
    loose(dir / "outside/secret.iwd", "secret");
    stdfs::create_directories(base / "dir.iwd");
    stdfs::create_symlink(base / "X.IWD", base / "link.iwd");
    stdfs::create_directory_symlink(dir / "outside", base / "escape");

    EXPECT_TRUE(open_download_file_cod4(base, "usermaps/m/m.ff"));
    EXPECT_TRUE(open_download_file_cod4(base, "usermaps\\m\\m.ff"));
    auto upper = open_download_file_cod4(base, "X.IWD");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->size, 3u);

    EXPECT_FALSE(open_download_file_cod4(std::nullopt, "X.IWD"));
    // The list mixes two kinds of refusal. Names such as ../x.iwd, a:b.iwd and x.txt fail as text,
    // while dir.iwd, link.iwd, escape/secret.iwd and missing.iwd are well formed and fail only at
    // the file system.
    const std::vector<std::string> refused = {"../x.iwd",  "/x.iwd",   "\\x.iwd",          "a:b.iwd",
                                              "a\x01.iwd", "a\x7F.iwd", "a\n.iwd",           "x.txt",
                                              "dir.iwd",   "link.iwd", "escape/secret.iwd", "missing.iwd",
                                              "",          ".iwd/"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(open_download_file_cod4(base, name));
    }
}

TEST(Download, TheOpenerKeepsEveryFileUnderItsRoot) {
    brov::testing::TempDir dir;
    loose(dir / "root/a/file.pk3", "inside");
    loose(dir / "outside/secret.pk3", "secret");
    stdfs::create_directory_symlink(dir / "outside", dir / "root/a/escape");
    stdfs::create_symlink(dir / "outside/secret.pk3", dir / "root/a/link.pk3");
    // The root itself may be reached through a link.
    stdfs::create_directory_symlink(dir / "root", dir / "root_link");

    auto inside = open_download_file(dir / "root", "a/file.pk3");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->size, 6u);
    EXPECT_TRUE(open_download_file(dir / "root_link", "a/file.pk3"));
    EXPECT_FALSE(open_download_file(dir / "root", "a/escape/secret.pk3"));
    EXPECT_FALSE(open_download_file(dir / "root", "a/link.pk3"));
    EXPECT_FALSE(open_download_file(dir / "root", "a"));
    EXPECT_FALSE(open_download_file(dir / "root", ""));
    // Joining an absolute path with the filesystem operator / discards the left side, so this
    // argument would reach the outside file if it were simply appended to the root.
    EXPECT_FALSE(open_download_file(dir / "root", dir / "outside/secret.pk3"));
    EXPECT_FALSE(open_download_file(dir / "missing", "a/file.pk3"));
}

TEST(Download, PathsJoinTheSafeComponentsUnderTheBase) {
    // The directory /base need not exist, since only the joined path is compared. An empty `path`
    // means that the name has to be refused.
    struct Case {
        std::string_view name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"a/b.iwd", "/base/a/b.iwd"},  {"a\\b.FF", "/base/a/b.FF"}, {"a//./b.iwd", "/base/a/b.iwd"},
        {"a..b.iwd", std::nullopt},    {"b.iwdx", std::nullopt},    {"b.ff.txt", std::nullopt},
        {"C:b.iwd", std::nullopt},     {"./.iwd", "/base/.iwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = download_file_path("/base", c.name);
        if (!c.path) {
            EXPECT_FALSE(path);
        } else {
            ASSERT_TRUE(path);
            EXPECT_EQ(path->string(), *c.path);
        }
    }
}

}  // namespace
}  // namespace brov::fs
