/*
 * Copies a weapon definition into a parameter object and reads its numbers back by offset as
 * integers or floats. A compile-time check keeps the listed keys tied to offsets inside that copy.
 */
#include "cod4/weapon_move_params.h"

#include <algorithm>
#include <bit>

#include "base/byte_cursor.h"
#include "base/text.h"

namespace brov::cod4 {
namespace {

constexpr std::size_t MELEE_CHARGE_ANIM_SLOT = 8;

// Every listed key has an offset in the key table.
constexpr bool every_move_param_key_placed() {
    // An offset of 0 counts as unplaced; 2164 is the last at which four bytes still fit.
    for (std::string_view key : WEAPON_MOVE_PARAM_KEYS_COD4) {
        const std::optional<std::uint16_t> offset = weapon_key_offset_cod4(key);
        if (!offset || *offset == 0 || *offset + 4u > WEAPON_DEF_BYTES_COD4) return false;
    }
    return true;
}
static_assert(every_move_param_key_placed());

}  // namespace

// 200 ms gives 0.005; -1000 with a fallback of 500 gives 0.002.
float ads_trans_rate_cod4(std::int32_t ms, double fallback_ms) {
    return static_cast<float>(1.0 / (ms > 0 ? static_cast<double>(ms) : fallback_ms));
}

std::int32_t WeaponMoveParamsCod4::i32(std::uint16_t offset) const {
    return static_cast<std::int32_t>(ByteCursor::load_u32_or_zero(raw, offset));
}

float WeaponMoveParamsCod4::f32(std::uint16_t offset) const {
    return std::bit_cast<float>(ByteCursor::load_u32_or_zero(raw, offset));
}

std::optional<WeaponMoveParamsCod4> build_weapon_move_params_cod4(
    std::string_view name, std::span<const std::uint8_t> raw,
    std::span<const std::optional<std::string>> anim_names) {
    // Must come before the copy, which reads the full 2168 bytes.
    if (raw.size() < WEAPON_DEF_BYTES_COD4) return std::nullopt;
    WeaponMoveParamsCod4 params;
    params.name = fold_name(name);
    std::copy_n(raw.begin(), WEAPON_DEF_BYTES_COD4, params.raw.begin());
    // Size, then presence, then content: each test guards the next.
    params.melee_charge = anim_names.size() > MELEE_CHARGE_ANIM_SLOT && anim_names[MELEE_CHARGE_ANIM_SLOT] &&
                          !anim_names[MELEE_CHARGE_ANIM_SLOT]->empty();
    return params;
}

}  // namespace brov::cod4
