#include "game/cod4/weapon_asset.h"

#include <gtest/gtest.h>

#include <bit>

namespace brov::game::cod4 {
namespace {

void put_word(std::vector<std::uint8_t>& raw, std::size_t offset, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) raw[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Every raw field set to a value that names its offset.
std::vector<std::uint8_t> raw_of(std::size_t size) {
    std::vector<std::uint8_t> raw(size, 0);
    for (const std::size_t offset : {300, 304, 316, 324, 800, 820, 824, 840, 1020, 1280, 1348, 1352}) {
        if (offset + 4 <= size) put_word(raw, offset, static_cast<std::uint32_t>(offset) + 7);
    }
    if (size >= 1060) {
        put_word(raw, 1048, std::bit_cast<std::uint32_t>(1.5f));
        put_word(raw, 1052, std::bit_cast<std::uint32_t>(-2.0f));
        put_word(raw, 1056, std::bit_cast<std::uint32_t>(0.25f));
    }
    return raw;
}

TEST(WeaponDefNameFields, CopiesEveryRawFieldOfAFullDefinition) {
    WeaponAssetCod4 asset;
    asset.name = "M16_GL_MP";
    asset.raw = raw_of(1400);
    asset.text_fields = {{"sharedAmmoCapName", "m16"}, {"ammoName", "556"}, {"clipName", "M16Clip"},
                         {"altWeapon", "GL_M16_MP"}};
    const WeaponDefCod4 def = weapon_def_name_fields(asset);
    EXPECT_EQ(def.name, "m16_gl_mp");
    EXPECT_EQ(def.ammo_name, "556");
    // Only the names and the alternate are lower-cased.
    EXPECT_EQ(def.clip_name, "M16Clip");
    EXPECT_EQ(def.alt_weapon, "gl_m16_mp");
    EXPECT_FALSE(def.builder_value);
    EXPECT_TRUE(def.has_shared_ammo_cap);
    EXPECT_EQ(def.shared_ammo_cap, 847u);
    EXPECT_EQ(def.builder_words, (std::array<std::uint64_t, 3>{}));
    EXPECT_EQ(def.raw_words, (std::array<std::uint32_t, 6>{307, 311, 323, 331, 807, 827}));
    EXPECT_EQ(def.raw_824, 831u);
    EXPECT_EQ(def.raw_1348, 1355u);
    EXPECT_EQ(def.raw_1352, 1359u);
    EXPECT_EQ(def.raw_1048, std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(def.raw_vector, (math::Vec3{1.5f, -2.0f, 0.25f}));
    EXPECT_EQ(def.raw_1280_set, 1);
    EXPECT_EQ(def.raw_1020_set, 1);
    EXPECT_EQ(def.gun_model_mask, 0);
}

TEST(WeaponDefNameFields, FieldsPastShortDataReadAsZero) {
    WeaponAssetCod4 asset;
    asset.name = "short";
    asset.raw = raw_of(1000);
    asset.text_fields = {{"sharedAmmoCapName", "x"}};
    const WeaponDefCod4 def = weapon_def_name_fields(asset);
    EXPECT_EQ(def.raw_words, (std::array<std::uint32_t, 6>{307, 311, 323, 331, 807, 827}));
    EXPECT_EQ(def.shared_ammo_cap, 847u);
    EXPECT_EQ(def.raw_1020_set, 0);
    EXPECT_EQ(def.raw_1280_set, 0);
    EXPECT_EQ(def.raw_1048, 0u);
    EXPECT_EQ(def.raw_1348, 0u);
    EXPECT_EQ(def.raw_1352, 0u);
    EXPECT_EQ(def.raw_vector, (math::Vec3{0, 0, 0}));
    EXPECT_FALSE(def.alt_weapon);
    EXPECT_EQ(def.ammo_name, "");
}

TEST(WeaponDefNameFields, RawWordNeedsAllFourBytes) {
    const std::vector<std::uint8_t> raw = {1, 2, 3, 4, 5};
    struct Case {
        std::size_t offset;
        std::uint32_t word;
    };
    for (const Case& c : {Case{0, 0x04030201u}, Case{1, 0x05040302u}, Case{2, 0}, Case{5, 0},
                          Case{~std::size_t{0} - 1, 0}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(weapon_raw_word(raw, c.offset), c.word);
    }
    EXPECT_EQ(weapon_raw_word({}, 0), 0u);
    // The vector needs all twelve bytes: 1059 bytes leave it zero.
    WeaponAssetCod4 asset;
    asset.raw = raw_of(1060);
    asset.raw.pop_back();
    EXPECT_EQ(weapon_def_name_fields(asset).raw_vector, (math::Vec3{0, 0, 0}));
}

TEST(WeaponDefNameFields, SharedAmmoCapNeedsANonEmptyName) {
    for (const std::optional<std::string>& cap : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        SCOPED_TRACE(cap ? "empty" : "absent");
        WeaponAssetCod4 asset;
        asset.raw = raw_of(1400);
        if (cap) asset.text_fields["sharedAmmoCapName"] = *cap;
        const WeaponDefCod4 def = weapon_def_name_fields(asset);
        EXPECT_FALSE(def.has_shared_ammo_cap);
        EXPECT_EQ(def.shared_ammo_cap, 0u);
    }
}

TEST(WeaponDefNameFields, GunModelMaskTakesTheFirstSixteenSlots) {
    WeaponAssetCod4 asset;
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_mask, 0);
    asset.list_fields.emplace();
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_mask, 0);
    std::vector<WeaponAssetEntry> slots;
    for (std::size_t i = 0; i < 20; ++i) {
        // Slots 0, 3 and 15 hold a model, 17 and 19 too but lie past the
        // mask; slot 5 has a 2 and slot 6 no words at all.
        if (i == 0 || i == 3 || i == 15 || i == 17 || i == 19) slots.push_back({1, 9});
        else if (i == 5) slots.push_back({2});
        else if (i == 6) slots.push_back({});
        else slots.push_back({0, 1});
    }
    (*asset.list_fields)["gunModel"] = slots;
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_mask, 0x8009);
    // The mask reads "gunModel" only.
    (*asset.list_fields)["worldModel"] = slots;
    asset.list_fields->erase("gunModel");
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_mask, 0);
}

}  // namespace
}  // namespace brov::game::cod4
