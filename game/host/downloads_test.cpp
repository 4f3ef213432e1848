/*
 * Checks the download lookups against real files in a temporary directory, and the name list
 * against small access logs. The archive tests write zips, mount them and build a lookup over the
 * mounted set. They then compare its answer as text, either the size of the opened file or the
 * refusal's debug text. Because a found file is known only by its size, files that must be told
 * apart are given texts of different lengths.
 */
#include "game/host/downloads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cod1/archives.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::host {
namespace {

namespace stdfs = std::filesystem;
using engine::Cod1DownloadRefusal;
using engine::Cod1DownloadResult;
using brov::testing::TempDir;

// A fatal assertion needs a function returning void and leaves only this helper, so the calling
// test still runs on after a failed write.
void archive(const stdfs::path& path, const std::string& text) {
    auto st = tools::write_zip(path, {{"readme.txt", text}});
    ASSERT_TRUE(st) << st.error().message();
}

// This returns a value, so it cannot use a fatal assertion: it records the failure and returns
// null, and callers must check the result before using it.
std::shared_ptr<fs::FileSet> mount(const stdfs::path& main, const std::optional<stdfs::path>& extra = std::nullopt) {
    auto set = brov::cod1::mount_cod1(main, extra, false);
    if (!set) {
        ADD_FAILURE() << set.error().message();
        return nullptr;
    }
    return std::shared_ptr<fs::FileSet>(std::move(*set));
}

// The size of the file the lookup opened, or the refusal's debug text.
std::string outcome(const Cod1DownloadResult& result) {
    if (const auto* file = std::get_if<fs::DiskFile>(&result)) return "file " + std::to_string(file->size);
    return engine::refusal_debug_text(std::get<Cod1DownloadRefusal>(result));
}

// Must spell the size as `outcome` does, since the two strings are compared directly.
std::string size_text(const stdfs::path& path) { return "file " + std::to_string(stdfs::file_size(path)); }

// The refusal has its flag set to true, unlike the struct's default, so a "pure: true" answer
// shows that the lookup's own refusal was passed through.
ArchiveByNameLookup allowed(std::shared_ptr<fs::FileSet> files) {
    return ArchiveByNameLookup{std::move(files), true, Cod1DownloadRefusal{Cod1DownloadRefusal::Kind::Disabled, true},
                               &brov::cod1::cod1_protocol_1_1()};
}

TEST(ArchiveLookup, FindsAMountedArchiveByItsDisplayName) {
    TempDir game;
    archive(game / "main/pak0.pk3", "stock");
    archive(game / "main/mymod.pk3", "the mod's archive");
    auto files = mount(game / "main");
    ASSERT_TRUE(files);
    const ArchiveByNameLookup lookup = allowed(files);
    const std::string mod = size_text(game / "main/mymod.pk3");
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"main/mymod.pk3", mod},
        {"main/MyMod", mod},
        {"MAIN/mymod", mod},
        {"main/mymod.PK3", "NotFound"},  // only the lower-case suffix is dropped
        {"main/other", "NotFound"},
        {"mymod", "NotFound"},
        {".pk3", "NotFound"},
        {"", "NotFound"},
        // The stock archives stay with the game: refused as a disabled download.
        {"main/pak0", "Disabled { pure: true }"},
        {"main/PAK0.pk3", "Disabled { pure: true }"},
    };
    // Each name goes through the free function and the call operator, which must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(find_pak_by_name(lookup, c.name)), c.expected);
        EXPECT_EQ(outcome(lookup(c.name)), c.expected);
    }
}

TEST(ArchiveLookup, TheLaterOfTwoArchivesWithOneDisplayNameWins) {
    TempDir game;
    archive(game / "base/main/mymod.pk3", "first");
    archive(game / "extra/main/mymod.pk3", "the second, longer archive");
    auto files = mount(game / "base/main", game / "extra/main");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->archives.size(), 2u);
    // Both archives are shown as "main/mymod"; the answer must have the size of the one under
    // "extra", which was mounted second.
    EXPECT_EQ(outcome(find_pak_by_name(allowed(files), "main/mymod")), size_text(game / "extra/main/mymod.pk3"));
}

TEST(ArchiveLookup, RefusalsWithoutASwitchAFileSetOrAReadableFile) {
    TempDir game;
    archive(game / "main/mymod.pk3", "the mod's archive");
    archive(game / "main/gone.pk3", "removed after the mount");
    archive(game / "main/empty.pk3", "emptied after the mount");
    auto files = mount(game / "main");
    ASSERT_TRUE(files);
    // Done after the mount, so the set still lists both archives and the refusals below come from
    // opening them, not from a failed name match.
    stdfs::remove(game / "main/gone.pk3");
    stdfs::resize_file(game / "main/empty.pk3", 0);

    ArchiveByNameLookup off = allowed(files);
    off.allow = false;
    off.refusal = Cod1DownloadRefusal{Cod1DownloadRefusal::Kind::Disabled, false};
    EXPECT_EQ(outcome(find_pak_by_name(off, "main/mymod")), "Disabled { pure: false }");
    // No such archive exists, yet the answer is the refusal and not "NotFound", because the switch
    // is tested before the name is searched.
    EXPECT_EQ(outcome(find_pak_by_name(off, "main/nothing")), "Disabled { pure: false }");
    EXPECT_EQ(outcome(find_pak_by_name(allowed(nullptr), "main/mymod")), "NotFound");
    EXPECT_EQ(outcome(find_pak_by_name(allowed(files), "main/gone")), "NotFound");
    EXPECT_EQ(outcome(find_pak_by_name(allowed(files), "main/empty")), "NotFound");
}

TEST(ArchiveLookup, StockArchivesFollowTheRunningRelease) {
    TempDir game;
    archive(game / "main/pak0.pk3", "stock");
    archive(game / "uo/uomappack00.pk3", "stock for UO only");
    auto files = mount(game / "main", game / "uo");
    ASSERT_TRUE(files);
    ArchiveByNameLookup lookup = allowed(files);
    // The file set stays the same throughout; only the protocol changes, so it alone decides
    // whether the archive is served or refused.
    lookup.protocol = &brov::cod1::cod1_protocol_1_1();
    EXPECT_EQ(outcome(find_pak_by_name(lookup, "uo/uomappack00")), size_text(game / "uo/uomappack00.pk3"));
    lookup.protocol = &brov::cod1::cod1_protocol_uo();
    EXPECT_EQ(outcome(find_pak_by_name(lookup, "uo/uomappack00")), "Disabled { pure: true }");
}

TEST(IwdLookup, ReadsAServableIwdUnderTheFirstRootThatHasIt) {
    TempDir dir;
    dir.file("home/main/mod.iwd", "home copy");
    dir.file("base/main/mod.iwd", "the base copy");
    dir.file("base/main/only.iwd", "base only");
    const std::vector<std::string> servable = {"main/mod", "main/only"};
    // The lookup holds views of these strings, so they need names of their own; a temporary from
    // `string()` would be gone before the first call.
    const std::string home = (dir / "home").string();
    const std::string base = (dir / "base").string();
    const IwdFileLookup lookup{home, base, servable};
    auto from_home = download_file_lookup(lookup, "main\\mod.iwd");
    ASSERT_TRUE(from_home);
    // "home copy" has 9 bytes and "the base copy" 13, so 9 shows that the home root won. The
    // request was also written with a backslash, while the servable name has a slash.
    EXPECT_EQ(from_home->size, 9u);
    auto from_base = lookup("main/only.iwd");
    ASSERT_TRUE(from_base);
    // Also 9 bytes, but this name exists only under the base root, so it cannot be mistaken for
    // the home copy.
    EXPECT_EQ(from_base->size, 9u);
    EXPECT_FALSE(lookup("main/mod.pk3"));
    // This path leads from the home root to a file that does exist, so the empty answer comes from
    // refusing the path, not from a missing file.
    EXPECT_FALSE(lookup("../base/main/mod.iwd"));
    EXPECT_FALSE(lookup("main/missing.iwd"));
}

TEST(RecordedNames, DistinctInFirstSeenOrder) {
    fs::AccessLog log;
    for (const char* name : {"a", "b", "a", "c", "b"}) log.append(name);
    EXPECT_EQ(distinct_recorded_names(log), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(distinct_recorded_names(fs::AccessLog{}).empty());
    fs::AccessLog exact;
    // The two spellings differ only in case and both stay, while the repeated "Maps/X" is dropped.
    exact.append_all(std::vector<std::string>{"Maps/X", "maps/x", "Maps/X"});
    EXPECT_EQ(distinct_recorded_names(exact), (std::vector<std::string>{"Maps/X", "maps/x"}));
}

}  // namespace
}  // namespace brov::game::host
