/*
 * Checks how weapon_def_name_fields turns a loaded weapon asset into the definition that the game
 * code reads. The tests build a synthetic raw block, add text or list fields, convert the asset
 * and compare the result. Raw words carry values derived from their own offsets, so a read from
 * the wrong place shows up as a wrong number. Short blocks, absent names and model slots past the
 * bit range cover the edges.
 */
#include "game/cod4/weapon_asset.h"

#include <gtest/gtest.h>

#include <bit>

namespace brov::game::cod4 {
namespace {

// Writes the word low byte first, whatever the host's byte order, so 0x04030201 is stored as 1, 2,
// 3, 4. The caller must make sure that offset + 4 fits, since nothing is checked here.
void put_word(std::vector<std::uint8_t>& raw, std::size_t offset, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) raw[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Every raw field set to a value that names its offset.
std::vector<std::uint8_t> raw_of(std::size_t size) {
    std::vector<std::uint8_t> raw(size, 0);
    for (const std::size_t offset : {300, 304, 316, 324, 800, 820, 824, 840, 1020, 1280, 1348, 1352}) {
        // A field that would cross the end is left out, so a short block is still built without
        // writing past it. Offset 300 holds 307, which is the weapon_type expected below.
        if (offset + 4 <= size) put_word(raw, offset, static_cast<std::uint32_t>(offset) + 7);
    }
    // The three floats go in together or not at all, matching the twelve bytes from 1048 up to
    // 1060 that the move scales need.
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
    // No projectile model text was supplied, so the optional stays empty instead of holding an
    // empty string.
    EXPECT_FALSE(def.projectile_model_name);
    EXPECT_TRUE(def.has_shared_ammo_cap);
    EXPECT_EQ(def.shared_ammo_cap, 847u);
    // The three indices stay 0 even though the names are known, because this conversion sees a
    // single asset and has no table to look names up in.
    EXPECT_EQ(def.ammo_index, 0u);
    EXPECT_EQ(def.clip_index, 0u);
    EXPECT_EQ(def.alt_weapon_index, 0u);
    EXPECT_EQ(def.weapon_type, 307u);
    EXPECT_EQ(def.weapon_class, 311u);
    EXPECT_EQ(def.inventory_type, 323u);
    EXPECT_EQ(def.offhand_class, 331u);
    EXPECT_EQ(def.start_ammo, 807u);
    EXPECT_EQ(def.max_ammo, 827u);
    EXPECT_EQ(def.clip_size, 831u);
    EXPECT_EQ(def.drop_ammo_min, 1355u);
    EXPECT_EQ(def.drop_ammo_max, 1359u);
    // The word at 1048 is read twice: here as raw bits, and in the next check as the first of the
    // three floats.
    EXPECT_EQ(def.move_speed_scale, std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(def.move_scales, (std::array<float, 3>{1.5f, -2.0f, 0.25f}));
    EXPECT_TRUE(def.clip_only);
    EXPECT_TRUE(def.avoid_drop_cleanup);
    EXPECT_EQ(def.gun_model_bits, 0);
}

TEST(WeaponDefNameFields, FieldsPastShortDataReadAsZero) {
    WeaponAssetCod4 asset;
    asset.name = "short";
    // 1000 bytes cut the block between offsets 840 and 1020, so the shared cap is still readable
    // while the later flags, scales and drop counts are not.
    asset.raw = raw_of(1000);
    asset.text_fields = {{"sharedAmmoCapName", "x"}};
    const WeaponDefCod4 def = weapon_def_name_fields(asset);
    EXPECT_EQ(def.weapon_type, 307u);
    EXPECT_EQ(def.max_ammo, 827u);
    EXPECT_EQ(def.shared_ammo_cap, 847u);
    EXPECT_FALSE(def.avoid_drop_cleanup);
    EXPECT_FALSE(def.clip_only);
    EXPECT_EQ(def.move_speed_scale, 0u);
    EXPECT_EQ(def.drop_ammo_min, 0u);
    EXPECT_EQ(def.drop_ammo_max, 0u);
    EXPECT_FALSE(def.move_scales);
    EXPECT_FALSE(def.alt_weapon);
    // A missing ammo name reads as an empty string, unlike the missing alternate weapon, which
    // stays an empty optional.
    EXPECT_EQ(def.ammo_name, "");
}

TEST(WeaponDefNameFields, RawWordNeedsAllFourBytes) {
    const std::vector<std::uint8_t> raw = {1, 2, 3, 4, 5};
    struct Case {
        std::size_t offset;
        std::uint32_t word;
    };
    // With five bytes, offset 1 is the last that still yields a word, from bytes 2 to 5. The final
    // case sits so close to the top of size_t that adding 4 would wrap round to a small number, so
    // a bounds check written as offset + 4 <= size would wrongly pass.
    for (const Case& c : {Case{0, 0x04030201u}, Case{1, 0x05040302u}, Case{2, 0}, Case{5, 0},
                          Case{~std::size_t{0} - 1, 0}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(weapon_raw_word(raw, c.offset), c.word);
    }
    EXPECT_EQ(weapon_raw_word({}, 0), 0u);
    // The move scales need all twelve bytes: 1059 bytes give none, 1060 do.
    WeaponAssetCod4 asset;
    asset.raw = raw_of(1060);
    EXPECT_TRUE(weapon_def_name_fields(asset).move_scales);
    asset.raw.pop_back();
    EXPECT_FALSE(weapon_def_name_fields(asset).move_scales);
}

TEST(WeaponDefNameFields, SharedAmmoCapNeedsANonEmptyName) {
    for (const std::optional<std::string>& cap : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        SCOPED_TRACE(cap ? "empty" : "absent");
        WeaponAssetCod4 asset;
        // The full block holds 847 at the cap's offset, so a zero result proves that the missing
        // name suppresses the cap and not that the data was absent.
        asset.raw = raw_of(1400);
        if (cap) asset.text_fields["sharedAmmoCapName"] = *cap;
        const WeaponDefCod4 def = weapon_def_name_fields(asset);
        EXPECT_FALSE(def.has_shared_ammo_cap);
        EXPECT_EQ(def.shared_ammo_cap, 0u);
    }
}

TEST(WeaponDefNameFields, GunModelBitsOrEachKindShiftedByItsIndex) {
    WeaponAssetCod4 asset;
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_bits, 0);
    asset.list_fields.emplace();
    // A list map that exists but has no gunModel entry must give the same 0 as no map at all.
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_bits, 0);
    WeaponModelListCod4 slots(20);
    // Slots 0, 3 and 15 hold a model, 17 and 19 too but lie past the bits;
    // slot 9 holds a reference of kind 2, which lands on bit 10.
    for (const std::size_t i : {0, 3, 15, 17, 19}) slots[i] = {1, "m"};
    slots[9] = {2, std::nullopt};
    (*asset.list_fields)["gunModel"] = slots;
    // Kind 1 in slots 0, 3 and 15 gives 0x8009, and kind 2 shifted by 9 adds 0x0400, which makes
    // 0x8409. Slots 17 and 19 add nothing.
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_bits, 0x8409);
    // The bits read "gunModel" only.
    (*asset.list_fields)["worldModel"] = slots;
    asset.list_fields->erase("gunModel");
    EXPECT_EQ(weapon_def_name_fields(asset).gun_model_bits, 0);
}

}  // namespace
}  // namespace brov::game::cod4
