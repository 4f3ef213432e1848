/*
 * Checks which holder serves a name when zones, archives and a mod folder overlap, and how names
 * are matched and listed. The fixture writes a small game directory and mounts it, while zones are
 * plain in-memory lists, so a test sets their content and priority freely. File texts name their
 * origin ("mod dm", "zone dm"), so a read shows at once who answered. The last tests cover the
 * zone source's kept assets and the builder over a written install.
 */
#include "cod4/sources.h"

#include <gtest/gtest.h>

#include "cod4/install.h"
#include "fs/read.h"
#include "world/xmodel_load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::cod4 {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::TempDir;

// A loaded zone as a plain list of raw files.
class RawFileList final : public ZoneRawFiles {
public:
    RawFileList(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [name, text] : files) files_.emplace_back(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::size_t raw_file_count() const override { return files_.size(); }
    // `at` throws for an index out of range. The name and bytes returned view `files_`, which does
    // not change after construction, so they hold as long as the list does.
    ZoneRawFile raw_file(std::size_t index) const override {
        const auto& [name, bytes] = files_.at(index);
        return {name, bytes};
    }

private:
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
};

std::shared_ptr<const ZoneRawFiles> zone(std::initializer_list<std::pair<std::string, std::string>> files) {
    return std::make_shared<RawFileList>(files);
}

// The marker keeps a missing file apart from an empty one, which gives an empty string.
std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

class Cod4Files : public ::testing::Test {
protected:
    void SetUp() override {
        stdfs::create_directories(game_ / "zone");
        ASSERT_TRUE(tools::write_zip(game_ / "main/iw_00.iwd",
                                                 {{"maps/mp/iwd.gsc", "iwd"}, {"maps/mp/both.gsc", "iwd both"}}));
        ASSERT_TRUE(tools::write_fixture_file(game_ / "mods/m/maps/mp/gametypes/dm.gsc", "mod dm"));
    }
    // `ASSERT_*` needs a function returning void, so a failed mount is recorded with `ADD_FAILURE`
    // and null goes back; the source's constructor then stops on the null file set.
    std::unique_ptr<fs::FileSet> mount(bool with_mod) {
        auto r = fs::mount_game_dir(game_ / "main", with_mod ? std::optional<stdfs::path>(game_ / "mods/m") : std::nullopt);
        if (!r) {
            ADD_FAILURE() << r.error().message();
            return nullptr;
        }
        return std::move(*r);
    }
    brov::testing::TempDir game_;
};

TEST_F(Cod4Files, AModFolderServesBeforeTheZonesAndOtherwiseAfter) {
    auto dm_zone = zone({{"maps/mp/gametypes/dm.gsc", "zone dm"}});
    Cod4FileSource with_mod(mount(true), true);
    with_mod.add_zone(dm_zone, 1);
    EXPECT_EQ(with_mod.game_kind(), GameKind::Cod4);
    EXPECT_EQ(text_of(with_mod.read_file("maps/mp/gametypes/dm.gsc")), "mod dm");

    // The mod folder is mounted here as well, so the flag alone turns the answer from "mod dm" to
    // "zone dm".
    Cod4FileSource zones_first(mount(true), false);
    zones_first.add_zone(dm_zone, 1);
    EXPECT_EQ(text_of(zones_first.read_file("maps/mp/gametypes/dm.gsc")), "zone dm");
    // No zone has this name, so the read falls through to the archive.
    EXPECT_EQ(text_of(zones_first.read_file("maps/mp/iwd.gsc")), "iwd");
    EXPECT_EQ(text_of(zones_first.read_file("maps/mp/none.gsc")), "<none>");
    EXPECT_TRUE(zones_first.has_file("maps/mp/gametypes/dm.gsc"));
    EXPECT_TRUE(zones_first.has_file("MAPS/MP/iwd.gsc"));
    EXPECT_FALSE(zones_first.has_file("maps/mp/none.gsc"));
}

TEST_F(Cod4Files, OfTwoZonesOfOnePriorityTheLaterAddedServes) {
    Cod4FileSource source(mount(false), false);
    // The highest priority goes in first, so the later adds of 2 must land before it: the list
    // becomes first, second, high.
    source.add_zone(zone({{"x.cfg", "high"}}), 5);
    source.add_zone(zone({{"x.cfg", "first"}}), 2);
    source.add_zone(zone({{"x.cfg", "second"}}), 2);
    EXPECT_EQ(text_of(source.read_file("x.cfg")), "high");
    source.add_zone(zone({{"x.cfg", "later high"}}), 5);
    EXPECT_EQ(text_of(source.read_file("x.cfg")), "later high");

    Cod4FileSource low(mount(false), false);
    low.add_zone(zone({{"x.cfg", "first"}}), 2);
    low.add_zone(zone({{"x.cfg", "second"}}), 2);
    EXPECT_EQ(text_of(low.read_file("X.CFG")), "second");
    // The last entry has priority 2, so the new zone takes 2 as well and goes after "second".
    low.add_zone_last(zone({{"x.cfg", "last"}}));
    EXPECT_EQ(text_of(low.read_file("x.cfg")), "last");
    EXPECT_EQ(low.zone_count(), 3u);
}

TEST_F(Cod4Files, AddingAZoneEmptiesTheAssetStore) {
    Cod4FileSource source(mount(false), false);
    {
        // The block releases the lock before `add_zone_last`, which takes the same mutex.
        std::lock_guard lock(source.asset_store().mutex);
        source.asset_store().assets[{1, "weapon"}] = std::make_shared<int>(3);
    }
    // Even a zone without files empties the store: clearing does not look at what the zone holds.
    source.add_zone_last(zone({}));
    EXPECT_TRUE(source.asset_store().assets.empty());
}

TEST_F(Cod4Files, RawFileNamesFoldCaseButNotSeparatorsAndListOnce) {
    Cod4FileSource source(mount(false), false);
    source.add_zone(zone({{"Maps/MP/a.gsc", "a"}, {"maps\\mp\\b.gsc", "b"}, {"maps/mp/both.gsc", "zone both"},
                          {"maps/mp/sub/c.GSC", "c"}, {"maps/mp/d.txt", "d"}}),
                    0);
    EXPECT_EQ(text_of(source.read_file("maps/mp/a.gsc")), "a");
    EXPECT_EQ(text_of(source.read_file("maps\\mp\\b.gsc")), "b");
    EXPECT_EQ(text_of(source.read_file("maps/mp/b.gsc")), "<none>");
    EXPECT_FALSE(source.has_file("maps/mp/b.gsc"));
    // The backslash name fails the prefix and d.txt the extension, c.GSC comes out folded, and
    // both.gsc, held by the archive and the zone, is listed once.
    EXPECT_EQ(source.list_files("maps/mp", ".gsc"),
              (std::vector<std::string>{"maps/mp/a.gsc", "maps/mp/both.gsc", "maps/mp/iwd.gsc", "maps/mp/sub/c.gsc"}));
    EXPECT_EQ(source.list_dir("maps/mp", ".gsc"),
              (std::vector<std::string>{"maps/mp/a.gsc", "maps/mp/both.gsc", "maps/mp/iwd.gsc"}));
}

TEST(Cod4Zone, ReadsListsAndFindsKeptAssetsByName) {
    Cod4ZoneSource::RawFileMap raw;
    // The map compares keys byte for byte, so these two stay separate entries though both match
    // the same path. Which one a read returns hangs on iteration order, so the test asks just
    // whether the name exists.
    raw["Maps/MP/a.gsc"] = {'a'};
    raw["maps/mp/A.gsc"] = {'A'};
    raw["animtrees/multiplayer.atr"] = {'t'};
    HashedNameMap<std::shared_ptr<const world::XModelV14>> models;
    auto token = std::make_shared<int>(1);
    // The aliasing constructor shares ownership of the int but presents its address as a model.
    // The pointer serves for the identity comparison below and must not be dereferenced.
    std::shared_ptr<const world::XModelV14> model(token, static_cast<const world::XModelV14*>(static_cast<const void*>(token.get())));
    models.insert_or_assign("Body_MP", model);
    Cod4ZoneSource source(std::move(raw), {}, std::move(models));

    EXPECT_EQ(source.game_kind(), GameKind::Cod4);
    EXPECT_EQ(text_of(source.read_file("ANIMTREES/multiplayer.atr")), "t");
    EXPECT_TRUE(source.has_file("maps/mp/a.gsc"));
    EXPECT_FALSE(source.has_file("maps\\mp\\a.gsc"));
    EXPECT_EQ(source.list_files("maps/mp/", ".GSC"), (std::vector<std::string>{"maps/mp/a.gsc", "maps/mp/a.gsc"}));
    EXPECT_EQ(source.list_files("", "").size(), 3u);

    auto found = source.xmodel_by_name("body_mp");
    // The outer optional says that the source answered, the inner result whether the record was
    // found; the missing names below have the first without the second.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(found->value(), model);
    auto missing = source.xmodel_by_name("nope");
    ASSERT_TRUE(missing);
    ASSERT_FALSE(*missing);
    EXPECT_EQ(missing->error().message(), "no zone holds xmodel nope");
    auto anim = source.xanim_by_name("pb_stand_alert");
    ASSERT_TRUE(anim);
    ASSERT_FALSE(*anim);
    EXPECT_EQ(anim->error().message(), "no zone holds xanim pb_stand_alert");

    // Through the loader's helper the source's own error text must arrive unchanged.
    fs::XModelResult via = world::read_via_asset_source(source, "nope");
    ASSERT_FALSE(via);
    EXPECT_EQ(via.error().message(), "no zone holds xmodel nope");
}

// The level's file source over the install: the mod's and the user map's
// folders only with a mod, and then the file set serving first.
TEST(Cod4FileSourceBuild, SearchesTheModFoldersOnlyWithAMod) {
    TempDir dir;
    tools::Cod4InstallOptions options;
    options.iwds = {{"usermaps/mp_x/z_map.iwd", {{"maps/mp/map.gsc", "map"}}},
                    {"mods/m/z_mod.iwd", {{"maps/mp/gametypes/dm.gsc", "mod dm"}}}};
    ASSERT_TRUE(tools::write_cod4_install(dir.path(), options));
    Cod4Install install{dir.path(), dir / "zone", std::nullopt};
    // A user map is set without a mod, so the plain build must still miss map.gsc although its
    // archive exists.
    install.user_map = "mp_x";
    auto dm_zone = zone({{"maps/mp/gametypes/dm.gsc", "zone dm"}});

    auto plain = build_file_source_cod4(install);
    ASSERT_TRUE(plain) << plain.error().joined();
    EXPECT_FALSE((*plain)->files_first());
    EXPECT_EQ((*plain)->zone_count(), 0u);
    (*plain)->add_zone_last(dm_zone);
    EXPECT_EQ(text_of((*plain)->read_file("maps/mp/gametypes/dm.gsc")), "zone dm");
    EXPECT_EQ(text_of((*plain)->read_file("maps/mp/map.gsc")), "<none>");
    EXPECT_TRUE((*plain)->has_file("default_mp.cfg"));

    install.mod_name = "mods/m";
    auto modded = build_file_source_cod4(install);
    ASSERT_TRUE(modded) << modded.error().joined();
    EXPECT_TRUE((*modded)->files_first());
    (*modded)->add_zone_last(dm_zone);
    EXPECT_EQ(text_of((*modded)->read_file("maps/mp/gametypes/dm.gsc")), "mod dm");
    EXPECT_EQ(text_of((*modded)->read_file("maps/mp/map.gsc")), "map");

    TempDir bare;
    tools::Cod4InstallOptions no_main;
    no_main.main = false;
    ASSERT_TRUE(tools::write_cod4_install(bare.path(), no_main));
    auto missing = build_file_source_cod4(Cod4Install{bare.path(), bare / "zone", std::nullopt});
    ASSERT_FALSE(missing);
    // The start of the message is compared; the reason after the colon is left open.
    EXPECT_TRUE(missing.error().message().starts_with("cannot read game dir " + (bare / "main").string() + ": "));
}

}  // namespace
}  // namespace brov::cod4
