/*
 * Checks the per-thread access log, the file set as seen through `FileSetSource`, and the shared
 * listing filters. The file set cases write small archives into a temporary directory, mount them
 * and ask through the source, so mounting, key folding and listing run together. The log cases
 * work on the slot of the thread that runs them and leave it empty again, which the first case
 * asserts before it starts.
 */
#include "fs/asset_source.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "fs/asset_source_testing.h"
#include "fs/fixture_testing.h"
#include "fs/mount_testing.h"
#include "fs/read.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {
namespace {

namespace stdfs = std::filesystem;
using tools::ZipEntry;
using brov::testing::TempDir;

// A failed mount is recorded and turned into null, because gtest's fatal assertions need a
// function returning void; callers assert on the pointer before using it.
std::shared_ptr<FileSet> mount_pk3(const stdfs::path& main) {
    auto r = testing::mount_pk3_fixture(main, std::nullopt, false);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return nullptr;
    }
    return std::shared_ptr<FileSet>(std::move(*r));
}

// ---------------------------------------------------------------------------
// The thread's access log.

TEST(AccessLogSlot, StepsNestAndEachRestoresWhatItFoundAlsoOnFailure) {
    ASSERT_EQ(current_access_log(), nullptr);
    auto a = std::make_shared<AccessLog>();
    auto b = std::make_shared<AccessLog>();
    {
        AccessLogGuard outer(a);
        note_file_access("one");
        try {
            // The throw unwinds this guard before the handler runs, so the slot holds `a` again
            // right after the catch.
            AccessLogGuard inner(b);
            note_file_access("two");
            throw std::runtime_error("the step failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(current_access_log(), a);
        {
            // A null log switches recording off for the scope: "lost" must reach neither list, and
            // `a` must be back in time for "three".
            AccessLogGuard none(nullptr);
            EXPECT_EQ(current_access_log(), nullptr);
            note_file_access("lost");
        }
        note_file_access("three");
    }
    EXPECT_EQ(current_access_log(), nullptr);
    EXPECT_EQ(a->paths(), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(b->paths(), std::vector<std::string>{"two"});

    SharedAccessLog saved = install_access_log(b);
    EXPECT_EQ(saved, nullptr);
    // Two owners: the local `b` and the slot. The inner guard's reference is gone, and restoring
    // the null value drops the slot's.
    EXPECT_EQ(b.use_count(), 2);
    restore_access_log(saved);
    EXPECT_EQ(b.use_count(), 1);

    const std::vector<std::string> more = {"x", "y"};
    record_file_access(*a, more);
    EXPECT_EQ(a->paths(), (std::vector<std::string>{"one", "three", "x", "y"}));
}

TEST(AccessLogSlot, EachThreadHasItsOwnSlot) {
    auto log = std::make_shared<AccessLog>();
    AccessLogGuard guard(log);
    // Starts non-null, so the null expected below shows that the new thread really read an empty
    // slot of its own.
    SharedAccessLog seen_there = log;
    std::thread([&] {
        seen_there = current_access_log();
        note_file_access("elsewhere");
    }).join();
    EXPECT_EQ(seen_there, nullptr);
    EXPECT_TRUE(log->paths().empty());
}

// ---------------------------------------------------------------------------
// Listings and kinds.

TEST(FileSetListing, ListFilesByExtensionNormalisesItsArguments) {
    brov::testing::TempDir game;
    // `maps/mpx/e.gsc` catches a prefix taken without its closing slash, and the mixed-case entry
    // must come back folded.
    archive(game / "main/pak0.pk3",
            {{"maps/mp/a.gsc", "a"}, {"Maps/MP/B.GSC", "b"}, {"maps/mp/sub/c.gsc", "c"}, {"maps/mp/d.txt", "d"},
             {"maps/mpx/e.gsc", "e"}, {"top.cfg", "t"}});
    auto files = mount_pk3(game / "main");
    ASSERT_TRUE(files);
    const std::vector<std::string> gsc = {"maps/mp/a.gsc", "maps/mp/b.gsc", "maps/mp/sub/c.gsc"};
    EXPECT_EQ(list_files_by_extension(*files, "maps/mp/", ".GSC"), gsc);
    EXPECT_EQ(list_files_by_extension(*files, "maps/mp", ".gsc"), gsc);
    EXPECT_EQ(list_files_by_extension(*files, "MAPS/MP//", "gsc"), gsc);
    // Nothing but slashes leaves an empty prefix, so all six entries are listed.
    EXPECT_EQ(list_files_by_extension(*files, "///", ""), list_game_files(*files, ""));
    EXPECT_EQ(list_files_by_extension(*files, "///", "").size(), 6u);

    FileSetSource source(files);
    EXPECT_EQ(source.list_files("maps/mp", ".gsc"), gsc);
    EXPECT_EQ(source.game_kind(), GameKind::Cod1);
    EXPECT_TRUE(source.has_file("MAPS/MP/a.gsc"));
    EXPECT_EQ(&source.asset_store(), &files->asset_store);
    EXPECT_FALSE(source.xmodel_by_name("a"));
    EXPECT_FALSE(source.xanim_by_name("a"));
}

TEST(FileSetListing, AnIwdFileSetIsCod2) {
    brov::testing::TempDir game;
    archive(game / "main/iw_00.iwd", {{"maps/mp/a.gsc", "a"}});
    auto r = mount_game_dir(game / "main", std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    FileSetSource source(std::shared_ptr<FileSet>(std::move(*r)));
    EXPECT_EQ(source.game_kind(), GameKind::Cod2);
    auto bytes = source.read_file("maps/mp/a.gsc");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 1u);
}

// Returns its list whatever the arguments, so the cases below see the effect of the directory
// filter alone.
class ListedSource final : public testing::AssetSourceTesting {
public:
    explicit ListedSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    GameKind game_kind() const override { return GameKind::Cod4; }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view) const override { return std::nullopt; }
    bool has_file(std::string_view) const override { return false; }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return paths_; }
    AssetStore& asset_store() const override { return store_; }

private:
    std::vector<std::string> paths_;
    mutable AssetStore store_;
};

TEST(DefaultListDir, KeepsOnlyFilesDirectlyInTheDirectory) {
    // `maps//c.gsc` counts as direct: slashes right after the directory are skipped before looking
    // for another one, while `mp/b.gsc` still holds one.
    ListedSource source({"maps/a.gsc", "maps/mp/b.gsc", "maps//c.gsc"});
    EXPECT_EQ(source.list_dir("maps", ".gsc"), (std::vector<std::string>{"maps/a.gsc", "maps//c.gsc"}));
    EXPECT_EQ(source.list_dir("maps///", ".gsc"), (std::vector<std::string>{"maps/a.gsc", "maps//c.gsc"}));
    // "b.GSC" fails the byte comparison; a text equal to the suffix is kept.
    EXPECT_EQ(retain_with_suffix({"a.gsc", "b.GSC", "gsc", "c.txt"}, "gsc"),
              (std::vector<std::string>{"a.gsc", "gsc"}));
    EXPECT_EQ(retain_with_suffix({"a", "b"}, "").size(), 2u);
}

}  // namespace
}  // namespace brov::fs
