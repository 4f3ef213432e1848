#include "game/cod4/level_setup.h"

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace brov::game::cod4
