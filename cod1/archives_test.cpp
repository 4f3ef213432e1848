/*
 * Checks the release choice, the stock names, the purity rules and the pure checksums of the CoD1
 * archive code. Some tests pass archive records built in memory straight to the rules, which lets
 * them set any checksum. Others write real zip files into a temporary directory and mount them, so
 * that scanning, order and module lookup take part as well. The checksum tests compute their
 * expected sums with the same `pak_pure_checksum` the code calls, so they prove which archives are
 * chosen and in what order, not the checksum algorithm.
 */
#include "cod1/archives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/pak_checksum.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::cod1 {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::LogCapture;
using brov::testing::TempDir;
using fs::FileSet;
using fs::PakArchive;
using fs::PureCheckCod1;

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test carries on and fails again at its mount or its later checks.
void archive(const stdfs::path& path, std::vector<tools::ZipEntry> entries) {
    auto st = tools::write_zip(path, entries);
    ASSERT_TRUE(st) << st.error().message();
}

// Gives null after recording the failure, so a caller has to ASSERT the pointer before using it.
std::unique_ptr<FileSet> must(Result<std::unique_ptr<FileSet>> r) {
    if (!r) ADD_FAILURE() << r.error().message();
    return r ? std::move(*r) : nullptr;
}

// Describes an archive without creating a file. The path is built first because `dir` and `base`
// are moved from on the lines after it.
PakArchive pak(std::string dir, std::string base, std::uint32_t checksum = 0) {
    PakArchive a;
    a.path = stdfs::path("/install") / dir / (base + ".pk3");
    a.dir_name = std::move(dir);
    a.base_name = std::move(base);
    a.checksum = checksum;
    return a;
}

// The last two cases show that names compare exactly: "Uo" is not "uo" and "PAK0" is not "pak0",
// so both fall through to 1.1 although the rest of the record would match.
TEST(Cod1Archives, ReleaseFromTheArchives) {
    struct Case {
        std::string name;
        std::vector<PakArchive> archives;
        std::int32_t protocol;
    } cases[] = {
        {"uo pak", {pak("main", "pak0", 0x3E792763), pak("uo", "pakuo00")}, 22},
        {"1.5 pak0", {pak("main", "pak0", 0x3E792763)}, 6},
        {"other pak0", {pak("main", "pak0", 0x12345678)}, 1},
        {"Uo case", {pak("Uo", "pakuo00")}, 1},
        {"PAK0 case", {pak("main", "PAK0", 0x3E792763)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cod1_protocol_of_archives(c.archives).number, c.protocol);
    }
}

TEST(Cod1Archives, PureKindOfAMount) {
    TempDir game;
    // A small zip made here does not have the 1.5 checksum, so its pak0 reads as release 1.1.
    archive(game / "main/pak0.pk3", {{"a.txt", "a"}});
    auto set = must(mount_cod1(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->pure_kind(), PureKind::Cod11);
}

// The same file name can be stock in one release and not in another: pak9 is dropped under 1.1 but
// kept under 1.5. Without vanilla mode nothing is dropped, so mymod still counts.
TEST(Cod1Archives, RulesGivePurityByRelease) {
    struct Case {
        std::string name;
        std::vector<PakArchive> archives;
        bool vanilla;
        PureKind kind;
        std::size_t kept;
    } cases[] = {
        {"1.1", {pak("main", "pak0"), pak("main", "mymod")}, false, PureKind::Cod11, 2},
        {"1.5", {pak("main", "pak0", 0x3E792763), pak("main", "mymod")}, false, PureKind::Cod15, 2},
        {"uo", {pak("uo", "pakuo00"), pak("main", "mymod")}, false, PureKind::Cod15, 2},
        {"vanilla 1.1", {pak("main", "pak0"), pak("main", "mymod"), pak("main", "pak9")}, true, PureKind::Vanilla, 1},
        {"vanilla 1.5", {pak("main", "pak0", 0x3E792763), pak("main", "pak9")}, true, PureKind::Vanilla, 2},
    };
    // The loop variable is a mutable reference because the rules edit the vector in place; the
    // size check is meaningful only after the call above it.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cod1_pk3_rules(c.archives, c.vanilla), c.kind);
        EXPECT_EQ(c.archives.size(), c.kept);
    }
}

TEST(Cod1Archives, VanillaKeepsStockArchives) {
    TempDir game;
    archive(game / "main/pak0.pk3", {{"a.txt", "a"}});
    archive(game / "main/mp_custom.pk3", {{"b.txt", "b"}});
    archive(game / "main/localized_english_pak1.pk3", {{"c.txt", "c"}});
    archive(game / "uo/pakuo00.pk3", {{"d.txt", "d"}});
    archive(game / "uo/uomappack00.pk3", {{"e.txt", "e"}});
    archive(game / "fsgame/mod.pk3", {{"f.txt", "f"}});
    // The capture has to exist before the mount, since the skip messages are written while
    // mounting.
    LogCapture capture("cod1_archives.log", "trace");
    // Mounting "uo" also brings in the archives of "main", and pakuo00 makes the set UO, which is
    // what lets uomappack00 stay.
    auto set = must(mount_cod1(game / "uo", game / "fsgame", true));
    ASSERT_TRUE(set);
    std::vector<std::string> names;
    for (const PakArchive& a : set->archives) names.push_back(a.dir_name + "/" + a.base_name);
    // The comparison covers order as well as membership: the localized archive comes before pak0,
    // and "main" comes before "uo".
    EXPECT_EQ(names, (std::vector<std::string>{"main/localized_english_pak1", "main/pak0", "uo/pakuo00",
                                               "uo/uomappack00"}));
    std::string text = capture.text();
    EXPECT_NE(text.find("vanilla: skipping " + (game / "main/mp_custom.pk3").string()), std::string::npos);
    // The extra directory is passed over as a whole, so its mod.pk3 never appears among the names
    // above.
    EXPECT_NE(text.find("vanilla: not searching " + (game / "fsgame").string()), std::string::npos);

    // uomappack00 is stock for UO only.
    EXPECT_TRUE(is_stock_archive_cod1(pak("uo", "UOmappack00"), cod1_protocol_uo()));
    EXPECT_FALSE(is_stock_archive_cod1(pak("main", "uomappack00"), cod1_protocol_1_5()));
    EXPECT_TRUE(find_pak_name("MAIN\\MP_BIN", cod1_protocol_1_1()));
    EXPECT_TRUE(find_pak_name("main/pak8", cod1_protocol_1_1()));
    EXPECT_FALSE(find_pak_name("main/pak9", cod1_protocol_1_1()));
    EXPECT_TRUE(find_pak_name("main/pak9", cod1_protocol_1_5()));
    EXPECT_FALSE(find_pak_name("main", cod1_protocol_1_1()));
    EXPECT_FALSE(find_pak_name("main/", cod1_protocol_1_1()));
}

// Builds by hand the check that a level would use, for an install whose single archive holds the
// client-game module but no user-interface module. The report is then judged twice, with only
// `second_found` changed between the calls, so that flag alone decides the outcome.
TEST(Cod1Archives, Cod1ModuleInNoArchiveRefuses) {
    TempDir game;
    archive(game / "main/pak0.pk3", {{"cgame_mp_x86.dll", "cg"}});
    auto set = must(mount_cod1(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    const Cod1Protocol& protocol = cod1_protocol_of_archives(set->archives);
    std::uint32_t feed = 77;
    PureCheckCod1 check;
    check.feed = static_cast<std::int32_t>(feed);
    // Counts down with an unsigned index: the test compares before decrementing, so the body sees
    // size - 1 down to 0 and an empty set runs no pass.
    for (std::size_t i = set->archives.size(); i-- > 0;)
        check.server_sums.push_back(static_cast<std::int32_t>(pak_pure_checksum(set->archives[i], feed)));
    const PakArchive* cgame = archive_of_path(*set, protocol.cgame_module);
    const PakArchive* ui = archive_of_path(*set, protocol.ui_module);
    ASSERT_NE(cgame, nullptr);
    EXPECT_EQ(ui, nullptr);
    check.first_found = 1;
    check.first_sum = static_cast<std::int32_t>(pak_pure_checksum(*cgame, feed));
    check.second_found = ui ? 1 : 0;
    // The only archive also serves the client-game module, so this one sum stands both in the
    // module's place and in the list after "@".
    std::string sum = std::to_string(check.server_sums[0]);
    // The closing token is the feed xor the one listed checksum xor 1, printed as a signed number
    // like the others.
    std::string last = std::to_string(static_cast<std::int32_t>(feed ^ pak_pure_checksum(*cgame, feed) ^ 1u));
    std::vector<std::string_view> tokens = {"cp", sum, "0", "@", sum, last};
    EXPECT_FALSE(verify_pure_checksums_cod1(tokens, check));
    check.second_found = 1;  // with both modules the same report passes
    EXPECT_TRUE(verify_pure_checksums_cod1(tokens, check));
}

TEST(Cod1Archives, PureChecksumsSkipLocalizedArchivesButFindTheirModules) {
    TempDir game;
    archive(game / "main/pak0.pk3", {{"cgame_mp_x86.dll", "cg"}});
    archive(game / "main/pak1.pk3", {{"maps/mp/x.bsp", "map"}});
    // The user-interface module sits only in the localized archive, so finding it shows that the
    // module lookup does not skip what the checksum list skips.
    archive(game / "main/localized_english_pak0.pk3", {{"ui_mp_x86.dll", "ui"}});
    auto set = must(mount_cod1(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    // A negative feed exercises the conversion to the unsigned key.
    const std::int32_t feed = -5;
    const std::uint32_t key = static_cast<std::uint32_t>(feed);

    const PureCheckCod1 check = pure_checksums_cod1(*set, feed, cod1_protocol_1_1());
    std::vector<std::int32_t> sums;
    for (std::size_t i = set->archives.size(); i-- > 0;) {
        if (!set->archives[i].localized) sums.push_back(static_cast<std::int32_t>(pak_pure_checksum(set->archives[i], key)));
    }
    // Three archives are mounted and one is localized, which leaves two sums.
    EXPECT_EQ(sums.size(), 2u);
    EXPECT_EQ(check.server_sums, sums);
    EXPECT_EQ(check.feed, feed);
    EXPECT_EQ(check.first_found, 1u);
    EXPECT_EQ(check.first_sum, static_cast<std::int32_t>(pak_pure_checksum(*archive_of_path(*set, "cgame_mp_x86.dll"), key)));
    EXPECT_EQ(check.second_found, 1u);
    EXPECT_EQ(check.second_sum, static_cast<std::int32_t>(pak_pure_checksum(*archive_of_path(*set, "ui_mp_x86.dll"), key)));

    // UO looks for its own module names, which these archives do not hold.
    const PureCheckCod1 uo = pure_checksums_cod1(*set, feed, cod1_protocol_uo());
    EXPECT_EQ(uo.server_sums, sums);
    EXPECT_EQ(uo.first_found, 0u);
    EXPECT_EQ(uo.second_found, 0u);
}

// Calls the name test directly, without UO's extra uomappack00 rule. A directory counts only for
// protocols that list it, so "uo/pak0" fails under 1.1, and a suffix must match whole, so "pak00"
// is not taken for "pak0".
TEST(StockArchives, NamesOfEachRelease) {
    struct Case {
        // Held as a pointer to what the protocol functions return by reference, so those objects
        // have to outlive the table.
        const Cod1Protocol* version;
        const char* name;
        bool stock;
    };
    const Case cases[] = {
        {&cod1_protocol_1_1(), "MAIN\\MP_BIN", true},
        {&cod1_protocol_1_1(), "main", false},
        {&cod1_protocol_1_1(), "main/", false},
        {&cod1_protocol_1_1(), "main/pak0", true},
        {&cod1_protocol_1_1(), "main/pak9", false},
        {&cod1_protocol_1_1(), "main/pak00", false},
        {&cod1_protocol_1_1(), "main/localized_english_pak1", true},
        {&cod1_protocol_1_1(), "main/mymod", false},
        {&cod1_protocol_1_1(), "uo/pak0", false},
        {&cod1_protocol_1_5(), "main/pakb", true},
        {&cod1_protocol_uo(), "uo/pakuo03", true},
        {&cod1_protocol_uo(), "UO/localized_german_pakuo1", true},
        {&cod1_protocol_uo(), "mods/pak0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_pak_name(c.name, *c.version), c.stock);
    }
}

}  // namespace
}  // namespace brov::cod1
