/*
 * Checks the offhand class words, the action slot error and the weapon file cache. The cache tests
 * write a real archive into a temporary directory, mount it and look weapons up by name, comparing
 * entry pointers to tell a hit from a new load.
 */
#include "game/host/weapons.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/mount_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::host {
namespace {

TEST(OffhandClass, FromTheFilesValue) {
    struct Case {
        std::optional<std::string_view> value;
        std::uint32_t expected;
    };
    // Only the outer white space is dropped and the whole phrase has to match, so "smoke" alone
    // gives 0 while " SMOKE GRENADE " gives 2.
    const Case cases[] = {
        {std::nullopt, 0},       {"none", 0},          {" SMOKE GRENADE ", 2}, {"smoke", 0},
        {"Frag Grenade", 1},     {"\tfrag grenade\n", 1}, {"flash grenade", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        EXPECT_EQ(offhand_class_from_name(c.value), c.expected);
    }
}

TEST(SetActionSlot, TheUnknownWeaponError) {
    const gsc::VmError e = set_action_slot_weapon_arg();
    EXPECT_EQ(e.kind(), gsc::VmErrorKind::Custom);
    EXPECT_EQ(e.text(), "Unknown weapon name given to setActionSlot.\n");
    // The count includes the line break at the end, which is part of the text.
    EXPECT_EQ(e.text().size(), 44u);
}

// Writes two weapons into one archive and mounts it. The constructor can't use ASSERT, which
// returns from the function, so a failed mount leaves the set null and each test checks it first.
// The directory is declared before the set, so the set is released before the directory goes.
struct WeaponFiles {
    WeaponFiles() {
        const std::string rifle = tools::weapon_file_text(
            {{"displayName", "Rifle"}, {"clipSize", "5"}, {"offhandClass", "None"}, {"damage", "100"}});
        const std::string smoke = tools::weapon_file_text({{"offhandClass", "Smoke Grenade"}});
        EXPECT_TRUE(tools::write_weapon_pk3(dir.path() / "main" / "pak0.pk3",
                                            {{"rifle_mp", rifle}, {"smoke_mp", smoke}}));
        files = mount();
    }
    // Each call gives a separate file set over the same directory, which lets a test change the
    // set while the files stay equal.
    std::shared_ptr<fs::FileSet> mount() {
        auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
        return mounted ? std::shared_ptr<fs::FileSet>(std::move(*mounted)) : nullptr;
    }
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
};

TEST(WeaponDefCached, KeepsTheRawKeysAndReturnsTheSameEntryOnAHit) {
    WeaponFiles f;
    ASSERT_TRUE(f.files);
    WeaponDefCache cache;
    auto rifle = weapon_def_cached(cache, f.files, "rifle_mp");
    ASSERT_TRUE(rifle);
    const std::string* clip = rifle->raw_keys.find("clipSize");
    ASSERT_TRUE(clip);
    EXPECT_EQ(*clip, "5");
    EXPECT_EQ(rifle->definition.displayName, "Rifle");
    auto smoke = weapon_def_cached(cache, f.files, "smoke_mp");
    ASSERT_TRUE(smoke);
    const std::string* offhand = smoke->raw_keys.find("offhandClass");
    ASSERT_TRUE(offhand);
    EXPECT_EQ(offhand_class_from_name(*offhand), 2u);
    EXPECT_EQ(weapon_def_cached(cache, f.files, "rifle_mp"), rifle);
    EXPECT_EQ(cache.entries.size(), 2u);
}

TEST(WeaponDefCached, EveryHitMarksTheArchiveReferencedAgain) {
    WeaponFiles f;
    ASSERT_TRUE(f.files);
    WeaponDefCache cache;
    ASSERT_TRUE(weapon_def_cached(cache, f.files, "rifle_mp"));
    for (int hit = 0; hit < 2; ++hit) {
        SCOPED_TRACE(hit);
        // The reset brings the mark back to 0, so the 1 found after the lookup can only come from
        // the cache hit.
        fs::reset_for_level(*f.files);
        ASSERT_EQ(f.files->referenced.at(0).load(), 0);
        auto log = std::make_shared<fs::AccessLog>();
        {
            fs::AccessLogGuard guard(log);
            ASSERT_TRUE(weapon_def_cached(cache, f.files, "rifle_mp"));
        }
        EXPECT_EQ(f.files->referenced.at(0).load(), 1);
        EXPECT_EQ(log->paths(), std::vector<std::string>{"weapons/mp/rifle_mp"});
    }
}

TEST(WeaponDefCached, AnotherFileSetEmptiesTheCacheAndAnUnloadableFileCachesNothing) {
    WeaponFiles f;
    ASSERT_TRUE(f.files);
    WeaponDefCache cache;
    auto first = weapon_def_cached(cache, f.files, "rifle_mp");
    ASSERT_TRUE(first);
    EXPECT_FALSE(weapon_def_cached(cache, f.files, "missing_mp"));
    EXPECT_EQ(cache.entries.size(), 1u);

    std::shared_ptr<fs::FileSet> other = f.mount();
    ASSERT_TRUE(other);
    // The lookup fails, yet the rifle entry of the old set is gone: the cache is emptied before
    // the file is tried.
    EXPECT_FALSE(weapon_def_cached(cache, other, "missing_mp"));
    EXPECT_TRUE(cache.entries.empty());
    auto again = weapon_def_cached(cache, other, "rifle_mp");
    ASSERT_TRUE(again);
    // The first entry is still held here, so its address can't be reused and different pointers do
    // mean a second load.
    EXPECT_NE(again, first);
}

}  // namespace
}  // namespace brov::game::host
