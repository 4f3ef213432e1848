/*
 * Writes small zones as fastfiles into a temporary install and takes them through the map zone
 * load: name lookup, open, walk, then build. The refusal tests pin down which step stops the load
 * by comparing the joined error text, outermost context first. The other tests compare a walk that
 * keeps bulk data with one that drops it, and record what the build callback receives. Each test
 * has its own temporary directory, so the installs do not mix.
 */
#include "cod4/map_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"

namespace brov::cod4 {
namespace {

using brov::testing::TempDir;
using tools::FF_INLINE;
using tools::ZoneImageWriter;

// Kind numbers passed to `entry`; each has to agree with the body written right after it, as 25
// does with `ff_fx` and 31 with `ff_raw_file`.
constexpr std::uint32_t MAP_ZONE_LOADED_SOUND = 9;
constexpr std::uint32_t MAP_ZONE_FX = 25;
constexpr std::uint32_t MAP_ZONE_RAW_FILE = 31;

// An install whose zone/english/ holds each zone under its name.
Cod4Install map_zone_install(const TempDir& dir,
                             const std::vector<std::pair<std::string, ZoneImageWriter>>& zones) {
    tools::Cod4InstallOptions options;
    options.languages = {"english"};
    for (const auto& [name, writer] : zones) {
        // The name becomes the file name: "mp_x" is written as zone/english/mp_x.ff, the path the
        // tests also put together by hand.
        options.files.emplace_back("zone/english/" + name + ".ff", tools::fastfile_bytes(writer.image()));
    }
    EXPECT_TRUE(tools::write_cod4_install(dir.path(), options));
    std::optional<Cod4Install> install = find_zone_dir_cod4(dir.path());
    EXPECT_TRUE(install);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed lookup is
    // recorded by the EXPECT and an empty install is returned rather than reading an empty
    // optional.
    return install.value_or(Cod4Install{});
}

// One effect whose single visual is a material reference to an address no
// walked asset holds.
ZoneImageWriter unresolved_material_zone() {
    // The second argument equals the number of `entry` calls that follow: one here, four in
    // `bulk_zone`.
    ZoneImageWriter w({}, 1);
    w.entry(0, MAP_ZONE_FX, FF_INLINE);
    tools::FfFxElement element;
    element.kind = 2;
    element.visual_count = 1;
    // This single reference is what the refusal test later sees as a count of 1 under "Material".
    element.visuals = {{tools::ff_offset(0x40000F00), ""}};
    tools::ff_fx(w, "fx/map", {element});
    return w;
}

// Bulk data a map zone keeps: a loaded sound's samples and an effect's
// sample arrays, between two raw files.
ZoneImageWriter bulk_zone() {
    ZoneImageWriter w({}, 4);
    w.entry(0, MAP_ZONE_RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "maps/mp/mp_x.gsc", "main() {}");
    w.entry(1, MAP_ZONE_LOADED_SOUND, FF_INLINE);
    const std::vector<std::uint8_t> samples = {1, 2, 3, 4, 5, 6, 7};
    tools::ff_loaded_sound(w, "ambient/wind", samples);
    w.entry(2, MAP_ZONE_FX, FF_INLINE);
    tools::FfFxElement element;
    // An element stores one sample more than it has intervals, so 2 and 1 intervals give 3
    // velocity samples and 2 visual state samples.
    element.velocity_intervals = 2;
    element.visual_state_intervals = 1;
    tools::ff_fx(w, "fx/dust", {element});
    // A raw file after the bulk data shows that the walk stepped over the right number of bytes: a
    // wrong step in the sound or the effect would upset this last entry.
    w.entry(3, MAP_ZONE_RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "maps/mp/mp_x_fx.gsc", "main() {}");
    return w;
}

// The same zone is walked directly, then through `open_and_walk_map_zone`, then through the whole
// load, to show where the refusal sets in.
TEST(MapZone, AZoneWithUnresolvedOffsetsIsRefused) {
    TempDir dir;
    const Cod4Install install = map_zone_install(dir, {{"mp_x", unresolved_material_zone()}});
    const std::filesystem::path path = dir / "zone/english/mp_x.ff";

    auto header = open_fastfile(path);
    ASSERT_TRUE(header) << header.error().joined();
    // The plain walk succeeds on this zone: it counts the unresolved reference by kind and leaves
    // it to the caller to judge, so the refusal below belongs to the map walk.
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), true);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->missing, (std::map<std::string, std::uint32_t, std::less<>>{{"Material", 1}}));

    Result<ZoneAssets> refused = open_and_walk_map_zone(path, "mp_x");
    ASSERT_FALSE(refused);
    // The zone's file is named, so an admin knows which one to mend.
    EXPECT_EQ(refused.error().joined(), path.string() + ": mp_x: unresolved offsets {\"Material\": 1}");
    // The callback would succeed if called, so a flag that stays false proves the load stopped
    // before the build.
    bool built = false;
    Result<LoadedMapZone> loaded = load_map_zone(install, "english", "mp_x", [&](const ZoneAssets&) {
        built = true;
        return Result<MapCod4>(MapCod4{});
    });
    ASSERT_FALSE(loaded);
    // The text equals the one above, so the load passes the walk's error on without a context of
    // its own.
    EXPECT_EQ(loaded.error().joined(), path.string() + ": mp_x: unresolved offsets {\"Material\": 1}");
    EXPECT_FALSE(built);
}

// The lookup yields a path even when the install has no such file, so the failure comes from the
// open and carries the system's own message as its root.
TEST(MapZone, AMapNamingNoFileOpensTheStockPath) {
    TempDir dir;
    const Cod4Install install = map_zone_install(dir, {});
    const std::string stock = (dir / "zone/english/mp_none.ff").string();
    Result<LoadedMapZone> loaded = load_map_zone(install, "english", "mp_none");
    ASSERT_FALSE(loaded);
    const std::vector<std::string> causes = loaded.error().causes();
    // The path appears twice, once as the outermost message and once as the first cause:
    // `open_and_walk_map_zone` puts it over the one `open_fastfile` has already given.
    EXPECT_EQ(loaded.error().message(), stock);
    ASSERT_FALSE(causes.empty());
    EXPECT_EQ(causes.front(), stock);
    EXPECT_EQ(loaded.error().root(), "No such file or directory (os error 2)");
}

// A step to the parent directory, a colon and a backslash are each refused. The joined error has
// no file path in front, unlike the open errors, which shows that the load ended at the name.
TEST(MapZone, AnUnsafeMapNameIsRefusedBeforeAnyFileIsOpened) {
    TempDir dir;
    const Cod4Install install = map_zone_install(dir, {});
    for (const char* name : {"../zone/english/common_mp", "a:b", "mp\\x"}) {
        Result<LoadedMapZone> loaded = load_map_zone(install, "english", name);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().joined(), fmt::format("zone name {} refused", name));
    }
}

TEST(MapZone, TheMapWalkKeepsBulkDataTheCommonWalkDrops) {
    TempDir dir;
    // Only the file on disk is needed, since both walks below take its path, so the returned
    // install is dropped.
    map_zone_install(dir, {{"mp_x", bulk_zone()}});
    const std::filesystem::path path = dir / "zone/english/mp_x.ff";
    Result<ZoneAssets> kept = open_and_walk_map_zone(path, "mp_x");
    ASSERT_TRUE(kept) << kept.error().joined();
    // The file is opened afresh because the walk consumes the header it is given.
    auto header = open_fastfile(path);
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> common = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_TRUE(common) << common.error().joined();

    EXPECT_EQ(kept->kept.loaded_sounds.at(0).data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    // Only the bytes are dropped; the sound is still listed, or `at(0)` would throw.
    EXPECT_FALSE(common->kept.loaded_sounds.at(0).data);
    const assets::fx::FxElement& kept_element = kept->kept.fx.at(0).elements.at(0);
    const assets::fx::FxElement& common_element = common->kept.fx.at(0).elements.at(0);
    ASSERT_TRUE(kept_element.velocity_samples);
    // Three velocity samples of 96 bytes make 288 bytes; below, two visual state samples of 48
    // make 96.
    EXPECT_EQ(kept_element.velocity_samples->size(), 3u * 96);
    ASSERT_TRUE(kept_element.visual_state_samples);
    EXPECT_EQ(kept_element.visual_state_samples->size(), 2u * 48);
    EXPECT_FALSE(common_element.velocity_samples);
    EXPECT_FALSE(common_element.visual_state_samples);

    EXPECT_EQ(kept->kept.raw_files.size(), 2u);
    // Dropping bulk data must not change how the zone is traversed, so both walks have to agree on
    // the end, the high water mark and the positions. The check against 0 keeps two empty walks
    // from passing as equal.
    EXPECT_NE(kept->inflated_end, 0u);
    EXPECT_EQ(kept->inflated_end, common->inflated_end);
    EXPECT_EQ(kept->high_water, common->high_water);
    EXPECT_EQ(kept->positions, common->positions);
}

TEST(MapZone, ACleanZoneGoesWholeToTheMapBuild) {
    TempDir dir;
    const Cod4Install install = map_zone_install(dir, {{"mp_x", bulk_zone()}});
    struct Seen {
        std::size_t entries = 0;
        std::vector<std::string> raw_files;
        bool samples = false;
    };
    // One record for each build call. The callback only borrows the zone, so what the checks need
    // is copied out, and it outlasts a load that fails.
    std::vector<Seen> builds;
    const auto recording = [&](bool fail) {
        // `fail` is captured by value because this inner lambda is used after the outer call has
        // returned; `builds` can be a reference since it outlives both loads.
        return [&builds, fail](const ZoneAssets& zone) -> Result<MapCod4> {
            Seen seen;
            seen.entries = zone.entries.size();
            for (std::size_t i = 0; i < zone.raw_file_count(); ++i) {
                seen.raw_files.emplace_back(zone.raw_file(i).name);
            }
            seen.samples = zone.kept.loaded_sounds.at(0).data.has_value();
            builds.push_back(std::move(seen));
            if (fail) return Error("0 gfx worlds");
            return MapCod4{};
        };
    };

    Result<LoadedMapZone> loaded = load_map_zone(install, "english", "mp_x", recording(false));
    ASSERT_TRUE(loaded) << loaded.error().joined();
    // The build has already run, and the zone handed back still holds all four entries.
    EXPECT_EQ(loaded->zone.entries.size(), 4u);
    EXPECT_EQ(loaded->zone.raw_file_count(), 2u);
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].entries, 4u);
    EXPECT_EQ(builds[0].raw_files, (std::vector<std::string>{"maps/mp/mp_x.gsc", "maps/mp/mp_x_fx.gsc"}));
    EXPECT_TRUE(builds[0].samples);

    Result<LoadedMapZone> failed = load_map_zone(install, "english", "mp_x", recording(true));
    ASSERT_FALSE(failed);
    // A build error gets the map name as its context, not the file path that walk errors carry.
    EXPECT_EQ(failed.error().joined(), "mp_x: 0 gfx worlds");
    EXPECT_EQ(builds.size(), 2u);

    // With no callback the default `build_map_cod4` runs. The zone has raw files, a sound and an
    // effect but no world, so the real build fails with the very text the callback imitated.
    Result<LoadedMapZone> unbuilt = load_map_zone(install, "english", "mp_x");
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error().joined(), "mp_x: 0 gfx worlds");
}

TEST(MapZone, TheDemoZoneBuildsAndABrokenCopyIsRefusedUnderItsName) {
    TempDir dir;
    tools::Cod4DemoContent content;
    content.map_script = "main() {}";
    ASSERT_TRUE(tools::make_cod4_demo_install(dir.path(), content));
    std::optional<Cod4Install> install = find_zone_dir_cod4(dir.path());
    ASSERT_TRUE(install);
    Result<LoadedMapZone> loaded = load_map_zone(*install, "english", "mp_demo");
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_EQ(loaded->map.name, "maps/mp/mp_demo.d3dbsp");
    ASSERT_EQ(loaded->zone.raw_file_count(), 1u);
    EXPECT_EQ(loaded->zone.raw_file(0).name, "maps/mp/mp_demo.gsc");
    const std::span<const std::uint8_t> script = loaded->zone.raw_file(0).bytes;
    EXPECT_EQ(std::string(script.begin(), script.end()), "main() {}");

    TempDir broken;
    tools::Cod4DemoContent no_world;
    // The demo's common zone stands in for the map file. Its error names the missing world rather
    // than unresolved offsets, so it passes the walk and is refused by the build.
    no_world.map_zone_file = tools::fastfile_bytes(tools::cod4_demo_common_zone());
    ASSERT_TRUE(tools::make_cod4_demo_install(broken.path(), no_world));
    install = find_zone_dir_cod4(broken.path());
    ASSERT_TRUE(install);
    Result<LoadedMapZone> refused = load_map_zone(*install, "english", "mp_demo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().joined(), "mp_demo: 0 gfx worlds");
}

}  // namespace
}  // namespace brov::cod4
