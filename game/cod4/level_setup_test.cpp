#include "game/cod4/level_setup.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::cod4 {
namespace {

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
            enter_level_asset_cod4(table, name, [&] { return std::make_shared<const int>(value); });
        }
    }
    return table;
}

TEST(Cod4LevelSetup, TableOrderHidesLaterZones) {
    const std::vector<LevelSetupTestZone> loaded = {
        {"code_post_gfx_mp", {{"Shared", 1}, {"early", 1}}},
        {"common_mp", {{"shared", 2}, {"EARLY", 2}, {"common", 2}, {",ref", 2}}},
        {"mp_map", {{"common", 3}, {"map", 3}, {",ref", 3}}},
    };
    const LevelSetupTestZone mod = {"mod", {{"SHARED", 9}}};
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
    EXPECT_EQ(with_mod.size(), 4u);

    const LevelAssetTableCod4<int> without = level_setup_test_table(table_order_cod4<LevelSetupTestZone>(loaded, nullptr));
    EXPECT_EQ(value(without, "shared"), 1);

    const std::vector<const LevelSetupTestZone*> search = search_order_cod4<LevelSetupTestZone>(loaded, &mod);
    ASSERT_EQ(search.size(), 4u);
    EXPECT_EQ(search[0]->name, "mod");
    EXPECT_EQ(search[1]->name, "mp_map");
    EXPECT_EQ(search[3]->name, "code_post_gfx_mp");
    EXPECT_TRUE(table_order_cod4<LevelSetupTestZone>({}, nullptr).empty());
}

TEST(Cod4LevelSetup, EnteringMakesOnlyWhatIsEntered) {
    LevelAssetTableCod4<int> table;
    int made = 0;
    const auto make = [&] {
        ++made;
        return std::make_shared<const int>(made);
    };
    EXPECT_TRUE(enter_level_asset_cod4(table, "Name", make));
    EXPECT_FALSE(enter_level_asset_cod4(table, "NAME", make));
    EXPECT_FALSE(enter_level_asset_cod4(table, ",Name", make));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(table.begin()->first, "name");
}

TEST(Cod4LevelSetup, SkeletonFromTheParentList) {
    const std::vector<std::uint8_t> rot(64, 1);
    const std::vector<std::uint8_t> trans(96, 2);
    struct Case {
        const char* what;
        std::uint8_t bones;
        std::uint8_t roots;
        std::vector<std::uint8_t> parent_list;
        std::size_t rotation_bytes;
        std::size_t translation_bytes;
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
        ASSERT_EQ(skeleton.has_value(), c.parents.has_value());
        if (!skeleton) continue;
        EXPECT_EQ(skeleton->parents, *c.parents);
        EXPECT_EQ(skeleton->root_count, c.roots);
        EXPECT_EQ(skeleton->rotations.size(), c.rotation_bytes);
        EXPECT_EQ(skeleton->translations.size(), c.translation_bytes);
    }
}

TEST(Cod4LevelSetup, FrameDuration) {
    EXPECT_EQ(anim_frame_duration_cod4(0.0f), 0.0f);
    EXPECT_EQ(anim_frame_duration_cod4(20.0f), 0.05f);
}


namespace za = brov::cod4::assets;

std::shared_ptr<brov::cod4::ZoneAssets> setup_zone(std::string raw_text) {
    auto zone = std::make_shared<brov::cod4::ZoneAssets>();
    zone->kept.raw_files.push_back({"maps/mp/a.gsc", std::vector<std::uint8_t>(raw_text.begin(), raw_text.end())});
    return zone;
}

za::model::XAnim setup_anim(std::string name, float frame_rate, std::uint16_t note) {
    za::model::XAnim anim;
    anim.name = std::move(name);
    anim.frame_rate = frame_rate;
    anim.notetracks = {{note, 0.5f}};
    return anim;
}

za::misc::StringTable setup_table(std::string name, std::string cell) {
    return {std::move(name), {std::move(cell)}, 1, 1};
}

za::weapon::Weapon setup_weapon(std::string name, std::uint8_t weapon_type) {
    za::weapon::Weapon w;
    w.name = std::move(name);
    w.header.assign(2168, 0);
    w.header[300] = weapon_type;
    return w;
}

struct SetupInstall {
    brov::testing::TempDir dir;
    brov::cod4::Cod4Install install;
    explicit SetupInstall(tools::Cod4InstallOptions options = {}) {
        EXPECT_TRUE(tools::write_cod4_install(dir.path(), options));
        install = {dir.path(), dir / "zone", std::nullopt};
    }
};

TEST(Cod4LevelSetupBuild, NoZonesGiveEmptyTables) {
    SetupInstall i;
    auto archives = std::make_unique<fs::FileSet>();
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
    EXPECT_EQ(setup->reserved, 0u);
}

TEST(Cod4LevelSetupBuild, OnlyTheFileSourceErrorFailsIt) {
    tools::Cod4InstallOptions no_main;
    no_main.main = false;
    SetupInstall i(no_main);
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {setup_zone("x")}, nullptr, nullptr);
    ASSERT_FALSE(setup);
    EXPECT_TRUE(setup.error().message().starts_with("cannot read game dir ")) << setup.error().joined();
}

TEST(Cod4LevelSetupBuild, TablesTakeTheFirstZoneMetAndTheFileSourceEveryZone) {
    SetupInstall i;
    auto common = setup_zone("common");
    common->script_strings = {std::nullopt, "fire", ""};
    common->kept.xanims = {setup_anim("Anim_A", 0.0f, 1), setup_anim(",anim_b", 30.0f, 1)};
    common->kept.string_tables = {setup_table("mp/t.csv", "common"), setup_table("mp/u.csv", "common")};
    za::model::XModel body;
    body.name = "Body_MP";
    body.bone_names = {1, 2, 9};
    body.coll_surfaces.resize(1);
    za::model::XModel no_coll = body;
    no_coll.name = "no_coll";
    no_coll.coll_lod = 0xFF;
    common->kept.xmodels = {body, no_coll};
    common->kept.weapons = {setup_weapon("m16_mp", 1)};
    auto map = setup_zone("map");
    map->kept.xanims = {setup_anim("anim_a", 20.0f, 0)};
    map->kept.weapons = {setup_weapon("m16_mp", 2), setup_weapon("map_mp", 3)};
    auto mod = std::make_shared<brov::cod4::ZoneAssets>();
    mod->kept.string_tables = {setup_table("MP/T.csv", "mod")};
    mod->kept.weapons = {setup_weapon("map_mp", 4)};

    Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {common, map}, mod, nullptr);
    ASSERT_TRUE(setup) << setup.error().joined();
    ASSERT_EQ(setup->anims.size(), 1u);
    const AnimRecordCod4& anim = *setup->anims.at("anim_a");
    EXPECT_EQ(anim.frame_duration, 0.0f);
    EXPECT_EQ(anim.notetracks, (std::vector<std::pair<std::string, float>>{{"fire", 0.5f}}));
    EXPECT_EQ(setup->string_tables.at("mp/t.csv")->cells, std::vector<std::optional<std::string>>{"mod"});
    EXPECT_EQ(setup->string_tables.at("mp/t.csv")->name, "MP/T.csv");
    EXPECT_EQ(setup->string_tables.at("mp/u.csv")->cells, std::vector<std::optional<std::string>>{"common"});
    // Script-string index 9 lies past the list and slot 0 is empty: no name.
    EXPECT_EQ(*setup->bone_names.at("body_mp"), (std::vector<std::string>{"fire", "", ""}));
    EXPECT_TRUE(setup->model_collision.contains("body_mp"));
    EXPECT_FALSE(setup->model_collision.contains("no_coll"));
    EXPECT_EQ(setup->weapons.at("m16_mp")->def.weapon_type, 1u);
    EXPECT_EQ(setup->weapons.at("map_mp")->def.weapon_type, 4u);

    // The loaded zones by load order, the mod zone last with priority 16: the
    // mod serves first, then the map's zone.
    EXPECT_EQ(setup->file_source->zone_count(), 3u);
    const std::optional<std::vector<std::uint8_t>> a = setup->file_source->read_file("maps/mp/a.gsc");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), "map");
}

TEST(Cod4LevelSetupBuild, AModFolderReadsItsWeaponFiles) {
    tools::Cod4InstallOptions options;
    options.iwds = {{"mods/m/z_mod.iwd",
                     {{"weapons/mp/m16_mp", tools::weapon_file_text({{"weaponType", "projectile"}})}}}};
    SetupInstall i(options);
    auto common = std::make_shared<brov::cod4::ZoneAssets>();
    common->kept.weapons = {setup_weapon("m16_mp", 1), setup_weapon("ak47_mp", 1)};
    {
        brov::testing::LogCapture log("cod4_setup_no_mod.log");
        Result<LevelSetupCod4> setup = cod4_build_weapon_table(i.install, {common}, nullptr, nullptr);
        ASSERT_TRUE(setup) << setup.error().joined();
        EXPECT_EQ(setup->weapons.at("m16_mp")->def.weapon_type, 1u);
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

}  // namespace
}  // namespace brov::game::cod4
