/*
 * Checks the level setup from two sides: its free-standing pieces on small inputs, and the whole
 * `cod4_build_weapon_table` on temporary installs. Zones are either filled in directly by
 * `setup_zone`, `setup_anim`, `setup_table` and `setup_weapon`, or written as an image and read
 * back by `walked_zone`. The build tests start from a `SetupInstall`, assert whether the build
 * succeeded before touching the result, then look entries up by lower-case name. The order of
 * zones in a list is part of the test, because it decides which copy of an asset is kept.
 */
#include "game/cod4/level_setup.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <type_traits>

#include "cod4/zone_testing.h"
#include "game/cod4/mantle_anims_testing.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/rules.h"
#include "game/cod4/vehicle_models.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/playeranim_script.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::cod4 {
namespace {

// The order templates take any zone type, so a name and some valued assets are enough. The value
// shows which zone an entry came from.
struct LevelSetupTestZone {
    std::string name;
    std::vector<std::pair<std::string, int>> assets;
};

// The tables over zones as the setup visits them: each asset name once, the
// first zone met keeping it.
LevelAssetTableCod4<int> level_setup_test_table(const std::vector<const LevelSetupTestZone*>& order) {
    LevelAssetTableCod4<int> table;
    for (const LevelSetupTestZone* zone : order) {
        for (const auto& [name, value] : zone->assets) {
            // The result is ignored because refusals are expected here, both for duplicates and
            // for names with a leading comma.
            enter_level_asset_cod4(table, name, [&] { return std::make_shared<const int>(value); });
        }
    }
    return table;
}

// The names differ in case between zones, so folding and visiting order are tested together:
// "shared" is offered by three zones, "early" and "common" by two each.
TEST(Cod4LevelSetup, TableOrderHidesLaterZones) {
    const std::vector<LevelSetupTestZone> loaded = {
        {"code_post_gfx_mp", {{"Shared", 1}, {"early", 1}}},
        {"common_mp", {{"shared", 2}, {"EARLY", 2}, {"common", 2}, {",ref", 2}}},
        {"mp_map", {{"common", 3}, {"map", 3}, {",ref", 3}}},
    };
    const LevelSetupTestZone mod = {"mod", {{"SHARED", 9}}};
    // -1 is a value no zone here uses, so a missing name cannot pass for a match.
    const auto value = [](const LevelAssetTableCod4<int>& table, std::string_view name) {
        auto it = table.find(name);
        return it == table.end() ? -1 : *it->second;
    };

    const LevelAssetTableCod4<int> with_mod = level_setup_test_table(table_order_cod4<LevelSetupTestZone>(loaded, &mod));
    EXPECT_EQ(value(with_mod, "shared"), 9);  // the mod zone hides the common zones
    EXPECT_EQ(value(with_mod, "early"), 1);   // the earlier common zone wins
    EXPECT_EQ(value(with_mod, "common"), 2);  // a common zone's copy beats the map zone's
    EXPECT_EQ(value(with_mod, "map"), 3);
    EXPECT_EQ(with_mod.count(",ref"), 0u);
    // Ten offers come down to four entries: shared, early, common and map.
    EXPECT_EQ(with_mod.size(), 4u);

    const LevelAssetTableCod4<int> without = level_setup_test_table(table_order_cod4<LevelSetupTestZone>(loaded, nullptr));
    EXPECT_EQ(value(without, "shared"), 1);

    // Here the map's zone moves from last place to second, right behind the mod: mod, mp_map,
    // common_mp, code_post_gfx_mp.
    const std::vector<const LevelSetupTestZone*> search = search_order_cod4<LevelSetupTestZone>(loaded, &mod);
    ASSERT_EQ(search.size(), 4u);
    EXPECT_EQ(search[0]->name, "mod");
    EXPECT_EQ(search[1]->name, "mp_map");
    EXPECT_EQ(search[3]->name, "code_post_gfx_mp");
    // A null mod zone is left out, so the order is empty rather than holding a null pointer.
    EXPECT_TRUE(table_order_cod4<LevelSetupTestZone>({}, nullptr).empty());
}

// The callback counts its own calls, which exposes a needless call even when the table itself
// comes out right.
TEST(Cod4LevelSetup, EnteringMakesOnlyWhatIsEntered) {
    LevelAssetTableCod4<int> table;
    int made = 0;
    const auto make = [&] {
        ++made;
        return std::make_shared<const int>(made);
    };
    EXPECT_TRUE(enter_level_asset_cod4(table, "Name", make));
    EXPECT_FALSE(enter_level_asset_cod4(table, "NAME", make));
    // Refused for the comma and not as a duplicate: the comma stays in the key, so ",name" and
    // "name" are different keys.
    EXPECT_FALSE(enter_level_asset_cod4(table, ",Name", make));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(table.begin()->first, "name");
}

// Each row gives bone counts, parent bytes and data sizes, with the parents expected from them. In
// the two-root row, bones 2 and 3 have bytes 2 and 1, so their parents are 2 - 2 = 0 and 3 - 1 =
// 2.
TEST(Cod4LevelSetup, SkeletonFromTheParentList) {
    // Large enough for the longest row. Rows take spans of these buffers, so a size can be one
    // byte short without new data: 64 bytes hold eight rotations, 96 hold eight translations.
    const std::vector<std::uint8_t> rot(64, 1);
    const std::vector<std::uint8_t> trans(96, 2);
    struct Case {
        const char* what;
        std::uint8_t bones;
        std::uint8_t roots;
        std::vector<std::uint8_t> parent_list;
        std::size_t rotation_bytes;
        std::size_t translation_bytes;
        // Nullopt means the input must be refused. An empty list is something else: a valid
        // skeleton made of roots only.
        std::optional<std::vector<std::int32_t>> parents;
    } cases[] = {
        {"one root, three children", 4, 1, {1, 2, 1}, 24, 36, std::vector<std::int32_t>{0, 0, 2}},
        {"two roots", 4, 2, {2, 1}, 16, 24, std::vector<std::int32_t>{0, 2}},
        {"the deepest parent", 3, 1, {1, 2}, 16, 24, std::vector<std::int32_t>{0, 0}},
        {"only roots", 2, 2, {}, 0, 0, std::vector<std::int32_t>{}},
        {"spare data", 2, 1, {1}, 64, 96, std::vector<std::int32_t>{0}},
        {"no roots", 3, 0, {1, 1, 1}, 24, 36, std::nullopt},
        {"a parent byte of 0", 3, 1, {1, 0}, 16, 24, std::nullopt},
        {"a parent byte above i + R", 3, 1, {1, 3}, 16, 24, std::nullopt},
        {"more roots than bones", 1, 2, {}, 0, 0, std::nullopt},
        {"a short parent list", 3, 1, {1}, 16, 24, std::nullopt},
        {"a long parent list", 2, 1, {1, 1}, 16, 24, std::nullopt},
        {"short rotations", 3, 1, {1, 1}, 15, 24, std::nullopt},
        {"short translations", 3, 1, {1, 1}, 16, 23, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::span<const std::uint8_t> rotations(rot.data(), c.rotation_bytes);
        const std::span<const std::uint8_t> translations(trans.data(), c.translation_bytes);
        std::optional<ModelSkeletonCod4> skeleton =
            build_model_skeleton_cod4(c.bones, c.roots, c.parent_list, rotations, translations);
        // An assertion rather than an expectation, because the lines below dereference `c.parents`
        // whenever a skeleton came back.
        ASSERT_EQ(skeleton.has_value(), c.parents.has_value());
        if (!skeleton) continue;
        EXPECT_EQ(skeleton->parents, *c.parents);
        EXPECT_EQ(skeleton->root_count, c.roots);
        // The spare-data row matters here: its one non-root bone needs 8 and 12 bytes, but all 64
        // and 96 must be kept.
        EXPECT_EQ(skeleton->rotations.size(), c.rotation_bytes);
        EXPECT_EQ(skeleton->translations.size(), c.translation_bytes);
    }
}

// Exact comparison holds because 1.0f / 20.0f rounds to the same float as the literal 0.05f.
TEST(Cod4LevelSetup, FrameDuration) {
    EXPECT_EQ(anim_frame_duration_cod4(0.0f), 0.0f);
    EXPECT_EQ(anim_frame_duration_cod4(20.0f), 0.05f);
}


namespace za = brov::cod4::assets;

// Zones made here share one file path but differ in text, so reading that path back tells which
// zone served it.
std::shared_ptr<brov::cod4::ZoneAssets> setup_zone(std::string raw_text) {
    auto zone = std::make_shared<brov::cod4::ZoneAssets>();
    zone->kept.raw_files.push_back({"maps/mp/a.gsc", std::vector<std::uint8_t>(raw_text.begin(), raw_text.end())});
    return zone;
}

// `note` is an index into the script strings of whichever zone the anim is put in. In a zone
// without any, the note's name comes out empty.
za::model::XAnim setup_anim(std::string name, float frame_rate, std::uint16_t note) {
    za::model::XAnim anim;
    anim.name = std::move(name);
    anim.frame_rate = frame_rate;
    anim.notetracks = {{note, 0.5f}};
    return anim;
}

// One row and one column: the single cell is what tells two copies of a table apart.
za::misc::StringTable setup_table(std::string name, std::string cell) {
    return {std::move(name), {std::move(cell)}, 1, 1};
}

// The header is zero except for the byte at 300, which the tests read back as `def.weapon_type`.
// Giving each copy its own type shows which zone's weapon was kept.
za::weapon::Weapon setup_weapon(std::string name, std::uint8_t weapon_type) {
    za::weapon::Weapon w;
    w.name = std::move(name);
    w.header.assign(2168, 0);
    w.header[300] = weapon_type;
    return w;
}

// The install's paths point into `dir`, so this object has to outlive the builds that use it. No
// mod folder is set; a test that wants one assigns `install.mod_name` afterwards.
struct SetupInstall {
    brov::testing::TempDir dir;
    brov::cod4::Cod4Install install;
    explicit SetupInstall(tools::Cod4InstallOptions options = {}) {
        EXPECT_TRUE(tools::write_cod4_install(dir.path(), options));
        install = {dir.path(), dir / "zone", std::nullopt};
    }
};

// An empty zone list is valid input: the build succeeds with empty tables, and the collision
// world, player anims and mantle anims are null.
TEST(Cod4LevelSetupBuild, NoZonesGiveEmptyTables) {
    SetupInstall i;
    auto archives = std::make_unique<fs::FileSet>();
    // Taken before the move, so the test can tell that the same object comes out again and not a
    // new one.
    const fs::FileSet* mounted = archives.get();
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {}, nullptr, std::move(archives));
    ASSERT_TRUE(setup) << setup.error().joined();
    EXPECT_EQ(setup->archives.get(), mounted);
    EXPECT_EQ(setup->file_source->zone_count(), 0u);
    EXPECT_TRUE(setup->string_tables.empty());
    EXPECT_TRUE(setup->weapons.empty());
    EXPECT_TRUE(setup->bone_names.empty());
    EXPECT_TRUE(setup->anims.empty());
    EXPECT_TRUE(setup->model_collision.empty());
    EXPECT_TRUE(setup->model_poses.empty());
    EXPECT_TRUE(setup->skeletons.empty());
    EXPECT_TRUE(setup->bone_poses.empty());
    EXPECT_FALSE(setup->collision_world);
    EXPECT_FALSE(setup->player_anims);
    EXPECT_FALSE(setup->mantle_anims);
    EXPECT_EQ(setup->reserved, 0u);
}

// The install is written without its main folder, so the file source cannot be built and its error
// is handed on. A zone is passed as well, to show that having one does not change this.
TEST(Cod4LevelSetupBuild, OnlyTheFileSourceErrorFailsIt) {
    tools::Cod4InstallOptions no_main;
    no_main.main = false;
    SetupInstall i(no_main);
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {setup_zone("x")}, nullptr, nullptr);
    ASSERT_FALSE(setup);
    EXPECT_TRUE(setup.error().message().starts_with("cannot read game dir ")) << setup.error().joined();
}

// Names overlap between a common, a map and a mod zone, and the build runs once with the mod and
// once without. For the tables the winner is the mod, then common, then the map; for plain files
// the map's zone goes before the common one.
TEST(Cod4LevelSetupBuild, TablesTakeTheFirstZoneMetAndTheFileSourceEveryZone) {
    SetupInstall i;
    auto common = setup_zone("common");
    // Slot 0 is empty, slot 1 has text and slot 2 holds an empty string. The model below also uses
    // index 9, which lies past the end.
    common->script_strings = {std::nullopt, "fire", ""};
    // The three copies of this anim have rates 0, 20 and 10, which give durations 0, 0.05 and 0.1,
    // so the duration names the winner.
    common->kept.xanims = {setup_anim("Anim_A", 0.0f, 1), setup_anim(",anim_b", 30.0f, 1)};
    common->kept.string_tables = {setup_table("mp/t.csv", "common"), setup_table("mp/u.csv", "common")};
    za::model::XModel body;
    body.name = "Body_MP";
    body.bone_names = {1, 2, 9};
    body.coll_surfaces.resize(1);
    za::model::XModel no_coll = body;
    no_coll.name = "no_coll";
    // Read as a signed byte this is -1, which keeps the model out of the collision table although
    // it has the same surface as `body`.
    no_coll.coll_lod = 0xFF;
    common->kept.xmodels = {body, no_coll};
    common->kept.weapons = {setup_weapon("m16_mp", 1)};
    auto map = setup_zone("map");
    map->kept.xanims = {setup_anim("anim_a", 20.0f, 0)};
    map->kept.weapons = {setup_weapon("m16_mp", 2), setup_weapon("map_mp", 3)};
    auto mod = std::make_shared<brov::cod4::ZoneAssets>();
    mod->kept.string_tables = {setup_table("MP/T.csv", "mod")};
    // The type numbers mark the copies: m16_mp is 1 in common and 2 in the map, map_mp is 3 in the
    // map and 4 here, so 1 and 4 are expected below.
    mod->kept.weapons = {setup_weapon("map_mp", 4)};
    mod->kept.xanims = {setup_anim("ANIM_A", 10.0f, 0)};
    za::model::XModel mod_body = body;
    // Two surfaces against the common zone's one, so the size of the entry shows whose model was
    // kept.
    mod_body.coll_surfaces.resize(2);
    mod->kept.xmodels = {mod_body};
    // Index 1 is "mod_fire" here and "fire" in the common zone, so the bone names also show that
    // an index is looked up in the zone its model came from.
    mod->script_strings = {std::nullopt, "mod_fire"};

    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {common, map}, mod, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    // Three zones spell this name three ways and still make one entry; the anim with the leading
    // comma adds none.
    ASSERT_EQ(setup->anims.size(), 1u);
    // The mod zone's anim and model hide the common zone's.
    EXPECT_EQ(setup->anims.at("anim_a")->frame_duration, 0.1f);
    EXPECT_EQ(setup->model_collision.at("body_mp")->size(), 2u);
    // Between the common zone and the map's, the common zone's anim wins.
    Result<LevelSetupCod4> no_mod = cod4_build_weapon_table(i.install, {common, map}, nullptr, nullptr);
    ASSERT_TRUE(no_mod) << no_mod.error().joined();
    const AnimRecordCod4& anim = *no_mod->anims.at("anim_a");
    EXPECT_EQ(anim.frame_duration, 0.0f);
    EXPECT_EQ(anim.notetracks, (std::vector<std::pair<std::string, float>>{{"fire", 0.5f}}));
    EXPECT_EQ(setup->string_tables.at("mp/t.csv")->cells, std::vector<std::optional<std::string>>{"mod"});
    // Only the key is folded. The record keeps the name as its own zone spells it.
    EXPECT_EQ(setup->string_tables.at("mp/t.csv")->name, "MP/T.csv");
    // The mod zone has no table of this name, so the common zone's comes through: hiding works by
    // name, not by whole zone.
    EXPECT_EQ(setup->string_tables.at("mp/u.csv")->cells, std::vector<std::optional<std::string>>{"common"});
    // An index past the zone's list or naming an empty slot gives no name.
    EXPECT_EQ(*setup->bone_names.at("body_mp"), (std::vector<std::string>{"mod_fire", "", ""}));
    EXPECT_EQ(*no_mod->bone_names.at("body_mp"), (std::vector<std::string>{"fire", "", ""}));
    EXPECT_TRUE(setup->model_collision.contains("body_mp"));
    EXPECT_FALSE(setup->model_collision.contains("no_coll"));
    EXPECT_EQ(setup->weapons.at("m16_mp")->def.weapon_type, 1u);
    EXPECT_EQ(setup->weapons.at("map_mp")->def.weapon_type, 4u);

    // The loaded zones by load order, the mod zone last with priority 16: the
    // mod serves first, then the map's zone.
    EXPECT_EQ(setup->file_source->zone_count(), 3u);
    // The mod zone carries no raw files, so the search goes on to the map's zone, which is asked
    // before the common one.
    const std::optional<std::vector<std::uint8_t>> a = setup->file_source->read_file("maps/mp/a.gsc");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), "map");
}

// These models have neither bone names nor collision surfaces, which shows that bounds and radii
// depend on neither.
TEST(Cod4LevelSetupBuild, EveryModelKeepsItsBoundsTheFirstZoneMetWinning) {
    SetupInstall i;
    auto common = setup_zone("common");
    za::model::XModel truck;
    truck.name = "Vehicle_Truck";
    truck.mins = {-40, -30, 0};
    truck.maxs = {40, 30, 64};
    truck.radius = 40;
    za::model::XModel crate = truck;
    crate.name = "crate";
    crate.mins = {-8, -8, 0};
    crate.maxs = {8, 8, 16};
    crate.radius = 9;
    common->kept.xmodels = {truck, crate};
    auto mod = std::make_shared<brov::cod4::ZoneAssets>();
    za::model::XModel mod_truck = truck;
    // One coordinate and the radius differ from the common copy, 50 against 40 and 55 against 40,
    // enough to recognise the mod's model.
    mod_truck.maxs = {50, 30, 64};
    mod_truck.radius = 55;
    mod->kept.xmodels = {mod_truck};

    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {common}, mod, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    ASSERT_EQ(setup->model_bounds.size(), 2u) << "with or without collision";
    EXPECT_EQ(*setup->model_bounds.at("vehicle_truck"), (ModelBoundsCod4{{-40, -30, 0}, {50, 30, 64}}));
    EXPECT_EQ(*setup->model_bounds.at("crate"), (ModelBoundsCod4{{-8, -8, 0}, {8, 8, 16}}));
    EXPECT_TRUE(setup->model_collision.empty());
    // So are their radii, the mod zone's first.
    ASSERT_EQ(setup->model_radii.size(), 2u);
    EXPECT_EQ(setup->model_radii.at("vehicle_truck")->radius, 55.0f);
    EXPECT_EQ(setup->model_radii.at("crate")->radius, 9.0f);

    // The level reads them through its model tables.
    ModelBodiesCod4 cache;
    // The setup is moved into the shared pointer, so `setup` must not be read after this. The
    // lookups that follow spell the name in another case to show that it is folded on reading too.
    cache.models = level_models_cod4(std::make_shared<const LevelSetupCod4>(std::move(*setup)));
    EXPECT_EQ(lookup_model_bounds_cod4(cache, "VEHICLE_truck"), (ModelBoundsCod4{{-40, -30, 0}, {50, 30, 64}}));
    EXPECT_EQ(model_radius_of_table_cod4(cache.models, "VEHICLE_truck"), 55.0);
}

// The same install and zone are built twice, first without and then with a mod folder. The file's
// "projectile" reads back as type 2 and replaces the zone's 1 for m16_mp, while ak47_mp has no
// file and keeps the zone's 1.
TEST(Cod4LevelSetupBuild, AModFolderReadsItsWeaponFiles) {
    tools::Cod4InstallOptions options;
    options.iwds = {{"mods/m/z_mod.iwd",
                     {{"weapons/mp/m16_mp", tools::weapon_file_text({{"weaponType", "projectile"}})}}}};
    SetupInstall i(options);
    auto common = std::make_shared<brov::cod4::ZoneAssets>();
    common->kept.weapons = {setup_weapon("m16_mp", 1), setup_weapon("ak47_mp", 1)};
    {
        // This capture has a scope of its own, so it ends before the second one starts and the two
        // builds' logs stay apart.
        brov::testing::LogCapture log("cod4_setup_no_mod.log");
        Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {common}, nullptr, nullptr);
        ASSERT_TRUE(setup) << setup.error().joined();
        EXPECT_EQ(setup->weapons.at("m16_mp")->def.weapon_type, 1u);
        // The weapon file is in the install all along; with no `mod_name` set, nothing may be
        // logged about reading it.
        EXPECT_EQ(log.text().find("weapon files"), std::string::npos) << log.text();
    }
    i.install.mod_name = "mods/m";
    brov::testing::LogCapture log("cod4_setup_mod.log");
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {common}, nullptr, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    EXPECT_EQ(setup->weapons.at("m16_mp")->def.weapon_type, 2u);
    EXPECT_EQ(setup->weapons.at("ak47_mp")->def.weapon_type, 1u);
    EXPECT_NE(log.text().find("cod4: 1 weapon files read off the search path"), std::string::npos) << log.text();
}

using tools::FF_INLINE;

// These numbers go to `ZoneImageWriter::entry`, and the `ff_` writer called next must write an
// asset of that same type.
constexpr std::uint32_t SETUP_XMODEL_TYPE = 3;
constexpr std::uint32_t SETUP_XANIM_TYPE = 2;
constexpr std::uint32_t SETUP_RAW_FILE_TYPE = 31;
constexpr std::uint32_t SETUP_CLIP_MAP_TYPE = 11;

// A failed walk is recorded as a test failure and gives an empty zone, so the caller still gets a
// valid pointer. `keep` is passed on to the walker.
std::shared_ptr<const brov::cod4::ZoneAssets> walked_zone(const tools::ZoneImageWriter& w, bool keep = false) {
    Result<brov::cod4::ZoneAssets> zone = brov::cod4::testing::walk_image(w, keep);
    EXPECT_TRUE(zone) << zone.error().joined();
    if (!zone) return std::make_shared<const brov::cod4::ZoneAssets>();
    return std::make_shared<const brov::cod4::ZoneAssets>(std::move(*zone));
}

// Appends a 2- or 4-byte value low byte first, floats by their bit pattern: 10.0f is 0x41200000
// and goes out as 00 00 20 41. Other sizes do not compile, because `bit_cast` needs both types to
// be equally large.
template <typename T>
void put_le(std::vector<std::uint8_t>& out, T value) {
    const auto word = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// A model of `parents.size() + roots` bones named by script strings 0, 1,
// ...: the roots' base matrices at (i, 0, 0), every stored rotation the
// identity and every stored translation (0, 0, 10).
tools::FfXModel setup_model(std::string name, std::uint8_t roots, std::vector<std::uint8_t> parents) {
    tools::FfXModel m;
    m.name = std::move(name);
    m.num_root_bones = roots;
    m.num_bones = static_cast<std::uint8_t>(roots + parents.size());
    std::vector<std::uint8_t> names, quats, trans, classes, mats;
    // `i` is 16 bits wide so that `put_le` writes two bytes per name index.
    for (std::uint16_t i = 0; i < m.num_bones; ++i) put_le(names, i);
    for (std::size_t k = 0; k < parents.size(); ++k) {
        for (const std::int16_t c : {0, 0, 0, 32767}) put_le(quats, c);
        for (const float c : {0.0f, 0.0f, 10.0f, 0.0f}) put_le(trans, c);
    }
    classes.assign(m.num_bones, 0);
    for (std::size_t i = 0; i < m.num_bones; ++i) {
        // Rotation (0, 0, 0, 1), translation (i, 0, 0), then 7, which the model test reads back as
        // `rotation_scale`. These lie along x while the stored translations run along z, so the
        // two sources cannot be confused.
        for (const float c : {0.0f, 0.0f, 0.0f, 1.0f, static_cast<float>(i), 0.0f, 0.0f, 7.0f}) put_le(mats, c);
    }
    // A model with roots only has no parents, rotations or translations, and those blobs are then
    // written as null instead of as empty inline data.
    m.skeleton = {tools::FfBlob{FF_INLINE, names},
                  tools::FfBlob{parents.empty() ? tools::FF_NULL : FF_INLINE, parents},
                  tools::FfBlob{quats.empty() ? tools::FF_NULL : FF_INLINE, quats},
                  tools::FfBlob{trans.empty() ? tools::FF_NULL : FF_INLINE, trans},
                  tools::FfBlob{FF_INLINE, classes},
                  tools::FfBlob{FF_INLINE, mats},
                  tools::FfBlob{FF_INLINE, std::vector<std::uint8_t>(40 * m.num_bones, 0)}};
    m.radius = 12.5f;
    return m;
}

// Three inconsistent models come before a good one in the same zone, so the test also shows that a
// refused model does not stop those after it. In the good one, bones 2, 3 and 4 have bytes 1, 2
// and 1, hence parents 1, 1 and 3.
TEST(Cod4LevelSetupBuild, ModelsGetAPoseASkeletonAndBonePosesOnlyWhenConsistent) {
    SetupInstall i;
    struct Case {
        const char* what;
        tools::FfXModel model;
        // Parents for the whole pose, with -1 for a root. Nullopt means the model must be missing
        // from the pose, skeleton and bone pose tables.
        std::optional<std::vector<std::int32_t>> parents;
    };
    const Case cases[] = {
        {"no roots", setup_model("no_roots", 0, {1, 1}), std::nullopt},
        {"a parent byte of 0", setup_model("zero_parent", 1, {1, 0}), std::nullopt},
        {"a parent byte above i + R", setup_model("far_parent", 1, {2}), std::nullopt},
        {"consistent", setup_model("Body_MP", 2, {1, 2, 1}), std::vector<std::int32_t>{-1, -1, 1, 1, 3}},
    };
    // Five strings because the largest model has five bones and `setup_model` names them by index
    // from 0.
    tools::ZoneImageWriter w({{FF_INLINE, "tag_origin"}, {FF_INLINE, "pelvis"}, {FF_INLINE, "spine"},
                              {FF_INLINE, "neck"}, {FF_INLINE, "head"}},
                             std::size(cases));
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        w.entry(n, SETUP_XMODEL_TYPE, FF_INLINE);
        tools::ff_xmodel(w, cases[n].model);
    }
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {walked_zone(w)}, nullptr, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = fold_name(*c.model.name);
        ASSERT_EQ(setup->skeletons.contains(key), c.parents.has_value());
        EXPECT_EQ(setup->model_poses.contains(key), c.parents.has_value());
        EXPECT_EQ(setup->bone_poses.contains(key), c.parents.has_value());
        if (!c.parents) continue;
        const SkeletonRecordCod4& record = *setup->skeletons.at(key);
        EXPECT_EQ(record.parents, *c.parents);
        ASSERT_TRUE(record.skeleton);
        // This list leaves out the two roots and starts at bone 2, unlike `record.parents`, which
        // has an entry for every bone.
        EXPECT_EQ(record.skeleton->parents, (std::vector<std::int32_t>{1, 1, 3}));
        EXPECT_EQ(record.skeleton->root_count, 2);
        ASSERT_EQ(record.base_matrices.size(), 5u);
        EXPECT_EQ(record.base_matrices[4].translation, (std::array<float, 3>{4.0f, 0.0f, 0.0f}));
        EXPECT_EQ(record.base_matrices[4].rotation_scale, 7.0f);
        EXPECT_EQ(record.radius, 12.5f);
        // The rest pose from the bone matrices: each child 10 above its parent.
        const std::vector<BonePoseRecordCod4>& poses = *setup->bone_poses.at(key);
        ASSERT_EQ(poses.size(), 5u);
        EXPECT_EQ(poses[0].name, "tag_origin");
        EXPECT_EQ(poses[4].name, "head");
        // Bones 0 and 1 are roots at height 0, bones 2 and 3 hang from bone 1 at 10, and bone 4
        // hangs from bone 3 at 20. Poses taken from the base matrices would be spread along x
        // instead.
        const float heights[] = {0.0f, 0.0f, 10.0f, 10.0f, 20.0f};
        for (std::size_t b = 0; b < 5; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(poses[b].translation, (std::array<float, 3>{0.0f, 0.0f, heights[b]}));
            EXPECT_EQ(poses[b].rotation, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
        }
        ASSERT_TRUE(setup->player_anims == nullptr);
    }
}

// One anim moves and the other does not, and only the moving one may end up with a `root_motion`.
TEST(Cod4LevelSetupBuild, AnimsKeepTheirRootMotion) {
    SetupInstall i;
    std::vector<testing::MantleAnimSpecCod4> specs = {{"walk", 30, {64.0f, 0.0f, 0.0f}}};
    const auto zone = testing::mantle_anim_zone(specs);
    auto plain = std::make_shared<brov::cod4::ZoneAssets>();
    plain->kept.xanims = {setup_anim("still", 30.0f, 0)};
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {zone, plain}, nullptr, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    const AnimRecordCod4& walk = *setup->anims.at("walk");
    ASSERT_TRUE(walk.root_motion);
    ASSERT_TRUE(walk.root_motion->translation);
    EXPECT_EQ(walk.root_motion->last_frame, 30);
    // With the last frame at 30, 1000 ms means the clip plays at 30 frames a second.
    EXPECT_EQ(walk.root_motion->translation->duration_ms, 1000);
    // The argument 1 asks for the end of the clip, where the whole move of 64 along x is expected.
    EXPECT_EQ(brov::cod4::mantle_anim_lookup_cod4(*walk.root_motion->translation, 1.0f),
              (math::Vec3{static_cast<float>(0.64f * 100.0), 0.0f, 0.0f}));
    EXPECT_FALSE(setup->anims.at("still")->root_motion);
}

// The anims are split over two zones, so the mantle data has to be gathered across them. A
// successful build also replaces the current list that `current_mantle_anims_cod4` returns, which
// is state outside the setup itself.
TEST(Cod4LevelSetupBuild, TheMantleDataIsInternedFromTheZonesAndMadeCurrent) {
    SetupInstall i;
    std::vector<testing::MantleAnimSpecCod4> specs = testing::mantle_anim_specs_cod4();
    specs[0].top_z = 77;  // a set of its own
    // Five anims go to the first zone and the rest to the second, so neither zone holds a full set
    // alone.
    std::vector<testing::MantleAnimSpecCod4> first(specs.begin(), specs.begin() + 5);
    std::vector<testing::MantleAnimSpecCod4> second(specs.begin() + 5, specs.end());
    const ZoneListCod4 zones = {testing::mantle_anim_zone(first), testing::mantle_anim_zone(second)};
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, zones, nullptr, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    ASSERT_TRUE(setup->mantle_anims);
    // This compares pointers: the level, the current list and the default rules below must share
    // one object, not hold equal copies.
    EXPECT_EQ(setup->mantle_anims, current_mantle_anims_cod4());
    EXPECT_EQ(default_rules_cod4().mantle_anims, setup->mantle_anims);
    EXPECT_EQ(setup->mantle_anims->duration_ms(8), 300);

    // Without one of the ten the level has none, and the current list stays.
    brov::testing::LogCapture log("cod4_setup_no_mantle.log", "warn");
    // Only the second zone is passed, so the first five anims are missing. The build still
    // succeeds, and the log names a missing one.
    Result<LevelSetupCod4> short_one = cod4_build_weapon_table(i.install, {zones[1]}, nullptr, nullptr);
    ASSERT_TRUE(short_one) << short_one.error().joined();
    EXPECT_FALSE(short_one->mantle_anims);
    // The first `setup` is still alive, so this checks that the failed attempt left its list in
    // place.
    EXPECT_EQ(current_mantle_anims_cod4(), setup->mantle_anims);
    EXPECT_NE(log.text().find("cod4: no mantle: mp_mantle_up_57"), std::string::npos) << log.text();
}

// The box room's clip map alone in a map zone.
std::shared_ptr<const brov::cod4::ZoneAssets> room_map_zone() {
    world::SharedClipMap room = tools::fixture_cod4_room();
    room.borders.push_back({0, 1, 0, 0, 0, 0, 1});
    room.partitions.push_back({0, 0, {}, 1, 1});
    room.aabb_trees.push_back({{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 0, 0, 0});
    tools::ZoneImageWriter w({{FF_INLINE, "main"}}, 1);
    w.entry(0, SETUP_CLIP_MAP_TYPE, FF_INLINE);
    tools::FfClipMap clip;
    clip.name = "maps/mp/mp_room.d3dbsp";
    clip.submodel_count = 2;
    tools::ff_clip_map(w, room, clip);
    // Walked with `keep` set, unlike the other images in these tests; the collision world is later
    // built from this zone.
    return walked_zone(w, true);
}

// The same kind of zone pair is built in both orders. With the room's zone last there is a world
// and no warning; with it first there is a warning and no world, though the build succeeds both
// times.
TEST(Cod4LevelSetupBuild, TheCollisionWorldComesFromTheMapZoneOrIsWarnedAbout) {
    SetupInstall i;
    {
        brov::testing::LogCapture log("cod4_setup_room.log", "warn");
        Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {setup_zone("x"), room_map_zone()},
                                                               nullptr, nullptr);
        ASSERT_TRUE(setup) << setup.error().joined();
        ASSERT_TRUE(setup->collision_world);
        EXPECT_EQ(log.text().find("clip map"), std::string::npos) << log.text();
    }
    // The map's zone is the last one: a common zone's clip map is not it.
    brov::testing::LogCapture log("cod4_setup_no_room.log", "warn");
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {room_map_zone(), setup_zone("map")},
                                                           nullptr, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    EXPECT_FALSE(setup->collision_world);
    EXPECT_NE(log.text().find("cod4: clip map: 0 + 0 clip maps"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("brov_server::game::cod4"), std::string::npos) << log.text();
}

// An anim tree, a script, one clip and one model are enough for the set to load. Without the tree
// the set is null and the reason is logged, but the build succeeds either way.
TEST(Cod4LevelSetupBuild, PlayerAnimsAreLoggedWhetherTheyLoadOrNot) {
    SetupInstall i;
    // The tree names two clips and the zone holds only pb_stand, so a count of 1 is expected: a
    // clip that is not there does not fail the load.
    const std::string tree = "legs\n{\n\tpb_stand\n\tpb_missing\n}\n";
    const std::string script = tools::cod2_playeranim_script_text();
    tools::ZoneImageWriter w({{FF_INLINE, "tag_origin"}, {FF_INLINE, "pelvis"}}, 4);
    w.entry(0, SETUP_RAW_FILE_TYPE, FF_INLINE);
    tools::ff_raw_file(w, "animtrees/multiplayer.atr", tree);
    w.entry(1, SETUP_RAW_FILE_TYPE, FF_INLINE);
    tools::ff_raw_file(w, "mp/playeranim.script", script);
    tools::FfXAnim stand;
    stand.name = "pb_stand";
    stand.frame_count = 10;
    stand.frame_rate = 20.0f;
    stand.bone_counts = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    stand.bone_names_token = FF_INLINE;
    // Script string 1 is "pelvis", which is also the second bone of the model written below.
    stand.bone_names = {1};
    stand.arrays[0] = {FF_INLINE, {0}};
    w.entry(2, SETUP_XANIM_TYPE, FF_INLINE);
    tools::ff_xanim(w, stand);
    w.entry(3, SETUP_XMODEL_TYPE, FF_INLINE);
    // One root and one child make two bones, matching the two script strings.
    tools::ff_xmodel(w, setup_model("Body_MP", 1, {1}));
    const auto zone = walked_zone(w);
    {
        brov::testing::LogCapture log("cod4_setup_anims.log");
        // The anim data sits in the first zone and not in the map's, and must still be found.
        Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {zone, setup_zone("map")}, nullptr, nullptr);
        ASSERT_TRUE(setup) << setup.error().joined();
        ASSERT_TRUE(setup->player_anims);
        EXPECT_NE(log.text().find("cod4: 1 player clips for the hit poses"), std::string::npos) << log.text();
        // The set keeps the setup's model poses.
        ASSERT_TRUE(setup->player_anims->models.contains("body_mp"));
        const auto& kept = setup->player_anims->models.at("body_mp");
        const auto& pose = *setup->model_poses.at("body_mp");
        ASSERT_EQ(kept.size(), 2u);
        // The sizes are asserted first because the loop indexes both lists with the same b.
        ASSERT_EQ(kept.size(), pose.size());
        for (std::size_t b = 0; b < kept.size(); ++b) {
            EXPECT_EQ(kept[b].name, pose[b].name);
            EXPECT_EQ(kept[b].world_translation, pose[b].world_translation);
        }
    }
    brov::testing::LogCapture log("cod4_setup_no_anims.log", "warn");
    // The only zone has no anim tree. The loader's own reason is expected in the middle of the
    // message, where the format string has its placeholder.
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {setup_zone("map")}, nullptr, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    EXPECT_FALSE(setup->player_anims);
    EXPECT_NE(log.text().find("cod4: player anims: no zone carries animtrees/multiplayer.atr, shots meet no body"),
              std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace brov::game::cod4
