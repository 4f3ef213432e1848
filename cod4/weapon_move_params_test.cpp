/*
 * Checks which definition keys count as movement parameters and how a raw definition image becomes
 * a parameter record, using a hand-filled buffer whose offsets come from the key lookup itself.
 */
#include "cod4/weapon_move_params.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace brov::cod4 {
namespace {

TEST(WeaponMoveParamsCod4, TheKeysTheMovementMayRead) {
    struct Case {
        std::string_view key;
        bool listed;
    };
    // Matching is exact and case-sensitive: "fireTime" is listed while "FireTime" is not.
    for (const Case& c : {Case{"fireTime", true}, Case{"locHead", true}, Case{"locGun", true},
                          Case{"parallelBarkBounce", true}, Case{"perpendicularPaintedMetalBounce", true},
                          Case{"knifeModel", true}, Case{"displayName", false}, Case{"reticleCenterSize", false},
                          Case{"FireTime", false}, Case{"", false}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(is_weapon_move_param_key_cod4(c.key), c.listed);
    }
    // Being static assertions, these also require both lookups to work at compile time and to
    // agree on the offset.
    static_assert(weapon_move_param_cod4("fireTime") == *weapon_key_offset_cod4("fireTime"));
    static_assert(weapon_move_param_cod4("locGun") == *weapon_key_offset_cod4("locGun"));
}

TEST(WeaponMoveParamsCod4, BuiltFromAWholeDefinitionOnly) {
    std::vector<std::uint8_t> raw(2200, 0);
    const std::uint16_t spread = weapon_move_param_cod4("adsSpread");
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(-0.5f);
    // Stores the float low byte first: -0.5f is 0xBF000000, so only the fourth byte, 0xBF, ends up
    // non-zero.
    for (std::size_t i = 0; i < 4; ++i) raw[spread + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    raw[WEAPON_MOVE_UNNAMED_OFFSET_COD4] = 0xFF;
    raw[2199] = 9;
    const std::vector<std::optional<std::string>> anims;
    // A 2167-byte prefix gives no record at all, while the whole 2200-byte buffer is accepted
    // below.
    EXPECT_FALSE(build_weapon_move_params_cod4("W", std::span(raw).first(2167), anims));
    const std::optional<WeaponMoveParamsCod4> p = build_weapon_move_params_cod4("Rifle_MP", raw, anims);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "rifle_mp");
    EXPECT_EQ(p->f32(spread), -0.5f);
    EXPECT_EQ(p->i32(WEAPON_MOVE_UNNAMED_OFFSET_COD4), 0xFF);
    EXPECT_TRUE(p->flag(WEAPON_MOVE_UNNAMED_OFFSET_COD4));
    EXPECT_FALSE(p->melee_charge);
    // Past the image reads 0 rather than beyond it.
    EXPECT_EQ(p->i32(2166), 0);
}

}  // namespace
}  // namespace brov::cod4
