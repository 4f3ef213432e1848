#pragma once
// The ten CoD4 mantle anims' root translations, interned for the process: a
// level load that finds the same anims again gets the list an earlier load
// built, and lists are never freed, so the movement settings and every
// running mantle may hold one as long as they like. One lock guards the store
// and the current list.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "cod4/rootmotion.h"
#include "cod4/walk.h"
#include "game/movement/mantle_table.h"

namespace brov::game::cod4 {

inline constexpr std::size_t MANTLE_ANIM_COUNT_COD4 = 11;

// Entry 0 is all zeros; 1 to 10 are these anims, in this order.
inline constexpr std::array<std::string_view, MANTLE_ANIM_COUNT_COD4 - 1> MANTLE_ANIM_NAMES_COD4 = {
    "mp_mantle_up_57",    "mp_mantle_up_51",    "mp_mantle_up_45",       "mp_mantle_up_39",
    "mp_mantle_up_33",    "mp_mantle_up_27",    "mp_mantle_up_21",       "mp_mantle_over_high",
    "mp_mantle_over_mid", "player_mantle_over_low",
};

class MantleAnimListCod4 final : public movement::MantleAnimsCod4 {
  public:
    explicit MantleAnimListCod4(std::array<brov::cod4::MantleAnimCod4, MANTLE_ANIM_COUNT_COD4> entries)
        : entries_(std::move(entries)) {}

    // A number past the list is an internal error: the mantle table only
    // holds 1 to 10.
    std::int32_t duration_ms(std::int32_t number) const override;
    math::Vec3 mantle_anim_lookup_cod4(std::int32_t number, float fraction) const override;

    const std::array<brov::cod4::MantleAnimCod4, MANTLE_ANIM_COUNT_COD4>& entries() const { return entries_; }

  private:
    const brov::cod4::MantleAnimCod4& entry(std::int32_t number) const;
    std::array<brov::cod4::MantleAnimCod4, MANTLE_ANIM_COUNT_COD4> entries_;
};

// The interned list of the ten anims found in `zones` (in order, each zone's
// anims in order, names compared exactly), made current; none when one is
// missing, with the warning "cod4: no mantle: {name}", the current list left
// as it was.
std::shared_ptr<const MantleAnimListCod4> intern_mantle_data(std::span<const brov::cod4::ZoneAssets* const> zones);

// The list the last successful interning made current; none before.
std::shared_ptr<const MantleAnimListCod4> current_mantle_anims_cod4();

}  // namespace brov::game::cod4
